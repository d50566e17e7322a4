// Sample-rate conversion speed in multiples of real time for stereo float audio, ours beside libsoxr at its
// high and very high qualities (single-threaded, split channels like ours), converting a continuous stream in
// blocks of 4096 frames.

#include "Source/Core/Audio/Resampler.h"

#include <benchmark/benchmark.h>
#include <soxr.h>

#include <cmath>
#include <vector>

namespace
{
constexpr int blockFrames = 4096;

struct Signal
{
    std::vector<float> left, right;
};

Signal oneSecond (double rate)
{
    Signal s { std::vector<float> ((size_t) rate), std::vector<float> ((size_t) rate) };
    for (size_t n = 0; n < s.left.size(); ++n)
    {
        s.left[n] = (float) (0.5 * std::sin (2.0 * 3.14159265358979323846 * 997.0 * (double) n / rate));
        s.right[n] = (float) (0.5 * std::sin (2.0 * 3.14159265358979323846 * 3001.0 * (double) n / rate));
    }
    return s;
}

void ours (benchmark::State& state)
{
    const double source = (double) state.range (0), target = (double) state.range (1);
    const auto signal = oneSecond (source);
    tavelin::core::Resampler r;
    r.setup (source, target);
    std::vector<float> outLeft (tavelin::core::Resampler::outputCapacity), outRight (outLeft.size());

    for (auto _ : state)
    {
        int position = 0;
        const int total = (int) signal.left.size();
        while (position < total)
        {
            int consumed = 0;
            const int count = std::min (blockFrames, total - position);
            const int produced = r.process (signal.left.data() + position, signal.right.data() + position, count,
                                            outLeft.data(), outRight.data(), (int) outLeft.size(), consumed);
            benchmark::DoNotOptimize (produced);
            position += consumed;
        }
        benchmark::ClobberMemory();
    }
    state.counters["x realtime"] = benchmark::Counter ((double) state.iterations(), benchmark::Counter::kIsRate);
}

void soxr (benchmark::State& state, unsigned long quality)
{
    const double source = (double) state.range (0), target = (double) state.range (1);
    const auto signal = oneSecond (source);
    soxr_error_t error = nullptr;
    const auto io = soxr_io_spec (SOXR_FLOAT32_S, SOXR_FLOAT32_S);
    const auto q = soxr_quality_spec (quality, 0);
    const auto runtime = soxr_runtime_spec (1);
    soxr_t converter = soxr_create (source, target, 2, &error, &io, &q, &runtime);
    if (error != nullptr)
    {
        state.SkipWithError (error);
        return;
    }
    std::vector<float> outLeft (blockFrames * 8), outRight (outLeft.size());

    for (auto _ : state)
    {
        size_t position = 0;
        while (position < signal.left.size())
        {
            const size_t count = std::min<size_t> (blockFrames, signal.left.size() - position);
            const float* in[] = { signal.left.data() + position, signal.right.data() + position };
            float* out[] = { outLeft.data(), outRight.data() };
            size_t done = 0, produced = 0;
            soxr_process (converter, in, count, &done, out, outLeft.size(), &produced);
            benchmark::DoNotOptimize (produced);
            position += done;
        }
        benchmark::ClobberMemory();
    }
    soxr_delete (converter);
    state.counters["x realtime"] = benchmark::Counter ((double) state.iterations(), benchmark::Counter::kIsRate);
}

void soxrHq (benchmark::State& state)
{
    soxr (state, SOXR_HQ);
}
void soxrVhq (benchmark::State& state)
{
    soxr (state, SOXR_VHQ);
}

void rates (benchmark::internal::Benchmark* b)
{
    b->ArgNames ({ "from", "to" });
    b->Args ({ 44100, 48000 })->Args ({ 48000, 44100 })->Args ({ 96000, 48000 })->Args ({ 192000, 44100 });
    b->Unit (benchmark::kMillisecond);
}
} // namespace

BENCHMARK (ours)->Apply (rates);
BENCHMARK (soxrHq)->Apply (rates);
BENCHMARK (soxrVhq)->Apply (rates);

BENCHMARK_MAIN();
