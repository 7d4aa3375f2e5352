// The meal card: a meal's title, kcal, macro line and items, and its editor
// in place (one item field and one calorie field per item, an add field, and
// the delete and Done buttons). Commits hand the page a new list of items.
#include "food/food_estimate.h"
#include "food/food_page.h"
#include "food/food_parts_view.h"

#include "base/guard.h"
#include "kit/field_note_widget.h"
#include "kit/flow_layout_widget.h"
#include "kit/kept_picture.h"
#include "kit/ui.h"
#include "l10n/app_localizations.h"
#include "store/i18n.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QHBoxLayout>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

#include <cmath>

namespace kirro {

namespace {

// Shows one meal as a card that switches in place between painted rows and editable fields. start
// copies the meal's items into rows_, commit reads the fields back, and a changed list leaves
// through onChanged_; the meal the card holds is replaced in set. rebuild brings the widgets in
// line with editing_, dirty_, expanded_ and armed_, so a state change is followed by a call to it.
// onChanged_ may end in the card's deletion, hence the QPointer checks after it, and focus moves
// wait on zero timers until the current event is over.
const char* const kFoodButton = "kirroFoodButton";

class FoodButtonAccessible : public QAccessibleWidget {
public:
    explicit FoodButtonAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Button) {}
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        // A widget without this property reports no expanded or collapsed state. Here the chevron
        // gets it through setTurned, while the pencil and the cross do not.
        const QVariant expanded = widget()->property("kirroExpanded");
        if (expanded.isValid()) {
            s.expandable = true;
            s.expanded = expanded.toBool();
            s.collapsed = !expanded.toBool();
        }
        if (widget()->property("kirroInert").toBool()) s.disabled = true;
        return s;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override
    {
        if (name != pressAction()) return;
        // The press is replayed as a Space key, so it runs through the widget's own keyPressEvent
        // and meets the same inert check as a real key. IconButton acts on the press, so no
        // release is sent.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QApplication::sendEvent(widget(), &press);
    }
};

// Qt asks the installed factories about objects of many kinds. Null for a widget without the
// marker property leaves that object to the other factories and Qt's own interfaces.
QAccessibleInterface* foodButtonAccessible(const QString&, QObject* o)
{
    auto* w = qobject_cast<QWidget*>(o);
    return w && w->property(kFoodButton).isValid() ? new FoodButtonAccessible(w) : nullptr;
}

QColor mealColor(MealKey key)
{
    switch (key) {
    case MealKey::breakfast: return argb(0xFFFFD43B);
    case MealKey::lunch: return argb(0xFFFF8A3D);
    case MealKey::dinner: return argb(0xFFE3DBFF);
    case MealKey::snack: return argb(0xFFFFC7DE);
    case MealKey::other: break;
    }
    // Reached by other and by a value outside the enum.
    return Qt::white;
}

// Dashes along a rounded outline, dash = 3 × width.
void dashedRound(QPainter& p, const QRectF& box, qreal radius, qreal width, QColor color)
{
    QPen pen(color, width);
    pen.setDashPattern({3, 3});
    // Qt's default square cap would add half a pen width at both ends of a dash: 3 widths on and 3
    // off would look like 4 on and 2 off.
    pen.setCapStyle(Qt::FlatCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // The pen is centred on its path, so the outline moves in by half a width to keep the whole
    // stroke inside box.
    const qreal h = width / 2;
    p.drawRoundedRect(box.adjusted(h, h, -h, -h), radius, radius);
}

// The kcal chip of an item: known kcal on white, a dashed "? kcal?" when none.
QRectF paintKcalChip(QPainter& p, QPointF rightCentre, std::optional<qint64> kcal, qreal size)
{
    TextStyle s = t(size, 800, kcal ? argb(palette::ink) : argb(palette::muted));
    s.height = 1.3;
    const QString text = (kcal ? number(*kcal) : QStringLiteral("?")) + (kcal ? QStringLiteral(" kcal") : QStringLiteral(" kcal?"));
    const QSizeF ts = measureText(text, s);
    // rightCentre is the middle of the chip's right edge, so the chip grows to the left: text 40
    // wide and 16 high gives a box of 56 by 18. ViewRow keeps the returned box as its click area
    // and as the limit for the item's name.
    const QRectF r(rightCentre.x() - ts.width() - 16, rightCentre.y() - (ts.height() + 2) / 2, ts.width() + 16,
                   ts.height() + 2);
    if (kcal) {
        p.setPen(QPen(argb(palette::ink), 1.5));
        p.setBrush(Qt::white);
        p.drawRoundedRect(r.adjusted(0.75, 0.75, -0.75, -0.75), 8, 8);
    } else {
        dashedRound(p, r, 8, 1.5, argb(palette::ink));
    }
    paintText(p, r.adjusted(8, 0, -8, 0), text, s, Qt::AlignCenter);
    return r;
}

// One item of the view mode.
class ViewRow : public QWidget {
public:
    ViewRow(QWidget* parent, std::function<void(bool kcal)> open) : QWidget(parent), open_(std::move(open))
    {
        // Without tracking, move events come only while a button is held, and the hand cursor over
        // the chip would not appear on a plain hover.
        setMouseTracking(true);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    void set(const FoodItem& item, bool dirty, bool expanded)
    {
        item_ = item;
        dirty_ = dirty;
        expanded_ = expanded;
        // The first line takes 38. The macro line is painted from y 36 with a height of 18 and so
        // ends at 54, which the taller row of 58 holds. An item without macros stays at 38 even
        // when the card is expanded.
        setFixedHeight(expanded_ && item_.macros ? 58 : 38);
        setSpokenName(this, itemText(item_));
        update();
    }

protected:
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::ToolTip) {
            auto* he = static_cast<QHelpEvent*>(e);
            // The tooltip, the hand cursor and the click share one condition: the kcal are
            // unknown, the card is not dirty and the pointer is on the chip. Change them together,
            // or the row will promise a click it does not take.
            if (!item_.kcal && !dirty_ && chip_.contains(he->pos())) QToolTip::showText(he->globalPos(), tooltipText(l10n().foodAddEstimate()), this);
            else QToolTip::hideText();
            return true;
        }
        return QWidget::event(e);
    }
    void mouseDoubleClickEvent(QMouseEvent*) override
    {
        // false asks for the item's text field, true (from the chip) for its calorie field. Both
        // end in startAt with this row's index.
        if (!dirty_) guarded("meal row", [&] { open_(false); });
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        if (!item_.kcal && !dirty_ && chip_.contains(e->position())) guarded("meal row", [&] { open_(true); });
    }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        setCursor(!item_.kcal && !dirty_ && chip_.contains(e->position()) ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(argb(palette::line), 1));
        p.drawLine(QPointF(0, 0.5), QPointF(width(), 0.5));
        const qreal mid = 19;
        qreal x = 0;
        if (!item_.amount.isEmpty()) {
            const TextStyle s = t(12, 800);
            const qreal w = measureText(item_.amount, s).width() + 12;
            // The tag is its text plus 6 on either side. Text 18 wide gives a tag of 30, and the
            // name then starts at 38; without an amount it starts at 0.
            const QRectF tag(0, mid - 10, w, 20);
            p.setPen(Qt::NoPen);
            p.setBrush(argb(palette::lavender));
            p.drawRoundedRect(tag, 6, 6);
            paintText(p, tag, item_.amount, s, Qt::AlignCenter);
            x = w + 8;
        }
        const qreal chipSize = (item_.kcal || dirty_) ? 12 : 13;
        // The click area is whatever was painted last. Before the first paint it is an empty
        // rectangle, which contains no point.
        chip_ = paintKcalChip(p, QPointF(width(), mid), item_.kcal, chipSize);
        // The chip is measured first and the name gets what is left, less a gap of 8, so a long
        // name is cut rather than running under the chip.
        paintText(p, QRectF(x, 0, chip_.left() - x - 8, 38), item_.name, t(15), Qt::AlignLeft | Qt::AlignVCenter,
                  Fit::elide);
        if (expanded_ && item_.macros) {
            const Macros& m = *item_.macros;
            paintText(p, QRectF(x, 36, width() - x, 18),
                      l10n().foodItemMacros(grams(m.protein), grams(m.carbs), grams(m.fat)),
                      t(12, 600, argb(palette::muted)));
        }
    }

private:
    std::function<void(bool)> open_;
    FoodItem item_;
    bool dirty_ = false;
    bool expanded_ = false;
    QRectF chip_;
};

