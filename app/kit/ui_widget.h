#pragma once
// The kit's widgets: the label painter, Sticker, Press, CheckMark, StrokeIcon,
// Kbd, Toggle and the drawn pictures. Everything paints with the palette and
// t() of theme.h; motion goes through the shared frame clock.

#include "kit/motion.h"
#include "kit/theme.h"

#include <QPointer>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QAccessibleEvent;
class QKeyEvent;
class QSvgRenderer;
class QVBoxLayout;

namespace kirro {

// How text that is wider than its box is handled.
enum class Fit { clip, shrink, elide, wrap };

// Paints text with even leading; shrink scales the font down to fit the
// width, elide cuts with an ellipsis, wrap breaks lines (maxLines, the last
// one elided).
void paintText(QPainter& p, const QRectF& box, const QString& text, const TextStyle& style,
               Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter, Fit fit = Fit::clip, int maxLines = 0);
QSizeF measureText(const QString& text, const TextStyle& style);
// Height of wrapped text in width.
qreal wrappedHeight(const QString& text, const TextStyle& style, qreal width, int maxLines = 0);
// The lines that paintText's wrap shows in width.
QStringList wrapText(const QString& text, const TextStyle& style, qreal width, int maxLines = 0);

// Tooltip text for plain text (no markup is ever interpreted). It stays plain
// unless it could pass for markup, so assistive tools read it as written.
QString tooltipText(const QString& plain);

// Tells assistive tools about a change on e's object. A listener, when set,
// sees every such event even where no tool is active (tests read them).
void tellTools(QAccessibleEvent& e);
void setToolsListener(std::function<void(QAccessibleEvent*)> listener);

// Sets the name assistive tools hear; an unchanged name sends no event.
void setSpokenName(QWidget* w, const QString& name);

// Moves the keyboard focus to the next (forward) or previous Tab stop outside
// group, as Tab does past its last stop. False when there is none.
bool focusPast(QWidget* group, bool forward);

// A way out of an editor whose Tab belongs to its text: Ctrl+Tab (with Shift
// backwards) moves past group at once; Escape parks the focus on park, from
// where Tab and Shift+Tab move past group.
void giveTabExit(QWidget* editor, QWidget* group, QWidget* park);
// The same keys for editors that handle their own: true when e was one.
bool tabExitKey(QKeyEvent* e, QWidget* group, QWidget* park);

// A plain-text label painted by paintText; assistive tools read it as static
// text named by its text (or by its accessible name when it has one).
class TextLabel : public QWidget {
    Q_OBJECT
public:
    explicit TextLabel(const QString& text = {}, const TextStyle& style = t(14), QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return text_; }
    void setStyle(const TextStyle& style);
    const TextStyle& style() const { return style_; }
    void setFit(Fit fit, int maxLines = 0);
    void setAlignment(Qt::Alignment a);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return fit_ == Fit::wrap; }
    int heightForWidth(int w) const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    // The wrapped lines at width w, kept for the last few widths until the
    // font or text change: layouts ask a label's height many times per
    // pass, nested ones at more than one width.
    const QStringList& lines(int w) const;
    struct Wrapped {
        int width;
        QFont font;
        QStringList lines;
    };
    void forgetSizes();
    qreal spill() const;
    QString text_;
    TextStyle style_;
    Fit fit_ = Fit::clip;
    int maxLines_ = 0;
    Qt::Alignment align_ = Qt::AlignLeft | Qt::AlignVCenter;
    mutable std::array<std::optional<Wrapped>, 4> wrapped_;
    mutable size_t nextWrapped_ = 0;
    // Layouts ask for the sizes again and again: measured once per text,
    // style and fit.
    mutable QSize hint_;
    mutable std::pair<QFont, qreal> natural_; // the text's width on one line in that font, with hint_
    mutable qreal spill_ = -1;
};

struct StickerStyle {
    QColor fill = Qt::white;
    QColor shadowColor = argb(palette::ink);
    QColor borderColor = argb(palette::ink);
    qreal radius = 16;
    qreal drop = 3;
    qreal borderWidth = 2;
    qreal tilt = 0;
    QMarginsF padding;
    bool tight = false;
    bool operator==(const StickerStyle&) const = default;
};

// A card: ink box behind, content clipped inside the ring, the ring painted
// over the content. A tilted sticker paints its content turned from a grab,
// so its layout stays upright; clicks land on the upright children.
class Sticker : public QWidget {
    Q_OBJECT
public:
    explicit Sticker(const StickerStyle& style = {}, QWidget* parent = nullptr);
    void setStyle(const StickerStyle& style);
    const StickerStyle& style() const { return style_; }
    // The content's layout (children go here).
    QVBoxLayout* contentLayout() const { return contentLayout_; }
    QWidget* content() const { return content_; }
    InkBox base() const;
    // The card's box inside the widget, which keeps room for the shadow and tilt.
    QRectF boxRect() const;
    QMargins overflow() const;

protected:
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* o, QEvent* e) override;
    void resizeEvent(QResizeEvent*) override;
    void childEvent(QChildEvent*) override;

