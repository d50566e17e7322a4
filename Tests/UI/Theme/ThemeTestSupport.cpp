/*
 * Holds the helpers that theme tests share: a settable clock, a reset of the global theme, and
 * drawing into images whose pixels can be read back. Linking it in also registers a hook that
 * releases the typefaces after the last test.
 */
#include "ThemeTestSupport.h"

#include "Source/UI/Theme/ThemeFonts.h"
#include "Tests/Support/BuildPaths.h"

#include <gtest/gtest.h>

namespace tavelin::test
{

namespace
{
// the typefaces go before the framework shuts down, as they do in the application
class ReleaseTypefaces : public ::testing::Environment
{
public:
    void TearDown() override { releaseThemeTypefaces(); }
};

// Runs during static initialisation, before the tests start. The test framework owns the object
// and deletes it, so it is not deleted here.
[[maybe_unused]] auto* const releaseEnvironment = ::testing::AddGlobalTestEnvironment (new ReleaseTypefaces);
} // namespace

FakeThemeClock::FakeThemeClock (int hours, int minutes)
{
    setTime (hours, minutes);
    // The callbacks read the members through this, so later changes take effect at once. The
    // object must stay in place until its destructor replaces them.
    setThemeClock ({ [this] { return juce::Time (2026, 5, 14, h, m, 0, 0, true); }, [this] { return ms; } });
}

FakeThemeClock::~FakeThemeClock()
{
    setThemeClock ({});
}

void FakeThemeClock::setTime (int hours, int minutes)
{
    h = hours;
    m = minutes;
}

void resetTheme()
{
    setChameleonColour (juce::Colour (0u));
    setCoverColour (juce::Colour (0u));
    setSkin (Skin::classic);
    // Comes last, so the shown palette settles on the values set above.
    applySkinNow();
}

juce::Image drawToImage (int width, int height, const std::function<void (juce::Graphics&)>& paint)
{
    // A software image keeps its pixels in plain memory on every platform.
    juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    paint (g);
    return image;
}

juce::Image snapshot (juce::Component& component)
{
    return drawToImage (component.getWidth(), component.getHeight(),
                        [&] (juce::Graphics& g) { component.paintEntireComponent (g, true); });
}

juce::Rectangle<int> paintedBounds (const juce::Image& image, int minAlpha)
{
    int x0 = image.getWidth(), y0 = image.getHeight(), x1 = -1, y1 = -1;
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (data.getPixelColour (x, y).getAlpha() >= minAlpha)
            {
                x0 = std::min (x0, x);
                y0 = std::min (y0, y);
                x1 = std::max (x1, x);
                y1 = std::max (y1, y);
            }
    // Both edges are inclusive: columns 10 to 209 give a width of 200. A last column still at -1
    // means nothing was found.
    return x1 < 0 ? juce::Rectangle<int>() : juce::Rectangle<int> (x0, y0, x1 - x0 + 1, y1 - y0 + 1);
}

juce::File picturesFolder()
{
    const juce::File folder (TAVELIN_THEME_SHOTS);
    folder.createDirectory();
    return folder;
}

} // namespace tavelin::test
