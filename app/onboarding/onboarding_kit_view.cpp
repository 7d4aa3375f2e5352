/*
 * Lays out one onboarding step, either as two columns or as a single narrow column with its
 * buttons pinned below. StepFrame keeps the words in parts_ and holds on to the body and the
 * buttons; build() makes the other widgets afresh from these. resizeEvent calls build() again when
 * the width crosses kWide, which moves the same body and buttons into a new StepSplit or StepFill.
 * Because a rebuild reads its words from parts_, a setter has to store a change there as well as
 * apply it to the live widgets.
 */
#include "onboarding/onboarding_kit_view.h"

#include "base/guard.h"
#include "kit/page_widget.h"
#include "kit/ui.h"
#include "l10n/app_localizations.h"
#include "settings/settings_controls_view.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace kirro {

namespace {

// A scroll area without frame or background, its content placed by align.
QScrollArea* bareScroll(QWidget* content, QWidget* parent)
{
    auto* area = new QScrollArea(parent);
    // Not a Tab stop of its own: it would take the focus and show none.
    area->setFocusPolicy(Qt::NoFocus);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidget(content);
    keepFocusInView(area);
    area->viewport()->setAutoFillBackground(false);
    // setWidget turns autoFillBackground on for the content, so this has to come after it.
    content->setAutoFillBackground(false);
    area->setAutoFillBackground(false);
    return area;
}

} // namespace

TextStyle leadStyle(qreal size)
{
    TextStyle s = t(size, 500, argb(palette::muted));
    s.height = 1.4;
    return s;
}

// ---- StepDots ----

StepDots::StepDots(int index, int count, QWidget* parent) : QWidget(parent), index_(index), count_(count)
{
    setFixedHeight(10);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleRole(this, QAccessible::ProgressBar);
    set(index, count);
}

// colors_ grows but never shrinks, so each bar from bars() has its animator and a smaller count
// just leaves some idle. index counts from zero, hence the + 1 in the accessible name.
void StepDots::set(int index, int count)
{
    index_ = index;
    count_ = count;
    while (int(colors_.size()) < count) colors_.push_back(std::make_unique<ColorAnim>([this] { update(); }, 250));
    setAccessibleName(l10n().onboardingStepOf(index + 1, count));
    update();
}

// The current bar gets three shares and the others one, so count_ + 2 shares split what the 6 px
// gaps leave. With 5 bars in 234 px and index 1, unit is (234 - 24) / 7 = 30: the second bar runs
// from 36 to 126 and the last ends at 234. A width too small for the gaps gives bars of zero
// width, not negative ones.
QList<QRectF> StepDots::bars(qreal width) const
{
    QList<QRectF> out;
    if (count_ <= 0) return out;
    const qreal shares = count_ + 2;
    const qreal unit = std::max<qreal>(0, (width - 6.0 * (count_ - 1)) / shares);
    qreal x = 0;
    for (int i = 0; i < count_; ++i) {
        const qreal w = unit * (i == index_ ? 3 : 1);
        out << QRectF(x, 0, w, 10);
        x += w + 6;
    }
    return out;
}

void StepDots::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QList<QRectF> rs = bars(width());
    for (int i = 0; i < rs.size(); ++i) {
        // Bars before the current one are ink and later ones white. The target is worked out
        // afresh on each paint, and the animator is asked for the colour to draw towards it.
        const QColor target = i == index_ ? argb(palette::violet) : i < index_ ? argb(palette::ink) : QColor(Qt::white);
        p.setPen(Qt::NoPen);
        p.setBrush(argb(palette::ink));
        p.drawRoundedRect(rs[i], 5, 5);
        p.setBrush(colors_[size_t(i)]->value(target));
        p.drawRoundedRect(rs[i].adjusted(2, 2, -2, -2), 3, 3);
    }
}

StepBadge::StepBadge(const QString& text, QWidget* parent) : QWidget(parent), text_(text)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text);
}

// Adds 8 px of padding and 2 px of border at each side, and 2 px of each above and below. The text
// style must stay the one paintEvent uses.
QSize StepBadge::sizeHint() const
{
    const QSizeF s = measureText(text_, t(12, 800));
    return QSize(int(std::ceil(s.width() + 16 + 4)), int(std::ceil(s.height() + 4 + 4)));
}

void StepBadge::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    p.setPen(QPen(argb(palette::ink), 2));
    p.setBrush(argb(palette::yellow));
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    paintText(p, r, text_, t(12, 800), Qt::AlignCenter);
}

// ---- layouts ----

