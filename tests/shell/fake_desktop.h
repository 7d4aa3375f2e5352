/*
 * Setters on the icon overwrite public fields and menu calls append to one list, so a test reads
 * the latest state directly. The desktop answers its queries from fields the test can fill
 * beforehand, and keeps a raw pointer to the icon it hands out.
 */
#pragma once
// A tray icon and a desktop that record what the tray asked of them.

#include "platform/tray_host.h"

#include <QStringList>

namespace kirro::fakes {

class FakeIcon : public TrayIcon {
public:
    QRect rect;
    QStringList labels;
    QString image, tooltip;
    bool isTemplate = false, visible = false;
    QSize size;
    void setImage(const QString& path, bool t, QSize s) override { image = path, isTemplate = t, size = s; }
    void setToolTip(const QString& text) override { tooltip = text; }
    // The returned number is the position in labels, where separators count too: "Open", a
    // separator, then "Quit" gives 0 and 2. setMenuItemLabel() indexes the same list, so entries
    // must not be removed or reordered.
    int addMenuItem(const QString& label) override
    {
        labels << label;
        return int(labels.size() - 1);
    }
    void addMenuSeparator() override { labels << "-"; }
    void setMenuItemLabel(int item, const QString& label) override { labels[item] = label; }
    void setVisible(bool on) override { visible = on; }
    QRect bounds() const override { return rect; }
};

class FakeDesktop : public Desktop {
public:
    bool trayAvailable = true;
    // Not owned: the caller of createTrayIcon() holds the icon, so this pointer is good only while
    // that owner keeps it.
    FakeIcon* icon = nullptr;
    QList<Display> screens{{QRect(0, 0, 1920, 1080), QRect(0, 32, 1920, 1048)}};
    QList<NativeWindow> windows;
    QObject nativeHandle;
    int hides = 0;
    QStringList backgrounds;

    std::unique_ptr<TrayIcon> createTrayIcon() override
    {
        if (!trayAvailable) return nullptr;
        auto i = std::make_unique<FakeIcon>();
        icon = i.get();
        return i;
    }
    QList<Display> displays() const override { return screens; }
    std::optional<Display> primaryDisplay() const override
    {
        if (screens.isEmpty()) return std::nullopt;
        return screens.first();
    }
    QList<NativeWindow> nativeWindows() const override { return windows; }
    // HexArgb puts alpha first, so a half-transparent red is recorded as "#80ff0000".
    void setWindowBackground(QObject*, QColor c) override { backgrounds << c.name(QColor::HexArgb); }
    void hideApplication() override { ++hides; }
};

} // namespace kirro::fakes
