// A player view over a pack's registry on screen: the pack's scene file draws in the window.

#include "Source/UI/Scenes/PlayerView.h"
#include "Tests/Support/TestSupport.h"
#include "Visual/Engine/Analysis/FeatureHub.h"
#include "Visual/Scenes/Files/PackLoader.h"

#include <gtest/gtest.h>

namespace vek::visual::v1
{
namespace
{
template <typename Done> bool pumpUntil (Done done, int timeoutMs)
{
    const double end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (! done() && juce::Time::getMillisecondCounterHiRes() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    return done();
}

juce::Image screenshot (const juce::Component& component, const juce::String& name)
{
    const auto file = juce::File (TAVELIN_SHOT_DIR).getChildFile (name + ".png");
    file.deleteFile();
    const auto r = component.getScreenBounds();
    const auto crop = juce::String (r.getWidth()) + "x" + juce::String (r.getHeight()) + "+" + juce::String (r.getX())
                      + "+" + juce::String (r.getY());
    if (tavelin::test::runTool ({ "import", "-window", "root", "-crop", crop, "+repage", file.getFullPathName() }) != 0)
        return {};
    return juce::ImageFileFormat::loadFrom (file);
}

// a horizontal ramp from dark to bright orange, so the screenshot shows the file's own picture
std::shared_ptr<const RegistrySnapshot> rampPack()
{
    const std::string text = "/*{\"INPUTS\":[],\"VEK\":{\"key\":\"pack_ramp\",\"name\":\"Ramp\"}}*/\n"
                             "void main() { gl_FragColor = vec4(vUv.x, 0.5 * vUv.x, 0.1, 1.0); }\n";
    SceneRegistry registry;
    const auto results = loadPackScenes (registry, { "view_pack", "View pack" }, { { "ramp.scene", text } }, {});
    EXPECT_EQ (results.at (0).code, 0) << results[0].message;
    return registry.snapshot();
}

void show (PlayerView& view)
{
    // the engine's default profile allows only the core scenes; a host posts its own with the packs in it
    view.surface().setCapabilities (std::make_shared<const CapabilityProfile> (CapabilityProfile::full()));
    view.setScene ("pack_ramp", SceneTransition { 0 });
    view.setBounds (40, 40, 640, 360);
    view.addToDesktop (0);
    view.setVisible (true);
    view.toFront (false);
}

// The first OpenGL context of the process (llvmpipe starting, programs compiled under the sanitizers) is slow: one
// view draws a few frames before the test.
class FirstContextWarmUp : public ::testing::Environment
{
public:
    void SetUp() override
    {
        FeatureHub hub;
        PlayerView view (&hub, rampPack(), {});
        show (view);
        pumpUntil ([&] { return view.visualView().lastGpuFrameTime() > 0.0; }, 30000);
        pumpUntil ([] { return false; }, 1000);
    }
};

[[maybe_unused]] auto* const warmUp = ::testing::AddGlobalTestEnvironment (new FirstContextWarmUp);

TEST (PackPlayerView, ShowsThePacksVersionOneScene)
{
    FeatureHub hub;
    PlayerView view (&hub, rampPack(), {});
    show (view);
    // the first frame builds the scene's program, which under the sanitizers on a busy machine takes a while
    ASSERT_TRUE (pumpUntil ([&] { return view.surface().scenes().current == "pack_ramp"; }, 60000))
        << view.surface().statusText() << " status " << view.surface().sceneStatus();
    pumpUntil ([] { return false; }, 4000);

    EXPECT_EQ (view.surface().renderMode(), renderGpu) << view.surface().statusText();
    EXPECT_TRUE (view.visualView().isGlAttached());
    EXPECT_GT (view.visualView().lastGpuFrameTime(), 0.0);
    EXPECT_EQ (view.surface().scenes().current, "pack_ramp")
        << view.surface().statusText() << " status " << view.surface().sceneStatus();
    const auto image = screenshot (view, "pack_player_view");
    ASSERT_TRUE (image.isValid());
    // left dark, right bright, as the ramp runs (the tone mapping may bend it, not reverse it)
    const auto brightness = [&image] (int x) {
        const auto c = image.getPixelAt (x, image.getHeight() / 2);
        return c.getRed() + c.getGreen() + c.getBlue();
    };
    EXPECT_LT (brightness (20), brightness (image.getWidth() - 20));
    EXPECT_GT (brightness (image.getWidth() - 20), 150);
}

} // namespace
} // namespace vek::visual::v1
