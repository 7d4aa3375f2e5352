/*
 * Provides the parts a page is put together from: a header, period buttons, small painted marks
 * and pills, a segmented switch, and a scroller that follows the keyboard focus. The header has no
 * QLayout; one function computes all rectangles, and both its height and its placing come from
 * there. The switch reports a choice through its callback and moves when its owner calls set(),
 * after which its inner track slides the thumb and recolours the labels. Pills and the switch
 * install accessibility factories, so that painted text and painted segments can be read and
 * chosen by assistive tools. The scroller's helper waits for the layout to settle before it
 * scrolls.
 */
#include "kit/page_widget.h"

#include "l10n/app_localizations.h"
#include "kit/ui.h"
#include "base/clock.h"
#include "base/guard.h"
#include "store/i18n.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QScrollArea>
#include <QTimer>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

namespace kirro {

namespace {

const char* const kPrevArrow = R"(<path d="m15 18-6-6 6-6"/>)";
const char* const kNextArrow = R"(<path d="m9 18 6-6-6-6"/>)";

// Rounds up so that content isn't cut, while the small subtraction keeps floating-point noise from
// costing a pixel: 46.0000001 stays 46, and 46.2 becomes 47.
QSize ceilSize(QSizeF s) { return QSize(int(std::ceil(s.width() - 1e-6)), int(std::ceil(s.height() - 1e-6))); }

// A fixed-size box holding one child centred in it.
class CenterBox : public QWidget {
public:
    // The child is placed once, from its hint at this moment; a later change of the hint doesn't
    // move it. A child of 18 by 18 in a box of 42 by 18 stands at x = 12.
    CenterBox(QWidget* child, QSize size, QWidget* parent = nullptr) : QWidget(parent), size_(size)
    {
        // Presses pass through the box and its child to the widget underneath, such as the button
        // it decorates.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        child->setParent(this);
        setFixedSize(size);
        const QSize c = child->sizeHint();
        child->setGeometry(QRect(QPoint((size.width() - c.width()) / 2, (size.height() - c.height()) / 2), c));
    }
    QSize sizeHint() const override { return size_; }

private:
    QSize size_;
};

qreal hintHeight(const QWidget* w, qreal width)
{
    // The width is rounded down, so wrapping text isn't measured for more room than it gets: 200.7
    // is asked as 200.
    if (w->hasHeightForWidth()) return w->heightForWidth(int(std::floor(width)));
    return w->sizeHint().height();
}

bool growsWide(QSizePolicy p) { return p.horizontalPolicy() & (QSizePolicy::ExpandFlag | QSizePolicy::IgnoreFlag); }

// A row takes the header's width when it or a part of its layout asks for
// width: an eliding or shrinking label's hint leaves it out of the row's own
// hint, so a row as wide as its hint would give that label nothing.
bool stretches(const QWidget* w)
{
    if (growsWide(w->sizePolicy())) return true;
    const QLayout* lay = w->layout();
    if (!lay) return false;
    for (int i = 0; i < lay->count(); ++i) {
        // Only direct widgets of the layout are looked at. A nested layout or a spacer has no
        // widget and is passed over.
        const QWidget* part = lay->itemAt(i)->widget();
        if (part && !part->isHidden() && growsWide(part->sizePolicy())) return true;
    }
    return false;
}

} // namespace

// ---- PageHeader ----------------------------------------------------------

PageHeader::PageHeader(QWidget* sticker, QWidget* title, QList<QWidget*> rows, QList<QWidget*> actions, QWidget* parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setParts(sticker, title, std::move(rows), std::move(actions));
}

// Replaces the parts and takes ownership of the new ones. A part handed in again is kept, so
// callers can refresh a header with some of the same widgets. Sticker and title may be null, and
// so may entries of the lists.
void PageHeader::setParts(QWidget* sticker, QWidget* title, QList<QWidget*> rows, QList<QWidget*> actions)
{
    QList<QWidget*> now{sticker, title};
    now += rows;
    now += actions;
    auto drop = [&](QWidget* w) {
        // A part that was given to another parent in the meantime is no longer the header's to
        // delete.
        if (w && !now.contains(w) && w->parent() == this) w->deleteLater();
    };
    drop(sticker_);
    drop(title_);
    for (auto& w : rows_) drop(w);
    for (auto& w : actions_) drop(w);

    sticker_ = sticker;
    title_ = title;
    rows_.clear();
    actions_.clear();
    for (QWidget* w : rows) rows_ << w;
    for (QWidget* w : actions) actions_ << w;
    for (QWidget* w : now) {
        if (!w) continue;
        if (w->parent() != this) w->setParent(this);
        // setParent() hides a widget, so each part is shown again, including one that was hidden
        // before.
        w->show();
    }
    updateGeometry();
    // The header's own size may stay the same, and then Qt sends no resize event; the parts are
    // placed directly. The handler doesn't read its argument, so null will do.
    resizeEvent(nullptr);
}

// The width of all actions in one line with 10 px between them: 100 and 80 give 190. Null entries
// are skipped and add no gap.
QSizeF PageHeader::actionsSize() const
{
    qreal w = 0, h = 0;
    int n = 0;
    for (const auto& a : actions_) {
        if (!a) continue;
        const QSize s = a->sizeHint();
        w += s.width() + (n++ ? 10 : 0);
        h = std::max<qreal>(h, s.height());
    }
    return {w, h};
}

// Repeats the test arrange() makes for its wide form. The sticker's 22 px gap and the threshold
// must stay the same in both, or callers are told of a layout that isn't used.
bool PageHeader::actionsBesideTitle(int headerWidth) const
{
    qreal w = headerWidth;
    if (sticker_) w -= sticker_->sizeHint().width() + 22;
    return w >= kWideFrom && !actions_.isEmpty();
}

// Computes where each part goes without moving anything, so heightForWidth() and resizeEvent()
// can't disagree. The column is first laid out from (0, 0) and shifted at the end, right past the
// sticker and down to its centre.
PageHeader::Placed PageHeader::arrange(qreal width) const
{
    Placed out;
    qreal x0 = 0;
    QSizeF stickerSize;
    if (sticker_) {
        stickerSize = sticker_->sizeHint();
        // A sticker 88 wide starts the column at 110, so a header of 900 leaves W = 790.
        x0 = stickerSize.width() + 22;
    }
    const qreal W = std::max<qreal>(0, width - x0);
    const QSizeF acts = actionsSize();
    const bool hasActions = !actions_.isEmpty();
    const bool wide = W >= kWideFrom && hasActions;

    using Part = std::pair<QWidget*, QRectF>;
    QList<Part> col;
    // Sets the actions left to right from x, each centred in the line: one 46 high in a line of 60
    // is moved down by 7.
    auto placeActions = [&](qreal x, qreal top, qreal lineHeight) {
        for (const auto& a : actions_) {
            if (!a) continue;
            const QSize s = a->sizeHint();
            col.append(Part{a.data(), QRectF(x, top + (lineHeight - s.height()) / 2, s.width(), s.height())});
            x += s.width() + 10;
        }
    };

    qreal y = 0;
    if (wide) {
        // The title gets what the actions and a gap of 16 leave over. In the wide form, W = 700
        // with actions 190 wide gives it 494.
        const qreal tw = std::max<qreal>(0, W - 16 - acts.width());
        const qreal th = title_ ? hintHeight(title_, tw) : 0;
        const qreal line = std::max(th, acts.height());
        if (title_) col.append(Part{title_.data(), QRectF(0, (line - th) / 2, tw, th)});
        placeActions(W - acts.width(), 0, line);
        y = line;
    } else if (title_) {
        const qreal th = hintHeight(title_, W);
        col.append(Part{title_.data(), QRectF(0, 0, W, th)});
        y = th;
    }
    bool firstRow = true;
    for (const auto& r : rows_) {
        if (!r) continue;
        // 12 px before the first row and 8 before the others. Under a title 40 high, rows of 20
        // start at 52 and 80.
        y += firstRow ? 12 : 8;
        firstRow = false;
        const qreal rw = stretches(r) ? W : std::min<qreal>(r->sizeHint().width(), W);
        const qreal rh = hintHeight(r, rw);
        col.append(Part{r.data(), QRectF(0, y, rw, rh)});
        y += rh;
    }
    // In the narrow form the actions stand under the rows in one line, which isn't wrapped when it
    // is wider than the column.
    if (!wide && hasActions) {
        y += 14;
        placeActions(0, y, acts.height());
        y += acts.height();
    }

    const qreal height = std::max(y, stickerSize.height());
    if (sticker_) out.at.append(Part{sticker_.data(), QRectF(QPointF(0, (height - stickerSize.height()) / 2), stickerSize)});
    // The lower of sticker and column is centred against the taller one. A sticker of 120 beside a
    // column of 80 moves the column down by 20.
    const qreal dy = (height - y) / 2;
    for (auto& [w, r] : col) out.at.append(Part{w, r.translated(x0, dy)});
    out.height = height;
    return out;
}

int PageHeader::heightForWidth(int w) const { return int(std::ceil(arrange(w).height - 1e-6)); }

// Asks for the width at which title and actions fit in one line, or the widest row if that is
// more, plus the sticker. The height is then computed for that very width, so both halves of the
// hint describe the same arrangement.
QSize PageHeader::sizeHint() const
{
    qreal w = 0;
    if (title_) w = title_->sizeHint().width();
    if (!actions_.isEmpty()) w += 16 + actionsSize().width();
    for (const auto& r : rows_)
        if (r) w = std::max<qreal>(w, r->sizeHint().width());
    if (sticker_) w += sticker_->sizeHint().width() + 22;
    const int iw = int(std::ceil(w));
    return QSize(iw, heightForWidth(iw));
}

// Lets a parent layout make the header narrower than its content; arrange() copes by wrapping or
// stacking.
QSize PageHeader::minimumSizeHint() const { return QSize(0, 0); }

void PageHeader::resizeEvent(QResizeEvent*)
{
    // Positions are rounded to whole pixels, but sizes are rounded up, so a part may gain a pixel
    // and doesn't lose one.
    for (const auto& [w, r] : arrange(width()).at) w->setGeometry(QRect(QPoint(qRound(r.x()), qRound(r.y())), ceilSize(r.size())));
}

bool PageHeader::event(QEvent* e)
{
    // A child changed its size hint: lay out again.
    if (e->type() == QEvent::LayoutRequest) {
        updateGeometry();
        resizeEvent(nullptr);
        return true;
    }
    return QWidget::event(e);
}

// ---- Pager and PageBack --------------------------------------------------

namespace {
// The three buttons differ in fill, padding and tooltip. The tooltip is part of the style, so
// setUnit() builds a whole new style to change it.
PressStyle pagerStyle(QColor fill, QMarginsF padding, const QString& tooltip)
{
    PressStyle s;
    s.fill = fill;
    s.shadowColor = argb(palette::ink);
    s.radius = 14;
    s.drop = 3;
    s.lift = 1;
    s.height = 46;
    s.padding = padding;
    s.tooltip = tooltip;
    return s;
}
} // namespace

// The buttons start without actions, and the arrows without tooltips. setUnit() and setActions()
// fill them in at the end, so first use and later changes take the same path.
Pager::Pager(const QString& unit, std::function<void()> onPrev, std::function<void()> onToday, std::function<void()> onNext,
             QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto arrow = [](const char* markup) {
        // The box makes the arrow's content 42 wide, as the arrows have no padding of their own,
        // while the middle button gets 18 on each side of its text.
        return new CenterBox(new StrokeIcon(QString::fromLatin1(markup), 18, 3, argb(palette::ink)), QSize(42, 18));
    };
    prev_ = new Press(arrow(kPrevArrow), {}, pagerStyle(Qt::white, {}, {}), this);
    today_ = new Press(new TextLabel(l10n().uiToday(), t(16, 800)), {},
                       pagerStyle(argb(palette::yellow), QMarginsF(18, 0, 18, 0), cmd() + "T"), this);
    next_ = new Press(arrow(kNextArrow), {}, pagerStyle(Qt::white, {}, {}), this);
    for (Press* p : {prev_, today_, next_}) row->addWidget(p, 0, Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setUnit(unit);
    setActions(std::move(onPrev), std::move(onToday), std::move(onNext));
}

// Reads every text from l10n() again, so calling it with the unit in the new language also
// refreshes the pager after a language change. The middle button's tooltip is left alone, since it
// holds only the shortcut.
void Pager::setUnit(const QString& unit)
{
    prev_->setStyle(pagerStyle(Qt::white, {}, l10n().uiPagerPrevious(unit, cmd() + "[")));
    next_->setStyle(pagerStyle(Qt::white, {}, l10n().uiPagerNext(unit, cmd() + "]")));
    // The arrows carry no text: they are named by the period they step.
    setSpokenName(prev_, l10n().uiPagerPreviousName(unit));
    setSpokenName(next_, l10n().uiPagerNextName(unit));
    if (auto* label = qobject_cast<TextLabel*>(today_->content())) label->setText(l10n().uiToday());
}

void Pager::setActions(std::function<void()> onPrev, std::function<void()> onToday, std::function<void()> onNext)
{
    prev_->setOnTap(std::move(onPrev));
    today_->setOnTap(std::move(onToday));
    next_->setOnTap(std::move(onNext));
}

namespace {
// A radius of half the height makes the ends fully round.
PressStyle backStyle()
{
    PressStyle s;
    s.fill = Qt::white;
    s.shadowColor = argb(palette::ink);
    s.radius = 20;
    s.drop = 2;
    s.lift = 1;
    s.height = 40;
    return s;
}
} // namespace

PageBack::PageBack(const QString& label, std::function<void()> onTap, QWidget* parent)
    : Press(new CenterBox(new StrokeIcon(QString::fromLatin1(kPrevArrow), 20, 3, argb(palette::ink)), QSize(40, 20)),
            std::move(onTap), backStyle(), parent)
{
    // The button shows only an arrow, so the label is what assistive tools read.
    setSpokenName(this, label);
}

// ---- Ticks ---------------------------------------------------------------

Ticks::Ticks(int count, int current, QWidget* parent) : QWidget(parent), count_(count), current_(current)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Ticks are counted from 1. With current at 0 none is highlighted and all are in the line colour;
// with current above count all are in ink.
void Ticks::set(int count, int current)
{
    if (count == count_ && current == current_) return;
    count_ = count;
    current_ = current;
    updateGeometry();
    update();
}

QSize Ticks::sizeHint() const
{
    int w = 0;
    // The current tick takes 6 px and the others 3, each followed by 2, the last one too. Five
    // ticks with one current need 4 * 5 + 8 = 28. paintEvent advances by the same 8 and 5, so
    // change both together.
    for (int i = 1; i <= count_; ++i) w += (i == current_ ? 6 : 3) + 2;
    return QSize(w, 18);
}

void Ticks::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    qreal x = 0;
    for (int i = 1; i <= count_; ++i) {
        if (i == current_) {
            InkBox box;
            box.color = argb(palette::orange);
            box.borderColor = argb(palette::ink);
            box.radius = 3;
            box.borderWidth = 1.5;
            box.paint(p, QRectF(x, 0, 6, 18));
            x += 8;
        } else {
            // Ordinary ticks are 10 high and start at 8, so they end at 18 on the same base as the
            // tall current one.
            p.fillPath(RRect{QRectF(x, 8, 3, 10), 2}.path(), argb(i < current_ ? palette::ink : palette::line));
            x += 5;
        }
    }
}

// ---- DiffPill ------------------------------------------------------------

namespace {

// Pills read as one static text: the difference, or the value and its caption
// (or the owner's fuller sentence, given as the accessible name).
class PillAccessible : public QAccessibleWidget {
public:
    explicit PillAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::StaticText) {}
    // No children are reported, so the labels inside a StatPill aren't read a second time as
    // separate items.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override
    {
        QString s = QAccessibleWidget::text(t);
        // A name set on the widget wins. Only an empty one is replaced by the text the pill
        // paints.
        if (t != QAccessible::Name || !s.isEmpty()) return s;
        if (auto* d = qobject_cast<DiffPill*>(widget())) return d->text();
        if (auto* p = qobject_cast<StatPill*>(widget()))
            return QStringList{p->valueLabel()->text(), p->captionLabel()->text()}.join(QLatin1Char(' ')).trimmed();
        return s;
    }
};

QAccessibleInterface* pillAccessible(const QString&, QObject* o)
{
    // Qt asks this for widgets of all kinds; null means the object isn't a pill and leaves it to
    // the other factories. The cast holds because both accepted classes are widgets.
    if (qobject_cast<DiffPill*>(o) || qobject_cast<StatPill*>(o)) return new PillAccessible(static_cast<QWidget*>(o));
    return nullptr;
}

// Runs once, during static initialisation, so pills don't each install the factory again.
const bool pillFactory = [] {
    QAccessible::installFactory(pillAccessible);
    return true;
}();

} // namespace

