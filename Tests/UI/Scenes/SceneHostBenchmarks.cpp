// The host's pushes per block, and the spectrum's work per displayed frame beside a bare framework FFT of the same
// size (the reference, in the same run).
#include "Source/UI/Scenes/MeterMeasurements.h"
#include "Source/UI/Scenes/VisualEngine.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
// Fills a buffer with samples from -1 up to just below 1. The same seed gives the same samples, so
// two runs time the same input, and different seeds keep left and right from being equal.
std::vector<float> noise (int count, unsigned seed)
{
    std::vector<float> s ((size_t) count);
    juce::Random random ((juce::int64) seed);
    for (auto& x : s)
        x = random.nextFloat() * 2.0f - 1.0f;
    return s;
}

// Times one push of a stereo block. The engine, the channel claim and the noise are made before
// the loop, so only the pushes are timed.
void BM_PushPlayed (benchmark::State& state)
{
    const int frames = (int) state.range (0);
    auto engine = std::make_unique<tavelin::VisualEngine>();
    engine->hub.claimChannel (4);
    const auto left = noise (frames, 1), right = noise (frames, 2);
    int64_t position = 0;
    for (auto _ : state)
    {
        engine->pushPlayed (left.data(), right.data(), frames, position, true, 1);
        // Moves on by one block so that each push continues the one before, as in a stream without
        // a jump.
        position += frames;
    }
    // Counts frames rather than calls, so the rates for 512 and 4096 frames can be compared
    // directly.
    state.SetItemsProcessed (state.iterations() * frames);
}
BENCHMARK (BM_PushPlayed)->Arg (512)->Arg (4096)->Unit (benchmark::kMicrosecond);

// The same measurement for the other push, which takes the sample rate with each call.
void BM_PushAhead (benchmark::State& state)
{
    const int frames = (int) state.range (0);
    auto engine = std::make_unique<tavelin::VisualEngine>();
    engine->hub.claimChannel (4);
    const auto left = noise (frames, 3), right = noise (frames, 4);
    int64_t position = 0;
    for (auto _ : state)
    {
        engine->pushAhead (left.data(), right.data(), frames, position, 48000.0);
        position += frames;
    }
    state.SetItemsProcessed (state.iterations() * frames);
}
BENCHMARK (BM_PushAhead)->Arg (512)->Arg (4096)->Unit (benchmark::kMicrosecond);

// One iteration is a displayed frame: 800 single-sample pushes and then one compute. The analyser
// lives across iterations, so its state carries over from frame to frame.
void BM_SpectrumCompute (benchmark::State& state)
{
    tavelin::SpectrumAnalyser spectrum;
    spectrum.setSampleRate (48000.0);
    const auto samples = noise (800, 5); // one 60 Hz frame of music
    for (auto _ : state)
    {
        for (float s : samples)
            spectrum.push (s);
        spectrum.compute (1.0 / 60.0);
        // Without this the compiler could drop work whose result nobody reads.
        benchmark::DoNotOptimize (spectrum.levels.data());
    }
}
BENCHMARK (BM_SpectrumCompute)->Unit (benchmark::kMicrosecond);

void BM_ReferenceFramework4096Fft (benchmark::State& state)
{
    // The size is given as a power of two: 2^12 = 4096 points.
    juce::dsp::FFT fft (12);
    const auto samples = noise (4096, 6);
    // The transform works in place and needs room for twice its size, 2 * 4096 = 8192 floats.
    std::vector<float> work (8192);
    for (auto _ : state)
    {
        // The transform overwrites its input, so each pass starts from a fresh copy. The copy and
        // the fill are therefore part of the measured time.
        std::copy (samples.begin(), samples.end(), work.begin());
        std::fill (work.begin() + 4096, work.end(), 0.0f);
        fft.performFrequencyOnlyForwardTransform (work.data(), true);
        benchmark::DoNotOptimize (work.data());
    }
}
BENCHMARK (BM_ReferenceFramework4096Fft)->Unit (benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
