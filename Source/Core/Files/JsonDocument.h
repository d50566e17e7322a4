#pragma once

#include <juce_core/juce_core.h>

namespace tavelin::core
{

/** Reads the JSON text of a data file. The framework's parser descends one call per nesting level, so a damaged or
    hostile file of a few megabytes of brackets would exhaust the stack; texts nested deeper than maxJsonDepth are
    refused before parsing. False (and `result` void) when the text is not valid JSON or nested too deeply.
    Any thread. */
bool parseJsonDocument (const juce::String& text, juce::var& result);

/** Nesting levels any of our data files needs, with a wide margin. */
constexpr int maxJsonDepth = 256;

/** Reads a whole file of at most maxBytes bytes as text (a byte-order mark is dropped). False when the path is
    empty, names a folder, does not exist, cannot be read or is longer than maxBytes. `tooLarge` tells the caller
    that the file exists but was refused for its size. */
bool readDataFileText (const juce::File& file, int64_t maxBytes, juce::String& text, bool* tooLarge = nullptr);

/** Reads a data file that holds one JSON object. A file that exists but cannot be used (over maxBytes, not JSON,
    not an object) is kept as "<name>.bad" first, so the next save does not destroy what the user had; an empty
    file is not kept. False when there is no usable object. */
bool readJsonDataFile (const juce::File& file, int64_t maxBytes, juce::var& json);

} // namespace tavelin::core
