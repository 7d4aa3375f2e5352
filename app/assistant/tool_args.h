#pragma once
// Argument readers and small text helpers shared by the journal tools. Every
// reader raises ToolError with a message naming the argument as the tool
// passes it.

#include "assistant/agent_tools.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>

namespace kirro::tools {

// The value under key, or nullptr when absent (args that are no object have
// no keys).
const OJson* arg(const OJson& args, const char* key);
// Present and not null.
bool given(const OJson& args, const char* key);
bool isTrue(const OJson* v);
bool isFalse(const OJson* v);

QString str(const OJson& args, const char* key, bool required = true);
std::optional<double> num(const OJson* value, const QString& name);
std::optional<bool> boolean(const OJson* value, const QString& name);
QDate date(const OJson* value, QDate today, const QString& name = QStringLiteral("date"));
QDate parseDate(const QString& text, const QString& name);

// Halves away from zero, saturating far outside any sane value.
qint64 roundInt(double x);
// Rounded, with "," between groups of three.
QString fmt(double number);
// The day's training lines: blank ones dropped, trailing blanks removed.
QStringList lines(const QString& training);
// "- <line>" for each, joined by "\n".
QString bullets(const QStringList& lines);
// A text from a JSON value for messages ("" when not a text).
QString textOf(const OJson& value);

} // namespace kirro::tools
