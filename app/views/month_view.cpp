/*
 * Builds the month page and keeps it in step with the store, the navigation and the settings.
 * Input goes to Nav and not into the widgets: a tap, swipe or layer change calls nav_, a change
 * then leads to refresh, which computes a new MonthModel, and apply hands its values to the parts.
 * compact_ picks between two headers and two totals rows, while Body decides from the width
 * between the wide and the small grid and where the peek card goes. Layout is done by hand, and
 * the same code measures and places, so heights asked for and heights used agree. A change of
 * layer also swaps the grids' contents in a diagonal wave.
 */
#include "views/month_view.h"

#include "views/calendar_page_view.h"
#include "views/date_picker_view.h"
#include "views/month_grid_view.h"
#include "base/clock.h"
#include "base/guard.h"
#include "food/food.h"
#include "kit/flow_layout_widget.h"
#include "kit/fold_widget.h"
#include "kit/page_widget.h"
#include "kit/ui.h"
#include "kit/ui_widget.h"
#include "l10n/app_localizations.h"
#include "platform/haptics.h"
#include "store/i18n.h"
#include "store/settings.h"
#include "store/store.h"

#include <QBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QTextBoundaryFinder>
#include <QtMath>

namespace kirro {

using namespace calendarcolors;

namespace {

const QColor kNight(0x3A, 0x35, 0x50);

// Body gives the peek card this width only when it stands beside the grid. Under the grid the card
// takes the full width.
constexpr int kPeekWidth = 300;
// Measured twice in Body::plan: against the page to put the card beside the grid, then against
// what is left to choose the wide grid.
constexpr int kWideGridFrom = 760;
constexpr qreal kRowHeight = 114;
// Must match the drop that DayCell takes off its height, so that the frame comes out at
// kRowHeight.
constexpr qreal kCellDrop = 4;
// The same length as DayCell's swaps, so the badge in a cell and the body under it move together.
constexpr int kSwapMs = 520;

qreal clamp01(qreal v) { return qBound<qreal>(0, v, 1); }

// Cuts at a grapheme boundary, so a letter with combining marks stays whole. Empty text has no
// further boundary and is returned as it is.
QString firstGrapheme(const QString& s)
{
    QTextBoundaryFinder f(QTextBoundaryFinder::Grapheme, s);
    const qsizetype end = f.toNextBoundary();
    return end > 0 ? s.left(end) : s;
}

QColor mealColor(MealKey key)
{
    switch (key) {
    case MealKey::breakfast: return QColor(0xFF, 0xD4, 0x3B);
    case MealKey::lunch: return QColor(0xFF, 0x8A, 0x3D);
    case MealKey::dinner: return QColor(0xE3, 0xDB, 0xFF);
    case MealKey::snack: return QColor(0xFF, 0xC7, 0xDE);
    case MealKey::other: return Qt::white;
    }
    return Qt::white;
}

// An icon centred in a box of a fixed size.
class IconBox : public QWidget {
public:
    // Becomes the icon's parent and centres it at its size hint: an 18 px icon in a 40 px wide box
    // starts 11 px in. Mouse events pass through to the button that holds the box.
    IconBox(QWidget* icon, QSize size) : size_(size)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        icon->setParent(this);
        setFixedSize(size);
        const QSize c = icon->sizeHint();
        icon->setGeometry(QRect(QPoint((size.width() - c.width()) / 2, (size.height() - c.height()) / 2), c));
    }
    QSize sizeHint() const override { return size_; }

private:
    QSize size_;
};

TextStyle cellTextStyle(QColor color, int weight)
{
    TextStyle s = t(12, weight, color);
    s.height = 1.3;
    return s;
}

} // namespace

// ---- TitleSpansLabel ---------------------------------------------------------

TitleSpansLabel::TitleSpansLabel(const TextStyle& style, QWidget* parent) : QWidget(parent), style_(style)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// The spoken name is the joined text, so assistive tools do not hear the title in pieces. A new
// title can change the width, hence updateGeometry.
void TitleSpansLabel::set(const TitleSpans& spans)
{
    spans_ = spans;
    setSpokenName(this, spans.whole());
    updateGeometry();
    update();
}

void TitleSpansLabel::setStyle(const TextStyle& style)
{
    style_ = style;
    updateGeometry();
    update();
}

QSize TitleSpansLabel::sizeHint() const
{
    return QSize(qCeil(measureText(spans_.whole(), style_).width()) + 2, qCeil(style_.lineHeight()));
}

// Far below the natural width on purpose: a layout may squeeze the label, and paintEvent then
// shrinks the text to fit.
QSize TitleSpansLabel::minimumSizeHint() const { return QSize(40, qCeil(style_.lineHeight())); }

void TitleSpansLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal natural = measureText(spans_.whole(), style_).width() + 1;
    // A title of 250 px in a label of 200 px is drawn at 0.8. The origin sits at half the height,
    // so the smaller text stays centred vertically.
    const qreal scale = natural > width() ? width() / natural : 1.0;
    p.translate(0, height() / 2.0);
    p.scale(scale, scale);
    const qreal h = style_.lineHeight();
    qreal x = 0;
    const QList<std::pair<QString, QColor>> parts = {
        {spans_.before, style_.color}, {spans_.year, QColor(0x9C, 0x95, 0xB8)}, {spans_.after, style_.color}};
    for (const auto& [text, color] : parts) {
        if (text.isEmpty()) continue;
        const TextStyle st = style_.withColor(color);
        const qreal w = measureText(text, st).width();
        paintText(p, QRectF(x, -h / 2, w + 1, h), text, st, Qt::AlignLeft | Qt::AlignVCenter);
        // Moves on by the bare text width. The extra pixel in the rectangle above is room for
        // drawing and must not open a gap between the parts.
        x += w;
    }
}

