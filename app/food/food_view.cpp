// The food page: header, nutrition panel, meal cards, add row, protein week
// and the text sheet with its copy tab.
#include "food/food_view.h"

#include "base/guard.h"
#include "base/js_regex.h"
#include "base/line_merge.h"
#include "food/food_page.h"
#include "food/food_parts_view.h"
#include "editor/copy_box_view.h"
#include "editor/note_highlight.h"
#include "editor/quick_note_sheet_view.h"
#include "editor/quick_note_view.h"
#include "kit/fold_widget.h"
#include "views/date_picker_view.h"
#include "kit/overlay_widget.h"
#include "kit/page_widget.h"
#include "kit/ui.h"
#include "l10n/app_localizations.h"
#include "store/i18n.h"
#include "store/journal.h"
#include "store/settings.h"
#include "store/store.h"

#include <QBoxLayout>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QSyntaxHighlighter>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

namespace kirro {

// Shows one day's food text as a page and writes edits back to the store. A refresh parses the
// stored text and feeds the header, nutrition panel, meal cards, add buttons and week chart; it
// runs on store, navigation and settings signals and on resizes. Card edits, added meals, saved
// drafts and copies from earlier days go through setFood, which rewrites the day's text and
// reports its week as changed. Typing in the sheet only fills a draft, kept with the stored text
// it started from, until it is saved or discarded. lastTab is static, so a page built later starts
// on the tab chosen last.
SheetTab FoodView::lastTab = SheetTab::text;

// Works out the header's strings without touching a widget, so both header layouts share one
// source. The goal passes through headerGoal first, and the same adjusted goal is used for the
// bar's fraction and for the status text.
FoodHeaderTexts foodHeaderTexts(const FoodDay& food, int kcalGoal, bool compact, QDate date, QDate today)
{
    FoodHeaderTexts h;
    const int goal = headerGoal(kcalGoal);
    const KcalStatus s = kcalStatus(food.kcal, goal);
    h.fraction = s.fraction;
    h.over = s.over;
    // The upper-casing applies to both forms, the one for today and the one naming the weekday.
    h.eyebrow = (sameDate(date, today) ? l10n().foodTodayEyebrow() : l10n().foodDayEyebrow(weekdayName(date.dayOfWeek())))
                    .toUpper();
    h.kcal = number(food.kcal);
    if (s.over)
        h.status = compact ? l10n().foodKcalOverOfGoal(number(s.excess), number(goal))
                           : l10n().foodKcalOverGoal(number(s.excess), number(goal));
    else
        h.status = l10n().foodKcalLeftOfGoal(number(s.remainder), number(goal));
    // Food without a calorie estimate is missing from the total, so the header says how much there
    // is. The compact header has no line of its own for it and gets it appended to the status
    // after a dot; the wide one receives it in h.without, which stays empty when nothing is
    // missing.
    if (food.withoutKcal > 0) {
        const QString n = l10n().foodWithoutEstimate(int(food.withoutKcal));
        if (compact) h.status += QStringLiteral(" · ") + n;
        else h.without = n;
    }
    return h;
}

namespace {

// "1,234 kcal" with the unit in a lighter colour.
class KcalLine : public QWidget {
public:
    KcalLine(qreal size, QWidget* parent) : QWidget(parent), size_(size)
    {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    // The number arrives already formatted. updateGeometry is needed beside update because
    // sizeHint depends on the text, so the layout must ask again when "950" becomes "1,234".
    void set(const QString& n)
    {
        n_ = n;
        setSpokenName(this, n + u' ' + l10n().foodKcalUnit());
        updateGeometry();
        update();
    }
    QString text() const { return n_; }
    QSize sizeHint() const override
    {
        const QString all = n_ + u' ' + l10n().foodKcalUnit();
        // The width is that of number, space and unit measured in one style, with 4 pixels to
        // spare. The height is a tenth above the font size: size 40 gives 44.
        return QSize(int(measureText(all, style()).width()) + 4, int(size_ * 1.1));
    }

protected:
    // sizeHint and paintEvent both take the style from here, so the measured width matches what is
    // drawn, including the tighter letter spacing from size 40 up.
    TextStyle style() const
    {
        TextStyle s = t(size_, 800);
        s.height = 1.0;
        s.letterSpacing = size_ >= 40 ? -1.5 : 0;
        return s;
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const TextStyle s = style();
        const QString head = n_ + u' ';
        // The space is measured with the number, so the unit starts exactly one space after it.
        // The number gets its full width; when the widget is too narrow, only the unit is elided.
        const qreal w = measureText(head, s).width();
        paintText(p, QRectF(0, 0, w + 1, height()), head, s, Qt::AlignLeft | Qt::AlignVCenter);
        paintText(p, QRectF(w, 0, width() - w, height()), l10n().foodKcalUnit(), s.withColor(argb(0xFF9C95B8)),
                  Qt::AlignLeft | Qt::AlignVCenter, Fit::elide);
    }

private:
    qreal size_;
    QString n_;
};

// The empty day's dashed frame.
class DashedBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(argb(0xFFB7AEDB), 2);
        // Qt counts dash lengths in pen widths, so with a 2 pixel pen this gives 6 pixels of line
        // and 6 of gap.
        pen.setDashPattern({3, 3});
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // A stroke is centred on its path. Moving the rectangle in by 1, half the pen width, keeps
        // the whole line inside the widget instead of clipping its outer half.
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 24, 24);
    }
};

} // namespace

