/*
 * Picks the plural form or select case that a message should use, and holds the English fallback
 * catalogue. pluralForm asks ICU for a count's category through rulesFor, which caches one rule
 * set per language, then narrows it to the forms the message defines.
 */
#include "l10n/l10n_support.h"

#include <memory>
#include <mutex>
#include <unicode/locid.h>
#include <unicode/plurrule.h>
#include <unicode/unistr.h>

#include "l10n/app_localizations_en.h"

namespace kirro {

namespace {

const char* const kRuleLocales[] = {"de", "en", "es", "fr", "it", "ja", "ko", "nl", "pl", "pt", "ru", "sv", "uk", "zh"};
// Sizes both the rules cache and its once flags, so they grow with the list.
constexpr int kRuleCount = sizeof(kRuleLocales) / sizeof(kRuleLocales[0]);

// A language's rules are read when first asked for: a session speaks one
// or two, and reading all fourteen at the first plural held their data.
const icu::PluralRules* rulesFor(const QString& localeName) {
  static std::unique_ptr<icu::PluralRules> byLocale[kRuleCount];
  static std::once_flag read[kRuleCount];
  // zh_Hant follows the Chinese rules.
  const QString language = localeName.section(QLatin1Char('_'), 0, 0);
  for (int i = 0; i < kRuleCount; ++i) {
    if (language != QLatin1String(kRuleLocales[i])) continue;
    // Runs once per language even with concurrent callers. A failed load leaves the slot null and
    // is not retried, so pluralForm then answers PluralOther, except for a count of 1 with its own
    // form. The cache keeps ownership of the returned rules.
    std::call_once(read[i], [i] {
      UErrorCode status = U_ZERO_ERROR;
      byLocale[i].reset(icu::PluralRules::forLocale(icu::Locale(kRuleLocales[i]), status));
      if (U_FAILURE(status)) byLocale[i].reset();
    });
    return byLocale[i].get();
  }
  return nullptr;
}

}  // namespace

PluralForm pluralForm(const QString& localeName, qint64 count, unsigned forms) {
  // Decided before the rules are asked, so 1 takes the one form even in Japanese, whose only
  // category is other.
  if (count == 1) {
    if (forms & PluralExact1) return PluralExact1;
    if (forms & PluralOne) return PluralOne;
  }
  const icu::PluralRules* rules = rulesFor(localeName);
  if (!rules) return PluralOther;
  const icu::UnicodeString category = (count >= INT32_MIN && count <= INT32_MAX)
                                          ? rules->select(static_cast<int32_t>(count))
                                          : rules->select(static_cast<double>(count));
  // Counts besides 1 can land here: Russian 21 is "one" and takes PluralOne, never PluralExact1,
  // whose text spells the digit 1.
  if (category == u"one") return (forms & PluralOne) ? PluralOne : PluralOther;
  if (category == u"two" || category == u"few") return (forms & PluralFew) ? PluralFew : PluralOther;
  if (category == u"many") return (forms & PluralMany) ? PluralMany : PluralOther;
  return PluralOther;
}

int selectCase(const QString& choice, const char16_t* const cases[], int count) {
  for (int i = 0; i < count; ++i) {
    if (choice == QStringView(cases[i])) return i;
  }
  // Reached only when the whole text matched no case: "Color.red" is tried again as "red".
  const qsizetype dot = choice.lastIndexOf(QLatin1Char('.'));
  if (dot >= 0) {
    const QStringView tail = QStringView(choice).mid(dot + 1);
    for (int i = 0; i < count; ++i) {
      if (tail == QStringView(cases[i])) return i;
    }
  }
  return -1;
}

const AppLocalizations& englishCatalogue() {
  static const AppLocalizationsEn english;
  return english;
}

}  // namespace kirro
