// The quick box, the text note and the thinking dots, hosted in a plain
// window as a page would embed them.
#include "base/clock.h"
#include "editor/quick_note_view.h"
#include "editor/thinking_view.h"
#include "kit/motion.h"
#include "kit/ui_widget.h"

#include <QAccessible>
#include <QApplication>
#include <QInputMethodEvent>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <algorithm>

using namespace kirro;

namespace {

// A page-like owner: stored text, draft, tab, save and discard.
struct Host {
    QWidget window;
    HighlightController controller{{}};
    TextNote* note;
    QuickBox* box;
    // The text last saved. It starts null, which compares equal to the empty draft, so a new Host
    // is not dirty.
    QString stored;
    QuickTab tab = QuickTab::text;
    // Counts calls of the copy builder, including those that hand the current widget back.
    int copyBuilds = 0;
    QStringList changes;

    Host()
    {
        window.resize(700, 900);
        auto* l = new QVBoxLayout(&window);
        note = new TextNote(&controller);
        box = new QuickBox(note);
        l->addWidget(box);
        // Takes the spare height of the 900 window. Without it the box would be stretched, and
        // comparing its height with the note's would say nothing.
        l->addStretch(1);
        // Runs inside the key press, so a test can read the dot or the shadow straight after
        // typing, without settle().
        note->setOnChanged([this](const QString& s) {
            changes << s;
            redraw();
        });
        // The draft is stored before redraw(), so that dirty() already answers false when the
        // widgets are told.
        note->setOnSave([this] {
            stored = controller.text();
            redraw();
        });
        // setText() does not come back through the changed handler, so the redraw has to be asked
        // for here.
        note->setOnDiscard([this] {
            controller.setText(stored);
            redraw();
        });
        note->setSaveLabel(QStringLiteral("Update"));
        note->setHint(QStringLiteral("Type here"));
        note->setHelp(QStringLiteral("One line a meal"));
        box->setOnTab([this](QuickTab t) {
            tab = t;
            redraw();
        });
        // The builder gets the widget now shown, or null. Returning the same pointer keeps that
        // widget; a label is made only when there is none.
        box->setCopyView([this](QWidget* current) -> QWidget* {
            ++copyBuilds;
            return current ? current : new TextLabel(QStringLiteral("earlier days"));
        });
        redraw();
        window.show();
        settle();
    }
    bool dirty() const { return controller.text() != stored; }
    // Pushes the state one way, from Host to widgets: tab, then the dirty mark for both box and
    // note, then refresh(), which runs the copy builder again while COPY shows.
    void redraw()
    {
        box->setTab(tab);
        box->setDirty(dirty());
        note->setDirty(dirty());
        box->refresh();
    }
    // processEvents() alone can leave deleteLater() objects alive when no event loop is running,
    // so those deletions are flushed by hand. The second pass handles what the deletions posted,
    // such as layout requests.
    void settle()
    {
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }
};

void click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); }

} // namespace

TEST(QuickBox, CopyTabKeepsTheNoteTextSelectionAndCaret)
{
    Host h;
    h.note->field()->setFocus();
    QTest::keyClicks(h.note->field(), QStringLiteral("soup"));
    QTest::keyClick(h.note->field(), Qt::Key_Return);
    QTest::keyClicks(h.note->field(), QStringLiteral("bread"));
    QTest::keyClick(h.note->field(), Qt::Key_Return);
    QTest::keyClicks(h.note->field(), QStringLiteral("cheese"));
    QTextCursor c = h.note->field()->textCursor();
    // In "soup\nbread\ncheese" the first line takes positions 0 to 3 and its break 4, so 5 to 10
    // spans "bread". The first call moves anchor and caret together, the second moves the caret
    // alone.
    c.setPosition(5);
    c.setPosition(10, QTextCursor::KeepAnchor);
    h.note->field()->setTextCursor(c);
    ASSERT_TRUE(h.note->field()->hasFocus());

    click(h.box->copyLabel());
    h.settle();
    EXPECT_EQ(h.tab, QuickTab::copy);
    EXPECT_FALSE(h.note->isVisible());
    EXPECT_FALSE(h.note->field()->hasFocus());
    ASSERT_TRUE(h.box->copyWidget());
    EXPECT_TRUE(h.box->copyWidget()->isVisible());
    // The note takes no space on COPY.
    EXPECT_LT(h.box->height(), h.note->height());

    click(h.box->editLabel());
    h.settle();
    EXPECT_EQ(h.tab, QuickTab::text);
    EXPECT_TRUE(h.note->isVisible());
    EXPECT_EQ(h.controller.text(), QStringLiteral("soup\nbread\ncheese"));
    EXPECT_EQ(h.note->field()->textCursor().selectionStart(), 5);
    EXPECT_EQ(h.note->field()->textCursor().selectionEnd(), 10);
    EXPECT_EQ(h.box->copyWidget(), nullptr);
}

