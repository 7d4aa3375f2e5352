// The popover of today: what it shows of the day, and the real root view in
// popover mode over a journal on disk, driven by clicks and keys; in the
// app's own window, the way back from the popover to the main window.
#include "shell/menubar_view.h"
#include "shell/root_view.h"
#include "fake_desktop.h"
#include "../support/fake_window.h"
#include "../support/quiet_bridge.h"

#include "base/clock.h"
#include "kit/theme.h"
#include "platform/window_widget.h"
#include "store/settings.h"
#include "store/store.h"
#include "sync/sync.h"

#include <QApplication>
#include <QPointer>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>
#include <gtest/gtest.h>

using namespace kirro;
using kirro::fakes::FakeDesktop;
using kirro::fakes::FakeWindow;
using kirro::scenario::QuietBridge;

namespace {

// Wednesday 11 December 2024, 10:00 local time.
qint64 wednesdayMorning() { return QDateTime(QDate(2024, 12, 11), QTime(10, 0)).toMSecsSinceEpoch(); }
// Has to name the same day as wednesdayMorning(): the journal is filled under this date while the
// fake clock supplies the time.
const QDate kToday(2024, 12, 11);

// A journal without widgets, for the model tests. Members are built from the top down and
// destroyed from the bottom up, so the folder exists before the store opens it and is removed
// after the store is gone.
struct Journal {
    FakeClock clock{wednesdayMorning()};
    QTemporaryDir dir;
    Store store{dir.path()};
    Settings settings{dir.filePath("settings.json")};
    Day& today() { return store.day(kToday); }
    // Asks for a new model on each call, so edits made in place through today() show up without an
    // event loop.
    MenubarModel model() { return menubarModel(store, settings, kToday); }
};

// Handling one event can post another, such as a layout after a change, so one pass may stop too
// early. This does not move the fake clock; timed steps need clock.advance() as well.
void spin()
{
    for (int i = 0; i < 4; ++i) QApplication::processEvents();
}

} // namespace

TEST(MenubarModel, FoodCardAgainstTheGoals)
{
    struct Case {
        const char* food;
        int kcalGoal, proteinGoal;
        std::optional<QString> detail;
        // The share of the goal, not cut at 1: 2420 of 2200 kcal gives 1.1. It has no value when
        // nothing was eaten.
        std::optional<qreal> fill;
        QRgb bar;
        QString main, extra;
    };
    const QRgb green = 0xFF8EE3B5, red = 0xFFFF8F7A;
    // The bar stays green up to a tenth over the goal: 2420 / 2200 is 1.1 and green, 2421 is red.
    // A calorie goal of 0 falls back to 2200, so 1000 kcal leaves 1200, and a protein goal of 0
    // drops the "/140". A protein amount of 0.4 g is left out.
    const Case cases[] = {
        {"", 2200, 140, std::nullopt, std::nullopt, green, "Not yet", ""},
        {"toast 2200kcal P80 C1 F1", 2200, 140, "0 left", 1.0, green, "2200", " · P80/140"},
        {"toast 2420kcal", 2200, 140, "220 over", 1.1, green, "2420", ""},
        {"toast 2421kcal", 2200, 140, "221 over", 2421.0 / 2200, red, "2421", ""},
        {"toast 1000kcal P20 C1 F1", 0, 0, "1200 left", 1000.0 / 2200, green, "1000", " · P20"},
        {"toast 100kcal P0.4 C1 F1", 2200, 140, "2100 left", 100.0 / 2200, green, "100", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.food);
        Journal j;
        j.settings.kcalGoal = c.kcalGoal;
        j.settings.proteinGoal = c.proteinGoal;
        j.today().food = QString::fromUtf8(c.food);
        const MenubarCard card = j.model().food;
        EXPECT_EQ(card.title, "FOOD");
        EXPECT_EQ(card.detail, c.detail);
        // Must be an ASSERT: the comparison below unwraps card.fill, which has a value only if it
        // agrees with the case here.
        ASSERT_EQ(card.fill.has_value(), c.fill.has_value());
        if (c.fill) {
            EXPECT_DOUBLE_EQ(*card.fill, *c.fill);
        }
        EXPECT_EQ(card.bar, c.bar);
        EXPECT_EQ(card.main, c.main);
        EXPECT_EQ(card.unit, c.fill ? " kcal" : "");
        EXPECT_EQ(card.extra, c.extra);
    }
}

