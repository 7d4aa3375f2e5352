/*
 * Builds, places and paints one exercise card and turns taps into callbacks. A change of state
 * sets a flag such as editing_, confirming_ or locked_ and then calls rebuild, which brings the
 * child widgets in line, drops the cached height and lets tell report the editing state.
 * CardLayout calls arrange both to measure and to place. A tap goes through tapBubble, may start a
 * celebration and hands a count to onDone; it leaves exercise_ alone, and the new count comes back
 * through setExercise.
 */
#include "training/exercise_card_view.h"
#include "training/training_colors_view.h"

#include "base/clock.h"
#include "base/guard.h"
#include "kit/theme.h"
#include "kit/ui.h"
#include "kit/ui_widget.h"
#include "l10n/app_localizations.h"
#include "platform/haptics.h"
#include "store/i18n.h"
#include "training/card_buttons_view.h"
#include "training/training.h"
#include "training/training_summary.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <numbers>

using namespace Qt::StringLiterals;

namespace kirro {

using card::PencilButton;
using card::RoundButton;
using card::stampScale;
using card::strokeLines;

std::function<qint64()> ExerciseCard::tapClock = [] { return monotonicMs(); };

QString exerciseSubtitle(const Exercise& e)
{
    // A timed exercise drops the part that equals its bubble's label, so the same text isn't shown
    // twice. Without other parts the subtitle is empty, and rebuild then hides the label.
    if (e.timed()) {
        const QString bubble = timedBubbleLabel(e);
        QStringList parts = extentSummary(e).split(u" · "_s, Qt::SkipEmptyParts);
        parts.removeAll(bubble);
        return parts.join(u" · "_s);
    }
    QStringList parts;
    for (const QString& s : {weightSummary(e), extentSummary(e)})
        if (!s.isEmpty()) parts << s;
    return parts.isEmpty() ? l10n().trainingNoSetsYet() : parts.join(u" · "_s);
}

namespace {

// Places the card's parts by hand (the card says how); it holds no items of
// its own, so children keep their parent and focus.
class CardLayout : public QLayout {
public:
    // The run function does both jobs: with false it only returns the height for the rectangle's
    // width, with true it also moves the widgets.
    CardLayout(QWidget* parent, std::function<int(const QRect&, bool)> run) : QLayout(parent), run_(std::move(run))
    {
        setContentsMargins(0, 0, 0, 0);
    }
    // Qt hands over ownership of the item; as none is kept, it has to be deleted here or it would
    // leak.
    void addItem(QLayoutItem* item) override { delete item; }
    int count() const override { return 0; }
    QLayoutItem* itemAt(int) const override { return nullptr; }
    QLayoutItem* takeAt(int) override { return nullptr; }
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override
    {
        // Qt asks for the height many times per layout pass, so the last width's answer is kept.
        // The start value -1 matches no real width and forces a first measurement.
        if (w != cachedWidth_) {
            cachedWidth_ = w;
            cachedHeight_ = run_(QRect(0, 0, w, 0), false);
        }
        return cachedHeight_;
    }
    QSize sizeHint() const override { return QSize(400, heightForWidth(400)); }
    QSize minimumSize() const override { return QSize(120, 0); }
    void setGeometry(const QRect& r) override
    {
        QLayout::setGeometry(r);
        run_(r, true);
    }
    void invalidate() override
    {
        // The height depends on texts, buttons and fields as well as on the width. After any of
        // these change, the layout must be invalidated, or the old height would be served for the
        // same width.
        cachedWidth_ = -1;
        QLayout::invalidate();
    }

private:
    std::function<int(const QRect&, bool)> run_;
    mutable int cachedWidth_ = -1;
    mutable int cachedHeight_ = 0;
};

// Items on lines of at most width, each line centred in box and its items
// centred across it.
struct Flow {
    QList<QRectF> rects;
    qreal width = 0;
    qreal height = 0;
};

// Breaks the items into lines first, then places each line. Three items 40 wide with width and box
// 100 and gap 8: two fill 88, a third would need 136 and starts a new line. The first line starts
// at x = 6, the second at 30. The rects keep the order of sizes, so callers can pick them by
// index.
Flow flow(const QList<QSizeF>& sizes, qreal width, qreal box, qreal gap, qreal lineGap)
{
    QList<QList<int>> lines(1);
    qreal x = 0;
    for (int i = 0; i < sizes.size(); ++i) {
        // The check for x > 0 lets an item wider than the whole line stand alone instead of
        // leaving an empty line before it.
        if (x > 0 && x + gap + sizes[i].width() > width) {
            lines.append(QList<int>());
            x = 0;
        }
        x += (x > 0 ? gap : 0) + sizes[i].width();
        lines.last().append(i);
    }
    Flow out;
    out.rects.resize(sizes.size());
    qreal y = 0;
    for (const QList<int>& line : lines) {
        // With no items the one starting line stays empty; skipping it gives width and height 0.
        if (line.isEmpty()) continue;
        qreal lw = 0, lh = 0;
        for (int i : line) {
            lw += sizes[i].width() + (lw > 0 ? gap : 0);
            lh = std::max(lh, sizes[i].height());
        }
        out.width = std::max(out.width, lw);
        qreal cx = std::max<qreal>(0, (box - lw) / 2);
        if (y > 0) y += lineGap;
        for (int i : line) {
            out.rects[i] = QRectF(QPointF(cx, y + (lh - sizes[i].height()) / 2), sizes[i]);
            cx += sizes[i].width() + gap;
        }
        y += lh;
    }
    out.height = y;
    return out;
}

// A button's size: its hint, or its fixed size when it gives none.
QSizeF hinted(const QWidget* w)
{
    QSize s = w->sizeHint();
    if (!s.isValid()) s = w->minimumSize();
    return QSizeF(s.expandedTo(w->minimumSize()).boundedTo(w->maximumSize()));
}

} // namespace

// The order matters: the title block, row and editor must exist before the layout that places
// them, and the layout before rebuild, which invalidates it.
ExerciseCard::ExerciseCard(const Exercise& exercise, Callbacks callbacks, bool locked, bool compact, QWidget* parent)
    : QWidget(parent), exercise_(exercise), cb_(std::move(callbacks)), locked_(locked), compact_(compact)
{
    setAttribute(Qt::WA_TranslucentBackground);
    fade_.setOnFrame([this] { applyFade(); });
    fade_.setDuration(160);
    fade_.setCurve(linearCurve());
    stamp_.setOnFrame([this] { update(); });
    // At 1 the stamp is at rest, so a card that opens already finished shows it without the drop.
    stamp_.jumpTo(1);
    deleteTimer_ = new Timer(4000, true, [this] {
        confirming_ = false;
        rebuild();
    }, this);

    titles_ = new QWidget(this);
    auto* titles = new QVBoxLayout(titles_);
    titles->setContentsMargins(0, 0, 0, 0);
    titles->setSpacing(2);
    name_ = new TextLabel(exercise.name, t(22, 800), titles_);
    name_->setFit(Fit::elide);
    // The Ignored policy keeps a long name from demanding width; it is cut with an ellipsis in
    // whatever room arrange leaves.
    name_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    subtitle_ = new TextLabel({}, t(14, 600, argb(palette::muted)), titles_);
    subtitle_->setFit(Fit::elide);
    subtitle_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    titles->addWidget(name_);
    titles->addWidget(subtitle_);
    // A click on the card's bare area can take the focus out of a field, which focusLeft then
    // hears about through focusChanged.
    setFocusPolicy(Qt::ClickFocus);

    row_ = new SetRow(this);
    row_->onTap = [this](int i) { tap(i); };
    // Returns the token the moved set has afterwards, or nothing when the move is refused: on a
    // locked card, while editing, or when moveSet finds no move.
    row_->onMove = [this](int token, int slot) -> std::optional<int> {
        if (locked_ || editing_) return std::nullopt;
        const std::optional<SetMove> m = moveSet(exercise_, token, slot);
        if (!m) return std::nullopt;
        emitSets(m->sets, std::nullopt);
        return m->token;
    };
    editor_ = new QWidget(this);
    layout_ = new CardLayout(this, [this](const QRect& r, bool apply) { return arrange(r, apply); });
    // A filter on the application makes eventFilter see the events of other widgets too, not just
    // those of this card.
    qApp->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        guarded("card focus", [&] { focusLeft(now); });
    });
    rebuild();
}

