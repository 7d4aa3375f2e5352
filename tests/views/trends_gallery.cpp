// Renders the trends page over a sample twelve weeks, wide and compact, at
// device pixel ratio 2:
//   QT_SCALE_FACTOR=2 trends_gallery docs/screenshots de
// writes trends-wide-<lang>.png and trends-compact-<lang>.png there.
#include "views/trends_view.h"

#include "kit/theme.h"
#include "store/nav.h"
#include "store/settings.h"
#include "store/store.h"
#include "../support/gallery.h"

#include <QApplication>
#include <QDir>
#include <QLayout>

using namespace kirro;

namespace {

// A date in the middle of a week, so that the last column also shows days still to come.
const QDate kWednesday(2026, 12, 16);

Item todo(const QString& text, bool done, int depth = 0) { return Item(text, Item::Opts{.depth = depth, .done = done}); }

// Fills the twelve weeks by arithmetic on the day's index alone, without random numbers, so each
// run gives the same journal.
void sample(Store& store)
{
    const QStringList topics = {QStringLiteral("Gym"), QStringLiteral("Read"), QStringLiteral("Call Mum"),
                                QStringLiteral("Spanish"), QStringLiteral("Budget"), QStringLiteral("Garden")};
    const QStringList kinds = {QStringLiteral("Push day\nBench 60kg 5x5 done\n50m"),
                               QStringLiteral("Leg day\nSquat 100kg 5x5 done\n1h"), QStringLiteral("Rest day")};
    // 77 days are eleven weeks, so the week of kWednesday is the twelfth.
    const QDate first = mondayOf(kWednesday).addDays(-77);
    for (int i = 0; i < 84; ++i) {
        const QDate d = first.addDays(i);
        // Stops after index 79, the Wednesday; Thursday to Sunday stay empty.
        if (d > kWednesday) break;
        Day& day = store.day(d);
        const int w = i / 7, wd = i % 7;
        const int seed = (i * 37 + w * 11) % 17;
        QList<Item> items;
        // Topic k is added when the sum divides by k + 2: "Gym" on even sums, "Garden" on
        // multiples of 7. Later topics thus tend to be rarer, which varies the bubbles.
        for (int k = 0; k < topics.size(); ++k)
            if ((seed + k * 5 + wd) % (k + 2) == 0) items << todo(topics[k], (seed + k) % 3 != 0);
        if (wd % 3 == 0) items << todo(QStringLiteral("Laundry"), (seed % 4) != 0);
        day.items = items;
        // Monday gives index 0, Wednesday 1, and Friday, in even weeks only, 0 again; Sunday
        // rests.
        if (wd == 0 || wd == 2 || (wd == 4 && w % 2 == 0)) day.training = kinds[(wd / 2) % 2];
        else if (wd == 6) day.training = kinds[2];
        // The first two weeks and days whose seed divides by 5 get no food, so the charts also
        // show gaps.
        if (w >= 2 && (seed % 5) != 0) {
            // From 1700 to 2599 for the whole day; breakfast's 300 is taken off dinner below, as
            // are its 12 g of protein.
            const int kcal = 1700 + (seed * 83 + w * 41) % 900;
            const int protein = 90 + (seed * 13 + w * 7) % 80;
            day.food = QStringLiteral("Breakfast\noats 300kcal P12 C50 F6\nDinner\nplate %1kcal P%2 C60 F20")
                           .arg(kcal - 300)
                           .arg(protein - 12);
        }
    }
}

bool shoot(Store& store, Nav& nav, Settings& settings, int width, const QString& path)
{
    return gallery::shoot(new TrendsView(&store, &nav, &settings), width, path);
}

} // namespace

int main(int argc, char** argv)
{
    gallery::Gallery g(argc, argv);
    gallery::Journal journal(kWednesday, sample);
    Nav nav{kWednesday};
    bool ok = shoot(journal.store, nav, journal.settings, 1140, g.file(QStringLiteral("trends-wide-%1.png").arg(g.lang)));
    // shoot stands before ok so that the compact picture is still made when the wide one failed.
    ok = shoot(journal.store, nav, journal.settings, 400, g.file(QStringLiteral("trends-compact-%1.png").arg(g.lang))) && ok;
    return gallery::Gallery::finish(ok);
}
