/*
 * Paints icon buttons into images and reads single pixels and runs of pixels to check sizes, state
 * colours, shadow and badge. Style 1 draws a disc behind its icon, style 0 only the icon. Where
 * the icon would be in the way, a number that draws nothing takes its place. The theme is reset
 * before each test, so the expected colours do not depend on what ran earlier.
 */
#include "ThemeTestSupport.h"

#include "Source/UI/Theme/IconButton.h"
#include "Source/UI/Theme/ThemeFonts.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace tavelin;

// icon 39 draws nothing, so only the disc or the plate shows
constexpr int noIcon = 39;

// Compares each channel on its own and leaves alpha out; the tolerance takes up rounding in
// blended pixels.
bool near (juce::Colour a, juce::Colour b, int tolerance = 3)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
        && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

/** The pixels of the colour along one row that are at least half covered; the soft shadow stays fainter. */
int runOfColour (const juce::Image& image, int row, juce::Colour colour)
{
    int count = 0;
    for (int x = 0; x < image.getWidth(); ++x)
    {
        // An edge pixel of the disc keeps about the disc's colour and loses only alpha, so
        // coverage is tested apart from colour.
        const auto p = image.getPixelAt (x, row);
        if (p.getAlpha() >= 128 && near (p, colour))
            ++count;
    }
    return count;
}

class IconButtonTest : public ::testing::Test
{
protected:
    void SetUp() override { test::resetTheme(); }
};

TEST_F (IconButtonTest, DiscDiameter)
{
    // A disc of 0 or less means automatic: the shorter side, but no more than 56. A positive size
    // is taken as it is, up to the shorter side, so 80 in a 64 x 64 button gives 64.
    struct Case
    {
        int w, h;
        float disc;
        int expected;
    } cases[] = {
        { 40, 40, 0.0f, 40 },    { 100, 100, 0.0f, 56 }, { 100, 100, -3.0f, 56 },
        { 100, 100, 30.0f, 30 }, { 100, 44, 0.0f, 44 },  { 64, 64, 80.0f, 64 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.w) + "x" + juce::String (c.h) + " disc " + juce::String (c.disc));
        IconButton button (noIcon, {}, 1);
        button.discDiameter = c.disc;
        button.setSize (c.w, c.h);
        const auto image = test::snapshot (button);
        // The middle row crosses the disc at its widest, so the run is the diameter; one pixel is
        // allowed for the soft edge.
        EXPECT_NEAR (runOfColour (image, c.h / 2, shownAccent()), c.expected, 1);
    }
}

TEST_F (IconButtonTest, IconColourFollowsState)
{
    // Disabled wins over active: both disabled rows expect the same grey.
    struct Case
    {
        int style;
        bool enabled, active;
        juce::Colour expected;
    } cases[] = {
        { 0, true, false, colourInkSoft },
        { 0, true, true, shownAccent() },
        { 0, false, false, colourDisabled },
        { 0, false, true, colourDisabled },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("enabled ") + (c.enabled ? "yes" : "no") + " active " + (c.active ? "yes" : "no"));
        IconButton button (0, {}, c.style);
        button.active = c.active;
        button.setEnabled (c.enabled);
        button.setSize (40, 40);
        EXPECT_NEAR (button.iconSize, 20.0f, 0.0f);
        const auto image = test::snapshot (button);
        // Icon 0 is the filled play triangle. At 20 px in a 40 px button it covers about 16..26 by
        // 14..26, so the centre pixel is solid icon colour.
        EXPECT_TRUE (near (image.getPixelAt (20, 20), c.expected)) << image.getPixelAt (20, 20).toString();
    }

    // a disabled disc is grey with its icon in the background colour, and casts no shadow
    IconButton play (0, {}, 1);
    EXPECT_NEAR (play.iconSize, 22.0f, 0.0f);
    play.setEnabled (false);
    play.setSize (100, 100);
    const auto image = test::snapshot (play);
    // The disc is 56 wide, so it spans 22..78. Column 30 lies on the disc left of the icon, column
    // 48 inside the triangle, and row 18 four pixels above the disc.
    EXPECT_TRUE (near (image.getPixelAt (30, 50), colourDisabled));
    EXPECT_TRUE (near (image.getPixelAt (48, 50), shownBackground()));
    EXPECT_EQ (image.getPixelAt (50, 18).getAlpha(), 0) << "no shadow beyond the disc";

    IconButton lit (noIcon, {}, 1);
    lit.setSize (100, 100);
    EXPECT_GT (test::snapshot (lit).getPixelAt (50, 18).getAlpha(), 0) << "an enabled disc has a soft shadow";
}

TEST_F (IconButtonTest, BadgeEndsOnePixelFromTheRightAndGrowsLeft)
{
    // Starts right of any possible badge, so the first text passes; the texts then get wider one
    // by one.
    int lastLeft = 1000;
    for (const char* text : { "3", "12", "NEW", "12345" })
    {
        SCOPED_TRACE (text);
        IconButton button (noIcon, {}, 0);
        button.badge = text;
        button.setSize (60, 40);
        const auto pill = test::paintedBounds (test::snapshot (button), 60);
        EXPECT_EQ (pill.getRight(), 59) << "the last column stays free";
        EXPECT_EQ (pill.getY(), 1);
        EXPECT_EQ (pill.getBottom(), 14);
        // The text's width rounded up, plus 8. A text 11.3 wide gives 12 + 8 = 20, and with the
        // right end fixed at 59 the pill starts near 39.
        const int expectedWidth = static_cast<int> (std::ceil (themeCapsFont (9.0f).getStringWidthFloat (text))) + 8;
        EXPECT_NEAR (pill.getWidth(), expectedWidth, 1);
        EXPECT_LT (pill.getX(), lastLeft);
        lastLeft = pill.getX();
    }
}

TEST_F (IconButtonTest, NamesCursorAndFocus)
{
    IconButton button (13, "Close", 0);
    EXPECT_EQ (button.getTooltip(), "Close");
    EXPECT_EQ (button.getTitle(), "Close");
    EXPECT_EQ (button.getDescription(), "Close");
    // One call has to change tooltip, title and description together, or a screen reader would go
    // on speaking the old language.
    button.setIconName ("Cerrar");
    EXPECT_EQ (button.getTooltip(), "Cerrar");
    EXPECT_EQ (button.getTitle(), "Cerrar");
    EXPECT_EQ (button.getDescription(), "Cerrar");

    EXPECT_TRUE (button.getWantsKeyboardFocus());
    // The button can be reached by keyboard, but a click does not move the focus to it.
    EXPECT_FALSE (button.getMouseClickGrabsKeyboardFocus());
    EXPECT_EQ (button.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
    EXPECT_EQ (button.icon, 13);
    EXPECT_EQ (button.style, 0);
    EXPECT_FALSE (button.active);
    EXPECT_TRUE (button.badge.isEmpty());

    // with no keyboard focus there is no ring, whatever the flag says
    button.setSize (40, 40);
    markKeyboardNavigation();
    const auto image = test::snapshot (button);
    // The icon is 20 px wide in the middle, so anything painted this close to the left edge could
    // only be a ring.
    EXPECT_EQ (image.getPixelAt (1, 20).getAlpha(), 0);
}

} // namespace