TEST(QuickBox, CopyViewIsBuiltOnlyWhileCopyShows)
{
    Host h;
    // The Host constructor has already called refresh() once on the text tab, so zero covers that
    // call too.
    EXPECT_EQ(h.copyBuilds, 0);
    h.box->refresh();
    EXPECT_EQ(h.copyBuilds, 0);
    click(h.box->copyLabel());
    // The number is read, not fixed: the tab handler calls both setTab() and refresh(), and either
    // may run the builder. What is fixed is that one later refresh() adds exactly one call.
    const int afterOpen = h.copyBuilds;
    EXPECT_GE(afterOpen, 1);
    QWidget* first = h.box->copyWidget();
    h.box->refresh();
    EXPECT_EQ(h.copyBuilds, afterOpen + 1);
    // The builder kept its widget, so the box kept it too.
    EXPECT_EQ(h.box->copyWidget(), first);
}

TEST(QuickBox, TappingTheSelectedTabDoesNothing)
{
    Host h;
    int calls = 0;
    // Replaces Host's own handler, so a click here is counted but leads to no setTab() or
    // redraw().
    h.box->setOnTab([&](QuickTab) { ++calls; });
    click(h.box->editLabel());
    EXPECT_EQ(calls, 0);
    click(h.box->copyLabel());
    EXPECT_EQ(calls, 1);
}

TEST(QuickBox, EditDotAndYellowShadowExactlyWhileDirty)
{
    Host h;
    // Grabs the whole box, because the shadow lies outside the card. The card's rectangle is used
    // directly as image pixels, which holds at a device pixel ratio of 1.
    auto shadowPixel = [&] {
        const QImage img = h.box->grab().toImage();
        const QRectF card = h.box->cardRect();
        // Just below the card's bottom edge, in the middle, where only the
        // hard shadow is.
        return QColor(img.pixel(QPoint(int(card.center().x()), int(card.bottom() + 3))));
    };
    EXPECT_FALSE(h.box->editLabel()->dot());
    EXPECT_EQ(shadowPixel(), QColor(0x6D, 0x4A, 0xFF));

    h.note->field()->setFocus();
    QTest::keyClicks(h.note->field(), QStringLiteral("x"));
    EXPECT_TRUE(h.box->editLabel()->dot());
    EXPECT_FALSE(h.box->copyLabel()->dot());
    EXPECT_EQ(shadowPixel(), QColor(0xFF, 0xD4, 0x3B));

    // Dirty is a comparison of texts, not a flag set by typing: with the "x" removed the draft
    // equals the stored text again and both marks go.
    QTest::keyClick(h.note->field(), Qt::Key_Backspace);
    EXPECT_FALSE(h.box->editLabel()->dot());
    EXPECT_EQ(shadowPixel(), QColor(0x6D, 0x4A, 0xFF));
}