// A small painted button: the pencil, the chevron, the round ×.
class IconButton : public QWidget {
public:
    enum class Kind { pencil, chevron, cross };
    IconButton(Kind kind, std::function<void()> onTap, QWidget* parent)
        : QWidget(parent), kind_(kind), onTap_(std::move(onTap)), turn_([this] { update(); })
    {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setFixedSize(kind == Kind::cross ? QSize(28, 28) : kind == Kind::chevron ? QSize(32, 40) : QSize(40, 40));
        foodAccessibleButton(this);
    }
    void setTurned(bool on)
    {
        turned_ = on;
        // The property is what the accessible state reads; turned_ is what the painting reads.
        // They have to change together.
        setProperty("kirroExpanded", on);
        update();
    }
    // An inert button stays visible but faint, takes no focus and is reported as disabled. The
    // widget itself is not disabled in Qt's sense: the mouse and key handlers check inert_
    // themselves, so a new handler must do so too.
    void setInert(bool inert)
    {
        inert_ = inert;
        setProperty("kirroInert", inert);
        setCursor(inert ? Qt::ArrowCursor : Qt::PointingHandCursor);
        setFocusPolicy(inert ? Qt::NoFocus : Qt::StrongFocus);
        update();
    }
    bool inert() const { return inert_; }

protected:
    void enterEvent(QEnterEvent*) override { hover_ = true; update(); }
    void leaveEvent(QEvent*) override { hover_ = false; update(); }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        // The release has to land inside the button, so dragging off it before letting go cancels
        // the press.
        if (!inert_ && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
            guarded("icon button", onTap_);
    }
    void keyPressEvent(QKeyEvent* e) override
    {
        if (!inert_ && (e->key() == Qt::Key_Space || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter))
            guarded("icon button", onTap_);
        else QWidget::keyPressEvent(e);
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (inert_) p.setOpacity(0.35);
        const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
        if (kind_ == Kind::cross) {
            p.setPen(QPen(argb(palette::ink), 2));
            p.setBrush(hover_ ? argb(palette::orange) : QColor(Qt::white));
            p.drawEllipse(r);
            paintText(p, r, QStringLiteral("×"), t(16, 800), Qt::AlignCenter);
        } else {
            if (hover_ && kind_ == Kind::pencil && !inert_) {
                p.setPen(QPen(argb(palette::ink), 2));
                p.setBrush(argb(palette::bg));
                p.drawRoundedRect(r, 12, 12);
            }
            p.setPen(QPen(argb(palette::ink), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(Qt::NoBrush);
            const QPointF c = r.center();
            if (kind_ == Kind::pencil) {
                QPainterPath path;
                path.moveTo(c + QPointF(-6, 6));
                path.lineTo(c + QPointF(-5, 2));
                path.lineTo(c + QPointF(3, -6));
                path.lineTo(c + QPointF(6, -3));
                path.lineTo(c + QPointF(-2, 5));
                path.closeSubpath();
                p.drawPath(path);
            } else {
                // 0 leaves the chevron pointing down and 1 turns it by 180 degrees to point up;
                // values between are steps of the turn.
                const qreal d = turn_.value(turned_ ? 1 : 0);
                p.translate(c);
                p.rotate(180 * d);
                p.drawPolyline(QPolygonF({QPointF(-5, -2.5), QPointF(0, 2.5), QPointF(5, -2.5)}));
            }
        }
        if (hasFocus()) {
            // The chevron leaves the painter moved and rotated, and an inert button leaves it
            // faint. Both are undone so that the focus ring lies straight along the widget's edge
            // at full strength.
            p.setOpacity(1);
            p.resetTransform();
            p.setPen(QPen(argb(palette::violet), 2));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 10, 10);
        }
    }

private:
    Kind kind_;
    std::function<void()> onTap_;
    bool hover_ = false;
    bool turned_ = false;
    bool inert_ = false;
    Anim turn_;
};

} // namespace

