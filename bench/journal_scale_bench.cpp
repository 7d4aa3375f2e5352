// Start-up against the size of the journal: the real app started on a
// 10-year journal and on a 2-week one, each in a fresh process, and a bare Qt
// window beside them. Measures process start to the first painted frame and
// the peak resident memory once the start has settled (a second after the
// frame), and prints the ratios of runs taken in turns. Each journal is
// opened by the app once before it is measured, as a user's journal has
// been: that first start decides the import and seeds the synced settings.
//
// Floor: start-up that reads only what the first page shows, so the 10-year
// journal costs what the 2-week one does (ratio 1.0), and the 2-week app
// costs the bare window plus the fonts, the theme and one page.
// Goals: time and memory 10 years / 2 weeks under 1.15x and 1.25x; memory
// 2 weeks / bare window under 1.6x.
// Measured (medians of 7 rounds): on a quiet machine, before the clock's
// start left the open, 104 ms / 143 ms = 1.36x. With the stored stamps read
// on the check's worker and the streak's rows read without a row map, on a
// shared machine: 1.35x (238 ms / 390 ms) at a load of 10-13, 1.50x at 20;
// memory 1.06x and 1.54x. With the streak's runs up to eight weeks back
// kept in the journal (the first start after a change to an older day still
// reads every training row and stores them again): 1.07x, 1.00x and 1.06x
// (about 230 ms each) at a load of 7-10; memory 1.04x and 1.54x; on the
// same tree later 1.00x to 1.18x from run to run.
// The check of every page of the file (about 40 ms of processor time for
// 10 years, on a worker) ran beside the start, slowing its main thread by
// a few per cent, and read the stamps with SQLite's default cache, 2 MB
// more memory; it now starts once the first frame is painted, with a small
// cache for both reads. Medians of 15 rounds, the order of the two journals
// alternating, in turns with the tree before at a load of 2.3-3.5: 0.97x,
// 0.94x, 0.98x (before: 1.03x, 1.07x, 1.15x); memory 1.00x-1.01x (1.04x)
// and 1.55x (1.55x-1.56x).
// What remains between the two before the first frame: the streak reads the
// training rows after its stored summary, up to nine weeks on the long
// journal against the two weeks of the short one, about 1% of the main
// thread's instructions to the frame (157.9 million against 156.2 million,
// callgrind); the rest is the same work on both. The memory a second later
// holds the check's worker on both (about 0.3 MB): its cache stays at
// 256 kB however long the journal is.
// The 2-week start's first frame (the week page) took 83 ms against the
// bare window's 36 ms: the training parser's patterns compiled, with the
// regex engine's machine code, on the main thread for the streak (5 ms;
// now on a worker while a returning user's page is built), ICU's pattern
// generator opened once per date skeleton (three times before the frame;
// now once per language), and the Shift sign of the week's key hint read
// a fallback font (a quarter of a megabyte and a font engine; the hint now
// names the key). In turns with the tree before, 12 rounds: 68.5 ms against
// 83.2 ms, memory 1.590x against 1.592x of the bare window. What remains is
// mostly the week page's build: about 14 font engines before the page is
// laid out (Qt runs fontconfig's rules and a match for each: 20 of the 45
// million instructions of the root view's making).
// The food estimate's patterns, compiled into machine code on a worker at
// every start (a megabyte kept), now compile when the food page is made:
// memory 2 weeks / bare window 1.59x (49.8 MB against 31.4 MB) against
// 1.64x in the same hour, at a load of about 1. Most of what remains over
// the bare window is the pages of code and data the first page touches
// (the app's library, ICU's date formats, SQLite, the text stack) and the
// main heap (3 MB); the window's own pixels (4.3 MB) are in both.

#include "app_start.h"
#include "store/settings.h"
#include "store/store.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace kirro;

