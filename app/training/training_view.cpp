/*
 * Shows one day's training as a header, a column of exercise cards and a two-week panel. The day's
 * text in the store is the source of truth: a card, pill or switch edit computes a new text and
 * hands it to write(), and refresh() parses the stored text again and updates the widgets from it.
 * Navigation works the same way, by changing the date in Nav and letting its signal call
 * refresh(). The page has a wide and a compact form; layoutBody() picks one, and compact_ steers
 * the header, the cards and what a click in the panel does. Unsaved sheet text sits in pending_
 * and locks the cards while it differs from the store.
 */
#include "training/training_view.h"
#include "training/training_colors_view.h"

#include "base/clock.h"
#include "editor/quick_note_sheet_view.h"
#include "editor/quick_note_view.h"
#include "base/guard.h"
#include "kit/overlay_widget.h"
#include "kit/page_widget.h"
#include "kit/theme.h"
#include "kit/ui.h"
#include "kit/ui_widget.h"
#include "l10n/app_localizations.h"
#include "store/i18n.h"
#include "store/nav.h"
#include "store/settings.h"
#include "store/store.h"
#include "training/training_compare_view.h"
#include "training/training_summary.h"
#include "views/date_picker_view.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QBoxLayout>
#include <QCursor>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace kirro {

namespace {

// Process-wide: the dates whose completion was celebrated.
QSet<QDate>& cheers()
{
    static QSet<QDate> s;
    return s;
}

// The cards' ground: in the compact layout one white sticker holds every
// card row, each on a thin rule, the first without one.
class CardsArea : public QWidget {
public:
    using QWidget::QWidget;
    // The margins make room for what paintEvent draws outside the cards: 2 px above the first, and
    // below the last 14 px of sticker plus its drop of 5. They are set on layout(), so the area
    // must have its layout before the first change.
    void setShared(bool on)
    {
        if (on == shared_) return;
        shared_ = on;
        layout()->setContentsMargins(on ? 14 : 0, on ? 2 : 0, on ? 14 : 0, on ? 14 + 5 : 0);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!shared_) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QRectF box;
        QList<QRectF> rows;
        for (auto* c : findChildren<ExerciseCard*>(Qt::FindDirectChildrenOnly)) {
            if (!c->isVisible()) continue;
            rows << QRectF(c->geometry());
            // Uniting with the initial null rectangle yields the other one, so the first visible
            // card needs no special case.
            box = box.united(QRectF(c->geometry()));
        }
        if (rows.isEmpty()) return;
        InkBox ink;
        ink.radius = 24;
        ink.borderWidth = 2;
        ink.drop = 5;
        // The box starts 2 px above the cards and is 16 px taller than them, so it ends 14 px
        // below the last one.
        ink.paint(p, QRectF(0, box.top() - 2, width(), box.height() + 4 + 12));
        // findChildren follows the order of the child list, not the position on screen. Without
        // sorting, the card left without a rule might not be the top one.
        std::sort(rows.begin(), rows.end(), [](const QRectF& a, const QRectF& b) { return a.top() < b.top(); });
        p.setPen(Qt::NoPen);
        p.setBrush(argb(palette::line));
        for (int i = 1; i < rows.size(); ++i) p.drawRect(QRectF(rows[i].left(), rows[i].top(), rows[i].width(), 2));
    }

private:
    bool shared_ = false;
};

// The empty day's note: a dashed outline around the text and the rest switch.
class EmptyNote : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintDashed(p, rect(), argb(0xFFB7AEDB), 24, 2, 6, 5);
    }
};

StickerStyle inkSticker(qreal radius, qreal drop, QMarginsF padding)
{
    StickerStyle st;
    st.radius = radius;
    st.drop = drop;
    st.borderWidth = 2;
    st.padding = padding;
    return st;
}

} // namespace

// ---- the page -----------------------------------------------------------------

std::function<void(QWidget*, Store&, QDate, QDate, std::function<void()>)> TrainingView::compareOpener =
    [](QWidget* context, Store& store, QDate a, QDate b, std::function<void()> done) {
        // The callback is moved on as it came. clickDay passes an empty one from the wide layout
        // and one that ends the picking from the compact layout.
        showCompare(context, store, a, b, std::move(done));
    };

std::function<std::optional<SideStrip>(const QWidget*)> TrainingView::sideStripOf = [](const QWidget* w) {
    return sideStrip(w);
};

