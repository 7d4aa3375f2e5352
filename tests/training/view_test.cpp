/*
 * Drives the training page's widgets with synthetic clicks, keys and drags and checks the day text
 * that results. Harness runs one card against a small host that rewrites text; Page puts the whole
 * view into a RootView over a store in a temporary folder; Scrolled holds the view alone in a
 * scroll area; Compare opens the comparison of two days. A FakeClock lets holds, double taps and
 * motion advance by exact milliseconds. After an action spin() delivers posted events and
 * deletions before widgets are looked at. Static hooks and celebrated dates are put back, since
 * tests share them.
 */
#include "training/training_view.h"

#include "base/clock.h"
#include "editor/quick_note_sheet_view.h"
#include "kit/motion.h"
#include "kit/overlay_widget.h"
#include "l10n/app_localizations.h"
#include "kit/page_widget.h"
#include "kit/ui_widget.h"
#include "shell/root_view.h"
#include "store/i18n.h"
#include "store/nav.h"
#include "store/settings.h"
#include "store/store.h"
#include "training/training_compare_view.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include "../support/work_counter.h"
#include <gtest/gtest.h>

using namespace kirro;
using namespace Qt::StringLiterals;

namespace {

// Runs several rounds because handling one event can post another, such as a layout request.
// Deferred deletions are sent by hand: processEvents() called outside a running event loop leaves
// them queued, and closed widgets would still be found.
void spin()
{
    for (int i = 0; i < 4; ++i) QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The token is a set index, or ~index for a weight chip. The click goes to the row itself, aimed
// at the middle of the item's rectangle.
void clickItem(SetRow* row, int token)
{
    QTest::mouseClick(row, Qt::LeftButton, {}, row->itemRect(token).center().toPoint());
}

void clickWidget(QWidget* w)
{
    // A fatal check leaves just this helper, not the test that called it; it saves the null
    // dereference in the next line.
    ASSERT_TRUE(w);
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

// A card on its own, with a stand-in page that rewrites the text and hands
// the card a freshly parsed exercise at once, as the real page does.
struct Harness {
    QString text;
    QList<qint64> dones;
    // An entry without a value is the card's request to delete the exercise.
    QList<std::optional<QList<TSet>>> sets;
    QList<bool> editing;
    QWidget host;
    ExerciseCard* card = nullptr;
    // Handed to the card again on each apply(), so a rewritten text does not unlock it.
    bool locked = false;

    explicit Harness(const QString& t) : text(t) { make(parseTraining(t).exercises.value(0)); }
    explicit Harness(const Exercise& e) : text(serialize(e.name, e.sets)) { make(e); }
    // Deletes the card ahead of the members, because its callbacks hold this and write to the
    // lists. Deleting it also takes it out of host, which would otherwise delete it as a child.
    ~Harness()
    {
        // The card reports its end after the frame: let that arrive here.
        delete card;
        spin();
    }

    void make(const Exercise& e)
    {
        ExerciseCard::Callbacks cb;
        cb.onDone = [this](qint64 n) {
            dones << n;
            // Asks the card for its exercise instead of using e: after an earlier change the text
            // holds a new state, and the replacement has to be based on the one the card shows
            // now.
            apply(replaceExercise(text, card->exercise(), card->exercise().sets, n));
        };
        cb.onSets = [this](const std::optional<QList<TSet>>& s, const std::optional<Extent>& ext) {
            sets << s;
            apply(replaceExercise(text, card->exercise(), s, std::nullopt, ext));
        };
        cb.onEditing = [this](bool on) { editing << on; };
        card = new ExerciseCard(e, cb, false, false, &host);
        host.resize(700, 400);
        card->resize(700, 400);
        host.show();
        spin();
    }
    // Stores the text before the card gets its new exercise, and does so inside the card's own
    // callback, so the card must stand being refreshed while it is reporting. When no exercise is
    // left, the card keeps the old one.
    void apply(const QString& t)
    {
        text = t;
        const Session s = parseTraining(t);
        if (!s.exercises.isEmpty()) card->setExercise(s.exercises.first(), locked, false);
        spin();
    }
    void lock(bool on)
    {
        locked = on;
        card->setExercise(parseTraining(text).exercises.value(0, card->exercise()), on, false);
        spin();
    }
};

QString setsText(const QList<TSet>& sets)
{
    QStringList out;
    for (const TSet& s : sets) out << s.text();
    return out.join(u' ');
}

} // namespace

// ---- the card ---------------------------------------------------------------

TEST(ExerciseCardView, TapsTickAndUntick)
{
    FakeClock clock;
    Harness h(u"Squat | 5 5 5"_s);
    clickItem(h.card->row(), 2);
    // A full second keeps the taps apart. The first ticks up to bubble 2, which makes three; the
    // second hits a done bubble and un-ticks from there, leaving none, and the text folds to 5x3
    // behind the bar.
    clock.advance(1000);
    clickItem(h.card->row(), 0);
    EXPECT_EQ(h.dones, (QList<qint64>{3, 0}));
    EXPECT_EQ(h.text, u"Squat | 5x3"_s);
}

TEST(ExerciseCardView, DoubleTapWithin350MsOpensTheEditor)
{
    struct Case {
        int gapMs;
        int second;
        QList<qint64> dones;
        bool edits;
    };
    // The first tap on bubble 1 reports 2. At 349 ms a second one takes that back to 0 and edits;
    // at 350 ms it is a plain un-tick, which leaves 1; another bubble just ticks on to 3.
    for (const Case& c : {
             Case{349, 1, {2, 0}, true},
             Case{350, 1, {2, 1}, false},
             Case{100, 2, {2, 3}, false},
         }) {
        FakeClock clock;
        Harness h(u"Squat | 5 5 5"_s);
        clickItem(h.card->row(), 1);
        clock.advance(c.gapMs);
        clickItem(h.card->row(), c.second);
        spin();
        EXPECT_EQ(h.dones, c.dones) << c.gapMs;
        EXPECT_EQ(h.card->editing(), c.edits) << c.gapMs;
        if (c.edits) {
            // The field of the tapped set gets the focus with its text selected, so typing
            // replaces the 5.
            QLineEdit* r1 = h.card->field(u"r1"_s);
            ASSERT_TRUE(r1);
            EXPECT_TRUE(r1->hasFocus());
            EXPECT_EQ(r1->selectedText(), u"5"_s);
        }
    }
}

TEST(ExerciseCardView, EditorWeightGroups)
{
    struct Case {
        QString key;
        QString typed;
        QString sets;
    };
    for (const Case& c : {
             Case{u"k0"_s, u"65"_s, u"10@65 10@65 8@70"_s},
             Case{u"k2"_s, u""_s, u"10@60 10@60 8@60"_s},
             Case{u"k0"_s, u""_s, u"10 10 8@70"_s},
         }) {
        Harness h(u"Bench 60kg 10 10 70kg 8"_s);
        h.card->startEdit();
        spin();
        QStringList keys;
        // Keeps the keys that have a field in the editor, so a field that was not built shows as a
        // gap against the list below.
        for (const QString& k : fieldOrder(h.card->exercise()))
            if (h.card->field(k)) keys << k;
        EXPECT_EQ(keys, (QStringList{u"k0"_s, u"r0"_s, u"r1"_s, u"k2"_s, u"r2"_s}));
        h.card->field(c.key)->setText(c.typed);
        h.card->commit();
        ASSERT_EQ(h.sets.size(), 1) << c.key.toStdString();
        EXPECT_EQ(setsText(*h.sets[0]), c.sets) << c.key.toStdString() << "=" << c.typed.toStdString();
    }
}

TEST(ExerciseCardView, AddAndDelete)
{
    {
        Harness h(u"Plank"_s);
        EXPECT_TRUE(h.card->addButton());
        EXPECT_FALSE(h.card->pencilButton());
        // With no set to copy, the new one gets a default of 10 reps. The editor opens on it,
        // though the card was not editing before.
        clickWidget(h.card->addButton());
        spin();
        ASSERT_EQ(h.sets.size(), 1);
        EXPECT_EQ(setsText(*h.sets[0]), u"10"_s);
        EXPECT_TRUE(h.card->editing());
        EXPECT_TRUE(h.card->field(u"r0"_s)->hasFocus());
    }
    {
        Harness h(u"Bench 10@60 8@70"_s);
        h.card->startEdit();
        spin();
        // With sets present the last one is copied, weight included.
        clickWidget(h.card->addButton());
        ASSERT_EQ(h.sets.size(), 1);
        EXPECT_EQ(setsText(*h.sets[0]), u"10@60 8@70 8@70"_s);
    }
    {
        FakeClock clock;
        Harness h(u"Bench 10@60 8@70"_s);
        h.card->startEdit();
        spin();
        // Deleting takes two clicks. The question lapses after 3999 + 1 = 4000 ms with nothing
        // reported, so the confirm button further down needs a fresh question first.
        clickWidget(h.card->deleteButton());
        EXPECT_TRUE(h.card->confirming());
        clock.advance(3999);
        EXPECT_TRUE(h.card->confirming());
        clock.advance(1);
        EXPECT_FALSE(h.card->confirming());
        EXPECT_TRUE(h.sets.isEmpty());
        clickWidget(h.card->deleteButton());
        clickWidget(h.card->confirmButton());
        ASSERT_EQ(h.sets.size(), 1);
        EXPECT_FALSE(h.sets[0].has_value());
    }
}

TEST(ExerciseCardView, SetDragsAndTheReadBackRefusal)
{
    {
        Harness h(u"Bench 60kg 10 10 70kg 8"_s);
        SetRow* row = h.card->row();
        row->startDrag(2);
        // Over the left half of the first bubble: slot 1, after the first chip.
        const QRectF first = row->itemRect(0);
        row->dragTo(first.center() - QPointF(first.width() / 4, 0));
        // The preview: 2 has left its place and stands at slot 1 of ~0 0 1 ~2. After the drop the
        // 8 has the 60 in front of it, and ~2 has no set left to weigh.
        EXPECT_EQ(row->shownTokens(), (QList<int>{~0, 2, 0, 1, ~2}));
        row->drop();
        ASSERT_EQ(h.sets.size(), 1);
        EXPECT_EQ(setsText(*h.sets[0]), u"8@60 10@60 10@60"_s);
    }
    {
        // The name ends in a weight: a leading weightless set would read back
        // weighted, so the move is refused.
        Exercise e(u"Squat 60kg"_s, 0, 0);
        e.sets = {TSet(8, 60.0), TSet(10)};
        Harness h(e);
        SetRow* row = h.card->row();
        row->startDrag(1);
        const QRectF chip = row->itemRect(~0);
        row->dragTo(chip.center() - QPointF(chip.width() / 4, 0));
        row->drop();
        EXPECT_TRUE(h.sets.isEmpty());
        // A refused drop still ends the drag.
        EXPECT_FALSE(row->dragging());
    }
}

TEST(ExerciseCardView, ALockedCardIgnoresTapsAndEdits)
{
    FakeClock clock;
    Harness h(u"Squat | 5 5 5"_s);
    h.card->startEdit();
    spin();
    EXPECT_TRUE(h.card->editing());
    h.lock(true);
    EXPECT_FALSE(h.card->editing());
    EXPECT_DOUBLE_EQ(h.card->actionsOpacity(), 0.35);
    // Tries the three ways in: a tap, the editor and a drag. None may get through to the
    // callbacks.
    clickItem(h.card->row(), 0);
    h.card->startEdit(0);
    h.card->row()->startDrag(0);
    EXPECT_FALSE(h.card->row()->dragging());
    EXPECT_FALSE(h.card->editing());
    EXPECT_TRUE(h.dones.isEmpty());
    EXPECT_TRUE(h.sets.isEmpty());
    h.lock(false);
    EXPECT_DOUBLE_EQ(h.card->actionsOpacity(), 1.0);
}

TEST(ExerciseCardView, ASecondChangeBeforeTheRefreshIsApplied)
{
    FakeClock clock;
    Harness h(u"Squat | 5 5 5"_s);
    clickItem(h.card->row(), 0);
    clock.advance(400);
    // The second tap works on the exercise that the first one has already replaced: one set is
    // done, the tap takes it to three, and with no set open the bar goes and the sets fold to 5x3.
    clickItem(h.card->row(), 2);
    EXPECT_EQ(h.dones, (QList<qint64>{1, 3}));
    EXPECT_EQ(h.text, u"Squat 5x3"_s);
}

TEST(ExerciseCardView, TimedExerciseHasOneBubble)
{
    FakeClock clock;
    Harness h(u"Run | 5km"_s);
    // Without sets there is still one item, token 0, which ticks the whole run; the count goes to
    // 1, then back to 0. The subtitle is empty.
    EXPECT_EQ(h.card->row()->shownTokens(), (QList<int>{0}));
    EXPECT_EQ(exerciseSubtitle(h.card->exercise()), QString());
    clickItem(h.card->row(), 0);
    clock.advance(1000);
    clickItem(h.card->row(), 0);
    EXPECT_EQ(h.dones, (QList<qint64>{1, 0}));
}

// ---- the page -----------------------------------------------------------------

namespace {

struct Page {
    // First member, so the folder is removed last, after the store that writes to it.
    QTemporaryDir dir;
    // Stands before the date is read in the constructor, so page and tests agree on the fake day.
    FakeClock clock;
    QDate today;
    std::unique_ptr<Store> store;
    std::unique_ptr<Settings> settings;
    std::unique_ptr<Nav> nav;
    QWidget host;
    RootView* root = nullptr;

    explicit Page(QList<std::pair<int, QString>> days = {})
    {
        today = kirro::today();
        store = std::make_unique<Store>(dir.path());
        settings = Settings::at(dir.filePath(u"settings.json"_s));
        for (const auto& [offset, text] : days) {
            // The text is written straight into the day; changed() then tells the store which week
            // it belongs to.
            store->day(today.addDays(offset)).training = text;
            store->changed(WeekId::of(today.addDays(offset)));
        }
        store->save();
        nav = std::make_unique<Nav>(today, Layer::todos, Screen::training);
        ShellServices s;
        s.page = [this](Screen screen) -> QWidget* {
            if (screen != Screen::training) return nullptr;
            return new TrainingView(*store, *nav, *settings);
        };
        root = new RootView(nav.get(), nullptr, s, &host);
        host.resize(1280, 900);
        root->resize(1280, 900);
        host.show();
        spin();
    }
    ~Page()
    {
        // The view holds on to the store, settings and nav, so it goes before these members do.
        // The celebrated dates are shared by all views and would keep a later test on the same
        // date from celebrating.
        delete root;
        TrainingView::forgetCheers();
    }
    TrainingView* view() const { return root->pageArea(Screen::training)->findChild<TrainingView*>(); }
    QString text() { return store->day(today).training; }
};

} // namespace

TEST(TrainingViewScenario, TickTwoSetsAddOneAndReopen)
{
    Page p({{0, u"Squat 100kg | 3x5"_s}});
    TrainingView* v = p.view();
    ASSERT_TRUE(v);
    ASSERT_EQ(v->cards().size(), 1);
    EXPECT_EQ(v->setsPill()->text(), u"0 / 5 sets"_s);
    ExerciseCard* card = v->cards().first();
    clickItem(card->row(), 0);
    // Two bubbles in turn: 1 done, then 2. The stored text spells the done sets out and folds the
    // open ones, 3 3 | 3x3.
    p.clock.advance(500);
    clickItem(card->row(), 1);
    spin();
    EXPECT_EQ(p.text(), u"Squat 100kg 3 3 | 3x3"_s);
    EXPECT_EQ(parseTraining(p.text()).exercises.first().done(), 2);
    EXPECT_EQ(v->setsPill()->text(), u"2 / 5 sets"_s);
    // The same card took both changes.
    EXPECT_EQ(v->cards().first(), card);

    clickWidget(card->pencilButton());
    spin();
    ASSERT_TRUE(card->editing());
    clickWidget(card->addButton());
    spin();
    EXPECT_EQ(parseTraining(p.text()).exercises.first().sets.size(), 6);
    EXPECT_EQ(parseTraining(p.text()).exercises.first().done(), 2);
    const QString written = p.text();

    p.clock.advance(600); // the store's save
    // A second store on the same folder sees just what has reached the disk.
    Store reopened(p.dir.path());
    EXPECT_EQ(reopened.day(p.today).training, written);
}

TEST(TrainingViewScenario, TimePillAddsAnOwnTimeLine)
{
    Page p({{0, u"Squat 5x5"_s}});
    TimePill* pill = p.view()->timePill();
    EXPECT_EQ(pill->text(), u"+ time"_s);
    clickWidget(pill);
    spin();
    ASSERT_TRUE(pill->editing());
    pill->field()->setText(u"45"_s);
    QTest::keyClick(pill->field(), Qt::Key_Return);
    EXPECT_EQ(p.text(), u"Squat 5x5\n45m"_s);
    EXPECT_EQ(pill->text(), u"45 min"_s);
    // Escape leaves the text as it was; 0 removes the own time.
    clickWidget(pill);
    spin();
    pill->field()->setText(u"50"_s);
    QTest::keyClick(pill->field(), Qt::Key_Escape);
    EXPECT_EQ(p.text(), u"Squat 5x5\n45m"_s);
    clickWidget(pill);
    spin();
    // Zero means no own time, so the line goes instead of becoming 0m. done() ends the edit
    // without a key.
    pill->field()->setText(u"0"_s);
    pill->done();
    EXPECT_EQ(p.text(), u"Squat 5x5"_s);
}

TEST(TrainingViewScenario, RestSwitch)
{
    Page p({{0, u"Leg day\n42m"_s}});
    TrainingView* v = p.view();
    EXPECT_EQ(v->noteLabel()->text(), u"Nothing logged. Tell Kirro what you did, or copy a past day as a plan."_s);
    EXPECT_FALSE(v->restToggle()->value());
    clickWidget(v->restToggle());
    EXPECT_EQ(p.text(), u"Rest\n42m"_s);
    EXPECT_TRUE(v->restToggle()->value());
    EXPECT_EQ(v->noteLabel()->text(), u"Rest day. Recovery counts toward the streak."_s);
    clickWidget(v->restToggle());
    // Leg day was replaced when the switch went on and is not brought back; the time has survived
    // both turns.
    EXPECT_EQ(p.text(), u"42m"_s);
}

TEST(TrainingViewScenario, CelebratesOncePerDate)
{
    Page p({{0, u"Squat 5 | 5"_s}, {-1, u"Bench | 8"_s}});
    // The tests run with reduced motion by default, and under it no scene is shown.
    setReducedMotion(false);
    TrainingView* v = p.view();
    // Searches the window anew each time, since a scene is gone once it has ended.
    auto scenes = [&] { return p.host.window()->findChildren<SunriseCat*>().size(); };
    v->tick(v->cards().first()->exercise(), 2);
    EXPECT_EQ(scenes(), 1);
    EXPECT_TRUE(TrainingView::cheered(p.today));
    // Passes 50 x 100 = 5000 ms in small steps; the spin() after each lets the ended scene's
    // deletion go through.
    for (int i = 0; i < 50; ++i) {
        p.clock.advance(100);
        spin();
    }
    EXPECT_EQ(scenes(), 0);
    // Un-ticks and completes the day again: the date is already marked, so no second scene comes.
    v->tick(v->cards().first()->exercise(), 1);
    v->tick(v->cards().first()->exercise(), 2);
    EXPECT_EQ(scenes(), 0);
    // Under reduced motion nothing shows, and the date still counts.
    setReducedMotion(true);
    p.nav->setDate(p.today.addDays(-1));
    spin();
    v->tick(v->cards().first()->exercise(), 1);
    EXPECT_EQ(scenes(), 0);
    EXPECT_TRUE(TrainingView::cheered(p.today.addDays(-1)));
}

TEST(TrainingViewScenario, PanelCellsAndProgressNote)
{
    // The offsets have to be known before the Page exists, so a short-lived fake clock supplies
    // the date the page will read later.
    const QDate today = [] {
        FakeClock c;
        return kirro::today();
    }();
    const int back = today.dayOfWeek() - 1; // this Monday
    // Offsets count from this Monday, except today's entry. That one is written last, so the fake
    // date has to lie after Wednesday: on an earlier day it would replace one of this week's first
    // three and the cells below would not hold.
    Page p({{-back, u"Leg day\nSquat | 5x5"_s},
            {-back + 1, u"Rest"_s},
            {-back + 2, u"Cardio\nRun 5km"_s},
            {-back - 7, u"Squats 8 8 8"_s},
            {0, u"Squats 10 10 10"_s}});
    TrainingView* v = p.view();
    const auto& cells = v->grid()->cells();
    // Two weeks in one list: index 0 is last Monday and 7 this Monday, so today sits at 7 + back.
    ASSERT_EQ(cells.size(), 14);
    EXPECT_EQ(cells[7].state.state, u"planned"_s);
    EXPECT_EQ(cells[7].state.letter, u"L"_s);
    EXPECT_EQ(cells[8].state, (TrainingCell{u"rest"_s, u"\u2013"_s}));
    EXPECT_EQ(cells[9].state.state, u"light"_s);
    EXPECT_EQ(cells[0].state.state, u"gym"_s);
    EXPECT_TRUE(cells[7 + back].selected);
    // Last Monday's 8 reps against today's 10 make +2; this week's planned Squat has another name
    // and is passed over.
    EXPECT_TRUE(v->progressLabel()->isVisibleTo(v));
    EXPECT_TRUE(v->progressLabel()->text().startsWith(u"+2 on Squats set 1 vs last "_s));

    // Ctrl-click another day compares; a plain click moves the page.
    QList<std::pair<QDate, QDate>> compared;
    // The opener is static, so the recording one has to be swapped out again before the next test.
    auto saved = TrainingView::compareOpener;
    TrainingView::compareOpener = [&](QWidget*, Store&, QDate a, QDate b, std::function<void()>) { compared << std::pair{a, b}; };
    v->clickDay(cells[0].date, Qt::ControlModifier);
    EXPECT_EQ(compared.size(), 1);
    EXPECT_EQ(p.nav->date(), p.today);
    v->clickDay(p.today, Qt::ControlModifier);
    EXPECT_EQ(compared.size(), 1);
    const QDate lastMonday = cells[0].date;
    v->clickDay(lastMonday, {});
    EXPECT_EQ(p.nav->date(), lastMonday);
    TrainingView::compareOpener = saved;
}

// Forty lines typed key by key into the sheet: the keys leave no work
// behind (the sheet once laid itself out again for ever, and "Update cards"
// waited behind it) and the save takes the whole text at once.
TEST(TrainingViewScenario, TypingManyLinesInTheSheetLeavesNoWorkAndUpdatesTheCards)
{
    Page p({{0, u"Squat | 5x3"_s}});
    TrainingView* v = p.view();
    v->openSheet();
    spin();
    QStringList lines;
    for (int i = 0; i < 40; ++i) lines << u"Row %1 40kg 3x10"_s.arg(i + 1);
    scenario::typeIntoSheet(&p.host, v->sheetEditor(), lines);
    EXPECT_TRUE(v->dirty());
    QTest::keyClick(v->sheetEditor(), Qt::Key_Return, Qt::ControlModifier);
    spin();
    // The new lines follow the old text after a line break. The closing x is not among lines: the
    // typing helper puts it there. 1 + 40 lines make 41 cards.
    EXPECT_EQ(p.text(), u"Squat | 5x3\n"_s + lines.join(u'\n') + u"x"_s);
    EXPECT_EQ(v->cards().size(), 41);
    EXPECT_FALSE(v->dirty());
}

TEST(TrainingViewScenario, SheetDraftLocksCardsAndMergesOnSave)
{
    Page p({{0, u"Squat | 5x3\nBench | 8x3"_s}});
    TrainingView* v = p.view();
    v->openSheet();
    spin();
    ASSERT_TRUE(v->sheetEditor());
    // A draft that differs from the stored text makes the page dirty and locks its cards, so no
    // tap can rewrite the text under it.
    v->sheetEditor()->setPlainText(u"Squat | 5x3\nBench | 10x3"_s);
    EXPECT_TRUE(v->dirty());
    EXPECT_TRUE(v->cards().first()->locked());
    // A change made meanwhile through the store stays when the draft is saved.
    Day& day = p.store->day(p.today);
    // The store changes the Squat line while the draft changes the Bench line. The save puts both
    // together: Squat comes from the store, Bench with 10x3 from the draft.
    day.training = u"Squat 5 | 5 5\nBench | 8x3"_s;
    p.store->changed(WeekId::of(p.today));
    QTest::keyClick(v->sheetEditor(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(p.text(), u"Squat 5 | 5 5\nBench | 10x3"_s);
    EXPECT_FALSE(v->dirty());
    EXPECT_FALSE(v->cards().first()->locked());
    // Escape with a draft restores the stored text.
    v->sheetEditor()->setPlainText(u"Plank"_s);
    QTest::keyClick(v->sheetEditor(), Qt::Key_Escape);
    EXPECT_EQ(v->sheetEditor()->toPlainText(), p.text());
    EXPECT_FALSE(v->pending());
}

TEST(TrainingViewScenario, CopyListAndCopy)
{
    Page p({{-1, u"Rest"_s}, {-2, u"Leg day\nSquat 100kg 5x5"_s}, {-3, u"40m"_s}, {0, u"Push day"_s}});
    TrainingView* v = p.view();
    // The rest day, the day with just a time, and today itself stay out of the list.
    EXPECT_EQ(v->sessions(), (QList<QDate>{p.today.addDays(-2)}));
    const QString status = v->copyFrom(p.today.addDays(-2));
    EXPECT_TRUE(status.startsWith(u"Copied "_s));
    EXPECT_EQ(parseTraining(p.text()).exercises.size(), 1);
    // A copy is a plan: the source has all its sets done, and here none is.
    EXPECT_EQ(parseTraining(p.text()).exercises.first().done(), 0);
}

// Two days of training on disk, compared over a shown host.
struct Compare {
    FakeClock clock;
    QTemporaryDir dir;
    Store store{dir.path()};
    const QDate a{2026, 3, 2}, b{2026, 3, 5};
    QWidget host;
    bool closed = false;

    Compare(const QString& earlier, const QString& later, const QSize& size)
    {
        store.day(a).training = earlier;
        store.day(b).training = later;
        host.resize(size);
        host.show();
    }
    // The dialog of `first` against `second`, once it has laid out.
    QWidget* show(const QDate& first, const QDate& second)
    {
        // The callback holds this, so the struct has to outlive the dialog.
        QWidget* shown = showCompare(&host, store, first, second, [this] { closed = true; });
        spin();
        return shown;
    }
};

TEST(TrainingCompareDialog, ShowsTheFixtureDays)
{
    Compare c(u"Leg day\nSquat 60kg 5x5"_s, u"Leg day\nSquat 60.1kg 5x5\nPlank 60s"_s, QSize(1000, 800));
    const QDate a = c.a, b = c.b;
    // The later day is passed first, so the order on screen has to come from the dialog.
    QWidget* card = c.show(b, a);
    QStringList texts;
    // Widgets other than text labels are read through their accessible name. The list follows the
    // order of the child widgets, on which the comparison of positions below relies.
    for (QWidget* w : card->findChildren<QWidget*>()) {
        if (auto* l = qobject_cast<TextLabel*>(w)) texts << l->text();
        else if (!w->accessibleName().isEmpty()) texts << w->accessibleName();
    }
    // 60.1 - 60 has to show as +0.1, without the rounding noise of a double.
    for (const QString& want : {u"COMPARE"_s, u"+0.1 kg"_s, u"new"_s, u"Squat"_s, u"Plank 60s"_s, u"not done"_s, u"more reps"_s}) {
        EXPECT_TRUE(texts.contains(want)) << want.toStdString() << " in " << texts.join(u" | "_s).toStdString();
    }
    // Earlier first: the earlier day's card comes first.
    EXPECT_LT(texts.indexOf(dayMonthShort(a) + u"  "_s + weekdayShortName(a.dayOfWeek()).toUpper()),
              texts.indexOf(dayMonthShort(b) + u"  "_s + weekdayShortName(b.dayOfWeek()).toUpper()));
    clickWidget(card->findChild<QWidget*>(u"compare-close"_s));
    spin();
    EXPECT_TRUE(c.closed);
}

TEST(TrainingViewScenario, PressAndHoldReordersCards)
{
    Page p({{0, u"Squat 5x5\nBench 5x5\nRow 5x5"_s}});
    TrainingView* v = p.view();
    ASSERT_EQ(v->cards().size(), 3);
    ExerciseCard* first = v->cards()[0];
    ExerciseCard* second = v->cards()[1];
    // A press on the card's own ground (its title), held for the toolkit's delay.
    const QPoint title(first->width() / 3, 40);
    QTest::mousePress(first, Qt::LeftButton, {}, title);
    // The hold takes 499 + 1 = 500 ms, and one ms less lifts nothing.
    p.clock.advance(499);
    EXPECT_FALSE(v->cardLifted());
    p.clock.advance(1);
    ASSERT_TRUE(v->cardLifted());
    // Below the second card's centre: the first card lands after it.
    const QPoint below = second->mapToGlobal(second->rect().center() + QPoint(0, 10));
    // Both calls get the pointer in screen coordinates. The place is chosen by the second card's
    // centre, which lies 10 px above the pointer here.
    v->dragCard(below);
    v->dropCard(below);
    spin();
    EXPECT_EQ(p.text(), u"Bench 5x5\nSquat 5x5\nRow 5x5"_s);
    EXPECT_FALSE(v->cardLifted());
    // A drop on its own place changes nothing; a locked page lifts nothing.
    ExerciseCard* top = v->cards()[0];
    v->liftCard(top, top->mapToGlobal(top->rect().center()));
    v->dropCard(top->mapToGlobal(top->rect().center()));
    EXPECT_EQ(p.text(), u"Bench 5x5\nSquat 5x5\nRow 5x5"_s);
    v->setPending(u"Plank"_s);
    v->liftCard(v->cards()[0], QPoint());
    EXPECT_FALSE(v->cardLifted());
}

// ---- the card's arrangement, motion and accessibility ---------------------------

namespace {

// Motion on for the scope (the tests' default is reduced motion).
struct MotionOn {
    MotionOn() { setReducedMotion(false); }
    ~MotionOn() { setReducedMotion(true); }
};

// Compares the vertical spans, not the tops, so items of different heights on one line count as
// level.
bool sameLine(const QRect& a, const QRect& b) { return a.top() < b.bottom() && b.top() < a.bottom(); }

QRect inCard(ExerciseCard* card, QWidget* w) { return QRect(w->mapTo(card, QPoint(0, 0)), w->size()); }

// A bubble is a part of the row and no widget, so its rectangle is shifted by the row's place in
// the card.
QRect bubbleInCard(ExerciseCard* card, int token)
{
    return card->row()->itemRect(token).toRect().translated(card->row()->mapTo(card, QPoint(0, 0)));
}

} // namespace

TEST(ExerciseCardView, OneRowFrom480PxOfContent)
{
    struct Case {
        int cardWidth; // content = width - 32
        bool oneRow;
    };
    // The limit lies in the content: 511 - 32 = 479 stacks the card, 512 - 32 = 480 puts it on one
    // row.
    for (const Case& c : {Case{511, false}, Case{512, true}, Case{900, true}}) {
        Harness h(u"Bench 60kg 10 10"_s);
        h.card->resize(c.cardWidth, h.card->heightForWidth(c.cardWidth));
        spin();
        EXPECT_EQ(h.card->oneRow(), c.oneRow) << c.cardWidth;
        const QRect pencil = inCard(h.card, h.card->pencilButton());
        const QRect last = bubbleInCard(h.card, 1);
        const QRect title = inCard(h.card, h.card->titleBlock());
        if (c.oneRow) {
            // Title, then the bubbles and the pencil on one line at the right.
            EXPECT_TRUE(sameLine(pencil, last)) << c.cardWidth;
            EXPECT_GT(pencil.left(), last.right()) << c.cardWidth;
            // At least 14 px lie between title and row; the + 1 is there because QRect::right() is
            // left + width - 1.
            EXPECT_LE(title.right() + 14, inCard(h.card, h.card->row()).left() + 1) << c.cardWidth;
            // The row keeps 6 px beside its items.
            EXPECT_NEAR(pencil.right(), c.cardWidth - 16 - 6, 1) << c.cardWidth;
        } else {
            // The pencil beside the title, the bubbles on a line below.
            EXPECT_TRUE(sameLine(pencil, title)) << c.cardWidth;
            EXPECT_GT(last.top(), title.bottom()) << c.cardWidth;
        }
        EXPECT_EQ(h.card->height(), h.card->heightForWidth(c.cardWidth));
    }
}

TEST(ExerciseCardView, OneRowWrapsAtMostTheWidthLess154)
{
    Harness h(u"Squat | 5 5 5 5 5 5 5 5 5 5 5 5 5 5"_s);
    h.card->resize(600, h.card->heightForWidth(600));
    spin();
    // 600 - 32 = 568 of content is over 480, and 568 - 154 = 414 is the most the bubbles may take.
    ASSERT_TRUE(h.card->oneRow());
    // The wrap is at most 568 - 154 wide: fourteen bubbles take two lines.
    EXPECT_LE(h.card->row()->width(), 568 - 154);
    EXPECT_GT(h.card->row()->itemRect(13).top(), h.card->row()->itemRect(0).bottom());
    // The editor's fields and buttons share that one wrap.
    h.card->startEdit();
    spin();
    const QRect editor = inCard(h.card, h.card->editorBox());
    EXPECT_LE(editor.width(), 568 - 154);
    EXPECT_TRUE(editor.contains(inCard(h.card, h.card->doneButton())));
    EXPECT_TRUE(editor.contains(inCard(h.card, h.card->addButton())));
    EXPECT_GE(editor.left(), inCard(h.card, h.card->titleBlock()).right() + 14);
}

TEST(ExerciseCardView, ADroppedItemGlidesFromThePointerIntoItsSlot)
{
    FakeClock clock;
    MotionOn motion;
    Harness h(u"Bench 60kg 10 10 70kg 8"_s);
    SetRow* row = h.card->row();
    row->startDrag(2);
    const QRectF first = row->itemRect(0);
    // A quarter of the width left of the first bubble's centre and 5 px below it, so the glide has
    // a way to go in both directions.
    const QPointF at = first.center() - QPointF(first.width() / 4, -5);
    row->dragTo(at);
    row->drop();
    ASSERT_EQ(h.sets.size(), 1);
    EXPECT_EQ(setsText(*h.sets[0]), u"8@60 10@60 10@60"_s);
    // The moved set is bubble 0 now: it starts centred where it was let go.
    const QRectF slot = row->itemRect(0);
    // shownRect() is where the item is drawn, itemRect() the slot it belongs to; they differ as
    // long as it glides.
    EXPECT_NEAR(row->shownRect(0).center().x(), at.x(), 0.5);
    EXPECT_NEAR(row->shownRect(0).center().y(), at.y(), 0.5);
    // Midway, at 110 ms, the bubble has left the pointer and not yet reached its slot. By 110 +
    // 120 = 230 ms it rests there.
    clock.advance(110);
    const QPointF mid = row->shownRect(0).center();
    EXPECT_GT(std::abs(mid.x() - at.x()) + std::abs(mid.y() - at.y()), 0.5);
    EXPECT_GT(std::abs(mid.x() - slot.center().x()) + std::abs(mid.y() - slot.center().y()), 0.5);
    clock.advance(120);
    EXPECT_EQ(row->shownRect(0), slot);
    // The others stand in their slots at once.
    EXPECT_EQ(row->shownRect(1), row->itemRect(1));
}

TEST(ExerciseCardView, ARefusedOrOutsideDropGlidesBack)
{
    FakeClock clock;
    MotionOn motion;
    {
        // A move that would not read back the same is refused.
        Exercise e(u"Squat 60kg"_s, 0, 0);
        e.sets = {TSet(8, 60.0), TSet(10)};
        Harness h(e);
        SetRow* row = h.card->row();
        row->startDrag(1);
        const QRectF chip = row->itemRect(~0);
        const QPointF at = chip.center() - QPointF(chip.width() / 4, 0);
        row->dragTo(at);
        row->drop();
        EXPECT_TRUE(h.sets.isEmpty());
        EXPECT_NEAR(row->shownRect(1).center().x(), at.x(), 0.5);
        // The drag ended without a change, so the 10 goes back to its old slot; 240 ms are enough
        // for it.
        clock.advance(240);
        EXPECT_EQ(row->shownRect(1), row->itemRect(1));
    }
    {
        // Let go outside the row: nothing moves, the item glides home.
        Harness h(u"Bench 60kg 10 10 70kg 8"_s);
        SetRow* row = h.card->row();
        row->startDrag(2);
        // Passes over the first bubble on the way, so the pointer has been inside the row before
        // it leaves.
        row->dragTo(row->itemRect(0).center());
        const QPointF outside(row->width() / 2.0, row->height() + 40);
        row->dragTo(outside);
        row->drop();
        EXPECT_TRUE(h.sets.isEmpty());
        EXPECT_NEAR(row->shownRect(2).center().y(), outside.y(), 0.5);
        clock.advance(240);
        EXPECT_EQ(row->shownRect(2), row->itemRect(2));
    }
    {
        // Reduced motion: the item stands in its slot at once.
        setReducedMotion(true);
        Harness h(u"Bench 60kg 10 10 70kg 8"_s);
        SetRow* row = h.card->row();
        row->startDrag(2);
        row->dragTo(row->itemRect(0).center() - QPointF(row->itemRect(0).width() / 4, 0));
        row->drop();
        ASSERT_EQ(h.sets.size(), 1);
        EXPECT_EQ(row->shownRect(0), row->itemRect(0));
        setReducedMotion(false);
    }
}

TEST(ExerciseCardView, AHeldItemSwellsUntilItsDragStarts)
{
    FakeClock clock;
    MotionOn motion;
    Harness h(u"Bench 60kg 10 10 70kg 8"_s);
    SetRow* row = h.card->row();
    const QPoint bubble = row->itemRect(1).center().toPoint();
    QTest::mousePress(row, Qt::LeftButton, {}, bubble);
    clock.advance(100); // the first 30 % of the press shows nothing
    EXPECT_DOUBLE_EQ(row->holdScale(1), 1.0);
    // 350 of 500 ms are past the quiet first 150, so the swell has begun; at 490 ms it is larger
    // still and stays within 1.42.
    clock.advance(250);
    const qreal mid = row->holdScale(1);
    EXPECT_GT(mid, 1.0);
    clock.advance(140);
    EXPECT_GT(row->holdScale(1), mid);
    EXPECT_LE(row->holdScale(1), 1.42);
    EXPECT_DOUBLE_EQ(row->holdScale(~0), 1.0);
    clock.advance(10); // 500 ms: the drag starts and the placeholder takes over
    EXPECT_TRUE(row->dragging());
    EXPECT_DOUBLE_EQ(row->holdScale(1), 1.0);
    QTest::mouseRelease(row, Qt::LeftButton, {}, bubble);
    EXPECT_TRUE(h.sets.isEmpty());

    // Moving away more than 18 px lets the swell shrink back; no drag starts.
    clock.advance(1000);
    QTest::mousePress(row, Qt::LeftButton, {}, bubble);
    clock.advance(450);
    const qreal held = row->holdScale(1);
    EXPECT_GT(held, 1.0);
    // 19 px is one past the allowed 18. The scale shrinks over some time, so 32 ms later it lies
    // between 1 and its held value.
    QTest::mouseMove(row, bubble + QPoint(19, 0));
    clock.advance(32);
    EXPECT_LT(row->holdScale(1), held);
    EXPECT_GT(row->holdScale(1), 1.0);
    clock.advance(200);
    EXPECT_DOUBLE_EQ(row->holdScale(1), 1.0);
    // By now 450 + 32 + 200 + 500 = 1182 ms have passed since the press, well past 500, so the
    // move has called the hold off.
    clock.advance(500);
    EXPECT_FALSE(row->dragging());
    QTest::mouseRelease(row, Qt::LeftButton, {}, bubble + QPoint(19, 0));

    // Reduced motion: no swell, the drag still starts.
    setReducedMotion(true);
    clock.advance(1000);
    QTest::mousePress(row, Qt::LeftButton, {}, bubble);
    clock.advance(400);
    EXPECT_DOUBLE_EQ(row->holdScale(1), 1.0);
    clock.advance(100);
    EXPECT_TRUE(row->dragging());
    QTest::mouseRelease(row, Qt::LeftButton, {}, bubble);
}

TEST(ExerciseCardView, EveryBubbleIsAnAccessibleCheckBox)
{
    FakeClock clock;
    Harness h(u"Squat 60kg 5 | 5 8"_s);
    SetRow* row = h.card->row();
    QAccessibleInterface* group = QAccessible::queryAccessibleInterface(row);
    ASSERT_TRUE(group);
    EXPECT_EQ(group->text(QAccessible::Name), u"Squat"_s);
    ASSERT_EQ(group->childCount(), 3);
    struct Want {
        QString name;
        bool checked;
    };
    // Equal sets are told apart by their place.
    const Want want[] = {{u"Set 1 of 3, 5 reps · 60 kg"_s, true},
                         {u"Set 2 of 3, 5 reps · 60 kg"_s, false},
                         {u"Set 3 of 3, 8 reps · 60 kg"_s, false}};
    // Checks the tree both ways, from group to child and back, and that the item's rectangle,
    // which is in screen coordinates, covers the middle of its bubble.
    for (int i = 0; i < 3; ++i) {
        QAccessibleInterface* b = group->child(i);
        ASSERT_TRUE(b);
        EXPECT_EQ(b->role(), QAccessible::CheckBox);
        EXPECT_EQ(b->text(QAccessible::Name), want[i].name) << i;
        EXPECT_TRUE(b->state().checkable);
        EXPECT_EQ(bool(b->state().checked), want[i].checked) << i;
        EXPECT_EQ(b->parent(), group);
        EXPECT_EQ(group->indexOfChild(b), i);
        EXPECT_TRUE(b->rect().contains(row->mapToGlobal(row->itemRect(i).center().toPoint())));
    }
    // Pressing the third item ticks it as a tap does; the states follow.
    auto* action = group->child(2)->actionInterface();
    ASSERT_TRUE(action);
    // Toggling the third item with one set done gives 3, as a tap there would, so the second is
    // ticked too.
    action->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(h.dones, (QList<qint64>{3}));
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(group->child(i)->state().checked) << i;
    // Keyboard focus walks the items.
    row->setFocus(Qt::TabFocusReason);
    QTest::keyClick(row, Qt::Key_Right);
    EXPECT_EQ(group->focusChild(), group->child(1));
    EXPECT_TRUE(group->child(1)->state().focused);
    // A timed exercise's one bubble is named by its value.
    Harness run(u"Run | 5km"_s);
    QAccessibleInterface* g = QAccessible::queryAccessibleInterface(run.card->row());
    ASSERT_EQ(g->childCount(), 1);
    EXPECT_EQ(g->child(0)->text(QAccessible::Name), l10n().trainingSetName(1, 1, timedBubbleLabel(run.card->exercise())));
}

// ---- the page: compact header, day pick, compact comparison ----------------------

namespace {

// The page alone in a scroll area of the given size, as the shell holds it.
struct Scrolled {
    QTemporaryDir dir;
    FakeClock clock;
    QDate today;
    std::unique_ptr<Store> store;
    std::unique_ptr<Settings> settings;
    std::unique_ptr<Nav> nav;
    // Declared after store, settings and nav, so it is destroyed before them and takes the view
    // along.
    QScrollArea area;
    TrainingView* view = nullptr;

    Scrolled(QSize size, QList<std::pair<int, QString>> days)
    {
        today = kirro::today();
        store = std::make_unique<Store>(dir.path());
        settings = Settings::at(dir.filePath(u"settings.json"_s));
        for (const auto& [offset, text] : days) {
            store->day(today.addDays(offset)).training = text;
            store->changed(WeekId::of(today.addDays(offset)));
        }
        nav = std::make_unique<Nav>(today, Layer::todos, Screen::training);
        auto* content = new QWidget;
        auto* col = new QVBoxLayout(content);
        col->setContentsMargins(16, 16, 16, 16);
        view = new TrainingView(*store, *nav, *settings);
        col->addWidget(view);
        col->addStretch(1);
        area.setWidgetResizable(true);
        area.setFrameShape(QFrame::NoFrame);
        area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area.setWidget(content);
        area.resize(size);
        area.show();
        spin();
    }
    ~Scrolled() { TrainingView::forgetCheers(); }
};

QString manyExercises(int n)
{
    QStringList lines{u"Leg day"_s};
    for (int i = 0; i < n; ++i) lines << u"Exercise %1 60kg | 10 10 8"_s.arg(i + 1);
    return lines.join(u'\n');
}

} // namespace

TEST(TrainingViewScenario, CompactFollowsTheWindowNotThePage)
{
    // A 700 px window with a side column: the page is under 600 px wide but
    // keeps the wide layout; narrowing the window makes it compact.
    Scrolled s(QSize(700, 800), {{0, u"Squat 5x5"_s}});
    auto* host = new QWidget;
    auto* row = new QHBoxLayout(host);
    row->setContentsMargins(0, 0, 0, 0);
    auto* side = new QWidget;
    side->setFixedWidth(250);
    row->addWidget(side);
    // takeWidget() hands the content back without deleting it; the layout gives it to host, and
    // the area then owns host. Setting host first would have deleted the page.
    row->addWidget(s.area.takeWidget());
    s.area.setWidget(host);
    s.area.resize(700, 800);
    spin();
    // 700 - 250 = 450 px at most are left for the page, under the 600 limit, while the window is
    // still over it.
    ASSERT_LT(s.view->width(), 600);
    EXPECT_FALSE(s.view->compactLayout());
    EXPECT_FALSE(s.view->compactHeader()->isVisible());
    s.area.resize(560, 800);
    spin();
    EXPECT_TRUE(s.view->compactLayout());
    EXPECT_TRUE(s.view->compactHeader()->isVisible());
}

TEST(TrainingViewScenario, ALiftedCardMovesAlongTheListUnderThePointer)
{
    // Held near its left end: the card lifts where it is and then follows the
    // pointer up and down only, so it never jumps to centre on the pointer or
    // slides out of the page sideways.
    Scrolled s(QSize(900, 800), {{0, u"Squat 5x5\nBench 5x5\nRow 5x5"_s}});
    TrainingView* v = s.view;
    ExerciseCard* card = v->cards()[0];
    const QPoint held = card->mapToGlobal(QPoint(30, card->height() / 2));
    v->liftCard(card, held);
    QWidget* lifted = v->liftedPicture();
    ASSERT_TRUE(lifted);
    const QPoint cardAt = card->mapTo(lifted->parentWidget(), QPoint(0, 0));
    const QPoint liftedAt = lifted->pos();
    // The picture's margin is the same on every side.
    EXPECT_EQ(liftedAt + QPoint((lifted->width() - card->width()) / 2, (lifted->height() - card->height()) / 2), cardAt);
    // The sideways part is dropped and the vertical one counted from the point of the grab: the
    // second drag ends at -20, not at 70 - 20 = 50.
    v->dragCard(held + QPoint(-200, 70));
    EXPECT_EQ(lifted->pos(), liftedAt + QPoint(0, 70));
    v->dragCard(held + QPoint(300, -20));
    EXPECT_EQ(lifted->pos(), liftedAt + QPoint(0, -20));
    v->dropCard(held);
    EXPECT_FALSE(v->cardLifted());
}

TEST(TrainingViewScenario, CompactLiftedCardSitsOnItsOwnWhiteBox)
{
    // Whether anything is drawn left of the card's picture, on the row through
    // its middle: the box's border and ground, or nothing.
    const auto drawnBeside = [](QSize window) {
        Scrolled s(window, {{0, u"Squat 5x5\nBench 5x5"_s}});
        ExerciseCard* card = s.view->cards()[0];
        s.view->liftCard(card, card->mapToGlobal(card->rect().center()));
        // Gives the lift 400 ms to play out before the picture is measured.
        s.clock.advance(400);
        spin();
        QWidget* lifted = s.view->liftedPicture();
        // -1 meets neither expectation below, so a missing picture fails both.
        if (!lifted) return -1;
        QImage img(lifted->size(), QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        // Draws the widget and its children without the window's background, on a transparent
        // image, so a drawn pixel belongs to the lifted card.
        lifted->render(&img, {}, {}, QWidget::DrawChildren);
        const int y = img.height() / 2;
        // The lifted picture is reckoned at 1.04 of the card's width; the 3 px less keep its edge
        // out of the count.
        const int pictureLeft = int(img.width() / 2 - card->width() / 2.0 * 1.04) - 3;
        int opaque = 0;
        // Near-opaque pixels are counted, so a faint shadow does not pass for a box.
        for (int x = 0; x < pictureLeft; ++x) opaque += qAlpha(img.pixel(x, y)) > 200;
        s.view->dropCard(card->mapToGlobal(card->rect().center()));
        return opaque;
    };
    EXPECT_GE(drawnBeside(QSize(430, 800)), 10);
    EXPECT_EQ(drawnBeside(QSize(900, 800)), 0);
}

TEST(TrainingViewScenario, CompactHeaderHasTheDayTileTitleAndOneLineOfPills)
{
    Scrolled s(QSize(430, 800), {{0, u"Leg day\nSquat 100kg | 5x5\n45m"_s}});
    TrainingView* v = s.view;
    ASSERT_TRUE(v->compactLayout());
    EXPECT_TRUE(v->compactHeader()->isVisible());
    EXPECT_FALSE(v->compactHeader()->findChild<Pager*>());
    EXPECT_EQ(v->titleLabel()->text(), u"Leg day"_s);
    EXPECT_EQ(v->titleLabel()->style().size, 28);
    EXPECT_EQ(v->setsPill()->text(), u"0 / 5 sets"_s);
    EXPECT_EQ(v->timePill()->text(), u"45 min"_s);
    EXPECT_TRUE(v->compactSheetButton()->isVisible());
    EXPECT_FALSE(v->sheetAccessory());
    // The two pills share one line, the time right of the sets.
    EXPECT_TRUE(sameLine(v->setsPill()->geometry(), v->timePill()->geometry()));
    EXPECT_GT(v->timePill()->geometry().left(), v->setsPill()->geometry().right());
    EXPECT_DOUBLE_EQ(v->pillLine()->scaleAt(v->pillLine()->width()), 1.0);
    // A tap on the compact time pill edits the day's time.
    clickWidget(v->timePill());
    spin();
    ASSERT_TRUE(v->timePill()->editing());
    v->timePill()->field()->setText(u"50"_s);
    QTest::keyClick(v->timePill()->field(), Qt::Key_Return);
    EXPECT_EQ(s.store->day(s.today).training, u"Leg day\nSquat 100kg | 5x5\n50m"_s);
}

TEST(TrainingViewScenario, CompactPillsScaleDownTogetherToFitTheirLine)
{
    {
        Scrolled s(QSize(430, 800), {{0, u"Squat | 5x5\n45m"_s}});
        PillLine* line = s.view->pillLine();
        const qreal natural = line->sizeHint().width();
        struct Case {
            qreal width;
            qreal scale;
        };
        // Room to spare does not enlarge the pills: the factor stays at 1, and half the natural
        // width gives 0.5.
        for (const Case& c : {Case{natural + 20, 1.0}, Case{natural, 1.0}, Case{natural / 2, 0.5}})
            EXPECT_NEAR(line->scaleAt(c.width), c.scale, 1e-6) << c.width;
    }
    // Too narrow a window: both pills shrink by one factor and stay inside.
    Scrolled s(QSize(300, 800), {{0, u"Squat | 5x5 5x5 5x5 5x5 5x5\n145m"_s}});
    PillLine* line = s.view->pillLine();
    const qreal k = line->scaleAt(line->width());
    EXPECT_LT(k, 1.0);
    EXPECT_NEAR(s.view->setsPill()->scale(), k, 0.01);
    EXPECT_NEAR(s.view->timePill()->scale(), k, 0.01);
    EXPECT_LE(s.view->timePill()->geometry().right(), line->width());
    EXPECT_EQ(line->height(), line->heightForWidth(line->width()));
}

TEST(TrainingViewScenario, ASideStripTakesTheSheetButton)
{
    // The hook is static. It is put back after the inner block has destroyed the view, so no live
    // view sees it change.
    auto saved = TrainingView::sideStripOf;
    TrainingView::sideStripOf = [](const QWidget*) { return std::optional<SideStrip>(SideStrip{QRectF(0, 0, 60, 800)}); };
    {
        Scrolled s(QSize(430, 800), {{0, u"Squat | 5x5"_s}});
        TrainingView* v = s.view;
        spin();
        ASSERT_TRUE(v->sheetAccessory());
        EXPECT_FALSE(v->compactSheetButton()->isVisible());
        EXPECT_FALSE(v->sheetAccessory()->button()->badge());
        // The accessory's button opens the sheet and carries the draft's dot.
        v->sheetAccessory()->button()->press()->setFocus();
        v->openSheet();
        spin();
        v->setPending(u"Squat | 5x6"_s);
        EXPECT_TRUE(v->sheetAccessory()->button()->badge());
    }
    TrainingView::sideStripOf = saved;
}

TEST(TrainingViewScenario, PickingADayKeepsThePanelInPlace)
{
    // Wide: the panel stands beside a long list of cards; the page is
    // scrolled a little, and the day picked has one card, too short a page
    // to keep that offset without the room at its foot.
    Scrolled s(QSize(1100, 500), {{0, manyExercises(8)}, {-7, u"Squat | 5x5"_s}});
    TrainingView* v = s.view;
    ASSERT_TRUE(v->panelBeside());
    QScrollBar* bar = s.area.verticalScrollBar();
    bar->setValue(80);
    spin();
    const int top = v->panel()->mapToGlobal(QPoint(0, 0)).y();
    v->clickDay(s.today.addDays(-7), {});
    // Until the frame after, the page keeps a viewport of room at its foot.
    EXPECT_TRUE(v->holding());
    // A whole viewport is kept in reserve until the new page has been laid out: without it the
    // shorter page would cut the offset of 80 at once.
    EXPECT_EQ(v->tail(), s.area.viewport()->height());
    spin();
    EXPECT_FALSE(v->holding());
    EXPECT_EQ(s.nav->date(), s.today.addDays(-7));
    EXPECT_EQ(bar->value(), 80);
    EXPECT_EQ(v->panel()->mapToGlobal(QPoint(0, 0)).y(), top);
    // Only the room the offset needs is kept: none is left below the view.
    EXPECT_GT(v->tail(), 0);
    EXPECT_LT(v->tail(), s.area.viewport()->height());
    // The bar at its end shows that the room is just enough: any more would leave a maximum over
    // 80.
    EXPECT_EQ(bar->maximum(), bar->value());
    // Any later change of date drops the room.
    s.nav->setDate(s.today);
    spin();
    EXPECT_EQ(v->tail(), 0);
}

TEST(TrainingCompareDialog, CompactIsASheetWithAScrollingStripOfTotals)
{
    Compare c(u"Leg day\nSquat 60kg 10 10 10 10 10 10 10 10 10 10 10 10\n40m"_s,
              u"Leg day\nSquat 60kg 10 11 10 9 10 12 10 10 10 10 10 10 10 10\n45m"_s, QSize(400, 800));
    QWidget* sheet = c.show(c.a, c.b);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->objectName(), u"training-compare"_s);
    EXPECT_FALSE(sheet->findChild<QWidget*>(u"compare-close"_s));
    // The height ends at 85 % of the host, 800 x 0.85 = 680, and the sheet rests on the bottom
    // edge at 800.
    EXPECT_LE(sheet->height(), int(800 * 0.85));
    EXPECT_EQ(sheet->mapTo(&c.host, QPoint(0, sheet->height())).y(), 800);
    auto* strip = sheet->findChild<QScrollArea*>(u"compare-totals"_s);
    ASSERT_TRUE(strip);
    int tiles = 0;
    for (auto* tile : strip->widget()->findChildren<Sticker*>(Qt::FindDirectChildrenOnly)) {
        EXPECT_GE(tile->width(), 96);
        ++tiles;
    }
    EXPECT_EQ(tiles, 4); // sets, reps, kg lifted, min
    // Fourteen later sets wrap inside their half and keep to its right edge.
    QList<QWidget*> bubbles;
    // The earlier day has 10 reps throughout, so reps of 9, 11 and 12 lead to the later day's
    // side.
    for (QWidget* w : sheet->findChildren<QWidget*>())
        if (w->accessibleName() == u"12"_s || w->accessibleName() == u"11"_s || w->accessibleName() == u"9"_s) bubbles << w;
    ASSERT_FALSE(bubbles.isEmpty());
    QWidget* laterSide = bubbles.first()->parentWidget();
    int lines = 0, lastTop = -1;
    for (QWidget* w : laterSide->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        EXPECT_LE(w->geometry().right(), laterSide->width());
        if (w->y() != lastTop) {
            ++lines;
            lastTop = w->y();
        }
    }
    EXPECT_GE(lines, 2);
    // Without a close button the sheet is dismissed through its overlay, which has to run the same
    // callback.
    Overlay::openOver(sheet).last()->dismiss();
    spin();
    EXPECT_TRUE(c.closed);
}
