/*
 * Renders the "galaxy" scene from real audio through ExportRenderer, on the GPU and on the
 * processor, and looks at the pixels it delivers. The sound is quiet for one second and loud for
 * the next, so a scene that follows the audio must change its brightness halfway. The function
 * renderGalaxy opens the sound, runs the renderer and keeps a copy of every frame, and expectWhole
 * judges a full run. Without sox the tests skip themselves.
 */
#include "Source/Core/Audio/ReaderOpener.h"
#include "Source/UI/Export/TrackReader.h"
#include "Tests/Support/TestSupport.h"
#include "Tests/Visual/Engine/Render/RenderTestSupport.h"
#include "Visual/Engine/Export/ExportRenderer.h"
#include "Visual/Scenes/BuiltInSnapshot.h"

#include <gtest/gtest.h>

namespace tavelin::test
{
namespace
{
using namespace vek::visual::v1;

struct Render
{
    ExportRenderResult result;
    std::vector<std::vector<std::uint8_t>> frames;
    // The renderer's own counters, read after the run to compare with the frames actually
    // received.
    std::int64_t done = 0, total = 0;
};

// a quiet sine for two seconds with a loud burst of noise from 1 s on
juce::File burstFile()
{
    const auto quiet = fixture ("export_render/quiet2.wav", { "sox", "-D", "-R", "-n", "-r", "48000", "-c", "2", "-b",
                                                              "16", "{out}", "synth", "2", "sine", "220", "vol",
                                                              "0.02" });
    const auto burst = fixture ("export_render/burst2.wav",
                                { "sox", "-D", "-R", "-n", "-r", "48000", "-c", "2", "-b", "16", "{out}", "synth",
                                  "1", "whitenoise", "vol", "0.9", "pad", "1", "0" });
    // Explicit volumes of 1 keep sox from halving each input when it mixes. The peaks add up to at
    // most 0.92, so nothing clips.
    return fixture ("export_render/quiet_burst2.wav",
                    juce::StringArray { "sox", "-D", "-m", "-v", "1", quiet.getFullPathName(), "-v", "1",
                                        burst.getFullPathName(), "{out}" });
}

// A null device means drawing on the processor, and a negative length means the whole sound.
Render renderGalaxy (render::RenderDevice* device, int supersample, double seconds = -1.0)
{
    juce::AudioFormatManager formats;
    core::registerPlayerFormats (formats);
    core::ExportSource source;
    Render out;
    EXPECT_TRUE (core::openExportSource (source, formats, burstFile()));
    TrackReader reader (source, source.length);

    ExportRequest request;
    request.width = 320;
    request.height = 180;
    request.frameRateNum = 12;
    request.frameRateDen = 1;
    request.sceneKey = "galaxy";
    request.supersample = supersample;
    request.lengthSeconds = seconds;
    ExportRenderer renderer (nullptr, builtInSceneSnapshot);
    out.result = renderer.renderExportFrames (device, reader, request, [&] (const ExportFrame& f) {
        EXPECT_EQ (f.index, (std::int64_t) out.frames.size());
        EXPECT_EQ (f.stride, 320);
        // NV12 has a full plane of brightness followed by colour at half the height: 180 + 90 =
        // 270 rows of 320 bytes.
        EXPECT_EQ (f.byteCount, 320 * 270);
        // Copied because the frames are compared long after the callback has returned.
        out.frames.emplace_back (f.pixels, f.pixels + f.byteCount);
        return true;
    });
    out.done = renderer.framesDone.load();
    out.total = renderer.framesTotal.load();
    return out;
}

// Reads only the first 320 x 180 bytes, the brightness plane, and leaves the colour rows after it
// alone.
double meanLuma (const std::vector<std::uint8_t>& nv12)
{
    double sum = 0.0;
    for (int i = 0; i < 320 * 180; ++i)
        sum += nv12[(size_t) i];
    return sum / (320.0 * 180.0);
}

double meanLumaOf (const Render& r, int from, int to)
{
    double sum = 0.0;
    for (int i = from; i < to; ++i)
        sum += meanLuma (r.frames[(size_t) i]);
    return sum / (double) (to - from);
}

// Two seconds at 12 frames a second make 24 frames, with the burst starting at frame 12. The means
// cover frames 2 to 11 and 14 to 23, leaving out the first two of each half while the scene
// settles. The count is asserted first because the means index the frames directly.
void expectWhole (const Render& r)
{
    ASSERT_EQ (r.result.code, ExportRenderCode::ok) << r.result.message;
    ASSERT_EQ (r.frames.size(), 24u);
    EXPECT_EQ (r.done, 24);
    EXPECT_EQ (r.total, 24);
    // the scene answers the burst at 1 s
    EXPECT_GT (std::abs (meanLumaOf (r, 14, 24) - meanLumaOf (r, 2, 12)), 0.2)
        << meanLumaOf (r, 2, 12) << " before, " << meanLumaOf (r, 14, 24) << " after";
}
} // namespace

TEST (ExportRenderScene, GalaxyOnTheGpu)
{
    if (! haveTool ("sox"))
        GTEST_SKIP() << "sox is missing";
    GlDeviceFixture gl;
    ASSERT_TRUE (gl.open (GlTestContext::Api::desktop33));
    const auto plain = renderGalaxy (gl.device.get(), 1);
    expectWhole (plain);
    EXPECT_TRUE (plain.result.renderedOnGpu);

    // half a second is enough to tell the frames apart
    const auto super = renderGalaxy (gl.device.get(), 2, 0.5);
    ASSERT_EQ (super.result.code, ExportRenderCode::ok) << super.result.message;
    // Half a second at 12 frames a second is 6 frames.
    ASSERT_EQ (super.frames.size(), 6u);
    EXPECT_EQ (super.total, 6);
    for (size_t i = 0; i < 6; ++i)
    {
        // Drawing at twice the size must not change the size delivered, only the pixels in it.
        ASSERT_EQ (super.frames[i].size(), plain.frames[i].size());
        EXPECT_NE (super.frames[i], plain.frames[i]) << i;
    }
}

TEST (ExportRenderScene, GalaxyOnTheProcessorRepeatsItself)
{
    if (! haveTool ("sox"))
        GTEST_SKIP() << "sox is missing";
    const auto first = renderGalaxy (nullptr, 1);
    expectWhole (first);
    EXPECT_FALSE (first.result.renderedOnGpu);
    const auto second = renderGalaxy (nullptr, 1);
    ASSERT_EQ (second.result.code, ExportRenderCode::ok);
    EXPECT_TRUE (second.frames == first.frames); // one seed, identical bytes
}

} // namespace tavelin::test
