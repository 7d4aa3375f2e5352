/*
 * Turns a locale into one of fifteen message catalogues. Both a QLocale and plain codes are
 * reduced to a language and script, which catalogueIndex maps to a number that makeCatalogue turns
 * into an object. The lookup functions give the caller a fresh catalogue to own, while setL10n and
 * l10n share one process-wide store that builds each catalogue on first use and keeps it. A
 * language without a catalogue ends in an UnsupportedLocaleError.
 */
#include "l10n/app_localizations.h"

#include <array>
#include <atomic>

#include "l10n/app_localizations_de.h"
#include "l10n/app_localizations_en.h"
#include "l10n/app_localizations_es.h"
#include "l10n/app_localizations_fr.h"
#include "l10n/app_localizations_it.h"
#include "l10n/app_localizations_ja.h"
#include "l10n/app_localizations_ko.h"
#include "l10n/app_localizations_nl.h"
#include "l10n/app_localizations_pl.h"
#include "l10n/app_localizations_pt.h"
#include "l10n/app_localizations_ru.h"
#include "l10n/app_localizations_sv.h"
#include "l10n/app_localizations_uk.h"
#include "l10n/app_localizations_zh.h"
#include "l10n/app_localizations_zh_hant.h"

namespace kirro {

namespace {

// Codes outside the table come back unchanged. None of the replacements has a catalogue here, so
// "iw" becomes "he" and is still refused by catalogueIndex.
QString canonicalLanguage(const QString& code) {
  // The replacements a locale applies to deprecated language codes.
  static const std::array<std::pair<const char*, const char*>, 5> kDeprecated = {
      {{"iw", "he"}, {"in", "id"}, {"ji", "yi"}, {"jw", "jv"}, {"mo", "ro"}}};
  for (const auto& [old, current] : kDeprecated) {
    if (code == QLatin1String(old)) return QString::fromLatin1(current);
  }
  return code;
}

// Index into the catalogue list below, or -1.
int catalogueIndex(const QString& language, const QString& script) {
  // A code's position is its catalogue number, so the order must match the cases in makeCatalogue;
  // l10n() also relies on "en" being 1.
  static const char* const kCodes[] = {"de", "en", "es", "fr", "it", "ja", "ko",
                                       "nl", "pl", "pt", "ru", "sv", "uk", "zh"};
  // Tested before the loop, which would match plain "zh" at 13 and ignore the script. Any other
  // script falls through, so "zh" with "Hans" gives 13.
  if (language == QLatin1String("zh") && script == QLatin1String("Hant")) return 14;
  for (int i = 0; i < 14; ++i) {
    if (language == QLatin1String(kCodes[i])) return i;
  }
  return -1;
}

// Each call builds a new object owned by the caller. An index outside 0 to 14 gives null, so
// callers rule out -1 first.
std::unique_ptr<AppLocalizations> makeCatalogue(int index) {
  switch (index) {
    case 0: return std::make_unique<AppLocalizationsDe>();
    case 1: return std::make_unique<AppLocalizationsEn>();
    case 2: return std::make_unique<AppLocalizationsEs>();
    case 3: return std::make_unique<AppLocalizationsFr>();
    case 4: return std::make_unique<AppLocalizationsIt>();
    case 5: return std::make_unique<AppLocalizationsJa>();
    case 6: return std::make_unique<AppLocalizationsKo>();
    case 7: return std::make_unique<AppLocalizationsNl>();
    case 8: return std::make_unique<AppLocalizationsPl>();
    case 9: return std::make_unique<AppLocalizationsPt>();
    case 10: return std::make_unique<AppLocalizationsRu>();
    case 11: return std::make_unique<AppLocalizationsSv>();
    case 12: return std::make_unique<AppLocalizationsUk>();
    case 13: return std::make_unique<AppLocalizationsZh>();
    case 14: return std::make_unique<AppLocalizationsZhHant>();
    default: return nullptr;
  }
}

// Empty parts are left out of the name, so "xx" with region "US" reads "xx_US" without a doubled
// underscore.
[[noreturn]] void unsupported(const QString& language, const QString& script, const QString& region) {
  QStringList parts{language};
  if (!script.isEmpty()) parts << script;
  if (!region.isEmpty()) parts << region;
  const QString text = QStringLiteral("AppLocalizations.delegate failed to load unsupported locale \"%1\". "
                                      "This is likely an issue with the localizations generation tool. "
                                      "Please file an issue with a reproducible sample.")
                           .arg(parts.join(QLatin1Char('_')));
  throw UnsupportedLocaleError(text.toStdString());
}

// One long-lived catalogue per locale, so references handed out by l10n()
// outlive a change of language.
struct Current {
  std::array<std::unique_ptr<AppLocalizations>, 15> kept;
  std::atomic<const AppLocalizations*> active{nullptr};

