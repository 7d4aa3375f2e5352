/*
 * Builds the week page (a header, a strip of seven day buttons, the day card with its outline
 * editor, the side column) and keeps it current. Data runs one way: refresh() computes one model
 * from the store, the selected date, the settings and today, and apply() pushes it into the
 * widgets, which animate towards their new values while painting. A tap, swipe or pager step only
 * sets the date on Nav, and the page follows through Nav's changed signal. arrange() picks the
 * compact or full form and the place of the side column, and has to run before apply(), which
 * fills only the header in use. The part given at construction decides which halves are built at
 * all.
 */
#include "views/week_view.h"

#include "views/date_picker_view.h"
#include "views/week_side_view.h"
#include "editor/outline_view.h"
#include "base/clock.h"
#include "base/guard.h"
#include "kit/flow_layout_widget.h"
#include "kit/fold_widget.h"
#include "kit/page_widget.h"
#include "kit/ui.h"
#include "kit/ui_widget.h"
#include "l10n/app_localizations.h"
#include "store/i18n.h"
#include "store/settings.h"
#include "store/store.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QBoxLayout>
#include <QPainter>
#include <QResizeEvent>
#include <QtMath>

namespace kirro {

namespace {

const QColor kInk(0x1E, 0x1B, 0x2E);

// Page width from which the side column stands beside the day card. At exactly 820 the card gets
// 820 - 340 - 24 = 456 px.
constexpr qreal kWideFrom = 820;
constexpr int kSideWidth = 340;

// Takes the colour by value, so shared constants such as kInk keep their own alpha.
QColor withAlpha(QColor c, qreal a)
{
    c.setAlphaF(a);
    return c;
}

// Wraps a row of the day card in the card's horizontal inset.
QWidget* insetRow(QWidget* child, QWidget* parent)
{
    // Adding the child to the layout also reparents it, so callers may pass a widget made without
    // a parent. The 26 px margins are only a start: arrange() rewrites them through this box's
    // layout.
    auto* box = new QWidget(parent);
    auto* l = new QVBoxLayout(box);
    l->setContentsMargins(26, 0, 26, 0);
    l->setSpacing(0);
    l->addWidget(child);
    return box;
}

// The all-done banner, turned by about a degree.
class Banner : public QWidget {
public:
    explicit Banner(QWidget* parent) : QWidget(parent)
    {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setSpokenName(this, l10n().weekAllDone());
    }
    // One line of text with 12 px above and below, plus the 6 px that paintEvent takes off again
    // as 3 px at the top and bottom.
    QSize sizeHint() const override { return QSize(200, qCeil(t(18, 800).lineHeight() + 2 * 12 + 6)); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(2, 3, -2, -3);
        // Moving the origin to the centre and back makes the turn pivot on the middle of the
        // banner instead of its top left corner. The angle is negative, so the right end rises.
        p.translate(box.center());
        p.rotate(qRadiansToDegrees(-0.0175));
        p.translate(-box.center());
        p.setPen(Qt::NoPen);
        p.setBrush(argb(palette::mint));
        p.drawRoundedRect(box, 18, 18);
        paintText(p, box.adjusted(18, 0, -18, 0), l10n().weekAllDone(), t(18, 800, argb(palette::forest)),
                  Qt::AlignLeft | Qt::AlignVCenter, Fit::elide);
    }
};

// The compact header's title row: one tap target that opens the picker.
class CompactTitle : public Tappable {
public:
    explicit CompactTitle(QWidget* parent) : Tappable(parent)
    {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setName(l10n().datePickerChooseDay());
    }
    // Changes only the painted text. The spoken name is set apart from it, by setName().
    void setText(const QString& s)
    {
        text_ = s;
        update();
    }
    QString text() const { return text_; }
    QSize sizeHint() const override { return QSize(240, 36); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        TextStyle st = t(34, 800);
        st.height = 1.0;
        st.letterSpacing = -1;
        const qreal natural = measureText(text_, st).width() + 1;
        // Keeps 6 px of gap, 20 px of chevron and 4 px of slack free. In a 240 px row the text
        // gets at most 210 px: a longer title shrinks to fit, a shorter one draws the chevron in
        // close behind it.
        const qreal room = width() - 6 - 20 - 4;
        const qreal w = qMin(natural, room);
        paintText(p, QRectF(0, 0, w, height()), text_, st, Qt::AlignLeft | Qt::AlignVCenter, Fit::shrink);
        // The chevron-down stroke icon.
        const QRectF icon(w + 6, (height() - 20) / 2.0, 20, 20);
        // The chevron's points lie on a 24 unit grid scaled to 20 px, so the pen of 3 comes out
        // 2.5 px wide. The restore puts the focus ring below back in widget coordinates.
        p.save();
        p.translate(icon.topLeft());
        p.scale(20 / 24.0, 20 / 24.0);
        p.setPen(QPen(argb(palette::muted), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(6, 9), QPointF(12, 15), QPointF(18, 9)}));
        p.restore();
        if (showsFocus()) {
            QPainterPath r;
            r.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
            paintFocusRing(p, r);
        }
    }

private:
    QString text_;
};

} // namespace

