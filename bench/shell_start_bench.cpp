// Process start to the first painted frame of the main window, against a bare
// Qt Widgets window, each in a fresh process (the same binary, so both pay
// for loading the same libraries). Prints the ratio at the end; goal 1.2x.
// The frame is the first paint of the shown window itself: an off-screen
// render of a greeting sticker, taken while the page was still being built,
// used to count, which left the greeting's build and layout out (the 1.22x
// measured that way was about 1.6x measured this way).
// Floor: the bare window, which draws no text (no fontconfig set-up, no font
// files, no shaping): the kit's text is most of what the app adds. What the
// first frame does not show (the closed chat panel, the popover's view of
// today, the later onboarding sprites, the sidebar hidden under the greeting,
// the sticker copies that move only after it) is made after it; the lock
// file is not synced and no bus is reached before it.
// The greeting's mascot is in the first frame (its decode starts once the
// settings are read, and a sprite that paints before it is in waits).
// Measured under taskset -c 2-7 at a load average of 4.7 to 10.4, eight
// runs: 1.18-1.52x, median 1.34x; the build before, measured the same way
// in turns with five of them: 1.47-1.76x, median 1.58x (at a load of 17 to
// 18.5, before the mascot waited: 1.18-1.39x, median 1.29x, against
// 1.42-1.96x, median 1.62x).
// The child starts as the host program does: beginStart() before the
// application object (fontconfig's set-up, the journal's lock and its open
// on workers beside the toolkit's set-up), then appMain().
// The kit's font folder joins fontconfig on that worker, answered from
// fontconfig's cache of the folder; Qt no longer reads the five files. The
// same worker makes Qt's list of the fonts once the application object
// exists (a thread, and a thread waking on another's result, each cost the
// main thread up to a millisecond here).
// Remaining cost, beyond the bare window: building and laying out the
// greeting, which makes six font engines and shapes their text (5-8 ms;
// the greeting's first scroll area alone 4.9 ms, half of it font engines),
// and the root view, settings and sync (2-3 ms). fontconfig's own set-up
// takes about 10 ms on its worker beside the application object's making
// (5.6 ms alone): the threads slow each other. Both children fill the whole
// window before its first paint (about 10 ms of page faults here).
// Measured at load 1.9 to 2.4, four runs: 1.19x, 1.27x, 1.21x, 1.28x; in
// turns with the build before the font folder and the library binding its
// own functions, 60 pairs each: 1.26x
// against 1.31x (the app 81.0 ms against 85.2 ms). With the list on the font
// worker, at load 1.3 to 4.3: median 1.265x of six runs against 1.285x; the
// same binary gave 1.04x to 1.6x for minutes at a time as the machine's
// state moved (the bare window's start alone from 54 to 79 ms).
// A fresh page costs 10-14 us on this virtual machine: the window's first
// fill, in both children, is about 12 ms of page faults. With the font
// worker first, the update client and the greeting's word stickers after
// the frame: 60 pairs in turns with the build before, 1.250x against 1.251x
// (the app 0.5-0.8 ms sooner).
// Work both children share counts in the ratio's denominator: with libheif
// loaded only for a HEIF photo (about 6 ms of every start before main), both
// start sooner and the ratio rises: with that and the kit's fonts naming only
// installed fallbacks, 1.215x to 1.255x (medians of six runs in turns), the
// app's frame 91-100 ms against 93-105 ms.
// fontconfig's configuration (thirty XML files, about 10 ms, most of it
// system calls) is read from a one-file copy while nothing it was made from
// has changed (2.5 ms alone): in turns with the build before, 30 pairs each
// on a machine whose bare window takes 30-36 ms, the app's frame 45.6 ms
// against 51.9 ms and 49.0 ms against 53.1 ms. The benchmark's first child
// writes the copy in its fresh home; the timed ones read it.
// Each wrapped label of the greeting shaped its text up to three times (its
// size hint, the wrap's one-line check, the word wrap's same check), and the
// kit's family was looked up through fontconfig's rules on the main thread:
// 8% fewer instructions on the main thread to the frame (43.5 million
// against 47.4 million, callgrind); in turns with the tree before, 40 pairs
// each: 1.37x against 1.45x (the app 49.1 ms against 50.8 ms).
// What remains beyond the bare window on the main thread: Qt's set-up of
// each of the five font engines runs fontconfig's substitution rules and a
// match over every installed font (1.4 million instructions each, 7 of the
// 14 million the app adds), shaping the greeting's text (16 runs of the
// shaper), and waiting 1.5-2 ms for the font worker, which parses the
// copy (8 million instructions) and lists the fonts for Qt (6 million, half
// of it fontconfig hashing the character sets of the CJK faces).
// On a quiet machine (load about 1): 1.32x to 1.35x. Timestamps at each
// step, medians of 15 starts: the frame 84 ms from the spawn against the bare
// window's 64 ms; showing the window (the greeting's build and layout, five
// font engines) 9.5 ms of it, the start before it 8 to 9 ms more than the
// bare window's.
// Page faults on fresh memory are most of both children's paint: the
// window's 4.4 MB surface took about 1,080 of them in the first paint
// (11 ms of the bare window's 55). The app now makes its surface before the
// greeting and a worker maps its pages (MADV_POPULATE_WRITE) while the
// journal opens; the strips decode with libwebp (Qt's reader read every
// image plugin's metadata under the plugin lock, and the greeting's first
// accessibility event waited on it), and the journal's folder, lock and
// open moved to a worker (1.5 ms of cold code on the main thread). In turns
// with the tree before, 30 pairs each: 1.19x and 1.24x against 1.32x and
// 1.36x (the app 63.0 and 66.1 ms against 70.6 and 72.0 ms). The ratio is
// the median of 60 pairs: the time before main() alone moves by 5 to 10 ms
// from one start to the next in both children, and 20 pairs gave 1.18x to
// 1.39x within minutes; 60 gave 1.17x to 1.19x on a quiet machine.
// What remains beyond the bare window: Qt's application object 1.5 to 2 ms
// longer beside the font worker (the same instructions), the start up to
// the window 4 ms, the greeting's build 5 to 7 ms (font engines, and the
// toolkit copying each engine's layout tables: 115 fresh heap pages) and
// its paint, mostly glyphs: the 67 px title is filled as outlines, the
// rest rendered by FreeType (drawing the title from cached glyphs instead
// measured the same).