bool TrainingView::cheered(QDate date) { return cheers().contains(date); }
void TrainingView::forgetCheers() { cheers().clear(); }

// Builds both headers, the cards area and the panel once; later changes only fill, show or hide
// them. The connections and the first refresh come last because refresh() touches nearly all of
// these widgets.
TrainingView::TrainingView(Store& store, Nav& nav, Settings& settings, QWidget* parent)
    : QWidget(parent), store_(store), nav_(nav), settings_(settings)
{
    setObjectName(u"training-page"_s);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);

    // Header: the week's back button, then the page header.
    backLabel_ = new TextLabel({}, t(14, 800));
    auto* backRow = new QWidget;
    auto* br = new QHBoxLayout(backRow);
    br->setContentsMargins(0, 0, 0, 0);
    br->setSpacing(6);
    br->addWidget(new StrokeIcon(u"<path d=\"m15 18-6-6 6-6\"/>"_s, 16, 3, ink()));
    br->addWidget(backLabel_);
    PressStyle backStyle;
    backStyle.radius = 12, backStyle.drop = 3, backStyle.height = 36, backStyle.padding = QMarginsF(12, 0, 14, 0);
    back_ = new Press(backRow, [this] { nav_.go(Screen::week, date_); }, backStyle);
    back_->setFocusPolicy(Qt::TabFocus);
    wideHeader_ = new QWidget;
    auto* wide = new QVBoxLayout(wideHeader_);
    wide->setContentsMargins(0, 0, 0, 0);
    wide->setSpacing(0);
    auto* backLine = new QHBoxLayout();
    backLine->addWidget(back_);
    backLine->addStretch(1);
    wide->addLayout(backLine);
    wide->addSpacing(14);

    // Today is only a starting value; refreshHeader sets the sticker to the shown date.
    sticker_ = new DateSticker(kirro::today(), -5, orange());
    auto* titleBox = new QWidget;
    titleBox_ = titleBox;
    auto* tcol = new QVBoxLayout(titleBox);
    tcol->setContentsMargins(0, 0, 0, 0);
    tcol->setSpacing(2);
    eyebrow_ = new TextLabel({}, eyebrowStyle(argb(palette::rust)));
    title_ = new TextLabel({}, h1Style());
    title_->setFit(Fit::elide);
    tcol->addWidget(eyebrow_);
    tcol->addWidget(title_);
    pills_ = new QWidget;
    auto* pr = new QHBoxLayout(pills_);
    pr->setContentsMargins(0, 0, 0, 0);
    pr->setSpacing(8);
    setsPill_ = new SetsPill;
    time_ = new TimePill([this](std::optional<qint64> m) { setMinutes(m); });
    pr->addWidget(setsPill_);
    pr->addWidget(time_);
    pr->addStretch(1);
    sheetButton_ = new QuickButton([this] { openSheet(); }, false);
    // The buttons change Nav, not date_. The page follows when Nav::changed runs refresh(), which
    // can then tell the old date from the new.
    pager_ = new Pager(u"day"_s, [this] { nav_.setDate(date_.addDays(-1)); }, [this] { nav_.today(); },
                       [this] { nav_.setDate(date_.addDays(1)); });
    header_ = new PageHeader(sticker_, titleBox, {pills_}, {sheetButton_, pager_});
    wide->addWidget(header_);
    column_->addWidget(wideHeader_);
    // Adds itself to column_, so it has to run between the wide header and the gap to land in that
    // place.
    buildCompactHeader();
    headerGap_ = new QWidget;
    headerGap_->setFixedHeight(24);
    column_->addWidget(headerGap_);

    // Body: the cards, then (beside or below) the week panel.
    auto* bodyBox = new QWidget;
    body_ = new QBoxLayout(QBoxLayout::TopToBottom, bodyBox);
    body_->setContentsMargins(0, 0, 0, 0);
    body_->setSpacing(10);
    cardsArea_ = new CardsArea;
    cardsCol_ = new QVBoxLayout(cardsArea_);
    cardsCol_->setContentsMargins(0, 0, 0, 0);
    cardsCol_->setSpacing(0);

    note_ = new EmptyNote;
    auto* nl = new QVBoxLayout(note_);
    nl->setContentsMargins(28, 28, 28, 28);
    nl->setSpacing(18);
    noteText_ = new TextLabel({}, t(16, 600, argb(palette::muted)));
    noteText_->setFit(Fit::wrap);
    noteText_->setAlignment(Qt::AlignCenter);
    nl->addWidget(noteText_);
    restRow_ = new QWidget;
    auto* rr = new QHBoxLayout(restRow_);
    rr->setContentsMargins(0, 0, 0, 0);
    rr->setSpacing(12);
    rr->addStretch(1);
    auto* restLabel = new TextLabel(l10n().trainingRestDay(), t(15, 800));
    // The toggle beside it is given the same words as its name, so the label goes without one and
    // the text is not announced twice.
    setSpokenName(restLabel, {});
    rr->addWidget(restLabel);
    restToggle_ = new Toggle(false, [this](bool on) { setRest(on); }, l10n().trainingRestDay());
    restToggle_->setFocusPolicy(Qt::TabFocus);
    rr->addWidget(restToggle_);
    rr->addStretch(1);
    nl->addWidget(restRow_);
    // setGraphicsEffect passes ownership to restRow_. The pointer is kept so that refreshCards can
    // dim the row while it is locked.
    restDim_ = new QGraphicsOpacityEffect(restRow_);
    restDim_->setOpacity(1);
    restRow_->setGraphicsEffect(restDim_);
    cardsCol_->addWidget(note_);
    // This spacer is a layout item of its own, which is why refreshCards starts placing cards two
    // positions after the note. The stretch after it stays last and pushes the cards to the top.
    cardsCol_->addSpacing(14);
    cardsCol_->addStretch(1);

    panel_ = new Sticker(inkSticker(24, 5, QMarginsF(18, 18, 18, 14)));
    panel_->setObjectName(u"training-week-panel"_s);
    auto* pc = panel_->contentLayout();
    pc->setSpacing(12);
    auto* titleRow = new QHBoxLayout();
    panelTitle_ = new TextLabel(l10n().trainingWeekVsLast(), t(18, 800));
    panelTitle_->setFit(Fit::wrap);
    titleRow->addWidget(panelTitle_, 1);
    PressStyle cmpStyle;
    cmpStyle.radius = 10, cmpStyle.drop = 2, cmpStyle.lift = 1, cmpStyle.height = 30, cmpStyle.padding = QMarginsF(7, 0, 7, 0);
    cmpStyle.tooltip = l10n().trainingCompareTwoDays();
    compareToggle_ = new Press(new StrokeIcon(u"<path d=\"M7 4 3 8l4 4M3 8h14M17 20l4-4-4-4M21 16H7\"/>"_s, 16, 2.6, ink()),
                               [this] { toggleCompare(); }, cmpStyle);
    setSpokenName(compareToggle_, l10n().trainingCompareTwoDays());
    titleRow->addWidget(compareToggle_);
    pc->addLayout(titleRow);
    grid_ = new VsGrid;
    grid_->onTap = [this](QDate d, Qt::KeyboardModifiers m) { clickDay(d, m); };
    pc->addWidget(grid_);
    foot_ = new TextLabel({}, t(14, 600, argb(palette::deepViolet)));
    foot_->setFit(Fit::wrap);
    progress_ = new TextLabel({}, t(14, 600, argb(palette::forest)));
    progress_->setFit(Fit::wrap);
    clickHint_ = new TextLabel(l10n().trainingClickToCompare(u"Ctrl"_s), captionStyle());
    clickHint_->setFit(Fit::wrap);
    pc->addWidget(foot_);
    pc->addWidget(progress_);
    pc->addWidget(clickHint_);

    // Only the cards take the spare room; the panel keeps its own height at the top.
    body_->addWidget(cardsArea_, 1);
    body_->addWidget(panel_, 0, Qt::AlignTop);
    column_->addWidget(bodyBox);
    // Empty room at the foot of the page, used by pickDay so that a short day can still be
    // scrolled as far as a long one.
    tailBox_ = new QWidget;
    tailBox_->setFixedHeight(0);
    tailBox_->hide();
    column_->addWidget(tailBox_);

    // If a card is still held when the 500 ms are over, it is lifted at the recorded point. The
    // hold is cleared either way.
    holdTimer_ = new Timer(500, true, [this] {
        if (hold_ && hold_->card) liftCard(hold_->card, hold_->at);
        hold_.reset();
    }, this);
    // While the page scrolls under a resting pointer no mouse move arrives, so the lifted card is
    // given the cursor position after each step.
    scroller_ = new Timer(16, false, [this] {
        QScrollArea* area = pageArea();
        if (!area || !scrollSpeed_) return;
        QScrollBar* bar = area->verticalScrollBar();
        bar->setValue(bar->value() + scrollSpeed_);
        if (lifted_) dragCard(QCursor::pos());
    }, this);

    // Changes reach the page at once, so a card's second change meets a
    // freshly parsed exercise.
    connect(&store_, &Store::notified, this, [this] { guarded("training refresh", [this] { refresh(); }); });
    connect(&nav_, &Nav::changed, this, [this] { guarded("training refresh", [this] { refresh(); }); });
    // The calorie goal in the compact header's day tile comes from the settings.
    connect(&settings_, &Settings::changed, this, [this] { guarded("training refresh", [this] { refresh(); }); });
    refresh();
}

