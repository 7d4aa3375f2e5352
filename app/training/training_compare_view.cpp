#include "training/training_compare_view.h"

#include "base/guard.h"
#include "kit/overlay_widget.h"
#include "kit/theme.h"
#include "kit/ui.h"
#include "kit/ui_widget.h"
#include "l10n/app_localizations.h"
#include "store/i18n.h"
#include "store/store.h"
#include "training/training_compare.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace kirro {

namespace {

QColor ink() { return argb(palette::ink); }

// A chip or a bubble of a side, or a tone chip, painted as one small widget.
class Pill : public QWidget {
public:
    Pill(const QString& text, QColor fill, QColor textColor, qreal radius, qreal border, const TextStyle& style,
         QSizeF min = {}, QWidget* parent = nullptr)
        : QWidget(parent), text_(text), fill_(fill), radius_(radius), border_(border), style_(style.withColor(textColor))
    {
        const QSizeF m = measureText(text, style_);
        size_ = QSize(int(std::ceil(std::max(min.width(), m.width() + 2 * radius_ + 4))),
                      int(std::ceil(std::max(min.height(), m.height() + 6))));
        setFixedSize(size_);
        setAccessibleName(text);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(fill_);
        p.setPen(border_ > 0 ? QPen(ink(), border_) : Qt::NoPen);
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
        if (i.kind == CompareItem::Weight)
            items << new Pill(i.text, ink(), Qt::white, 8, 0, t(11, 800));
        else
            items << new Pill(i.text, bubbleFill(i.tone), ink(), 14, 1.5, t(12, 800), QSizeF(28, 28));
    }
    if (!s.extent.isEmpty())
        items << new Pill(s.extent, later ? argb(palette::orange) : argb(0xFFFFD6B8), ink(), 14, 1.5, t(12, 800));
    return wrapRow(items, later ? Qt::AlignRight : Qt::AlignLeft);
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
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* date = new TextLabel(dayMonthShort(d.date) + u"  "_s + weekdayShortName(d.date.dayOfWeek()).toUpper(), t(22, 800));
    date->setFit(Fit::shrink);
    date->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    card->contentLayout()->addWidget(title);
    card->contentLayout()->addWidget(date);
    if (!d.minutesText.isEmpty()) card->contentLayout()->addWidget(new TextLabel(d.minutesText, t(14, 700)));
    return card;
}

QWidget* totalTile(const CompareTotal& tot)
{
    StickerStyle st;
    st.radius = 16, st.drop = 3, st.borderWidth = 2, st.padding = QMarginsF(12, 10, 12, 10);
    auto* card = new Sticker(st);
    auto* col = card->contentLayout();
    col->setSpacing(2);
    auto* label = new TextLabel(tot.label.toUpper(), labelStyle());
    auto* value = new TextLabel(tot.later ? number(*tot.later) : u"—"_s, t(24, 800));
    auto* from = new TextLabel(tot.earlier ? l10n().trainingCompareFrom(number(*tot.earlier)) : u"—"_s,
                               t(12, 600, argb(palette::muted)));
    // The tiles share the width; their texts shrink to fit it.
    for (TextLabel* l : {label, value, from}) {
        l->setFit(Fit::shrink);
        l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        col->addWidget(l);
    }
    if (tot.delta) col->addWidget(wrapRow({toneChip(*tot.delta)}, Qt::AlignLeft));
    return card;
}

QWidget* exerciseRow(const CompareRow& r)
{
    StickerStyle st;
    st.radius = 20, st.drop = 4, st.borderWidth = 2, st.padding = QMarginsF(14, 12, 14, 12);
    auto* card = new Sticker(st);
    auto* col = card->contentLayout();
    col->setSpacing(10);
    auto* name = new TextLabel(r.name, t(17, 800));
    name->setFit(Fit::elide);
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    col->addWidget(name);
    if (!r.changes.isEmpty()) {
        QList<QWidget*> chips;
        for (const CompareChip& c : r.changes) chips << toneChip(c);
        col->addWidget(wrapRow(chips, Qt::AlignLeft, 6));
    }
    auto* sides = new QWidget;
    auto* row = new QHBoxLayout(sides);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(side(r.earlierSide, false), 1);
    auto* line = new QWidget;
    line->setFixedWidth(1);
    line->setAutoFillBackground(true);
    QPalette pal = line->palette();
    pal.setColor(QPalette::Window, argb(palette::line));
    line->setPalette(pal);
    row->addWidget(line);
    row->addWidget(side(r.laterSide, true), 1);
    col->addWidget(sides);
    return card;
}

QWidget* legend()
{
    const AppLocalizations& t10 = l10n();
    QList<QWidget*> items;
    const std::pair<QColor, QString> entries[] = {{bubbleFill(BubbleTone::More), t10.trainingCompareMoreReps()},
                                                  {bubbleFill(BubbleTone::Fewer), t10.trainingCompareFewerReps()},
                                                  {bubbleFill(BubbleTone::Same), t10.trainingCompareSame()}};
    for (const auto& [c, text] : entries) {
        items << new Pill({}, c, ink(), 5, 1.5, t(10), QSizeF(10, 10));
        items << new TextLabel(text, captionStyle());
    }
    auto* w = wrapRow(items, Qt::AlignCenter, 6);
    static_cast<QHBoxLayout*>(w->layout())->insertStretch(0, 1);
    static_cast<QHBoxLayout*>(w->layout())->addStretch(1);
    return w;
}

} // namespace

