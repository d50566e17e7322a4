// openReader plus a full decode of each fixture, as multiples of real time ("x_realtime"), beside ffmpeg
// decoding the same file to its null muxer; and the time from a play command until the engine has opened the
// entry and written its first hand-over record ("startEntry"), beside ffprobe reading the same file's header;
// and openReader of each 12 to 64 byte hostile header ("hostileHeader"), beside ffprobe on the same file.
// Run from a Release build with -DTAVELIN_BENCHMARKS=ON.
#include "OpenerFixtures.h"

#include "Source/Core/Audio/ReaderOpener.h"
#include "Source/Core/Playback/PlaybackEngine.h"
#include "Source/Platform/MediaFoundationAudioFormat.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

using namespace tavelin;

namespace
{
juce::File benchFile (int index)
{
    switch (index)
    {
        case 0: return test::sourceWav();
        case 1: return test::noiseFlac();
        case 2: return test::lameMp3();
        default: return test::opusFile();
    }
}

void openAndDecode (benchmark::State& state)
{
    juce::AudioFormatManager manager;
    core::registerPlayerFormats (manager);
    const auto file = benchFile ((int) state.range (0));
    double seconds = 0.0;
    for (auto _ : state)
    {
        auto opened = core::openReader (manager, file);
        if (opened.reader == nullptr)
        {
            state.SkipWithError ("no reader");
            return;
        }
        juce::AudioBuffer<float> block ((int) opened.reader->numChannels, 8192);
        for (juce::int64 at = 0; at < opened.reader->lengthInSamples; at += 8192)
            opened.reader->read (&block, 0, 8192, at, true, true);
        seconds += (double) opened.reader->lengthInSamples / opened.reader->sampleRate;
    }
    state.SetLabel (file.getFileName().toStdString());
    state.counters["x_realtime"] = benchmark::Counter (seconds, benchmark::Counter::kIsRate);
}

void ffmpegNull (benchmark::State& state)
{
    const auto file = benchFile ((int) state.range (0));
    juce::AudioFormatManager manager;
    core::registerPlayerFormats (manager);
    const auto opened = core::openReader (manager, file);
    const double length =
        opened.reader != nullptr ? (double) opened.reader->lengthInSamples / opened.reader->sampleRate : 0.0;
    double seconds = 0.0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        test::runTool ({ "ffmpeg", "-v", "quiet", "-nostdin", "-i", file.getFullPathName(), "-f", "null", "-" });
        state.SetIterationTime (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
        seconds += length;
    }
    state.SetLabel (file.getFileName().toStdString());
    state.counters["x_realtime"] = benchmark::Counter (seconds, benchmark::Counter::kIsRate);
}
juce::File startFile (int index)
{
    switch (index)
    {
        case 0: return test::noiseFlac();
        case 1: return test::lameMp3();
        case 2:
            return test::fixture ("opener/s.m4a",
                                  juce::StringArray { "ffmpeg", "-nostdin", "-v", "error", "-y", "-i",
                                                      test::sourceWav().getFullPathName(), "-c:a", "aac", "-b:a",
                                                      "192k", "{out}" });
        default: return test::sourceWav();
    }
}

void startEntry (benchmark::State& state)
{
    juce::AudioFormatManager formats;
    core::registerPlayerFormats (formats);
    platform::addMediaFoundationFormat (formats);
    core::PlaybackEngine engine ([&formats] (const juce::File& f) { return core::openReader (formats, f); });
    const auto file = startFile ((int) state.range (0));
    int64_t key = 0;
    for (auto _ : state)
    {
        core::TrackRequest request;
        request.file = file;
        request.entryKey = ++key;
        engine.play (request, 0.0, false);
        while (engine.isCommandPending())
            std::this_thread::yield();
        if (engine.decodingEntry() != key)
        {
            state.SkipWithError ("the entry did not open");
            return;
        }
    }
    state.SetLabel (file.getFileName().toStdString());
}

void ffprobeHeader (benchmark::State& state)
{
    const auto file = startFile ((int) state.range (0));
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        test::runTool ({ "ffprobe", "-v", "quiet", "-show_format", file.getFullPathName() });
        state.SetIterationTime (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
    }
    state.SetLabel (file.getFileName().toStdString());
}
juce::File hostileFile (int index)
{
    static const auto cases = test::hostileHeaders();
    static const auto folder = test::makeTempFolder ("hostile");
    const auto& c = cases[(size_t) index];
    auto file = folder.getChildFile (c.name);
    if (! file.existsAsFile())
        test::writeBytes (file, c.bytes);
    return file;
}

void hostileHeader (benchmark::State& state)
{
    juce::AudioFormatManager formats;
    core::registerPlayerFormats (formats);
    platform::addMediaFoundationFormat (formats);
    const auto file = hostileFile ((int) state.range (0));
    for (auto _ : state)
        benchmark::DoNotOptimize (core::openReader (formats, file).reader);
    state.SetLabel (file.getFileName().toStdString());
}

void ffprobeHostile (benchmark::State& state)
{
    const auto file = hostileFile ((int) state.range (0));
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        test::runTool ({ "ffprobe", "-v", "quiet", "-show_format", file.getFullPathName() });
        state.SetIterationTime (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
    }
    state.SetLabel (file.getFileName().toStdString());
}

const int hostileCount = (int) test::hostileHeaders().size();
} // namespace

BENCHMARK (hostileHeader)->DenseRange (0, hostileCount - 1)->Unit (benchmark::kMicrosecond);
BENCHMARK (ffprobeHostile)->DenseRange (0, hostileCount - 1)->UseManualTime()->Unit (benchmark::kMicrosecond);
BENCHMARK (startEntry)->DenseRange (0, 3)->Unit (benchmark::kMicrosecond);
BENCHMARK (ffprobeHeader)->DenseRange (0, 3)->UseManualTime()->Unit (benchmark::kMicrosecond);
BENCHMARK (openAndDecode)->DenseRange (0, 3)->Unit (benchmark::kMillisecond);
BENCHMARK (ffmpegNull)->DenseRange (0, 3)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK_MAIN();
