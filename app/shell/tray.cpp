/*
 * Shows one window in two forms, the main window and a popover near the tray icon, and runs the
 * icon's menu. Opening, dismissing, refitting and showing the main window are queued as steps in
 * steps_; runNext() starts a step once the one before has called its Done. Steps look at isOpen_
 * and window_ when they run, since an earlier step may have changed either. open() records the
 * window's bounds before altering anything, and restore() relies on them to bring the main form
 * back. place() works out the popover's rectangle from the icon and the displays.
 */
#include "shell/tray.h"

#include "base/clock.h"
#include "base/guard.h"
#include "l10n/app_localizations.h"
#include "platform/platform.h"
#include "store/i18n.h"
#include "store/store.h"

#include <QGuiApplication>
#include <cmath>
#include <cstdio>
#include <exception>

namespace kirro {

namespace {

constexpr qreal kWidth = 360;
constexpr int kGuardMs = 400;
// Used in open(): how long it waits for fit() to report a size before placing the popover with the
// height it already has.
constexpr int kFirstFitMs = 400;
constexpr int kFrameGapMs = 16;
constexpr int kFrameWaitMs = 200;
constexpr QRgb kNormalBackground = 0xFFF4F1FF;

void line(const QString& text)
{
    std::fputs(("tray: " + text + "\n").toUtf8().constData(), stdout);
    std::fflush(stdout);
}

QString num(qreal v) { return QString::number(v, 'g', 12); }

QString rectText(const QRectF& r)
{
    return num(r.x()) + "," + num(r.y()) + " " + num(r.width()) + "x" + num(r.height());
}

// A callback that runs at most once, whichever of its copies is called.
std::function<void()> once(std::function<void()> f)
{
    // The copies of the returned callback share one slot. It is emptied before the call, so a
    // callback that reaches itself again, or a timer firing later, finds nothing to run.
    auto slot = std::make_shared<std::function<void()>>(std::move(f));
    return [slot] {
        if (!*slot) return;
        auto g = std::move(*slot);
        *slot = nullptr;
        g();
    };
}

} // namespace

Tray::Tray(Nav* nav, Store* store, WindowManager* window, Desktop* desktop, QObject* parent)
    : QObject(parent), nav_(nav), store_(store), window_(window), desktop_(desktop)
{
}

Tray::~Tray()
{
    *alive_ = false;
    dispose();
}

// ---- the chain ---------------------------------------------------------------

void Tray::serial(Step step)
{
    steps_.push_back(std::move(step));
    runNext();
}

void Tray::runNext()
{
    // A step that finishes at once calls back into here while the loop below is still going.
    // Returning lets that loop take the next step, so a long queue does not nest calls.
    if (draining_) return;
    draining_ = true;
    while (!running_ && !steps_.empty()) {
        Step step = std::move(steps_.front());
        steps_.pop_front();
        running_ = true;
        // A step may finish long after it was started, from a timer or a frame. The weak pointer
        // expires with the tray, so a late Done does not touch members that are gone.
        Done done = once([this, alive = std::weak_ptr<bool>(alive_)] {
            if (alive.expired()) return;
            running_ = false;
            runNext();
        });
        // A step that throws has its Done called by attempt(), otherwise running_ would stay true
        // and the queue would stop for good. The Done runs once, so a step that already finished
        // before throwing does no harm.
        attempt(done, [&] { step(done); });
    }
    draining_ = false;
}

bool Tray::attempt(const Done& done, const std::function<void()>& body)
{
    try {
        body();
        return true;
    } catch (const std::exception& e) {
        line(QString::fromUtf8(e.what()));
    } catch (...) {
        line(QStringLiteral("unknown error"));
    }
    done();
    // False tells the caller that done has already been called and it should not go on.
    return false;
}

// ---- set-up ---------------------------------------------------------------------

void Tray::setUp()
{
    // A second call finds icon_ set and returns, so menu items and connections are not doubled.
    if (!desktop_ || icon_) return;
    icon_ = desktop_->createTrayIcon();
    if (!icon_) return;
    icon_->setImage(assetPath(QStringLiteral("tray/tray.png")), true, QSize(20, 18));
    icon_->setToolTip(QStringLiteral("Kirro"));
    todayItem_ = icon_->addMenuItem(l10n().trayToday());
    icon_->addMenuSeparator();
    updatesItem_ = icon_->addMenuItem(l10n().settingsCheckForUpdates());
    whatsNewItem_ = icon_->addMenuItem(l10n().settingsWhatsNew());
    icon_->addMenuSeparator();
    quitItem_ = icon_->addMenuItem(l10n().trayQuit());
    labelLanguage_ = currentLanguage().code;
    connect(icon_.get(), &TrayIcon::menuItemTriggered, this, [this](int item) {
        guarded("tray menu", [&] {
            if (item == todayItem_) showMain(Screen::week);
            else if (item == quitItem_) quit();
            else if (item == updatesItem_ && checkForUpdates) checkForUpdates();
            else if (item == whatsNewItem_ && whatsNew) whatsNew();
        });
    });
    connect(icon_.get(), &TrayIcon::clicked, this, [this] { guarded("tray click", [this] { toggle(); }); });
    icon_->setVisible(true);
    quitConn_ = connect(desktop_, &Desktop::quitRequested, this, [this] { guarded("tray quit", [this] { quit(); }); });
    activeConn_ = connect(desktop_, &Desktop::activated, this, [this] {
        // Visibility is tested inside the step, after the queued steps have run. An activation
        // that arrives while the popover is opening therefore sees it open and does nothing.
        serial([this](Done done) {
            if (!isOpen_ && window_ && !window_->isVisible()) reveal(std::nullopt, done);
            else done();
        });
    });
}

void Tray::dispose()
{
    // These two connections start from desktop_, which can outlive the icon, so they are cut by
    // hand.
    disconnect(quitConn_);
    disconnect(activeConn_);
    icon_.reset();
}

void Tray::relabel()
{
    const QString code = currentLanguage().code;
    if (code == labelLanguage_) return;
    labelLanguage_ = code;
    if (!icon_) return;
    if (todayItem_ >= 0) icon_->setMenuItemLabel(todayItem_, l10n().trayToday());
    if (quitItem_ >= 0) icon_->setMenuItemLabel(quitItem_, l10n().trayQuit());
    if (updatesItem_ >= 0) icon_->setMenuItemLabel(updatesItem_, l10n().settingsCheckForUpdates());
    if (whatsNewItem_ >= 0) icon_->setMenuItemLabel(whatsNewItem_, l10n().settingsWhatsNew());
}

QSize Tray::normalSize() const { return savedBounds_ ? savedBounds_->size() : QSize(1280, 860); }

void Tray::quit()
{
    // Saving is guarded and comes first, then the close block is lifted, then the process ends
    // through exitProcess.
    if (save) guarded("save at quit", save);
    else if (store_) guarded("save at quit", [this] { store_->save(); });
    if (window_) window_->setPreventClose(false);
    if (exitProcess) exitProcess(0);
}

// ---- steps ----------------------------------------------------------------------

void Tray::toggle()
{
    // Decided at the click, before any queued step runs.
    if (isOpen_) {
        dismiss();
        return;
    }
    // Ignores a click that follows a dismissal too closely, such as the click on the icon that
    // took the focus away. With a dismissal at 1000 ms, a click at 1400 is dropped and one at 1401
    // opens the popover.
    if (nowMs() - lastDismiss_ <= kGuardMs) return;
    open();
}

void Tray::open()
{
    serial([this](Done done) {
        if (isOpen_ || !window_) return done();
        WindowManager* w = window_;
        wasVisible_ = w->isVisible();
        // Taken before any change of form, because restore() returns the window to this rectangle
        // and the native window is looked up by it on the next line.
        savedBounds_ = w->bounds();
        if (!nativeWindow_) nativeWindow_ = nativeWindow(*savedBounds_);
        w->setOpacity(0);
        isOpen_ = true;
        if (store_) store_->reload();
        if (nav_) nav_->setPopover(true);
        w->setMinimumSize(QSize(0, 0));
        w->setResizable(false);
        w->setTitleBarHidden(false);
        w->setAllWorkspaces(true, true);
        setBackground(Qt::transparent);
        if (!wasVisible_) w->show();

        // Reached from fit() or from the timer, whichever comes first; the other call then does
        // nothing. The open step stays unfinished until settle() has run, so later steps wait for
        // the finished popover.
        auto placed = once([this, done] {
            firstFit_ = nullptr;
            attempt(done, [&] {
                if (window_) window_->setBounds(place(QSizeF(kWidth, height_)).toRect());
                settle([this, done] {
                    if (!attempt(done, [&] {
                            if (!window_) return;
                            window_->setShadow(true);
                            window_->setOpacity(1);
                            window_->focus();
                        }))
                        return;
                    done();
                });
            });
        });
        firstFit_ = placed;
        later(this, kFirstFitMs, placed);
    });
}

void Tray::completeFirstFit()
{
    auto f = std::move(firstFit_);
    // Cleared before the call, so a size reported while the popover is being placed goes through
    // the queue and not through here again.
    firstFit_ = nullptr;
    if (f) f();
}

void Tray::dismiss(bool blurred)
{
    // A blur while a step is changing the window is that step's own doing
    // (the window is made anew when its form changes).
    const bool duringStep = running_;
    serial([this, blurred, duringStep](Done done) {
        if (!isOpen_ || !window_) return done();
        if (blurred && (duringStep || window_->isActive())) return done();
        // Without an icon nothing could bring a hidden window back: losing
        // the focus leaves the popover as it is, and closing it shows the
        // main window.
        if (!icon_ && blurred) return done();
        // Starts the period in which toggle() ignores clicks.
        lastDismiss_ = nowMs();
        if (!icon_) return reveal(std::nullopt, done);
        // Closing on purpose returns to a main window that was visible before. After a loss of
        // focus the window is hidden instead, so it does not come up over what the user turned to.
        if (wasVisible_ && !blurred) return reveal(std::nullopt, done);
        // The form is changed back while the window is hidden and transparent, so the change is
        // not seen. Opacity returns to 1 last, leaving the hidden window ready to be shown.
        window_->setOpacity(0);
        window_->hide();
        restore();
        window_->setOpacity(1);
        window_->setSkipTaskbar(true);
        if (desktop_) desktop_->hideApplication();
        done();
    });
}

void Tray::showMain(std::optional<Screen> screen)
{
    serial([this, screen](Done done) { reveal(screen, done); });
}

void Tray::reveal(std::optional<Screen> screen, Done done)
{
    // Navigation comes before the window checks, so the screen changes even when the window is
    // already visible and just gets the focus.
    if (screen && nav_) nav_->go(*screen, kirro::today());
    if (!window_) return done();
    if (!isOpen_ && window_->isVisible()) {
        window_->focus();
        return done();
    }
    window_->setOpacity(0);
    window_->setSkipTaskbar(false);
    if (isOpen_) restore();
    else window_->show();
    settle([this, done] {
        if (!attempt(done, [&] {
                if (!window_) return;
                window_->setOpacity(1);
                window_->show();
                window_->focus();
            }))
            return;
        done();
    });
}

void Tray::restore()
{
    isOpen_ = false;
    if (nav_) nav_->setPopover(false);
    if (!window_) return;
    window_->setAllWorkspaces(false, false);
    setBackground(QColor::fromRgba(kNormalBackground));
    window_->setTitleBarHidden(true);
    window_->setResizable(true);
    window_->setMinimumSize(QSize(900, 600));
    // The bounds go last, after the title bar, resizing and minimum size are back, so the saved
    // rectangle is the final geometry set.
    if (savedBounds_) window_->setBounds(*savedBounds_);
}

void Tray::fit(QSizeF size)
{
    // Stored even when the popover is closed; the next open() places the window with it if no
    // newer size arrives in time.
    height_ = size.height();
    if (firstFit_) {
        completeFirstFit();
        return;
    }
    serial([this](Done done) {
        // Compares with height_ as it is when the step runs, so of several queued reports the
        // latest wins. A report of 612.3 sets 612; the same report again differs by 0.3 and is
        // skipped.
        if (isOpen_ && window_ && std::abs(window_->bounds().height() - height_) >= 0.5) {
            const QRect b = window_->bounds();
            window_->setBounds(QRect(b.left(), b.top(), int(kWidth), int(std::lround(height_))));
            window_->setShadow(true);
        }
        done();
    });
}

// Three rounds, each a 16 ms pause and then a frame. If no frame comes, each round gives up after
// 200 ms, so the wait ends after about 648 ms at most plus timer delay.
void Tray::settle(Done done) { settleRound(3, std::move(done)); }

void Tray::settleRound(int left, Done done)
{
    if (left <= 0) return done();
    later(this, kFrameGapMs, [this, left, done] {
        attempt(done, [&] {
            auto next = once([this, left, done] { attempt(done, [&] { settleRound(left - 1, done); }); });
            later(this, kFrameWaitMs, next);
            if (window_) window_->nextFrame(next);
        });
    });
}

// ---- placement ------------------------------------------------------------------

QRectF Tray::place(QSizeF size) const
{
    const QRect icon = icon_ ? icon_->bounds() : QRect();
    const QList<Display> displays = desktop_ ? desktop_->displays() : QList<Display>{};
    if (icon.width() > 0 && icon.height() > 0) {
        const qreal x = icon.x(), y = icon.y(), w = icon.width(), h = icon.height();
        const qreal c = x + w / 2;
        std::optional<Display> display;
        for (const Display& d : displays) {
            const QRect g = d.geometry;
            // The right and bottom edges are excluded, so an icon on the border between two
            // displays belongs to one of them.
            if (g.x() <= c && c < g.x() + g.width() && g.y() <= y && y < g.y() + g.height()) {
                display = d;
                break;
            }
        }
        qreal left = c - size.width() / 2;
        qreal top = y + h + 6;
        if (display) {
            const QRect g = display->geometry;
            const qreal lo = g.x() + 8;
            // Keeps 8 pixels free at both sides. On a display 1440 wide at x 0 the range for a
            // width of 360 is 8 to 1072, so a wanted left of 1132 becomes 1072. The max keeps the
            // range valid on a display too narrow for the popover.
            const qreal hi = std::max(lo, g.x() + g.width() - size.width() - 8);
            left = std::clamp(left, lo, hi);
            // An icon in the lower half of its display, as with a bar at the bottom, gets the
            // popover above it.
            if (!(y < g.y() + g.height() / 2.0)) top = y - size.height() - 6;
        }
        const QRectF r(std::round(left), std::round(top), size.width(), size.height());
        line(QStringLiteral("icon %1,%2 %3x%4 → popover %5")
                 .arg(icon.x())
                 .arg(icon.y())
                 .arg(icon.width())
                 .arg(icon.height())
                 .arg(rectText(r)));
        return r;
    }
    std::optional<Display> display = desktop_ ? desktop_->primaryDisplay() : std::nullopt;
    if (!display && !displays.isEmpty()) display = displays.first();
    QRectF r;
    // Without icon bounds the popover goes to the top right of the work area, or failing that to
    // the top right corner of the saved window.
    if (display && display->workArea.width() > 0) {
        const QRect a = display->workArea;
        r = QRectF(a.x() + a.width() - size.width() - 12, a.y() + 6, size.width(), size.height());
    } else {
        const QRect b = savedBounds_.value_or(QRect());
        // right() of a QRect is one short of the edge.
        r = QRectF(b.x() + b.width() - size.width(), b.y(), size.width(), size.height());
    }
    line(QStringLiteral("no icon bounds → popover ") + rectText(r));
    return r;
}

QPointer<QObject> Tray::nativeWindow(const QRect& bounds) const
{
    if (!desktop_) return {};
    const QList<NativeWindow> all = desktop_->nativeWindows();
    for (const NativeWindow& w : all) {
        // Position and width must agree to less than one pixel; the height is left out of the
        // comparison. If nothing matches, a sole window is taken, and otherwise the empty result
        // makes setBackground() go through window_.
        if (std::abs(w.bounds.x() - bounds.left()) < 1 && std::abs(w.bounds.y() - bounds.top()) < 1 &&
            std::abs(w.bounds.width() - bounds.width()) < 1)
            return w.handle;
    }
    if (all.size() == 1) return all.first().handle;
    line(QStringLiteral("no native window for ") + rectText(bounds));
    return {};
}

void Tray::setBackground(QColor c)
{
    if (nativeWindow_ && desktop_) desktop_->setWindowBackground(nativeWindow_, c);
    else if (window_) window_->setBackground(c);
}

} // namespace kirro