// The list order is the order from left to right in which arrange places the buttons.
QList<QWidget*> ExerciseCard::shownActions() const
{
    QList<QWidget*> out;
    // isHidden() rather than isVisible(): before the card itself is on screen no child is visible,
    // yet the buttons already need their room in the layout.
    for (QWidget* w : {add_, static_cast<QWidget*>(delete_), static_cast<QWidget*>(confirm_),
                       static_cast<QWidget*>(done_), pencil_})
        if (w && !w->isHidden()) out << w;
    return out;
}

void ExerciseCard::applyFade()
{
    const qreal o = fade_.value();
    for (QWidget* w : {add_, static_cast<QWidget*>(delete_), static_cast<QWidget*>(confirm_),
                       static_cast<QWidget*>(done_), pencil_}) {
        if (!w) continue;
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(w->graphicsEffect());
        // A button that has never been faded gets no effect object at all; one is made the first
        // time the opacity falls below 1.
        if (!effect && o >= 1) continue;
        if (!effect) {
            effect = new QGraphicsOpacityEffect(w);
            w->setGraphicsEffect(effect);
        }
        effect->setOpacity(o);
        // At full opacity the effect only costs.
        effect->setEnabled(o < 1);
    }
}

// Measuring and placing share this code, so the reported height can't drift from the real layout.
// With apply false it must change no widget and no member; the rectangle then has height 0, and
// the result counts from its top edge.
int ExerciseCard::arrange(const QRect& r, bool apply)
{
    const bool full = !compact_;
    // The 18 above and 5 below are the strips paintEvent leaves outside the box, for the stamp and
    // the drop. Change them in both places together.
    const QMargins m = full ? QMargins(16, 14 + 18, 16, 14 + 5) : QMargins(0, 10, 0, 12);
    const qreal left = r.x() + m.left(), top = r.y() + m.top();
    const qreal w = std::max(1, r.width() - m.left() - m.right());
    const QList<QWidget*> acts = shownActions();
    QList<QSizeF> actSizes;
    for (QWidget* a : acts) actSizes << hinted(a);
    // The same condition decides in rebuild whether the row is visible; if the two differed, room
    // would be kept for a hidden row or none for a shown one.
    const bool rowShown = !editing_ && (exercise_.timed() || !exercise_.sets.isEmpty());
    QList<QWidget*> holders;
    if (editing_)
        for (const QPointer<QWidget>& h : holders_)
            if (h) holders << h;
    QList<QSizeF> holderSizes;
    for (QWidget* h : holders) holderSizes << hinted(h);
    const qreal titleH = titles_->sizeHint().height();
    const qreal gap = compact_ ? 6 : 8;
    // w is the width inside the margins, so the wide form begins at a card width of 512.
    const bool one = full && w >= 480;
    // Written only when placing, because Qt also measures widths the card never takes, such as the
    // 400 in sizeHint.
    if (apply) oneRow_ = one;

    if (one) {
        // The title takes what the one wrap of items and buttons leaves.
        const qreal most = w - 154;
        qreal wrapW = 0, wrapH = 0;
        QList<QRectF> actRects;
        Flow fields;
        if (rowShown) {
            // The cap of w - 154 keeps at least 140 px for the title after the 14 px gap. With w =
            // 500 the wrap gets at most 346, which leaves 500 - 14 - 346 = 140.
            wrapW = std::min(most, std::ceil(row_->naturalWidth(actSizes)));
            wrapH = row_->heightWith(wrapW, actSizes);
            actRects = row_->trailingRectsAt(wrapW, actSizes);
        } else {
            // The first flow, on a practically endless line, finds the natural width; the second
            // breaks the lines at the width really given.
            const Flow natural = flow(holderSizes + actSizes, 1e9, 0, 8, 8);
            wrapW = std::min(most, natural.width);
            fields = flow(holderSizes + actSizes, wrapW, wrapW, 8, 8);
            wrapH = fields.height;
            // Fields come first in the joined list, so the buttons' rects start after them.
            actRects = fields.rects.mid(holderSizes.size());
        }
        const qreal rowH = std::max(titleH, wrapH);
        if (apply) {
            // The wrap is held to the right edge, and the lower of title and wrap is centred
            // against the other.
            const QRectF wrap(left + w - wrapW, top + (rowH - wrapH) / 2, wrapW, wrapH);
            titles_->setGeometry(QRectF(left, top + (rowH - titleH) / 2, std::max<qreal>(0, w - 14 - wrapW), titleH).toRect());
            if (rowShown) {
                row_->setTrailing(actSizes);
                row_->setGeometry(wrap.toRect());
            } else if (editing_) {
                editor_->setGeometry(wrap.toRect());
                for (int i = 0; i < holders.size(); ++i) holders[i]->setGeometry(fields.rects[i].toRect());
            }
            // The rects count from the wrap's corner, but the buttons are children of the card, so
            // they are shifted. They lie on the area of the row or editor, also children of the
            // card, and must be raised to be seen and clicked.
            for (int i = 0; i < acts.size() && i < actRects.size(); ++i) {
                acts[i]->setGeometry(actRects[i].translated(wrap.topLeft()).toRect());
                acts[i]->raise();
            }
        }
        return int(std::ceil(top + rowH + m.bottom() - r.y()));
    }

    // The title and the buttons on one line, the items under them.
    qreal actW = 0, actH = 0;
    // The 8 px stand before each button, so the last one ends at the right edge. Two buttons 36
    // wide give actW = 88 and start at 8 and 52 within it.
    for (const QSizeF& s : actSizes) {
        actW += 8 + s.width();
        actH = std::max(actH, s.height());
    }
    const qreal rowH = std::max(titleH, actH);
    qreal y = top + rowH;
    qreal itemsH = 0;
    Flow fields;
    if (rowShown) {
        itemsH = row_->heightWith(w, {});
    } else if (editing_ && !holders.isEmpty()) {
        fields = flow(holderSizes, w, w, gap, 8);
        itemsH = fields.height;
    }
    // Without items no gap is added either, and the card ends right below the title line.
    const bool items = rowShown || (editing_ && !holders.isEmpty());
    if (items) y += compact_ && editing_ ? 18 : (full ? 12 : 8);
    if (apply) {
        titles_->setGeometry(QRectF(left, top + (rowH - titleH) / 2, std::max<qreal>(0, w - actW), titleH).toRect());
        qreal x = left + w - actW;
        for (int i = 0; i < acts.size(); ++i) {
            x += 8;
            acts[i]->setGeometry(QRectF(QPointF(x, top + (rowH - actSizes[i].height()) / 2), actSizes[i]).toRect());
            x += actSizes[i].width();
        }
        if (rowShown) {
            // Clears the room for buttons that an earlier wide layout may have set; here they
            // stand beside the title.
            row_->setTrailing({});
            row_->setGeometry(QRectF(left, y, w, itemsH).toRect());
        } else if (editing_) {
            editor_->setGeometry(QRectF(left, y, w, itemsH).toRect());
            for (int i = 0; i < holders.size(); ++i) holders[i]->setGeometry(fields.rects[i].toRect());
        }
    }
    if (items) y += itemsH;
    return int(std::ceil(y + m.bottom() - r.y()));
}

