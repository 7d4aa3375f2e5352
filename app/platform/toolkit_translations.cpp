/*
 * Keeps at most one toolkit translator installed: each call removes the previous one, then loads
 * and installs the next unless the language is English or no translation is found.
 */
#include "platform/toolkit_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <memory>

namespace kirro {

namespace {

QString& dirOverride()
{
    static QString dir;
    return dir;
}

std::unique_ptr<QTranslator>& installed()
{
    static std::unique_ptr<QTranslator> t;
    return t;
}

} // namespace

void setToolkitTranslationsDir(const QString& dir)
{
    dirOverride() = dir;
}

bool useToolkitTranslations(const QString& locale)
{
    QCoreApplication* app = QCoreApplication::instance();
    std::unique_ptr<QTranslator>& current = installed();
    // Done before the checks below, so a call that returns false still leaves the toolkit in
    // English.
    if (current) {
        if (app) QCoreApplication::removeTranslator(current.get());
        current.reset();
    }
    if (!app || locale.section(QLatin1Char('_'), 0, 0) == QLatin1String("en")) return false;
    const QString dir =
        dirOverride().isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : dirOverride();
    auto next = std::make_unique<QTranslator>();
    // "qtbase_de.qm", "qtbase_pt_BR.qm", "qtbase_zh_TW.qm".
    if (!next->load(QLocale(locale), QStringLiteral("qtbase"), QStringLiteral("_"), dir)) return false;
    QCoreApplication::installTranslator(next.get());
    // Moving the pointer keeps the translator alive at the address the application was given.
    current = std::move(next);
    return true;
}

} // namespace kirro
