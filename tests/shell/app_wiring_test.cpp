// The shell over the app's real Store and Sync: window focus, the streak
// sticker, and the sidebar following the journal.
#include "shell/root_view.h"
#include "editor/outline_view.h"
#include "base/clock.h"
#include "store/store.h"
#include "sync/sync.h"
#include "sync/sync_bridge.h"
#include "../support/fake_window.h"

#include <QApplication>
#include <QTest>
#include <QTextEdit>
#include <gtest/gtest.h>

using namespace kirro;
using kirro::fakes::FakeWindow;

namespace {

// Checks how the root view, a real store and a real sync act on one another, with a fake clock and
// window and a bridge that counts its calls. An edit made in place on a day is reported through
// changed(), and a save() that writes makes sync ask the bridge to run. The view only schedules
// its refresh when the store notifies it, so the event loop has to turn before labels are read.
const QDate kToday(2025, 2, 10); // a Monday
const WeekId kWeek = WeekId::of(kToday);

class CountingBridge : public SyncBridge {
public:
    int starts = 0, soons = 0, nows = 0;
    void start() override { ++starts; }
    void stop() override {}
    void soon() override { ++soons; }
    void now(std::function<void()> done) override
    {
        ++nows;
        // Reports the pass as finished at once, so a caller waiting for it can go on; done may be
        // empty.
        if (done) done();
    }
};

WireRow wireItem(const QString& id, const QString& date, const QString& text, const QString& hlc)
{
    return WireRow{{"table", "items"}, {"id", toStd(id)}, {"date", toStd(date)}, {"sort", "V"}, {"depth", 0},
        {"text", toStd(text)}, {"done", 0}, {"note", 0}, {"hlc", toStd(hlc)}, {"deleted", 0}};
}

struct App : testing::Test {
    FakeClock clock;
    Store store{QString()};
    CountingBridge bridge;
    std::unique_ptr<Sync> sync;
    FakeWindow window;
    Nav nav{kToday};
    // Declared after all that the root view uses, so it is destroyed first and takes its child,
    // the root view, along while the store, sync, window and nav still exist.
    QWidget host;
    RootView* root = nullptr;

    void SetUp() override
    {
        clock.setLocal(QDateTime(kToday, QTime(9, 0)));
        sync = std::make_unique<Sync>(
            "Kirro on test", &bridge, [] { return std::optional<QString>(); }, [] { return QString("https://127.0.0.1:9"); },
            store, [](const QString&) {});
    }

    // Kept apart from SetUp so that a test can fill the store before the view exists.
    void open()
    {
        root = new RootView(&nav, &window, appServices(store, *sync), &host);
        QObject::connect(&store, &Store::notified, root, &RootView::scheduleRefresh);
        host.resize(1280, 860);
        root->resize(1280, 860);
        host.show();
    }

    static void spin()
    {
        // Handling one event can queue another, so a few passes are made.
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    }

    QStringList streakTexts() const
    {
        QStringList out;
        for (auto* l : root->sidebar()->streakSticker()->findChildren<TextLabel*>()) out << l->text();
        return out;
    }
};

} // namespace

TEST_F(App, WindowFocusRereadsAWeekPulledWhileEditedAndAsksSyncToRun)
{
    Day& d = store.day(kToday);
    d.items = {Item("mine")};
    store.changed(kWeek);
    store.save();
    // The pulled row carries this uid, so it replaces the item instead of adding a second one.
    const QString uid = d.items[0].uid;
    clock.advance(1000); // edited a moment ago: a pulled row waits
    // The row goes straight into the database, stamped 5 s after now and so 6 s after the edit: it
    // is the newer one, but the day in memory keeps its text until the window gets focus.
    store.db().pull({wireItem(uid, isoDate(kToday), "from the phone", Hlc::format(clock.nowMs() + 5000, 0, "otherdevic"))});
    ASSERT_EQ(store.day(kToday).items[0].text, "mine");

    open();
    // Counted from here, so that the save above does not blur what focus adds.
    const int soonsBefore = bridge.soons;
    emit window.focused();
    EXPECT_EQ(store.day(kToday).items[0].text, "from the phone");
    EXPECT_EQ(bridge.soons, soonsBefore + 1);

    // Blur neither reloads nor syncs.
    emit window.blurred();
    EXPECT_EQ(bridge.soons, soonsBefore + 1);
}

TEST_F(App, SavesThatWriteAskSyncToRun)
{
    open();
    store.day(kToday).items = {Item("write me")};
    store.changed(kWeek);
    store.save();
    EXPECT_EQ(bridge.soons, 1);
    store.save(); // nothing to write
    EXPECT_EQ(bridge.soons, 1);
}

TEST_F(App, StreakStickerCountsTheJournalAndFollowsEdits)
{
    open();
    spin();
    EXPECT_EQ(streakTexts(), (QStringList{"0 days", "training streak · best 0"}));

    // A rest day counts and an empty day breaks the run: offsets -6 to -4 make the best of 3, -3
    // and -2 are empty, and -1 and 0 make the current 2. The offsets reach into last week, so both
    // weeks are reported.
    const std::pair<int, const char*> days[] = {{-6, "45m"}, {-5, "Squat 5x5"}, {-4, "Rest"}, {-1, "Rest"}, {0, "45m"}};
    for (auto [offset, text] : days) store.day(addDays(kToday, offset)).training = text;
    store.changed(kWeek);
    store.changed(kWeek.add(-1));
    spin();
    EXPECT_EQ(streakTexts(), (QStringList{"2 days", "training streak · best 3"}));

    // An empty today does not end the streak yet: yesterday's rest still counts as 1, and the best
    // stays 3.
    store.day(kToday).training.clear();
    store.changed(kWeek);
    spin();
    EXPECT_EQ(streakTexts(), (QStringList{"1 day", "training streak · best 3"}));
}

TEST_F(App, CtrlZOutsideTextFieldsUndoesTheOutlinesLastStructuralEdit)
{
    store.day(kToday).items = {Item("a"), Item("b")};
    open();
    auto* outline = new Outline(store, kToday, root);
    outline->resize(600, 300);
    outline->show();
    // Without an active window the row would not get the keyboard focus.
    QApplication::setActiveWindow(&host);
    spin();
    const int b = store.day(kToday).items[1].id;
    outline->focusRow(b, 1);
    spin();
    QTest::keyClick(outline->rowEditor(b), Qt::Key_Tab);
    ASSERT_EQ(store.day(kToday).items[1].depth, 1);

    // Focus leaves the row's text field first, so the key reaches the shell and not the field.
    root->setFocus();
    QTest::keyClick(root, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(store.day(kToday).items[1].depth, 0);
    root->setFocus();
    QTest::keyClick(root, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(store.day(kToday).items[1].depth, 1);

    // After typing the outline's last change is not structural: the shell's
    // Ctrl+Z does nothing to the rows.
    outline->focusRow(b, 1);
    spin();
    QTest::keyClicks(outline->rowEditor(b), "c");
    root->setFocus();
    QTest::keyClick(root, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(store.day(kToday).items[1].depth, 1);
    EXPECT_EQ(store.day(kToday).items[1].text, "bc");
}
