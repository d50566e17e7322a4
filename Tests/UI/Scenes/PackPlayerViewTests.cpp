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

TEST (PackPlayerView, ShowsThePacksVersionOneScene)
{
    // a horizontal ramp from dark to bright orange, so the screenshot shows the file's own picture
    const std::string text = "/*{\"INPUTS\":[],\"VEK\":{\"key\":\"pack_ramp\",\"name\":\"Ramp\"}}*/\n"
                             "void main() { gl_FragColor = vec4(vUv.x, 0.5 * vUv.x, 0.1, 1.0); }\n";
    SceneRegistry registry;
    const auto results = loadPackScenes (registry, { "view_pack", "View pack" }, { { "ramp.scene", text } }, {});
    ASSERT_EQ (results.at (0).code, 0) << results[0].message;

    FeatureHub hub;
    PlayerView view (&hub, registry.snapshot(), {});
    view.setScene ("pack_ramp", SceneTransition { 0 });
    view.setBounds (40, 40, 640, 360);
    view.addToDesktop (0);
    view.setVisible (true);
    view.toFront (false);
    ASSERT_TRUE (pumpUntil ([&] { return view.visualView().lastGpuFrameTime() > 0.0; }, 30000));
    pumpUntil ([] { return false; }, 1500);

    EXPECT_EQ (view.surface().renderMode(), renderGpu) << view.surface().statusText();
    EXPECT_EQ (view.surface().scenes().current, "pack_ramp") << view.surface().statusText();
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
