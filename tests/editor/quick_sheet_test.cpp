// The note sheet, the enlarged note, the copy box and the small pieces a
// page puts beside them, hosted in a plain window as a page embeds them.
#include "base/clock.h"
#include "editor/copy_box_view.h"
#include "editor/quick_note_large_view.h"
#include "editor/quick_note_sheet_view.h"
#include "kit/overlay_widget.h"
#include "kit/ui_widget.h"

#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace kirro;

namespace {

// Delivered events and deletions can post new ones, for example a layout request after a child is
// gone, so the pair is run three times.
void settle()
{
    for (int i = 0; i < 3; ++i) {
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// A page as the food and training pages embed the sheet: it owns the
// stored text and the draft, serves Ctrl+Return and Escape on the note,
// and hides the sheet in its close action.
struct Page {
    // Styles a token ending in "kcal", such as "300kcal", as a number and leaves other tokens
    // plain. The controller is declared before the window, so it is destroyed after it and
    // outlives the widgets that use its document.
    HighlightController controller{[](const QString&, const QString& token) -> std::optional<TextStyle> {
        if (token.endsWith(QLatin1String("kcal"))) return noteNumber();
        return std::nullopt;
    }};
    QWidget window;
    TextNote* note;
    QuickBox* box;
    QuickOverlay* overlay;
    QString stored;
    int closes = 0;
    int saves = 0;
    int discards = 0;

    explicit Page(QSize size)
    {
        window.resize(size);
        // The layout starts empty. The box is not put in it but handed to the overlay, which shows
        // it in the sheet.
        new QVBoxLayout(&window);
        note = new TextNote(&controller);
        box = new QuickBox(note);
        note->setSaveLabel(QStringLiteral("Update"));
        note->setHelp(QStringLiteral("help"));
        // Tells the note whether there is something to save; the enlarged note's Ctrl+Return
        // depends on it.
        note->setCanSave([this] { return dirty(); });
        note->setOnChanged([this](const QString&) { redraw(); });
        note->setOnSave([this] {
            ++saves;
            stored = controller.text();
            redraw();
        });
        note->setOnDiscard([this] {
            ++discards;
            controller.setText(stored);
            redraw();
        });
        note->setKeyHandler([this](QKeyEvent* e) {
            // Comes first, because Return and Escape belong to the input method while a text is
            // being composed.
            if (composing(controller)) return false;
            if (e->key() == Qt::Key_Return && (e->modifiers() & Qt::ControlModifier)) {
                note->save();
                return true;
            }
            // Escape is consumed only while there is a draft to drop. On a clean note the handler
            // returns false and the key goes on to close the sheet.
            if (e->key() == Qt::Key_Escape && dirty()) {
                note->discard();
                return true;
            }
            return false;
        });
        // From 600 wide the card is centred, below that it sits at the bottom. This is decided
        // once, from the starting size, and a later resize of the window does not pass through
        // here again.
        overlay = new QuickOverlay(&window, box, size.width() >= 600);
        // The sheet reports that it wants to close, and the page takes it down. Without hide()
        // here the overlay would stay shown.
        overlay->setOnClose([this] {
            ++closes;
            overlay->hide();
        });
        window.show();
        settle();
    }
    bool dirty() const { return controller.text() != stored; }
    void redraw()
    {
        box->setDirty(dirty());
        note->setDirty(dirty());
    }
    void open()
    {
        overlay->show();
        settle();
    }
};

} // namespace

TEST(NoteSheet, EscapeDiscardsFirstAndClosesSecond)
{
    Page page(QSize(1000, 800));
    page.open();
    ASSERT_TRUE(page.overlay->isShown());
    page.note->field()->setFocus();
    QTest::keyClicks(page.note->field(), QStringLiteral("soup"));
    ASSERT_TRUE(page.dirty());

    // The draft is dirty, so the page's key handler discards it and consumes the key; the sheet
    // does not see it.
    QTest::keyClick(page.note->field(), Qt::Key_Escape);
    settle();
    EXPECT_EQ(page.discards, 1);
    EXPECT_EQ(page.controller.text(), QString());
    EXPECT_TRUE(page.overlay->isShown());
    EXPECT_EQ(page.closes, 0);

    // Draft and stored text are equal now, so the handler lets the key pass and the sheet closes.
    QTest::keyClick(page.note->field(), Qt::Key_Escape);
    settle();
    EXPECT_EQ(page.closes, 1);
    EXPECT_FALSE(page.overlay->isShown());
    EXPECT_TRUE(Overlay::openOver(&page.window).isEmpty());
    // The box went home with the page and can open again.
    page.open();
    EXPECT_TRUE(page.box->isVisible());
}

TEST(NoteSheet, APageGoneWhileItsSheetIsOpenTakesTheBoxAlong)
{
    QWidget window;
    window.resize(1000, 800);
    HighlightController controller({});
    auto* page = new QWidget(&window);
    auto* box = new QuickBox(new TextNote(&controller));
    // QPointer turns null when the box is deleted, so the end of the test can ask about it without
    // touching freed memory.
    QPointer<QuickBox> alive = box;
    auto* overlay = new QuickOverlay(page, box, true);
    window.show();
    overlay->show();
    settle();
    ASSERT_TRUE(box->isVisible());
    // The overlay was built on the page, not on the window. Deleting the page must therefore take
    // down a sheet that is open over a window which lives on.
    delete page;
    settle();
    EXPECT_TRUE(Overlay::openOver(&window).isEmpty());
    EXPECT_FALSE(alive);
}

TEST(NoteSheet, ClosesOnceWhileItsMotionRuns)
{
    setReducedMotion(false);
    {
        FakeClock clock;
        Page page(QSize(1000, 800));
        page.open();
        // Long enough for the opening motion to end, so that the close starts from t = 1.
        clock.advance(2000);
        ASSERT_NEAR(page.overlay->sheet()->t(), 1, 1e-3);
        NoteSheet* sheet = page.overlay->sheet();
        QTest::keyClick(sheet, Qt::Key_Escape);
        EXPECT_TRUE(sheet->closing());
        // A tap on the backdrop during the closing motion.
        QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(5, 5));
        // Neither the key nor the tap has called the page yet: the close action waits for the end
        // of the motion, between 100 and 300 ms after the key.
        EXPECT_EQ(page.closes, 0);
        clock.advance(100);
        EXPECT_EQ(page.closes, 0);
        clock.advance(200);
        EXPECT_EQ(page.closes, 1);
        // Leaves time for a second call, in case the tap had started a close of its own.
        clock.advance(1000);
        settle();
        EXPECT_EQ(page.closes, 1);
    }
    setReducedMotion(true);
}

TEST(NoteSheet, RemovedDuringItsClosingMotionCallsNothing)
{
    setReducedMotion(false);
    {
        FakeClock clock;
        Page page(QSize(1000, 800));
        page.open();
        clock.advance(2000);
        page.overlay->sheet()->close();
        clock.advance(100);
        // The page takes the sheet down itself, 100 ms into the closing motion. The close action
        // must then not follow, or the page would be told of a close it has already made.
        page.overlay->hide();
        clock.advance(1000);
        settle();
        EXPECT_EQ(page.closes, 0);
    }
    setReducedMotion(true);
}

TEST(NoteSheet, OpensOnASpringThatOvershoots)
{
    setReducedMotion(false);
    {
        FakeClock clock;
        Page page(QSize(1000, 800));
        page.open();
        qreal peak = 0;
        // Sixty frames of 16 ms, 960 ms in all. The overshoot lies between start and rest, so the
        // largest value is collected on the way; the final value alone would not show it.
        for (int i = 0; i < 60; ++i) {
            clock.advance(16);
            peak = std::max(peak, page.overlay->sheet()->t());
        }
        EXPECT_GT(peak, 1.0);
        EXPECT_NEAR(page.overlay->sheet()->t(), 1, 1e-2);
    }
    setReducedMotion(true);
}

TEST(NoteSheet, BackdropTapClosesAndCardTapDropsFocus)
{
    Page page(QSize(1000, 800));
    page.open();
    NoteSheet* sheet = page.overlay->sheet();
    page.note->field()->setFocus();
    ASSERT_TRUE(page.note->field()->hasFocus());
    // In the sheet's own coordinates, the same ones the clicks below use.
    const QRect card = sheet->cardGeometry();
    // The card's own padding, beside the tabs: no control there.
    QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(card.left() + 8, card.top() + 8));
    EXPECT_FALSE(page.note->field()->hasFocus());
    EXPECT_TRUE(page.overlay->isShown());
    // A centred card of at most 680 in a 1000 wide window starts at 160 or further right, so this
    // point is on the backdrop.
    QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(4, 4));
    settle();
    EXPECT_EQ(page.closes, 1);
}

