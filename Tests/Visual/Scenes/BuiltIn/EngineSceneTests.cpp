/*
 * Asks a VisualSurface for a scene key that is not registered and checks which scene it shows
 * instead. Both processor tests share processorFallback and differ in the registry they pass in;
 * the GPU test repeats the request on a real GL device. Counting lit pixels shows that the
 * replacement really draws and is not merely named as current.
 */
#include "Tests/Support/BuildPaths.h"
#include "Tests/Support/GlTestContext.h"
#include "Visual/Contract/SceneRegistry.h"
#include "Visual/Engine/Render/Gl/GlDevice.h"
#include "Visual/Engine/Canvas/RasterCanvas.h"
#include "Visual/Engine/Surface/VisualSurface.h"
#include "Visual/Scenes/BuiltInScenes.h"
#include "Visual/Scenes/SceneFactories.h"

#include <gtest/gtest.h>

namespace vek::visual::v1::test
{
namespace
{

std::shared_ptr<const RegistrySnapshot> catalogue()
{
    SceneRegistry registry;
    registerBuiltInScenes (registry);
    return registry.snapshot();
}

/** Pixels brighter than the background by a visible step. */
long litPixels (const RasterCanvas& canvas)
{
    // Three floats a pixel, added up: a pixel counts as lit above 0.05 in total, not per channel.
    const auto& p = canvas.picture();
    long lit = 0;
    for (size_t i = 0; i + 2 < p.size(); i += 3)
        lit += (p[i] + p[i + 1] + p[i + 2]) > 0.05f ? 1 : 0;
    return lit;
}

/** The key an unknown scene falls back to, and how much it lit, on the processor path. */
std::string processorFallback (std::shared_ptr<const RegistrySnapshot> registry, long& lit)
{
    // The transition length is 0, and ten frames at 60 a second are drawn before anything is
    // checked.
    auto surface = VisualSurface::create (registry, {}, {});
    surface.setRenderMode (renderProcessor);
    surface.setScene ("no_such_scene", SceneTransition { 0 });
    RasterCanvas canvas (320, 180);
    FrameResult result;
    for (int i = 1; i <= 10; ++i)
        surface.drawCpu (result, canvas, 1.0f / 60.0f, i / 60.0);
    EXPECT_EQ (result.drawn, 1);
    // The status must go on reporting the missing key although a replacement is drawn.
    EXPECT_EQ (surface.sceneStatus(), sceneMissing);
    lit = litPixels (canvas);
    return surface.scenes().current;
}

TEST (EngineScenes, UnknownKeyShowsParticlesOnTheProcessor)
{
    const auto registry = catalogue();
    ASSERT_NE (registry->find ("particles"), nullptr);
    ASSERT_TRUE (registry->find ("particles")->factory);
    long lit = 0;
    EXPECT_EQ (processorFallback (registry, lit), "particles") << "the profile's default scene";
    EXPECT_GT (lit, 200) << "the particle cloud";
}

TEST (EngineScenes, UnknownKeyShowsGalaxyWhenTheDefaultCannotBeMade)
{
    SceneRegistry registry;
    // The filter returns no factory for "particles" only. The entry stays in the catalogue but
    // cannot be made, which the two assertions on the snapshot confirm before the fallback is
    // tried.
    registerBuiltInScenes (registry, [] (std::string_view key) -> BuiltInFactory {
        return key == "particles" ? nullptr : builtInFactory (key);
    });
    const auto snapshot = registry.snapshot();
    ASSERT_NE (snapshot->find ("particles"), nullptr);
    ASSERT_FALSE (snapshot->find ("particles")->factory);
    long lit = 0;
    EXPECT_EQ (processorFallback (snapshot, lit), "galaxy") << "the first entry that can be made";
    EXPECT_GT (lit, 200) << "the galaxy's core and stars";
}

TEST (EngineScenes, UnknownKeyShowsParticlesOnTheGpu)
{
    std::string error;
    // The context comes before the device, which needs it, and as an earlier local it is also
    // destroyed later.
    auto context = tavelin::test::GlTestContext::create (tavelin::test::GlTestContext::Api::desktop33, error);
    ASSERT_NE (context, nullptr) << error;
    auto device = render::createGlDevice (render::glLoader(), nullptr, error);
    ASSERT_NE (device, nullptr) << error;
    std::uint32_t host = 0;
    device->createTarget (host, 320, 180, render::TextureFormat::Rgba8, 0, 0);
    ASSERT_NE (host, 0u);

    SurfaceOptions options;
    options.offline = 1;
    auto surface = VisualSurface::create (catalogue(), {}, options);
    surface.setScene ("no_such_scene", SceneTransition { 0 });
    FrameResult result;
    for (int i = 1; i <= 10; ++i)
    {
        // Each frame opens a pass on the host target first, so that the surface draws into the
        // texture read back below.
        device->beginPass (host, nullptr);
        surface.renderFrame (result, *device, 320, 180, 1.0f, 1.0f / 60.0f, i / 60.0);
    }
    EXPECT_EQ (result.drawn, 1) << surface.statusText();
    EXPECT_EQ (surface.scenes().current, "particles");
    EXPECT_EQ (surface.sceneStatus(), sceneMissing);
    // Four values a pixel here, alpha left out of the sum. The threshold is 30 on the 0 to 255
    // scale, about 0.12 where full brightness is 1.
    const auto picture = tavelin::test::readTarget (*device, host);
    long lit = 0;
    for (size_t i = 0; i + 3 < picture.size(); i += 4)
        lit += picture[i] + picture[i + 1] + picture[i + 2] > 30 ? 1 : 0;
    EXPECT_GT (lit, 200) << "the particle cloud";
    tavelin::test::saveTargetPng (*device, host,
                                  juce::File (TAVELIN_FIXTURE_DIR).getSiblingFile ("review").getChildFile (
                                      "engine_unknown_key_particles.png"));

    // The order matters: the surface frees its objects while the device still lives, then the host
    // target goes, and only then can the count of live objects be 0.
    surface.releaseGpu (*device);
    device->destroyTarget (host);
    EXPECT_EQ (device->liveObjectCount(), 0u) << "the engine and the scene freed everything";
}

} // namespace
} // namespace vek::visual::v1::test
