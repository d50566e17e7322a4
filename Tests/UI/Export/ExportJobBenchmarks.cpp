// The whole export of a 20 s track at 1280 x 720, 30 fps ("galaxy", the title plate on), crisp off and on, on the
// GPU (EGL, llvmpipe here) and on the processor: exported seconds per wall second and milliseconds per frame. Beside
// it, per frame: the renderer alone (scene, compose and NV12, read-back), the plate's blend, and the writer encoding
// 600 NV12 frames with their sound, next to the ffmpeg program encoding the same 600 frames and sound (libx264 with
// the same preset and bit rate, AAC at 192 kbit/s) in the same run. Run from a Release build with
// -DTAVELIN_BENCHMARKS=ON; the compose + NV12 + read-back passes alone are in bench_export_renderer.
#include "Source/Core/Audio/ReaderOpener.h"
#include "Source/Core/Export/ExportSource.h"
#include "Source/Core/Export/Mp4Writer.h"
#include "Source/Platform/OffscreenGl.h"
#include "Source/UI/Export/ExportJob.h"
#include "Source/UI/Export/TrackReader.h"
#include "Source/UI/Scenes/VisualEngine.h"
#include "Tests/Support/TestSupport.h"
#include "Tests/UI/Export/ExportJobTestSupport.h"
#include "Visual/Engine/Render/Gl/GlDevice.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
using namespace tavelin;
namespace v1 = vek::visual::v1;

constexpr int width = 1280, height = 720, fps = 30, seconds = 20, frameCount = fps * seconds, rate = 44100;
constexpr size_t frameBytes = (size_t) width * height * 3 / 2;

/** Twenty seconds of a chord with a pulse twice a second, as a 16-bit WAV. */
const juce::File& track()
{
    static const juce::File file = [] {
        auto f = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("bench_export_job.wav");
        juce::AudioBuffer<float> sound (2, rate * seconds);
        for (int i = 0; i < sound.getNumSamples(); ++i)
        {
            const double t = (double) i / rate;
            const double pulse = std::exp (-12.0 * std::fmod (t, 0.5));
            const auto v = (float) (0.2 * std::sin (6.2832 * 220.0 * t) + 0.15 * std::sin (6.2832 * 277.2 * t)
                                    + 0.3 * pulse * std::sin (6.2832 * 55.0 * t));
            sound.setSample (0, i, v);
            sound.setSample (1, i, v);
        }
        f.deleteFile();
        juce::WavAudioFormat wav;
        if (auto out = std::unique_ptr<juce::AudioFormatWriter> (
                wav.createWriterFor (new juce::FileOutputStream (f), rate, 2, 16, {}, 0)))
            out->writeFromAudioSampleBuffer (sound, 0, sound.getNumSamples());
        return f;
    }();
    return file;
}

ExportJob::Settings jobSettings (bool gpu, bool crisp)
{
    auto s = test::jobSettings (track(), track().getSiblingFile ("bench_export_job.mp4"), width, height, fps);
    s.crisp = crisp;
    s.useGpu = gpu;
    s.showTitle = s.showArtist = true;
    s.title = "Benchmark Title";
    s.artist = "The Artist";
    return s;
}

// args: GPU, crisp
void wholeExport (benchmark::State& state)
{
    currentSceneRegistry();
    const bool gpu = state.range (0) != 0, crisp = state.range (1) != 0;
    double wall = 0.0;
    for (auto _ : state)
    {
        ExportJob job (jobSettings (gpu, crisp));
        const double began = juce::Time::getMillisecondCounterHiRes();
        job.start();
        job.waitUntilFinished (-1);
        wall += juce::Time::getMillisecondCounterHiRes() - began;
        if (job.status().key != "ok" || job.status().renderedOnGpu != gpu)
            state.SkipWithError ((job.status().key + ": " + job.status().message).toRawUTF8());
    }
    const auto runs = (double) state.iterations();
    state.counters["exported_s_per_s"] = seconds * runs / (wall / 1000.0);
    state.counters["ms_per_frame"] = wall / (frameCount * runs);
}

// the renderer alone over the same track: scene, compose and NV12, read-back (or the processor's drawing)
void rendererAlone (benchmark::State& state)
{
    const bool gpu = state.range (0) != 0, crisp = state.range (1) != 0;
    std::unique_ptr<platform::OffscreenGl> context;
    std::unique_ptr<v1::render::RenderDevice> device;
    if (gpu)
    {
        juce::String error;
        context = platform::createOffscreenGl (error);
        std::string deviceError;
        if (context != nullptr)
            device = v1::render::createGlDevice (v1::render::glLoader(), nullptr, deviceError);
        if (device == nullptr)
        {
            state.SkipWithError ("no GPU device");
            return;
        }
    }
    juce::AudioFormatManager formats;
    core::registerPlayerFormats (formats);
    auto settings = jobSettings (gpu, crisp);
    const auto request = ExportJob::requestFor (settings, { 0.0, (double) seconds, false }, settings.trackFile);
    double wall = 0.0;
    for (auto _ : state)
    {
        core::ExportSource source;
        core::openExportSource (source, formats, track());
        TrackReader reader (source, source.length);
        v1::ExportRenderer renderer (currentSceneRegistry());
        const double began = juce::Time::getMillisecondCounterHiRes();
        const auto result = renderer.renderExportFrames (device.get(), reader, request, {});
        wall += juce::Time::getMillisecondCounterHiRes() - began;
        if (result.code != v1::ExportRenderCode::ok)
            state.SkipWithError (result.message.c_str());
    }
    device.reset();
    state.counters["ms_per_frame"] = wall / (frameCount * (double) state.iterations());
}