// ---- body layout --------------------------------------------------------------

class FoodView::Body : public QWidget {
public:
    // Starts with the chart below the content; resizeEvent turns the box once the real width is
    // known. The content takes the stretch, so beside the chart it gets all the width that is
    // left.
    Body(FoodView* page, QWidget* content, QWidget* chart) : QWidget(page), page_(page), content_(content), chart_(chart)
    {
        box_ = new QBoxLayout(QBoxLayout::TopToBottom, this);
        box_->setContentsMargins(0, 0, 0, 0);
        box_->setSpacing(24);
        box_->addWidget(content_, 1, Qt::AlignTop);
        box_->addWidget(chart_, 0, Qt::AlignTop);
        // The width decides the arrangement, so the arrangement must not
        // decide the smallest width.
        box_->setSizeConstraint(QLayout::SetNoConstraint);
    }
    QSize minimumSizeHint() const override { return QSize(0, QWidget::minimumSizeHint().height()); }
    bool beside() const { return box_->direction() == QBoxLayout::LeftToRight; }
    // The 24 is the box's spacing and the 300 the chart's fixed width, so both must change
    // together with those. At a width of 1000 with the chart beside, the content has 676. The
    // value is computed rather than read from content_, whose geometry may not have been laid out
    // yet.
    qreal contentWidth() const { return beside() ? width() - 24 - 300 : width(); }

protected:
    void resizeEvent(QResizeEvent* e) override
    {
        QWidget::resizeEvent(e);
        // The arrangement follows from the width alone and is changed only when it differs from
        // the present one, so ordinary resizes leave the box's direction and the chart's limits
        // untouched.
        const bool side = kirro::chartBeside(width());
        if (side != beside()) {
            box_->setDirection(side ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
            if (side) chart_->setFixedWidth(300);
            else {
                // setFixedWidth set both the minimum and the maximum, so both have to be released
                // for the chart to use the full width again below the content.
                chart_->setMinimumWidth(0);
                chart_->setMaximumWidth(QWIDGETSIZE_MAX);
            }
        }
        // Runs after the direction is settled, because the number of card columns is derived from
        // contentWidth, which depends on it.
        guarded("food body", [this] { page_->refresh(); });
    }

private:
    FoodView* page_;
    QWidget* content_;
    QWidget* chart_;
    QBoxLayout* box_;
};

// ---- the page --------------------------------------------------------------------

FoodView::FoodView(Store& store, Nav& nav, Settings& settings, QWidget* parent)
    : QWidget(parent), store_(store), nav_(nav), settings_(settings), date_(nav.date()), tab_(lastTab)
{
    // Both headers are built here and stay alive; refresh shows one of them and fills only that
    // one. Signals are connected last, followed by a first refresh, because refresh reaches into
    // nearly every widget made here.
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    // Wide header.
    wide_ = new QWidget(this);
    auto* wc = new QVBoxLayout(wide_);
    wc->setContentsMargins(0, 0, 0, 0);
    wc->setSpacing(14);
    auto* backBox = new QWidget;
    auto* br = new QHBoxLayout(backBox);
    br->setContentsMargins(0, 0, 0, 0);
    br->setSpacing(6);
    br->addWidget(new StrokeIcon(QStringLiteral("<path d=\"m15 18-6-6 6-6\"/>"), 18, 3, argb(palette::ink)));
    backLabel_ = new TextLabel(QString(), t(14, 800));
    br->addWidget(backLabel_);
    PressStyle bs;
    bs.height = 36;
    bs.padding = QMarginsF(10, 0, 14, 0);
    bs.tooltip = l10n().foodBackToWeek();
    back_ = new Press(backBox, [this] { nav_.go(Screen::week); }, bs, wide_);
    setSpokenName(back_, l10n().foodBackToWeek());
    auto* backRow = new QHBoxLayout;
    backRow->addWidget(back_);
    backRow->addStretch(1);
    wc->addLayout(backRow);
    wideSticker_ = new DateSticker(date_, 4, argb(0xFF8EE3B5));
    auto* title = new QWidget;
    auto* tc = new QVBoxLayout(title);
    tc->setContentsMargins(0, 0, 0, 0);
    tc->setSpacing(4);
    wideEyebrow_ = new TextLabel(QString(), eyebrowStyle(argb(palette::forest)));
    tc->addWidget(wideEyebrow_);
    auto* kcalLine = new KcalLine(h1Style().size, title);
    kcalLine->setObjectName(QStringLiteral("wideKcal"));
    tc->addWidget(kcalLine);
    auto* barRow = new QWidget;
    auto* brl = new QHBoxLayout(barRow);
    brl->setContentsMargins(0, 0, 0, 0);
    brl->setSpacing(10);
    wideBar_ = new KcalBar;
    brl->addWidget(wideBar_, 1);
    wideStatus_ = new TextLabel(QString(), t(14, 700));
    brl->addWidget(wideStatus_);
    brl->addStretch(0);
    wideWithout_ = new TextLabel(QString(), t(14, 700));
    auto* sheetBtn = new QuickButton([this] { openSheet(); }, false);
    sheetButton_ = sheetBtn;
    // The steps start from nav_.date() at the moment of the press. The page's own date_ follows
    // only when a refresh sees that the navigation has moved.
    pager_ = new Pager(QStringLiteral("day"), [this] { nav_.setDate(addDays(nav_.date(), -1)); },
                       [this] { nav_.today(); }, [this] { nav_.setDate(addDays(nav_.date(), 1)); });
    header_ = new PageHeader(wideSticker_, title, {barRow, wideWithout_}, {sheetBtn, pager_}, wide_);
    wc->addWidget(header_);
    col->addWidget(wide_);

    // Compact header.
    compact_ = new QWidget(this);
    auto* cr = new QHBoxLayout(compact_);
    cr->setContentsMargins(0, 0, 0, 0);
    cr->setSpacing(16);
    compactTile_ = new DayTile(&store_, &nav_, headerGoal(settings_.kcalGoal), Layer::food, argb(0xFF8EE3B5), 4, compact_);
    cr->addWidget(compactTile_, 0, Qt::AlignTop);
    auto* cc = new QVBoxLayout;
    cc->setSpacing(4);
    compactEyebrow_ = new TextLabel(QString(), eyebrowStyle(argb(palette::forest)), compact_);
    cc->addWidget(compactEyebrow_);
    auto* ck = new KcalLine(40, compact_);
    ck->setObjectName(QStringLiteral("compactKcal"));
    cc->addWidget(ck);
    compactKcal_ = nullptr;
    compactBar_ = new KcalBar(compact_);
    cc->addWidget(compactBar_);
    compactStatus_ = new TextLabel(QString(), t(13, 600), compact_);
    compactStatus_->setFit(Fit::wrap);
    cc->addWidget(compactStatus_);
    cr->addLayout(cc, 1);
    cr->addSpacing(-8);
    compactSheetButton_ = new QuickButton([this] { openSheet(); }, false, compact_);
    cr->addWidget(compactSheetButton_, 0, Qt::AlignTop);
    col->addWidget(compact_);
    col->addSpacing(24);

    // Body.
    content_ = new QWidget;
    auto* body = new QVBoxLayout(content_);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(18);
    nutrition_ = new NutritionPanel(content_);
    body->addWidget(nutrition_);
    empty_ = new DashedBox(content_);
    empty_->setMinimumHeight(120);
    auto* el = new QVBoxLayout(empty_);
    el->setContentsMargins(28, 28, 28, 28);
    emptyText_ = new TextLabel(QString(), t(15, 600, argb(palette::muted)), empty_);
    emptyText_->setAlignment(Qt::AlignCenter);
    emptyText_->setFit(Fit::wrap);
    el->addWidget(emptyText_);
    body->addWidget(empty_);
    cardsBox_ = new QWidget(content_);
    auto* cols = new QHBoxLayout(cardsBox_);
    cols->setContentsMargins(0, 0, 0, 0);
    cols->setSpacing(14);
    columnsLeft_ = new QVBoxLayout;
    columnsLeft_->setSpacing(14);
    columnsRight_ = new QVBoxLayout;
    columnsRight_->setSpacing(14);
    cols->addLayout(columnsLeft_, 1);
    cols->addLayout(columnsRight_, 1);
    body->addWidget(cardsBox_);
    addRow_ = new QWidget;
    addLayout_ = new QHBoxLayout(addRow_);
    addLayout_->setContentsMargins(0, 0, 0, 0);
    addLayout_->setSpacing(8);
    addLabel_ = new TextLabel(QString(), t(14, 800, argb(palette::muted)), addRow_);
    addLayout_->addWidget(addLabel_);
    // There is a button for each of the four named meals, made once and in this order. refresh
    // looks them up through addByKey_ and hides those whose meal the day already has.
    for (MealKey k : {MealKey::breakfast, MealKey::lunch, MealKey::dinner, MealKey::snack}) {
        auto* box = new QWidget;
        auto* bl = new QHBoxLayout(box);
        bl->setContentsMargins(0, 0, 0, 0);
        bl->setSpacing(6);
        bl->addWidget(new StrokeIcon(QStringLiteral("<path d=\"M12 5v14M5 12h14\"/>"), 16, 3, argb(palette::ink)));
        bl->addWidget(new TextLabel(mealName(k), t(14, 800)));
        PressStyle s;
        s.radius = 12;
        s.height = 38;
        s.padding = QMarginsF(12, 0, 14, 0);
        auto* b = new Press(box, [this, k] { addMeal(k); }, s, addRow_);
        setSpokenName(b, mealName(k));
        addLayout_->addWidget(b);
        addButtons_ << b;
        addByKey_.insert(int(k), b);
    }
    addLayout_->addStretch(1);
    addWaiting_ = waiting(false, addRow_);
    body->addWidget(addWaiting_);
    protein_ = new ProteinWeekView;
    body_ = new Body(this, content_, protein_);
    col->addWidget(body_);

    // The text sheet: the page keeps the box; the sheet borrows it while open.
    text_ = new HighlightController(
        [](const QString& line, const QString& token) -> std::optional<TextStyle> {
            // The line is tested before the token, so every word of a meal line gets the heading
            // style, even one that would otherwise count as a calorie or macro word.
            if (isMealLine(line)) return noteHeading();
            if (isKcalWord(token)) return noteNumber();
            if (isMacroWord(token)) return noteDetail();
            return std::nullopt;
        },
        food(), this);
    text_->setMaxLength(kMaxDayText);
    note_ = new TextNote(text_);
    note_->setKeyHandler([this](QKeyEvent* e) { return sheetKey(e); });
    note_->setCanSave([this] { return dirty(); });
    // Text still being composed by an input method is not final, so it must not become a draft;
    // typeDraft sees only the text outside a composition.
    note_->setOnChanged([this](const QString& t) {
        if (!composing(text_)) typeDraft(t);
    });
    note_->setOnSave([this] { saveDraft(); });
    note_->setOnDiscard([this] { discardDraft(); });
    note_->setSaveLabel(l10n().foodUpdateMeals());
    note_->setHint(l10n().foodTextHint());
    note_->setHelp(l10n().foodTextHelp());
    box_ = new QuickBox(note_);
    box_->setOnTab([this](QuickTab t) { setTab(t == QuickTab::copy ? SheetTab::copy : SheetTab::text); });
    box_->setCopyView([this](QWidget* current) -> QWidget* {
        QList<CopyChoice> choices;
        for (const CopyDay& d : copyDays()) {
            CopyChoice c;
            c.date = d.date;
            c.title = d.title;
            c.detail = d.detail;
            const QDate date = d.date;
            // The copy box keeps these actions and may call them later. The QPointer makes them
            // return an empty string once the page is gone, and date is held by value because the
            // loop's d does not last.
            QPointer<FoodView> self(this);
            c.action = [self, date] { return self ? self->copy(date, std::nullopt) : QString(); };
            for (int i = 0; i < d.parts.size(); ++i)
                c.parts << qMakePair(d.parts.at(i), CopyAction([self, date, i] { return self ? self->copy(date, i) : QString(); }));
            choices << c;
        }
        // An existing box is given the new choices instead of being replaced; a new one is made
        // only when the current view is of another kind or absent.
        if (auto* box = qobject_cast<CopyBox*>(current)) {
            box->setChoices(choices);
            return box;
        }
        return new CopyBox(choices, l10n().foodCopyHelp(), l10n().foodCopyEmpty());
    });
    box_->setTab(tab_ == SheetTab::copy ? QuickTab::copy : QuickTab::text);
    overlay_ = new QuickOverlay(this, box_, !compact(this));
    overlay_->setOnClose([this] { closeSheet(); });

    connect(&store_, &Store::notified, this, [this] { guarded("food page", [this] { refresh(); }); });
    connect(&nav_, &Nav::changed, this, [this] { guarded("food page", [this] { refresh(); }); });
    connect(&settings_, &Settings::changed, this, [this] { guarded("food page", [this] { refresh(); }); });
    refresh();
}

FoodView::~FoodView() = default;

QString FoodView::food() const { return foodText(store_.day(date_).food); }

// A draft can exist without being dirty: if the stored text changes until it equals the draft,
// there is nothing left to save.
bool FoodView::dirty() const { return draft_ && *draft_ != food(); }

// Draft, pending new meal and cards belong to the old day and are dropped here. Cards are found by
// a key made from the meal alone, so one left in cards_ could be reused for the new day's meal.
// deleteLater lets a card finish code it is still running, and clearing placed_ forces the next
// placement.
void FoodView::newDate()
{
    date_ = nav_.date();
    draft_.reset();
    added_.reset();
    closeSheet();
    for (auto it = cards_.begin(); it != cards_.end(); ++it)
        if (it.value()) it.value()->deleteLater();
    cards_.clear();
    placed_.clear();
}

bool FoodView::compactHeader() const { return compact(this); }

void FoodView::refresh()
{
    // Filling the widgets can resize them, and both resize handlers call refresh again. Such
    // nested calls are dropped. The Done object clears the flag on every way out, exceptions
    // included; otherwise the page would stop updating for good.
    if (refreshing_) return;
    refreshing_ = true;
    struct Done {
        bool& f;
        ~Done() { f = false; }
    } done{refreshing_};
    // Must come before anything below reads date_ or the draft, so that the whole pass describes
    // one day.
    if (nav_.date() != date_) newDate();
    const QDate today = kirro::today();
    const FoodDay food = parsedFood(store_.day(date_).food);
    const bool isCompact = compact(this);
    const bool isDirty = dirty();

    // Header.
    wide_->setVisible(!isCompact);
    compact_->setVisible(isCompact);
    const FoodHeaderTexts h = foodHeaderTexts(food, settings_.kcalGoal, isCompact, date_, today);
    if (isCompact) {
        compactTile_->set(headerGoal(settings_.kcalGoal));
        compactEyebrow_->setText(h.eyebrow);
        // KcalLine has no Q_OBJECT of its own, so Qt's type check accepts a plain QWidget here as
        // well. The object name is what picks the right child and must stay unique within the
        // header.
        compact_->findChild<KcalLine*>(QStringLiteral("compactKcal"))->set(h.kcal);
        compactBar_->set(h.fraction, h.over);
        compactStatus_->setText(h.status);
    } else {
        // The label sits in a plain box inside the button, so after a text change the box is
        // resized by hand and the button asks for a new layout. The comparison spares that work on
        // the many refreshes within one week.
        if (backLabel_->text() != rangeLabel(mondayOf(date_))) {
            backLabel_->setText(rangeLabel(mondayOf(date_)));
            back_->content()->adjustSize();
            back_->updateGeometry();
        }
        wideSticker_->set(date_, 4, argb(0xFF8EE3B5));
        wideEyebrow_->setText(h.eyebrow);
        wide_->findChild<KcalLine*>(QStringLiteral("wideKcal"))->set(h.kcal);
        wideBar_->set(h.fraction, h.over);
        wideStatus_->setText(h.status);
        wideWithout_->setText(h.without);
        wideWithout_->setVisible(!h.without.isEmpty());
    }

    // Body.
    nutrition_->setVisible(showsNutrition(food));
    if (showsNutrition(food)) nutrition_->set(food, settings_, isCompact);
    empty_->setVisible(food.isEmpty);
    emptyText_->setText(l10n().foodNothingLogged());
    const QList<Meal> meals = sortedMeals(food);
    cardsBox_->setVisible(!meals.isEmpty());
    placeCards(meals);
    const QList<MealKey> missing = missingMeals(food);
    addLabel_->setText(l10n().foodAddMeal());
    for (auto it = addByKey_.begin(); it != addByKey_.end(); ++it) it.value()->setVisible(missing.contains(MealKey(it.key())));
    addWaiting_->setVisible(!missing.isEmpty());
    protein_->set(store_, date_, settings_.proteinGoal);

    // Sheet: while there is no draft, outside changes show in the editor.
    // A closed sheet takes the text when it opens, not at every change.
    if (overlay_->isShown() && !draft_ && !composing(text_) && text_->text() != this->food())
        text_->setText(this->food());
    showDraft(isDirty);
    overlay_->setCentered(!isCompact);
    if (overlay_->isShown() && tab_ == SheetTab::copy) box_->refresh();
}

// Touches only what depends on whether a draft waits, so typeDraft can call it without a full
// refresh.
void FoodView::showDraft(bool isDirty)
{
    static_cast<QuickButton*>(compact(this) ? compactSheetButton_ : sheetButton_)->setBadge(isDirty);
    // Faded and inert while a draft waits.
    addWaiting_->setBusy(isDirty);
    // meal() returns a reference to the card's own meal, which set may overwrite while reading its
    // argument, so a copy is passed.
    for (const QPointer<MealCard>& c : std::as_const(cards_))
        if (c) c->set(Meal(c->meal()), isDirty);
    note_->setDirty(isDirty);
    box_->setDirty(isDirty);
}

// Matches cards to meals by key and reuses them, so a card keeps its widget state, such as an open
// editor, over a refresh. New meals get new cards, cards without a meal are removed, and the
// layout is rebuilt only if order, column count or the set of cards changed.
void FoodView::placeCards(const QList<Meal>& meals)
{
    const bool isDirty = dirty();
    columns_ = cardColumns(body_->contentWidth());
    QStringList order;
    bool created = false;
    QHash<QString, QPointer<MealCard>> next;
    for (const Meal& m : meals) {
        const QString key = mealCardKey(m);
        order << key;
        QPointer<MealCard> c = cards_.value(key);
        if (c) {
            c->set(m, isDirty);
        } else {
            // Only the still empty meal just added from the add row opens in its editor. Later
            // refreshes find the card by its key and do not come here again.
            const bool open = added_ && m.key == *added_ && m.items.isEmpty();
            created = true;
            // The callback remembers the key, not the meal, and looks the meal up in the text
            // stored at that time, which may have changed since the card was built. If no meal has
            // the key, the text is returned unchanged and setFood writes nothing.
            c = new MealCard(m, isDirty, open,
                             [this, key](const std::optional<QList<FoodItem>>& items) {
                                 added_.reset();
                                 setFood(date_, [&](const QString& text) {
                                     const FoodDay day = parseFood(text);
                                     for (const Meal& meal : day.meals)
                                         if (mealCardKey(meal) == key) return replaceMeal(text, meal, items);
                                     return text;
                                 });
                             },
                             cardsBox_);
        }
        next.insert(key, c);
    }
    for (auto it = cards_.begin(); it != cards_.end(); ++it)
        if (it.value() && !next.contains(it.key())) {
            it.value()->hide();
            it.value()->deleteLater();
        }
    cards_ = next;
    // The column count is part of the comparison, since the same cards need placing again when it
    // changes. For two meals in two columns the list holds their two keys and then "2".
    order << QString::number(columns_);
    if (order == placed_ && !created) return;
    placed_ = order;
    // takeAt hands over the layout item, which must be deleted, but the card inside it is not
    // deleted with it. The trailing stretches go too and are added again below.
    for (QVBoxLayout* l : {columnsLeft_, columnsRight_})
        while (QLayoutItem* it = l->takeAt(0)) delete it;
    // Cards alternate between the columns: of three meals in two columns, the first and third go
    // left and the second right. With one column j % 1 is always 0, so all go left.
    for (int j = 0; j < meals.size(); ++j) {
        MealCard* c = cards_.value(mealCardKey(meals.at(j)));
        (j % columns_ == 0 ? columnsLeft_ : columnsRight_)->addWidget(c);
        c->show();
    }
    columnsLeft_->addStretch(1);
    columnsRight_->addStretch(1);
    if (auto* l = qobject_cast<QHBoxLayout*>(cardsBox_->layout())) l->setStretch(1, columns_ == 2 ? 1 : 0);
    columnsRight_->parentWidget();
    for (int i = 0; i < columnsRight_->count(); ++i)
        if (QWidget* w = columnsRight_->itemAt(i)->widget()) w->setVisible(columns_ == 2);
}

// cards_ is a hash without a useful order, so the list is built by walking the day's sorted meals,
// which gives the order on the page.
QList<MealCard*> FoodView::cards() const
{
    QList<MealCard*> out;
    for (const Meal& m : sortedMeals(parsedFood(store_.day(date_).food)))
        if (MealCard* c = cards_.value(mealCardKey(m))) out << c;
    return out;
}

MealCard* FoodView::card(MealKey key) const
{
    for (MealCard* c : cards())
        if (c->meal().key == key) return c;
    return nullptr;
}

bool FoodView::chartBeside() const { return body_->beside(); }

QString FoodView::statusText() const { return compact(this) ? compactStatus_->text() : wideStatus_->text(); }

// isVisible also needs the parents to be visible, so this is empty in the compact layout, where
// the note is part of the status text.
QString FoodView::withoutText() const { return wideWithout_->isVisible() ? wideWithout_->text() : QString(); }

void FoodView::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    guarded("food page", [this] { refresh(); });
}

