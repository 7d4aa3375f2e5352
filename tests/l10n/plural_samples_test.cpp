/*
 * Compares three count messages in each locale with a table of fixed texts. A row names a locale
 * and a message and lists the texts for the counts in kCounts, in that order. The test looks up
 * the row's catalogue, text calls the message for each count, and name labels a failure. A change
 * of wording or of a plural rule therefore shows up as a mismatch at one locale, message and
 * count.
 */
#include <gtest/gtest.h>

#include <array>

#include "l10n/app_localizations.h"

// What a few plural messages print for the counts whose forms differ somewhere
// (0 is "one" in French, 21 is "one" and 22 "few" in the Slavic locales), per
// locale. A changed line here is a changed text on screen.

namespace kirro {
namespace {

// The part before the first underscore is the language and the rest is the script, so "zh_Hant"
// becomes "zh" and "Hant". The caller owns the catalogue.
std::unique_ptr<AppLocalizations> cat(const QString& name) {
  return lookupAppLocalizations(name.section(QLatin1Char('_'), 0, 0), name.section(QLatin1Char('_'), 1));
}

// The position of a count here is the position of its text in each row, so reordering or adding
// counts means editing every row. 2 and 5 separate few from many: Polish has "2 nieodhaczone" but
// "5 nieodhaczonych". 21 separates Polish from Russian, where it takes the same form as 1.
constexpr std::array<int, 6> kCounts = {0, 1, 2, 5, 21, 22};

// Names the message a row is about. A new entry needs a case in both text and name, or its rows
// would compare against an empty string and fail without a label.
enum class Key { monthDays, outlineCarryTitle, monthMore };

// Maps a key to the catalogue method, so the table can hold plain data and no function pointers.
QString text(const AppLocalizations& c, Key key, int count) {
  switch (key) {
    case Key::monthDays:
      return c.monthDays(count);
    case Key::outlineCarryTitle:
      // A fixed letter takes the place of the day, which keeps date formats out of the expected
      // texts and shows where each language puts the day: first in "Dに未完了が1件", last in "1 offen am
      // D"-like orders.
      return c.outlineCarryTitle(count, QStringLiteral("D"));
    case Key::monthMore:
      return c.monthMore(count);
  }
  // Reached only for a value outside the enumeration; the cases above all return.
  return {};
}

// Gives the key in readable form for the failure message, where the enum value itself cannot be
// streamed.
const char* name(Key key) {
  switch (key) {
    case Key::monthDays:
      return "monthDays";
    case Key::outlineCarryTitle:
      return "outlineCarryTitle";
    case Key::monthMore:
      return "monthMore";
  }
  return "";
}

// One row of the table: a locale, a message and what it prints.
struct Sample {
  const char* locale;
  Key key;
  // The size follows kCounts, so too many texts do not compile. With too few, the rest are null
  // pointers, which turn into empty strings and fail the comparison.
  std::array<const char*, kCounts.size()> texts;  // for 0, 1, 2, 5, 21, 22
};

// clang-format off
const Sample kSamples[] = {
    {"en", Key::monthDays, {"0 days", "1 day", "2 days", "5 days", "21 days", "22 days"}},
    {"en", Key::outlineCarryTitle, {"0 left unchecked on D", "1 left unchecked on D", "2 left unchecked on D", "5 left unchecked on D", "21 left unchecked on D", "22 left unchecked on D"}},
    {"en", Key::monthMore, {"+0 more", "+1 more", "+2 more", "+5 more", "+21 more", "+22 more"}},
    {"de", Key::monthDays, {"0 Tage", "1 Tag", "2 Tage", "5 Tage", "21 Tage", "22 Tage"}},
    {"de", Key::outlineCarryTitle, {"0 offen geblieben am D", "1 offen geblieben am D", "2 offen geblieben am D", "5 offen geblieben am D", "21 offen geblieben am D", "22 offen geblieben am D"}},
    {"de", Key::monthMore, {"+0 weitere", "+1 weitere", "+2 weitere", "+5 weitere", "+21 weitere", "+22 weitere"}},
    {"es", Key::monthDays, {"0 días", "1 día", "2 días", "5 días", "21 días", "22 días"}},
    {"es", Key::outlineCarryTitle, {"0 sin marcar el D", "1 sin marcar el D", "2 sin marcar el D", "5 sin marcar el D", "21 sin marcar el D", "22 sin marcar el D"}},
    {"es", Key::monthMore, {"+0 más", "+1 más", "+2 más", "+5 más", "+21 más", "+22 más"}},
    {"fr", Key::monthDays, {"0 jours", "1 jour", "2 jours", "5 jours", "21 jours", "22 jours"}},
    {"fr", Key::outlineCarryTitle, {"0 non cochées le D", "1 non cochée le D", "2 non cochées le D", "5 non cochées le D", "21 non cochées le D", "22 non cochées le D"}},
    {"fr", Key::monthMore, {"+0 autre", "+1 autre", "+2 autres", "+5 autres", "+21 autres", "+22 autres"}},
    {"it", Key::monthDays, {"0 giorni", "1 giorno", "2 giorni", "5 giorni", "21 giorni", "22 giorni"}},
    {"it", Key::outlineCarryTitle, {"0 non spuntate il D", "1 non spuntata il D", "2 non spuntate il D", "5 non spuntate il D", "21 non spuntate il D", "22 non spuntate il D"}},
    {"it", Key::monthMore, {"+0 altri", "+1 altro", "+2 altri", "+5 altri", "+21 altri", "+22 altri"}},
    {"ja", Key::monthDays, {"0日", "1日", "2日", "5日", "21日", "22日"}},
    {"ja", Key::outlineCarryTitle, {"Dに未完了が0件", "Dに未完了が1件", "Dに未完了が2件", "Dに未完了が5件", "Dに未完了が21件", "Dに未完了が22件"}},
    {"ja", Key::monthMore, {"ほか0種目", "ほか1種目", "ほか2種目", "ほか5種目", "ほか21種目", "ほか22種目"}},
    {"nl", Key::monthDays, {"0 dagen", "1 dag", "2 dagen", "5 dagen", "21 dagen", "22 dagen"}},
    {"nl", Key::outlineCarryTitle, {"0 niet afgevinkt op D", "1 niet afgevinkt op D", "2 niet afgevinkt op D", "5 niet afgevinkt op D", "21 niet afgevinkt op D", "22 niet afgevinkt op D"}},
    {"nl", Key::monthMore, {"+0 meer", "+1 meer", "+2 meer", "+5 meer", "+21 meer", "+22 meer"}},
    {"ru", Key::monthDays, {"0 дней", "1 день", "2 дня", "5 дней", "21 день", "22 дня"}},
    {"ru", Key::outlineCarryTitle, {"0 не отмечено в D", "1 не отмечена в D", "2 не отмечены в D", "5 не отмечено в D", "21 не отмечена в D", "22 не отмечены в D"}},
    {"ru", Key::monthMore, {"ещё +0", "ещё +1", "ещё +2", "ещё +5", "ещё +21", "ещё +22"}},
    {"pl", Key::monthDays, {"0 dni", "1 dzień", "2 dni", "5 dni", "21 dni", "22 dni"}},
    {"pl", Key::outlineCarryTitle, {"0 nieodhaczonych z D", "1 nieodhaczone z D", "2 nieodhaczone z D", "5 nieodhaczonych z D", "21 nieodhaczonych z D", "22 nieodhaczone z D"}},
    {"pl", Key::monthMore, {"+0 więcej", "+1 więcej", "+2 więcej", "+5 więcej", "+21 więcej", "+22 więcej"}},
    {"uk", Key::monthDays, {"0 днів", "1 день", "2 дні", "5 днів", "21 день", "22 дні"}},
    {"uk", Key::outlineCarryTitle, {"0 не відмічено в D", "1 не відмічена в D", "2 не відмічені в D", "5 не відмічено в D", "21 не відмічена в D", "22 не відмічені в D"}},
    {"uk", Key::monthMore, {"ще +0", "ще +1", "ще +2", "ще +5", "ще +21", "ще +22"}},
    {"ko", Key::monthDays, {"0일", "1일", "2일", "5일", "21일", "22일"}},
    {"ko", Key::outlineCarryTitle, {"D에 체크 안 한 항목 0개", "D에 체크 안 한 항목 1개", "D에 체크 안 한 항목 2개", "D에 체크 안 한 항목 5개", "D에 체크 안 한 항목 21개", "D에 체크 안 한 항목 22개"}},
    {"ko", Key::monthMore, {"+0개 더", "+1개 더", "+2개 더", "+5개 더", "+21개 더", "+22개 더"}},
    {"pt", Key::monthDays, {"0 dias", "1 dia", "2 dias", "5 dias", "21 dias", "22 dias"}},
    {"pt", Key::outlineCarryTitle, {"0 ficaram sem marcar em D", "1 ficou sem marcar em D", "2 ficaram sem marcar em D", "5 ficaram sem marcar em D", "21 ficaram sem marcar em D", "22 ficaram sem marcar em D"}},
    {"pt", Key::monthMore, {"mais 0", "mais 1", "mais 2", "mais 5", "mais 21", "mais 22"}},
    {"sv", Key::monthDays, {"0 dagar", "1 dag", "2 dagar", "5 dagar", "21 dagar", "22 dagar"}},
    {"sv", Key::outlineCarryTitle, {"0 oavbockade från D", "1 oavbockad från D", "2 oavbockade från D", "5 oavbockade från D", "21 oavbockade från D", "22 oavbockade från D"}},
    {"sv", Key::monthMore, {"+0 till", "+1 till", "+2 till", "+5 till", "+21 till", "+22 till"}},
    {"zh", Key::monthDays, {"0 天", "1 天", "2 天", "5 天", "21 天", "22 天"}},
    {"zh", Key::outlineCarryTitle, {"D还有 0 项没勾", "D还有 1 项没勾", "D还有 2 项没勾", "D还有 5 项没勾", "D还有 21 项没勾", "D还有 22 项没勾"}},
    {"zh", Key::monthMore, {"还有 0 项", "还有 1 项", "还有 2 项", "还有 5 项", "还有 21 项", "还有 22 项"}},
    {"zh_Hant", Key::monthDays, {"0 天", "1 天", "2 天", "5 天", "21 天", "22 天"}},
    {"zh_Hant", Key::outlineCarryTitle, {"D還有 0 項沒打勾", "D還有 1 項沒打勾", "D還有 2 項沒打勾", "D還有 5 項沒打勾", "D還有 21 項沒打勾", "D還有 22 項沒打勾"}},
    {"zh_Hant", Key::monthMore, {"還有 0 項", "還有 1 項", "還有 2 項", "還有 5 項", "還有 21 項", "還有 22 項"}},
};
// clang-format on

TEST(L10nPluralSamples, StableOutputPerLocale) {
  // The rows also record where messages of one language differ: for 0, French prints "0 jours" in
  // monthDays but the singular "+0 autre" in monthMore, because the two messages do not use the
  // same form for it.
  for (const Sample& s : kSamples) {
    // Looked up once per row and used for all its counts.
    const auto c = cat(QString::fromUtf8(s.locale));
    // The index ties count and text together: in the Russian monthDays row, index 4 is the count
    // 21 and the text "21 день".
    for (size_t i = 0; i < kCounts.size(); ++i)
      EXPECT_EQ(text(*c, s.key, kCounts[i]), QString::fromUtf8(s.texts[i]))
          << s.locale << " " << name(s.key) << " " << kCounts[i];
  }
}

}  // namespace
}  // namespace kirro
