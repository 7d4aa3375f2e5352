#pragma once
// The assistant's look: the mascot's face in a coloured circle, the pill
// button of the sidebar that opens the chat, and the small square icon
// control of the chat panel.

#include "kit/ui_widget.h"

#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <functional>
#include <optional>

namespace kirro {

class Settings;

// "white", "violet"; anything else is lavender.
QColor kirroFill(const QString& colorName);
// The face picture of "smile", "wink" or "wave" (cached; null when missing).
QImage kirroFace(const QString& face);
// Where the face is drawn in an avatar of size: it covers the box left
// after 4 % on the sides and 10 % at the top, aligned to the top centre.
QRectF kirroFaceRect(QSizeF image, qreal size);

class KirroAvatar : public QWidget {
    Q_OBJECT
public:
    KirroAvatar(const Settings* settings, qreal size, qreal border, std::optional<QString> face = std::nullopt,
                std::optional<QString> color = std::nullopt, QWidget* parent = nullptr);
    // The face and colour names in use now.
    QString faceName() const;
    QString colorName() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    const Settings* settings_;
    qreal size_;
    qreal border_;
    std::optional<QString> face_;
    std::optional<QString> color_;
    QPixmap shown_;
    QString shownFace_, shownColor_;
};

// The dark pill at the bottom of the sidebar: the avatar and the label.
class ChatButton : public Press {
    Q_OBJECT
public:
    ChatButton(const Settings* settings, std::function<void()> onTap, qreal height, const QString& label,
               QWidget* parent = nullptr);
    void setLabel(const QString& label);
    QString label() const;
    KirroAvatar* avatar() const { return avatar_; }
    // The row fills the pill; the label shrinks to what is left.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    KirroAvatar* avatar_;
    TextLabel* label_;
};

// A 44 x 44 icon control with a rounded hover highlight; the icon (path
// markup on a 24-unit view box) is drawn size units wide in its middle.
class IconButton : public QWidget {
    Q_OBJECT
public:
    IconButton(const QString& icon, const QString& tooltip, std::function<void()> onTap, qreal size, qreal stroke,
               QWidget* parent = nullptr);
    void setTooltip(const QString& tooltip);
    QSize sizeHint() const override { return QSize(44, 44); }
    void tap();

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void focusInEvent(QFocusEvent*) override { update(); }
    void focusOutEvent(QFocusEvent*) override { update(); }

private:
    std::function<void()> onTap_;
    QString icon_;
    qreal iconSize_;
    qreal stroke_;
    bool hovered_ = false;
    bool pressed_ = false;
};

// Marks a custom-painted control as a button for assistive tools.
void markButton(QWidget* w);

} // namespace kirro
