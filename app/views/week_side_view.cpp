/*
 * Lays out and paints a training card, a food card and a notes field for one week. WeekSide::set
 * passes each part of a WeekModel down: the two SideCards copy theirs and repaint, and a tap on
 * one opens its screen for the model's date. Notes flow both ways: NotesEdit::refresh loads the
 * stored text and changed() writes typing back, with setting_ marking the field's own edits so
 * they aren't saved as typing. SideCard measures itself in contentHeight() and draws in
 * paintContent() with the same gaps and styles, so a change to one needs the same change in the
 * other.
 */
#include "views/week_side_view.h"

#include "kit/dash.h"
#include "kit/field_note_widget.h"
#include "kit/ui_widget.h"
#include "l10n/app_localizations.h"
#include "store/nav.h"
#include "store/store.h"

#include <QAbstractTextDocumentLayout>
#include <QBoxLayout>
#include <QInputMethodEvent>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QtMath>
#include <cmath>
#include <limits>

namespace kirro {

namespace {

// Room around the card for the shadow below and the lift; the training
// card keeps room above for the stamp (its turned corner reaches ~19 px up).
constexpr qreal kStampRoom = 20;
constexpr qreal kRight = 8;
// The shadow is drawn 6 px below the card, which leaves 2 px for the tilt of the lifted card.
constexpr qreal kBottom = 8;
constexpr qreal kLeft = 2;
constexpr qreal kRadius = 26;

const QColor kInk(0x1E, 0x1B, 0x2E);

// These styles serve both measuring and painting, so a line takes up exactly the height that was
// reserved for it.
TextStyle rowStyle() { return t(14, 600); }
TextStyle titleStyle() { return t(24, 800); }
TextStyle detailStyle()
{
    QColor c = kInk;
    c.setAlphaF(0.75);
    return t(13, 600, c);
}

// The card paints its text instead of using child labels, so its name has to carry the content, in
// the order it is drawn. An empty or rest card has only two parts and returns early.
QString trainingSummary(const TrainingCardModel& m)
{
    const AppLocalizations& l = l10n();
    switch (m.kind) {
    case TrainingCardModel::Kind::empty: return l.weekTrainingEyebrow() + QStringLiteral(", ") + l.weekLogSession();
    case TrainingCardModel::Kind::rest: return l.weekTrainingEyebrow() + QStringLiteral(", ") + l.trainingRestDay();
    case TrainingCardModel::Kind::session: break;
    }
    QStringList parts{l.weekTrainingEyebrow(), m.title};
    for (const TrainingRow& r : m.rows) parts << r.name;
    if (!m.details.isEmpty()) parts << m.details;
    // The flag is only a picture, so the name says it in words whenever the mark is drawn.
    if (m.mark) parts << l.weekGoalTag();
    if (m.allDone) parts << l.weekDoneStamp();
    return parts.join(QStringLiteral(", "));
}

QString foodSummary(const FoodCardModel& m)
{
    const AppLocalizations& l = l10n();
    if (m.empty) return l.weekFoodEyebrow() + QStringLiteral(", ") + l.weekLogMeal();
    QStringList parts{l.weekFoodEyebrow(), m.kcalText};
    for (const FoodRow& r : m.rows) parts << r.title + QLatin1Char(' ') + r.kcal;
    parts << m.pill << l.weekGoalTag();
    return parts.join(QStringLiteral(", "));
}

// A white flag on a pole, 16 px.
void paintFlag(QPainter& p, const QRectF& box)
{
    p.save();
    p.translate(box.topLeft());
    // The shape is laid out on a 24-unit square and scaled to the box. The pen scales along: in a
    // 16 px box its 2.5 units come to about 1.7 px.
    p.scale(box.width() / 24.0, box.height() / 24.0);
    QPen pen(Qt::white, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::white);
    p.drawLine(QPointF(5, 21), QPointF(5, 3));
    QPainterPath flag;
    flag.moveTo(5, 4);
    flag.lineTo(19, 4);
    flag.lineTo(15.5, 8.5);
    flag.lineTo(19, 13);
    flag.lineTo(5, 13);
    flag.closeSubpath();
    p.drawPath(flag);
    p.restore();
}

// A circled check mark, 16 px, in ink.
void paintCircleCheck(QPainter& p, const QRectF& box)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kInk, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    // Half of the 2 px pen falls outside the ellipse, and this inset keeps it within the box.
    const QRectF c = box.adjusted(1, 1, -1, -1);
    p.drawEllipse(c);
    QPainterPath tick;
    tick.moveTo(c.left() + c.width() * 0.28, c.top() + c.height() * 0.52);
    tick.lineTo(c.left() + c.width() * 0.45, c.top() + c.height() * 0.68);
    tick.lineTo(c.left() + c.width() * 0.74, c.top() + c.height() * 0.36);
    p.drawPath(tick);
    p.restore();
}

QSizeF stampSize()
{
    const QSizeF text = measureText(l10n().weekDoneStamp(), t(13, 900));
    // Across: padding, text, a gap of 3, the 16 px check and padding again. A text of 40 × 15 px
    // gives a stamp of 79 × 26. paintStamp places its parts by the same numbers.
    return QSizeF(10 + text.width() + 3 + 16 + 10, qMax<qreal>(16, text.height()) + 10);
}

} // namespace