// ---- WideTicks ---------------------------------------------------------------

WideTicks::WideTicks(QWidget* parent) : QWidget(parent) { setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed); }

void WideTicks::set(int count, int current)
{
    if (count == count_ && current == current_) return;
    count_ = count;
    current_ = current;
    updateGeometry();
    update();
}

// The current tick is 7 px, the others 4 px, with 3 px between them. 30 ticks take 210 px with one
// highlighted and 207 px without, so the width depends on current as well as on count.
QSize WideTicks::sizeHint() const
{
    int w = 0;
    for (int i = 1; i <= count_; ++i) w += (i == current_ ? 7 : 4) + (i < count_ ? 3 : 0);
    return QSize(w, 18);
}

void WideTicks::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Shrunk to fit when the row is narrower than the strip.
    const qreal natural = sizeHint().width();
    // Squeezes the width only, so ticks keep their height. The second test guards the division
    // when there are no ticks.
    if (natural > width() && natural > 0) p.scale(width() / natural, 1);
    qreal x = 0;
    const qreal bottom = height();
    for (int i = 1; i <= count_; ++i) {
        if (i == current_) {
            InkBox box;
            box.color = argb(palette::orange);
            box.borderColor = kInk;
            box.radius = 3;
            box.borderWidth = 1.5;
            box.paint(p, QRectF(x, bottom - 18, 7, 18));
            x += 7 + 3;
        } else {
            // Ticks before the current one are dark and later ones pale. That also covers a
            // current of 0 or of count + 1, where no tick is highlighted.
            p.fillPath(RRect{QRectF(x, bottom - 10, 4, 10), 2}.path(), i < current_ ? kInk : argb(palette::line));
            x += 4 + 3;
        }
    }
}

// ---- CellBody ----------------------------------------------------------------

CellBody::CellBody(QWidget* parent) : QWidget(parent), swap_([this] { update(); })
{
    // Lets taps and hover through to the DayCell that holds this body.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    swap_.jumpTo(1);
}

// A new swap key starts the wave even if the content is the same, unlike DayCell::set, which also
// asks for a different chip. The first call shows its content at once, because no key is stored
// yet.
void CellBody::set(const WideCell& cell, int swapKey)
{
    if (swapKey_ >= 0 && swapKey != swapKey_ && !reducedMotion()) {
        // Must come before cell_ is overwritten. If a swap is still running, the cell it was
        // bringing in becomes the outgoing one.
        old_ = cell_;
        hasOld_ = true;
        swap_.jumpTo(0);
        swap_.animateTo(1, kSwapMs, linearCurve());
    } else if (!swap_.running()) {
        hasOld_ = false;
    }
    swapKey_ = swapKey;
    // Placed after the swap handling, so an equal cell under a new key still animates; the running
    // swap asks for its own repaints.
    if (cell == cell_) return;
    cell_ = cell;
    update();
}

// Uses the same limit as paintBody, so it reports the number of dots that are drawn.
int CellBody::dotsShown() const { return qMin<int>(int(cell_.dots.size()), dotsThatFit(width())); }

