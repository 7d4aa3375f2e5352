// Languages, their resolution from the system's locales, and the formats.
#include "l10n/app_localizations.h"
#include "store/i18n.h"
#include "store/settings.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kirro;

namespace {

// The current language is process-wide; every test starts from English.
class I18n : public ::testing::Test {
protected:
    void SetUp() override { useLanguage(englishLanguage()); }
    // Without this, the last language a test chose would stay set for whatever runs next in the
    // process.
    void TearDown() override { useLanguage(englishLanguage()); }
    // Passes no system locales, so the code alone picks the language.
    static void use(const char* code) { useLanguage(resolveLanguage(QString::fromLatin1(code), {})); }
};

// ICU writes a narrow no-break space before "PM"; compare on plain spaces.
QString plain(QString s)
{
    // The argument is a copy, so replacing in place leaves the caller's string alone.
    return s.replace(QChar(0x202F), QLatin1Char(' ')).replace(QChar(0x00A0), QLatin1Char(' '));
}

} // namespace

TEST(Languages, TableInPickerOrder)
{
    QStringList codes;
    for (const Language& l : languages()) codes << l.code;
    EXPECT_EQ(codes, (QStringList{"en", "de", "es", "fr", "it", "nl", "pl", "pt-BR", "sv", "uk", "ru", "ja", "ko",
                                  "zh-Hans", "zh-Hant"}));
    // Indexes count from zero in the order above, so 7 is pt-BR and 14 is zh-Hant. The code is
    // written with a hyphen, the locale with an underscore.
    EXPECT_EQ(languages()[7].endonym, QStringLiteral("Português (Brasil)"));
    EXPECT_EQ(languages()[14].locale, "zh_Hant");
}

TEST(Languages, ResolveFromSettingAndSystemLocales)
{
    // A known code in the setting wins outright. Otherwise the system list is walked in order and
    // the first supported entry decides, with English when none fits: fi-FI, sv-SE gives sv. An
    // unknown setting such as klingon behaves like auto. For Chinese a script tag beats the
    // region, so zh-Hans-HK is Simplified although zh_HK alone is Traditional. A bare pt is no
    // valid setting, yet a system pt-PT still finds pt-BR.
    struct Case {
        const char* setting;
        QStringList system;
        const char* want;
    } cases[] = {
        {"de", {"fr-FR", "en-US"}, "de"},
        {"auto", {"fr-CA", "en"}, "fr"},
        {"auto", {"fi-FI", "sv-SE"}, "sv"},
        {"auto", {"fi"}, "en"},
        {"auto", {}, "en"},
        {"auto", {"pt-PT"}, "pt-BR"},
        {"auto", {"pt_BR.UTF-8"}, "pt-BR"},
        {"auto", {"zh-TW"}, "zh-Hant"},
        {"auto", {"zh_HK"}, "zh-Hant"},
        {"auto", {"zh-MO"}, "zh-Hant"},
        {"auto", {"zh-Hant"}, "zh-Hant"},
        {"auto", {"zh-Hant-CN"}, "zh-Hant"},
        {"auto", {"zh-CN"}, "zh-Hans"},
        {"auto", {"zh"}, "zh-Hans"},
        {"auto", {"zh-Hans-HK"}, "zh-Hans"},
        {"auto", {"zh-SG", "de"}, "zh-Hans"},
        {"auto", {"en-US", "zh-TW"}, "en"},
        {"auto", {"fi", "zh-TW", "de"}, "zh-Hant"},
        {"klingon", {"ja-JP"}, "ja"},
        {"pt-BR", {"de"}, "pt-BR"},
        {"pt", {"de"}, "de"},
    };
    for (const Case& c : cases) {
        // Names the setting and the locale list in a failure, since many cases expect the same
        // code.
        SCOPED_TRACE(std::string(c.setting) + " / " + c.system.join(',').toStdString());
        EXPECT_EQ(resolveLanguage(QString::fromLatin1(c.setting), c.system).code, QString::fromLatin1(c.want));
    }
}

