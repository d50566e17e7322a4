#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <vector>

namespace tavelin::core
{

/** One installed and verified scene pack. */
struct InstalledPack
{
    juce::String key;
    juce::String name;
    juce::String path; // the ".vekpack" file
};

/** A pack's own description of itself. */
struct PackManifest
{
    struct SceneEntry
    {
        juce::String key;
        juce::String file;
        juce::String preview; // a file of the pack; empty when the scene has none
    };

    juce::String key;
    juce::String name;
    std::vector<SceneEntry> scenes;
};

/** What opening a pack file gave. */
struct PackContents
{
    int result = -1; // 0 when the file opened and its signature checked
    PackManifest manifest;
    std::map<juce::String, juce::MemoryBlock> entries; // the pack's files by name
};

/** The installed scene packs. */
class PackStore
{
public:
    /** Opens a ".vekpack" file of the packs folder and checks its signature. */
    static PackContents open (const juce::String& packFile, const juce::File& packsFolder);
};

} // namespace tavelin::core
