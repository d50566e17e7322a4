// The output stage with the equalizer, crossfeed and dither on, 512 frames at 48 kHz. Besides nanoseconds per
// frame it reports the share of one core the stage takes in real time ("core_share"). The reference beside it
// is a plain gain over the same buffer, the least any stage must do.

#include "Source/Core/Audio/OutputStage.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int frames = 512;
constexpr double rate = 48000.0;

juce::AudioBuffer<float> noise()
{
    juce::AudioBuffer<float> b (2, frames);
    juce::Random random (5);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < frames; ++i)
            b.setSample (c, i, 0.5f * random.nextFloat() - 0.25f);
    return b;
}

void report (benchmark::State& state)
{
    state.SetItemsProcessed (state.iterations() * frames);
    state.counters["ns_per_frame"] = benchmark::Counter ((double) state.iterations() * frames,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // frames per second processed over frames per second needed: its inverse is the share of a core
    state.counters["core_share"] = benchmark::Counter ((double) state.iterations() * frames / rate,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void outputStage (benchmark::State& state)
{
    tavelin::core::OutputStage stage;
    stage.setEqEnabled (true);
    for (int band = 0; band < 10; ++band)
        stage.setBandGainBoth (band, (float) (band % 4) - 1.5f);
    stage.crossfeed.mode.exchange (2);
    stage.setDitherBits (16);
    stage.setVolume (0.9f, false);
    stage.prepare (rate, frames);
    auto buffer = noise();
    const auto source = buffer;
    for (auto _ : state)
    {
        buffer.makeCopyOf (source, true);
        stage.process (buffer, 0, frames);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    report (state);
}

void plainGain (benchmark::State& state)
{
    auto buffer = noise();
    const auto source = buffer;
    for (auto _ : state)
    {
        buffer.makeCopyOf (source, true);
        buffer.applyGain (0.9f);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    report (state);
}
} // namespace

BENCHMARK (outputStage);
BENCHMARK (plainGain);
BENCHMARK_MAIN();