TEST(NoteSheet, WideCardIsCentredAndAtMost680)
{
    Page page(QSize(1200, 900));
    page.open();
    const QRect card = page.overlay->sheet()->cardGeometry();
    EXPECT_EQ(card.width(), 680);
    // The tolerance of 1 is for QRect::center(), which rounds down to a whole pixel when the width
    // or height is even.
    EXPECT_NEAR(card.center().x(), 600, 1);
    EXPECT_NEAR(card.center().y(), 450, 1);

    // Narrower than 680 + 2 × 32: the insets decide.
    page.window.resize(700, 900);
    settle();
    EXPECT_EQ(page.overlay->sheet()->cardGeometry().width(), 700 - 64);
}

TEST(NoteSheet, CompactCardSits12AboveTheBottom)
{
    Page page(QSize(420, 800));
    ASSERT_FALSE(page.overlay->centered());
    page.open();
    const QRect card = page.overlay->sheet()->cardGeometry();
    EXPECT_EQ(card.bottom() + 1, 800 - 12);
    // 12 on either side leaves 396 of 420.
    EXPECT_EQ(card.width(), 420 - 24);
    EXPECT_EQ(card.left(), 12);
    // At most 480 wide on a wider compact window.
    page.window.resize(590, 800);
    settle();
    // The insets would allow 590 − 24 = 566, so here the limit of 480 decides.
    EXPECT_EQ(page.overlay->sheet()->cardGeometry().width(), 480);
}

