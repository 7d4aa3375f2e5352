#pragma once
// Waits for an operation of the avatar client and gives what it reported:
// the message of an AiError, "other: " and the text of any other failure, or
// the empty text; with the info record.

#include "base/ai_error.h"
#include "loopback.h"
#include "sync/avatar.h"

#include <gtest/gtest.h>

namespace kirro::test {

template <class Op>
std::pair<QString, AvatarInfo> awaitAvatar(Op op)
{
    bool done = false;
    QString error;
    AvatarInfo info;
    op([&](std::exception_ptr e, AvatarInfo i) {
        done = true;
        info = i;
        if (!e) return;
        try {
            std::rethrow_exception(e);
        } catch (const AiError& a) {
            error = a.message();
        } catch (const std::exception& x) {
            error = QStringLiteral("other: ") + x.what();
        }
    });
    EXPECT_TRUE(waitUntil([&] { return done; }));
    return {error, info};
}

// The same for an operation that reports only its failure.
inline QString awaitAvatarDone(const std::function<void(Avatars::Done)>& op)
{
    return awaitAvatar([&](auto cb) { op([cb](std::exception_ptr e) { cb(e, {}); }); }).first;
}

} // namespace kirro::test
