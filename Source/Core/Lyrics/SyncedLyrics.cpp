/*
 * Turns the ".lrc" file beside a track into a time-sorted list of lines and answers which line is
 * current at a given time. Loading goes from lrcFileFor through a size-limited read and
 * decodeLyricsText, which picks the text encoding, to parseLrc. That parser walks each row's
 * leading bracket tags with parseLrcTime, strips the word tags from the rest, then sorts and
 * applies the file's offset. The lookups depend on that order, as they search the lines by
 * bisection. Apart from the two code page tables, which are built on first use, the functions
 * share no state.
 */
#include "Source/Core/Lyrics/SyncedLyrics.h"

#include "Source/Core/Files/DataFile.h"
#include "Source/Core/Files/LongPath.h"
#include "Source/Core/Settings/Translation.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <iconv.h>
#include <limits>

namespace tavelin::core
{

namespace
{
// an offset tag beyond an hour is a typo; clamp it rather than move every line out of the song
constexpr int64_t offsetLimitMs = 3600000;

bool allDigits (const juce::String& text)
{
    // The emptiness test is needed because containsOnly accepts an empty text.
    return text.isNotEmpty() && text.containsOnly ("0123456789");
}

/** The 256 characters of one 8-bit code page, built once through iconv. Bytes the code page leaves undefined
    keep their own code, as the desktop's own conversion does. */
std::array<juce::juce_wchar, 256> makeCodePage (const char* name)
{
    std::array<juce::juce_wchar, 256> table {};
    // Starts as the identity, so a byte that fails below, or a code page that iconv does not know,
    // keeps its own number.
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = (juce::juce_wchar) i;

    iconv_t cd = iconv_open ("UTF-32LE", name);
    if (cd == (iconv_t) -1)
        return table;

    for (size_t i = 0; i < table.size(); ++i)
    {
        char in[1] = { (char) i };
        unsigned char out[8] = {};
        char* inPtr = in;
        char* outPtr = reinterpret_cast<char*> (out);
        size_t inLeft = 1, outLeft = sizeof (out);
        iconv (cd, nullptr, nullptr, nullptr, nullptr); // reset the state after a failed byte
        // Accepts a byte only if it was consumed and gave exactly one four-byte character. The
        // bytes are joined by hand, so the host's byte order does not matter: 0xE0 in Windows-1251
        // comes out as 30 04 00 00, which is U+0430.
        if (iconv (cd, &inPtr, &inLeft, &outPtr, &outLeft) != (size_t) -1 && inLeft == 0 && outLeft == 4)
            table[i] = (juce::juce_wchar) ((uint32_t) out[0] | ((uint32_t) out[1] << 8) | ((uint32_t) out[2] << 16)
                                           | ((uint32_t) out[3] << 24));
    }
    iconv_close (cd);
    return table;
}

const std::array<juce::juce_wchar, 256>& codePageFor (const juce::String& languageCode)
{
    // Both tables are built on the first call, whichever language asks; the language initialises
    // function statics once even when threads race here.
    static const auto cyrillic = makeCodePage ("WINDOWS-1251");
    static const auto western = makeCodePage ("WINDOWS-1252");
    return languageCode == "ru" ? cyrillic : western;
}

juce::String decodeCodePage (const uint8_t* bytes, size_t size, const juce::String& languageCode)
{
    const auto& table = codePageFor (languageCode);
    std::vector<juce::juce_wchar> chars;
    chars.reserve (size + 1);
    // Stops at a zero byte, since the string made below ends at the first zero character anyway.
    for (size_t i = 0; i < size && bytes[i] != 0; ++i)
        chars.push_back (table[bytes[i]]);
    chars.push_back (0);
    return juce::String (juce::CharPointer_UTF32 (reinterpret_cast<juce::CharPointer_UTF32::CharType*> (chars.data())));
}

/** The split of a time tag at ":", empty parts kept. */
juce::StringArray splitAtColons (const juce::String& text)
{
    // One more part than there are colons: "5" gives one part, ":" gives two empty ones.
    // parseLrcTime relies on the empty parts to refuse tags such as "1:".
    juce::StringArray parts;
    int start = 0;
    for (;;)
    {
        const int colon = text.indexOfChar (start, ':');
        if (colon < 0)
        {
            parts.add (text.substring (start));
            return parts;
        }
        parts.add (text.substring (start, colon));
        start = colon + 1;
    }
}

bool isMetadataName (const juce::String& name)
{
    // Spaces and digits are not accepted, so a bracket such as "[Part 2: la]" counts as lyric text
    // and not as a tag.
    return name.isNotEmpty() && name.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ#");
}

/** The value of an offset tag in milliseconds, when it is a signed run of digits. */
bool parseOffset (const juce::String& value, int32_t& offsetMs)
{
    // On failure offsetMs keeps its value, so a malformed offset tag leaves an earlier one in
    // force.
    auto v = value.trim();
    bool negative = false;
    if (v.startsWithChar ('+') || v.startsWithChar ('-'))
    {
        negative = v.startsWithChar ('-');
        v = v.substring (1).trim();
    }
    if (! allDigits (v))
        return false;

    int64_t ms = 0;
    // Stops once the limit is passed, so a long run of digits cannot overflow. "-99999999" leaves
    // the loop at 9999999, is cut to 3600000 and gives -3600000.
    for (auto p = v.getCharPointer(); ! p.isEmpty() && ms <= offsetLimitMs; ++p)
        ms = ms * 10 + (*p - '0');
    ms = std::min (ms, offsetLimitMs);
    offsetMs = (int32_t) (negative ? -ms : ms);
    return true;
}
} // namespace

int SyncedLyrics::indexAt (double seconds) const
{
    // Finds the first line that starts later than the given time; the one before it is current.
    // Among lines with equal times the last wins: with lines at 1, 5 and 5 seconds, 5.0 gives
    // index 2. Before the first line the subtraction gives -1.
    const auto found = std::upper_bound (lines.begin(), lines.end(), seconds,
                                         [] (double s, const LyricLine& line) { return s < line.seconds; });
    return (int) (found - lines.begin()) - 1;
}

std::pair<juce::String, juce::String> SyncedLyrics::linesAt (double seconds) const
{
    const auto found = std::upper_bound (lines.begin(), lines.end(), seconds,
                                         [] (double s, const LyricLine& line) { return s < line.seconds; });
    std::pair<juce::String, juce::String> result;
    // The current text may itself be empty, when a blank line has cleared the display.
    if (found != lines.begin())
        result.first = std::prev (found)->text;
    // Blank lines are passed over here, so the preview shows the next words to come even across a
    // pause.
    const auto next = std::find_if (found, lines.end(), [] (const LyricLine& line) { return line.text.isNotEmpty(); });
    if (next != lines.end())
        result.second = next->text;
    return result;
}

juce::File lrcFileFor (const juce::File& audioFile)
{
    if (audioFile.getFullPathName().isEmpty())
        return {};
    const auto lower = audioFile.withFileExtension (".lrc");
    // The long-path form serves the existence test only. The plain path is returned, and
    // loadSyncedLyrics adds the prefix again itself.
    for (const auto& candidate : { lower, audioFile.withFileExtension (".LRC") })
        if (isExistingFile (withLongPathPrefix (candidate)))
            return candidate;
    return lower;
}

SyncedLyrics loadSyncedLyrics (const juce::File& audioFile)
{
    const auto file = lrcFileFor (audioFile);
    if (file.getFullPathName().isEmpty())
        return {};
    const auto path = withLongPathPrefix (file);
    if (! isExistingFile (path) || path.getSize() > lyricsFileLimit)
        return {};

    // refuses a pipe in the file's place, and a file that grew past the limit after the size check
    juce::MemoryBlock bytes;
    if (readRegularFile (path, lyricsFileLimit, bytes) != RegularFileRead::ok)
        return {};

    return parseLrc (decodeLyricsText (bytes));
}

juce::String decodeLyricsText (const juce::MemoryBlock& bytes)
{
    return decodeLyricsText (bytes.getData(), bytes.getSize(), currentLanguageCode());
}

juce::String decodeLyricsText (const void* data, size_t size, const juce::String& languageCode)
{
    if (data == nullptr || size == 0)
        return {};

    const auto* b = static_cast<const uint8_t*> (data);
    const bool utf8Mark = size >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF;
    const bool utf16Mark = size >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF));
    // the framework's conversion takes an int length; a lyrics file is far below that
    const int length = (int) std::min (size, (size_t) std::numeric_limits<int>::max());

    // The marks are tested first because they settle the encoding. Without one, strict UTF-8 goes
    // before the code page, since the code page gives a character for each byte and so would
    // accept UTF-8 text as well, garbled.
    if (utf8Mark || utf16Mark)
        return juce::String::createStringFromData (data, length);
    if (isValidUtf8 (static_cast<const char*> (data), length))
        return juce::String::fromUTF8 (static_cast<const char*> (data), length);
    return decodeCodePage (b, (size_t) length, languageCode);
}

