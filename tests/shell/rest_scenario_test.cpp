// Nothing runs at rest: once a page has settled, the real root view neither
// repaints nor wakes a timer while nothing moves. Counted over a stretch of
// event-loop rounds and driven clock time, never measured.
#include "shell/root_view.h"

#include "kit/motion.h"
#include "store/store.h"
#include "../support/root_scenario.h"
#include "../support/work_counter.h"

#include <QApplication>
#include <QEvent>
#include <QTest>
#include <QThreadPool>
#include <QTimerEvent>
#include <gtest/gtest.h>

using namespace kirro;
using kirro::scenario::settle;
using kirro::scenario::WorkCounter;

namespace {

const QDate kToday(2025, 2, 12); // a Wednesday

struct RestScenario : scenario::RootScenario {
    RestScenario() : RootScenario(kToday) {}

    void SetUp() override
    {
        RootScenario::SetUp();
        // The pages at rest as the user sees them: with motion, and with the
        // text cursor steady (a blinking cursor is motion the user asked for).
        setReducedMotion(false);
        QApplication::setCursorFlashTime(0);
        Store store(dir.path());
        for (int back = 0; back < 10; ++back) {
            Day& day = store.day(kToday.addDays(-back));
            day.items = {Item(QStringLiteral("Call the bank"), Item::Opts{.done = back % 2 == 0}),
                         Item(QStringLiteral("Buy bread"))};
            day.food = QStringLiteral("Breakfast\noats 80g 300kcal\nLunch\nrice 200g 260kcal");
            day.training = QStringLiteral("Squat 100kg 5x5 | 3\nPush-ups 3x12\nRunning 5km 28min\n45m");
            store.changed(WeekId::of(day.date));
        }
        store.save();
    }

    void TearDown() override
    {
        close();
        setReducedMotion(true);
        QApplication::setCursorFlashTime(1000);
    }

    // Rounds of the event loop with the clock moving a frame at a time.
    void run(int frames)
    {
        for (int i = 0; i < frames; ++i) {
            clock.advance(16);
            QApplication::processEvents();
        }
        settle();
    }
};

TEST_F(RestScenario, NoPageRepaintsOrWakesATimerOnceSettled)
{
    ASSERT_NO_FATAL_FAILURE(open(QSize(1300, 900)));
    for (Screen screen : {Screen::week, Screen::month, Screen::year, Screen::trends, Screen::training,
                          Screen::food, Screen::settings, Screen::week}) {
        SCOPED_TRACE(screenName(screen).toStdString());
        shell->nav.go(screen, kToday);
        settle();
        ASSERT_EQ(shell->nav.screen(), screen);
        // Long enough for every entrance, save and deferred refresh to end.
        run(600);
        // Pictures decode on the thread pool; under load one can arrive after
        // the frames above, and its first paint is not work at rest.
        QThreadPool::globalInstance()->waitForDone();
        run(10);
        ASSERT_EQ(FrameClock::instance().running(), 0);

        const qint64 firedBefore = clock.firings();
        WorkCounter counter(&shell->host);
        run(120);
        // Real event-loop time too, for work on Qt's own timers.
        QTest::qWait(100);
        EXPECT_EQ(counter.paints, 0) << counter.seen.join(u' ').toStdString();
        EXPECT_EQ(counter.timers, 0) << counter.seen.join(u' ').toStdString();
        EXPECT_EQ(clock.firings() - firedBefore, 0);
    }
}

} // namespace
