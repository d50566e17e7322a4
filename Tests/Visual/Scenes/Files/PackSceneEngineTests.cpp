// Pack scenes through the engine: drawn on the GPU from a registry snapshot, their trial reports, and the processor
// path with and without a fallback scene. Pictures land in the build's review folder.

#include "Tests/Support/BuildPaths.h"
#include "Tests/Support/GlTestContext.h"
#include "Tests/Visual/Scenes/Files/StoppedTrialClock.h"
#include "Visual/Contract/FrameContext.h"
#include "Visual/Engine/Canvas/RasterCanvas.h"
#include "Visual/Engine/Render/Gl/GlDevice.h"
#include "Visual/Engine/Surface/VisualSurface.h"
#include "Visual/Scenes/Files/PackLoader.h"

#include <gtest/gtest.h>


namespace vek::visual::v1::test
{
namespace
{

// Builds the text of a scene file: a JSON header inside a block comment, then the shader code on
// the next line. The vek argument is spliced in raw right after the name, so a value has to bring
// its own leading comma.
std::string scene (const std::string& key, const std::string& vek = "",
                   const std::string& code = "void main() { gl_FragColor = vec4(0.2 + 0.6 * vUv.x, 0.3, 0.7, 1.0); }")
{
    return "/*{\"INPUTS\":[],\"VEK\":{\"key\":\"" + key + "\",\"name\":\"Scene " + key + "\"" + vek + "}}*/\n" + code
         + "\n";
}

juce::File reviewFile (const std::string& name)
{
    // The folder sits beside the fixture folder and is created on each call, so no test has to
    // prepare it first.
    const auto folder = juce::File (TAVELIN_FIXTURE_DIR).getSiblingFile ("review");
    folder.createDirectory();
    return folder.getChildFile (name);
}

// Counts pixels, not bytes: one is lit when red, green and blue add up to more than 30, so (10,
// 10, 10) is not and (11, 10, 10) is. Alpha is left out, since an opaque black pixel would
// otherwise count.
long litBytes (const std::vector<std::uint8_t>& rgba)
{
    long lit = 0;
    for (size_t i = 0; i + 3 < rgba.size(); i += 4)
        lit += rgba[i] + rgba[i + 1] + rgba[i + 2] > 30 ? 1 : 0;
    return lit;
}

TEST (PackScenesOnTheEngine, VersionOneAndTwoDrawAndReportTheirTrials)
{
    // the trials report what they are: whether they pass is llvmpipe's verdict on a busy machine, not the scenes'
    const tavelin::test::StoppedTrialClock clock;
    std::string error;
    auto context = tavelin::test::GlTestContext::create (tavelin::test::GlTestContext::Api::desktop33, error);
    ASSERT_NE (context, nullptr) << error;
    // The device needs the context for its GL calls. Declared after it, the device is also
    // destroyed before it.
    auto device = render::createGlDevice (render::glLoader(), nullptr, error);
    ASSERT_NE (device, nullptr) << error;

    // Key, sha and verdict of each trial report. The callback holds a reference to this vector, so
    // it is declared ahead of the registry and the surfaces and outlives them.
    std::vector<std::tuple<std::string, std::string, bool>> reports;
    PackLoadOptions options;
    options.trialFrames = 3;
    options.trialCallback = [&reports] (const std::string& key, const std::string& sha, bool passed) {
        reports.emplace_back (key, sha, passed);
    };
    SceneRegistry registry;
    const auto results = loadPackScenes (registry, { "test_pack", "Test pack" },
                                         { { "one.scene", scene ("pack_v1") },
                                           { "two.scene", scene ("pack_v2", R"(,"version":2,"passes":[{"name":"main"}])") } },
                                         options);
    ASSERT_EQ (results.size(), 2u);
    for (const auto& r : results)
        ASSERT_EQ (r.code, 0) << r.file << ": " << r.message;
    // Taken after loading, so that it holds both scenes.
    const auto snapshot = registry.snapshot();

    for (const char* key : { "pack_v1", "pack_v2" })
    {
        SCOPED_TRACE (key);
        // Both scenes report through the same callback; without this the count of two below would
        // include the first scene's reports.
        reports.clear();
        std::uint32_t host = 0;
        device->createTarget (host, 320, 180, render::TextureFormat::Rgba8, 0, 0);
        ASSERT_NE (host, 0u);
        SurfaceOptions surfaceOptions;
        surfaceOptions.offline = 1;
        auto surface = VisualSurface::create (snapshot, {}, surfaceOptions);
        surface.setScene (key, SceneTransition { 0 });
        FrameResult result;
        for (int i = 1; i <= 3; ++i)
        {
            // The pass on the host target is begun anew for each frame, before the surface draws
            // into it.
            device->beginPass (host, nullptr);
            surface.renderFrame (result, *device, 320, 180, 1.0f, 1.0f / 60.0f, i / 60.0);
        }
        EXPECT_EQ (surface.scenes().current, key) << surface.statusText();
        const auto picture = tavelin::test::readTarget (*device, host);
        // More than 28800 of the 57600 pixels must be lit. The default shader has blue at 0.7
        // everywhere, so a scene that really draws lights them all.
        EXPECT_GT (litBytes (picture), 320 * 180 / 2);
        tavelin::test::saveTargetPng (*device, host, reviewFile (std::string ("pack_scene_") + key + ".png"));

        // Cuts 64 characters out of the origin from offset 18. A change to the text in front of
        // the sha shifts this and breaks the comparisons below.
        const std::string sha = registry.find (key)->descriptor.origin.substr (18, 64);
        // Fatal on a wrong count, because the next two lines index the vector. The order matters
        // too: the report with false comes first, the one with true second.
        ASSERT_EQ (reports.size(), 2u);
        EXPECT_EQ (reports[0], std::make_tuple (std::string (key), sha, false));
        EXPECT_EQ (reports[1], std::make_tuple (std::string (key), sha, true));

        // more frames report nothing more
        for (int i = 4; i <= 6; ++i)
        {
            device->beginPass (host, nullptr);
            surface.renderFrame (result, *device, 320, 180, 1.0f, 1.0f / 60.0f, i / 60.0);
        }
        EXPECT_EQ (reports.size(), 2u);

        // The surface gives up its GPU objects while the device is still alive. Both this and
        // destroying the target must happen in every round, or the live object count after the
        // loop is not zero.
        surface.releaseGpu (*device);
        device->destroyTarget (host);
    }
    EXPECT_EQ (device->liveObjectCount(), 0u);
}

/** A built-in stand-in that fills its area green on the processor. */
class GreenScene final : public Scene
{
public:
    // The GPU side succeeds without creating anything, as this scene is only meant to be seen
    // through drawCpu.
    bool createGpu (render::RenderDevice&, std::string&) override { return true; }
    void releaseGpu (render::RenderDevice&) override {}
    void draw (render::RenderDevice&, const FrameContext&) override {}
    void drawCpu (CpuCanvas& canvas, const DrawArea& area, const FrameContext&) override
    {
        // Green 0.8 is about 204 of 255 and red is 0, which leaves room around the limits of 150
        // and 40 in the test below.
        canvas.fill ({ area.x, area.y, area.width, area.height }, { 0.0f, 0.8f, 0.0f, 1.0f }, false);
    }
    void describeParameters (std::vector<SceneParameter>&) override {}
    void applyParameters (const ParameterValues&) override {}
};

TEST (PackScenesOnTheEngine, ProcessorFallbackIsABuiltInSceneNeverAFileScene)
{
    SceneRegistry registry;
    SceneDescriptor own;
    own.key = "green_test";
    own.name = "Green";
    own.origin = "own";
    ASSERT_TRUE (registry.add (own, [] { return std::make_unique<GreenScene>(); }));
    // Loaded before the second pack, so the fallback named by to_file is a scene that exists. What
    // rules it out is then its coming from a file, not an unknown key.
    ASSERT_EQ (loadPackScenes (registry, { "first_pack", "First" }, { { "a.scene", scene ("first_scene") } }, {})[0].code,
               0);
    const auto results = loadPackScenes (registry, { "second_pack", "Second" },
                                         { { "b.scene", scene ("to_builtin", R"(,"fallback":"green_test")") },
                                           { "c.scene", scene ("to_file", R"(,"fallback":"first_scene")") } },
                                         {});
    for (const auto& r : results)
        ASSERT_EQ (r.code, 0) << r.file << ": " << r.message;
    const auto snapshot = registry.snapshot();

    struct Case
    {
        const char* key;
        bool green;
    };
    for (const auto& c : { Case { "to_builtin", true }, Case { "to_file", false } })
    {
        SCOPED_TRACE (c.key);
        auto surface = VisualSurface::create (snapshot, {}, {});
        surface.setRenderMode (renderProcessor);
        surface.setScene (c.key, SceneTransition { 0 });
        RasterCanvas canvas (320, 180);
        FrameResult result;
        for (int i = 1; i <= 3; ++i)
            surface.drawCpu (result, canvas, 1.0f / 60.0f, i / 60.0);
        // The requested scene stays the current one even though something else is drawn in its
        // place.
        EXPECT_EQ (surface.scenes().current, c.key);
        std::vector<std::uint8_t> rgba (320 * 180 * 4);
        canvas.pixels (rgba.data());
        tavelin::test::writePng (reviewFile (std::string ("pack_scene_cpu_") + c.key + ".png"), 320, 180, rgba.data());
        // Points at the red byte of a pixel, rows first: (160, 90) is at (90 * 320 + 160) * 4 =
        // 115840.
        const auto at = [&rgba] (int x, int y) { return rgba.data() + (static_cast<size_t> (y) * 320 + x) * 4; };
        if (c.green)
        {
            EXPECT_GT (at (160, 90)[1], 150);
            EXPECT_LT (at (160, 90)[0], 40);
            continue;
        }
        // five rings about the centre on the engine's background: lit means brighter than the corner
        const int background = at (0, 0)[0] + at (0, 0)[1] + at (0, 0)[2];
        const auto lit = [&] (int x, int y) {
            const auto* p = at (x, y);
            return p[0] + p[1] + p[2] > background + 20;
        };
        long litCount = 0;
        for (int y = 0; y < 180; ++y)
            for (int x = 0; x < 320; ++x)
                litCount += lit (x, y) ? 1 : 0;
        // The lower limit proves that something was drawn; the upper one, 14400 pixels or a
        // quarter of the picture, rules out a filled area.
        EXPECT_GT (litCount, 300);
        EXPECT_LT (litCount, 320 * 180 / 4);
        EXPECT_FALSE (lit (160, 90)) << "the rings leave the centre dark";
        bool inside = false;
        // Counts the changes from dark to lit along the row, so a ring several pixels wide counts
        // once per crossing: dark, lit, lit, dark, lit gives 2.
        int runs = 0;
        for (int x = 0; x < 320; ++x)
        {
            const bool on = lit (x, 90);
            runs += on && ! inside ? 1 : 0;
            inside = on;
        }
        EXPECT_EQ (runs, 10) << "each of the five rings crosses the middle row twice";
    }
}

} // namespace
} // namespace vek::visual::v1::test
