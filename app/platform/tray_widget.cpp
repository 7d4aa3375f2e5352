/*
 * Implements the tray and desktop interfaces with Qt: the icon and its menu, the screens, the
 * top-level widgets and the application's activation. QtDesktop creates the QtTrayIcon, which
 * passes clicks and menu choices on as signals. Template pictures are redrawn by templateImage()
 * before they are scaled for the panel.
 */
#include "platform/tray_widget.h"

#include "base/guard.h"
#include "platform/window_widget.h"

#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QWidget>

namespace kirro {

// Uses only the transparency of the source: the result is its shape in white over a dark, partly
// transparent rim, so it stands out on light and dark panels.
QImage templateImage(const QImage& source)
{
    const QImage src = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage shape(src.size(), QImage::Format_ARGB32_Premultiplied);
    shape.fill(Qt::transparent);
    {
        QPainter p(&shape);
        p.drawImage(0, 0, src);
        // SourceIn keeps the transparency already drawn and replaces the colour, so the fill takes
        // the picture's shape.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(shape.rect(), Qt::white);
    }
    QImage rim(src.size(), QImage::Format_ARGB32_Premultiplied);
    rim.fill(Qt::transparent);
    {
        QPainter p(&rim);
        p.drawImage(0, 0, src);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(rim.rect(), QColor(0x1E, 0x1B, 0x2E, 200));
    }
    QImage out(src.size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    // The rim's width grows with the picture: 44 pixels give 2, and 16 give 0, raised to 1. At 0
    // the loops below would never advance.
    const int d = std::max(1, src.width() / 20);
    for (int dx = -d; dx <= d; dx += d)
        for (int dy = -d; dy <= d; dy += d)
            if (dx || dy) p.drawImage(dx, dy, rim);
    p.drawImage(0, 0, shape);
    return out;
}

QtTrayIcon::QtTrayIcon() : menu_(std::make_unique<QMenu>()), icon_(std::make_unique<QSystemTrayIcon>())
{
    // The tray icon does not take ownership of the menu; `menu_` keeps it alive.
    icon_->setContextMenu(menu_.get());
    connect(icon_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        // Other activations, such as a double or middle click, are not passed on.
        if (r == QSystemTrayIcon::Trigger) emit clicked();
    });
}

QtTrayIcon::~QtTrayIcon()
{
    icon_->hide();
}

void QtTrayIcon::setImage(const QString& path, bool isTemplate, QSize size)
{
    QImage image(path);
    // A picture that cannot be read leaves the present icon in place.
    if (image.isNull()) return;
    if (isTemplate) image = templateImage(image);
    QIcon icon;
    // The panel picks the size it needs; the logical size and its double.
    for (int scale : {1, 2}) {
        // A size of 22 by 22 gives pictures that fit 22 and 44 pixels, with their proportions
        // kept.
        QImage s = image.scaled(size * scale, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QPixmap pm = QPixmap::fromImage(s);
        icon.addPixmap(pm);
    }
    icon_->setIcon(icon);
}

void QtTrayIcon::setToolTip(const QString& text) { icon_->setToolTip(text); }

int QtTrayIcon::addMenuItem(const QString& label)
{
    QAction* a = menu_->addAction(label);
    // The id is the item's index in `items_`: 0 for the first, 1 for the second. Separators take
    // no id.
    const int id = int(items_.size());
    items_.push_back(a);
    connect(a, &QAction::triggered, this, [this, id] { emit menuItemTriggered(id); });
    return id;
}

void QtTrayIcon::addMenuSeparator() { menu_->addSeparator(); }

void QtTrayIcon::setMenuItemLabel(int item, const QString& label)
{
    if (item >= 0 && item < items_.size()) items_[item]->setText(label);
}

void QtTrayIcon::setVisible(bool on) { icon_->setVisible(on); }

QRect QtTrayIcon::bounds() const { return icon_->geometry(); }

QtDesktop::QtDesktop(QObject* parent) : Desktop(parent)
{
    // Without a GUI application object nothing is connected, and activated() is not emitted from
    // here.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
            if (s == Qt::ApplicationActive) guarded("activated", [this] { emit activated(); });
        });
    }
}

std::unique_ptr<TrayIcon> QtDesktop::createTrayIcon()
{
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return nullptr;
    return std::make_unique<QtTrayIcon>();
}

namespace {
Display displayOf(const QScreen* s) { return {s->geometry(), s->availableGeometry()}; }
} // namespace

QList<Display> QtDesktop::displays() const
{
    QList<Display> out;
    for (const QScreen* s : QGuiApplication::screens()) out.push_back(displayOf(s));
    return out;
}

std::optional<Display> QtDesktop::primaryDisplay() const
{
    if (const QScreen* s = QGuiApplication::primaryScreen()) return displayOf(s);
    return std::nullopt;
}

QList<NativeWindow> QtDesktop::nativeWindows() const
{
    QList<NativeWindow> out;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = w->windowType();
        // Leaves out popups, tool tips and other kinds of top-level widget.
        if (type != Qt::Window && type != Qt::Tool && type != Qt::Dialog) continue;
        // A widget that was never shown may have no native window yet; such widgets are skipped.
        if (!w->testAttribute(Qt::WA_WState_Created)) continue;
        // geometry() leaves out the window frame, so the bounds cover the content only.
        out.push_back({w->geometry(), w});
    }
    return out;
}

void QtDesktop::setWindowBackground(QObject* window, QColor color)
{
    applyWindowBackground(qobject_cast<QWidget*>(window), color);
}

void QtDesktop::hideApplication()
{
    // Nothing stays to hide: the window is hidden and out of the task switcher.
}

} // namespace kirro
