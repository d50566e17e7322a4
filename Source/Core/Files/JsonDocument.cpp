#include "JsonDocument.h"

#include "DataFile.h"
#include "LongPath.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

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
    // collected as UTF-32 and converted once: appending to a juce::String one character at a time is quadratic
    std::vector<juce::juce_wchar> out;
    out.reserve ((size_t) text.length() + 1);
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        auto c = p.getAndAdvance();
        if (c >= 0xd800 && c <= 0xdbff && *p >= 0xdc00 && *p <= 0xdfff)
            c = 0x10000 + ((c - 0xd800) << 10) + (p.getAndAdvance() - 0xdc00);
        else if (isSurrogate (c))
            c = 0xfffd;
        out.push_back (c);
    }
    out.push_back (0);
    return juce::String (juce::CharPointer_UTF32 (out.data()));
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

/** The framework's writer escapes BEL as a backslash and "a", which JSON does not have (other readers refuse the
    file); it becomes \u0007. Backslashes only occur in escapes, so each one is read with the character after it. */
juce::String withStandardEscapes (const juce::String& text)
{
    if (! text.contains ("\\a"))
        return text;
    std::vector<juce::juce_wchar> out;
    out.reserve ((size_t) text.length() + 16);
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (c != '\\' || p.isEmpty())
        {
            out.push_back (c);
            continue;
        }
        const auto next = p.getAndAdvance();
        if (next == 'a')
        {
            for (auto e : { '\\', 'u', '0', '0', '0', '7' })
                out.push_back ((juce::juce_wchar) e);
        }
        else
        {
            out.push_back (c);
            out.push_back (next);
        }
    }
    out.push_back (0);
    return juce::String (juce::CharPointer_UTF32 (out.data()));
}
} // namespace

juce::String decodeUtf8Replacing (const void* data, size_t size, int* replaced)
{
    if (replaced != nullptr)
        *replaced = 0;
    const auto* in = static_cast<const uint8_t*> (data);
    if (in == nullptr || size == 0)
        return {};
    std::string out;
    out.reserve (size + 16);
    size_t i = 0;
    while (i < size)
    {
        const uint8_t b = in[i];
        if (b < 0x80)
        {
            out += (char) b;
            ++i;
            continue;
        }
        // the length and the allowed range of the second byte rule out overlong forms, surrogates and values
        // past U+10FFFF; each maximal invalid piece becomes one U+FFFD
        int extra = 0;
        uint8_t low = 0x80, high = 0xbf;
        if (b >= 0xc2 && b <= 0xdf)
            extra = 1;
        else if (b >= 0xe0 && b <= 0xef)
        {
            extra = 2;
            low = b == 0xe0 ? 0xa0 : 0x80;
            high = b == 0xed ? 0x9f : 0xbf;
        }
        else if (b >= 0xf0 && b <= 0xf4)
        {
            extra = 3;
            low = b == 0xf0 ? 0x90 : 0x80;
            high = b == 0xf4 ? 0x8f : 0xbf;
        }
        size_t length = 1;
        bool valid = extra > 0;
        for (int k = 1; valid && k <= extra; ++k)
        {
            const auto c = i + (size_t) k < size ? in[i + (size_t) k] : 0;
            const bool fits = k == 1 ? c >= low && c <= high : c >= 0x80 && c <= 0xbf;
            if (! fits)
                valid = false;
            else
                ++length;
        }
        if (valid)
            out.append (reinterpret_cast<const char*> (in + i), length);
        else
        {
            out += "\xef\xbf\xbd";
            if (replaced != nullptr)
                ++*replaced;
        }
        i += length;
    }
    return juce::String::fromUTF8 (out.data(), (int) out.size());
}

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

bool readDataFileText (const juce::File& file, int64_t maxBytes, juce::String& text, bool* refused)
{
    text = {};
    if (refused != nullptr)
        *refused = false;
    if (file.getFullPathName().isEmpty())
        return false;

    juce::MemoryBlock bytes;
    const auto result = readRegularFile (file, maxBytes, bytes);
    if (result != RegularFileRead::ok)
    {
        if (refused != nullptr)
            *refused = result == RegularFileRead::tooLarge;
        return false;
    }
    // JSON text never holds a zero byte, and the framework's text would end at the first one, so a damaged file
    // would read as empty (or cut) and be overwritten by the next save
    if (bytes.getSize() > 0 && std::memchr (bytes.getData(), 0, bytes.getSize()) != nullptr)
    {
        if (refused != nullptr)
            *refused = true;
        return false;
    }
    // our data files are UTF-8: a damaged sequence costs only itself, and the file is kept as it was before the
    // next save writes the repaired text over it
    const auto* start = static_cast<const char*> (bytes.getData());
    auto size = bytes.getSize();
    if (size >= 3 && juce::CharPointer_UTF8::isByteOrderMark (start))
    {
        start += 3;
        size -= 3;
    }
    int replaced = 0;
    text = decodeUtf8Replacing (start, size, &replaced);
    if (replaced > 0)
        keepUnreadableFile (file);
    return true;
}

bool readJsonDataFile (const juce::File& file, int64_t maxBytes, juce::var& json)
{
    json = juce::var();
    if (file.getFullPathName().isEmpty() || isExistingFolder (file))
        return false;

    juce::String text;
    bool refused = false;
    if (! readDataFileText (file, maxBytes, text, &refused))
    {
        if (refused)
            keepUnreadableFile (file);
        return false;
    }
    if (! parseJsonDocument (text, json) || json.getDynamicObject() == nullptr || json.isArray())
    {
        if (text.trim().isNotEmpty())
            keepUnreadableFile (file);
        json = juce::var();
        return false;
    }
    return true;
}

juce::String jsonDataFileText (const juce::var& json, bool allOnOneLine)
{
    return withCrLfLineEnds (withStandardEscapes (juce::JSON::toString (json, allOnOneLine, 15)));
}

bool writeJsonDataFile (const juce::File& file, const juce::var& json, bool allOnOneLine)
{
    return writeDataFileAtomically (file, jsonDataFileText (json, allOnOneLine));
}

bool isJsonNumber (const juce::var& v)
{
    return v.isInt() || v.isInt64() || v.isDouble();
}

bool readJsonDouble (const juce::var& v, double& out)
{
    if (! isJsonNumber (v))
        return false;
    const auto d = (double) v;
    if (! std::isfinite (d))
        return false;
    out = d;
    return true;
}

bool readJsonInt (const juce::var& v, int& out, int lo, int hi)
{
    double d = 0.0;
    if (! readJsonDouble (v, d))
        return false;
    out = (int) juce::jlimit ((double) lo, (double) hi, d);
    return true;
}

bool readJsonFloat (const juce::var& v, float& out)
{
    double d = 0.0;
    if (! readJsonDouble (v, d) || std::abs (d) > (double) std::numeric_limits<float>::max())
        return false;
    out = (float) d;
    return true;
}

bool readJsonBool (const juce::var& v, bool& out)
{
    if (! v.isBool())
        return false;
    out = (bool) v;
    return true;
}

bool readJsonString (const juce::var& v, juce::String& out, int maxLength, bool nonEmpty)
{
    if (! v.isString())
        return false;
    auto s = v.toString().substring (0, maxLength);
    if (nonEmpty && s.isEmpty())
        return false;
    out = std::move (s);
    return true;
}

juce::String jsonAnyText (const juce::var& v)
{
    if (v.isObject() || v.isArray() || v.isVoid() || v.isUndefined())
        return {};
    return v.toString();
}

} // namespace tavelin::core
