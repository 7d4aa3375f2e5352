/*
 * Draws the year page: a header with a progress bar, the totals, twelve month cards and a legend.
 * YearView::refresh decides whether the year's figures must be gathered again, then apply pushes
 * them into the widgets and lays the page out. Each MonthCard turns its days into dots and keeps
 * one marked day, shared by mouse and keyboard; a click or key on it leaves through the callbacks
 * that apply set, which move the Nav. Heights are worked out by hand, from card to Cards to page,
 * so a taller card has to show up in heightForWidth.
 */
#include "views/year_view.h"

#include "views/calendar_page_view.h"
#include "base/clock.h"
#include "base/guard.h"
#include "kit/dash.h"
#include "kit/flow_layout_widget.h"
#include "kit/page_widget.h"
#include "kit/ui_widget.h"
#include "l10n/app_localizations.h"
#include "store/i18n.h"
#include "store/settings.h"
#include "store/store.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QtMath>

namespace kirro {

using namespace calendarcolors;

namespace {

// Seven columns and six rows of dots: 6 * 19 + 14 = 128 and 5 * 19 + 14 = 109. Six rows hold the
// longest case, a lead of 6 plus 31 days, which is 37 cells. Both follow from kDotStep and
// kDotSize and must change with them.
constexpr qreal kGridW = 128;
constexpr qreal kGridH = 109;
constexpr qreal kTilt = 3; // room around a card for its tilt
constexpr qreal kGap = 14;

TextStyle titleStyle(QColor c)
{
    return t(18, 800, c);
}

// One dot of the legend.
class DotIcon : public QWidget {
public:
    // 16 px leaves room for the tilted tile of Dot::hi, whose rounded corners reach about 7.6 px
    // from the centre.
    DotIcon(Dot dot, QWidget* parent) : QWidget(parent), dot_(dot) { setFixedSize(16, 16); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintDot(p, QPointF(8, 8), dot_);
    }

private:
    Dot dot_;
};

} // namespace

// Paints one dot centred on c, for the cards and the legend alike. The painter's pen, brush and
// transform are restored at the end, so a caller can paint dots in a loop without the tilt of one
// reaching the next.
void paintDot(QPainter& p, QPointF c, Dot dot)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    auto circle = [&](qreal size, QColor fill, std::optional<QColor> ring = std::nullopt) {
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawEllipse(c, size / 2, size / 2);
        if (ring) {
            p.setPen(QPen(*ring, 1.5));
            p.setBrush(Qt::NoBrush);
            // Half the pen width comes off the radius, so the ring's outer edge meets the edge of
            // the fill and the dot does not grow.
            const qreal r = size / 2 - 0.75;
            p.drawEllipse(c, r, r);
        }
    };
    const QRectF R(c.x() - 7, c.y() - 7, 14, 14);
    const QRectF R2 = R.adjusted(0.75, 0.75, -0.75, -0.75);
    switch (dot) {
    case Dot::none: circle(6, QColor(0xE4, 0xDF, 0xF5)); break;
    case Dot::l0: circle(6, QColor(0xCF, 0xC8, 0xEA)); break;
    case Dot::l1: circle(9, QColor(0xB4, 0xA4, 0xFF)); break;
    case Dot::l2: circle(12, QColor(0x8B, 0x6D, 0xFF)); break;
    case Dot::l3: circle(14, QColor(0x6D, 0x4A, 0xFF), kInk); break;
    case Dot::lo: circle(10, QColor(0xD6, 0xF7, 0xE5), QColor(0x3F, 0xBF, 0x7F)); break;
    case Dot::ok: circle(14, QColor(0x3F, 0xBF, 0x7F), kInk); break;
    case Dot::tr:
    case Dot::hi: {
        // Turns about the dot's own centre: without the shift there and back the tile would swing
        // around the painter's origin.
        if (dot == Dot::hi) {
            p.translate(c);
            p.rotate(12);
            p.translate(-c);
        }
        p.setPen(Qt::NoPen);
        p.setBrush(dot == Dot::tr ? QColor(0xFF, 0x8A, 0x3D) : QColor(0xFF, 0x8F, 0x7A));
        p.drawRoundedRect(R, 4, 4);
        p.setPen(QPen(kInk, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(R2, 4, 4);
        break;
    }
    // A rest day is only a dashed outline with no fill, which sets it apart from the solid tile of
    // a training day.
    case Dot::rs: {
        QPainterPath path;
        path.addRoundedRect(R2, 4, 4);
        strokeDashed(p, path, Dash{2.5, 2, 1.5, QColor(0x9C, 0x95, 0xB8)});
        break;
    }
    }
    p.restore();
}

// ---- YearBar -----------------------------------------------------------------

YearBar::YearBar(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    setFixedHeight(12);
}

void YearBar::set(double fraction)
{
    if (fraction == fraction_) return;
    fraction_ = fraction;
    // The spoken percentage is clamped just as the painted bar is, so a fraction of 1.2 reads as
    // 100%.
    setSpokenName(this, QString::number(qRound(qBound(0.0, fraction, 1.0) * 100)) + QLatin1Char('%'));
    update();
}

void YearBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The bar stops at 240 px however wide the widget gets, and shrinks with it below that.
    const QRectF box(0, 0, qMin(240, width()), 12);
    p.setPen(QPen(kInk, 2));
    p.setBrush(Qt::white);
    p.drawRoundedRect(box.adjusted(1, 1, -1, -1), 8, 8);
    const qreal f = qBound(0.0, fraction_, 1.0);
    if (f <= 0) return;
    const QRectF in = box.adjusted(2, 2, -2, -2);
    QPainterPath clip;
    clip.addRoundedRect(in, 6, 6);
    // Set before the translate, because the path is in widget coordinates. The rectangle clip
    // further down is intersected with it, so the fill keeps the rounded left end and is cut
    // straight at its right edge.
    p.setClipPath(clip);
    const qreal w = in.width() * f, h = in.height();
    p.translate(in.topLeft());
    p.setClipRect(QRectF(0, 0, w, h), Qt::IntersectClip);
    p.fillRect(QRectF(0, 0, w, h), kInk);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x3A, 0x35, 0x50));
    // Stripes lean at 45 degrees, moving h to the left over a height of h. A stripe 8.4852 px wide
    // along the edge is 6 px thick, and the pattern repeats every 16.9704 px. The loop runs on to
    // w + h because a stripe starting right of the fill still leans back into it.
    for (qreal a = -h; a < w + h; a += 16.9704) {
        const QPointF quad[4] = {{a + 8.4852, 0}, {a + 16.9704, 0}, {a + 16.9704 - h, h}, {a + 8.4852 - h, h}};
        p.drawPolygon(quad, 4);
    }
}

