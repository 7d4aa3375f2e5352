/*
 * Checks how a catalogue is found and how the current one is switched. lookupAppLocalizations
 * creates a catalogue from language, script and region or from a QLocale and throws for an
 * unsupported language; the delegate answers which locales are supported and loads them. l10n and
 * setL10n work on a process-wide current catalogue, so the test that switches it ends by setting
 * English again.
 */
#include <gtest/gtest.h>

#include <type_traits>

#include "l10n/app_localizations.h"
#include "l10n/app_localizations_zh.h"
#include "l10n/app_localizations_zh_hant.h"

namespace kirro {
namespace {

// One lookup and the locale name its catalogue must report; empty strings stand for parts that are
// not given.
struct LookupCase {
  const char* language;
  const char* script;
  const char* region;
  const char* localeName;
};

// The script matters only for Chinese and only when it is Hant: "ko" with Hant is still "ko". The
// region does not imply a script, so "zh" with "TW" gives "zh".
TEST(L10nLookup, PicksTheCatalogueByLanguageAndHantScript) {
  const LookupCase cases[] = {
      {"zh", "Hant", "", "zh_Hant"}, {"zh", "Hant", "HK", "zh_Hant"}, {"zh", "", "TW", "zh"},
      {"zh", "Hans", "", "zh"},      {"zh", "", "", "zh"},            {"pt", "", "PT", "pt"},
      {"pt", "", "BR", "pt"},        {"en", "", "US", "en"},          {"de", "", "AT", "de"},
      {"sv", "", "", "sv"},          {"uk", "", "UA", "uk"},          {"ko", "Hant", "", "ko"},
  };
  for (const auto& c : cases) {
    const auto catalogue = lookupAppLocalizations(QString::fromUtf8(c.language), QString::fromUtf8(c.script),
                                                  QString::fromUtf8(c.region));
    // Stops before the next line would dereference a null pointer.
    ASSERT_TRUE(catalogue);
    EXPECT_EQ(catalogue->localeName(), QString::fromUtf8(c.localeName)) << c.language << "_" << c.script << "_" << c.region;
  }
}

// The error quotes the locale with its non-empty parts joined by underscores, as in "sr_Latn_RS".
// The old Hebrew code "iw" is quoted as "he", and an empty request gives empty quotes.
TEST(L10nLookup, UnsupportedLanguageRaisesWithTheLocaleText) {
  const std::string prefix = "AppLocalizations.delegate failed to load unsupported locale \"";
  const struct {
    const char* language;
    const char* script;
    const char* region;
    const char* quoted;
  } cases[] = {{"fi", "", "FI", "fi_FI"}, {"iw", "", "", "he"}, {"sr", "Latn", "RS", "sr_Latn_RS"}, {"", "", "", ""}};
  for (const auto& c : cases) {
    try {
      lookupAppLocalizations(QString::fromUtf8(c.language), QString::fromUtf8(c.script), QString::fromUtf8(c.region));
      ADD_FAILURE() << "no error for " << c.language;
    } catch (const UnsupportedLocaleError& e) {
      const std::string message = e.what();
      // rfind with position 0 can match only at the start, so this is a starts-with test; text
      // after the closing quote is not checked.
      EXPECT_EQ(message.rfind(prefix + c.quoted + "\"", 0), 0u) << message;
    }
  }
}

// With a QLocale the script comes from the object itself, so Traditional Chinese for Taiwan gives
// zh_Hant, unlike the bare "zh" and "TW" above.
TEST(L10nLookup, QLocaleCarriesItsScript) {
  EXPECT_EQ(lookupAppLocalizations(QLocale(QLocale::Chinese, QLocale::TraditionalHanScript, QLocale::Taiwan))->localeName(),
            QStringLiteral("zh_Hant"));
  EXPECT_EQ(lookupAppLocalizations(QLocale(QLocale::Chinese, QLocale::SimplifiedHanScript, QLocale::China))->localeName(),
            QStringLiteral("zh"));
  EXPECT_EQ(lookupAppLocalizations(QLocale(QLocale::Portuguese, QLocale::Portugal))->localeName(), QStringLiteral("pt"));
  EXPECT_THROW(lookupAppLocalizations(QLocale(QLocale::Finnish, QLocale::Finland)), UnsupportedLocaleError);
}

// Both objects are alive during the comparison, so different addresses prove that lookups do not
// share an instance.
TEST(L10nLookup, EachLookupIsANewObject) {
  const auto a = lookupAppLocalizations(QStringLiteral("de"));
  const auto b = lookupAppLocalizations(QStringLiteral("de"));
  EXPECT_NE(a.get(), b.get());
}

// Inheritance is how zh_Hant gets the Simplified text for messages it does not override. The two
// static_asserts fail the build, not the run; the cast checks the object the lookup really
// returns.
TEST(L10nLookup, TraditionalChineseDerivesFromSimplified) {
  static_assert(std::is_base_of_v<AppLocalizationsZh, AppLocalizationsZhHant>);
  static_assert(std::is_abstract_v<AppLocalizations>);
  const auto hant = lookupAppLocalizations(QStringLiteral("zh"), QStringLiteral("Hant"));
  EXPECT_NE(dynamic_cast<const AppLocalizationsZh*>(hant.get()), nullptr);
}

// Swiss German is supported because German is; script and region do not take part.
TEST(L10nDelegate, SupportsByLanguageCodeOnly) {
  EXPECT_TRUE(AppLocalizationsDelegate::isSupported(QLocale(QLocale::German, QLocale::Switzerland)));
  EXPECT_TRUE(AppLocalizationsDelegate::isSupported(QLocale(QLocale::Chinese, QLocale::TraditionalHanScript, QLocale::HongKong)));
  EXPECT_FALSE(AppLocalizationsDelegate::isSupported(QLocale(QLocale::Finnish, QLocale::Finland)));
  EXPECT_FALSE(AppLocalizationsDelegate::isSupported(QLocale(QLocale::Hebrew)));
  EXPECT_EQ(AppLocalizationsDelegate::load(QLocale(QLocale::Polish))->localeName(), QStringLiteral("pl"));
}

TEST(L10nDelegate, SupportedLocalesInOrder) {
  QStringList names;
  for (const QLocale& l : AppLocalizationsDelegate::supportedLocales()) {
    QString name = QLocale::languageToCode(l.language());
    // languageToCode gives only "zh" for both Chinese entries, so the script is added to tell them
    // apart.
    if (l.script() == QLocale::TraditionalHanScript) name += QStringLiteral("_Hant");
    names << name;
  }
  EXPECT_EQ(names.join(QLatin1Char(',')), QStringLiteral("de,en,es,fr,it,ja,ko,nl,pl,pt,ru,sv,uk,zh,zh_Hant"));
  for (const QLocale& l : AppLocalizationsDelegate::supportedLocales()) {
    EXPECT_TRUE(AppLocalizationsDelegate::isSupported(l));
  }
}

// The first check expects that nothing in the process has switched the language before this test.
TEST(L10nCurrent, EnglishUntilSwitchedAndOldReferencesStayValid) {
  EXPECT_EQ(l10n().localeName(), QStringLiteral("en"));
  // Kept across the switches below: setL10n must not destroy the catalogue that was current,
  // because callers may still hold a reference to it.
  const AppLocalizations& english = l10n();
  setL10n(QStringLiteral("zh_Hant"));
  EXPECT_EQ(l10n().localeName(), QStringLiteral("zh_Hant"));
  EXPECT_EQ(english.localeName(), QStringLiteral("en"));
  EXPECT_EQ(english.trayToday(), QStringLiteral("Today"));
  setL10n(QStringLiteral("de"));
  EXPECT_EQ(l10n().localeName(), QStringLiteral("de"));
  // A failed switch throws and leaves the current catalogue as it was, German here.
  EXPECT_THROW(setL10n(QStringLiteral("fi")), UnsupportedLocaleError);
  EXPECT_EQ(l10n().localeName(), QStringLiteral("de"));
  setL10n(QStringLiteral("en"));
  // Coming back to English gives the same object as at the start, so the catalogue was kept and
  // not built again.
  EXPECT_EQ(&l10n(), &english);
}

}  // namespace
}  // namespace kirro
