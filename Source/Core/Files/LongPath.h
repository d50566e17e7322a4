#pragma once

#include <juce_core/juce_core.h>

namespace tavelin::core
{

/** The extended-length path rules as pure text functions. Linux has no such form, so withLongPathPrefix and
    withoutLongPathPrefix below pass paths through; these stay so that playlists and settings written on
    Windows can be understood. Any thread. */
juce::String addLongPathPrefix (const juce::String& path);
juce::String removeLongPathPrefix (const juce::String& path);

/** Every part that opens a file by path passes it through here first. On Linux the path is returned unchanged. */
juce::File withLongPathPrefix (const juce::File& file);
juce::File withoutLongPathPrefix (const juce::File& file);

/** One stat call each; no directory scan. False for an empty path. */
bool isExistingFile (const juce::File& file);
bool isExistingFolder (const juce::File& file);

/** Strict UTF-8 check of the bytes up to the first zero byte or `length`: lead bytes C2..F4 with the right number
    of continuation bytes, no overlong forms, no surrogates, nothing above U+10FFFF. */
bool isValidUtf8 (const char* data, int length);

} // namespace tavelin::core
