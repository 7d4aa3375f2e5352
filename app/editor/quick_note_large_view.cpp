/*
 * Shows a text note enlarged in an overlay, editing through the small note's own controller.
 * openLargeNote builds the card, opens the overlay and joins the two by a close callback; Escape,
 * the shrink button and saving all end there, and the overlay's close handler then undoes what
 * opening set up. Meanwhile each text change lets syncActions decide whether the save and undo row
 * exists. Compact layouts also hold a process-wide flag while the note is open; other layouts size
 * the card through preferredHeight.
 */
#include "editor/quick_note_large_view.h"

#include "base/guard.h"
#include "kit/flow_layout_widget.h"
#include "kit/fold_widget.h"
#include "kit/overlay_widget.h"
#include "kit/ui_widget.h"
#include "l10n/app_localizations.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollArea>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

namespace kirro {

namespace {
const QString kShrinkIcon = QStringLiteral("<path d=\"M4 14h6v6M20 10h-6V4M14 10l7-7M10 14l-7 7\"/>");
constexpr int kDrop = 6;

} // namespace

EnlargedFlag& EnlargedFlag::instance()
{
    static EnlargedFlag* flag = new EnlargedFlag;
    return *flag;
}

void EnlargedFlag::hold()
{
    // Counted, so with two holders changed(true) goes out at the first hold and changed(false)
    // only at the second release.
    if (++holds_ == 1) emit changed(true);
}

void EnlargedFlag::release()
{
    // A release without a hold is ignored; a negative count would make the next hold miss its
    // signal.
    if (holds_ == 0) return;
    if (--holds_ == 0) emit changed(false);
}

LargeNote::LargeNote(TextNote* note, bool compact, std::function<void()> close, QWidget* parent)
    : QWidget(parent), note_(note), compact_(compact), close_(std::move(close))
{
    auto* col = new QVBoxLayout(this);
    // The bottom margin includes kDrop because paintEvent keeps the lowest 6 px free of the card's
    // face: 16 + 6 = 22 here.
    if (compact_) col->setContentsMargins(18, 18, 18, 16 + kDrop);
    else col->setContentsMargins(24, 20, 24, 20 + kDrop);
    col->setSpacing(0);
    TextStyle title = t(14, 800, argb(0xFFFFD43B));
    title.letterSpacing = 1;
    title_ = new TextLabel(l10n().noteEditAsText(), title);
    col->addWidget(title_);

    auto* shrink = new CornerButton(kShrinkIcon, l10n().noteShrink(), [this] {
        if (close_) close_();
    });
    // Shares the small note's controller, so closing has no text to copy back.
    area_ = new NoteArea(note->controller(), 16, note->field()->hint(), shrink);
    area_->field()->setKeyHandler([this](QKeyEvent* e) { return key(e); });
    auto* scroll = scroll_ = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(area_);
    // Must follow setWidget, which turns the widget's background fill on; filled, it would cover
    // the painted card.
    area_->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setAutoFillBackground(false);
    scroll->setObjectName(QStringLiteral("largeScroll"));
    col->addWidget(scroll, 1);

    actionsBox_ = new QWidget;
    auto* al = new QVBoxLayout(actionsBox_);
    al->setContentsMargins(0, 0, 0, 0);
    col->addWidget(actionsBox_);
    hint_ = noteHint(note->help());
    col->addWidget(hint_);
    connect(note->controller(), &TextController::textChanged, this, [this] { guarded("large note", [&] { syncActions(); }); });
    syncActions();
}

void LargeNote::syncActions()
{
    // Follows canSave, asked anew at every change, not the small note's dirty.
    const bool show = note_ && note_->canSave();
    // actionsRow_ doubles as the record of what is shown. Typing that leaves canSave as it was
    // keeps the existing buttons.
    if (show == (actionsRow_ != nullptr)) return;
    if (show) {
        actionsRow_ = new QWidget;
        actionsRow_->setObjectName(QStringLiteral("actions"));
        auto* row = new FlowLayout(actionsRow_, 8, 8);
        row->setContentsMargins(0, 12, 0, 0);
        row->addWidget(smallButton(note_->saveLabel(), [this] { save(); }, saveKeyLabel()));
        row->addWidget(undoButton([this] {
            if (note_) note_->discard();
        }));
        actionsBox_->layout()->addWidget(actionsRow_);
    } else {
        delete actionsRow_;
        actionsRow_ = nullptr;
    }
}

int LargeNote::preferredHeight(int width) const
{
    const QMargins m = layout()->contentsMargins();
    const int inner = width - m.left() - m.right();
    auto h = [inner](QWidget* w) { return w->hasHeightForWidth() ? w->heightForWidth(inner) : w->sizeHint().height(); };
    // The note area at this width: its field wraps at the frame's inner width.
    const int fieldWidth = inner - 14 - 34 - 4;
    // The live document is measured only if it already wraps at this width. Otherwise a clone is
    // wrapped, so measuring never disturbs the field's own layout. At width 760 the side margins
    // leave 712, and the text wraps at 712 - 52 = 660.
    QTextDocument* doc = area_->field()->document();
    const qreal docHeight = doc->textWidth() == fieldWidth ? doc->size().height() : [&] {
        std::unique_ptr<QTextDocument> probe(doc->clone());
        probe->setTextWidth(fieldWidth);
        return probe->size().height();
    }();
    const int field = int(std::ceil(std::max<qreal>(docHeight, area_->field()->minLines() * 24.0)));
    return m.top() + m.bottom() + h(title_) + field + 10 + 12 + 12 + 2 + h(actionsBox_) + h(hint_);
}

void LargeNote::save()
{
    if (note_) note_->save();
    if (close_) close_();
}

bool LargeNote::key(QKeyEvent* e)
{
    if (e->type() != QEvent::KeyPress) return false;
    // While an input method composes, Return and Escape belong to it and must not save or close.
    if (!note_ || composing(note_->controller())) return false;
    const bool command = e->modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
    if (e->key() == Qt::Key_Return && command && !(e->modifiers() & Qt::KeypadModifier)) {
        // Handled either way, so it never inserts a line break.
        if (note_->canSave()) save();
        return true;
    }
    if (e->key() == Qt::Key_Escape) {
        if (close_) close_();
        return true;
    }
    return false;
}

void LargeNote::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    InkBox ink;
    ink.color = argb(0xFF1E1B2E);
    ink.borderColor = argb(0xFF1E1B2E);
    ink.shadowColor = argb(0xFFFFD43B);
    ink.radius = 24;
    ink.drop = kDrop;
    ink.paint(p, QRectF(rect()).adjusted(0, 0, 0, -kDrop));
}

