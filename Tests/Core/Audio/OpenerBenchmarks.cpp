// openReader plus a full decode of each fixture, as multiples of real time ("x_realtime"), beside ffmpeg
// decoding the same file to its null muxer; and the time from a play command until the engine has opened the
// entry and written its first hand-over record ("startEntry"), beside ffprobe reading the same file's header;
// openReader of each 12 to 64 byte hostile header ("hostileHeader"), beside ffprobe on the same file.
// MP3 alone: the opener with its MP3 format, the same with the framework's MP3 format in its place (the decoder
// the player used before), and libavcodec decoding the same file in this process.
// Run from a Release build with -DTAVELIN_BENCHMARKS=ON.
#include "LibavcodecReference.h"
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
// Maps a benchmark argument to a fixture. openAndDecode and ffmpegNull both use this mapping, so
// rows with the same argument measure the same file. Indices above 2 fall to the Opus file; the
// registrations below stop at 3.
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

// The open happens inside the timed loop, so header parsing and the opener's probes count towards
// the result along with the decode.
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
        // Steps by a fixed 8192 frames, so the last read may ask for more than is left: 132300
        // samples take 17 reads, and the 17th starts at 131072 with 1228 real frames. The
        // framework's reader fills the rest with silence.
        for (juce::int64 at = 0; at < opened.reader->lengthInSamples; at += 8192)
            opened.reader->read (&block, 0, 8192, at, true, true);
        // Adds up seconds of audio, not of wall time.
        seconds += (double) opened.reader->lengthInSamples / opened.reader->sampleRate;
    }
    state.SetLabel (file.getFileName().toStdString());
    // kIsRate divides the summed audio seconds by the measured time, so 3 s of audio decoded in
    // 0.01 s shows as 300. Without UseManualTime or UseRealTime that time is this thread's CPU
    // time.
    state.counters["x_realtime"] = benchmark::Counter (seconds, benchmark::Counter::kIsRate);
}

void ffmpegNull (benchmark::State& state)
{
    const auto file = benchFile ((int) state.range (0));
    juce::AudioFormatManager manager;
    core::registerPlayerFormats (manager);
    // Opened once, outside the loop, just to learn how many seconds of audio one ffmpeg run stands
    // for. If the file does not open, the length is 0 and the counter reports 0 instead of
    // failing.
    const auto opened = core::openReader (manager, file);
    const double length =
        opened.reader != nullptr ? (double) opened.reader->lengthInSamples / opened.reader->sampleRate : 0.0;
    double seconds = 0.0;
    for (auto _ : state)
    {
        // The work is done in a child process, whose time does not show in this process's CPU
        // time. The wall time is therefore taken by hand, process launch included, and it counts
        // because the registration asks for UseManualTime.
        const auto start = std::chrono::steady_clock::now();
        test::runTool ({ "ffmpeg", "-v", "quiet", "-nostdin", "-i", file.getFullPathName(), "-f", "null", "-" });
        state.SetIterationTime (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
        seconds += length;
    }
    state.SetLabel (file.getFileName().toStdString());
    state.counters["x_realtime"] = benchmark::Counter (seconds, benchmark::Counter::kIsRate);
}
// The order differs from benchFile: index 0 is the FLAC file here and the WAV file there. Compare
// startEntry with ffprobeHeader by argument, but with the decode benchmarks by label.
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
    // The AAC file in an MP4 container (index 2) needs this format; the three other files do not.
    platform::addMediaFoundationFormat (formats);
    // The opener captures `formats` by reference, so `formats` must be declared before the engine
    // and thereby outlive it.
    core::PlaybackEngine engine ([&formats] (const juce::File& f) { return core::openReader (formats, f); });
    const auto file = startFile ((int) state.range (0));
    int64_t key = 0;
    for (auto _ : state)
    {
        core::TrackRequest request;
        request.file = file;
        // A new key for every play, starting at 1. The check after the wait can then not be met by
        // the entry an earlier iteration left open.
        request.entryKey = ++key;
        engine.play (request, 0.0, false);
        // Yields instead of sleeping, since a sleep's granularity would swamp a result measured in
        // microseconds.
        while (engine.isCommandPending())
            std::this_thread::yield();
        // The command is no longer pending, whether or not the file opened. The key tells the two
        // apart, so a failed open is reported as an error and not as a fast start.
        if (engine.decodingEntry() != key)
        {
            state.SkipWithError ("the entry did not open");
            return;
        }
    }
    state.SetLabel (file.getFileName().toStdString());
}

// Uses the same index mapping as startEntry, with the process launch included in the time.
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
    // Both statics are built on the first call and shared by hostileHeader and ffprobeHostile, so
    // the two measure the same files. The library calls a benchmark function several times while
    // it looks for an iteration count, and the folder must not change between those calls.
    static const auto cases = test::hostileHeaders();
    static const auto folder = test::makeTempFolder ("hostile");
    // The index is not checked here; it stays in range because the registrations end at
    // hostileCount - 1.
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
    // A null reader is a valid outcome here, so nothing is skipped as an error. The temporary
    // result dies at the end of the statement, which puts closing the file inside the timing.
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

// Must stand above the BENCHMARK lines: globals in one source file are initialised in order of
// definition, and the two hostile registrations read this value.
const int hostileCount = (int) test::hostileHeaders().size();

