// One 1920 x 1080 wallpaper frame shown through the layer, copied (a frame of the layer's size) and scaled (a frame
// of half the size), beside memcpy of the same bytes as the reference. Needs a display:
//   xvfb-run -a -s "-screen 0 1920x1080x24" build-bench/Tests/Platform/Wallpaper/bench_wallpaper
// Run from a Release build with -DTAVELIN_BENCHMARKS=ON.
#include "Source/Platform/WallpaperLayer.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace
{
constexpr int width = 1920, height = 1080;

std::vector<std::uint8_t> pattern (int w, int h)
{
    std::vector<std::uint8_t> frame ((size_t) w * (size_t) h * 4);
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = (std::uint8_t) (i * 7 + i / 4096);
    return frame;
}

void present (benchmark::State& state, int frameWidth, int frameHeight)
{
    auto layer = tavelin::platform::liveWallpaperWindow ({ 0, 0, width, height });
    if (layer == nullptr)
    {
        state.SkipWithError (tavelin::platform::lastWallpaperError().toRawUTF8());
        return;
    }
    const auto frame = pattern (frameWidth, frameHeight);
    for (auto _ : state)
        if (! tavelin::platform::presentWallpaperFrame (layer.get(), frame.data(), frameWidth, frameHeight))
            state.SkipWithError ("the frame was not shown");
    state.SetBytesProcessed ((int64_t) state.iterations() * width * height * 4);
}

void presentCopied (benchmark::State& state)
{
    present (state, width, height);
}

void presentScaled (benchmark::State& state)
{
    present (state, width / 2, height / 2);
}

void scaleOnly (benchmark::State& state)
{
    const auto frame = pattern (width / 2, height / 2);
    std::vector<std::uint8_t> out ((size_t) width * height * 4);
    std::vector<std::uint16_t> rows;
    for (auto _ : state)
    {
        tavelin::platform::scaleFrame (frame.data(), width / 2, height / 2, out.data(), width, height, rows);
        benchmark::DoNotOptimize (out.data());
    }
    state.SetBytesProcessed ((int64_t) state.iterations() * width * height * 4);
}

void memcpyReference (benchmark::State& state)
{
    const auto frame = pattern (width, height);
    std::vector<std::uint8_t> out (frame.size());
    for (auto _ : state)
    {
        std::memcpy (out.data(), frame.data(), frame.size());
        benchmark::DoNotOptimize (out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) frame.size());
}
} // namespace

BENCHMARK (presentCopied)->Unit (benchmark::kMillisecond);
BENCHMARK (presentScaled)->Unit (benchmark::kMillisecond);
BENCHMARK (scaleOnly)->Unit (benchmark::kMillisecond);
BENCHMARK (memcpyReference)->Unit (benchmark::kMillisecond);
BENCHMARK_MAIN();