DiffPill::DiffPill(int diff, std::function<QString(const QString&)> format, QWidget* parent)
    : QWidget(parent), diff_(diff), format_(std::move(format))
{
    Q_UNUSED(pillFactory);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Takes the formatter anew each time; an empty one shows the bare difference.
void DiffPill::set(int diff, std::function<QString(const QString&)> format)
{
    diff_ = diff;
    format_ = std::move(format);
    updateGeometry();
    update();
}

// The one source for measuring, painting and reading aloud, so the three can't drift apart.
QString DiffPill::text() const
{
    const QString n = diffText(diff_);
    return format_ ? format_(n) : n;
}

QSize DiffPill::sizeHint() const
{
    // 16 and 4 are the insets of 8 and 2 on both sides that paintEvent takes off again. Text of 30
    // by 17 gives a pill of 46 by 21.
    return ceilSize(measureText(text(), t(13, 700)) + QSizeF(16, 4));
}

void DiffPill::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Zero counts as not negative and gets the mint pill.
    const bool negative = diff_ < 0;
    p.fillPath(RRect{QRectF(rect()), 99}.path(), argb(negative ? palette::peach : palette::mint));
    paintText(p, QRectF(rect()).adjusted(8, 2, -8, -2), text(), t(13, 700, argb(negative ? palette::rust : palette::forest)),
              Qt::AlignLeft | Qt::AlignVCenter, Fit::elide);
}

