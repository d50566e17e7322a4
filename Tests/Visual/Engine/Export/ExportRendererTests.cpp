/*
 * Runs whole exports of tiny pictures through ExportRenderer and checks the frames handed to the
 * callback, the progress counters and the way a run ends. Most cases run twice, once with a GL
 * device and once with none, which selects the processor path. The two differ in timing: the GPU
 * path delivers a frame while the next one is being rendered and the last frame after the loop,
 * whereas the processor path delivers each frame as it is made. Expectations that depend on this
 * lag branch on onGpu().
 */
#include "Tests/Visual/Engine/Render/RenderTestSupport.h"

#include "Visual/Contract/SceneRegistry.h"
#include "Visual/Engine/Analysis/AudioAnalyser.h"
#include "Visual/Engine/Analysis/FeatureHub.h"
#include "Visual/Engine/Export/ExportRenderer.h"
#include "Visual/Scenes/BuiltInSnapshot.h"

#include <cmath>
#include <functional>
#include <vector>

namespace tavelin::test
{
namespace
{
using namespace vek::visual::v1;

/** A quiet sine of `length` frames; reads outside it fail the test, as the renderer must never ask for them. */
class SineReader final : public AudioReader
{
public:
    SineReader (double rate, std::int64_t length, int channels = 2) : rate (rate), length (length), channels (channels)
    {
    }

    double sampleRate() const override { return rate; }
    int numChannels() const override { return channels; }
    std::int64_t lengthInSamples() const override { return length; }
    bool isLive() const override { return false; }

    // The range checks are EXPECTs because an ASSERT returns without a value, which does not
    // compile in a function returning bool.
    bool read (std::int64_t start, int count, float* const* out) override
    {
        EXPECT_GE (start, 0);
        EXPECT_LE (start + count, length);
        // Refuses a read that reaches past failFrom, before anything is written. With failFrom at
        // 10000, a read ending at 10000 succeeds and one ending at 10001 fails.
        if (failFrom >= 0 && start + count > failFrom)
            return false;
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < count; ++i)
                out[c][i] = 0.1f * (float) std::sin (0.05 * (double) (start + i));
        return true;
    }

    // A negative value, the default, turns the failure off. A test sets it after construction.
    std::int64_t failFrom = -1;

private:
    double rate;
    std::int64_t length;
    int channels;
};

// 16 x 16 is the smallest size the request check accepts, which keeps the renders short. With a
// reader of one second, the frame rate is also the number of frames.
ExportRequest smallRequest (int fps)
{
    ExportRequest r;
    r.width = 16;
    r.height = 16;
    r.frameRateNum = fps;
    r.frameRateDen = 1;
    r.sceneKey = "galaxy";
    return r;
}

const std::shared_ptr<const RegistrySnapshot>& builtIns()
{
    static const auto snapshot = builtInSceneSnapshot();
    return snapshot;
}

/** The processor path or the GPU path on an EGL context. */
class ExportRender : public ::testing::TestWithParam<bool>
{
protected:
    // Only the GPU path opens a context, so the processor runs need none. The ASSERT makes a
    // failed open skip the test body, which would otherwise run without a device.
    void SetUp() override
    {
        if (GetParam())
            ASSERT_TRUE (gl.open (GlTestContext::Api::desktop33));
    }

    render::RenderDevice* device() { return GetParam() ? gl.device.get() : nullptr; }
    bool onGpu() const { return GetParam(); }

    ExportRenderResult run (AudioReader& reader, const ExportRequest& request,
                            const std::function<bool (const ExportFrame&)>& onFrame = {})
    {
        return renderer.renderExportFrames (device(), reader, request, onFrame);
    }