// Deleting a null pointer does nothing, so this also holds when no card is lifted.
TrainingView::~TrainingView() { delete lifted_; }

// Walks up the parents to the nearest scroll area. The result is null when the page is not inside
// one, and callers must check for that.
QScrollArea* TrainingView::pageArea() const
{
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(w)) return area;
    return nullptr;
}

QString TrainingView::stored() { return store_.day(date_).training; }

// The way into the store for the edits made by cards, pills, rest switch and moves. An unchanged
// text returns before changed(), so an edit without effect notifies nobody.
void TrainingView::write(const QString& text)
{
    Day& day = store_.day(date_);
    if (day.training == text) return;
    day.training = text;
    store_.changed(WeekId::of(date_));
}

// Pending text that has been typed back to the stored text does not count as unsaved.
bool TrainingView::dirty() const
{
    return pending_ && *pending_ != store_.day(date_).training;
}

// The sheet is built first if there is none yet, because the text goes in through its editor.
void TrainingView::setPending(const QString& text)
{
    // As if typed into the sheet's editor.
    if (!text_) buildSheet();
    // Replacing through a cursor is an ordinary document edit: it raises the change signals and
    // stays in the undo history, which setting the plain text would clear.
    QTextCursor cur(editor_->document());
    cur.select(QTextCursor::Document);
    cur.insertText(text);
}