// ---- SideCard ----------------------------------------------------------------

SideCard::SideCard(Kind kind, QWidget* parent)
    : Tappable(parent), kind_(kind), lift_([this] { update(); }, 150, linearCurve()),
      fill_([this] { update(); }, 300, easing(QEasingCurve::OutCubic))
{
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Layouts ask for heightForWidth() only when the policy carries this flag.
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
}

void SideCard::setTraining(const TrainingCardModel& m)
{
    training_ = m;
    setName(trainingSummary(m));
    // Rows and details change the height, so the layout has to ask again; a repaint alone would
    // draw into the old size.
    updateGeometry();
    update();
}

void SideCard::setTopRoom(qreal px)
{
    // Setting the same room again causes no new layout, so callers may repeat it freely.
    if (top_ == px) return;
    top_ = px;
    updateGeometry();
    update();
}

void SideCard::setFood(const FoodCardModel& m)
{
    food_ = m;
    setName(foodSummary(m));
    updateGeometry();
    update();
}

bool SideCard::empty() const
{
    return kind_ == Kind::training ? training_.kind == TrainingCardModel::Kind::empty : food_.empty;
}

qreal SideCard::fillTarget() const
{
    // Models can hold more than a full card: food at 1.5 times the goal arrives as 1.26 and is cut
    // to 1 here. Empty and rest cards have no fill.
    if (kind_ == Kind::training) return training_.kind == TrainingCardModel::Kind::session ? qBound(0.0, training_.fill, 1.0) : 0;
    return food_.empty ? 0 : qBound(0.0, food_.fill, 1.0);
}

std::optional<qreal> SideCard::goalMark() const
{
    if (kind_ == Kind::training) return training_.kind == TrainingCardModel::Kind::session ? training_.mark : std::nullopt;
    // Must stay equal to the factor foodCard scales its fill by, or the fill would reach the flag
    // before or after the goal. Training brings its own mark, which is unset once the session is
    // done.
    return food_.empty ? std::nullopt : std::optional<qreal>(0.84);
}

bool SideCard::stamped() const
{
    return kind_ == Kind::training && training_.kind == TrainingCardModel::Kind::session && training_.allDone;
}