// Makes a painted widget count as a button for assistive technology. The factory is installed
// once, on the first call. Call this while the widget is being set up: Qt keeps the interface it
// made for an object, so a marker set after the first query would come too late.
void foodAccessibleButton(QWidget* w)
{
    static const bool factory = [] {
        QAccessible::installFactory(foodButtonAccessible);
        return true;
    }();
    Q_UNUSED(factory);
    w->setProperty(kFoodButton, true);
}

// ---- FoodField -------------------------------------------------------------------

FoodField::FoodField(bool numeric, QWidget* parent) : QLineEdit(parent)
{
    setFrame(false);
    setFixedHeight(38);
    setTextMargins(10, 0, 10, 0);
    QFont f = t(16, numeric ? 800 : 400).font();
    setFont(f);
    if (numeric) setAlignment(Qt::AlignCenter);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::white);
    pal.setColor(QPalette::Text, argb(palette::ink));
    pal.setColor(QPalette::PlaceholderText, argb(0xFFB9B3D1));
    setPalette(pal);
    // paintEvent draws its own focus ring, so the one macOS would add is turned off.
    setAttribute(Qt::WA_MacShowFocusRect, false);
    // The line edit's panel fills the whole field with the white base, so
    // the card beneath need not be painted first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QSize FoodField::sizeHint() const { return QSize(QLineEdit::sizeHint().width(), 38); }

// While an input method is composing, keys such as Return and Escape belong to it, so onKey is not
// asked. A key that onKey handles stops here and does not reach the line edit.
void FoodField::keyPressEvent(QKeyEvent* e)
{
    if (!composing() && onKey) {
        bool handled = false;
        guarded("food field key", [&] { handled = onKey(e); });
        if (handled) {
            e->accept();
            return;
        }
    }
    QLineEdit::keyPressEvent(e);
}

void FoodField::inputMethodEvent(QInputMethodEvent* e)
{
    // Stored before the base call, so that whatever that call sets off already sees the current
    // composition.
    preedit_ = e->preeditString();
    QLineEdit::inputMethodEvent(e);
}

void FoodField::focusInEvent(QFocusEvent* e)
{
    // The line edit finishes its own focus work first, so onFocus finds the field in its final
    // state.
    QLineEdit::focusInEvent(e);
    update();
    if (onFocus) guarded("food field focus", [&] { onFocus(true); });
}

void FoodField::focusOutEvent(QFocusEvent* e)
{
    QLineEdit::focusOutEvent(e);
    update();
    if (onFocus) guarded("food field focus", [&] { onFocus(false); });
}

void FoodField::paintEvent(QPaintEvent* e)
{
    // The line edit paints first, as its white panel fills the field and would cover a frame drawn
    // before it.
    QLineEdit::paintEvent(e);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The inset of 3 is the room for the focus ring. That ring is 3 wide and centred 1.5 outside
    // the box, so it reaches exactly from the box to the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(3, 3, -3, -3);
    const bool focused = hasFocus();
    // Every field of a size shares its frame's picture.
    paintShared(p, rect(), QByteArrayLiteral("food field") + pictureKey(focused), [box, focused](QPainter& q) {
        q.setBrush(Qt::NoBrush);
        if (focused) {
            q.setPen(QPen(argb(palette::yellow), 3));
            q.drawRoundedRect(box.adjusted(-1.5, -1.5, 1.5, 1.5), 11.5, 11.5);
        }
        q.setPen(QPen(argb(palette::ink), 1));
        q.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    });
}

// ---- MealCard -----------------------------------------------------------------------

struct MealCard::Row {
    // The item as last read from the fields. Text typed since then lives in the fields alone until
    // commit, and Escape goes back to this value.
    FoodItem item;
    // The widgets belong to Qt's parent tree, not to the Row: freeing a Row does not delete them.
    // disposeRows is what takes them off the card.
    QWidget* box = nullptr;
    FoodField* text = nullptr;
    FoodField* kcal = nullptr;
    QWidget* x = nullptr;
};