// ---- Bounce ------------------------------------------------------------------

Bounce::Bounce(std::function<void()> onFrame) : a_(std::move(onFrame), 350, cubic(0.3, 1.4, 0.5, 1.0)) {}

// The curve's 1.4 control point carries the tween past its target, so a bar heading for 1 would
// briefly exceed its track. Clamping keeps the result usable as a fill fraction.
qreal Bounce::value(qreal target) { return qBound<qreal>(0, a_.value(target), 1); }

// ---- DayButton ---------------------------------------------------------------

DayButton::DayButton(QWidget* parent)
    : Tappable(parent), lift_([this] { update(); }, 150, linearCurve()), fill_([this] { update(); }, 150),
      bar_([this] { update(); })
{
    // With a fixed vertical policy the height comes from sizeHint() alone, so whatever changes
    // that hint must call updateGeometry().
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Stores the model and repaints. The colour and bar tweens start in paintEvent(), which hands the
// new targets to the animations.
void DayButton::set(const DayButtonModel& m, bool compact)
{
    // Compared before compact_ is overwritten. Of the values set here only the compact form
    // affects the height, so other updates skip the layout pass.
    const bool grow = compact != compact_;
    m_ = m;
    compact_ = compact;
    setSelected(m.selected);
    QString name = weekdayName(m.date.dayOfWeek()) + QStringLiteral(", ") + dayMonthShort(m.date);
    if (!m.label.isEmpty()) name += QStringLiteral(", ") + m.label;
    setName(name);
    if (grow) updateGeometry();
    update();
}

QSize DayButton::sizeHint() const
{
    // Adds up the same steps that paintEvent() walks down, so a change to a gap or font there has
    // to be repeated here. In the full form a second label line adds 16 px.
    const qreal h = compact_ ? 10 + captionStyle().lineHeight() + 4 + numberStyle().lineHeight() + 6 + 6 + 10
                             : 12 + captionStyle().lineHeight() + 4 + 26 * 1.1 + 6 + 6 + 6 + 16 * labelLines_ + 12;
    // The extra 4 + 2 px are the strip below the box that paintEvent() leaves free for the lift
    // and the box's lower edge.
    return QSize(compact_ ? 40 : 90, qCeil(h + 4 + 2));
}

// The low minimum lets the strip fit narrow windows: seven buttons with the compact 5 px gaps need
// 7 * 24 + 6 * 5 = 198 px.
QSize DayButton::minimumSizeHint() const { return QSize(24, sizeHint().height()); }

namespace {
// Measuring and painting share this style. With different fonts the number of lines counted would
// not match the lines drawn.
TextStyle dayLabelStyle(QColor ink) { return t(12, 600, ink); }
} // namespace

// Tells how many lines this label wants at the current width. The 2 * 12 matches the full form's
// side padding in paintEvent(). The compact form paints no label and an empty one needs no
// wrapping, so both answer 1.
int DayButton::labelLinesNeeded() const
{
    if (compact_ || m_.label.isEmpty()) return 1;
    // The label breaks between its parts ("1/1 · sport") before it is cut.
    return int(wrapText(m_.label, dayLabelStyle(kInk), width() - 2 * 12, 2).size());
}

void DayButton::setLabelLines(int lines)
{
    // This return also ends a loop: a new line count changes the geometry, which may resize the
    // button, which calls fitDayLabels() and comes back here with the same count.
    if (lines == labelLines_) return;
    labelLines_ = lines;
    updateGeometry();
    update();
}

void DayButton::resizeEvent(QResizeEvent*)
{
    // The width decides how the label wraps, so the owner has to refit all the labels together.
    // The callback may be unset.
    if (onResized) onResized();
}

void DayButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal lift = lift_.value(hovered() ? 1 : 0);
    // At rest the button sits 2 px down and a full hover brings it to 0, so the lift stays inside
    // the widget and is not cut off.
    p.translate(0, 2 - 2 * lift);
    const QColor ink = m_.selected ? QColor(Qt::white) : kInk;
    // Selection wins over today: when today is the selected day it is violet, not yellow.
    const QColor ground = m_.selected ? argb(palette::violet) : m_.today ? argb(palette::yellow) : QColor(Qt::white);
    const qreal radius = compact_ ? 14 : 18;
    const QRectF box(0, 0, width(), height() - 6);
    inkBox(fill_.value(ground), radius, 2, 4).paint(p, box);

    const qreal pad = compact_ ? 8 : 12;
    const QRectF in = box.adjusted(pad, compact_ ? 10 : 12, -pad, compact_ ? -10 : -12);
    const Qt::Alignment al = (compact_ ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter;
    qreal y = in.top();
    const TextStyle cap = captionStyle(withAlpha(ink, 0.8));
    const int wd = m_.date.dayOfWeek();
    paintText(p, QRectF(in.left(), y, in.width(), cap.lineHeight()), compact_ ? weekdayLetter(wd) : weekdayShortName(wd),
              cap, al, Fit::elide);
    y += cap.lineHeight() + 4;
    TextStyle num = compact_ ? numberStyle(ink) : t(26, 800, ink);
    if (!compact_) num.height = 1.1;
    paintText(p, QRectF(in.left(), y, in.width(), num.lineHeight()), QString::number(m_.date.day()), num, al, Fit::shrink);
    y += num.lineHeight() + 6;

    // The progress bar with last week's mark.
    const QRectF bar(in.left(), y, in.width(), 6);
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(kInk, 0.12));
    p.drawRoundedRect(bar, 3, 3);
    const qreal f = bar_.value(m_.percent / 100.0);
    // The fill is a plain rectangle clipped to the rounded track, so even a very short fill
    // follows the track's corners.
    if (f > 0) {
        p.save();
        QPainterPath clip;
        clip.addRoundedRect(bar, 3, 3);
        p.setClipPath(clip);
        p.fillRect(QRectF(bar.left(), bar.top(), bar.width() * f, bar.height()),
                   m_.selected ? argb(palette::yellow) : argb(palette::violet));
        p.restore();
    }
    if (m_.lastPercent) {
        // Centres the 2 px mark on last week's percent and holds it inside the track. On a 66 px
        // bar, 0% gives -1 and is held at 0, 50% gives 32, and 100% gives 65 and is held at 64.
        const qreal x = qBound<qreal>(0, bar.width() * *m_.lastPercent / 100.0 - 1, bar.width() - 2);
        p.fillRect(QRectF(bar.left() + x, bar.top(), 2, bar.height()), withAlpha(m_.selected ? QColor(Qt::white) : kInk, 0.55));
    }
    y += 6;
    if (!compact_) {
        y += 6;
        paintText(p, QRectF(in.left(), y, in.width(), 16 * labelLines_), m_.label, dayLabelStyle(ink),
                  Qt::AlignLeft | Qt::AlignTop, Fit::wrap, labelLines_);
    }
    // Drawn under the same translation as the box, so the ring rises with it on hover.
    if (showsFocus()) paintFocusRing(p, RRect{box, radius}.path());
}

