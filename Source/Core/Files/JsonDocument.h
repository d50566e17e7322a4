#pragma once

#include <juce_core/juce_core.h>

#include <limits>

namespace tavelin::core
{

/** Reads the JSON text of a data file. The framework's parser descends one call per nesting level, so a damaged or
    hostile file of a few megabytes of brackets would exhaust the stack; texts nested deeper than maxJsonDepth are
    refused before parsing. False (and `result` void) when the text is not valid JSON or nested too deeply.
    Any thread. */
bool parseJsonDocument (const juce::String& text, juce::var& result);

/** Nesting levels any of our data files needs, with a wide margin. */
constexpr int maxJsonDepth = 256;

/** Decodes UTF-8, replacing each invalid piece (a stray byte, a cut or overlong sequence, a surrogate) with
    U+FFFD and leaving the rest as it was; `replaced` counts the replacements. */
juce::String decodeUtf8Replacing (const void* data, size_t size, int* replaced = nullptr);

/** Reads a whole file of at most maxBytes bytes as UTF-8 text (a byte-order mark is dropped), through
    readRegularFile: never blocks on a pipe or device in its place. An invalid byte sequence becomes U+FFFD and the
    file is then kept as "<name>.bad" (the next save replaces it). False when the path is empty, names no regular
    file, cannot be read, is longer than maxBytes or holds a zero byte. `refused` tells the caller that a regular
    file exists but was refused (too large, or a zero byte), so that it can be kept before it is replaced. */
bool readDataFileText (const juce::File& file, int64_t maxBytes, juce::String& text, bool* refused = nullptr);

/** Reads a data file that holds one JSON object. A file that exists but cannot be used (over maxBytes, not JSON,
    not an object, a zero byte) is kept as "<name>.bad" first, so the next save does not destroy what the user
    had; an empty file is not kept. False when there is no usable object. */
bool readJsonDataFile (const juce::File& file, int64_t maxBytes, juce::var& json);

/** The JSON text of a data file: the framework's writer (one line, or one key per line; at most 15 decimal places)
    with CR LF line ends, and BEL written as the standard escape \u0007. */
juce::String jsonDataFileText (const juce::var& json, bool allOnOneLine);

/** Writes jsonDataFileText through writeDataFileAtomically; false when the file could not be written. */
bool writeJsonDataFile (const juce::File& file, const juce::var& json, bool allOnOneLine);

// Forgiving readers of single JSON values, shared by every data file: each leaves `out` alone and returns false
// when the value is not usable, so that a wrong value only ever costs its own key.

/** An integer or fractional JSON number. */
bool isJsonNumber (const juce::var& v);

/** A finite JSON number. */
bool readJsonDouble (const juce::var& v, double& out);

/** A finite JSON number truncated toward zero after clamping to lo..hi (so huge values never overflow). */
bool readJsonInt (const juce::var& v, int& out, int lo = std::numeric_limits<int>::min(),
                  int hi = std::numeric_limits<int>::max());

/** A JSON number whose conversion to a 32-bit float is finite (a number too large for a float is unusable). */
bool readJsonFloat (const juce::var& v, float& out);

/** true or false. */
bool readJsonBool (const juce::var& v, bool& out);

/** A JSON string cut to its first maxLength characters; with `nonEmpty` an empty string is refused too. */
bool readJsonString (const juce::var& v, juce::String& out, int maxLength, bool nonEmpty = false);

/** The value's text form whatever its type (a number gives its digits, void an empty text). The framework's text
    of an object or array is an internal address or a marker, never something the user wrote, so those are empty. */
juce::String jsonAnyText (const juce::var& v);

} // namespace tavelin::core
