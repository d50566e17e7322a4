#include "Source/Core/Settings/Translation.h"
#include "Source/UI/Panels/PanelTabs.h"
#include "Source/UI/Theme/Theme.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace tavelin;

/** Paints the component into a picture of its size. */
juce::Image picture (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g (image);
    c.paintEntireComponent (g, true);
    return image;
}

TEST (PanelTabsTest, OnlyTheOtherTabCallsTheOwner)
{
    for (const bool library : { false, true })
    {
        SCOPED_TRACE (library ? "library panel" : "queue panel");
        PanelTabs tabs (library);
        std::vector<bool> calls;
        tabs.onSelect = [&] (bool toLibrary) { calls.push_back (toLibrary); };
        tabs.queueTab.triggerClick();
        tabs.libraryTab.triggerClick();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        EXPECT_EQ (calls, std::vector<bool> { ! library });
        EXPECT_EQ (tabs.queueTab.selected, ! library);
        EXPECT_EQ (tabs.libraryTab.selected, library);
    }
    PanelTabs unset (false); // no callback set: nothing happens
    unset.libraryTab.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
}

TEST (PanelTabsTest, TextsTooltipsAndWidths)
{
    setLanguage ("en");
    PanelTabs tabs (false);
    EXPECT_EQ (tabs.queueTab.getButtonText(), "QUEUE");
    EXPECT_EQ (tabs.libraryTab.getTitle(), "LIBRARY");
    EXPECT_EQ (tabs.queueTab.getTooltip(), "The queue: what plays now and next");
    EXPECT_EQ (tabs.libraryTab.getDescription(), "The library: your music folders by artist, album and track");
    EXPECT_GT (tabs.queueTab.textWidth(), 4);
    EXPECT_EQ (tabs.preferredWidth(), tabs.queueTab.textWidth() + tabs.libraryTab.textWidth() + 30);
    EXPECT_TRUE (tabs.queueTab.getWantsKeyboardFocus());
    EXPECT_FALSE (tabs.queueTab.getMouseClickGrabsKeyboardFocus());

    setLanguage ("es");
    tabs.updateTexts();
    EXPECT_EQ (tabs.queueTab.getButtonText(), translate ("QUEUE"));
    EXPECT_NE (tabs.queueTab.getButtonText(), "QUEUE");
    setLanguage ("en");
}

TEST (PanelTabsTest, LayoutNeverGoesNegative)
{
    PanelTabs tabs (false);
    const int q = tabs.queueTab.textWidth() + 8, l = tabs.libraryTab.textWidth() + 8;
    struct Case
    {
        int width;
        int queueWidth, gap, libraryWidth;
    } cases[] = {
        { 1000, q, 14, l },   // room for all
        { q + 14 + 5, q, 14, 5 }, // the library tab shrinks last
        { q + 6, q, 6, 0 },   // the gap shrinks before the library tab gets anything
        { q - 10, q - 10, 0, 0 },
        { 0, 0, 0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.width);
        tabs.setSize (c.width, 40);
        EXPECT_EQ (tabs.queueTab.getBounds(), juce::Rectangle<int> (0, 0, c.queueWidth, 40));
        EXPECT_EQ (tabs.libraryTab.getX(), c.queueWidth + c.gap);
        EXPECT_EQ (tabs.libraryTab.getWidth(), c.libraryWidth);
        EXPECT_GE (tabs.libraryTab.getWidth(), 0);
    }
}

/** The columns of one row of a picture whose colour is close to the wanted one. */
std::vector<int> columnsOf (const juce::Image& image, int y, juce::Colour wanted)
{
    std::vector<int> xs;
    for (int x = 0; x < image.getWidth(); ++x)
    {
        const auto c = image.getPixelAt (x, y);
        if (c.getAlpha() > 200 && std::abs (c.getRed() - wanted.getRed()) < 8
            && std::abs (c.getGreen() - wanted.getGreen()) < 8 && std::abs (c.getBlue() - wanted.getBlue()) < 8)
            xs.push_back (x);
    }
    return xs;
}

TEST (PanelTabsTest, UnderlineOfTheSelectedTab)
{
    applySkinNow();
    TextTab tab;
    tab.selected = true;
    tab.setTextAndTooltip ("QUEUE", "tip");
    const int need = tab.textWidth();

    // wide enough: the bar is as wide as the text and centred; a text wider than the tab: as wide as the tab
    for (const int width : { need + 40, need - 20 })
    {
        SCOPED_TRACE (width);
        tab.setSize (width, 40);
        const auto image = picture (tab);
        const auto bar = columnsOf (image, 40 / 2 + 10, shownAccent());
        ASSERT_FALSE (bar.empty());
        const int barWidth = std::min (need, width);
        EXPECT_EQ (bar.front(), (width - barWidth) / 2);
        EXPECT_EQ (bar.back(), (width - barWidth) / 2 + barWidth - 1);
        EXPECT_EQ ((int) bar.size(), barWidth);
        EXPECT_TRUE (columnsOf (image, 40 / 2 + 12, shownAccent()).empty()); // two pixels high
    }

    tab.selected = false;
    EXPECT_TRUE (columnsOf (picture (tab), 40 / 2 + 10, shownAccent()).empty());
}

TEST (PanelTabsTest, FocusRingOnlyAfterTheTabKey)
{
    // a real window, so that the tab can hold the focus: only on the display with a window manager
    if (juce::SystemStats::getEnvironmentVariable ("TAVELIN_PANEL_WINDOWS", {}).isEmpty())
        GTEST_SKIP() << "runs as ui_panels.TabFocus";
    juce::Component window;
    TextTab tab;
    tab.setTextAndTooltip ("LIBRARY", {});
    window.setBounds (0, 0, 200, 40);
    window.addAndMakeVisible (tab);
    tab.setBounds (0, 0, 120, 40);
    window.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    window.setVisible (true);
    window.toFront (true);
    // a focus asked for before the window manager made the window active is lost: ask again once it is
    for (int waited = 0; waited < 5000 && ! tab.hasKeyboardFocus (false); waited += 50)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        if (auto* peer = window.getPeer(); peer != nullptr && peer->isFocused())
            tab.grabKeyboardFocus();
    }
    if (! tab.hasKeyboardFocus (false))
        GTEST_SKIP() << "no keyboard focus on this display";

    const int ringY = 4; // the ring's top edge, at x in the middle
    const auto ring = [&] { return ! columnsOf (picture (tab), ringY, colourFocus).empty(); };
    if (keyboardNavigationSeen())
    {
        // the process already saw the Tab key, for good: the check runs in a process of its own
        juce::String output;
        EXPECT_TRUE (tavelin::test::passesInOwnProcess (output)) << output;
        return;
    }
    EXPECT_FALSE (ring());
    markKeyboardNavigation();
    EXPECT_TRUE (ring());
    tab.giveAwayKeyboardFocus();
    EXPECT_FALSE (ring());
}

} // namespace