TEST(TextNote, SaveAndDiscardShowOnlyWhileDirty)
{
    Host h;
    // isVisibleTo() takes hidden parents into account, so a button inside a hidden row is not
    // counted even if it was not hidden itself.
    auto buttons = [&] {
        const QList<Press*> all = h.note->actions()->findChildren<Press*>();
        return std::count_if(all.begin(), all.end(), [](Press* p) { return p->isVisibleTo(p->window()); });
    };
    EXPECT_EQ(h.note->actionsHeight(), 0);
    EXPECT_EQ(buttons(), 0);
    h.note->field()->setFocus();
    QTest::keyClicks(h.note->field(), QStringLiteral("tea"));
    h.settle();
    // 12 is the space above the row, as the wrap test's height sums show. More than 12 means that
    // the row itself has height.
    EXPECT_GT(h.note->actionsHeight(), 12);
    ASSERT_EQ(buttons(), 1);
    EXPECT_TRUE(h.note->actions()->isVisible());
    EXPECT_EQ(h.changes.last(), QStringLiteral("tea"));

    click(h.note->actions()->findChild<QWidget*>(QStringLiteral("actions"))->findChild<Press*>());
    h.settle();
    EXPECT_EQ(h.stored, QStringLiteral("tea"));
    EXPECT_FALSE(h.note->dirty());
    EXPECT_EQ(h.note->actionsHeight(), 0);
    EXPECT_EQ(buttons(), 0);

    // Discard puts the stored text back; the page's own setText is no edit.
    const int before = int(h.changes.size());
    QTest::keyClicks(h.note->field(), QStringLiteral("s"));
    h.note->discard();
    EXPECT_EQ(h.controller.text(), QStringLiteral("tea"));
    // The single new entry comes from typing "s"; discard() adds none although it changes the
    // text.
    EXPECT_EQ(h.changes.size(), before + 1);
}

TEST(TextNote, SaveButtonWorksFromTheKeyboard)
{
    Host h;
    h.note->field()->setFocus();
    QTest::keyClicks(h.note->field(), QStringLiteral("tea"));
    h.settle();
    Press* save = h.note->actions()->findChild<QWidget*>(QStringLiteral("actions"))->findChild<Press*>();
    ASSERT_TRUE(save);
    EXPECT_NE(save->focusPolicy() & Qt::TabFocus, 0);
    save->setFocus();
    // keyClick() sends press and release, so it does not matter on which of the two the button
    // acts.
    QTest::keyClick(save, Qt::Key_Space);
    EXPECT_EQ(h.stored, QStringLiteral("tea"));
}

TEST(TextNote, SevenLinesWhenEmptyAndGrowsWithoutLimit)
{
    Host h;
    NoteField* f = h.note->field();
    // Seven lines of 24 make 168, the least height even without text.
    EXPECT_EQ(f->height(), 7 * 24);
    QStringList lines;
    for (int i = 0; i < 30; ++i) lines << QStringLiteral("line %1").arg(i);
    h.controller.setText(lines.join(QLatin1Char('\n')));
    h.settle();
    EXPECT_GE(f->height(), 30 * 24);
    // A maximum of 0 means there is nothing to scroll: the field is as tall as its 30 lines, at
    // least 720.
    EXPECT_EQ(f->verticalScrollBar()->maximum(), 0);
}