private:
    class Ring;
    void relayout();
    void watchContent(QObject* o);
    StickerStyle style_;
    QWidget* content_;
    QVBoxLayout* contentLayout_;
    Ring* ring_ = nullptr;
    bool grabbing_ = false;
};

struct PressStyle {
    QColor fill = Qt::white;
    QColor shadowColor = argb(palette::ink);
    qreal radius = 12;
    qreal drop = 3;
    qreal lift = 1;
    std::optional<qreal> height;
    QMarginsF padding;
    QString tooltip;
};

// A pressable ink button: hover rises by lift, a press sinks the face onto
// its shadow; 120 ms linear between looks. No disabled look. Tab reaches it
// (a click leaves the focus where it is), Space and Return tap it, a violet
// ring shows focus that Tab brought, and assistive tools hear a button named
// by its accessible name or, without one, by the texts of its labels.
class Press : public QWidget {
    Q_OBJECT
public:
    Press(QWidget* content, std::function<void()> onTap, const PressStyle& style = {}, QWidget* parent = nullptr);
    void setOnTap(std::function<void()> f) { onTap_ = std::move(f); }
    // Runs the tap, as a click, a key or an assistive tool does.
    void tap();
    void setStyle(const PressStyle& style);
    QWidget* content() const { return content_; }
    bool hovered() const { return hovered_; }
    bool pressed() const { return pressed_; }
    // The face's current vertical offset and the box it paints.
    qreal faceOffset() const { return offset_.value(); }
    InkBox box() const;
    QRectF boxRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void focusInEvent(QFocusEvent*) override;
    void focusOutEvent(QFocusEvent*) override;
    // Whether the focus ring may show now (it shows only for focus that
    // came from the keyboard); a button can narrow this further.
    virtual bool focusRingShown() const { return hasFocus(); }

private:
    void setState(bool hovered, bool pressed);
    void place();
    bool inside(QPointF p) const;
    QPointer<QWidget> content_;
    std::function<void()> onTap_;
    PressStyle style_;
    bool hovered_ = false;
    bool pressed_ = false;
    Anim offset_;
    Anim drop_;
};

// Says short news to assistive tools without taking the focus: a notification
// that is shown anew with every text (a reply that arrived, say). It paints
// nothing and takes no clicks.
class Announcer : public QWidget {
    Q_OBJECT
public:
    explicit Announcer(QWidget* parent = nullptr);
    void say(const QString& text);
    QString said() const { return accessibleName(); }
};

// A white check stroke, size x size.
class CheckMark : public QWidget {
public:
    explicit CheckMark(qreal size, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    // The same stroke into box, for widgets that paint it under a transform.
    static void paintAt(QPainter& p, const QRectF& box);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    qreal size_;
};

// An SVG document fitted into the widget and centred.
class SvgBox : public QWidget {
public:
    SvgBox(const QString& svg, QSizeF size, QWidget* parent = nullptr);
    void setSvg(const QString& svg);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString svg_;
    QSizeF size_;
    std::unique_ptr<QSvgRenderer> renderer_;
};

// A line icon from path markup on a 24 x 24 view box.
class StrokeIcon : public SvgBox {
public:
    StrokeIcon(const QString& markup, qreal size, qreal strokeWidth, QColor color, QWidget* parent = nullptr);
    void setColor(QColor c);

private:
    QString markup_;
    qreal strokeWidth_;
    QColor color_;
};

class Flame : public SvgBox {
public:
    explicit Flame(qreal size, QWidget* parent = nullptr);
};

class Sparkle : public SvgBox {
public:
    Sparkle(qreal size, const QString& stroke, QWidget* parent = nullptr);
};

// A key cap.
class Kbd : public QWidget {
public:
    explicit Kbd(const QString& label, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString label_;
};

// A switch; it shows value until its owner sets another.
class Toggle : public QWidget {
    Q_OBJECT
public:
    Toggle(bool value, std::function<void(bool)> onChanged, const QString& label, QWidget* parent = nullptr);
    void setValue(bool v);
    bool value() const { return value_; }
    QSize sizeHint() const override { return QSize(52, 30); }
    // Asks for the other value, as a click does; the owner decides.
    void flip();

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void focusInEvent(QFocusEvent*) override { update(); }
    void focusOutEvent(QFocusEvent*) override { update(); }

private:
    bool value_;
    std::function<void(bool)> onChanged_;
    Anim fill_;
    Anim knob_;
};

} // namespace kirro
