// The whole export of a 20 s track at 1280 x 720, 30 fps ("galaxy", the title plate on), crisp off and on, on the
// GPU (EGL, llvmpipe here) and on the processor: exported seconds per wall second and milliseconds per frame. Beside
// it, per frame: the renderer alone (scene, compose and NV12, read-back), the plate's blend, and the writer encoding
// 600 NV12 frames with their sound, next to the ffmpeg program encoding the same 600 frames and sound (libx264 with
// the same preset and bit rate, AAC at 192 kbit/s) in the same run. Run from a Release build with
// -DTAVELIN_BENCHMARKS=ON; the compose + NV12 + read-back passes alone are in bench_export_renderer.
//
// exportStages: where one frame's time goes at 1920 x 1080, 30 fps, over a few seconds of the same chord (crisp off and
// on; the writer on its own thread or in the frame callback): the scene passes, the post chain with its last pass into
// the frame, the compose and NV12 passes, the read-back, the writer's encoding of the frame and its sound, and the
// limiter's statistics read; the device waits for the GPU at each mark, so the stages add up to a little more than the
// frame; beside them the engine's frames and draws per exported frame (one engine frame: nothing is drawn twice) and
// the time to the first frame. wholeExport1080 is the job itself over the same seconds, without marks: its exported
// seconds per wall second is the ratio to real time.
// TAVELIN_BENCH_SECONDS sets the seconds (default 2).
#include "Source/Core/Audio/ReaderOpener.h"
#include "Source/Core/Export/ExportSource.h"
#include "Source/Core/Export/Mp4WriteQueue.h"
#include "Source/Core/Export/Mp4Writer.h"
#include "Source/Platform/OffscreenGl.h"
#include "Source/UI/Export/ExportJob.h"
#include "Source/UI/Export/TrackReader.h"
#include "Source/UI/Scenes/VisualEngine.h"
#include "Tests/Support/TestSupport.h"
#include "Tests/UI/Export/ExportJobTestSupport.h"
#include "Tests/Visual/Engine/Render/ForwardingDevice.h"
#include "Visual/Engine/Render/Gl/GlDevice.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <set>