TEST(MenubarModel, TrainingCardFromTheDaysText)
{
    struct Case {
        const char* training;
        QString main;
        std::optional<QString> detail;
        std::optional<qreal> fill;
    };
    const Case cases[] = {
        {"", "Not yet", std::nullopt, std::nullopt},
        {"rest day", "Rest day", std::nullopt, std::nullopt},
        {"Squat 2x3 | 2x3", "", "3/6 sets", 0.5},
        {"Squat 5x5\nBench 3x5", "", "10/10 sets", 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.training);
        Journal j;
        j.today().training = QString::fromUtf8(c.training);
        const MenubarCard card = j.model().training;
        EXPECT_EQ(card.title, "TRAINING");
        // A case without a main text leaves the wording open and just asks that the card shows
        // something.
        if (!c.main.isEmpty()) {
            EXPECT_EQ(card.main, c.main);
        } else {
            EXPECT_FALSE(card.main.isEmpty());
        }
        EXPECT_EQ(card.detail, c.detail);
        // Two optionals compare equal when both are empty, so the cases without a bar need no
        // branch. 3/6 and 10/10 give 0.5 and 1.0, which a qreal holds exactly.
        EXPECT_EQ(card.fill, c.fill);
        EXPECT_EQ(card.tint, 0xFFFFF2E8u);
    }
    // Only a time line: the kind and the minutes, no sets, a full bar.
    Journal j;
    j.today().training = "45 min";
    const MenubarCard card = j.model().training;
    // Checks the end of the text only, so the name of the training kind in front of the minutes
    // stays open.
    EXPECT_TRUE(card.main.endsWith(" · 45 min")) << card.main.toStdString();
    EXPECT_EQ(card.detail, std::nullopt);
    // An empty optional is unequal to 1.0, so a missing bar fails here without being unwrapped.
    EXPECT_EQ(card.fill, 1.0);
}

TEST(MenubarModel, HeaderRowsAndRing)
{
    Journal j;
    EXPECT_EQ(j.model().header, "Week 50 · Wednesday");
    EXPECT_EQ(j.model().done, 0);
    EXPECT_EQ(j.model().total, 0);

    // The blank item is the one that gets no row, which puts "deep" at index 2 with its depth of
    // 3. The ring counts "Buy milk" and "deep", one of them ticked: 1 of 2.
    j.today().items = {Item("Buy milk", {.done = true}), Item("   "), Item("an idea", {.depth = 1, .note = true}),
                       Item("deep", {.depth = 3})};
    j.today().training = "Squat 5x5";
    j.store.changed(WeekId::of(kToday));
    const MenubarModel m = j.model();
    // Today is the only filled day of this journal, so the streak is one day; the empty journal
    // above has no streak part at all.
    EXPECT_EQ(m.header, "Week 50 · Wednesday · 1-day streak");
    EXPECT_EQ(m.done, 1);
    EXPECT_EQ(m.total, 2); // notes and blank rows do not count
    ASSERT_EQ(m.rows.size(), 3);
    EXPECT_EQ(m.rows[0].text, "Buy milk");
    EXPECT_TRUE(m.rows[1].note);
    EXPECT_EQ(m.rows[2].depth, 3);
}

namespace {

// The real root view in popover mode over a journal on disk.
struct Popover {
    FakeClock clock{wednesdayMorning()};
    QTemporaryDir dir;
    std::unique_ptr<Store> store = std::make_unique<Store>(dir.path());
    Settings settings{dir.filePath("settings.json")};
    Nav nav{kToday};
    FakeWindow window;
    FakeDesktop desktop;
    Tray tray{&nav, store.get(), &window, &desktop};
    // Declared after the tray and so destroyed before it: the view's callbacks call the tray,
    // which must outlive the widgets. root and view hang below host as Qt children and need no
    // delete.
    QWidget host;
    RootView* root;
    MenubarView* view;
    QList<QSizeF> fits;

