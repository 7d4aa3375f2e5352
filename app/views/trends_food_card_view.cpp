#include "views/trends_food_card_view.h"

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

#include <QBoxLayout>
#include <QPainter>
#include <QResizeEvent>
#include <QtMath>
#include <algorithm>
#include <tuple>

namespace kirro {

using namespace trendkit;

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
    bars_.resize(size_t(std::min(weeks_.size(), cols.size())));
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
        bars_[size_t(i)].paint(p, inner, b.over ? 8 : 0, b.over ? 0 : 8, b.color);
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
    proteinHeading_ = makeLabel({}, labelStyle(kVioletDark), body_, Fit::wrap);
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

} // namespace kirro