ExerciseCard::~ExerciseCard()
{
    // Focus moves while the children go; by then this is no card any more.
    if (qApp) {
        qApp->removeEventFilter(this);
        disconnect(qApp, &QApplication::focusChanged, this, nullptr);
    }
    // Asks what the page was last told, not what editing_ says: a page that never heard of the
    // editing needs no end to it.
    if (toldEditing_ && cb_.onEditing) {
        // The page hears that this card no longer edits.
        auto f = cb_.onEditing;
        // Runs on a later turn of the event loop, when the card and its cb_ no longer exist. So
        // the function is copied, and qApp stands as the context in place of this.
        QTimer::singleShot(0, qApp, [f] { guarded("card gone", [&] { f(false); }); });
    }
}

namespace {

bool sameLook(const Exercise& a, const Exercise& b)
{
    return a.name == b.name && a.sets == b.sets && a.minutes == b.minutes && a.km == b.km && a.kmh == b.kmh &&
           a.slope == b.slope && a.done() == b.done() && a.total() == b.total();
}

} // namespace

// Takes a short way when only the progress can have changed, so that ticking a set neither
// rebuilds buttons nor lays the card out again. During editing the full way is always taken.
void ExerciseCard::setExercise(const Exercise& exercise, bool locked, bool compact)
{
    if (!editing_ && locked == locked_ && compact == compact_ && exercise.sets == exercise_.sets &&
        exercise.name == exercise_.name && exercise.extent() == exercise_.extent()) {
        // Only the done count may differ: the row repaints, nothing moves.
        const bool same = sameLook(exercise, exercise_);
        // Must be read before exercise_ is replaced, since stampShown looks at the stored counts.
        const bool stamp = stampShown();
        exercise_ = exercise;
        emitted_ = false;
        if (!same) {
            row_->setExercise(exercise_, {compact_, locked_});
            // The card itself only repaints when its stamp comes or goes.
            if (stamp != stampShown()) update();
        }
        return;
    }
    exercise_ = exercise;
    emitted_ = false;
    compact_ = compact;
    // A card that becomes locked leaves editing before the next steps, so sync is skipped, rebuild
    // removes the edit buttons, and tell passes the change on.
    if (locked && !locked_ && editing_) editing_ = false;
    locked_ = locked;
    if (editing_) sync();
    rebuild();
}

