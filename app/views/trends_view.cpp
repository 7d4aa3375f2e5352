#include "views/trends_view.h"

#include "base/clock.h"
#include "base/guard.h"
#include "kit/dash.h"
#include "kit/flow_layout_widget.h"
#include "kit/fold_widget.h"
#include "kit/page_widget.h"
#include "kit/ui.h"
#include "kit/ui_widget.h"
#include "l10n/app_localizations.h"
#include "store/i18n.h"
#include "store/journal.h"
#include "store/nav.h"
#include "store/settings.h"
#include "store/store.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QBoxLayout>
#include <QPainter>
#include <QResizeEvent>
#include <QtMath>
#include <algorithm>
#include <tuple>

namespace kirro {

namespace {

constexpr int kWeeks = 12;
const QColor kDarkViolet = argb(palette::deepViolet);
const QColor kDashedLine(0xB7, 0xAE, 0xDB);

QColor withAlpha(QColor c, qreal a)
{
    c.setAlphaF(a);
    return c;
}

qreal weekGap(bool compact) { return compact ? 4 : 10; }

TextStyle weekLabelStyle(bool compact)
{
    return compact ? t(11, 800, argb(palette::muted)) : t(12, 600, argb(palette::muted));
}

QList<WeekTexts::Cell> weekLabels(const QList<TrendWeek>& weeks, bool compact)
{
    QList<WeekTexts::Cell> out;
    for (const TrendWeek& w : weeks) {
        const int n = WeekId::of(w.monday).week;
        out << WeekTexts::Cell{compact ? QString::number(n) : l10n().trendsWeekNum(n), argb(palette::muted)};
    }
    return out;
}

// The soft yellow fill behind the last week's column.
void paintNowShade(QPainter& p, const QRectF& column)
{
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(QColor(0xFF, 0xF3, 0xA8), 0.7));
    p.drawRoundedRect(column, 10, 10);
    p.restore();
}

// The dashed goal or average line: a 2 px box, dashes 5 on, 4 off.
void paintGoalLine(QPainter& p, const QRectF& box, QColor color)
{
    p.save();
    p.setClipRect(box.adjusted(0, -2, 0, 2));
    QPainterPath path;
    path.moveTo(box.left(), box.top() + 1);
    path.lineTo(box.right(), box.top() + 1);
    Dash d;
    d.on = 5;
    d.off = 4;
    d.width = 2;
    d.color = color;
    p.setPen(Qt::NoPen);
    strokeDashed(p, path, d);
    p.restore();
}

// A rectangle with radius top at the top corners and bottom at the bottom.
QPainterPath roundedBar(const QRectF& r, qreal top, qreal bottom)
{
    top = std::min({top, r.width() / 2, r.height() / 2});
    bottom = std::min({bottom, r.width() / 2, r.height() / 2});
    QPainterPath p;
    p.moveTo(r.left(), r.top() + top);
    p.arcTo(QRectF(r.left(), r.top(), 2 * top, 2 * top), 180, -90);
    p.lineTo(r.right() - top, r.top());
    p.arcTo(QRectF(r.right() - 2 * top, r.top(), 2 * top, 2 * top), 90, -90);
    p.lineTo(r.right(), r.bottom() - bottom);
    p.arcTo(QRectF(r.right() - 2 * bottom, r.bottom() - 2 * bottom, 2 * bottom, 2 * bottom), 0, -90);
    p.lineTo(r.left() + bottom, r.bottom());
    p.arcTo(QRectF(r.left(), r.bottom() - 2 * bottom, 2 * bottom, 2 * bottom), 270, -90);
    p.closeSubpath();
    return p;
}

void fillBar(QPainter& p, const QPainterPath& shape, QColor fill)
{
    p.save();
    p.setBrush(fill);
    p.setPen(QPen(argb(palette::ink), 2));
    // The ink border sits inside the box.
    p.drawPath(shape);
    p.restore();
}

TextLabel* makeLabel(const QString& text, const TextStyle& style, QWidget* parent, Fit fit = Fit::clip)
{
    auto* l = new TextLabel(text, style, parent);
    l->setFit(fit);
    return l;
}

// A fixed text of the page that follows the interface language: every
// refresh reads it again from the catalogue.
class LiveText : public TextLabel {
public:
    LiveText(QString (AppLocalizations::*message)() const, const TextStyle& style, QWidget* parent, Fit fit = Fit::clip)
        : TextLabel((l10n().*message)(), style, parent), message_(message)
    {
        setFit(fit);
    }
    void reread() { setText((l10n().*message_)()); }

private:
    QString (AppLocalizations::*message_)() const;
};

// The heading and its caption in a wrapping row.
QWidget* headingRow(TextLabel* heading, TextLabel* caption, qreal vGap, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* flow = new FlowLayout(box, 12, vGap);
    flow->setLineAlignment(Qt::AlignVCenter);
    heading->setParent(box);
    caption->setParent(box);
    flow->addWidget(heading);
    flow->addWidget(caption);
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
    sp.setHeightForWidth(true);
    box->setSizePolicy(sp);
    return box;
}

QWidget* tileRow(QList<TrendTile*>& tiles, int count, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* flow = new FlowLayout(box, 10, 10);
    for (int i = 0; i < count; ++i) {
        auto* tile = new TrendTile(box);
        flow->addWidget(tile);
        tiles << tile;
    }
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
    sp.setHeightForWidth(true);
    box->setSizePolicy(sp);
    return box;
}

void setTile(TrendTile* tile, bool shown, const QString& value, const QString& caption, QColor color, bool compact)
{
    tile->setVisible(shown);
    if (shown) tile->set(value, caption, color, compact);
}

void emptyLook(TextLabel* l) { l->setStyle(t(15, 600, argb(palette::muted))); }

QVBoxLayout* columnLayout(QWidget* w)
{
    auto* c = new QVBoxLayout(w);
    c->setContentsMargins(0, 0, 0, 0);
    c->setSpacing(0);
    return c;
}

void goTo(QPointer<Nav> nav, Screen screen, QDate date)
{
    if (nav) nav->go(screen, date);
}

} // namespace

// ---- TrendHit ----------------------------------------------------------------

