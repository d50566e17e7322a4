/*
 * Holds the fixed choices of the video export and the small calculations around them: picture
 * sizes, length and start keys, output file names, caption, bit rate and sound fades. Text keys
 * are turned into table rows or numbers, with a fallback for unknown text, so a lookup does not
 * fail. The file functions work as a chain: a name is proposed, made unique if wanted, given a
 * temporary neighbour, and that neighbour is finally renamed onto the target.
 */
#include "ExportPresets.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <sys/stat.h>

namespace tavelin::core
{

namespace
{
// The index is the length value, and exportLengthSeconds must list the seconds in the same order.
const char* const lengthKeys[] = { "whole", "60", "30", "15" };
const char* const startKeys[] = { "best", "start", "current" };
} // namespace

// findExportPreset hands out references into this table; they stay valid because the vector is
// built once and never changes. The first row is the fallback for unknown ids, so its place
// matters.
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
    // Asks with -1 as fallback, which no key has, so that a valid "whole" (0) differs from an
    // unknown text.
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

namespace
{
/** Anything at the path, a dangling link included: a rename onto it would replace it. */
bool somethingAt (const juce::File& file)
{
    struct stat info {};
    return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0;
}

juce::File folderFromText (const juce::String& folder)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (folder);
}
} // namespace

juce::File defaultExportFile (const juce::File& track, const ExportPreset& preset, const juce::String& folder)
{
    const auto place = folder.isNotEmpty() ? folderFromText (folder) : track.getParentDirectory();
    const auto name = track.getFileNameWithoutExtension() + " " + preset.shortLabel + ".mp4";
    return place.getChildFile (juce::File::createLegalFileName (name));
}

juce::File exportTempFile (const juce::File& target)
{
    // Staying in the target's folder matters for moveExportIntoPlace, because rename cannot move a
    // file to another file system.
    return target.getSiblingFile (target.getFileNameWithoutExtension() + ".exporting.mp4");
}

juce::File uniqueExportFile (const juce::File& target)
{
    if (target.getFullPathName().isEmpty() || ! somethingAt (target))
        return target;
    const auto fileName = target.getFileName();
    // The last dot splits the name: when "a.b.mp4" is taken, "a.b (2).mp4" is tried next. Without
    // a dot the number goes at the end.
    const int dot = fileName.lastIndexOfChar ('.');
    const auto stem = dot >= 0 ? fileName.substring (0, dot) : fileName;
    const auto extension = dot >= 0 ? fileName.substring (dot) : juce::String();
    // Past "(9999)" the search goes on: handing back an existing name would let "Keep both" overwrite it.
    for (std::int64_t n = 2; n < std::numeric_limits<std::int64_t>::max(); ++n)
    {
        const auto candidate = target.getSiblingFile (stem + " (" + juce::String (n) + ")" + extension);
        if (! somethingAt (candidate))
            return candidate;
    }
    return target.getSiblingFile (stem + " (" + juce::Uuid().toString() + ")" + extension);
}

std::function<bool (const juce::File&, const juce::File&)> exportMoveHook;

bool moveExportIntoPlace (const juce::File& temp, const juce::File& target)
{
    // Checked before the paths are compared, so a missing file is a failure even when both paths
    // are equal.
    if (temp.getFullPathName().isEmpty() || ! temp.existsAsFile())
        return false;
    if (temp == target)
        return true;
    if (exportMoveHook && ! exportMoveHook (temp, target))
        return false;
    // One rename replaces the old video only once the new one is whole; deleting first could lose both.
    return std::rename (temp.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0;
}

juce::String exportCaption (const juce::String& title, const juce::String& artist)
{
    const auto t = title.trim(), a = artist.trim();
    juce::String head = t.isNotEmpty() && a.isNotEmpty() ? t + " - " + a : (t.isNotEmpty() ? t : a);
    if (head.isNotEmpty())
        head << " | ";
    return head + "made with TAVELIN #TAVELIN #musicvisualizer";
}

int exportSoundRate (double sourceRate)
{
    // isfinite comes first, since llround has no defined result for NaN or infinity. 44100.3 gives
    // 44100, while 88200 gives 48000.
    return std::isfinite (sourceRate) && std::llround (sourceRate) == 44100 ? 44100 : 48000;
}

std::int64_t exportVideoBitRate (int width, int height, int framesPerSecond)
{
    const double factor = framesPerSecond <= 30 ? 0.2 : 0.16;
    // Calculated in double, so a large size cannot overflow an int. 1920 x 1080 at 30 fps gives
    // 12,441,600 bits per second, at 60 fps 19,906,560.
    return std::llrint ((double) width * (double) height * (double) std::max (framesPerSecond, 1) * factor);
}

int exportSupersampling (int width, int height)
{
    return (double) width * (double) height <= 2400000.0 ? 2 : 1;
}

bool isSupersampled (int factor)
{
    return factor == 2;
}

bool exceedsNetworkLength (const ExportPreset& preset, double videoSeconds)
{
    return preset.longestSeconds > 0 && videoSeconds > preset.longestSeconds + 0.5;
}

bool needsBestMoment (double trackSeconds, int lengthValue, int startMode)
{
    const int limit = exportLengthSeconds (lengthValue);
    // A limit of 0 stands for the whole track, where there is nothing to choose. With 30 s chosen,
    // a track of 30.04 s needs no search and one of 30.1 s does.
    return startMode == 0 && limit > 0 && trackSeconds > limit + 0.05;
}

namespace
{
std::int64_t fadeSamples (double rate, double seconds, std::int64_t half)
{
    const double samples = rate * seconds;
    if (! std::isfinite (samples) || samples <= 0.0)
        return 0;
    // The comparison with half comes before llrint, so a huge product is never converted to an
    // integer it does not fit.
    return samples >= (double) half ? half : std::min ((std::int64_t) std::llrint (samples), half);
}
} // namespace

float exportFadeGain (std::int64_t index, std::int64_t total, double rate, double fadeInSeconds,
                      double fadeOutSeconds)
{
    if (total < 1 || ! (rate > 0.0))
        return 1.0f;
    // Each fade is cut to half the sound, so the two cannot overlap: of 10 samples each gets at
    // most 5. With a fade in of 4 samples, samples 0 to 4 get 0, 0.25, 0.5, 0.75 and 1.
    const std::int64_t half = total / 2;
    const std::int64_t fadeIn = fadeSamples (rate, fadeInSeconds, half);
    const std::int64_t fadeOut = fadeSamples (rate, fadeOutSeconds, half);
    float gain = 1.0f;
    if (fadeIn > 0 && index < fadeIn)
        gain = std::max (0.0f, (float) index / (float) fadeIn);
    if (fadeOut >= 1 && total - index < fadeOut)
        gain *= std::max (0.0f, (float) (total - index - 1) / (float) fadeOut);
    return gain;
}

void applyExportFades (float* left, float* right, int count, std::int64_t first, std::int64_t total, double rate,
                       double fadeInSeconds, double fadeOutSeconds)
{
    if (! (fadeInSeconds > 0.0) && ! (fadeOutSeconds > 0.0))
        return;
    for (int i = 0; i < count; ++i)
    {
        // The gain depends on the place in the whole sound, not in the block, so the block size
        // does not change the result.
        const float gain = exportFadeGain (first + i, total, rate, fadeInSeconds, fadeOutSeconds);
        if (gain < 1.0f)
        {
            if (left != nullptr)
                left[i] *= gain;
            if (right != nullptr)
                right[i] *= gain;
        }
    }
}

} // namespace tavelin::core
