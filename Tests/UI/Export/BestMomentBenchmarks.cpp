// analyseForBestMoment over a synthetic two-hour source: it reads only the first 1800 s. Run from a Release build
// with -DTAVELIN_BENCHMARKS=ON; the counter says how far it read.
#include "Source/UI/Export/BestMoment.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>

namespace
{
using namespace tavelin;

// Computes its samples from their position, without a stream or file, so any split into blocks
// gives the same sound.
class BeatReader final : public juce::AudioFormatReader
{
public:
    BeatReader() : juce::AudioFormatReader (nullptr, "beats")
    {
        numChannels = 2;
        sampleRate = 48000.0;
        lengthInSamples = (juce::int64) 7200 * 48000;
        bitsPerSample = 32;
        usesFloatingPointData = true;
    }

    bool readSamples (int* const* dest, int channels, int offset, juce::int64 start, int count) override
    {
        for (int c = 0; c < channels; ++c)
            if (dest[c] != nullptr)
                for (int i = 0; i < count; ++i)
                {
                    const auto p = start + i;
                    // Time since the last beat, which falls every 24000 samples: position 36000 is
                    // 0.25 s into the second one.
                    const double inBeat = (double) (p % 24000) / 48000.0; // 120 beats a minute
                    const float v = (float) (0.8 * std::exp (-inBeat * 30.0) * std::sin (2.0 * 3.14159 * 55.0 * inBeat));
                    // The int buffers carry the bits of floats, as usesFloatingPointData
                    // announces; a plain assignment would convert the value to an integer.
                    std::memcpy (dest[c] + offset + i, &v, sizeof v);
                }
        return true;
    }
};

void twoHours (benchmark::State& state)
{
    std::int64_t read = 0;
    for (auto _ : state)
    {
        // Built anew on each pass, so the source hasn't been read before; building it is part of
        // the measured time.
        core::ExportSource source;
        core::OpenedReader opened;
        opened.reader = std::make_unique<BeatReader>();
        core::openExportSource (source, std::move (opened));
        MomentAnalysis analysis;
        std::atomic<bool> stop { false };
        if (! analyseForBestMoment (source, analysis, stop))
        {
            state.SkipWithError ("the analysis failed");
            return;
        }
        read = source.written;
        benchmark::DoNotOptimize (findBestMoment (analysis, 7200.0));
    }
    // 86,400,000 samples would show as 1800.
    state.counters["seconds_read"] = (double) read / 48000.0;
}
} // namespace

// One pass, measured by the wall clock instead of CPU time.
BENCHMARK (twoHours)->Unit (benchmark::kMillisecond)->Iterations (1)->UseRealTime();

BENCHMARK_MAIN();
