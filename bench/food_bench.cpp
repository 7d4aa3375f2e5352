// A year of food days of 20 lines each: parse every day and estimate every item.
// Target: parse plus estimate under 30 us per day. Wall times swing on a
// loaded machine; the stable figure is the instruction count per day, which
// bench/instructions.sh reads from one pass over the year under callgrind
// (the functions measuredParseYear and measuredYear, run after a warm-up
// pass has compiled every pattern).
#include "food/food.h"
#include "food/food_estimate.h"

#include <benchmark/benchmark.h>

#include <QStringList>

namespace {

QStringList yearOfDays()
{
    const QStringList pool = {
        "2 eggs 145kcal P12 C1 F10",   "1 bowl oats",
        "coffee with milk",            "toast 80kcal",
        "200g rice 260kcal",           "chicken breast (P40 C0 F5)",
        "1 banana 105kcal P1 C27 F0",  "salad with sesame dressing",
        "2 slices pizza",              "330ml cola",
        "green tea",                   "½ avocado",
        "250ml milk 160kcal P8 C12 F9", "3x dumplings, soy sauce",
        "1 1/2 cups pasta 600kcal",    "apple",
        "quinoa bowl 450kcal",         "Яблоко",
        "鸡蛋、米饭",                   "100g nuts",
    };
    const QStringList heads = {"Breakfast", "Lunch: soup 120kcal", "Dinner", "Snack"};
    QStringList days;
    for (int d = 0; d < 365; ++d) {
        QStringList lines;
        for (int i = 0; i < 20; ++i)
            lines << (i % 5 == 0 ? heads[(i / 5) % heads.size()] : pool[(d * 7 + i * 3) % pool.size()]);
        days << lines.join(u'\n');
    }
    return days;
}

// Parse one day and estimate every item, as the week page does.
[[gnu::noinline]] void parseAndEstimate(const QString& text)
{
    const kirro::FoodDay day = kirro::parseFood(text);
    for (const kirro::Meal& meal : day.meals)
        for (const kirro::FoodItem& item : meal.items) {
            const auto kcal = kirro::estimate(item.amount, item.name);
            benchmark::DoNotOptimize(kcal);
            benchmark::DoNotOptimize(kirro::estimateMacros(item.name, kcal));
        }
}

[[gnu::noinline]] void measuredParseYear(const QStringList& days)
{
    for (const QString& d : days) benchmark::DoNotOptimize(kirro::parseFood(d));
}

[[gnu::noinline]] void measuredYear(const QStringList& days)
{
    for (const QString& d : days) parseAndEstimate(d);
}

void BM_ParseDay(benchmark::State& state)
{
    const QStringList days = yearOfDays();
    qsizetype d = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(kirro::parseFood(days[d]));
        d = (d + 1) % days.size();
    }
    state.SetLabel("time per day");
}
BENCHMARK(BM_ParseDay)->Unit(benchmark::kMicrosecond);

void BM_ParseAndEstimateDay(benchmark::State& state)
{
    const QStringList days = yearOfDays();
    qsizetype d = 0;
    for (auto _ : state) {
        parseAndEstimate(days[d]);
        d = (d + 1) % days.size();
    }
    state.SetLabel("time per day, target under 30 us");
}
BENCHMARK(BM_ParseAndEstimateDay)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    // The warm-up compiles every pattern; then one pass of each kind, which
    // is what the instruction count is taken from.
    const QStringList days = yearOfDays();
    for (const QString& d : days) {
        const kirro::FoodDay day = kirro::parseFood(d);
        for (const kirro::Meal& meal : day.meals)
            for (const kirro::FoodItem& item : meal.items)
                benchmark::DoNotOptimize(kirro::estimateMacros(item.name, kirro::estimate(item.amount, item.name)));
    }
    measuredParseYear(days);
    measuredYear(days);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