// ---- MonthCard ---------------------------------------------------------------

MonthCard::MonthCard(QWidget* parent) : Tappable(parent)
{
    // Without tracking, Qt reports moves only while a button is held, and the hover line would not
    // follow the pointer.
    setMouseTracking(true);
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Fixed);
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
    // Serves what the base class handles; left clicks are dealt with in mouseReleaseEvent, which
    // has to tell the title from the dots.
    setOnTap([this] {
        if (onMonth_) onMonth_();
    });
}

void MonthCard::setActions(std::function<void()> onMonth, std::function<void(QDate)> onDay)
{
    onMonth_ = std::move(onMonth);
    onDay_ = std::move(onDay);
}

// Works out the new dots and count first and repaints only when something shown or stored differs.
// The year is not compared by itself, since the dates inside days already carry it. The dots
// depend on today, so a new date can change a card even when its days are the same.
void MonthCard::set(const QList<YearDay>& days, int year, int month, Layer layer, QDate today, int kcalGoal, bool current)
{
    QList<Dot> dots;
    dots.reserve(days.size());
    for (const YearDay& d : days) dots.append(dotOf(d, layer, today, kcalGoal));
    // Qt numbers Monday 1 to Sunday 7, so lead is the count of empty cells before the 1st, 0 to 6:
    // a month starting on a Wednesday gets 2.
    const int lead = QDate(year, month, 1).dayOfWeek() - 1;
    const QString count = monthCount(days, layer);
    const bool same = dots == dots_ && lead == lead_ && current == current_ && month == month_ && count == count_ &&
                      days == days_;
    days_ = days;
    month_ = month;
    if (same) return;
    dots_ = dots;
    lead_ = lead;
    count_ = count;
    current_ = current;
    // A mark can outlive its day: index 28 is valid in a February of 29 days but not in one of 28.
    if (hovered_ && *hovered_ >= days_.size()) hovered_.reset();
    setName(monthShortName(month) + (count.isEmpty() ? QString() : QStringLiteral(", ") + count));
    update();
}

