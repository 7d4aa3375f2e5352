/*
 * Shows a list of things to copy as pressable tiles and reports the result in the line below it.
 * NightPress turns a click or key press into its callback. CopyBox gives each tile and chip a
 * callback that finds its action in choices_ by index, and run() calls that action and shows the
 * text it returns. New choices always replace the stored ones, but the widgets are built again
 * only when something visible differs. The list's height is measured again after each rebuild and
 * each resize.
 */
#include "editor/copy_box_view.h"

#include "base/guard.h"
#include "editor/quick_note_accessible_view.h"
#include "editor/quick_note_view.h"
#include "kit/flow_layout_widget.h"
#include "kit/theme.h"
#include "kit/ui_widget.h"
#include "store/i18n.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kirro {

namespace {
constexpr QRgb kTile = 0xFF2C2842;
constexpr QRgb kTileHover = 0xFF3A3550;
constexpr QRgb kChip = 0xFF3A3550;
constexpr QRgb kChipHover = 0xFF6D4AFF;
constexpr QRgb kStatus = 0xFF8EE3B5;
constexpr QRgb kHelp = 0xFFCFC8EA;
constexpr int kListMax = 360;

// Compares only what a tile displays: date, title, detail and the labels of the parts in order.
// Actions are left out because std::function objects cannot be compared with each other;
// setChoices() stores the new ones either way.
bool sameShown(const QList<CopyChoice>& a, const QList<CopyChoice>& b)
{
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].date != b[i].date || a[i].title != b[i].title || a[i].detail != b[i].detail) return false;
        if (a[i].parts.size() != b[i].parts.size()) return false;
        for (qsizetype j = 0; j < a[i].parts.size(); ++j)
            if (a[i].parts[j].first != b[i].parts[j].first) return false;
    }
    return true;
}
} // namespace

// ---- NightPress -----------------------------------------------------------

NightPress::NightPress(std::function<void()> onTap, QWidget* child, bool chip, QWidget* parent)
    : QWidget(parent), onTap_(std::move(onTap)), chip_(chip), fill_({}, 120)
{
    fill_.setOnFrame([this] { update(); });
    markAccessible(this, NoteRole::button);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    auto* l = new QVBoxLayout(this);
    if (chip_) l->setContentsMargins(10, 5, 10, 5);
    else l->setContentsMargins(12, 10, 12, 10);
    // The layout makes child a child widget of this box, so it is deleted together with it.
    l->addWidget(child);
    // A chip keeps the width of its label, while a tile stretches across the list.
    setSizePolicy(chip_ ? QSizePolicy::Fixed : QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// The colour that fits the current hover state. paintEvent() passes it through fill_, whose frame
// callback asks for the next repaint.
QColor NightPress::fill() const
{
    if (chip_) return argb(hovered_ ? kChipHover : kChip);
    return argb(hovered_ ? kTileHover : kTile);
}

void NightPress::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const RRect shape{QRectF(rect()), chip_ ? 10.0 : 14.0};
    p.fillPath(shape.path(), fill_.value(fill()));
    if (hasFocus()) {
        p.setPen(QPen(argb(0xFFFFD43B), 2));
        // A 2 wide pen draws 1 to each side of its path, so the path is shrunk by 1 to keep the
        // focus ring from being cut off at the widget's edge.
        p.drawPath(shape.shrunk(1).path());
    }
}

void NightPress::enterEvent(QEnterEvent*)
{
    hovered_ = true;
    update();
}

void NightPress::leaveEvent(QEvent*)
{
    hovered_ = false;
    update();
}

// Accepting the press brings the matching release to this widget. It also keeps a press on a chip
// from reaching the tile around it, which would copy the whole day as well.
void NightPress::mousePressEvent(QMouseEvent* e) { e->accept(); }

void NightPress::mouseReleaseEvent(QMouseEvent* e)
{
    e->accept();
    // A press that is dragged off the box and released outside does nothing, so a tap can still be
    // called off.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onTap_) guarded("copy tap", onTap_);
}

void NightPress::keyPressEvent(QKeyEvent* e)
{
    if ((e->key() == Qt::Key_Space || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) &&
        e->modifiers() == Qt::NoModifier && onTap_) {
        // Returning here keeps the key from the base class, which ignores keys it does not use and
        // so passes them on to the parent; a chip's key would then trigger its tile too.
        guarded("copy tap", onTap_);
        return;
    }
    QWidget::keyPressEvent(e);
}

// ---- CopyBox --------------------------------------------------------------

CopyBox::CopyBox(QList<CopyChoice> choices, const QString& help, const QString& empty, QWidget* parent)
    : QWidget(parent), help_(help)
{
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 12, 0, 0);
    col->setSpacing(0);
    emptyBox_ = noteHint(empty);
    empty_ = emptyBox_->findChild<TextLabel*>();
    col->addWidget(emptyBox_);

    scroll_ = new QScrollArea;
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setAutoFillBackground(false);
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->setFocusPolicy(Qt::NoFocus);
    listBody_ = new QWidget;
    listBody_->setAutoFillBackground(false);
    listLayout_ = new QVBoxLayout(listBody_);
    listLayout_->setContentsMargins(0, 0, 0, 0);
    listLayout_->setSpacing(0);
    scroll_->setWidget(listBody_);
    // setWidget() turns the widget's background fill on, so it has to be switched off again after
    // that call.
    listBody_->setAutoFillBackground(false);
    col->addWidget(scroll_);

    auto* hintBox = noteHint(help);
    hint_ = hintBox->findChild<TextLabel*>();
    col->addWidget(hintBox);

    // rebuild() and showHint() use the boxes, layouts and labels made above, so they come last.
    choices_ = std::move(choices);
    rebuild();
    showHint();
}

