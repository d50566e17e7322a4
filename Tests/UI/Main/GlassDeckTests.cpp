/*
 * Checks how the header, transport bar and panels leave the window for a deck laid over the scene,
 * and what brings them back. A test builds a rig whose skin is already set, sizes it so that the
 * layout runs, then reads parents, bounds and the rectangles to be frosted. Later changes reach
 * the deck through layoutDeck with an explicit scene rectangle, or through refreshGlassDeck, which
 * the tests call by hand. The skin and the glass backdrop are state shared outside the rig, so
 * tests that set them hold a guard.
 */
#include "MainLayoutRig.h"

#include "Source/Core/Playback/MeterTap.h"
#include "Source/UI/Scenes/MilkdropView.h"
#include "Source/UI/Scenes/PlayerView.h"
#include "Source/UI/Theme/PanelPainters.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

namespace tavelin
{
namespace
{
using test::LayoutRig;
using test::SkinGuard;

// The rig with the glass skin and the scene area in glass mode: the deck is wanted.
struct GlassRig : LayoutRig
{
    // Built before the constructor body calls setSkin, so the guard already exists when the skin
    // changes.
    SkinGuard skin;

    // The skin is a parameter so that a test can leave glass mode on and vary the skin alone.
    explicit GlassRig (Skin s = Skin::glass)
    {
        setSkin (s);
        sceneArea.setGlassMode (true);
    }

