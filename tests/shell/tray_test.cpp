// The menu-bar icon and the popover's window steps, over a window manager and
// a desktop that record what they were asked, on the driven clock.
#include "shell/tray.h"
#include "fake_desktop.h"
#include "../support/fake_window.h"

#include "base/clock.h"
#include "store/i18n.h"
#include "store/store.h"

#include <QFile>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace kirro;
using kirro::fakes::FakeDesktop;
using kirro::fakes::FakeIcon;
using kirro::fakes::FakeWindow;

namespace {

// A window that refuses the next few changes of its bounds.
class BrokenWindow : public FakeWindow {
public:
    // How many setBounds calls are still to throw. A refused call never reaches
    // FakeWindow::setBounds, so it is not passed on or retried here.
    int refusals = 0;
    void setBounds(const QRect& r) override
    {
        if (refusals > 0) {
            --refusals;
            throw std::runtime_error("bounds refused");
        }
        FakeWindow::setBounds(r);
    }
};

// The tray is declared after the objects whose addresses it takes, so it is built after them and
// destroyed before them. Its callbacks capture this, so a Rig has to stay where it was built.
struct Rig {
    FakeClock clock{1734000000000LL};
    Store store{QString()};
    Nav nav{QDate(2024, 12, 12)};
    BrokenWindow window;
    FakeDesktop desktop;
    Tray tray{&nav, &store, &window, &desktop};
    QList<int> exits;
    int saves = 0;