namespace {

// A target that only tells its tooltip reads as text, one that reacts as a
// button that can be pressed.
class HitAccessible : public QAccessibleWidget {
public:
    explicit HitAccessible(TrendHit* w)
        : QAccessibleWidget(w, w->reacts() ? QAccessible::Button : QAccessible::StaticText)
    {
    }
    QAccessible::Role role() const override
    {
        return static_cast<TrendHit*>(widget())->reacts() ? QAccessible::Button : QAccessible::StaticText;
    }
    QStringList actionNames() const override
    {
        return static_cast<TrendHit*>(widget())->reacts() ? QStringList{pressAction()} : QStringList{};
    }
    void doAction(const QString& name) override
    {
        if (name == pressAction()) static_cast<TrendHit*>(widget())->tap();
    }
};

QAccessibleInterface* hitAccessible(const QString&, QObject* o)
{
    if (auto* h = qobject_cast<TrendHit*>(o)) return new HitAccessible(h);
    return nullptr;
}

} // namespace

TrendHit::TrendHit(QWidget* parent) : Tappable(parent)
{
    static const bool factory = [] {
        QAccessible::installFactory(hitAccessible);
        return true;
    }();
    Q_UNUSED(factory);
    setAction({});
}

void TrendHit::setAction(std::function<void()> f)
{
    reacts_ = bool(f);
    setOnTap(std::move(f));
    setCursor(reacts_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setFocusPolicy(reacts_ ? Qt::TabFocus : Qt::NoFocus);
}

void TrendHit::setTip(const QString& text)
{
    if (tip_ == text) return;
    tip_ = text;
    setToolTip(tooltipText(text));
    setName(text);
}

void TrendHit::paintEvent(QPaintEvent*)
{
    if (!showsFocus()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath r;
    r.addRoundedRect(QRectF(rect()).adjusted(3, 3, -3, -3), 6, 6);
    paintFocusRing(p, r);
}

// ---- TrendTile ---------------------------------------------------------------

TrendTile::TrendTile(QWidget* parent) : TrendHit(parent) {}

namespace {
TextStyle tileValueStyle(bool compact)
{
    if (compact) return numberStyle();
    TextStyle s = t(22, 800);
    s.height = 1.1;
    return s;
}
constexpr qreal kTilePadX = 14, kTilePadY = 10;
} // namespace

void TrendTile::set(const QString& value, const QString& caption, QColor color, bool compact)
{
    if (value_ == value && caption_ == caption && color_ == color && compact_ == compact) return;
    value_ = value;
    caption_ = caption;
    color_ = color;
    compact_ = compact;
    setTip(value + QLatin1Char(' ') + caption);
    setToolTip({});
    updateGeometry();
    update();
}

QSize TrendTile::sizeHint() const
{
    const QSizeF v = measureText(value_, tileValueStyle(compact_));
    const QSizeF c = measureText(caption_, captionStyle());
    return QSize(qCeil(std::max(v.width(), c.width()) + 2 * kTilePadX),
                 qCeil(v.height() + c.height() + 2 * kTilePadY));
}

void TrendTile::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color_);
    p.drawRoundedRect(QRectF(rect()), 14, 14);
    const TextStyle vs = tileValueStyle(compact_);
    const QRectF inner = QRectF(rect()).adjusted(kTilePadX, kTilePadY, -kTilePadX, -kTilePadY);
    paintText(p, QRectF(inner.left(), inner.top(), inner.width(), vs.lineHeight()), value_, vs,
              Qt::AlignLeft | Qt::AlignVCenter, Fit::shrink);
    paintText(p, QRectF(inner.left(), inner.top() + vs.lineHeight(), inner.width(), captionStyle().lineHeight()),
              caption_, captionStyle(), Qt::AlignLeft | Qt::AlignVCenter, Fit::shrink);
    if (showsFocus()) {
        QPainterPath r;
        r.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 14, 14);
        paintFocusRing(p, r);
    }
}

// ---- WeekTexts ---------------------------------------------------------------

WeekTexts::WeekTexts(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void WeekTexts::set(QList<Cell> cells, qreal gap, qreal lead, qreal trail, const TextStyle& style)
{
    const bool resized = style.lineHeight() != style_.lineHeight();
    cells_ = std::move(cells);
    gap_ = gap;
    lead_ = lead;
    trail_ = trail;
    style_ = style;
    for (int i = 0; i < hits_.size(); ++i) hits_[i]->setName(cells_.value(i).text);
    if (resized) updateGeometry();
    place();
    update();
}

void WeekTexts::setActions(QList<std::function<void()>> actions)
{
    while (hits_.size() < actions.size()) {
        hits_ << new TrendHit(this);
        hits_.last()->show();
    }
    for (int i = 0; i < hits_.size(); ++i) {
        hits_[i]->setAction(actions.value(i));
        hits_[i]->setName(cells_.value(i).text);
    }
    place();
}

QSize WeekTexts::sizeHint() const { return QSize(200, qCeil(style_.lineHeight())); }

void WeekTexts::resizeEvent(QResizeEvent*) { place(); }

void WeekTexts::place()
{
    const QList<QRectF> cols = columnRects(width(), kWeeks, gap_, lead_, trail_);
    for (int i = 0; i < hits_.size() && i < cols.size(); ++i)
        hits_[i]->setGeometry(QRectF(cols[i].left(), 0, cols[i].width(), height()).toAlignedRect());
}

void WeekTexts::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QList<QRectF> cols = columnRects(width(), kWeeks, gap_, lead_, trail_);
    for (int i = 0; i < cells_.size() && i < cols.size(); ++i) {
        const QRectF box(cols[i].left(), 0, cols[i].width(), height());
        paintText(p, box, cells_[i].text, style_.withColor(cells_[i].color), Qt::AlignCenter, Fit::shrink);
    }
}

// ---- DoneChart ---------------------------------------------------------------

DoneChart::DoneChart(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(int(kDoneChartHeight));
    for (int i = 0; i < kWeeks; ++i) {
        hits_ << new TrendHit(this);
        heights_ << new Anim([this] { update(); }, 300, easing(QEasingCurve::OutCubic));
    }
}

DoneChart::~DoneChart() { qDeleteAll(heights_); }

void DoneChart::set(const QList<TrendWeek>& weeks, Nav* nav, bool compact)
{
    weeks_ = weeks;
    const DoneFigures f = doneFigures(weeks);
    scale_ = f.scale;
    average_ = f.average;
    compact_ = compact;
    QPointer<Nav> n(nav);
    for (int i = 0; i < hits_.size() && i < weeks.size(); ++i) {
        const TrendWeek& w = weeks[i];
        hits_[i]->setAction([n, d = w.monday] { goTo(n, Screen::week, d); });
        hits_[i]->setTip(l10n().trendsTooltip(rangeLabel(w.monday), l10n().trendsDoneOf(w.done, w.total)));
    }
    place();
    update();
}

