/*
 * Checks the state that says which page, date and layer are shown, first as built from environment
 * variables and then as changed by calls. Each case of the table makes its own environment and a
 * new Nav under a clock set to a known day, so a value that cannot be read shows up as the
 * fallback. The other tests count the changed signal and collect what the screen reporter is told,
 * which keeps "something changed" apart from "another page". The reporter is shared by all Nav
 * objects, so a test that sets it must clear it again. Pushed pages are followed through their
 * route, serial number and answer.
 */
#include "store/nav.h"

#include "base/clock.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace kirro;

namespace {

// A null pointer means the variable is not set at all, which is not the same as "", a variable set
// to nothing.
struct EnvCase {
    const char* page;
    const char* date;
    const char* layer;
    const char* popover;
    Screen screen;
    QDate expectDate; // invalid: today
    Layer expectLayer;
    bool expectPopover;
};

// Starts from an empty environment, so variables of the process running the tests cannot leak into
// a case.
QProcessEnvironment env(const EnvCase& c)
{
    QProcessEnvironment e;
    if (c.page) e.insert("TAVELIN_PAGE", c.page);
    if (c.date) e.insert("TAVELIN_DATE", c.date);
    if (c.layer) e.insert("TAVELIN_LAYER", c.layer);
    if (c.popover) e.insert("TAVELIN_POPOVER", c.popover);
    return e;
}

} // namespace

TEST(NavFromEnvironment, ReadsPageDateLayerAndPopover)
{
    const QDate none;
    const EnvCase cases[] = {
        {nullptr, nullptr, nullptr, nullptr, Screen::week, none, Layer::todos, false},
        {"trends", nullptr, nullptr, nullptr, Screen::trends, none, Layer::todos, false},
        {"Trends", nullptr, nullptr, nullptr, Screen::week, none, Layer::todos, false},
        {"settings", nullptr, "food", "1", Screen::settings, none, Layer::food, true},
        {"food", nullptr, "Food", "true", Screen::food, none, Layer::todos, false},
        {" week", nullptr, "training", "01", Screen::week, none, Layer::training, false},
        {nullptr, "2024-03-05", nullptr, nullptr, Screen::week, QDate(2024, 3, 5), Layer::todos, false},
        {nullptr, "20240305", nullptr, nullptr, Screen::week, QDate(2024, 3, 5), Layer::todos, false},
        // With a zone the date is that of the moment in UTC.
        {nullptr, "2024-03-05T23:30:00-05:00", nullptr, nullptr, Screen::week, QDate(2024, 3, 6), Layer::todos, false},
        {nullptr, "2024-03-05T23:30:00Z", nullptr, nullptr, Screen::week, QDate(2024, 3, 5), Layer::todos, false},
        {nullptr, "2024-03-06T01:00+0200", nullptr, nullptr, Screen::week, QDate(2024, 3, 5), Layer::todos, false},
        {nullptr, "2024-03-05 14:30:15,5", nullptr, nullptr, Screen::week, QDate(2024, 3, 5), Layer::todos, false},
        {nullptr, "2024-03-05T14", nullptr, nullptr, Screen::week, QDate(2024, 3, 5), Layer::todos, false},
        {nullptr, "2024-03-05T23:30 z", nullptr, nullptr, Screen::week, QDate(2024, 3, 5), Layer::todos, false},
        {nullptr, "+002024-03-05", nullptr, nullptr, Screen::week, QDate(2024, 3, 5), Layer::todos, false},
        // Malformed or impossible: today.
        {nullptr, "5.3.2024", nullptr, nullptr, Screen::week, none, Layer::todos, false},
        {nullptr, "2024-03-05Z", nullptr, nullptr, Screen::week, none, Layer::todos, false},
        {nullptr, "2024-3-5", nullptr, nullptr, Screen::week, none, Layer::todos, false},
        {nullptr, "2024-13-01", nullptr, nullptr, Screen::week, none, Layer::todos, false},
        {nullptr, "2023-02-29", nullptr, nullptr, Screen::week, none, Layer::todos, false},
        {nullptr, "2024-03-05T25:00", nullptr, nullptr, Screen::week, none, Layer::todos, false},
        {nullptr, "2024-03-05 ", nullptr, nullptr, Screen::week, none, Layer::todos, false},
        {nullptr, "", nullptr, nullptr, Screen::week, none, Layer::todos, false},
    };
    FakeClock clock;
    // The fallback day, 2025-02-10, appears in no case, so it cannot be mistaken for a date that
    // was read.
    clock.setLocal(QDateTime(QDate(2025, 2, 10), QTime(15, 42)));
    for (const EnvCase& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.page ? c.page : "-") << " " << (c.date ? c.date : "-"));
        // fromEnvironment returns a plain pointer that the caller owns.
        std::unique_ptr<Nav> nav(Nav::fromEnvironment(env(c)));
        EXPECT_EQ(nav->screen(), c.screen);
        EXPECT_EQ(nav->date(), c.expectDate.isValid() ? c.expectDate : QDate(2025, 2, 10));
        EXPECT_EQ(nav->layer(), c.expectLayer);
        EXPECT_EQ(nav->popover(), c.expectPopover);
    }
}

