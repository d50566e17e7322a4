#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>
#include <vector>

namespace tavelin
{

/** One display as the display menus and the live wallpaper see it. */
struct DisplayInfo
{
    juce::String key;            // displayKey of the total area; the setting wallpaperDisplay holds it
    int number = 0;              // 1 for the first display of the list
    int pixelWidth = 0, pixelHeight = 0;
    juce::Rectangle<int> area;   // total area in desktop (logical) coordinates
    bool main = false;
};

/** "x,y,widthxheight" of an area, as in 0,0,1920x1080. */
juce::String displayKey (juce::Rectangle<int> area);

/** The displays in the framework's order. The second form takes a made-up list, for tests. */
std::vector<DisplayInfo> listDisplays();
std::vector<DisplayInfo> listDisplays (const juce::Array<juce::Displays::Display>& displays);

/** The first main entry, else the first; none for an empty list. */
std::optional<DisplayInfo> mainDisplay (const std::vector<DisplayInfo>& displays);

/** The entry whose key equals `key` when it is not empty, else the first main one, else the first; none for an
    empty list. */
std::optional<DisplayInfo> findWallpaperDisplay (const std::vector<DisplayInfo>& displays, const juce::String& key);

} // namespace tavelin