    explicit Popover(bool trayAvailable = true)
    {
        desktop.trayAvailable = trayAvailable;
        window.visible = false;
        // Replaced before the tray is set up, so no path through it can end the test process.
        tray.exitProcess = [](int) {};
        tray.setUp();
        Day& d = store->day(kToday);
        d.items = {Item("Buy milk"), Item("an idea", {.note = true}), Item("Call Ana", {.depth = 1})};
        store->changed(WeekId::of(kToday));
        // Saving waits a moment after changed(), 600 ms in the ticking test below. One second gets
        // the three items onto disk before a test touches them.
        clock.advance(1000);
        ShellServices s;
        root = new RootView(&nav, &window, s, &host);
        root->setTray(&tray);
        view = new MenubarView(
            store.get(), &settings, [this](std::optional<Screen> s) { tray.showMain(s); },
            [this](bool blurred) { tray.dismiss(blurred); },
            [this](QSizeF size) {
                // Noted before the tray acts on it, so the last entry is the size the window was
                // last fitted to.
                fits << size;
                tray.fit(size);
            },
            root);
        root->setPopoverView(view);
        // No layout joins host and root here, so both are sized by hand. The tray works on
        // FakeWindow, which knows nothing of host: a fit shows in window.rect, not in the size of
        // this widget.
        host.resize(360, 520);
        root->resize(360, 520);
        host.show();
        tray.open();
        spin();
        // Opening takes steps timed by the fake clock; two seconds run them out, and the second
        // spin() handles the events they post.
        clock.advance(2000);
        spin();
    }

    // Looks the id up in the view's current model, since widgets are found by id. The first row
    // with the text wins, and a text that has no row gives nullptr.
    MenubarRowWidget* row(const QString& text)
    {
        for (const MenubarRow& r : view->model().rows)
            if (r.text == text) return view->row(r.id);
        return nullptr;
    }
};

} // namespace

TEST(MenubarScenario, TickingATodoIsSavedAndShown)
{
    Popover p;
    ASSERT_TRUE(p.tray.isOpen());
    ASSERT_TRUE(p.view->isVisible());
    EXPECT_FALSE(p.root->shell()->isVisible());
    EXPECT_EQ(p.root->shell()->size(), QSize(1280, 860)); // laid out at the normal size
    EXPECT_EQ(p.view->width(), 360);
    // The window takes the popover's rounded shape: its corners are cut.
    const QRegion shape = p.host.mask();
    EXPECT_TRUE(shape.contains(QPoint(180, 100)));
    EXPECT_FALSE(shape.contains(QPoint(1, 1)));
    EXPECT_EQ(p.view->ring()->accessibleName(), "0 of 2 done");

    MenubarRowWidget* milk = p.row("Buy milk");
    ASSERT_TRUE(milk && milk->check()->isVisible());
    // A note has a check box widget too, but it is hidden, so the test asks for visibility and not
    // for nullptr.
    EXPECT_FALSE(p.row("an idea")->check()->isVisible());
    EXPECT_EQ(milk->check()->accessibleName(), "Check Buy milk");
    QTest::mouseClick(milk->check(), Qt::LeftButton);

    // Shown at once, the same row widget, saved 600 ms later.
    EXPECT_EQ(p.row("Buy milk"), milk);
    EXPECT_TRUE(milk->check()->done());
    EXPECT_EQ(milk->check()->accessibleName(), "Uncheck Buy milk");
    EXPECT_EQ(p.view->ring()->accessibleName(), "1 of 2 done");
    p.clock.advance(600);
    // A second store on the same folder sees what is on disk, not what p.store holds in memory.
    Store reader(p.dir.path());
    EXPECT_TRUE(reader.day(kToday).items[0].done);
    EXPECT_FALSE(reader.day(kToday).items[2].done);
}

