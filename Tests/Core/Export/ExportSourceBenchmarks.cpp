// The export ring's conversion of a 60 s, 44.1 kHz stereo WAV to 48 kHz (decode, convert, ring, read in 4096-frame
// pieces) beside the ffmpeg program doing the same (`ffmpeg -i in.wav -ar 48000 -f f32le -`, output thrown away),
// in the same run. Wall-clock time; run from a Release build with -DTAVELIN_BENCHMARKS=ON.
#include "Source/Core/Audio/ReaderOpener.h"
#include "Source/Core/Export/ExportSource.h"
#include "Tests/Support/TestSupport.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
using namespace tavelin;

juce::File source()
{
    static const juce::File file = [] {
        auto f = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("bench_export_ring.wav");
        if (! f.existsAsFile())
            test::runTool ({ "sox", "-D", "-R", "-n", "-r", "44100", "-c", "2", "-b", "16", f.getFullPathName(),
                             "synth", "60", "pinknoise", "vol", "0.5" });
        return f;
    }();
    return file;
}

void ringTo48k (benchmark::State& state)
{
    juce::AudioFormatManager formats;
    core::registerPlayerFormats (formats);
    std::vector<float> left (4096), right (4096);
    source(); // made once, outside the timing
    for (auto _ : state)
    {
        core::ExportSource ring;
        if (! core::openExportSource (ring, formats, source()))
        {
            state.SkipWithError ("the file did not open");
            return;
        }
        for (std::int64_t p = 0; p < ring.length; p += 4096)
        {
            const auto n = std::min<std::int64_t> (4096, ring.length - p);
            core::readRingFrames (ring, p, n, left.data(), right.data());
        }
        benchmark::DoNotOptimize (left.data());
    }
}

void ffmpegTo48k (benchmark::State& state)
{
    source();
    for (auto _ : state)
        if (test::runTool ({ "ffmpeg", "-nostdin", "-v", "error", "-y", "-i", source().getFullPathName(), "-ar",
                             "48000", "-f", "f32le", "/dev/null" })
            != 0)
        {
            state.SkipWithError ("ffmpeg failed");
            return;
        }
}
} // namespace

BENCHMARK (ringTo48k)->Unit (benchmark::kMillisecond)->MinTime (3.0)->UseRealTime();
BENCHMARK (ffmpegTo48k)->Unit (benchmark::kMillisecond)->MinTime (3.0)->UseRealTime();

BENCHMARK_MAIN();
