#pragma once
// The full check of an existing journal file. Db::open reads the file's
// header and tables before it opens the journal; the check that reads every
// page runs on a worker beside the start, and nothing is committed to the
// file until it has passed.

#include <optional>
#include <string>

namespace kirro {

class Db;

// Why db's file is damaged, or nothing when it is sound. Waits for the
// check still running; a journal that was new, in memory or checked in full
// at open has nothing to wait for.
std::optional<std::string> journalDamage(const Db& db);

} // namespace kirro