namespace {

const char* kExercises[] = {"Squat 100kg 5x5", "Bench press 70kg 3x8", "Deadlift 120kg 3x5", "Push-ups 3x15",
                            "Pull-ups 4x6", "Lunges 3x12", "Plank 3x60s", "Rows 50kg 4x10"};
const char* kFoods[] = {"oats 80g 300kcal", "rice 200g 260kcal", "chicken 150g 250kcal", "soup 400kcal",
                        "apple 95kcal", "bread 2 slices 160kcal", "yoghurt 150g 120kcal", "pasta 250g 390kcal"};

// A journal of `days` days up to today: 2 to 8 to-dos, a food text and a
// training text each, and the app marked as set up.
int makeJournal(int argc, char** argv, int days)
{
    QCoreApplication app(argc, argv);
    auto settings = Settings::load();
    settings->onboarded = true;
    settings->save();
    Store store(qEnvironmentVariable("TAVELIN_DIR"));
    const QDate today = QDate::currentDate();
    for (int i = 0; i < days; ++i) {
        const QDate date = today.addDays(-i);
        Day& day = store.day(date);
        const int todos = 2 + i % 7;
        for (int k = 0; k < todos; ++k)
            day.items.append(Item(QStringLiteral("Task %1 of day %2").arg(k).arg(i),
                                  Item::Opts{.depth = k % 4 == 3 ? 1 : 0, .done = (i + k) % 3 != 0}));
        day.food = QStringLiteral("Breakfast\n%1\nLunch\n%2\n%3")
                       .arg(QString::fromLatin1(kFoods[i % 8]), QString::fromLatin1(kFoods[(i + 3) % 8]),
                            QString::fromLatin1(kFoods[(i + 5) % 8]));
        day.training = i % 9 == 4 ? QStringLiteral("Rest")
                                  : QStringLiteral("%1\n%2\n%3min")
                                        .arg(QString::fromLatin1(kExercises[i % 8]),
                                             QString::fromLatin1(kExercises[(i + 3) % 8]))
                                        .arg(20 + i % 40);
        store.changed(WeekId::of(date));
        if (i % 200 == 199) store.save();
    }
    store.save();
    return 0;
}

struct Home {
    explicit Home(int days)
    {
        env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("HOME", dir.path());
        env.insert("XDG_CONFIG_HOME", dir.path() + "/config");
        env.insert("XDG_DATA_HOME", dir.path() + "/data");
        env.insert("TAVELIN_DIR", dir.path() + "/d");
        env.insert("KIRRO_KEYCHAIN_TEST", "1");
        run({QStringLiteral("--make"), QString::number(days)});
        // A journal the app has opened before: its first start marks the
        // import as decided and seeds the synced settings, writes that wait
        // for the check of every page, which no later start makes.
        run({QStringLiteral("--app")});
    }
    void run(const QStringList& args) const
    {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QCoreApplication::applicationFilePath(), args);
        p.waitForFinished(600000);
    }
    QTemporaryDir dir;
    QProcessEnvironment env;
};

struct Start {
    double seconds = -1; // to the first frame
    double peakMb = -1;
};

Start runChild(const QProcessEnvironment& env, const char* mode)
{
    QProcess p;
    p.setProcessEnvironment(env);
    QElapsedTimer t;
    t.start();
    p.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(mode)});
    Start s;
    QByteArray out;
    while (p.state() != QProcess::NotRunning || p.bytesAvailable()) {
        if (!p.waitForReadyRead(30000) && p.state() == QProcess::NotRunning && !p.bytesAvailable()) break;
        out += p.readAllStandardOutput();
        if (s.seconds < 0 && out.contains("painted")) s.seconds = t.nsecsElapsed() / 1e9;
        if (const qsizetype at = out.indexOf("peak "); at >= 0 && out.indexOf('\n', at) > at) {
            s.peakMb = out.mid(at + 5, out.indexOf('\n', at) - at - 5).toLong() / 1024.0;
            break;
        }
    }
    p.waitForFinished(30000);
    return s;
}

double median(std::vector<double> v)
{
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void startOf(benchmark::State& state, int days, const char* mode)
{
    Home home(days);
    std::vector<double> peaks;
    for (auto _ : state) {
        const Start s = runChild(home.env, mode);
        if (s.seconds < 0) {
            state.SkipWithError("no frame painted");
            break;
        }
        peaks.push_back(s.peakMb);
        state.SetIterationTime(s.seconds);
    }
    state.counters["peak_MB"] = median(peaks);
}

// Load on the machine drifts, so the ratios come from starts taken in turns:
// the median of each ratio over the rounds. The two journals take turns at
// going first, so whatever the order does falls on both alike.
void printRatios(int rounds)
{
    Home small(14);
    Home large(3653);
    std::vector<double> time, mem, memBare;
    for (int i = 0; i < rounds; ++i) {
        const Start bare = runChild(small.env, "--bare");
        Start a, b;
        if (i % 2 == 0) {
            a = runChild(small.env, "--app");
            b = runChild(large.env, "--app");
        } else {
            b = runChild(large.env, "--app");
            a = runChild(small.env, "--app");
        }
        if (a.seconds > 0 && b.seconds > 0) time.push_back(b.seconds / a.seconds);
        if (a.peakMb > 0 && b.peakMb > 0) mem.push_back(b.peakMb / a.peakMb);
        if (bare.peakMb > 0 && a.peakMb > 0) memBare.push_back(a.peakMb / bare.peakMb);
    }
    std::printf("first frame, 10 years / 2 weeks = %.2fx (goal under 1.15x)\n", median(time));
    std::printf("peak memory, 10 years / 2 weeks = %.2fx (goal under 1.25x)\n", median(mem));
    std::printf("peak memory, 2 weeks / bare Qt window = %.2fx (goal under 1.6x)\n", median(memBare));
    std::printf("(medians of %zu rounds taken in turns)\n", time.size());
}

} // namespace

BENCHMARK_CAPTURE(startOf, bare_qt_window, 14, "--bare")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(startOf, two_weeks, 14, "--app")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(startOf, ten_years, 3653, "--app")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv)
{
    if (argc > 2 && std::strcmp(argv[1], "--make") == 0) return makeJournal(argc, argv, std::atoi(argv[2]));
    if (argc > 1 && std::strcmp(argv[1], "--bare") == 0) return kirro::bench::startChild(argc, argv, true, 1000);
    if (argc > 1 && std::strcmp(argv[1], "--app") == 0) return kirro::bench::startChild(argc, argv, false, 1000);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    printRatios(15);
    return 0;
}