QSize DoneChart::sizeHint() const { return QSize(400, int(kDoneChartHeight)); }

QList<QRectF> DoneChart::columns() const
{
    QList<QRectF> cols = columnRects(width(), kWeeks, weekGap(compact_));
    for (QRectF& c : cols) c.setHeight(height());
    return cols;
}

void DoneChart::resizeEvent(QResizeEvent*) { place(); }

void DoneChart::place()
{
    const QList<QRectF> cols = columns();
    for (int i = 0; i < hits_.size(); ++i) hits_[i]->setGeometry(cols[i].toAlignedRect());
}

QRectF DoneChart::plannedRect(int i) const
{
    if (i < 0 || i >= weeks_.size()) return {};
    const DoneColumn c = doneColumn(weeks_[i], scale_);
    if (!c.planned) return {};
    const QRectF col = columns().value(i);
    const qreal inset = col.width() * (compact_ ? 0.08 : 0.14);
    return QRectF(col.left() + inset, col.bottom() - c.plannedH, col.width() - 2 * inset, c.plannedH);
}

QRectF DoneChart::barRect(int i) const
{
    if (i < 0 || i >= weeks_.size()) return {};
    const DoneColumn c = doneColumn(weeks_[i], scale_);
    if (c.doneH <= 0) return {};
    const QRectF col = columns().value(i);
    const qreal inset = col.width() * (compact_ ? 0.08 : 0.14);
    return QRectF(col.left() + inset, col.bottom() - c.doneH, col.width() - 2 * inset, c.doneH);
}

QRectF DoneChart::averageLine() const
{
    if (average_ <= 0) return {};
    const qreal bottom = height() - averageLineBottom(average_, scale_);
    return QRectF(0, bottom - 2, width(), 2);
}

void DoneChart::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QList<QRectF> cols = columns();
    if (!cols.isEmpty()) paintNowShade(p, cols.last());
    if (average_ > 0) paintGoalLine(p, averageLine(), kDarkViolet);
    const TextStyle countStyle = t(compact_ ? 11 : 12, 800, argb(palette::muted));
    const TextStyle inside = t(compact_ ? 11 : 13, 800, Qt::white);
    for (int i = 0; i < weeks_.size() && i < cols.size(); ++i) {
        const DoneColumn c = doneColumn(weeks_[i], scale_);
        if (!c.planned) {
            heights_[i]->value(0);
            continue;
        }
        const QRectF planned = plannedRect(i);
        {
            QPainterPath outline;
            outline.addRoundedRect(planned.adjusted(0.75, 0.75, -0.75, -0.75), 10, 10);
            Dash d;
            d.on = 4;
            d.off = 3;
            d.width = 1.5;
            d.color = kDashedLine;
            strokeDashed(p, outline, d);
        }
        const qreal h = heights_[i]->value(c.doneH);
        if (h > 0.5) {
            const QRectF bar(planned.left(), cols[i].bottom() - h, planned.width(), h);
            const QColor fill = c.strong ? argb(palette::violet) : QColor(0x8B, 0x6D, 0xFF);
            fillBar(p, roundedBar(bar.adjusted(1, 1, -1, -1), 10, 6), fill);
            if (c.countInside)
                paintText(p, QRectF(bar.left(), bar.top() + 3, bar.width(), inside.lineHeight()),
                          QString::number(weeks_[i].done), inside, Qt::AlignHCenter | Qt::AlignTop, Fit::shrink);
        }
        const QRectF label(cols[i].left() - 4, planned.top() - 2 - 20, cols[i].width() + 8, 20);
        paintText(p, label, c.countLabel, countStyle, Qt::AlignCenter, Fit::clip);
    }
}

// ---- TrainingGrid ------------------------------------------------------------

namespace {
qreal cellHeight(bool compact) { return compact ? 14 : 18; }
qreal cellGap(bool compact) { return compact ? 3 : 4; }
} // namespace

TrainingGrid::TrainingGrid(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    for (int i = 0; i < kWeeks * 7; ++i) cells_ << new TrendHit(this);
    for (int d = 0; d < 7; ++d) names_ << new TrendHit(this);
}

void TrainingGrid::set(const QList<TrendWeek>& weeks, Nav* nav, QDate today, bool compact)
{
    const bool resized = compact != compact_;
    weeks_ = weeks;
    today_ = today;
    compact_ = compact;
    const AppLocalizations& l = l10n();
    QPointer<Nav> n(nav);
    for (int w = 0; w < kWeeks && w < weeks.size(); ++w)
        for (int d = 0; d < 7; ++d) {
            const QDate date = weeks[w].monday.addDays(d);
            const bool future = date > today;
            QString state;
            switch (weeks[w].trainDays[size_t(d)]) {
            case TrainDay::trained: state = l.trendsDayTrained(); break;
            case TrainDay::rest: state = l.trendsDayRest(); break;
            case TrainDay::none: state = future ? l.trendsDayToCome() : l.trendsDayNothing(); break;
            }
            TrendHit* c = cell(w, d);
            c->setTip(l.trendsTooltip(weekdayDayMonthShort(date), state));
            if (future) c->setAction({});
            else c->setAction([n, date] { goTo(n, Screen::training, date); });
        }
    for (int d = 0; d < 7; ++d) names_[d]->setTip(weekdayName(d + 1));
    if (resized) {
        setFixedHeight(sizeHint().height());
        updateGeometry();
    }
    place();
    update();
}

QSize TrainingGrid::sizeHint() const
{
    return QSize(400, qCeil(7 * cellHeight(compact_) + 6 * cellGap(compact_)));
}

QRectF TrainingGrid::cellRect(int w, int d) const
{
    const QList<QRectF> cols = columnRects(width(), kWeeks, 0, lead());
    const qreal side = compact_ ? 1 : 4;
    const QRectF col = cols.value(w);
    return QRectF(col.left() + side, d * (cellHeight(compact_) + cellGap(compact_)), col.width() - 2 * side,
                  cellHeight(compact_));
}

void TrainingGrid::resizeEvent(QResizeEvent*) { place(); }

void TrainingGrid::place()
{
    for (int w = 0; w < kWeeks; ++w)
        for (int d = 0; d < 7; ++d) cell(w, d)->setGeometry(cellRect(w, d).toAlignedRect());
    for (int d = 0; d < 7; ++d)
        names_[d]->setGeometry(QRectF(0, cellRect(0, d).top(), lead(), cellHeight(compact_)).toAlignedRect());
}