// Stacks from the bottom where something must stand on the lower edge, such as the bar, tag or
// dots, and from the top for text. Text gets at most two lines.
void CellBody::paintBody(QPainter& p, const WideCell& c, const QRectF& box)
{
    switch (c.body) {
    case WideCell::Body::none: return;
    case WideCell::Body::food: {
        const QRectF bar(box.left(), box.bottom() - 7, box.width(), 7);
        TextStyle st = microStyle(kInk);
        st.size = 16;
        st.weight = 800;
        st.height = 1.1;
        // The number's line ends 6 px above the bar.
        const QRectF line(box.left(), bar.top() - 6 - st.lineHeight(), box.width(), st.lineHeight());
        paintText(p, line, number(c.kcal) + QStringLiteral(" kcal"), st, Qt::AlignLeft | Qt::AlignVCenter, Fit::shrink);
        p.setPen(QPen(kInk, 1.5));
        p.setBrush(QColor(0xD6, 0xF7, 0xE5));
        p.drawRoundedRect(bar.adjusted(0.75, 0.75, -0.75, -0.75), 6, 6);
        if (c.fill > 0) {
            p.save();
            QPainterPath clip;
            // The fill is a plain rectangle, and this clip rounds its ends and keeps it off the
            // bar's 1.5 px outline.
            clip.addRoundedRect(bar.adjusted(1.5, 1.5, -1.5, -1.5), 4.5, 4.5);
            p.setClipPath(clip);
            const QColor fill = c.band == KcalBand::over   ? QColor(0xFF, 0x8F, 0x7A)
                                : c.band == KcalBand::near ? QColor(0x3F, 0xBF, 0x7F)
                                                           : QColor(0xB8, 0xEC, 0xD0);
            // Measured over the full bar: a fill of 0.5 in a bar of 100 px covers 50 px. The model
            // has already capped fill at 1, so a day over the goal shows a full bar and differs by
            // colour.
            p.fillRect(QRectF(bar.left(), bar.top(), bar.width() * c.fill, bar.height()), fill);
            p.restore();
        }
        return;
    }
    case WideCell::Body::rest: {
        const TextStyle st = cellTextStyle(argb(palette::dim), 400);
        paintText(p, QRectF(box.left(), box.top(), box.width(), 2 * st.lineHeight()), c.text, st,
                  Qt::AlignLeft | Qt::AlignTop, Fit::wrap, 2);
        return;
    }
    case WideCell::Body::session: {
        const TextStyle st = cellTextStyle(kNight, 800);
        paintText(p, QRectF(box.left(), box.top(), box.width(), 2 * st.lineHeight()), c.text, st,
                  Qt::AlignLeft | Qt::AlignTop, Fit::wrap, 2);
        const TextStyle tag = t(12, 800, kInk);
        const QSizeF m = measureText(c.tag, tag);
        // The text gets 9 px at the left and right, 18 px in all. When the cell is narrower than
        // that, the tag stops at the cell's width and its text shrinks.
        const QRectF r(box.left(), box.bottom() - m.height() - 6, qMin(box.width(), m.width() + 18), m.height() + 6);
        p.setPen(Qt::NoPen);
        p.setBrush(argb(palette::peach));
        p.drawRoundedRect(r, 10, 10);
        paintText(p, r.adjusted(9, 3, -9, -3), c.tag, tag, Qt::AlignCenter, Fit::shrink);
        return;
    }
    case WideCell::Body::todos: {
        if (!c.text.isEmpty()) {
            const TextStyle st = cellTextStyle(kNight, 400);
            paintText(p, QRectF(box.left(), box.top(), box.width(), 2 * st.lineHeight()), c.text, st,
                      Qt::AlignLeft | Qt::AlignTop, Fit::wrap, 2);
        }
        // In a box 81 px wide, (81 + 3) / 12 allows 7 dots, so of ten to-dos the first seven are
        // drawn.
        const int n = qMin<int>(int(c.dots.size()), dotsThatFit(box.width()));
        if (n <= 0) return;
        const int perLine = qMax(1, int((box.width() + 3) / 12));
        const int lines = (n + perLine - 1) / perLine;
        const qreal top = box.bottom() - lines * 9 - (lines - 1) * 3;
        p.setPen(QPen(kInk, 1.5));
        for (int i = 0; i < n; ++i) {
            const QRectF dot(box.left() + (i % perLine) * 12, top + (i / perLine) * 12, 9, 9);
            p.setBrush(c.dots[i] ? argb(palette::violet) : QColor(Qt::white));
            p.drawEllipse(dot.adjusted(0.75, 0.75, -0.75, -0.75));
        }
        return;
    }
    }
}

// A settled body is painted directly. During a swap the old body leaves first and the new one
// follows, as the badge does in DayCell.
void CellBody::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    if (!swap_.running()) {
        paintBody(p, cell_, box);
        return;
    }
    static const Curve out = easing(QEasingCurve::OutCubic);
    static const Curve in = easing(QEasingCurve::OutBack);
    const qreal at = swap_.value();
    // Read from the new cell for both bodies, so the old one is gone just as the new one appears.
    // At a stagger of 1 the change falls at 0.65 and the new body settles at the end of the swap.
    const qreal x = 0.35 * cell_.stagger;
    // Scales about the middle of the box. v can exceed 1 when the new body overshoots, hence the
    // clamp on the opacity alone.
    auto scaled = [&](const WideCell& c, qreal v) {
        if (v <= 0) return;
        p.save();
        p.setOpacity(clamp01(v));
        p.translate(box.center());
        p.scale(v, v);
        p.translate(-box.center());
        paintBody(p, c, box);
        p.restore();
    };
    if (hasOld_) scaled(old_, out(clamp01(((1 - at) - (0.7 - x)) / 0.3)));
    scaled(cell_, in(clamp01((at - (0.3 + x)) / 0.35)));
}

// ---- WideGrid ----------------------------------------------------------------