Overlay* openLargeNote(TextNote* note, std::function<void()> onClosed)
{
    const bool isCompact = compact(note);
    if (isCompact) EnlargedFlag::instance().hold();
    // Read before the overlay opens, since the large field takes the focus; null if the small
    // field did not have it, and then closing gives no focus back.
    QPointer<QWidget> returnTo = note->field()->hasFocus() ? note->field() : nullptr;
    QPointer<NoteField> small = note->field();

    // The card needs its close callback before the overlay exists, so both share this slot, filled
    // after opening. Until then, and once the overlay is gone, closing does nothing.
    auto closer = std::make_shared<QPointer<Overlay>>();
    auto* card = new LargeNote(note, isCompact, [closer] {
        if (*closer) (*closer)->dismiss();
    });
    QWidget* shown = card;
    FoldFloat* fold = nullptr;
    // The float measures the window, so it spans the width and keeps the
    // 12 px side insets as its margin.
    if (isCompact) shown = fold = new FoldFloat(480, 12, true, card);

    OverlayOptions o;
    o.barrier = isCompact ? QColor(Qt::transparent) : QColor(0x1E, 0x1B, 0x2E, qRound(0.45 * 255));
    o.place = [card, isCompact](QRect area, QWidget*, qreal) {
        if (isCompact) {
            // Fills the height, 12 px clear of the top and bottom.
            return area.adjusted(0, 12, 0, -12);
        }
        const QRect in = area.adjusted(24, 24, -24, -24);
        const int w = std::min(760, in.width());
        const int want = card->preferredHeight(w);
        // The smallest limit wins. An area 800 high caps the card at 680 (85 %), below the 752
        // inside the insets; at 300 the insets' 252 beats 255.
        const int h = std::min({want, int(std::floor(area.height() * 0.85)), in.height()});
        QRect r(0, 0, w, h);
        r.moveCenter(area.center());
        return r;
    };
    if (fold) {
        QPointer<FoldFloat> g = fold;
        // Only the card's own rectangle counts as a hit, moved by the float's position because the
        // float is wider than the card.
        o.hit = [g](QPoint p) { return g && g->child() && g->child()->geometry().translated(g->pos()).contains(p); };
    }
    Overlay* overlay = Overlay::open(note, shown, std::move(o), [isCompact, returnTo, small, onClosed](const OverlayResult&) {
        // Pairs with the hold taken on opening; isCompact is captured, so a layout change in
        // between cannot unbalance the count.
        if (isCompact) EnlargedFlag::instance().release();
        if (small) small->claimLayout();
        if (returnTo && returnTo->isVisible()) returnTo->setFocus(Qt::OtherFocusReason);
        if (onClosed) onClosed();
    });
    *closer = overlay;
    // The caret lands in the large field once it is laid out.
    QPointer<LargeNote> c = card;
    QTimer::singleShot(0, card, [c] {
        if (c) c->field()->setFocus(Qt::OtherFocusReason);
    });
    card->field()->setFocus(Qt::OtherFocusReason);
    return overlay;
}

} // namespace kirro
