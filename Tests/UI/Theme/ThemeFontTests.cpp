/*
 * Checks that fonts resolve to the four shared typefaces and keep the requested height, weight and
 * spacing. Identity is tested by comparing typeface pointers, visible results by drawing the same
 * text twice and comparing pixels. The last test installs a look and feel as the process-wide
 * default, so that plain framework fonts go through it, and takes it out again at the end.
 */
#include "ThemeTestSupport.h"

#include "Source/UI/Theme/TavelinLookAndFeel.h"
#include "Source/UI/Theme/ThemeFonts.h"

#include <gtest/gtest.h>

#include <array>
#include <latch>
#include <thread>

namespace
{
using namespace tavelin;

// White text on a transparent ground with its baseline at row 28. Calls with the same text differ
// only by the font, so a differing pixel comes from the typeface or its size.
juce::Image textPicture (const juce::Font& font, const juce::String& text = "Hamburgefonstiv 0123 Qyj")
{
    return test::drawToImage (360, 40, [&] (juce::Graphics& g) {
        g.setColour (juce::Colours::white);
        g.setFont (font);
        g.drawSingleLineText (text, 4, 28);
    });
}

// Walks over the size of the first image only, so the second must be at least as large. Pictures
// from textPicture are all 360 x 40.
bool samePixels (const juce::Image& a, const juce::Image& b)
{
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (da.getPixelColour (x, y) != db.getPixelColour (x, y))
                return false;
    return true;
}

// The first round of calls comes from two threads together. Both must end up with the same four
// pointers, whichever thread gets there first.
TEST (ThemeFonts, TwoThreadsAtOnceShareOneSetOfFour)
{
    using Set = std::array<juce::Typeface*, 4>;
    Set seen[2] {};
    std::latch start (2);
    const auto ask = [&] (Set& out) {
        // Neither thread goes on until both have arrived, which makes their calls overlap instead
        // of running one after the other.
        start.arrive_and_wait();
        for (int w = 3; w >= 0; --w)
            out[static_cast<size_t> (w)] = themeTypefaces (w).get();
    };
    // Each thread writes to its own array, and the arrays are read only after both joins, so the
    // test needs no lock.
    std::thread a (ask, std::ref (seen[0])), b (ask, std::ref (seen[1]));
    a.join();
    b.join();

    EXPECT_EQ (seen[0], seen[1]);
    for (int w = 0; w < 4; ++w)
    {
        ASSERT_NE (seen[0][static_cast<size_t> (w)], nullptr);
        EXPECT_EQ (themeTypefaces (w).get(), seen[0][static_cast<size_t> (w)]) << "later calls share the same set";
        // Compares each weight with the lower ones, which covers all six pairs and shows that no
        // typeface is used for two weights.
        for (int v = 0; v < w; ++v)
            EXPECT_NE (seen[0][static_cast<size_t> (v)], seen[0][static_cast<size_t> (w)]);
    }

    const char* styles[] = { "Light", "Regular", "Medium", "SemiBold" };
    for (int w = 0; w < 4; ++w)
    {
        const auto face = themeTypefaces (w);
        EXPECT_EQ (face->getName(), "Inter");
        // Spaces are removed so that a style reported as "Semi Bold" matches as well.
        EXPECT_EQ (face->getStyle().removeCharacters (" "), styles[w]);
    }
}

TEST (ThemeFonts, HeightsWeightsAndSpacing)
{
    struct Case
    {
        float height;
        int weight;
    } cases[] = { { 14.0f, ThemeFont::regular },
                  { 22.0f, ThemeFont::medium },
                  { 9.0f, ThemeFont::light },
                  { 11.0f, ThemeFont::semiBold } };
    for (const auto& c : cases)
    {
        const auto font = themeFont (c.height, c.weight);
        EXPECT_FLOAT_EQ (font.getHeight(), c.height);
        EXPECT_EQ (font.getTypefacePtr(), themeTypefaces (c.weight));
        EXPECT_FLOAT_EQ (font.getExtraKerningFactor(), 0.0f);
    }

    const auto caps = themeCapsFont (11.0f);
    EXPECT_EQ (caps.getTypefacePtr(), themeTypefaces (ThemeFont::semiBold));
    // The factor is a share of the font height: at 11 pixels it adds about 1.32 pixels per
    // character, hence the greater width below.
    EXPECT_FLOAT_EQ (caps.getExtraKerningFactor(), 0.12f);
    EXPECT_GT (caps.getStringWidthFloat ("HELP"), themeFont (11.0f, ThemeFont::semiBold).getStringWidthFloat ("HELP"));

    // the framework keeps a font at 0.1 px at least: height 0 is the smallest font, drawn as nothing
    const auto zero = themeFont (0.0f, ThemeFont::regular);
    EXPECT_LE (zero.getHeight(), 0.1f);
    EXPECT_EQ (zero.getTypefacePtr(), themeTypefaces (ThemeFont::regular));
    EXPECT_LT (zero.getStringWidthFloat ("TAVELIN"), 1.0f);
    // The threshold of 16 ignores faint traces that a 0.1 pixel font may leave.
    EXPECT_TRUE (test::paintedBounds (textPicture (zero), 16).isEmpty());

    // the weights really differ on screen
    EXPECT_FALSE (samePixels (textPicture (themeFont (20.0f, ThemeFont::regular)),
                              textPicture (themeFont (20.0f, ThemeFont::semiBold))));
}

TEST (ThemeFonts, FrameworkFontsUseInterOnceTheLookAndFeelIsInstalled)
{
    TavelinLookAndFeel lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);

    EXPECT_TRUE (samePixels (textPicture (juce::Font (20.0f)), textPicture (themeFont (20.0f, ThemeFont::regular))));
    // Bold framework fonts map to the semi-bold weight.
    EXPECT_TRUE (samePixels (textPicture (juce::Font (20.0f, juce::Font::bold)),
                             textPicture (themeFont (20.0f, ThemeFont::semiBold))));
    EXPECT_EQ (juce::Font (15.0f).getTypefacePtr(), themeTypefaces (ThemeFont::regular));

    juce::Font unnamed (15.0f);
    unnamed.setTypefaceName ({});
    EXPECT_EQ (lookAndFeel.getTypefaceForFont (unnamed), themeTypefaces (ThemeFont::regular));

    // a font that names another family keeps it, also in bold
    const juce::Font mono (juce::Font::getDefaultMonospacedFontName(), 15.0f, juce::Font::bold);
    ASSERT_NE (mono.getTypefacePtr(), nullptr);
    EXPECT_NE (mono.getTypefacePtr()->getName(), "Inter");
    // Runs only where this family is installed; elsewhere the check is skipped and the test still
    // passes.
    if (juce::Font::findAllTypefaceNames().contains ("DejaVu Serif"))
    {
        EXPECT_EQ (juce::Font ("DejaVu Serif", 15.0f, juce::Font::plain).getTypefacePtr()->getName(), "DejaVu Serif");
    }

    // The default must be withdrawn while the local object still exists, as the framework only
    // refers to it and does not own it.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

} // namespace
