#include "Source/UI/Main/MilkdropPresets.h"

#include <algorithm>
#include <vector>

namespace tavelin
{

juce::File programPresetFolder()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("Milkdrop");
}

bool presetFileNameLess (const juce::File& a, const juce::File& b)
{
    return a.getFileName().compareNatural (b.getFileName(), false) < 0;
}

juce::StringArray listMilkdropPresets (const juce::File& folder)
{
    if (! folder.isDirectory())
        return {};

    // A user's folder may hold a link to one of its own parents: noCycles keeps such a walk finite, which
    // matters because it runs on the message thread and only kept files count towards the cap.
    std::vector<juce::File> kept;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*.milk", juce::File::findFiles,
                                                            juce::File::FollowSymlinks::noCycles))
    {
        const auto size = entry.getFileSize();
        if (size < 1 || size > maxPresetFileBytes)
            continue;
        kept.push_back (entry.getFile());
        if ((int) kept.size() >= maxPresetsPerFolder)
            break;
    }

    if (kept.size() > 1)
        std::sort (kept.begin(), kept.end(), presetFileNameLess);

    juce::StringArray paths;
    paths.ensureStorageAllocated ((int) kept.size());
    for (const auto& file : kept)
        paths.add (file.getFullPathName());
    return paths;
}

juce::StringArray findMilkdropPresets (const juce::String& userFolder, const juce::File& programFolder)
{
    auto list = listMilkdropPresets (programFolder);
    if (userFolder.isNotEmpty() && juce::File::isAbsolutePath (userFolder))
        list.addArray (listMilkdropPresets (juce::File (userFolder)));
    return list;
}

} // namespace tavelin
