// The kcal bar, the nutrition panel and the week's protein chart.
#include "food/food_page.h"
#include "food/food_parts_view.h"

#include "kit/fold_widget.h"
#include "kit/kept_picture.h"
#include "views/week_view.h"
#include "kit/ui.h"
#include "kit/ui_widget.h"
#include "l10n/app_localizations.h"
#include "store/i18n.h"
#include "store/journal.h"
#include "store/settings.h"
#include "store/store.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <QHelpEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <vector>

namespace kirro {

namespace {

// Springy 0..1 values: overshoot on the way, clamped when read.
Curve bounceCurve() { return cubic(0.3, 1.4, 0.5, 1.0); }

// Paints box with base, then slanted bands of stripe over it. Offsets are taken from box.left(),
// so as a fill grows wider the bands stay put and more of them come into view.
void stripes(QPainter& p, const QRectF& box, QColor base, QColor stripe)
{
    p.save();
    p.setClipRect(box);
    p.fillRect(box, base);
    const qreal h = box.height(), w = box.width();
    p.setPen(Qt::NoPen);
    p.setBrush(stripe);
    // Each band's bottom edge sits h to the left of its top edge, which gives a 45 degree slant.
    // The loop therefore runs on to w + h, or the lower right corner would stay bare. A band is
    // 8.4852 wide in a step of 16.9704, so bands and gaps are equal; the clip cuts what sticks
    // out.
    for (qreal x = -h; x < w + h; x += 16.9704) {
        QPolygonF s;
        s << QPointF(box.left() + x + 8.4852, box.top()) << QPointF(box.left() + x + 16.9704, box.top())
          << QPointF(box.left() + x + 16.9704 - h, box.top() + h) << QPointF(box.left() + x + 8.4852 - h, box.top() + h);
        p.drawPolygon(s);
    }
    p.restore();
}

} // namespace

// ---- KcalBar -------------------------------------------------------------------

KcalBar::KcalBar(QWidget* parent) : QWidget(parent), fill_([this] { update(); })
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setMaximumWidth(240);
    setSpokenName(this, QStringLiteral("kcal"));
}

// Takes any fraction and clamps it to 0..1, so eating past the goal shows a full bar and only over
// changes its colours. The animation is chosen against the old fraction_, so that field must not
// be overwritten before the choice is made.
void KcalBar::set(double fraction, bool over)
{
    fraction = std::clamp(fraction, 0.0, 1.0);
    // The first value appears at once; later ones glide from wherever the bar stands.
    if (!shown_) fill_.jumpTo(fraction);
    else if (fraction != fraction_ || !fill_.running()) {
        if (fraction != fraction_) fill_.animateTo(fraction, 350, bounceCurve());
    }
    shown_ = true;
    // Catches a change of over alone, which starts no animation and would otherwise not be
    // repainted.
    if (fraction_ != fraction || over_ != over) {
        fraction_ = fraction;
        over_ = over;
        update();
    }
}

void KcalBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(box, 7, 7);
    // The bounce curve can carry the value past 1 near a full bar, and the fill would then be
    // wider than inner.
    const qreal f = std::clamp(fill_.value(), 0.0, 1.0);
    QPainterPath clip;
    // The striped fill is a plain rectangle; this clip gives it its round ends. The radius is 6
    // because the path lies 1 px inside the outline of radius 7.
    clip.addRoundedRect(box.adjusted(1, 1, -1, -1), 6, 6);
    p.save();
    p.setClipPath(clip);
    const QRectF inner = box.adjusted(1, 1, -1, -1);
    if (f > 0) {
        const QRectF fill(inner.left(), inner.top(), inner.width() * f, inner.height());
        if (over_) stripes(p, fill, argb(0xFFFF8A3D), argb(0xFFFFB07A));
        else stripes(p, fill, argb(0xFF3FBF7F), argb(0xFF8EE3B5));
    }
    p.restore();
    // The outline goes on last, over the edge of the fill. Box is inset by 1 px, so the 2 px pen,
    // centred on it, stays within the widget.
    p.setPen(QPen(argb(palette::ink), 2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(box, 7, 7);
}

// ---- NutritionPanel ------------------------------------------------------------

class NutritionPanel::Tile : public QWidget {
public:
    Tile(QColor chip, QColor ink, QColor bar, QWidget* parent)
        : QWidget(parent), chip_(chip), ink_(ink), bar_(bar), fill_([this] { update(); })
    {
        setMinimumHeight(110);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    // Stores the numbers and asks for a repaint. The bar's new target only reaches fill_ when
    // paintEvent reads it.
    void set(const QString& label, double eaten, int goal, bool compact)
    {
        // A commit that leaves this macro as it was repaints nothing here.
        if (label == label_ && eaten == eaten_ && goal == goal_ && compact == compact_) return;
        label_ = label;
        eaten_ = eaten;
        goal_ = goal;
        compact_ = compact;
        // A goal below 1 gives an empty track instead of a division by zero.
        target_ = goal < 1 ? 0 : eaten / goal;
        // Built after the fields are stored, because caption() reads eaten_ and goal_.
        setAccessibleName(label + QStringLiteral(": ") + grams(eaten) + l10n().foodGramsUnit() + QStringLiteral(", ") +
                          caption());
        update();
    }
    // With 80 g eaten of 120, this gives the "to go" text for 40 g followed by the goal of 120. A
    // goal of 0 counts as hit even with nothing eaten, as 0 >= 0.
    QString caption() const
    {
        const QString left = eaten_ >= goal_ ? l10n().foodGoalHit() : l10n().foodGramsToGo(grams(goal_ - eaten_));
        return left + QStringLiteral(" · ") + l10n().foodGoalGrams(goal_);
    }
    QSize sizeHint() const override { return QSize(120, 110); }
    // The height the tile's content takes at width w: the caption wraps to
    // a second line in a narrow tile rather than being cut.
    int needed(int w) const
    {
        // Must equal the width of the in rectangle in paintEvent: 0.75 px of frame and the padding
        // on both sides. A 120 px tile that isn't compact leaves 120 - 1.5 - 28 = 90.5.
        const qreal inner = w - 1.5 - 2 * (compact_ ? 10 : 14);
        const QSizeF ns = measureText(label_.toUpper(), labelStyle());
        // The 16 is the chip's padding, 8 on each side. A name 100 px wide in 90.5 px gives 90.5 /
        // 116, so the chip shrinks to about 0.78.
        const qreal scale = std::min(1.0, inner / (ns.width() + 16));
        const qreal caption = wrappedHeight(this->caption(), captionStyle(), inner, 2);
        // Adds up what paintEvent stacks from top to bottom: frame, padding, chip, gap 8, number
        // 30, gap 10, track 6, gap 8, caption. The fixed parts make 87.5. Change a distance in one
        // place and the other must follow, or the caption is cut or floats.
        return int(std::ceil(1.5 + 2 * 12 + (ns.height() + 4) * scale + 8 + 30 + 10 + 6 + 8 + caption));
    }
    // Called on every resize, so the owner can even out the tiles again: a new width may wrap a
    // caption differently.
    std::function<void()> onResize;

protected:
    void resizeEvent(QResizeEvent*) override
    {
        if (onResize) onResize();
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Inset by half the 1.5 px pen, so the frame's stroke isn't cut at the widget's edge.
        const QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
        const qreal ix = compact_ ? 10 : 14, iy = 12;
        const QRectF in = box.adjusted(ix, iy, -ix, -iy);
        TextStyle ls = labelStyle(ink_);
        const QString name = label_.toUpper();
        QSizeF ns = measureText(name, ls);
        qreal scale = std::min(1.0, in.width() / (ns.width() + 16));
        const QRectF chip(in.left(), in.top(), (ns.width() + 16) * scale, (ns.height() + 4) * scale);
        // The frame and the name chip stay while the numbers change.
        frame_.paint(p, rect(), pictureKey(compact_) + name.toUtf8(), [&](QPainter& q) {
            q.setPen(QPen(argb(palette::line), 1.5));
            q.setBrush(Qt::white);
            q.drawRoundedRect(box, 16, 16);
            // Name chip, scaled down to fit.
            q.setPen(Qt::NoPen);
            q.setBrush(chip_);
            q.drawRoundedRect(chip, 8, 8);
            paintText(q, chip.adjusted(8 * scale, 0, -8 * scale, 0), name, ls.withSize(ls.size * scale),
                      Qt::AlignLeft | Qt::AlignVCenter, Fit::shrink);
        });
        p.setPen(Qt::NoPen);
        // Grams eaten.
        qreal y = chip.bottom() + 8;
        TextStyle big = t(30, 800);
        big.height = 1.0;
        const QString g = grams(eaten_);
        // The number is measured so that the smaller unit can start 2 px after it, whatever its
        // digits.
        const qreal gw = measureText(g, big).width();
        paintText(p, QRectF(in.left(), y, gw + 1, 30), g, big);
        // Starting 12 lower at a height of 18, the unit's box ends level with the number's box of
        // 30.
        paintText(p, QRectF(in.left() + gw + 2, y + 12, in.width() - gw - 2, 18), l10n().foodGramsUnit(), t(14, 800));
        y += 30 + 10;
        // Track.
        const QRectF track(in.left(), y, in.width(), 6);
        p.setBrush(argb(palette::lavender));
        p.drawRoundedRect(track, 3, 3);
        const qreal f = fill_.value(target_);
        if (f > 0) {
            p.setBrush(bar_);
            p.drawRoundedRect(QRectF(track.left(), track.top(), track.width() * f, 6), 3, 3);
        }
        y += 6 + 8;
        // The limit of two lines matches the one needed() measures with.
        paintText(p, QRectF(in.left(), y, in.width(), in.bottom() - y), caption(), captionStyle(),
                  Qt::AlignLeft | Qt::AlignTop, Fit::wrap, 2);
    }

private:
    QColor chip_, ink_, bar_;
    QString label_;
    double eaten_ = 0;
    int goal_ = 0;
    bool compact_ = false;
    double target_ = 0;
    Bounce fill_;
    KeptPicture frame_;
};

class NutritionPanel::Split : public QWidget {
public:
    // height_ feeds sizeHint(), so each of its steps has to tell the layout as well as repaint.
    // text_ only fades the percentages, so a repaint is enough.
    explicit Split(NutritionPanel* panel)
        : QWidget(panel), panel_(panel), height_([this] { updateGeometry(); update(); }), text_([this] { update(); })
    {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        foodAccessibleButton(this);
    }
    // Turns grams into energy and starts the opening or closing. The order protein, carbs, fat is
    // relied on by percents() and bar().
    void set(const Macros& eaten, const MacroGoals& goals, bool shown)
    {
        // Protein and carbs count 4 kcal per gram and fat 9, so 100, 200 and 50 g become 400, 800
        // and 450. The split is thus one of energy, not of weight.
        const std::array<double, 3> e{eaten.protein * 4, eaten.carbs * 4, eaten.fat * 9};
        const std::array<double, 3> g{goals.protein * 4.0, goals.carbs * 4.0, goals.fat * 9.0};
        // The property doesn't exist before the first call, so was is invalid then and the first
        // call always goes through to the end.
        const QVariant was = property("kirroExpanded");
        const bool same = was.isValid() && was.toBool() == shown && e == eaten_ && g == goal_;
        eaten_ = e;
        goal_ = g;
        const qreal track = shown ? 20 : 8;
        // Compared with the target, not the current height, so a second call in mid-animation
        // doesn't start it over.
        if (track != height_.target()) height_.animateTo(track, 220, easing(QEasingCurve::OutCubic));
        if ((shown ? 1.0 : 0.0) != text_.target()) text_.animateTo(shown ? 1 : 0, 220);
        // Comes before the early return, so the spoken name is renewed even when the numbers stay
        // the same.
        setSpokenName(this, shown ? l10n().foodHideSplit() : l10n().foodShowSplit());
        if (same) return;
        setProperty("kirroExpanded", shown);
        updateGeometry();
        update();
    }
    // Gives two strings, eaten then goal, each with the three percentages. One without any energy
    // is an empty string, so the list keeps its length of two.
    QStringList percents() const
    {
        QStringList out;
        for (const auto& v : {eaten_, goal_}) {
            const SplitPercent s = splitPercent(v[0], v[1], v[2]);
            if (v[0] + v[1] + v[2] <= 0) out << QString();
            else out << QStringLiteral("%1 %2 %3").arg(s.protein).arg(s.carbs).arg(s.fat);
        }
        return out;
    }
    QSize sizeHint() const override
    {
        const qreal track = height_.value();
        // Grows from 4 to 6 as the track goes from 8 to 20. paintEvent uses the same formula; if
        // they differ, the second bar no longer fits the height asked for.
        const qreal gap = 4 + (track - 8) / 12 * 2;
        return QSize(200, int(std::ceil(row(track) * 2 + gap)));
    }

protected:
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        // A press that is dragged off the widget and released there does nothing.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) panel_->toggleSplit();
    }
    void keyPressEvent(QKeyEvent* e) override
    {
        // Other keys go to the base class, so they can still be handled further up.
        if (e->key() == Qt::Key_Space || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) panel_->toggleSplit();
        else QWidget::keyPressEvent(e);
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal track = height_.value();
        const qreal gap = 4 + (track - 8) / 12 * 2;
        bar(p, 0, track, l10n().foodSplitEaten(), eaten_, false);
        bar(p, row(track) + gap, track, l10n().foodSplitGoal(), goal_, true);
        if (hasFocus()) {
            p.setPen(QPen(argb(palette::violet), 2));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
        }
    }

private:
    static TextStyle labelText(bool faded) { return t(12, 800, faded ? argb(palette::muted) : argb(palette::ink)); }
    // A bar's row: the thin collapsed bar still leaves its label a whole line.
    static qreal row(qreal track) { return std::max(track, labelText(false).lineHeight()); }

    // Draws one label and its three segments. The label keeps to its column and the track takes
    // the rest of the width.
    void bar(QPainter& p, qreal rowTop, qreal h, const QString& label, const std::array<double, 3>& v, bool faded)
    {
        const TextStyle ls = labelText(faded);
        const qreal rowHeight = row(h);
        // Centres the track in its row: a track of 8 in a row of 16 starts 4 below rowTop.
        const qreal y = rowTop + (rowHeight - h) / 2;
        // The label column is as wide as the longer of the two words (at
        // least 52), so a long word neither shrinks nor runs into its bar.
        const qreal column = std::min(width() / 3.0,
                                      std::max<qreal>(52, 6 + std::max(measureText(l10n().foodSplitEaten(), ls).width(),
                                                                       measureText(l10n().foodSplitGoal(), ls).width())));
        paintText(p, QRectF(0, rowTop, column - 6, rowHeight), label, ls, Qt::AlignLeft | Qt::AlignVCenter, Fit::shrink);
        const QRectF track(column, y, width() - column, h);
        const double total = v[0] + v[1] + v[2];
        p.setPen(Qt::NoPen);
        // Nothing to split: one plain track, and no segment or percentage is worked out.
        if (total <= 0) {
            p.setBrush(argb(palette::lavender));
            p.drawRoundedRect(track, 4, 4);
            return;
        }
        const SplitPercent s = splitPercent(v[0], v[1], v[2]);
        const int pct[3] = {s.protein, s.carbs, s.fat};
        const QRgb colors[3] = {0xFF6D4AFF, 0xFFE8C547, 0xFFE77FA6};
        // Widths follow segmentWeight() while the printed numbers come from splitPercent(), so a
        // segment need not be exactly as wide as its percentage says.
        double weights = 0;
        for (double k : v) weights += segmentWeight(k);
        // Leaves out the two gaps of 3 px between the segments, so the last one ends at the
        // track's right edge.
        const qreal avail = track.width() - 6;
        qreal x = track.left();
        for (int i = 0; i < 3; ++i) {
            const qreal w = avail * segmentWeight(v[size_t(i)]) / weights;
            QColor c = argb(colors[i]);
            if (faded) c.setAlphaF(0.35);
            const QRectF seg(x, y, w, h);
            p.setBrush(c);
            p.drawRoundedRect(seg, 4, 4);
            const qreal o = std::clamp(text_.value(), 0.0, 1.0);
            if (o > 0) {
                p.save();
                p.setOpacity(o);
                // A percentage too wide for its segment is cut off here instead of running into
                // the next one.
                p.setClipRect(seg);
                // White only on the solid violet of the first segment; the faded bar and the
                // lighter colours need dark ink.
                const QColor ink = (i == 0 && !faded) ? QColor(Qt::white) : argb(palette::ink);
                paintText(p, seg.adjusted(7, 0, 0, 0), QString::number(pct[i]) + u'%', t(11, 800, ink));
                p.restore();
            }
            x += w + 3;
        }
    }

    // Clicks and keys go to the panel, which holds the open or closed state and hands it back
    // through set().
    NutritionPanel* panel_;
    // Energy in kcal, not grams.
    std::array<double, 3> eaten_{};
    std::array<double, 3> goal_{};
    Anim height_;
    Anim text_;
};

NutritionPanel::NutritionPanel(QWidget* parent)
    : Sticker(StickerStyle{Qt::white, argb(palette::ink), argb(palette::ink), 26, 6, 2, 0, QMarginsF(22, 20, 22, 20)},
              parent)
{
    auto* col = contentLayout();
    col->setSpacing(0);
    title_ = new TextLabel(QString(), t(20, 800), content());
    col->addWidget(title_);
    col->addSpacing(14);
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    tiles_ << new Tile(argb(0xFFE3DBFF), argb(0xFF4B2FD6), argb(0xFF6D4AFF), content())
           << new Tile(argb(0xFFFFF3A8), argb(0xFF7A5C00), argb(0xFFE8C547), content())
           << new Tile(argb(0xFFFFC7DE), argb(0xFF9E1F52), argb(0xFFE77FA6), content());
    for (Tile* tile : tiles_) {
        row->addWidget(tile, 1, Qt::AlignTop);
        tile->onResize = [this] { fitTiles(); };
    }
    col->addLayout(row);
    col->addSpacing(16);
    split_ = new Split(this);
    // The constructor takes the panel so it can call back; the widget itself belongs in content()
    // with the others.
    split_->setParent(content());
    col->addWidget(split_);
    col->addSpacing(8);
    fiber_ = new TextLabel(QString(), t(13, 400, argb(palette::muted)), content());
    col->addWidget(fiber_);
}

void NutritionPanel::set(const FoodDay& food, const Settings& settings, bool compact)
{
    StickerStyle s = style();
    s.padding = compact ? QMarginsF(16, 18, 16, 18) : QMarginsF(22, 20, 22, 20);
    if (!(s == style())) setStyle(s);
    // Index 2 is the row of tiles, after the title and its spacing. Adding anything above the row
    // in the constructor shifts this index, and the cast would then quietly skip the spacing.
    if (auto* row = qobject_cast<QHBoxLayout*>(contentLayout()->itemAt(2)->layout())) row->setSpacing(compact ? 8 : 12);
    title_->setText(l10n().foodNutrition());
    const MacroGoals goals = macroGoals(settings.kcalGoal, settings.proteinGoal);
    const Macros& m = food.macros;
    tiles_[0]->set(l10n().foodProtein(), m.protein, goals.protein, compact);
    tiles_[1]->set(l10n().foodCarbs(), m.carbs, goals.carbs, compact);
    tiles_[2]->set(l10n().foodFat(), m.fat, goals.fat, compact);
    // Runs after all three tiles have their new texts, since the tallest one decides the height.
    fitTiles();
    // Kept so that toggleSplit() can call the split again without a new FoodDay.
    macros_ = m;
    goals_ = goals;
    split_->set(m, goals, showSplit_);
    // Fiber that isn't known is shown as 0.
    QString line = l10n().foodFiber(grams(m.fiber.value_or(0)));
    if (food.withoutMacros > 0) line += QStringLiteral(" · ") + l10n().foodWithoutMacros(int(food.withoutMacros));
    fiber_->setText(line);
}

void NutritionPanel::fitTiles()
{
    // The three tiles stand in one row at one height: that of the tallest.
    int height = 110;
    // Starts again from 110 on each call, so the row can also get lower once captions need fewer
    // lines.
    for (Tile* tile : tiles_) height = std::max(height, tile->needed(tile->width()));
    // Setting a height can resize the tile, which calls back here. needed() depends on the width
    // alone, so the next round finds the heights equal and this check ends it.
    for (Tile* tile : tiles_)
        if (tile->minimumHeight() != height) tile->setMinimumHeight(height);
}

void NutritionPanel::toggleSplit()
{
    showSplit_ = !showSplit_;
    split_->set(macros_, goals_, showSplit_);
}

// Five entries in fixed order: the captions of protein, carbs and fat, then the eaten and goal
// percentages.
QStringList NutritionPanel::captions() const
{
    QStringList out;
    for (Tile* tile : tiles_) out << tile->caption();
    out << split_->percents();
    return out;
}

QString NutritionPanel::fiberLine() const { return fiber_->text(); }

// ---- ProteinWeekView -----------------------------------------------------------

class ProteinWeekView::Chart : public QWidget {
public:
    explicit Chart(QWidget* parent) : QWidget(parent)
    {
        setFixedHeight(120);
        setMouseTracking(true);
    }
    // One day, ready to draw. The comparison covers every field, so a changed tooltip text alone
    // also counts as a change in set().
    struct Bar {
        double value = 0;
        double height = 4;
        bool current = false;
        QString tip;
        bool operator==(const Bar&) const = default;
    };
    void set(QList<Bar> bars, std::optional<double> goalLine)
    {
        if (bars == bars_ && goalLine == goalLine_) return;
        bars_ = std::move(bars);
        goalLine_ = goalLine;
        update();
    }
    // Seven equal columns with six gaps of 8, bars standing on the bottom edge. At a width of 328
    // a column is 40 wide and bar 2 starts at 96. The index must lie within bars_.
    QRectF barRect(int i) const
    {
        const qreal w = (width() - 6 * 8) / 7.0;
        const Bar& b = bars_.at(i);
        return QRectF(i * (w + 8), height() - b.height, w, b.height);
    }
    const QList<Bar>& bars() const { return bars_; }

protected:
    static void paintBar(QPainter& p, const QRectF& r, const Bar& b)
    {
        QPainterPath path;
        // Radii are held to half the height, so the corners of a low bar don't cross: at height 4
        // both become 2.
        const qreal top = std::min(8.0, r.height() / 2), bottom = std::min(4.0, r.height() / 2);
        path.moveTo(r.left(), r.bottom() - bottom);
        path.lineTo(r.left(), r.top() + top);
        path.quadTo(r.left(), r.top(), r.left() + top, r.top());
        path.lineTo(r.right() - top, r.top());
        path.quadTo(r.right(), r.top(), r.right(), r.top() + top);
        path.lineTo(r.right(), r.bottom() - bottom);
        path.quadTo(r.right(), r.bottom(), r.right() - bottom, r.bottom());
        path.lineTo(r.left() + bottom, r.bottom());
        path.quadTo(r.left(), r.bottom(), r.left(), r.bottom() - bottom);
        // A day without protein gets a pale stub with no outline.
        if (b.value == 0) {
            p.setPen(Qt::NoPen);
            p.setBrush(argb(palette::lavender));
            p.drawPath(path);
            return;
        }
        p.setBrush(b.current ? argb(0xFF6D4AFF) : argb(0xFFB4A4FF));
        p.setPen(Qt::NoPen);
        p.drawPath(path);
        p.save();
        p.setClipPath(path);
        // Only the inner half of this stroke survives the clip, which leaves a 2 px outline that
        // doesn't widen the bar.
        p.setPen(QPen(argb(palette::ink), 4));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
        p.restore();
    }
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::ToolTip) {
            auto* he = static_cast<QHelpEvent*>(e);
            const qreal w = (width() - 6 * 8) / 7.0;
            // Only the horizontal position counts, so the space above a low bar and the gap to its
            // right belong to it as well. With columns of 40, x = 100 gives 100 / 48, bar 2.
            const int i = int(he->pos().x() / (w + 8));
            if (i >= 0 && i < bars_.size()) QToolTip::showText(he->globalPos(), tooltipText(bars_.at(i).tip), this);
            else QToolTip::hideText();
            return true;
        }
        return QWidget::event(e);
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // One kept picture per bar, matched by index.
        if (pictures_.size() != size_t(bars_.size())) pictures_.resize(size_t(bars_.size()));
        for (int i = 0; i < bars_.size(); ++i) {
            const Bar& b = bars_.at(i);
            const QRectF r = barRect(i);
            // Each bar from its kept picture: a commit changes one day's bar.
            pictures_[size_t(i)].paint(p, r.adjusted(-1, -1, 1, 1), pictureKey(b.value == 0, b.current),
                                       [&](QPainter& q) { paintBar(q, r, b); });
        }
        if (goalLine_) {
            // goalLine_ is a height above the bottom, like a bar's. For 80 in a chart of 120, y is
            // 39 and the 2 px pen covers 38 to 40, resting right on top of a bar that is 80 high.
            const qreal y = height() - *goalLine_ + 1 - 2;
            p.setPen(QPen(argb(0xFF6D4AFF), 2));
            // Dashes of 5 with gaps of 4; the last is cut at the right edge.
            for (qreal x = 0; x < width(); x += 9) p.drawLine(QPointF(x, y), QPointF(std::min<qreal>(x + 5, width()), y));
        }
    }

