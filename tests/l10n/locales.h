/*
 * Gives the tests one list of locale names to loop over, with the script joined by an underscore
 * so that a name can be split into language and script.
 */
#pragma once
// Every locale the app ships, English included.

#include <QStringList>

namespace kirro::test {

// Being inline, it is one object however many test sources include it.
inline const QStringList kLocales = {QStringLiteral("de"), QStringLiteral("en"), QStringLiteral("es"),
                                     QStringLiteral("fr"), QStringLiteral("it"), QStringLiteral("ja"),
                                     QStringLiteral("ko"), QStringLiteral("nl"), QStringLiteral("pl"),
                                     QStringLiteral("pt"), QStringLiteral("ru"), QStringLiteral("sv"),
                                     QStringLiteral("uk"), QStringLiteral("zh"), QStringLiteral("zh_Hant")};

} // namespace kirro::test
