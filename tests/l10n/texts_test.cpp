#include <gtest/gtest.h>

#include <functional>

#include "l10n/app_localizations.h"

namespace kirro {
namespace {

std::unique_ptr<AppLocalizations> cat(const QString& name) {
  return lookupAppLocalizations(name.section(QLatin1Char('_'), 0, 0), name.section(QLatin1Char('_'), 1));
}

const QStringList kLocales = {QStringLiteral("de"), QStringLiteral("en"), QStringLiteral("es"), QStringLiteral("fr"),
                              QStringLiteral("it"), QStringLiteral("ja"), QStringLiteral("ko"), QStringLiteral("nl"),
                              QStringLiteral("pl"), QStringLiteral("pt"), QStringLiteral("ru"), QStringLiteral("sv"),
                              QStringLiteral("uk"), QStringLiteral("zh"), QStringLiteral("zh_Hant")};

struct TextCase {
  const char* locale;
  const char* what;
  std::function<QString(const AppLocalizations&)> text;
  const char* expected;
};

void expectTexts(const std::vector<TextCase>& cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(c.text(*cat(QString::fromUtf8(c.locale))), QString::fromUtf8(c.expected)) << c.locale << " " << c.what;
  }
}

#define T(loc, call, expected) TextCase{loc, #call, [](const AppLocalizations& a) { return a.call; }, expected}

TEST(L10nTexts, SettingsEnglishKeepsItsTypography) {
  expectTexts({
      T("en", settingsKeyKeptMac(), "Kept in your Mac\u0027s Keychain, never in the journal files."),
      T("en", settingsDidntConnect(), "Didn\u0027t connect"),
      T("en", settingsChatKirro(), "The chat runs on Kirro\u2019s server, using your journal there. Any reply\u2019s changes can be undone."),
      T("en", settingsTesting(), "Testing\u2026"),
      T("en", settingsKirroFace(), "Kirro\u2019s face"),
      T("en", settingsWhatsNew(), "What\u2019s New"),
      T("en", settingsCheckForUpdates(), "Check for Updates\u2026"),
      T("en", settingsUpdateOut(QStringLiteral("2.4.0")), "Kirro 2.4.0 is out \u00B7 Update"),
      T("en", settingsLanguageSystem(QStringLiteral("Deutsch")), "System (Deutsch)"),
      T("en", uiRange(QStringLiteral("Mar 30"), QStringLiteral("Apr 5")), "Mar 30 \u2013 Apr 5"),
      T("en", uiRange(QStringLiteral("Mar 2"), QStringLiteral("8")), "Mar 2 \u2013 8"),
      T("en", settingsDeleteConfirm(QStringLiteral("This Mac")),
        "Delete the account and its journal on the server? This Mac keeps its copy."),
      T("en", settingsAccountDeleted(QStringLiteral("this Mac")),
        "The account and its journal on the server are deleted. The journal on this Mac stays."),
  });
}

TEST(L10nTexts, TellingRowsOfOtherLocales) {
  expectTexts({
      T("pt", settingsAccountDeleted(QStringLiteral("este Mac")),
        "A conta e o diário dela no servidor foram apagados. O diário neste Mac continua."),
      T("ja", settingsSyncedAt(QStringLiteral("14:05")), "14:05に同期"),
      T("ja", settingsSignedInAs(QStringLiteral("a@b.c")), "a@b.cでサインイン中"),
      T("ko", settingsSignedInAs(QStringLiteral("a@b.c")), "a@b.c(으)로 로그인됨"),
      T("zh", settingsLanguageSystem(QStringLiteral("中文")), "跟随系统（中文）"),
      T("zh_Hant", settingsLanguageSystem(QStringLiteral("中文")), "跟隨系統（中文）"),
  });
}

}  // namespace
}  // namespace kirro