TEST(NoteSheet, TallContentScrollsWithinTheHeightLimit)
{
    struct Case {
        QSize window;
        bool centered;
        int maxHeight;
    };
    // The height limits are 436 for the centred card and 460 for the compact one. With 12 clear
    // below, the compact card keeps 28 above it.
    const Case cases[] = {{{1000, 500}, true, 500 - 64}, {{420, 500}, false, 500 - 40}};
    for (const Case& c : cases) {
        // The asked height of 5000 is far past either limit. The result includes the margins
        // around the card, so they are taken off before the card's own height is compared.
        const QRect r = NoteSheet::place(c.window, c.centered, 5000, QuickBox::cardMargins());
        EXPECT_EQ(r.marginsRemoved(QuickBox::cardMargins()).height(), c.maxHeight) << c.centered;
    }
    Page page(QSize(1000, 500));
    QStringList lines;
    // 40 lines of 24 are 960, more than twice the 436 the card may take.
    for (int i = 0; i < 40; ++i) lines << QStringLiteral("line");
    page.controller.setText(lines.join(QLatin1Char('\n')));
    page.open();
    settle();
    EXPECT_EQ(page.overlay->sheet()->cardGeometry().height(), 500 - 64);
    // The text scrolls inside its field, so the keys under it stay in the card.
    auto* field = page.overlay->sheet()->findChild<NoteField*>();
    ASSERT_TRUE(field);
    EXPECT_LT(field->height(), field->contentHeight());
    // The outer scroll area has nothing to scroll: the height that is missing was taken from the
    // field.
    EXPECT_EQ(page.overlay->sheet()->scroll()->verticalScrollBar()->maximum(), 0);
}

