#pragma once

#include "Source/Core/Library/SyncEnvironment.h"

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

namespace tavelin::core
{

/** One found folder of a cloud-sync client: the service name ("Dropbox", "OneDrive", "Google Drive",
    "Yandex Disk") and its local folder. */
using CloudFolder = std::pair<juce::String, juce::File>;

/** The local folders of the cloud-sync clients that the lookups reveal, in the order found, each folder once
    (letter case and slash direction ignored) under the first service that found it. Keeps nothing; any thread. */
std::vector<CloudFolder> findCloudFolders (const SyncEnvironment& env);

/** The folder setting of a client's "key = value" settings text: the first line whose trimmed text begins with the
    key (letter case ignored) followed, after any white space, by "="; a value in double quotes is taken up to the
    closing quote. Empty without such a line. */
juce::String folderSetting (const juce::String& text, const juce::String& key);

} // namespace tavelin::core
