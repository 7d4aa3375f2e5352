// Renders the food page wide and compact, with and without its text sheet,
// in English and German, into PNGs (not a test):
//   QT_SCALE_FACTOR=2 food_gallery docs/screenshots
#include "food/food_parts_view.h"
#include "food/food_view.h"

#include "kit/theme.h"
#include "store/i18n.h"
#include "store/settings.h"
#include "store/store.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <cstdio>

using namespace kirro;

namespace {

// A fixed day keeps the pictures the same whenever the tool runs; the sample texts and the page's
// Nav both count from it.
const QDate kDay(2025, 2, 12);

void fill(Store& store)
{
    // Offsets are days from kDay, so -2 is 10 February 2025. The salad has no kcal on
    // purpose-neutral terms: it shows an item without figures beside items that have them.
    const QList<std::pair<int, QString>> days = {
        {-2, "Breakfast\n2 eggs 145kcal P13 C1 F10\nLunch\n200g rice 260kcal P5 C57 F1\n150g chicken breast 250kcal P46 C0 F5"},
        {-1, "Breakfast\noatmeal 300kcal P10 C54 F5\nDinner\npasta 600kcal P20 C110 F8"},
        {0, "Breakfast\n2 eggs 145kcal P13 C1 F10\n1 banana 105kcal P1 C27 F0\nLunch\n200g rice 260kcal P5 C57 F1\n"
            "150g chicken breast 250kcal P46 C0 F5\nsalad\nSnack\n1 apple 95kcal P0 C25 F0 fiber4"},
    };
    for (const auto& [offset, text] : days) {
        store.day(kDay.addDays(offset)).food = text;
        store.changed(WeekId::of(kDay.addDays(offset)));
    }
    store.save();
}

bool shoot(QWidget& window, const QString& path)
{
    // Handling one event can post another, such as a layout request after a resize, so several
    // rounds run before the grab.
    for (int i = 0; i < 6; ++i) QApplication::processEvents();
    if (window.grab().save(path)) return true;
    std::fprintf(stderr, "food_gallery: cannot write %s\n", qPrintable(path));
    return false;
}

// Each call builds its own Nav and window, so an open sheet or card never carries over into the
// next call's pictures. Nav is declared before the window and therefore outlives the page, which
// the window owns through its layout.
bool render(Store& store, Settings& settings, const QString& folder, const QString& lang, int width, const QString& name)
{
    Nav nav(kDay, Layer::food, Screen::food);
    QWidget window;
    window.setAutoFillBackground(true);
    QPalette pal = window.palette();
    pal.setColor(QPalette::Window, argb(palette::bg));
    window.setPalette(pal);
    auto* col = new QVBoxLayout(&window);
    const int margin = width < 600 ? 16 : 36;
    col->setContentsMargins(margin, margin, margin, margin);
    auto* page = new FoodView(store, nav, settings);
    col->addWidget(page);
    col->addStretch(1);
    window.resize(width, width < 600 ? 1500 : 1000);
    window.show();
    for (int i = 0; i < 6; ++i) QApplication::processEvents();
    // The size hint is read only after the page has been shown and laid out. Wide windows grow to
    // fit it, with 760 as the least height; compact ones are cut to 860.
    window.resize(width, width < 600 ? 860 : std::max(window.sizeHint().height(), 760));
    bool ok = shoot(window, QDir(folder).filePath(QStringLiteral("food-%1-%2.png").arg(name, lang)));
    page->openSheet();
    // The shot comes before "&& ok", so an earlier failure doesn't skip this picture but still
    // reaches the result.
    ok = shoot(window, QDir(folder).filePath(QStringLiteral("food-%1-sheet-%2.png").arg(name, lang))) && ok;
    page->closeSheet();
    if (name == QLatin1String("wide")) {
        // One meal card open for editing.
        if (MealCard* card = page->card(MealKey::lunch)) card->startAt(2, true);
        ok = shoot(window, QDir(folder).filePath(QStringLiteral("food-%1-editing-%2.png").arg(name, lang))) && ok;
    }
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    // Qt reads the platform when QApplication is constructed, so this must come first. A platform
    // already set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("KIRRO_REDUCED_MOTION", "1");
    QApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    if (!loadKitFonts()) std::fprintf(stderr, "food_gallery: the kit's fonts were not found\n");
    // Declared before the store and settings, so the folder is removed only after both are
    // destroyed.
    QTemporaryDir dir;
    Store store(dir.path());
    Settings settings(dir.filePath(QStringLiteral("settings.json")));
    fill(store);
    bool ok = true;
    for (const char* code : {"en", "de"}) {
        const QString lang = QString::fromLatin1(code);
        // The language is set before render builds the page, so its texts are created in that
        // language.
        useLanguage(resolveLanguage(lang));
        ok = render(store, settings, folder, lang, 1180, QStringLiteral("wide")) && ok;
        ok = render(store, settings, folder, lang, 420, QStringLiteral("compact")) && ok;
    }
    return ok ? 0 : 1;
}