// ---- DayProgress -------------------------------------------------------------

namespace {

// Assistive tools hear a progress bar with its percent as the value.
class ProgressAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit ProgressAccessible(DayProgress* w) : QAccessibleWidget(w, QAccessible::ProgressBar) {}
    // Qt asks for the value interface through this cast. Without the branch, assistive tools would
    // see the role but could not read the percent.
    void* interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }
    QVariant currentValue() const override { return static_cast<DayProgress*>(widget())->percent(); }
    // The bar only reports progress, so requests to change the value are ignored.
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return 100; }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 1; }
};

// Returning null for other objects lets Qt carry on with its remaining factories.
QAccessibleInterface* progressAccessible(const QString&, QObject* o)
{
    if (auto* p = qobject_cast<DayProgress*>(o)) return new ProgressAccessible(p);
    return nullptr;
}

} // namespace

DayProgress::DayProgress(QWidget* parent) : QWidget(parent), fill_([this] { update(); })
{
    // A static local is initialised once per process, so the factory is installed a single time
    // however many bars are made.
    static const bool factory = [] {
        QAccessible::installFactory(progressAccessible);
        return true;
    }();
    Q_UNUSED(factory);
    setFixedHeight(14);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // set() renames the bar only when the percent changes, so the name needs a value from the
    // start.
    setSpokenName(this, QStringLiteral("0%"));
}

