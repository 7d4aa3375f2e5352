#include "views/trends_parts_view.h"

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

namespace trendkit {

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

void paintNowShade(QPainter& p, const QRectF& column)
{
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(QColor(0xFF, 0xF3, 0xA8), 0.7));
    p.drawRoundedRect(column, 10, 10);
    p.restore();
}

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

void BarPicture::paint(QPainter& p, const QRectF& box, qreal top, qreal bottom, QColor fill)
{
    // The 2 px border's outer half and its antialiased edge.
    picture_.paint(p, box.adjusted(-2, -2, 2, 2), pictureKey(top, bottom, fill.rgba()),
                   [&](QPainter& q) { fillBar(q, roundedBar(box, top, bottom), fill); });
}

TextLabel* makeLabel(const QString& text, const TextStyle& style, QWidget* parent, Fit fit)
{
    auto* l = new TextLabel(text, style, parent);
    l->setFit(fit);
    return l;
}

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


} // namespace trendkit

using namespace trendkit;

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
    hint_ = QSize();
    updateGeometry();
    update();
}

QSize TrendTile::sizeHint() const
{
    // Measured once per figure: the row's flow layout asks often.
    if (!hint_.isValid()) {
        const QSizeF v = measureText(value_, tileValueStyle(compact_));
        const QSizeF c = measureText(caption_, captionStyle());
        hint_ = QSize(qCeil(std::max(v.width(), c.width()) + 2 * kTilePadX), qCeil(v.height() + c.height() + 2 * kTilePadY));
    }
    return hint_;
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
    if (cells != cells_ || gap != gap_ || lead != lead_ || trail != trail_ || !(style == style_)) ++version_;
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
    // The row changes with the weeks shown, not with the figures a refresh
    // moves: it is drawn from its picture until set() changes it.
    picture_.paint(p, rect(), pictureKey(version_), [this](QPainter& q) {
        const QList<QRectF> cols = columnRects(width(), kWeeks, gap_, lead_, trail_);
        // One size for the whole row: shrunk each on its own, labels with
        // narrower digits would stand larger than their neighbours.
        const QFontMetricsF fm(style_.font());
        qreal size = style_.size;
        for (int i = 0; i < cells_.size() && i < cols.size(); ++i)
            if (const qreal natural = fm.horizontalAdvance(cells_[i].text); natural > cols[i].width() && natural > 0)
                size = std::min(size, style_.size * cols[i].width() / natural);
        const TextStyle style = size < style_.size ? style_.withSize(std::max<qreal>(1, size)) : style_;
        for (int i = 0; i < cells_.size() && i < cols.size(); ++i) {
            const QRectF box(cols[i].left(), 0, cols[i].width(), height());
            paintText(q, box, cells_[i].text, style.withColor(cells_[i].color), Qt::AlignCenter, Fit::shrink);
        }
    });
}

} // namespace kirro