// ---- StatPill ------------------------------------------------------------

namespace {
StickerStyle statStyle(const StatPillLook& look)
{
    StickerStyle s;
    s.fill = look.color;
    s.shadowColor = argb(palette::ink);
    s.borderColor = argb(palette::ink);
    s.borderWidth = 2;
    s.drop = 3;
    s.radius = look.compact ? 12 : 16;
    s.padding = look.compact ? QMarginsF(10, 6, 8, 7) : QMarginsF(14, 8, 14, 8);
    return s;
}
} // namespace

StatPill::StatPill(const QString& value, const QString& label, const StatPillLook& look, QWidget* parent)
    : Sticker(statStyle(look), parent), look_(look)
{
    value_ = new TextLabel(value, t(24, 800));
    value_->setFit(Fit::elide);
    // The pill is as wide as its value; only a narrower parent cuts it.
    value_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    label_ = new TextLabel(label, captionStyle());
    contentLayout()->addWidget(value_, 0, Qt::AlignLeft);
    contentLayout()->addWidget(label_, 0, Qt::AlignLeft);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Last, because it styles the two labels created above.
    restyle();
}

// The texts are handed on each time, while the restyling is skipped when the look is the same.
void StatPill::set(const QString& value, const QString& label, const StatPillLook& look)
{
    value_->setText(value);
    label_->setText(label);
    if (look == look_) return;
    look_ = look;
    restyle();
}

