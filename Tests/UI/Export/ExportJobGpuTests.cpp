/*
 * Runs whole export jobs at 320 x 180 and 30 frames a second and checks both the job's final
 * status and the finished MP4. Each test builds settings in a fresh temporary folder, runs the job
 * to its end, then has the file probed for codecs, size, frame count and length. The cases cover
 * rendering on the GPU with and without the end card, drawing on the processor, and a scene from
 * an installed pack. The tests skip when sox or ffprobe is absent, since sound and probing depend
 * on them.
 */
#include "ExportJobTestSupport.h"
#include "Source/Core/Packs/PackStore.h"
#include "Source/Platform/OffscreenGl.h"
#include "Source/UI/Scenes/VisualEngine.h"
#include "Tests/Support/PackFixtures.h"

#include <gtest/gtest.h>

#include <mutex>

namespace tavelin::test
{
namespace
{
/** "galaxy" at 320 x 180, 30 frames a second, two seconds of 44.1 kHz stereo. */
ExportJob::Settings galaxySettings (const juce::File& output)
{
    auto s = jobSettings (toneFile ("tone2.wav", "2"), output, 320, 180, 30);
    s.sceneKey = "galaxy";
    s.crisp = false;
    return s;
}

// Picture size, frame rate and sample rate are fixed here, so a caller must export 320 x 180 at 30
// fps from 44.1 kHz sound. The frame count is ffprobe's count of frames actually read, not a
// figure from the container's header.
void expectVideo (const juce::File& file, int frames, double seconds)
{
    const auto info = probeVideo (file);
    const auto video = probedStream (info, "video"), audio = probedStream (info, "audio");
    EXPECT_EQ (video["codec_name"].toString(), "h264");
    EXPECT_EQ (video["profile"].toString(), "High");
    EXPECT_EQ ((int) video["width"], 320);
    EXPECT_EQ ((int) video["height"], 180);
    EXPECT_EQ (video["r_frame_rate"].toString(), "30/1");
    EXPECT_EQ (video["nb_read_frames"].toString().getIntValue(), frames);
    EXPECT_EQ (audio["codec_name"].toString(), "aac");
    EXPECT_EQ (audio["sample_rate"].toString(), "44100");
    EXPECT_EQ ((int) audio["channels"], 2);
    // AAC packs 1024 samples to a frame, about 23 ms at 44.1 kHz, so the sound need not end
    // exactly with the picture.
    EXPECT_NEAR (info["format"]["duration"].toString().getDoubleValue(), seconds, 0.05);
}
// A skip or a failed ASSERT returns from this helper only, so a test should do nothing after
// calling it.
void exportGalaxyOnTheGpu (bool endCard)
{
    if (! haveTool ("sox") || ! haveTool ("ffprobe"))
        GTEST_SKIP() << "needs sox and ffprobe";
    const auto folder = makeTempFolder ("gpu");
    auto s = galaxySettings (folder.getChildFile ("galaxy.mp4"));
    s.endCard = endCard;
    const auto status = runExportJob (std::move (s));
    ASSERT_EQ (status.key, "ok") << status.message;
    EXPECT_EQ (status.state, 1);
    EXPECT_TRUE (status.message.isEmpty()) << status.message;
    EXPECT_EQ (status.encoderName, "libx264 (software)");
    EXPECT_FALSE (status.hardwareEncoder);
    EXPECT_TRUE (status.renderedOnGpu);
    EXPECT_EQ (status.supersampleFactor, 1);
    EXPECT_EQ (status.endCardFrames, endCard ? 48 : 0);
    // Two seconds give 60 frames and the card adds 48, or 1.6 s: 108 / 30 = 3.6 s, and 3.6 x 44100
    // = 158760 sound frames.
    EXPECT_EQ (status.framesWritten, endCard ? 108 : 60);
    EXPECT_EQ (status.soundFramesWritten, endCard ? 158760 : 88200);
    // Stays at 2.0 with the end card too: the card's 1.6 s are not counted here.
    EXPECT_NEAR (status.exportedSeconds, 2.0, 1e-9);
    EXPECT_TRUE (noTemporaryFiles (folder));
    expectVideo (folder.getChildFile ("galaxy.mp4"), endCard ? 108 : 60, endCard ? 3.6 : 2.0);
}
} // namespace

TEST (ExportJobGpu, GalaxyUnderEgl)
{
    exportGalaxyOnTheGpu (false);
}

TEST (ExportJobGpu, GalaxyWithTheEndCard)
{
    exportGalaxyOnTheGpu (true);
}

TEST (ExportJobGpu, WithoutTheGpuOnTheProcessor)
{
    if (! haveTool ("sox") || ! haveTool ("ffprobe"))
        GTEST_SKIP() << "needs sox and ffprobe";
    struct Case
    {
        const char* name;
        bool useGpu;
        bool failingContext;
    };
    // The second case asks for the GPU but gets no context, so the job must fall back and still
    // succeed, with the reason kept in its message.
    for (const auto& c : { Case { "useGpu off", false, false }, Case { "no context", true, true } })
    {
        SCOPED_TRACE (c.name);
        const auto folder = makeTempFolder ("cpu");
        auto s = galaxySettings (folder.getChildFile ("cpu.mp4"));
        s.useGpu = c.useGpu;
        const auto status = runExportJob (std::move (s), [&] (ExportJob& job) {
            if (c.failingContext)
                job.makeContext = [] (juce::String& error) -> std::unique_ptr<platform::OffscreenGl> {
                    error = "OpenGL 3.3 is not available";
                    return nullptr;
                };
        });
        ASSERT_EQ (status.key, "ok") << status.message;
        EXPECT_FALSE (status.renderedOnGpu);
        EXPECT_EQ (status.message, c.failingContext ? "OpenGL 3.3 is not available" : "");
        expectVideo (folder.getChildFile ("cpu.mp4"), 60, 2.0);
    }
}

// a pack's scene exports as a built-in one does: from the registry the player loaded, under the player's profile
TEST (ExportJobGpu, APackSceneDrawsTheFrames)
{
    if (! haveTool ("sox") || ! haveTool ("ffprobe"))
        GTEST_SKIP() << "needs sox and ffprobe";
    const auto folder = makeTempFolder ("pack");
    const auto packFile = folder.getChildFile ("export_pack.vekpack");
    ASSERT_TRUE (TestPack::plain ("export_pack", 1).write (packFile, TestSigner::build()));
    const core::PackStore store (folder.getChildFile ("Packs"), TestSigner::build().keyText());
    ASSERT_EQ (store.install (packFile).code, 0);
    // The packs are set through a static call and would outlast this test. The destructor clears
    // them even when an ASSERT returns early.
    struct Unload
    {
        ~Unload() { VisualEngine::setPacks ({}, {}, nullptr, false); }
    } unload;
    const auto loads = VisualEngine::setPacks (store.listInstalled(), store.keyText, nullptr, false);
    ASSERT_EQ (loads.size(), 1u);
    ASSERT_EQ (loads[0].scenesLoaded, 1);

    // the scene fills the picture with a blue whose red grows from left to right
    struct Seen
    {
        std::mutex lock;
        int frames = 0, left = 0, right = 0, blue = 0;
    } seen;
    auto s = jobSettings (toneFile ("tone1.wav", "1"), folder.getChildFile ("pack.mp4"), 320, 180, 30);
    s.sceneKey = "export_pack_1";
    s.onFrame = [&seen] (const ExportJob::Frame& frame) {
        const std::lock_guard<std::mutex> guard (seen.lock);
        // Every frame is counted, but only the first is sampled.
        if (seen.frames++ > 0)
            return;
        // NV12: the luma rows, then the rows of interleaved blue and red differences
        const auto* middle = frame.bytes + (size_t) (frame.height / 2) * (size_t) frame.stride;
        seen.left = middle[16];
        seen.right = middle[frame.width - 16];
        // Row 180 + 45 = 225 is halfway down the 90 chroma rows. Column 160 is even, so it holds a
        // blue difference; an odd one would hold red.
        seen.blue =
            frame.bytes[(size_t) (frame.height + frame.height / 4) * (size_t) frame.stride + (size_t) frame.width / 2];
    };
    const auto status = runExportJob (std::move (s));
    ASSERT_EQ (status.key, "ok") << status.message;
    EXPECT_TRUE (status.renderedOnGpu);
    EXPECT_EQ (status.framesWritten, 30);
    expectVideo (folder.getChildFile ("pack.mp4"), 30, 1.0);

    const std::lock_guard<std::mutex> guard (seen.lock);
    EXPECT_EQ (seen.frames, 30);
    // the engine's finish softens the ramp, but the blue stays
    EXPECT_GT (seen.left, 60);
    EXPECT_GT (seen.right - seen.left, 5) << seen.left << " " << seen.right;
    // 128 is neutral for a colour difference, so a value above 150 means a clear blue.
    EXPECT_GT (seen.blue, 150);
}

} // namespace tavelin::test