void TrainingGrid::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const TextStyle names = compact_ ? t(11, 800, argb(palette::muted)) : t(13, 600, argb(palette::muted));
    for (int d = 0; d < 7; ++d)
        paintText(p, QRectF(0, cellRect(0, d).top(), lead(), cellHeight(compact_)), weekdayLetter(d + 1), names,
                  Qt::AlignLeft | Qt::AlignVCenter);
    const qreal radius = compact_ ? 4 : 5;
    for (int w = 0; w < kWeeks && w < weeks_.size(); ++w)
        for (int d = 0; d < 7; ++d) {
            const QRectF r = cellRect(w, d);
            const bool future = weeks_[w].monday.addDays(d) > today_;
            QColor fill;
            QPen pen(Qt::NoPen);
            switch (weeks_[w].trainDays[size_t(d)]) {
            case TrainDay::trained:
                fill = argb(palette::orange);
                pen = QPen(argb(palette::ink), 1.5);
                break;
            case TrainDay::rest: fill = argb(palette::peach); break;
            case TrainDay::none: fill = future ? QColor(Qt::transparent) : argb(palette::lavender); break;
            }
            if (future && weeks_[w].trainDays[size_t(d)] != TrainDay::trained) pen = QPen(argb(palette::lavender), 1.5);
            p.setPen(pen);
            p.setBrush(fill);
            p.drawRoundedRect(pen.style() == Qt::NoPen ? r : r.adjusted(0.75, 0.75, -0.75, -0.75), radius, radius);
        }
}

// ---- CalorieChart ------------------------------------------------------------

CalorieChart::CalorieChart(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(int(kFoodChartHeight));
    for (int i = 0; i < kWeeks; ++i) {
        hits_ << new TrendHit(this);
        tops_ << new Anim([this] { update(); }, 300, easing(QEasingCurve::OutCubic));
        heights_ << new Anim([this] { update(); }, 300, easing(QEasingCurve::OutCubic));
    }
}

CalorieChart::~CalorieChart()
{
    qDeleteAll(tops_);
    qDeleteAll(heights_);
}

void CalorieChart::set(const QList<TrendWeek>& weeks, Nav* nav, int kcalGoal, int proteinGoal, bool compact)
{
    weeks_ = weeks;
    goal_ = kcalGoal;
    proteinGoal_ = proteinGoal;
    compact_ = compact;
    QPointer<Nav> n(nav);
    for (int i = 0; i < hits_.size() && i < weeks.size(); ++i) {
        const TrendWeek& w = weeks[i];
        hits_[i]->setTip(foodTip(w));
        if (w.lastFoodDay.isValid()) hits_[i]->setAction([n, d = w.lastFoodDay] { goTo(n, Screen::food, d); });
        else hits_[i]->setAction({});
    }
    place();
    update();
}

QSize CalorieChart::sizeHint() const { return QSize(400, int(kFoodChartHeight)); }

QList<QRectF> CalorieChart::columns() const
{
    QList<QRectF> cols = columnRects(width(), kWeeks, weekGap(compact_));
    for (QRectF& c : cols) c.setHeight(height());
    return cols;
}

void CalorieChart::resizeEvent(QResizeEvent*) { place(); }

void CalorieChart::place()
{
    const QList<QRectF> cols = columns();
    for (int i = 0; i < hits_.size(); ++i) hits_[i]->setGeometry(cols[i].toAlignedRect());
}

QRectF CalorieChart::barRect(int i) const
{
    if (i < 0 || i >= weeks_.size() || weeks_[i].kcalDays <= 0) return {};
    const FoodFigures f = foodFigures(weeks_, goal_, proteinGoal_);
    const CalorieBar b = calorieBar(f, weeks_[i].kcalADay());
    const QRectF col = columns().value(i);
    const qreal inset = col.width() * 0.18;
    return QRectF(col.left() + inset, b.top, col.width() - 2 * inset, b.height);
}

void CalorieChart::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QList<QRectF> cols = columns();
    if (!cols.isEmpty()) paintNowShade(p, cols.last());
    paintGoalLine(p, QRectF(0, kFoodMid - 1, width(), 2), argb(palette::forest));
    const FoodFigures f = foodFigures(weeks_, goal_, proteinGoal_);
    const qreal dot = compact_ ? 5 : 6;
    for (int i = 0; i < weeks_.size() && i < cols.size(); ++i) {
        const TrendWeek& w = weeks_[i];
        if (w.kcalDays <= 0) {
            tops_[i]->value(kFoodMid);
            heights_[i]->value(0);
            continue;
        }
        const CalorieBar b = calorieBar(f, w.kcalADay());
        const qreal top = tops_[i]->value(b.top);
        const qreal h = heights_[i]->value(b.height);
        const qreal inset = cols[i].width() * 0.18;
        const QRectF bar(cols[i].left() + inset, top, cols[i].width() - 2 * inset, h);
        const QRectF inner = bar.adjusted(1, 1, -1, -1);
        fillBar(p, b.over ? roundedBar(inner, 8, 0) : roundedBar(inner, 0, 8), b.color);
        p.save();
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(argb(palette::ink), 0.45));
        for (const QPointF& c : calorieDots(f, w))
            p.drawEllipse(QPointF(cols[i].left() + c.x() * cols[i].width(), c.y()), dot / 2, dot / 2);
        p.restore();
    }
}

// ---- RingRow -----------------------------------------------------------------

RingRow::RingRow(QWidget* parent) : QWidget(parent)
{
    QSizePolicy sp(QSizePolicy::Expanding, QSizePolicy::Fixed);
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
    for (int i = 0; i < kWeeks; ++i) hits_ << new TrendHit(this);
}

void RingRow::set(const QList<TrendWeek>& weeks, int proteinGoal, bool compact)
{
    QList<RingLook> looks;
    for (const TrendWeek& w : weeks) looks << ringLook(w, proteinGoal);
    for (int i = 0; i < hits_.size() && i < weeks.size(); ++i) hits_[i]->setTip(foodTip(weeks[i]));
    const bool relayout = compact != compact_;
    compact_ = compact;
    if (looks != looks_) {
        looks_ = looks;
        update();
    }
    if (relayout) updateGeometry();
    place();
}

QSize RingRow::sizeHint() const { return QSize(400, 52); }

int RingRow::heightForWidth(int w) const
{
    const QList<QRectF> cols = columnRects(w, kWeeks, weekGap(compact_));
    return qCeil(std::min<qreal>(52, cols.value(0).width()));
}

