#include "training/training_view.h"

#include "base/clock.h"
#include "kit/motion.h"
#include "kit/ui_widget.h"
#include "shell/root_view.h"
#include "store/i18n.h"
#include "store/nav.h"
#include "store/settings.h"
#include "store/store.h"
#include "training/training_compare_view.h"

#include <QApplication>
#include <QLineEdit>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace kirro;
using namespace Qt::StringLiterals;

namespace {

void spin()
{
    for (int i = 0; i < 4; ++i) QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void clickItem(SetRow* row, int token)
{
    QTest::mouseClick(row, Qt::LeftButton, {}, row->itemRect(token).center().toPoint());
}

void clickWidget(QWidget* w)
{
    ASSERT_TRUE(w);
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

// A card on its own, with a stand-in page that rewrites the text and hands
// the card a freshly parsed exercise at once, as the real page does.
struct Harness {
    QString text;
    QList<qint64> dones;
    QList<std::optional<QList<TSet>>> sets;
    QList<bool> editing;
    QWidget host;
    ExerciseCard* card = nullptr;
    bool locked = false;

    explicit Harness(const QString& t) : text(t) { make(parseTraining(t).exercises.value(0)); }
    explicit Harness(const Exercise& e) : text(serialize(e.name, e.sets)) { make(e); }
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
        clickWidget(h.card->addButton());
        ASSERT_EQ(h.sets.size(), 1);
        EXPECT_EQ(setsText(*h.sets[0]), u"10@60 8@70 8@70"_s);
    }
    {
        FakeClock clock;
        Harness h(u"Bench 10@60 8@70"_s);
        h.card->startEdit();
        spin();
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
    clickItem(h.card->row(), 2);
    EXPECT_EQ(h.dones, (QList<qint64>{1, 3}));
    EXPECT_EQ(h.text, u"Squat 5x3"_s);
}

TEST(ExerciseCardView, TimedExerciseHasOneBubble)
{
    FakeClock clock;
    Harness h(u"Run | 5km"_s);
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
    QTemporaryDir dir;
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
    EXPECT_EQ(p.text(), u"42m"_s);
}

TEST(TrainingViewScenario, CelebratesOncePerDate)
{
    Page p({{0, u"Squat 5 | 5"_s}, {-1, u"Bench | 8"_s}});
    setReducedMotion(false);
    TrainingView* v = p.view();
    auto scenes = [&] { return p.host.window()->findChildren<SunriseCat*>().size(); };
    v->tick(v->cards().first()->exercise(), 2);
    EXPECT_EQ(scenes(), 1);
    EXPECT_TRUE(TrainingView::cheered(p.today));
    for (int i = 0; i < 50; ++i) {
        p.clock.advance(100);
        spin();
    }
    EXPECT_EQ(scenes(), 0);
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
    const QDate today = [] {
        FakeClock c;
        return kirro::today();
    }();
    const int back = today.dayOfWeek() - 1; // this Monday
    Page p({{-back, u"Leg day\nSquat | 5x5"_s},
            {-back + 1, u"Rest"_s},
            {-back + 2, u"Cardio\nRun 5km"_s},
            {-back - 7, u"Squats 8 8 8"_s},
            {0, u"Squats 10 10 10"_s}});
    TrainingView* v = p.view();
    const auto& cells = v->grid()->cells();
    ASSERT_EQ(cells.size(), 14);
    EXPECT_EQ(cells[7].state.state, u"planned"_s);
    EXPECT_EQ(cells[7].state.letter, u"L"_s);
    EXPECT_EQ(cells[8].state, (TrainingCell{u"rest"_s, u"\u2013"_s}));
    EXPECT_EQ(cells[9].state.state, u"light"_s);
    EXPECT_EQ(cells[0].state.state, u"gym"_s);
    EXPECT_TRUE(cells[7 + back].selected);
    EXPECT_TRUE(v->progressLabel()->isVisibleTo(v));
    EXPECT_TRUE(v->progressLabel()->text().startsWith(u"+2 on Squats set 1 vs last "_s));

    // Ctrl-click another day compares; a plain click moves the page.
    QList<std::pair<QDate, QDate>> compared;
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

TEST(TrainingViewScenario, SheetDraftLocksCardsAndMergesOnSave)
{
    Page p({{0, u"Squat | 5x3\nBench | 8x3"_s}});
    TrainingView* v = p.view();
    v->openSheet();
    spin();
    ASSERT_TRUE(v->sheetEditor());
    v->sheetEditor()->setPlainText(u"Squat | 5x3\nBench | 10x3"_s);
    EXPECT_TRUE(v->dirty());
    EXPECT_TRUE(v->cards().first()->locked());
    // A change made meanwhile through the store stays when the draft is saved.
    Day& day = p.store->day(p.today);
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
    EXPECT_EQ(v->sessions(), (QList<QDate>{p.today.addDays(-2)}));
    const QString status = v->copyFrom(p.today.addDays(-2));
    EXPECT_TRUE(status.startsWith(u"Copied "_s));
    EXPECT_EQ(parseTraining(p.text()).exercises.size(), 1);
    EXPECT_EQ(parseTraining(p.text()).exercises.first().done(), 0);
}

TEST(TrainingCompareDialog, ShowsTheFixtureDays)
{
    FakeClock clock;
    QTemporaryDir dir;
    Store store(dir.path());
    const QDate a(2026, 3, 2), b(2026, 3, 5);
    store.day(a).training = u"Leg day\nSquat 60kg 5x5"_s;
    store.day(b).training = u"Leg day\nSquat 60.1kg 5x5\nPlank 60s"_s;
    QWidget host;
    host.resize(1000, 800);
    host.show();
    bool closed = false;
    QWidget* card = showCompare(&host, store, b, a, [&] { closed = true; });
    spin();
    QStringList texts;
    for (QWidget* w : card->findChildren<QWidget*>()) {
        if (auto* l = qobject_cast<TextLabel*>(w)) texts << l->text();
        else if (!w->accessibleName().isEmpty()) texts << w->accessibleName();
    }
    for (const QString& want : {u"COMPARE"_s, u"+0.1 kg"_s, u"new"_s, u"Squat"_s, u"Plank 60s"_s, u"not done"_s, u"more reps"_s}) {
        EXPECT_TRUE(texts.contains(want)) << want.toStdString() << " in " << texts.join(u" | "_s).toStdString();
    }
    // Earlier first: the earlier day's card comes first.
    EXPECT_LT(texts.indexOf(dayMonthShort(a) + u"  "_s + weekdayShortName(a.dayOfWeek()).toUpper()),
              texts.indexOf(dayMonthShort(b) + u"  "_s + weekdayShortName(b.dayOfWeek()).toUpper()));
    clickWidget(card->findChild<QWidget*>(u"compare-close"_s));
    spin();
    EXPECT_TRUE(closed);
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
    p.clock.advance(499);
    EXPECT_FALSE(v->cardLifted());
    p.clock.advance(1);
    ASSERT_TRUE(v->cardLifted());
    // Below the second card's centre: the first card lands after it.
    const QPoint below = second->mapToGlobal(second->rect().center() + QPoint(0, 10));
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
