#include "ExportPresets.h"

namespace tavelin::core
{

namespace
{
const char* const lengthKeys[] = { "whole", "60", "30", "15" };
const char* const startKeys[] = { "best", "start", "current" };
} // namespace

const std::vector<ExportPreset>& exportPresets()
{
    static const std::vector<ExportPreset> presets {
        { "youtube1080", "YouTube 16:9 1080p", "1080p", 1920, 1080, 0 },
        { "youtube4k", "YouTube 16:9 4K", "4K", 3840, 2160, 0 },
        { "tiktok", "TikTok 9:16", "TikTok", 1080, 1920, 600 },
        { "reels", "Instagram Reels 9:16", "Reels", 1080, 1920, 180 },
        { "ytshorts", "YouTube Shorts 9:16", "Shorts", 1080, 1920, 180 },
        { "instagram45", "Instagram post 4:5", "4x5", 1080, 1350, 0 },
        { "square", "Square 1:1", "1x1", 1080, 1080, 0 },
    };
    return presets;
}

const ExportPreset& findExportPreset (const juce::String& id)
{
    const auto wanted = id == "shorts" ? juce::String ("ytshorts") : id;
    const auto& presets = exportPresets();
    for (const auto& p : presets)
        if (p.id == wanted)
            return p;
    return presets.front();
}

int exportLengthKey (const juce::String& text, int fallback)
{
    for (int i = 0; i < (int) std::size (lengthKeys); ++i)
        if (text == lengthKeys[i])
            return i;
    return fallback;
}

juce::String exportLengthText (int value)
{
    return value >= 1 && value <= 3 ? lengthKeys[value] : lengthKeys[0];
}

bool isExportLengthKey (const juce::String& text)
{
    return exportLengthKey (text, -1) >= 0;
}

int exportLengthSeconds (int value)
{
    switch (value)
    {
        case 1: return 60;
        case 2: return 30;
        case 3: return 15;
        default: return 0;
    }
}

int exportStartKey (const juce::String& text)
{
    for (int i = 0; i < (int) std::size (startKeys); ++i)
        if (text == startKeys[i])
            return i;
    return 0;
}

juce::String exportStartText (int value)
{
    return value == 1 || value == 2 ? startKeys[value] : startKeys[0];
}

} // namespace tavelin::core
