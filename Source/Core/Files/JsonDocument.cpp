#include "JsonDocument.h"

#include "DataFile.h"
#include "LongPath.h"

namespace tavelin::core
{

namespace
{
bool nestingWithin (const juce::String& text, int limit)
{
    int depth = 0;
    juce::juce_wchar quote = 0;
    bool escaped = false;
    for (auto c : text)
    {
        if (quote != 0)
        {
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

bool isSurrogate (juce::juce_wchar c)
{
    return c >= 0xd800 && c <= 0xdfff;
}

/** The framework's writer escapes a character beyond the basic plane as two UTF-16 halves, but its parser
    decodes each half on its own, so a folder named with an emoji would not survive a save and a load.
    Pairs are joined here; a lone half becomes U+FFFD. */
juce::String joinSurrogatePairs (const juce::String& text)
{
    juce::String out;
    out.preallocateBytes (text.getNumBytesAsUTF8());
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        auto c = p.getAndAdvance();
        if (c >= 0xd800 && c <= 0xdbff && *p >= 0xdc00 && *p <= 0xdfff)
            c = 0x10000 + ((c - 0xd800) << 10) + (p.getAndAdvance() - 0xdc00);
        else if (isSurrogate (c))
            c = 0xfffd;
        out += juce::String::charToString (c);
    }
    return out;
}

void repairStrings (juce::var& v)
{
    if (v.isString())
    {
        const auto text = v.toString();
        for (auto c : text)
        {
            if (isSurrogate (c))
            {
                v = joinSurrogatePairs (text);
                return;
            }
        }
    }
    else if (auto* array = v.getArray())
    {
        for (auto& element : *array)
            repairStrings (element);
    }
    else if (auto* object = v.getDynamicObject())
    {
        auto& properties = object->getProperties();
        for (int i = 0; i < properties.size(); ++i)
            repairStrings (*properties.getVarPointerAt (i));
    }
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
    repairStrings (parsed);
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
    if ((int64_t) bytes.getSize() > maxBytes)
    {
        if (tooLarge != nullptr)
            *tooLarge = true;
        return false;
    }
    text = juce::String::createStringFromData (bytes.getData(), (int) bytes.getSize());
    return true;
}

bool readJsonDataFile (const juce::File& file, int64_t maxBytes, juce::var& json)
{
    json = juce::var();
    if (file.getFullPathName().isEmpty() || isExistingFolder (file))
        return false;

    juce::String text;
    bool tooLarge = false;
    if (! readDataFileText (file, maxBytes, text, &tooLarge))
    {
        if (tooLarge)
            keepUnreadableFile (file);
        return false;
    }
    if (! parseJsonDocument (text, json) || json.getDynamicObject() == nullptr)
    {
        if (text.trim().isNotEmpty())
            keepUnreadableFile (file);
        json = juce::var();
        return false;
    }
    return true;
}

} // namespace tavelin::core