    // Copies the children in z-order, back to front, so that a list taken before the panels move
    // can be compared with one taken after they return.
    std::vector<juce::Component*> ownerChildren() const
    {
        std::vector<juce::Component*> list;
        for (auto* c : owner.getChildren())
            list.push_back (c);
        return list;
    }
};

// On each axis the area reaches from the scene's centre as far as the more distant window edge, in
// both directions. The scene (500, 0, 500, 600) has its centre at x = 750, which is 750 pixels
// from the left edge and 250 from the right, so the area runs from 0 to 1500 and overhangs the
// window on the right.
TEST (GlassDeck, SceneAreaCentredOnTheSceneCoversTheWindow)
{
    const struct
    {
        juce::Rectangle<int> scene, area;
    } cases[] = {
        { { 500, 0, 500, 600 }, { 0, 0, 1500, 600 } },
        { { 600, 100, 400, 400 }, { 0, 0, 1600, 600 } },
        { { 0, 44, 1000, 404 }, { 0, -108, 1000, 708 } }, // centre (500, 246): hh = 354
        { {}, { 0, 0, 1000, 600 } }, // no scene rectangle: the middle of the window
    };
    for (const auto& c : cases)
    {
        GlassRig rig;
        rig.size (1000, 600);
        ASSERT_TRUE (rig.layout.deck.usesGlassDeck());
        rig.layout.deck.layoutDeck (c.scene);
        const auto expected = c.area;
        EXPECT_EQ (rig.sceneArea.getBounds(), expected) << c.scene.toString();
        // As a child of the glass view the deck is placed from the scene area's corner, not the
        // window's. When the area starts at y = -108, the deck must start at y = 108 to lie over
        // the window.
        EXPECT_EQ (rig.glassDeck.getParentComponent(), rig.sceneArea.glassView());
        // the deck lies exactly over the window
        EXPECT_EQ (rig.glassDeck.getBounds(), juce::Rectangle<int> (-expected.getX(), -expected.getY(), 1000, 600));
        EXPECT_TRUE (rig.sceneArea.isGlassPanelSet());
        // The empty case has no rectangle to read back, so only its centring is checked.
        if (! c.scene.isEmpty())
        {
            EXPECT_EQ (rig.layout.deck.sceneBounds(), c.scene) << "notes appear over the scene rectangle";
        }
    }
}

TEST (GlassDeck, PanelsMoveIntoTheDeckAndBackInTheirOrder)
{
    GlassRig rig;
    // Taken before the first layout, while the panels still belong to the window. Comparing the
    // same list at the end covers the z-order as well as the parents.
    const auto before = rig.ownerChildren();
    rig.size (1000, 700);
    ASSERT_TRUE (rig.layout.deck.panelsInDeck());
    EXPECT_TRUE (glassDeckActive());
    for (auto* c : std::initializer_list<juce::Component*> { &rig.header, &rig.transport, &rig.queuePanel,
                                                             &rig.libraryPanel, &rig.eqPanel })
        EXPECT_EQ (c->getParentComponent(), &rig.glassDeck);
    // in the deck, in their former z-order
    std::vector<juce::Component*> inDeck;
    for (auto* c : rig.glassDeck.getChildren())
        inDeck.push_back (c);
    EXPECT_EQ (inDeck, (std::vector<juce::Component*> { &rig.header, &rig.transport, &rig.queuePanel,
                                                         &rig.libraryPanel, &rig.eqPanel }));
    // the deck is over the window, so the bars keep the window's rectangles
    EXPECT_EQ (rig.transport.getBounds(), rig.layout.rectangles().transport);

    // "classic" takes them out again within one refresh
    setSkin (Skin::classic);
    rig.layout.deck.refreshGlassDeck();
    EXPECT_FALSE (rig.layout.deck.panelsInDeck());
    EXPECT_EQ (rig.ownerChildren(), before);
    EXPECT_EQ (rig.glassDeck.getParentComponent(), nullptr);
    EXPECT_FALSE (rig.sceneArea.isGlassPanelSet());
    EXPECT_FALSE (glassDeckActive());
    // Without the deck the scene area gives up its window-covering bounds and returns to the
    // layout's own scene rectangle.
    EXPECT_EQ (rig.sceneArea.getBounds(), rig.layout.rectangles().scene);
}

// Glass mode is on in the rig here too, so it is the skin alone that keeps the panels in the
// window.
TEST (GlassDeck, OledAndClassicNeverUseIt)
{
    for (auto skin : { Skin::classic, Skin::oled })
    {
        GlassRig rig (skin);
        rig.size (1000, 700);
        EXPECT_FALSE (rig.layout.deck.usesGlassDeck());
        EXPECT_FALSE (rig.layout.deck.panelsInDeck());
        EXPECT_EQ (rig.header.getParentComponent(), &rig.owner);
    }
}

// Each of these switches the deck off within one timer step.
TEST (GlassDeck, LeavesWithinOneRefresh)
{
    // Has to come first: the data folder is asked for on the next line, and the library is then
    // copied into it.
    test::ScopedTempHome home;
    const auto own = core::dataFolder().getChildFile ("projectM");
    ASSERT_TRUE (own.createDirectory());
    ASSERT_TRUE (juce::File (TAVELIN_STANDIN_LIBRARY).copyFileTo (own.getChildFile ("libprojectM-4.so")));
    const auto preset = home.home().getChildFile ("one.milk");
    ASSERT_TRUE (preset.replaceWithText ("[preset00]\nzoom=1.0\n"));

    const struct
    {
        const char* name;
        std::function<void (GlassRig&)> change;
    } cases[] = {
        { "full screen", [] (GlassRig& r) { r.layout.windowMode().setFullScreen (true); } },
        { "mini player", [] (GlassRig& r) { r.owner.setSize (420, 150); } },
        { "settings card", [] (GlassRig& r) { r.settingsCard.setVisible (true); } },
        { "other display", [] (GlassRig& r) { r.layout.windowMode().setSceneDisplay ("DP-2"); } },
        { "meters",
          [] (GlassRig& r)
          {
              r.sceneArea.setMeterSource (r.meterTap);
              r.sceneArea.setMeterMode (1);
          } },
        { "milkdrop",
          [&] (GlassRig& r)
          {
              r.sceneArea.setMilkdropPresets (juce::StringArray (preset.getFullPathName()));
              // An empty string means that preparing succeeded. A failed ASSERT in here leaves
              // only the lambda, and the loop below still goes on with its checks.
              ASSERT_EQ (r.sceneArea.prepareMilkdrop(), "");
              r.sceneArea.setScene ("milkdrop", SceneArea::Switch::now, 0.8);
              ASSERT_NE (r.sceneArea.milkdropView(), nullptr);
          } },
    };
    for (const auto& c : cases)
    {
        GlassRig rig;
        rig.size (1000, 700);
        // Shows that the deck was in use before the change; otherwise the checks after it would
        // pass without having tested anything.
        ASSERT_TRUE (rig.layout.deck.panelsInDeck()) << c.name;
        c.change (rig);
        rig.layout.deck.refreshGlassDeck();
        EXPECT_FALSE (rig.layout.deck.panelsInDeck()) << c.name;
        EXPECT_EQ (rig.header.getParentComponent(), &rig.owner) << c.name;
        EXPECT_EQ (rig.glassDeck.getParentComponent(), nullptr) << c.name;
        EXPECT_FALSE (glassDeckActive()) << c.name;
    }
}

// What counts is how far the library panel's top edge lies above the bottom of the transport
// glass. Up to four pixels the panel is taken as lying below the bar and both share one pane; at
// five they stay apart.
TEST (GlassDeck, PanelJoinsTheTransportPaneWithinFourPixels)
{
    const struct
    {
        int above;
        size_t panes;
    } cases[] = { { 3, 1 }, { 4, 1 }, { 5, 2 } };
    for (const auto& c : cases)
    {
        GlassRig rig;
        rig.size (1000, 700);
        ASSERT_TRUE (rig.layout.deck.panelsInDeck());
        // With these three hidden, only the transport bar and the library can add panes, so the
        // count shows directly whether they joined.
        for (auto* p : std::initializer_list<juce::Component*> { &rig.header, &rig.queuePanel, &rig.eqPanel })
            p->setVisible (false);
        rig.transport.setVisible (true);
        rig.libraryPanel.setVisible (true);
        rig.transport.setBounds (0, 400, 1000, 152);
        const auto glass = transportGlassRect (rig.transport.getBounds()); // (6, 402, 988, 148) on "glass"
        ASSERT_EQ (glass, juce::Rectangle<float> (6.0f, 402.0f, 988.0f, 148.0f));
        // The glass ends at y = 550, so the three cases put the panel's top at 547, 546 and 545.
        const int top = static_cast<int> (glass.getBottom()) - c.above;
        rig.libraryPanel.setBounds (0, top, 300, 700 - top);

        // Its centre is the window's centre, so the panes need no shift and can be compared in
        // window coordinates.
        const juce::Rectangle<int> whole (0, 0, 1000, 700); // the scene area stays at the window's origin
        rig.layout.deck.layoutDeck (whole);
        const auto& panes = rig.layout.deck.frostedRectangles();
        ASSERT_EQ (panes.size(), c.panes) << c.above;
        const auto library = panelGlassRect (rig.libraryPanel.getBounds()).toNearestInt();
        // For 3 the library glass is (6, 553, 288, 141) and the joined pane (6, 402, 988, 292),
        // which also fills the gap between the two. Kept apart, the library comes before the
        // transport bar.
        if (c.panes == 1)
            EXPECT_EQ (panes[0], glass.toNearestInt().getUnion (library)) << c.above;
        else
            EXPECT_EQ (panes, (std::vector<juce::Rectangle<int>> { library, glass.toNearestInt() })) << c.above;
        EXPECT_EQ (rig.sceneArea.frostedPosts() > 0, true);
    }
}

// Two layouts in a row, the second with a moved scene area, show that the panes are worked out
// again and not kept from the first. The header is the last pane, and its y grows by 108 because
// the area starts 108 pixels above the window.
TEST (GlassDeck, FrostedRectanglesInTheSceneAreasCoordinates)
{
    GlassRig rig;
    rig.size (1000, 600);
    rig.layout.deck.layoutDeck ({ 500, 0, 500, 600 }); // scene area from (0, 0): no shift
    rig.layout.deck.layoutDeck ({ 0, 44, 1000, 404 }); // scene area from (0, -108)
    const auto& panes = rig.layout.deck.frostedRectangles();
    ASSERT_FALSE (panes.empty());
    const auto header = headerGlassRect (rig.header.getBounds()).toNearestInt();
    EXPECT_EQ (panes.back(), header.translated (0, 108));
}

// The same bounds give different glass depending on the skin and the backdrop flag, so both are
// set before the rectangles are read. On "glass" each side loses 6 pixels, while top and bottom
// lose 4 for the header, 2 for the transport bar and 6 for a panel.
TEST (GlassDeck, GlassRectangles)
{
    SkinGuard guard;
    const juce::Rectangle<int> bounds (10, 20, 300, 100);
    setSkin (Skin::glass);
    setGlassBackdrop (true, false);
    EXPECT_EQ (headerGlassRect (bounds), juce::Rectangle<float> (16.0f, 24.0f, 288.0f, 92.0f));
    EXPECT_EQ (transportGlassRect (bounds), juce::Rectangle<float> (16.0f, 22.0f, 288.0f, 96.0f));
    EXPECT_EQ (panelGlassRect (bounds), juce::Rectangle<float> (16.0f, 26.0f, 288.0f, 88.0f));
    // Smaller than its own margins: 8 - 12 and 4 - 12 would be negative, so width and height stop
    // at 0.
    EXPECT_EQ (panelGlassRect ({ 0, 0, 8, 4 }), juce::Rectangle<float> (6.0f, 6.0f, 0.0f, 0.0f));

    // emerald with the deck: P = 2, the header reaches 8 px out, the transport bar has no vertical inset
    setSkin (Skin::emerald);
    // Left edge 10 - 8 + 2 = 4, width 300 + 16 - 4 = 312.
    EXPECT_EQ (headerGlassRect (bounds), juce::Rectangle<float> (4.0f, 24.0f, 312.0f, 92.0f));
    EXPECT_EQ (transportGlassRect (bounds), juce::Rectangle<float> (12.0f, 20.0f, 296.0f, 100.0f));
    // without the deck P is 6 again
    setGlassBackdrop (false, false);
    EXPECT_EQ (panelGlassRect (bounds), juce::Rectangle<float> (16.0f, 26.0f, 288.0f, 88.0f));
}

// The layout moves the emerald header in by 8 pixels a side, and its glass reaches out by the same
// 8 before P is taken off. The two must stay equal, or the glass would no longer end 2 pixels from
// the window's edges.
TEST (GlassDeck, EmeraldHeaderGlassCoversTheHeaderBeforeItsInset)
{
    GlassRig rig (Skin::emerald);
    rig.size (1000, 600);
    ASSERT_TRUE (rig.layout.deck.panelsInDeck());
    EXPECT_EQ (rig.header.getBounds(), juce::Rectangle<int> (8, 0, 984, 44));
    // the header's rectangle before the inset was (0, 0, 1000, 44), less P = 2 on each side
    EXPECT_EQ (headerGlassRect (rig.header.getBounds()), juce::Rectangle<float> (2.0f, 4.0f, 996.0f, 36.0f));
    rig.size (1000, 601); // a second layout does not move it in again
    EXPECT_EQ (rig.header.getBounds(), juce::Rectangle<int> (8, 0, 984, 44));
}

// The deck does not wait for a picture: the panels stay in it while the scene has drawn nothing,
// and only the picture flag remains false.
TEST (GlassDeck, RefreshFollowsThePicture)
{
    GlassRig rig;
    rig.size (1000, 600);
    ASSERT_TRUE (rig.layout.deck.panelsInDeck());
    EXPECT_FALSE (rig.layout.deck.overPicture()); // nothing drawn yet off screen
    EXPECT_EQ (rig.sceneArea.hasPicture(), false);
    rig.layout.deck.refreshGlassDeck();
    EXPECT_TRUE (rig.layout.deck.panelsInDeck());
    EXPECT_FALSE (glassDeckHasPicture());
}

TEST (GlassDeck, DeckTakesNoClicksButItsPanelsDo)
{
    GlassDeck deck;
    // Both start as the opposite of what is expected, so the test cannot pass on values that were
    // left untouched.
    bool self = true, children = false;
    deck.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
    EXPECT_TRUE (children);
    int painted = 0;
    deck.onPaint = [&] (juce::Graphics&) { ++painted; };
    juce::Image image (juce::Image::ARGB, 10, 10, true);
    juce::Graphics g (image);
    deck.paint (g);
    EXPECT_EQ (painted, 1);
}

} // namespace
} // namespace tavelin
