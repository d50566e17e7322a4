// A full decode of five minutes of stereo music-like sound in each format the player reads: openReader plus
// reads of 8192 frames to the end ("ours"), beside libavformat and libavcodec's default decoder over the same
// file in the same process, its output kept as the decoder gives it ("libavcodec"). The ratio of interest is
// libavcodec's time over ours. Run from a Release build with -DTAVELIN_BENCHMARKS=ON, for example
//   bench_decode --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
#include "LibavcodecReference.h"

#include "Source/Core/Audio/ReaderOpener.h"
#include "Source/Platform/MediaFoundationAudioFormat.h"
#include "Tests/Support/TestSupport.h"

#include <benchmark/benchmark.h>

extern "C"
{
#include <libavutil/log.h>
}

using namespace tavelin;

namespace
{
constexpr const char* kindNames[] = { "FLAC", "WAV", "MP3", "Vorbis", "Opus", "AAC", "ALAC", "WMA" };
constexpr int kindCount = 8;

juce::File sourceWav()
{
    // Pink noise under a sweep and a tone: more for an encoder to do than a steady sine, less than white noise.
    return test::fixture ("decode/source_5min.wav",
                          { "sox", "-R", "-n", "-r", "44100", "-c", "2", "-b", "16", "{out}", "synth", "300",
                            "pinknoise", "sine", "200-6000", "sine", "440", "vol", "0.4" });
}

juce::File kindFile (int kind)
{
    const auto wav = sourceWav().getFullPathName();
    const char* in = wav.toRawUTF8();
    switch (kind)
    {
        case 0: return test::fixture ("decode/5min.flac", { "flac", "-s", "-f", "-5", "-o", "{out}", in });
        case 1: return sourceWav();
        case 2: return test::fixture ("decode/5min.mp3", { "lame", "--quiet", "-V", "2", in, "{out}" });
        case 3: return test::fixture ("decode/5min.ogg", { "oggenc", "-Q", "-q", "5", "-o", "{out}", in });
        case 4: return test::fixture ("decode/5min.opus", { "opusenc", "--quiet", "--bitrate", "128", in, "{out}" });
        case 5:
            return test::fixture (
                "decode/5min_aac.m4a",
                { "ffmpeg", "-nostdin", "-v", "error", "-y", "-i", in, "-c:a", "aac", "-b:a", "192k", "{out}" });
        case 6:
            return test::fixture ("decode/5min_alac.m4a",
                                  { "ffmpeg", "-nostdin", "-v", "error", "-y", "-i", in, "-c:a", "alac", "{out}" });
        default:
            return test::fixture (
                "decode/5min.wma",
                { "ffmpeg", "-nostdin", "-v", "error", "-y", "-i", in, "-c:a", "wmav2", "-b:a", "192k", "{out}" });
    }
}

void ours (benchmark::State& state)
{
    juce::AudioFormatManager formats;
    core::registerPlayerFormats (formats);
    platform::addMediaFoundationFormat (formats);
    const auto file = kindFile ((int) state.range (0));
    double seconds = 0.0;
    for (auto _ : state)
    {
        auto opened = core::openReader (formats, file);
        if (opened.reader == nullptr)
        {
            state.SkipWithError ("no reader");
            return;
        }
        auto& reader = *opened.reader;
        juce::AudioBuffer<float> block ((int) reader.numChannels, 8192);
        for (juce::int64 at = 0; at < reader.lengthInSamples; at += 8192)
            reader.read (&block, 0, 8192, at, true, true);
        benchmark::DoNotOptimize (block.getReadPointer (0));
        seconds += (double) reader.lengthInSamples / reader.sampleRate;
    }
    state.SetLabel (kindNames[state.range (0)]);
    state.counters["x_realtime"] = benchmark::Counter (seconds, benchmark::Counter::kIsRate);
}

void libavcodec (benchmark::State& state)
{
    const auto path = kindFile ((int) state.range (0)).getFullPathName().toStdString();
    double seconds = 0.0;
    for (auto _ : state)
    {
        std::string error;
        const double decoded = test::decodeWithLibavcodec (path, error);
        if (decoded < 0.0)
        {
            state.SkipWithError (error.c_str());
            return;
        }
        seconds += decoded;
    }
    state.SetLabel (kindNames[state.range (0)]);
    state.counters["x_realtime"] = benchmark::Counter (seconds, benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK (ours)->DenseRange (0, kindCount - 1)->Unit (benchmark::kMillisecond);
BENCHMARK (libavcodec)->DenseRange (0, kindCount - 1)->Unit (benchmark::kMillisecond);
int main (int argc, char** argv)
{
    // the demuxers' notes about damaged time stamps would bury the table
    av_log_set_level (AV_LOG_QUIET);
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
