#include "platform/window_widget.h"

#include "base/guard.h"

#include <QBackingStore>
#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QThreadPool>
#include <QTimer>
#include <QWindow>
#include <utility>
#ifdef Q_OS_LINUX
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace kirro {

QtWindowManager::QtWindowManager(QWidget* window, QObject* parent) : WindowManager(parent), window_(window)
{
    window_->installEventFilter(this);
}

bool QtWindowManager::isVisible() const { return window_ && window_->isVisible(); }

void QtWindowManager::show()
{
    if (!window_) return;
    commit();
    window_->show();
}

void QtWindowManager::hide()
{
    if (window_) window_->hide();
}

void QtWindowManager::focus()
{
    if (!window_) return;
    commit();
    window_->raise();
    window_->activateWindow();
}

void QtWindowManager::setOpacity(qreal opacity)
{
    if (window_) window_->setWindowOpacity(opacity);
}

QRect QtWindowManager::bounds() const { return window_ ? window_->geometry() : QRect(); }

void QtWindowManager::setBounds(const QRect& r)
{
    if (!window_) return;
    commit();
    // A fixed-size window keeps its size fixed at the new one.
    if (window_->minimumSize() == window_->maximumSize()) window_->setFixedSize(r.size());
    window_->setGeometry(r);
}

void QtWindowManager::setMinimumSize(QSize s)
{
    if (window_) window_->setMinimumSize(s);
}

void QtWindowManager::setResizable(bool on)
{
    if (!window_) return;
    if (on) {
        window_->setMinimumSize(0, 0);
        window_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else {
        window_->setFixedSize(window_->size());
    }
}

void QtWindowManager::setTitleBarHidden(bool buttonsVisible)
{
    // The window manager draws the title bar and its buttons here: without
    // buttons the window has no frame at all.
    frameless_ = !buttonsVisible;
}

void QtWindowManager::setSkipTaskbar(bool skip)
{
    // Only a tool window stays out of the task switcher.
    skipTaskbar_ = skip;
    // A hidden window takes it at once; a shown one when next changed.
    if (window_ && !window_->isVisible()) commit();
}

void QtWindowManager::setAllWorkspaces(bool on, bool) { onTop_ = on; }

bool QtWindowManager::isActive() const { return window_ && window_->isActiveWindow(); }

void QtWindowManager::nextFrame(std::function<void()> drawn)
{
    if (!window_ || !window_->isVisible()) return;
    frames_.push_back(std::move(drawn));
    window_->update();
}

void QtWindowManager::prepareSurface()
{
    if (!window_ || window_->isVisible()) return;
    // In its final form: a change of form makes the native window anew.
    commit();
    window_->winId();
    QBackingStore* store = window_->backingStore();
    if (!store) return;
    store->resize(window_->size());
#if defined(Q_OS_LINUX) && defined(MADV_POPULATE_WRITE)
    // Fresh memory costs a page fault per page at its first write: about a
    // thousand for a 1280x860 window, 10 ms on a virtual machine, all in
    // the first frame's paint. A worker maps the pages in (contents left
    // as they are) while the first frame is built. A surface made anew
    // meanwhile only leaves this work unused.
    auto* image = dynamic_cast<QImage*>(store->paintDevice());
    if (!image || image->isNull()) return;
    const auto page = quintptr(::sysconf(_SC_PAGESIZE));
    const auto from = reinterpret_cast<quintptr>(image->constBits()) & ~(page - 1);
    const auto to = reinterpret_cast<quintptr>(image->constBits()) + quintptr(image->sizeInBytes());
    QThreadPool::globalInstance()->start(
        [from, to] { ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE); });
#endif
}

void QtWindowManager::commit()
{
    if (!window_) return;
    Qt::WindowFlags f = window_->windowFlags() & ~Qt::WindowType_Mask;
    // The window kept above others on every workspace is the popover: it
    // stays out of the task switcher too.
    f = (skipTaskbar_ || onTop_ ? Qt::Tool : Qt::Window) | f;
    f.setFlag(Qt::FramelessWindowHint, frameless_);
    f.setFlag(Qt::WindowStaysOnTopHint, onTop_);
    if (f == window_->windowFlags()) return;
    const bool shown = window_->isVisible();
    const QRect geometry = window_->geometry();
    window_->setParent(window_->parentWidget(), f);
    window_->setGeometry(geometry);
    if (shown) window_->show();
}

void QtWindowManager::setPreventClose(bool on) { preventClose_ = on; }

void QtWindowManager::setBackground(QColor c)
{
    if (!window_) return;
    applyWindowBackground(window_, c);
}

// A native window made opaque cannot turn translucent reliably (X11 draws
// nothing into it afterwards), so a transparent background only stops the
// fill; the shell shapes the window to what it shows.
void applyWindowBackground(QWidget* window, QColor c)
{
    if (!window) return;
    QPalette pal = window->palette();
    pal.setColor(QPalette::Window, c);
    window->setPalette(pal);
    window->setAutoFillBackground(c.alpha() == 255);
}

void QtWindowManager::restoreNormal()
{
    if (window_) window_->setWindowState(Qt::WindowNoState);
}

void QtWindowManager::centerOnPointerScreen()
{
    if (!window_) return;
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    QRect r(QPoint(0, 0), window_->size());
    r.moveCenter(screen->availableGeometry().center());
    window_->move(r.topLeft());
}

void QtWindowManager::close()
{
    if (window_) window_->close();
}

bool QtWindowManager::eventFilter(QObject* o, QEvent* e)
{
    if (o == window_) {
        switch (e->type()) {
        case QEvent::Close:
            if (preventClose_) {
                e->ignore();
                guarded("window close", [this] { emit closeRequested(); });
                return true;
            }
            break;
        case QEvent::Show:
            // Sent before the native window is mapped, so it maps in the
            // widget's shape.
            if (QWindow* native = window_->windowHandle(); native && native->mask() != window_->mask())
                native->setMask(window_->mask());
            break;
        case QEvent::WindowActivate:
            guarded("window focus", [this] { emit focused(); });
            break;
        case QEvent::WindowDeactivate:
            guarded("window blur", [this] { emit blurred(); });
            break;
        case QEvent::UpdateRequest:
            if (!frames_.empty()) {
                // Called back once the frame this request paints is drawn.
                QTimer::singleShot(0, this, [frames = std::exchange(frames_, {})] {
                    for (const auto& f : frames) guarded("frame", f);
                });
            }
            break;
        default:
            break;
        }
    }
    return WindowManager::eventFilter(o, e);
}

} // namespace kirro