void StatPill::restyle()
{
    setStyle(statStyle(look_));
    value_->setStyle(look_.compact ? numberStyle(look_.valueColor) : t(24, 800, look_.valueColor));
    // A label colour given in the look wins. Without one, the caption is muted on a white pill and
    // ink on any other fill.
    const QColor labelColor =
        look_.labelColor ? *look_.labelColor : argb(look_.color == QColor(Qt::white) ? palette::muted : palette::ink);
    TextStyle caption = captionStyle(labelColor);
    if (look_.compact) caption.height = 1.2;
    label_->setStyle(caption);
    label_->setFit(Fit::wrap, look_.compact ? 2 : 0);
}

// ---- DateSticker ---------------------------------------------------------

namespace {
constexpr qreal kDateWidth = 88;

TextStyle monthStyle(QColor c)
{
    TextStyle s = t(14, 800, c);
    s.letterSpacing = 2;
    return s;
}
TextStyle dayStyle()
{
    TextStyle s = t(44, 800);
    s.height = 1.0;
    return s;
}
// The coloured top of the sticker: 6 above the month, the month's line, 4 below it, and 2 for the
// ink rule. Face::paintEvent puts the month at 6 and the rule at the band's last 2 px, so the
// terms belong together.
qreal bandHeight() { return 6 + monthStyle(Qt::black).lineHeight() + 4 + 2; }

StickerStyle dateStyle(qreal tilt)
{
    StickerStyle s;
    s.fill = Qt::white;
    s.borderWidth = 2;
    s.radius = 18;
    s.drop = 4;
    s.tilt = tilt;
    s.tight = true;
    return s;
}
} // namespace

// The painted front of the sticker. It keeps no copy of the date or colours but asks its owner at
// each paint, so after a change the owner only has to call update() on it.
class DateSticker::Face : public QWidget {
public:
    explicit Face(DateSticker* owner) : owner_(owner)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedSize(sizeHint());
    }
    QSize sizeHint() const override
    {
        // The sum goes from top to bottom in the order paintEvent draws: band, 6, day, 2, weekday,
        // and 10 of free space. A changed offset there needs the same change here, or the weekday
        // is cut.
        const qreal h = bandHeight() + 6 + dayStyle().lineHeight() + 2 + t(13, 800).lineHeight() + 10;
        return ceilSize(QSizeF(kDateWidth, h));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QDate d = owner_->date();
        const qreal band = bandHeight();
        p.fillRect(QRectF(0, 0, width(), band), owner_->bandColor());
        p.fillRect(QRectF(0, band - 2, width(), 2), argb(palette::ink));
        const TextStyle month = monthStyle(owner_->bandTextColor());
        paintText(p, QRectF(0, 6, width(), month.lineHeight()), monthShortName(d.month()).toUpper(), month, Qt::AlignCenter,
                  Fit::shrink);
        const TextStyle day = dayStyle();
        const qreal dayTop = band + 6;
        paintText(p, QRectF(0, dayTop, width(), day.lineHeight()), QString::number(d.day()), day, Qt::AlignCenter);
        const TextStyle wd = t(13, 800, argb(palette::muted));
        paintText(p, QRectF(0, dayTop + day.lineHeight() + 2, width(), wd.lineHeight()),
                  weekdayShortName(d.dayOfWeek()).toUpper(), wd, Qt::AlignCenter, Fit::shrink);
    }

