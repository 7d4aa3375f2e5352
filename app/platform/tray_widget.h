#pragma once
// The tray icon and the desktop over Qt: QSystemTrayIcon (a StatusNotifier
// item or an XEmbed icon, whichever the panel speaks), the screens, and the
// application's top-level widgets.

#include "platform/tray_host.h"

#include <QList>
#include <QPointer>
#include <memory>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace kirro {

class QtTrayIcon : public TrayIcon {
    Q_OBJECT
public:
    QtTrayIcon();
    ~QtTrayIcon() override;
    void setImage(const QString& path, bool isTemplate, QSize size) override;
    void setToolTip(const QString& text) override;
    int addMenuItem(const QString& label) override;
    void addMenuSeparator() override;
    void setMenuItemLabel(int item, const QString& label) override;
    void setVisible(bool on) override;
    QRect bounds() const override;

private:
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> icon_;
    QList<QAction*> items_;
};

class QtDesktop : public Desktop {
    Q_OBJECT
public:
    explicit QtDesktop(QObject* parent = nullptr);
    std::unique_ptr<TrayIcon> createTrayIcon() override;
    QList<Display> displays() const override;
    std::optional<Display> primaryDisplay() const override;
    QList<NativeWindow> nativeWindows() const override;
    void setWindowBackground(QObject* window, QColor color) override;
    void hideApplication() override;
};

// A template image as the panel shows it: the picture's shape in white with
// a thin dark rim, so it reads on light and dark panels alike.
QImage templateImage(const QImage& source);

} // namespace kirro