void DayProgress::set(int percent)
{
    // An unchanged percent sends no event, so a page refresh does not make assistive tools
    // announce the same value again.
    if (percent_ == percent) return;
    percent_ = percent;
    // Renamed before the event goes out, so a tool that reacts to it already finds the new text.
    setSpokenName(this, QString::number(percent) + QLatin1Char('%'));
    QAccessibleValueChangeEvent ev(this, percent);
    QAccessible::updateAccessibility(&ev);
    update();
}

void DayProgress::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect());
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    p.drawRoundedRect(box, 10, 10);
    const QRectF in = box.adjusted(2, 2, -2, -2);
    p.setBrush(argb(palette::lavender));
    p.drawRoundedRect(in, 8, 8);
    const qreal f = fill_.value(percent_ / 100.0);
    if (f <= 0) return;
    QPainterPath clip;
    clip.addRoundedRect(in, 8, 8);
    p.setClipPath(clip);
    const qreal w = in.width() * f, h = in.height();
    p.translate(in.topLeft());
    // Intersecting keeps the rounded clip set above. Replacing it would let the fill square off
    // the track's corners.
    p.setClipRect(QRectF(0, 0, w, h), Qt::IntersectClip);
    p.fillRect(QRectF(0, 0, w, h), argb(palette::violet));
    p.setBrush(QColor(0x8B, 0x6D, 0xFF));
    // Slanted stripes: each quad shifts left by h over a height of h, which gives 45 degrees, and
    // is 14.142 px wide with a gap of the same width. Starting at -h covers the left corner: with
    // h = 10 the first quad spans 4.1 to 18.3 at the top and -5.9 to 8.3 at the bottom.
    for (qreal a = -h; a < w + h; a += 28.284) {
        const QPointF quad[4] = {{a + 14.142, 0}, {a + 28.284, 0}, {a + 28.284 - h, h}, {a + 14.142 - h, h}};
        p.drawPolygon(quad, 4);
    }
    // The dark end line marks a partial fill. At 1 the track's own border closes the bar.
    if (f > 0 && f < 1) p.fillRect(QRectF(w - 2, 0, 2, h), kInk);
}

// ---- WeekView ----------------------------------------------------------------

