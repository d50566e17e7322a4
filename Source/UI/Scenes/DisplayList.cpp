/*
 * Turns the desktop's displays into numbered entries and finds one of them again by its key, with
 * the main display as fallback.
 */
#include "Source/UI/Scenes/DisplayList.h"

#include <cmath>

namespace tavelin
{

// The key holds position and size, so a display that is moved or changes its logical size gets a
// new key, and a stored old key no longer finds it in findWallpaperDisplay().
juce::String displayKey (juce::Rectangle<int> area)
{
    return juce::String (area.getX()) + "," + juce::String (area.getY()) + "," + juce::String (area.getWidth()) + "x"
         + juce::String (area.getHeight());
}

std::vector<DisplayInfo> listDisplays (const juce::Array<juce::Displays::Display>& displays)
{
    std::vector<DisplayInfo> list;
    list.reserve ((size_t) displays.size());
    for (const auto& display : displays)
    {
        DisplayInfo info;
        info.area = display.totalArea;
        info.key = displayKey (info.area);
        info.number = (int) list.size() + 1;
        // The area is logical, so a width of 1536 at scale 1.25 gives 1920 pixels; rounding keeps
        // a product just under a whole number from losing a pixel.
        info.pixelWidth = (int) std::lround (info.area.getWidth() * display.scale);
        info.pixelHeight = (int) std::lround (info.area.getHeight() * display.scale);
        info.main = display.isMain;
        list.push_back (info);
    }
    return list;
}

std::vector<DisplayInfo> listDisplays()
{
    return listDisplays (juce::Desktop::getInstance().getDisplays().displays);
}

std::optional<DisplayInfo> mainDisplay (const std::vector<DisplayInfo>& displays)
{
    for (const auto& display : displays)
        if (display.main)
            return display;
    if (displays.empty())
        return std::nullopt;
    return displays.front();
}

std::optional<DisplayInfo> findWallpaperDisplay (const std::vector<DisplayInfo>& displays, const juce::String& key)
{
    if (key.isNotEmpty())
        for (const auto& display : displays)
            if (display.key == key)
                return display;
    return mainDisplay (displays);
}

} // namespace tavelin