// The title tag, tilted by −2 degrees.
class MealCard::Tag : public QWidget {
public:
    explicit Tag(QWidget* parent) : QWidget(parent) { setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed); }
    void set(const QString& text, QColor color)
    {
        // Every refresh of the card sets it: the same name changes nothing.
        if (text == text_ && color == color_) return;
        text_ = text;
        color_ = color;
        hint_ = QSize();
        setSpokenName(this, text);
        updateGeometry();
        update();
        // The tooltip depends on the text as well as on the width, and a new name at the same
        // width brings no resize event. The handler does not use its argument, so null will do.
        resizeEvent(nullptr);
    }
    QSize sizeHint() const override
    {
        // Layouts ask many times per pass; measured once per name.
        if (!hint_.isValid()) hint_ = QSize(int(std::ceil(measureText(text_, t(15, 800)).width())) + 26, 34);
        return hint_;
    }
    QSize minimumSizeHint() const override { return QSize(60, 34); }

protected:
    // Only a card narrower than the name itself cuts it; the tooltip then
    // has it whole.
    void resizeEvent(QResizeEvent*) override
    {
        setToolTip(width() < sizeHint().width() ? tooltipText(text_) : QString());
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(4, 4, -4, -4);
        // Moving to the centre and back makes the tag turn about its middle rather than its
        // corner. A tag 100 wide has a box of 92, whose ends shift by about 1.6 at 2 degrees, well
        // within the inset of 4.
        p.translate(r.center());
        p.rotate(-2);
        p.translate(-r.center());
        p.setPen(QPen(argb(palette::ink), 1));
        p.setBrush(color_);
        p.drawRoundedRect(r, 10, 10);
        paintText(p, r.adjusted(9, 0, -9, 0), text_, t(15, 800), Qt::AlignLeft | Qt::AlignVCenter, Fit::elide);
    }

private:
    QString text_;
    QColor color_;
    mutable QSize hint_;
};

// The widgets of both modes are built once, and rebuild then shows one set or the other. With
// startEditing the card opens at once with the cursor in the add field, unless it is dirty, since
// a dirty card does not go into editing.
MealCard::MealCard(const Meal& meal, bool dirty, bool startEditing, OnChanged onChanged, QWidget* parent)
    : QWidget(parent), meal_(meal), dirty_(dirty), onChanged_(std::move(onChanged)), frame_([this] { update(); }, 150)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    disarm_.setSingleShot(true);
    // When the time set in askDelete runs out, the confirm button gives way to the plain delete
    // button again.
    disarm_.setCallback([p = QPointer<MealCard>(this)] {
        if (p) {
            p->armed_ = false;
            p->rebuild();
        }
    });

    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(18, 12, 18, 18);
    col->setSpacing(8);

    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    // The meal's name keeps its whole word: in a narrow card the kcal go
    // under it rather than the name being cut.
    auto* named = new QWidget(this);
    auto* flow = new FlowLayout(named, 8, 0);
    flow->setContentsMargins(0, 0, 0, 0);
    flow->setLineAlignment(Qt::AlignVCenter);
    tag_ = new Tag(named);
    flow->addWidget(tag_);
    kcal_ = new TextLabel(QString(), t(17, 800), named);
    flow->addWidget(kcal_);
    named->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    head->addWidget(named, 1);
    chevron_ = new IconButton(IconButton::Kind::chevron, [this] { toggle(); }, this);
    head->addWidget(chevron_);
    pencil_ = new IconButton(IconButton::Kind::pencil, [this] { startAt(0); }, this);
    head->addWidget(pencil_);
    auto* headBox = new QWidget(this);
    headBox->setMinimumHeight(40);
    headBox->setLayout(head);
    head->setContentsMargins(0, 0, 0, 0);
    col->addWidget(headBox);

    macroLine_ = new QWidget(this);
    auto* macros = new QHBoxLayout(macroLine_);
    macros->setContentsMargins(0, 0, 0, 0);
    macros->setSpacing(10);
    // The order is protein, carbs, fat: rebuild fills macroLabels_ by index and counts on it.
    for (QRgb c : {0xFF4B2FD6u, 0xFF7A5C00u, 0xFF9E1F52u}) {
        auto* l = new TextLabel(QString(), t(12, 800, argb(c)), macroLine_);
        macros->addWidget(l);
        macroLabels_ << l;
    }
    macros->addStretch(1);
    macroLine_->setCursor(Qt::PointingHandCursor);
    // A plain widget has no click callback, so the card filters its events and treats a release on
    // it like a tap on the chevron. This filter stays on for good, apart from the one put on the
    // application during editing.
    macroLine_->installEventFilter(this);
    col->addWidget(macroLine_);

    viewBox_ = new QWidget(this);
    auto* viewCol = new QVBoxLayout(viewBox_);
    viewCol->setContentsMargins(0, 0, 0, 0);
    viewCol->setSpacing(0);
    col->addWidget(viewBox_);

    editBox_ = new QWidget(this);
    auto* editCol = new QVBoxLayout(editBox_);
    editCol->setContentsMargins(0, 0, 0, 0);
    editCol->setSpacing(8);
    rowsBox_ = new QWidget(editBox_);
    auto* rowsCol = new QVBoxLayout(rowsBox_);
    rowsCol->setContentsMargins(0, 0, 0, 0);
    rowsCol->setSpacing(6);
    editCol->addWidget(rowsBox_);
    add_ = new FoodField(false, editBox_);
    setSpokenName(add_, l10n().foodNewItem());
    add_->setPlaceholderText(l10n().foodNewItemHint());
    add_->onKey = [this](QKeyEvent* e) { return addKey(e); };
    editCol->addWidget(add_);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    auto* trash = new StrokeIcon(QStringLiteral("<path d=\"M4 7h16M9 7V4h6v3M6 7l1 13h10l1-13M10 11v6M14 11v6\"/>"), 18,
                                 2.5, argb(palette::ink));
    PressStyle ds;
    ds.height = 38;
    ds.padding = QMarginsF(11, 0, 11, 0);
    ds.tooltip = l10n().foodDeleteMeal();
    delete_ = new Press(trash, [this] { askDelete(); }, ds, editBox_);
    setSpokenName(delete_, l10n().foodDeleteMeal());
    buttons->addWidget(delete_);
    auto* check = new CheckMark(16);
    // The confirm and Done buttons start from the delete button's style and change what differs,
    // so a new value in ds reaches them unless it is set again below.
    PressStyle cs = ds;
    cs.fill = argb(0xFFFF6B4A);
    cs.tooltip = l10n().foodConfirmDelete();
    cs.padding = QMarginsF(12, 0, 12, 0);
    confirm_ = new Press(check, [this] { confirmDelete(); }, cs, editBox_);
    setSpokenName(confirm_, l10n().foodConfirmDelete());
    buttons->addWidget(confirm_);
    auto* doneText = new TextLabel(l10n().foodDone(), t(15, 800), nullptr);
    PressStyle ys = ds;
    ys.fill = argb(palette::yellow);
    ys.tooltip.clear();
    ys.padding = QMarginsF(16, 0, 16, 0);
    done_ = new Press(doneText, [this] { finish(); }, ys, editBox_);
    setSpokenName(done_, l10n().foodDone());
    buttons->addWidget(done_);
    editCol->addLayout(buttons);
    col->addWidget(editBox_);

    rebuild();
    if (startEditing && !dirty_) {
        start(add_);
    }
}