WideGrid::WideGrid(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Five rows take 17 + 5 × 122 + 4 = 631 px. place() puts the last of them at 25 + 4 × 122 = 513
// with a height of 118, which ends at the same 631.
int WideGrid::heightFor(int rows) const { return qCeil(17 + rows * (8 + kRowHeight) + kCellDrop); }

QSize WideGrid::sizeHint() const { return QSize(7 * 100, heightFor(rows_)); }

// cells_ and bodies_ run in parallel: entry i of both belongs to place i, so they must grow and
// shrink together. Cells are kept by place when the month changes, and a new month under the same
// layer replaces the bodies without a wave.
void WideGrid::set(const QList<WideCell>& cells, int rows, Layer layer, std::function<void(QDate)> onPick)
{
    onPick_ = std::move(onPick);
    const bool grew = rows != rows_;
    rows_ = rows;
    while (cells_.size() < cells.size()) {
        auto* c = new DayCell(this);
        auto* b = new CellBody;
        // Passes the body to the cell, which becomes its parent. The new cell starts large and
        // without a badge, so a badge set further down already pops in with the swap.
        c->setLarge(false, false, b);
        c->show();
        cells_.append(c);
        bodies_.append(b);
    }
    while (cells_.size() > cells.size()) {
        delete cells_.takeLast();
        // Only drops the pointer, since deleting the cell has already deleted the body as its
        // child.
        bodies_.removeLast();
    }
    for (qsizetype i = 0; i < cells.size(); ++i) {
        const WideCell& w = cells[i];
        // The chip is left at its default, as the large look shows its content through the body
        // instead.
        GridCell g;
        g.date = w.date;
        g.outside = w.outside;
        g.today = w.today;
        g.selected = w.selected;
        g.stagger = w.stagger;
        cells_[i]->set(g, int(layer));
        cells_[i]->setLarge(w.badge, w.planned, bodies_[i]);
        bodies_[i]->set(w, int(layer));
        // Assistive tools hear the day with what its cell shows.
        QStringList name{dayMonthShort(w.date)};
        if (w.body == WideCell::Body::food) name << number(w.kcal) + QStringLiteral(" kcal");
        if (!w.text.isEmpty()) name << w.text;
        if (!w.tag.isEmpty()) name << w.tag;
        if (!w.dots.isEmpty())
            name << QString::number(w.dots.count(true)) + QLatin1Char('/') + QString::number(w.dots.size());
        // Must follow DayCell::set, which sets a name of its own made of date and chip.
        cells_[i]->setName(name.join(QStringLiteral(", ")));
        const QDate date = w.date;
        cells_[i]->setOnTap([this, date] {
            if (onPick_) onPick_(date);
        });
    }
    // True for fewer rows as well as more. The height depends on the number of rows alone, so it
    // is fixed here and not on resize.
    if (grew) {
        setFixedHeight(heightFor(rows_));
        updateGeometry();
    }
    // Needed even when the grid keeps its size, because cells made above have no geometry yet.
    place();
}

DayCell* WideGrid::cellOf(QDate date) const
{
    for (DayCell* c : cells_)
        if (c->cell().date == date) return c;
    return nullptr;
}

void WideGrid::resizeEvent(QResizeEvent*) { place(); }

void WideGrid::place()
{
    // Six gaps of 8 px part the columns: a width of 776 gives (776 - 48) / 7 = 104 px each.
    const qreal colW = (width() - 6 * 8) / 7.0;
    for (qsizetype i = 0; i < cells_.size(); ++i) {
        const int j = int(i / 7), k = int(i % 7);
        // The first row starts 8 px under the 17 px row of weekday names, and later rows follow at
        // steps of 122 px.
        cells_[i]->setGeometry(QRectF(k * (colW + 8), 17 + 8 + j * (kRowHeight + 8), colW, kRowHeight + kCellDrop).toRect());
    }
}

void WideGrid::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const qreal colW = (width() - 6 * 8) / 7.0;
    for (int k = 0; k < 7; ++k)
        paintText(p, QRectF(k * (colW + 8) + 6, 0, colW - 12, 17), weekdayShortName(k + 1).toUpper(),
                  t(13, 600, kMuted), Qt::AlignCenter, Fit::elide);
}

// ---- PeekCard ----------------------------------------------------------------

PeekCard::PeekCard(QWidget* parent) : Tappable(parent)
{
    QSizePolicy sp(QSizePolicy::Expanding, QSizePolicy::Fixed);
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
    setCursor(Qt::PointingHandCursor);
}

void PeekCard::set(const PeekModel& m)
{
    m_ = m;
    setName(m.eyebrow + QStringLiteral(", ") + m.dateText + QStringLiteral(", ") + m.first);
    updateGeometry();
    update();
}

// Measures with a null painter, through the same code that paints, so the height cannot drift from
// the drawing.
int PeekCard::heightForWidth(int w) const { return qCeil(draw(nullptr, w)); }

