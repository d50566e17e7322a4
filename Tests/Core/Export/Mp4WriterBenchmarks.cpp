// Video export encoding speed in frames per second at 1280 x 720, 30 fps: the MP4 writer beside the ffmpeg
// program's own libx264 (`ffmpeg -f rawvideo -pix_fmt nv12 -s 1280x720 -r 30 -i - -c:v libx264`) with the same
// speed preset and bit rate, both coding the same 90 NV12 frames (a moving gradient under fine noise), picture
// only, in the same run. Wall-clock time: the reference runs in a child process fed through a pipe.

#include "Source/Core/Export/Mp4Writer.h"
#include "Tests/Support/TestSupport.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
using tavelin::core::Mp4Writer;

constexpr int width = 1280, height = 720, fps = 30, frameCount = 90;
// NV12 stores a byte of brightness for each pixel and half as much again for colour: 1280 x 720 x
// 3 / 2 = 1,382,400 bytes a frame, about 124 MB for all 90.
constexpr size_t frameBytes = (size_t) width * height * 3 / 2;

const std::vector<uint8_t>& frames()
{
    // Built on the first call and kept, so both benchmarks code the same bytes. Each calls this
    // before its loop to keep the work out of the timing.
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> out (frameBytes * frameCount);
        // A fixed seed makes the noise the same in every run.
        uint32_t noise = 92;
        for (int n = 0; n < frameCount; ++n)
        {
            uint8_t* f = out.data() + frameBytes * (size_t) n;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                {
                    // The unsigned product wraps at 32 bits, which is well defined and part of the
                    // generator.
                    noise = noise * 1664525u + 1013904223u;
                    const double wave = std::sin (0.01 * x + 0.013 * y + 0.2 * n);
                    // The top three bits add 0 to 7, so the result stays between 40 and 207 and
                    // fits in a byte.
                    f[y * width + x] = (uint8_t) std::lrint (120.0 + 80.0 * wave + (double) (noise >> 29));
                }
            // The colour plane has half the rows, each with pairs of bytes. x / 2 gives both bytes
            // of a pair the same value, between 96 and 159.
            for (int y = 0; y < height / 2; ++y)
                for (int x = 0; x < width; ++x)
                    f[(size_t) (height + y) * width + (size_t) x] = (uint8_t) (128 + ((x / 2 + y + n) % 64) - 32);
        }
        return out;
    }();
    return bytes;
}

Mp4Writer::Settings settings()
{
    Mp4Writer::Settings s;
    s.path = "/tmp/bench_mp4_writer.mp4";
    s.width = width;
    s.height = height;
    s.frameRateNumerator = fps;
    s.frameRateDenominator = 1;
    s.sampleRate = 0;
    return s;
}

void writer (benchmark::State& state)
{
    const auto& bytes = frames();
    for (auto _ : state)
    {
        // A new writer for each round, so opening the file and finishing it count towards the
        // time, as starting and ending the program do for ffmpeg.
        Mp4Writer w;
        juce::String error;
        if (! w.open (settings(), error))
        {
            state.SkipWithError (error.toRawUTF8());
            return;
        }
        for (int n = 0; n < frameCount; ++n)
            w.writeVideo (bytes.data() + frameBytes * (size_t) n, width);
        // Finishing belongs inside the timing because an encoder may still hold frames that it has
        // not written.
        if (! w.finish (error))
            state.SkipWithError (error.toRawUTF8());
    }
    // Five rounds of 90 frames make 450, which the library divides by the elapsed time.
    state.counters["fps"] = benchmark::Counter ((double) frameCount * (double) state.iterations(),
                                                benchmark::Counter::kIsRate);
    const auto label = "preset " + std::string (tavelin::core::mp4SpeedPreset) + ", "
                       + std::to_string (Mp4Writer::videoBitRateFor (settings())) + " bit/s";
    state.SetLabel (label.c_str());
}

void ffmpegProgram (benchmark::State& state)
{
    const auto& bytes = frames();
    // Takes the bit rate from the writer's own rule, so the two cannot drift apart.
    const auto rate = std::to_string (Mp4Writer::videoBitRateFor (settings()));
    const std::string size = std::to_string (width) + "x" + std::to_string (height);
    const std::string fpsText = std::to_string (fps);
    // Order matters here: raw video has no header, so format, size and rate must stand before -i
    // to describe the input. What follows -i applies to the output.
    std::vector<std::string> args { "ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "nv12",
                                    "-s", size, "-r", fpsText, "-i", "-", "-c:v", "libx264", "-preset",
                                    tavelin::core::mp4SpeedPreset, "-profile:v", "high", "-b:v", rate,
                                    "/tmp/bench_mp4_writer_ffmpeg.mp4" };
    for (auto _ : state)
        if (tavelin::test::runToolWithInput (
                args, [&] (int fd) { return tavelin::test::writeAll (fd, bytes.data(), bytes.size()); })
            != 0)
            state.SkipWithError ("ffmpeg failed");
    state.counters["fps"] = benchmark::Counter ((double) frameCount * (double) state.iterations(),
                                                benchmark::Counter::kIsRate);
    const auto label = "preset " + std::string (tavelin::core::mp4SpeedPreset) + ", " + rate + " bit/s";
    state.SetLabel (label.c_str());
}

// Real time is needed because ffmpeg works in a child process, whose effort this process's CPU
// time would miss.
BENCHMARK (writer)->UseRealTime()->Unit (benchmark::kMillisecond)->Iterations (5);
BENCHMARK (ffmpegProgram)->UseRealTime()->Unit (benchmark::kMillisecond)->Iterations (5);
} // namespace

BENCHMARK_MAIN();
