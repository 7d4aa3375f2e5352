/*
 * Checks the widgets that float content around a fold, the overlay that lays a card over a window,
 * and the bottom sheet that joins the two. An overlay test opens one on a shown window, sends it
 * mouse and key events, and reads the result from the callback it passed in. Closing reports its
 * result at once, while deletion waits for the event loop, so settle() has to run before a test
 * looks for what is gone. Outside MotionOn, changes of place happen at once.
 */
#include "kit/fold_widget.h"
#include "kit/overlay_widget.h"

#include "base/clock.h"

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace kirro;

namespace {

class Block : public QWidget {
public:
    explicit Block(QSize s, QWidget* parent = nullptr) : QWidget(parent), s_(s) {}
    QSize sizeHint() const override { return s_; }

private:
    QSize s_;
};

struct MotionOn {
    MotionOn() { setReducedMotion(false); }
    ~MotionOn() { setReducedMotion(true); }
};

void settle()
{
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    // processEvents() can leave deferred deletes pending, so they are sent by name; without this a
    // closed overlay could still exist.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A window with a focused field, the way a page looks before a dialog opens.
struct Window {
    QWidget w;
    QLineEdit* field;
    explicit Window(QSize size = {800, 600})
    {
        field = new QLineEdit(&w);
        w.resize(size);
        w.show();
        w.activateWindow();
        field->setFocus();
        settle();
    }
};

// A card with two fields.
QWidget* card(QLineEdit** first = nullptr, QLineEdit** second = nullptr)
{
    auto* c = new Block({300, 200});
    auto* col = new QVBoxLayout(c);
    // Creation order sets Qt's tab order, so Tab goes from the first field to the second; the
    // focus test relies on it.
    auto* a = new QLineEdit(c);
    auto* b = new QLineEdit(c);
    col->addWidget(a);
    col->addWidget(b);
    if (first) *first = a;
    if (second) *second = b;
    return c;
}

void mouse(QWidget* to, QEvent::Type type, QPoint pos, ulong ms, Qt::MouseButtons buttons)
{
    QMouseEvent e(type, QPointF(pos), QPointF(to->mapToGlobal(pos)), Qt::LeftButton, buttons, Qt::NoModifier);
    // The speed of a drag depends on these timestamps, so a test can make it fast or slow without
    // waiting.
    e.setTimestamp(ms);
    QApplication::sendEvent(to, &e);
}

} // namespace

TEST(FoldFloat, FloatsCentredAtMostMaxWidthAndChildrenSeeTheFloatedWidth)
{
    auto* content = new Block({200, 100});
    FoldFloat fold(480, 12, false, content);
    fold.resize(1280, 800);
    fold.show();
    settle();
    // Left is (1280 - 480) / 2 = 400 and top is 800 - 100 = 700, as the content keeps its hinted
    // height at the bottom. When the third argument is true, as for filled below, the content
    // takes the full height instead.
    EXPECT_EQ(content->geometry(), QRect(400, 700, 480, 100)); // bottom-left aligned, child's height
    EXPECT_TRUE(compact(content)); // the child sees 480, not the window's 1280
    EXPECT_FALSE(compact(&fold));

    fold.resize(400, 800); // reduced motion: there at once
    EXPECT_EQ(content->geometry(), QRect(12, 700, 376, 100));
    EXPECT_EQ(mediaWidth(content), 376);

    auto* tall = new Block({200, 100});
    FoldFloat filled(480, 0, true, tall);
    filled.resize(600, 500);
    filled.show();
    settle();
    EXPECT_EQ(tall->geometry(), QRect(60, 0, 480, 500));
}

TEST(FoldFloat, KeepsLeftOfAFoldInUse)
{
    using F = DisplayFeature;
    // This call is static and names no widget, so the test has to clear the features at its end,
    // or later windows would be laid out around this hinge. The hinge's left edge at 490 less two
    // margins of 12 gives the width of 466.
    FoldFloat::setFeaturesForTest({F{F::Type::hinge, F::State::halfOpened, QRectF(490, 0, 20, 800)}});
    auto* content = new Block({200, 100});
    FoldFloat fold(480, 12, false, content);
    fold.resize(1000, 800);
    fold.show();
    settle();
    EXPECT_EQ(content->geometry(), QRect(12, 700, 466, 100));
    FoldFloat::setFeaturesForTest({F{F::Type::hinge, F::State::flat, QRectF(490, 0, 20, 800)}});
    fold.resize(1000, 801);
    EXPECT_EQ(content->geometry().x(), 260); // a flat fold is not in use
    FoldFloat::setFeaturesForTest({});
}

TEST(FoldFloat, ANewPlaceTweensWithOvershootFromTheShownOne)
{
    MotionOn on;
    FakeClock clock;
    auto* content = new Block({200, 100});
    FoldFloat fold(480, 12, false, content);
    fold.resize(400, 800);
    fold.show();
    EXPECT_EQ(fold.current(), (FloatPlace{12, 376})); // first build at the target
    fold.resize(1280, 800);
    EXPECT_EQ(fold.current(), (FloatPlace{12, 376}));
    EXPECT_EQ(fold.target(), (FloatPlace{400, 480}));
    qreal most = 0;
    // 33 frames of 16 ms make 528 ms. The largest width is kept because the overshoot is over by
    // the time the place settles.
    for (int ms = 0; ms < 520; ms += 16) {
        clock.advance(16);
        most = std::max(most, fold.current().width);
    }
    EXPECT_GT(most, 480); // the curve overshoots a little
    clock.advance(100);
    EXPECT_EQ(fold.current(), (FloatPlace{400, 480}));
    EXPECT_EQ(content->geometry().x(), 400);
}

TEST(FoldFloat, EdgeHooksGiveNothingOnEveryWindow)
{
    for (QSize size : {QSize(400, 800), QSize(1280, 800)}) {
        QWidget page;
        page.resize(size);
        auto* header = new Block({100, 40}, &page);
        EXPECT_FALSE(sideStrip(&page));
        EXPECT_FALSE(statusCorner(&page));
        EXPECT_FALSE(DayBeside::of(header));
        EXPECT_EQ(besideStatus(&page, header), header);
    }
    StripAccessory strip(new Block({40, 40}));
    strip.show();
    EXPECT_EQ(strip.size(), QSize(0, 0));
}

TEST(Overlay, BarrierTapClosesOnceAndFocusReturns)
{
    Window win;
    QLineEdit *a = nullptr, *b = nullptr;
    QList<OverlayResult> results;
    // The opener is the field, not the window, yet the overlay covers the whole window; a widget
    // inside it is enough to find it.
    Overlay* o = Overlay::open(win.field, card(&a, &b), {}, [&](const OverlayResult& r) { results << r; });
    EXPECT_EQ(QApplication::focusWidget(), a); // the card takes the focus
    EXPECT_EQ(Overlay::openOver(&win.w), QList<Overlay*>{o});
    EXPECT_EQ(o->geometry(), win.w.rect());

    // A click on the card, even on its bare parts, does not close.
    QTest::mouseClick(o, Qt::LeftButton, {}, o->card()->geometry().topLeft() + QPoint(2, 2));
    EXPECT_TRUE(results.isEmpty());

    QPointer<Overlay> alive = o;
    QTest::mouseClick(o, Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_EQ(results.size(), 1);
    EXPECT_FALSE(results[0].has_value());
    EXPECT_EQ(QApplication::focusWidget(), win.field);
    settle();
    EXPECT_FALSE(alive);
    EXPECT_TRUE(Overlay::openOver(&win.w).isEmpty());
}

TEST(Overlay, ClosesWithAValueOnlyOnce)
{
    Window win;
    QList<OverlayResult> results;
    int signals_ = 0;
    Overlay* o = Overlay::open(&win.w, card(), {}, [&](const OverlayResult& r) { results << r; });
    QObject::connect(o, &Overlay::closed, [&] { ++signals_; });
    o->closeWith(42);
    // The first close wins. o can still be called here because its deletion waits for the event
    // loop.
    o->dismiss();
    o->closeWith(7);
    ASSERT_EQ(results.size(), 1);
    EXPECT_EQ(results[0], QVariant(42));
    EXPECT_EQ(signals_, 1);
}

TEST(Overlay, EscapeAndBarrierRespectDismissible)
{
    Window win;
    int closes = 0;
    OverlayOptions fixed;
    fixed.dismissible = false;
    Overlay* o = Overlay::open(&win.w, card(), fixed, [&](const OverlayResult&) { ++closes; });
    QTest::mouseClick(o, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(closes, 0);
    // dismissible limits the user's ways out, not the code's: dismiss() still closes.
    o->dismiss();
    EXPECT_EQ(closes, 1);

    QLineEdit* a = nullptr;
    Overlay::open(&win.w, card(&a), {}, [&](const OverlayResult& r) {
        ++closes;
        EXPECT_FALSE(r.has_value());
    });
    QTest::keyClick(a, Qt::Key_Escape);
    EXPECT_EQ(closes, 2);
}

TEST(Overlay, FocusStaysInTheCardAndKeysStayOut)
{
    Window win;
    int keysBehind = 0;
    // Counts keys that reach the window by travelling up from the focused field. Returning false
    // lets them pass, so the filter itself does not cause the zero checked below.
    struct KeyCounter : QObject {
        int* n;
        explicit KeyCounter(int* c) : n(c) {}
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::KeyPress) ++*n;
            return false;
        }
    } counter(&keysBehind);
    win.w.installEventFilter(&counter);

    QLineEdit *a = nullptr, *b = nullptr;
    Overlay* o = Overlay::open(&win.w, card(&a, &b));
    win.field->setFocus(); // something behind tries to take the focus
    EXPECT_EQ(QApplication::focusWidget(), a);
    b->setFocus();
    // b is the last field, so Tab has to wrap to a rather than move on to the field behind.
    QTest::keyClick(b, Qt::Key_Tab); // Tab cycles inside the card
    EXPECT_EQ(QApplication::focusWidget(), a);
    QTest::keyClick(a, Qt::Key_2, Qt::ControlModifier);
    EXPECT_EQ(keysBehind, 0);
    o->dismiss();
}

TEST(Overlay, OneLayerPerWindowStaysOnTop)
{
    Window win;
    Overlay* first = Overlay::open(&win.w, card());
    Overlay* second = Overlay::open(&win.w, card());
    EXPECT_EQ(first->parentWidget(), second->parentWidget());
    EXPECT_EQ(Overlay::openOver(win.field), (QList<Overlay*>{first, second}));
    // A page widget added later stays under the layer.
    auto* late = new Block({50, 50}, &win.w);
    late->show();
    settle();
    // Qt stacks a newer sibling on top, so unless the layer is raised again, late would be found
    // at this point.
    EXPECT_EQ(win.w.childAt(10, 10), second);
    QPointer<QWidget> layer = first->parentWidget();
    second->dismiss();
    first->dismiss();
    settle();
    // The layer outlives its overlays, so it has to be hidden, or it would go on covering the
    // page.
    ASSERT_TRUE(layer);
    EXPECT_FALSE(layer->isVisible()); // hidden once nothing is open
    EXPECT_EQ(win.w.childAt(10, 10), late);
}

TEST(PhoneSheet, FloatsAtTheBottomAndReturnsItsValue)
{
    Window win({1280, 800});
    QList<OverlayResult> results;
    Overlay* sheet = showPhoneSheet(
        &win.w, [](Overlay*) { return new Block({200, 300}); }, [&](const OverlayResult& r) { results << r; });
    settle();
    auto* fold = qobject_cast<FoldFloat*>(sheet->card());
    ASSERT_TRUE(fold);
    // The child's geometry is relative to the fold, so adding the fold's position gives it in the
    // sheet's coordinates.
    const QRect content = fold->child()->geometry().translated(fold->pos());
    EXPECT_EQ(content, QRect(400, 500, 480, 300));

    // A tap beside the floated content is outside the sheet.
    QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(100, 790));
    ASSERT_EQ(results.size(), 1);
    EXPECT_FALSE(results[0].has_value());