// Lays the card out at width and paints it when p is given; returns its height.
qreal PeekCard::draw(QPainter* p, qreal width) const
{
    const qreal pad = 20, drop = 6;
    // Keeps at least 20 px for text on a very narrow card, so the widths worked out below start
    // from a positive number.
    const qreal left = pad, inner = qMax<qreal>(20, width - 2 * pad);
    qreal y = pad;
    // Draws one line at the current y and leaves y alone; the caller moves on by the style's line
    // height.
    auto text = [&](const QString& s, const TextStyle& st, qreal x, qreal w, Fit fit = Fit::elide,
                    Qt::Alignment al = Qt::AlignLeft | Qt::AlignVCenter) {
        if (p) paintText(*p, QRectF(x, y, w, st.lineHeight()), s, st, al, fit);
    };
    const TextStyle eyebrow = eyebrowStyle();
    text(m_.eyebrow, eyebrow, left, inner);
    y += eyebrow.lineHeight();
    TextStyle date = t(44, 800);
    date.height = 1.05;
    text(m_.dateText, date, left, inner, Fit::shrink);
    y += date.lineHeight();
    const TextStyle count = t(15, 600, m_.firstColor);

    switch (m_.layer) {
    case Layer::food: {
        y += 6;
        text(m_.first, count, left, inner);
        y += count.lineHeight();
        const TextStyle names = t(16, 400, kInk);
        const TextStyle kcalBold = t(12, 800, kInk), kcalUnit = t(12, 600, kInk);
        for (qsizetype i = 0; i < m_.meals.size(); ++i) {
            const PeekMeal& meal = m_.meals[i];
            y += i == 0 ? 16 : 8;
            const QString num = QString::number(meal.kcal), unit = QStringLiteral(" kcal");
            // Text plus 8 px of padding at both ends and 1 px to spare. The number and the unit
            // are measured apart because their weights differ.
            const qreal tagW = measureText(num, kcalBold).width() + measureText(unit, kcalUnit).width() + 16 + 1;
            const qreal rowH = qMax<qreal>(20, names.lineHeight());
            if (p) {
                p->save();
                p->setRenderHint(QPainter::Antialiasing);
                const QRectF dot(left, y, 20, 20);
                p->setPen(QPen(kInk, 1.5));
                p->setBrush(mealColor(meal.key));
                p->drawRoundedRect(dot.adjusted(0.75, 0.75, -0.75, -0.75), 6, 6);
                TextStyle letter = t(11, 800, kInk);
                letter.height = 1.0;
                paintText(*p, dot, firstGrapheme(mealName(meal.key)), letter, Qt::AlignCenter);
                // What is left after the 20 px dot, the tag and a 10 px gap on either side of the
                // names. With 260 px inside and a tag of 60 px, 160 remain.
                const qreal nameW = qMax<qreal>(0, inner - 20 - 10 - 10 - tagW);
                paintText(*p, QRectF(left + 30, y, nameW, names.lineHeight()), meal.names, names,
                          Qt::AlignLeft | Qt::AlignVCenter, Fit::elide);
                const qreal tagH = kcalBold.lineHeight() + 2;
                const QRectF tag(left + inner - tagW, y + (rowH - tagH) / 2 - 2, tagW, tagH);
                p->setBrush(Qt::white);
                p->drawRoundedRect(tag.adjusted(0.75, 0.75, -0.75, -0.75), 8, 8);
                const qreal numW = measureText(num, kcalBold).width();
                paintText(*p, QRectF(tag.left() + 8, tag.top() + 1, numW + 1, tag.height() - 2), num, kcalBold);
                paintText(*p, QRectF(tag.left() + 8 + numW, tag.top() + 1, tagW - 16 - numW + 1, tag.height() - 2), unit,
                          kcalUnit);
                p->restore();
            }
            // Outside the painter test, so the row counts when the card is only measured.
            y += rowH;
        }
        break;
    }
    case Layer::training: {
        y += 6;
        text(m_.first, count, left, inner);
        y += count.lineHeight();
        // A rest day or a day without training ends after its first line.
        if (!m_.session) break;
        y += 14;
        const TextStyle kind = t(18, 800, kInk);
        text(m_.kind, kind, left, inner);
        y += kind.lineHeight();
        const TextStyle name = t(16, 600, kInk);
        for (const PeekExercise& e : m_.exercises) {
            y += 8;
            const TextStyle sum = t(14, 800, e.allDone ? argb(palette::rust) : kMuted);
            // The summary is measured first and set against the right edge, and the name gets the
            // rest less a 10 px gap. Without a summary the name has the full width.
            const qreal sumW = e.summary.isEmpty() ? 0 : measureText(e.summary, sum).width() + 1;
            text(e.name, name, left, qMax<qreal>(0, inner - (sumW > 0 ? sumW + 10 : 0)));
            if (sumW > 0) text(e.summary, sum, left + inner - sumW, sumW, Fit::clip);
            y += name.lineHeight();
        }
        if (!m_.more.isEmpty()) {
            y += 8;
            const TextStyle more = t(14, 600, kMuted);
            text(m_.more, more, left, inner);
            y += more.lineHeight();
        }
        break;
    }
    case Layer::todos: {
        y += 6;
        // Without to-dos there is no bar, and the first line stands where the bar's row would.
        if (!m_.bar) {
            text(m_.first, count, left, inner);
            y += count.lineHeight();
            break;
        }
        const qreal rowH = qMax<qreal>(12, count.lineHeight());
        if (p) {
            p->save();
            p->setRenderHint(QPainter::Antialiasing);
            const QRectF bar(left, y + (rowH - 12) / 2, 72, 12);
            p->setPen(QPen(kInk, 2));
            p->setBrush(Qt::white);
            p->drawRoundedRect(bar.adjusted(1, 1, -1, -1), 8, 8);
            if (m_.fraction > 0) {
                // Inside the 2 px outline 68 of the 72 px remain, so a fraction of 0.5 fills 34
                // px.
                const QRectF in = bar.adjusted(2, 2, -2, -2);
                p->setPen(Qt::NoPen);
                p->setBrush(argb(palette::violet));
                p->drawRoundedRect(QRectF(in.left(), in.top(), in.width() * m_.fraction, in.height()), 6, 6);
            }
            p->restore();
            // Starts 10 px after the 72 px bar.
            paintText(*p, QRectF(left + 82, y, inner - 82, rowH), m_.first, t(15, 600, kVioletDark),
                      Qt::AlignLeft | Qt::AlignVCenter, Fit::elide);
        }
        y += rowH;
        const TextStyle name = t(16, 600, kInk);
        for (qsizetype i = 0; i < m_.groups.size(); ++i) {
            const PeekGroup& g = m_.groups[i];
            y += i == 0 ? 14 : 8;
            const QString n = QString::number(g.done) + QLatin1Char('/') + QString::number(g.total);
            const TextStyle cs = t(14, 800, g.done == g.total ? kVioletDark : kMuted);
            // A topic whose rows are notes alone has a total of 0 and shows no count, so its text
            // may use the full width.
            const qreal cw = g.total > 0 ? measureText(n, cs).width() + 1 : 0;
            text(g.text, name, left, qMax<qreal>(0, inner - (cw > 0 ? cw + 10 : 0)));
            if (cw > 0) text(n, cs, left + inner - cw, cw, Fit::clip);
            y += name.lineHeight();
        }
        break;
    }
    }
    // The drop is the room for the shadow; paintEvent takes the same 6 px off before it draws the
    // box.
    return y + pad + drop;
}

void PeekCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, 0, width(), height() - 6);
    inkBox(Qt::white, 26, 2, 6).paint(p, box);
    draw(&p, width());
    if (showsFocus()) paintFocusRing(p, RRect{box, 26}.path());
}

// ---- LayerStats --------------------------------------------------------------

