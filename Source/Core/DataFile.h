#pragma once

#include <juce_core/juce_core.h>

namespace tavelin::core
{

/** Writes a data file so that a crash or a full disk never leaves it half written: the bytes go to a temporary
    file in the same folder (mode 0600), which then replaces the target; the replacement is tried up to 5 times,
    100 ms apart. The folder is created (mode 0700) when missing. Any thread; false when the file could not be
    written, and the old file is then left as it was. */
bool writeDataFileAtomically (const juce::File& target, const void* data, size_t size);
bool writeDataFileAtomically (const juce::File& target, const juce::String& text);

/** Creates the folder when missing, with every missing folder above it, and restricts it to its owner (0700);
    folders that already existed above it keep their mode. */
bool ensurePrivateFolder (const juce::File& folder);

/** Keeps an unreadable data file as "<name>.bad" beside it, so that the next save does not destroy what the user
    had. An older ".bad" file is replaced. True when there was nothing to keep or it was kept. */
bool keepUnreadableFile (const juce::File& file);

} // namespace tavelin::core
