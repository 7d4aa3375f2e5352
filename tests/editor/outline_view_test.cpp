/*
 * Drives an Outline over one day of a Store with key, mouse, touch and input method events, and
 * checks what they leave in the day's items, the caret, the range of rows and the undo history. A
 * test seeds the items, opens the outline in a shown window, puts the caret in a row, sends events
 * and compares. The items are read straight from the store and the rows from the outline by item
 * id, so both sides of an edit are seen. Posted work has to be run after each event before
 * anything is compared, and delays pass on a fake clock. Later fixtures build on the first one for
 * carrying over yesterday's rows, dragging by the grip, selecting by mouse and touch.
 */
#include "editor/outline_view.h"

#include "base/clock.h"
#include "kit/overlay_widget.h"
#include "kit/theme.h"
#include "l10n/app_localizations.h"
#include "store/i18n.h"
#include "store/store.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QGlyphRun>
#include <QInputMethodEvent>
#include <QTest>
#include <QScrollArea>
#include <QScrollBar>
#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <span>

using namespace kirro;

// The test library finds PrintTo by argument-dependent lookup, so it has to stand in QString's own
// namespace. These macros open and close that namespace where Qt is built with one, and are empty
// otherwise.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

// A Tuesday. The days the tests touch, from the 9th to the 12th, fall in one week whether weeks
// begin on Sunday or on Monday.
const QDate kDay(2026, 3, 10);

// The defaults make {"a"} an open to-do at depth 0. The order of the fields counts, as the tables
// fill them by position: {"b", 0, false, true} is a done to-do and {"n", 0, true} a note.
struct Row {
    QString text;
    int depth = 0;
    bool note = false;
    bool done = false;
};

// Members are destroyed in reverse order, so host, with the outline it owns, goes before the store
// that the outline refers to. Keep host declared after store.
struct OutlineTest : testing::Test {
    FakeClock clock;
    Store store{QString()};
    QWidget host;
    Outline* outline = nullptr;
    // Counts the store's notified signals since the test began. Opening and focusing may add to
    // it, so tests set it to 0 or take a copy just before the step they measure.
    int notified = 0;

    void SetUp() override
    {
        // Makes kDay today at nine in the morning. The offer to carry rows over depends on which
        // day is today.
        clock.setLocal(QDateTime(kDay, QTime(9, 0)));
        // Rows under the pointer wake as soon as they show.
        QCursor::setPos(4000, 4000);
        QObject::connect(&store, &Store::notified, &host, [this] { ++notified; });
    }

    // Writes the day's items behind the outline's back, without telling the store. An outline that
    // already exists shows them after refresh() or store.changed(). Indexes are turned into ids
    // with idAt() after seeding, since the old items are gone.
    void seed(const QList<Row>& rows)
    {
        QList<Item>& items = store.day(kDay).items;
        items.clear();
        for (const Row& r : rows)
            items.append(Item(r.text, Item::Opts{.depth = r.depth, .done = r.done, .note = r.note}));
    }

    void open()
    {
        auto* lay = new QVBoxLayout(&host);
        outline = new Outline(store, kDay);
        lay->addWidget(outline);
        // The stretch takes up the spare height of the window, so the outline keeps the height its
        // rows need. HostsHearTheHeightChange relies on that.
        lay->addStretch();
        host.resize(700, 600);
        host.show();
        QApplication::setActiveWindow(&host);
        // Checks with hasFocus() hold only in an active window, so the tests wait for it here. A
        // failed ASSERT returns from open() alone, not from the test that called it.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&host, 120000));
        settle();
    }

    // One case of a table: the rows seeded and shown, opening the outline
    // on the first case and refreshing it on the later ones.
    void reseed(const QList<Row>& rows)
    {
        seed(rows);
        // Every case of a table runs on the same outline, so its history carries on from case to
        // case. That is why the tables compare the size of undo with one taken at the start of the
        // case.
        if (!outline) open();
        outline->refresh();
    }

    // Runs the posted work of the turn (row batches, deferred deletions).
    static void settle()
    {
        // Work run in one pass may post more work, such as the next batch of rows, so several
        // passes are made.
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
        // processEvents() called outside a running event loop leaves deleteLater() objects alive.
        // They are deleted here, or checks that a widget is gone would fail.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QList<Item>& items() { return store.day(kDay).items; }
    // The index of a row shifts as rows come and go, while its id stays, and the outline is asked
    // by id. An id of -1 stands for the ghost row, which has no item.
    int idAt(int i) { return items()[i].id; }

    // Null while the row sleeps, as such a row has no editor yet. An id of -1 gives the ghost
    // row's editor.
    QTextEdit* editor(int id) { return qobject_cast<QTextEdit*>(outline->rowEditor(id)); }

    // Wakes the row and puts the caret at offset. An index below 0 means the ghost row. The check
    // is an EXPECT because ASSERT can't be used in a function that returns a value, so the result
    // may be null after a failure.
    QTextEdit* focusAt(int index, int offset)
    {
        const int id = index < 0 ? -1 : idAt(index);
        outline->focusRow(id, offset);
        settle();
        QTextEdit* ed = editor(id);
        EXPECT_TRUE(ed && ed->hasFocus()) << "row " << index << " has no focus";
        return ed;
    }

    // Null when the focus is on something other than a text field, such as the outline itself
    // while a range of rows is selected.
    QTextEdit* focused() { return qobject_cast<QTextEdit*>(QApplication::focusWidget()); }

    // The focused row's item index (-1 the ghost row) and caret offset.
    std::pair<int, int> caret()
    {
        QTextEdit* f = focused();
        // Two results stand for no caret in a row: -2 when no text field has the focus, as during
        // a range, and -3 below when a text field outside the rows has it. Neither can be mistaken
        // for the ghost row's -1.
        if (!f) return {-2, -1};
        if (f == editor(-1)) return {-1, f->textCursor().position()};
        for (int i = 0; i < items().size(); ++i)
            if (editor(idAt(i)) == f) return {i, f->textCursor().position()};
        return {-3, -1};
    }

    // Sends the key to whatever has the focus, so the same call serves a row, the outline holding
    // a range and a button of the carry question. A test has to put the focus in place first.
    void key(int k, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        QWidget* target = QApplication::focusWidget();
        ASSERT_TRUE(target);
        QTest::keyClick(target, Qt::Key(k), m);
        settle();
    }

    // Each character goes as a key press of its own, so the typing rules see the text grow one
    // character at a time, as in real use. Posted work is run once, after the last one.
    void type(const QString& s)
    {
        QWidget* target = QApplication::focusWidget();
        ASSERT_TRUE(target);
        QTest::keyClicks(target, s);
        settle();
    }

    // Writes each item as one line: two spaces for each depth, then the mark, then the text. A
    // done to-do "b" at depth 1 reads "  [x] b". The note mark wins over done.
    QStringList texts()
    {
        QStringList out;
        for (const Item& it : items())
            out << QString("%1%2%3")
                       .arg(QString(it.depth * 2, ' '), it.note ? "- " : it.done ? "[x] " : "[ ] ", it.text);
        return out;
    }
};

TEST_F(OutlineTest, TypingWritesTheItemAndNotifiesAfterTheDelay)
{
    seed({{"buy"}});
    open();
    focusAt(0, 3);
    // Opening and focusing may have been counted already, so the count starts again here.
    notified = 0;
    type(" milk");
    EXPECT_EQ(items()[0].text, "buy milk");
    EXPECT_EQ(notified, 0);
    // The item was written at once, but the store's signal waits for a pause of 300 ms. The fake
    // clock passes it without real waiting.
    clock.advance(300);
    EXPECT_EQ(notified, 1);
    EXPECT_FALSE(outline->fresh());
    // Typing belongs to the undo of the field itself. fresh() being false says that the next
    // Ctrl+Z goes there rather than to the outline's history, which therefore has no entry.
    EXPECT_TRUE(outline->history().undo.isEmpty());
}

TEST_F(OutlineTest, GhostRowTypingCreatesATodoWithoutUndoEntry)
{
    seed({{"a"}, {"b", 1}});
    open();
    QTextEdit* ghost = focusAt(-1, 0);
    type("x");
    ASSERT_EQ(items().size(), 3);
    // The new item starts at depth 0 even though the row before it is at depth 1.
    EXPECT_EQ(items()[2].text, "x");
    EXPECT_EQ(items()[2].depth, 0);
    EXPECT_FALSE(items()[2].note);
    // The ghost's own editor becomes the editor of the new item, so the focus and the caret after
    // "x" stay where they are. A second, empty editor then takes over as the ghost row.
    EXPECT_EQ(editor(idAt(2)), ghost);
    EXPECT_TRUE(ghost->hasFocus());
    EXPECT_EQ(caret(), std::pair(2, 1));
    ASSERT_TRUE(editor(-1));
    EXPECT_NE(editor(-1), ghost);
    EXPECT_TRUE(editor(-1)->toPlainText().isEmpty());
    EXPECT_TRUE(outline->history().undo.isEmpty());
    // The rules apply from the second character on.
    type("y");
    EXPECT_EQ(items()[2].text, "xy");
}

TEST_F(OutlineTest, GhostRowDashThenSpaceLeavesAnEmptyNote)
{
    seed({});
    open();
    focusAt(-1, 0);
    // The dash alone makes a to-do with the text "-". The space completes the prefix "- ", which
    // turns the row into a note and is taken out of the text, leaving "" with the caret at 0.
    type("- ");
    ASSERT_EQ(items().size(), 1);
    EXPECT_TRUE(items()[0].note);
    EXPECT_EQ(items()[0].text, "");
    EXPECT_EQ(caret(), std::pair(0, 0));
}

TEST_F(OutlineTest, TabThenUndoRestoresRowsAndCaret)
{
    seed({{"a"}, {"b"}});
    open();
    focusAt(1, 1);
    // Allowed because the row above is as deep as this one. The history entry keeps the caret
    // along with the rows, so undo gives back depth 0 with the caret still at offset 1.
    key(Qt::Key_Tab);
    EXPECT_EQ(items()[1].depth, 1);
    EXPECT_EQ(caret(), std::pair(1, 1));
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(items()[1].depth, 0);
    EXPECT_EQ(caret(), std::pair(1, 1));
    key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(items()[1].depth, 1);
}

// ---- Enter and Backspace ----------------------------------------------------

struct KeyCase {
    const char* name;
    QList<Row> rows;
    int row;
    int offset;
    // Written in the format of texts(), so the strings check depth, kind and tick as well as the
    // text.
    QStringList after;
    std::pair<int, int> caret; // item index (-1 the ghost row) and offset
};

// Each case: the rows, the caret put at (row, offset), one key, then the rows
// and the caret after it.
void runKeyTable(OutlineTest& t, std::span<const KeyCase> cases, Qt::Key k)
{
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the rows of this case in place of what the last one left, and must come before
        // focusAt(), which turns the row index into an id of the new items.
        t.reseed(c.rows);
        t.focusAt(c.row, c.offset);
        t.key(k);
        EXPECT_EQ(t.texts(), c.after);
        EXPECT_EQ(t.caret(), c.caret);
    }
}

