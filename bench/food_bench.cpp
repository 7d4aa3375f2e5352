// A year of food days of 20 lines each: parse every day and estimate every item.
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
        const kirro::FoodDay day = kirro::parseFood(days[d]);
        for (const kirro::Meal& meal : day.meals)
            for (const kirro::FoodItem& item : meal.items) {
                const auto kcal = kirro::estimate(item.amount, item.name);
                benchmark::DoNotOptimize(kcal);
                benchmark::DoNotOptimize(kirro::estimateMacros(item.name, kcal));
            }
        d = (d + 1) % days.size();
    }
    state.SetLabel("time per day, target under 50 us");
}
BENCHMARK(BM_ParseAndEstimateDay)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