QWidget* showCompare(QWidget* context, Store& store, QDate a, QDate b, std::function<void()> onClosed)
{
    const Comparison c = compareTraining(a, store.day(a).training, b, store.day(b).training);
    const AppLocalizations& t10 = l10n();

    auto* content = new QWidget;
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(24, 22, 24, 24);
    col->setSpacing(14);

    StickerStyle cardStyle;
    cardStyle.fill = argb(palette::bg);
    cardStyle.radius = 28, cardStyle.drop = 6, cardStyle.borderWidth = 2;
    cardStyle.padding = QMarginsF(0, 6, 8, 6);
    auto* card = new Sticker(cardStyle);
    card->setObjectName(u"training-compare"_s);

    auto* header = new QHBoxLayout();
    header->addWidget(new TextLabel(t10.trainingCompareTitle().toUpper(), eyebrowStyle()), 1);
    PressStyle closeStyle;
    closeStyle.radius = 12, closeStyle.drop = 2, closeStyle.height = 34, closeStyle.padding = QMarginsF(9, 0, 9, 0);
    auto* x = new StrokeIcon(u"<path d=\"M6 6l12 12M18 6 6 18\"/>"_s, 16, 2.6, ink());
    QPointer<Sticker> cardPtr(card);
    auto* close = new Press(x, [cardPtr] {
        if (!cardPtr) return;
        for (Overlay* o : Overlay::openOver(cardPtr))
            if (o->card() == cardPtr) o->dismiss();
    }, closeStyle);
    close->setAccessibleName(t10.trainingCompareClose());
    close->setObjectName(u"compare-close"_s);
    close->setFocusPolicy(Qt::TabFocus);
    header->addWidget(close);
    col->addLayout(header);

    auto* days = new QHBoxLayout();
    days->setSpacing(26);
    days->addWidget(dayCard(c.earlier, false), 1);
    days->addWidget(dayCard(c.later, true), 1);
    col->addLayout(days);

    auto* totals = new QHBoxLayout();
    totals->setSpacing(10);
    for (const CompareTotal& tot : c.totals) totals->addWidget(totalTile(tot), 1);
    col->addLayout(totals);

    if (c.rows.isEmpty()) {
        auto* empty = new TextLabel(t10.trainingCompareEmpty(), t(15, 600, argb(palette::muted)));
        empty->setAlignment(Qt::AlignCenter);
        col->addWidget(empty);
    } else {
        for (const CompareRow& r : c.rows) col->addWidget(exerciseRow(r));
        col->addWidget(legend());
    }

    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    card->contentLayout()->addWidget(scroll);

    OverlayOptions opts;
    opts.barrier = QColor(0x1E, 0x1B, 0x2E, 0x73);
    opts.place = [content](QRect area, QWidget*, qreal) {
        const int w = std::min(640, area.width() - 64);
        const int want = content->sizeHint().height() + 20;
        const int h = std::min(area.height() - 64, want);
        return QRect(area.x() + (area.width() - w) / 2, area.y() + (area.height() - h) / 2, w, h);
    };
    Overlay::open(context, card, opts, [onClosed](const OverlayResult&) {
        if (onClosed) guarded("compare closed", onClosed);
    });
    return card;
}

} // namespace kirro
