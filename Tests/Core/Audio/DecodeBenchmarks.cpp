// A full decode of five minutes of stereo music-like sound in each format the player reads: openReader plus
// reads of 8192 frames to the end ("ours"), beside libavformat and libavcodec's default decoder over the same
// file in the same process, its output kept as the decoder gives it ("libavcodec"). The ratio of interest is
// libavcodec's time over ours. Run from a Release build with -DTAVELIN_BENCHMARKS=ON, for example
//   bench_decode --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
#include "Source/Core/Audio/ReaderOpener.h"
#include "Source/Platform/MediaFoundationAudioFormat.h"
#include "Tests/Support/TestSupport.h"

#include <benchmark/benchmark.h>

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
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
        AVFormatContext* format = nullptr;
        if (avformat_open_input (&format, path.c_str(), nullptr, nullptr) < 0
            || avformat_find_stream_info (format, nullptr) < 0)
        {
            state.SkipWithError ("libavformat did not open the file");
            return;
        }
        const AVCodec* decoder = nullptr;
        const int index = av_find_best_stream (format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
        AVCodecContext* codec = index >= 0 ? avcodec_alloc_context3 (decoder) : nullptr;
        if (codec == nullptr || avcodec_parameters_to_context (codec, format->streams[index]->codecpar) < 0
            || avcodec_open2 (codec, decoder, nullptr) < 0)
        {
            state.SkipWithError ("libavcodec did not open the stream");
            return;
        }
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        int64_t samples = 0;
        auto drain = [&] {
            while (avcodec_receive_frame (codec, frame) == 0)
                samples += frame->nb_samples;
        };
        while (av_read_frame (format, packet) >= 0)
        {
            if (packet->stream_index == index && avcodec_send_packet (codec, packet) >= 0)
                drain();
            av_packet_unref (packet);
        }
        avcodec_send_packet (codec, nullptr);
        drain();
        seconds += (double) samples / codec->sample_rate;
        av_frame_free (&frame);
        av_packet_free (&packet);
        avcodec_free_context (&codec);
        avformat_close_input (&format);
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