MealCard::~MealCard()
{
    // A card can go away while it is being edited. The timer and the application-wide filter are
    // taken off first, before the members they use are destroyed.
    disarm_.stop();
    qApp->removeEventFilter(this);
}

// An unknown count adds 0, so items of 200, unknown and 150 show 350. During editing the sum comes
// from the rows as last read, so digits still being typed count after the next commit.
qint64 MealCard::shownKcal() const
{
    qint64 sum = 0;
    for (const FoodItem& i : editing_ ? rowItems() : meal_.items) sum += i.kcal.value_or(0);
    return sum;
}

QList<FoodItem> MealCard::rowItems() const
{
    QList<FoodItem> out;
    for (const auto& r : rows_) out << r->item;
    return out;
}

// The index accessors use at, so an index outside the current rows throws. There are no rows
// outside editing.
FoodField* MealCard::itemField(int i) const { return rows_.at(size_t(i))->text; }
FoodField* MealCard::kcalField(int i) const { return rows_.at(size_t(i))->kcal; }
QWidget* MealCard::pencil() const { return pencil_; }
QWidget* MealCard::deleteButton() const { return delete_; }
QWidget* MealCard::confirmButton() const { return confirm_; }
QWidget* MealCard::doneButton() const { return done_; }
QWidget* MealCard::removeButton(int i) const { return rows_.at(size_t(i))->x; }

// Gives null for an index out of range. For an empty meal, index 0 is the label that says so, not
// an item row.
QWidget* MealCard::viewRow(int i) const
{
    auto* l = viewBox_->layout();
    if (i < 0 || i >= l->count()) return nullptr;
    return l->itemAt(i)->widget();
}

void MealCard::set(const Meal& meal, bool dirty)
{
    // A change to another meal leaves this card as it is: no layout, no paint.
    const bool same = meal.key == meal_.key && meal.label == meal_.label && meal.items == meal_.items;
    meal_ = meal;
    // An editing card goes on even when nothing changed, so that its rows are still compared with
    // the meal below.
    if (same && dirty == dirty_ && !editing_) return;
    dirty_ = dirty;
    // A card that turns dirty leaves editing through close rather than finish, so nothing is
    // committed from it.
    if (dirty_ && editing_) {
        close();
        return;
    }
    // When the card's own commit comes back with the items its rows already hold, the rows stay,
    // and with them the cursor and the focus. Different items replace the rows.
    if (editing_ && !sameItems(rowItems(), meal_.items)) resetRows();
    rebuild();
}

// The rows are made before rebuild runs, because in edit mode the kcal total is summed from them
// and would otherwise show 0. The filter on the application lets the card see presses anywhere in
// the window. The focus waits for the next turn of the event loop, as the fields are hidden until
// rebuild shows them.
void MealCard::start(QWidget* focus)
{
    if (dirty_) return;
    resetRows();
    editing_ = true;
    armed_ = false;
    qApp->installEventFilter(this);
    rebuild();
    if (focus) {
        QPointer<QWidget> f(focus);
        QTimer::singleShot(0, this, [f] {
            if (f) f->setFocus(Qt::OtherFocusReason);
        });
    }
}

void MealCard::startAt(int index, bool kcal)
{
    if (dirty_) return;
    start(nullptr);
    // The row is looked up when the timer fires, not before, because set may have replaced the
    // rows by then. An index past the end falls to the add field: the pencil asks for row 0, and
    // in an empty meal that means the add field.
    QTimer::singleShot(0, this, [this, index, kcal] {
        QWidget* target = add_;
        if (index < int(rows_.size())) target = kcal ? rows_.at(size_t(index))->kcal : rows_.at(size_t(index))->text;
        target->setFocus(Qt::OtherFocusReason);
    });
}

