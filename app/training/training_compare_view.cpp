/*
 * Shows the comparison of two days in one of two shells: a bottom sheet for a compact context,
 * otherwise a centred card with a close button. Both call comparisonBody, which stacks the header,
 * day cards, totals and exercise rows, and both wrap the result in a vertical scroll. The widgets
 * copy their texts from the model and keep no link to it, so a change of language means building
 * the tree anew. Both shells measure the body through its layout, which has to exist before they
 * are sized.
 */
#include "training/training_compare_view.h"
#include "training/training_colors_view.h"

#include "base/guard.h"
#include "kit/flow_layout_widget.h"
#include "kit/fold_widget.h"
#include "kit/overlay_widget.h"
#include "kit/theme.h"
#include "kit/ui.h"
#include "kit/ui_widget.h"
#include "l10n/app_localizations.h"
#include "store/i18n.h"
#include "store/store.h"
#include "training/training_compare.h"

#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

using namespace Qt::StringLiterals;

namespace kirro {

namespace {

// A chip or a bubble of a side, or a tone chip, painted as one small widget.
class Pill : public QWidget {
public:
    // The size is settled here from the measured text and then fixed. With radius 14 and a 28 by
    // 28 minimum, a 7 wide text needs 7 + 16 + 4 = 27 and stays at 28; a 14 wide text needs 34 and
    // becomes a pill.
    Pill(const QString& text, QColor fill, QColor textColor, qreal radius, qreal border, const TextStyle& style,
         QSizeF min = {}, QWidget* parent = nullptr)
        : QWidget(parent), text_(text), fill_(fill), radius_(radius), border_(border), style_(style.withColor(textColor))
    {
        const QSizeF m = measureText(text, style_);
        // A short number in a bubble stays a circle; longer texts make a pill.
        size_ = QSize(int(std::ceil(std::max(min.width(), m.width() + 2 * std::min<qreal>(radius_, 8) + 4))),
                      int(std::ceil(std::max(min.height(), m.height() + 6))));
        setFixedSize(size_);
        setSpokenName(this, text);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(fill_);
        // Without a border the pen must be off, because a pen of width 0 still draws a thin line
        // in Qt.
        p.setPen(border_ > 0 ? QPen(ink(), border_) : Qt::NoPen);
        // The stroke is centred on the outline, so half the border is taken off each side;
        // otherwise its outer half would be cut at the widget's edge.
        const QRectF r = QRectF(rect()).adjusted(border_ / 2, border_ / 2, -border_ / 2, -border_ / 2);
        p.drawRoundedRect(r, std::min(radius_, r.height() / 2), std::min(radius_, r.height() / 2));
        paintText(p, rect(), text_, style_, Qt::AlignCenter, Fit::shrink);
    }

private:
    QString text_;
    QColor fill_;
    qreal radius_, border_;
    TextStyle style_;
    QSize size_;
};

// The stretch goes opposite to the alignment and pushes the items to their side. Adding them to
// the layout hands them to the new widget, which then owns them.
QWidget* wrapRow(const QList<QWidget*>& items, Qt::Alignment align, int gap = 4)
{
    auto* w = new QWidget;
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(gap);
    if (align & Qt::AlignRight) row->addStretch(1);
    for (QWidget* i : items) row->addWidget(i);
    if (align & Qt::AlignLeft) row->addStretch(1);
    return w;
}

// Items on as many lines as they need, each line at the given side.
QWidget* flowOf(const QList<QWidget*>& items, Qt::Alignment side, qreal gap, qreal lineGap)
{
    auto* w = new QWidget;
    auto* flow = new FlowLayout(w, gap, lineGap);
    flow->setLineAlignment(Qt::AlignVCenter);
    flow->setLineStart(side);
    for (QWidget* i : items) flow->addWidget(i);
    w->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    return w;
}

QWidget* toneChip(const CompareChip& c)
{
    return new Pill(c.text, compareToneFill(c.tone), compareToneText(c.tone), 8, 0, t(12, 800));
}

QWidget* side(const CompareSide& s, bool later)
{
    if (!s.present) {
        auto* l = new TextLabel(s.notDone, t(13, 600, argb(palette::muted)));
        l->setAlignment(later ? Qt::AlignRight | Qt::AlignVCenter : Qt::AlignLeft | Qt::AlignVCenter);
        return l;
    }
    QList<QWidget*> items;
    for (const CompareItem& i : s.items) {
        // A set still to do is drawn white with the same ink border, so its More or Fewer tone
        // does not show until it is done.
        if (i.kind == CompareItem::Weight)
            items << new Pill(i.text, ink(), Qt::white, 8, 0, t(11, 800));
        else
            items << new Pill(i.text, i.done ? bubbleFill(i.tone) : argb(palette::white), ink(), 14, 1.5, t(12, 800),
                              QSizeF(28, 28));
    }
    if (!s.extent.isEmpty())
        items << new Pill(s.extent, later ? argb(palette::orange) : argb(0xFFFFD6B8), ink(), 14, 1.5, t(12, 800));
    // Long set lists wrap, each side keeping to its outer edge.
    return flowOf(items, later ? Qt::AlignRight : Qt::AlignLeft, 4, 4);
}

Sticker* dayCard(const CompareDay& d, bool later)
{
    StickerStyle st;
    st.fill = later ? argb(palette::orange) : argb(0xFFFFD6B8);
    st.radius = 18, st.drop = 4, st.borderWidth = 1, st.tilt = later ? 1.5 : -1.5;
    st.padding = QMarginsF(14, 12, 14, 12);
    auto* card = new Sticker(st);
    auto* title = new TextLabel(d.title.toUpper(), labelStyle(ink()));
    title->setFit(Fit::elide);
    // Ignored drops the text's own width from the layout, so a long title is cut to the card and
    // does not widen it at the other card's expense.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* date = new TextLabel(dayMonthShort(d.date) + u"  "_s + weekdayShortName(d.date.dayOfWeek()).toUpper(), t(22, 800));
    date->setFit(Fit::shrink);
    date->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    card->contentLayout()->addWidget(title);
    card->contentLayout()->addWidget(date);
    if (!d.minutesText.isEmpty()) card->contentLayout()->addWidget(new TextLabel(d.minutesText, t(14, 700)));
    return card;
}

// The "VS" badge, turned, over the middle of the two day cards.
class VsBadge : public QWidget {
public:
    VsBadge(qreal size, qreal font, QWidget* parent) : QWidget(parent), size_(size), font_(font)
    {
        // The badge lies over both cards and would otherwise take their mouse events.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // Leaves room around the circle for the turn and the drop, since painting outside the
        // widget is clipped: size 44 gives ceil(52.8) + 4 = 57.
        const int room = int(std::ceil(size * 1.2)) + 4;
        setFixedSize(room, room);
        setSpokenName(this, l10n().trainingVs());
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The origin moves to the middle first, so the rotation turns the badge about its own
        // centre and the box can be given symmetrically.
        p.translate(width() / 2.0, height() / 2.0 - 1);
        p.rotate(-8);
        InkBox b;
        b.color = argb(palette::yellow);
        b.circle = true;
        b.radius = size_ / 2;
        b.borderWidth = 2;
        b.drop = 2;
        const QRectF box(-size_ / 2, -size_ / 2, size_, size_);
        b.paint(p, box);
        paintText(p, box, l10n().trainingVs(), t(font_, 900), Qt::AlignCenter);
    }

private:
    qreal size_, font_;
};

// Two day cards side by side with the badge over their middle.
class DaysRow : public QWidget {
public:
    DaysRow(const Comparison& c, bool compact)
    {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(compact ? 18 : 26);
        row->addWidget(dayCard(c.earlier, false), 1);
        row->addWidget(dayCard(c.later, true), 1);
        // The badge is a child outside the layout, so it takes no space from the cards and
        // resizeEvent has to position it.
        badge_ = new VsBadge(compact ? 38 : 44, compact ? 13 : 15, this);
        badge_->raise();
    }

protected:
    void resizeEvent(QResizeEvent* e) override
    {
        QWidget::resizeEvent(e);
        badge_->move((width() - badge_->width()) / 2, (height() - badge_->height()) / 2);
        badge_->raise();
    }

private:
    VsBadge* badge_;
};

// One tile holds the label, the later value in large type, the earlier value below it and a chip
// when there is a delta. An absent value becomes a dash, which keeps it distinct from a real 0.
QWidget* totalTile(const CompareTotal& tot, bool compact)
{
    StickerStyle st;
    st.radius = 16, st.drop = 3, st.borderWidth = 2, st.padding = QMarginsF(12, 10, 12, 10);
    auto* card = new Sticker(st);
    auto* col = card->contentLayout();
    col->setSpacing(2);
    auto* label = new TextLabel(tot.label.toUpper(), labelStyle());
    auto* value = new TextLabel(tot.later ? number(*tot.later) : u"—"_s, t(24, 800));
    const QString earlier = tot.earlier ? (compact ? number(*tot.earlier) : l10n().trainingCompareFrom(number(*tot.earlier)))
                                        : u"—"_s;
    auto* from = new TextLabel(earlier, t(12, 600, argb(palette::muted)));
    for (TextLabel* l : {label, value, from}) {
        // Wide: the tiles share the width and their texts shrink to fit it.
        if (!compact) {
            l->setFit(Fit::shrink);
            l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        }
        col->addWidget(l);
    }
    if (tot.delta) col->addWidget(wrapRow({toneChip(*tot.delta)}, Qt::AlignLeft));
    // Takes up the spare height, so tiles with and without a chip keep their texts aligned at the
    // top.
    col->addStretch(1);
    if (compact) card->setMinimumWidth(96);
    return card;
}

// Compact: the totals scroll sideways, edge to edge, with their own inset.
class TotalsStrip : public QScrollArea {
public:
    explicit TotalsStrip(const QList<CompareTotal>& totals)
    {
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setWidgetResizable(true);
        setObjectName(u"compare-totals"_s);
        auto* content = new QWidget;
        auto* row = new QHBoxLayout(content);
        row->setContentsMargins(16, 0, 16, 4);
        row->setSpacing(8);
        for (const CompareTotal& tot : totals) row->addWidget(totalTile(tot, true));
        row->addStretch(1);
        setWidget(content);
        viewport()->setAutoFillBackground(false);
        content->setAutoFillBackground(false);
        // Read after the tiles are in the row, because the height hint comes from them.
        setFixedHeight(content->sizeHint().height());
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
};

QWidget* exerciseRow(const CompareRow& r)
{
    StickerStyle st;
    st.radius = 20, st.drop = 4, st.borderWidth = 2, st.padding = QMarginsF(14, 12, 14, 12);
    auto* card = new Sticker(st);
    auto* col = card->contentLayout();
    col->setSpacing(10);
    auto* name = new TextLabel(r.name, t(17, 800));
    name->setFit(Fit::elide);
    // The name with its change chips wrapped to its right.
    QList<QWidget*> head{name};
    for (const CompareChip& c : r.changes) head << toneChip(c);
    col->addWidget(flowOf(head, Qt::AlignLeft, 6, 6));
    auto* sides = new QWidget;
    auto* row = new QHBoxLayout(sides);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    // Both sides get the same stretch, which holds the divider in the middle however many sets
    // each day has. Aligning at the top lets both sides start level when one wraps onto more
    // lines.
    row->addWidget(side(r.earlierSide, false), 1, Qt::AlignTop);
    auto* line = new QWidget;
    line->setFixedWidth(1);
    // A plain widget paints no background of its own by default; filling it with the Window colour
    // is what makes the line visible.
    line->setAutoFillBackground(true);
    QPalette pal = line->palette();
    pal.setColor(QPalette::Window, argb(palette::line));
    line->setPalette(pal);
    row->addWidget(line);
    row->addWidget(side(r.laterSide, true), 1, Qt::AlignTop);
    col->addWidget(sides);
    return card;
}

QWidget* legend()
{
    const AppLocalizations& t10 = l10n();
    QList<QWidget*> items;
    // The colours come from bubbleFill, so the legend follows the bubbles if a tone changes.
    // Earlier has no entry.
    const std::pair<QColor, QString> entries[] = {{bubbleFill(BubbleTone::More), t10.trainingCompareMoreReps()},
                                                  {bubbleFill(BubbleTone::Fewer), t10.trainingCompareFewerReps()},
                                                  {bubbleFill(BubbleTone::Same), t10.trainingCompareSame()}};
    for (const auto& [c, text] : entries) {
        // A dot and its caption stay together.
        auto* pair = wrapRow({new Pill({}, c, ink(), 5, 1.5, t(10), QSizeF(10, 10)), new TextLabel(text, captionStyle())},
                             Qt::AlignLeft, 6);
        pair->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        items << pair;
    }
    return flowOf(items, Qt::AlignHCenter, 12, 6);
}

// Everything under the header, in either layout.
QWidget* comparisonBody(const Comparison& c, bool compact, QLayout* header)
{
    // The header arrives as a layout without a parent; setLayout below hands it to headerBox, so a
    // caller has to make a new one for each build.
    auto* content = new QWidget;
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(compact ? 0 : 24, compact ? 31 : 22, compact ? 0 : 24, compact ? 16 : 24);
    col->setSpacing(14);
    // Compact leaves the column without side margins so that the totals strip can reach both
    // edges; the other blocks get their 16 back through inset_. In the wide layout the column
    // itself has margins of 24 and the inset is 0.
    const int inset = compact ? 16 : 0;
    auto inset_ = [&](QWidget* w) {
        auto* box = new QHBoxLayout();
        box->setContentsMargins(inset, 0, inset, 0);
        box->addWidget(w);
        col->addLayout(box);
    };
    auto* headerBox = new QWidget;
    headerBox->setLayout(header);
    inset_(headerBox);
    inset_(new DaysRow(c, compact));
    if (compact) {
        col->addWidget(new TotalsStrip(c.totals));
    } else {
        auto* totals = new QWidget;
        auto* row = new QHBoxLayout(totals);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(10);
        for (const CompareTotal& tot : c.totals) row->addWidget(totalTile(tot, false), 1);
        col->addWidget(totals);
    }
    if (c.rows.isEmpty()) {
        auto* empty = new TextLabel(l10n().trainingCompareEmpty(), t(15, 600, argb(palette::muted)));
        empty->setAlignment(Qt::AlignCenter);
        inset_(empty);
    } else {
        auto* rows = new QWidget;
        auto* rl = new QVBoxLayout(rows);
        rl->setContentsMargins(0, 0, 0, 0);
        rl->setSpacing(12);
        for (const CompareRow& r : c.rows) rl->addWidget(exerciseRow(r));
        inset_(rows);
        inset_(legend());
    }
    return content;
}

// The content follows the viewport's width, so its height depends on the width it is given. Its
// background is cleared after setWidget, because that call turns the filling on; cleared, it lets
// the shell's colour show through.
QScrollArea* verticalScroll(QWidget* content)
{
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    return scroll;
}

// A strip of the page colour fading away from one edge (92 % at the edge,
// 60 % at 45 %, clear at the far side); the pointer passes through. The top
// one carries the grab handle.
class Fade : public QWidget {
public:
    Fade(bool top, QWidget* parent) : QWidget(parent), top_(top) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        QColor bg = argb(palette::bg);
        // The gradient starts at the dense edge, downwards for the top fade and upwards for the
        // other, so the same three stops serve both.
        QLinearGradient g(0, top_ ? 0 : height(), 0, top_ ? height() : 0);
        bg.setAlphaF(0.92f);
        g.setColorAt(0, bg);
        bg.setAlphaF(0.6f);
        g.setColorAt(0.45, bg);
        bg.setAlphaF(0);
        g.setColorAt(1, bg);
        p.fillRect(rect(), g);
        if (top_) {
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(argb(0xFFB7AEDB));
            p.drawRoundedRect(QRectF(width() / 2.0 - 20, 12, 40, 5), 2.5, 2.5);
        }
    }

private:
    bool top_;
};

// The compact comparison: a sheet from the bottom with rounded top corners
// and a dark top edge, at most 85 % of the window high; the body scrolls
// under the two fades.
class CompareSheet : public QWidget {
public:
    explicit CompareSheet(QWidget* body)
    {
        setObjectName(u"training-compare"_s);
        body_ = body;
        scroll_ = verticalScroll(body);
        scroll_->setParent(this);
        top_ = new Fade(true, this);
        bottom_ = new Fade(false, this);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override
    {
        // In a window 800 high the limit is 680. A body needing 500 gives 502, the 2 being the top
        // edge that resizeEvent leaves free; one needing 900 is held at 680 and scrolls.
        const int most = int(window()->height() * 0.85);
        const int want = body_->layout()->totalHeightForWidth(w) + 2;
        return std::min(most, want);
    }
    QSize sizeHint() const override { return QSize(400, heightForWidth(400)); }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        scroll_->setGeometry(0, 2, width(), height() - 2);
        top_->setGeometry(0, 2, width(), 40);
        bottom_->setGeometry(0, height() - 12, width(), 12);
        // The fades overlap the scroll area and have to stay above it to be seen.
        top_->raise();
        bottom_->raise();
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath sheet;
        // The shape reaches 28 below the widget, exactly the corner radius, so the bottom corners
        // and bottom edge fall outside and are clipped. The inset of 1 keeps the 2 wide line
        // inside on the other sides.
        sheet.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, 28), 28, 28);
        p.fillPath(sheet, argb(palette::bg));
        p.setPen(QPen(ink(), 2));
        p.setBrush(Qt::NoBrush);
        p.drawPath(sheet);
    }

private:
    QWidget* body_;
    QScrollArea* scroll_;
    Fade* top_;
    Fade* bottom_;
};

} // namespace

