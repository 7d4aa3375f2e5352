// Renders the training page of a sample week at device pixel ratio 2:
//   QT_SCALE_FACTOR=2 training_gallery docs/screenshots de
// writes training-ticked, training-editor, training-compact,
// training-compare and training-compare-compact (each with "-<lang>" unless
// the language is English) there.
#include "training/training_view.h"

#include "kit/theme.h"
#include "store/nav.h"
#include "store/settings.h"
#include "store/store.h"
#include "training/training_compare_view.h"
#include "../support/gallery.h"

#include <QApplication>
#include <QDir>
#include <QLayout>
#include <QScrollArea>

using namespace kirro;

namespace {

// Fixed, so the pictures show the same week on each run.
const QDate kToday(2026, 12, 16);

void sample(Store& store)
{
    // 16 December 2026 is a Wednesday, day 3, so 16 + 1 - 3 gives Monday the 14th. Offset -5 is
    // then the 9th, the leg day that both comparisons set against today.
    const QDate monday = kToday.addDays(1 - kToday.dayOfWeek());
    const QList<std::pair<int, QString>> days = {
        {-7, QStringLiteral("Leg day\nSquat 95kg 5x5\nRomanian deadlift 60kg 10 10 8\nLunges 12 12 12\n52m")},
        {-5, QStringLiteral("Leg day\nSquat 95kg 5 5 5 5 4\nLunges 12 12 10\n48m")},
        {-3, QStringLiteral("Cardio\nRun 5km 28min")},
        {-2, QStringLiteral("Rest")},
        {0, QStringLiteral("Push day\nBench 60kg 5x5\nDips 3x10\n40m")},
        {1, QStringLiteral("Rest")},
    };
    for (const auto& [offset, text] : days) {
        store.day(monday.addDays(offset)).training = text;
        store.changed(WeekId::of(monday.addDays(offset)));
    }
    // Written apart from the list, which has no entry at offset 2. Half-done, untouched, setless
    // and timed exercises stand side by side here.
    store.day(kToday).training = QStringLiteral(
        "Leg day\nSquat 100kg 5 5 5 | 5 5\nRomanian deadlift 60kg 10 10 70kg 8 | 8\nLunges | 12 12 12\nPlank\n"
        "Treadmill 30min 5km 12%\n45m");
    store.changed(WeekId::of(kToday));
}

// One window around a scrolling training page. frame owns the widgets below it, so view is a plain
// pointer that lasts as long as the frame. The caller's store, nav and settings have to outlive
// it.
struct Shot {
    QWidget frame;
    TrainingView* view;
    Shot(Store& store, Nav& nav, Settings& settings, int width, int height)
    {
        gallery::paintBackground(frame);
        const int margin = width < 600 ? 16 : 36;
        auto* area = new QScrollArea(&frame);
        area->setFrameShape(QFrame::NoFrame);
        area->setWidgetResizable(true);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Viewport and content stay unfilled, so the background painted on frame shows through.
        area->viewport()->setAutoFillBackground(false);
        auto* content = new QWidget;
        content->setAutoFillBackground(false);
        auto* col = new QVBoxLayout(content);
        col->setContentsMargins(margin, margin, margin, margin);
        view = new TrainingView(store, nav, settings);
        col->addWidget(view);
        // Takes up the spare height, so a short page stays at the top.
        col->addStretch(1);
        area->setWidget(content);
        frame.resize(width, height);
        area->resize(width, height);
        frame.show();
        settle();
    }
    static void settle()
    {
        // Several rounds, since handling one event can post further ones.
        for (int i = 0; i < 6; ++i) QApplication::processEvents();
    }
    bool save(const QString& path)
    {
        settle();
        return frame.grab().save(path);
    }
};

} // namespace

int main(int argc, char** argv)
{
    gallery::Gallery g(argc, argv);
    gallery::Journal journal(kToday, sample);
    const QDir out(g.dir);
    const QString suffix = g.lang == QStringLiteral("en") ? QString() : QStringLiteral("-") + g.lang;
    auto name = [&](const char* state) { return out.filePath(QStringLiteral("training-%1%2.png").arg(QLatin1String(state), suffix)); };
    bool ok = true;
    {
        Nav nav{kToday, Layer::training, Screen::training};
        Shot shot(journal.store, nav, journal.settings, 1240, 980);
        // save() stands left of && so a failed picture does not keep the later ones from being
        // written, while ok stays false from then on.
        ok = shot.save(name("ticked")) && ok;
        ExerciseCard* card = shot.view->cards().value(1);
        // Opens the second exercise's editor at its third set; value(1) is null when there is no
        // such card.
        if (card) card->startEdit(2);
        ok = shot.save(name("editor")) && ok;
        showCompare(shot.view, journal.store, kToday.addDays(-7), kToday);
        ok = shot.save(name("compare")) && ok;
    }
    {
        Nav nav{kToday, Layer::training, Screen::training};
        Shot shot(journal.store, nav, journal.settings, 420, 900);
        ok = shot.save(name("compact")) && ok;
        showCompare(shot.view, journal.store, kToday.addDays(-7), kToday);
        // Moves the journal's clock 400 ms on after the comparison opens, which the wide picture
        // does without.
        journal.clock.advance(400);
        ok = shot.save(name("compare-compact")) && ok;
    }
    return gallery::Gallery::finish(ok);
}