bool parseLrcTime (const juce::String& text, double& seconds)
{
    const auto t = text.trim();
    // Refuses signs and a missing first part, such as "-1:00" or ":30". On each refusal seconds
    // stays as it was.
    if (t.isEmpty() || ! juce::CharacterFunctions::isDigit (t[0]))
        return false;

    auto parts = splitAtColons (t);
    if (parts.size() != 2 && parts.size() != 3)
        return false;

    // "01:02:50" is minutes, seconds and hundredths, not hours
    juce::String fraction;
    // Reads a third part of up to three digits as a decimal fraction: "01:02:50" is 62.5 seconds
    // and "1:02:03" is 62.03. With a dot, as in "1:02:03.5", the test fails and the parts are
    // hours, minutes and seconds, which makes 3723.5.
    if (parts.size() == 3 && ! parts[1].containsChar ('.') && parts[1].length() == 2 && parts[2].length() <= 3
        && allDigits (parts[2]) && parts[0].length() <= 3)
    {
        fraction = parts[2];
        parts.remove (2);
    }

    for (int i = 0; i < parts.size(); ++i)
    {
        const auto& part = parts[i];
        if (part.isEmpty() || ! part.containsOnly ("0123456789."))
            return false;
        const int dots = part.length() - part.removeCharacters (".").length();
        // Only the last part may hold a dot, and just one, so "1.5:30" is refused.
        if (dots > (i == parts.size() - 1 ? 1 : 0))
            return false;
    }

    // Seconds are not held below 60: "00:90" gives 90.
    double secs = parts[parts.size() - 1].getDoubleValue();
    if (fraction.isNotEmpty())
        secs += fraction.getDoubleValue() / std::pow (10.0, fraction.length());
    double minutes = parts[parts.size() - 2].getDoubleValue();
    if (parts.size() == 3)
        minutes += 60.0 * parts[0].getDoubleValue();

    const double time = minutes * 60.0 + secs;
    if (! std::isfinite (time) || time < 0.0)
        return false;
    seconds = time;
    return true;
}