QList<QRectF> RingRow::rings() const
{
    QList<QRectF> out;
    for (const QRectF& c : columnRects(width(), kWeeks, weekGap(compact_))) {
        const qreal s = std::min<qreal>({52, c.width(), qreal(height())});
        out << QRectF(c.center().x() - s / 2, (height() - s) / 2, s, s);
    }
    return out;
}

void RingRow::resizeEvent(QResizeEvent*) { place(); }

void RingRow::place()
{
    const QList<QRectF> r = rings();
    for (int i = 0; i < hits_.size(); ++i) hits_[i]->setGeometry(r[i].toAlignedRect());
}

void RingRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QList<QRectF> boxes = rings();
    for (int i = 0; i < looks_.size() && i < boxes.size(); ++i) {
        const RingLook& look = looks_[i];
        const qreal s = boxes[i].width();
        const QPointF c = boxes[i].center();
        const qreal r = s / 2;
        const qreal k = std::max<qreal>(3, 0.12 * s);
        if (look.empty) {
            QPainterPath circle;
            circle.addEllipse(c, r - k / 2, r - k / 2);
            Dash d;
            d.on = 3;
            d.off = 3;
            d.width = 1.5;
            d.color = argb(palette::line);
            strokeDashed(p, circle, d);
            continue;
        }
        if (look.met) {
            p.setPen(QPen(argb(palette::ink), 2));
            p.setBrush(argb(palette::violet));
            p.drawEllipse(c, r - 1, r - 1);
        } else {
            const QRectF arc(c.x() - (r - k / 2), c.y() - (r - k / 2), 2 * (r - k / 2), 2 * (r - k / 2));
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(argb(palette::lavender), k));
            p.drawEllipse(arc);
            if (look.fraction > 0) {
                const QColor color = look.fraction >= 0.8 ? argb(palette::violet) : withAlpha(QColor(0x8B, 0x6D, 0xFF), 0.6);
                p.setPen(QPen(color, k, Qt::SolidLine, Qt::RoundCap));
                p.drawArc(arc, 90 * 16, -qRound(look.fraction * 360 * 16));
            }
        }
        const TextStyle text = t(0.3 * s, 800, look.met ? QColor(Qt::white) : argb(palette::ink));
        const QString g = grams(look.average);
        const qreal wide = std::max(s, measureText(g, text).width() + 2);
        paintText(p, QRectF(c.x() - wide / 2, c.y() - s / 2, wide, s), g, text, Qt::AlignCenter);
    }
}

// ---- TopicLine ---------------------------------------------------------------

namespace {
qreal nameWidth(bool compact) { return compact ? 84 : 160; }
qreal topicGap(bool compact) { return compact ? 3 : 10; }
qreal lineHeight(bool compact) { return compact ? 30 : 34; }
constexpr qreal kTotalWidth = 44;
} // namespace

TopicLine::TopicLine(QWidget* parent) : QWidget(parent), name_(new TrendHit(this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    for (int i = 0; i < kWeeks; ++i) {
        hits_ << new TrendHit(this);
        sizes_ << new Anim([this] { update(); }, 250, easing(QEasingCurve::OutCubic));
        colors_ << new ColorAnim([this] { update(); }, 250);
    }
}

TopicLine::~TopicLine()
{
    qDeleteAll(sizes_);
    qDeleteAll(colors_);
}

void TopicLine::set(const TopicEntry& topic, const QList<TrendWeek>& weeks, bool compact)
{
    topic_ = topic;
    const bool resized = compact != compact_;
    compact_ = compact;
    days_.clear();
    total_ = 0;
    for (const TrendWeek& w : weeks) {
        days_ << topicDaysIn(w, topic.key);
        total_ += days_.last();
    }
    name_->setTip(topic.label);
    for (int i = 0; i < hits_.size() && i < weeks.size(); ++i)
        hits_[i]->setTip(l10n().trendsTooltip(topic.label,
                                              l10n().trendsTopicDays(days_[i], WeekId::of(weeks[i].monday).week)));
    setFixedHeight(int(lineHeight(compact_)));
    if (resized) updateGeometry();
    place();
    update();
}

QSize TopicLine::sizeHint() const { return QSize(400, int(lineHeight(compact_))); }

QList<QRectF> TopicLine::cells() const
{
    QList<QRectF> cols = columnRects(width(), kWeeks, topicGap(compact_), nameWidth(compact_), kTotalWidth);
    for (QRectF& c : cols) c.setHeight(height());
    return cols;
}

QRectF TopicLine::bubbleRect(int i) const
{
    const QRectF cell = cells().value(i);
    const qreal d = bubbleDiameter(days_.value(i), cell.width(), lineHeight(compact_));
    return QRectF(cell.center().x() - d / 2, cell.center().y() - d / 2, d, d);
}

void TopicLine::resizeEvent(QResizeEvent*) { place(); }

void TopicLine::place()
{
    name_->setGeometry(QRectF(0, 0, nameWidth(compact_), height()).toAlignedRect());
    const QList<QRectF> c = cells();
    for (int i = 0; i < hits_.size(); ++i) hits_[i]->setGeometry(c[i].toAlignedRect());
}

void TopicLine::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintText(p, QRectF(0, 0, nameWidth(compact_) - 6, height()), topic_.label, t(compact_ ? 13 : 14, 800),
              Qt::AlignLeft | Qt::AlignVCenter, Fit::elide);
    const QList<QRectF> c = cells();
    if (!c.isEmpty()) paintNowShade(p, c.last());
    for (int i = 0; i < days_.size() && i < c.size(); ++i) {
        const int n = days_[i];
        const qreal d = sizes_[i]->value(bubbleDiameter(n, c[i].width(), lineHeight(compact_)));
        const QColor fill = colors_[i]->value(bubbleColor(n));
        const QPointF centre = c[i].center();
        p.setBrush(fill);
        if (n > 0) p.setPen(QPen(argb(palette::ink), 1.5));
        else p.setPen(Qt::NoPen);
        p.drawEllipse(centre, d / 2 - (n > 0 ? 0.75 : 0), d / 2 - (n > 0 ? 0.75 : 0));
        if (n > 0 && d >= 20)
            paintText(p, QRectF(centre.x() - d / 2, centre.y() - d / 2, d, d), QString::number(n),
                      microStyle(n < 4 ? argb(palette::ink) : QColor(Qt::white)), Qt::AlignCenter);
    }
    // The total pill, right-aligned.
    const TextStyle pill = t(11, 800, kDarkViolet);
    const QString text = l10n().trendsDaysShort(total_);
    const QSizeF size = measureText(text, pill) + QSizeF(12, 4);
    const QRectF box(width() - size.width(), (height() - size.height()) / 2, size.width(), size.height());
    p.setPen(Qt::NoPen);
    p.setBrush(argb(palette::lilac));
    p.drawRoundedRect(box, 8, 8);
    paintText(p, box, text, pill, Qt::AlignCenter);
}