// fn receives the stored text and returns the wanted one. Returning it unchanged means no write
// and no change report, which callers use as their way to do nothing.
void FoodView::setFood(QDate date, const std::function<QString(const QString&)>& fn)
{
    Day& day = store_.day(date);
    const QString next = fn(day.food);
    if (next == day.food) return;
    day.food = next;
    store_.changed(WeekId::of(date));
}

void FoodView::addMeal(MealKey key)
{
    // Adding a meal rewrites the stored text, so it is held back while a draft differs from it.
    if (dirty()) return;
    // Set before the write, because a refresh caused by the write must already know which new card
    // to open.
    added_ = key;
    setFood(date_, [key](const QString& text) { return withMealHeading(text, key); });
}

// ---- sheet --------------------------------------------------------------------

void FoodView::openSheet()
{
    if (overlay_->isShown()) return;
    box_->setTab(tab_ == SheetTab::copy ? QuickTab::copy : QuickTab::text);
    // Shown before refresh, which loads the stored text into the editor only while the overlay is
    // shown. In the other order the sheet would open with old text.
    overlay_->show();
    refresh();
    if (tab_ == SheetTab::text) {
        QPointer<NoteField> f(note_->field());
        // The focus waits until control is back in the event loop, after the sheet has been shown.
        // The QPointer covers a field deleted in between.
        QTimer::singleShot(0, this, [f] {
            if (f) f->setFocus(Qt::OtherFocusReason);
        });
    }
}