WeekView::WeekView(Store* store, Nav* nav, Settings* settings, WeekPart part, QWidget* parent)
    : QWidget(parent), store_(store), nav_(nav), settings_(settings), part_(part)
{
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    // The side part gets no header, strip or day card, so code that touches those widgets must
    // first rule that part out, as arrange() and apply() do.
    if (part_ != WeekPart::side) {
        top_ = new QWidget(this);
        topLayout_ = new QVBoxLayout(top_);
        topLayout_->setContentsMargins(0, 0, 0, 0);
        topLayout_->setSpacing(0);
        buildHeader();
        stripGap_ = new QWidget(top_);
        stripGap_->setFixedHeight(24);
        topLayout_->addWidget(stripGap_);
        strip_ = new QWidget(top_);
        stripLayout_ = new QHBoxLayout(strip_);
        stripLayout_->setContentsMargins(0, 0, 0, 0);
        stripLayout_->setSpacing(10);
        for (int i = 0; i < 7; ++i) {
            auto* b = new DayButton(strip_);
            // The seven buttons are reused for every week. The date is read from the button's
            // model at the time of the tap, not captured here, so it follows the week on show.
            b->setOnTap([this, b] { onSelect(b->model().date); });
            b->onResized = [this] { fitDayLabels(); };
            stripLayout_->addWidget(b, 1);
            days_.append(b);
        }
        topLayout_->addWidget(strip_);
        column_->addWidget(top_);
        swipe_ = new SwipeStep(top_, [this](int n) {
            if (nav_) onSelect(weekStep(nav_->date(), n, kirro::today()));
        }, false);
        bodyGap_ = new QWidget(this);
        bodyGap_->setFixedHeight(24);
        column_->addWidget(bodyGap_);
    }
    body_ = new QBoxLayout(QBoxLayout::LeftToRight);
    body_->setSpacing(24);
    if (part_ != WeekPart::side) {
        buildDayCard();
        auto* cardColumn = new QVBoxLayout;
        cardColumn->setSpacing(0);
        cardTop_ = new QWidget(this);
        cardTop_->setFixedHeight(0);
        cardColumn->addWidget(cardTop_);
        cardColumn->addWidget(card_);
        // Takes up the spare height when the side column is taller, so the card stays at the top
        // and is not stretched.
        cardColumn->addStretch(1);
        body_->addLayout(cardColumn, 1);
    }
    if (part_ != WeekPart::plan) {
        side_ = new WeekSide(store, nav, this);
        body_->addWidget(side_, 0, Qt::AlignTop);
    }
    column_->addLayout(body_);

    // Notifications arrive directly: the page updates in place at once.
    connect(store, &Store::notified, this, [this] { guarded("week refresh", [this] { refresh(); }); });
    // Changes to the date and the settings take the same path as store changes: the whole model is
    // rebuilt. Settings are optional, so their signal is connected only when there are some.
    connect(nav, &Nav::changed, this, [this] { guarded("week refresh", [this] { refresh(); }); });
    if (settings) connect(settings, &Settings::changed, this, [this] { guarded("week refresh", [this] { refresh(); }); });
    // apply() does nothing until this is set, since it uses widgets built above. arrange() then
    // comes before refresh() because apply() reads the compact flag it sets.
    built_ = true;
    arrange();
    refresh();
}

