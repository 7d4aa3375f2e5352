#pragma once
// A painted tap target of the calendar pages: hover and press tracking,
// Return or Space from the keyboard, a visible focus ring, and assistive
// tools hear a button with its name and selected state. Subclasses paint and
// may map hits through their own transform.

#include "kit/theme.h"

#include <QPainterPath>
#include <QWidget>
#include <functional>

class QPainter;

namespace kirro {

class Tappable : public QWidget {
    Q_OBJECT
public:
    explicit Tappable(QWidget* parent = nullptr);

    void setOnTap(std::function<void()> f) { onTap_ = std::move(f); }
    void tap();
    bool hovered() const { return hovered_; }
    bool pressed() const { return pressed_; }
    // Told to assistive tools as the button's selected state.
    void setSelected(bool on);
    bool selected() const { return selected_; }
    void setName(const QString& name);
    // Focus that came from the keyboard: the ring shows only then.
    bool showsFocus() const { return hasFocus() && keyboardFocus_; }

protected:
    // In widget coordinates; subclasses with a transform map through it.
    virtual bool hit(QPointF p) const { return rect().contains(p.toPoint()); }
    virtual void stateChanged() { update(); }

    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void focusInEvent(QFocusEvent*) override;
    void focusOutEvent(QFocusEvent*) override;

private:
    std::function<void()> onTap_;
    bool hovered_ = false;
    bool pressed_ = false;
    bool selected_ = false;
    bool keyboardFocus_ = false;
};

// An ink box from its usual parts.
InkBox inkBox(QColor fill, qreal radius, qreal border, qreal drop, QColor line = argb(palette::ink),
              QColor shadow = argb(palette::ink));

// The focus ring of painted controls: a violet outline 3 px outside shape.
void paintFocusRing(QPainter& p, const QPainterPath& shape);

} // namespace kirro
