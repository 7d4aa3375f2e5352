// The outline of a 300-row day: keystroke to repaint (median and p99, target
// p99 under 8 ms), the refresh after a store notification, the first build
// to the last row batch, and the resident memory against an empty day.
#include "editor/outline_view.h"

#include "store/store.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QProcess>
#include <QScrollArea>
#include <QTextEdit>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <unistd.h>
#include <vector>

using namespace kirro;

namespace {

const QDate kDay(2026, 3, 10);

void seed(Store& store, int rows)
{
    QList<Item>& items = store.day(kDay).items;
    items.clear();
    for (int i = 0; i < rows; ++i) {
        const int depth = i % 7 == 0 ? 0 : 1 + (i % 3 == 0);
        items.append(Item(QStringLiteral("Row %1: something to do today, and a few words more").arg(i),
                          Item::Opts{.depth = i == 0 ? 0 : depth, .done = i % 5 == 0, .note = i % 11 == 0}));
    }
    store.day(kDay).normalize();
}

// Sets a flag when a widget paints.
class PaintSpy : public QObject {
public:
    bool painted = false;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint) painted = true;
        return false;
    }
};

struct Page {
    QWidget window;
    Outline* outline = nullptr;

    // The outline in a scroll area, as a page holds it.
    explicit Page(Store& store)
    {
        auto* lay = new QVBoxLayout(&window);
        auto* area = new QScrollArea;
        area->setWidgetResizable(true);
        outline = new Outline(store, kDay);
        area->setWidget(outline);
        lay->addWidget(area);
        window.resize(640, 900);
        window.show();
    }

    void settle()
    {
        while (!outline->ghostBuilt()) QApplication::processEvents();
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    }
};

// False when the flag is still down after two seconds.
bool runUntil(const bool& flag)
{
    QElapsedTimer limit;
    limit.start();
    while (!flag && limit.elapsed() < 2000) QApplication::processEvents(QEventLoop::AllEvents);
    return flag;
}

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    const size_t k = std::min(v.size() - 1, size_t(p * (v.size() - 1) + 0.5));
    return v[k];
}

void report(benchmark::State& state, const std::vector<double>& ms)
{
    if (ms.empty()) return;
    state.counters["median_ms"] = percentile(ms, 0.5);
    state.counters["p99_ms"] = percentile(ms, 0.99);
}

// A key event posted to the focused row, through the event loop, until the
// row's field has repainted.
void BM_KeystrokeToRepaint(benchmark::State& state)
{
    Store store{QString()};
    seed(store, 300);
    Page page(store);
    page.settle();
    // A row in view, so that it paints.
    const int id = store.day(kDay).items[12].id;
    page.outline->focusRow(id, std::nullopt);
    QApplication::setActiveWindow(&page.window);
    page.settle();
    auto* editor = qobject_cast<QTextEdit*>(page.outline->rowEditor(id));
    if (!editor) {
        state.SkipWithError("no focused row");
        return;
    }
    PaintSpy spy;
    editor->viewport()->installEventFilter(&spy);
    std::vector<double> ms;
    QElapsedTimer t;
    int n = 0;
    for (auto _ : state) {
        // Type, and every 40 keys take the line back so the row stays short.
        const bool erase = ++n % 40 == 0;
        const int key = erase ? Qt::Key_Backspace : Qt::Key_A;
        const QString text = erase ? QString() : QStringLiteral("a");
        spy.painted = false;
        t.start();
        QApplication::postEvent(editor, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, text));
        QApplication::postEvent(editor, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, text));
        if (!runUntil(spy.painted)) {
            state.SkipWithError("no repaint");
            break;
        }
        const double s = t.nsecsElapsed() / 1e9;
        state.SetIterationTime(s);
        ms.push_back(s * 1000);
    }
    report(state, ms);
}
BENCHMARK(BM_KeystrokeToRepaint)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);

