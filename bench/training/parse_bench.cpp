// Parsing a year of ten-line training days, as the year page does on every build.
#include "training/training.h"

#include <QStringList>
#include <benchmark/benchmark.h>

#include <chrono>

namespace {

// Builds a fixed year of day texts once, then parses all of them in each iteration while its own
// steady clock adds up the microseconds. Dividing that sum by the days parsed gives a cost per day
// that does not depend on the iteration count.
QStringList yearOfDays()
{
    const QStringList lines = {
        "Leg day", "Squat 100kg 5x5", "Bench 60 10 10 8", "Rows 28kg 15 15 | 32kg 12 12", "Walk 30min incline 12",
        "Run 5 km", "Pull-ups 10 8 6 5", "Curl 12@20 10@22.5", "Plank 3x60", "Treadmill 20 min 速度 6",
        "Deadlift 140kg 3x3", "Dips 8x3", "45m", "Lunges 30 10 10", "Leg press 200kg 12 12 10",
    };
    QStringList days;
    for (int d = 0; d < 365; ++d) {
        QStringList day;
        // With 15 lines, stepping by 3 comes round after five, so a day holds five different lines
        // twice: day 0 takes 0, 3, 6, 9, 12 and again. The sixth gets a trailing bar.
        for (int k = 0; k < 10; ++k) day << lines[(d * 7 + k * 3) % lines.size()] + (k == 5 ? " |" : "");
        days << day.join(u'\n');
    }
    return days;
}

void BM_ParseYear(benchmark::State& state)
{
    const QStringList days = yearOfDays();
    kirro::parseTraining(days.first()); // compile the patterns outside the timing
    double micros = 0;
    double parsed = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (const QString& d : days) benchmark::DoNotOptimize(kirro::parseTraining(d));
        micros += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
        parsed += double(days.size());
    }
    state.counters["us_per_day"] = micros / parsed;
}
BENCHMARK(BM_ParseYear)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