TEST(MenubarScenario, EscClosesAndClicksOpenTheMatchingPage)
{
    {
        Popover p;
        QTest::keyClick(p.view, Qt::Key_Escape);
        p.clock.advance(2000);
        EXPECT_FALSE(p.tray.isOpen());
        EXPECT_FALSE(p.window.visible); // it was hidden before the popover
        EXPECT_FALSE(p.nav.popover());
    }
    struct Case {
        const char* where;
        // A function and not a widget, because the widgets exist only once the case has built its
        // own Popover.
        std::function<QWidget*(Popover&)> target;
        Screen screen;
    };
    const Case cases[] = {
        {"training card", [](Popover& p) -> QWidget* { return p.view->trainingCard(); }, Screen::training},
        {"food card", [](Popover& p) -> QWidget* { return p.view->foodCard(); }, Screen::food},
        {"the header", [](Popover& p) -> QWidget* { return p.view; }, Screen::week},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        Popover p;
        // Moves the navigation to a page and a date that no case expects, so a click that does
        // nothing cannot pass. Each click must also bring the date back from 2020 to today.
        p.nav.go(Screen::year, QDate(2020, 1, 1));
        QWidget* w = c.target(p);
        // The header has no widget of its own to ask for, so its case presses the view near the
        // top left; the cards are pressed in the middle.
        QTest::mouseClick(w, Qt::LeftButton, {}, w == p.view ? QPoint(40, 30) : w->rect().center());
        p.clock.advance(2000);
        spin();
        EXPECT_EQ(p.nav.screen(), c.screen);
        EXPECT_EQ(p.nav.date(), today());
        EXPECT_FALSE(p.nav.popover());
        EXPECT_TRUE(p.window.visible);
        EXPECT_TRUE(p.root->shell()->isVisible());
        // For a widget an empty mask means no shape at all, so the whole window shows again.
        EXPECT_TRUE(p.host.mask().isEmpty());
    }
}

// Without a system tray nothing could bring a hidden window back.
TEST(MenubarScenario, WithoutATrayEscapeShowsTheMainWindowAndABlurKeepsThePopover)
{
    Popover p(false);
    ASSERT_FALSE(p.tray.hasIcon());
    ASSERT_TRUE(p.tray.isOpen());

    // The argument says that the popover lost the focus. Without a tray icon this must change
    // nothing, while Escape below, a wish of the user, has to close it.
    p.tray.dismiss(true);
    p.clock.advance(2000);
    spin();
    EXPECT_TRUE(p.tray.isOpen());
    EXPECT_TRUE(p.view->isVisible());

    QTest::keyClick(p.view, Qt::Key_Escape);
    p.clock.advance(2000);
    spin();
    EXPECT_FALSE(p.tray.isOpen());
    EXPECT_FALSE(p.nav.popover());
    EXPECT_TRUE(p.window.visible);
    EXPECT_FALSE(p.window.skip);
    EXPECT_TRUE(p.root->shell()->isVisible());
    EXPECT_TRUE(p.host.mask().isEmpty());

    // Closing the main window then ends the process the normal way.
    int status = -1;
    // Starts from -1, so a status of 0 proves that the function was called, and with the normal
    // exit code.
    p.tray.exitProcess = [&status](int s) { status = s; };
    p.root->onWindowClose();
    EXPECT_EQ(status, 0);
}