qreal SideCard::contentHeight() const
{
    const qreal eyebrow = eyebrowStyle().lineHeight();
    // Empty and rest cards share the tighter 16, 8 and 14 px spacing; filled cards start at 18 and
    // end with 16.
    if (empty()) return 16 + eyebrow + 8 + t(13, 600).lineHeight() + 14;
    if (kind_ == Kind::training) {
        if (training_.kind == TrainingCardModel::Kind::rest) return 16 + eyebrow + 8 + t(22, 800).lineHeight() + 14;
        qreal h = 18 + eyebrow + 6 + titleStyle().lineHeight() + 8;
        h += training_.rows.size() * (rowStyle().lineHeight() + 6);
        if (!training_.details.isEmpty()) h += detailStyle().lineHeight();
        return h + 16;
    }
    qreal h = 18 + eyebrow + 6 + titleStyle().lineHeight() + 8;
    h += food_.rows.size() * (rowStyle().lineHeight() + 4);
    // The calorie pill: 2 px of extra space above, then its text line with 3 px above and below.
    h += 2 + t(12, 800).lineHeight() + 6;
    return h + 16;
}

// The width doesn't matter because each text keeps to one line and is cut when too long. Rounding
// up keeps a fraction of a pixel from being lost at the bottom.
int SideCard::heightForWidth(int) const { return qCeil(top_ + contentHeight() + kBottom); }
QSize SideCard::sizeHint() const { return QSize(300, heightForWidth(300)); }
QSize SideCard::minimumSizeHint() const { return QSize(140, heightForWidth(140)); }

QRectF SideCard::cardRect() const
{
    return QRectF(kLeft, top_, width() - kLeft - kRight, height() - top_ - kBottom);
}

QRectF SideCard::stampRect() const
{
    const QSizeF s = stampSize();
    const QRectF card = cardRect();
    // The stamp hangs 6 px past the right edge and 10 px above the top even before it is turned,
    // which is why the training card needs its top room.
    return QRectF(card.right() + 6 - s.width(), card.top() - 10, s.width(), s.height());
}

QTransform SideCard::liftTransform() const
{
    // Reading the value also passes the target, 1 under the pointer and 0 otherwise, so the
    // animation is changed from a const method.
    const qreal v = const_cast<Anim&>(lift_).value(hovered() ? 1 : 0);
    const QPointF c = cardRect().center();
    QTransform tr;
    // At full lift the card turns about 0.4 degrees counter-clockwise around its centre and rises
    // 2 px. The last translate applies to points first, so the order of the three calls matters.
    tr.translate(c.x(), c.y() - 2 * v);
    tr.rotateRadians(-0.007 * v);
    tr.translate(-c.x(), -c.y());
    return tr;
}

bool SideCard::hit(QPointF p) const
{
    bool ok = false;
    // The pointer is mapped back through the lift, so the clickable area is the rounded card as
    // drawn, not the widget's rectangle with its shadow room.
    const QPointF local = liftTransform().inverted(&ok).map(p);
    return ok && RRect{cardRect(), kRadius}.contains(local);
}

void SideCard::paintFill(QPainter& p, const QRectF& card, qreal f, bool wave)
{
    // Needed for the wave as well: at 0 its crests would still swing 5 px into the card.
    if (f <= 0) return;
    const QColor color = kind_ == Kind::training ? QColor(0xFF, 0xC0, 0x96) : food_.fillColor;
    const qreal w = card.width(), h = card.height();
    p.save();
    p.translate(card.topLeft());
    if (f < 1 && wave) {
        // A whole number of waves, about one per 34 px, brings the edge back to its middle
        // position at the top and at the bottom. A card 170 px high gets 5, and a very low one
        // still gets 1.
        const int waves = qMax(int(std::lround(h / 34.0)), 1);
        QPolygonF edge;
        for (qreal y = 0; y <= h; y += 2)
            edge << QPointF(w * f + 5 * std::sin(2 * M_PI * waves * y / h), y);
        QPainterPath region;
        region.addPolygon(edge);
        // The path has just come down the wavy edge; these lines close it along the bottom and the
        // left side.
        region.lineTo(0, h);
        region.lineTo(0, 0);
        region.closeSubpath();
        p.fillPath(region, color);
        QColor line = kInk;
        line.setAlphaF(0.4);
        p.setPen(QPen(line, 1.5));
        p.setBrush(Qt::NoBrush);
        // Only the edge is outlined; stroking the region would also draw a line along the card's
        // sides.
        p.drawPolyline(edge);
    } else {
        // A full card, or one without a mark, ends in a straight edge.
        p.fillRect(QRectF(0, 0, w * qMin<qreal>(f, 1), h), color);
    }
    p.restore();
}