namespace
{
using Chars = std::vector<juce::juce_wchar>;

// Indexing a juce::String walks from its start, so the scanners work on an array of characters
// instead. The UTF-8 byte count is at least the character count, so the reserve is enough.
Chars charsOf (const juce::String& text)
{
    Chars chars;
    chars.reserve ((size_t) text.getNumBytesAsUTF8());
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        chars.push_back (*p);
    return chars;
}

// Takes the half-open range from "from" up to but not including "to"; the added zero ends the
// string for the UTF-32 pointer.
juce::String stringOf (const Chars& chars, size_t from, size_t to)
{
    if (from >= to)
        return {};
    Chars copy (chars.begin() + (std::ptrdiff_t) from, chars.begin() + (std::ptrdiff_t) to);
    copy.push_back (0);
    return juce::String (juce::CharPointer_UTF32 (reinterpret_cast<juce::CharPointer_UTF32::CharType*> (copy.data())));
}

// Gives chars.size() when the character is absent. A start past the end is cut back, so callers
// can pass i + 1 without a check.
size_t findFrom (const Chars& chars, size_t from, juce::juce_wchar c)
{
    const auto found = std::find (chars.begin() + (std::ptrdiff_t) std::min (from, chars.size()), chars.end(), c);
    return (size_t) (found - chars.begin());
}

bool isSpace (juce::juce_wchar c)
{
    return juce::CharacterFunctions::isWhitespace (c);
}

juce::String lyricTextOf (const Chars& chars, size_t from)
{
    Chars out;
    out.reserve (chars.size() - std::min (from, chars.size()));
    // the first '>' after a '<' only moves forward, so one scan serves every '<' of the line
    size_t close = from;
    for (size_t i = from; i < chars.size(); ++i)
    {
        if (chars[i] == '<')
        {
            if (close <= i)
                close = findFrom (chars, i + 1, '>');
            double unused = 0.0;
            // A '<' that opens no time tag stays in the text. In "<3 <00:01.00>hi" the first body
            // is "3 <00:01.00", which is no time, so "<3 " is kept; the second '<' uses the same
            // '>' and is dropped, leaving "<3 hi".
            if (close < chars.size() && parseLrcTime (stringOf (chars, i + 1, close), unused))
            {
                // Lands on the '>', which the loop's own step then passes.
                i = close;
                continue;
            }
        }
        out.push_back (chars[i]);
    }
    return stringOf (out, 0, out.size()).trim();
}
} // namespace