TEST(NoteSheet, AGrowingFieldGrowsTheCardInTheSamePassWithoutAScrollBar)
{
    Page page(QSize(1000, 900));
    // Past the field's least height, so each line grows it.
    page.controller.setText(QStringList(10, QStringLiteral("rice 260kcal")).join(QLatin1Char('\n')));
    page.open();
    NoteSheet* sheet = page.overlay->sheet();
    auto* field = sheet->findChild<NoteField*>();
    ASSERT_TRUE(field);
    field->setFocus();
    // The caret goes to the end so that the typed lines are added below the ten that are there.
    field->moveCursor(QTextCursor::End);
    QScrollBar* bar = sheet->scroll()->verticalScrollBar();
    // Each line more: after one pass of the event loop the card holds the
    // whole field, and the scroll bar never showed in between.
    struct Shows : QObject {
        // Counts the times the bar is shown. isVisible() after the pass would miss a bar that came
        // and went within it.
        int n = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Show) ++n;
            // False lets the event through, so the bar behaves as it would without the filter.
            return false;
        }
    } shows;
    bar->installEventFilter(&shows);
    for (int i = 0; i < 8; ++i) {
        const int before = sheet->cardGeometry().height();
        QTest::keyClick(field, Qt::Key_Return);
        QTest::keyClicks(field, QStringLiteral("oats 300kcal"));
        // One pass on purpose. settle() runs three and would hide a card that catches up with its
        // field only later.
        QApplication::processEvents();
        EXPECT_GT(sheet->cardGeometry().height(), before) << i;
        EXPECT_EQ(field->height(), field->contentHeight()) << i;
        EXPECT_FALSE(bar->isVisible()) << i;
    }
    EXPECT_EQ(shows.n, 0);
}

TEST(NoteSheet, TheOpaqueStandInUnderTheCardLiesInItsSolidPartAndNeverShows)
{
    Page page(QSize(1000, 700));
    // A strongly coloured page with large text, so that a difference where the page shows through
    // or is covered changes the image.
    auto* under = new QLabel(QStringLiteral("The page under the sheet"));
    under->setStyleSheet(QStringLiteral("background: #3cb371; font-size: 40px"));
    page.window.layout()->addWidget(under);
    page.controller.setText(QStringList(6, QStringLiteral("rice 260kcal")).join(QLatin1Char('\n')));
    page.open();
    NoteSheet* sheet = page.overlay->sheet();
    // Looked up from the window by its object name. The pointer is guarded because closing the
    // sheet may delete the widget or just hide it; the last check accepts both.
    QPointer<QWidget> solid = page.window.findChild<QWidget*>(QStringLiteral("sheetSolid"));
    ASSERT_TRUE(solid);
    ASSERT_TRUE(solid->isVisible());
    const QRect card(sheet->mapTo(&page.window, sheet->cardGeometry().topLeft()), sheet->cardGeometry().size());
    EXPECT_TRUE(card.contains(solid->geometry()));
    // The window looks the same with it as without it, and after a line more.
    auto same = [&](const char* when) {
        const QImage with = page.window.grab().toImage();
        solid->hide();
        const QImage without = page.window.grab().toImage();
        solid->show();
        EXPECT_TRUE(with == without) << when;
    };
    same("open");
    page.note->field()->setFocus();
    page.note->field()->moveCursor(QTextCursor::End);
    QTest::keyClick(page.note->field(), Qt::Key_Return);
    QTest::keyClicks(page.note->field(), QStringLiteral("oats 300kcal"));
    QApplication::processEvents();
    // card still holds the size from before the new line, so this proves that the card has grown
    // and the second comparison tests a new geometry.
    EXPECT_TRUE(card.height() < sheet->cardGeometry().height());
    same("a line more");
    // Gone with the card.
    sheet->close();
    settle();
    EXPECT_TRUE(!solid || !solid->isVisible());
}