QWidget* TrainingView::panel() const { return panel_; }

bool TrainingView::panelBeside() const { return body_->direction() == QBoxLayout::LeftToRight; }

void TrainingView::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    layoutBody();
}

// Runs on each resize, so a branch acts only when the direction really changes. At 744 px the
// cards get 744 - 300 - 24 = 420 px beside the panel; at 743 px the panel moves below them.
void TrainingView::layoutBody()
{
    const bool beside = width() >= 744;
    // Compact follows the window, not the page: an open side panel narrows
    // the page without changing its layout.
    const bool c = compact(this);
    if (beside && body_->direction() != QBoxLayout::LeftToRight) {
        body_->setDirection(QBoxLayout::LeftToRight);
        body_->setSpacing(24);
        panel_->setFixedWidth(300);
    } else if (!beside && body_->direction() != QBoxLayout::TopToBottom) {
        body_->setDirection(QBoxLayout::TopToBottom);
        body_->setSpacing(10);
        // setFixedWidth set both the minimum and the maximum, so both have to be released or the
        // panel would stay 300 px wide.
        panel_->setMinimumWidth(0);
        panel_->setMaximumWidth(QWIDGETSIZE_MAX);
    }
    if (c != compact_) {
        compact_ = c;
        applyHeader();
        // Only the header is swapped inside the resize. Cards and panel wait for the next turn of
        // the event loop, so they are not rebuilt in the middle of a layout pass.
        QTimer::singleShot(0, this, [p = QPointer<TrainingView>(this)] {
            if (p) guarded("training refresh", [&] { p->refresh(); });
        });
    }
}

