// Opening a five-minute AAC .m4a and 100 random seeks (4096 frames read at each), beside ffmpeg decoding the
// same file to raw float, as the reference. Run from a Release build with -DTAVELIN_BENCHMARKS=ON.
#include "Source/Platform/MediaFoundationAudioFormat.h"
#include "Tests/Support/TestSupport.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <random>

using namespace tavelin;

namespace
{
// Three benchmarks time the project's reader and the fourth times an ffmpeg process, all on the
// same encoded file. Each asks for that fixture before its timing loop, so the encoding stays out
// of the measurement. Opening and full decoding build a new reader per iteration, while the seeks
// share one reader.
juce::File fiveMinutes()
{
    // Tones that glide and a little noise, so the encoder has more to do than with one steady sine.
    return test::fixture ("ffmpeg/bench_5min.m4a",
                          { "ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                            "aevalsrc=0.3*sin(440*2*PI*t)+0.2*sin(2*PI*t*(1500+300*sin(0.5*t)))+0.02*(random(0)-0.5)"
                            "|0.3*sin(660*2*PI*t)+0.2*sin(2*PI*t*(2500+500*sin(0.3*t)))+0.02*(random(1)-0.5)"
                            ":s=44100:d=300",
                            "-c:a", "aac", "-b:a", "192k", "{out}" });
}

std::unique_ptr<juce::AudioFormatReader> openReader (const juce::File& file)
{
    // Passing true has the format delete the stream when opening fails; on success the reader owns
    // it, so callers need only check for null.
    return std::unique_ptr<juce::AudioFormatReader> (
        platform::MediaFoundationAudioFormat().createReaderFor (new juce::FileInputStream (file), true));
}

void openFile (benchmark::State& state)
{
    const auto file = fiveMinutes();
    for (auto _ : state)
    {
        auto reader = openReader (file);
        if (reader == nullptr)
        {
            state.SkipWithError ("no reader");
            return;
        }
        benchmark::DoNotOptimize (reader->lengthInSamples);
    }
}

void hundredSeeks (benchmark::State& state)
{
    const auto file = fiveMinutes();
    auto reader = openReader (file);
    if (reader == nullptr)
    {
        state.SkipWithError ("no reader");
        return;
    }
    // The fixed seed repeats the same positions on every run, though successive iterations
    // continue the sequence rather than replaying it.
    std::mt19937_64 random (42);
    // Both bounds are inclusive, so the last possible start still reads a full block ending
    // exactly at the file's end.
    std::uniform_int_distribution<juce::int64> where (0, reader->lengthInSamples - 4096);
    juce::AudioBuffer<float> block ((int) reader->numChannels, 4096);
    for (auto _ : state)
        for (int i = 0; i < 100; ++i)
            reader->read (&block, 0, 4096, where (random), true, true);
    state.counters["seeks_per_s"] =
        benchmark::Counter ((double) state.iterations() * 100.0, benchmark::Counter::kIsRate);
}

void decodeAll (benchmark::State& state)
{
    const auto file = fiveMinutes();
    double seconds = 0.0;
    for (auto _ : state)
    {
        auto reader = openReader (file);
        if (reader == nullptr)
        {
            state.SkipWithError ("no reader");
            return;
        }
        juce::AudioBuffer<float> block ((int) reader->numChannels, 8192);
        // The last block may run past the end: 13,230,000 samples take 1615 reads, the last with
        // 80 surplus frames. The rate below counts only the real length.
        for (juce::int64 at = 0; at < reader->lengthInSamples; at += 8192)
            reader->read (&block, 0, 8192, at, true, true);
        seconds += (double) reader->lengthInSamples / reader->sampleRate;
    }
    state.counters["x_realtime"] = benchmark::Counter (seconds, benchmark::Counter::kIsRate);
}

void ffmpegToFloat (benchmark::State& state)
{
    const auto file = fiveMinutes();
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        test::runTool (
            { "ffmpeg", "-v", "quiet", "-nostdin", "-y", "-i", file.getFullPathName(), "-f", "f32le", "/dev/null" });
        state.SetIterationTime (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
    }
    // The 300 must match the fixture's d=300. Ten iterations in 5 seconds give 600.
    state.counters["x_realtime"] =
        benchmark::Counter (300.0 * (double) state.iterations(), benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK (openFile)->Unit (benchmark::kMillisecond);
BENCHMARK (hundredSeeks)->Unit (benchmark::kMillisecond);
BENCHMARK (decodeAll)->Unit (benchmark::kMillisecond);
// Decoding runs in a child process, outside this process's CPU time, so the measured wall time
// drives the result and its rate.
BENCHMARK (ffmpegToFloat)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK_MAIN();
