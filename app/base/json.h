#pragma once
// JSON whose key order is part of a contract (wire rows, settings.json,
// request bodies, tool schemas) is built with ordered_json; QJsonObject sorts
// keys. Incoming bytes are strict UTF-8 or rejected.

#include <QByteArray>
#include <QString>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

namespace kirro {

using OJson = nlohmann::ordered_json;

struct JsonError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

inline std::string toStd(const QString& s) { return s.toStdString(); }
inline QString fromStd(const std::string& s) { return QString::fromStdString(s); }

// Compact (indent < 0) or indented text; non-ASCII stays as UTF-8.
inline QByteArray dumpJson(const OJson& j, int indent = -1)
{
    const std::string s = j.dump(indent, ' ', false, OJson::error_handler_t::strict);
    return QByteArray(s.data(), qsizetype(s.size()));
}

// Parses strict JSON; throws JsonError on any syntax error or ill-formed UTF-8.
inline OJson parseJson(const QByteArray& bytes)
{
    try {
        return OJson::parse(bytes.constBegin(), bytes.constEnd());
    } catch (const OJson::exception& e) {
        throw JsonError(e.what());
    }
}

// A string member, or fallback when absent or not a string.
inline QString jsonString(const OJson& j, const char* key, const QString& fallback = {})
{
    auto it = j.find(key);
    if (it == j.end() || !it->is_string()) return fallback;
    return fromStd(it->get<std::string>());
}

} // namespace kirro