void TrainingView::buildCompactHeader()
{
    // A row of the day tile (it opens the date picker) and a column of the
    // title with the sheet button beside it, then the pills on one line.
    compactHeader_ = new QWidget;
    auto* col = new QVBoxLayout(compactHeader_);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    compactRow_ = new QWidget(compactHeader_);
    auto* row = new QHBoxLayout(compactRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    dayTile_ = new DayTile(&store_, &nav_, settings_.kcalGoal, Layer::training, orange(), -5, compactRow_);
    row->addWidget(dayTile_, 0, Qt::AlignTop);
    // Gaps that come and go are widgets with a fixed size, since they must be hidden together with
    // what they separate; a layout spacing would remain.
    tileGap_ = new QWidget(compactRow_);
    tileGap_->setFixedWidth(16);
    row->addWidget(tileGap_);
    auto* side = new QVBoxLayout();
    side->setContentsMargins(0, 0, 0, 0);
    side->setSpacing(0);
    auto* titleLine = new QHBoxLayout();
    titleLine->setContentsMargins(0, 0, 0, 0);
    titleLine->setSpacing(8);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(2);
    compactEyebrow_ = new TextLabel({}, eyebrowStyle(argb(palette::rust)), compactRow_);
    TextStyle big = t(28, 800);
    big.height = 1.05;
    big.letterSpacing = -1;
    compactTitle_ = new TextLabel({}, big, compactRow_);
    compactTitle_->setFit(Fit::wrap, 2);
    // Ignored drops the title's own width from the layout, so a long title wraps instead of
    // forcing the row wider.
    compactTitle_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    titles->addWidget(compactEyebrow_);
    titles->addWidget(compactTitle_);
    titleLine->addLayout(titles, 1);
    compactSheetButton_ = new QuickButton([this] { openSheet(); }, false, compactRow_);
    titleLine->addWidget(compactSheetButton_, 0, Qt::AlignTop);
    side->addLayout(titleLine);
    pillsGap_ = new QWidget(compactRow_);
    pillsGap_->setFixedHeight(10);
    side->addWidget(pillsGap_);
    compactSets_ = new SetsPill;
    compactTime_ = new TimePill([this](std::optional<qint64> m) { setMinutes(m); });
    pillLine_ = new PillLine(compactSets_, compactTime_, compactRow_);
    side->addWidget(pillLine_);
    row->addLayout(side, 1);
    col->addWidget(compactRow_);
    // Stays hidden until applyHeader runs with compact_ set.
    compactHeader_->hide();
    column_->addWidget(besideStatus(this, compactHeader_));
}

// Called when compact_ flips and again by each compact refresh, because the day beside the page
// and the side strip can come or go without a change of layout.
void TrainingView::applyHeader()
{
    wideHeader_->setVisible(!compact_);
    compactHeader_->setVisible(compact_);
    headerGap_->setFixedHeight(compact_ ? 16 : 24);
    if (!compact_) return;
    // Beside a day shown next to the page the tile would repeat it.
    const bool beside = DayBeside::of(this);
    dayTile_->setVisible(!beside);
    tileGap_->setVisible(!beside);
    // With a side strip the sheet button goes there, over the header row.
    const bool strip = sideStripOf(this).has_value();
    compactSheetButton_->setVisible(!strip);
    // The accessory exists only where there is a strip. It gets the current dirty state at
    // creation, so its badge is right before the next refresh.
    if (strip && !accessory_) {
        accessory_ = new QuickAccessory([this] { openSheet(); }, dirty(), compactHeader_);
        accessory_->show();
    } else if (!strip && accessory_) {
        // The pointer is cleared because refreshHeader tests it before setting the badge, and a
        // returning strip must find it null to make a new button.
        delete accessory_;
        accessory_ = nullptr;
    }
}

void TrainingView::applyTail()
{
    tailBox_->setFixedHeight(std::max(0, tail_));
    tailBox_->setVisible(tail_ > 0);
}

void TrainingView::refresh()
{
    // Filling the widgets may lead back here through a signal. A nested call is dropped, as the
    // outer one is already bringing the page up to date.
    if (refreshing_) return;
    refreshing_ = true;
    const QDate d = nav_.date();
    if (d != date_) {
        date_ = d;
        // Pending text belongs to the day being left. Kept, it would be compared with the new
        // day's text and lock its cards.
        pending_.reset();
        // A day pick keeps its room until it has put the panel back.
        if (!holding_ && tail_ != 0) {
            tail_ = 0;
            applyTail();
        }
    }
    if (compact_) applyHeader();
    const QString text = stored();
    // The sheet follows the store only while it holds no pending text and no input method is
    // composing, so typing is not overwritten.
    if (text_ && !pending_ && !composing(text_) && text_->text() != text) {
        // setText can move the caret, so its position is put back, limited to the new length: a
        // caret at 40 in a text that is now 25 long ends at 25.
        const int caret = editor_ ? editor_->textCursor().position() : 0;
        text_->setText(text);
        if (editor_) {
            QTextCursor cur = editor_->textCursor();
            cur.setPosition(std::clamp(caret, 0, int(text_->text().size())));
            editor_->setTextCursor(cur);
        }
    }
    // Parsed once here and shared by header, cards and panel, so all three show the same state of
    // the text.
    const Session s = parsedTraining(text);
    qint64 done = 0, total = 0;
    for (const Exercise& e : s.exercises) {
        done += e.done();
        total += e.total();
    }
    refreshHeader(s, done, total);
    refreshCards(s);
    refreshPanel(s);
    if (textNote_) textNote_->setDirty(dirty());
    if (box_) {
        box_->setDirty(dirty());
        box_->refresh();
    }
    if (quick_) quick_->setCentered(!compact_);
    refreshing_ = false;
}

void TrainingView::refreshHeader(const Session& s, qint64 done, qint64 total)
{
    const bool isToday = date_ == kirro::today();
    const QString range = rangeLabel(mondayOf(date_));
    // The label's width depends on the range, so the button around it is told to measure itself
    // again, but only when the text differs.
    if (range != backLabel_->text()) {
        backLabel_->setText(range);
        back_->updateGeometry();
    }
    // Keyed by the shown date and by today, so the sticker is also renewed when midnight passes
    // while the same day stays open.
    if (stickerFor_ != std::pair{date_, kirro::today()}) {
        stickerFor_ = {date_, kirro::today()};
        sticker_->set(date_, -5, orange());
    }
    dayTile_->set(settings_.kcalGoal);
    eyebrow_->setText((isToday ? l10n().trainingTodayEyebrow() : l10n().trainingDayEyebrow(weekdayName(date_.dayOfWeek())))
                          .toUpper());
    title_->setText(s.title.isEmpty() ? l10n().trainingNothingYet() : kindName(s.title));
    const bool any = !s.exercises.isEmpty();
    // The counts are 64-bit and the localized text takes int, so larger values are capped at
    // INT_MAX instead of wrapping.
    const QString sets =
        l10n().trainingSetsDone(int(std::min<qint64>(done, INT_MAX)), int(std::min<qint64>(total, INT_MAX)));
    pills_->setVisible(any);
    // Both headers' pills are kept current. They are hidden at a total of 0, which can happen
    // while the row itself shows because there are exercises.
    for (SetsPill* pill : {setsPill_, compactSets_}) {
        pill->setVisible(total > 0);
        pill->setText(sets);
    }
    for (TimePill* pill : {time_, compactTime_}) pill->set(s.totalMinutes(), s.minutes.has_value());
    if (compact_) {
        compactEyebrow_->setText(eyebrow_->text());
        compactTitle_->setText(title_->text());
        pillsGap_->setVisible(any);
        pillLine_->setVisible(any);
    }
    // The sheet button carries a dot while the sheet holds unsaved text.
    sheetButton_->setBadge(dirty());
    compactSheetButton_->setBadge(dirty());
    if (accessory_) accessory_->button()->setBadge(dirty());
}

// Returns the cards in layout order. Spacers have no widget, and qobject_cast passes that null
// through, so they drop out along with the note.
QList<ExerciseCard*> TrainingView::cards() const
{
    QList<ExerciseCard*> out;
    for (int i = 0; i < cardsCol_->count(); ++i)
        if (auto* c = qobject_cast<ExerciseCard*>(cardsCol_->itemAt(i)->widget())) out << c;
    return out;
}

void TrainingView::refreshCards(const Session& s)
{
    // While the sheet holds unsaved text the cards are locked, as an edit there would change the
    // stored text underneath it.
    const bool locked = dirty();
    note_->setVisible(s.exercises.isEmpty());
    noteText_->setText(s.rest ? l10n().trainingRestNote() : l10n().trainingNothingLogged());
    restToggle_->setValue(s.rest);
    restRow_->setEnabled(!locked);
    restRow_->setAttribute(Qt::WA_TransparentForMouseEvents, locked);
    restDim_->setOpacity(locked ? 0.5 : 1);

    // Cards keyed by date, index and name; unchanged keys keep their card.
    QHash<QString, QPointer<ExerciseCard>> keep;
    QList<ExerciseCard*> order;
    for (qsizetype i = 0; i < s.exercises.size(); ++i) {
        const Exercise& e = s.exercises[i];
        // The index keeps two exercises of the same name apart. It also means that removing the
        // first exercise gives all later ones new keys, and so new cards.
        const QString key = trainingCardKey(date_, i, e.name);
        ExerciseCard* card = cards_.value(key);
        if (card) {
            card->setExercise(e, locked, compact_);
        } else {
            ExerciseCard::Callbacks cb;
            cb.onEditing = [p = QPointer<TrainingView>(this), key](bool on) {
                if (!p) return;
                if (on) p->editingKeys_.insert(key);
                else p->editingKeys_.remove(key);
            };
            // The callbacks hold the key and look the card up when called. A reused card gets a
            // new exercise through setExercise, and a copy captured here would be out of date by
            // then.
            cb.onDone = [this, key](qint64 n) {
                if (ExerciseCard* c = cards_.value(key)) tick(c->exercise(), n);
            };
            cb.onSets = [this, key](const std::optional<QList<TSet>>& sets, const std::optional<Extent>& ext) {
                if (ExerciseCard* c = cards_.value(key)) setSets(c->exercise(), sets, ext);
            };
            card = new ExerciseCard(e, cb, locked, compact_, cardsArea_);
            card->setObjectName(key);
            card->installEventFilter(this);
        }
        keep.insert(key, card);
        order << card;
    }
    // A refresh can start from a callback of the very card being dropped, by way of write(), so
    // the card is hidden now and deleted later, after that call has returned.
    for (auto it = cards_.begin(); it != cards_.end(); ++it) {
        if (!keep.contains(it.key()) && it.value()) {
            cardsCol_->removeWidget(it.value());
            it.value()->hide();
            it.value()->deleteLater();
        }
    }
    cards_ = keep;
    static_cast<CardsArea*>(cardsArea_)->setShared(compact_ && !s.exercises.isEmpty());
    // Place the cards after the note, in text order, 14 px apart.
    int at = cardsCol_->indexOf(note_) + 2;
    for (ExerciseCard* c : order) {
        const int idx = cardsCol_->indexOf(c);
        // Positions before "at" are already filled with placed cards, so a card found elsewhere
        // lies further down and taking it out does not shift the target. Cards in the right place
        // are left alone.
        if (idx != at) {
            if (idx >= 0) cardsCol_->removeWidget(c);
            cardsCol_->insertWidget(at, c);
        }
        // The wide layout's gap is a margin inside each card. In compact it is 0, so the rows
        // touch and the painted rules separate them.
        c->setContentsMargins(0, 0, 0, compact_ ? 0 : 14);
        c->show();
        ++at;
    }
}

void TrainingView::refreshPanel(const Session& s)
{
    const QDate monday = mondayOf(date_);
    const auto kind = [](const QString& title) { return kindName(title); };
    QList<VsGrid::Cell> cells;
    // Last week's seven days, then this week's. A Wednesday has i = 2 and is the tenth cell.
    for (int i = -7; i < 7; ++i) {
        const QDate d = addDays(monday, i);
        VsGrid::Cell c;
        c.date = d;
        c.state = trainingCell(store_.day(d).training, kind);
        // While two days are being picked, only the first pick is marked and the shown day loses
        // its mark.
        c.selected = compact_ && comparing_ ? (first_ && *first_ == d) : d == date_;
        cells << c;
    }
    grid_->set(cells, compact_);
    compareToggle_->setVisible(compact_);
    panelTitle_->setStyle(t(compact_ ? 16 : 18, 800));
    const bool picking = compact_ && comparing_;
    foot_->setVisible(picking);
    if (picking)
        foot_->setText(first_ ? l10n().trainingPickOtherDay(weekdayDayMonthShort(*first_)) : l10n().trainingPickTwoDays());
    std::optional<QString> note;
    if (!s.exercises.isEmpty()) {
        // The reader function lets the search look at other days' texts in the store. A change of
        // 0 has a wording of its own.
        if (const auto m = progressMatch(s, date_, [this](QDate d) { return store_.day(d).training; })) {
            const QString wd = weekdayShortName(m->when.dayOfWeek());
            note = m->change == 0 ? l10n().trainingProgressSame(m->name, wd)
                                  : l10n().trainingProgressChange(progressChangeText(m->change), m->name, wd);
        }
    }
    // The picking hint and the progress line are not shown together; progress gives way.
    progress_->setVisible(!picking && note);
    progress_->setText(note.value_or(QString()));
    clickHint_->setVisible(!compact_);
}

// Celebrates only the step from incomplete to complete, so the state has to be read before the
// write. The set of cheered dates stops a repeat when a set is unticked and ticked again.
void TrainingView::tick(const Exercise& exercise, qint64 done)
{
    const bool wasComplete = dayComplete(parsedTraining(stored()));
    // Nothing below reads the exercise again, since the write may refresh the card it came from.
    setSets(exercise, exercise.sets, std::nullopt, done);
    if (wasComplete) return;
    if (dayComplete(parsedTraining(stored())) && !cheers().contains(date_)) {
        cheers().insert(date_);
        SunriseCat::show(this);
    }
}

void TrainingView::setSets(const Exercise& exercise, const std::optional<QList<TSet>>& sets,
                           const std::optional<Extent>& extent)
{
    setSets(exercise, sets, extent, std::nullopt);
}

void TrainingView::setSets(const Exercise& exercise, const std::optional<QList<TSet>>& sets,
                           const std::optional<Extent>& extent, std::optional<qint64> done)
{
    // An empty list is passed on as no list, so replaceExercise is not handed a list without sets.
    const std::optional<QList<TSet>> list = sets && sets->isEmpty() ? std::nullopt : sets;
    write(replaceExercise(stored(), exercise, list, done, extent));
}

void TrainingView::setMinutes(std::optional<qint64> minutes) { write(setSessionMinutes(stored(), minutes)); }

void TrainingView::moveExercise(qsizetype from, qsizetype to)
{
    if (from == to) return;
    // The member hides the free function of the same name, hence the qualifier.
    write(kirro::moveExercise(stored(), from, to));
}

void TrainingView::setRest(bool on) { write(restSwitched(stored(), on)); }

// A click has three meanings: a pick while comparing in compact, a comparison with the shown day
// on Ctrl-click in wide, and otherwise a change of day.
void TrainingView::clickDay(QDate date, Qt::KeyboardModifiers mods)
{
    if (compact_ && comparing_) {
        if (first_ && *first_ != date) {
            // Copied before the reset, because the comparison still needs it. The refresh then
            // clears the mark, while comparing_ stays set until the callback ends it.
            const QDate a = *first_;
            first_.reset();
            refresh();
            compareOpener(this, store_, a, date, [p = QPointer<TrainingView>(this)] {
                if (!p) return;
                p->comparing_ = false;
                p->refresh();
            });
            return;
        }
        // Reached with no first pick or with the same day again: tapping Tuesday picks it, and
        // tapping Tuesday once more drops it.
        first_ = first_ ? std::nullopt : std::optional<QDate>(date);
        refresh();
        return;
    }
    if (!compact_ && (mods & Qt::ControlModifier) && date != date_) {
        compareOpener(this, store_, date_, date, {});
        return;
    }
    pickDay(date);
}

void TrainingView::pickDay(QDate date)
{
    // Keeps the panel at the same height on screen while the page changes:
    // room at the foot lets the offset stay, the frame after puts it back.
    QScrollArea* area = pageArea();
    // Without a scroll area or a panel on screen there is no position to hold, so only the date
    // changes.
    if (!area || !panel_->isVisible() || !panel_->testAttribute(Qt::WA_WState_Created)) {
        nav_.setDate(date);
        return;
    }
    const int top = panel_->mapToGlobal(QPoint(0, 0)).y();
    // Must be set before setDate, whose refresh would otherwise take the room away as part of the
    // date change.
    holding_ = true;
    // One viewport height is enough to keep the current offset reachable even if the new day is
    // much shorter.
    tail_ = area->viewport()->height();
    applyTail();
    nav_.setDate(date);
    QPointer<QScrollArea> a(area);
    QPointer<TrainingView> self(this);
    QTimer::singleShot(0, this, [a, self, top] {
        if (!self) return;
        guarded("training day pick", [&] {
            // Cleared before the check on the area, so that a later date change can release the
            // room even if the area is gone.
            self->holding_ = false;
            if (!a) return;
            // Measured once the new day is laid out.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            const int now = self->panel_->mapToGlobal(QPoint(0, 0)).y();
            QScrollBar* bar = a->verticalScrollBar();
            // With the panel at 500 before and 380 now, the value falls by 120 and the panel moves
            // back down to 500. The clamp keeps the result within the bar's range.
            bar->setValue(std::clamp(bar->value() + now - top, bar->minimum(), bar->maximum()));
            // Gives back the room below the viewport that is not needed: with a tail of 800, a
            // maximum of 1000 and a value of 400, 600 is spare and 200 remains, which just keeps
            // the offset valid.
            self->tail_ = std::max(0, self->tail_ - (bar->maximum() - bar->value()));
            self->applyTail();
        });
    });
}

// The first pick is dropped in both directions, so a new comparison does not begin with a day left
// from the last one.
void TrainingView::toggleCompare()
{
    comparing_ = !comparing_;
    first_.reset();
    refresh();
}

} // namespace kirro