// Builds the full and the compact header into the same layout. arrange() shows one of them and
// apply() fills that one.
void WeekView::buildHeader()
{
    const AppLocalizations& l = l10n();
    // Nav is read without a check here, so it must not be null when a page with a header is
    // constructed.
    sticker_ = new DateSticker(nav_->date(), -5, argb(palette::violet));
    TextStyle ts = t(56, 800);
    ts.height = 1.0;
    ts.letterSpacing = -2;
    rangeTitle_ = new TextLabel({}, ts);
    rangeTitle_->setFit(Fit::shrink);
    rangeTitle_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row1 = new QWidget;
    auto* r1 = new QHBoxLayout(row1);
    r1->setContentsMargins(0, 0, 0, 0);
    r1->setSpacing(10);
    ticks_ = new Ticks(52, 1, row1);
    weekLine_ = new TextLabel({}, t(14, 700, argb(palette::muted)), row1);
    weekLine_->setFit(Fit::elide);
    r1->addWidget(ticks_, 0);
    r1->addWidget(weekLine_, 1);
    auto* row2 = new QWidget;
    auto* r2 = new QHBoxLayout(row2);
    r2->setContentsMargins(0, 0, 0, 0);
    r2->setSpacing(8);
    doneLine_ = new TextLabel({}, t(14, 700, argb(palette::night)), row2);
    diff_ = new DiffPill(0, [](const QString& n) { return l10n().weekVsLastWeek(n); }, row2);
    r2->addWidget(doneLine_);
    r2->addWidget(diff_);
    r2->addStretch(1);
    pager_ = new Pager(QStringLiteral("week"),
                       [this] { if (nav_) onSelect(weekStep(nav_->date(), -1, kirro::today())); },
                       [this] { onSelect(kirro::today()); },
                       [this] { if (nav_) onSelect(weekStep(nav_->date(), +1, kirro::today())); });
    full_ = new PageHeader(sticker_, rangeTitle_, {row1, row2}, {pager_}, top_);
    topLayout_->addWidget(full_);

    compactHeader_ = new QWidget(top_);
    auto* col = new QVBoxLayout(compactHeader_);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    compactTitle_ = new CompactTitle(compactHeader_);
    compactTitle_->setOnTap([this] {
        // A tap can come long after construction, so both pointers are tested again. The fallback
        // goal of 2200 is the one refresh() uses, and the two have to agree for the picker and the
        // page to match.
        if (nav_ && store_)
            showDayPicker(this, settings_ ? settings_->kcalGoal : 2200, Layer::todos, nav_, store_);
    });
    col->addWidget(compactTitle_);
    compactTicks_ = new Ticks(52, 1, compactHeader_);
    col->addWidget(compactTicks_, 0, Qt::AlignLeft);
    col->addSpacing(6);
    auto* line = new QHBoxLayout;
    line->setSpacing(0);
    compactLine_ = new TextLabel({}, t(13, 600, argb(palette::muted)), compactHeader_);
    compactDiff_ = new TextLabel({}, t(13, 600, argb(palette::forest)), compactHeader_);
    line->addWidget(compactLine_);
    line->addWidget(compactDiff_);
    line->addStretch(1);
    col->addLayout(line);
    // The layout gets the widget that besideStatus() returns, while arrange() shows and hides
    // compactHeader_ itself.
    QWidget* placed = besideStatus(this, compactHeader_);
    topLayout_->addWidget(placed);
    Q_UNUSED(l);
}

void WeekView::buildDayCard()
{
    StickerStyle st;
    st.fill = Qt::white;
    st.radius = 26;
    st.drop = 6;
    st.borderWidth = 2;
    st.padding = QMarginsF(0, 24, 0, 18);
    card_ = new Sticker(st, this);
    card_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    QVBoxLayout* c = card_->contentLayout();
    c->setSpacing(0);

    auto* titleBox = new QWidget;
    auto* flow = new FlowLayout(titleBox, 12, 4);
    flow->setJustify(true);
    flow->setLineAlignment(Qt::AlignBottom);
    title_ = new TextLabel({}, t(30, 800), titleBox);
    title_->setFit(Fit::elide);
    progress_ = new TextLabel({}, t(15, 600, argb(palette::deepViolet)), titleBox);
    progress_->setFit(Fit::elide);
    flow->addWidget(title_);
    flow->addWidget(progress_);
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The progress text can wrap below the title on a narrow card, so the row's height depends on
    // its width. Without this flag the layout would not ask for that height.
    sp.setHeightForWidth(true);
    titleBox->setSizePolicy(sp);
    insetRows_.append(insetRow(titleBox, card_->content()));
    c->addWidget(insetRows_.last());
    c->addSpacing(14);
    bar_ = new DayProgress;
    insetRows_.append(insetRow(bar_, card_->content()));
    c->addWidget(insetRows_.last());
    c->addSpacing(18);
    // Not wrapped by insetRow(): the outline gets its side padding from placeEditor() and so spans
    // the whole card.
    editorSlot_ = new QWidget(card_->content());
    auto* slot = new QVBoxLayout(editorSlot_);
    slot->setContentsMargins(0, 0, 0, 0);
    slot->setSpacing(0);
    c->addWidget(editorSlot_);
    banner_ = new Banner(nullptr);
    insetRows_.append(insetRow(banner_, card_->content()));
    c->addWidget(insetRows_.last());
    keysGap_ = new QWidget(card_->content());
    keysGap_->setFixedHeight(12);
    c->addWidget(keysGap_);
    keys_ = new TextLabel({}, captionStyle(argb(palette::dim)), nullptr);
    keys_->setFit(Fit::wrap);
    // The key hints must stay the last entry in insetRows_, because arrange() hides the last one
    // in the compact form.
    insetRows_.append(insetRow(keys_, card_->content()));
    c->addWidget(insetRows_.last());
}