// ---- DoneCard ----------------------------------------------------------------

DoneCard::DoneCard(QWidget* parent) : QWidget(parent)
{
    QVBoxLayout* col = columnLayout(this);
    empty_ = makeLabel(l10n().trendsNothingPlanned(), t(15, 600, argb(palette::muted)), this, Fit::wrap);
    col->addWidget(empty_);
    body_ = new QWidget(this);
    QVBoxLayout* b = columnLayout(body_);
    b->addWidget(tileRow(tiles_, 3, body_));
    b->addSpacing(18);
    caption_ = makeLabel({}, captionStyle(), nullptr);
    b->addWidget(headingRow(new LiveText(&AppLocalizations::trendsDoneOfPlanned, labelStyle(kDarkViolet), nullptr), caption_, 4, body_));
    b->addSpacing(6);
    chart_ = new DoneChart(body_);
    b->addWidget(chart_);
    b->addSpacing(6);
    rates_ = new WeekTexts(body_);
    b->addWidget(rates_);
    b->addSpacing(2);
    labels_ = new WeekTexts(body_);
    b->addWidget(labels_);
    col->addWidget(body_);
}

void DoneCard::set(const QList<TrendWeek>& weeks, Nav* nav, bool compact)
{
    const AppLocalizations& l = l10n();
    const DoneFigures f = doneFigures(weeks);
    const bool any = f.sumTotal > 0;
    emptyLook(empty_);
    empty_->setText(l.trendsNothingPlanned());
    empty_->setVisible(!any);
    body_->setVisible(any);
    if (!any) return;
    QPointer<Nav> n(nav);
    const TrendWeek& best = weeks[f.best];
    setTile(tiles_[0], true, number(f.sumDone), l.trendsTodosDone(), argb(palette::lavender), compact);
    setTile(tiles_[1], true, QString::number(percentOf(f.sumDone, f.sumTotal)) + QLatin1Char('%'),
            l.trendsOfPlanned(f.sumTotal), argb(palette::lilac), compact);
    setTile(tiles_[2], true, l.trendsWeekNum(WeekId::of(best.monday).week), l.trendsBestWeek(best.done),
            argb(palette::mint), compact);
    tiles_[2]->setAction([n, d = best.monday] { goTo(n, Screen::week, d); });
    caption_->setText(l.trendsDoneAverage(grams(f.average)));
    chart_->set(weeks, nav, compact);
    QList<WeekTexts::Cell> rates;
    QList<std::function<void()>> taps;
    for (const TrendWeek& w : weeks) {
        const int rate = weekRate(w);
        rates << WeekTexts::Cell{w.total > 0 ? QString::number(rate) + QLatin1Char('%') : QString(),
                                 rate >= 80 ? kDarkViolet : argb(palette::muted)};
        taps << [n, d = w.monday] { goTo(n, Screen::week, d); };
    }
    rates_->set(rates, weekGap(compact), 0, 0, t(compact ? 11 : 13, 800));
    labels_->set(weekLabels(weeks, compact), weekGap(compact), 0, 0, weekLabelStyle(compact));
    labels_->setActions(taps);
}

// ---- TrainingCard ------------------------------------------------------------

TrainingCard::TrainingCard(QWidget* parent) : QWidget(parent)
{
    QVBoxLayout* col = columnLayout(this);
    tileBox_ = tileRow(tiles_, 4, this);
    col->addWidget(tileBox_);
    col->addSpacing(18);
    col->addWidget(headingRow(new LiveText(&AppLocalizations::trendsEachDay, labelStyle(argb(palette::rust)), nullptr),
                              new LiveText(&AppLocalizations::trendsTrainingLegend, captionStyle(), nullptr), 4, this));
    col->addSpacing(8);
    grid_ = new TrainingGrid(this);
    col->addWidget(grid_);
    col->addSpacing(6);
    counts_ = new WeekTexts(this);
    col->addWidget(counts_);
    col->addSpacing(2);
    labels_ = new WeekTexts(this);
    col->addWidget(labels_);
}

void TrainingCard::set(const QList<TrendWeek>& weeks, Nav* nav, QDate today, bool compact)
{
    const AppLocalizations& l = l10n();
    const TrainingFigures f = trainingFigures(weeks);
    setTile(tiles_[0], true, number(f.sumTrained), l.trendsDaysTrained(f.sumTrained), argb(palette::peach), compact);
    setTile(tiles_[1], true, grams(f.sumTrained / 12.0), l.trendsDaysAWeek(), argb(palette::peach), compact);
    setTile(tiles_[2], f.mostOftenWeeks > 0, weekdayShortName(f.mostOftenDay), l.trendsMostOften(f.mostOftenWeeks, 12),
            argb(palette::peach), compact);
    setTile(tiles_[3], f.sumMinutes > 0, grams(f.sumMinutes / 60.0), l.trendsHoursTrained(), argb(palette::peach),
            compact);
    grid_->set(weeks, nav, today, compact);
    QList<WeekTexts::Cell> counts;
    for (const TrendWeek& w : weeks) {
        const int n = w.trainedDays;
        counts << WeekTexts::Cell{n == 0 ? QStringLiteral("·") : QString::number(n),
                                  n == 0 ? QColor(0x9C, 0x95, 0xB8) : n <= 3 ? argb(palette::ink) : argb(palette::rust)};
    }
    counts_->set(counts, 0, grid_->lead(), 0, t(compact ? 11 : 13, 800));
    labels_->set(weekLabels(weeks, compact), 0, grid_->lead(), 0, weekLabelStyle(compact));
}

// ---- FoodCard ----------------------------------------------------------------