#include "app_start.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <vector>

namespace {

QProcessEnvironment childEnv(const QString& home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HOME", home);
    env.insert("TAVELIN_DIR", home + "/d");
    env.insert("KIRRO_KEYCHAIN_TEST", "1");
    return env;
}

// Seconds from starting the child to its first frame (the line it prints
// there); negative on failure. What the child does after that frame, and
// its quit, are not timed.
double runChild(const QProcessEnvironment& env, const char* mode)
{
    QProcess p;
    p.setProcessEnvironment(env);
    QElapsedTimer t;
    t.start();
    p.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(mode)});
    double s = -1;
    QByteArray out;
    while (s < 0 && p.waitForReadyRead(30000)) {
        out += p.readAllStandardOutput();
        if (out.contains("painted")) s = t.nsecsElapsed() / 1e9;
    }
    p.waitForFinished(30000);
    return s;
}

void startToFirstFrame(benchmark::State& state, const char* mode)
{
    QTemporaryDir home;
    const QProcessEnvironment env = childEnv(home.path());
    for (auto _ : state) {
        const double s = runChild(env, mode);
        if (s < 0) {
            state.SkipWithError("no frame painted");
            break;
        }
        state.SetIterationTime(s);
    }
}

// The machine's load drifts between the two series above, so the ratio comes
// from runs taken in turns, one pair at a time: the median of the pairs.
void printRatio(int pairs)
{
    QTemporaryDir home;
    const QProcessEnvironment env = childEnv(home.path());
    runChild(env, "--app"); // the first start creates the journal
    std::vector<double> ratios;
    for (int i = 0; i < pairs; ++i) {
        const double bare = runChild(env, "--bare");
        const double app = runChild(env, "--app");
        if (bare > 0 && app > 0) ratios.push_back(app / bare);
    }
    if (ratios.empty()) return;
    std::sort(ratios.begin(), ratios.end());
    const double median = ratios[ratios.size() / 2];
    std::printf("first frame: kirro / bare Qt window = %.2fx, median of %zu pairs taken in turns (goal under 1.2x)\n",
        median, ratios.size());
}

} // namespace

BENCHMARK_CAPTURE(startToFirstFrame, bare_qt_window, "--bare")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(startToFirstFrame, kirro_main_window, "--app")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--bare") == 0) return kirro::bench::startChild(argc, argv, true, 0);
    if (argc > 1 && std::strcmp(argv[1], "--app") == 0) return kirro::bench::startChild(argc, argv, false, 0);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    printRatio(60);
    return 0;
}
