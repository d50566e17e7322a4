// With operator new replaced: a pack scene's factory that cannot allocate gives no scene (and the engine keeps what
// it showed), and the frame update and block fill allocate nothing once warmed up.

#include "Tests/Support/AllocationCounter.h"
#include "Visual/Contract/FrameContext.h"
#include "Visual/Engine/Canvas/RasterCanvas.h"
#include "Visual/Engine/Surface/VisualSurface.h"
#include "Visual/Scenes/Files/FileScene.h"
#include "Visual/Scenes/Files/PackLoader.h"

#include <gtest/gtest.h>

namespace vek::visual::v1::test
{
namespace
{

// The header is plain concatenation with nothing escaped, so inputs must be a ready
// comma-separated list of JSON objects and vek must start with its own comma, because it lands
// straight after the name inside the VEK object.
std::string scene (const std::string& key, const std::string& inputs = "", const std::string& vek = "")
{
    return "/*{\"INPUTS\":[" + inputs + "],\"VEK\":{\"key\":\"" + key + "\",\"name\":\"Scene\"" + vek
         + "}}*/\nvoid main() { gl_FragColor = vec4(1.0); }\n";
}

// A scene that needs nothing and draws nothing: createGpu succeeds at once and drawCpu leaves the
// canvas as it is. It gives the surface a current scene that cannot fail, so the starved one has
// something to be compared with.
class PlainScene final : public Scene
{
public:
    bool createGpu (render::RenderDevice&, std::string&) override { return true; }
    void releaseGpu (render::RenderDevice&) override {}
    void draw (render::RenderDevice&, const FrameContext&) override {}
    void drawCpu (CpuCanvas&, const DrawArea&, const FrameContext&) override {}
    void describeParameters (std::vector<SceneParameter>&) override {}
    void applyParameters (const ParameterValues&) override {}
};

TEST (PackSceneFactory, FailedAllocationGivesNoSceneAndTheEngineKeepsItsScene)
{
    SceneRegistry registry;
    const auto results = loadPackScenes (registry, { "alloc_pack", "Pack" }, { { "a.scene", scene ("pack_scene") } }, {});
    // The assertion also guards the next line, which dereferences what find returns; a refused
    // file would leave no entry to take a factory from.
    ASSERT_EQ (results.at (0).code, 0) << results[0].message;
    const SceneFactory factory = registry.find ("pack_scene")->factory;

    {
        // The pointer lives outside the starved block so that its check runs after the block has
        // ended, when googletest can allocate again for its messages.
        std::unique_ptr<Scene> made;
        {
            const tavelin::test::FailingAllocations failing;
            // The factory has to deal with the failed allocation itself: an exception that got out
            // would end here as a test failure instead of an empty pointer.
            EXPECT_NO_THROW (made = factory());
        }
        EXPECT_EQ (made, nullptr);
    }
    EXPECT_NE (factory(), nullptr) << "the factory works again once memory is there";

    // the engine asks a factory that runs out of memory for the scene it switches to
    SceneDescriptor plain;
    plain.key = "plain_test";
    ASSERT_TRUE (registry.add (plain, [] { return std::make_unique<PlainScene>(); }));
    SceneDescriptor starved;
    starved.key = "starved_pack_scene";
    // The starvation sits inside the factory, so the surface's own work around the call still has
    // memory. It also starts anew on each call, so asking again on a later frame gives the same
    // empty result.
    ASSERT_TRUE (registry.add (starved, [factory] {
        const tavelin::test::FailingAllocations failing;
        return factory();
    }));

    // Both scenes are added before the snapshot is taken for the surface.
    auto surface = VisualSurface::create (registry.snapshot(), {}, {});
    surface.setRenderMode (renderProcessor);
    surface.setScene ("plain_test", SceneTransition { 0 });
    RasterCanvas canvas (64, 36);
    FrameResult result;
    surface.drawCpu (result, canvas, 1.0f / 60.0f, 1.0 / 60.0);
    // Without this check the test could pass for the wrong reason, since "keeps its scene" means
    // something only once the plain scene is really current.
    ASSERT_EQ (surface.scenes().current, "plain_test");
    surface.setScene ("starved_pack_scene", SceneTransition { 0 });
    // Frames 2 to 4 carry on from the first frame's time, 2/60 to 4/60 s, and give the surface
    // several chances to replace the scene after the failed request.
    for (int i = 2; i <= 4; ++i)
        surface.drawCpu (result, canvas, 1.0f / 60.0f, i / 60.0);
    EXPECT_EQ (surface.sceneStatus(), sceneMissing);
    EXPECT_EQ (surface.scenes().current, "plain_test");
}

TEST (PackSceneFrames, UpdateAndBlockFillAllocateNothingAfterWarmUp)
{
    std::string inputs = R"({"NAME":"r","TYPE":"react","DEFAULT":{"bass":0.5,"beat":0.5}},)"
                         R"({"NAME":"c","TYPE":"color"},{"NAME":"t","TYPE":"text","DEFAULT":"ab","MAX":4})";
    std::string binds, maps;
    for (int i = 0; i < 8; ++i)
    {
        // Each float input brings its own leading comma, as the react, color and text inputs
        // already stand in the list; binds and maps start empty and leave the comma out for i = 0.
        inputs += R"(,{"NAME":"f)" + std::to_string (i) + R"(","TYPE":"float","MAX":4})";
        binds += std::string (i ? "," : "") + R"({"input":"f)" + std::to_string (i)
               + R"(","from":"band[)" + std::to_string (i) + R"(]","modifiers":["scale 2","envelope 20 200","curve 0.3"]})";
        // The bins are 0, 3, 6 up to 21, which stays inside the 32 the step below fills.
        maps += std::string (i ? "," : "") + R"({"input":"f)" + std::to_string (i) + R"(","from":"spectrum[)"
              + std::to_string (i * 3) + R"(]","curve":"smooth"})";
    }
    maps += R"(,{"input":"c","from":"bass","mode":"hue"})";
    const std::string vek = ",\"lib\":[\"eq\"],\"bind\":[" + binds + "],\"map\":[" + maps
                          + R"(],"events":{"beat":["pulse f0","step f1 0.25 1"],"kick":["sweep f2 1"],"bar":["rise f3 2","reseed"]})";
    SceneRegistry registry;
    const auto results =
        loadPackScenes (registry, { "alloc_pack", "Pack" }, { { "a.scene", scene ("busy", inputs, vek) } }, {});
    ASSERT_EQ (results.at (0).code, 0) << results[0].message;
    auto made = registry.find ("busy")->factory();
    ASSERT_NE (made, nullptr);

    SmoothedFeatures features;
    RhythmState rhythm;
    rhythm.mode = 1;
    rhythm.bpm = 128.0f;
    // The frame holds pointers to features and rhythm, so step changes those two objects in place
    // and the scene sees the new values without the pointers being set again.
    FrameContext frame;
    frame.features = &features;
    frame.rhythm = &rhythm;
    frame.dt = 1.0f / 60.0f;
    // One frame of made-up music. At 128 bpm and 60 frames per second a beat lasts 28.1 frames,
    // hence i / 28, and four beats make the bar of 112.
    const auto step = [&] (int i) {
        frame.frameNumber = static_cast<std::uint64_t> (i);
        frame.time = static_cast<float> (i) / 60.0f;
        for (size_t b = 0; b < 8; ++b)
            features.bands[b] = 0.5f + 0.5f * std::sin (0.1f * static_cast<float> (i + static_cast<int> (b)));
        for (size_t k = 0; k < 32; ++k)
            features.spectrum[k] = 0.5f + 0.5f * std::sin (0.07f * static_cast<float> (i) + static_cast<float> (k));
        features.bass = features.bands[0];
        rhythm.beatIndex = static_cast<std::uint64_t> (i / 28);
        rhythm.barIndex = static_cast<std::uint64_t> (i / 112);
        features.kickCountSeen = i / 20;
        advanceFileScene (*made, frame);
        fillFileSceneBlock (*made, frame);
    };
    for (int i = 1; i <= 3; ++i)
        step (i);
    const tavelin::test::AllocationCount count;
    // The counted frames must include event frames: up to i = 400 the beat index reaches 14, the
    // bar index 3 and the kick count 20, so the pulse, step, sweep, rise and reseed actions all
    // have their trigger inside the count.
    for (int i = 4; i <= 400; ++i)
        step (i);
    EXPECT_EQ (count(), 0);
}

} // namespace
} // namespace vek::visual::v1::test