StepSplit::StepSplit(QWidget* start, QWidget* end, QWidget* top, const QList<QWidget*>& buttons, bool flip, QWidget* parent)
    : QWidget(parent)
{
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* centre = new QWidget;
    centre->setMaximumWidth(1200);
    outer->addWidget(centre);
    auto* col = new QVBoxLayout(centre);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    if (top) col->addWidget(top);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(56, 8, 56, 32);
    row->setSpacing(48);
    row->setDirection(flip ? QBoxLayout::RightToLeft : QBoxLayout::LeftToRight);

    auto* startBox = new QWidget;
    auto* sc = new QVBoxLayout(startBox);
    sc->setContentsMargins(0, 16, 0, 16);
    sc->setSpacing(0);
    sc->addStretch(1);
    sc->addWidget(start);
    if (!buttons.isEmpty()) {
        sc->addSpacing(32);
        auto* keys = new QWidget;
        keys->setMaximumWidth(420);
        auto* kc = new QVBoxLayout(keys);
        kc->setContentsMargins(0, 0, 0, 0);
        kc->setSpacing(4);
        for (QWidget* b : buttons) kc->addWidget(b);
        sc->addWidget(keys);
    }
    sc->addStretch(1);
    auto* endBox = new QWidget;
    auto* ec = new QVBoxLayout(endBox);
    ec->setContentsMargins(16, 16, 16, 16);
    ec->addStretch(1);
    end->setMaximumWidth(540);
    auto* centred = new QHBoxLayout;
    centred->addStretch(1);
    // A stretch of 100 against 1 on each side gives end nearly all the width until it reaches its
    // 540 px; the rest then goes to both sides and centres it.
    centred->addWidget(end, 100);
    centred->addStretch(1);
    ec->addLayout(centred);
    ec->addStretch(1);
    // Each column scrolls by itself, and the buttons scroll with the start column. At the full
    // 1200 px, 1200 - 112 - 48 = 1040 px are shared 5 to 6, about 473 and 567.
    row->addWidget(bareScroll(startBox, this), 5);
    row->addWidget(bareScroll(endBox, this), 6);
    col->addLayout(row, 1);
}

// Only the content scrolls: the buttons are added below the scroll area, so long content cannot
// push them out of sight. They share its left and right padding so that the edges line up.
StepFill::StepFill(QWidget* content, QWidget* top, QMargins padding, const QList<QWidget*>& buttons, QWidget* parent)
    : QWidget(parent)
{
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* centre = new QWidget;
    centre->setMaximumWidth(560);
    outer->addWidget(centre);
    auto* col = new QVBoxLayout(centre);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    if (top) col->addWidget(top);
    auto* inner = new QWidget;
    auto* ic = new QVBoxLayout(inner);
    ic->setContentsMargins(padding.left(), padding.top(), padding.right(), padding.bottom() + 20);
    ic->addWidget(content);
    ic->addStretch(1);
    scroll_ = bareScroll(inner, this);
    col->addWidget(scroll_, 1);
    if (!buttons.isEmpty()) {
        auto* keys = new QWidget;
        auto* kc = new QVBoxLayout(keys);
        kc->setContentsMargins(padding.left(), 4, padding.right(), 24);
        kc->setSpacing(4);
        for (QWidget* b : buttons) kc->addWidget(b);
        col->addWidget(keys);
    }
}

// Builds for the width known so far; resizeEvent corrects the choice once the real size arrives.
// body must not be null.
StepFrame::StepFrame(Parts parts, QWidget* body, QList<QWidget*> buttons, QWidget* parent)
    : QWidget(parent), parts_(std::move(parts)), body_(body), buttons_(std::move(buttons))
{
    body_->setParent(this);
    for (QWidget* b : buttons_) b->setParent(this);
    build(width() >= kWide);
}

// One 29th of the width, kept between 36 and 44: 1160 px gives 40, up to 1044 px gives 36 and from
// 1276 px gives 44.
qreal StepFrame::wideTitleSize(qreal width) { return std::clamp<qreal>(width / 29.0, 36, 44); }

QWidget* StepFrame::topBar(bool wide)
{
    auto* bar = new QWidget;
    auto* h = new QHBoxLayout(bar);
    h->setContentsMargins(wide ? 48 : 20, wide ? 16 : 12, wide ? 48 : 20, 0);
    h->setSpacing(0);
    // onBack is looked up in parts_ when the key is pressed, while the skip link below gets a copy
    // of its function now.
    auto* back = new BackKey([this] {
        if (parts_.onBack) parts_.onBack();
    });
    back->setAccessibleName(tr("Back"));
    backKey_ = back;
    h->addWidget(back, 0, Qt::AlignVCenter);
    h->addSpacing(12);
    if (parts_.dots) {
        dotsView_ = new StepDots(parts_.dots->first, parts_.dots->second);
        h->addWidget(dotsView_, 1, Qt::AlignVCenter);
    } else h->addStretch(1);
    if (parts_.skip) {
        h->addSpacing(4);
        skipLink_ = new TextLink(l10n().onboardingSkip(), parts_.skip, argb(palette::muted), false, true);
        h->addWidget(skipLink_, 0, Qt::AlignVCenter);
    } else h->addSpacing(12);
    // The top margin plus the 48 px fixed height of BackKey.
    bar->setFixedHeight((wide ? 16 : 12) + 48);
    return bar;
}