class LayerStats::Column : public Tappable {
public:
    Column(LayerStats* owner, int index) : Tappable(owner), owner_(owner), index_(index) {}
    void set(const QString& caption, const QString& value, const QString& label, bool current)
    {
        caption_ = caption;
        value_ = value;
        label_ = label;
        current_ = current;
        setSelected(current);
        setName(caption + QStringLiteral(", ") + value + QStringLiteral(", ") + label);
        update();
    }
    QString value() const { return value_; }
    QString label() const { return label_; }

protected:
    void mousePressEvent(QMouseEvent* e) override
    {
        // The layer changes as the pointer goes down.
        if (e->button() != Qt::LeftButton) return Tappable::mousePressEvent(e);
        e->accept();
        tap();
    }
    // The left press has done its work already, so the release is accepted without reaching the
    // base class.
    void mouseReleaseEvent(QMouseEvent* e) override { e->accept(); }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Indexed by column, in the order to-dos, training, food.
        static const QColor own[3] = {QColor(0x4B, 0x2F, 0xD6), QColor(0x8A, 0x33, 0x00), QColor(0x0B, 0x5A, 0x35)};
        // The to-dos pill is violet and needs white text. The other two pills are light enough for
        // ink.
        const bool todosLit = current_ && index_ == 0;
        const QColor capColor = todosLit ? QColor(Qt::white) : current_ ? kInk : own[index_];
        const QColor valueColor = todosLit ? QColor(Qt::white) : kInk;
        const QColor labelColor = todosLit ? QColor(Qt::white) : current_ ? kInk : kMuted;
        // These insets, 7 px above and 8 px below, are counted again in LayerStats::sizeHint.
        const QRectF in = QRectF(rect()).adjusted(10, 7, -6, -8);
        qreal y = in.top();
        TextStyle cap = t(12, 800, capColor);
        cap.letterSpacing = 0.8;
        paintText(p, QRectF(in.left(), y, in.width(), cap.lineHeight()), caption_, cap, Qt::AlignLeft | Qt::AlignVCenter,
                  Fit::elide);
        y += cap.lineHeight();
        TextStyle val = t(20, 800, valueColor);
        val.height = 1.1;
        paintText(p, QRectF(in.left(), y, in.width(), val.lineHeight()), value_, val, Qt::AlignLeft | Qt::AlignVCenter,
                  Fit::elide);
        y += val.lineHeight();
        const TextStyle lab = t(13, 600, labelColor);
        paintText(p, QRectF(in.left(), y, in.width(), lab.lineHeight()), label_, lab, Qt::AlignLeft | Qt::AlignVCenter,
                  Fit::elide);
        if (showsFocus()) paintFocusRing(p, RRect{QRectF(rect()).adjusted(2, 2, -2, -2), 13}.path());
    }

private:
    LayerStats* owner_;
    int index_;
    QString caption_, value_, label_;
    bool current_ = false;
};

LayerStats::LayerStats(QWidget* parent)
    : QWidget(parent), slide_([this] { update(); }, 800, rollCurve(0.8, 0.1)), color_([this] { update(); }, 280)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    for (int i = 0; i < 3; ++i) {
        auto* c = new Column(this, i);
        c->setOnTap([this, i] {
            // The column's index is cast to a Layer, so columns, captions and fills must follow
            // the order of that enum.
            const Layer l = Layer(i);
            // Only a real change is felt, but the callback runs for a tap on the current layer
            // too. layer_ is not changed here: it follows when the owner calls set.
            if (l != layer_ && Haptics::enabled) Haptics::select();
            if (onChanged_) onChanged_(l);
        });
        columns_.append(c);
    }
}

void LayerStats::set(Layer layer, const QList<std::pair<QString, QString>>& items, std::function<void(Layer)> onChanged)
{
    layer_ = layer;
    onChanged_ = std::move(onChanged);
    const AppLocalizations& l = l10n();
    const QString caps[3] = {l.monthLayerTodos(), l.monthLayerTraining(), l.monthLayerFood()};
    // QList::value returns an empty pair past the end, so a shorter list leaves blank columns
    // instead of reading out of range.
    for (int i = 0; i < 3; ++i)
        columns_[i]->set(caps[i], items.value(i).first, items.value(i).second, int(layer) == i);
    update();
}

QWidget* LayerStats::column(int i) const { return columns_[i]; }

QSize LayerStats::sizeHint() const
{
    // One column's height: 7 px above, the caption, 22 px for the value (20 px at a line height of
    // 1.1), the label and 8 px below. The return adds 5 px of inset at top and bottom and 4 px of
    // shadow.
    const qreal h = 7 + t(12, 800).lineHeight() + 22 + t(13, 600).lineHeight() + 8;
    return QSize(320, qCeil(h + 10 + 4));
}

void LayerStats::resizeEvent(QResizeEvent*)
{
    // The same rectangle as in paintEvent, so the pill lines up with its column. At a width of 320
    // each column gets (320 - 10) / 3, about 103 px.
    const QRectF in = QRectF(0, 0, width(), height() - 4).adjusted(5, 5, -5, -5);
    const qreal w = in.width() / 3;
    for (int i = 0; i < 3; ++i) columns_[i]->setGeometry(QRectF(in.left() + i * w, in.top(), w, in.height()).toRect());
}

void LayerStats::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, 0, width(), height() - 4);
    inkBox(Qt::white, 18, 2, 4).paint(p, box);
    const QRectF in = box.adjusted(5, 5, -5, -5);
    static const QColor fills[3] = {QColor(0x6D, 0x4A, 0xFF), QColor(0xFF, 0x8A, 0x3D), QColor(0x8E, 0xE3, 0xB5)};
    // A position in columns: 0.5 is halfway from the first to the second. The current layer goes
    // in as the target on each paint.
    const qreal at = slide_.value(int(layer_));
    const qreal w = in.width() / 3;
    QPainterPath clip;
    clip.addRoundedRect(in, 13, 13);
    // Keeps the pill within the inner box at each position the slide takes.
    p.setClipPath(clip);
    p.setPen(Qt::NoPen);
    p.setBrush(color_.value(fills[int(layer_)]));
    p.drawRoundedRect(QRectF(in.left() + at * w, in.top(), w, in.height()), 13, 13);
}

