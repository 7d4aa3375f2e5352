/*
 * Checks which plural or select form the localization code picks and the exact text that results.
 * pluralForm and selectCase are called directly with tables of inputs; the catalogue methods are
 * reached through cat, which turns a locale name into a catalogue object. The table tests loop
 * with EXPECT checks, so a failing row is reported with its locale or input and the later rows
 * still run. Expected strings in the tables are UTF-8 and are converted before the comparison. The
 * one piece of shared state is Qt's default locale, which one test changes and then restores.
 */
#include <gtest/gtest.h>

#include <functional>

#include "l10n/app_localizations.h"
#include "l10n/l10n_support.h"

namespace kirro {
namespace {

// Splits the name at its first underscore: "zh_Hant" gives language "zh" and script "Hant", while
// "de" gives an empty script. The caller owns the result. A language without a catalogue makes the
// lookup throw, so a misspelt locale in a table ends that test with an exception and not with a
// text mismatch.
std::unique_ptr<AppLocalizations> cat(const char* name) {
  const QString n = QString::fromUtf8(name);
  // The second section runs to the end of the name, so everything after the first underscore is
  // passed as the script; a region cannot be given this way.
  return lookupAppLocalizations(n.section(QLatin1Char('_'), 0, 0), n.section(QLatin1Char('_'), 1));
}

// The set of forms a full Slavic message offers. The other form is not a bit in the set, because
// it is what pluralForm returns when none of the offered forms fits.
constexpr unsigned kSlavic = PluralOne | PluralFew | PluralMany;

// pluralForm gets the locale, the count and the forms the message has, and must answer with one of
// those or with PluralOther. Two things decide a row: the language's category for the count, and
// whether the message offers that form. An exact 1 form wins over a one form for the number 1, but
// does not serve 21 in Russian, which is in category one without being 1.
TEST(L10nPlural, FormByCountAndLocale) {
  const struct {
    const char* locale;
    // 64 bits wide because one row uses 10000000000, which does not fit in a 32-bit int.
    qint64 count;
    // Bit mask of the forms the message has; 0 means it has nothing but the other form.
    unsigned forms;
    PluralForm expected;
  } cases[] = {
      {"ru", 1, kSlavic, PluralOne},    {"ru", 21, kSlavic, PluralOne},   {"ru", 3, kSlavic, PluralFew},
      {"ru", 22, kSlavic, PluralFew},   {"ru", 5, kSlavic, PluralMany},   {"ru", 11, kSlavic, PluralMany},
      {"ru", 12, kSlavic, PluralMany},  {"ru", 0, kSlavic, PluralMany},   {"uk", 21, kSlavic, PluralOne},
      {"pl", 1, kSlavic, PluralOne},    {"pl", 21, kSlavic, PluralMany},  {"pl", 22, kSlavic, PluralFew},
      {"pl", 12, kSlavic, PluralMany},  {"pl", 1, PluralExact1 | PluralFew | PluralMany, PluralExact1},
      // A Slavic message without a few form falls to other.
      {"ru", 3, PluralOne | PluralMany, PluralOther},
      // French 0 is in category one: a number-less one form serves it, a literal 1 does not.
      {"fr", 0, PluralOne, PluralOne},  {"fr", 0, PluralExact1, PluralOther}, {"fr", 1, PluralExact1, PluralExact1},
      {"pt", 0, PluralExact1, PluralOther}, {"pt", 0, PluralOne, PluralOne}, {"de", 0, PluralOne, PluralOther},
      // Category many of whole millions needs a many form.
      {"fr", 1000000, PluralOne, PluralOther}, {"es", 1000000, PluralOne | PluralMany, PluralMany},
      {"en", 1, PluralOne, PluralOne},  {"en", 21, PluralOne, PluralOther}, {"en", 1, 0, PluralOther},
      // Languages without category one: 1 takes a one form only when the message has one.
      {"ja", 1, 0, PluralOther},        {"ko", 1, 0, PluralOther},        {"zh", 1, 0, PluralOther},
      {"zh_Hant", 1, 0, PluralOther},   {"ja", 1, PluralExact1, PluralExact1},
      {"en", 1, PluralExact1 | PluralOne, PluralExact1}, {"ru", 21, PluralExact1 | PluralOne, PluralOne},
      {"ru", 10000000000LL, kSlavic, PluralMany},
  };
  // Russian looks at the last digits: 21 ends in 1 and is one, 22 is few, but 11 and 12 are many.
  // Polish keeps one for the number 1 itself, so 21 is many there, while 22 is few as in Russian.
  for (const auto& c : cases) {
    EXPECT_EQ(pluralForm(QString::fromUtf8(c.locale), c.count, c.forms), c.expected)
        << c.locale << " " << c.count << " forms " << c.forms;
  }
}

// Follows one message through real catalogues, so it covers the choice of the form and the number
// put into it together. French and Portuguese expect the plural noun for 0 although 0 is in their
// category one; an exact 1 form gives that result, since it leaves 0 to the other form.
TEST(L10nPlural, WorkedExampleInEveryLocale) {
  const struct {
    const char* locale;
    int count;
    const char* text;
  } cases[] = {
      {"en", 0, "0 devices"},     {"en", 1, "1 device"},      {"en", 21, "21 devices"},
      {"ru", 0, "0 устройств"},   {"ru", 1, "1 устройство"},  {"ru", 2, "2 устройства"},
      {"ru", 5, "5 устройств"},   {"ru", 21, "21 устройство"}, {"ru", 12, "12 устройств"},
      {"ru", 22, "22 устройства"}, {"uk", 0, "0 пристроїв"},  {"uk", 1, "1 пристрій"},
      {"uk", 2, "2 пристрої"},    {"uk", 21, "21 пристрій"},  {"pl", 0, "0 urządzeń"},
      {"pl", 1, "1 urządzenie"},  {"pl", 2, "2 urządzenia"},  {"pl", 21, "21 urządzeń"},
      {"pl", 12, "12 urządzeń"},  {"pl", 22, "22 urządzenia"}, {"ja", 0, "0台の端末"},
      {"ja", 1, "1台の端末"},     {"fr", 0, "0 appareils"},   {"fr", 1, "1 appareil"},
      {"pt", 0, "0 dispositivos"}, {"pt", 1, "1 dispositivo"}, {"zh_Hant", 1, "1 台裝置"},
      {"de", 1234, "1234 Geräte"},
  };
  // The last row also guards the number format: 1234 has to appear without a thousands separator,
  // even in German.
  for (const auto& c : cases) {
    EXPECT_EQ(cat(c.locale)->settingsDeviceCount(c.count), QString::fromUtf8(c.text)) << c.locale << " " << c.count;
  }
  // The same rules on other messages. French 0 again takes the plural noun, and Portuguese 1 takes
  // the singular.
  EXPECT_EQ(cat("fr")->settingsChatbotCount(0), QStringLiteral("0 chatbots"));
  EXPECT_EQ(cat("pt")->settingsChatbotCount(1), QStringLiteral("1 chatbot"));
  // One count, two results: 21 is singular in Russian, "21 задача", but takes the many form in
  // Polish, "21 zadań".
  EXPECT_EQ(cat("ru")->settingsImportedTodos(21), QStringLiteral("21 задача"));
  EXPECT_EQ(cat("pl")->settingsImportedTodos(21), QStringLiteral("21 zadań"));
}

// Covers three kinds of message: a noun shown without its number, a text whose number is passed in
// ready formatted, and a text whose words stay the same while the number changes.
TEST(L10nPlural, FormsOfTheWorkedExamples) {
  const struct {
    const char* locale;
    int count;
    // The noun alone. The count only picks the form and does not appear in the result.
    const char* years;
  } ages[] = {{"en", 1, "year"},  {"en", 21, "years"}, {"ru", 21, "год"},   {"uk", 21, "рік"},  {"pl", 21, "lat"},
              {"ru", 22, "года"}, {"uk", 22, "роки"},  {"pl", 22, "lata"},  {"ru", 25, "лет"},  {"uk", 25, "років"},
              {"pl", 25, "lat"},  {"fr", 0, "an"},     {"ja", 1, "歳"},     {"zh_Hant", 1, "歲"}};
  // French 0 expects the singular "an" here, unlike the device counts above: a form without a
  // number can serve the whole category one, so 0 and 1 share it.
  for (const auto& a : ages) {
    EXPECT_EQ(cat(a.locale)->goalsYears(a.count), QString::fromUtf8(a.years)) << a.locale << " " << a.count;
  }
  // The count picks the form and the sign text is what gets shown. For a drop of two the row
  // passes the count 2 and the text "−2", so the minus appears only in the text and the form is
  // chosen from the positive number.
  const struct {
    const char* locale;
    int count;
    const char* sign;
    const char* text;
  } reps[] = {{"en", 1, "+1", "+1 reps"},           {"sv", 1, "+1", "+1 rep"},         {"ru", 1, "+1", "+1 повтор"},
              {"ru", 2, "−2", "−2 повтора"},       {"uk", 2, "−2", "−2 повтори"},     {"pl", 2, "−2", "−2 powt."},
              {"ru", 5, "+5", "+5 повторов"},       {"uk", 5, "+5", "+5 повторів"},   {"ru", 21, "+21", "+21 повтор"},
              {"uk", 21, "+21", "+21 повтор"},      {"pl", 21, "+21", "+21 powt."},   {"de", 1, "+1", "+1 Wdh."}};
  // Russian goes through one, few and many with 1, 2 and 5 and returns to one at 21. The Polish
  // abbreviation "powt." is the same for 2 and 21.
  for (const auto& r : reps) {
    EXPECT_EQ(cat(r.locale)->trainingCompareRepsChange(r.count, QString::fromUtf8(r.sign)), QString::fromUtf8(r.text))
        << r.locale << " " << r.count;
  }
  // These messages keep their words for the counts listed; the rows check that the number lands in
  // the right place, which is at the end in Japanese.
  const struct {
    const char* locale;
    int count;
    const char* text;
  } macros[] = {{"en", 1, "1 without macros"}, {"en", 21, "21 without macros"}, {"pl", 1, "1 bez makro"},
                {"pl", 5, "5 bez makro"},      {"pl", 21, "21 bez makro"},      {"ru", 21, "21 без БЖУ"},
                {"ja", 21, "栄養素なし 21品"}};
  for (const auto& m : macros) {
    EXPECT_EQ(cat(m.locale)->foodWithoutMacros(m.count), QString::fromUtf8(m.text)) << m.locale << " " << m.count;
  }
}

// The methods here take different arguments, so each row wraps its call in a lambda with one
// common signature. Where a message has two numbers, the rows show which one picks the form:
// trainingSetsDone(3, 24) follows the total, 24, and gives "3 / 24 подхода", while
// trendsTopicDays(21, 5) follows the first, the days, and gives "21 день".
TEST(L10nPlural, PageTablesEdgeCases) {
  const struct {
    const char* locale;
    // Called once for its row with the catalogue of that row's locale.
    std::function<QString(const AppLocalizations&)> text;
    const char* expected;
  } cases[] = {
      // Russian picks by the last digits and shows the count in its one form.
      {"ru", [](const AppLocalizations& a) { return a.yearTopTopicDays(21); }, "главная тема · 21 день"},
      {"ru", [](const AppLocalizations& a) { return a.yearTopTopicDays(22); }, "главная тема · 22 дня"},
      {"ru", [](const AppLocalizations& a) { return a.yearTopTopicDays(25); }, "главная тема · 25 дней"},
      {"pl", [](const AppLocalizations& a) { return a.yearMonthDays(1); }, "1 dzień"},
      {"pl", [](const AppLocalizations& a) { return a.yearMonthDays(2); }, "2 dni"},
      {"pl", [](const AppLocalizations& a) { return a.yearMonthDays(21); }, "21 dni"},
      // French 0 is in category one: a one form without a number serves it, a literal 1 does not.
      {"fr", [](const AppLocalizations& a) { return a.trendsWeeksAtProtein(0); }, "semaine à l’objectif de protéines"},
      {"fr", [](const AppLocalizations& a) { return a.trendsDaysTrained(0); }, "jour d’entraînement"},
      {"fr", [](const AppLocalizations& a) { return a.yearTopTopicDays(0); }, "sujet principal · 0 jours"},
      {"fr", [](const AppLocalizations& a) { return a.yearMostEatenTimes(0); }, "le plus mangé · 0 fois"},
      {"fr", [](const AppLocalizations& a) { return a.monthDays(0); }, "0 jours"},
      {"fr", [](const AppLocalizations& a) { return a.monthDays(1); }, "1 jour"},
      {"pt", [](const AppLocalizations& a) { return a.appStreakDays(0); }, "0 dias"},
      {"en", [](const AppLocalizations& a) { return a.trendsDaysTrained(0); }, "days trained"},
      {"en", [](const AppLocalizations& a) { return a.trendsDaysTrained(1); }, "day trained"},
      {"ru", [](const AppLocalizations& a) { return a.trendsDaysTrained(21); }, "день тренировок"},
      // The count is the second placeholder.
      {"ru", [](const AppLocalizations& a) { return a.trendsKcalOver(QStringLiteral("1 850"), 21); }, "1 850 ккал в день за 21 день"},
      {"ru", [](const AppLocalizations& a) { return a.trendsKcalOver(QStringLiteral("1 850"), 2); }, "1 850 ккал в день за 2 дня"},
      {"ru", [](const AppLocalizations& a) { return a.trendsKcalOver(QStringLiteral("1 850"), 7); }, "1 850 ккал в день за 7 дней"},
      {"en", [](const AppLocalizations& a) { return a.trendsKcalOver(QStringLiteral("1,850"), 1); }, "1,850 kcal a day over 1 day"},
      {"en", [](const AppLocalizations& a) { return a.trendsProteinOver(QStringLiteral("9.5"), 3); }, "9.5g protein a day over 3 days"},
      {"ja", [](const AppLocalizations& a) { return a.trendsKcalOver(QStringLiteral("1,850"), 3); }, "3日の平均 1日1,850 kcal"},
      {"fr", [](const AppLocalizations& a) { return a.trendsTopicDays(1, 5); }, "1 jour en sem.\u00a05"},
      {"fr", [](const AppLocalizations& a) { return a.trendsTopicDays(0, 5); }, "0 jours en sem.\u00a05"},
      {"ru", [](const AppLocalizations& a) { return a.trendsTopicDays(21, 5); }, "21 день в нед.\u00a05"},
      {"ja", [](const AppLocalizations& a) { return a.trendsTopicDays(3, 12); }, "第12週に3日"},
      {"ru", [](const AppLocalizations& a) { return a.trainingSetsDone(3, 21); }, "3 / 21 подход"},
      {"ru", [](const AppLocalizations& a) { return a.trainingSetsDone(3, 24); }, "3 / 24 подхода"},
      {"ru", [](const AppLocalizations& a) { return a.trainingSetsDone(3, 25); }, "3 / 25 подходов"},
      {"en", [](const AppLocalizations& a) { return a.trainingSetsDone(1, 1); }, "1 / 1 sets"},
      {"en", [](const AppLocalizations& a) { return a.outlineCarryTitle(1, QStringLiteral("Mon, Jan 5")); }, "1 left unchecked on Mon, Jan 5"},
      {"en", [](const AppLocalizations& a) { return a.outlineCarryTitle(3, QStringLiteral("Mon, Jan 5")); }, "3 left unchecked on Mon, Jan 5"},
      {"ru", [](const AppLocalizations& a) { return a.outlineCarryTitle(21, QStringLiteral("пн")); }, "21 не отмечена в пн"},
      {"ru", [](const AppLocalizations& a) { return a.outlineCarryTitle(24, QStringLiteral("пн")); }, "24 не отмечены в пн"},
      {"ru", [](const AppLocalizations& a) { return a.outlineCarryTitle(11, QStringLiteral("пн")); }, "11 не отмечено в пн"},
      {"pl", [](const AppLocalizations& a) { return a.outlineCarryTitle(1, QStringLiteral("pn")); }, "1 nieodhaczone z pn"},
      {"pl", [](const AppLocalizations& a) { return a.outlineCarryTitle(22, QStringLiteral("pn")); }, "22 nieodhaczone z pn"},
      {"pl", [](const AppLocalizations& a) { return a.outlineCarryTitle(12, QStringLiteral("pn")); }, "12 nieodhaczonych z pn"},
      {"ja", [](const AppLocalizations& a) { return a.outlineCarryTitle(1, QStringLiteral("1月5日(月)")); }, "1月5日(月)に未完了が1件"},
      {"en", [](const AppLocalizations& a) { return a.monthExercisesMinutes(1, 45); }, "1 exercise · 45 min"},
      {"en", [](const AppLocalizations& a) { return a.monthExercisesMinutes(0, 30); }, "0 exercises · 30 min"},
      {"fr", [](const AppLocalizations& a) { return a.monthMore(1); }, "+1 autre"},
      {"fr", [](const AppLocalizations& a) { return a.weekMore(2); }, "+2 autres"},
      {"en", [](const AppLocalizations& a) { return a.menubarWeekDayStreak(9, QStringLiteral("Monday"), 1); }, "Week 9 · Monday · 1-day streak"},
      {"en", [](const AppLocalizations& a) { return a.menubarWeekDayStreak(9, QStringLiteral("Monday"), 2); }, "Week 9 · Monday · 2-day streak"},
      {"ru", [](const AppLocalizations& a) { return a.menubarWeekDayStreak(9, QStringLiteral("понедельник"), 21); }, "Неделя 9 · понедельник · серия 21 день"},
      {"ru", [](const AppLocalizations& a) { return a.menubarWeekDayStreak(9, QStringLiteral("пн"), 11); }, "Неделя 9 · пн · серия 11 дней"},
      {"uk", [](const AppLocalizations& a) { return a.menubarWeekDayStreak(9, QStringLiteral("пн"), 23); }, "Тиждень 9 · пн · серія 23 дні"},
      {"pl", [](const AppLocalizations& a) { return a.menubarWeekDayStreak(9, QStringLiteral("pn"), 1); }, "Tydzień 9 · pn · passa 1 dnia"},
      {"pl", [](const AppLocalizations& a) { return a.menubarWeekDayStreak(9, QStringLiteral("pn"), 12); }, "Tydzień 9 · pn · passa 12 dni"},
      {"zh_Hant", [](const AppLocalizations& a) { return a.menubarWeekDayStreak(9, QStringLiteral("星期一"), 1); }, "第 9 週 · 星期一 · 連續 1 天"},
  };
  // The catalogue is a temporary that lives until the end of the full expression, so the reference
  // handed to the lambda stays valid during the call.
  for (const auto& c : cases) {
    EXPECT_EQ(c.text(*cat(c.locale)), QString::fromUtf8(c.expected)) << c.locale << ": " << c.expected;
  }
}

// Here a text comes before the count in the argument list, so the form has to be chosen from the
// second argument.
TEST(L10nPlural, CountInTheSecondPlaceholder) {
  const auto en = cat("en");
  // Five errors already joined by the caller. The list ends without a separator; the message adds
  // "; and 1 more" itself.
  const QString errors = QStringLiteral("a; b; c; d; e");
  EXPECT_EQ(en->settingsImportFailedMore(errors, 1), QStringLiteral("Nothing was imported. a; b; c; d; e; and 1 more"));
  EXPECT_EQ(en->settingsImportFailedMore(errors, 3), QStringLiteral("Nothing was imported. a; b; c; d; e; and 3 more"));
  // Italian writes 1 as a word, "un altro", and uses digits for 3, so the two forms differ in more
  // than an ending. Only the end of the text is compared, which leaves the wording before the list
  // free to change.
  const auto it = cat("it");
  EXPECT_TRUE(it->settingsImportFailedMore(errors, 1).endsWith(QStringLiteral("; e un altro")));
  EXPECT_TRUE(it->settingsImportFailedMore(errors, 3).endsWith(QStringLiteral("; e altri 3")));
  EXPECT_EQ(en->settingsImportedNotes(1), QStringLiteral("1 notes"));
  EXPECT_EQ(en->settingsImportedNotes(2), QStringLiteral("2 notes"));
}

// Qt can format numbers by the process-wide default locale, which would give "1.234" in German or
// other digits in Arabic. The catalogues must ignore that setting and print plain digits, so the
// test changes the default and expects the same output.
TEST(L10nPlural, IntegersStayPlainDigitsWhateverTheDefaultLocale) {
  // A default-constructed QLocale copies the current default, so this has to come before the first
  // setDefault.
  const QLocale saved;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  EXPECT_EQ(cat("de")->settingsDeviceCount(1234), QStringLiteral("1234 Geräte"));
  EXPECT_EQ(cat("en")->settingsDeviceCount(1000000), QStringLiteral("1000000 devices"));
  // Egyptian Arabic has digits of its own, so a number that went through the default locale would
  // not match "5678".
  QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
  EXPECT_EQ(cat("ru")->settingsDeviceCount(5678), QStringLiteral("5678 устройств"));
  // The default outlives this test, and later tests in the same process would see Arabic. The
  // checks above are EXPECT and not ASSERT, so a failed comparison still reaches this line.
  QLocale::setDefault(saved);
}

// selectCase returns the index of the matching case, or -1 when the message should use its other
// form. It compares the whole choice first and then the part after the last dot.
TEST(L10nSelect, ExactCaseThenSuffixThenOther) {
  // The position in this array is the result: "week" is 1.
  static const char16_t* const cases[] = {u"day", u"week", u"twelveWeeks"};
  const struct {
    const char* choice;
    // "a.b.day" gives 0 because only "day" follows the last dot. "week.quarter" gives -1: the part
    // before the dot does not count. "week." leaves an empty suffix, which matches nothing, and
    // "twelveweeks" fails on the capital letter.
    int expected;
  } table[] = {{"day", 0}, {"week", 1}, {"twelveWeeks", 2}, {"Week", -1}, {"unit.week", 1},
               {"a.b.day", 0}, {"week.quarter", -1}, {"", -1}, {"week.", -1}, {"twelveweeks", -1}};
  for (const auto& t : table) {
    // The 3 is the length of cases and has to change together with the array.
    EXPECT_EQ(selectCase(QString::fromUtf8(t.choice), cases, 3), t.expected) << t.choice;
  }
}

// The argument is a fixed key, not a text for the user. A key without a case of its own gives
// "this computer".
TEST(L10nSelect, ThisDevice) {
  const auto en = cat("en");
  EXPECT_EQ(en->bodyThisDevice(QStringLiteral("mac")), QStringLiteral("this Mac"));
  EXPECT_EQ(en->bodyThisDevice(QStringLiteral("iphone")), QStringLiteral("this iPhone"));
  EXPECT_EQ(en->bodyThisDevice(QStringLiteral("phone")), QStringLiteral("this phone"));
  // The comparison is case sensitive, so "Mac" misses the "mac" case and ends in the same text as
  // the unknown "watch".
  EXPECT_EQ(en->bodyThisDevice(QStringLiteral("Mac")), QStringLiteral("this computer"));
  EXPECT_EQ(en->bodyThisDevice(QStringLiteral("watch")), QStringLiteral("this computer"));
  // The Polish name is inflected together with its pronoun, which is why the catalogue holds the
  // whole phrase and not a bare device name.
  EXPECT_EQ(cat("pl")->bodyThisDevice(QStringLiteral("mac")), QStringLiteral("tym Macu"));
}

// The unit is a key that picks a whole phrase, while the shortcut is inserted as given. Whole
// phrases are needed because the adjective follows the noun: "Nächste Woche" but "Nächster Monat".
TEST(L10nSelect, PagerForms) {
  const QString next = QStringLiteral("⌘]");
  const QString prev = QStringLiteral("⌘[");
  EXPECT_EQ(cat("en")->uiPagerNext(QStringLiteral("week"), next), QStringLiteral("Next week (⌘])"));
  EXPECT_EQ(cat("de")->uiPagerNext(QStringLiteral("week"), next), QStringLiteral("Nächste Woche (⌘])"));
  // The brackets belong to the message, not to the shortcut: Chinese puts full-width ones around
  // the same "⌘]".
  EXPECT_EQ(cat("zh")->uiPagerNext(QStringLiteral("week"), next), QStringLiteral("下一周（⌘]）"));
  // The number 12 is part of the text for this key; no count is passed.
  EXPECT_EQ(cat("en")->uiPagerPrevious(QStringLiteral("twelveWeeks"), prev), QStringLiteral("Previous 12 weeks (⌘[)"));
  EXPECT_EQ(cat("de")->uiPagerPrevious(QStringLiteral("twelveWeeks"), prev), QStringLiteral("Vorherige 12 Wochen (⌘[)"));
  EXPECT_EQ(cat("sv")->uiPagerPrevious(QStringLiteral("month"), prev), QStringLiteral("Föregående månad (⌘[)"));
  EXPECT_EQ(cat("zh_Hant")->uiPagerNext(QStringLiteral("day"), next), QStringLiteral("後一天（⌘]）"));
  // No case matches: the other form holds the unit itself; case matters.
  EXPECT_EQ(cat("en")->uiPagerNext(QStringLiteral("quarter"), next), QStringLiteral("Next quarter (⌘])"));
  // The unit is not translated here, so the raw key shows up inside the German sentence, and in
  // Spanish below it comes first.
  EXPECT_EQ(cat("de")->uiPagerNext(QStringLiteral("quarter"), next), QStringLiteral("Weiter: quarter (⌘])"));
  EXPECT_EQ(cat("es")->uiPagerNext(QStringLiteral("quarter"), next), QStringLiteral("quarter siguiente (⌘])"));
  EXPECT_EQ(cat("en")->uiPagerNext(QStringLiteral("Week"), next), QStringLiteral("Next Week (⌘])"));
  // No case equals "pager.month", but the part after the dot is "month", so the month phrase is
  // used and not the other form.
  EXPECT_EQ(cat("de")->uiPagerNext(QStringLiteral("pager.month"), next), QStringLiteral("Nächster Monat (⌘])"));
}

}  // namespace
}  // namespace kirro
