/*
 * Draws the recurring topics as rows of weekly bubbles and keeps those rows alive from one refresh
 * to the next. TopicsCard::set() matches the incoming topics to its rows by key, drops the rows
 * whose topic left, makes the missing ones and hands each row its topic and the weeks. A row
 * counts its days in TopicLine::set(), lays tap targets over its columns in place(), and paints
 * from the same counts and column rectangles. Bubble size and colour go through animations, so a
 * changed count can move a bubble gradually.
 */
#include "views/trends_topics_card_view.h"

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

// ---- TopicLine ---------------------------------------------------------------

namespace {
// nameWidth(), topicGap() and kTotalWidth place the bubbles in TopicLine::cells() and the week
// labels in TopicsCard::set(). Both have to use the same values, or the labels drift off their
// columns.
qreal nameWidth(bool compact) { return compact ? 84 : 160; }
qreal topicGap(bool compact) { return compact ? 3 : 10; }
qreal lineHeight(bool compact) { return compact ? 30 : 34; }
constexpr qreal kTotalWidth = 44;
} // namespace

TopicLine::TopicLine(QWidget* parent) : QWidget(parent), name_(new TrendHit(this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Targets and animations are made once, one per week column, and found again by index; a
    // refresh only changes their tips, geometry and values.
    for (int i = 0; i < kWeeks; ++i) {
        hits_ << new TrendHit(this);
        sizes_ << new Anim([this] { update(); }, 250, easing(QEasingCurve::OutCubic));
        colors_ << new ColorAnim([this] { update(); }, 250);
    }
}

TopicLine::~TopicLine()
{
    // The animations are given no parent and call back into this widget, so they are deleted here.
    // The tap targets are child widgets and go with it.
    qDeleteAll(sizes_);
    qDeleteAll(colors_);
}

void TopicLine::set(const TopicEntry& topic, const QList<TrendWeek>& weeks, bool compact)
{
    topic_ = topic;
    const bool resized = compact != compact_;
    compact_ = compact;
    // The counts are rebuilt in the order of weeks, so index i means the same week in the
    // tooltips, the paint and bubbleRect().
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
    // sizeHint() depends on compact_ (30 or 34 high), so the layout is told when it flips.
    if (resized) updateGeometry();
    place();
    update();
}

QSize TopicLine::sizeHint() const { return QSize(400, int(lineHeight(compact_))); }

QList<QRectF> TopicLine::cells() const
{
    // The week columns share what the name and total columns leave over. At width 800, not
    // compact, 160 and 44 are taken, which leaves 596 for twelve columns and their gaps of 10.
    QList<QRectF> cols = columnRects(width(), kWeeks, topicGap(compact_), nameWidth(compact_), kTotalWidth);
    for (QRectF& c : cols) c.setHeight(height());
    return cols;
}

QRectF TopicLine::bubbleRect(int i) const
{
    // An index outside the weeks gives an empty cell and a count of 0. The diameter is the final
    // one, not the step an animation is on.
    const QRectF cell = cells().value(i);
    const qreal d = bubbleDiameter(days_.value(i), cell.width(), lineHeight(compact_));
    return QRectF(cell.center().x() - d / 2, cell.center().y() - d / 2, d, d);
}

void TopicLine::resizeEvent(QResizeEvent*) { place(); }

void TopicLine::place()
{
    name_->setGeometry(QRectF(0, 0, nameWidth(compact_), height()).toAlignedRect());
    const QList<QRectF> c = cells();
    // c[i] is read without a size check, so cells() must give a rectangle for each target.
    // toAlignedRect() rounds outwards to whole pixels, so a target covers its full column.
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
        // The animation is given the target diameter and the bubble is drawn at the value it
        // returns; its callback asks for another paint.
        const qreal d = sizes_[i]->value(bubbleDiameter(n, c[i].width(), lineHeight(compact_)));
        const QColor fill = colors_[i]->value(bubbleColor(n));
        const QPointF centre = c[i].center();
        p.setBrush(fill);
        if (n > 0) p.setPen(QPen(argb(palette::ink), 1.5));
        else p.setPen(Qt::NoPen);
        // Half of the 1.5 px outline falls outside the ellipse, so the radius shrinks by 0.75 to
        // keep the whole bubble d wide: for d = 20, 9.25 plus 0.75 makes 10. An empty week has no
        // outline and keeps the full radius.
        p.drawEllipse(centre, d / 2 - (n > 0 ? 0.75 : 0), d / 2 - (n > 0 ? 0.75 : 0));
        // A bubble under 20 px, even one still growing, goes without its number. Up to 3 days the
        // number is ink, from 4 on white.
        if (n > 0 && d >= 20)
            paintText(p, QRectF(centre.x() - d / 2, centre.y() - d / 2, d, d), QString::number(n),
                      microStyle(n < 4 ? argb(palette::ink) : QColor(Qt::white)), Qt::AlignCenter);
    }
    // The total pill, right-aligned.
    const TextStyle pill = t(11, 800, kVioletDark);
    const QString text = l10n().trendsDaysShort(total_);
    // The pill is its text plus 6 px left and right and 2 px above and below. A text 30 wide in a
    // row of 400 gives a box of 42 starting at 358.
    const QSizeF size = measureText(text, pill) + QSizeF(12, 4);
    const QRectF box(width() - size.width(), (height() - size.height()) / 2, size.width(), size.height());
    p.setPen(Qt::NoPen);
    p.setBrush(argb(palette::lilac));
    p.drawRoundedRect(box, 8, 8);
    paintText(p, box, text, pill, Qt::AlignCenter);
}

