/*
 * Checks the look and feel in two ways: the colours and fonts it hands out are compared with the
 * palette, and its drawing methods are run into images whose pixels are read. Skin and palette are
 * global, so each test starts and ends with a theme reset. A test that needs another skin goes
 * through switchTo, which finishes the fade before the colours are copied into the look and feel.
 */
#include "ThemeTestSupport.h"

#include "Source/UI/Theme/TavelinLookAndFeel.h"
#include "Source/UI/Theme/ThemeFonts.h"

#include <gtest/gtest.h>

namespace
{
using namespace tavelin;

// Drops alpha, for pixels on edges and outlines where the coverage may be less than full.
juce::uint32 rgb (juce::Colour c)
{
    return c.getARGB() & 0xFFFFFFu;
}

class LookAndFeel : public ::testing::Test
{
protected:
    void SetUp() override { test::resetTheme(); }
    // Resets again after the test, so a skin chosen here does not reach tests that run later in
    // the same process.
    void TearDown() override { test::resetTheme(); }

    void switchTo (Skin skin)
    {
        // The order matters: the skin change starts a fade, the loop runs it to its end, and only
        // then are the colours applied. Applied earlier, they would be a mixture of the old skin
        // and the new.
        setSkin (skin);
        while (stepThemeFade())
        {}
        applyThemeColours (lf);
    }

