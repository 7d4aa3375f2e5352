// The installer's driver: check the download, build the new bundle beside
// the installed one, and swap the two with a rollback.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "update/update.h"

namespace vantrell {

inline constexpr int64_t kMaxDownload = int64_t(1) << 30;

using PublicKey = std::array<uint8_t, 32>;

Error ParsePublicKey(std::string_view text, PublicKey& key);
// Pure Ed25519 over the 32-byte SHA-256 digest of the download.
Error Verify(const PublicKey& key, const uint8_t* digest, std::string_view signature);

using RenameFn = int (*)(const char* from, const char* to);
// Moves the one ".app" entry of dir to app, keeping the old bundle until the
// new one is in place.
Error swapBundle(const std::string& dir, const std::string& app, RenameFn renameFn = nullptr);

Error Apply(const std::string& app, const std::string& file, bool delta, int64_t size, std::string_view signature,
            std::string_view key, const std::string& from, const std::string& version);

}  // namespace vantrell