// The width plays no part, so callers may pass 0. The fixed parts add up to 160 px, the title's
// line height comes on top, and the 5 is the deeper of the two drop sizes, so the current month's
// card is as tall as the others.
int MonthCard::heightForWidth(int) const
{
    return qCeil(kTilt + 14 + titleStyle(kInk).lineHeight() + 10 + kGridH + 16 + 5 + kTilt);
}

// Turns the current month's card by one degree about its centre; the others get the identity.
// Painting and hit testing both go through it, so a click lands on what is seen.
QTransform MonthCard::transform() const
{
    QTransform tr;
    if (!current_) return tr;
    const QPointF c = QRectF(rect()).center();
    tr.translate(c.x(), c.y());
    tr.rotate(-1);
    tr.translate(-c.x(), -c.y());
    return tr;
}

// From widget coordinates to the untilted card, where titleRect and gridOrigin are defined. Mouse
// positions must pass through here before they are compared with either.
QPointF MonthCard::toCard(QPointF pos) const { return transform().inverted().map(pos); }
QPointF MonthCard::fromCard(QPointF pos) const { return transform().map(pos); }

QRectF MonthCard::titleRect() const
{
    return QRectF(kTilt + 16, kTilt + 14, width() - 2 * kTilt - 32, titleStyle(kInk).lineHeight());
}

QPointF MonthCard::gridOrigin() const { return QPointF(kTilt + 16, titleRect().bottom() + 10); }

QString MonthCard::line() const
{
    if (hovered_ && *hovered_ < days_.size()) return dayAbout(days_[*hovered_]);
    return count_;
}

// Leaves out the kTilt margin, so the empty room around the card does not react.
bool MonthCard::hit(QPointF p) const
{
    const QPointF c = toCard(p);
    return QRectF(rect()).adjusted(kTilt, kTilt, -kTilt, -kTilt).contains(c);
}

// The one place that changes the mark, the title highlight and the cursor, so the three stay in
// step. Returning early on equal values avoids a repaint for each mouse move within one dot.
void MonthCard::setHover(std::optional<int> hovered, bool title)
{
    if (hovered == hovered_ && title == titleHover_) return;
    hovered_ = hovered;
    titleHover_ = title;
    if (hovered_ || titleHover_) setCursor(Qt::PointingHandCursor);
    else unsetCursor();
    update();
}

void MonthCard::mouseMoveEvent(QMouseEvent* e)
{
    const QPointF c = toCard(e->position());
    const bool title = titleRect().contains(c);
    const QPointF g = c - gridOrigin();
    std::optional<int> over;
    // Over a gutter or an empty cell dayAt gives nothing, which also clears a day marked with the
    // arrow keys.
    if (g.x() >= 0 && g.y() >= 0 && g.x() < kGridW && g.y() < kGridH) over = dayAt(g, lead_, int(days_.size()));
    setHover(over, title);
    Tappable::mouseMoveEvent(e);
}

// Arrow keys walk the dots, Escape drops the mark, and Return or Space opens the marked day. With
// no day marked, Escape, Return and Space go on to the base class.
void MonthCard::keyPressEvent(QKeyEvent* e)
{
    const int n = int(days_.size());
    int step = 0;
    switch (e->key()) {
    case Qt::Key_Left: step = -1; break;
    case Qt::Key_Right: step = 1; break;
    case Qt::Key_Up: step = -7; break;
    case Qt::Key_Down: step = 7; break;
    case Qt::Key_Escape:
        if (hovered_) {
            setHover(std::nullopt, false);
            return;
        }
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (hovered_ && e->modifiers() == Qt::NoModifier) {
            if (onDay_) onDay_(days_[*hovered_].date);
            return;
        }
        break;
    default: break;
    }
    if (step == 0 || n == 0 || e->modifiers() != Qt::NoModifier) return Tappable::keyPressEvent(e);
    // The first arrow key marks the 1st whatever its direction. Later steps stop at the ends: Up
    // from index 3 gives -4, held at 0.
    const int at = hovered_ ? qBound(0, *hovered_ + step, n - 1) : 0;
    setHover(at, false);
    // Has to follow setHover, because line() reads the new mark.
    setAccessibleDescription(line());
}

