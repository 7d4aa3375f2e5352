// Renders the week page of a sample week, wide and compact, at device pixel
// ratio 2:
//   QT_SCALE_FACTOR=2 week_gallery docs/screenshots de
// writes week-wide-<lang>.png and week-compact-<lang>.png there, the offer to
// carry over yesterday's to-dos (week-carry-*) and a drag of rows by the
// grip in progress (week-grip-drag-*), the row menu after a long press
// (week-row-menu-*) and the carry-over question answered from the keyboard
// (week-carry-ask-keyboard-*).
#include "views/week_view.h"

#include "editor/outline_view.h"
#include "kit/theme.h"
#include "store/settings.h"
#include "store/store.h"
#include "../support/gallery.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QTouchEvent>
#include <QTextEdit>
#include <QDir>
#include <QLayout>
#include <QPainter>

using namespace kirro;

namespace {

// A Wednesday, so in the samples days[0] is Monday, days[1] is yesterday and days[2] is the day on
// show. A date on another weekday would need those indices changed too.
const QDate kWednesday(2026, 12, 16);

Item todo(const QString& text, bool done, int depth = 0) { return Item(text, Item::Opts{.depth = depth, .done = done}); }

// Fills two weeks so that the comparison has figures: Monday to Wednesday hold 1 + 2 + 2 = 5 done
// to-dos this week against 1 + 0 + 1 = 2 in the week before. Tuesday is fully done, so yesterday
// leaves nothing open here; the carry-over shots use carrySample instead.
void sample(Store& store)
{
    Week& week = store.week(WeekId::of(kWednesday));
    week.notes = QStringLiteral("Dentist moved to Friday. Pack for the weekend.");
    week.days[0].items = {todo(QStringLiteral("Book flights"), true), todo(QStringLiteral("Answer Tom"), false)};
    week.days[0].training = QStringLiteral("Push day\nBench 60kg 5x5");
    week.days[1].items = {todo(QStringLiteral("Groceries"), true), todo(QStringLiteral("Laundry"), true)};
    Day& wed = week.days[2];
    // At least three rows are needed here, as dragByGrip and longPress give up below that. The
    // fourth is nested one level, to show an indented row.
    wed.items = {todo(QStringLiteral("Call Anna"), true), todo(QStringLiteral("Pay rent"), true),
                 todo(QStringLiteral("Write the report"), false), todo(QStringLiteral("Charts"), false, 1)};
    wed.training = QStringLiteral("Leg day\nSquat 100kg 5x5\nLunges 3x12\nLeg press 4x10\n45m");
    // The four entries with kcal add up to 300 + 260 + 250 + 400 = 1210.
    wed.food = QStringLiteral("Breakfast\noats 80g 300kcal\nLunch\nrice 200g 260kcal\nchicken 150g 250kcal\n"
                              "Dinner\nsoup 400kcal");
    Week& last = store.week(WeekId::of(kWednesday).add(-1));
    last.days[0].items = {todo(QStringLiteral("One"), true), todo(QStringLiteral("Two"), false)};
    last.days[2].items = {todo(QStringLiteral("Three"), true)};
}

// Yesterday left open, today still empty.
void carrySample(Store& store)
{
    // Wednesday gets no items at all. Four of Tuesday's five are open, one of them nested under
    // the finished "Groceries", so the sample also holds an open child below a done parent.
    Week& week = store.week(WeekId::of(kWednesday));
    week.days[1].items = {todo(QStringLiteral("Call the landlord"), false), todo(QStringLiteral("Groceries"), true),
                          todo(QStringLiteral("Oat milk"), false, 1), todo(QStringLiteral("Send the invoice"), false),
                          todo(QStringLiteral("Water the plants"), false)};
}

// Before the shot, with the page laid out.
using Stage = std::function<void(QWidget* page)>;

// Lifts the caret's row by the grip and moves it down past one row.
void dragByGrip(QWidget* page)
{
    auto* outline = page->findChild<Outline*>();
    if (!outline || outline->builtRows() < 3) return;
    outline->focusRow(outline->store().day(outline->date()).items[0].id, 4);
    // Focusing the row has effects that arrive through the event loop; the grip is looked up and
    // tested for visibility only after these rounds.
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    QWidget* grip = outline->grip();
    if (!grip || !grip->isVisible()) return;
    // The path is kept in global coordinates. The grip may move with the row it lifts, so each
    // event maps the global point back into the grip at the moment of sending, and the pointer
    // follows a steady path on screen.
    const QPointF start = grip->mapToGlobal(QPointF(grip->rect().center()));
    auto send = [grip](QEvent::Type type, QPointF global, Qt::MouseButtons buttons) {
        QMouseEvent e(type, grip->mapFromGlobal(global), global, Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(grip, &e);
        QApplication::processEvents();
    };
    send(QEvent::MouseButtonPress, start, Qt::LeftButton);
    send(QEvent::MouseMove, start + QPointF(2, 4), Qt::LeftButton);
    // No release follows: the button is still down when shoot grabs the frame, which is what
    // leaves the drag in progress in the picture.
    send(QEvent::MouseMove, start + QPointF(20, 62), Qt::LeftButton);
}

// A finger held on the second row, moved to the third and lifted: the two
// rows are selected and the row menu opens above them.
void longPress(QWidget* page)
{
    auto* outline = page->findChild<Outline*>();
    if (!outline || outline->builtRows() < 3) return;
    // Static, so the one device outlives the events that point to it and serves both the wide and
    // the compact shot.
    static QPointingDevice finger(QStringLiteral("gallery finger"), 1, QInputDevice::DeviceType::TouchScreen,
                                  QPointingDevice::PointerType::Finger, QInputDevice::Capability::Position, 1, 0);
    const QList<Item>& items = outline->store().day(outline->date()).items;
    // Measured anew at each call, so a row that has shifted since the press is still hit: 120 to
    // the right of its left edge, at half its height. The caller must have checked that the index
    // exists.
    auto at = [&](int index) {
        QWidget* row = outline->rowWidget(items[index].id);
        return row->mapToGlobal(QPointF(120, row->height() / 2.0));
    };
    // Point id 1 is the same in every event, which makes begin, update and end one finger's
    // gesture. The events go to the outline, not to the row under the finger, so the outline works
    // out the row from the position.
    auto send = [&](QEvent::Type type, QEventPoint::State state, QPointF global) {
        QTouchEvent e(type, &finger, Qt::NoModifier,
                      {QEventPoint(1, state, outline->window()->mapFromGlobal(global), global)});
        QApplication::sendEvent(outline, &e);
        QApplication::processEvents();
    };
    send(QEvent::TouchBegin, QEventPoint::State::Pressed, at(1));
    // Moves the fake clock on instead of sleeping, and must come between the press and the first
    // move, or the finger would not have rested on the row. With no active clock the step is
    // skipped.
    if (FakeClock* clock = FakeClock::active()) clock->advance(450);
    send(QEvent::TouchUpdate, QEventPoint::State::Updated, at(2));
    send(QEvent::TouchEnd, QEventPoint::State::Released, at(2));
}

// Presses "Carry over": the question opens over the page.
void askToCarry(QWidget* page)
{
    auto* outline = page->findChild<Outline*>();
    if (outline && outline->carryOffer()) outline->askCarry();
}

// The question answered from the keyboard: Tab moves the focus to Copy.
void askToCarryByKeyboard(QWidget* page)
{
    askToCarry(page);
    // Lets the question open and take the focus first; otherwise Tab would go to whatever had the
    // focus before.
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    if (QWidget* focus = QApplication::focusWidget()) {
        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        QApplication::sendEvent(focus, &tab);
    }
}

// Builds a fresh page, sizes it to its content, runs the stage if there is one and saves the
// picture. Returns whether the file was saved; a stage reports nothing, so one that returns early
// simply leaves the page as it was. The frame owns the view and both go at the end of the call,
// while store, nav and settings belong to the caller.
bool shoot(Store& store, Nav& nav, Settings& settings, int width, const QString& path, const Stage& stage = {})
{
    QWidget frame;
    gallery::paintBackground(frame);
    auto* view = new WeekView(&store, &nav, &settings, WeekPart::all, &frame);
    // The margin goes on both sides: a 400 page gives a frame 432 wide, a 1140 page one of 1212.
    const int margin = width < 600 ? 16 : 36;
    view->move(margin, margin);
    view->resize(width, 10);
    view->resize(width, view->layout()->totalHeightForWidth(width));
    frame.resize(width + 2 * margin, view->height() + 2 * margin);
    frame.show();
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    // Measured a second time because showing the page and running its events can change the height
    // the layout asks for. The stage comes after this, so what it opens or moves does not resize
    // the frame.
    view->resize(width, view->layout()->totalHeightForWidth(width));
    frame.resize(width + 2 * margin, view->height() + 2 * margin);
    QApplication::processEvents();
    if (stage) {
        stage(view);
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    }
    return frame.grab().save(path);
}

} // namespace

int main(int argc, char** argv)
{
    gallery::Gallery g(argc, argv);
    gallery::Journal journal(kWednesday, sample);
    Nav nav{kWednesday};
    bool ok = shoot(journal.store, nav, journal.settings, 1140, g.file(QStringLiteral("week-wide-%1.png").arg(g.lang)));
    // The call stands before "&& ok" so that it runs even after an earlier failure; the other way
    // round, one failed picture would skip the rest.
    ok = shoot(journal.store, nav, journal.settings, 400, g.file(QStringLiteral("week-compact-%1.png").arg(g.lang))) && ok;
    {
        // A store of its own, since the journal's sample has no open to-dos yesterday. The plain
        // offer is shot first and the stages that open the question come after it.
        Store carry{QString()};
        carrySample(carry);
        for (const auto& [w, name] : {std::pair{1140, "wide"}, std::pair{400, "compact"}})
            ok = shoot(carry, nav, journal.settings, w,
                       g.file(QStringLiteral("week-carry-%1-%2.png").arg(QLatin1String(name), g.lang))) &&
                 ok;
        ok = shoot(carry, nav, journal.settings, 1140,
                   g.file(QStringLiteral("week-carry-ask-wide-%1.png").arg(g.lang)), askToCarry) &&
             ok;
        ok = shoot(carry, nav, journal.settings, 1140,
                   g.file(QStringLiteral("week-carry-ask-keyboard-wide-%1.png").arg(g.lang)),
                   askToCarryByKeyboard) &&
             ok;
    }
    for (const auto& [w, name] : {std::pair{1140, "wide"}, std::pair{400, "compact"}}) {
        // Made inside the loop, so whatever the drag changes at one width cannot show up in the
        // shot at the other.
        Store dragged{QString()};
        sample(dragged);
        ok = shoot(dragged, nav, journal.settings, w,
                   g.file(QStringLiteral("week-grip-drag-%1-%2.png").arg(QLatin1String(name), g.lang)),
                   dragByGrip) &&
             ok;
    }
    for (const auto& [w, name] : {std::pair{1140, "wide"}, std::pair{400, "compact"}}) {
        Store held{QString()};
        sample(held);
        ok = shoot(held, nav, journal.settings, w,
                   g.file(QStringLiteral("week-row-menu-%1-%2.png").arg(QLatin1String(name), g.lang)),
                   longPress) &&
             ok;
    }
    return gallery::Gallery::finish(ok);
}