QList<NightPress*> CopyBox::tiles() const
{
    // Each entry is a QPointer that turns null when its tile is destroyed, so such entries are
    // skipped.
    QList<NightPress*> out;
    for (const auto& t : tiles_)
        if (t) out << t;
    return out;
}

void CopyBox::setChoices(QList<CopyChoice> choices)
{
    // The comparison has to come before the move, while choices_ still holds what the tiles show.
    const bool same = sameShown(choices, choices_);
    choices_ = std::move(choices);
    // The tiles call the current choices by index, so new actions need no
    // new tiles.
    if (!same) rebuild();
}

void CopyBox::setHelp(const QString& help)
{
    // The new text is stored in any case, but it stays out of sight while a status is showing.
    help_ = help;
    showHint();
}

void CopyBox::setEmpty(const QString& empty) { empty_->setText(empty); }

void CopyBox::rebuild()
{
    // A tile may be the one whose tap is running: drop it later.
    for (const auto& t : tiles_)
        if (t) {
            t->hide();
            t->deleteLater();
        }
    // Deleting the layout items below does not delete the tiles they held; those go through
    // deleteLater() above.
    tiles_.clear();
    while (QLayoutItem* item = listLayout_->takeAt(0)) delete item;

    emptyBox_->setVisible(choices_.isEmpty());
    for (qsizetype i = 0; i < choices_.size(); ++i) {
        const CopyChoice& c = choices_[i];
        auto* body = new QWidget;
        auto* col = new QVBoxLayout(body);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(0);
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        auto* date = new TextLabel(weekdayDayMonthShort(c.date), t(13, 800, argb(0xFFFFD43B)));
        date->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        row->addWidget(date);
        auto* title = new TextLabel(c.title, t(14, 800, argb(0xFFFFFFFF)));
        title->setFit(Fit::elide);
        // The Ignored policy drops the title's own width as a demand, so a long title is shortened
        // to the space beside the date instead of widening the tile.
        title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        title->setObjectName(QStringLiteral("title"));
        row->addWidget(title, 1);
        col->addLayout(row);
        if (!c.detail.isEmpty()) {
            col->addSpacing(2);
            auto* detail = new TextLabel(c.detail, t(13, 600, argb(kHelp)));
            detail->setFit(Fit::wrap, 2);
            detail->setObjectName(QStringLiteral("detail"));
            col->addWidget(detail);
        }
        if (!c.parts.isEmpty()) {
            col->addSpacing(8);
            auto* chips = new FlowLayout(nullptr, 6, 6);
            for (qsizetype j = 0; j < c.parts.size(); ++j) {
                auto* label = new TextLabel(c.parts[j].first, t(12, 800, argb(0xFFFFFFFF)));
                // The callback captures indexes, not c, because setChoices() may replace the list
                // while this chip lives on. The bounds are checked since an old chip can outlast
                // its rebuild until the event loop deletes it.
                auto* chip = new NightPress([this, i, j] {
                    if (i < choices_.size() && j < choices_[i].parts.size()) run(choices_[i].parts[j].second);
                }, label, true);
                setSpokenName(chip, c.parts[j].first);
                chips->addWidget(chip);
            }
            col->addLayout(chips);
        }
        auto* tile = new NightPress([this, i] {
            if (i < choices_.size()) run(choices_[i].action);
        }, body, false);
        setSpokenName(tile, weekdayDayMonthShort(c.date) + QStringLiteral(" ") + c.title);
        listLayout_->addWidget(tile);
        listLayout_->addSpacing(8);
        tiles_ << tile;
    }
    scroll_->setVisible(!choices_.isEmpty());
    sizeList();
}

void CopyBox::sizeList()
{
    // Short lists take their own height; longer ones scroll within 360.
    const int w = scroll_->width() > 0 ? scroll_->width() : width();
    // Wrapped details and rows of chips get taller as the width shrinks, so the height is asked
    // for at the width w.
    const int want = listLayout_->hasHeightForWidth() ? listLayout_->totalHeightForWidth(w) : listLayout_->sizeHint().height();
    // Content 250 high gives a list of 250; content 500 high gives 360 and scrolls.
    const int h = std::min(kListMax, want);
    // Setting a height starts a new layout pass, so it is skipped when the height is already
    // right.
    if (scroll_->height() != h || scroll_->minimumHeight() != h) scroll_->setFixedHeight(h);
}

// A new width changes how the text and chips wrap, and with that the height the list needs.
void CopyBox::resizeEvent(QResizeEvent*) { sizeList(); }

void CopyBox::run(const CopyAction& action)
{
    if (!action) return;
    QString text;
    // Stays false when the action does not run to its end inside guarded(); the line below the
    // list then keeps its earlier text.
    bool ok = false;
    guarded("copy", [&] {
        text = action();
        ok = true;
    });
    if (!ok) return;
    status_ = text;
    showHint();
}

void CopyBox::showHint()
{
    // Tests whether a status was ever set, not whether it has text, so even an empty result
    // replaces the help. Nothing in this class clears it again.
    if (status_) {
        hint_->setText(*status_);
        hint_->setStyle(t(13, 400, argb(kStatus)));
    } else {
        hint_->setText(help_);
        hint_->setStyle(t(13, 400, argb(kHelp)));
    }
}

} // namespace kirro