void FoodView::closeSheet()
{
    // A draft stays.
    overlay_->hide();
}

bool FoodView::sheetOpen() const { return overlay_->isShown(); }

NoteSheet* FoodView::sheet() const { return overlay_->sheet(); }

void FoodView::setTab(SheetTab tab)
{
    lastTab = tab;
    tab_ = tab;
    box_->setTab(tab == SheetTab::copy ? QuickTab::copy : QuickTab::text);
    refresh();
    if (tab == SheetTab::text && overlay_->isShown()) {
        QPointer<NoteField> f(note_->field());
        QTimer::singleShot(0, this, [f] {
            if (f) f->setFocus(Qt::OtherFocusReason);
        });
    }
}

QWidget* FoodView::sheetEditor() const { return note_->field(); }

// Packs the sheet's state for takeOver. It is empty when the sheet is closed and there is no
// draft; the note's own state is included only while the sheet is open.
QVariant FoodView::handOver() const
{
    if (!sheetOpen() && !draft_) return {};
    QVariantMap m{{QStringLiteral("date"), date_},
                  {QStringLiteral("sheet"), sheetOpen()},
                  {QStringLiteral("tab"), int(tab_)}};
    if (draft_) m.insert(QStringLiteral("draft"), *draft_);
    if (sheetOpen()) m.insert(QStringLiteral("note"), note_->handOver());
    return m;
}