bool ExerciseCard::stampShown() const
{
    // The check for at least one set matters: an empty card has 0 of 0 done and would otherwise
    // count as finished.
    return !compact_ && !editing_ && exercise_.total() >= 1 && exercise_.done() >= exercise_.total();
}

int ExerciseCard::stampDelay() const
{
    // Grows by 70 ms for each set: with 4 sets the stamp waits 280 + 380 = 660 ms.
    return int(exercise_.total() * 70 + 260 + 120);
}

qreal ExerciseCard::actionsOpacity() const { return fade_.value(); }

// Can be called after any change of state and as often as needed: it reads the flags without
// changing them. Buttons that are still wanted are kept, so they don't lose focus or hover on each
// refresh.
void ExerciseCard::rebuild()
{
    const bool full = !compact_;
    name_->setText(exercise_.name);
    name_->setStyle(t(full ? 22 : 18, 800, editing_ && !full ? argb(palette::deepViolet) : ink()));
    QString sub = exerciseSubtitle(exercise_);
    if (!full && !exercise_.timed())
        sub = exercise_.sets.isEmpty() ? l10n().trainingNoSetsYet() : extentSummary(exercise_);
    subtitle_->setText(sub);
    subtitle_->setStyle(t(full ? 14 : 13, 600, argb(palette::muted)));
    subtitle_->setVisible(!sub.isEmpty());

    row_->setExercise(exercise_, {compact_, locked_});
    row_->setVisible(!editing_ && (exercise_.timed() || !exercise_.sets.isEmpty()));
    editor_->setVisible(editing_);
    if (editing_) placeFields();

    // Actions: rebuilt only when the set of buttons changes.
    const bool wantAdd = editing_ || (exercise_.sets.isEmpty() && !exercise_.timed());
    // The exact opposite of wantAdd, so the card has either the plus or the pencil, never both.
    const bool wantPencil = !editing_ && (!exercise_.sets.isEmpty() || exercise_.timed());
    const qreal addSize = compact_ ? 36 : 48;
    if (wantAdd && !add_) {
        const qreal icon = compact_ ? 16 : 20;
        add_ = new RoundButton(
            [this] {
                if (locked_) return;
                // On an empty card the plus is there before any editing, so the editor must open
                // first.
                if (!editing_) startEdit();
                add();
            },
            [icon](QPainter& p, QRectF r) {
                strokeLines(p, r, icon, 2.4, argb(palette::muted), {{{12, 5}, {12, 19}}, {{5, 12}, {19, 12}}});
            },
            addSize, 0, l10n().trainingAddSet(), std::nullopt, this);
        // A new child counts as hidden until it is shown, and shownActions would leave it out of
        // the layout.
        add_->show();
    } else if (!wantAdd && add_) {
        delete add_;
        add_ = nullptr;
    }
    const qreal h = compact_ ? 34 : 38;
    // The three edit buttons are made and deleted together, so delete_ alone tells whether they
    // exist.
    if (editing_ && !delete_) {
        PressStyle del;
        del.radius = 12, del.drop = 3, del.lift = 1, del.height = h, del.padding = QMarginsF(8, 0, 8, 0);
        del.tooltip = l10n().trainingDeleteExercise();
        auto* trash = new StrokeIcon(u"<path d=\"M4 7h16M10 11v6M14 11v6M6 7l1 13h10l1-13M9 7V4h6v3\"/>"_s, 18, 2.4, ink());
        delete_ = new Press(trash, [this] { askDelete(); }, del, this);
        setSpokenName(delete_, l10n().trainingDeleteExercise());
        PressStyle conf = del;
        conf.fill = argb(0xFFFF6B4A);
        conf.tooltip = l10n().trainingConfirmDelete();
        auto* check = new StrokeIcon(u"<path d=\"m5 12 5 5 9-10\"/>"_s, 18, 3, Qt::white);
        confirm_ = new Press(check, [this] { confirmDelete(); }, conf, this);
        setSpokenName(confirm_, l10n().trainingConfirmDelete());
        PressStyle doneStyle;
        doneStyle.fill = argb(palette::yellow);
        doneStyle.radius = 12, doneStyle.drop = 3, doneStyle.lift = 1, doneStyle.height = h;
        doneStyle.padding = QMarginsF(14, 0, 14, 0);
        done_ = new Press(new TextLabel(l10n().trainingDone(), t(14, 800)), [this] { stopEdit(); }, doneStyle, this);
        setSpokenName(done_, l10n().trainingDone());
        for (Press* b : {delete_, confirm_, done_}) b->setFocusPolicy(Qt::TabFocus);
        for (Press* b : {delete_, confirm_, done_}) b->show();
    } else if (!editing_ && delete_) {
        delete delete_;
        delete confirm_;
        delete done_;
        delete_ = confirm_ = done_ = nullptr;
    }
    if (delete_) {
        // Delete and confirm take turns: the hidden one gets no room in arrange.
        delete_->setVisible(!confirming_);
        confirm_->setVisible(confirming_);
    }
    if (wantPencil && !pencil_) {
        pencil_ = new PencilButton([this] { startEdit(0); }, compact_ ? 28 : 40, this);
        pencil_->show();
    } else if (!wantPencil && pencil_) {
        delete pencil_;
        pencil_ = nullptr;
    }
    // A locked card's actions fade and ignore the pointer.
    for (QWidget* w : {add_, static_cast<QWidget*>(delete_), static_cast<QWidget*>(confirm_),
                       static_cast<QWidget*>(done_), pencil_}) {
        if (!w) continue;
        w->setAttribute(Qt::WA_TransparentForMouseEvents, locked_);
        // Disabling also shuts out the keyboard, which the mouse attribute alone would let
        // through.
        w->setEnabled(!locked_);
    }
    fade_.value(locked_ ? 0.35 : 1);
    // Buttons made just above have no effect yet; without this call they would show at full
    // strength until the next frame of the fade.
    applyFade();
    layout_->invalidate();
    updateGeometry();
    update();
    tell();
}

void ExerciseCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!compact_) {
        InkBox box;
        box.radius = 24;
        box.borderWidth = 2;
        box.drop = 5;
        const QColor edge = editing_ ? argb(palette::violet) : ink();
        box.borderColor = edge;
        box.shadowColor = edge;
        // The box starts 18 px down, while the stamp spans y = 4 to 36 and so sits across its top
        // edge.
        box.paint(p, QRectF(rect()).adjusted(1, 18, -1, -5));
    }
    if (stampShown()) {
        const qreal v = stamp_.value();
        // Fully opaque from v = 0.25 on. At v = 0 the stamp can't be seen at all, which celebrate
        // relies on while it waits.
        const qreal op = std::clamp<qreal>(v / 0.25, 0, 1);
        const qreal sc = stampScale(v);
        // Turns from -22 degrees to -8 at v = 0.45, then sways around -8; the factor 1 - v lets
        // the sway die out by v = 1.
        qreal turn = -8 - 14 * (1 - std::min<qreal>(v / 0.45, 1));
        if (v > 0.45) turn += std::sin(3 * kPi * (v - 0.45) / 0.55) * (1 - v) * 0.12 * 180 / kPi;
        const QRectF r(width() - 20 - 32, 18 - 14, 32, 32);
        p.save();
        p.setOpacity(op);
        // With the origin moved to the stamp's centre, scaling and turning happen around the
        // centre and the box can be drawn from -16 to 16.
        p.translate(r.center());
        p.scale(sc, sc);
        p.rotate(turn);
        InkBox b;
        b.color = argb(palette::yellow);
        b.circle = true;
        b.radius = 16;
        b.borderWidth = 2.5;
        b.drop = 3;
        const QRectF box(-16, -16, 32, 32);
        b.paint(p, box);
        strokeLines(p, box, 16, 3.5, ink(), {{{5, 12}, {10, 17}, {19, 7}}});
        p.restore();
    }
}

