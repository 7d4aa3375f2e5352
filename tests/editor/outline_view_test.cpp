#include "editor/outline_view.h"

#include "base/clock.h"
#include "store/store.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace kirro;

namespace {

const QDate kDay(2026, 3, 10);

struct Row {
    QString text;
    int depth = 0;
    bool note = false;
    bool done = false;
};

struct OutlineTest : testing::Test {
    FakeClock clock;
    Store store{QString()};
    QWidget host;
    Outline* outline = nullptr;
    int notified = 0;

    void SetUp() override
    {
        clock.setLocal(QDateTime(kDay, QTime(9, 0)));
        QObject::connect(&store, &Store::notified, &host, [this] { ++notified; });
    }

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
        lay->addStretch();
        host.resize(700, 600);
        host.show();
        QApplication::setActiveWindow(&host);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
        settle();
    }

    // Runs the posted work of the turn (row batches, deferred deletions).
    static void settle()
    {
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QList<Item>& items() { return store.day(kDay).items; }
    int idAt(int i) { return items()[i].id; }

    QTextEdit* editor(int id) { return qobject_cast<QTextEdit*>(outline->rowEditor(id)); }

    QTextEdit* focusAt(int index, int offset)
    {
        const int id = index < 0 ? -1 : idAt(index);
        outline->focusRow(id, offset);
        settle();
        QTextEdit* ed = editor(id);
        EXPECT_TRUE(ed && ed->hasFocus()) << "row " << index << " has no focus";
        return ed;
    }

    QTextEdit* focused() { return qobject_cast<QTextEdit*>(QApplication::focusWidget()); }

    // The focused row's item index (-1 the ghost row) and caret offset.
    std::pair<int, int> caret()
    {
        QTextEdit* f = focused();
        if (!f) return {-2, -1};
        if (f == editor(-1)) return {-1, f->textCursor().position()};
        for (int i = 0; i < items().size(); ++i)
            if (editor(idAt(i)) == f) return {i, f->textCursor().position()};
        return {-3, -1};
    }

    void key(int k, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        QWidget* target = QApplication::focusWidget();
        ASSERT_TRUE(target);
        QTest::keyClick(target, Qt::Key(k), m);
        settle();
    }

    void type(const QString& s)
    {
        QWidget* target = QApplication::focusWidget();
        ASSERT_TRUE(target);
        QTest::keyClicks(target, s);
        settle();
    }

    QStringList texts()
    {
        QStringList out;
        for (const Item& it : items())
            out << QString("%1%2%3%4")
                       .arg(QString(it.depth * 2, ' '), it.note ? "- " : it.done ? "[x] " : "[ ] ", it.text);
        return out;
    }
};

TEST_F(OutlineTest, TypingWritesTheItemAndNotifiesAfterTheDelay)
{
    seed({{"buy"}});
    open();
    focusAt(0, 3);
    notified = 0;
    type(" milk");
    EXPECT_EQ(items()[0].text, "buy milk");
    EXPECT_EQ(notified, 0);
    clock.advance(300);
    EXPECT_EQ(notified, 1);
    EXPECT_FALSE(outline->fresh());
    EXPECT_TRUE(outline->history().undo.isEmpty());
}

TEST_F(OutlineTest, GhostRowTypingCreatesATodoWithoutUndoEntry)
{
    seed({{"a"}, {"b", 1}});
    open();
    QTextEdit* ghost = focusAt(-1, 0);
    type("x");
    ASSERT_EQ(items().size(), 3);
    EXPECT_EQ(items()[2].text, "x");
    EXPECT_EQ(items()[2].depth, 0);
    EXPECT_FALSE(items()[2].note);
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
    key(Qt::Key_Tab);
    EXPECT_EQ(items()[1].depth, 1);
    EXPECT_EQ(caret(), std::pair(1, 1));
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(items()[1].depth, 0);
    EXPECT_EQ(caret(), std::pair(1, 1));
    key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(items()[1].depth, 1);
}

} // namespace