namespace
{
using namespace tavelin;
namespace v1 = vek::visual::v1;

constexpr int width = 1280, height = 720, fps = 30, seconds = 20, frameCount = fps * seconds, rate = 44100;
constexpr size_t frameBytes = (size_t) width * height * 3 / 2;

/** A chord with a pulse twice a second, as a 16-bit WAV. */
juce::File chordFile (const char* name, int length)
{
    auto f = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (name);
    juce::AudioBuffer<float> sound (2, rate * length);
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
}

const juce::File& track()
{
    static const juce::File file = chordFile ("bench_export_job.wav", seconds);
    return file;
}

int shortSeconds()
{
    const char* text = std::getenv ("TAVELIN_BENCH_SECONDS");
    return text != nullptr && std::atoi (text) > 0 ? std::atoi (text) : 2;
}

const juce::File& shortTrack()
{
    static const juce::File file = chordFile ("bench_export_stages.wav", shortSeconds());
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

/** Marks the stages of each export frame: it waits for the GPU at each mark and adds the time since the last one to
    the stage that ended. The scene ends at the post chain's first bloom pass, the post chain at the frame's end. */
class StageDevice final : public v1::test::ForwardingDevice
{
public:
    using Clock = std::chrono::steady_clock;
    using ForwardingDevice::ForwardingDevice;

    bool createProgram (const v1::render::ProgramDesc& d, std::uint32_t& p, std::string& e) override
    {
        const bool made = inner.createProgram (d, p, e);
        const std::string name = d.name;
        if (made && name.rfind ("post_down", 0) == 0)
            bloomPrograms.insert (p);
        else if (made && name == "vek_export_compose")
            composeProgram = p;
        else if (made && name.rfind ("vek_export_nv12", 0) == 0)
            nv12Programs.insert (p);
        return made;
    }
    void beginTiming() override
    {
        ++surfaceFrames;
        since = wait();
        inScene = true;
        inner.beginTiming();
    }
    void draw (const v1::render::DrawCall& call) override
    {
        ++draws;
        if (inScene && bloomPrograms.count (call.program) != 0)
        {
            add (scene);
            inScene = false;
        }
        const bool own =
            call.program != 0 && (call.program == composeProgram || nv12Programs.count (call.program) != 0);
        if (own)
            since = wait();
        inner.draw (call);
        if (own)
            add (call.program == composeProgram ? compose : nv12);
    }
    void endTiming() override
    {
        if (! inScene)
            add (post);
        inScene = false;
        inner.endTiming();
    }
    bool readPixels (std::uint32_t t, int x, int y, int w, int h, std::uint8_t* o) override
    {
        since = wait();
        const bool read = inner.readPixels (t, x, y, w, h, o);
        add (statsRead);
        return read;
    }
    bool startReadback (int slot, std::uint32_t target) override
    {
        since = wait();
        const bool started = inner.startReadback (slot, target);
        add (readback);
        return started;
    }
    bool finishReadback (int slot, std::uint8_t* out, std::uint64_t capacity) override
    {
        since = Clock::now();
        const bool done = inner.finishReadback (slot, out, capacity);
        add (readback);
        return done;
    }

    double scene = 0, post = 0, compose = 0, nv12 = 0, readback = 0, statsRead = 0;
    std::int64_t surfaceFrames = 0, draws = 0; // the engine's frames (one each begins the timing) and draws

private:
    Clock::time_point wait()
    {
        inner.finish();
        return Clock::now();
    }
    void add (double& sum)
    {
        const auto now = wait();
        sum += std::chrono::duration<double, std::milli> (now - since).count();
        since = now;
    }

    std::set<std::uint32_t> bloomPrograms;
    std::set<std::uint32_t> nv12Programs;
    std::uint32_t composeProgram = 0;
    bool inScene = false;
    Clock::time_point since;
};

constexpr int wideWidth = 1920, wideHeight = 1080;

ExportJob::Settings wideSettings (bool crisp)
{
    auto s = test::jobSettings (shortTrack(), shortTrack().getSiblingFile ("bench_export_stages.mp4"), wideWidth,
                                wideHeight, fps);
    s.crisp = crisp;
    return s;
}

// args: crisp, queued. The renderer on the GPU with the writer behind it, per frame and stage: queued as the job has
// it (encode_ms is then the render thread's hand-over: the copy and any wait for a free frame), or with the writer
// called in the frame callback, so that the encoder's own time shows.
void exportStages (benchmark::State& state)
{
    const bool crisp = state.range (0) != 0, queued = state.range (1) != 0;
    juce::String contextError;
    auto context = platform::createOffscreenGl (contextError);
    std::string deviceError;
    auto device =
        context != nullptr ? v1::render::createGlDevice (v1::render::glLoader(), nullptr, deviceError) : nullptr;
    if (device == nullptr)
    {
        state.SkipWithError ("no GPU device");
        return;
    }
    juce::AudioFormatManager formats;
    core::registerPlayerFormats (formats);
    const auto settings = wideSettings (crisp);
    const auto request = ExportJob::requestFor (settings, { 0.0, (double) shortSeconds(), false }, settings.trackFile);
    double wall = 0.0, encode = 0.0, firstFrame = 0.0;
    std::int64_t frames = 0;
    StageDevice stages (*device);
    for (auto _ : state)
    {
        core::ExportSource source;
        core::openExportSource (source, formats, shortTrack());
        TrackReader reader (source, source.length);
        const auto writing = ExportJob::writerSettingsFor (settings, shortTrack().getSiblingFile ("bench_stages.mp4"),
                                                           (int) source.sampleRate);
        core::Mp4Writer writer;
        juce::String error;
        if (! writer.open (writing, error))
        {
            state.SkipWithError (error.toRawUTF8());
            return;
        }
        juce::AudioBuffer<float> sound (2, 8192);
        v1::ExportRenderer renderer (currentSceneRegistry());
        core::Mp4WriteQueue queue (writer, 2);
        const double renderBegan = juce::Time::getMillisecondCounterHiRes();
        const auto onFrame = [&] (const v1::ExportFrame& frame) {
            const double began = juce::Time::getMillisecondCounterHiRes();
            if (frame.index == 0)
                firstFrame += began - renderBegan;
            float* channels[2] = { sound.getWritePointer (0), sound.getWritePointer (1) };
            const int count = (int) std::min<std::int64_t> (frame.audioEnd - frame.audioBegin, 8192);
            bool written = count <= 0 || reader.read (frame.audioBegin, count, channels);
            if (queued)
            {
                auto* slot = written ? queue.acquire() : nullptr;
                if (slot != nullptr)
                {
                    slot->index = frame.index;
                    slot->stride = frame.stride;
                    slot->picture.assign (frame.pixels, frame.pixels + frame.byteCount);
                    slot->setSoundFrames (std::max (count, 0));
                    for (int c = 0; c < 2; ++c)
                        std::copy_n (channels[c], slot->soundFrames, slot->sound[c].begin());
                    queue.submit (slot);
                }
                written = slot != nullptr;
            }
            else
            {
                written = written && writer.writeVideo (frame.pixels, frame.stride);
                if (written && count > 0)
                    written = writer.writeAudio (channels, count);
            }
            encode += juce::Time::getMillisecondCounterHiRes() - began;
            return written;
        };
        const double began = juce::Time::getMillisecondCounterHiRes();
        const auto result = renderer.renderExportFrames (&stages, reader, request, onFrame);
        queue.drain();
        queue.stop();
        wall += juce::Time::getMillisecondCounterHiRes() - began;
        frames += result.framesDelivered;
        if (result.code != v1::ExportRenderCode::ok || ! writer.finish (error))
            state.SkipWithError (result.message.c_str());
    }
    const auto per = [&] (double ms) { return ms / (double) std::max<std::int64_t> (frames, 1); };
    state.counters["frame_ms"] = per (wall);
    state.counters["scene_ms"] = per (stages.scene);
    state.counters["post_ms"] = per (stages.post);
    state.counters["compose_ms"] = per (stages.compose);
    state.counters["nv12_ms"] = per (stages.nv12);
    state.counters["readback_ms"] = per (stages.readback);
    state.counters["encode_ms"] = per (encode);
    state.counters["stats_read_ms"] = per (stages.statsRead);
    // more than one engine frame per exported frame would be a picture drawn twice
    // the set-up (programs, targets) and the first two frames, before the first frame is handed over
    state.counters["first_frame_ms"] = firstFrame / (double) state.iterations();
    state.counters["engine_frames"] = (double) stages.surfaceFrames / (double) std::max<std::int64_t> (frames, 1);
    state.counters["draws"] = (double) stages.draws / (double) std::max<std::int64_t> (frames, 1);
    state.counters["rest_ms"] = per (wall - stages.scene - stages.post - stages.compose - stages.nv12 - stages.readback
                                     - encode - stages.statsRead);
    device.reset();
}

// arg: crisp. The job itself over the same seconds: no marks, the title plate off.
void wholeExport1080 (benchmark::State& state)
{
    currentSceneRegistry();
    double wall = 0.0;
    for (auto _ : state)
    {
        ExportJob job (wideSettings (state.range (0) != 0));
        const double began = juce::Time::getMillisecondCounterHiRes();
        job.start();
        job.waitUntilFinished (-1);
        wall += juce::Time::getMillisecondCounterHiRes() - began;
        if (job.status().key != "ok" || ! job.status().renderedOnGpu)
            state.SkipWithError ((job.status().key + ": " + job.status().message).toRawUTF8());
    }
    const auto runs = (double) state.iterations();
    state.counters["x_real_time"] = shortSeconds() * runs / (wall / 1000.0);
    state.counters["ms_per_frame"] = wall / (shortSeconds() * fps * runs);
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
BENCHMARK (exportStages)
    ->ArgsProduct ({ { 0, 1 }, { 0, 1 } })
    ->Iterations (1)
    ->UseRealTime()
    ->Unit (benchmark::kSecond);
BENCHMARK (wholeExport1080)->Arg (0)->Arg (1)->Iterations (1)->UseRealTime()->Unit (benchmark::kSecond);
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