void MealCard::resetRows()
{
    // The new rows are in place before the old ones are disposed of, so code reached from the
    // disposal finds a whole list. The clear after the move gives the vector a definite empty
    // state.
    std::vector<std::unique_ptr<Row>> old = std::move(rows_);
    rows_.clear();
    for (const FoodItem& item : meal_.items) rows_.push_back(std::unique_ptr<Row>(newRow(item)));
    disposeRows(std::move(old));
}

// Returns a row the caller must take into rows_. The field callbacks hold the bare pointer, so it
// has to outlive them; disposeRows clears them before a row is freed. The box goes to the end of
// the layout, so rows must be made in the order they are listed.
MealCard::Row* MealCard::newRow(const FoodItem& item)
{
    auto* row = new Row;
    row->item = item;
    row->box = new QWidget(rowsBox_);
    auto* line = new QHBoxLayout(row->box);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    row->text = new FoodField(false, row->box);
    row->text->setText(itemLabel(item));
    setSpokenName(row->text, l10n().foodItem());
    line->addWidget(row->text, 1);
    row->kcal = new FoodField(true, row->box);
    row->kcal->setFixedWidth(64);
    // An unknown count is an empty field with a question mark as placeholder, while a known count
    // of zero shows as 0.
    row->kcal->setText(item.kcal ? QString::number(*item.kcal) : QString());
    row->kcal->setPlaceholderText(QStringLiteral("?"));
    setSpokenName(row->kcal, l10n().foodItemCalories(item.name));
    line->addWidget(row->kcal);
    auto* unit = new TextLabel(l10n().foodKcalUnit(), t(13, 700, argb(palette::muted)), row->box);
    line->addWidget(unit);
    auto* x = new IconButton(IconButton::Kind::cross, [this, row] { remove(row); }, row->box);
    x->setToolTip(tooltipText(l10n().foodDeleteItem(item.name)));
    setSpokenName(x, l10n().foodDeleteItem(item.name));
    row->x = x;
    line->addWidget(x);
    rowsBox_->layout()->addWidget(row->box);

    row->text->onKey = [this, row](QKeyEvent* e) {
        // Escape puts back the item as last read, and fieldKey then finishes the editing.
        return fieldKey(e, row->text, [row] { row->text->setText(itemLabel(row->item)); });
    };
    row->kcal->onKey = [this, row](QKeyEvent* e) {
        return fieldKey(e, row->kcal,
                        [row] { row->kcal->setText(row->item.kcal ? QString::number(*row->item.kcal) : QString()); });
    };
    row->text->onFocus = [this, row](bool in) {
        if (!in) blurCheck(row);
    };
    row->kcal->onFocus = [this, row](bool in) {
        if (!in) {
            blurCheck(row);
            return;
        }
        // Focus that comes from a mouse press is followed by the press placing the cursor, which
        // would undo a selection made now. The field is selected afterwards, if it still has the
        // focus.
        QPointer<FoodField> f(row->kcal);
        QTimer::singleShot(0, this, [f] {
            if (f && f->hasFocus()) f->selectAll();
        });
    };
    return row;
}

void MealCard::blurCheck(Row* row)
{
    // The focus may be on its way to the row's other field: look once it landed.
    QTimer::singleShot(0, this, [this, row] {
        if (!editing_) return;
        bool present = false;
        // The row may have been removed and freed while the timer waited, so its pointer is
        // compared with the live rows before it is followed.
        for (const auto& r : rows_) present = present || r.get() == row;
        if (!present) return;
        if (row->text->hasFocus() || row->kcal->hasFocus()) return;
        commit();
    });
}

// Reads the fields back into items and reports the result. A row for which readRow gives nothing
// is dropped. If no item is left, leaving decides: a lone item cleared and then left by focus
// reports an empty list, and the meal stays open; with Done it reports nullopt, the same answer
// confirmDelete gives to delete the meal. An unchanged list is not reported unless the card is
// being left empty.
void MealCard::commit(bool leaving)
{
    QList<FoodItem> items;
    std::vector<std::unique_ptr<Row>> stay, gone;
    for (auto& r : rows_) {
        const std::optional<FoodItem> got =
            readRow({r->item, r->text->text(), r->kcal->text(), r->text->composing() || r->kcal->composing()});
        if (!got) {
            gone.push_back(std::move(r));
            continue;
        }
        // From here on Escape and the kcal total use the new value.
        r->item = *got;
        items << *got;
        // A field with the focus keeps its text as typed, since rewriting it would move the cursor
        // under the user's hands.
        if (!r->text->hasFocus() && r->text->text() != itemLabel(*got)) r->text->setText(itemLabel(*got));
        const QString k = got->kcal ? QString::number(*got->kcal) : QString();
        // A count the item cannot take stays in the field, with a note, to be mended.
        if (kcalRefused(*r)) showFieldNote(r->kcal, l10n().fieldNumberUpTo(number(kMaxItemKcal)));
        else if (!r->kcal->hasFocus() && r->kcal->text() != k) r->kcal->setText(k);
        setSpokenName(r->kcal, l10n().foodItemCalories(got->name));
        stay.push_back(std::move(r));
    }
    // The loop has moved the rows out and left null pointers behind. The list must be whole again
    // before onChanged_ runs, since that may come back through set and read it.
    rows_ = std::move(stay);
    disposeRows(std::move(gone));
    QPointer<MealCard> alive(this);
    if (!leaving || !items.isEmpty()) {
        if (!sameItems(items, meal_.items) && onChanged_) onChanged_(items);
    } else if (onChanged_) {
        onChanged_(std::nullopt);
    }
    // The page may have deleted the card in answer to the change, and rebuild would then touch
    // freed members.
    if (alive) rebuild();
}