private:
    QList<Bar> bars_;
    std::optional<double> goalLine_;
    std::vector<KeptPicture> pictures_;
};

ProteinWeekView::ProteinWeekView(QWidget* parent)
    : Sticker(StickerStyle{Qt::white, argb(palette::ink), argb(palette::ink), 24, 5, 2, 0, QMarginsF(18, 18, 18, 14)},
              parent)
{
    auto* col = contentLayout();
    col->setSpacing(0);
    title_ = new TextLabel(QString(), t(18, 800), content());
    col->addWidget(title_);
    col->addSpacing(4);
    goalText_ = new TextLabel(QString(), t(13, 600, argb(palette::muted)), content());
    col->addWidget(goalText_);
    col->addSpacing(12);
    chart_ = new Chart(content());
    col->addWidget(chart_);
    col->addSpacing(6);
    auto* row = new QHBoxLayout;
    // The same gap as between the bars, and with equal stretch below it puts each letter under its
    // bar. Change it together with Chart::barRect().
    row->setSpacing(8);
    for (int i = 0; i < 7; ++i) {
        auto* l = new TextLabel(QString(), t(13, 600, argb(palette::muted)), content());
        l->setAlignment(Qt::AlignCenter);
        row->addWidget(l, 1);
        days_ << l;
    }
    col->addLayout(row);
}