TEST(TextNote, KeyHandlerSeesKeysBeforeTheField)
{
    Host h;
    QList<int> seen;
    h.note->setKeyHandler([&](QKeyEvent* e) {
        // keyClick() with a modifier also sends the Control key itself, which would otherwise
        // appear in the list.
        if (e->key() != Qt::Key_Control) seen << e->key();
        // True consumes the key, so Ctrl+Return leaves no line break in the text. The plain "a"
        // gets false and goes on to the field.
        return e->key() == Qt::Key_Return && (e->modifiers() & Qt::ControlModifier);
    });
    h.note->field()->setFocus();
    QTest::keyClicks(h.note->field(), QStringLiteral("a"));
    QTest::keyClick(h.note->field(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(h.controller.text(), QStringLiteral("a"));
    EXPECT_EQ(seen, (QList<int>{Qt::Key_A, Qt::Key_Return}));
}

TEST(Thinking, DotsHopInTurn)
{
    struct Case {
        int dot;
        qreal v;
        qreal lift;
    };
    // The values fit 8 · sin(π · p), where p is the phase less 0.15 per dot, wrapped into 0 to 1.
    // Dot 1 at 0.65 gives p = 0.5 and the full 8; dot 2 at 0 gives −0.3, wrapped to 0.7, about
    // 6.47.
    const Case cases[] = {
        {0, 0.5, 8}, {1, 0.65, 8}, {2, 0.8, 8}, {0, 0.0, 0}, {1, 0.15, 0}, {2, 0.30, 0}, {2, 0.0, 8 * std::sin(M_PI * 0.7)},
    };
    for (const Case& c : cases) EXPECT_NEAR(Thinking::lift(c.dot, c.v), c.lift, 1e-9) << c.dot << " at " << c.v;
    Thinking th;
    EXPECT_EQ(th.sizeHint(), QSize(14 + 10 + 6 + 10 + 6 + 10 + 14, 38));
}

TEST(QuickBox, TabsAndCornerTellAssistiveToolsWhatTheyAre)
{
    Host h;
    QAccessibleInterface* edit = QAccessible::queryAccessibleInterface(h.box->editLabel());
    QAccessibleInterface* copy = QAccessible::queryAccessibleInterface(h.box->copyLabel());
    ASSERT_TRUE(edit && copy);
    EXPECT_EQ(edit->role(), QAccessible::PageTab);
    EXPECT_EQ(edit->text(QAccessible::Name), QStringLiteral("EDIT"));
    EXPECT_TRUE(edit->state().selected);
    EXPECT_FALSE(copy->state().selected);
    click(h.box->copyLabel());
    // The same interface objects are asked again after the click, so they must report the live
    // state and not one taken when they were created.
    EXPECT_FALSE(edit->state().selected);
    EXPECT_TRUE(copy->state().selected);

    QAccessibleInterface* corner = QAccessible::queryAccessibleInterface(h.note->area()->corner());
    ASSERT_TRUE(corner);
    EXPECT_EQ(corner->role(), QAccessible::Button);
    EXPECT_EQ(corner->text(QAccessible::Name), QStringLiteral("Enlarge"));
}

TEST(TextNote, SaveRowGrowsAndShrinksOverTime)
{
    setReducedMotion(false);
    {
        // Made before the Host and destroyed after it, so the widgets run on this clock for their
        // whole life. The block ends both before reduced motion is switched back on for later
        // tests.
        FakeClock clock;
        Host h;
        // Set on the note directly, with no text typed. Host's redraw() would set it back to
        // false, since draft and stored text are equal.
        h.note->setDirty(true);
        const qreal start = h.note->actionsHeight();
        clock.advance(16);
        clock.advance(96);
        // 112 ms after the start the row must be partly open; 300 ms later it has its full height.
        const qreal mid = h.note->actionsHeight();
        EXPECT_GT(mid, 0);
        clock.advance(300);
        const qreal end = h.note->actionsHeight();
        EXPECT_GT(end, mid);
        EXPECT_GT(end, 12);
        EXPECT_LT(start, mid);
        h.note->setDirty(false);
        clock.advance(300);
        EXPECT_EQ(h.note->actionsHeight(), 0);
    }
    setReducedMotion(true);
}

TEST(Thinking, LoopsEvery800ms)
{
    setReducedMotion(false);
    {
        FakeClock clock;
        QWidget host;
        auto* th = new Thinking(&host);
        host.show();
        QApplication::processEvents();
        clock.advance(400);
        // 400 of 800 ms is half a loop. The tolerance of 0.03 allows 24 ms, and a further 800 ms
        // must land on the same phase.
        EXPECT_NEAR(th->phase(), 0.5, 0.03);
        clock.advance(800);
        EXPECT_NEAR(th->phase(), 0.5, 0.03);
        host.hide();
        clock.advance(400);
        // Hiding the host resets the phase to 0; a loop that kept running would be near its end
        // after these 400 ms.
        EXPECT_EQ(th->phase(), 0);
    }
    setReducedMotion(true);
}

TEST(QuickBox, TabsAndSaveRowWrapWhenTheCardIsNarrow)
{
    Host h;
    QWidget* tabs = h.box->editLabel()->parentWidget();
    const QSize edit = h.box->editLabel()->sizeHint();
    const QSize copy = h.box->copyLabel()->sizeHint();
    bool wrapped = false;
    for (int width : {700, 320, 200, 160, 120}) {
        SCOPED_TRACE(width);
        h.window.resize(width, 900);
        h.settle();
        const QRect e = h.box->editLabel()->geometry();
        const QRect c = h.box->copyLabel()->geometry();
        // The expected layout follows from the measured hints, because text widths depend on the
        // font. With hints of 50 and 60 the tabs share a line from 50 + 18 + 60 = 128 upwards.
        if (tabs->width() >= edit.width() + 18 + copy.width()) {
            EXPECT_EQ(c.top(), e.top());
            // QRect::right() is the last pixel inside. A tab at 0 with width 50 has right() 49, so
            // the next starts at 49 + 1 + 18 = 68.
            EXPECT_EQ(c.left(), e.right() + 1 + 18);
        } else {
            wrapped = true;
            EXPECT_EQ(c.left(), e.left());
            EXPECT_EQ(c.top(), e.bottom() + 1 + 6);
        }
        EXPECT_LE(c.bottom() + 1, tabs->height());
        EXPECT_LE(c.right() + 1, tabs->width());
    }
    // Makes sure that some width reached the wrapping branch; otherwise the loop could pass
    // without testing it.
    EXPECT_TRUE(wrapped) << h.window.width();

    // A save label too long to share a line with the undo button.
    h.note->setSaveLabel(QStringLiteral("Update all the meals of the day"));
    h.controller.setText(QStringLiteral("tea"));
    // setText() does not call the changed handler, so this is what makes the note dirty and brings
    // the row up.
    h.redraw();
    h.settle();
    QWidget* row = h.note->actions()->findChild<QWidget*>(QStringLiteral("actions"));
    ASSERT_NE(row, nullptr);
    ASSERT_EQ(row->layout()->count(), 2);
    QWidget* save = row->layout()->itemAt(0)->widget();
    QWidget* undo = row->layout()->itemAt(1)->widget();
    wrapped = false;
    for (int width : {900, 500, 300}) {
        SCOPED_TRACE(width);
        h.window.resize(width, 900);
        h.settle();
        const QRect s = save->geometry();
        const QRect u = undo->geometry();
        if (row->width() >= save->sizeHint().width() + 8 + undo->sizeHint().width()) {
            EXPECT_EQ(u.top(), s.top());
            EXPECT_EQ(h.note->actionsHeight(), 12 + std::max(s.height(), u.height()));
        } else {
            wrapped = true;
            EXPECT_EQ(u.left(), s.left());
            EXPECT_EQ(u.top(), s.bottom() + 1 + 8);
            // Wrapped, the heights add up: buttons of 40 and 30 would give 12 + 40 + 8 + 30 = 90,
            // against 52 on one line.
            EXPECT_EQ(h.note->actionsHeight(), 12 + s.height() + 8 + u.height());
        }
        // The section shows the whole row, never a clipped one.
        EXPECT_GE(h.note->actions()->height(), row->geometry().top() + u.bottom() + 1);
        EXPECT_LE(u.right() + 1, row->width());
    }
    EXPECT_TRUE(wrapped) << h.window.width();
}

TEST(TextNote, HintLinesKeepTheNoteLineHeight)
{
    Host h;
    NoteField* f = h.note->field();
    // Two hard lines, then one long enough to wrap: every line is the same ink.
    h.note->setHint(QStringLiteral("H\nH\n") + QStringLiteral("H ").repeated(120));
    // A fallback font whose own line spacing is not the note's.
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(16);
    f->setFont(font);
    // With a font spacing of 24 the check below would pass even if the hint ignored the note's
    // line height.
    ASSERT_NE(QFontMetrics(f->font()).lineSpacing(), 24);
    // A focused field may draw its caret, which would count as ink.
    f->clearFocus();
    h.settle();
    ASSERT_TRUE(f->showsHint());
    const QImage img = f->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // Ink is whatever differs from the field's own fill.
    const QRgb fill = f->palette().color(QPalette::Base).rgba();
    QList<int> starts;
    bool inked = false;
    for (int y = 0; y < img.height(); ++y) {
        bool row = false;
        for (int x = 0; x < img.width() && !row; ++x) row = img.pixel(x, y) != fill;
        // A line starts where an inked row follows a blank one. "H" has no descender, so blank
        // rows separate the lines, and equal letters put each start at the same place in its line.
        if (row && !inked) starts << y;
        inked = row;
    }
    ASSERT_GE(starts.size(), 4);
    for (int i = 1; i < starts.size(); ++i) EXPECT_EQ(starts[i] - starts[i - 1], 24) << i;

    // Gone once there is text, and while a composition is under way.
    QTest::keyClicks(f, QStringLiteral("t"));
    EXPECT_FALSE(f->showsHint());
    h.controller.setText(QString());
    h.settle();
    EXPECT_TRUE(f->showsHint());
    f->setFocus();
    // Composed text is not part of the document until it is committed, so the hint has to go
    // although the text is still empty.
    QInputMethodEvent compose(QStringLiteral("ni"), {});
    QApplication::sendEvent(f, &compose);
    EXPECT_FALSE(f->showsHint());
}