void SideCard::paintStamp(QPainter& p, const QRectF&)
{
    const QRectF r = stampRect();
    p.save();
    p.translate(r.center());
    // 12 degrees clockwise around the stamp's own centre, so it turns without moving away from
    // stampRect().
    p.rotate(qRadiansToDegrees(0.20944));
    p.translate(-r.center());
    inkBox(argb(palette::yellow), 10, 2, 3).paint(p, r);
    const QString text = l10n().weekDoneStamp();
    const TextStyle st = t(13, 900);
    const QSizeF m = measureText(text, st);
    // The extra pixel keeps a fractional text width from cutting off the last letter.
    paintText(p, QRectF(r.left() + 10, r.top(), m.width() + 1, r.height()), text, st, Qt::AlignLeft | Qt::AlignVCenter);
    paintCircleCheck(p, QRectF(r.left() + 10 + m.width() + 3, r.center().y() - 8, 16, 16));
    p.restore();
}

void SideCard::paintContent(QPainter& p, const QRectF& card)
{
    const AppLocalizations& l = l10n();
    const bool isTraining = kind_ == Kind::training;
    if (empty()) {
        // The insets are the 16 and 14 px that contentHeight() adds for this state.
        const QRectF in = card.adjusted(16, 16, -16, -14);
        const QString eyebrow = isTraining ? l.weekTrainingEyebrow() : l.weekFoodEyebrow();
        const qreal eh = eyebrowStyle().lineHeight();
        paintText(p, QRectF(in.left(), in.top(), in.width(), eh), eyebrow, eyebrowStyle(), Qt::AlignLeft | Qt::AlignVCenter,
                  Fit::elide);
        paintText(p, QRectF(in.left(), in.top() + eh + 8, in.width(), t(13, 600).lineHeight()),
                  isTraining ? l.weekLogSession() : l.weekLogMeal(), t(13, 600), Qt::AlignLeft | Qt::AlignVCenter, Fit::elide);
        return;
    }
    if (isTraining && training_.kind == TrainingCardModel::Kind::rest) {
        const QRectF in = card.adjusted(16, 16, -16, -14);
        const qreal eh = eyebrowStyle().lineHeight();
        paintText(p, QRectF(in.left(), in.top(), in.width(), eh), l.weekTrainingEyebrow(), eyebrowStyle(kInk));
        paintText(p, QRectF(in.left(), in.top() + eh + 8, in.width(), t(22, 800).lineHeight()), l.trainingRestDay(),
                  t(22, 800), Qt::AlignLeft | Qt::AlignVCenter, Fit::elide);
        return;
    }
    const QRectF in = card.adjusted(18, 18, -18, -16);
    // From here y walks down the card, and each block adds its own height and gap before the next
    // is drawn.
    qreal y = in.top();
    const qreal eh = eyebrowStyle().lineHeight();
    paintText(p, QRectF(in.left(), y, in.width(), eh), isTraining ? l.weekTrainingEyebrow() : l.weekFoodEyebrow(),
              eyebrowStyle(kInk));
    y += eh + 6;
    const qreal th = titleStyle().lineHeight();
    paintText(p, QRectF(in.left(), y, in.width(), th), isTraining ? training_.title : food_.kcalText, titleStyle(),
              Qt::AlignLeft | Qt::AlignVCenter, Fit::elide);
    y += th + 8;
    const qreal rh = rowStyle().lineHeight();
    if (isTraining) {
        for (const TrainingRow& r : training_.rows) {
            qreal nameRight = in.right();
            if (r.pills) {
                const int n = pillCount(r.total);
                // Pills are 9 px wide with 3 px between: four take 36 + 9 = 45 px. The qMax keeps
                // the gaps from going negative when there are no pills.
                const qreal pw = n * 9 + qMax(0, n - 1) * 3;
                qreal x = in.right() - pw;
                // The name ends 8 px before the pills and is shortened there, so a long name can't
                // run under them.
                nameRight = x - 8;
                p.save();
                p.setRenderHint(QPainter::Antialiasing);
                for (int i = 0; i < n; ++i) {
                    // Inset by half the 1.5 px pen, so the outline stays within its 9 × 14 px
                    // place.
                    const QRectF pill(x + 0.75, y + (rh - 14) / 2 + 0.75, 9 - 1.5, 14 - 1.5);
                    p.setPen(QPen(kInk, 1.5));
                    // pillCount stops at 8, so with 12 sets planned and 5 done eight pills are
                    // drawn and five of them filled.
                    p.setBrush(i < r.done ? kInk : QColor(Qt::white));
                    p.drawRoundedRect(pill, 3, 3);
                    x += 12;
                }
                p.restore();
            }
            paintText(p, QRectF(in.left(), y, nameRight - in.left(), rh), r.name, rowStyle(), Qt::AlignLeft | Qt::AlignVCenter,
                      Fit::elide);
            y += rh + 6;
        }
        if (!training_.details.isEmpty())
            paintText(p, QRectF(in.left(), y, in.width(), detailStyle().lineHeight()), training_.details, detailStyle(),
                      Qt::AlignLeft | Qt::AlignVCenter, Fit::elide);
        return;
    }
    for (const FoodRow& r : food_.rows) {
        const TextStyle ks = t(14, 800);
        // The calories are measured first and shown in full; the title gets what is left, less an
        // 8 px gap.
        const qreal kw = measureText(r.kcal, ks).width() + 1;
        paintText(p, QRectF(in.right() - kw, y, kw, rh), r.kcal, ks, Qt::AlignRight | Qt::AlignVCenter);
        paintText(p, QRectF(in.left(), y, in.width() - kw - 8, rh), r.title, rowStyle(), Qt::AlignLeft | Qt::AlignVCenter,
                  Fit::elide);
        y += rh + 4;
    }
    y += 2;
    const TextStyle ps = t(12, 800);
    const QSizeF pm = measureText(food_.pill, ps);
    // The 16 px are the two side insets used for the text below. A long text stops the pill at the
    // card's inner width and is then shortened.
    const QRectF pill(in.left(), y, qMin(pm.width() + 16, in.width()), ps.lineHeight() + 6);
    inkBox(Qt::white, 8, 1.5, 0).paint(p, pill);
    paintText(p, pill.adjusted(8, 0, -8, 0), food_.pill, ps, Qt::AlignCenter, Fit::elide);
}

void SideCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Applied before anything is drawn, so shadow, content, stamp and focus ring lift as one, and
    // in step with hit().
    p.setTransform(liftTransform());
    const QRectF card = cardRect();
    const RRect shape{card, kRadius};
    if (empty()) {
        // An empty card has no shadow, ground or fill, only the dashed line, drawn 1 px inside the
        // card's edge.
        strokeDashed(p, RRect{card, kRadius}.shrunk(1).path(), Dash{6, 4, 2, kInk});
        paintContent(p, card);
        if (showsFocus()) paintFocusRing(p, shape.path());
        return;
    }
    const bool rest = kind_ == Kind::training && training_.kind == TrainingCardModel::Kind::rest;
    const QColor cardColor = rest ? argb(palette::peach)
                                  : kind_ == Kind::training ? QColor(0xFF, 0xF2, 0xE8) : QColor(0xD6, 0xF7, 0xE5);
    // Shadow and ground, then the fill and flag clipped to the card, the
    // content, and the ring over everything.
    p.fillPath(shape.translated(0, 6).path(), kInk);
    p.fillPath(shape.path(), cardColor);
    p.save();
    // The clip ends under the 2 px ring drawn later, so the fill's soft edge can't show outside
    // the outline.
    p.setClipPath(shape.shrunk(1).path());
    if (!rest) {
        // Each paint passes the current target, so a changed model makes the fill move there
        // instead of jumping.
        const qreal f = fill_.value(fillTarget());
        const std::optional<qreal> mark = goalMark();
        // The wave goes with the mark: once a session is finished the mark is gone, and the fill
        // runs to the full width with a straight edge.
        paintFill(p, card, qBound<qreal>(0, f, 1), mark.has_value());
        if (mark) {
            // The flag's box is centred on the mark: on a card 300 px wide that is 252 px from its
            // left edge.
            const qreal x = card.left() + *mark * card.width();
            const QRectF flag(x - 12, card.top() + 12, 24, 24);
            p.setPen(Qt::NoPen);
            p.setBrush(kInk);
            p.drawRoundedRect(flag, 8, 8);
            p.drawRect(QRectF(x - 1, flag.bottom(), 2, 6));
            paintFlag(p, flag.adjusted(4, 4, -4, -4));
        }
    }
    paintContent(p, card);
    p.restore();
    // Filling odd-even between the card's outline and the same shape 2 px further in leaves just
    // the band between them, and none of it lies outside the card.
    QPainterPath ring = shape.path();
    ring.addPath(shape.shrunk(2).path());
    ring.setFillRule(Qt::OddEvenFill);
    p.fillPath(ring, kInk);
    // Drawn after the clip is gone, because the stamp reaches over the card's edge.
    if (stamped()) paintStamp(p, card);
    if (showsFocus()) paintFocusRing(p, shape.path());
}