std::vector<std::uint8_t> movingFrame (int n)
{
    std::vector<std::uint8_t> f (frameBytes);
    std::uint32_t noise = 92u + (std::uint32_t) n;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            noise = noise * 1664525u + 1013904223u;
            f[(size_t) (y * width + x)] =
                (std::uint8_t) std::lrint (110.0 + 70.0 * std::sin (0.01 * x + 0.013 * y + 0.2 * n) + (noise >> 29));
        }
    for (int y = 0; y < height / 2; ++y)
        for (int x = 0; x < width; ++x)
            f[(size_t) ((height + y) * width + x)] = (std::uint8_t) (128 + ((x / 2 + y + n) % 64) - 32);
    return f;
}

/** The 600 frames the writer and the ffmpeg program both encode, made once. */
const std::vector<std::vector<std::uint8_t>>& frames()
{
    static const auto all = [] {
        std::vector<std::vector<std::uint8_t>> out;
        for (int n = 0; n < frameCount; ++n)
            out.push_back (movingFrame (n));
        return out;
    }();
    return all;
}

void plateBlend (benchmark::State& state)
{
    const auto layout = layoutTitlePlate (width, height, "Benchmark Title", "The Artist", 0, themeTextMeasure());
    const auto plate = buildTitlePlate (layout);
    auto frame = movingFrame (0);
    for (auto _ : state)
    {
        drawTitlePlate (plate, frame.data(), width, height);
        benchmark::ClobberMemory();
    }
    state.SetLabel (("plate " + std::to_string (plate.width) + " x " + std::to_string (plate.height)).c_str());
}

core::Mp4Writer::Settings writerSettings()
{
    ExportJob::Settings s;
    s.width = width;
    s.height = height;
    s.framesPerSecond = fps;
    return ExportJob::writerSettingsFor (s, track().getSiblingFile ("bench_export_writer.mp4"), rate);
}

void writerEncoding (benchmark::State& state)
{
    juce::AudioFormatManager formats;
    core::registerPlayerFormats (formats);
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (track()));
    juce::AudioBuffer<float> sound (2, rate * seconds);
    reader->read (&sound, 0, sound.getNumSamples(), 0, true, true);
    const auto& all = frames();
    double wall = 0.0;
    for (auto _ : state)
    {
        const double began = juce::Time::getMillisecondCounterHiRes();
        core::Mp4Writer writer;
        juce::String error;
        if (! writer.open (writerSettings(), error))
        {
            state.SkipWithError (error.toRawUTF8());
            return;
        }
        for (int n = 0; n < frameCount; ++n)
        {
            writer.writeVideo (all[(size_t) n].data(), width);
            const float* channels[2] = { sound.getReadPointer (0, n * rate / fps),
                                         sound.getReadPointer (1, n * rate / fps) };
            writer.writeAudio (channels, rate / fps);
        }
        if (! writer.finish (error))
            state.SkipWithError (error.toRawUTF8());
        wall += juce::Time::getMillisecondCounterHiRes() - began;
    }
    state.counters["ms_per_frame"] = wall / (frameCount * (double) state.iterations());
    state.SetLabel ((std::string (core::mp4SpeedPreset) + ", "
                     + std::to_string (core::Mp4Writer::videoBitRateFor (writerSettings())) + " bit/s")
                        .c_str());
}

void ffmpegProgram (benchmark::State& state)
{
    const auto& all = frames();
    const auto bitRate = std::to_string (core::Mp4Writer::videoBitRateFor (writerSettings()));
    std::vector<std::string> args {
        "ffmpeg",
        "-v",
        "error",
        "-y",
        "-f",
        "rawvideo",
        "-pix_fmt",
        "nv12",
        "-s",
        std::to_string (width) + "x" + std::to_string (height),
        "-r",
        std::to_string (fps),
        "-i",
        "-",
        "-i",
        track().getFullPathName().toStdString(),
        "-c:v",
        "libx264",
        "-preset",
        core::mp4SpeedPreset,
        "-profile:v",
        "high",
        "-b:v",
        bitRate,
        "-c:a",
        "aac",
        "-b:a",
        "192k",
        track().getSiblingFile ("bench_export_ffmpeg.mp4").getFullPathName().toStdString()
    };
    double wall = 0.0;
    for (auto _ : state)
    {
        const double began = juce::Time::getMillisecondCounterHiRes();
        const int code = test::runToolWithInput (args, [&] (int fd) {
            for (const auto& frame : all)
                if (! test::writeAll (fd, frame.data(), frame.size()))
                    return false;
            return true;
        });
        wall += juce::Time::getMillisecondCounterHiRes() - began;
        if (code != 0)
            state.SkipWithError ("ffmpeg failed");
    }
    state.counters["ms_per_frame"] = wall / (frameCount * (double) state.iterations());
    state.SetLabel ((std::string (core::mp4SpeedPreset) + ", " + bitRate + " bit/s").c_str());
}

BENCHMARK (wholeExport)->ArgsProduct ({ { 1, 0 }, { 0, 1 } })->Iterations (1)->UseRealTime()->Unit (benchmark::kSecond);
BENCHMARK (rendererAlone)
    ->ArgsProduct ({ { 1, 0 }, { 0, 1 } })
    ->Iterations (1)
    ->UseRealTime()
    ->Unit (benchmark::kSecond);
BENCHMARK (plateBlend)->Unit (benchmark::kMicrosecond);
BENCHMARK (writerEncoding)->Iterations (2)->UseRealTime()->Unit (benchmark::kSecond);
BENCHMARK (ffmpegProgram)->Iterations (2)->UseRealTime()->Unit (benchmark::kSecond);
} // namespace

// the plate and the end card draw with the framework's fonts and pictures
int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI framework;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