TEST(NoteSheet, AWrappedHelpLineNeverKeepsAScrollBarWhileTheCardGrowsToItsLimit)
{
    // The width a scroll bar would take may wrap the help into one more
    // line; whatever the help's length, a card that holds its content at its
    // whole width shows no bar, up to and past the window's limit.
    for (int words = 20; words <= 34; ++words) {
        Page page(QSize(1000, 500));
        // Twenty words make 99 characters and 34 make 169, so the end of the help moves along its
        // line in steps of five characters and comes near the wrapping point from both sides.
        page.note->setHelp(QStringList(words, QStringLiteral("help")).join(QLatin1Char(' ')));
        page.open();
        settle();
        NoteSheet* sheet = page.overlay->sheet();
        auto* field = sheet->findChild<NoteField*>();
        ASSERT_TRUE(field);
        field->setFocus();
        field->moveCursor(QTextCursor::End);
        // 24 lines of 24 are 576, past the card's limit of 436, so the run covers the growth, the
        // moment the limit is reached and the typing after it.
        for (int i = 0; i < 24; ++i) {
            QTest::keyClicks(field, QStringLiteral("oats 300kcal"));
            QTest::keyClick(field, Qt::Key_Return);
            QApplication::processEvents();
            EXPECT_FALSE(sheet->scroll()->verticalScrollBar()->isVisible()) << words << " words, line " << i;
        }
        // Together with the next check this proves that the limit was really reached: the card is
        // at its full height and the field holds more than it shows.
        EXPECT_EQ(sheet->cardGeometry().height(), 500 - 64) << words;
        EXPECT_LT(field->height(), field->contentHeight()) << words;
    }
}

// ---- The enlarged note ------------------------------------------------------

namespace {
// Expects the sheet to be open already. The enlarged note is the overlay opened last, so it is
// looked for in the last entry; the result is null if that holds no LargeNote.
LargeNote* openLarge(Page& page)
{
    page.note->enlarge();
    settle();
    return Overlay::openOver(&page.window).last()->findChild<LargeNote*>();
}
} // namespace

TEST(LargeNote, SharesTheDocumentWithTheSmallNote)
{
    Page page(QSize(1000, 800));
    page.open();
    LargeNote* large = openLarge(page);
    ASSERT_TRUE(large);
    EXPECT_TRUE(large->field()->hasFocus());
    QTest::keyClicks(large->field(), QStringLiteral("tea"));
    // Read without settling: both fields edit one document, so there is nothing to be copied
    // across.
    EXPECT_EQ(page.note->field()->toPlainText(), QStringLiteral("tea"));
    EXPECT_TRUE(page.note->dirty());
    // Sixteen lines of 24, 384 in all.
    EXPECT_EQ(large->field()->height(), 16 * 24);
}

TEST(LargeNote, CtrlReturnSavesAndClosesOnlyWithSomethingToSave)
{
    Page page(QSize(1000, 800));
    page.open();
    LargeNote* large = openLarge(page);
    // With nothing to save the key is still consumed: it adds no line break, does not save and
    // leaves the note open.
    QTest::keyClick(large->field(), Qt::Key_Return, Qt::ControlModifier);
    settle();
    EXPECT_EQ(page.controller.text(), QString()); // no line break
    EXPECT_EQ(page.saves, 0);
    // The sheet and the enlarged note above it. After a save one is left, the sheet.
    ASSERT_EQ(Overlay::openOver(&page.window).size(), 2);
    EXPECT_EQ(large->actions(), nullptr);

    QTest::keyClicks(large->field(), QStringLiteral("x"));
    EXPECT_NE(large->actions(), nullptr);
    QTest::keyClick(large->field(), Qt::Key_Return, Qt::ControlModifier);
    settle();
    EXPECT_EQ(page.saves, 1);
    EXPECT_EQ(page.stored, QStringLiteral("x"));
    EXPECT_EQ(Overlay::openOver(&page.window).size(), 1);
}

TEST(LargeNote, EscapeClosesAndKeepsTheText)
{
    Page page(QSize(1000, 800));
    page.open();
    LargeNote* large = openLarge(page);
    QTest::keyClicks(large->field(), QStringLiteral("kept"));
    // The draft is dirty, and on the small note this key would discard it. Here it has to close
    // the enlarged note and leave the draft alone.
    QTest::keyClick(large->field(), Qt::Key_Escape);
    settle();
    EXPECT_EQ(Overlay::openOver(&page.window).size(), 1);
    EXPECT_EQ(page.controller.text(), QStringLiteral("kept"));
    EXPECT_EQ(page.discards, 0);
    EXPECT_TRUE(page.overlay->isShown());
    // The small note wraps at its own width again.
    NoteField* f = page.note->field();
    // The shared document has one text width, and the enlarged field needs another than the small
    // one. It must be set back on closing, or the small note would go on wrapping at the wrong
    // place.
    EXPECT_EQ(f->document()->textWidth(), f->viewport()->width());
}