    explicit Rig(bool visible = false)
    {
        window.visible = visible;
        // Records the exit status instead of ending the process, so a test can check it and go on
        // after Quit.
        tray.exitProcess = [this](int s) { exits << s; };
        tray.save = [this] { ++saves; };
        tray.setUp();
    }
    // Runs every wait the steps are in.
    void settle() { clock.advance(2000); }
    // open() waits for a size and fit() delivers it. Without the fit, settle() would run past the
    // 400 ms limit and the popover would come up at the fallback height of 520, not the height
    // asked for.
    void openPopover(qreal height = 300)
    {
        tray.open();
        tray.fit(QSizeF(360, height));
        settle();
    }
};

// Returns what f prints to standard output. Calls cannot be nested, because gtest allows one
// stdout capture at a time.
std::string captured(const std::function<void()>& f)
{
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

} // namespace

TEST(Tray, PlacesThePopoverUnderOrAboveTheIcon)
{
    struct Case {
        const char* name;
        QRect icon;
        QList<Display> displays;
        QRectF want;
    };
    // The first rectangle is the whole display, the second its work area, here without the top 32
    // pixels.
    const Display full{QRect(0, 0, 1920, 1080), QRect(0, 32, 1920, 1048)};
    // The popover is centred on the icon with a gap of 6: x is 1000 + 12 - 180 = 832 and y is 22 +
    // 6 = 28. At the right edge x stops at 1920 - 8 - 360 = 1552. Above an icon at 1058, y is 1058
    // - 6 - 520 = 532. Halves move outwards: 833.5 becomes 834 and -1168.5 becomes -1169.
    const Case cases[] = {
        {"centred under the icon", QRect(1000, 0, 24, 22), {full}, QRectF(832, 28, 360, 520)},
        {"kept 8 from the right edge", QRect(1900, 0, 24, 22), {full}, QRectF(1552, 28, 360, 520)},
        {"kept 8 from the left edge", QRect(10, 0, 24, 22), {full}, QRectF(8, 28, 360, 520)},
        {"above an icon in the lower half", QRect(1000, 1058, 24, 22), {full}, QRectF(832, 532, 360, 520)},
        {"a half rounds away from zero", QRect(1001, 0, 25, 22), {full}, QRectF(834, 28, 360, 520)},
        {"a negative half rounds away from zero", QRect(-1001, 0, 25, 22),
         {{QRect(-1920, 0, 1920, 1080), {}}}, QRectF(-1169, 28, 360, 520)},
        {"the second display's own edge", QRect(3820, 0, 24, 22),
         {full, {QRect(1920, 0, 1920, 1080), {}}}, QRectF(3472, 28, 360, 520)},
        {"no display under the icon: unclamped, below", QRect(5000, 900, 24, 22), {full}, QRectF(4832, 928, 360, 520)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        r.desktop.screens = c.displays;
        r.desktop.icon->rect = c.icon;
        QRectF got;
        const std::string out = captured([&] { got = r.tray.place(QSizeF(360, 520)); });
        EXPECT_EQ(got, c.want);
        EXPECT_NE(out.find("tray: icon "), std::string::npos) << out;
    }
}

TEST(Tray, WithoutIconBoundsThePopoverTakesTheTopRightOfTheWorkArea)
{
    Rig r;
    r.desktop.icon->rect = QRect(); // what many Linux panels report
    QRectF got;
    std::string out = captured([&] { got = r.tray.place(QSizeF(360, 431.5)); });
    // The work area ends at x 1920 and starts at y 32, so x is 1920 - 360 - 12 = 1548 and y is 32
    // + 6 = 38. The height keeps its fraction.
    EXPECT_EQ(got, QRectF(1548, 38, 360, 431.5));
    EXPECT_EQ(out, "tray: no icon bounds → popover 1548,38 360x431.5\n");

    // No work area either: the old window's top-right corner.
    r.desktop.screens = {{QRect(0, 0, 1920, 1080), QRect()}};
    r.window.visible = true;
    r.openPopover(); // remembers the window's bounds (100,80 1280x860)
    out = captured([&] { got = r.tray.place(QSizeF(360, 200)); });
    // The remembered window ends at 100 + 1280 = 1380, so x is 1380 - 360 = 1020 and y is the
    // window's own 80. The margins of the work area case are not added here.
    EXPECT_EQ(got, QRectF(1020, 80, 360, 200));
    EXPECT_EQ(out, "tray: no icon bounds → popover 1020,80 360x200\n");
}

TEST(Tray, SetsUpTheIconAndItsMenu)
{
    Rig r;
    ASSERT_TRUE(r.tray.hasIcon());
    FakeIcon* icon = r.desktop.icon;
    EXPECT_TRUE(icon->image.endsWith("tray/tray.png"));
    EXPECT_TRUE(QFile::exists(icon->image));
    EXPECT_TRUE(icon->isTemplate);
    EXPECT_EQ(icon->size, QSize(20, 18));
    EXPECT_EQ(icon->tooltip, "Kirro");
    EXPECT_TRUE(icon->visible);
    EXPECT_EQ(icon->labels, (QStringList{"Today", "-", "Check for Updates\u2026", "What\u2019s New", "-", "Quit Kirro"}));

    // The labels follow the interface language at the next rebuild.
    const Language before = currentLanguage();
    Language de = resolveLanguage("de");
    useLanguage(de);
    r.tray.relabel();
    // The last label is compared with itself, so this line checks the other five. The next one
    // checks that the quit label has changed at all.
    EXPECT_EQ(icon->labels, (QStringList{"Heute", "-", "Nach Updates suchen …", "Was ist neu", "-", icon->labels.last()}));
    EXPECT_NE(icon->labels.last(), "Quit Kirro");
    useLanguage(before);
    r.tray.relabel();
    EXPECT_EQ(icon->labels, (QStringList{"Today", "-", "Check for Updates\u2026", "What\u2019s New", "-", "Quit Kirro"}));
}

TEST(Tray, TheUpdateCommandsOfTheMenuOpenTheirDialogs)
{
    Rig r;
    QStringList asked;
    r.tray.checkForUpdates = [&] { asked << "check"; };
    r.tray.whatsNew = [&] { asked << "news"; };
    emit r.desktop.icon->menuItemTriggered(r.tray.updatesItem());
    emit r.desktop.icon->menuItemTriggered(r.tray.whatsNewItem());
    EXPECT_EQ(asked, (QStringList{"check", "news"}));
    EXPECT_TRUE(r.exits.isEmpty());
}

TEST(Tray, WithoutASystemTrayThereIsNoIconAndNothingBreaks)
{
    // Built by hand because Rig calls setUp() in its constructor, and trayAvailable has to be
    // false before that call.
    FakeClock clock;
    Store store{QString()};
    Nav nav;
    FakeWindow window;
    FakeDesktop desktop;
    desktop.trayAvailable = false;
    Tray tray(&nav, &store, &window, &desktop);
    tray.setUp();
    EXPECT_FALSE(tray.hasIcon());
    tray.relabel();
    emit desktop.activated(); // no listener without an icon
    EXPECT_TRUE(window.calls.isEmpty());
    tray.dispose();
}

TEST(Tray, OpensFromAHiddenWindowInTheOrderOfItsSteps)
{
    Rig r;
    r.desktop.icon->rect = QRect(1000, 0, 24, 22);
    r.tray.open();
    // The open state and the popover flag change at once, while the window steps are still waiting
    // for a size. Code that asks isOpen() in between already gets true.
    EXPECT_TRUE(r.tray.isOpen());
    EXPECT_TRUE(r.nav.popover());
    // Waiting for the view's first size report: not placed yet.
    EXPECT_FALSE(r.window.calls.join('|').contains("bounds"));
    r.tray.fit(QSizeF(360, 300));
    r.settle();
    // The window turns transparent before anything else and opaque again only after its bounds are
    // set, so the change of style, the show and the move are not seen. Focus comes last, once the
    // popover is in place.
    EXPECT_EQ(r.window.calls,
              (QStringList{"opacity 0", "minimum 0x0", "resizable 0", "buttons 0", "all workspaces 1", "background #00000000",
                           "show", "bounds 832,28 360x300", "shadow 1", "opacity 1", "focus"}));
    // This is the main window's size from before the open, not the popover's 360x300; a dismissal
    // needs it to restore the window.
    EXPECT_EQ(r.tray.normalSize(), QSize(1280, 860));
}

TEST(Tray, AnOpenThatGetsNoSizeReportGoesOnAfter400ms)
{
    Rig r;
    r.desktop.icon->rect = QRect(1000, 0, 24, 22);
    r.tray.open();
    r.clock.advance(399);
    EXPECT_FALSE(r.window.calls.join('|').contains("bounds"));
    r.clock.advance(1);
    // With no report the height falls back to 520, and the place is worked out from that size.
    EXPECT_TRUE(r.window.calls.contains("bounds 832,28 360x520"));
    // The late report then resizes, keeping the top edge.
    r.settle();
    r.window.calls.clear();
    r.tray.fit(QSizeF(360, 410));
    EXPECT_EQ(r.window.calls, (QStringList{"bounds 832,28 360x410", "shadow 1"}));
}

TEST(Tray, FitResizesOnlyForAChangeOfHalfAPixelOrMore)
{
    Rig r;
    r.openPopover(300);
    r.window.calls.clear();
    // Differences of 0.4 either way are ignored, and 0.5 is the first that counts. The new height
    // of 300.5 then becomes 301 whole pixels.
    r.tray.fit(QSizeF(360, 300.4));
    EXPECT_TRUE(r.window.calls.isEmpty());
    r.tray.fit(QSizeF(360, 299.6));
    EXPECT_TRUE(r.window.calls.isEmpty());
    const QRect before = r.window.rect;
    r.tray.fit(QSizeF(360, 300.5));
    ASSERT_FALSE(r.window.calls.isEmpty());
    EXPECT_EQ(r.window.rect.topLeft(), before.topLeft());
    EXPECT_EQ(r.window.rect.height(), 301);
}

TEST(Tray, StepsIssuedTogetherRunOneAfterAnotherInOrder)
{
    Rig r(/*visible=*/true);
    r.desktop.icon->rect = QRect(1000, 0, 24, 22);
    // The open holds up the queue until fit() reports a size, so the dismissal behind it has not
    // run when toggle() looks at the state. The fit releases all of them.
    r.tray.open(); // waits for the size report
    r.tray.dismiss();
    r.tray.toggle(); // still open at the click: another dismissal
    r.tray.fit(QSizeF(360, 300));
    r.settle();
    EXPECT_FALSE(r.tray.isOpen());
    EXPECT_FALSE(r.nav.popover());
    // The open finishes (focus) before the dismissal brings the main window
    // back in its normal form; the second dismissal finds nothing open.
    EXPECT_EQ(r.window.calls,
              (QStringList{"opacity 0", "minimum 0x0", "resizable 0", "buttons 0", "all workspaces 1", "background #00000000",
                           "bounds 832,28 360x300", "shadow 1", "opacity 1", "focus",
                           "opacity 0", "skip 0", "all workspaces 0", "background #fff4f1ff", "buttons 1", "resizable 1",
                           "minimum 900x600", "bounds 100,80 1280x860", "opacity 1", "show", "focus"}));
}

TEST(Tray, AFailingStepIsPrintedAndTheNextStepRuns)
{
    Rig r;
    r.openPopover(300);
    // Set after the popover is open, so the one refusal hits the resize to 400. The dismissal that
    // follows sets bounds again with no refusal left.
    r.window.refusals = 1;
    const std::string out = captured([&] {
        r.tray.fit(QSizeF(360, 400)); // its step throws
        r.tray.dismiss(true);
        r.settle();
    });
    EXPECT_EQ(out, "tray: bounds refused\n");
    EXPECT_FALSE(r.tray.isOpen());
    EXPECT_FALSE(r.window.visible);
}

TEST(Tray, DismissalsHideOrBringBackTheMainWindow)
{
    {
        SCOPED_TRACE("blur, main window was visible: hidden all the same");
        Rig r(true);
        r.openPopover();
        r.window.calls.clear();
        // The argument true stands for a lost focus. Nothing advances the clock before the checks,
        // so the hide must not depend on a timed wait.
        r.tray.dismiss(true);
        EXPECT_FALSE(r.window.visible);
        EXPECT_TRUE(r.window.skip);
        EXPECT_EQ(r.desktop.hides, 1);
        EXPECT_EQ(r.window.calls.first(), "opacity 0");
        // The hide comes straight after the transparency and before the old bounds return, so the
        // window grows back out of sight.
        EXPECT_EQ(r.window.calls.mid(1, 1), QStringList{"hide"});
        EXPECT_TRUE(r.window.calls.contains("bounds 100,80 1280x860"));
    }
    {
        SCOPED_TRACE("Esc or a click, main window was visible: back in normal form");
        Rig r(true);
        r.openPopover();
        r.tray.dismiss(false);
        r.settle();
        EXPECT_TRUE(r.window.visible);
        EXPECT_FALSE(r.window.skip);
        EXPECT_EQ(r.desktop.hides, 0);
        EXPECT_EQ(r.window.rect, QRect(100, 80, 1280, 860));
    }
    {
        SCOPED_TRACE("a click, the window was hidden before: hidden again");
        Rig r(false);
        r.openPopover();
        r.tray.toggle();
        EXPECT_FALSE(r.window.visible);
        EXPECT_FALSE(r.tray.isOpen());
    }
    {
        SCOPED_TRACE("a blur while the window still has the focus changes nothing");
        Rig r(false);
        r.openPopover();
        // A blur report is ignored while the window is active; the blur cases above get through
        // because it is not.
        r.window.active = true;
        r.tray.dismiss(true);
        EXPECT_TRUE(r.tray.isOpen());
    }
}

TEST(Tray, AClickWithin400msOfADismissalDoesNothing)
{
    Rig r;
    r.openPopover();
    r.tray.dismiss(true);
    ASSERT_FALSE(r.tray.isOpen());
    // The limit is inclusive: at 400 ms the click is still dropped, at 401 it opens. The dropped
    // click does not restart the wait. Without the pause, a click on the icon that first blurs the
    // popover would close it and open it again.
    r.clock.advance(400);
    r.tray.toggle();
    EXPECT_FALSE(r.tray.isOpen());
    r.clock.advance(1);
    r.tray.toggle();
    EXPECT_TRUE(r.tray.isOpen());
}

TEST(Tray, TodayShowsTheMainWindowOnTheWeekPageWithToday)
{
    for (bool fromPopover : {false, true}) {
        SCOPED_TRACE(fromPopover ? "from the popover" : "from a hidden window");
        Rig r;
        // Starts on another page and another date, so both have to change for the checks below to
        // pass.
        r.nav.go(Screen::food, QDate(2024, 1, 3));
        if (fromPopover) r.openPopover();
        // Set by hand so that both rounds prove the flag is cleared, even when no popover was
        // open.
        r.window.skip = true;
        emit r.desktop.icon->menuItemTriggered(r.tray.todayItem());
        r.settle();
        EXPECT_EQ(r.nav.screen(), Screen::week);
        EXPECT_EQ(r.nav.date(), today());
        EXPECT_FALSE(r.nav.popover());
        EXPECT_TRUE(r.window.visible);
        EXPECT_FALSE(r.window.skip);
        EXPECT_EQ(r.window.calls.last(), "focus");
    }
}

TEST(Tray, ActivatingTheAppWithAHiddenWindowShowsIt)
{
    Rig r;
    // Activation brings up the main window, not the popover, which the popover flag confirms.
    emit r.desktop.activated();
    r.settle();
    EXPECT_TRUE(r.window.visible);
    EXPECT_FALSE(r.nav.popover());
}

TEST(Tray, QuitSavesAllowsClosingAndEndsWithStatusZero)
{
    Rig r;
    emit r.desktop.icon->menuItemTriggered(r.tray.quitItem());
    EXPECT_EQ(r.saves, 1);
    // The window's close prevention has to be lifted before the program ends, or the window could
    // hold up its own closing.
    EXPECT_TRUE(r.window.calls.contains("prevent close 0"));
    EXPECT_EQ(r.exits, QList<int>{0});

    // A quit requested by the desktop ends with the same status as the menu item, hence the second
    // zero.
    emit r.desktop.quitRequested();
    EXPECT_EQ(r.exits, (QList<int>{0, 0}));
}

TEST(Tray, TheFoundNativeWindowTakesTheBackground)
{
    Rig r(true);
    // Only the second entry has the window's bounds of 100,80 1280x860. The lookup has to pass
    // over the first, whose handle is null, and the background then goes to the desktop and not to
    // the window as well.
    r.desktop.windows = {{QRect(0, 0, 10, 10), nullptr}, {QRect(100, 80, 1280, 860), &r.desktop.nativeHandle}};
    r.openPopover();
    EXPECT_EQ(r.desktop.backgrounds, QStringList{"#00000000"});
    EXPECT_FALSE(r.window.calls.join('|').contains("background"));
}
