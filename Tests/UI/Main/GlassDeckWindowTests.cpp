#include "MainLayoutRig.h"

#include "Tests/UI/Scenes/WindowTestSupport.h"

#include <gtest/gtest.h>

namespace tavelin
{
namespace
{
using test::LayoutRig;
using test::pumpUntil;
using test::SkinGuard;

// how much the brightness varies along a row: a flat fill gives almost nothing, the scene through glass a lot
double rowVariation (const juce::Image& image, int y)
{
    double sum = 0.0, squares = 0.0;
    const int n = image.getWidth();
    for (int x = 0; x < n; ++x)
    {
        const auto c = image.getPixelAt (x, y);
        const double l = (0.2126 * c.getRed() + 0.7152 * c.getGreen() + 0.0722 * c.getBlue()) / 255.0;
        sum += l;
        squares += l * l;
    }
    const double mean = sum / std::max (n, 1);
    return std::sqrt (std::max (0.0, squares / std::max (n, 1) - mean * mean));
}

TEST (GlassDeckWindow, BarsAndPanelsFloatOverTheScene)
{
    SkinGuard skin;
    setSkin (Skin::glass);
    applySkinNow();

    LayoutRig rig;
    rig.settings.playlistOpen = true;
    rig.sceneArea.setGlassMode (true);
    rig.owner.setBounds (60, 60, 700, 480);
    rig.owner.addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
    rig.owner.setVisible (true);

    ASSERT_TRUE (pumpUntil ([&] { return rig.sceneArea.wakeCounter() < 0; }, 10000));
    rig.owner.resized();
    ASSERT_TRUE (rig.layout.deck.panelsInDeck());
    const auto scene = rig.layout.rectangles().scene;
    EXPECT_EQ (rig.sceneArea.getBounds().getCentre(), scene.getCentre());
    EXPECT_TRUE (rig.sceneArea.getBounds().contains (rig.owner.getLocalBounds()));

    // the timer's step: the deck follows the picture once frames arrive
    ASSERT_TRUE (pumpUntil (
        [&]
        {
            rig.layout.deck.refreshGlassDeck();
            return rig.layout.deck.overPicture();
        },
        60000));
    EXPECT_TRUE (glassDeckHasPicture());
    pumpUntil ([&] { return rig.sceneArea.lastFrostedPanes().size() == 3u; }, 10000);
    // and one frame more, so that the frosted one is on the screen
    const auto& view = rig.sceneArea.playerView().visualView();
    const double frosted = view.lastGpuFrameTime();
    pumpUntil ([&] { return view.lastGpuFrameTime() > frosted; }, 10000);

    // the library column, the transport bar joined by the queue below it, the header
    EXPECT_EQ (rig.sceneArea.lastFrostedPanes().size(), 3u);
    const auto shot = test::screenshot (rig.owner, "main_glass_deck");
    ASSERT_TRUE (shot.isValid());
    // the header is glass over the moving picture, not a flat fill
    EXPECT_GT (rowVariation (shot.getClippedImage ({ 300, 0, 400, 44 }), 30), 0.005);

    // back to "classic": the bars sit on the window again
    setSkin (Skin::classic);
    applySkinNow();
    rig.layout.deck.refreshGlassDeck();
    EXPECT_FALSE (rig.layout.deck.panelsInDeck());
    EXPECT_EQ (rig.header.getParentComponent(), &rig.owner);
    rig.owner.removeFromDesktop();
}

// Without a hook of its own, an open pop-up menu keeps the stage bar shown; it needs a window manager.
TEST (FullScreenFadeWindow, AnOpenMenuKeepsTheBarShown)
{
    LayoutRig rig;
    rig.size (800, 600);
    rig.layout.setFullScreen (true);
    auto& fade = rig.layout.fade;
    const double start = rig.nowMs;

    juce::PopupMenu menu;
    menu.addItem (1, "Next scene");
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea ({ 100, 500, 1, 1 }));
    for (double ms = 1000.0; ms <= 6000.0; ms += 1000.0)
    {
        fade.updateFullScreenChrome (start + ms, rig.mouse, false);
        EXPECT_FLOAT_EQ (fade.fadeValue, 1.0f) << ms;
    }

    juce::PopupMenu::dismissAllActiveMenus();
    pumpUntil ([] { return juce::Component::getNumCurrentlyModalComponents() == 0; }, 5000);
    fade.updateFullScreenChrome (start + 9000.0, rig.mouse, false);
    fade.updateFullScreenChrome (start + 9240.0, rig.mouse, false);
    EXPECT_FLOAT_EQ (fade.fadeValue, 0.0f) << "closed, the idle time counts again";
}

} // namespace
} // namespace tavelin
