// The avatar sticker drawn from a 12-megapixel JPEG, from its bytes to the
// sticker's PNG bytes (target: under 500 ms), and from the 192 px photo the
// app uploads. The photo is decoded at a fraction of its size and the picture
// is drawn at the sticker's own size, so the big photo costs little more
// (measured on a loaded machine: 117 ms and 48 ms of processor time).

#include "../tests/server/portrait.h"
#include "avatar_drawing.h"

#include <benchmark/benchmark.h>

using namespace kirro;

namespace {

void drawFrom(benchmark::State& state, const QByteArray& photo)
{
    for (auto _ : state) {
        const server::Sticker s = server::stickerFrom(photo);
        if (s.problem || s.png.isEmpty()) state.SkipWithError("no sticker");
        benchmark::DoNotOptimize(s.png.data());
    }
}

void BM_AvatarFrom12MegapixelJpeg(benchmark::State& state)
{
    static const QByteArray photo = test::encoded(test::portrait(4000, 3000, 0.45, 0.4), "JPEG", 90);
    drawFrom(state, photo);
}

void BM_AvatarFromTheAppsUpload(benchmark::State& state)
{
    static const QByteArray photo = test::encoded(test::portrait(192, 192), "JPEG", 80);
    drawFrom(state, photo);
}

} // namespace

BENCHMARK(BM_AvatarFrom12MegapixelJpeg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AvatarFromTheAppsUpload)->Unit(benchmark::kMillisecond)->UseRealTime();