FoodCard::FoodCard(QWidget* parent) : QWidget(parent)
{
    QVBoxLayout* col = columnLayout(this);
    empty_ = makeLabel({}, t(15, 600, argb(palette::muted)), this, Fit::wrap);
    col->addWidget(empty_);
    body_ = new QWidget(this);
    QVBoxLayout* b = columnLayout(body_);
    tileBox_ = tileRow(tiles_, 4, body_);
    b->addWidget(tileBox_);
    b->addSpacing(18);
    calHeading_ = makeLabel({}, labelStyle(argb(palette::forest)), nullptr);
    b->addWidget(headingRow(calHeading_, new LiveText(&AppLocalizations::trendsCaloriesLegend, captionStyle(), nullptr), 2, body_));
    b->addSpacing(6);
    chart_ = new CalorieChart(body_);
    b->addWidget(chart_);
    b->addSpacing(6);
    offsets_ = new WeekTexts(body_);
    b->addWidget(offsets_);
    b->addSpacing(2);
    labels_ = new WeekTexts(body_);
    b->addWidget(labels_);
    b->addSpacing(18);
    proteinHeading_ = makeLabel({}, labelStyle(kDarkViolet), body_, Fit::wrap);
    b->addWidget(proteinHeading_);
    b->addSpacing(8);
    rings_ = new RingRow(body_);
    b->addWidget(rings_);
    col->addWidget(body_);
}

void FoodCard::set(const QList<TrendWeek>& weeks, Nav* nav, int kcalGoal, int proteinGoal, bool compact)
{
    const AppLocalizations& l = l10n();
    const FoodFigures f = foodFigures(weeks, kcalGoal, proteinGoal);
    const bool any = f.sumKcalDays > 0 || f.sumProteinDays > 0;
    empty_->setText(l.trendsNoFood());
    empty_->setVisible(!any);
    body_->setVisible(any);
    if (!any) return;
    static const QString dash = QStringLiteral("—");
    setTile(tiles_[0], true, f.sumKcalDays ? number(qRound64(f.avgKcal)) : dash, l.trendsKcalADay(),
            argb(palette::mint), compact);
    setTile(tiles_[1], f.calorieWeeks > 0, l.trendsNearOf(f.nearWeeks, f.calorieWeeks), l.trendsWeeksNearGoal(),
            argb(palette::mint), compact);
    setTile(tiles_[2], true, f.sumProteinDays ? grams(double(qRound64(f.avgProtein))) + QLatin1Char('g') : dash,
            l.trendsProteinADay(), argb(palette::lilac), compact);
    setTile(tiles_[3], f.proteinGoal > 0 && f.sumProteinDays > 0, number(f.proteinWeeks),
            l.trendsWeeksAtProtein(f.proteinWeeks), argb(palette::lilac), compact);
    calHeading_->setText(l.trendsCaloriesVsGoal(number(f.goal)));
    chart_->set(weeks, nav, f.goal, f.proteinGoal, compact);
    QList<WeekTexts::Cell> offsets;
    for (const TrendWeek& w : weeks) {
        if (w.kcalDays <= 0) offsets << WeekTexts::Cell{};
        else {
            const int a = w.kcalADay();
            offsets << WeekTexts::Cell{offsetText(int(qint64(a) - f.goal), compact), offsetColor(a, f.goal)};
        }
    }
    offsets_->set(offsets, weekGap(compact), 0, 0, t(compact ? 11 : 13, 800));
    labels_->set(weekLabels(weeks, compact), weekGap(compact), 0, 0, weekLabelStyle(compact));
    proteinHeading_->setText(f.proteinGoal < 1 ? l.trendsProteinHeading() : l.trendsProteinRing(f.proteinGoal));
    rings_->set(weeks, f.proteinGoal, compact);
}

// ---- TopicsCard --------------------------------------------------------------

TopicsCard::TopicsCard(QWidget* parent) : QWidget(parent)
{
    QVBoxLayout* col = columnLayout(this);
    empty_ = makeLabel({}, t(15, 600, argb(palette::muted)), this, Fit::wrap);
    col->addWidget(empty_);
    body_ = new QWidget(this);
    QVBoxLayout* b = columnLayout(body_);
    b->addWidget(headingRow(new LiveText(&AppLocalizations::trendsDaysEachWeek, labelStyle(kDarkViolet), nullptr),
                            new LiveText(&AppLocalizations::trendsTopicsLegend, captionStyle(), nullptr), 4, body_));
    b->addSpacing(8);
    auto* lines = new QWidget(body_);
    linesLayout_ = columnLayout(lines);
    linesLayout_->setSpacing(4);
    b->addWidget(lines);
    b->addSpacing(6);
    labels_ = new WeekTexts(body_);
    b->addWidget(labels_);
    col->addWidget(body_);
}

QList<TopicLine*> TopicsCard::lines() const
{
    QList<TopicLine*> out;
    for (const QString& k : order_)
        if (TopicLine* l = lines_.value(k)) out << l;
    return out;
}

void TopicsCard::set(const QList<TrendWeek>& weeks, const QList<TopicEntry>& topics, bool compact)
{
    empty_->setText(l10n().trendsNoTopics());
    empty_->setVisible(topics.isEmpty());
    body_->setVisible(!topics.isEmpty());
    // Lines are kept by topic key; the ones that left are dropped.
    QStringList order;
    for (const TopicEntry& e : topics) order << e.key;
    for (auto it = lines_.begin(); it != lines_.end();) {
        if (!order.contains(it.key())) {
            if (it.value()) {
                linesLayout_->removeWidget(it.value());
                it.value()->hide();
                it.value()->deleteLater();
            }
            it = lines_.erase(it);
        } else ++it;
    }
    const bool reorder = order != order_;
    for (int i = 0; i < topics.size(); ++i) {
        QPointer<TopicLine>& line = lines_[topics[i].key];
        if (!line) line = new TopicLine(linesLayout_->parentWidget());
        line->set(topics[i], weeks, compact);
        if (reorder) {
            // Only a new order touches the layout: a plain refresh keeps it.
            linesLayout_->removeWidget(line);
            linesLayout_->insertWidget(i, line);
            line->show();
        }
    }
    order_ = order;
    // Under the week cells only: blanks of the name and total columns.
    labels_->set(weekLabels(weeks, compact), topicGap(compact), nameWidth(compact), kTotalWidth,
                 weekLabelStyle(compact));
}

// ---- TrendsView --------------------------------------------------------------

