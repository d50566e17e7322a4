#pragma once

#include <juce_core/juce_core.h>

namespace tavelin::platform
{

/** Asks the desktop's file manager ("org.freedesktop.FileManager1" on the session bus) to show the folder of the
    file with the file selected. False for an empty path and when no file manager takes the call. Message thread;
    waits for the answer at most two seconds. */
bool showInFileManager (const juce::File& file);

/** The "file://" link of an absolute path, every byte outside the unreserved set and "/" percent-encoded. */
juce::String fileUri (const juce::File& file);

} // namespace tavelin::platform