// A change from elsewhere (one row's text) notified by the store, until the
// changed row has repainted.
void BM_RefreshAfterNotification(benchmark::State& state)
{
    Store store{QString()};
    seed(store, 300);
    Page page(store);
    page.settle();
    QList<Item>& items = store.day(kDay).items;
    std::vector<double> ms;
    QElapsedTimer t;
    int n = 0;
    for (auto _ : state) {
        Item& it = items[(n++ * 7) % 15];
        QWidget* row = page.outline->rowWidget(it.id);
        PaintSpy spy;
        row->installEventFilter(&spy);
        t.start();
        it.text = QStringLiteral("changed elsewhere %1").arg(n);
        store.changed(WeekId::of(kDay));
        const bool painted = runUntil(spy.painted);
        const double s = t.nsecsElapsed() / 1e9;
        row->removeEventFilter(&spy);
        if (!painted) {
            state.SkipWithError("no repaint");
            break;
        }
        state.SetIterationTime(s);
        ms.push_back(s * 1000);
    }
    report(state, ms);
}
BENCHMARK(BM_RefreshAfterNotification)->UseManualTime()->Iterations(300)->Unit(benchmark::kMicrosecond);

// Constructing the outline of a 300-row day in a shown window until its last
// row batch (the ghost row) is built and that frame has run.
void BM_FirstBuildToLastBatch(benchmark::State& state)
{
    Store store{QString()};
    seed(store, 300);
    QWidget window;
    auto* lay = new QVBoxLayout(&window);
    auto* area = new QScrollArea;
    area->setWidgetResizable(true);
    lay->addWidget(area);
    window.resize(640, 900);
    window.show();
    QApplication::processEvents();
    std::vector<double> ms;
    QElapsedTimer t;
    for (auto _ : state) {
        t.start();
        auto* outline = new Outline(store, kDay);
        area->setWidget(outline);
        while (!outline->ghostBuilt()) QApplication::processEvents();
        QApplication::processEvents(); // the frame that shows the last batch
        const double s = t.nsecsElapsed() / 1e9;
        state.SetIterationTime(s);
        ms.push_back(s * 1000);
        state.PauseTiming();
        delete area->takeWidget();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    report(state, ms);
}
BENCHMARK(BM_FirstBuildToLastBatch)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

long residentKb()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

// In a fresh process: resident memory added by a shown, fully built outline
// of rows rows; prints "<kb> <live text fields>".
int memoryChild(int rows)
{
    Store store{QString()};
    seed(store, rows);
    QWidget warm; // the first window pays for the platform's own set-up
    warm.show();
    QApplication::processEvents();
    const long before = residentKb();
    Page page(store);
    page.settle();
    std::printf("%ld %d\n", residentKb() - before, int(page.outline->findChildren<QTextEdit*>().size()));
    return 0;
}

std::pair<long, int> measureChild(int rows)
{
    QProcess p;
    p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--rss"), QString::number(rows)});
    p.waitForFinished(60000);
    const QList<QByteArray> parts = p.readAllStandardOutput().trimmed().split(' ');
    if (parts.size() != 2) return {-1, -1};
    return {parts[0].toLong(), parts[1].toInt()};
}

// Resident memory of a shown, fully built outline of 300 rows against one of
// an empty day, each in a fresh process; the number of live text fields
// shows that sleeping rows cost no editor.
void BM_ResidentMemory(benchmark::State& state)
{
    for (auto _ : state) {
        const auto empty = measureChild(0);
        const auto full = measureChild(300);
        if (empty.first < 0 || full.first < 0) {
            state.SkipWithError("child failed");
            break;
        }
        state.counters["empty_kb"] = double(empty.first);
        state.counters["rows300_kb"] = double(full.first);
        state.counters["extra_kb"] = double(full.first - empty.first);
        state.counters["editors"] = full.second;
    }
}
BENCHMARK(BM_ResidentMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("KIRRO_REDUCED_MOTION", "1");
    QApplication app(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], "--rss") == 0) return memoryChild(QByteArray(argv[2]).toInt());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