// Turns the add field's text into a row but reports nothing: the caller commits. When the text
// gives no item, it stays in the field and the result is false.
bool MealCard::takeAdd()
{
    const std::optional<FoodItem> item = readNewItem(add_->text());
    if (!item) return false;
    rows_.push_back(std::unique_ptr<Row>(newRow(*item)));
    add_->clear();
    return true;
}

void MealCard::addItem()
{
    if (takeAdd()) commit();
}

void MealCard::remove(Row* row)
{
    for (auto it = rows_.begin(); it != rows_.end(); ++it) {
        if (it->get() == row) {
            // The row is taken out of the list but kept alive until disposeRows has cleared the
            // callbacks that point to it. Removing the last one makes commit report an empty list,
            // and the card stays in editing.
            std::vector<std::unique_ptr<Row>> gone;
            gone.push_back(std::move(*it));
            rows_.erase(it);
            disposeRows(std::move(gone));
            break;
        }
    }
    commit();
}

// Ends editing from Done, Escape, Return in an empty add field or a press outside. A second call
// finds editing_ false and does nothing, so several triggers for one press do no harm. Text left
// in the add field becomes an item first, unless it is still being composed.
void MealCard::finish()
{
    if (!editing_) return;
    QPointer<MealCard> alive(this);
    if (!add_->composing()) takeAdd();
    commit(true);
    if (!alive) return;
    // Editing stays open on a refused count, so it is not dropped unseen.
    for (const auto& r : rows_) {
        if (kcalRefused(*r)) {
            r->kcal->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    close();
}

bool MealCard::kcalRefused(const Row& row) const
{
    // Text in the middle of a composition is not judged yet.
    return !row.kcal->composing() && kcalFieldRefused(row.kcal->text());
}

// Leaves editing without reading the fields, so whatever should be kept must be committed before.
// finish does that; confirmDelete skips it on purpose, as the meal is going away.
void MealCard::close()
{
    editing_ = false;
    armed_ = false;
    disarm_.stop();
    qApp->removeEventFilter(this);
    disposeRows(std::move(rows_));
    rows_.clear();
    add_->clear();
    rebuild();
}

void MealCard::askDelete()
{
    // Deleting takes two presses. Arming swaps the delete button for the confirm button for 4
    // seconds, and the focus follows because the button that had it is now hidden.
    armed_ = true;
    disarm_.start(4000);
    rebuild();
    QPointer<Press> c(confirm_);
    QTimer::singleShot(0, this, [c] {
        if (c && c->isVisible()) c->setFocus();
    });
}

void MealCard::confirmDelete()
{
    if (!armed_) return;
    QPointer<MealCard> alive(this);
    // Editing closes before the report, so no later loss of focus can commit items to a meal that
    // was just deleted.
    close();
    if (alive && onChanged_) onChanged_(std::nullopt);
}

void MealCard::toggle()
{
    expanded_ = !expanded_;
    rebuild();
}

// Return only moves on; saving is left to the focus change. From an item's text to its calories
// nothing is committed, as the focus stays in the row; from the calories to the next field
// blurCheck commits. Escape takes back this one field and then finishes, so edits in the other
// rows are kept.
bool MealCard::fieldKey(QKeyEvent* e, FoodField*, const std::function<void()>& revert)
{
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        focusNext(QApplication::focusWidget());
        return true;
    }
    if (e->key() == Qt::Key_Escape) {
        revert();
        finish();
        return true;
    }
    return false;
}

bool MealCard::addKey(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        // Return adds the item and keeps the focus here for the next one; on a blank field it
        // means the list is complete.
        if (!add_->text().trimmed().isEmpty()) addItem();
        else finish();
        return true;
    }
    if (e->key() == Qt::Key_Escape) {
        // Cleared first, because finish would otherwise turn the abandoned text into an item.
        add_->clear();
        finish();
        return true;
    }
    return false;
}

QList<QWidget*> MealCard::fieldOrder() const
{
    QList<QWidget*> out;
    // Two rows give five stops: text, calories, text, calories, add field. The cross buttons are
    // left out, so Return does not land on one.
    for (const auto& r : rows_) out << r->text << r->kcal;
    out << add_;
    return out;
}

void MealCard::focusNext(QWidget* from)
{
    const QList<QWidget*> order = fieldOrder();
    const qsizetype i = order.indexOf(from);
    // From the last calorie field of two rows, index 3, this goes to the add field at 4. The add
    // field has no successor and an unknown widget has index -1; both leave the focus where it is.
    if (i >= 0 && i + 1 < order.size()) order.at(i + 1)->setFocus(Qt::TabFocusReason);
}

// Callbacks go first: hiding a box that holds the focus sends a focus-out, which would otherwise
// call back with a row about to be freed. The widgets are deleted later, since this can run inside
// a key press or click of one of them. The Row structs are freed when the function returns.
void MealCard::disposeRows(std::vector<std::unique_ptr<Row>> rows)
{
    for (auto& r : rows) {
        r->text->onKey = nullptr;
        r->text->onFocus = nullptr;
        r->kcal->onKey = nullptr;
        r->kcal->onFocus = nullptr;
        r->box->hide();
        r->box->deleteLater();
    }
}