void FoodView::takeOver(const QVariant& state)
{
    const QVariantMap m = state.toMap();
    // State from another day is ignored, since its draft would otherwise be laid over this day's
    // text.
    if (m.value(QStringLiteral("date")).toDate() != date_) return;
    // As if typed again into the sheet's text.
    if (m.contains(QStringLiteral("draft"))) {
        const QString draft = m.value(QStringLiteral("draft")).toString();
        // The draft goes in before the sheet opens, because the refresh in openSheet would fill an
        // editor without a draft from the store. The note's state comes last, once the sheet is
        // open and holds the text.
        text_->setText(draft);
        typeDraft(draft);
    }
    setTab(SheetTab(m.value(QStringLiteral("tab")).toInt()));
    if (!m.value(QStringLiteral("sheet")).toBool()) return;
    openSheet();
    note_->takeOver(m.value(QStringLiteral("note")).toMap());
}

void FoodView::typeDraft(const QString& text)
{
    // The stored text, parsed and written back once per key, not per use.
    const QString stored = food();
    const bool was = draft_ && *draft_ != stored;
    // Typing back to the stored text ends the draft. With "a" stored, typing "ab" starts a draft
    // with base "a" and marks the page; "abc" only replaces the draft; returning to "a" drops it
    // and clears the marks. The base is taken when a draft starts and stays fixed, as saveDraft
    // needs it for merging.
    if (text == stored) draft_.reset();
    else {
        if (!draft_) draftBase_ = stored;
        draft_ = text;
    }
    // The page shows what is stored; a key changes only whether a draft
    // waits, so only what shows that is touched, and only when it flips.
    const bool is = draft_ && *draft_ != stored;
    if (is != was) showDraft(is);
}