// ---- MonthView ---------------------------------------------------------------

// The grid and the peek card: the card beside the grid from 760 px of page
// width, else under it; the wide grid when the grid has 760 px or more.
class MonthView::Body : public QWidget {
public:
    explicit Body(MonthView* owner) : QWidget(owner), owner_(owner)
    {
        QSizePolicy sp(QSizePolicy::Expanding, QSizePolicy::Fixed);
        sp.setHeightForWidth(true);
        setSizePolicy(sp);
    }
    struct Plan {
        bool beside = false;
        bool wide = false;
        QRect grid, peek;
        int height = 0;
    };
    // Works the layout out without touching a widget, so heightForWidth can try any width. It
    // relies on the row count and peek model set last.
    Plan plan(int W) const
    {
        Plan pl;
        const bool peek = owner_->peekShown_;
        pl.beside = peek && W >= kWideGridFrom;
        // A page of 1000 px leaves 1000 - 24 - 300 = 676 px beside the card and keeps the small
        // grid. The wide one comes in from 1084 px, or from 760 px when there is no card.
        const int gridW = pl.beside ? W - 24 - kPeekWidth : W;
        pl.wide = !owner_->compact_ && gridW >= kWideGridFrom;
        const int gridH = pl.wide ? owner_->wide_->heightFor(owner_->model_.rows) : owner_->small_->heightForWidth(gridW);
        pl.grid = QRect(0, 0, gridW, gridH);
        if (!peek) {
            pl.height = gridH;
            return pl;
        }
        const int peekW = pl.beside ? kPeekWidth : W;
        const int peekH = owner_->peek_->heightForWidth(peekW);
        if (pl.beside) {
            pl.peek = QRect(W - kPeekWidth, 0, kPeekWidth, peekH);
            pl.height = qMax(gridH, peekH);
        } else {
            pl.peek = QRect(0, gridH + 24, W, peekH);
            pl.height = gridH + 24 + peekH;
        }
        return pl;
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override { return plan(w).height; }
    QSize sizeHint() const override { return QSize(600, heightForWidth(600)); }
    void place()
    {
        const Plan pl = plan(width());
        const bool was = owner_->wideShown_;
        // Stored before apply() is called below. apply() comes back into place(), which then finds
        // no change and does not call apply() again.
        owner_->wideShown_ = pl.wide;
        // Both grids live on as children and are shown in turn, so switching keeps their cells.
        owner_->wide_->setVisible(pl.wide);
        owner_->small_->setVisible(!pl.wide);
        (pl.wide ? static_cast<QWidget*>(owner_->wide_) : owner_->small_)->setGeometry(pl.grid);
        owner_->peek_->setVisible(owner_->peekShown_);
        if (owner_->peekShown_) owner_->peek_->setGeometry(pl.peek);
        if (was != pl.wide) owner_->apply();
    }

protected:
    void resizeEvent(QResizeEvent*) override { place(); }

private:
    MonthView* owner_;
};

MonthView::MonthView(Store* store, Nav* nav, Settings* settings, bool peek, QWidget* parent)
    : QWidget(parent), store_(store), nav_(nav), settings_(settings), peekShown_(peek)
{
    QSizePolicy own(QSizePolicy::Expanding, QSizePolicy::Preferred);
    own.setHeightForWidth(true);
    setSizePolicy(own);

    // Wide header.
    sticker_ = new DateSticker(kirro::today(), 4, argb(palette::violet));
    title_ = new TitleSpansLabel(h1Style());
    ticks_ = new WideTicks;
    QWidget* row = subtitleRow(ticks_, Qt::AlignBottom, &subtitle_);
    // The middle action goes to today itself, while the outer two step a month through goMonth.
    pager_ = new Pager(QStringLiteral("month"), [this] { if (nav_) nav_->setDate(goMonth(nav_->date(), -1, kirro::today())); },
                       [this] { if (nav_) nav_->setDate(kirro::today()); },
                       [this] { if (nav_) nav_->setDate(goMonth(nav_->date(), 1, kirro::today())); });
    full_ = new PageHeader(sticker_, title_, {row}, {pager_}, this);

    // Compact header.
    auto* head = new QWidget;
    auto* h = new QHBoxLayout(head);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(10);
    compactTitle_ = new TitleSpansLabel(compactTitleStyle(), head);
    auto* icon = new StrokeIcon(QStringLiteral(R"(<path d="M3 17l6-6 4 4 8-8M15 7h6v6"/>)"), 18, 2.5, kInk);
    auto* iconBox = new IconBox(icon, QSize(40, 18));
    PressStyle ps;
    ps.radius = 12;
    ps.height = 40;
    ps.drop = 3;
    ps.lift = 1;
    auto* trends = new Press(iconBox, [this] { if (nav_) nav_->go(Screen::trends); }, ps, head);
    setSpokenName(trends, l10n().monthTrends());
    trends_ = trends;
    trends_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    h->addWidget(compactTitle_, 1, Qt::AlignTop);
    h->addWidget(trends_, 0, Qt::AlignTop);
    compactHeader_ = besideStatus(this, head);
    compactHeader_->setParent(this);


    // Totals: the wide switch and pills, or the compact columns.
    const LayerTotals totals = layerTotals(3, [this](const Layer& l) { onLayer(l); }, this);
    totals_ = totals.box;
    switch_ = totals.layerSwitch;
    pills_ = totals.pills;
    stats_ = new LayerStats(this);


    body_ = new Body(this);
    small_ = new MonthGridView(body_);
    wide_ = new WideGrid(body_);
    peek_ = new PeekCard(body_);
    peek_->setOnTap([this] {
        // model_ is read at the moment of the tap, so the page opens on the day the card shows
        // now. The current layer decides which screen that is.
        if (nav_) nav_->go(screenOf(nav_->layer()), model_.peek.date);
    });
    // The step count n goes to goMonth as the number of months.
    swipe_ = new SwipeStep(small_, [this](int n) {
        if (nav_) nav_->setDate(goMonth(nav_->date(), n, kirro::today()));
    }, false);

    refreshOnChanges(this, "month refresh", store, nav, settings, [this] { refresh(); });
    // From here on apply() may run. It touches nearly every part, and a layout pass during
    // construction could call it before those parts exist.
    built_ = true;
    arrange();
    refresh();
}

// Changes the layer through Nav on the current screen and passes no date. The widgets take the new
// layer later, when refresh() runs.
void MonthView::onLayer(Layer layer)
{
    if (nav_) nav_->go(nav_->screen(), std::nullopt, layer);
}

// Computes the model again when the page is shown, so today is read afresh.
void MonthView::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    refresh();
}

