/*
 * Checks which views the main layout shows, and where, for different window sizes, open panels and
 * modes. Sizing the rig's owner runs the layout, so a test sets its flags first and sizes
 * afterwards. The results are read from the visibility and bounds of the components and compared
 * with the layout's own rectangles or with fixed numbers. The modes are 0 for the mini player, 1
 * for the normal window and 2 for full screen. The rig's save counter and the callbacks show how
 * often a mode change was acted on.
 */
#include "MainLayoutRig.h"

#include <gtest/gtest.h>

namespace tavelin
{
namespace
{
using test::LayoutRig;

TEST (MainLayout, PanelsByWidthAndChoice)
{
    // The first three flags of a row are the choices going in, the last three the panels expected
    // to be visible. The widths lie on both sides of the limits at 600 and 900.
    const struct
    {
        int width;
        bool playlistOpen, equalizerOpen, libraryOpen;
        bool queue, library, equalizer;
    } cases[] = {
        // no side column: the queue or the library shows below the transport bar
        { 599, true, false, false, true, false, false },
        { 599, true, false, true, false, true, false },
        { 599, false, false, true, false, false, false },
        { 599, true, true, false, false, false, true },
        // width class 1: the library in the side column, the queue below unless the equalizer is open
        { 600, true, false, false, true, true, false },
        { 899, true, true, false, false, true, true },
        // width class 2: library left, queue right; the equalizer takes the area below the transport bar
        { 900, true, false, false, true, true, false },
        { 900, true, true, false, true, true, true },
        { 900, false, false, false, false, true, false },
    };
    for (const auto& c : cases)
    {
        // A new rig per row, so that no mode or bounds carry over from the row before.
        LayoutRig rig;
        rig.settings.playlistOpen = c.playlistOpen;
        rig.equalizerOpen = c.equalizerOpen;
        rig.libraryOpen = c.libraryOpen;
        // The height of 1000 leaves the equalizer the 300 px it needs below the transport bar, as
        // asserted further down. A lower window would bring in the rule for short areas.
        rig.size (c.width, 1000);
        const auto& r = rig.layout.rectangles();
        // Names the row in a failure message, for example "899 list eq".
        const auto where = juce::String (c.width) + (c.playlistOpen ? " list" : "") + (c.equalizerOpen ? " eq" : "")
                           + (c.libraryOpen ? " library" : "");
        EXPECT_EQ (rig.queuePanel.isVisible(), c.queue) << where;
        EXPECT_EQ (rig.libraryPanel.isVisible(), c.library) << where;
        EXPECT_EQ (rig.eqPanel.isVisible(), c.equalizer) << where;
        EXPECT_TRUE (rig.header.isVisible() && rig.transport.isVisible()) << where;
        EXPECT_FALSE (rig.miniPlayer.isVisible() || rig.stageBar.isVisible()) << where;
        EXPECT_EQ (rig.sceneArea.getBounds(), r.scene) << where;
        EXPECT_EQ (rig.transport.getBounds(), r.transport) << where;
        EXPECT_EQ (rig.header.getBounds(), r.header) << where;

        // The bounds are compared whether or not the panel is visible: a hidden library still gets
        // the lower area in a narrow window and the left column from 600 px on.
        if (c.width < 600)
        {
            EXPECT_TRUE (r.leftColumn.isEmpty()) << where;
            EXPECT_EQ (rig.libraryPanel.getBounds(), r.lower) << where;
        }
        else
        {
            EXPECT_FALSE (r.leftColumn.isEmpty()) << where;
            EXPECT_EQ (rig.libraryPanel.getBounds(), r.leftColumn) << where;
        }
        if (c.width >= 900 && c.playlistOpen)
        {
            EXPECT_FALSE (r.rightColumn.isEmpty()) << where;
            EXPECT_EQ (rig.queuePanel.getBounds(), r.rightColumn) << where;
        }
        else
        {
            // This also covers a wide window with the playlist closed: the hidden queue then has
            // the lower area, not a right column.
            EXPECT_EQ (rig.queuePanel.getBounds(), r.lower) << where;
        }
        if (c.equalizer)
        {
            ASSERT_GE (r.lower.getHeight(), 300) << where;
            EXPECT_EQ (rig.eqPanel.getBounds(), r.lower) << where;
        }
    }
}

TEST (MainLayout, HeightDecidesTheMiniPlayer)
{
    LayoutRig rig;
    // 199 is the last height that gives the mini player; 200, tried below, is the first that gives
    // the normal window.
    rig.size (420, 199);
    EXPECT_EQ (rig.layout.layoutMode(), 0);
    EXPECT_TRUE (rig.miniPlayer.isVisible());
    EXPECT_EQ (rig.miniPlayer.getBounds(), juce::Rectangle<int> (0, 0, 420, 199));
    for (auto* c : std::initializer_list<juce::Component*> { &rig.header, &rig.transport, &rig.stageBar,
                                                             &rig.queuePanel, &rig.libraryPanel, &rig.eqPanel,
                                                             &rig.placeholder })
        EXPECT_FALSE (c->isVisible()) << c->getName();
    EXPECT_TRUE (rig.sceneArea.getBounds().isEmpty()) << "nothing of the picture over the mini player";
    EXPECT_EQ (rig.saves, 1) << "the mode is part of the session";

    rig.size (420, 200);
    EXPECT_EQ (rig.layout.layoutMode(), 1);
    EXPECT_FALSE (rig.miniPlayer.isVisible());
    EXPECT_TRUE (rig.header.isVisible() && rig.transport.isVisible());
    // Each of the two mode changes asks for one save.
    EXPECT_EQ (rig.saves, 2);
}

// All that lies above the lower area takes 565 px in both rows: 864 - 299 and 866 - 301. At 864
// the area is one pixel short of 300, so the equalizer gets the lowest 300 px of the window
// instead. It starts at y = 564 and covers one pixel row of what is above.
TEST (MainLayout, ShortEqualizerAreaTakesTheLowestPartOfTheCentre)
{
    // at 599 px the equalizer sits below the transport bar; 864 px of height leaves it 299 px there
    const struct
    {
        int height, lowerHeight;
        bool own;
    } cases[] = { { 864, 299, false }, { 866, 301, true } };
    for (const auto& c : cases)
    {
        LayoutRig rig;
        rig.equalizerOpen = true;
        rig.size (599, c.height);
        const auto& r = rig.layout.rectangles();
        // Asserted first, because the expected bounds only make sense if the area really lies just
        // under or just over 300 px.
        ASSERT_EQ (r.lower.getHeight(), c.lowerHeight);
        if (c.own)
            EXPECT_EQ (rig.eqPanel.getBounds(), r.lower);
        else
            EXPECT_EQ (rig.eqPanel.getBounds(), juce::Rectangle<int> (0, c.height - 300, 599, 300));
    }

    // a centre column lower than 300 px gives the equalizer all of it
    LayoutRig rig;
    rig.equalizerOpen = true;
    // Still above the mini player's limit, but too low for an equalizer of 300 px.
    rig.size (599, 250);
    EXPECT_EQ (rig.eqPanel.getBounds(), rig.layout.rectangles().content);
}

TEST (MainLayout, CardsCoverEverythingBelowTheHeader)
{
    LayoutRig rig;
    rig.size (800, 600);
    // The header is 44 px high, which leaves 600 - 44 = 556. Full screen has no header, so the
    // same card covers the whole window without a resize.
    EXPECT_EQ (rig.helpCard.getBounds(), juce::Rectangle<int> (0, 44, 800, 556));
    rig.layout.setFullScreen (true);
    EXPECT_EQ (rig.helpCard.getBounds(), juce::Rectangle<int> (0, 0, 800, 600));
}

// Without an equalizer panel a resize does nothing at all: the header keeps its bounds and no save
// is asked for.
TEST (MainLayout, NothingBeforeTheEqualizerPanelExists)
{
    LayoutRig rig;
    rig.layout.setEqualizerPanel (nullptr);
    const auto before = rig.header.getBounds();
    rig.size (800, 600);
    EXPECT_EQ (rig.header.getBounds(), before);
    EXPECT_EQ (rig.saves, 0);
}

TEST (MainLayout, FullScreenSwitch)
{
    // refused in the mini player and while the scene is on another display
    {
        LayoutRig rig;
        int told = 0;
        rig.layout.onFullScreen = [&] (bool) { ++told; };
        rig.size (420, 150);
        rig.layout.setFullScreen (true);
        EXPECT_FALSE (rig.layout.windowMode().isFullScreen());
        EXPECT_EQ (rig.layout.layoutMode(), 0);

        // Leaves the mini player first, so that the scene on the other display is the only reason
        // left for the refusal.
        rig.size (800, 600);
        rig.layout.windowMode().setSceneDisplay ("DP-2");
        rig.layout.setFullScreen (true);
        EXPECT_FALSE (rig.layout.windowMode().isFullScreen());
        EXPECT_EQ (told, 0);
    }

    LayoutRig rig;
    std::vector<bool> told, awake;
    rig.layout.onFullScreen = [&] (bool on) { told.push_back (on); };
    rig.layout.keepAwake = [&] (bool on) { awake.push_back (on); };
    rig.size (800, 600);
    // Later counts are relative to this, so that a save caused by the first sizing does not
    // matter.
    const int savesBefore = rig.saves;
    rig.layout.setFullScreen (true);
    EXPECT_TRUE (rig.layout.windowMode().isFullScreen());
    EXPECT_EQ (rig.layout.layoutMode(), 2);
    EXPECT_TRUE (rig.stageBar.isVisible());
    EXPECT_FALSE (rig.header.isVisible() || rig.transport.isVisible() || rig.queuePanel.isVisible());
    EXPECT_FLOAT_EQ (rig.layout.fade.stageFade, 1.0f);
    EXPECT_EQ (rig.stageBar.getHeight(), 138) << "the tall bar with the title, fully shown";
    // The stage bar takes 138 of the 600 px and the scene the other 462.
    EXPECT_EQ (rig.sceneArea.getBounds(), juce::Rectangle<int> (0, 0, 800, 462));
    EXPECT_EQ (rig.saves, savesBefore + 1);

    // the mode-change work runs once per change, not on every resize
    rig.size (1024, 768);
    // Asking for a mode that is already on must not count as a change.
    rig.layout.setFullScreen (true);
    EXPECT_EQ (rig.saves, savesBefore + 1);

    rig.layout.setFullScreen (false);
    EXPECT_EQ (rig.layout.layoutMode(), 1);
    EXPECT_FLOAT_EQ (rig.layout.fade.stageFade, 0.0f);
    EXPECT_FALSE (rig.stageBar.isVisible());
    EXPECT_EQ (rig.saves, savesBefore + 2);
    EXPECT_EQ (told, (std::vector<bool> { true, false }));
    EXPECT_EQ (awake, (std::vector<bool> { true, false })) << "once on entering, once on leaving, not per resize";

    // the mini player is no full screen: nothing to keep awake or to end
    rig.size (420, 150);
    rig.size (800, 600);
    EXPECT_EQ (awake.size(), 2u);
}

TEST (MainLayout, GoingWhileFullScreenEndsTheKeepAwake)
{
    // Declared outside the block because the final false arrives while the rig is being destroyed;
    // the list has to outlive it.
    std::vector<bool> awake;
    {
        LayoutRig rig;
        rig.layout.keepAwake = [&] (bool on) { awake.push_back (on); };
        rig.size (800, 600);
        rig.layout.setFullScreen (true);
    }
    EXPECT_EQ (awake, (std::vector<bool> { true, false }));
}

TEST (MainLayout, MiniPlayerSwitch)
{
    // without a window hook the component resizes itself
    LayoutRig rig;
    rig.size (420, 640);
    // Any position other than the origin will do; it shows that the switch keeps the window's
    // corner.
    rig.owner.setTopLeftPosition (30, 40);
    rig.layout.setMiniPlayer (true);
    // The layout mode follows from the new height of 120, which is below the limit of 200.
    EXPECT_EQ (rig.owner.getBounds(), juce::Rectangle<int> (30, 40, 360, 120));
    EXPECT_EQ (rig.layout.layoutMode(), 0);
    rig.layout.setMiniPlayer (true); // already there
    EXPECT_EQ (rig.owner.getBounds(), juce::Rectangle<int> (30, 40, 360, 120));
    rig.layout.setMiniPlayer (false);
    EXPECT_EQ (rig.owner.getBounds(), juce::Rectangle<int> (30, 40, 420, 640));
    EXPECT_EQ (rig.layout.layoutMode(), 1);

    // with the hook the window does it
    std::vector<bool> told;
    rig.layout.onMiniPlayer = [&] (bool on) { told.push_back (on); };
    // Already out of the mini player, so the hook must not be called; only the following true may
    // reach it.
    rig.layout.setMiniPlayer (false);
    rig.layout.setMiniPlayer (true);
    EXPECT_EQ (told, (std::vector<bool> { true }));
    // With a hook set, the layout leaves the owner's size alone. The mode therefore stays normal,
    // and full screen is possible in the next step.
    EXPECT_EQ (rig.owner.getBounds(), juce::Rectangle<int> (30, 40, 420, 640));

    // refused in full screen
    rig.layout.setFullScreen (true);
    rig.layout.setMiniPlayer (true);
    EXPECT_EQ (told.size(), 1u);
}

TEST (MainLayout, PlaceholderTakesTheSceneWhileItIsElsewhere)
{
    LayoutRig rig;
    rig.size (800, 600);
    const auto scene = rig.sceneArea.getBounds();
    EXPECT_FALSE (rig.placeholder.isVisible());

    rig.layout.windowMode().setSceneDisplay ("DP-2");
    // Bounds no layout would choose, so it shows if the layout touches the scene area while
    // another window has it.
    rig.sceneArea.setBounds (1, 2, 3, 4);
    // One pixel higher, because setting the same size again would not call resized and the layout
    // would not run.
    rig.size (800, 601);
    EXPECT_TRUE (rig.placeholder.isVisible());
    EXPECT_EQ (rig.placeholder.getBounds(), rig.layout.rectangles().scene);
    EXPECT_EQ (rig.sceneArea.getBounds(), juce::Rectangle<int> (1, 2, 3, 4)) << "the scene window has it";
    EXPECT_FALSE (scene.isEmpty());

    rig.size (420, 150);
    EXPECT_FALSE (rig.placeholder.isVisible());
}

TEST (MainLayout, TitleOverTheSceneFollowsTheMode)
{
    LayoutRig rig;
    rig.settings.titleOverScene = false;
    rig.size (800, 600);
    rig.layout.setFullScreen (true); // full screen: the bar shows, so the title stays off the scene
    EXPECT_FALSE (rig.sceneArea.isCaptionShown());
    // Changed while still in full screen; the switch back has to read the setting again.
    rig.settings.titleOverScene = true;
    rig.layout.setFullScreen (false);
    EXPECT_TRUE (rig.sceneArea.isCaptionShown());
}

TEST (MainLayout, CursorTreeReachesEveryDescendant)
{
    juce::Component root, child, grandChild;
    root.addAndMakeVisible (child);
    child.addAndMakeVisible (grandChild);
    setCursorTree (root, juce::MouseCursor::NoCursor);
    // getMouseCursor gives a component's own cursor, so setting it on the root alone would not be
    // enough. The grandchild shows that the walk goes deeper than one level.
    for (auto* c : { &root, &child, &grandChild })
        EXPECT_EQ (c->getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NoCursor));
}

} // namespace
} // namespace tavelin
