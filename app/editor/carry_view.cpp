/*
 * Builds the two pieces of the carry-over interface: a box that shows an offer with a button, and
 * a card that asks whether to move or copy. CarryBox is created with empty labels and gets its
 * text from set(); its button only runs the callback it was given. askCarry() opens the card in an
 * Overlay, and a choice travels as a bool through closeWith() to the overlay's result handler,
 * which calls onAnswer. Callbacks from outside run under guarded(), so an exception in one is
 * reported and goes no further.
 */
#include "editor/carry_view.h"

#include "base/guard.h"
#include "editor/outline.h"
#include "kit/overlay_widget.h"
#include "kit/theme.h"
#include "kit/ui_widget.h"
#include "l10n/app_localizations.h"
#include "store/i18n.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace kirro {

namespace {

constexpr QRgb kFill = 0xFFFAF8FF;
constexpr QRgb kBorder = 0xFFB7AEDB;

// A column of label and hint that fills the button it sits in, left aligned.
class ChoiceColumn : public QWidget {
public:
    // The width is that of the text, fixed by the caller, because the height of the wrapped hint
    // cannot be known without it.
    ChoiceColumn(const QString& label, const QString& hint, bool highlighted, int width)
        : width_(width)
    {
        auto* lay = new QVBoxLayout(this);
        lay->setContentsMargins(0, 0, 0, 0);
        lay->setSpacing(0);
        auto* l = new TextLabel(label, t(15, 800));
        auto* h = new TextLabel(hint, t(13, 400, argb(highlighted ? palette::night : palette::muted)));
        h->setFit(Fit::wrap);
        lay->addWidget(l);
        lay->addWidget(h);
        // The layout makes both labels children of this widget, so the plain pointers last as long
        // as it does.
        hint_ = h;
        label_ = l;
    }
    QSize sizeHint() const override
    {
        // The label's own height plus the height the hint needs once wrapped to width_.
        const int h = label_->sizeHint().height() + hint_->heightForWidth(width_);
        return QSize(width_, h);
    }

private:
    int width_;
    TextLabel* label_;
    TextLabel* hint_;
};

} // namespace

CarryBox::CarryBox(std::function<void()> onCarry, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("carry box"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 14, 16, 14);
    row->setSpacing(12);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    // The title wraps and may make the box taller, while the preview keeps to its line and is cut
    // short.
    title_ = new TextLabel({}, t(16, 800));
    title_->setFit(Fit::wrap);
    preview_ = new TextLabel({}, t(14, 400, argb(palette::muted)));
    preview_->setFit(Fit::elide);
    column->addWidget(title_);
    column->addWidget(preview_);
    // The stretch of 1 gives the text all spare width; the button keeps its own.
    row->addLayout(column, 1);
    PressStyle ps;
    ps.fill = argb(palette::yellow);
    ps.radius = 12;
    ps.drop = 3;
    ps.lift = 1;
    ps.height = 38;
    ps.padding = QMarginsF(14, 0, 14, 0);
    // onCarry is copied into the button's handler, so it outlives this constructor; an empty one
    // makes the press do nothing.
    auto* press = new Press(new TextLabel(l10n().outlineCarryOver(), t(14, 800)), [onCarry] {
        if (onCarry) guarded("carry over", onCarry);
    }, ps);
    press->setObjectName(QStringLiteral("carry over"));
    setSpokenName(press, l10n().outlineCarryOver());
    button_ = press;
    row->addWidget(press, 0, Qt::AlignVCenter);
}

void CarryBox::set(const CarryOffer& offer)
{
    const QString title = l10n().outlineCarryTitle(carryCount(offer), weekdayDayMonthShort(offer.day));
    const QString preview = carryPreview(offer);
    // Both texts are compared, as either can change alone; when neither did, no new layout is
    // asked for.
    if (title == title_->text() && preview == preview_->text()) return;
    title_->setText(title);
    preview_->setText(preview);
    setSpokenName(this, title);
    setAccessibleDescription(preview);
    // A new title may wrap to another number of lines, so the parent layout has to ask for the
    // height again.
    updateGeometry();
}

QString CarryBox::title() const { return title_->text(); }
QString CarryBox::preview() const { return preview_->text(); }

int CarryBox::heightForWidth(int width) const
{
    // The wrapped title makes the height depend on the width; the plain size hint serves only when
    // the layout reports no such dependence.
    return layout()->hasHeightForWidth() ? layout()->heightForWidth(width) : layout()->sizeHint().height();
}
QSize CarryBox::sizeHint() const { return layout()->sizeHint(); }

void CarryBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    InkBox box;
    box.color = QColor::fromRgba(kFill);
    box.borderColor = QColor::fromRgba(kBorder);
    box.borderWidth = 2;
    box.radius = 18;
    box.paint(p, QRectF(rect()));
}

Overlay* askCarry(QWidget* context, QDate from, std::function<void(bool move)> onAnswer)
{
    // The card's buttons need the overlay, but the card is built before the overlay exists. They
    // share this holder instead, which is filled once open() returns. The QPointer inside turns
    // null when the overlay is destroyed, so a late press does nothing.
    auto closer = std::make_shared<QPointer<Overlay>>();
    // The card in the interface language of the moment.
    auto build = [from, closer]() -> QWidget* {
        // Texts are read inside build, not captured, so each run of it picks up the current
        // language; only the date itself is carried in.
        const QString date = weekdayDayMonthShort(from);
        const AppLocalizations& l = l10n();
        constexpr int kWidth = 300;
        StickerStyle ss;
        ss.fill = Qt::white;
        ss.shadowColor = argb(palette::ink);
        ss.borderColor = argb(palette::ink);
        ss.borderWidth = 2;
        ss.radius = 20;
        ss.drop = 6;
        ss.padding = QMarginsF(18, 16, 18, 16);
        auto* card = new Sticker(ss);
        card->setObjectName(QStringLiteral("carry question"));
        // Of these 300, the side paddings of 18 and borders of 2 leave 260 for the question. The
        // text of a choice gets 300 - 36 - 36 - 12 = 216.
        card->setFixedWidth(kWidth);
        QVBoxLayout* col = card->contentLayout();
        col->setSpacing(0);
        auto* ask = new TextLabel(l.outlineCarryAsk(), t(20, 800));
        ask->setFit(Fit::wrap);
        // Its lines at the card's inner width, so the card asks for their height.
        ask->setFixedHeight(ask->heightForWidth(kWidth - 36 - 4));
        col->addWidget(ask);
        col->addSpacing(12);

        // The text inside a choice: the card's width less its and the button's insets.
        const int inner = kWidth - 36 - 36 - 12;
        // The reference capture is fine for this helper, which runs only during build. The press
        // handler inside outlives build, so it copies closer and value.
        auto choice = [&](const QString& label, const QString& hint, bool value) {
            PressStyle ps;
            ps.fill = value ? argb(palette::yellow) : QColor(Qt::white);
            ps.radius = 14;
            ps.drop = 3;
            ps.lift = 1;
            ps.padding = QMarginsF(18, 10, 18, 10);
            auto* press = new Press(new ChoiceColumn(label, hint, value, inner), [closer, value] {
                if (*closer) (*closer)->closeWith(value);
            }, ps);
            press->setObjectName(value ? QStringLiteral("carry move") : QStringLiteral("carry copy"));
            // Fixed vertically, the button keeps the height of its size hint, which comes from the
            // wrapped text.
            press->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
            setSpokenName(press, label);
            press->setAccessibleDescription(hint);
            return press;
        };
        col->addWidget(choice(l.outlineCarryMove(), l.outlineCarryMoveHint(date), true));
        col->addSpacing(10);
        col->addWidget(choice(l.outlineCarryCopy(), l.outlineCarryCopyHint(date), false));
        col->addSpacing(10);
        PressStyle cs;
        cs.fill = Qt::white;
        cs.radius = 14;
        cs.drop = 3;
        cs.lift = 1;
        cs.height = 46;
        cs.padding = QMarginsF(18, 0, 18, 0);
        // Cancel hands over no value, unlike the copy button, whose false is a real answer.
        auto* cancel = new Press(new TextLabel(l.outlineCarryCancel(), t(15, 800, argb(palette::muted))), [closer] {
            if (*closer) (*closer)->dismiss();
        }, cs);
        cancel->setObjectName(QStringLiteral("carry cancel"));
        cancel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        setSpokenName(cancel, l.outlineCarryCancel());
        col->addWidget(cancel);
        return card;
    };

    Overlay* overlay = Overlay::open(context, build(), {}, [onAnswer](const OverlayResult& r) {
        // Presence and value are tested apart: an empty result means no answer and calls nothing,
        // while a result holding false still calls onAnswer, for a copy.
        if (!r || !onAnswer) return;
        const bool move = r->toBool();
        guarded("carry over", [&] { onAnswer(move); });
    });
    *closer = overlay;
    // The same build serves again here, and since its closer is the holder filled above, the
    // buttons of a rebuilt card reach this same overlay.
    overlay->rebuildOnLanguage(build);
    return overlay;
}

} // namespace kirro