// ---- NotesEdit ---------------------------------------------------------------

NotesEdit::NotesEdit(Store* store, WeekId week, QWidget* parent) : QTextEdit(parent), store_(store), week_(week)
{
    setFrameShape(QFrame::NoFrame);
    // The notes are stored as plain text, so pasted formatting would be lost on the next load.
    setAcceptRichText(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The field grows with its text instead of scrolling; see sizeHint().
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setCursorWidth(2);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setFont(t(15).font());
    document()->setDocumentMargin(0);
    QPalette pal = palette();
    QColor hint = kInk;
    hint.setAlphaF(0.4);
    pal.setColor(QPalette::PlaceholderText, hint);
    pal.setColor(QPalette::Text, kInk);
    setPalette(pal);
    setPlaceholderText(l10n().weekNotesHint());
    setSpokenName(this, l10n().weekNotesTitle());
    // The fixed vertical policy makes the layout take the height from sizeHint(), and the document
    // size signal connected below has it asked again as lines are added or removed.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QTextEdit::textChanged, this, [this] { changed(); });
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { updateGeometry(); });
    // The limit is lifted while the field sets its own text, so a longer stored note is loaded
    // whole and only typing is cut.
    limitLength(
        document(), [this] { return setting_ ? std::numeric_limits<int>::max() : kMaxNotesText; },
        [this](LimitCut cut) { noteLimit(this, cut, kMaxNotesText); });
    // Runs after the connections are made; setting_ keeps this first load from being written back.
    refresh();
}

// New blocks take the format of the block they split from, so the line
// height set after each full replacement holds for everything typed later
// and never enters the undo history.
void NotesEdit::applyLineHeight()
{
    QTextCursor c(document());
    c.select(QTextCursor::Document);
    QTextBlockFormat f;
    f.setLineHeight(15 * 1.6, QTextBlockFormat::FixedHeight);
    // refresh() calls this with setting_ already true. Putting the old value back, not false,
    // keeps the flag up for the rest of its work.
    const bool was = setting_;
    setting_ = true;
    c.mergeBlockFormat(f);
    setting_ = was;
}

