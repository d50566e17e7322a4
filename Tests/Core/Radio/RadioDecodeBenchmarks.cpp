// Processor time of each station decoder on a minute of sound served at full speed by the loopback server, read as
// the station thread reads it (byte source, rolling stream, 4096-sample reads), beside `ffmpeg -i <same file> -f null -`
// in the same run (its processor time, from the child's usage); and the time from a station link to its first
// sound. Build with -DTAVELIN_BENCHMARKS=ON, preferably without sanitizers.

#include "Source/Core/Radio/ByteSource.h"
#include "Source/Core/Radio/RadioDecoder.h"
#include "Source/Core/Radio/RadioStream.h"
#include "Source/Platform/MediaFoundationAudioFormat.h"
#include "Tests/Support/LoopbackServer.h"
#include "Tests/Support/TestSupport.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

namespace
{
using namespace tavelin;
using test::LoopbackServer;

// `type` is used twice: as the Content-Type the server sends and as the type handed to the decoder
// factory.
struct Codec
{
    const char* file;
    const char* type;
    std::vector<const char*> encode;
};

// The benchmark argument is an index into this list, so DenseRange (0, 5) at the end must change
// with the number of rows. Row 0 also serves timeToFirstSound.
const std::vector<Codec>& codecs()
{
    static const std::vector<Codec> list {
        { "bench_mp3.mp3", "audio/mpeg", { "-c:a", "libmp3lame", "-b:a", "128k" } },
        { "bench_aac.aac", "audio/aac", { "-c:a", "aac", "-b:a", "128k", "-f", "adts" } },
        { "bench_vorbis.ogg", "audio/ogg", { "-c:a", "libvorbis", "-q:a", "4" } },
        { "bench_opus.opus", "audio/ogg", { "-c:a", "libopus", "-b:a", "96k" } },
        { "bench_flac.flac", "audio/flac", { "-c:a", "flac" } },
        { "bench_oggflac.oga", "audio/ogg", { "-c:a", "flac", "-f", "ogg" } },
    };
    return list;
}

juce::File fileOf (const Codec& c)
{
    juce::StringArray cmd { "ffmpeg",
                            "-v",
                            "error",
                            "-y",
                            "-f",
                            "lavfi",
                            "-i",
                            "aevalsrc=0.3*sin(440*2*PI*t)*sin(3*t)+0.1*random(0)|0.3*sin(660*2*PI*t)+0.1*random(1)"
                            ":s=44100:d=60" };
    // ffmpeg applies options to the file named after them, so the encoder options go between the
    // input and the output.
    for (auto* e : c.encode)
        cmd.add (e);
    cmd.add ("{out}");
    return test::fixture (juce::String ("radio/") + c.file, cmd);
}

std::string contentOf (const juce::File& file)
{
    const auto bytes = test::readBytes (file);
    // The explicit size keeps zero bytes in the encoded data; without it the string would end at
    // the first one.
    return std::string (static_cast<const char*> (bytes.getData()), bytes.getSize());
}

// The benchmark library may call a benchmark function several times to settle its iteration count.
// The static locals make the registration happen once and keep the format manager alive until the
// process ends.
void installAac()
{
    static juce::AudioFormatManager formats;
    static const bool done = [] {
        platform::addMediaFoundationFormat (formats);
        return true;
    }();
    juce::ignoreUnused (done);
}

// Encoding, loading and starting the server happen before the loop and are not timed. Each
// iteration makes a new connection and decodes the file to its end.
void decodeFromLoopback (benchmark::State& state)
{
    installAac();
    const auto& codec = codecs()[(size_t) state.range (0)];
    const auto body = contentOf (fileOf (codec));
    LoopbackServer server (LoopbackServer::always (
        LoopbackServer::reply ("HTTP/1.0 200 OK\r\nContent-Type: " + std::string (codec.type) + "\r\n\r\n" + body)));
    std::atomic<bool> stop { false };
    double seconds = 0.0;
    std::vector<float> left (4096), right (4096);
    for (auto _ : state)
    {
        juce::String error;
        std::shared_ptr<core::ByteSource> source (core::openByteSource (server.link ("/s"), stop, error, 5000, {}));
        if (source == nullptr)
        {
            state.SkipWithError (error.toRawUTF8());
            return;
        }
        // The callback holds its own share of the source, so the connection lives as long as the
        // stream that reads from it. Requests above 4096 bytes are cut to that size.
        auto decoder = core::makeRadioDecoder (std::make_unique<core::RollingStream> ([source] (void* b, int n) {
                                                   return source->read (b, std::min (n, 4096), 100);
                                               }),
                                               codec.type, error);
        if (decoder == nullptr)
        {
            state.SkipWithError (error.toRawUTF8());
            return;
        }
        int64_t samples = 0;
        // Only a negative result ends the loop; a read of 0 adds nothing and the loop tries again.
        for (int n; (n = decoder->read (left.data(), right.data(), 4096)) >= 0;)
            samples += n;
        // Dividing by the decoder's own rate makes codecs comparable: 2,646,000 samples at 44,100
        // Hz are 60 s.
        seconds += (double) samples / decoder->format().sampleRate;
    }
    state.SetLabel (codec.file);
    // The rate divides by the processor time of the benchmark's thread, as neither real nor manual
    // time is selected below. 60 s of sound decoded in 0.2 s of it would show as 300.
    state.counters["audio s per s"] = benchmark::Counter (seconds, benchmark::Counter::kIsRate);
}

/** FFmpeg's decode of the same file to nothing, timed by its own processor time. */
void ffmpegToNull (benchmark::State& state)
{
    // Fetched before the first usage reading, so encoding the file cannot count as decoding.
    const auto file = fileOf (codecs()[(size_t) state.range (0)]);
    for (auto _ : state)
    {
        // The usage of children is a running total over those that have ended and been waited for,
        // so only the difference belongs to this run.
        rusage before {}, after {};
        getrusage (RUSAGE_CHILDREN, &before);
        if (test::runTool (
                { "ffmpeg", "-v", "error", "-threads", "1", "-i", file.getFullPathName(), "-f", "null", "-" })
            != 0)
        {
            state.SkipWithError ("ffmpeg failed");
            return;
        }
        getrusage (RUSAGE_CHILDREN, &after);
        // Adds user and system time, each as seconds plus microseconds: 1 s and 250,000 µs make
        // 1.25.
        auto seconds = [] (const rusage& u) {
            return (double) u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + (double) u.ru_stime.tv_sec
                + u.ru_stime.tv_usec / 1e6;
        };
        // Takes effect through UseManualTime in the registration below.
        state.SetIterationTime (seconds (after) - seconds (before));
    }
    state.SetLabel (file.getFileName().toStdString());
}

/** From the link to the first sound: connect, sniff, open the decoder, fill the first block. */
void timeToFirstSound (benchmark::State& state)
{
    const auto body = contentOf (fileOf (codecs()[0]));
    // The answer is built from `body` by reference, so `body` must be declared before the server
    // and outlive it.
    LoopbackServer server ([&] (int, const std::string&) {
        LoopbackServer::Answer a;
        a.steps = { { "ICY 200 OK\r\nContent-Type: audio/mpeg\r\nicy-name: Bench\r\n\r\n" + body } };
        a.holdOpen = true;
        return a;
    });
    std::atomic<bool> cancel { false };
    for (auto _ : state)
    {
        juce::String error;
        auto opened = core::openRadioStation (server.link ("/live"), cancel, error);
        if (opened.reader == nullptr)
        {
            state.SkipWithError (error.toRawUTF8());
            return;
        }
        // Closing the station is kept out of the figure, yet it has to finish here so that the
        // next iteration starts without an open connection.
        state.PauseTiming();
        opened = {};
        state.ResumeTiming();
    }
}
} // namespace

BENCHMARK (decodeFromLoopback)->DenseRange (0, 5)->Unit (benchmark::kMillisecond);
BENCHMARK (ffmpegToNull)->DenseRange (0, 5)->UseManualTime()->Unit (benchmark::kMillisecond);
// Real time, because waiting on the socket uses hardly any processor time but still delays the
// first sound.
BENCHMARK (timeToFirstSound)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