    Overlay* again = showPhoneSheet(&win.w, [](Overlay* o) {
        auto* b = new Block({200, 100});
        // Queued, so the sheet closes from the event loop after showPhoneSheet() has returned, not
        // while it is still building the content.
        QMetaObject::invokeMethod(b, [o] { o->closeWith(QStringLiteral("picked")); }, Qt::QueuedConnection);
        return b;
    }, [&](const OverlayResult& r) { results << r; });
    Q_UNUSED(again);
    settle();
    ASSERT_EQ(results.size(), 2);
    EXPECT_EQ(results[1], QVariant(QStringLiteral("picked")));
}

TEST(PhoneSheet, DragDownDismissesWhenFarOrFast)
{
    Window win({1280, 800});
    struct Case {
        int dy;
        ulong ms; // time the drag takes
        bool closes;
    };
    // The speeds are 40 / 400 = 0.1, 160 / 2000 = 0.08 and 60 / 40 = 1.5 px/ms. The second case
    // closes on distance alone, being over 150, and the third on speed alone.
    const Case cases[] = {
        {40, 400, false}, // short and slow: springs back
        {160, 2000, true}, // past half of the 300 px sheet
        {60, 40, true},    // a flick: 1.5 px/ms
    };
    for (const Case& c : cases) {
        int closes = 0;
        Block* body = nullptr;
        Overlay* sheet = showPhoneSheet(&win.w, [&](Overlay*) { return body = new Block({200, 300}); },
                                        [&](const OverlayResult&) { ++closes; });
        settle();
        // The press lands on the content and reaches the sheet unhandled;
        // the sheet then follows the pointer.
        mouse(body, QEvent::MouseButtonPress, QPoint(100, 100), 1000, Qt::LeftButton);
        // Mapped once, before the first move: the content shifts with the drag, so mapping it
        // again later would add that shift to the pointer's.
        const QPoint start = body->mapTo(sheet, QPoint(100, 100));
        mouse(sheet, QEvent::MouseMove, start + QPoint(0, c.dy / 2), 1000 + c.ms / 2, Qt::LeftButton);
        mouse(sheet, QEvent::MouseMove, start + QPoint(0, c.dy), 1000 + c.ms, Qt::LeftButton);
        EXPECT_EQ(sheet->dragOffset(), c.dy);
        mouse(sheet, QEvent::MouseButtonRelease, start + QPoint(0, c.dy), 1000 + c.ms, Qt::NoButton);
        EXPECT_EQ(closes, c.closes ? 1 : 0) << c.dy << " in " << c.ms;
        if (!c.closes) {
            EXPECT_EQ(sheet->dragOffset(), 0);
            // The callback refers to closes, which ends with this pass of the loop, so the sheet
            // is closed before then.
            sheet->dismiss();
        }
        settle();
    }
}
