#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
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

//==============================================================================
// Output names. Any thread.

/** The track's name without extension, a space, the preset's short label and ".mp4", made legal as a file name,
    inside the folder text when that is not empty, else beside the track. */
juce::File defaultExportFile (const juce::File& track, const ExportPreset& preset, const juce::String& folder);

/** The file beside the target that the export writes first: "<name without extension>.exporting.mp4". */
juce::File exportTempFile (const juce::File& target);

/** The target when nothing exists at it (or its path is empty), else the first free "<name> (n)<extension>"
    beside it, n counting from 2. Never a file that exists. */
juce::File uniqueExportFile (const juce::File& target);

/** Puts the finished temporary file in the target's place with one rename, so that an existing target stays
    whole until the new file replaces it. False when the temporary path names no existing file or the rename
    fails; true at once when both paths are the same. */
bool moveExportIntoPlace (const juce::File& temp, const juce::File& target);

/** For tests: when set, it is asked before the rename, and false makes the move fail as a refused rename would.
    Unset in the program. */
extern std::function<bool (const juce::File& temp, const juce::File& target)> exportMoveHook;

//==============================================================================
// Caption and export rules. Any thread.

/** "<title> - <artist> | made with TAVELIN #TAVELIN #musicvisualizer", leaving out what is empty. */
juce::String exportCaption (const juce::String& title, const juce::String& artist);

/** 44100 when the source rate rounds to 44100, else 48000. */
int exportSoundRate (double sourceRate);

/** llrint (width x height x max (fps, 1) x factor), factor 0.2 up to 30 fps and 0.16 above. */
std::int64_t exportVideoBitRate (int width, int height, int framesPerSecond);

/** 2 up to 2,400,000 pixels, else 1. */
int exportSupersampling (int width, int height);
bool isSupersampled (int factor);

/** True when the preset's site has a limit and the video is more than half a second longer. */
bool exceedsNetworkLength (const ExportPreset& preset, double videoSeconds);

/** True when the start is "best", the length has a limit and the track is longer than it by more than 0.05 s. */
bool needsBestMoment (double trackSeconds, int lengthValue, int startMode);

/** The gain of one sample of the video's sound: a linear fade in from 0 and out to 0, each at most half of the
    sound. */
float exportFadeGain (std::int64_t index, std::int64_t total, double rate, double fadeInSeconds,
                      double fadeOutSeconds);

/** Multiplies a block of the video's sound, whose first sample is `first` of `total`, by exportFadeGain. */
void applyExportFades (float* left, float* right, int count, std::int64_t first, std::int64_t total, double rate,
                       double fadeInSeconds, double fadeOutSeconds);

} // namespace tavelin::core
