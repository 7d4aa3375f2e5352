#include "platform/window_widget.h"

#include "base/guard.h"

#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>

namespace kirro {

QtWindowManager::QtWindowManager(QWidget* window, QObject* parent) : WindowManager(parent), window_(window)
{
    window_->installEventFilter(this);
}

bool QtWindowManager::isVisible() const { return window_ && window_->isVisible(); }

void QtWindowManager::show()
{
    if (!window_) return;
    if (skipTaskbar_) setSkipTaskbar(false);
    window_->show();
}

void QtWindowManager::hide()
{
    if (window_) window_->hide();
}

void QtWindowManager::focus()
{
    if (!window_) return;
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
    if (window_) window_->setGeometry(r);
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

void QtWindowManager::setTitleBarHidden(bool) {}

void QtWindowManager::setSkipTaskbar(bool skip)
{
    // Only a tool window stays out of the task switcher; changing the type of
    // a shown window re-creates it, so the flag follows while hidden.
    skipTaskbar_ = skip;
    if (!window_ || window_->isVisible()) return;
    const Qt::WindowFlags f = window_->windowFlags();
    const Qt::WindowFlags want = skip ? (f | Qt::Tool) : (f & ~Qt::Tool & ~Qt::WindowType_Mask) | Qt::Window;
    if (want != f) window_->setWindowFlags(want);
}

void QtWindowManager::setPreventClose(bool on) { preventClose_ = on; }

void QtWindowManager::setBackground(QColor c)
{
    if (!window_) return;
    QPalette pal = window_->palette();
    pal.setColor(QPalette::Window, c);
    window_->setPalette(pal);
    window_->setAutoFillBackground(true);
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
        case QEvent::WindowActivate:
            guarded("window focus", [this] { emit focused(); });
            break;
        case QEvent::WindowDeactivate:
            guarded("window blur", [this] { emit blurred(); });
            break;
        default:
            break;
        }
    }
    return WindowManager::eventFilter(o, e);
}

} // namespace kirro
