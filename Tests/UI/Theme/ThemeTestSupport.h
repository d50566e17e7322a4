#pragma once

#include "Source/UI/Theme/Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tavelin::test
{

/** Sets the theme's clock to a fixed local time of day and millisecond count; both can be moved on. */
struct FakeThemeClock
{
    FakeThemeClock (int hours, int minutes);
    ~FakeThemeClock();

    void setTime (int hours, int minutes);

    int h = 0, m = 0;
    double ms = 1000.0;
};

/** Back to the classic skin with no chameleon or cover colour, shown palette settled. */
void resetTheme();

/** An ARGB image of the size, cleared to transparent, drawn by the function. */
juce::Image drawToImage (int width, int height, const std::function<void (juce::Graphics&)>& paint);

/** The component painted on its own into an image of its size. */
juce::Image snapshot (juce::Component& component);

/** Columns and rows that hold any pixel with alpha at least minAlpha; empty when there is none. */
juce::Rectangle<int> paintedBounds (const juce::Image& image, int minAlpha = 1);

/** The folder below the build tree where pictures made by the tests are kept for looking at. */
juce::File picturesFolder();

} // namespace tavelin::test
