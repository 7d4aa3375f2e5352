#include "views/trends_done_card_view.h"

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

namespace {

const QColor kDashedLine(0xB7, 0xAE, 0xDB);

} // namespace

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
    return insetBox(columns().value(i), c.plannedH);
}

QRectF DoneChart::insetBox(const QRectF& col, qreal h) const
{
    const qreal inset = col.width() * (compact_ ? 0.08 : 0.14);
    return QRectF(col.left() + inset, col.bottom() - h, col.width() - 2 * inset, h);
}

QRectF DoneChart::barRect(int i) const
{
    if (i < 0 || i >= weeks_.size()) return {};
    const DoneColumn c = doneColumn(weeks_[i], scale_);
    if (c.doneH <= 0) return {};
    return insetBox(columns().value(i), c.doneH);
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
    if (average_ > 0) paintGoalLine(p, averageLine(), kVioletDark);
    const int n = int(std::min(weeks_.size(), cols.size()));
    QList<DoneColumn> done;
    QList<QRectF> planned; // empty where nothing was planned
    for (int i = 0; i < n; ++i) {
        done << doneColumn(weeks_[i], scale_);
        planned << (done[i].planned ? insetBox(cols[i], done[i].plannedH) : QRectF());
    }
    const qreal dpr = devicePixelRatioF();
    QList<qreal> key{qreal(width()), qreal(height()), dpr, compact_ ? 1.0 : 0.0};
    for (const QRectF& r : planned) key << r.height();
    if (key != outlinesKey_) {
        outlines_ = QImage(QSize(qCeil(width() * dpr), qCeil(height() * dpr)), QImage::Format_ARGB32_Premultiplied);
        outlines_.setDevicePixelRatio(dpr);
        outlines_.fill(Qt::transparent);
        QPainter q(&outlines_);
        q.setRenderHint(QPainter::Antialiasing);
        Dash d;
        d.on = 4;
        d.off = 3;
        d.width = 1.5;
        d.color = kDashedLine;
        for (const QRectF& r : planned) {
            if (r.isEmpty()) continue;
            QPainterPath outline;
            outline.addRoundedRect(r.adjusted(0.75, 0.75, -0.75, -0.75), 10, 10);
            strokeDashed(q, outline, d);
        }
        outlinesKey_ = key;
    }
    p.drawImage(QPointF(0, 0), outlines_);
    const TextStyle countStyle = t(compact_ ? 11 : 12, 800, argb(palette::muted));
    const TextStyle inside = t(compact_ ? 11 : 13, 800, Qt::white);
    bars_.resize(size_t(n));
    for (int i = 0; i < n; ++i) {
        const DoneColumn& c = done[i];
        if (!c.planned) {
            heights_[i]->value(0);
            continue;
        }
        const qreal h = heights_[i]->value(c.doneH);
        if (h > 0.5) {
            const QRectF bar(planned[i].left(), cols[i].bottom() - h, planned[i].width(), h);
            const QColor fill = c.strong ? argb(palette::violet) : QColor(0x8B, 0x6D, 0xFF);
            bars_[size_t(i)].paint(p, bar.adjusted(1, 1, -1, -1), 10, 6, fill);
            if (c.countInside)
                paintText(p, QRectF(bar.left(), bar.top() + 3, bar.width(), inside.lineHeight()),
                          QString::number(weeks_[i].done), inside, Qt::AlignHCenter | Qt::AlignTop, Fit::shrink);
        }
        const QRectF label(cols[i].left() - 4, planned[i].top() - 2 - 20, cols[i].width() + 8, 20);
        paintText(p, label, c.countLabel, countStyle, Qt::AlignCenter, Fit::clip);
    }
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
    b->addWidget(headingRow(new LiveText(&AppLocalizations::trendsDoneOfPlanned, labelStyle(kVioletDark), nullptr), caption_, 4, body_));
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
                                 rate >= 80 ? kVioletDark : argb(palette::muted)};
        taps << [n, d = w.monday] { goTo(n, Screen::week, d); };
    }
    rates_->set(rates, weekGap(compact), 0, 0, t(compact ? 11 : 13, 800));
    labels_->set(weekLabels(weeks, compact), weekGap(compact), 0, 0, weekLabelStyle(compact));
    labels_->setActions(taps);
}

} // namespace kirro
