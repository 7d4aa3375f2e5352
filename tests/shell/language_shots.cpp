// Every page of the running root view in one language at the window's
// smallest size and a large one, into PNGs (not a test), for looking at cut,
// overlapping or badly wrapped texts:
//   KIRRO_ASSETS=assets build/tests/shell/language_shots docs/screenshots de
// writes pages-<page>-<small|large>-<language>.png.
#include "shell/root_view.h"

#include "../support/gallery.h"
#include "../support/root_scenario.h"

#include <QScrollArea>

using namespace kirro;

namespace {

// The seeded journal, the fake clock and the shell all take this one day, so the pages do not
// change with the date of the run.
const QDate kToday(2026, 12, 16); // a Wednesday

void seed(const QString& folder)
{
    Store store(folder);
    store.day(kToday).items = {Item(QStringLiteral("Call Anna")), Item(QStringLiteral("Book the train"), Item::Opts{.done = true})};
    store.day(kToday).training =
        QStringLiteral("Push day\nPull-ups 10 8 6\nDips\nBench press 60kg 5x5\nPlank 3x60s");
    store.day(kToday.addDays(-1)).training = QStringLiteral("Rest day");
    store.day(kToday.addDays(-2)).training = QStringLiteral("Run 5km 28min");
    store.day(kToday.addDays(-7)).training = QStringLiteral("Push day\nPull-ups 8 8 6\nDips 10 10\nBench press 57.5kg 5x5");
    store.day(kToday).food = QStringLiteral(
        "Breakfast\noats 350kcal P12 C60 F6\nLunch\nrice 610kcal P12 C130 F2\nDinner\nsoup 450kcal P20 C40 F15\nSnack\napple 95kcal");
    // Covers the 39 days before today. With d = 12 a day gets food, training and a ticked item;
    // with d = 5 it gets an open item and nothing else.
    for (int d = 1; d < 40; ++d) {
        const QDate day = kToday.addDays(-d);
        if (d % 3 == 0) store.day(day).food = QStringLiteral("Lunch\nrice 610kcal P12 C130 F2\nDinner\npasta 700kcal P25 C120 F9");
        // Hits run from d = 8 to d = 36. The trainings written out above sit at d = 0, 1, 2 and 7,
        // so none of them is replaced.
        if (d % 4 == 0 && d > 7) store.day(day).training = QStringLiteral("Pull-ups 8 8 6\nSquat 80kg 5x5");
        store.day(day).items = {Item(QStringLiteral("Write"), Item::Opts{.done = d % 2 == 0})};
        store.changed(WeekId::of(day));
    }
    store.changed(WeekId::of(kToday));
    store.save();
}

} // namespace

int main(int argc, char** argv)
{
    // At device pixel ratio 2, as every screenshot of the app.
    if (qEnvironmentVariableIsEmpty("QT_SCALE_FACTOR")) qputenv("QT_SCALE_FACTOR", "2");
    // Qt takes the scale factor from the environment when its application object starts, so the
    // variable has to be set before anything gets argc and argv.
    gallery::Gallery g(argc, argv);
    FakeClock clock;
    clock.setLocal(QDateTime(kToday, QTime(9, 0)));
    bool ok = true;
    const std::pair<const char*, QSize> sizes[] = {{"small", QSize(900, 600)}, {"large", QSize(1400, 900)}};
    const std::pair<const char*, Screen> pages[] = {{"week", Screen::week},         {"month", Screen::month},
                                                    {"year", Screen::year},         {"trends", Screen::trends},
                                                    {"training", Screen::training}, {"food", Screen::food},
                                                    {"settings", Screen::settings}};
    for (const auto& [sizeName, size] : sizes) {
        QTemporaryDir dir;
        // The store inside seed() is gone when the call returns, so the journal is saved and
        // closed before the shell opens the same folder.
        seed(dir.path());
        scenario::Shell shell(dir.path(), kToday);
        shell.settings.setLanguage(resolveLanguage(g.lang).code);
        followLanguage(shell.root, &shell.settings);
        shell.host.resize(size);
        shell.host.show();
        for (const auto& [pageName, screen] : pages) {
            shell.nav.go(screen);
            scenario::settle();
            scenario::settle();
            const QString name = QStringLiteral("pages-%1-%2-%3.png")
                                     .arg(QLatin1String(pageName), QLatin1String(sizeName), g.lang);
            // save() stands left of && so that it runs even after an earlier failure; the other
            // way round, one failed picture would skip all later ones. Once false, ok stays false.
            ok = shell.host.grab().save(g.file(name)) && ok;
        }
    }
    return gallery::Gallery::finish(ok);
}