TEST(MenubarScenario, ReportsItsSizeOnlyWhenItChangesAndTheListStopsGrowingAtItsCap)
{
    Popover p;
    ASSERT_FALSE(p.fits.isEmpty());
    const QSizeF first = p.fits.last();
    EXPECT_EQ(first.width(), 360);
    // The report is in fractions and the window in whole pixels, so the height is compared after
    // int() cuts it.
    EXPECT_EQ(p.window.rect.height(), int(first.height()));
    // The number of reports so far; the checks below count from here, as opening may have sent
    // more than one.
    const qsizetype reports = p.fits.size();

    p.settings.kcalGoal = 2000; // a rebuild that changes no size
    emit p.settings.changed();
    spin();
    EXPECT_EQ(p.fits.size(), reports);

    // Growing the list makes the popover taller, up to the list's cap.
    Day& d = p.store->day(kToday);
    d.items.append(Item("One more"));
    p.store->changed(WeekId::of(kToday));
    spin();
    // Exactly one more report for one change: a layout that reported its steps on the way would
    // make this fail.
    ASSERT_EQ(p.fits.size(), reports + 1);
    EXPECT_GT(p.fits.last().height(), first.height());
    EXPECT_EQ(p.window.rect.height(), int(p.fits.last().height()));

    // With the three items of the fixture and "One more" this makes 34 rows, far more than fit
    // into 240 pixels.
    for (int i = 0; i < 30; ++i) d.items.append(Item(QString("Task %1").arg(i)));
    p.store->changed(WeekId::of(kToday));
    spin();
    const qreal capped = p.fits.last().height();
    // Measured on the parent, which is the part that shows: the list inside it holds all rows and
    // may be taller.
    EXPECT_LE(p.view->list()->parentWidget()->height(), 240);
    d.items.append(Item("Beyond the cap"));
    p.store->changed(WeekId::of(kToday));
    spin();
    // The list is at its cap already, so one more row scrolls inside it and the popover keeps its
    // height.
    EXPECT_EQ(p.fits.last().height(), capped);
}

TEST(MenubarScenario, OpensAgainWithWhatChangedWhileItWasClosed)
{
    Popover p;
    p.tray.dismiss(true);
    spin();
    ASSERT_FALSE(p.view->isVisible());
    // The item comes in while the view is hidden, so its row can appear only if opening brings the
    // list up to date.
    p.store->day(kToday).items.append(Item("Added while closed"));
    p.store->changed(WeekId::of(kToday));
    p.clock.advance(1000);
    p.window.visible = false;
    p.tray.toggle();
    spin();
    p.clock.advance(2000);
    spin();
    ASSERT_TRUE(p.view->isVisible());
    EXPECT_NE(p.row("Added while closed"), nullptr);
    // The fixture has two to-dos and a note; the added item is the third to count, and none is
    // ticked.
    EXPECT_EQ(p.view->ring()->accessibleName(), "0 of 3 done");
    // A fresh size report for the new content placed the window.
    EXPECT_EQ(p.window.rect.height(), int(p.fits.last().height()));
}

namespace {

// The real root view in a top-level window under the app's own window
// manager, started the way start-up starts it, with the tray's icon faked.
struct AppWindow {
    FakeClock clock{wednesdayMorning()};
    QTemporaryDir dir;
    QWidget host;
    QtWindowManager window{&host};
    Store store{dir.path()};
    QuietBridge bridge;
    // Needed because appServices() takes a Sync. Its first callback hands out no value and its
    // bridge is the quiet one.
    Sync sync{"Kirro on test", &bridge, [] { return std::optional<QString>(); },
              [] { return QString("https://127.0.0.1:9"); }, store, [](const QString&) {}};
    Settings settings{dir.filePath("settings.json")};
    Nav nav{kToday};
    FakeDesktop desktop;
    Tray tray{&nav, &store, &window, &desktop};
    RootView* root = nullptr;

