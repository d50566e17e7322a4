#pragma once

#include <juce_graphics/juce_graphics.h>

namespace tavelin
{

/** The weight index of every font request: the four embedded Inter typefaces. */
struct ThemeFont
{
    enum : int
    {
        light = 0,
        regular = 1,
        medium = 2,
        semiBold = 3
    };
};

/** The shared typeface of weight 0 to 3 (others are clamped). The first call, from any thread, makes all four;
    later calls share them. */
juce::Typeface::Ptr themeTypefaces (int weight);

/** A font of the weight at the given pixel height. The framework keeps heights at 0.1 px or more, so a height of
    0 gives the smallest font it has; callers clamp their own heights. Any thread. */
juce::Font themeFont (float height, int weight);

/** SemiBold with extra letter spacing, for upper-case titles and badges. */
juce::Font themeCapsFont (float height);

/** Drops the four typefaces; called at the application's shutdown while the framework still runs. A later
    request makes them again. */
void releaseThemeTypefaces();

} // namespace tavelin