void StepFrame::build(bool wide)
{
    // The body and the buttons outlive the layout they sit in.
    body_->setParent(this);
    for (QWidget* b : buttons_) b->setParent(this);
    // Deleted later, not at once, since a rebuild can start in the middle of event handling. The
    // old container lasts until control is back in the event loop.
    if (container_) container_->deleteLater();
    wide_ = wide;
    built_ = true;
    QWidget* top = topBar(wide);

    TextStyle eb = eyebrowStyle(parts_.eyebrowColor);
    eb.size = wide ? 14 : 13;
    eyebrow_ = new TextLabel(parts_.eyebrow.toUpper(), eb);
    eyebrow_->setFit(Fit::wrap);
    TextStyle ts = t(wide ? wideTitleSize(width()) : 31, 800);
    ts.height = wide ? 1.04 : 1.08;
    ts.letterSpacing = wide ? -1.2 : -0.8;
    title_ = new TextLabel(parts_.title, ts);
    title_->setFit(Fit::wrap);
    lead_ = new TextLabel(parts_.lead.value_or(QString()), leadStyle(wide ? 19 : 17));
    lead_->setFit(Fit::wrap);
    // Only hidden here: showing a label before it has a parent would open it
    // as a window of its own.
    if (!parts_.lead) lead_->hide();
    corner_ = parts_.corner ? new Sprite(*parts_.corner, 88, true) : nullptr;

    if (wide) {
        auto* start = new QWidget;
        auto* c = new QVBoxLayout(start);
        c->setContentsMargins(0, 0, 0, 0);
        c->setSpacing(0);
        if (corner_) {
            c->addWidget(new Motion(corner_, Motion::Kind::pop), 0, Qt::AlignLeft);
            c->addSpacing(16);
        }
        c->addWidget(eyebrow_);
        c->addSpacing(8);
        c->addWidget(title_);
        c->addSpacing(14);
        c->addWidget(lead_);
        container_ = new StepSplit(start, body_, top, buttons_, false, this);
    } else {
        auto* content = new QWidget;
        auto* c = new QVBoxLayout(content);
        c->setContentsMargins(0, 0, 0, 0);
        c->setSpacing(0);
        auto* head = new QHBoxLayout;
        head->setSpacing(8);
        auto* words = new QVBoxLayout;
        words->setSpacing(6);
        words->addWidget(eyebrow_);
        words->addWidget(title_);
        head->addLayout(words, 1);
        if (corner_) head->addWidget(new Motion(corner_, Motion::Kind::pop), 0, Qt::AlignBottom | Qt::AlignRight);
        c->addLayout(head);
        c->addSpacing(parts_.lead ? 10 : 0);
        c->addWidget(lead_);
        c->addSpacing(20);
        c->addWidget(body_);
        container_ = new StepFill(content, top, QMargins(24, 16, 24, 0), buttons_, this);
    }
    // The container is in no layout, so its geometry is set by hand here and in resizeEvent. A
    // child made after its parent is on screen stays hidden until show().
    container_->setGeometry(rect());
    container_->show();
}

// The new words go to parts_ and to the live labels, so they survive a switch of layout. Uppercase
// is for display only; parts_.eyebrow keeps the text as given.
void StepFrame::setHeading(const QString& eyebrow, const QString& title, const std::optional<QString>& lead)
{
    parts_.eyebrow = eyebrow;
    parts_.title = title;
    parts_.lead = lead;
    if (eyebrow_) eyebrow_->setText(eyebrow.toUpper());
    if (title_) title_->setText(title);
    if (lead_) {
        lead_->setText(lead.value_or(QString()));
        lead_->setVisible(lead.has_value());
    }
}

// The pair is the zero-based index and the count. It is stored even when there is no StepDots yet,
// so the next build makes one from it.
void StepFrame::setDots(std::optional<std::pair<int, int>> dots)
{
    parts_.dots = dots;
    if (dotsView_ && dots) dotsView_->set(dots->first, dots->second);
}

// Only renames a sprite that is already there; with no name, no corner_ or the same name, parts_
// stays as it is too.
void StepFrame::setCorner(const std::optional<QString>& name)
{
    if (!name || !corner_ || corner_->name() == *name) return;
    // A new name starts the sprite afresh.
    parts_.corner = name;
    corner_->setName(*name);
}

// The layout choice comes first because build() replaces title_ and container_. While wide, the
// title size follows the width between rebuilds; the narrow title keeps its 31.
void StepFrame::resizeEvent(QResizeEvent*)
{
    const bool wide = width() >= kWide;
    if (wide != wide_ || !built_) build(wide);
    if (title_ && wide_) {
        TextStyle ts = title_->style();
        ts.size = wideTitleSize(width());
        title_->setStyle(ts);
    }
    if (container_) container_->setGeometry(rect());
}

} // namespace kirro
