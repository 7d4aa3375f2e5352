#pragma once
// The desktop around the app as the menu-bar icon and its popover see it:
// the tray icon with its menu, the displays, the app's native windows and
// the application's events. One real implementation over Qt (tray_widget.h).

#include <QColor>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <memory>
#include <optional>

namespace kirro {

class TrayIcon : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // A template image is drawn in the panel's own colour.
    virtual void setImage(const QString& path, bool isTemplate, QSize size) = 0;
    virtual void setToolTip(const QString& text) = 0;
    // Items of the icon's context menu, in order; returns the item's id.
    virtual int addMenuItem(const QString& label) = 0;
    virtual void addMenuSeparator() = 0;
    virtual void setMenuItemLabel(int item, const QString& label) = 0;
    virtual void setVisible(bool on) = 0;
    // The icon's rectangle on screen; empty when the panel does not tell.
    virtual QRect bounds() const = 0;

signals:
    // A left click on the icon.
    void clicked();
    void menuItemTriggered(int item);
};

struct Display {
    QRect geometry;
    // The part not covered by panels; empty when unknown.
    QRect workArea;
};

struct NativeWindow {
    QRect bounds;
    QPointer<QObject> handle;
};

class Desktop : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // None when the desktop has no place for an icon.
    virtual std::unique_ptr<TrayIcon> createTrayIcon() = 0;
    virtual QList<Display> displays() const = 0;
    virtual std::optional<Display> primaryDisplay() const = 0;
    // The application's top-level windows, in the order the platform lists them.
    virtual QList<NativeWindow> nativeWindows() const = 0;
    virtual void setWindowBackground(QObject* window, QColor color) = 0;
    virtual void hideApplication() = 0;

signals:
    void quitRequested();
    void activated();
};

} // namespace kirro