juce::String lyricText (const juce::String& text)
{
    return lyricTextOf (charsOf (text), 0);
}

SyncedLyrics parseLrc (const juce::String& text)
{
    SyncedLyrics lyrics;
    juce::StringArray rows;
    // Each of the two characters splits, so CR LF adds an empty row, which has no tags and yields
    // no line.
    rows.addTokens (text, "\r\n", "");

    for (const auto& row : rows)
    {
        const auto line = charsOf (row.trim());
        std::vector<double> times;
        size_t pos = 0;

        // Consumes tags only at the start of the row. The first bracket that is neither a time nor
        // a metadata tag ends the run and stays in the text: "[00:10.00][Chorus] la" shows
        // "[Chorus] la".
        while (pos < line.size() && line[pos] == '[')
        {
            const size_t close = findFrom (line, pos + 1, ']');
            if (close >= line.size())
                break;
            const auto body = stringOf (line, pos + 1, close);
            double time = 0.0;
            if (parseLrcTime (body, time))
            {
                times.push_back (time);
            }
            else
            {
                const int colon = body.indexOfChar (':');
                const auto name = body.substring (0, std::max (colon, 0)).trim();
                if (colon <= 0 || ! isMetadataName (name))
                    break;
                if (name.equalsIgnoreCase ("offset"))
                    parseOffset (body.substring (colon + 1), lyrics.offsetMs);
            }
            pos = close + 1;
            while (pos < line.size() && isSpace (line[pos]))
                ++pos;
        }

        // Rows without a time are dropped. A row with a time but no words is kept, as its empty
        // text clears the display.
        if (! times.empty())
        {
            const auto lyric = lyricTextOf (line, pos);
            // A repeated chorus has several times: "[00:10.00][01:20.00]la" adds "la" at 10 and at
            // 80 seconds.
            for (const double time : times)
                lyrics.lines.push_back ({ time, lyric });
        }
    }

    // Stable, so lines with equal times stay in file order, and indexAt picks the later one.
    std::stable_sort (lyrics.lines.begin(), lyrics.lines.end(),
                      [] (const LyricLine& a, const LyricLine& b) { return a.seconds < b.seconds; });
    // Applied after the rows are read, so an offset tag works wherever it stands. A positive
    // offset makes lines earlier: 500 moves 10.0 to 9.5. The same shift for each line, cut at
    // zero, cannot upset the sorted order.
    const double shift = lyrics.offsetMs / 1000.0;
    for (auto& line : lyrics.lines)
        line.seconds = std::max (0.0, line.seconds - shift);
    return lyrics;
}

} // namespace tavelin::core