TEST(Nav, GoReportsOnlyPageChangesAndAlwaysNotifies)
{
    QStringList reports;
    // The reporter holds a reference to the local list, so it has to be cleared before this test
    // returns, or a later page change would write to a list that is gone.
    Nav::setScreenReporter([&](const QString& s) { reports << s; });
    Nav nav(QDate(2025, 2, 10));
    QSignalSpy spy(&nav, &Nav::changed);

    // A new Nav is already on week, so this signals a change but reports no page.
    nav.go(Screen::week);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_TRUE(reports.isEmpty());

    nav.go(Screen::month, QDate(2025, 3, 1), Layer::food);
    EXPECT_EQ(reports, QStringList{"month"});
    EXPECT_EQ(nav.date(), QDate(2025, 3, 1));
    EXPECT_EQ(nav.layer(), Layer::food);

    nav.go(Screen::year); // date and layer stay
    EXPECT_EQ(nav.date(), QDate(2025, 3, 1));
    EXPECT_EQ(nav.layer(), Layer::food);

    nav.setDate(QDate(2025, 4, 2));
    nav.today();
    EXPECT_EQ(reports, (QStringList{"month", "year"}));
    // One signal per call: three times go, then setDate and today. The last two leave the list of
    // reports as it was.
    EXPECT_EQ(spy.count(), 5);
    Nav::setScreenReporter({});
}

TEST(Nav, SetPopoverNotifiesOnlyOnChange)
{
    Nav nav;
    QSignalSpy spy(&nav, &Nav::changed);
    // The popover starts closed, so the first call signals and the equal second one stays silent.
    nav.setPopover(true);
    nav.setPopover(true);
    EXPECT_EQ(spy.count(), 1);
    nav.setPopover(false);
    EXPECT_EQ(spy.count(), 2);
}

TEST(Nav, PushedPagesAnswerWhoeverPushedThemOnce)
{
    QStringList reports;
    Nav::setScreenReporter([&](const QString& s) { reports << s; });
    Nav nav(QDate(2025, 2, 10), Layer::todos, Screen::settings);
    QSignalSpy spy(&nav, &Nav::changed);
    EXPECT_FALSE(nav.route());
    EXPECT_EQ(nav.routeSerial(), 0);
    // With no page pushed, pop neither signals nor answers.
    nav.pop(true); // nothing pushed: nothing happens
    EXPECT_EQ(spy.count(), 0);

    std::vector<bool> answers;
    nav.push(Route::goals, [&](bool saved) { answers.push_back(saved); });
    EXPECT_EQ(nav.route(), Route::goals);
    const int first = nav.routeSerial();
    EXPECT_EQ(spy.count(), 1);
    nav.pop(true);
    EXPECT_FALSE(nav.route());
    EXPECT_EQ(answers, std::vector<bool>{true});
    nav.pop(false); // popped already: no second answer
    EXPECT_EQ(answers, std::vector<bool>{true});

    // The answer may push again; the new push is told apart from the old.
    nav.push(Route::goals, [&](bool saved) {
        answers.push_back(saved);
        // This runs inside pop. The old route and its callback must be cleared before the answer
        // is given, or clearing them afterwards would wipe out the page pushed here.
        nav.push(Route::goals, [&](bool again) { answers.push_back(again); });
    });
    // Both pushes show the same route, so only the serial tells a new page from the old one.
    EXPECT_NE(nav.routeSerial(), first);
    const int second = nav.routeSerial();
    // Without an argument pop answers false, the second entry in the list below; the page pushed
    // by that answer is then showing.
    nav.pop();
    EXPECT_EQ(nav.route(), Route::goals);
    EXPECT_NE(nav.routeSerial(), second);
    nav.pop(true);
    EXPECT_EQ(answers, (std::vector<bool>{true, false, true}));
    // The page under it stays; pushing is no page change.
    EXPECT_EQ(nav.screen(), Screen::settings);
    EXPECT_TRUE(reports.isEmpty());
    Nav::setScreenReporter({});
}
