#pragma once
// The onboarding kit: the step frame with its one- and two-column layouts,
// the progress dots, selectable cards, the stepper row, the big main key, the
// text link, the mascot sprite player, the entrance and bob motions, the
// caret, the check box, the tick row and the badge. They hold no journal
// data and report what the user does through callbacks.

#include "base/clock.h"
#include "kit/motion.h"
#include "kit/ui_widget.h"

#include <QImage>
#include <QMarginsF>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace kirro {

// The lead line under a step's title.
TextStyle leadStyle(qreal size = 17);

// Progress bars: the current one three shares wide.
class StepDots : public QWidget {
    Q_OBJECT
public:
    StepDots(int index, int count, QWidget* parent = nullptr);
    void set(int index, int count);
    int index() const { return index_; }
    int count() const { return count_; }
    // The bar boxes for a width, for painting and tests.
    QList<QRectF> bars(qreal width) const;
    QSize sizeHint() const override { return QSize(120, 10); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int index_, count_;
    std::vector<std::unique_ptr<ColorAnim>> colors_;
};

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

// One row of the sprite table.
struct SpriteStrip {
    QString name;
    int frames;
    int playMs;
    int turnMs;
};
std::optional<SpriteStrip> spriteStrip(const QString& name);
// The frame shown at a point of the turn (0 to 1).
int spriteFrame(const SpriteStrip& strip, qreal turn);

// The pending or finished decode of one strip, shared by the process.
class SpriteImage : public QObject {
    Q_OBJECT
public:
    bool finished() const { return finished_; }
    const QImage& image() const { return image_; }
signals:
    void loaded();

private:
    friend class Sprite;
    bool finished_ = false;
    QImage image_;
};

// Plays one row of the sprite table in a size × size box.
class Sprite : public QWidget {
    Q_OBJECT
public:
    Sprite(const QString& name, qreal size, bool animate, QWidget* parent = nullptr);
    void setName(const QString& name);
    void setAnimate(bool on);
    QString name() const { return strip_.name; }
    int frame() const { return frame_; }
    bool hasImage() const { return !image_.isNull(); }
    bool ticking() const { return clock_.running(); }

    // Starts every strip's decode that has not started.
    static void preload();
    // The process-wide load of a strip (started on first ask).
    static SpriteImage* load(const QString& name);

    QSize sizeHint() const override { return QSize(int(size_), int(size_)); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void take(SpriteImage* load);
    void run();
    void onTick();
    SpriteStrip strip_;
    qreal size_;
    bool animate_;
    QImage image_;
    int frame_ = 0;
    Anim clock_;
};

// Shows its child after an entrance (pop: scale and fade; drop: fall, turn
// and fade) or bobbing forever; the moving child is painted from a grab and
// the live child is shown at rest.
class Motion : public QWidget {
    Q_OBJECT
public:
    enum class Kind { pop, drop, bob };
    Motion(QWidget* child, Kind kind, int delayMs = 0, QWidget* parent = nullptr);
    // Bob: height, period each way, starting phase (0 to 1).
    void setBob(qreal height, int periodMs, qreal phase);
    QWidget* child() const { return child_; }
    // At rest: the live child is shown untransformed.
    bool atRest() const;
    // For tests and painting: opacity, offset, scale and turn now.
    struct Pose {
        qreal opacity = 1, dy = 0, scale = 1, radians = 0;
    };
    Pose pose() const;
    // The hidden child painted something new (a picture that finished
    // loading): the moving copy is taken again.
    void retake();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int w) const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;

private:
    void start();
    void snapshot();
    void bobLeg();
    void frame();
    QWidget* child_;
    Kind kind_;
    int delay_;
    bool started_ = false;
    Anim t_;
    qreal bobHeight_ = 5;
    int bobPeriod_ = 1600;
    qreal bobPhase_ = 0;
    bool bobUp_ = true;
    // The live child is hidden and a copy moves in its place.
    bool moving_ = false;
    bool snapping_ = false;
    QPixmap grab_;
};

// A blinking 2 × 20 violet bar, 2 px from the text before it: lit for the
// first half of each second. It blinks with reduced motion too: it is a
// caret, not motion.
class Caret : public QWidget {
    Q_OBJECT
public:
    explicit Caret(QWidget* parent = nullptr);
    QSize sizeHint() const override { return QSize(4, 20); }
    bool lit() const { return lit_; }
    bool blinking() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Timer* blink_ = nullptr;
    bool lit_ = true;
};

// Wrapped text with the caret right after its last character, as if the
// words were being typed.
class CaretText : public QWidget {
    Q_OBJECT
public:
    explicit CaretText(const TextStyle& style, QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return text_; }
    Caret* caret() const { return caret_; }
    // Where the caret's box goes for a width (it moves to a line of its own
    // when the last line leaves no room).
    QPoint caretPos(int width) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    QStringList lines(int width) const;
    QString text_;
    TextStyle style_;
    Caret* caret_;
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

// A yellow pill with short text.
class StepBadge : public QWidget {
    Q_OBJECT
public:
    explicit StepBadge(const QString& text, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString text_;
};

// The two-column layout of wide windows.
class StepSplit : public QWidget {
    Q_OBJECT
public:
    StepSplit(QWidget* start, QWidget* end, QWidget* top, const QList<QWidget*>& buttons, bool flip, QWidget* parent = nullptr);
};

// The one-column layout: content scrolls, buttons pinned below.
class StepFill : public QWidget {
    Q_OBJECT
public:
    StepFill(QWidget* content, QWidget* top, QMargins padding, const QList<QWidget*>& buttons, QWidget* parent = nullptr);
    QScrollArea* scroll() const { return scroll_; }

private:
    QScrollArea* scroll_;
};

// The whole screen of one step: back control, dots, optional Skip, the
// heading and the body, in two columns from 880 px wide, else one.
class StepFrame : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWide = 880;
    struct Parts {
        std::function<void()> onBack;
        std::optional<std::pair<int, int>> dots;
        std::function<void()> skip;
        QString eyebrow;
        QString title;
        QColor eyebrowColor = argb(palette::deepViolet);
        std::optional<QString> lead;
        // The corner sprite's name.
        std::optional<QString> corner;
    };
    StepFrame(Parts parts, QWidget* body, QList<QWidget*> buttons, QWidget* parent = nullptr);
    // The heading texts and the dots may change while the step stays.
    void setHeading(const QString& eyebrow, const QString& title, const std::optional<QString>& lead);
    void setDots(std::optional<std::pair<int, int>> dots);
    void setCorner(const std::optional<QString>& name);

    bool wide() const { return wide_; }
    static qreal wideTitleSize(qreal width);
    QWidget* body() const { return body_; }
    StepDots* dots() const { return dotsView_; }
    TextLink* skipLink() const { return skipLink_; }
    QWidget* backKey() const { return backKey_; }
    TextLabel* titleLabel() const { return title_; }
    Sprite* cornerSprite() const { return corner_; }

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void build(bool wide);
    QWidget* topBar(bool wide);
    Parts parts_;
    QWidget* body_;
    QList<QWidget*> buttons_;
    QWidget* container_ = nullptr;
    bool wide_ = false;
    bool built_ = false;
    QPointer<StepDots> dotsView_;
    QPointer<TextLink> skipLink_;
    QPointer<QWidget> backKey_;
    QPointer<TextLabel> eyebrow_, title_, lead_;
    QPointer<Sprite> corner_;
};

} // namespace kirro
