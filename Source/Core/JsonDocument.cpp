/*
 * Parses JSON under a nesting limit and loads data files under a size limit. parseJsonDocument
 * scans the characters first, and only text within maxJsonDepth reaches the juce parser.
 * readDataFileText delivers text without parsing it. Both clear their result before anything can
 * fail, so a caller never finds an old value after false.
 */
#include "JsonDocument.h"

#include "LongPath.h"

namespace tavelin::core
{

namespace
{
// The parser calls itself for each level, so very deep text could use up the stack. Brackets are
// only counted, not matched; malformed text may pass and is left to the parser. With a limit of 2,
// "[[[" stops at the third bracket.
bool nestingWithin (const juce::String& text, int limit)
{
    int depth = 0;
    juce::juce_wchar quote = 0;
    bool escaped = false;
    for (auto c : text)
    {
        if (quote != 0)
        {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == quote)
                quote = 0;
            continue;
        }
        // the parser also takes single-quoted strings
        if (c == '"' || c == '\'')
            quote = c;
        else if (c == '[' || c == '{')
        {
            if (++depth > limit)
                return false;
        }
        else if (c == ']' || c == '}')
            --depth;
    }
    return true;
}
} // namespace

bool parseJsonDocument (const juce::String& text, juce::var& result)
{
    result = juce::var();
    if (! nestingWithin (text, maxJsonDepth))
        return false;
    juce::var parsed;
    if (juce::JSON::parse (text, parsed).failed())
        return false;
    result = std::move (parsed);
    return true;
}

bool readDataFileText (const juce::File& file, int64_t maxBytes, juce::String& text, bool* tooLarge)
{
    text = {};
    if (tooLarge != nullptr)
        *tooLarge = false;
    if (file.getFullPathName().isEmpty() || ! isExistingFile (file))
        return false;

    juce::FileInputStream in (file);
    if (! in.openedOk())
        return false;

    // read one byte past the limit rather than trusting the size, which may change while we read
    juce::MemoryBlock bytes;
    in.readIntoMemoryBlock (bytes, (ssize_t) maxBytes + 1);
    // With a limit of 10 at most 11 bytes arrive, and the eleventh proves the file too large. Only
    // this failure sets tooLarge.
    if ((int64_t) bytes.getSize() > maxBytes)
    {
        if (tooLarge != nullptr)
            *tooLarge = true;
        return false;
    }
    text = juce::String::createStringFromData (bytes.getData(), (int) bytes.getSize());
    return true;
}

} // namespace tavelin::core