    TavelinLookAndFeel lf;
};

TEST_F (LookAndFeel, MenusBySkin)
{
    const auto accent = defaultPalette().accent;
    // Classic uses fixed colours. The other two get their highlight by mixing 22 percent of the
    // accent into their own menu background, and on glass that background is already the well with
    // 7 percent of accent.
    struct Case
    {
        Skin skin;
        juce::Colour background, highlight;
    } cases[] = {
        { Skin::classic, colourSurface, colourPressed },
        { Skin::oled, juce::Colours::black, juce::Colours::black.interpolatedWith (accent, 0.22f) },
        { Skin::glass, colourWell.interpolatedWith (accent, 0.07f),
          colourWell.interpolatedWith (accent, 0.07f).interpolatedWith (accent, 0.22f) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (skinId (c.skin));
        switchTo (c.skin);
        EXPECT_EQ (lf.findColour (juce::PopupMenu::backgroundColourId), c.background);
        EXPECT_EQ (lf.findColour (juce::PopupMenu::highlightedBackgroundColourId), c.highlight);
        EXPECT_EQ (lf.findColour (juce::PopupMenu::highlightedTextColourId), accent);
        EXPECT_EQ (lf.findColour (juce::PopupMenu::headerTextColourId), colourInkMuted);
    }

    // the oled menu is drawn black inside a hairline
    switchTo (Skin::oled);
    const auto menu = test::drawToImage (80, 60, [&] (juce::Graphics& g) { lf.drawPopupMenuBackground (g, 80, 60); });
    // One pixel from the middle, one from the left edge and one from the bottom right corner: the
    // line runs right round, and the corners are square.
    EXPECT_EQ (menu.getPixelAt (40, 30), juce::Colours::black);
    EXPECT_EQ (menu.getPixelAt (0, 30), colourHairline);
    EXPECT_EQ (menu.getPixelAt (79, 59), colourHairline);
}

TEST_F (LookAndFeel, ColoursFollowTheShownPalette)
{
    // The colour is set before the switch, so the fade already ends on the palette made from it.
    setChameleonColour (juce::Colour (0xFF2040E0u));
    switchTo (Skin::chameleon);
    // Read after the fade has ended; a copy taken earlier would not match what the look and feel
    // was given.
    const auto p = shownPalette();
    // Some rows follow the palette and others are the same in every skin, such as the selection at
    // alpha 0x99, which is 60 percent. A colour of 0 is fully transparent, so what lies behind the
    // list shows through.
    struct Row
    {
        int id;
        juce::Colour colour;
    } rows[] = {
        { juce::ResizableWindow::backgroundColourId, p.background },
        { juce::TextButton::buttonOnColourId, p.accent },
        { juce::TextButton::textColourOnId, p.background },
        { juce::CaretComponent::caretColourId, p.accent },
        { juce::Slider::thumbColourId, p.accent },
        { juce::Slider::trackColourId, p.accentSoft },
        { juce::ToggleButton::tickColourId, p.accent },
        { juce::AlertWindow::backgroundColourId, p.surface },
        { juce::TextEditor::highlightColourId, colourSelection.withAlpha (static_cast<juce::uint8> (0x99)) },
        { juce::ListBox::backgroundColourId, juce::Colour (0u) },
        { juce::Slider::textBoxOutlineColourId, juce::Colour (0u) },
        { juce::TextEditor::focusedOutlineColourId, colourFocus },
        { juce::HyperlinkButton::textColourId, colourLink },
    };
    for (const auto& r : rows)
        EXPECT_EQ (lf.findColour (r.id), r.colour) << juce::String::toHexString (r.id);

    // The base class draws some widgets from its colour scheme and not from colour ids, so the
    // scheme has to follow the palette as well.
    const auto& scheme = lf.getCurrentColourScheme();
    using C = juce::LookAndFeel_V4::ColourScheme;
    EXPECT_EQ (scheme.getUIColour (C::highlightedFill), p.accent);
    EXPECT_EQ (scheme.getUIColour (C::defaultFill), p.accentSoft);
    EXPECT_EQ (scheme.getUIColour (C::menuBackground), p.surface);
    EXPECT_EQ (scheme.getUIColour (C::widgetBackground), colourWell);
}

TEST_F (LookAndFeel, FontsOfButtonsLabelsAndMenus)
{
    juce::TextButton button ("OK");
    // Half the button's height, at most 14: 24 gives 12, and 40 would give 20 but is held at 14. A
    // height of 0 gives 0.1, so the font never has a height of zero.
    struct Case
    {
        int height;
        float font;
    } buttons[] = { { 20, 10.0f }, { 40, 14.0f }, { 24, 12.0f }, { 0, 0.1f } };
    for (const auto& c : buttons)
    {
        SCOPED_TRACE (c.height);
        const auto font = lf.getTextButtonFont (button, c.height);
        EXPECT_NEAR (font.getHeight(), c.font, 0.001f);
        EXPECT_EQ (font.getTypefacePtr(), themeTypefaces (ThemeFont::medium));
    }

    // A label keeps its own font height down to a minimum of 11.
    struct Label
    {
        float height, expected;
    } labels[] = { { 9.0f, 11.0f }, { 11.0f, 11.0f }, { 18.0f, 18.0f } };
    for (const auto& c : labels)
    {
        SCOPED_TRACE (c.height);
        juce::Label label;
        // A bold serif font is set on purpose: only its height may survive, while the typeface is
        // replaced by the theme's.
        label.setFont (juce::Font ("DejaVu Serif", c.height, juce::Font::bold));
        const auto font = lf.getLabelFont (label);
        EXPECT_FLOAT_EQ (font.getHeight(), c.expected);
        EXPECT_EQ (font.getTypefacePtr(), themeTypefaces (ThemeFont::regular));
    }

    EXPECT_FLOAT_EQ (lf.getPopupMenuFont().getHeight(), 14.0f);
    EXPECT_EQ (lf.getPopupMenuFont().getTypefacePtr(), themeTypefaces (ThemeFont::regular));
}

TEST_F (LookAndFeel, TooltipBounds)
{
    // the expected text size comes from the same font and layout width, never from fixed pixel counts
    const auto textSize = [] (const juce::String& text) {
        juce::AttributedString s;
        s.setWordWrap (juce::AttributedString::byWord);
        s.append (text, themeFont (13.0f, ThemeFont::regular), colourInk);
        juce::TextLayout layout;
        // Lines wrap at 320, and the height is so large that it sets no limit.
        layout.createLayout (s, 320.0f, 10000000.0f);
        return juce::Point<int> (static_cast<int> (layout.getWidth()), static_cast<int> (layout.getHeight()));
    };
    const juce::String shortTip = "Play";
    const juce::String longTip = "Opens the scene browser, where every scene of every installed pack is listed with "
                                 "its collection, and the one you click starts at once";
    const auto s = textSize (shortTip);
    const auto l = textSize (longTip);
    // These two hold up the cases below: the long text must fit the wrap width and must really
    // take more than one line.
    ASSERT_LE (l.x, 320);
    ASSERT_GT (l.y, s.y) << "the long text wraps";

    const juce::Rectangle<int> screen { 0, 0, 1000, 800 }, second { 1920, 0, 1280, 1024 };
    // The box is the text plus 18 by 12, centred on the pointer and then pushed inside the area.
    // With a text of 26 x 16 and the pointer at 500, 600 the box is 44 x 28 at x 500 - 22 = 478
    // and y 600 - 16 - 20 = 564, so it ends 8 above the pointer. In the upper half it starts 22
    // below the pointer.
    struct Case
    {
        const char* name;
        // A reference, so the strings above must outlive the table.
        const juce::String& text;
        juce::Point<int> size;
        juce::Point<int> pointer;
        juce::Rectangle<int> area;
        int x, y;
    } cases[] = {
        { "lower half: above the pointer", shortTip, s, { 500, 600 }, screen, 500 - (s.x + 18) / 2, 600 - s.y - 20 },
        { "upper half: below the pointer", shortTip, s, { 500, 200 }, screen, 500 - (s.x + 18) / 2, 222 },
        { "the middle counts as upper", shortTip, s, { 500, 400 }, screen, 500 - (s.x + 18) / 2, 422 },
        { "left edge: moved inside", shortTip, s, { 3, 200 }, screen, 0, 222 },
        { "right edge: moved inside", shortTip, s, { 998, 200 }, screen, 1000 - (s.x + 18), 222 },
        { "upper half near the bottom edge: moved up",
          shortTip,
          s,
          { 500, 15 },
          { 0, 0, 1000, 40 },
          500 - (s.x + 18) / 2,
          40 - (s.y + 12) },
        { "top edge of a lower half: moved down",
          longTip,
          l,
          { 500, 30 },
          { 0, 0, 1000, 40 },
          500 - (l.x + 18) / 2,
          0 },
        { "second screen", longTip, l, { 1930, 900 }, second, 1920, 900 - l.y - 20 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto r = lf.getTooltipBounds (c.text, c.pointer, c.area);
        EXPECT_EQ (r.getWidth(), c.size.x + 18) << "not shrunk";
        // The height is compared only where the area can hold the whole box; in the area 40 high
        // the long text may not fit.
        if (c.area.getHeight() >= c.size.y + 12)
        {
            EXPECT_EQ (r.getHeight(), c.size.y + 12);
        }
        EXPECT_EQ (r.getX(), c.x);
        EXPECT_EQ (r.getY(), c.y);
    }
}

TEST_F (LookAndFeel, SlidersFillFromTheMiddleWhenVertical)
{
    juce::Slider slider;
    const auto soft = shownAccentSoft();
    // Full alpha is asked for as well, so a half-covered edge row does not count as filled.
    const auto isSoft = [soft] (juce::Colour c) { return c.getAlpha() == 255 && rgb (c) == rgb (soft); };

    // The middle of 200 rows is 100. A position of 40 fills upwards from there, rows 40 to 99, and
    // 170 fills downwards, rows 100 to 169.
    struct Case
    {
        float pos;
        int from, to; // rows of the filled part
    } cases[] = { { 40.0f, 40, 100 }, { 170.0f, 100, 170 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.pos);
        const auto image = test::drawToImage (40, 200, [&] (juce::Graphics& g) {
            lf.drawLinearSlider (g, 0, 0, 40, 200, c.pos, 0.0f, 200.0f, juce::Slider::LinearVertical, slider);
        });
        // column 19 lies in the 2 px value bar at 19..21
        for (int y = 0; y < 200; ++y)
        {
            // The thumb covers the bar for 7 rows either way, so these rows say nothing about the
            // filling.
            if (std::abs (static_cast<float> (y) - c.pos) <= 7.0f)
                continue; // the thumb
            EXPECT_EQ (isSoft (image.getPixelAt (19, y)), y >= c.from && y < c.to) << "row " << y;
        }
        // Column 11 lies beside the value bar, so an accent pixel there can only come from the
        // thumb.
        EXPECT_EQ (rgb (image.getPixelAt (11, static_cast<int> (c.pos))), rgb (shownAccent())) << "thumb";
    }

    // horizontal: filled from the left to the position, thumb disabled with the slider
    slider.setEnabled (false);
    const auto image = test::drawToImage (200, 40, [&] (juce::Graphics& g) {
        lf.drawLinearSlider (g, 0, 0, 200, 40, 120.0f, 0.0f, 200.0f, juce::Slider::LinearHorizontal, slider);
    });
    // The position is 120, so column 60 is filled and 160 is not. Disabling the slider greys the
    // thumb but leaves the filled bar in its soft accent.
    EXPECT_TRUE (isSoft (image.getPixelAt (60, 19)));
    EXPECT_FALSE (isSoft (image.getPixelAt (160, 19)));
    EXPECT_EQ (rgb (image.getPixelAt (120, 20)), rgb (colourDisabled));
}

TEST_F (LookAndFeel, TextButtonsAndEditors)
{
    juce::TextButton button ("OK");
    button.setSize (80, 30);
    // Red is passed in because the theme does not use it, so any trace of the argument would show.
    const auto draw = [&] (bool highlighted, bool down) {
        return test::drawToImage (80, 30, [&] (juce::Graphics& g) {
            lf.drawButtonBackground (g, button, juce::Colours::red, highlighted, down);
        });
    };
    EXPECT_EQ (draw (false, false).getPixelAt (40, 15), colourWell) << "the colour argument is ignored";
    EXPECT_EQ (draw (true, false).getPixelAt (40, 15), colourPressed);
    EXPECT_EQ (draw (false, true).getPixelAt (40, 15), colourPressed);
    EXPECT_EQ (rgb (draw (false, false).getPixelAt (40, 0)), rgb (colourOutline));
    button.setToggleState (true, juce::dontSendNotification);
    // Switched on wins over both highlighted and pressed, which gave the pressed colour a few
    // lines above.
    EXPECT_EQ (draw (true, true).getPixelAt (40, 15), shownAccent());
    EXPECT_EQ (rgb (draw (false, false).getPixelAt (40, 0)), rgb (shownAccent()));

    juce::TextEditor editor;
    const auto field = test::drawToImage (80, 30, [&] (juce::Graphics& g) {
        lf.fillTextEditorBackground (g, 80, 30, editor);
        lf.drawTextEditorOutline (g, 80, 30, editor);
    });
    EXPECT_EQ (field.getPixelAt (40, 15), colourWell);
    // Row 0 is compared without alpha, as the outline may cover its pixels only in part.
    EXPECT_EQ (rgb (field.getPixelAt (40, 0)), rgb (colourOutline));
    EXPECT_EQ (field.getPixelAt (0, 0).getAlpha(), 0) << "rounded corners";

    const auto tip = test::drawToImage (120, 30, [&] (juce::Graphics& g) { lf.drawTooltip (g, "Next", 120, 30); });
    // Unlike the text field, the tooltip paints its corner pixel. The second point lies away from
    // the short text, on the plain background.
    EXPECT_EQ (tip.getPixelAt (0, 0), colourHairline);
    EXPECT_EQ (tip.getPixelAt (110, 25), colourWell);
    // the text is set inside a margin of 9 by 6
    int inked = 0;
    // The loops leave out the one pixel border, so any pixel that differs from the well belongs to
    // the text.
    for (int y = 1; y < 29; ++y)
        for (int x = 1; x < 119; ++x)
            if (tip.getPixelAt (x, y) != colourWell)
            {
                ++inked;
                EXPECT_TRUE (x >= 9 && y >= 6) << x << "," << y;
            }
    // Without this a tooltip that draws no text at all would pass the margin check.
    EXPECT_GT (inked, 20);
}

} // namespace