// ---- TopicsCard --------------------------------------------------------------

TopicsCard::TopicsCard(QWidget* parent) : QWidget(parent)
{
    QVBoxLayout* col = columnLayout(this);
    empty_ = makeLabel({}, t(15, 600, argb(palette::muted)), this, Fit::wrap);
    col->addWidget(empty_);
    body_ = new QWidget(this);
    QVBoxLayout* b = columnLayout(body_);
    b->addWidget(headingRow(new LiveText(&AppLocalizations::trendsDaysEachWeek, labelStyle(kVioletDark), nullptr),
                            new LiveText(&AppLocalizations::trendsTopicsLegend, captionStyle(), nullptr), 4, body_));
    b->addSpacing(8);
    // The rows get a layout of their own, so a position in it is the topic's index and set() can
    // insert at i.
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
    // The hash has no fixed order, so the rows are read through order_; a row that no longer
    // exists is skipped.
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
                // deleteLater() waits for the event loop, so the row is taken out of the layout
                // and hidden first, or it would stay visible until then.
                linesLayout_->removeWidget(it.value());
                it.value()->hide();
                it.value()->deleteLater();
            }
            it = lines_.erase(it);
        } else ++it;
    }
    // A new key also makes the two lists differ, so a row made for it below gets into the layout.
    const bool reorder = order != order_;
    for (int i = 0; i < topics.size(); ++i) {
        QPointer<TopicLine>& line = lines_[topics[i].key];
        if (!line) line = new TopicLine(linesLayout_->parentWidget());
        line->set(topics[i], weeks, compact);
        if (reorder) {
            // Only a new order touches the layout: a plain refresh keeps it.
            linesLayout_->removeWidget(line);
            // Going upwards, positions before i are already final. From a, b, c to a, c, d, row b
            // is gone by now, a goes to 0, c to 1 and the new d to 2.
            linesLayout_->insertWidget(i, line);
            line->show();
        }
    }
    order_ = order;
    // Under the week cells only: blanks of the name and total columns.
    labels_->set(weekLabels(weeks, compact), topicGap(compact), nameWidth(compact), kTotalWidth,
                 weekLabelStyle(compact));
}

} // namespace kirro