// Sets the card's texts and visibility from its state alone, so it can be called after any change
// and as often as needed. The macro parts look at the stored meal rather than the rows, as they
// are hidden during editing anyway.
void MealCard::rebuild()
{
    tag_->set(mealTitle(meal_), mealColor(meal_.key));
    kcal_->setText(l10n().foodKcal(number(shownKcal())));
    bool anyMacros = false;
    for (const FoodItem& i : meal_.items) anyMacros = anyMacros || i.macros.has_value();
    chevron_->setVisible(!editing_ && anyMacros);
    static_cast<IconButton*>(chevron_)->setTurned(expanded_);
    setSpokenName(chevron_, expanded_ ? l10n().foodHideMacros() : l10n().foodShowMacros());
    pencil_->setVisible(!editing_);
    static_cast<IconButton*>(pencil_)->setInert(dirty_);
    pencil_->setToolTip(tooltipText(l10n().foodEditMeal(mealTitle(meal_))));
    setSpokenName(pencil_, l10n().foodEditMeal(mealTitle(meal_)));
    macroLine_->setVisible(!editing_ && anyMacros);
    if (anyMacros) {
        const Macros m = mealMacros(meal_);
        macroLabels_[0]->setText(l10n().foodMacroGrams(l10n().foodProteinLetter(), grams(m.protein)));
        macroLabels_[1]->setText(l10n().foodMacroGrams(l10n().foodCarbsLetter(), grams(m.carbs)));
        macroLabels_[2]->setText(l10n().foodMacroGrams(l10n().foodFatLetter(), grams(m.fat)));
    }
    viewBox_->setVisible(!editing_);
    editBox_->setVisible(editing_);
    delete_->setVisible(!armed_);
    confirm_->setVisible(armed_);
    if (!editing_) rebuildView();
    updateGeometry();
    // Only the frame's colour depends on the mode here, so the card repaints itself when the mode
    // has changed and leaves other changes to the child widgets.
    if (framedEditing_ != editing_) {
        framedEditing_ = editing_;
        update();
    }
}

void MealCard::rebuildView()
{
    // View rows are plain painted rows; they are reused while the list length holds.
    if (viewBuilt_ && viewItems_ == meal_.items && viewDirty_ == dirty_ && viewExpanded_ == expanded_) return;
    auto* l = static_cast<QVBoxLayout*>(viewBox_->layout());
    QList<QWidget*> have;
    for (int i = 0; i < l->count(); ++i)
        if (QWidget* w = l->itemAt(i)->widget()) have << w;
    // An empty meal still has one widget, the label that says so.
    const qsizetype want = meal_.items.isEmpty() ? 1 : meal_.items.size();
    const bool empty = meal_.items.isEmpty();
    // The count alone is not enough: going from no items to one keeps it at 1, but the widget is a
    // label and must become an item row. The type check catches that, and the way back.
    if (have.size() != want || (empty != (have.size() == 1 && qobject_cast<TextLabel*>(have.first()) != nullptr))) {
        for (QWidget* w : have) {
            l->removeWidget(w);
            w->deleteLater();
        }
        have.clear();
        if (empty) {
            auto* e = new TextLabel(l10n().foodMealEmpty(), t(14, 600, argb(palette::muted)), viewBox_);
            l->addWidget(e);
            have << e;
        } else {
            for (int i = 0; i < meal_.items.size(); ++i) {
                // The row holds its position, not its item, so it stays right when it is reused
                // for another item at the same place.
                auto* row = new ViewRow(viewBox_, [this, i](bool kcal) { startAt(i, kcal); });
                l->addWidget(row);
                have << row;
            }
        }
    }
    if (empty) static_cast<TextLabel*>(have.first())->setText(l10n().foodMealEmpty());
    else
        for (int i = 0; i < meal_.items.size(); ++i)
            static_cast<ViewRow*>(have.at(i))->set(meal_.items.at(i), dirty_, expanded_);
    viewItems_ = meal_.items;
    viewDirty_ = dirty_;
    viewExpanded_ = expanded_;
    viewBuilt_ = true;
}

void MealCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor edge = frame_.value(editing_ ? argb(palette::violet) : argb(palette::ink));
    InkBox box;
    box.color = Qt::white;
    box.borderColor = edge;
    box.shadowColor = edge;
    box.radius = 20;
    box.borderWidth = 2;
    box.drop = 4;
    // The 4 left free at the bottom is the room for the shadow's drop of 4.
    box.paint(p, QRectF(rect()).adjusted(0, 0, 0, -4));
}

bool MealCard::eventFilter(QObject* o, QEvent* e)
{
    if (o == macroLine_ && e->type() == QEvent::MouseButtonRelease) {
        guarded("macro line", [this] { toggle(); });
        return true;
    }
    // During editing the filter sees events of the whole application, also of objects that are not
    // widgets, so the type is checked before the cast.
    if (editing_ && e->type() == QEvent::MouseButtonPress && o->isWidgetType()) {
        auto* w = static_cast<QWidget*>(o);
        const QPoint at = mapFromGlobal(static_cast<QMouseEvent*>(e)->globalPosition().toPoint());
        // A press in another window, such as a popup, does not end editing. The position is
        // checked as well as the parentage, so a widget lying over the card without belonging to
        // it does not count as outside.
        if (w->window() == window() && w != this && !isAncestorOf(w) && !rect().contains(at)) {
            // A press outside the card ends editing, once the press is done.
            QPointer<MealCard> self(this);
            QTimer::singleShot(0, this, [self] {
                if (self) guarded("meal card outside", [&] { self->finish(); });
            });
        }
    }
    // The press is watched, not taken: whatever was pressed outside still gets it.
    return QWidget::eventFilter(o, e);
}

} // namespace kirro
