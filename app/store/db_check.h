#pragma once
// The full check of an existing journal file. Db::open reads the file's
// header and tables before it opens the journal; the check that reads every
// page runs on a worker beside the app, and nothing is committed to the
// file until it has passed.

#include <functional>
#include <optional>
#include <string>

class QObject;

namespace kirro {

class Db;

// Why db's file is damaged, or nothing when it is sound. Waits for the
// check still running (starting it when it waits to be asked for); a journal
// that was new, in memory or checked in full at open has nothing to wait for.
std::optional<std::string> journalDamage(const Db& db);

// Starts the check of a file opened with Db::CheckStart::whenAsked; nothing
// when it has started already or there is none.
void startJournalCheck(const Db& db);

// Whether db's file has a check that waits to be asked for.
bool journalCheckUnstarted(const Db& db);

// Calls done with what journalDamage() gives, on the main thread through its
// event loop (never before this returns), once the check is in, unless
// context is gone by then. Does not start the check.
void whenJournalChecked(const Db& db, QObject* context,
    std::function<void(const std::optional<std::string>&)> done);

} // namespace kirro