    // Declared before the renderer and therefore destroyed after it, so the device is still there
    // when the renderer goes. Each test gets a new pair, but runs within one test share the
    // renderer, so its counters have to start afresh with each run.
    GlDeviceFixture gl;
    ExportRenderer renderer { builtIns() };
};

TEST_P (ExportRender, OneFrameOfOneSecond)
{
    SineReader reader (48000.0, 48000);
    auto request = smallRequest (1);
    request.supersample = onGpu() ? 1 : 3; // the processor ignores it
    std::vector<ExportFrame> frames;
    std::vector<std::uint8_t> bytes;
    const auto result = run (reader, request, [&] (const ExportFrame& f) {
        frames.push_back (f);
        // The frame holds only a pointer to its pixels, so the bytes are copied inside the
        // callback. After the run, the other copied pointers are compared with null and not
        // followed.
        bytes.assign (f.pixels, f.pixels + f.byteCount);
        return true;
    });
    ASSERT_EQ (result.code, ExportRenderCode::ok) << result.message;
    EXPECT_TRUE (result.message.empty());
    EXPECT_EQ (result.renderedOnGpu, onGpu());
    EXPECT_EQ (result.framesDelivered, 1);
    EXPECT_EQ (result.plan.frameCount, 1);
    EXPECT_EQ (renderer.framesDone.load(), 1);
    EXPECT_EQ (renderer.framesTotal.load(), 1);
    // Has to be fatal, because the next line takes the first element.
    ASSERT_EQ (frames.size(), 1u);
    const auto& f = frames[0];
    EXPECT_EQ (f.index, 0);
    EXPECT_EQ (f.frameCount, 1);
    EXPECT_EQ (f.time, 0.0);
    EXPECT_EQ (f.pixelFormat, 1);
    EXPECT_EQ (f.width, 16);
    EXPECT_EQ (f.height, 16);
    EXPECT_EQ (f.stride, 16);
    // 16 * 16 luma bytes and 16 * 8 chroma bytes: 256 + 128 = 384.
    EXPECT_EQ (f.byteCount, 384);
    EXPECT_EQ (f.audioBegin, 0);
    EXPECT_EQ (f.audioEnd, 48000);
    EXPECT_NE (f.analysis, nullptr);
    EXPECT_NE (f.stats, nullptr);
    // luma within the limited range, and not the untouched zeros of the buffer
    ASSERT_EQ (bytes.size(), 384u);
    for (int i = 0; i < 256; ++i)
        ASSERT_GE (bytes[(size_t) i], 16) << i;
}

TEST_P (ExportRender, CancelDuringFrameTenStopsBeforeEleven)
{
    SineReader reader (48000.0, 48000);
    std::vector<std::int64_t> delivered;
    // frame 10 is being rendered while frame 9 is delivered on the GPU, and while frame 10 is on the processor
    const std::int64_t cancelAt = onGpu() ? 9 : 10;
    const auto result = run (reader, smallRequest (12), [&] (const ExportFrame& f) {
        delivered.push_back (f.index);
        // The flag is raised from inside the callback, and the run notices it before it begins the
        // next frame. Frame 10 has been rendered by then on both paths, so both report frame 11.
        if (f.index == cancelAt)
            renderer.cancel.store (true);
        return true;
    });
    EXPECT_EQ (result.code, ExportRenderCode::cancelled);
    EXPECT_EQ (result.message, "cancelled at frame 11");
    ASSERT_FALSE (delivered.empty());
    EXPECT_EQ (delivered.back(), cancelAt); // on the GPU, frame 10 is never delivered
    EXPECT_EQ ((std::int64_t) delivered.size(), cancelAt + 1);
    // Progress counts delivered frames, not rendered ones: 10 on the GPU and 11 on the processor,
    // while the total stays at the planned 12.
    EXPECT_EQ (renderer.framesDone.load(), cancelAt + 1);
    EXPECT_EQ (renderer.framesTotal.load(), 12);
}

TEST_P (ExportRender, RefusedFrames)
{
    struct Case
    {
        int fps;
        const char* gpuMessage;
        const char* cpuMessage;
    };
    // With 12 frames, both paths learn of the refusal at frame 0. With a single frame, the GPU
    // path delivers it only after its loop, so the message speaks of the last frame instead.
    const Case cases[] = {
        { 12, "the frame callback stopped the export at frame 0", "the frame callback stopped the export at frame 0" },
        { 1, "the frame callback stopped the export at the last frame",
          "the frame callback stopped the export at frame 0" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fps);
        SineReader reader (48000.0, 48000);
        int calls = 0;
        const auto result = run (reader, smallRequest (c.fps), [&] (const ExportFrame&) {
            ++calls;
            return false;
        });
        EXPECT_EQ (result.code, ExportRenderCode::stopped_by_callback);
        EXPECT_EQ (result.message, onGpu() ? c.gpuMessage : c.cpuMessage);
        EXPECT_EQ (result.framesDelivered, 1); // the refused frame counts
        // Once the callback has refused, it must not be called again, not even for a frame already
        // rendered on the GPU.
        EXPECT_EQ (calls, 1);
        EXPECT_EQ (renderer.framesDone.load(), 1);
    }
}

TEST_P (ExportRender, SoundRangesStayInsideThePlan)
{
    // 5000 samples at 30 frames per second: four frames, the last one partly past the track
    SineReader reader (48000.0, 5000);
    // The ranges have to join end to start and cover the track once, so that a caller can write
    // the sound from them. The fourth frame would reach sample 6400 and is cut at 5000.
    std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
    std::vector<std::int64_t> analysed;
    const auto result = run (reader, smallRequest (30), [&] (const ExportFrame& f) {
        ranges.emplace_back (f.audioBegin, f.audioEnd);
        analysed.push_back (f.analysedSamples);
        return true;
    });
    ASSERT_EQ (result.code, ExportRenderCode::ok) << result.message;
    const std::vector<std::pair<std::int64_t, std::int64_t>> expected { { 0, 1600 },
                                                                        { 1600, 3200 },
                                                                        { 3200, 4800 },
                                                                        { 4800, 5000 } };
    EXPECT_EQ (ranges, expected);
    // the main analyser runs half an FFT window ahead of each frame, on zeros past the end
    ASSERT_EQ (analysed.size(), 4u);
    // That is 5824, or 824 samples past the end of the track. They have to be made up as zeros,
    // since the reader fails the test if it is asked for them.
    EXPECT_EQ (analysed[3], 3 * 1600 + 1024);
}

TEST_P (ExportRender, FailuresBeforeAndDuringTheRender)
{
    {
        SineReader reader (48000.0, 48000);
        reader.failFrom = 10000;
        const auto result = run (reader, smallRequest (12));
        EXPECT_EQ (result.code, ExportRenderCode::audio_read_failed);
        // Only the start of the message is compared, because the sample it names depends on how
        // the renderer splits its reads.
        EXPECT_EQ (result.message.rfind ("audio read failed near sample ", 0), 0u) << result.message;
    }
    {
        // Rate and length are fine here, so the channel count alone causes the refusal.
        SineReader reader (48000.0, 48000, 0);
        const auto result = run (reader, smallRequest (12));
        EXPECT_EQ (result.code, ExportRenderCode::no_audio);
        EXPECT_EQ (result.message, "no channels");
    }
    {
        SineReader reader (48000.0, 48000);
        auto request = smallRequest (12);
        // The key is well formed, so it passes the request check and fails only at the lookup in
        // the registry.
        request.sceneKey = "no_such_scene";
        const auto result = run (reader, request);
        EXPECT_EQ (result.code, ExportRenderCode::scene_missing);
        EXPECT_EQ (result.message, "scene no_such_scene");
        // The first run on this renderer planned 12 frames; a refused export must not leave an old
        // total showing.
        EXPECT_EQ (renderer.framesTotal.load(), 0);
    }
    {
        SineReader reader (48000.0, 48000);
        auto request = smallRequest (12);
        request.width = 15;
        const auto result = run (reader, request);
        EXPECT_EQ (result.code, ExportRenderCode::odd_size);
        EXPECT_EQ (result.plan.code, ExportRenderCode::odd_size);
        EXPECT_EQ (result.framesDelivered, 0);
    }
    {
        // feeds that another reader holds
        SineReader reader (48000.0, 48000);
        // Replaces the renderer's source of channels with one whose frame reader is already
        // claimed, so the renderer's own claim fails. Both paths report this as gpu_failed, even
        // without a device.
        renderer.makeChannel = [] {
            auto channel = FeatureHub::createOffline();
            EXPECT_TRUE (channel->channel.frames.reader.claim());
            return channel;
        };
        const auto result = run (reader, smallRequest (12));
        // Cleared again so that the hook does not affect a later run on the same renderer.
        renderer.makeChannel = {};
        EXPECT_EQ (result.code, ExportRenderCode::gpu_failed);
        EXPECT_EQ (result.message, "buses busy");
        EXPECT_EQ (result.framesDelivered, 0);
    }
}

// The lambda names the two variants in the test output, where they would otherwise appear as 0 and
// 1.
INSTANTIATE_TEST_SUITE_P (Paths, ExportRender, ::testing::Values (true, false),
                          [] (const auto& info) { return std::string (info.param ? "gpu" : "processor"); });

// With a null snapshot, the renderer asks the maker for one; without a maker the snapshot stays
// null, and an export ends with scene_missing instead of following the pointer. No device is
// involved, so this needs no GL context.
TEST (ExportRenderer, AnEmptyRegistryFallsBackToTheMaker)
{
    ExportRenderer withFallback (nullptr, builtInSceneSnapshot);
    ASSERT_NE (withFallback.snapshot(), nullptr);
    EXPECT_NE (withFallback.snapshot()->find ("galaxy"), nullptr);

    ExportRenderer bare (nullptr);
    EXPECT_EQ (bare.snapshot(), nullptr);
    SineReader reader (48000.0, 48000);
    const auto result = bare.renderExportFrames (nullptr, reader, smallRequest (1), {});
    EXPECT_EQ (result.code, ExportRenderCode::scene_missing);
}

} // namespace
} // namespace tavelin::test