    explicit AppWindow(bool asPopover)
    {
        settings.onboarded = true;
        host.setWindowTitle("Kirro");
        window.setTitleBarHidden(true);
        // The size, the smallest size and the background set here are the ones expectMainWindow()
        // asks for, so a change has to be made in both places.
        host.resize(1280, 860);
        window.setMinimumSize(QSize(900, 600));
        window.setBackground(argb(palette::bg));
        window.setPreventClose(true);
        tray.exitProcess = [](int) {};
        tray.setUp();
        root = new RootView(&nav, &window, appServices(store, sync, &nav, &settings), &host);
        root->setTray(&tray);
        auto* lay = new QVBoxLayout(&host);
        lay->setContentsMargins(0, 0, 0, 0);
        lay->addWidget(root);
        // Reads root through this at the time of the call, so it may run only after root is set. A
        // start as the popover calls it at once; the other start hands it to the root view, to be
        // made when first needed.
        auto popover = [this] {
            return new MenubarView(
                &store, &settings, [this](std::optional<Screen> s) { tray.showMain(s); },
                [this](bool blurred) { tray.dismiss(blurred); }, [this](QSizeF size) { tray.fit(size); }, root);
        };
        // The two ways to start: straight as the popover, with the main window not shown before,
        // or as the main window, which a test then hides.
        if (asPopover) {
            window.setSkipTaskbar(true);
            nav.setPopover(true);
            root->setPopoverView(popover());
            tray.open();
        } else {
            root->setPopoverMaker(popover);
            window.show();
            window.focus();
        }
        run();
    }
    // host is declared near the top and so destroyed late. Left to it, root would outlive the
    // tray, navigation, settings and store it points to, so it goes first, while all members still
    // exist.
    ~AppWindow() { delete root; }