void ExerciseCard::tap(int index)
{
    if (locked_) return;
    const qint64 before = exercise_.done();
    // taps_ carries the memory from tap to tap, and the clock gives tapBubble the time between
    // them.
    const TapOutcome out = tapBubble(taps_, index, before, tapClock());
    if (out.edit) {
        // A tap that opens the editor can carry a count as well; it is reported before the editing
        // starts.
        if (out.done && cb_.onDone) cb_.onDone(*out.done);
        // A timed exercise opens without an index to focus.
        startEdit(exercise_.timed() ? std::nullopt : std::optional<int>(index));
        return;
    }
    // The celebration starts before onDone, because the page may answer with a refresh that
    // already brings the new count.
    if (out.celebrate) celebrate(out.celebrate->first, out.celebrate->second);
    if (out.done && *out.done < exercise_.total()) stampFresh_ = false;
    if (out.done && cb_.onDone) cb_.onDone(*out.done);
}

void ExerciseCard::celebrate(qint64 from, qint64 to)
{
    const bool complete = to >= exercise_.total();
    row_->celebrate(from, to, complete);
    if (complete) {
        stampFresh_ = true;
        if (Haptics::enabled) Haptics::tap();
        // The stamp drops in after the wave has passed the last bubble.
        stamp_.jumpTo(0);
        // Until the delay is over the value stays 0, so the stamp remains unseen even if the
        // refresh with the full count arrives first.
        QPointer<ExerciseCard> self(this);
        later(this, stampDelay(), [self] {
            if (!self) return;
            if (reducedMotion()) self->stamp_.jumpTo(1);
            else self->stamp_.animateTo(1, 460, linearCurve());
        });
    }
}

void ExerciseCard::askDelete()
{
    confirming_ = true;
    // Each new request starts the 4 seconds afresh; when they run out, the constructor's callback
    // brings the delete button back.
    deleteTimer_->start(4000);
    rebuild();
}

void ExerciseCard::confirmDelete()
{
    // Without a pending request, for instance after the time ran out, nothing is deleted.
    if (!confirming_) return;
    // Passing neither sets nor an extent is what stands for removing the exercise; a move, by
    // contrast, passes its sets.
    emitSets(std::nullopt, std::nullopt);
}

void ExerciseCard::tell()
{
    // The report waits for the event loop, so the page's callback never runs in the middle of
    // rebuild. The flags are compared only then: several rebuilds in one turn give one report, and
    // editing switched on and off again gives none.
    QPointer<ExerciseCard> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self) return;
        if (self->editing_ != self->toldEditing_) {
            // Stored before the call, so that a rebuild set off by the callback doesn't report the
            // same state again.
            self->toldEditing_ = self->editing_;
            if (self->cb_.onEditing) guarded("card editing", [&] { self->cb_.onEditing(self->toldEditing_); });
        }
    });
}

} // namespace kirro
