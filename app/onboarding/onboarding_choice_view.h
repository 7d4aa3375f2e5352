#pragma once
// The choosing pieces of the onboarding kit: the selectable card, the check
// box and the tick row.

#include "kit/motion.h"
#include "kit/ui_widget.h"

#include <QMarginsF>
#include <QWidget>
#include <functional>

namespace kirro {

// A selectable, pressable card; a tilt turns its frame about the centre
// while the content stays upright.
class PickCard : public QWidget {
    Q_OBJECT
public:
    struct Look {
        QColor fill = Qt::white;
        QColor accent = argb(palette::ink);
        qreal radius = 22;
        qreal tilt = 0;
        QMarginsF padding{16, 14, 16, 14};
    };
    PickCard(QWidget* child, std::function<void()> onTap, const Look& look, QWidget* parent = nullptr);
    void setSelected(bool on);
    bool selected() const { return selected_; }
    qreal borderWidth() const;
    QMarginsF contentPadding() const;
    QWidget* child() const { return child_; }
    bool pressed() const { return pressed_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void focusInEvent(QFocusEvent*) override { update(); }
    void focusOutEvent(QFocusEvent*) override { update(); }

private:
    void place();
    QTransform tiltTransform() const;
    QWidget* child_;
    std::function<void()> onTap_;
    Look look_;
    bool selected_ = false;
    bool pressed_ = false;
    ColorAnim fill_, border_;
    Anim drop_, offset_;
};

// A 28 × 28 check box.
class CheckBox : public QWidget {
    Q_OBJECT
public:
    explicit CheckBox(bool checked, QWidget* parent = nullptr);
    void setChecked(bool on);
    bool checked() const { return checked_; }
    QSize sizeHint() const override { return QSize(28, 28); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool checked_;
    ColorAnim fill_;
};

// A check box with a label over a detail; the whole row takes taps.
class TickRow : public QWidget {
    Q_OBJECT
public:
    TickRow(bool checked, const QString& label, const QString& detail, std::function<void()> onTap, QWidget* parent = nullptr);
    void setChecked(bool on);
    void setTexts(const QString& label, const QString& detail);
    bool checked() const { return box_->checked(); }

protected:
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void paintEvent(QPaintEvent*) override;
    void focusInEvent(QFocusEvent*) override { update(); }
    void focusOutEvent(QFocusEvent*) override { update(); }

private:
    CheckBox* box_;
    TextLabel* label_;
    TextLabel* detail_;
    std::function<void()> onTap_;
};

} // namespace kirro