TEST_F(OutlineTest, EnterTable)
{
    // The new row's depth follows from the caret and the row below. At the end of "ab" with the
    // deeper "c" next, it becomes a child at depth 1, above "c". In the middle of "abcd" the tail
    // "cd" keeps depth 0, and "c" ends up under it. Enter in an empty nested row adds no row but
    // moves it left with what is under it: depths 2 and 3 become 1 and 2.
    const KeyCase cases[] = {
        {"end of a row with children starts a first child", {{"ab"}, {"c", 1}}, 0, 2,
         {"[ ] ab", "  [ ] ", "  [ ] c"}, {1, 0}},
        {"middle of a row with children makes a sibling", {{"abcd"}, {"c", 1}}, 0, 2,
         {"[ ] ab", "[ ] cd", "  [ ] c"}, {1, 0}},
        {"empty row at depth 2 outdents with its children", {{"a"}, {"b", 1}, {"", 2}, {"d", 3}}, 2, 0,
         {"[ ] a", "  [ ] b", "  [ ] ", "    [ ] d"}, {2, 0}},
        {"empty row at depth 0 makes a row below", {{""}, {"b"}}, 0, 0, {"[ ] ", "[ ] ", "[ ] b"}, {1, 0}},
        {"empty row at depth 0 before a deeper row makes a first child", {{""}, {"b", 1}}, 0, 0,
         {"[ ] ", "  [ ] ", "  [ ] b"}, {1, 0}},
        {"start of a row leaves an empty row above", {{"ab"}}, 0, 0, {"[ ] ", "[ ] ab"}, {1, 0}},
        {"a note splits into notes", {{"ab", 0, true}}, 0, 1, {"- a", "- b"}, {1, 0}},
    };
    runKeyTable(*this, cases, Qt::Key_Return);
}

TEST_F(OutlineTest, EnterIsOneUndoStepAndUndoPutsTheCaretInTheGhostRow)
{
    seed({{"abcd"}});
    open();
    focusAt(0, 2);
    key(Qt::Key_Return);
    ASSERT_EQ(texts(), QStringList({"[ ] ab", "[ ] cd"}));
    // The split changed a text, added a row and moved the focus into it. One Ctrl+Z has to take
    // back all three.
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(texts(), QStringList({"[ ] abcd"}));
    // The row that had the focus no longer exists.
    EXPECT_EQ(caret(), std::pair(-1, 0));
}

TEST_F(OutlineTest, BackspaceTable)
{
    // A first child moves left with its own children, so depths 1 and 2 become 0 and 1. A later
    // sibling is joined to the row before, with the caret at the join: "ab" and "cd" give offset
    // 2. The upper row keeps its tick in a merge. The strings "[ ] ab" "cd" have no comma between
    // them, so they form one row, "[ ] abcd".
    const KeyCase cases[] = {
        {"empty first row goes and the caret moves to the ghost row", {{""}, {"b"}}, 0, 0, {"[ ] b"}, {-1, 0}},
        {"empty row goes and the caret ends the row before", {{"ab"}, {""}}, 1, 0, {"[ ] ab"}, {0, 2}},
        {"first row at depth 0 leaves the key to the field", {{"ab"}, {"c"}}, 0, 0, {"[ ] ab", "[ ] c"}, {0, 0}},
        {"first child outdents", {{"a"}, {"bc", 1}, {"d", 2}}, 1, 0, {"[ ] a", "[ ] bc", "  [ ] d"}, {1, 0}},
        {"later sibling merges at the join", {{"ab"}, {"cd"}}, 1, 0, {"[ ] ab" "cd"}, {0, 2}},
        {"merge keeps the deeper rows in place", {{"a", 0, false, true}, {"b"}, {"c", 1}}, 1, 0,
         {"[x] ab", "  [ ] c"}, {0, 1}},
    };
    runKeyTable(*this, cases, Qt::Key_Backspace);
}

TEST_F(OutlineTest, BackspaceInsideTheTextEditsTheText)
{
    seed({{"ab"}, {"cd"}});
    open();
    focusAt(1, 1);
    // With the caret at offset 1 there is text to delete before it, so the key stays with the
    // field and "cd" becomes "d". Being an edit of text, it adds nothing to the outline's history.
    key(Qt::Key_Backspace);
    EXPECT_EQ(texts(), QStringList({"[ ] ab", "[ ] d"}));
    EXPECT_TRUE(outline->history().undo.isEmpty());
}

// ---- typing rules through the field ---------------------------------------