private:
    DateSticker* owner_;
};

DateSticker::DateSticker(QDate date, qreal tilt, QColor todayColor, QWidget* parent)
    : Sticker(dateStyle(tilt), parent), date_(date), todayColor_(todayColor), today_(date == today())
{
    face_ = new Face(this);
    contentLayout()->addWidget(face_);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void DateSticker::set(QDate date, qreal tilt, QColor todayColor)
{
    // Stands before the early return because the tilt isn't part of the comparison below.
    setStyle(dateStyle(tilt));
    // Pages set it at every refresh: it paints again only when it changed.
    const bool isToday = date == today();
    // today_ records how the sticker stood at the last call. A page refreshed after midnight
    // passes the same date and colour, and only this third test notices that the band must change.
    if (date == date_ && todayColor == todayColor_ && isToday == today_) return;
    date_ = date;
    todayColor_ = todayColor;
    today_ = isToday;
    face_->update();
    update();
}

// Asks today() afresh instead of using today_, so any repaint shows the band right for the current
// day.
QColor DateSticker::bandColor() const { return date_ == today() ? todayColor_ : QColor(Qt::white); }

QColor DateSticker::bandTextColor() const
{
    // White text is used on violet alone; other bands, the plain white one included, carry ink.
    return bandColor() == argb(palette::violet) ? QColor(Qt::white) : argb(palette::ink);
}

// ---- Seg -----------------------------------------------------------------

namespace {
constexpr qreal kSegGap = 4;
TextStyle segStyle(QColor c = argb(palette::ink)) { return t(15, 800, c); }

StickerStyle segSticker()
{
    StickerStyle s;
    s.fill = Qt::white;
    s.borderWidth = 2;
    s.radius = 16;
    s.drop = 3;
    s.padding = QMarginsF(4, 4, 4, 4);
    return s;
}
} // namespace

// The widget inside the sticker that paints the segments and takes the mouse. Labels, selection,
// colours and callback stay with the owner; the track holds only the running animations and the
// pressed segment. Its owner must call sync() after changing any of the first three.
class SegView::Track : public QWidget {
public:
    explicit Track(SegView* owner) : owner_(owner), place_([this] { update(); }, 800, rollCurve(0.8, 0.1)),
                                     thumb_([this] { update(); }, 150)
    {
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    int count() const { return int(owner_->labels_.size()); }

    QSize sizeHint() const override
    {
        qreal w = 0;
        // All segments are as wide as the widest label plus 32. With a widest text of 50 and three
        // labels the track is 3 * 82 + 2 * 4 = 254 wide.
        for (const QString& l : owner_->labels_) w = std::max(w, measureText(l, segStyle()).width() + 32);
        const int n = count();
        return ceilSize(QSizeF(n * w + std::max(0, n - 1) * kSegGap, segStyle().lineHeight() + 16));
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

    // Undoes the sum in sizeHint() for the actual width: (254 - 8) / 3 = 82. Counting at least one
    // segment avoids a division by zero when there are no labels.
    qreal segWidth() const
    {
        const int n = std::max(1, count());
        return (width() - (n - 1) * kSegGap) / n;
    }
    QRectF segment(int i) const { return QRectF(i * (segWidth() + kSegGap), 0, segWidth(), height()); }
    // The thumb's place as an index; fractional while it slides.
    // Measured the way segment() is, so a thumb at rest covers its segment
    // to the last bit.
    QRectF thumbAt(qreal index) const { return QRectF(index * (segWidth() + kSegGap), 0, segWidth(), height()); }

    // Brings the animations in line with the owner's state.
    void sync()
    {
        // paintEvent indexes text_ by label, so there must be one animation for each label before
        // the next paint. Missing ones are added and surplus ones dropped.
        const int n = count();
        while (int(text_.size()) < n) text_.push_back(std::make_unique<ColorAnim>([this] { update(); }, 150));
        text_.resize(size_t(n));
        place_.value(owner_->selected_);
        const SegColors on = colorsOf(owner_->selected_);
        thumb_.value(on.fill);
        // The selected label heads for the colour that goes with the thumb, and the others for
        // ink.
        for (int i = 0; i < n; ++i) text_[size_t(i)]->value(i == owner_->selected_ ? on.text : argb(palette::ink));
        update();
    }

    // A selection outside the labels gets the default pair, so the owner's function is called only
    // with a valid index.
    SegColors colorsOf(int i) const
    {
        if (owner_->colors_ && i >= 0 && i < count()) return owner_->colors_(i);
        return {argb(palette::ink), Qt::white};
    }

    qreal placeNow() const { return place_.value(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Drawn first so that the labels lie on top. For a selection of -1 the thumb comes to rest
        // one place left of the first segment, outside the widget, where it isn't seen.
        p.fillPath(RRect{thumbAt(place_.value()), 12}.path(), thumb_.value());
        for (int i = 0; i < count(); ++i)
            paintText(p, segment(i), owner_->labels_.at(i), segStyle(text_[size_t(i)]->value()), Qt::AlignCenter);
        // The owner holds the keyboard focus but the track draws the ring, so the owner's focus
        // events have to repaint the track.
        if (owner_->hasFocus()) paintFocusRing(p, QRectF(rect()), 12);
    }
    void mousePressEvent(QMouseEvent* e) override
    {
        pressed_ = e->button() == Qt::LeftButton ? hit(e->position()) : -1;
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        const int i = e->button() == Qt::LeftButton ? hit(e->position()) : -1;
        const int was = pressed_;
        // Cleared before the callback, so whatever that does starts from a clean press state.
        pressed_ = -1;
        // A click counts when press and release hit the same segment. It only reports: the thumb
        // moves once the owner of the control answers with set().
        if (i >= 0 && i == was && owner_->onChanged_) guarded("segment", [&] { owner_->onChanged_(i); });
    }

private:
    // Gives -1 for the gaps between segments, so a click there chooses nothing.
    int hit(QPointF pt) const
    {
        for (int i = 0; i < count(); ++i)
            if (segment(i).contains(pt)) return i;
        return -1;
    }
    SegView* owner_;
    Anim place_;
    ColorAnim thumb_;
    std::vector<std::unique_ptr<ColorAnim>> text_;
    int pressed_ = -1;
};

namespace {
// Assistive tools see the control as a tab list whose painted segments are
// tabs, each selectable and one selected.
class SegAccessible;

// Stands for one painted segment. There is no widget behind it, so it is known by its parent and
// index and reads everything else from the control when asked.
class SegmentAccessible : public QAccessibleInterface {
public:
    SegmentAccessible(SegAccessible* parent, int index) : parent_(parent), index_(index) {}
    bool isValid() const override;
    QObject* object() const override { return nullptr; }
    QWindow* window() const override;
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override;
    QAccessible::Role role() const override { return QAccessible::PageTab; }
    QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType t) override
    {
        // Offering the action interface is what lets a tool press the tab; other interface types
        // aren't supported.
        return t == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(&actions_) : nullptr;
    }

private:
    // A tab is chosen as a click on it does.
    struct Actions : QAccessibleActionInterface {
        SegmentAccessible* self;
        explicit Actions(SegmentAccessible* s) : self(s) {}
        QStringList actionNames() const override { return {pressAction()}; }
        void doAction(const QString& name) override;
        QStringList keyBindingsForAction(const QString&) const override { return {}; }
    };
    Actions actions_{this};
    SegAccessible* parent_;
    int index_;
};

// Speaks for the whole control and makes an interface for each segment on demand. Those are
// registered with Qt, and this class keeps the ids and deletes the interfaces with itself.
class SegAccessible : public QAccessibleWidget {
public:
    explicit SegAccessible(SegView* w) : QAccessibleWidget(w, QAccessible::PageTabList) {}
    ~SegAccessible() override
    {
        for (QAccessible::Id id : ids_) QAccessible::deleteAccessibleInterface(id);
    }
    SegView* seg() const { return static_cast<SegView*>(widget()); }
    int childCount() const override { return int(seg()->labels().size()); }
    QAccessibleInterface* child(int i) const override
    {
        if (i < 0 || i >= childCount()) return nullptr;
        // Interfaces are made in index order up to the one asked for, so ids_[i] stands for
        // segment i: asking for 2 first makes 0, 1 and 2. When labels are taken away the surplus
        // ones stay registered, and their isValid() turns false.
        while (int(ids_.size()) <= i) {
            auto* c = new SegmentAccessible(const_cast<SegAccessible*>(this), int(ids_.size()));
            ids_.push_back(QAccessible::registerAccessibleInterface(c));
        }
        return QAccessible::accessibleInterface(ids_[size_t(i)]);
    }
    int indexOfChild(const QAccessibleInterface* c) const override
    {
        // Compares with the interfaces made so far and creates none; an unknown one gives -1.
        for (size_t i = 0; i < ids_.size(); ++i)
            if (QAccessible::accessibleInterface(ids_[i]) == c) return int(i);
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        // Tools ask in screen coordinates, while segmentRect() answers in those of the control.
        const QPoint local = seg()->mapFromGlobal(QPoint(x, y));
        for (int i = 0; i < childCount(); ++i)
            if (seg()->segmentRect(i).contains(local)) return child(i);
        return nullptr;
    }
    // The selected tab holds the keyboard while the control does.
    QAccessibleInterface* focusChild() const override
    {
        const int i = seg()->selected();
        return seg()->hasFocus() && i >= 0 && i < childCount() ? child(i) : nullptr;
    }
    QString text(QAccessible::Text t) const override
    {
        // Without a name of its own, the control is called by all its labels, joined with commas.
        if (t == QAccessible::Name && seg()->accessibleName().isEmpty()) return seg()->labels().join(QStringLiteral(", "));
        if (t == QAccessible::Value) {
            const int i = seg()->selected();
            return i >= 0 && i < childCount() ? seg()->labels().at(i) : QString();
        }
        return QAccessibleWidget::text(t);
    }

private:
    mutable std::vector<QAccessible::Id> ids_;
};

// The label count can shrink while a tool still holds this interface, so the index is checked on
// each use; text(), rect(), state() and doAction() rely on it.
bool SegmentAccessible::isValid() const { return parent_->isValid() && index_ < parent_->childCount(); }
QWindow* SegmentAccessible::window() const { return parent_->window(); }
QAccessibleInterface* SegmentAccessible::parent() const { return parent_; }
QString SegmentAccessible::text(QAccessible::Text t) const
{
    if (t != QAccessible::Name || !isValid()) return {};
    return parent_->seg()->labels().at(index_);
}
QRect SegmentAccessible::rect() const
{
    if (!isValid()) return {};
    SegView* s = parent_->seg();
    // Rounded outwards, so the whole of a segment with fractional edges is covered.
    const QRect r = s->segmentRect(index_).toAlignedRect();
    return QRect(s->mapToGlobal(r.topLeft()), r.size());
}
QAccessible::State SegmentAccessible::state() const
{
    QAccessible::State st;
    st.selectable = true;
    st.focusable = true;
    st.selected = isValid() && parent_->seg()->selected() == index_;
    // The keyboard focus belongs to the control, and its selected tab is reported as holding it.
    st.focused = st.selected && parent_->seg()->hasFocus();
    return st;
}
void SegmentAccessible::Actions::doAction(const QString& name)
{
    // Takes the same way as the arrow keys, through choose(), so the owner's callback decides what
    // happens.
    if (name == pressAction() && self->isValid()) self->parent_->seg()->choose(self->index_);
}

QAccessibleInterface* segAccessible(const QString&, QObject* o)
{
    auto* s = qobject_cast<SegView*>(o);
    return s ? new SegAccessible(s) : nullptr;
}
} // namespace

SegView::SegView(QStringList labels, int selected, std::function<void(int)> onChanged, std::function<SegColors(int)> colors,
                 QWidget* parent)
    : Sticker(segSticker(), parent), labels_(std::move(labels)), selected_(selected), onChanged_(std::move(onChanged)),
      colors_(std::move(colors))
{
    // A function-local static, so the factory is installed once, when the first control is made.
    static const bool factory = [] {
        QAccessible::installFactory(segAccessible);
        return true;
    }();
    Q_UNUSED(factory);
    track_ = new Track(this);
    contentLayout()->addWidget(track_);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::StrongFocus);
    // Gives each label its colour animation before the first paint needs it.
    track_->sync();
}

// Moves the control to the given state. It doesn't call onChanged_, so an owner can answer a
// choice with set() without starting a loop.
void SegView::set(QStringList labels, int selected)
{
    // Both comparisons must come before the members are overwritten.
    const bool relabel = labels != labels_;
    const bool moved = selected != selected_;
    labels_ = std::move(labels);
    selected_ = selected;
    if (relabel) {
        // The track's hint depends on the labels, so the layout inside the sticker and the one
        // around it must both measure again.
        track_->updateGeometry();
        updateGeometry();
    }
    track_->sync();
    // Tools are told only of a real change: the new value, then the selected child, then the focus
    // if the control has it. With nothing selected the value is empty and no selection is
    // announced.
    if (moved || relabel) {
        QAccessibleValueChangeEvent ev(this, selected_ >= 0 && selected_ < labels_.size() ? labels_.at(selected_) : QString());
        QAccessible::updateAccessibility(&ev);
        QAccessibleEvent sel(this, QAccessible::Selection);
        sel.setChild(selected_);
        if (selected_ >= 0) QAccessible::updateAccessibility(&sel);
        announceFocus();
    }
}

// Reports a choice without touching selected_. An index outside the labels is dropped, so callers
// may pass a neighbour without checking it.
void SegView::choose(int i)
{
    if (i >= 0 && i < labels_.size() && onChanged_) guarded("segment", [&] { onChanged_(i); });
}

// While the control holds the keyboard, the selected tab is the focused
// object: arrows move it, and the tools follow.
void SegView::announceFocus()
{
    if (!hasFocus() || selected_ < 0 || selected_ >= labels_.size()) return;
    QAccessibleEvent ev(this, QAccessible::Focus);
    ev.setChild(selected_);
    tellTools(ev);
}

void SegView::keyPressEvent(QKeyEvent* e)
{
    // Arrow keys step the selection as a click on the neighbour would.
    const int step = e->key() == Qt::Key_Left ? -1 : e->key() == Qt::Key_Right ? 1 : 0;
    const int next = selected_ + step;
    if (step == 0 || e->modifiers() != Qt::NoModifier) return Sticker::keyPressEvent(e);
    // At either end the key is still consumed, but choose() drops the index: Right on the last of
    // three asks for 3 and nothing moves. The selection doesn't wrap round.
    e->accept();
    choose(next);
}

void SegView::focusInEvent(QFocusEvent* e)
{
    Sticker::focusInEvent(e);
    track_->update();
    announceFocus();
}

void SegView::focusOutEvent(QFocusEvent* e)
{
    Sticker::focusOutEvent(e);
    track_->update();
}

void SegView::setOnChanged(std::function<void(int)> f) { onChanged_ = std::move(f); }

void SegView::setColors(std::function<SegColors(int)> f)
{
    colors_ = std::move(f);
    // The thumb and the selected label head for the new colours at once, not at the next
    // selection.
    track_->sync();
}

// Moves the rectangle from the track's coordinates to the control's, as callers know only the
// control.
QRectF SegView::segmentRect(int i) const { return track_->segment(i).translated(track_->mapTo(this, QPoint(0, 0))); }

// Where the thumb is at this moment, which lies between two segments during a slide.
QRectF SegView::thumbRect() const
{
    return track_->thumbAt(track_->placeNow()).translated(track_->mapTo(this, QPoint(0, 0)));
}

// ---- LayerSwitch ---------------------------------------------------------

SegColors LayerSwitch::colorsOf(Layer layer)
{
    switch (layer) {
    case Layer::todos: return {argb(palette::ink), Qt::white};
    case Layer::training: return {argb(palette::orange), argb(palette::ink)};
    case Layer::food: return {argb(palette::green), argb(palette::ink)};
    }
    // Reached only by a value outside the enumeration; it then looks like the first layer.
    return {argb(palette::ink), Qt::white};
}

namespace {
QString layerLabel(const Layer& l)
{
    switch (l) {
    case Layer::todos: return l10n().uiLayerTodos();
    case Layer::training: return l10n().uiLayerTraining();
    case Layer::food: return l10n().uiLayerFood();
    }
    return {};
}
} // namespace

// The list fixes the order of the tabs on screen. Labels and colours are looked up by layer, so
// reordering the list needs no change there.
LayerSwitch::LayerSwitch(Layer layer, std::function<void(const Layer&)> onChanged, QWidget* parent)
    : Seg<Layer>({Layer::todos, Layer::training, Layer::food}, layer, layerLabel, std::move(onChanged),
                 [](const Layer& l) { return colorsOf(l); }, parent)
{
}

// ---- keepFocusInView --------------------------------------------------------

namespace {

// Scrolls an area so that the focused widget inside it stays visible. Two things set it off: the
// focus moving to a widget inside, and the content being laid out or resized while one has it.
// Both only schedule follow(), which does the measuring. It is a child of the area and goes with
// it.
class FocusFollower : public QObject {
public:
    FocusFollower(QScrollArea* area, int margin) : QObject(area), area_(area), margin_(margin)
    {
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
            if (now && inside(now)) {
                // Forgetting the last place makes a new focus scroll into view even when its
                // rectangle equals the one followed before.
                last_.reset();
                schedule();
            }
        });
    }

    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (area_ && o == area_->widget() && (e->type() == QEvent::LayoutRequest || e->type() == QEvent::Resize))
            schedule();
        return false;
    }

    // Moves the event filter to the area's present content. follow() calls it each time, so a
    // content widget exchanged later is picked up at the next run.
    void watch(QWidget* content)
    {
        if (content && content != content_) {
            if (content_) content_->removeEventFilter(this);
            content_ = content;
            content->installEventFilter(this);
        }
    }

private:
    bool inside(QWidget* w) const { return area_ && area_->widget() && area_->widget()->isAncestorOf(w); }

    // After the layout has run: the field's place is final then.
    void schedule()
    {
        // A layout pass sends many events; the flag folds them into one run.
        if (pending_) return;
        pending_ = true;
        QPointer<FocusFollower> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self) guarded("follow focus", [&] { self->follow(); });
        });
    }

    void follow()
    {
        // Cleared before any early return, or a single run without a focused field would block all
        // later ones.
        pending_ = false;
        watch(area_ ? area_->widget() : nullptr);
        QWidget* focus = QApplication::focusWidget();
        if (!area_ || !focus || !inside(focus) || !focus->isVisible()) return;
        QWidget* content = area_->widget();
        // A text field shows its caret; anything else shows itself whole.
        QRect target = focus->rect();
        const QRect caret = focus->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        // The caret counts only when it is valid and touches the field; otherwise the whole field
        // remains the target.
        if (caret.isValid() && focus->rect().intersects(caret)) target = caret;
        const QRect inContent(focus->mapTo(content, target.topLeft()), target.size());
        // The place is measured in the content, not on the screen. A layout that leaves the field
        // where it was thus doesn't undo the user's own scrolling.
        if (last_ && *last_ == inContent) return;
        last_ = inContent;
        const QRect whole(focus->mapTo(content, QPoint(0, 0)), focus->size());
        // Show the whole field where it fits, else at least its caret.
        const int viewH = area_->viewport()->height();
        // With a margin of 20 and a viewport of 600, a field of 500 needs 540 and is shown whole;
        // one of 590 would need 630, so only the target rectangle is brought into view.
        const QRect shown = whole.height() + 2 * margin_ <= viewH ? whole : inContent;
        // ensureVisible() takes a point and margins round it. The centre with half the size added
        // to the margin covers the rectangle: 100 high with a margin of 20 gives 70. The vertical
        // margin stops at half the viewport, beyond which it couldn't be met.
        area_->ensureVisible(shown.center().x(), shown.center().y(), margin_ + shown.width() / 2,
                             std::min(viewH / 2, margin_ + shown.height() / 2));
    }

    QPointer<QScrollArea> area_;
    QPointer<QWidget> content_;
    int margin_;
    bool pending_ = false;
    std::optional<QRect> last_;
};

} // namespace

// The follower belongs to the area, so nothing has to be kept or deleted by the caller. A null
// area is ignored.
void keepFocusInView(QScrollArea* area, int margin)
{
    if (!area) return;
    auto* f = new FocusFollower(area, margin);
    f->watch(area->widget());
}

// Wraps a page in a vertical scroller with the usual margins. The page may be null, which gives an
// empty scroller.
QScrollArea* pageScroller(QWidget* page, QWidget* parent)
{
    auto* area = new QScrollArea(parent);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Not a Tab stop of its own: it scrolls to whatever inside takes the
    // focus.
    area->setFocusPolicy(Qt::NoFocus);
    auto* content = new QWidget(area);
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(36, 36, 36, 64);
    if (page) col->addWidget(page);
    // Takes up the free height, so a short page stays at the top.
    col->addStretch(1);
    area->setWidget(content);
    // After setWidget(), because the follower starts by watching the content the area has now.
    keepFocusInView(area);
    area->viewport()->setAutoFillBackground(false);
    // Must follow setWidget(), which turns the content's background filling on; switched off,
    // whatever is behind the scroller shows through.
    content->setAutoFillBackground(false);
    return area;
}

} // namespace kirro