TEST(LargeNote, CompactHidesTheSmallBoxWhileOpen)
{
    Page wide(QSize(1000, 800));
    wide.open();
    openLarge(wide);
    EXPECT_FALSE(EnlargedFlag::instance().value());
    EXPECT_FALSE(wide.overlay->sheet()->contentHidden());
    // The focus is in the enlarged field. It is closed before the second page opens, because
    // EnlargedFlag is one object shared by both pages.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    settle();

    Page page(QSize(420, 800));
    page.open();
    LargeNote* large = openLarge(page);
    EXPECT_TRUE(EnlargedFlag::instance().value());
    EXPECT_TRUE(page.overlay->sheet()->contentHidden());
    // The card fills the height, 12 clear of each edge.
    const QRect r = large->geometry().translated(large->parentWidget()->mapTo(&page.window, QPoint()));
    EXPECT_EQ(r.top(), 12);
    // On a window 800 high the card ends at 788.
    EXPECT_EQ(r.bottom() + 1, 800 - 12);
    EXPECT_EQ(r.left(), 12);
    EXPECT_EQ(r.right() + 1, 420 - 12);
    QTest::keyClick(large->field(), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(EnlargedFlag::instance().value());
    EXPECT_FALSE(page.overlay->sheet()->contentHidden());
}

TEST(LargeNote, KeysGoToTheInputMethodWhileComposing)
{
    Page page(QSize(1000, 800));
    page.open();
    LargeNote* large = openLarge(page);
    // Makes the draft dirty, so that Ctrl+Return would save and close if the composition did not
    // hold it back.
    QTest::keyClicks(large->field(), QStringLiteral("x"));
    QInputMethodEvent pre(QStringLiteral("ni"), {});
    QApplication::sendEvent(large->field(), &pre);
    ASSERT_TRUE(composing(page.controller));
    // The note's own keys stand aside: no save, no close.
    QTest::keyClick(large->field(), Qt::Key_Return, Qt::ControlModifier);
    settle();
    EXPECT_EQ(page.saves, 0);
    EXPECT_EQ(Overlay::openOver(&page.window).size(), 2);
    // An event without composed text ends the composition, and the commit string goes into the
    // document.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("你"));
    QApplication::sendEvent(large->field(), &commit);
    EXPECT_FALSE(composing(page.controller));
    // Only the two ends are compared, which leaves open what the field did with the Return in
    // between.
    EXPECT_TRUE(page.controller.text().startsWith(QStringLiteral("x")));
    EXPECT_TRUE(page.controller.text().endsWith(QStringLiteral("你")));
}

TEST(NoteField, NoFormatsDuringAPreedit)
{
    Page page(QSize(1000, 800));
    page.controller.setText(QStringLiteral("300kcal "));
    page.open();
    QTextLayout* layout = page.controller.document()->firstBlock().layout();
    // "300kcal" is the one token that gets a style.
    ASSERT_EQ(layout->formats().size(), 1);
    page.note->field()->setFocus();
    page.note->field()->moveCursor(QTextCursor::End);
    QInputMethodEvent pre(QStringLiteral("ka"), {});
    QApplication::sendEvent(page.note->field(), &pre);
    EXPECT_TRUE(composing(page.controller));
    // Only the field's own marking of the composed text is left.
    const int at = layout->preeditAreaPosition();
    for (const auto& f : layout->formats()) {
        // The composed "ka" is two characters long, so a format may cover at most at to at + 2. A
        // number style left on "300kcal" would start before that.
        EXPECT_GE(f.start, at);
        EXPECT_LE(f.start + f.length, at + 2);
        EXPECT_NE(f.format.foreground().color(), noteNumber().color);
    }
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("12kcal"));
    QApplication::sendEvent(page.note->field(), &commit);
    EXPECT_FALSE(composing(page.controller));
    // The text is now "300kcal 12kcal", and highlighting has come back for both numbers.
    EXPECT_EQ(layout->formats().size(), 2);
}