  const AppLocalizations& at(int index) {
    // The slot is filled once and never replaced, which keeps earlier references valid. The index
    // must be 0 to 14, as it is used unchecked.
    if (!kept[index]) kept[index] = makeCatalogue(index);
    return *kept[index];
  }
};

Current& current() {
  static Current c;
  return c;
}

}  // namespace

std::unique_ptr<AppLocalizations> lookupAppLocalizations(const QString& languageCode, const QString& scriptCode,
                                                          const QString& regionCode) {
  // The error text gets the canonical code too: a request for "iw" is reported as "he".
  const QString language = canonicalLanguage(languageCode);
  const int index = catalogueIndex(language, scriptCode);
  if (index < 0) unsupported(language, scriptCode, regionCode);
  return makeCatalogue(index);
}

std::unique_ptr<AppLocalizations> lookupAppLocalizations(const QLocale& locale) {
  QString script;
  // An unspecified script or territory stays empty, so it neither affects the choice nor shows up
  // in the error text. Traditional Han becomes "Hant", the spelling catalogueIndex compares with.
  if (locale.script() != QLocale::AnyScript) script = QLocale::scriptToCode(locale.script());
  QString region;
  if (locale.territory() != QLocale::AnyTerritory) region = QLocale::territoryToCode(locale.territory());
  return lookupAppLocalizations(QLocale::languageToCode(locale.language()), script, region);
}

const QList<QLocale>& AppLocalizationsDelegate::supportedLocales() {
  // Listed in the same order as the catalogue numbers; a new catalogue needs an entry here as
  // well.
  static const QList<QLocale> locales = {
      QLocale(QLocale::German), QLocale(QLocale::English), QLocale(QLocale::Spanish),
      QLocale(QLocale::French), QLocale(QLocale::Italian), QLocale(QLocale::Japanese),
      QLocale(QLocale::Korean), QLocale(QLocale::Dutch), QLocale(QLocale::Polish),
      QLocale(QLocale::Portuguese), QLocale(QLocale::Russian), QLocale(QLocale::Swedish),
      QLocale(QLocale::Ukrainian), QLocale(QLocale::Chinese),
      QLocale(QLocale::Chinese, QLocale::TraditionalHanScript, QLocale::AnyTerritory)};
  return locales;
}

bool AppLocalizationsDelegate::isSupported(const QLocale& locale) {
  const QString language = QLocale::languageToCode(locale.language());
  // The script can be left empty because it only chooses between the two Chinese catalogues, and
  // "zh" alone already matches.
  return catalogueIndex(language, QString()) >= 0;
}

std::unique_ptr<AppLocalizations> AppLocalizationsDelegate::load(const QLocale& locale) {
  return lookupAppLocalizations(locale);
}

const AppLocalizations& l10n() {
  Current& c = current();
  const AppLocalizations* active = c.active.load();
  if (!active) {
    // Index 1 is English, built here only if no catalogue was made current before the first call.
    active = &c.at(1);
    c.active.store(active);
  }
  return *active;
}

void setL10n(const QString& localeName) {
  const QString language = localeName.section(QLatin1Char('_'), 0, 0);
  const QString rest = localeName.section(QLatin1Char('_'), 1);
  // A four-character remainder is taken as a script, anything else as a region: "zh_Hant" gives
  // script "Hant" and index 14, while "de_AT" gives region "AT", which plays no part in the
  // choice, and index 0.
  const bool isScript = rest.size() == 4;
  const int index = catalogueIndex(canonicalLanguage(language), isScript ? rest : QString());
  // Throws before the store below, so a refused name leaves the current catalogue in place.
  if (index < 0) unsupported(language, isScript ? rest : QString(), isScript ? QString() : rest);
  Current& c = current();
  c.active.store(&c.at(index));
}

}  // namespace kirro