void MonthCard::focusOutEvent(QFocusEvent* e)
{
    setHover(std::nullopt, false);
    Tappable::focusOutEvent(e);
}

void MonthCard::leaveEvent(QEvent* e)
{
    setHover(std::nullopt, false);
    Tappable::leaveEvent(e);
}

void MonthCard::mouseReleaseEvent(QMouseEvent* e)
{
    // Left releases are handled here in full and not passed on, so the base class does not add a
    // tap of its own. A release outside the title and the dots does nothing.
    if (e->button() != Qt::LeftButton) return Tappable::mouseReleaseEvent(e);
    const QPointF c = toCard(e->position());
    e->accept();
    if (titleRect().contains(c)) {
        if (onMonth_) onMonth_();
        return;
    }
    const QPointF g = c - gridOrigin();
    if (g.x() < 0 || g.y() < 0 || g.x() >= kGridW || g.y() >= kGridH) return;
    if (const std::optional<int> i = dayAt(g, lead_, int(days_.size())); i && onDay_) onDay_(days_[*i].date);
}

void MonthCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Everything below is laid out as if the card were upright; the transform tilts it, focus ring
    // included.
    p.setTransform(transform());
    const qreal drop = current_ ? 5 : 3;
    const QRectF box = QRectF(rect()).adjusted(kTilt, kTilt, -kTilt, -kTilt - 5 + (5 - drop));
    const QRectF face(box.left(), box.top(), box.width(), box.height() - drop);
    inkBox(current_ ? QColor(0xFF, 0xF3, 0xA8) : QColor(Qt::white), 22, current_ ? 2.5 : 2, drop).paint(p, face);

    const QRectF title = titleRect();
    const TextStyle ts = titleStyle(titleHover_ ? kVioletDark : kInk);
    const QString name = monthShortName(month_);
    const qreal nameW = measureText(name, ts).width() + 1;
    paintText(p, QRectF(title.left(), title.top(), nameW, title.height()), name, ts);
    const bool hovering = hovered_.has_value();
    const TextStyle ls = t(13, 600, hovering ? kInk : titleHover_ ? kVioletDark : kMuted);
    // Both on one baseline.
    const qreal base = ts.baseline(title.top());
    const qreal top = base - (ls.baseline(0));
    // The line gets what the name leaves, less an 8 px gap, and is elided there. The floor of 0
    // keeps a very narrow card from producing a negative width.
    paintText(p, QRectF(title.left() + nameW + 8, top, qMax<qreal>(0, title.width() - nameW - 8), ls.lineHeight()), line(),
              ls, Qt::AlignRight | Qt::AlignVCenter, Fit::elide);

    const QPointF g = gridOrigin();
    for (qsizetype i = 0; i < dots_.size(); ++i) {
        // The same grid that dayAt reads back: with lead 2, index 7 is cell 9, so column 2, row 1,
        // offset (38, 19) and dot centre (45, 26). A change here needs one there.
        const int at = lead_ + int(i);
        const QPointF cell(g.x() + (at % 7) * kDotStep, g.y() + (at / 7) * kDotStep);
        paintDot(p, cell + QPointF(7, 7), dots_[i]);
        if (hovered_ && *hovered_ == i) {
            p.setPen(QPen(kInk, 2));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(cell.x() - 1, cell.y() - 1, 16, 16), 5, 5);
        }
    }
    if (showsFocus()) paintFocusRing(p, RRect{face, 22}.path());
}

// ---- YearView ----------------------------------------------------------------

