#pragma once
// The HTTP step every assistant request goes through: one POST on a client
// of its own, the time limits, strict UTF-8, and transport failures and error
// answers turned into messages the user can act on.

#include "base/ai_error.h"
#include "base/json.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <utility>

namespace kirro {

class Settings;
enum class Provider;

using AiHeaders = QList<std::pair<QByteArray, QByteArray>>;

// An answer of any status; the caller decides.
struct AiAnswer {
    QString body;
    int status = 0;
};

// An answer whose body is not well-formed UTF-8. Not an AiError: callers
// treat it like a body that is not JSON.
struct AiBodyNotUtf8 : std::runtime_error {
    explicit AiBodyNotUtf8(int status) : std::runtime_error("answer body is not UTF-8"), status(status) {}
    int status;
};

// Exactly one of error and answer is set.
struct AiPostResult {
    std::exception_ptr error;
    AiAnswer answer;
};

using AiPostDone = std::function<void(AiPostResult)>;

struct AiLimits {
    int connectMs = 10000;
    // The whole exchange: with the Anthropic provider 60 s, else 180 s,
    // unless this process capped it shorter.
    static int exchangeMs(Provider provider);
    // Holds every later exchange of this process to at most ms (0 lifts the
    // cap); the server reads it once at start, so its tests need not wait
    // minutes for a stalled model.
    static void capExchange(int ms);
};

// POSTs body as UTF-8 JSON. `done` runs once, never from inside this call,
// unless `context` is destroyed first. The time limits run on the process
// clock, so a FakeClock drives them in tests.
void aiPost(QObject* context, const QString& url, const AiHeaders& headers, const OJson& body,
    const Settings& settings, AiPostDone done);

// The text trimmed, without trailing "/".
QString trimUrl(const QString& text);

// The message for an answer whose status is not 200.
AiError httpError(int status, const QString& body, const Settings& settings);

// Cut to `max` UTF-16 units with "…" after; shorter texts unchanged.
QString cutText(const QString& text, int max);

// Whether the current assistant settings work: `done` gets no message on
// success, else the message of the AiError that says why not.
void testConnection(QObject* context, const Settings& settings, std::function<void(std::optional<QString>)> done);

// URLs and headers of the two vendor providers.
QString claudeUrl(const Settings& settings);
AiHeaders claudeHeaders(const Settings& settings);
QString openAIUrl(const Settings& settings);
AiHeaders openAIHeaders(const Settings& settings);

// The public address used when the base URL setting is empty.
inline constexpr char kClaudeBaseUrl[] = "https://api.anthropic.com";

} // namespace kirro