// Index 0 is the 3 s mono file at a constant 320 kb/s, index 1 a 30 s stereo file at variable
// bitrate. The -R option makes sox's noise repeatable.
juce::File mp3File (int index)
{
    if (index == 0)
        return test::lameMp3();
    const auto wav = test::fixture ("opener/long_stereo.wav",
                                    { "sox", "-R", "-n", "-r", "44100", "-c", "2", "-b", "16", "{out}", "synth", "30",
                                      "pinknoise", "sine", "200-6000", "vol", "0.4" });
    return test::fixture ("opener/long_stereo.mp3",
                          juce::StringArray { "lame", "--quiet", "-V", "2", wav.getFullPathName(), "{out}" });
}

/** Opens (and unless `openOnly`, decodes) through openReader; `framework` puts the framework's MP3 format in place
    of ours. */
void mp3Opener (benchmark::State& state, bool framework, bool openOnly = false)
{
    juce::AudioFormatManager manager;
    core::registerPlayerFormats (manager);
    // A list of plain pointers in the manager's order, with one entry swapped at most. The manager
    // and `frameworkMp3` own the formats and outlive the loop.
    std::vector<juce::AudioFormat*> list;
    juce::MP3AudioFormat frameworkMp3;
    for (int i = 0; i < manager.getNumKnownFormats(); ++i)
    {
        auto* f = manager.getKnownFormat (i);
        // The swap goes by the format's name. If our MP3 format were renamed, both variants would
        // silently measure the same decoder.
        list.push_back (framework && f->getFormatName() == "MP3 file" ? &frameworkMp3 : f);
    }
    const auto file = mp3File ((int) state.range (0));
    double seconds = 0.0;
    for (auto _ : state)
    {
        auto opened = core::openReader (list, file);
        if (opened.reader == nullptr)
        {
            state.SkipWithError ("no reader");
            return;
        }
        // Leaving the iteration here still destroys the reader, so the open-only figures include
        // closing the file.
        if (openOnly)
            continue;
        juce::AudioBuffer<float> block ((int) opened.reader->numChannels, 8192);
        for (juce::int64 at = 0; at < opened.reader->lengthInSamples; at += 8192)
            opened.reader->read (&block, 0, 8192, at, true, true);
        seconds += (double) opened.reader->lengthInSamples / opened.reader->sampleRate;
    }
    state.SetLabel (file.getFileName().toStdString());
    // Without a decode no audio seconds are added up, and the counter would show a meaningless 0.
    if (! openOnly)
        state.counters["x_realtime"] = benchmark::Counter (seconds, benchmark::Counter::kIsRate);
}

// BENCHMARK takes a function of the state alone, so this wrapper and the next three fix the two
// flags of mp3Opener.
void mp3OpenOurs (benchmark::State& state)
{
    mp3Opener (state, false, true);
}

void mp3OpenFramework (benchmark::State& state)
{
    mp3Opener (state, true, true);
}

void mp3Ours (benchmark::State& state)
{
    mp3Opener (state, false);
}

void mp3Framework (benchmark::State& state)
{
    mp3Opener (state, true);
}

/** libavformat's MP3 demuxer and libavcodec's default MP3 decoder over the same file, float output kept as is. */
void mp3Libavcodec (benchmark::State& state)
{
    const auto file = mp3File ((int) state.range (0));
    const auto path = file.getFullPathName().toStdString();
    double seconds = 0.0;
    for (auto _ : state)
    {
        std::string error;
        // A negative result marks a failure, with the reason in `error`; otherwise it is the
        // number of audio seconds decoded, which feeds the same counter as mp3Opener.
        const double decoded = test::decodeWithLibavcodec (path, error);
        if (decoded < 0.0)
        {
            state.SkipWithError (error.c_str());
            return;
        }
        seconds += decoded;
    }
    state.SetLabel (file.getFileName().toStdString());
    state.counters["x_realtime"] = benchmark::Counter (seconds, benchmark::Counter::kIsRate);
}
} // namespace

// DenseRange includes both ends, hence the - 1.
BENCHMARK (hostileHeader)->DenseRange (0, hostileCount - 1)->Unit (benchmark::kMicrosecond);
BENCHMARK (ffprobeHostile)->DenseRange (0, hostileCount - 1)->UseManualTime()->Unit (benchmark::kMicrosecond);

BENCHMARK (mp3OpenOurs)->DenseRange (0, 1)->Unit (benchmark::kMicrosecond);
BENCHMARK (mp3OpenFramework)->DenseRange (0, 1)->Unit (benchmark::kMicrosecond);
BENCHMARK (mp3Ours)->DenseRange (0, 1)->Unit (benchmark::kMillisecond);
BENCHMARK (mp3Framework)->DenseRange (0, 1)->Unit (benchmark::kMillisecond);
BENCHMARK (mp3Libavcodec)->DenseRange (0, 1)->Unit (benchmark::kMillisecond);
BENCHMARK (startEntry)->DenseRange (0, 3)->Unit (benchmark::kMicrosecond);
BENCHMARK (ffprobeHeader)->DenseRange (0, 3)->UseManualTime()->Unit (benchmark::kMicrosecond);
BENCHMARK (openAndDecode)->DenseRange (0, 3)->Unit (benchmark::kMillisecond);
BENCHMARK (ffmpegNull)->DenseRange (0, 3)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK_MAIN();