QWidget* WeekView::fullHeader() const { return full_; }

QWidget* WeekView::header() const { return compact_ ? compactHeader_ : full_; }

// The shared end of taps, swipes and pager steps. It changes no widget itself; the page updates
// when Nav reports the change.
void WeekView::onSelect(QDate date)
{
    if (nav_) nav_->setDate(date);
}

void WeekView::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // Today's date sends no signal to this page, so showing it again is what picks up a day that
    // changed in the meantime.
    refresh();
}

void WeekView::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    const bool compact = kirro::compact(this);
    const bool beside = width() >= kWideFrom;
    // Only crossing a threshold, such as going from 819 to 820 px, needs a new arrangement; the
    // layouts handle other widths. apply() must follow, since the header now in use may hold old
    // text.
    if (compact != compact_ || beside != beside_) {
        arrange();
        apply();
    }
}

// Sets everything that depends on the form or the width and nothing that depends on the model, so
// it can run before the first model exists.
void WeekView::arrange()
{
    compact_ = kirro::compact(this);
    beside_ = width() >= kWideFrom;
    if (part_ == WeekPart::side) {
        body_->setDirection(QBoxLayout::TopToBottom);
        return;
    }
    if (!side_) {
        body_->setDirection(QBoxLayout::TopToBottom);
    }
    full_->setVisible(!compact_);
    compactHeader_->setVisible(compact_);
    stripGap_->setFixedHeight(compact_ ? 16 : 24);
    // The side column's first card keeps room above it for its stamp; the
    // gaps give it back so the card boxes stand where the layout says.
    const int gap = compact_ ? 16 : 24;
    const int room = side_ ? int(sideTopRoom()) : 0;
    // Beside each other, the room moves from the shared gap to a spacer over the day card only.
    // With a gap of 24 and a room of 10, for instance, the body starts after 14 px and the card
    // after 10 more, level with the side card's box.
    bodyGap_->setFixedHeight(side_ && beside_ ? qMax(0, gap - room) : gap);
    cardTop_->setFixedHeight(side_ && beside_ ? qMin(room, gap) : 0);
    // Stacked, the first side card's room lies between the two boxes, so it comes off the spacing:
    // a room of 10 leaves 14, and the boxes still stand 24 px apart.
    body_->setSpacing(side_ && !beside_ ? qMax(0, 24 - room) : 24);
    stripLayout_->setSpacing(compact_ ? 5 : 10);
    if (swipe_) swipe_->setEnabled(compact_);

    StickerStyle st = card_->style();
    st.padding = compact_ ? QMarginsF(0, 18, 0, 14) : QMarginsF(0, 24, 0, 18);
    card_->setStyle(st);
    TextStyle ts = t(compact_ ? 24 : 30, 800);
    title_->setStyle(ts);
    for (QWidget* row : insetRows_) {
        const int x = int(inset());
        row->layout()->setContentsMargins(x, 0, x, 0);
    }
    keysGap_->setVisible(!compact_);
    insetRows_.last()->setVisible(!compact_);

    if (side_) {
        body_->setDirection(beside_ ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
        if (beside_) side_->setFixedWidth(kSideWidth);
        else {
            // setFixedWidth() pins both the minimum and the maximum, so both have to be released
            // before the column can take the full width again.
            side_->setMinimumWidth(0);
            side_->setMaximumWidth(QWIDGETSIZE_MAX);
        }
        // Beside the card the column keeps its own height at the top. Stacked, no alignment means
        // it fills its cell.
        body_->setAlignment(side_, beside_ ? Qt::AlignTop : Qt::Alignment());
    }
}

// Gives all the buttons the line count of the neediest one, so the strip keeps one height: a
// single label that needs two lines makes every button 16 px taller in the full form. The buttons
// need their models and widths first.
void WeekView::fitDayLabels()
{
    int lines = 1;
    for (DayButton* b : days_) lines = std::max(lines, b->labelLinesNeeded());
    for (DayButton* b : days_) b->setLabelLines(lines);
}

void WeekView::refresh()
{
    // Once the store or Nav is gone, the page keeps showing its last model.
    if (!store_ || !nav_) return;
    model_ = weekModel(*store_, nav_->date(), settings_ ? settings_->kcalGoal : 2200, kirro::today());
    apply();
}

void WeekView::placeEditor()
{
    // The day editor is keyed by the date: another date gets an editor of
    // its own, the same date keeps its editor (focus, caret, composition).
    const QString key = isoDate(model_.date);
    if (!editor_ || editorKey_ != key) {
        if (editor_) {
            // deleteLater() frees the old editor only once control is back in the event loop, so
            // it is hidden now to keep it from showing next to the new one. The delay also
            // protects a call that is still running inside it.
            editor_->hide();
            editor_->deleteLater();
        }
        editorKey_ = key;
        auto* outline = new Outline(*store_, model_.date, editorSlot_);
        outline->setObjectName(key);
        // The layouts above learn of a new outline height only when the slot's geometry is
        // invalidated, so the card grows and shrinks with the text.
        connect(outline, &Outline::heightChanged, editorSlot_, [slot = editorSlot_] { slot->updateGeometry(); });
        editorSlot_->layout()->addWidget(outline);
        editor_ = outline;
        // Forces the block below to run for the new editor, which has not been given any padding
        // yet.
        editorInset_ = -1;
        // Tab goes from the day chips into the day's outline, then on to the
        // side column.
        if (!days_.isEmpty()) QWidget::setTabOrder(days_.last(), outline);
    }
    if (editorInset_ != inset()) {
        editorInset_ = inset();
        // The cast holds because editor_ is assigned only above, from an Outline.
        auto* outline = static_cast<Outline*>(editor_.data());
        outline->setPadding(inset());
        outline->setCompact(compact_);
    }
}

void WeekView::apply()
{
    if (!built_) return;
    const WeekModel& m = model_;
    const AppLocalizations& l = l10n();
    // The side part never uses the compact row, whatever the width, and needs nothing further from
    // the model.
    if (side_) side_->set(m, part_ == WeekPart::side ? false : compact_);
    if (part_ == WeekPart::side) return;

    const QString range = rangeLabel(m.monday);
    const int weekNo = m.id.week;
    if (!compact_) {
        sticker_->set(m.date, -5, argb(palette::violet));
        rangeTitle_->setText(range);
        ticks_->set(m.weeksInYear, weekNo);
        weekLine_->setText(m.weekLine);
        doneLine_->setText(l.yearDone(m.doneThisWeek));
        diff_->set(m.diff, [](const QString& n) { return l10n().weekVsLastWeek(n); });
    } else {
        static_cast<CompactTitle*>(compactTitle_)->setText(range);
        compactTitle_->setName(l.datePickerChooseDay());
        compactTicks_->set(m.weeksInYear, weekNo);
        compactLine_->setText(m.weekLine + QStringLiteral(" · "));
        compactDiff_->setText(l.weekVsLastWeek(diffText(m.diff)));
        // A week level with the last one counts as good: 0 is green, and only a negative
        // difference is rust.
        compactDiff_->setStyle(t(13, 600, m.diff < 0 ? argb(palette::rust) : argb(palette::forest)));
    }
    // The models go in before the fit, which reads each button's label and form.
    for (int i = 0; i < 7; ++i) days_[i]->set(m.days[i], compact_);
    fitDayLabels();

    title_->setText(m.title);
    progress_->setText(m.progress);
    bar_->set(m.percent);
    placeEditor();
    // Hides the inset row around the banner, not just the banner, so the row takes no space in the
    // card.
    banner_->parentWidget()->setVisible(m.allDone);
    keys_->setText(keyNames(l.weekKeysHint(cmd())));
}

} // namespace kirro