// ---- Copy box ---------------------------------------------------------------

TEST(CopyBox, EmptyShowsItsTextAndNoList)
{
    CopyBox box({}, QStringLiteral("help"), QStringLiteral("nothing yet"));
    box.resize(400, 300);
    box.show();
    settle();
    EXPECT_TRUE(box.emptyLabel()->isVisible());
    EXPECT_EQ(box.emptyLabel()->text(), QStringLiteral("nothing yet"));
    EXPECT_FALSE(box.list()->isVisible());
    EXPECT_EQ(box.hintLabel()->text(), QStringLiteral("help"));
}

TEST(CopyBox, ActionsShowTheirStatusAndChipsRunOnlyTheirPart)
{
    QStringList ran;
    QList<CopyChoice> choices;
    // A day with its date, title and subtitle, the action for the whole day and one part with its
    // own action. The text an action returns becomes the status line.
    choices << CopyChoice{QDate(2026, 3, 2), QStringLiteral("Pasta"), QStringLiteral("two meals"),
                          [&] { ran << "day"; return QStringLiteral("Copied the day"); },
                          {{QStringLiteral("Lunch"), [&] { ran << "lunch"; return QStringLiteral("Copied lunch"); }}}};
    CopyBox box(choices, QStringLiteral("help"), QStringLiteral("empty"));
    box.resize(400, 500);
    box.show();
    settle();
    EXPECT_FALSE(box.emptyLabel()->isVisible());
    ASSERT_EQ(box.tiles().size(), 1);
    NightPress* tile = box.tiles().first();
    // Near the tile's corner, clear of the chip inside it, so that the day's action is the one
    // that runs.
    QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(6, 6));
    EXPECT_EQ(ran, QStringList{"day"});
    EXPECT_EQ(box.hintLabel()->text(), QStringLiteral("Copied the day"));
    EXPECT_EQ(box.hintLabel()->style().color, QColor(0x8E, 0xE3, 0xB5));

    NightPress* chip = nullptr;
    // The chip is a NightPress nested in the tile. The loop keeps the last one found, which is
    // enough with a single part.
    for (NightPress* p : tile->findChildren<NightPress*>()) chip = p;
    ASSERT_TRUE(chip);
    QTest::mouseClick(chip, Qt::LeftButton, {}, chip->rect().center());
    // One new entry: the click on the chip did not also reach the tile around it.
    EXPECT_EQ(ran, (QStringList{"day", "lunch"}));
    EXPECT_EQ(box.hintLabel()->text(), QStringLiteral("Copied lunch"));

    // A redraw with the same days keeps the status.
    box.setChoices(choices);
    EXPECT_EQ(box.hintLabel()->text(), QStringLiteral("Copied lunch"));
}

TEST(CopyBox, LongListsScrollWithin360)
{
    QList<CopyChoice> choices;
    for (int i = 0; i < 20; ++i)
        choices << CopyChoice{QDate(2026, 3, 1).addDays(-i), QStringLiteral("A title long enough to be cut at the end of its row"), {},
                              [] { return QString(); }, {}};
    CopyBox box(choices, QStringLiteral("help"), QStringLiteral("empty"));
    box.resize(300, 800);
    box.show();
    settle();
    // The box is 800 high, so the limit of 360 comes from the list itself and not from lack of
    // room.
    EXPECT_EQ(box.list()->height(), 360);
    EXPECT_GT(box.list()->verticalScrollBar()->maximum(), 0);
    EXPECT_TRUE(box.hintLabel()->isVisible());
    auto* title = box.tiles().first()->findChild<TextLabel*>(QStringLiteral("title"));
    ASSERT_TRUE(title);
    // The title gets less width than it asks for, so a long one is cut instead of widening its
    // row.
    EXPECT_LT(title->width(), title->sizeHint().width());
}

