// The first-run flow: first paint of the greeting, a step change through to
// the new step's paint, an area tap through to its repaint, and a change of
// the targets draft through to the aim step's repaint. Targets: first paint
// under 50 ms, a step change under 30 ms, a tap or draft change under 4 ms.

#include "onboarding/goals_view.h"
#include "onboarding/onboarding_view.h"
#include "store/settings.h"
#include "store/store.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>

using namespace kirro;

namespace {

struct Rig {
    QTemporaryDir dir;
    Store store{dir.filePath(QStringLiteral("data"))};
    std::unique_ptr<Settings> settings = Settings::at(dir.filePath(QStringLiteral("settings.json")));
    OnboardingView* make()
    {
        auto* v = new OnboardingView(settings.get(), &store, OnboardingHooks{}, {}, {});
        v->resize(1280, 832);
        return v;
    }
};

void paint(QWidget* w)
{
    QImage target(w->size(), QImage::Format_ARGB32_Premultiplied);
    w->render(&target);
    benchmark::DoNotOptimize(target.bits());
}

void BM_FirstPaint(benchmark::State& state)
{
    Rig rig;
    for (auto _ : state) {
        OnboardingView* v = rig.make();
        paint(v);
        delete v;
    }
}
BENCHMARK(BM_FirstPaint)->Unit(benchmark::kMillisecond);

void BM_StepChange(benchmark::State& state)
{
    Rig rig;
    OnboardingView* v = rig.make();
    int i = 0;
    for (auto _ : state) {
        v->flow().go(i++ % 2 ? OnboardingStep::pick : OnboardingStep::demo);
        paint(v);
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    delete v;
}
BENCHMARK(BM_StepChange)->Unit(benchmark::kMillisecond);

void BM_AreaTap(benchmark::State& state)
{
    Rig rig;
    OnboardingView* v = rig.make();
    v->flow().go(OnboardingStep::pick);
    for (auto _ : state) {
        v->flow().toggleArea(Area::train);
        paint(v->page());
    }
    delete v;
}
BENCHMARK(BM_AreaTap)->Unit(benchmark::kMicrosecond);

void BM_DraftChange(benchmark::State& state)
{
    Rig rig;
    GoalsDraft draft(*rig.settings);
    AimStep step(&draft);
    step.resize(540, 700);
    int i = 0;
    for (auto _ : state) {
        Body b = draft.body();
        b.activity = i++ % 4;
        draft.setBody(b);
        paint(&step);
    }
}
BENCHMARK(BM_DraftChange)->Unit(benchmark::kMicrosecond);

} // namespace