TrendsView::TrendsView(Store* store, Nav* nav, Settings* settings, QWidget* parent)
    : QWidget(parent), store_(store), nav_(nav), settings_(settings)
{
    const AppLocalizations& l = l10n();
    column_ = columnLayout(this);

    // Wide header: title, subtitle, pager.
    title_ = new LiveText(&AppLocalizations::trendsTitle, h1Style(), nullptr, Fit::shrink);
    sub_ = makeLabel({}, t(14, 700, argb(palette::muted)), nullptr, Fit::elide);
    pager_ = new Pager(QStringLiteral("twelveWeeks"),
                       [this] { if (nav_) nav_->setDate(nav_->date().addDays(-84)); },
                       [this] { if (nav_) nav_->today(); },
                       [this] { if (nav_) nav_->setDate(nav_->date().addDays(84)); });
    full_ = new PageHeader(nullptr, title_, {sub_}, {pager_}, this);
    column_->addWidget(full_);

    // Compact header: back to the month, title over subtitle.
    compactHeader_ = new QWidget(this);
    auto* row = new QHBoxLayout(compactHeader_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    back_ = new PageBack(l.trendsBackToMonth(), [this] { if (nav_) nav_->go(Screen::month); }, compactHeader_);
    row->addWidget(back_, 0, Qt::AlignVCenter);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(6);
    TextStyle ts = t(34, 800);
    ts.height = 1.0;
    ts.letterSpacing = -1;
    compactTitle_ = new LiveText(&AppLocalizations::trendsTitle, ts, compactHeader_, Fit::shrink);
    compactSub_ = makeLabel({}, t(13, 600, argb(palette::muted)), compactHeader_, Fit::elide);
    titles->addWidget(compactTitle_);
    titles->addWidget(compactSub_);
    row->addLayout(titles, 1);
    column_->addWidget(besideStatus(this, compactHeader_));

    done_ = new DoneCard;
    training_ = new TrainingCard;
    food_ = new FoodCard;
    topics_ = new TopicsCard;
    using Message = QString (AppLocalizations::*)() const;
    const QList<std::pair<Message, QWidget*>> cards = {{&AppLocalizations::trendsDonePerWeek, done_},
                                                       {&AppLocalizations::trendsTrainingPerWeek, training_},
                                                       {&AppLocalizations::trendsFoodPerWeek, food_},
                                                       {&AppLocalizations::trendsTopics, topics_}};
    for (const auto& [title, content] : cards) {
        auto* gap = new QWidget(this);
        gaps_ << gap;
        column_->addWidget(gap);
        StickerStyle st;
        st.fill = Qt::white;
        st.radius = 26;
        st.drop = 6;
        st.borderWidth = 2;
        auto* card = new Sticker(st, this);
        card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        QVBoxLayout* c = card->contentLayout();
        c->setSpacing(0);
        TextLabel* heading = new LiveText(title, t(22, 800), card->content(), Fit::elide);
        c->addWidget(heading);
        c->addSpacing(14);
        content->setParent(card->content());
        c->addWidget(content);
        cards_ << card;
        cardTitles_ << heading;
        column_->addWidget(card);
    }

    // Notifications arrive directly: the page updates in place at once.
    connect(store, &Store::notified, this, [this] { guarded("trends refresh", [this] { refresh(); }); });
    connect(nav, &Nav::changed, this, [this] { guarded("trends refresh", [this] { refresh(); }); });
    if (settings)
        connect(settings, &Settings::changed, this, [this] { guarded("trends refresh", [this] { refresh(); }); });
    built_ = true;
    arrange();
    refresh();
}

void TrendsView::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    if (kirro::compact(this) != compact_) {
        arrange();
        apply();
    }
}

void TrendsView::arrange()
{
    compact_ = kirro::compact(this);
    full_->setVisible(!compact_);
    compactHeader_->setVisible(compact_);
    for (int i = 0; i < gaps_.size(); ++i) gaps_[i]->setFixedHeight(compact_ ? (i == 0 ? 18 : 16) : 24);
    for (Sticker* card : cards_) {
        StickerStyle st = card->style();
        const qreal x = compact_ ? 16 : 24;
        st.padding = QMarginsF(x, 22, x, 22);
        card->setStyle(st);
    }
    for (TextLabel* title : cardTitles_) title->setStyle(t(compact_ ? 18 : 22, 800));
}

void TrendsView::refresh()
{
    if (!store_ || !nav_) return;
    weeks_ = trendWeeks(*store_, nav_->date());
    topTopics_ = topTopics(*store_, weeks_);
    apply();
}

void TrendsView::apply()
{
    if (!built_ || weeks_.size() != kWeeks) return;
    const QDate today = kirro::today();
    for (TextLabel* label : findChildren<TextLabel*>())
        if (auto* text = dynamic_cast<LiveText*>(label)) text->reread();
    back_->setLabel(l10n().trendsBackToMonth());
    pager_->setUnit(QStringLiteral("twelveWeeks"));
    const QString sub = trendsSubtitle(weeks_, today);
    sub_->setText(sub);
    compactSub_->setText(sub);
    const int kcalGoal = settings_ ? settings_->kcalGoal : 2200;
    const int proteinGoal = settings_ ? settings_->proteinGoal : 0;
    // A notification mostly moves one figure: the cards that show other
    // figures keep their texts and paint nothing again.
    Shown now{weeks_, topTopics_, today, kcalGoal, proteinGoal, compact_, currentLanguage().code + u'|' + dateLocale()};
    const bool all = !shown_ || shown_->compact != now.compact || shown_->language != now.language;
    auto changed = [&](auto part) {
        return all || !std::equal(now.weeks.begin(), now.weeks.end(), shown_->weeks.begin(), shown_->weeks.end(),
                                  [&](const TrendWeek& a, const TrendWeek& b) { return part(a) == part(b); });
    };
    if (changed([](const TrendWeek& w) { return std::tuple(w.monday, w.done, w.total); }))
        done_->set(weeks_, nav_, compact_);
    if (all || now.today != shown_->today ||
        changed([](const TrendWeek& w) { return std::tuple(w.monday, w.trainedDays, w.trainDays, w.trainedMinutes); }))
        training_->set(weeks_, nav_, today, compact_);
    if (all || now.kcalGoal != shown_->kcalGoal || now.proteinGoal != shown_->proteinGoal ||
        changed([](const TrendWeek& w) {
            return std::tuple(w.monday, w.kcalDays, w.proteinDays, w.kcalSum, w.proteinSum, w.lastFoodDay, w.dailyKcal);
        }))
        food_->set(weeks_, nav_, kcalGoal, proteinGoal, compact_);
    if (all || now.topics != shown_->topics || changed([](const TrendWeek& w) { return std::tuple(w.monday, w.topicDays); }))
        topics_->set(weeks_, topTopics_, compact_);
    shown_ = std::move(now);
}

} // namespace kirro