QWidget* showCompare(QWidget* context, Store& store, QDate a, QDate b, std::function<void()> onClosed)
{
    // The comparison holds words of the language too: it is made again with
    // the card.
    QPointer<Store> st(&store);
    // Both texts are copied now, so a rebuild after the store is gone can still show them; while
    // the store lives, each call reads its current text.
    const QString trainingA = store.day(a).training, trainingB = store.day(b).training;
    auto comparison = [st, a, b, trainingA, trainingB] {
        return st ? compareTraining(a, st->day(a).training, b, st->day(b).training)
                  : compareTraining(a, trainingA, b, trainingB);
    };
    // Decided once on opening, so a later resize does not switch between sheet and card.
    const bool small = compact(context);
    // Built again, in the language of the moment, when the language changes.
    auto header = [] {
        auto* row = new QHBoxLayout();
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(new TextLabel(l10n().trainingCompareTitle().toUpper(), eyebrowStyle()), 1);
        return row;
    };

    if (small) {
        // The builder leaves the sheet in this shared holder, and the return below relies on it
        // having run by then. The inner QPointer turns null if the sheet is destroyed.
        auto sheet = std::make_shared<QPointer<QWidget>>();
        showPhoneSheet(
            context,
            [comparison, header, sheet](Overlay*) -> QWidget* {
                *sheet = new CompareSheet(comparisonBody(comparison(), true, header()));
                return *sheet;
            },
            [onClosed](const OverlayResult&) {
                if (onClosed) guarded("compare closed", onClosed);
            });
        return *sheet;
    }

    // Shared between build and opts.place: each build stores its new body here, so the placement
    // measures the current one and not a body from an earlier build.
    auto body = std::make_shared<QPointer<QWidget>>();
    auto build = [comparison, header, body]() -> QWidget* {
        StickerStyle cardStyle;
        cardStyle.fill = argb(palette::bg);
        cardStyle.radius = 28, cardStyle.drop = 6, cardStyle.borderWidth = 2;
        cardStyle.padding = QMarginsF(0, 6, 8, 6);
        auto* card = new Sticker(cardStyle);
        card->setObjectName(u"training-compare"_s);

        PressStyle closeStyle;
        closeStyle.radius = 12, closeStyle.drop = 2, closeStyle.height = 34, closeStyle.padding = QMarginsF(9, 0, 9, 0);
        auto* x = new StrokeIcon(u"<path d=\"M6 6l12 12M18 6 6 18\"/>"_s, 16, 2.6, ink());
        QPointer<Sticker> cardPtr(card);
        auto* close = new Press(x, [cardPtr] {
            if (!cardPtr) return;
            // The card is made before its overlay exists, so the button cannot capture the overlay
            // and looks it up by card when pressed. The guard pointer covers a card destroyed by
            // then.
            for (Overlay* o : Overlay::openOver(cardPtr))
                if (o->card() == cardPtr) o->dismiss();
        }, closeStyle);
        setSpokenName(close, l10n().trainingCompareClose());
        close->setObjectName(u"compare-close"_s);
        close->setFocusPolicy(Qt::TabFocus);
        QHBoxLayout* row = header();
        row->addWidget(close);

        QWidget* content = comparisonBody(comparison(), false, row);
        *body = content;
        card->contentLayout()->addWidget(verticalScroll(content));
        return card;
    };

    OverlayOptions opts;
    opts.barrier = QColor(0x1E, 0x1B, 0x2E, 0x73);
    opts.place = [body](QRect area, QWidget*, qreal) {
        const int w = std::min(640, area.width() - 64);
        // The body is measured 8 narrower than the card, matching the card's right padding. In an
        // area of 1000 by 800, w is 640, the body is measured at 632, h is at most 736 and x is
        // area.x() + 180. Without a body the full height is asked for and then capped.
        const int want = *body ? (*body)->layout()->totalHeightForWidth(w - 8) + 20 : area.height();
        const int h = std::min(area.height() - 64, want);
        return QRect(area.x() + (area.width() - w) / 2, area.y() + (area.height() - h) / 2, w, h);
    };
    QWidget* card = build();
    Overlay* overlay = Overlay::open(context, card, opts, [onClosed](const OverlayResult&) {
        if (onClosed) guarded("compare closed", onClosed);
    });
    // Given the same build function, so a rebuilt card gets a fresh body, header and close button
    // bound to itself.
    overlay->rebuildOnLanguage(build);
    return card;
}

} // namespace kirro