void FoodView::saveDraft()
{
    if (!draft_) return;
    // Draft and base are copied first, because writing to the store can set off a refresh or other
    // handlers before this method is done with them.
    const QString mine = jsTrim(*draft_);
    const QString base = draftBase_;
    setFood(date_, [&](const QString& stored) {
        // The stored text may have changed since the draft began (a copy,
        // the assistant, sync): keep those changes and apply the draft's.
        const QString now = foodText(stored);
        // The base was taken through foodText, so the stored text is brought to the same form
        // before comparing. If they are equal nobody else changed the day and the draft replaces
        // it whole; otherwise a three-way merge runs, and lines changed on both sides are kept
        // from both.
        if (now == base) return mine;
        return jsTrim(mergeLines(base, mine, now, LineConflict::keepBoth).value());
    });
    draft_.reset();
    refresh();
}

void FoodView::discardDraft()
{
    draft_.reset();
    // An unfinished input-method composition is left in the editor, since replacing the text would
    // break it off.
    if (!composing(text_)) text_->setText(food());
    refresh();
}

// True means the key is used up. Ctrl or Meta with Enter is taken even without a draft, when
// saveDraft does nothing. Escape is taken only to drop a dirty draft; otherwise it is passed on.
bool FoodView::sheetKey(QKeyEvent* e)
{
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) &&
        (e->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))) {
        saveDraft();
        return true;
    }
    if (e->key() == Qt::Key_Escape && dirty()) {
        discardDraft();
        return true;
    }
    return false;
}