TEST(CopyBox, LeavingTheCopyTabBringsTheHelpBack)
{
    Page page(QSize(1000, 800));
    QuickTab tab = QuickTab::text;
    page.box->setOnTab([&](QuickTab t) {
        tab = t;
        page.box->setTab(t);
    });
    page.box->setCopyView([](QWidget* current) -> QWidget* {
        // Keeps the CopyBox, and with it the status, as long as the tab stays open. The help can
        // come back only through a new one.
        if (current) return current;
        QList<CopyChoice> c{{QDate(2026, 3, 2), QStringLiteral("Run"), {}, [] { return QStringLiteral("done"); }, {}}};
        return new CopyBox(c, QStringLiteral("help"), QStringLiteral("empty"));
    });
    page.open();
    QTest::mouseClick(page.box->copyLabel(), Qt::LeftButton);
    settle();
    auto* copy = qobject_cast<CopyBox*>(page.box->copyWidget());
    ASSERT_TRUE(copy);
    QTest::mouseClick(copy->tiles().first(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(copy->hintLabel()->text(), QStringLiteral("done"));
    QTest::mouseClick(page.box->editLabel(), Qt::LeftButton);
    QTest::mouseClick(page.box->copyLabel(), Qt::LeftButton);
    settle();
    // Fetched again, because the earlier pointer may belong to a box that went away with the tab.
    copy = qobject_cast<CopyBox*>(page.box->copyWidget());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->hintLabel()->text(), QStringLiteral("help"));
}

// ---- Pencil button and waiting ---------------------------------------------

TEST(QuickButton, DotExactlyWhileBadgeAndTapOpens)
{
    int taps = 0;
    QuickButton b([&] { ++taps; }, false);
    b.show();
    settle();
    // Finds the dot by elimination: a visible direct child that is not the press itself.
    auto dotShown = [&] {
        for (QWidget* w : b.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (w != b.press() && w->isVisible()) return true;
        return false;
    };
    EXPECT_FALSE(dotShown());
    b.setBadge(true);
    EXPECT_TRUE(dotShown());
    b.setBadge(false);
    EXPECT_FALSE(dotShown());
    QTest::mouseClick(b.press(), Qt::LeftButton, {}, b.press()->rect().center());
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(b.accessibleName(), QStringLiteral("Edit or copy"));
}

TEST(Waiting, FadesAndIgnoresThePointerWhileBusy)
{
    int taps = 0;
    auto* press = new Press(new TextLabel(QStringLiteral("Add")), [&] { ++taps; });
    Waiting w(true, press);
    w.show();
    settle();
    EXPECT_NEAR(w.opacity(), 0.35, 1e-9);
    // The click is sent straight to the press inside, so it must be held back there too and not
    // merely on the faded surface around it.
    QTest::mouseClick(press, Qt::LeftButton, {}, press->rect().center());
    EXPECT_EQ(taps, 0);
    w.setBusy(false);
    EXPECT_NEAR(w.opacity(), 1, 1e-9);
    QTest::mouseClick(press, Qt::LeftButton, {}, press->rect().center());
    EXPECT_EQ(taps, 1);
}

TEST(NoteSheet, CompactCardWithLongHelpOnAShortWindowSettles)
{
    for (int h : {300, 420, 520, 800}) {
        SCOPED_TRACE(h);
        Page page(QSize(420, h));
        // Six repeats wrap into several lines at this width, so the height of the help depends on
        // the width it is given.
        page.note->setHelp(QString(QStringLiteral("A line an item: \"2 eggs\", \"toast 80kcal\", \"rice 200g\". ")).repeated(6));
        page.controller.setText(QStringLiteral("Breakfast\n2 eggs 145kcal\ntoast 80kcal\nLunch\nrice 200g\nsalad\n").repeated(3));
        page.open();
        // Read after the three rounds in settle(), so a card that still moves between two heights
        // by then can be caught outside the window.
        const QRect card = page.overlay->sheet()->cardGeometry();
        // Either bound may be missed when content is too tall: 19 lines of 24 are 456, more than
        // the whole window at 300 and 420.
        EXPECT_LE(card.bottom() + 1, h - 12);
        EXPECT_GE(card.top(), 0);
    }
}
