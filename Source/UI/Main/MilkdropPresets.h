#pragma once

#include <juce_core/juce_core.h>

namespace tavelin
{

/** The most preset files kept from one folder. */
inline constexpr int maxPresetsPerFolder = 5000;
/** The largest preset file handed to the preset view (1 MiB); empty files are never kept either. */
inline constexpr juce::int64 maxPresetFileBytes = 1048576;

/** The folder "Milkdrop" beside the program file. */
juce::File programPresetFolder();

/** Natural order of the file names (runs of digits by value), letter case ignored. */
bool presetFileNameLess (const juce::File& a, const juce::File& b);

/** The ".milk" files of a folder and all its sub-folders, sorted by presetFileNameLess, as full paths. Links are
    followed, but a link back into a folder already being walked is not, so a looping tree still ends. Stops at
    maxPresetsPerFolder kept files; files outside 1 byte .. maxPresetFileBytes are left out. Empty for anything
    that is not an existing folder. */
juce::StringArray listMilkdropPresets (const juce::File& folder);

/** The program folder's presets, then those of the user's folder when its text is an absolute path. Duplicates
    stay: a user folder equal to the program folder lists every preset twice. */
juce::StringArray findMilkdropPresets (const juce::String& userFolder,
                                       const juce::File& programFolder = programPresetFolder());

} // namespace tavelin
