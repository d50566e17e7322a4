// Equaliser cost per stereo frame at 48 kHz with ten active bands per channel, laid out as the output stage runs
// them (two five-section effects per channel), beside a cascade of ten of JUCE's IIR peak filters per channel.

#include "Fx/BiquadEq.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockFrames = 512;
// Ten bands about an octave apart; tenBands splits them five and five between two effects, while
// juceIirTenBands walks all ten per channel.
const float bandHz[10] = { 31, 62, 125, 250, 500, 1000, 2000, 4000, 8000, 16000 };

std::vector<float> noise()
{
    std::vector<float> out (blockFrames);
    // The fixed seed gives both benchmarks the same samples on every run, in the range -0.5 to
    // just under 0.5.
    juce::Random random (1);
    for (auto& x : out)
        x = random.nextFloat() - 0.5f;
    return out;
}

void setFrameCounter (benchmark::State& state)
{
    // kIsRate divides the frame count by the elapsed time and kInvert turns that into seconds per
    // frame: 1000 iterations in 0.512 s are 512000 frames, so 1 microsecond each.
    state.counters["per frame"] = benchmark::Counter ((double) state.iterations() * blockFrames,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

/** range(0): 0 steady gains, 1 every band's gain moving every block (the smoothing and interpolation path). */
void tenBands (benchmark::State& state)
{
    const bool moving = state.range (0) != 0;
    // Effects 0 and 1 form the left channel's chain, 2 and 3 the right's. The index (e % 2) * 5 +
    // s picks the band, so effect 3, section 2 gets band 7, 4000 Hz.
    std::unique_ptr<vek::fx::BiquadEq> effects[4];
    for (int e = 0; e < 4; ++e)
    {
        effects[e] = std::make_unique<vek::fx::BiquadEq>();
        effects[e]->setNumSections (5);
        for (int s = 0; s < 5; ++s)
        {
            effects[e]->setParameter (5 * s, 1.0f);
            effects[e]->setParameter (5 * s + 1, bandHz[(e % 2) * 5 + s]);
            effects[e]->setParameter (5 * s + 2, (float) (s % 2 == 0 ? 4 : -3));
            effects[e]->setParameter (5 * s + 3, 1.4f);
        }
        effects[e]->prepare ({ rate, blockFrames, 1, 0 });
    }
    const auto source = noise();
    auto left = source, right = source;
    int block = 0;

    for (auto _ : state)
    {
        // Every gain moves 1 dB per block through -6 to 6 and then wraps. A block lasts 10.7 ms,
        // shorter than the 20 ms gain smoothing, so a new target arrives before the last is
        // reached.
        if (moving)
            for (auto& e : effects)
                for (int s = 0; s < 5; ++s)
                    e->setParameter (5 * s + 2, (float) ((block + s) % 13 - 6));
        ++block;

        // Processing is in place, so each iteration starts from fresh noise; otherwise the boosts
        // would pile up from block to block. The copies are timed in both benchmarks.
        std::copy (source.begin(), source.end(), left.begin());
        std::copy (source.begin(), source.end(), right.begin());
        float* l[] = { left.data() };
        float* r[] = { right.data() };
        effects[0]->process (l, 1, blockFrames, {});
        effects[1]->process (l, 1, blockFrames, {});
        effects[2]->process (r, 1, blockFrames, {});
        effects[3]->process (r, 1, blockFrames, {});
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
    }
    setFrameCounter (state);
}

void juceIirTenBands (benchmark::State& state)
{
    // Filters 0 to 9 serve the left channel and 10 to 19 the right, with i and i + 10 sharing a
    // band.
    std::vector<juce::dsp::IIR::Filter<float>> filters (20);
    for (int i = 0; i < 20; ++i)
    {
        filters[(size_t) i].coefficients = juce::dsp::IIR::Coefficients<float>::makePeakFilter (
            rate, bandHz[i % 10], 1.4f, juce::Decibels::decibelsToGain ((i % 10) % 2 == 0 ? 4.0f : -3.0f));
        // Resetting after the coefficients are assigned sizes the state for their order before
        // timing starts.
        filters[(size_t) i].reset();
    }
    const auto source = noise();
    auto left = source, right = source;

    for (auto _ : state)
    {
        std::copy (source.begin(), source.end(), left.begin());
        std::copy (source.begin(), source.end(), right.begin());
        for (int i = 0; i < 10; ++i)
        {
            auto& fl = filters[(size_t) i];
            auto& fr = filters[(size_t) i + 10];
            // Each band runs over the whole block on both channels before the next band starts.
            for (int n = 0; n < blockFrames; ++n)
            {
                left[(size_t) n] = fl.processSample (left[(size_t) n]);
                right[(size_t) n] = fr.processSample (right[(size_t) n]);
            }
        }
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
    }
    setFrameCounter (state);
}
} // namespace

BENCHMARK (tenBands)->ArgName ("moving")->Arg (0)->Arg (1);
BENCHMARK (juceIirTenBands);

BENCHMARK_MAIN();