// Header, gap, totals, gap, grid and card: placed by hand so every part
// gets the height it asks for at the page's width.
int MonthView::place(int w, bool apply) const
{
    const bool compact = kirro::compact(this);
    const int gap = compact ? 16 : 24;
    QWidget* header = compact ? compactHeader_ : static_cast<QWidget*>(full_);
    QWidget* totals = compact ? static_cast<QWidget*>(stats_) : totals_;
    return stackParts({header, totals, body_}, w, gap, apply);
}

int MonthView::heightForWidth(int w) const { return place(w, false); }

QSize MonthView::sizeHint() const { return QSize(900, heightForWidth(900)); }

void MonthView::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    // Crossing between compact and full changes which parts show and whether the model needs wide
    // cells, so the model is built again and not just placed.
    if (kirro::compact(this) != compact_) {
        arrange();
        refresh();
    }
    place(width(), true);
}

// compact_ must be set first, as the lines below and Body::plan read it. Hidden parts keep old
// values until the refresh() that the callers run next.
void MonthView::arrange()
{
    compact_ = kirro::compact(this);
    full_->setVisible(!compact_);
    compactHeader_->setVisible(compact_);
    totals_->setVisible(!compact_);
    stats_->setVisible(compact_);
    swipe_->setEnabled(compact_);
}

void MonthView::refresh()
{
    if (!store_ || !nav_) return;
    const int goal = settings_ ? settings_->kcalGoal : 2200;
    // Wide cells are computed for the full layout even when Body shows the small grid. Widening
    // the page can then switch grids through apply() alone, without a new model.
    model_ = monthModel(*store_, nav_->date(), nav_->layer(), goal, kirro::today(), !compact_);
    apply();
}

void MonthView::apply()
{
    if (!built_) return;
    const MonthModel& m = model_;
    const MonthTotalTexts& x = m.texts;
    // Fills just the header and totals on show. After a change of layout the other set is filled
    // by the refresh that follows arrange().
    if (!compact_) {
        sticker_->set(m.today, 4, argb(palette::violet));
        title_->set(m.header.title);
        ticks_->set(m.header.days, m.header.current);
        subtitle_->setText(m.header.subtitle);
        switch_->setLayer(m.layer);
        const StatPillLook todo{Qt::white, kVioletDark, false, {}};
        const StatPillLook training{argb(palette::orange), kInk, false, {}};
        const StatPillLook food{QColor(0x8E, 0xE3, 0xB5), kInk, false, {}};
        // The pills stand in layer order: to-dos, training, food.
        pills_[0]->set(x.doneWide, l10n().monthDone(), todo);
        setSpokenName(pills_[0], x.doneSpoken);
        pills_[1]->set(x.trainedValue, x.trainedWide, training);
        pills_[2]->set(x.average, x.foodWide, food);
    } else {
        compactTitle_->set(m.header.title);
        stats_->set(m.layer,
                    {{x.doneCompact, l10n().monthDone()}, {x.trainedValue, x.trainedCompact}, {x.average, x.foodCompact}},
                    [this](Layer l) { onLayer(l); });
    }
    const QDate first(m.date.year(), m.date.month(), 1);
    auto pick = [this](QDate d) {
        if (nav_) nav_->setDate(d);
    };
    // Filled also when hidden, because Body::plan asks this grid for its height and that depends
    // on its rows.
    small_->set(monthGrid(*store_, first, m.date, m.layer, m.goal, m.today), m.layer, pick);
    // A compact page has no wide cells, and passing the empty list on would delete the cells of
    // the wide grid.
    if (!m.cells.isEmpty()) wide_->set(m.cells, m.rows, m.layer, pick);
    peek_->set(m.peek);
    // Comes after the grids and the card have their values, since their heights follow from them.
    body_->place();
    updateGeometry();
    // updateGeometry only tells the layout above. Placing here as well sets the parts right when
    // the page keeps its size, for example when a month with six rows follows one with five.
    place(width(), true);
}

} // namespace kirro