TEST_F(OutlineTest, TypedPrefixesSwitchTheKindAndPutTheCaretAtTheStart)
{
    struct Case {
        Row row;
        QString typed;
        QString after;
        int caret;
    };
    // A prefix that switches the kind is taken out of the text, so the caret ends at 0. One that
    // names the kind the row already has stays as plain text: a note with "- " typed before "milk"
    // holds the text "- milk", shown as "- - milk", with the caret at 2 after the typed
    // characters.
    const Case cases[] = {
        {{"milk"}, "- ", "- milk", 0},
        {{"milk", 0, true}, "[ ] ", "[ ] milk", 0},
        {{"milk", 0, true}, "[] ", "[ ] milk", 0},
        {{"milk", 0, true}, "- ", "- - milk", 2},
        {{"milk"}, "[ ] ", "[ ] [ ] milk", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        reseed({c.row});
        focusAt(0, 0);
        type(c.typed);
        EXPECT_EQ(texts(), QStringList({c.after}));
        EXPECT_EQ(caret(), std::pair(0, c.caret));
        // The rule rewrites the text in both places. If the field kept the prefix, the next
        // keystroke would write it back into the item.
        EXPECT_EQ(editor(idAt(0))->toPlainText(), items()[0].text);
    }
}

TEST_F(OutlineTest, NothingHappensWhileAnInputMethodComposes)
{
    seed({{"a"}, {"milk"}});
    open();
    QTextEdit* ed = focusAt(1, 0);
    // A preedit string is shown in the field but is not part of its document. The item must stay
    // as it is, and "- " must not yet count as a typed prefix.
    QInputMethodEvent pre("- ", {});
    QApplication::sendEvent(ed, &pre);
    settle();
    EXPECT_EQ(texts(), QStringList({"[ ] a", "[ ] milk"}));
    // Without a composition, Up would go to the row above and Backspace at offset 0 would merge
    // the rows. Here both keys leave the rows and the focus alone.
    key(Qt::Key_Up);
    key(Qt::Key_Backspace);
    EXPECT_EQ(texts(), QStringList({"[ ] a", "[ ] milk"}));
    EXPECT_TRUE(ed->hasFocus());
    // An event with a commit string and no preedit ends the composition. The committed "- " then
    // goes through the same rule as typed text and makes the row a note.
    QInputMethodEvent commit;
    commit.setCommitString("- ");
    QApplication::sendEvent(ed, &commit);
    settle();
    EXPECT_EQ(texts(), QStringList({"[ ] a", "- milk"}));
}

// ---- paste ------------------------------------------------------------------

TEST_F(OutlineTest, PasteTable)
{
    struct Case {
        const char* name;
        QList<Row> rows;
        int row; // -1 the ghost row
        int offset;
        QString clip;
        QStringList after;
        std::pair<int, int> caret;
        // Whether the paste adds an entry to the outline's history. A single line without a break
        // is an edit of text inside the field, so it adds none, nor does a paste that changes
        // nothing.
        bool entry;
    };
    // The line break decides: "abc" goes into the text at the caret, while "abc\n" becomes a row
    // of its own at the depth of the caret's row. The caret ends after the last pasted row's text.
    // In the ghost row the pasted indent gives the depths, so "  - e" is a note at depth 1 and the
    // caret lands at (3, 1).
    const Case cases[] = {
        {"a single line goes in at the caret", {{"1234"}}, 0, 2, "abc", {"[ ] 12abc34"}, {0, 5}, false},
        {"a line ending in a break becomes a row below", {{"a"}, {"b", 1}}, 1, 1, "abc\n",
         {"[ ] a", "  [ ] b", "  [ ] abc"}, {2, 3}, true},
        {"two lines replace an empty row", {{"a"}, {""}, {"c"}}, 1, 0, "x\ny",
         {"[ ] a", "[ ] x", "[ ] y", "[ ] c"}, {2, 1}, true},
        {"blank lines change nothing", {{"a"}}, 0, 1, "  \n\t\n", {"[ ] a"}, {0, 1}, false},
        {"rows into the ghost row go to the end at their own depths", {{"a", 0}, {"b", 1}}, -1, 0,
         "- [x] d\n  - e\n", {"[ ] a", "  [ ] b", "[x] d", "  - e"}, {3, 1}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reseed(c.rows);
        // Taken for each case because the outline and its history are shared by the whole table.
        const int before = int(outline->history().undo.size());
        focusAt(c.row, c.offset);
        QGuiApplication::clipboard()->setText(c.clip);
        key(Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(texts(), c.after);
        EXPECT_EQ(caret(), c.caret);
        EXPECT_EQ(outline->history().undo.size(), before + (c.entry ? 1 : 0));
    }
}

TEST_F(OutlineTest, UndoingAPasteOverARangeBringsBackTheRowsAndTheRange)
{
    seed({{"a"}, {"b", 1}, {"c", 1}, {"d"}});
    open();
    focusAt(1, 1);
    // Offset 1 is the end of "b", so one Shift+Down leaves the text and makes a range of rows 1
    // and 2.
    key(Qt::Key_Down, Qt::ShiftModifier);
    ASSERT_EQ(outline->selectedRange(), std::pair(1, 2));
    QGuiApplication::clipboard()->setText("x\n");
    key(Qt::Key_V, Qt::ControlModifier);
    // Both selected rows give way to one. It takes depth 1, where the range began, though the
    // pasted text had no indent.
    EXPECT_EQ(texts(), QStringList({"[ ] a", "  [ ] x", "[ ] d"}));
    EXPECT_FALSE(outline->selectedRange());
    EXPECT_EQ(caret(), std::pair(1, 1));
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(texts(), QStringList({"[ ] a", "  [ ] b", "  [ ] c", "[ ] d"}));
    // The entry remembers that a range was selected, so undo selects it again and gives the focus
    // to the outline, not to a row's field.
    EXPECT_EQ(outline->selectedRange(), std::pair(1, 2));
    EXPECT_TRUE(outline->hasFocus());
}

// ---- changes from elsewhere -------------------------------------------------

TEST_F(OutlineTest, AChangeFromElsewhereClampsTheCaretAndSparesAComposingRow)
{
    seed({{"hello"}, {"world"}});
    open();
    QTextEdit* first = focusAt(0, 5);
    const QWidget* firstRow = outline->rowWidget(idAt(0));
    // Changing the item and then calling store.changed() is how these tests play a change from
    // another device. The outline did not make the edit and learns of it from the store.
    items()[0].text = "hi";
    store.changed(WeekId::of(kDay));
    settle();
    EXPECT_EQ(first->toPlainText(), "hi");
    // The caret stood at 5, beyond the end of "hi", so it is cut down to 2. The row's widget stays
    // the same one, which keeps the focus in place.
    EXPECT_EQ(caret(), std::pair(0, 2));
    EXPECT_EQ(outline->rowWidget(idAt(0)), firstRow);

    QTextEdit* second = focusAt(1, 5);
    QInputMethodEvent pre("ab", {});
    QApplication::sendEvent(second, &pre);
    items()[1].text = "remote";
    store.changed(WeekId::of(kDay));
    settle();
    // The item already says "remote", but replacing the field's text now would break the
    // composition, so the field keeps "world" while it lasts.
    EXPECT_EQ(second->toPlainText(), "world");
    EXPECT_TRUE(second->hasFocus());
}

TEST_F(OutlineTest, ARemoteRowSurvivesUndo)
{
    seed({{"a"}, {"b"}});
    open();
    focusAt(1, 1);
    key(Qt::Key_Tab);
    ASSERT_EQ(items()[1].depth, 1);
    items().append(Item("from sync"));
    store.changed(WeekId::of(kDay));
    settle();
    // The entry made by Tab describes the day without the added row, and applying it would lose
    // that row. The history is emptied instead, so Ctrl+Z changes nothing and "b" stays at depth
    // 1.
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(texts(), QStringList({"[ ] a", "  [ ] b", "[ ] from sync"}));
    EXPECT_TRUE(outline->history().undo.isEmpty());
    // The static call acts on the day's outline from outside it. Its argument is false for undo
    // and true for redo, and it returns whether a step was made.
    EXPECT_FALSE(Outline::undo(false));
}

// ---- history ------------------------------------------------------------------

TEST_F(OutlineTest, AHundredAndOneEditsLeaveAHundredEntries)
{
    seed({{"a"}});
    open();
    focusAt(0, 1);
    // The first row can't be indented, so its depth stays 0, yet each Tab still records an entry.
    // With 101 of them the history stops at 100.
    for (int i = 0; i < 101; ++i) key(Qt::Key_Tab);
    EXPECT_EQ(outline->history().undo.size(), 100);
    EXPECT_EQ(items()[0].depth, 0);
}

TEST_F(OutlineTest, AnEditAfterUndoEmptiesRedo)
{
    seed({{"a"}, {"b"}});
    open();
    focusAt(1, 1);
    key(Qt::Key_Tab);
    key(Qt::Key_Z, Qt::ControlModifier);
    ASSERT_EQ(outline->history().redo.size(), 1);
    focusAt(1, 1);
    // A new edit starts from the undone state, which the waiting redo entry no longer follows.
    // That entry has to go, or redo would replay a change onto rows it was not made on.
    key(Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(items()[1].done);
    EXPECT_TRUE(outline->history().redo.isEmpty());
}

TEST_F(OutlineTest, TypingHandsCtrlZToTheFieldAndTheShellGetsNothing)
{
    seed({{"a"}, {"b"}});
    open();
    focusAt(1, 1);
    key(Qt::Key_Tab);
    type("c");
    EXPECT_FALSE(outline->fresh());
    key(Qt::Key_Z, Qt::ControlModifier);
    // Ctrl+Z took back the typed "c" and no more. The indent made by the earlier Tab is still
    // there.
    EXPECT_EQ(texts(), QStringList({"[ ] a", "  [ ] b"}));
    // The static call answers false too, so a caller outside the field can't undo the indent while
    // typing has the say.
    EXPECT_FALSE(Outline::undo(false));
}

TEST_F(OutlineTest, TheHistoryOutlivesTheOutlineUnlessTheDayChanged)
{
    seed({{"a"}, {"b"}});
    open();
    focusAt(1, 1);
    key(Qt::Key_Tab);
    // The history belongs to the day and not to the widget. The next outline of the same day finds
    // the entry from Tab and can undo and redo it.
    delete outline;
    outline = new Outline(store, kDay, &host);
    EXPECT_EQ(outline->history().undo.size(), 1);
    EXPECT_TRUE(Outline::undo(false));
    EXPECT_EQ(items()[1].depth, 0);
    EXPECT_TRUE(Outline::undo(true));

    delete outline;
    // Changed while no outline exists, so none could hear of it. The new outline finds that the
    // rows differ from what the history was left with and starts with an empty one.
    items()[0].text = "changed by the assistant";
    outline = new Outline(store, kDay, &host);
    EXPECT_TRUE(outline->history().undo.isEmpty());
    EXPECT_FALSE(Outline::undo(false));
}

// ---- keys and the range of rows ---------------------------------------------

TEST_F(OutlineTest, CtrlATwiceSelectsAllRows)
{
    seed({{"a"}, {"bc"}, {"d"}});
    open();
    QTextEdit* ed = focusAt(1, 1);
    key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_FALSE(outline->selectedRange());
    EXPECT_EQ(ed->textCursor().selectedText(), "bc");
    // The whole text is selected already, so the second press goes on to the rows. The field's own
    // selection must be dropped, or two selections would show at once.
    key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(outline->selectedRange(), std::pair(0, 2));
    EXPECT_TRUE(outline->hasFocus());
    EXPECT_FALSE(ed->textCursor().hasSelection());
}

TEST_F(OutlineTest, CtrlAInTheEmptyGhostRowSelectsAllRows)
{
    seed({{"a"}, {"b"}});
    open();
    focusAt(-1, 0);
    key(Qt::Key_A, Qt::ControlModifier);
    // There is no text to select in the empty ghost row, so the first press already takes the
    // rows. The range covers items 0 and 1 and leaves out the ghost row, which is no item.
    EXPECT_EQ(outline->selectedRange(), std::pair(0, 1));
}

TEST_F(OutlineTest, ShiftArrowsAtTheTextEdgesMakeAndMoveARange)
{
    seed({{"a"}, {"b"}, {"c"}, {"d"}});
    open();
    focusAt(1, 0);
    key(Qt::Key_Down, Qt::ShiftModifier); // inside the text: the field's own selection
    EXPECT_FALSE(outline->selectedRange());
    key(Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(outline->selectedRange(), std::pair(1, 2));
    key(Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(outline->selectedRange(), std::pair(1, 3));
    // The last item is the limit. A further press neither goes into the ghost row nor changes the
    // range.
    key(Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(outline->selectedRange(), std::pair(1, 3));
    // The anchor stays at row 1 while the other end moves from 3 to 2, 1 and 0. The range is given
    // with the smaller index first, so it reads (0, 1) after the ends have crossed.
    for (int i = 0; i < 3; ++i) key(Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(outline->selectedRange(), std::pair(0, 1));
    key(Qt::Key_Escape);
    EXPECT_FALSE(outline->selectedRange());
    // Escape puts the caret at the end of the row that was being moved, row 0, and not in the
    // anchor row.
    EXPECT_EQ(caret(), std::pair(0, 1));
}

TEST_F(OutlineTest, CtrlCCopiesTheRangeAsOutlineText)
{
    seed({{"a", 1}, {"b", 2, false, true}, {"c", 1, true}});
    // Added before open(), so the outline builds it with the other rows and needs no refresh. It
    // moves "a" to index 1.
    items().prepend(Item("top"));
    open();
    focusAt(1, 1);
    key(Qt::Key_Down, Qt::ShiftModifier);
    key(Qt::Key_Down, Qt::ShiftModifier);
    ASSERT_EQ(outline->selectedRange(), std::pair(1, 3));
    key(Qt::Key_C, Qt::ControlModifier);
    // Depths are counted from the shallowest row of the range. "a" and "c" at depth 1 are written
    // without an indent, and "b" at depth 2 gets two spaces. Each row ends in a line break.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "- [ ] a\n  - [x] b\n- c\n");
    EXPECT_EQ(items().size(), 4);
}

TEST_F(OutlineTest, RangeEdits)
{
    struct Case {
        const char* name;
        QList<Row> rows;
        std::pair<int, int> range; // anchor row, then Shift+Down count
        int key;
        Qt::KeyboardModifiers mods;
        QStringList after;
    };
    // A range moves as a whole or not at all: Tab needs a row above the first one that is deep
    // enough, and Shift+Tab needs every row to have a depth to lose. Ctrl+Enter ticks every to-do
    // while one is still open and unticks them when all are done. Notes are passed over.
    const Case cases[] = {
        {"Tab indents when the row above is as deep", {{"a"}, {"b"}, {"c"}}, {1, 1}, Qt::Key_Tab, {},
         {"[ ] a", "  [ ] b", "  [ ] c"}},
        {"Tab from the first row changes nothing", {{"a"}, {"b"}}, {0, 1}, Qt::Key_Tab, {}, {"[ ] a", "[ ] b"}},
        {"Shift+Tab with a row at depth 0 changes nothing", {{"a"}, {"b", 1}}, {0, 1}, Qt::Key_Backtab,
         Qt::ShiftModifier, {"[ ] a", "  [ ] b"}},
        {"Shift+Tab moves every row left", {{"a"}, {"b", 1}, {"c", 2}}, {1, 1}, Qt::Key_Backtab,
         Qt::ShiftModifier, {"[ ] a", "[ ] b", "  [ ] c"}},
        {"Ctrl+Enter ticks all when one is open", {{"a", 0, false, true}, {"b"}, {"n", 0, true}}, {0, 2},
         Qt::Key_Return, Qt::ControlModifier, {"[x] a", "[x] b", "- n"}},
        {"Ctrl+Enter unticks all when all are done", {{"a", 0, false, true}, {"b", 0, false, true}}, {0, 1},
         Qt::Key_Return, Qt::ControlModifier, {"[ ] a", "[ ] b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reseed(c.rows);
        const int before = int(outline->history().undo.size());
        QTextEdit* ed = focusAt(c.range.first, 0);
        // From the end of the text the first Shift+Down goes on to the rows instead of selecting
        // inside the field.
        ed->moveCursor(QTextCursor::End);
        // One press more than the count. In each case the range ends at the last row, where a
        // further press changes nothing.
        for (int i = 0; i < c.range.second + 1; ++i) key(Qt::Key_Down, Qt::ShiftModifier);
        ASSERT_TRUE(outline->selectedRange());
        key(c.key, c.mods);
        EXPECT_EQ(texts(), c.after);
        EXPECT_TRUE(outline->selectedRange());
        // One entry for each key, however many rows it changed, and one too for the cases whose
        // rows stay as they were.
        EXPECT_EQ(outline->history().undo.size(), before + 1);
        // The outline is used again by the next case, so the range is ended here.
        key(Qt::Key_Escape);
    }
}

TEST_F(OutlineTest, DeletingRowsMovesTheCaretAndUndoBringsBackTheRange)
{
    struct Case {
        const char* name;
        int from;
        int to;
        QStringList after;
        std::pair<int, int> caret;
    };
    // With rows 0 to 2 gone, the caret goes to the start of "dd", now row 0. With the last two
    // gone, it goes to the end of "bb", offset 2. With no row left, it goes to the ghost row. Undo
    // brings back the four rows and the same range.
    const Case cases[] = {
        {"from the first row: start of the next", 0, 2, {"[ ] dd"}, {0, 0}},
        {"the last rows: end of the row before", 2, 3, {"[ ] aa", "[ ] bb"}, {1, 2}},
        {"all rows: the ghost row", 0, 3, {}, {-1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reseed({{"aa"}, {"bb"}, {"cc"}, {"dd"}});
        QTextEdit* ed = focusAt(c.from, 2);
        ed->moveCursor(QTextCursor::End);
        for (int i = c.from; i < c.to; ++i) key(Qt::Key_Down, Qt::ShiftModifier);
        ASSERT_EQ(outline->selectedRange(), std::pair(c.from, c.to));
        key(Qt::Key_Backspace);
        EXPECT_EQ(texts(), c.after);
        EXPECT_EQ(caret(), c.caret);
        key(Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(items().size(), 4);
        EXPECT_EQ(outline->selectedRange(), std::pair(c.from, c.to));
        key(Qt::Key_Escape);
    }
}

TEST_F(OutlineTest, ArrowsMoveBetweenRowsKeepingTheOffset)
{
    seed({{"abcdef"}, {"ab"}});
    open();
    focusAt(0, 4);
    // There is no row above the first, so the caret keeps both its row and its offset.
    key(Qt::Key_Up);
    EXPECT_EQ(caret(), std::pair(0, 4));
    key(Qt::Key_Down);
    // Offset 4 is beyond the two characters of "ab", so the caret stops at 2.
    EXPECT_EQ(caret(), std::pair(1, 2));
    key(Qt::Key_Down);
    EXPECT_EQ(caret(), std::pair(-1, 0));
    // Going up from the ghost row lands at the end of the last row, not at the ghost's offset 0.
    // Backspace in the empty ghost row does the same below.
    key(Qt::Key_Up);
    EXPECT_EQ(caret(), std::pair(1, 2));
    focusAt(-1, 0);
    key(Qt::Key_Backspace);
    EXPECT_EQ(caret(), std::pair(1, 2));
}

TEST_F(OutlineTest, CtrlEnterTicksATodoAndLeavesANote)
{
    seed({{"a"}, {"n", 0, true}});
    open();
    focusAt(0, 0);
    key(Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(items()[0].done);
    focusAt(1, 0);
    key(Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(texts(), QStringList({"[x] a", "- n"}));
    // The one entry comes from the to-do. Ctrl+Enter on a note adds none, unlike a Tab that can't
    // indent.
    EXPECT_EQ(outline->history().undo.size(), 1);
}

TEST_F(OutlineTest, CtrlShiftArrowsMoveTheRowWithItsChildren)
{
    seed({{"a"}, {"b"}, {"c", 1}});
    open();
    focusAt(1, 1);
    // "c" is under "b" and goes with it, keeping its depth. The caret follows the moved row to
    // index 0 at the same offset.
    key(Qt::Key_Up, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(texts(), QStringList({"[ ] b", "  [ ] c", "[ ] a"}));
    EXPECT_EQ(caret(), std::pair(0, 1));
}

// ---- building ---------------------------------------------------------------

TEST_F(OutlineTest, ManyRowsAreBuiltInBatches)
{
    QList<Row> rows;
    for (int i = 0; i < 130; ++i) rows.append({QString("row %1").arg(i)});
    seed(rows);
    // The constructor builds the first 40 rows at once and leaves the rest to posted events. The
    // outline isn't shown and settle() isn't called, so the test can watch each batch arrive.
    outline = new Outline(store, kDay, &host);
    QList<int> seen{outline->builtRows()};
    EXPECT_FALSE(outline->ghostBuilt());
    while (!outline->ghostBuilt() && seen.size() < 10) {
        const int before = outline->builtRows();
        // Runs the event loop until the number of rows changes, then notes it. Both loops have a
        // limit, so a build that stalls fails the comparison below instead of hanging.
        for (int i = 0; i < 100 && outline->builtRows() == before; ++i) QApplication::processEvents();
        seen.append(outline->builtRows());
    }
    EXPECT_EQ(seen, QList<int>({40, 100, 130}));
    items().append(Item("late"));
    store.changed(WeekId::of(kDay));
    // Once the first build is over, a single added row is built within the call to
    // store.changed(), so no events have to run before this check.
    EXPECT_EQ(outline->builtRows(), 131);
    EXPECT_TRUE(outline->ghostBuilt());
}

TEST_F(OutlineTest, RowsSleepUntilHoveredOrTapped)
{
    seed({{"first row"}, {"second row"}});
    open();
    // A sleeping row is drawn without an editor of its own, which keeps long days cheap to build.
    // The ghost row has one from the start.
    EXPECT_FALSE(outline->rowEditor(idAt(0)));
    EXPECT_FALSE(outline->rowEditor(idAt(1)));
    EXPECT_TRUE(outline->rowEditor(-1));

    QWidget* row = outline->rowWidget(idAt(1));
    const QPoint inText(row->width() / 2, row->height() / 2);
    QTest::mouseMove(row, inText);
    settle();
    ASSERT_TRUE(outline->rowEditor(idAt(1)));
    // Hovering makes the editor but must not take the focus, or moving the pointer over the rows
    // would pull the caret away.
    EXPECT_FALSE(outline->rowEditor(idAt(1))->hasFocus());

    QWidget* first = outline->rowWidget(idAt(0));
    const int x = first->width() - 10; // far right of the text: the end
    QTest::mouseClick(first, Qt::LeftButton, {}, QPoint(x, first->height() / 2));
    settle();
    // One click both wakes the row and places the caret. Right of the text means its end, offset 9
    // in "first row".
    EXPECT_EQ(caret(), std::pair(0, 9));
}

TEST_F(OutlineTest, RowsAndChecksTellAssistiveToolsTheirState)
{
    seed({{"a", 0, false, true}, {"b"}});
    open();
    QWidget* row = outline->rowWidget(idAt(0));
    QAccessibleInterface* ri = QAccessible::queryAccessibleInterface(row);
    ASSERT_TRUE(ri);
    EXPECT_EQ(ri->role(), QAccessible::ListItem);
    EXPECT_EQ(ri->text(QAccessible::Name), "a");
    EXPECT_TRUE(ri->state().checked);
    EXPECT_FALSE(ri->state().selected);
    QAccessibleInterface* check = nullptr;
    // The check has no fixed place among the row's children, so it is looked up by its role.
    for (int i = 0; i < ri->childCount(); ++i)
        if (ri->child(i)->role() == QAccessible::CheckBox) check = ri->child(i);
    ASSERT_TRUE(check);
    EXPECT_TRUE(check->state().checked);

    focusAt(0, 1);
    key(Qt::Key_Down, Qt::ShiftModifier);
    // Both interfaces were fetched before the row woke and are read again here and below. Waking a
    // row may therefore not replace the row or its check.
    EXPECT_TRUE(ri->state().selected);
    key(Qt::Key_Escape);

    // Toggling through the accessibility interface has to reach the item itself and not just
    // change how the check looks.
    check->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    settle();
    EXPECT_FALSE(items()[0].done);
    EXPECT_FALSE(check->state().checked);
}

TEST_F(OutlineTest, ClickingTheCheckTicksAsOneUndoStep)
{
    seed({{"a"}});
    open();
    QWidget* row = outline->rowWidget(idAt(0));
    QWidget* check = nullptr;
    // Among the row's direct children the check is the one with the pointing hand cursor. Changing
    // that cursor, or nesting the check deeper, breaks this lookup.
    for (QWidget* w : row->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (w->cursor().shape() == Qt::PointingHandCursor) check = w;
    ASSERT_TRUE(check);
    QTest::mouseClick(check, Qt::LeftButton, {}, check->rect().center());
    settle();
    EXPECT_TRUE(items()[0].done);
    EXPECT_TRUE(Outline::undo(false));
    EXPECT_FALSE(items()[0].done);
}

TEST_F(OutlineTest, AWokenRowLooksAsItDidAsleep)
{
    seed({{"Plan the week and book the train for Thursday morning", 0}, {"a note", 1, true},
          {"done, and long enough to wrap over more than one line of the row at this width, as the test "
           "needs",
           1, false, true}});
    open();
    QList<QImage> sleeping;
    // All three pictures are taken before the first hover, because a row that has woken can no
    // longer show its sleeping look.
    for (int i = 0; i < 3; ++i) {
        ASSERT_FALSE(outline->rowEditor(idAt(i)));
        sleeping.append(outline->rowWidget(idAt(i))->grab().toImage());
    }
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        QWidget* row = outline->rowWidget(idAt(i));
        const QImage& asleep = sleeping[i];
        QTest::mouseMove(row, QPoint(row->width() / 2, row->height() / 2));
        settle();
        ASSERT_TRUE(outline->rowEditor(idAt(i)));
        const QImage awake = row->grab().toImage();
        ASSERT_EQ(asleep.size(), awake.size());
        // Counts the pixels that differ instead of stopping at the first one, so a failure tells
        // how far the two looks are apart. Hovering gives no focus, so no caret is drawn into the
        // second picture.
        int differ = 0;
        for (int y = 0; y < asleep.height(); ++y)
            for (int x = 0; x < asleep.width(); ++x)
                if (asleep.pixel(x, y) != awake.pixel(x, y)) ++differ;
        EXPECT_EQ(differ, 0);
    }
}

// A Latin interface names no CJK face among its fallbacks; a CJK character
// typed into a row still gets a real glyph from the system's fallback.
TEST_F(OutlineTest, CjkTypedInALatinInterfaceShowsRealGlyphs)
{
    ASSERT_TRUE(loadKitFonts());
    // A precondition of the test. In another language the interface's fonts could themselves name
    // a face for these characters.
    ASSERT_EQ(currentLanguage().code, "en");
    seed({{"buy "}});
    open();
    QTextEdit* ed = focusAt(0, 4);
    ASSERT_TRUE(ed);
    // As an input method hands over what was composed.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("牛奶"));
    QApplication::sendEvent(ed, &commit);
    type(QStringLiteral(" milk"));
    ASSERT_EQ(items()[0].text, QStringLiteral("buy 牛奶 milk"));
    const QTextBlock block = ed->document()->firstBlock();
    ed->document()->documentLayout()->blockBoundingRect(block); // lays the block out
    QTextLayout* layout = block.layout();
    ASSERT_TRUE(layout);
    // The glyph runs tell which face drew each stretch of text, which the text itself can't show.
    const QList<QGlyphRun> runs = layout->glyphRuns(0, int(block.text().size()));
    ASSERT_FALSE(runs.isEmpty());
    int glyphs = 0;
    bool cjkFace = false, kitFace = false;
    for (const QGlyphRun& run : runs) {
        for (quint32 g : run.glyphIndexes()) {
            // Glyph 0 is the one a font draws for a character it doesn't have.
            EXPECT_NE(g, 0u) << "a missing glyph in " << run.rawFont().familyName().toStdString();
            ++glyphs;
        }
        const QRawFont font = run.rawFont();
        // The code points of the two characters committed above. One face has to support both.
        if (font.supportsCharacter(QChar(0x725B)) && font.supportsCharacter(QChar(0x5976))) cjkFace = true;
        if (font.familyName() == QLatin1String(kFontFamily)) kitFace = true;
    }
    EXPECT_GT(glyphs, 0);
    EXPECT_TRUE(cjkFace) << "no face with the two characters drew them";
    EXPECT_TRUE(kitFace) << "the Latin letters left the kit's face";
}

TEST_F(OutlineTest, TheFocusedRowIsScrolledIntoViewWithAMargin)
{
    QList<Row> rows;
    for (int i = 0; i < 60; ++i) rows.append({QString("row %1").arg(i)});
    seed(rows);
    auto* lay = new QVBoxLayout(&host);
    auto* area = new QScrollArea;
    area->setWidgetResizable(true);
    outline = new Outline(store, kDay);
    area->setWidget(outline);
    lay->addWidget(area);
    host.resize(600, 300);
    host.show();
    QApplication::setActiveWindow(&host);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host, 120000));
    settle();
    // Row 40 can be focused only when it has been built, so the build must be over by now.
    ASSERT_TRUE(outline->ghostBuilt());
    focusAt(40, 0);
    QWidget* row = outline->rowWidget(idAt(40));
    const QRect inView(row->mapTo(area->viewport(), QPoint(0, 0)), row->size());
    EXPECT_GE(inView.top(), 0);
    EXPECT_LE(inView.bottom(), area->viewport()->height());
    // One step down and one back up return to row 40, and the 40 presses that follow end exactly
    // at row 0.
    key(Qt::Key_Down);
    key(Qt::Key_Up);
    for (int i = 0; i < 40; ++i) key(Qt::Key_Up);
    EXPECT_EQ(caret(), std::pair(0, 0));
    // Showing row 0 is not enough here, as the scroll bar has to reach its very start.
    EXPECT_EQ(area->verticalScrollBar()->value(), 0);
}

TEST_F(OutlineTest, TheGripStandsBesideTheCaretRowOrTheRange)
{
    seed({{"a"}, {"b"}, {"c"}});
    open();
    auto* grip = new QWidget;
    grip->setMinimumSize(10, 20);
    outline->setGrip(grip);
    EXPECT_FALSE(grip->isVisible());
    // QRect::bottom() is the last row of pixels inside the rectangle, one less than the true edge,
    // hence the 1 added before halving.
    auto middle = [&](int from, int to) {
        const QRect a = outline->rowWidget(idAt(from))->geometry();
        const QRect b = outline->rowWidget(idAt(to))->geometry();
        return (a.top() + b.bottom() + 1) / 2.0;
    };
    focusAt(1, 1);
    ASSERT_TRUE(grip->isVisible());
    EXPECT_EQ(grip->x(), 0);
    // QRect::center() rounds down for an even height, so half a pixel is added. The tolerance of 1
    // takes up what rounding remains.
    EXPECT_NEAR(grip->geometry().center().y() + 0.5, middle(1, 1), 1.0);
    key(Qt::Key_Down, Qt::ShiftModifier);
    ASSERT_TRUE(grip->isVisible());
    EXPECT_NEAR(grip->geometry().center().y() + 0.5, middle(1, 2), 1.0);
    // Without padding there is no room beside the rows for the grip, so it hides. The padding of
    // 26 brings the room back.
    outline->setPadding(0);
    EXPECT_FALSE(grip->isVisible());
    outline->setPadding(26);
    key(Qt::Key_Escape);
    EXPECT_TRUE(grip->isVisible());
    // With the focus outside the outline there is no caret row to stand beside.
    host.setFocus();
    settle();
    EXPECT_FALSE(grip->isVisible());
}

TEST_F(OutlineTest, ASelectedRangeIsOneUnbrokenBand)
{
    seed({{"a"}, {"b", 1, false, true}, {"c", 2, true}, {"d"}});
    open();
    focusAt(0, 1);
    key(Qt::Key_Down, Qt::ShiftModifier);
    key(Qt::Key_Down, Qt::ShiftModifier);
    ASSERT_EQ(outline->selectedRange(), std::pair(0, 2));
    // The whole outline is grabbed, not row by row, so a gap between two rows would show in the
    // picture.
    const QImage img = outline->grab().toImage();
    const QColor band = QColor::fromRgba(0xFFEDE7FF);
    const QRect first = outline->rowWidget(idAt(0))->geometry();
    const QRect last = outline->rowWidget(idAt(2))->geometry();
    const QRect after = outline->rowWidget(idAt(3))->geometry();
    // Down the rows' left inset and down their empty right half, across the
    // rows' own paddings, from below the rounded top to above the rounded
    // bottom.
    for (const int x : {first.left() + 3, first.left() + first.width() * 3 / 4}) {
        for (int y = first.top() + 12; y <= last.bottom() - 12; ++y)
            ASSERT_EQ(img.pixelColor(x, y), band) << "x " << x << " y " << y;
        EXPECT_NE(img.pixelColor(x, after.top() + after.height() / 2), band);
    }
    // The band spans the row box: its edges are the rows' edges.
    const int mid = first.top() + first.height() / 2;
    // left() and right() are both pixels inside the row, so the band has to colour them, while the
    // pixel before left() is already outside it.
    EXPECT_EQ(img.pixelColor(first.left(), mid), band);
    EXPECT_EQ(img.pixelColor(first.right(), mid), band);
    EXPECT_NE(img.pixelColor(first.left() - 1, mid), band);
}

TEST_F(OutlineTest, DeletingTheOutlineWithAFocusedRowLeavesTheHistoryForTheNextOne)
{
    seed({{"a"}, {"b"}});
    open();
    focusAt(1, 1);
    key(Qt::Key_Tab);
    // Gives the focus somewhere to go while the focused row is being destroyed, so the outline may
    // see a focus change in the middle of its own deletion.
    QWidget* next = new QTextEdit(&host); // where the focus may go
    next->show();
    delete outline;
    outline = nullptr;
    settle();
    // The history is kept, but with no outline of the day alive there is nothing to apply it to. A
    // new outline finds the entry again.
    EXPECT_FALSE(Outline::undo(false));
    Outline again(store, kDay);
    EXPECT_EQ(again.history().undo.size(), 1);
}

TEST_F(OutlineTest, TheDelayedNotificationAfterTypingKeepsCaretSelectionAndRow)
{
    seed({{"milk"}});
    open();
    QTextEdit* ed = focusAt(0, 4);
    type(" and eggs");
    key(Qt::Key_Left, Qt::ShiftModifier);
    key(Qt::Key_Left, Qt::ShiftModifier);
    notified = 0;
    clock.advance(300);
    settle();
    ASSERT_EQ(notified, 1);
    EXPECT_EQ(editor(idAt(0)), ed);
    EXPECT_TRUE(ed->hasFocus());
    // "milk and eggs" has 13 characters. Two steps left from its end put the caret at 11 with "gs"
    // selected, and the refresh that follows the notification must not set the text anew, which
    // would lose both.
    EXPECT_EQ(ed->textCursor().selectedText(), "gs");
    EXPECT_EQ(ed->textCursor().position(), 11);
}

// Layouts ask the outline's height at widths it is not shown at; a row
// whose text clearly fits such a width on one line answers without laying
// it out there. Each answer is the height an outline shown at that width
// lays out, for short rows and for rows that wrap.
TEST_F(OutlineTest, AHeightAskedAtAnyWidthIsTheOneLaidOutThere)
{
    seed({{"a"},
          {"Call the plumber about the kitchen tap"},
          {"Read the whole report on the new heating before Thursday and write down every question for the meeting"},
          {"Charts", 1}});
    open();
    // Holds the height at the width tried before. The widths go down, so each height has to be
    // larger than the last.
    int wider = 0;
    for (const int w : {900, 520, 330, 240, 170}) {
        SCOPED_TRACE(w);
        QWidget other;
        auto* fresh = new Outline(store, kDay, &other);
        fresh->resize(w, 10);
        other.show();
        settle();
        // The host has no layout that could change the width, so the rows are laid out at exactly
        // w. Another width would make the comparison below meaningless.
        ASSERT_EQ(fresh->width(), w);
        const int h = outline->heightForWidth(w);
        EXPECT_EQ(h, fresh->heightForWidth(w));
        // The long row wraps to more lines at each narrower width.
        EXPECT_GT(h, wider);
        wider = h;
    }
}

TEST_F(OutlineTest, HostsHearTheHeightChange)
{
    seed({{"a"}});
    open();
    int heard = 0;
    // Keeps the last height the signal gave, which is the one the host has to make room for.
    QObject::connect(outline, &Outline::heightChanged, &host, [&](int h) { heard = h; });
    const int before = outline->height();
    EXPECT_EQ(outline->heightForWidth(outline->width()), before);
    focusAt(0, 1);
    key(Qt::Key_Return);
    EXPECT_GT(heard, before);
    settle();
    EXPECT_EQ(outline->height(), heard);
}

} // namespace

namespace {

// Yesterday: an open to-do A, a done to-do X and under it an open to-do B.
struct CarryTest : OutlineTest {
    const QDate yesterday = kDay.addDays(-1);
    QList<Item>& before() { return store.day(yesterday).items; }
    void seedYesterday()
    {
        // "X" is done but has the open "B" under it, so it is needed as the parent of "B". "A" and
        // "B" are the rows still to do.
        before() = {Item("A"), Item("X", Item::Opts{.done = true}), Item("B", Item::Opts{.depth = 1})};
    }
    QStringList beforeTexts()
    {
        QStringList out;
        for (const Item& it : before()) out << QString("%1%2").arg(QString(it.depth * 2, ' '), it.text);
        return out;
    }
    void press(const QString& name)
    {
        QWidget* w = nullptr;
        // The button may sit in any window of the program, so all of them are searched by object
        // name. A hidden match is passed over. After the loop w may be null or hidden, and the
        // check below covers both.
        for (QWidget* top : QApplication::topLevelWidgets())
            if ((w = top->findChild<QWidget*>(name)) && w->isVisible()) break;
        ASSERT_TRUE(w && w->isVisible()) << name.toStdString();
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        settle();
    }
};

TEST_F(CarryTest, TheOfferNamesTheOpenTodosWithTheirParentsAndShowsOnlyOnEmptyDaysFromToday)
{
    seedYesterday();
    open();
    ASSERT_TRUE(outline->carryOffer());
    ASSERT_TRUE(outline->carryBox() && outline->carryBox()->isVisible());
    // The count is 3 because the done parent "X" comes along with the two open to-dos.
    EXPECT_EQ(outline->carryBox()->title(), l10n().outlineCarryTitle(3, weekdayDayMonthShort(yesterday)));
    EXPECT_EQ(outline->carryBox()->preview(), QString::fromUtf8("A \u00B7 X \u00B7 B"));
    // The rows start below the box.
    EXPECT_GE(outline->rowWidget(-1)->y(), outline->carryBox()->geometry().bottom() + 10);

    // A row makes it go; emptying the day again brings it back.
    focusAt(-1, 0);
    type("z");
    EXPECT_FALSE(outline->carryOffer());
    EXPECT_FALSE(outline->carryBox()->isVisible());
    // Emptied the way a change from elsewhere would do it, so the offer has to follow what the
    // store says and not just the outline's own edits.
    items().clear();
    store.changed(WeekId::of(kDay));
    settle();
    EXPECT_TRUE(outline->carryBox()->isVisible());
}

TEST_F(CarryTest, APastDayNeverOffersAndTomorrowOffersTodaysTodos)
{
    seedYesterday();
    // Moves today one day on before the outline is made, so kDay is in the past.
    clock.setLocal(QDateTime(kDay.addDays(1), QTime(9, 0)));
    open();
    EXPECT_FALSE(outline->carryOffer());
    Outline tomorrow(store, kDay.addDays(2));
    // Filled after the outline was made, so refresh() has to run before the offer can be seen.
    store.day(kDay.addDays(1)).items = {Item("today's")};
    tomorrow.refresh();
    ASSERT_TRUE(tomorrow.carryOffer());
    EXPECT_EQ(tomorrow.carryOffer()->day, kDay.addDays(1));
}

TEST_F(CarryTest, CopyFillsTheDayLeavesYesterdayAndOneUndoEmptiesIt)
{
    seedYesterday();
    open();
    press("carry over");
    press("carry copy");
    // "X" arrives as an open to-do although it is done yesterday, and "B" keeps its depth under
    // it. Yesterday's "X" stays done, as a copy leaves that day alone.
    EXPECT_EQ(texts(), QStringList({"[ ] A", "[ ] X", "  [ ] B"}));
    EXPECT_EQ(beforeTexts(), QStringList({"A", "X", "  B"}));
    EXPECT_TRUE(before()[1].done);
    EXPECT_EQ(caret(), std::pair(-1, 0));
    EXPECT_FALSE(outline->carryBox()->isVisible());
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(items().isEmpty());
    EXPECT_TRUE(outline->carryBox()->isVisible());
}

TEST_F(CarryTest, MoveTakesTheOpenTodosOffAndUndoAndRedoReplayIt)
{
    seedYesterday();
    open();
    // The ids are kept to check that undo brings back the same items and not new ones with equal
    // texts.
    const int a = before()[0].id;
    const int b = before()[2].id;
    press("carry over");
    press("carry move");
    EXPECT_EQ(texts(), QStringList({"[ ] A", "[ ] X", "  [ ] B"}));
    // A move takes away the open "A" and "B". The done "X" stays yesterday, though a copy of it
    // went along as the parent of "B".
    EXPECT_EQ(beforeTexts(), QStringList({"X"}));

    // The move changed two days, and one step has to put both back. Redo then changes both again.
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(items().isEmpty());
    EXPECT_EQ(beforeTexts(), QStringList({"A", "X", "  B"}));
    EXPECT_EQ(before()[0].id, a);
    EXPECT_EQ(before()[2].id, b);

    key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(texts(), QStringList({"[ ] A", "[ ] X", "  [ ] B"}));
    EXPECT_EQ(beforeTexts(), QStringList({"X"}));
}

TEST_F(CarryTest, TheOfferAndTheQuestionAnswerTheKeyboard)
{
    seedYesterday();
    open();
    QAccessibleInterface* box = QAccessible::queryAccessibleInterface(outline->carryBox());
    ASSERT_TRUE(box);
    EXPECT_EQ(box->role(), QAccessible::Grouping);
    EXPECT_EQ(box->text(QAccessible::Name), outline->carryBox()->title());
    EXPECT_EQ(box->text(QAccessible::Description), outline->carryBox()->preview());
    auto* over = outline->carryBox()->findChild<QWidget*>("carry over");
    ASSERT_TRUE(over);
    EXPECT_TRUE(over->focusPolicy() & Qt::TabFocus);
    over->setFocus(Qt::TabFocusReason);
    key(Qt::Key_Space);
    ASSERT_EQ(Overlay::openOver(&host).size(), 1);
    // The question opens on its first answer; Tab goes round the three.
    auto focusedName = [] { return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString(); };
    EXPECT_EQ(focusedName(), "carry move");
    key(Qt::Key_Tab);
    EXPECT_EQ(focusedName(), "carry copy");
    key(Qt::Key_Tab);
    EXPECT_EQ(focusedName(), "carry cancel");
    key(Qt::Key_Tab);
    EXPECT_EQ(focusedName(), "carry move");
    // From the first answer, the first step back wraps round to cancel and the second reaches
    // copy.
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(focusedName(), "carry copy");
    QAccessibleInterface* copy = QAccessible::queryAccessibleInterface(QApplication::focusWidget());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->role(), QAccessible::Button);
    EXPECT_EQ(copy->text(QAccessible::Name), l10n().outlineCarryCopy());
    key(Qt::Key_Return);
    EXPECT_TRUE(Overlay::openOver(&host).isEmpty());
    EXPECT_EQ(texts(), QStringList({"[ ] A", "[ ] X", "  [ ] B"}));
    EXPECT_EQ(beforeTexts(), QStringList({"A", "X", "  B"}));
}

TEST_F(CarryTest, CancelOrATapOutsideChangesNothingAndALateAnswerIsIgnored)
{
    seedYesterday();
    open();
    press("carry over");
    press("carry cancel");
    settle();
    EXPECT_TRUE(items().isEmpty());
    EXPECT_TRUE(Overlay::openOver(&host).isEmpty());

    press("carry over");
    ASSERT_EQ(Overlay::openOver(&host).size(), 1);
    // The click goes to the overlay itself, near its corner and away from the question.
    QTest::mouseClick(Overlay::openOver(&host).first(), Qt::LeftButton, {}, QPoint(3, 3));
    settle();
    EXPECT_TRUE(items().isEmpty());
    EXPECT_EQ(beforeTexts(), QStringList({"A", "X", "  B"}));

    // The day got a row while the question was open.
    press("carry over");
    // The store isn't told, so the question stays open. The outline has to look at the day again
    // when the answer comes, and since it is no longer empty nothing is moved.
    items().append(Item("from sync"));
    press("carry move");
    EXPECT_EQ(texts(), QStringList({"[ ] from sync"}));
    EXPECT_EQ(beforeTexts(), QStringList({"A", "X", "  B"}));
}

} // namespace

namespace {

struct GripTest : OutlineTest {
    QWidget* grip() { return outline->grip(); }
    QPoint gripAt() { return grip()->mapToGlobal(grip()->rect().center()); }
    void mouse(QEvent::Type type, QPoint global, Qt::MouseButtons buttons)
    {
        // The grip moves along with the rows during a drag, so a fixed point in its own
        // coordinates would drift. Tests give global points, and each is mapped into the grip as
        // it stands at that moment.
        QMouseEvent e(type, grip()->mapFromGlobal(QPointF(global)), QPointF(global), Qt::LeftButton, buttons,
                      Qt::NoModifier);
        QApplication::sendEvent(grip(), &e);
        settle();
    }
    // As Qt does before it delivers a real press: the widget under the
    // pointer that takes focus on a click, or its nearest such ancestor,
    // gets the focus first.
    void pressGrip()
    {
        QWidget* w = grip();
        while (w && !(w->focusPolicy() & Qt::ClickFocus)) w = w->parentWidget();
        if (w) w->setFocus(Qt::MouseFocusReason);
        mouse(QEvent::MouseButtonPress, gripAt(), Qt::LeftButton);
    }
    // The global point of the press. moveBy() and release() measure from here and not from the
    // last move, so a test sets it before pressing, while the grip is visible.
    QPoint start;
    void moveBy(QPoint d) { mouse(QEvent::MouseMove, start + d, Qt::LeftButton); }
    void release(QPoint d) { mouse(QEvent::MouseButtonRelease, start + d, Qt::NoButton); }
};

TEST_F(GripTest, PressingWithoutADragSelectsTheCaretRowThenGivesTheCaretBack)
{
    seed({{"alpha"}, {"beta"}});
    open();
    focusAt(1, 2);
    ASSERT_TRUE(grip()->isVisible());
    start = gripAt();
    pressGrip();
    // The press selects the caret row in case a drag follows. A release without a drag undoes that
    // and gives back row 1, offset 2, with nothing recorded.
    EXPECT_EQ(outline->selectedRange(), std::pair(1, 1));
    release({});
    EXPECT_FALSE(outline->selectedRange());
    EXPECT_EQ(caret(), std::pair(1, 2));
    EXPECT_TRUE(outline->history().undo.isEmpty());
}

TEST_F(GripTest, AssistiveToolsHearANamedGripInTheCurrentLanguage)
{
    seed({{"alpha"}});
    open();
    focusAt(0, 0);
    ASSERT_TRUE(grip()->isVisible());
    QAccessibleInterface* g = QAccessible::queryAccessibleInterface(grip());
    ASSERT_TRUE(g);
    EXPECT_EQ(g->role(), QAccessible::Grip);
    EXPECT_EQ(g->text(QAccessible::Name), "Drag to move rows");
    ASSERT_TRUE(useLanguage(resolveLanguage(QStringLiteral("de"))));
    // The same interface object is asked again, so the name has to be looked up at each question
    // and not stored when the grip is made.
    EXPECT_EQ(g->text(QAccessible::Name), l10n().outlineGrip());
    EXPECT_NE(g->text(QAccessible::Name), "Drag to move rows");
    // The language belongs to the whole program. Other tests run in the same process and expect
    // English.
    useLanguage(englishLanguage());
    QAccessibleInterface* rows = QAccessible::queryAccessibleInterface(outline);
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->role(), QAccessible::List);
}

TEST_F(GripTest, DraggingATodoMovesItsChildrenAsOneUndoStep)
{
    seed({{"x"}, {"parent"}, {"c1", 1}, {"c2", 1}, {"y"}, {"z"}});
    open();
    focusAt(1, 3);
    start = gripAt();
    const int below = outline->rowWidget(idAt(4))->height();
    pressGrip();
    const int before = notified;
    // One pixel is enough to start the drag, which lift() then reports. The order of the rows
    // hasn't changed yet.
    moveBy({0, 1});
    ASSERT_TRUE(outline->lift());
    // The lifted rows change places with the row below once they have covered more than half its
    // height. "y" goes above "parent", and both children come along.
    moveBy({0, below / 2 + 2});
    EXPECT_EQ(texts(), QStringList({"[ ] x", "[ ] y", "[ ] parent", "  [ ] c1", "  [ ] c2", "[ ] z"}));
    EXPECT_EQ(notified, before) << "the store hears of a drag only at the drop";
    // Ctrl+Z during the drag does nothing.
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(texts(), QStringList({"[ ] x", "[ ] y", "[ ] parent", "  [ ] c1", "  [ ] c2", "[ ] z"}));
    release({0, below / 2 + 2});
    EXPECT_FALSE(outline->lift());
    EXPECT_GT(notified, before);
    // The caret row is now at index 2, and the offset 3 from before the press is kept.
    EXPECT_EQ(caret(), std::pair(2, 3));
    ASSERT_EQ(outline->history().undo.size(), 1);
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(texts(), QStringList({"[ ] x", "[ ] parent", "  [ ] c1", "  [ ] c2", "[ ] y", "[ ] z"}));
}

TEST_F(GripTest, HorizontalTravelIndentsFromHalfAStepAndMovingBackRecordsNothing)
{
    seed({{"x"}, {"parent"}, {"c1", 1}});
    open();
    focusAt(1, 0);
    start = gripAt();
    pressGrip();
    // 16 pixels to the right are too few and 17 are enough, so the limit lies between them. The
    // child moves right along with its parent.
    moveBy({16, 0});
    EXPECT_EQ(texts(), QStringList({"[ ] x", "[ ] parent", "  [ ] c1"}));
    moveBy({17, 0});
    EXPECT_EQ(texts(), QStringList({"[ ] x", "  [ ] parent", "    [ ] c1"}));
    // Back at the start the indent is gone again, since the depth follows the distance from the
    // press. The release then finds nothing changed, so it neither records an entry nor tells the
    // store.
    moveBy({0, 0});
    EXPECT_EQ(texts(), QStringList({"[ ] x", "[ ] parent", "  [ ] c1"}));
    const int before = notified;
    release({0, 0});
    EXPECT_TRUE(outline->history().undo.isEmpty());
    EXPECT_EQ(notified, before);
    EXPECT_EQ(caret(), std::pair(1, 0));
}

TEST_F(GripTest, ADayChangedElsewhereStopsTheRowsFollowing)
{
    seed({{"a"}, {"b"}, {"c"}});
    open();
    focusAt(0, 0);
    start = gripAt();
    pressGrip();
    moveBy({0, 2});
    // Added without a call to store.changed(), so the drag has to notice by itself that the day is
    // no longer the one it began with. Moving rows from the old list would lose this one.
    items().append(Item("remote"));
    const int h = outline->rowWidget(idAt(1))->height();
    // Far enough to carry "a" past "b" if the drag were still in force.
    moveBy({0, h * 2});
    EXPECT_EQ(texts(), QStringList({"[ ] a", "[ ] b", "[ ] c", "[ ] remote"}));
    release({0, h * 2});
    EXPECT_TRUE(outline->history().undo.isEmpty());
}

} // namespace

namespace {

TEST_F(GripTest, AnOutlineClosedDuringADragKeepsTheDropAndTellsTheStore)
{
    seed({{"a"}, {"b"}, {"c"}});
    open();
    focusAt(0, 0);
    start = gripAt();
    pressGrip();
    const int h = outline->rowWidget(idAt(1))->height();
    moveBy({0, h + 2});
    ASSERT_EQ(texts(), QStringList({"[ ] b", "[ ] a", "[ ] c"}));
    const int before = notified;
    delete outline;
    outline = nullptr;
    // The rows are in their new order already, but the signal is put off until the events run in
    // settle(). A listener called from the destructor could reach widgets that are half gone.
    EXPECT_EQ(notified, before) << "not while the page around it may be going";
    settle();
    EXPECT_GT(notified, before);
    EXPECT_EQ(texts(), QStringList({"[ ] b", "[ ] a", "[ ] c"}));
    // The next outline of the day undoes the drop.
    auto* again = new Outline(store, kDay);
    host.layout()->addWidget(again);
    outline = again;
    settle();
    // The drop was recorded when the outline was deleted, so it is an undo step like any finished
    // drag.
    EXPECT_TRUE(outline->undoStep(false));
    EXPECT_EQ(texts(), QStringList({"[ ] a", "[ ] b", "[ ] c"}));
}

// Mouse drags over the rows, sent to the widget under the pointer as Qt
// does, the one pressed keeping the pointer.
struct DragSelectTest : OutlineTest {
    // The widget that took the press. It gets all later moves and the release, even when the
    // pointer is over another row, so the outline has to work out the row from the global point.
    QWidget* pressed = nullptr;
    void send(QWidget* w, QEvent::Type type, QPoint global, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        QMouseEvent e(type, w->mapFromGlobal(QPointF(global)), QPointF(global), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
        settle();
    }
    // A point in row index's text (-1 the ghost row) at x, in global coordinates.
    QPoint inRow(int index, int x = 4)
    {
        const int id = index < 0 ? -1 : idAt(index);
        // An awake row is measured from its editor, so x counts from the start of the text field.
        // A sleeping one has none, and x counts from 80 pixels into the row.
        if (QWidget* ed = editor(id)) return ed->mapToGlobal(QPoint(x, ed->height() / 2));
        QWidget* row = outline->rowWidget(id);
        return row->mapToGlobal(QPoint(80 + x, row->height() / 2));
    }
    void press(int index, Qt::MouseButton button = Qt::LeftButton)
    {
        outline->focusRow(idAt(index), 0);
        settle();
        // The row is focused first so that it has an editor. A QTextEdit gets its mouse events
        // through its viewport, so the press has to go there.
        pressed = static_cast<QTextEdit*>(editor(idAt(index)))->viewport();
        send(pressed, QEvent::MouseButtonPress, inRow(index), button, button);
    }
    void moveTo(QPoint global, Qt::MouseButtons buttons = Qt::LeftButton)
    {
        send(pressed, QEvent::MouseMove, global, Qt::NoButton, buttons);
    }
    void release(QPoint global, Qt::MouseButton button = Qt::LeftButton)
    {
        send(pressed, QEvent::MouseButtonRelease, global, button, Qt::NoButton);
    }
};

TEST_F(DragSelectTest, InsideARowSelectsTextOntoTheNextRowSelectsBothRows)
{
    seed({{"alpha"}, {"beta"}, {"gamma"}});
    open();
    press(0);
    moveTo(inRow(0, 30));
    EXPECT_FALSE(outline->selectedRange());
    EXPECT_TRUE(editor(idAt(0))->textCursor().hasSelection());

    moveTo(inRow(1, 10));
    EXPECT_EQ(outline->selectedRange(), std::pair(0, 1));
    EXPECT_TRUE(outline->hasFocus());
    // As long as the pointer stayed in the row, the field selected text. Once it reaches the next
    // row the outline takes over, and the text selection must not remain under the range.
    EXPECT_FALSE(editor(idAt(0))->textCursor().hasSelection());
    EXPECT_FALSE(outline->grip()->isVisible()) << "no grip while rows are being selected";
    release(inRow(1, 10));
    EXPECT_EQ(outline->selectedRange(), std::pair(0, 1));
    EXPECT_TRUE(outline->hasFocus());
    EXPECT_TRUE(outline->grip()->isVisible());
}

TEST_F(DragSelectTest, BeyondTheRowsTheRangeStopsAtTheFirstOrLastRow)
{
    seed({{"alpha"}, {"beta"}, {"gamma"}});
    open();
    press(1);
    moveTo(inRow(-1, 10) + QPoint(0, 200));
    // Far below the ghost row the range still ends at the last item, row 2. The anchor stays at
    // row 1, so a move above the outline turns the range into (0, 1).
    EXPECT_EQ(outline->selectedRange(), std::pair(1, 2));
    moveTo(outline->mapToGlobal(QPoint(40, -100)));
    EXPECT_EQ(outline->selectedRange(), std::pair(0, 1));
    release(outline->mapToGlobal(QPoint(40, -100)));
    EXPECT_EQ(outline->selectedRange(), std::pair(0, 1));
}

TEST_F(DragSelectTest, TheSecondaryButtonSelectsNoRows)
{
    seed({{"alpha"}, {"beta"}});
    open();
    press(0, Qt::RightButton);
    moveTo(inRow(1, 10), Qt::RightButton);
    release(inRow(1, 10), Qt::RightButton);
    EXPECT_FALSE(outline->selectedRange());
}

} // namespace

namespace {

// One touch screen for the whole program, as QTest means it to be used: a
// device made per test stays registered and is never freed.
QPointingDevice* touchScreen()
{
    static QPointingDevice* const screen = QTest::createTouchDevice();
    return screen;
}

struct TouchTest : OutlineTest {
    QPointingDevice* finger = touchScreen();
    // A point on row index's text, in the host's coordinates.
    QPoint onRow(int index, int dx = 0)
    {
        QWidget* row = outline->rowWidget(idAt(index));
        return row->mapTo(&host, QPoint(90 + dx, row->height() / 2));
    }
    void down(QPoint p)
    {
        // The temporary sequence sends its event when it is destroyed at the end of this
        // statement, so settle() runs after the delivery. The touch id 0 ties press, move and
        // release to one finger.
        QTest::touchEvent(&host, finger).press(0, p, &host);
        settle();
    }
    void to(QPoint p)
    {
        QTest::touchEvent(&host, finger).move(0, p, &host);
        settle();
    }
    void up(QPoint p)
    {
        QTest::touchEvent(&host, finger).release(0, p, &host);
        settle();
    }
    void hold(int ms)
    {
        // The hold is timed by the fake clock, so no real time passes.
        clock.advance(ms);
        settle();
    }
    QWidget* menuButton(const char* name)
    {
        QWidget* menu = outline->rowMenu();
        // Null when no menu is open, or when it has no button of that name.
        return menu ? menu->findChild<QWidget*>(QLatin1String(name)) : nullptr;
    }
};

TEST_F(TouchTest, AHoldSelectsTheRowMovingExtendsAndLiftingOpensTheMenu)
{
    seed({{"a"}, {"b", 1}, {"c", 2}, {"d", 2}});
    open();
    down(onRow(1));
    hold(399);
    EXPECT_FALSE(outline->selectedRange());
    // 399 ms were too short, and these 51 bring the total to 450. The menu waits until the finger
    // lifts, since a move can still extend the range.
    hold(51);
    EXPECT_EQ(outline->selectedRange(), std::pair(1, 1));
    EXPECT_FALSE(outline->rowMenu());
    to(onRow(3));
    EXPECT_EQ(outline->selectedRange(), std::pair(1, 3));
    up(onRow(3));
    ASSERT_TRUE(outline->rowMenu());
    EXPECT_LT(outline->rowMenu()->mapTo(&host, QPoint(0, outline->rowMenu()->height())).y(),
              outline->rowWidget(idAt(1))->mapTo(&host, QPoint(0, 0)).y() + 6)
        << "the menu stands above the range";

    QTest::mouseClick(menuButton("row menu copy"), Qt::LeftButton);
    settle();
    // Depths are counted from "b", so "c" and "d" at depth 2 get one step. Unlike Ctrl+C on a
    // range, the menu puts no line break after the last row.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString("- [ ] b\n  - [ ] c\n  - [ ] d"));
    EXPECT_FALSE(outline->selectedRange());
    EXPECT_FALSE(outline->rowMenu());
}

TEST_F(TouchTest, DeleteFromTheMenuIsOneUndoStepThatBringsBackTheRange)
{
    seed({{"a"}, {"b"}, {"c"}});
    open();
    down(onRow(1));
    hold(450);
    up(onRow(1));
    ASSERT_TRUE(menuButton("row menu delete"));
    QTest::mouseClick(menuButton("row menu delete"), Qt::LeftButton);
    settle();
    EXPECT_EQ(texts(), QStringList({"[ ] a", "[ ] c"}));
    EXPECT_FALSE(outline->rowMenu());
    EXPECT_TRUE(Outline::undo(false));
    settle();
    EXPECT_EQ(texts(), QStringList({"[ ] a", "[ ] b", "[ ] c"}));
    // As with the keyboard, the undo step holds the range, so the row comes back selected.
    EXPECT_EQ(outline->selectedRange(), std::pair(1, 1));
}

TEST_F(TouchTest, APressOutsideTheMenuUnselectsAndAFingerWithoutAHoldSelectsNothing)
{
    seed({{"a"}, {"b"}, {"c"}});
    open();
    down(onRow(0));
    hold(450);
    up(onRow(0));
    ASSERT_TRUE(outline->rowMenu());
    // Near the bottom edge of the window, in the stretch below the outline.
    QTest::mouseClick(&host, Qt::LeftButton, {}, QPoint(5, host.height() - 5));
    settle();
    EXPECT_FALSE(outline->selectedRange());
    EXPECT_FALSE(outline->rowMenu());

    down(onRow(0));
    // Moving 30 pixels down before the hold time is up makes this an ordinary drag of the finger.
    // Neither crossing other rows nor the time that passes afterwards may select anything.
    to(onRow(0) + QPoint(0, 30));
    to(onRow(2));
    up(onRow(2));
    hold(500);
    EXPECT_FALSE(outline->selectedRange());
}

TEST_F(TouchTest, SwipingRightIndentsTheSubtreeAndTheFirstRowResists)
{
    seed({{"a"}, {"b"}, {"c", 1}, {"d"}});
    open();
    // Past the slop the row follows the finger.
    down(onRow(1));
    to(onRow(1, 20));
    to(onRow(1, 45));
    // The shift counts from the point where the slop was passed: 45 less 20 gives 25. At 60 it is
    // 40, enough for the release to indent the row and its child.
    EXPECT_DOUBLE_EQ(outline->swipeShift(1), 25);
    EXPECT_FALSE(outline->grip()->isVisible());
    to(onRow(1, 60));
    up(onRow(1, 60));
    EXPECT_EQ(texts(), QStringList({"[ ] a", "  [ ] b", "    [ ] c", "[ ] d"}));
    EXPECT_EQ(outline->history().undo.size(), 1);

    // The first row cannot be indented: it moves a quarter, at most 12.
    down(onRow(0));
    to(onRow(0, 20));
    to(onRow(0, 50));
    // The finger went 30 beyond the slop, and a quarter of that is 7.5. At 120 a quarter of 100
    // would be 25, which is cut to 12.
    EXPECT_DOUBLE_EQ(outline->swipeShift(0), 7.5);
    to(onRow(0, 120));
    EXPECT_DOUBLE_EQ(outline->swipeShift(0), 12);
    to(onRow(0, 40));
    up(onRow(0, 40));
    EXPECT_EQ(outline->history().undo.size(), 1) << "nothing is recorded below 40";
    EXPECT_EQ(texts(), QStringList({"[ ] a", "  [ ] b", "    [ ] c", "[ ] d"}));

    // Swiping left outdents.
    down(onRow(1, 60));
    to(onRow(1, 40));
    // From 40 to 0 the row goes 40 to the left, enough to outdent it and its child.
    to(onRow(1, 0));
    up(onRow(1, 0));
    EXPECT_EQ(texts(), QStringList({"[ ] a", "[ ] b", "  [ ] c", "[ ] d"}));
}

} // namespace

namespace {

TEST_F(TouchTest, TheRowMenuGoesWithItsOutline)
{
    seed({{"a"}, {"b"}});
    open();
    down(onRow(0));
    hold(450);
    up(onRow(0));
    // A QPointer turns null when its widget is deleted, so it can still be checked after the
    // outline is gone.
    QPointer<QWidget> menu = outline->rowMenu();
    ASSERT_TRUE(menu);
    delete outline;
    outline = nullptr;
    settle();
    EXPECT_FALSE(menu);
}

} // namespace

namespace {

struct ScrolledTouchTest : TouchTest {
    QScrollArea* area = nullptr;

    void openScrolled(int rows)
    {
        QList<Row> list;
        for (int i = 0; i < rows; ++i) list.append({QString("row %1").arg(i)});
        seed(list);
        auto* lay = new QVBoxLayout(&host);
        area = new QScrollArea;
        // Lets the outline take the width of the viewport, so long rows wrap and the page scrolls
        // up and down.
        area->setWidgetResizable(true);
        outline = new Outline(store, kDay);
        area->setWidget(outline);
        lay->addWidget(area);
        host.resize(600, 320);
        host.show();
        QApplication::setActiveWindow(&host);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
        settle();
    }
    void scrollTo(int y)
    {
        area->verticalScrollBar()->setValue(y);
        settle();
    }
    // Measured in the host's coordinates, like onRow(), so menu and rows can be compared while the
    // area scrolls. A menu has to be open.
    int menuTop() { return outline->rowMenu()->mapTo(&host, QPoint(0, 0)).y(); }
};

TEST_F(ScrolledTouchTest, TheRowMenuStaysWithItsRowsWhenThePageScrolls)
{
    openScrolled(30);
    down(onRow(4));
    hold(450);
    up(onRow(4));
    ASSERT_TRUE(outline->rowMenu() && outline->rowMenu()->isVisible());
    const int rowTop = outline->rowWidget(idAt(4))->mapTo(&host, QPoint(0, 0)).y();
    const int top = menuTop();
    EXPECT_LT(top, rowTop);

    scrollTo(40);
    // The menu goes up by the 40 pixels that the rows went, keeping its distance to them.
    EXPECT_EQ(menuTop(), top - 40);
    EXPECT_EQ(outline->rowWidget(idAt(4))->mapTo(&host, QPoint(0, 0)).y(), rowTop - 40);

    // Out of sight it stands aside, still open, and comes back with the rows.
    scrollTo(area->verticalScrollBar()->maximum());
    ASSERT_TRUE(outline->rowMenu());
    // Hidden but not closed. The range stays selected, and scrolling back has to show the same
    // menu at the same height.
    EXPECT_FALSE(outline->rowMenu()->isVisible());
    EXPECT_EQ(outline->selectedRange(), std::pair(4, 4));
    scrollTo(0);
    ASSERT_TRUE(outline->rowMenu());
    EXPECT_TRUE(outline->rowMenu()->isVisible());
    EXPECT_EQ(menuTop(), top);

    // A new layout of the rows moves it too: a row above grows a line.
    items()[0].text = QString("a long row ").repeated(6);
    store.changed(WeekId::of(kDay));
    settle();
    const int grown = outline->rowWidget(idAt(4))->mapTo(&host, QPoint(0, 0)).y() - rowTop;
    EXPECT_GT(grown, 0);
    ASSERT_TRUE(outline->rowMenu()->isVisible());
    EXPECT_EQ(menuTop(), top + grown);
}

TEST_F(TouchTest, TheRowMenuIsAToolBarOfTwoNamedButtons)
{
    seed({{"a"}, {"b"}});
    open();
    down(onRow(1));
    hold(450);
    up(onRow(1));
    ASSERT_TRUE(outline->rowMenu());
    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(outline->rowMenu());
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->role(), QAccessible::ToolBar);
    QStringList names;
    for (int i = 0; i < bar->childCount(); ++i) {
        EXPECT_EQ(bar->child(i)->role(), QAccessible::Button);
        names << bar->child(i)->text(QAccessible::Name);
    }
    // The children come in reading order, copy before delete. The copy button shares its wording
    // with the carry question.
    EXPECT_EQ(names, QStringList({l10n().outlineCarryCopy(), l10n().outlineDelete()}));
}

} // namespace
