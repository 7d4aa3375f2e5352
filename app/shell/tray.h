#pragma once
// The menu-bar icon and the popover: the icon with its menu (Today, Quit),
// and the one main window turned into a 360-wide popover of today under the
// icon and back. Every change of the window runs as a step of one chain,
// strictly one after another, hidden behind opacity 0 until the new form
// has rendered.

#include "platform/tray_host.h"
#include "platform/window_manager.h"
#include "store/nav.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QRectF>
#include <QSizeF>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

namespace kirro {

class Store;
class Timer;

class Tray : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void()>;
    using Step = std::function<void(Done)>;

    Tray(Nav* nav, Store* store, WindowManager* window, Desktop* desktop, QObject* parent = nullptr);
    ~Tray() override;

    // Icon, menu and application listener; once.
    void setUp();
    // Window steps.
    void open();
    void dismiss(bool blurred = false);
    void showMain(std::optional<Screen> screen = std::nullopt);
    // The icon's click.
    void toggle();
    // The popover view's laid-out size.
    void fit(QSizeF size);
    // Menu labels follow the interface language.
    void relabel();
    // The window's size before the popover opened, else 1280 x 860.
    QSize normalSize() const;
    // Saves everything and ends the process with status 0.
    void quit();
    void dispose();

    bool isOpen() const { return isOpen_; }
    bool hasIcon() const { return bool(icon_); }
    TrayIcon* icon() const { return icon_.get(); }
    qreal height() const { return height_; }
    int todayItem() const { return todayItem_; }
    int quitItem() const { return quitItem_; }
    int updatesItem() const { return updatesItem_; }
    int whatsNewItem() const { return whatsNewItem_; }

    // The popover's rectangle for its size (exposed for tests).
    QRectF place(QSizeF size) const;

    // How the process ends and how the journal is saved; start-up points
    // them at the app's exit path.
    std::function<void(int)> exitProcess;
    std::function<void()> save;
    // The update commands of the menu; start-up points them at the update
    // client's dialogs.
    std::function<void()> checkForUpdates;
    std::function<void()> whatsNew;

private:
    void serial(Step step);
    void runNext();
    void reveal(std::optional<Screen> screen, Done done);
    void restore();
    void settle(Done done);
    void settleRound(int left, Done done);
    void setBackground(QColor c);
    QPointer<QObject> nativeWindow(const QRect& bounds) const;
    void completeFirstFit();
    // Runs body; an exception is printed as a failed step and ends it.
    bool attempt(const Done& done, const std::function<void()>& body);

    QPointer<Nav> nav_;
    QPointer<Store> store_;
    QPointer<WindowManager> window_;
    QPointer<Desktop> desktop_;
    std::unique_ptr<TrayIcon> icon_;
    int todayItem_ = -1;
    int quitItem_ = -1;
    int updatesItem_ = -1;
    int whatsNewItem_ = -1;
    QString labelLanguage_;
    QPointer<QObject> nativeWindow_;
    QMetaObject::Connection quitConn_, activeConn_;
    std::optional<QRect> savedBounds_;
    bool isOpen_ = false;
    bool wasVisible_ = false;
    qint64 lastDismiss_ = std::numeric_limits<qint64>::min() / 2;
    qreal height_ = 520;
    // The open step waiting for the first size report, with its timeout.
    std::function<void()> firstFit_;
    std::deque<Step> steps_;
    bool running_ = false;
    bool draining_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace kirro
