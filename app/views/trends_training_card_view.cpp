/*
 * Shows the training of twelve weeks as figures on tiles, a grid with a cell a day, and a count
 * under each week. TrainingCard::set() works out the sums for the tiles, then passes the weeks to
 * TrainingGrid::set(), which gives the cells their tips and actions, and last fills the two text
 * rows. Those rows take their left blank from the grid's lead(), so the grid must be updated
 * before them. Painting and tap targets both take their rectangles from cellRect().
 */
#include "views/trends_training_card_view.h"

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

// ---- TrainingGrid ------------------------------------------------------------

namespace {
qreal cellHeight(bool compact) { return compact ? 14 : 18; }
qreal cellGap(bool compact) { return compact ? 3 : 4; }
} // namespace

TrainingGrid::TrainingGrid(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Added week by week, seven to a week, which is the order cell() expects: week 2, Thursday is
    // 2 * 7 + 3 = 17.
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
    // The actions outlive this call, so they hold a guarded pointer that turns null if the Nav is
    // destroyed first.
    QPointer<Nav> n(nav);
    for (int w = 0; w < kWeeks && w < weeks.size(); ++w)
        for (int d = 0; d < 7; ++d) {
            const QDate date = weeks[w].monday.addDays(d);
            const bool future = date > today;
            QString state;
            // A day without an entry is told apart by its date: still to come, or passed with
            // nothing written. Trained and rest read the same on either side of today.
            switch (weeks[w].trainDays[size_t(d)]) {
            case TrainDay::trained: state = l.trendsDayTrained(); break;
            case TrainDay::rest: state = l.trendsDayRest(); break;
            case TrainDay::none: state = future ? l.trendsDayToCome() : l.trendsDayNothing(); break;
            }
            TrendHit* c = cell(w, d);
            c->setTip(l.trendsTooltip(weekdayDayMonthShort(date), state));
            // Cells are reused for other dates, so one that had an action must lose it when a
            // future day lands on it.
            if (future) c->setAction({});
            else c->setAction([n, date] { goTo(n, Screen::training, date); });
        }
    for (int d = 0; d < 7; ++d) names_[d]->setTip(weekdayName(d + 1));
    // Only the compact mode changes the height: 7 * 14 + 6 * 3 = 116 when compact, otherwise 7 *
    // 18 + 6 * 4 = 150.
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
    // The columns touch, and the space between cells comes from side: 4 px on both sides leaves 8
    // between neighbours, 2 when compact. Rows step by height plus gap, so Thursday (d = 3) starts
    // at 3 * 22 = 66, or at 51 when compact.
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
    // A name's target takes its top from week 0, so it lines up with the row of cells beside it.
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
            // Future days get a lavender outline, also over the peach of a rest day. A trained day
            // keeps its ink outline whatever its date.
            if (future && weeks_[w].trainDays[size_t(d)] != TrainDay::trained) pen = QPen(argb(palette::lavender), 1.5);
            p.setPen(pen);
            p.setBrush(fill);
            // An outlined cell is pulled in by half the pen width, so the stroke ends at the same
            // edge as the fill of a cell without one.
            p.drawRoundedRect(pen.style() == Qt::NoPen ? r : r.adjusted(0.75, 0.75, -0.75, -0.75), radius, radius);
        }
}

// ---- TrainingCard ------------------------------------------------------------

TrainingCard::TrainingCard(QWidget* parent) : QWidget(parent)
{
    QVBoxLayout* col = columnLayout(this);
    // tileRow() is handed tiles_ itself, and set() reads indexes 0 to 3 from it, so the count of 4
    // and those indexes belong together.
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
    // The divisor is the fixed span of twelve weeks, so weeks without training pull the average
    // down: 30 days give 2.5.
    setTile(tiles_[1], true, grams(f.sumTrained / 12.0), l.trendsDaysAWeek(), argb(palette::peach), compact);
    // With no most frequent weekday there is no name to show, so the tile is marked as not shown;
    // the hours tile does the same at 0 minutes.
    setTile(tiles_[2], f.mostOftenWeeks > 0, weekdayShortName(f.mostOftenDay), l.trendsMostOften(f.mostOftenWeeks, 12),
            argb(palette::peach), compact);
    setTile(tiles_[3], f.sumMinutes > 0, grams(f.sumMinutes / 60.0), l.trendsHoursTrained(), argb(palette::peach),
            compact);
    // This has to come before the text rows below: lead() follows the grid's own compact flag, 16
    // or 26, and would still give the old width.
    grid_->set(weeks, nav, today, compact);
    QList<WeekTexts::Cell> counts;
    for (const TrendWeek& w : weeks) {
        const int n = w.trainedDays;
        // A week without training shows a grey dot instead of 0; 1 to 3 days are ink, 4 and more
        // rust.
        counts << WeekTexts::Cell{n == 0 ? QStringLiteral("·") : QString::number(n),
                                  n == 0 ? QColor(0x9C, 0x95, 0xB8) : n <= 3 ? argb(palette::ink) : argb(palette::rust)};
    }
    counts_->set(counts, 0, grid_->lead(), 0, t(compact ? 11 : 13, 800));
    labels_->set(weekLabels(weeks, compact), 0, grid_->lead(), 0, weekLabelStyle(compact));
}

} // namespace kirro