void NotesEdit::refresh()
{
    // Replacing the text in the middle of an input method's composition would break it off, so the
    // stored text waits for a later refresh.
    if (!store_ || composing()) return;
    setPlaceholderText(l10n().weekNotesHint());
    const QString stored = store_->week(week_).notes;
    // This is the usual case after typing. Leaving the document alone keeps the cursor, the
    // selection and the undo history, which setPlainText() would reset.
    if (toPlainText() == stored) {
        // A new field for an empty note already matches and skips the replacement below, so its
        // single block gets the line height here.
        if (stored.isEmpty() && document()->blockCount() == 1) applyLineHeight();
        return;
    }
    const int pos = textCursor().position();
    setting_ = true;
    setPlainText(stored);
    applyLineHeight();
    QTextCursor c = textCursor();
    // A position past the end is moved back: with the cursor at 40 and a new text of 25 characters
    // it goes to 25.
    c.setPosition(qMin(pos, int(stored.size())));
    setTextCursor(c);
    setting_ = false;
}

void NotesEdit::changed()
{
    // Text that refresh() has just loaded, or that is still being composed, isn't typing to save.
    if (setting_ || composing() || !store_) return;
    Week& w = store_->week(week_);
    const QString text = toPlainText();
    // The signal also comes for changes of format alone; those must not be reported as typing.
    if (w.notes == text) return;
    // Written before typed(), so the store already holds the new text when it is told.
    w.notes = text;
    store_->typed(week_);
}

void NotesEdit::inputMethodEvent(QInputMethodEvent* e)
{
    // Recorded before the base class handles the event, since that call can change the text and so
    // run changed() at once.
    preedit_ = e->preeditString();
    QTextEdit::inputMethodEvent(e);
}

QSize NotesEdit::sizeHint() const
{
    const qreal line = 15 * 1.6;
    const qreal doc = document()->documentLayout()->documentSize().height();
    // At least four lines, so an empty note is 96 + 2 = 98 px high; ten lines give 242.
    return QSize(200, qCeil(qMax(4 * line, doc)) + 2);
}

// ---- NotesCard ---------------------------------------------------------------

NotesCard::NotesCard(QWidget* parent) : QWidget(parent)
{
    auto* col = new QVBoxLayout(this);
    // Room for the soft shadow and the tilt around the note.
    col->setContentsMargins(22 + 6, 20 + 6, 22 + 6, 20 + 14);
    col->setSpacing(8);
    title_ = new TextLabel(l10n().weekNotesTitle(), t(18, 800), this);
    title_->setFit(Fit::elide);
    col->addWidget(title_);
}

void NotesCard::set(Store* store, WeekId week)
{
    title_->setText(l10n().weekNotesTitle());
    // The same week keeps its field, and with it the cursor and undo history. The names are set
    // again in case the language changed.
    if (edit_ && edit_->week() == week) {
        setSpokenName(edit_, l10n().weekNotesTitle());
        setSpokenName(this, l10n().weekNotesTitle());
        edit_->refresh();
        return;
    }
    // The old field goes only once control is back in the event loop, so this may be called while
    // one of its own events is running.
    if (edit_) edit_->deleteLater();
    edit_ = new NotesEdit(store, week, this);
    // Tab types a tab into the notes; Ctrl+Tab, or Escape and then Tab, move
    // on. Escape parks the focus on the card, named like the field.
    giveTabExit(edit_, this, this);
    setSpokenName(this, l10n().weekNotesTitle());
    // The cast holds because the constructor installs a QVBoxLayout. The new field goes below the
    // title.
    static_cast<QVBoxLayout*>(layout())->addWidget(edit_);
}

void NotesCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // These are the outer parts of the layout margins: 6 px at the top and sides, 14 below for the
    // shadow.
    const QRectF note = QRectF(rect()).adjusted(6, 6, -6, -14);
    p.translate(note.center());
    // Only the paper is turned, by 1.2 degrees. The title and the field are child widgets and stay
    // straight.
    p.rotate(qRadiansToDegrees(0.020944));
    p.translate(-note.center());
    InkBox shadow;
    // This box serves only for its shadow; the paper is the path below, since its corners differ.
    shadow.color = Qt::transparent;
    shadow.radius = 24;
    QColor sc = kInk;
    sc.setAlphaF(0.12);
    shadow.shadow = BoxShadow{sc, QPointF(0, 6), 18, 0};
    shadow.paint(p, note);
    // Corner radii 6 at the top left, 24 elsewhere.
    QPainterPath path;
    const qreal r = 24, s = 6;
    path.moveTo(note.left() + s, note.top());
    path.lineTo(note.right() - r, note.top());
    // The path runs clockwise while Qt counts angles counter-clockwise from three o'clock, so each
    // corner sweeps by -90: this one from the top to the right.
    path.arcTo(QRectF(note.right() - 2 * r, note.top(), 2 * r, 2 * r), 90, -90);
    path.lineTo(note.right(), note.bottom() - r);
    path.arcTo(QRectF(note.right() - 2 * r, note.bottom() - 2 * r, 2 * r, 2 * r), 0, -90);
    path.lineTo(note.left() + r, note.bottom());
    path.arcTo(QRectF(note.left(), note.bottom() - 2 * r, 2 * r, 2 * r), 270, -90);
    path.lineTo(note.left(), note.top() + s);
    path.arcTo(QRectF(note.left(), note.top(), 2 * s, 2 * s), 180, -90);
    path.closeSubpath();
    p.fillPath(path, QColor(0xFF, 0xF3, 0xA8));
}

// ---- WeekSide ----------------------------------------------------------------

qreal sideTopRoom() { return kStampRoom; }

WeekSide::WeekSide(Store* store, Nav* nav, QWidget* parent) : QWidget(parent), store_(store), nav_(nav)
{
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    cards_ = new QBoxLayout(QBoxLayout::TopToBottom);
    cards_->setSpacing(0);
    training_ = new SideCard(SideCard::Kind::training, this);
    training_->setTopRoom(kStampRoom);
    food_ = new SideCard(SideCard::Kind::food, this);
    cards_->addWidget(training_);
    cards_->addWidget(food_);
    col->addLayout(cards_);
    // This comes to 12 px, which with the 8 and 6 px of shadow room makes a visible gap of 26.
    col->addSpacing(26 - int(kBottom) - 6); // less the food card's shadow room and the note's
    notes_ = new NotesCard(this);
    col->addWidget(notes_);
    training_->setOnTap([this] {
        // The date is read at the tap, so it is that of the latest set(), not of the time the card
        // was made.
        if (nav_) nav_->go(Screen::training, date_);
    });
    food_->setOnTap([this] {
        if (nav_) nav_->go(Screen::food, date_);
    });
}

void WeekSide::set(const WeekModel& m, bool compact)
{
    date_ = m.date;
    // The second test makes the first call take effect even when compact equals the starting
    // value. While stacked it repeats the settings each time, with the same values.
    if (compact != compact_ || cards_->direction() == QBoxLayout::TopToBottom) {
        compact_ = compact;
        cards_->setDirection(compact ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
        // Stacked, the 20 px between the cards include the training card's
        // shadow room; side by side both keep the stamp's room to line up.
        cards_->setSpacing(compact ? 12 : 20 - int(kBottom));
        // Stacked, the food card has no stamp to make room for, so nothing is added to the gap
        // above it.
        food_->setTopRoom(compact ? kStampRoom : 0);
    }
    training_->setTraining(m.training);
    food_->setFood(m.food);
    notes_->set(store_, m.id);
}

} // namespace kirro