// The twelve cards in 4, 3 or 2 columns by the width they have.
class YearView::Cards : public QWidget {
public:
    explicit Cards(YearView* owner) : QWidget(owner), owner_(owner)
    {
        QSizePolicy sp(QSizePolicy::Expanding, QSizePolicy::Fixed);
        sp.setHeightForWidth(true);
        setSizePolicy(sp);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override
    {
        const int cols = yearColumns(w);
        // Rounds up, so a part-filled row still counts: 4, 3 and 2 columns give 3, 4 and 6 rows.
        const int rows = (12 + cols - 1) / cols;
        // The cards share one height, so the first speaks for all; 180 serves while none exist
        // yet.
        const int cardH = owner_->cards_.isEmpty() ? 180 : owner_->cards_[0]->heightForWidth(0);
        return rows * cardH + (rows - 1) * int(kGap);
    }
    QSize sizeHint() const override { return QSize(820, heightForWidth(820)); }
    void place()
    {
        const int cols = yearColumns(width());
        owner_->columns_ = cols;
        // Each card's box keeps kTilt px around it for the tilt; the boxes
        // stand kGap apart.
        const qreal w = (width() - (cols - 1) * kGap) / cols;
        for (int i = 0; i < owner_->cards_.size(); ++i) {
            MonthCard* c = owner_->cards_[i];
            const int h = c->heightForWidth(0);
            const qreal x = (i % cols) * (w + kGap), y = (i / cols) * (h + kGap);
            // Only the sides are widened here, since h already includes the tilt room above and
            // below. At 820 px, four columns give w = (820 - 42) / 4 = 194.5.
            c->setGeometry(QRectF(x - kTilt, y - kTilt, w + 2 * kTilt, h).toRect());
        }
    }

protected:
    void resizeEvent(QResizeEvent*) override { place(); }

private:
    YearView* owner_;
};

YearView::YearView(Store* store, Nav* nav, Settings* settings, QWidget* parent)
    : QWidget(parent), store_(store), nav_(nav), settings_(settings)
{
    QSizePolicy own(QSizePolicy::Expanding, QSizePolicy::Preferred);
    own.setHeightForWidth(true);
    setSizePolicy(own);

    sticker_ = new DateSticker(kirro::today(), -3, argb(palette::violet));
    title_ = new TextLabel({}, h1Style());
    title_->setFit(Fit::shrink);
    bar_ = new YearBar;
    QWidget* row = subtitleRow(bar_, Qt::AlignVCenter, &dayOf_);
    auto step = [this](int delta) {
        if (!nav_) return;
        const QDate d = nav_->date();
        // Goes to the 1st of the same month, because the same day may not exist in the other year:
        // 29 February 2024 moves to 1 February 2025.
        nav_->setDate(QDate(d.year() + delta, d.month(), 1));
    };
    // step is copied into the callbacks, as it is a local that ends with the constructor while the
    // pager lives on.
    pager_ = new Pager(QStringLiteral("year"), [step] { step(-1); }, [this] { if (nav_) nav_->today(); },
                       [step] { step(1); });
    header_ = new PageHeader(sticker_, title_, {row}, {pager_}, this);

    const LayerTotals totals =
        layerTotals(4, [this](const Layer& l) { if (nav_) nav_->go(Screen::year, std::nullopt, l); }, this);
    totals_ = totals.box;
    switch_ = totals.layerSwitch;
    pills_ = totals.pills;

    cardsBox_ = new Cards(this);
    for (int m = 1; m <= 12; ++m) {
        auto* card = new MonthCard(cardsBox_);
        // Appended in month order; apply finds a month's card at m - 1.
        cards_.append(card);
    }

    legend_ = new QWidget(this);
    legendFlow_ = new FlowLayout(legend_, 18, 8);
    legendFlow_->setLineAlignment(Qt::AlignVCenter);
    QSizePolicy hfw(QSizePolicy::Preferred, QSizePolicy::Preferred);
    hfw.setHeightForWidth(true);
    legend_->setSizePolicy(hfw);

    // The first callback reuses the figures at hand, the second drops them first and so forces a
    // new pass over the year.
    refreshOnChanges(this, "year refresh", store, nav, settings, [this] { refresh(); }, [this] {
        statsValid_ = false;
        refresh();
    });
    refresh();
}

// Header, totals, cards and legend, 24 px apart: placed by hand so every
// part gets the height it asks for at the page's width.
int YearView::place(int w, bool apply) const
{
    return stackParts({header_, totals_, cardsBox_, legend_}, w, 24, apply);
}

int YearView::heightForWidth(int w) const { return place(w, false); }

QSize YearView::sizeHint() const { return QSize(900, heightForWidth(900)); }

void YearView::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    place(width(), true);
}