// ---- copy tab -------------------------------------------------------------------

QList<QDate> FoodView::fedDays()
{
    copyError_.clear();
    QList<Row> rows;
    try {
        // Takes the latest 14 dates strictly before the page's day. The limit applies before days
        // without a parsed meal are sorted out below, so the list can be shorter than 14 even if
        // older days have food.
        rows = store_.db().query(QStringLiteral("SELECT DISTINCT date FROM food WHERE deleted = 0 AND date < ? "
                                                "ORDER BY date DESC LIMIT 14"),
                                 {isoDate(date_)});
    } catch (const std::exception& e) {
        // A failed query gives an empty list and leaves its message in copyError_, which the next
        // call clears, so the page itself keeps working.
        copyError_ = QString::fromUtf8(e.what());
        std::fprintf(stdout, "food copy list: %s\n", e.what());
        std::fflush(stdout);
        return {};
    }
    QList<QDate> out;
    for (const Row& r : rows) {
        const QDate d = QDate::fromString(r.value(QStringLiteral("date")).toString(), Qt::ISODate);
        if (!d.isValid()) continue;
        if (!parsedFood(store_.day(d).food).meals.isEmpty()) out << d;
    }
    return out;
}

QList<CopyDay> FoodView::copyDays()
{
    QList<CopyDay> out;
    for (QDate d : fedDays()) {
        const FoodDay f = parsedFood(store_.day(d).food);
        CopyDay c;
        c.date = d;
        c.title = l10n().foodKcal(number(f.kcal));
        QStringList names;
        for (const Meal& m : f.meals)
            for (const FoodItem& i : m.items) names << i.name;
        c.detail = names.join(QStringLiteral(" · "));
        // Parts are offered only from two meals up, as a single meal equals copying the whole day.
        // They follow the order of f.meals, because copy uses the part's position as an index into
        // the same parsed list.
        if (f.meals.size() >= 2)
            for (const Meal& m : f.meals) c.parts << mealTitle(m);
        out << c;
    }
    return out;
}

QString FoodView::copy(QDate day, std::optional<int> part)
{
    const FoodDay f = parsedFood(store_.day(day).food);
    QList<Meal> meals = f.meals;
    if (part) {
        // The day is parsed again here and may have fewer meals than when the list was made. An
        // index out of range copies nothing and returns an empty string.
        if (*part < 0 || *part >= meals.size()) return QString();
        meals = {meals.at(*part)};
    }
    const QStringList blocks = copyBlocks(meals);
    // The blocks are merged into the page's day, not put in place of its text; the source day is
    // only read.
    setFood(date_, [&](const QString& text) { return mergeFood(text, blocks); });
    // The message names the meal when exactly one was copied, even from a whole-day copy. A meal
    // of the kind "other" gets the general message instead.
    if (meals.size() == 1 && meals.first().key != MealKey::other)
        return l10n().foodCopiedMeal(mealTitle(meals.first()), weekdayDayMonthShort(day));
    return l10n().foodCopiedAll(weekdayDayMonthShort(day));
}

} // namespace kirro
