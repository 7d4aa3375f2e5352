/*
 * Checks the translated interface texts by building the catalogue of a locale and comparing what
 * its methods return with literal strings. Most of the tests hand tables of rows to one helper,
 * which looks up a fresh catalogue for each row and runs the row's stored call on it. The rest
 * walk the shared locale list and test relations instead: sample notes that must differ, keys that
 * must agree, and words the training help must quote. The tests share no mutable state, so they
 * can run in any order.
 */
#include <gtest/gtest.h>

#include "locales.h"

#include <QSet>
#include <functional>

#include "l10n/app_localizations.h"

namespace kirro {
namespace {

// Splits the name at its first underscore: "zh_Hant" becomes "zh" and "Hant", while "en" gives
// "en" and an empty second part. The caller owns the returned catalogue.
std::unique_ptr<AppLocalizations> cat(const QString& name) {
  return lookupAppLocalizations(name.section(QLatin1Char('_'), 0, 0), name.section(QLatin1Char('_'), 1));
}

using test::kLocales;

// One expectation. The pointers are not owned, so they must outlive the row; the T macro fills
// them from string literals.
struct TextCase {
  const char* locale;
  const char* what;
  // Wraps the whole call with its arguments, so getters with different parameter lists fit in one
  // table.
  std::function<QString(const AppLocalizations&)> text;
  const char* expected;
};

// A mismatch is reported with its locale and call, and the remaining rows still run, because
// EXPECT_EQ does not stop the test.
void expectTexts(const std::vector<TextCase>& cases) {
  for (const auto& c : cases) {
    // The catalogue is a temporary that lives until the end of this statement, long enough for the
    // call. The expected bytes are decoded as UTF-8 since many rows hold text outside ASCII.
    EXPECT_EQ(c.text(*cat(QString::fromUtf8(c.locale))), QString::fromUtf8(c.expected)) << c.locale << " " << c.what;
  }
}

// The call is used twice: as text for the failure message and as code after "a.". The lambda
// captures nothing, so arguments must be literals or constants, not locals of the test. Commas
// inside the call's own parentheses do not split the macro arguments.
#define T(loc, call, expected) TextCase{loc, #call, [](const AppLocalizations& a) { return a.call; }, expected}

// The escapes make look-alike characters visible: settingsKeyKeptMac has the straight apostrophe
// U+0027, while settingsChatKirro has the curly U+2019. Swapping one for the other fails the row.
TEST(L10nTexts, SettingsEnglishKeepsItsTypography) {
  // Arguments go in as given. uiRange does not shorten a range itself: the caller passes "8"
  // rather than "Mar 8" to get "Mar 2 – 8". The device name is likewise capitalised by the caller,
  // "This Mac" at the start of a sentence and "this Mac" inside one.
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

// Covers wording that depends on how an argument joins the sentence. Portuguese takes "este Mac"
// and yields "neste Mac", so nothing may come between the "n" and the argument. The Chinese rows
// expect full-width brackets around the language name.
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

// The three arrays are parallel to kLocales: entry 0 is German, entry 1 English, and the last two
// are zh and zh_Hant. A new locale needs an entry at the same position in all three, because the
// loop takes its bound from kLocales and not from the arrays.
TEST(L10nTexts, TrainingKindNamesInEveryLocale) {
  const char* const legDay[] = {"Beintag", "Leg day", "Día de pierna", "Jambes", "Gambe", "脚の日", "하체 데이", "Beendag",
                                "Dzień nóg", "Dia de perna", "День ног", "Bendag", "День ніг", "练腿日", "練腿日"};
  // Repeated words are intended: "Descanso" is both Spanish and Portuguese, and the two Chinese
  // catalogues share their word for rest.
  const char* const rest[] = {"Ruhetag", "Rest", "Descanso", "Repos", "Riposo", "休養", "휴식", "Rust",
                              "Odpoczynek", "Descanso", "Отдых", "Vila", "Відпочинок", "休息", "休息"};
  const char* const mobility[] = {"Mobility", "Mobility", "Movilidad", "Mobilité", "Mobilità", "モビリティ", "모빌리티",
                                  "Mobiliteit", "Mobilność", "Mobilidade", "Мобильность", "Rörlighet", "Мобільність",
                                  "灵活性", "活動度"};
  for (int i = 0; i < kLocales.size(); ++i) {
    const auto c = cat(kLocales[i]);
    EXPECT_EQ(c->trainingKindLegDay(), QString::fromUtf8(legDay[i])) << kLocales[i].toStdString();
    EXPECT_EQ(c->trainingKindRest(), QString::fromUtf8(rest[i])) << kLocales[i].toStdString();
    EXPECT_EQ(c->trainingKindMobility(), QString::fromUtf8(mobility[i])) << kLocales[i].toStdString();
    // This text is the same in every locale, so it needs no array.
    EXPECT_EQ(c->trainingVs(), QStringLiteral("VS"));
  }
}

TEST(L10nTexts, DishNamesAndSampleNote) {
  QSet<QString> notes;
  // A set drops duplicates, so its size equals the number of locales only if no two notes match.
  // If zh_Hant returned the zh note, for example, the set would be one short.
  for (const QString& name : kLocales) notes.insert(cat(name)->demoNote());
  EXPECT_EQ(notes.size(), kLocales.size()) << "every locale needs its own sample note";
  // Distinct notes could still be wrong, so the English wording is pinned literally as well.
  EXPECT_EQ(cat(QStringLiteral("en"))->demoNote(),
            QStringLiteral("These are sample days, to show what a week in Kirro looks like. Delete them in Settings, "
                           "under Journal, whenever you like."));
  // The two Chinese rows ask for the same key and expect different words, which shows that zh_Hant
  // has its own text for this dish.
  expectTexts({
      T("de", demoBreakfast1(), "Haferbrei mit Banane"),
      T("fr", demoDinner1(), "Saumon, riz et légumes verts"),
      T("it", demoLunch2(), "Bowl di riso e pollo"),
      T("zh_Hant", demoSnack1(), "高蛋白奶昔"),
      T("zh", demoSnack1(), "蛋白奶昔"),
      T("en", demoWork5(), "1:1 with Sam"),
  });
}

TEST(L10nTexts, TraditionalChineseInheritsWhatItDoesNotOverride) {
  const auto zh = cat(QStringLiteral("zh"));
  const auto hant = cat(QStringLiteral("zh_Hant"));
  // Equality shows the shared text, and the literal on the next line keeps the pair from agreeing
  // on a wrong word.
  EXPECT_EQ(hant->trainingKindPushDay(), zh->trainingKindPushDay());
  EXPECT_EQ(hant->trainingKindPushDay(), QStringLiteral("推日"));
  // Without this check and the locale name below, the test would also pass if the lookup simply
  // returned the zh catalogue for both names.
  EXPECT_NE(hant->trainingKindMobility(), zh->trainingKindMobility());
  EXPECT_EQ(hant->localeName(), QStringLiteral("zh_Hant"));
}

// Integers appear without a thousands separator, so appStreakBest(1200) prints "1200". Amounts
// such as "2,200" arrive as finished strings and are inserted unchanged, which leaves their
// formatting to the caller.
TEST(L10nTexts, PagesOfTrainingFoodAndWeek) {
  // Spacing before a unit belongs to the key and the locale: goalsFat gives "F 73 g",
  // foodMacroGrams gives "P 4.5g" in English and "Б 30 г" in Ukrainian.
  expectTexts({
      T("en", trainingClickToCompare(QStringLiteral("⌘")), "⌘-click another day to compare"),
      T("en", trainingDayEyebrow(QStringLiteral("Tuesday")), "Tuesday's training"),
      T("en", trainingTimeSummed(), "Its exercises’ time · click to set how long it all took"),
      T("en", trainingProgressChange(QStringLiteral("+2"), QStringLiteral("Squats"), QStringLiteral("Mon")),
        "+2 on Squats set 1 vs last Mon"),
      T("en", trainingProgressSame(QStringLiteral("Squats"), QStringLiteral("Mon")),
        "Same as last Mon on Squats set 1. Steady."),
      T("ja", trainingProgressChange(QStringLiteral("+2"), QStringLiteral("スクワット"), QStringLiteral("月")),
        "スクワットの1セット目: 前回の月より+2"),
      T("en", trainingTextHint(), "Pull day\nPull-ups 10 8 6 5\nRows 28kg 15 15 32kg 12 12\nWalk 30min 2.5km 12%\n42m"),
      T("en", trainingTextHelp(),
        "A line an exercise: “Squats 25kg 15x4”, “Walk 40min”, “Run 5km”, “Walk 30min 12%” for an incline, “Walk 30min "
        "5km/h” for a speed. Sets after a | are still to do, and so is “Walk | 40min”. On a line alone, “Leg day” names "
        "the day, “Rest” marks a rest day and “42m” is how long it all took."),
      T("en", avatarError(500), "Error 500"),
      T("en", appStreakBest(1200), "training streak · best 1200"),
      T("de", appStreakBest(11), "Trainingsserie · Rekord\u00a011"),
      T("ja", appStreakBest(7), "トレーニング連続記録 · 最高7日"),
      T("ko", appStreakBest(7), "운동 연속 기록 · 최고 7일"),
      T("en", goalsFat(73), "F 73 g"),
      T("en", goalsCarbs(248), "C 248 g"),
      T("en", foodKcalOverGoal(QStringLiteral("350"), QStringLiteral("2,200")), "350 over ~2,200"),
      T("en", foodKcalOverOfGoal(QStringLiteral("350"), QStringLiteral("2,200")), "350 over of ~2,200"),
      T("en", foodProteinDay(QStringLiteral("Mon"), QStringLiteral("9.5")), "Mon: 9.5g protein"),
      T("en", foodCopiedMeal(QStringLiteral("Breakfast"), QStringLiteral("Mon, Jan 5")), "Copied Breakfast from Mon, Jan 5."),
      T("en", foodMacroGrams(QStringLiteral("P"), QStringLiteral("4.5")), "P 4.5g"),
      T("uk", foodMacroGrams(QStringLiteral("Б"), QStringLiteral("30")), "Б 30 г"),
      T("de", foodMealBreakfast(), "Frühstück"),
      T("en", weekDayProgress(199, 200, QStringLiteral("Perfect day.")), "199 of 200 done · Perfect day."),
      T("ja", weekDayProgress(3, 4, QStringLiteral("あと少し！")), "4件中3件完了 · あと少し！"),
      T("ko", weekDayProgress(3, 4, QStringLiteral("거의 다 왔어요!")), "4개 중 3개 완료 · 거의 다 왔어요!"),
      T("ja", weekVsLastWeek(QStringLiteral("+3")), "先週比 +3"),
      T("en", weekVsLastWeek(QStringLiteral("-2")), "-2 vs last week"),
      T("en", weekDayDoneGym(2, 5), "2/5 · gym"),
      T("en", weekKeysHint(QStringLiteral("⌘")), "Enter new · Tab indent · ⌘Enter check · ⌘⇧↑↓ move · “- ” makes a bullet"),
      T("en", weekSetsDone(3, 8), "3/8 sets"),
  });
}

// The part is passed before the total whatever the sentence order. yearDayOf(5, 365) reads "day 5
// of 365" in English but "365日中5日目" in Japanese, so a catalogue that fills its slots in argument
// order would swap the numbers.
TEST(L10nTexts, CalendarPagesAndOtherLocaleOrder) {
  expectTexts({
      T("en", yearDayOf(5, 365), "day 5 of 365"),
      T("ja", yearDayOf(5, 365), "365日中5日目"),
      T("ko", monthDayOf(5, 31), "31일 중 5일째"),
      T("zh", yearDayOf(5, 365), "第 5 天，共 365 天"),
      T("zh_Hant", yearDayOf(5, 365), "第 5 天，共 365 天"),
      T("de", yearNearGoal(QStringLiteral("2.200")), "nahe deinem Ziel von 2.200"),
      T("en", trendsWeekNum(5), "W5"),
      T("de", trendsWeekNum(5), "Wo.\u00a05"),
      T("fr", trendsWeekNum(5), "sem.\u00a05"),
      T("sv", trendsWeekNum(50), "v.\u00a050"),
      T("nl", trendsWeekNum(50), "wk\u00a050"),
      T("ru", trendsWeekNum(48), "нед.\u00a048"),
      T("ja", trendsWeekNum(50), "第50週"),
      T("fr", trendsTooltip(QStringLiteral("lun. 5 janv."), QStringLiteral("repos")), "lun. 5 janv.\u00A0: repos"),
      T("zh", trendsTooltip(QStringLiteral("1月5日"), QStringLiteral("休息")), "1月5日：休息"),
      T("ja", trendsDoneOf(3, 4), "4件中3件完了"),
      T("ja", monthPeekDoneOf(3, 4), "4件中3件完了"),
      T("zh", monthPeekDoneOf(3, 4), "已完成 3/4"),
      T("ja", weekNumOf(5, 52), "52週中 第5週"),
      T("en", weekNumOf(5, 52), "week 5 of 52"),
      T("en", weekDoneCount(1200), "1200 done"),
      T("ko", onboardingStepOf(1, 6), "6단계 중 1단계"),
      T("en", onboardingStepOf(1, 6), "Step 1 of 6"),
      T("pt", onboardingOwnAiStays(QStringLiteral("este Mac")), "A chave fica neste Mac"),
      T("ja", onboardingOwnAiStays(QStringLiteral("このMac")), "キーはこのMacに残ります"),
      T("en", goalsFuelStep(2), "Your fuel · 2 of 2"),
      T("en", syncServerAnswered(502), "The server answered 502"),
      T("en", menubarKcalLeft(1250), "1250 left"),
      T("ru", menubarCheck(QStringLiteral("Купить хлеб")), "Отметить «Купить хлеб»"),
      T("de", trainingIncline(QStringLiteral("+1.5")), "+1.5 % Steigung"),
      T("en", trainingMinutes(QStringLiteral("+5")), "+5 min"),
      T("ru", foodKcal(QStringLiteral("2 200")), "2 200 ккал"),
      T("ru", weekFoodKcal(QStringLiteral("2 200")), "2 200 ккал"),
      T("ko", updaterOk(), "확인"),
      T("zh_Hant", updaterOk(), "好"),
      T("ja", chatTookSeconds(QStringLiteral("4.2")), "4.2秒"),
  });
}

// These keys are separate methods that show the same words in different places. Changing the
// translation of one without its partner fails here, with the locale named in the message.
TEST(L10nTexts, KeysThatShareTextsAgreeInEveryLocale) {
  for (const QString& name : kLocales) {
    const auto c = cat(name);
    const std::string n = name.toStdString();
    EXPECT_EQ(c->uiToday(), c->trayToday()) << n;
    EXPECT_EQ(c->chatToday(), c->trayToday()) << n;
    EXPECT_EQ(c->yearLegendRest(), c->trendsDayRest()) << n;
    EXPECT_EQ(c->yearDayKcal(QStringLiteral("9")), c->foodKcal(QStringLiteral("9"))) << n;
    EXPECT_EQ(c->trendsTitle(), c->monthTrends()) << n;
    EXPECT_EQ(c->appNavTrends(), c->monthTrends()) << n;
    EXPECT_EQ(c->monthLayerFood(), c->weekFoodEyebrow()) << n;
    EXPECT_EQ(c->settingsShortcutSettings(), c->settingsTitle()) << n;
    // The counts reach the different plural forms. In Russian and Ukrainian 1 and 21 take one
    // form, 2 and 22 another, 0 and 5 a third; Polish treats 21 like 5. Comparing a single count
    // could miss a form that differs.
    for (int count : {0, 1, 2, 5, 21, 22}) {
      EXPECT_EQ(c->yearMonthDays(count), c->monthDays(count)) << n << " " << count;
      EXPECT_EQ(c->appStreakDays(count), c->monthDays(count)) << n << " " << count;
      EXPECT_EQ(c->weekMore(count), c->monthMore(count)) << n << " " << count;
    }
  }
}

TEST(L10nTexts, TrainingHelpQuotesTheLocalesOwnKindNames) {
  // The training grammar reads the same words the help line shows.
  for (const QString& name : kLocales) {
    const auto c = cat(name);
    const QString help = c->trainingTextHelp();
    // The match is case-sensitive, so the help line must quote the name exactly as the catalogue
    // spells it. Renaming a kind means editing the help text of that locale too.
    EXPECT_TRUE(help.contains(c->trainingKindLegDay())) << name.toStdString();
    EXPECT_TRUE(help.contains(c->trainingKindRest())) << name.toStdString();
  }
}

// The first argument of chatDetailFrom selects the wording, and the date is used only for "other":
// the French row passes "x" and it does not appear. chatDetailNow gives the to-do wording for the
// unmatched "Note" as well.
TEST(L10nTexts, ChatPanelSelectsAndPlurals) {
  // Plural rows pin the form as well as the number: Russian has "21 день" but "22 дня", while
  // Polish has "1 dniu" but "21 dniach".
  expectTexts({
      T("en", chatDetailFrom(QStringLiteral("other"), QStringLiteral("Mon, Jan 5")), "from Mon, Jan 5"),
      T("en", chatDetailFrom(QStringLiteral("yesterday"), QStringLiteral("Sun, Jan 4")), "from yesterday"),
      T("de", chatDetailFrom(QStringLiteral("other"), QStringLiteral("Mo., 5. Jan.")), "vom Mo., 5. Jan."),
      T("fr", chatDetailFrom(QStringLiteral("today"), QStringLiteral("x")), "depuis aujourd’hui"),
      T("en", chatDetailNow(QStringLiteral("to do")), "now a to do"),
      T("en", chatDetailNow(QStringLiteral("Note")), "now a to do"),
      T("ja", chatDetailNow(QStringLiteral("done")), "完了済みに変更"),
      T("en", chatDetailOnDays(1), "on 1 day"),
      T("en", chatDetailOnDays(2), "on 2 days"),
      T("ru", chatDetailOnDays(21), "в 21 день"),
      T("ru", chatDetailOnDays(22), "в 22 дня"),
      T("uk", chatDetailOnDays(25), "у 25 днях"),
      T("pl", chatDetailOnDays(1), "w 1 dniu"),
      T("pl", chatDetailOnDays(21), "w 21 dniach"),
      T("zh_Hant", chatDetailOnDays(1), "共 1 天"),
      T("en", chatTookMinutes(1, 5), "1m 5s"),
      T("sv", chatMacroGrams(QStringLiteral("4.5")), "4.5 g"),
      T("en", aiErrorDetail(404, QStringLiteral("not found")), "Error 404: not found"),
      T("en", aiErrorStatus(500), "Error 500"),
      T("de", updaterVersion(QStringLiteral("2.4.0")), "Kirro 2.4.0"),
      T("ja", updaterVersion(QStringLiteral("2.4.0")), "Kirro 2.4.0"),
      T("en", settingsAvatarQuotaLeft(1), "1 more today."),
      T("en", settingsAvatarQuotaLeft(3), "3 more today."),
  });
}

}  // namespace
}  // namespace kirro