void YearView::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // Another page may have changed the journal while this one was hidden.
    statsValid_ = false;
    refresh();
}

void YearView::refresh()
{
    if (!store_ || !nav_) return;
    const int goal = effectiveKcalGoal(settings_ ? settings_->kcalGoal : 2200);
    const int year = nav_->date().year();
    // The figures depend on the year and the goal but not on the layer, so switching layers
    // repaints from the same stats. A changed journal is not visible in these tests; whoever
    // learns of it must clear statsValid_.
    if (!statsValid_ || stats_.year != year || stats_.kcalGoal != goal) {
        stats_ = yearStats(*store_, year, goal);
        statsValid_ = true;
    }
    apply();
}

// Called by refresh once nav_ is known to be set and stats_ is current; it checks neither itself.
void YearView::apply()
{
    const QDate today = kirro::today();
    const Layer layer = nav_->layer();
    const int year = stats_.year;
    const int n = QDate(year, 1, 1).daysInYear();
    const int d = yearDaysPassed(year, today);
    sticker_->set(today, -3, argb(palette::violet));
    title_->setText(QString::number(year));
    bar_->set(double(d) / double(n));
    dayOf_->setText(l10n().yearDayOf(d, n));
    // The text keeps its room; the bar gives way on narrow pages.
    dayOf_->setMinimumWidth(dayOf_->sizeHint().width());
    switch_->setLayer(layer);
    const QList<YearPill> pills = yearPills(stats_, layer);
    // Counts on four entries both in pills and in pills_, the number asked of layerTotals in the
    // constructor.
    for (int i = 0; i < 4; ++i) {
        const YearPill& y = pills[i];
        pills_[i]->set(y.value, y.label, StatPillLook{y.fill, y.valueColor, false, y.labelColor});
    }
    for (int m = 1; m <= 12; ++m) {
        MonthCard* card = cards_[m - 1];
        const bool current = year == today.year() && m == today.month();
        card->set(stats_.months[m - 1], year, m, layer, today, stats_.kcalGoal, current);
        // Set again on each pass because the callbacks capture the year and the layer. A day opens
        // the screen that belongs to the layer, the title opens the month.
        card->setActions([this, year, m] { if (nav_) nav_->go(Screen::month, QDate(year, m, 1)); },
                         [this, layer](QDate date) { if (nav_) nav_->go(screenOf(layer), date); });
    }
    // The legend depends on the layer alone, so it is rebuilt only when that changes and not on
    // each refresh.
    if (!legendBuilt_ || legendLayer_ != layer) {
        for (QWidget* w : legendItems_) w->deleteLater();
        legendItems_.clear();
        const TextStyle st = t(14, 600, kMuted);
        for (const auto& [dot, label] : legendOf(layer)) {
            auto* entry = new QWidget(legend_);
            auto* l = new QHBoxLayout(entry);
            l->setContentsMargins(0, 0, 0, 0);
            l->setSpacing(5);
            l->addWidget(new DotIcon(dot, entry));
            l->addWidget(new TextLabel(label, st, entry));
            legendFlow_->addWidget(entry);
            legendItems_.append(entry);
        }
        auto* hint = new TextLabel(legendHint(layer), st, legend_);
        legendFlow_->addWidget(hint);
        legendItems_.append(hint);
        legendBuilt_ = true;
        legendLayer_ = layer;
    }
    // New texts can change the heights without any resize event, so the cards and the parts are
    // placed again here, and updateGeometry tells the parent layout to ask for the height anew.
    cardsBox_->place();
    updateGeometry();
    place(width(), true);
}

} // namespace kirro
