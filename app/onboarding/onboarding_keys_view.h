#pragma once
// The keys of the onboarding kit: the round minus and plus keys and the
// stepper row they sit in, the big main key, the back control and the text
// link.

#include "kit/ui_widget.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class QKeyEvent;
class QLineEdit;

namespace kirro {

namespace onboarding_keys {
// Space, Return and Enter press the kit's controls.
bool activates(QKeyEvent* e);
} // namespace onboarding_keys

// A round 46 px key with a minus or plus; without an action it is white and
// does nothing.
// Held down, it steps again after kHoldMs and then every kRepeatMs.
class RoundKey : public Press {
    Q_OBJECT
public:
    RoundKey(bool plus, const QString& name, QWidget* parent = nullptr);
    void setAction(std::function<void()> f);
    bool enabledKey() const { return bool(action_); }

    static constexpr int kHoldMs = 400;
    static constexpr int kRepeatMs = 80;

protected:
    void keyPressEvent(QKeyEvent*) override;
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    void repeat();
    bool plus_;
    std::function<void()> action_;
    StrokeIcon* icon_;
    Timer* hold_;
    // Steps the hold made: the release then adds none of its own.
    int repeats_ = 0;
};

// A borderless field of up to four digits on a transparent ground.
void styleNumberField(QLineEdit* field, const QFont& font);

// A label with a value and unit (or any view in their place) and minus and
// plus keys.
class StepperRow : public Sticker {
    Q_OBJECT
public:
    StepperRow(const QString& label, QWidget* valueView = nullptr, QWidget* parent = nullptr);
    void setLabel(const QString& label);
    void setValue(const QString& value, const QString& unit);
    void setActions(std::function<void()> onMinus, std::function<void()> onPlus);
    // Makes the value a field the number can be typed into; onTyped gets it
    // on Return or when the focus leaves (the row's own value then returns).
    // A number outside lo to hi lands on the nearest end, and text that is no
    // number is refused and stays in the field; both with a note.
    void setTyping(std::function<void(int)> onTyped, int lo, int hi);
    RoundKey* minus() const { return minus_; }
    RoundKey* plus() const { return plus_; }
    QString valueText() const;
    QWidget* valueView() const { return valueView_; }
    QLineEdit* field() const { return field_; }

protected:
    // Up and Down, and the wheel, press plus and minus.
    void keyPressEvent(QKeyEvent*) override;
    void wheelEvent(QWheelEvent*) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void commitTyped();
    QString label_;
    QLineEdit* field_ = nullptr;
    std::function<void(int)> onTyped_;
    int lo_ = 0, hi_ = 0;
    int wheel_ = 0;
    QWidget* valueView_ = nullptr;
    TextLabel* labelView_;
    TextLabel* value_ = nullptr;
    TextLabel* unit_ = nullptr;
    RoundKey* minus_;
    RoundKey* plus_;
};

// The full-width main key; without an action pale violet and inert.
class BigKey : public Press {
    Q_OBJECT
public:
    BigKey(const QString& label, std::function<void()> onTap, QColor fill = argb(palette::violet),
           QColor textColor = Qt::white, QWidget* leading = nullptr, QWidget* parent = nullptr);
    void setLabel(const QString& label);
    QString label() const;
    void setAction(std::function<void()> onTap);
    bool active() const { return bool(action_); }

    bool showsKeyboardRing() const { return hasFocus() && focusFromKeyboard_; }

protected:
    void keyPressEvent(QKeyEvent*) override;
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void focusInEvent(QFocusEvent*) override;
    void focusOutEvent(QFocusEvent*) override;

private:
    void restyle();
    void placeFace();
    bool focusFromKeyboard_ = false;
    QWidget* face_;
    TextLabel* label_;
    std::function<void()> action_;
    QColor fill_, text_;
};

// The round back control of the step frame: it takes keyboard focus, shows
// a focus ring, and Space or Return press it.
class BackKey : public Press {
    Q_OBJECT
public:
    explicit BackKey(std::function<void()> onBack, QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent*) override;
    void paintEvent(QPaintEvent*) override;
    void focusInEvent(QFocusEvent*) override { update(); }
    void focusOutEvent(QFocusEvent*) override { update(); }

private:
    std::function<void()> onBack_;
};

// A text button.
class TextLink : public QWidget {
    Q_OBJECT
public:
    TextLink(const QString& label, std::function<void()> onTap, QColor color = argb(palette::deepViolet),
             bool underline = false, bool small = false, QWidget* parent = nullptr);
    void setLabel(const QString& label);
    QString label() const { return label_; }
    void setOnTap(std::function<void()> f) { onTap_ = std::move(f); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void focusInEvent(QFocusEvent*) override { update(); }
    void focusOutEvent(QFocusEvent*) override { update(); }

private:
    TextStyle style() const;
    QString label_;
    std::function<void()> onTap_;
    QColor color_;
    bool underline_, small_;
};

} // namespace kirro