TEST_F(I18n, UseLanguageSwitchesCatalogueAndFormatsAndReportsOnlyRealChanges)
{
    EXPECT_FALSE(useLanguage(englishLanguage()));
    // A different locale that still resolves to English is not a change, so the result is false.
    EXPECT_FALSE(useLanguage(resolveLanguage("auto", {"en-GB"})));
    EXPECT_TRUE(useLanguage(resolveLanguage("de", {})));
    EXPECT_EQ(l10n().localeName(), "de");
    EXPECT_EQ(currentLanguage().code, "de");
    EXPECT_EQ(weekdayName(1), "Montag");
    EXPECT_FALSE(useLanguage(resolveLanguage("de", {})));
    EXPECT_TRUE(useLanguage(resolveLanguage("zh-Hant", {})));
    EXPECT_EQ(l10n().localeName(), "zh_Hant");
}

TEST_F(I18n, DateLocalePerLanguage)
{
    // The locale for dates can differ from the language code: both Chinese scripts map to a
    // region, while sv and uk stay bare.
    struct Case {
        const char* code;
        const char* want;
    } cases[] = {{"zh-Hant", "zh_TW"}, {"zh-Hans", "zh_CN"}, {"pt-BR", "pt_BR"}, {"sv", "sv"}, {"en", "en"}, {"uk", "uk"}};
    for (const Case& c : cases) {
        use(c.code);
        EXPECT_EQ(dateLocale(), QString::fromLatin1(c.want)) << c.code;
    }
}

TEST_F(I18n, EnglishAndGermanFormats)
{
    const QDate d(2024, 3, 5);
    const QDateTime t(QDate(2024, 3, 5), QTime(15, 7));
    // Each format is held as a function, not as a finished string, because it has to run again
    // after every language switch. Weekdays count from 1 for Monday to 7 for Sunday, so letter 3
    // is W for Wednesday and M for Mittwoch.
    struct Row {
        const char* what;
        std::function<QString()> f;
        const char* en;
        const char* de;
    } rows[] = {
        {"dayMonthShort", [&] { return dayMonthShort(d); }, "Mar 5", "5. März"},
        {"weekdayDayMonthShort", [&] { return weekdayDayMonthShort(d); }, "Tue, Mar 5", "Di., 5. März"},
        {"dayMonthYearShort", [&] { return dayMonthYearShort(d); }, "Mar 5, 2024", "5. März 2024"},
        {"monthYear", [&] { return monthYear(d); }, "March 2024", "März 2024"},
        {"clockTime", [&] { return clockTime(t); }, "3:07 PM", "15:07"},
        {"weekdayName", [] { return weekdayName(1); }, "Monday", "Montag"},
        {"weekdayShortName", [] { return weekdayShortName(7); }, "Sun", "So"},
        {"weekdayLetter", [] { return weekdayLetter(3); }, "W", "M"},
        {"monthShortName", [] { return monthShortName(12); }, "Dec", "Dez"},
        {"number", [] { return number(1234567); }, "1,234,567", "1.234.567"},
    };
    for (const char* code : {"en", "de"}) {
        use(code);
        for (const Row& r : rows) {
            // Wrapping the code in a QByteArray compares its characters; comparing the bare
            // pointers would not.
            EXPECT_EQ(plain(r.f()), QString::fromUtf8(QByteArray(code) == "en" ? r.en : r.de)) << code << ' ' << r.what;
        }
    }
}