// Shows the Monday to Sunday week that holds date, reading and parsing all seven days on each
// call.
void ProteinWeekView::set(Store& store, QDate date, int goal)
{
    title_->setText(l10n().foodProteinWeek());
    goalText_->setText(l10n().foodProteinWeekGoal(goal));
    const QDate monday = mondayOf(date);
    QList<double> values;
    for (int i = 0; i < 7; ++i) values << parsedFood(store.day(addDays(monday, i)).food).macros.protein;
    // Bar heights and the goal line come from one call, so both are on the same scale.
    const ProteinChart c = proteinChart(values, goal);
    const QLocale locale(dateLocale());
    QList<Chart::Bar> bars;
    for (int i = 0; i < 7; ++i) {
        const QDate d = addDays(monday, i);
        // 2001-01-01 was a Monday.
        const QDate sample(2001, 1, 1 + i);
        const QString day = locale.toString(sample, QStringLiteral("ddd"));
        Chart::Bar b;
        b.value = values.at(i);
        b.height = c.heights.at(i);
        // Marks the day passed in, which need not be today.
        b.current = sameDate(d, date);
        b.tip = b.value > 0 ? l10n().foodProteinDay(day, grams(b.value)) : l10n().foodProteinDayNone(day);
        bars << b;
        days_.at(i)->setText(weekdayLetter(i + 1));
    }
    chart_->set(bars, c.goalLine);
}

// Needs an index from 0 to 6 and an earlier set(), as the chart has no bars until then. The same
// goes for barRect() and barCurrent().
QString ProteinWeekView::barTip(int i) const { return chart_->bars().at(i).tip; }

QRect ProteinWeekView::barRect(int i) const
{
    // Moves the bar from the chart's coordinates to this view's, then rounds outwards so the whole
    // bar is covered.
    return chart_->barRect(i).translated(chart_->mapTo(this, QPoint(0, 0))).toAlignedRect();
}

bool ProteinWeekView::barCurrent(int i) const { return chart_->bars().at(i).current; }

} // namespace kirro
