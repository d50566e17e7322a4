#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace tavelin::core
{

/** The lookups through which the folders of cloud-sync clients are found; filled by the platform layer. Any of
    them may be empty, and every lookup gives its empty answer when it fails. */
struct SyncEnvironment
{
    std::function<juce::String (const juce::String& name)> environment;
    std::function<juce::String (const juce::String& keyPath, const juce::String& valueName)> registryValue;
    std::function<juce::StringArray (const juce::String& keyPath)> registrySubkeys;
    std::function<juce::String (const juce::String& path)> readTextFile;
    std::function<bool (const juce::String& path)> isFolder;
};

} // namespace tavelin::core