TEST_F(I18n, WeekRangesAndDecimalsAsEachLanguageWritesThem)
{
    // Only the first day is given; the end is six days later. December 14 ends on the 20th, so the
    // month is written once, while January 29 ends on February 4 and needs both months.
    struct Case {
        const char* code;
        QDate from;
        const char* range;
    };
    const Case cases[] = {
        {"en", QDate(2026, 12, 14), "Dec 14 \u2013 20"},
        {"en", QDate(2024, 1, 29), "Jan 29 \u2013 Feb 4"},
        // Into the next year: no year is written.
        {"en", QDate(2022, 12, 26), "Dec 26 \u2013 Jan 1"},
        {"de", QDate(2026, 12, 14), "14.\u201320. Dez."},
        {"de", QDate(2024, 1, 29), "29. Jan. \u2013 4. Feb."},
        {"fr", QDate(2026, 12, 14), "14\u201320 d\u00e9c."},
        {"ja", QDate(2026, 12, 14), "12\u670814\u65e5\uff5e20\u65e5"},
        {"zh-Hans", QDate(2022, 12, 26), "12\u670826\u65e5\u81f31\u67081\u65e5"},
    };
    for (const Case& c : cases) {
        use(c.code);
        EXPECT_EQ(dayMonthRange(c.from, c.from.addDays(6)), QString::fromUtf8(c.range)) << c.code;
    }
    use("de");
    EXPECT_EQ(oneDecimal(0.94), QStringLiteral("0,9"));
    // The double nearest 5.35 lies slightly below it, so rounding the binary value would give 5.3.
    // The expected 5.4 shows that rounding follows the decimal digits.
    EXPECT_EQ(oneDecimal(5.35), QStringLiteral("5,4"));
    use("en");
    EXPECT_EQ(oneDecimal(5.35), QStringLiteral("5.4"));
}

TEST_F(I18n, CalendarDateIgnoresTheTimeZone)
{
    // The day a local midnight stands for, whatever TZ says.
    EXPECT_EQ(dayMonthShort(QDate(2024, 10, 27)), "Oct 27");
    EXPECT_EQ(dayMonthShort(QDate(2024, 3, 31)), "Mar 31");
    // Half past midnight belongs to hour 12 on a 12-hour clock, not to hour 0.
    EXPECT_EQ(plain(clockTime(QDateTime(QDate(2024, 10, 27), QTime(0, 30)))), "12:30 AM");
}

TEST_F(I18n, LanguageScopeRebuildsOncePerRealChange)
{
    QTemporaryDir dir;
    auto settings = Settings::at(dir.filePath("settings.json"));
    // Set directly before the scope exists, so the scope has to read it when it is constructed.
    settings->language = QStringLiteral("de");
    QStringList system{"en-US"};
    int rebuilds = 0;
    {
        LanguageScope scope([&] { return settings->language; }, settings.get());
        // Captured by reference, so later assignments to system act as a change of the machine's
        // locales.
        scope.systemLocales = [&] { return system; };
        // Connected after construction, so applying the first language is not counted.
        QObject::connect(&scope, &LanguageScope::rebuild, [&] { ++rebuilds; });
        EXPECT_EQ(scope.locale(), "de");
        EXPECT_EQ(l10n().localeName(), "de");

        // A notification without a change and a change of another setting both leave the resolved
        // language alone, so neither may rebuild.
        settings->notify();
        settings->setName(QStringLiteral("Ana"));
        EXPECT_EQ(rebuilds, 0);

        settings->setLanguage(QStringLiteral("auto"));
        EXPECT_EQ(rebuilds, 1);
        EXPECT_EQ(currentLanguage().code, "en");
        // The setting's text changes from auto to en, but both resolve to English, so the count
        // stays at 1.
        settings->setLanguage(QStringLiteral("en"));
        EXPECT_EQ(rebuilds, 1);

        // Done while the system list still says en-US, so this step causes no rebuild and the
        // second one comes from the event alone.
        settings->setLanguage(QStringLiteral("auto"));
        system = {"fi", "sv-SE"};
        QEvent change(QEvent::LocaleChange);
        // sendEvent delivers before it returns, so the count can be checked at once.
        QCoreApplication::sendEvent(QCoreApplication::instance(), &change);
        EXPECT_EQ(rebuilds, 2);
        EXPECT_EQ(currentLanguage().code, "sv");
        EXPECT_EQ(weekdayName(1), QStringLiteral("måndag"));
        // The same event with unchanged locales resolves to Swedish again and must not rebuild.
        QCoreApplication::sendEvent(QCoreApplication::instance(), &change);
        EXPECT_EQ(rebuilds, 2);
    }
    // Gone: no longer listening.
    settings->setLanguage(QStringLiteral("de"));
    EXPECT_EQ(rebuilds, 2);
    // Destroying the scope leaves the language it last applied in place; TearDown puts English
    // back.
    EXPECT_EQ(currentLanguage().code, "sv");
}