    // Lets the tray's window steps and the frames they wait for run.
    void run()
    {
        // Window steps wait in turn for events and for time, so one long jump of the clock would
        // not do. Twelve rounds of 250 ms make three seconds, and the last spin() handles what the
        // final step posted.
        for (int i = 0; i < 12; ++i) {
            spin();
            clock.advance(250);
        }
        spin();
    }
};

// The widget a press at p in the window reaches, if any: the window system
// hands a press outside the window's shape to whatever lies below it.
QWidget* pressAt(QWidget& window, QPoint p)
{
    QWindow* native = window.windowHandle();
    if (!native || !window.isVisible()) return nullptr;
    // The test's press goes straight to the native window and would ignore its shape, so the shape
    // is checked by hand. An empty mask means the whole window takes presses.
    if (!native->mask().isEmpty() && !native->mask().contains(p)) return nullptr;
    struct Catch : QObject {
        QWidget* window = nullptr;
        // A press may delete the widget it hits; QPointer then turns null and does not dangle.
        QPointer<QWidget> hit;
        bool eventFilter(QObject* o, QEvent* e) override
        {
            // The native window object gets the press first and is no widget, so it is passed
            // over. A press that a widget ignores goes on to its parents, so only the first hit,
            // the innermost widget, is kept.
            if (e->type() == QEvent::MouseButtonPress && !hit && o->isWidgetType() &&
                static_cast<QWidget*>(o)->window() == window)
                hit = static_cast<QWidget*>(o);
            // Lets the press go on to its widget: the filter watches and holds nothing back.
            return false;
        }
    } catcher;
    catcher.window = &window;
    qApp->installEventFilter(&catcher);
    QTest::mousePress(native, Qt::LeftButton, {}, p);
    // Ends the mouse grab that the press began, so the next press is not sent to the same widget.
    // Together they are a real click, and the widget may act on it.
    QTest::mouseRelease(native, Qt::LeftButton, {}, p);
    qApp->removeEventFilter(&catcher);
    return catcher.hit;
}

// Everything the popover did to the window is undone: no shape left on the
// window or on its native window, its size and limits, its frame and its
// place in the task switcher are the main window's, and a press beyond the
// popover's 360 x 340 reaches the shell.
void expectMainWindow(AppWindow& a)
{
    QWidget& w = a.host;
    EXPECT_FALSE(a.nav.popover());
    EXPECT_FALSE(a.tray.isOpen());
    // In a helper a failed ASSERT leaves only this function; the calling test goes on with its
    // next line.
    ASSERT_TRUE(w.isVisible());
    ASSERT_NE(w.windowHandle(), nullptr);
    EXPECT_TRUE(w.mask().isEmpty());
    EXPECT_TRUE(w.windowHandle()->mask().isEmpty()) << "shape left: " << w.windowHandle()->mask().boundingRect().width()
                                                    << "x" << w.windowHandle()->mask().boundingRect().height();
    EXPECT_EQ(w.size(), QSize(1280, 860));
    EXPECT_EQ(w.minimumSize(), QSize(900, 600));
    // QWIDGETSIZE_MAX is Qt's value for no upper limit, so a fixed size left by the popover would
    // show here.
    EXPECT_EQ(w.maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    EXPECT_EQ(w.windowType(), Qt::Window);
    EXPECT_FALSE(w.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_FALSE(w.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(w.autoFillBackground());
    EXPECT_EQ(w.palette().color(QPalette::Window), argb(palette::bg));
    EXPECT_EQ(w.windowOpacity(), 1.0);
    EXPECT_TRUE(a.root->shell()->isVisible());
    EXPECT_EQ(a.root->shell()->size(), QSize(1280, 860));
    EXPECT_EQ(a.nav.screen(), Screen::week);
    // Each point lies outside the popover's area in its own way: 640,500 to the right and below,
    // 120,700 only below, 1200,100 only to the right. A shape left on the window would swallow at
    // least one of them.
    for (const QPoint p : {QPoint(640, 500), QPoint(120, 700), QPoint(1200, 100)}) {
        SCOPED_TRACE(QString("press at %1,%2").arg(p.x()).arg(p.y()).toStdString());
        QWidget* hit = pressAt(w, p);
        ASSERT_NE(hit, nullptr);
        // A widget is not its own ancestor in Qt, so the press must reach something inside the
        // shell, not just the shell itself.
        EXPECT_TRUE(a.root->shell()->isAncestorOf(hit));
    }
}

} // namespace

TEST(MenubarScenario, TheWayBackFromThePopoverGivesTheWholeMainWindow)
{
    struct Case {
        const char* story;
        bool asPopover;
        std::function<void(AppWindow&)> back;
    };
    // Sends the signal that the tray icon gives when the menu item is chosen, so the tray's own
    // handler runs without a real menu.
    const auto today = [](AppWindow& a) { emit a.desktop.icon->menuItemTriggered(a.tray.todayItem()); };
    const Case cases[] = {
        {"hidden with Ctrl+W, popover, Esc, the menu's Today", false, today},
        {"started as the popover, Esc, the menu's Today", true, today},
        {"hidden with Ctrl+W, popover, Esc, the app activated again", false,
         [](AppWindow& a) { emit a.desktop.activated(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.story);
        AppWindow a(c.asPopover);
        // Only this start has a main window to hide. Ctrl+W must hide it without ending the
        // process, and a click on the icon then brings up the popover; the other start is there
        // already.
        if (!c.asPopover) {
            ASSERT_TRUE(a.host.isVisible());
            QTest::keyClick(a.root, Qt::Key_W, Qt::ControlModifier);
            a.run();
            ASSERT_FALSE(a.host.isVisible());
            emit a.desktop.icon->clicked();
            a.run();
        }
        ASSERT_TRUE(a.tray.isOpen());
        ASSERT_TRUE(a.host.isVisible());
        // Makes sure that the popover really changed the window's width and shape; otherwise the
        // checks of the way back would pass with nothing to undo.
        ASSERT_EQ(a.host.width(), 360);
        ASSERT_FALSE(a.host.windowHandle()->mask().isEmpty()); // the popover's rounded shape
        QTest::keyClick(a.root->popoverView(), Qt::Key_Escape);
        a.run();
        ASSERT_FALSE(a.host.isVisible());
        ASSERT_FALSE(a.tray.isOpen());
        c.back(a);
        a.run();
        expectMainWindow(a);

        // Hidden and shown again, it stays whole.
        QTest::keyClick(a.root, Qt::Key_W, Qt::ControlModifier);
        a.run();
        ASSERT_FALSE(a.host.isVisible());
        // All cases take the menu's way here, also the one that first came back by activation, so
        // a second hide and show is checked after each.
        today(a);
        a.run();
        expectMainWindow(a);
    }
}
