// Renders the month and year pages of a sample journal at device pixel ratio 2:
//   QT_SCALE_FACTOR=2 calendar_gallery docs/screenshots de
// writes month-<layer>-wide-<lang>.png, month-compact-<lang>.png,
// year-<layer>-wide-<lang>.png and year-compact-<lang>.png there.
#include "views/month_view.h"
#include "views/year_view.h"

#include "kit/theme.h"
#include "store/settings.h"
#include "store/store.h"
#include "../support/gallery.h"

#include <QApplication>
#include <QDir>
#include <QLayout>

using namespace kirro;
using kirro::gallery::shoot;

namespace {

const QDate kToday(2026, 12, 16);

Item todo(const QString& text, bool done, int depth = 0) { return Item(text, Item::Opts{.depth = depth, .done = done}); }

void sample(Store& store)
{
    // A bar before the sets marks them as planned, without it they count as done, so the pages
    // show both kinds of session.
    const QStringList workouts = {QStringLiteral("Leg day\nSquat 100kg 5x5\nLunges 3x12\n50m"),
                                  QStringLiteral("Push day\nBench 60kg 5x5\nDips 3x10"),
                                  QStringLiteral("Pull day\nRows | 4x8\nPull-ups | 3x6"), QStringLiteral("Rest"),
                                  QStringLiteral("Cardio\nRun 5km 30min")};
    const QStringList foods = {QStringLiteral("Breakfast\noats 300kcal\nLunch\nrice 600kcal\nchicken 500kcal\nDinner\nsoup 700kcal"),
                               QStringLiteral("Breakfast\neggs 350kcal\nDinner\npasta 900kcal"),
                               QStringLiteral("Lunch\nsalad 400kcal\nDinner\nsteak 1500kcal\nfries 600kcal\nSnack\nchocolate 300kcal")};
    for (QDate d(2026, 1, 1); d <= kToday; d = d.addDays(1)) {
        Day& day = store.day(d);
        const int n = d.dayOfYear();
        if (n % 5 != 0) {
            day.items = {todo(QStringLiteral("Project"), false), todo(QStringLiteral("Draft the plan"), n % 2 == 0, 1),
                         todo(QStringLiteral("Review notes"), n % 3 == 0, 1), todo(QStringLiteral("Call Anna"), n % 4 != 0)};
            if (n % 7 == 0) day.items.append(todo(QStringLiteral("Groceries"), true));
        }
        // Halving the even day numbers steps through the list one by one: day 2 takes entry 1, day
        // 4 entry 2, day 10 entry 0 again.
        if (n % 2 == 0) day.training = workouts[(n / 2) % workouts.size()];
        if (n % 3 != 1) day.food = foods[(n / 3) % foods.size()];
        // day() gave a reference that was edited in place, so the store is told which week
        // changed.
        store.changed(WeekId::of(d));
    }
}

} // namespace

int main(int argc, char** argv)
{
    gallery::Gallery g(argc, argv);
    gallery::Journal journal(kToday, sample);
    bool ok = true;
    const QDir out(g.dir);
    for (Layer layer : {Layer::todos, Layer::training, Layer::food}) {
        const QString name = layerName(layer);
        // Two days before kToday, so the selected day and today are different cells.
        Nav nav{QDate(2026, 12, 14), layer, Screen::month};
        // shoot stands left of the && so that it still runs after an earlier failure; the other
        // way round, one bad shot would skip all later ones.
        ok = shoot(new MonthView(&journal.store, &nav, &journal.settings), 1240,
                   out.filePath(QStringLiteral("month-%1-wide-%2.png").arg(name, g.lang))) && ok;
        Nav yearNav{kToday, layer, Screen::year};
        ok = shoot(new YearView(&journal.store, &yearNav, &journal.settings), 1100,
                   out.filePath(QStringLiteral("year-%1-wide-%2.png").arg(name, g.lang))) && ok;
    }
    Nav nav{QDate(2026, 12, 14), Layer::todos, Screen::month};
    ok = shoot(new MonthView(&journal.store, &nav, &journal.settings), 400, out.filePath(QStringLiteral("month-compact-%1.png").arg(g.lang))) && ok;
    ok = shoot(new MonthView(&journal.store, &nav, &journal.settings), 900, out.filePath(QStringLiteral("month-narrow-%1.png").arg(g.lang))) && ok;
    Nav yearNav{kToday, Layer::todos, Screen::year};
    ok = shoot(new YearView(&journal.store, &yearNav, &journal.settings), 400, out.filePath(QStringLiteral("year-compact-%1.png").arg(g.lang))) && ok;
    return gallery::Gallery::finish(ok);
}
