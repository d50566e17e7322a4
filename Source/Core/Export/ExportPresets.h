#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace tavelin::core
{

/** One row of the video export's size table for video sites. */
struct ExportPreset
{
    juce::String id; ///< key stored in the settings and the card
    juce::String label; ///< long display label
    juce::String shortLabel; ///< used in default file names and size texts
    int width = 0;
    int height = 0;
    int longestSeconds = 0; ///< longest video the site takes whole; 0 means no limit
};

/** The seven size presets, "youtube1080" first. Built once on first use and never changed; any thread. */
const std::vector<ExportPreset>& exportPresets();

/** The row whose id equals the text exactly ("shorts" is read as "ytshorts"); the first row when none does. */
const ExportPreset& findExportPreset (const juce::String& id);

/** Length choice of the export: 0 "whole", 1 "60", 2 "30", 3 "15". */
int exportLengthKey (const juce::String& text, int fallback);
juce::String exportLengthText (int value);
bool isExportLengthKey (const juce::String& text);
int exportLengthSeconds (int value);

/** Start mode of a shortened export: 0 "best", 1 "start", 2 "current"; any other text is 0. */
int exportStartKey (const juce::String& text);
juce::String exportStartText (int value);

} // namespace tavelin::core
