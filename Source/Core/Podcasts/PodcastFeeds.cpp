/*
 * Turns a feed link into a podcast record. The body is read within size and time limits, screened
 * for entity declarations and deep nesting, parsed as XML and copied field by field; free text
 * passes through an HTML-to-text step and is cut to fixed lengths. Small parsers report an
 * unreadable value as unknown (0 for a date, -1 for a duration), so one bad field does not cost
 * the episode. Failures travel as English sentences in the result and are translated later by
 * exact match, so the wording on both sides must stay the same. Nothing here keeps changing state
 * between calls.
 */
#include "PodcastFeeds.h"

#include "Source/Core/Podcasts/LeadingInteger.h"
#include "Source/Core/Radio/ByteSource.h"
#include "Source/Core/Radio/StationLinks.h"
#include "Source/Core/Settings/Translation.h"

#include <cmath>
#include <cstring>
#include <cwctype>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace tavelin::core
{

namespace
{
constexpr int feedTimeoutMs = 10000;
constexpr int maxFeedBytes = 6291456;
constexpr int feedReadMs = 30000;
constexpr int maxEpisodes = 500;
constexpr int maxKeyChars = 500;
constexpr int channelTextChars = 200;
constexpr int titleChars = 300;
constexpr int aboutChars = 600;
// "&#" + at most seven characters + ";": the longest numeric entity that can name a code point
constexpr int entityReach = 9;
// 0x10FFFF, the highest code point Unicode defines.
constexpr juce::juce_wchar lastCodePoint = 1114111;

// RSS nests a few levels; the framework's parser descends one call per level, so a hostile feed of nested tags
// would exhaust the pool thread's stack
constexpr int maxXmlDepth = 256;

// Shared by the parser and the list in feedErrorText, which finds a sentence only when it is equal
// to the last character.
const char* const notXml = "This is not a podcast feed (the text is not valid XML)";
const char* const notRss = "This is not a podcast feed (no RSS channel in it)";

/** False when elements nest deeper than `limit`; comments, CDATA sections, declarations and quoted attribute
    values are passed over. The bytes are UTF-8, whose multi-byte characters never look like markup. */
bool xmlNestingWithin (const juce::String& text, int limit)
{
    // A view into the string's own storage, valid only while `text` lives; nothing is copied.
    const std::string_view t (text.toRawUTF8(), text.getNumBytesAsUTF8());
    auto skipPast = [&t] (size_t from, std::string_view end) {
        const auto at = t.find (end, from);
        return at == std::string_view::npos ? t.size() : at + end.size();
    };
    int depth = 0;
    for (size_t i = t.find ('<'); i < t.size(); i = t.find ('<', i))
    {
        const auto rest = t.substr (i);
        if (rest.substr (0, 4) == "<!--")
            i = skipPast (i + 4, "-->");
        else if (rest.substr (0, 9) == "<![CDATA[")
            i = skipPast (i + 9, "]]>");
        else if (rest.substr (0, 2) == "<?")
            i = skipPast (i + 2, "?>");
        else if (rest.substr (0, 2) == "<!")
            i = skipPast (i + 2, ">");
        else if (rest.substr (0, 2) == "</")
        {
            // Held at 0, so that surplus closing tags cannot build up credit for deeper nesting
            // later on.
            depth = juce::jmax (0, depth - 1);
            i = skipPast (i + 2, ">");
        }
        else
        {
            // Finds the tag's real end: a '>' inside a quoted attribute value does not count, and
            // a quote is closed only by the same character that opened it.
            char quote = 0;
            size_t k = i + 1;
            for (; k < t.size(); ++k)
            {
                const char c = t[k];
                if (quote != 0)
                    quote = c == quote ? 0 : quote;
                else if (c == '"' || c == '\'')
                    quote = c;
                else if (c == '>')
                    break;
            }
            if (k >= t.size())
                break;
            // A self-closing tag adds no level. With a limit of 256, the 256th open element still
            // passes and the 257th ends the scan.
            if (t[k - 1] != '/' && ++depth > limit)
                return false;
            i = k + 1;
        }
    }
    return true;
}

// The part after the last colon, so "itunes:author" becomes "author"; a name without a colon comes
// back unchanged.
juce::String localName (const juce::String& name)
{
    const int colon = name.lastIndexOfChar (':');
    return colon >= 0 ? name.substring (colon + 1) : name;
}

// The prefix is ignored, so a plain and a prefixed element of the same local name are equal here
// and their order in the feed decides which one firstChild finds.
bool isNamed (const juce::XmlElement& e, const char* name)
{
    return localName (e.getTagName()).equalsIgnoreCase (name);
}

/** The root and the items: the whole tag ignoring case, or else the local part exactly. */
bool hasTag (const juce::XmlElement& e, const char* name)
{
    // "RSS" and "x:rss" both match "rss", but "x:RSS" does not.
    return e.getTagName().equalsIgnoreCase (name) || localName (e.getTagName()) == name;
}

const juce::XmlElement* firstChild (const juce::XmlElement& parent, const char* name)
{
    for (auto* child : parent.getChildIterator())
        if (isNamed (*child, name))
            return child;
    return nullptr;
}

// The text of the first child of that name with the text of its nested elements joined in. A
// missing child and an empty one both give an empty string, and a later child of the same name is
// not tried.
juce::String childText (const juce::XmlElement& parent, const char* name)
{
    if (const auto* child = firstChild (parent, name))
        return child->getAllSubText().trim();
    return {};
}

// The order of `names` is the order of preference, whatever order the elements have in the feed.
juce::String firstNonEmpty (const juce::XmlElement& parent, std::initializer_list<const char*> names)
{
    for (const auto* name : names)
        if (auto text = childText (parent, name); text.isNotEmpty())
            return text;
    return {};
}

// Looks at the scheme only; the rest of the link is not examined.
bool isWebLink (const juce::String& link)
{
    return link.startsWithIgnoreCase ("http://") || link.startsWithIgnoreCase ("https://");
}


// The strict test to make before leadingInteger, which would also take a sign or ignore trailing
// characters.
bool allDigits (const juce::String& text)
{
    return text.isNotEmpty() && text.containsOnly ("0123456789");
}

// "shows/ep1.mp3?x=1" gives "ep1.mp3". A link ending in a slash gives an empty string, for which
// the caller has a further fallback.
juce::String fileNameOfLink (const juce::String& link)
{
    auto s = link.upToFirstOccurrenceOf ("?", false, false).upToFirstOccurrenceOf ("#", false, false);
    return s.fromLastOccurrenceOf ("/", false, false);
}

// ---- HTML to text, on UTF-32 so that building the output stays linear

using Text = std::u32string;

Text toText (const juce::String& s)
{
    Text t;
    t.reserve ((size_t) s.length());
    for (auto c : s)
        t.push_back ((char32_t) c);
    return t;
}

// The pointer type reads up to a zero, hence the terminator. A zero inside the text would cut it
// short, which is one reason why numeric entities of value 0 are not decoded.
juce::String fromText (const Text& t)
{
    std::vector<juce::juce_wchar> chars (t.begin(), t.end());
    chars.push_back (0);
    return juce::String (juce::CharPointer_UTF32 (chars.data()));
}

// Maps one code point to exactly one, so a lowered copy keeps the length and indexes of its
// source; dropTags depends on that.
char32_t lower (char32_t c)
{
    return (char32_t) juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) c);
}

bool isBlank (char32_t c)
{
    return juce::CharacterFunctions::isWhitespace ((juce::juce_wchar) c);
}

Text trimmed (const Text& t)
{
    size_t a = 0, b = t.size();
    while (a < b && isBlank (t[a]))
        ++a;
    while (b > a && isBlank (t[b - 1]))
        --b;
    return t.substr (a, b - a);
}

// One pass into a new string, so the cost stays linear and the replacement is not searched again.
// `from` must not be empty, or the search would never move on.
void replaceAll (Text& t, const Text& from, const Text& to)
{
    if (t.find (from) == Text::npos)
        return;
    Text out;
    out.reserve (t.size());
    size_t at = 0;
    for (size_t hit; (hit = t.find (from, at)) != Text::npos; at = hit + from.size())
    {
        out.append (t, at, hit - at);
        out += to;
    }
    out.append (t, at, Text::npos);
    t.swap (out);
}

// `what` must be lower-case ASCII, since it is compared with text that is already lowered.
size_t findLowered (const Text& lowered, const char* what, size_t from)
{
    Text w;
    for (auto* p = what; *p != 0; ++p)
        w.push_back ((char32_t) *p);
    return lowered.find (w, from);
}

// Tells markup from a bare less-than sign: "a < b" stays text because a blank follows. A true
// result also promises that a '>' comes later, which dropTags relies on when it looks for the
// tag's end.
bool startsTag (const Text& t, size_t i)
{
    if (i + 1 >= t.size())
        return false;
    const auto n = t[i + 1];
    const bool letter = n < 65536 && std::iswalpha ((wint_t) n) != 0;
    return (letter || n == '/' || n == '!') && t.find (U'>', i + 1) != Text::npos;
}

/** Step 1 and 2: tags out, line breaks in. */
Text dropTags (const Text& in)
{
    // Tags are recognised in this lowered copy and text is taken from `in`; both are walked with
    // the same indexes.
    Text lowered;
    lowered.reserve (in.size());
    for (auto c : in)
        lowered.push_back (lower (c));

    Text out;
    out.reserve (in.size());
    for (size_t i = 0; i < in.size();)
    {
        if (in[i] != '<' || ! startsTag (in, i))
        {
            out.push_back (in[i++]);
            continue;
        }
        const auto close = in.find (U'>', i + 1);
        const auto inner = trimmed (lowered.substr (i + 1, close - i - 1));
        // A comment may hold '>' characters, so it ends at "-->" and not at `close`. Without that
        // end, the rest of the text is dropped.
        if (inner.rfind (U"!--", 0) == 0)
        {
            const auto end = lowered.find (U"-->", i + 4);
            if (end == Text::npos)
                break;
            i = end + 3;
            continue;
        }
        const bool closing = ! inner.empty() && inner[0] == '/';
        // Reduces the inside of the tag to its bare name: leading slashes go, then everything from
        // the first blank or slash on. "br /", "br/" and "/br" all become "br".
        auto name =
            inner.substr (inner.find_first_not_of (U'/') == Text::npos ? inner.size() : inner.find_first_not_of (U'/'));
        for (size_t k = 0; k < name.size(); ++k)
            if (isBlank (name[k]))
            {
                name.resize (k);
                break;
            }
        if (const auto slash = name.find (U'/'); slash != Text::npos)
            name.resize (slash);

        const bool heading = name.size() == 2 && name[0] == 'h' && name[1] >= '0' && name[1] <= '9';
        // Opening and closing tags both break the line, except for "li", where only the opening
        // one does. The surplus breaks are folded later by tidyLines.
        if (name == U"br" || name == U"p" || name == U"div" || name == U"tr" || heading || (name == U"li" && ! closing))
            out.push_back ('\n');
        // The content of these two is code, not text, so the scan jumps behind the closing tag. If
        // that is missing, everything after the opening tag is dropped.
        if ((name == U"script" || name == U"style") && ! closing)
        {
            const auto end = findLowered (lowered, name == U"script" ? "</script" : "</style", close + 1);
            const auto after = end == Text::npos ? Text::npos : lowered.find (U'>', end);
            if (after == Text::npos)
                break;
            i = after + 1;
            continue;
        }
        i = close + 1;
    }
    return out;
}

bool isHexDigit (char32_t c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

void replaceNumericEntities (Text& t)
{
    if (t.find (U"&#") == Text::npos)
        return;
    Text out;
    out.reserve (t.size());
    size_t i = 0;
    while (i < t.size())
    {
        if (t[i] != '&' || i + 1 >= t.size() || t[i + 1] != '#')
        {
            out.push_back (t[i++]);
            continue;
        }
        const auto semicolon = t.find (U';', i + 2);
        int64_t code = -1;
        // The reach keeps a distant semicolon from being taken as the end, and it bounds the body
        // to seven characters, so `value` cannot overflow.
        if (semicolon != Text::npos && semicolon - i <= (size_t) entityReach)
        {
            const auto body = t.substr (i + 2, semicolon - i - 2);
            // "x" needs at least one digit after it; a lone "x" is read as decimal and fails. For
            // "x41" the loop starts behind the x and gives 4 * 16 + 1 = 65, the letter A.
            const bool hex = body.size() >= 2 && (body[0] == 'x' || body[0] == 'X');
            bool valid = ! body.empty();
            int64_t value = 0;
            for (size_t k = hex ? 1 : 0; valid && k < body.size(); ++k)
            {
                const auto c = body[k];
                if (hex ? ! isHexDigit (c) : (c < '0' || c > '9'))
                    valid = false;
                else
                    value = value * (hex ? 16 : 10)
                        + (int64_t) juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) c);
            }
            if (valid)
                code = value;
        }
        // a lone surrogate is no character a text can hold
        if (code >= 1 && code <= lastCodePoint && ! (code >= 0xd800 && code <= 0xdfff))
        {
            out.push_back ((char32_t) code);
            i = semicolon + 1;
        }
        else
        {
            // Only the '&' is copied and the scan goes on at the next character, so a valid entity
            // inside a broken one is still found: "&#&#65;" becomes "&#A".
            out.push_back (t[i++]);
        }
    }
    t.swap (out);
}

/** Step 6: lines trimmed and folded, at most one empty line in a row, none first. */
Text tidyLines (const Text& t)
{
    Text out;
    out.reserve (t.size());
    bool anyKept = false, lastEmpty = false;
    size_t start = 0;
    // The test is <= so that the piece after a final line break is visited too; `start` then
    // becomes size + 1 and ends the loop.
    while (start <= t.size())
    {
        auto end = t.find (U'\n', start);
        if (end == Text::npos)
            end = t.size();
        Text line = t.substr (start, end - start);
        if (! line.empty() && line.back() == '\r')
            line.pop_back();
        for (auto& c : line)
            if (c == '\t')
                c = ' ';
        line = trimmed (line);
        Text folded;
        folded.reserve (line.size());
        for (auto c : line)
            if (! (c == ' ' && ! folded.empty() && folded.back() == ' '))
                folded.push_back (c);
        const bool empty = folded.empty();
        // An empty line is kept only after a kept line with text: "a", "", "", "b" comes out as
        // "a", "", "b". An empty line left at the end goes with the final trim.
        if (! empty || (anyKept && ! lastEmpty))
        {
            if (anyKept)
                out.push_back ('\n');
            out += folded;
            anyKept = true;
            lastEmpty = empty;
        }
        start = end + 1;
    }
    return trimmed (out);
}

// ---- dates

bool isLeap (int64_t y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// `m` must be 1 to 12, as it indexes the table; makeInstant checks the month before it calls this.
int daysInMonth (int64_t y, int m)
{
    static const int days[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    return m == 2 && isLeap (y) ? 29 : days[m - 1];
}

/** Days from 1970-01-01 to the date, in the proleptic Gregorian calendar. */
int64_t daysFromCivil (int64_t y, int64_t m, int64_t d)
{
    // Years are counted from March, which puts the leap day last. For 1970-01-01 the year becomes
    // 1969, so era is 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 is 0.
    y -= m <= 2 ? 1 : 0;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// Milliseconds since 1970 UTC, or 0 for an impossible date, a year outside 1970 to 2200, or an
// instant not after the epoch. Every field is checked here, so the date parsers may hand over raw
// numbers.
int64_t makeInstant (int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute, int64_t second,
                     int zoneMinutes)
{
    if (year < 1970 || year > 2200 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23
        || minute < 0 || minute > 59 || second < 0 || second > 60)
        return 0;
    if (day > daysInMonth (year, (int) month))
        return 0;
    // A leap second is accepted but counted as second 59, since this time scale has no place for
    // it.
    if (second == 60)
        second = 59;
    // The zone is subtracted to reach UTC: 1970-01-02 02:00 at +120 minutes is 86400 + 7200 - 7200
    // = 86400 seconds.
    const int64_t seconds =
        daysFromCivil (year, month, day) * 86400 + hour * 3600 + minute * 60 + second - (int64_t) zoneMinutes * 60;
    return seconds > 0 ? seconds * 1000 : 0;
}

// Reads fields at fixed positions, so it needs the shape parseFeedDate has checked: at least ten
// characters with dashes at 4 and 7. A date without a time is midnight UTC.
int64_t parseIsoDate (const juce::String& s)
{
    const auto year = leadingInteger (s.substring (0, 4));
    const auto month = leadingInteger (s.substring (5, 7));
    const auto day = leadingInteger (s.substring (8, 10));
    if (s.length() == 10)
        return makeInstant (year, month, day, 0, 0, 0, 0);
    const auto t = s[10];
    if (t != 'T' && t != 't' && t != ' ')
        return 0;
    const auto rest = s.substring (11);
    if (rest.length() <= 4 || rest[2] != ':')
        return 0;
    const auto hour = leadingInteger (rest.substring (0, 2));
    const auto minute = leadingInteger (rest.substring (3, 5));
    int64_t second = 0;
    // Where the zone starts in `rest`. For "10:20Z" it stays 5; for "10:20:30.5+02:00" it moves to
    // 8 and then past the fraction to 10. The fraction itself is not used.
    int zoneAt = 5;
    if (rest.length() >= 8 && rest[5] == ':')
    {
        second = leadingInteger (rest.substring (6, 8));
        zoneAt = 8;
        if (rest.length() > 8 && rest[8] == '.')
            for (zoneAt = 9; zoneAt < rest.length() && juce::CharacterFunctions::isDigit (rest[zoneAt]); ++zoneAt)
            {}
    }
    int zone = 0;
    // No zone at all counts as UTC, but one that cannot be read makes the whole date unknown
    // instead of hours off.
    if (! parseZoneOffset (rest.substring (zoneAt).trim(), zone))
        return 0;
    return makeInstant (year, month, day, hour, minute, second, zone);
}

// Expects day, month name, year, clock and an optional zone, split at blanks, after an optional
// weekday and comma. Tokens beyond the zone are ignored.
int64_t parseRfc822Date (juce::String s)
{
    const int comma = s.indexOfChar (',');
    if (comma >= 0 && comma < 10)
        s = s.substring (comma + 1).trim();
    juce::StringArray tokens;
    tokens.addTokens (s, " \t", "");
    tokens.removeEmptyStrings();
    if (tokens.size() < 4)
        return 0;

    if (! allDigits (tokens[0]) || ! allDigits (tokens[2]))
        return 0;
    const auto day = leadingInteger (tokens[0]);
    static const juce::StringArray months { "jan", "feb", "mar", "apr", "may", "jun",
                                            "jul", "aug", "sep", "oct", "nov", "dec" };
    // Three letters are compared, so "January" works like "Jan". indexOf gives -1 for an unknown
    // name, which becomes month 0 and is turned away.
    const int month = months.indexOf (tokens[1].substring (0, 3).toLowerCase()) + 1;
    if (month < 1)
        return 0;
    auto year = leadingInteger (tokens[2]);
    // Short years are split at 50: 24 means 2024 and 99 means 1999. Those from 50 to 69 land
    // before 1970 and end as unknown in makeInstant.
    if (tokens[2].length() <= 2)
        year += year < 50 ? 2000 : 1900;

    juce::StringArray clock;
    clock.addTokens (tokens[3], ":", "");
    if (clock.size() != 2 && clock.size() != 3)
        return 0;
    for (const auto& part : clock)
        if (! allDigits (part))
            return 0;
    const auto hour = leadingInteger (clock[0]);
    const auto minute = leadingInteger (clock[1]);
    const auto second = clock.size() == 3 ? leadingInteger (clock[2]) : 0;

    int zone = 0;
    if (tokens.size() > 4 && ! parseZoneOffset (tokens[4], zone))
        return 0;
    return makeInstant (year, month, day, hour, minute, second, zone);
}
} // namespace

juce::String cutText (const juce::String& text, int maxChars)
{
    if (text.length() <= maxChars)
        return text;
    // One character is given up for the ellipsis, so the result stays within the limit. Blanks
    // before it go: "ab cdef" cut to 4 gives "ab" and the ellipsis.
    return text.substring (0, juce::jmax (0, maxChars - 1)).trimEnd() + juce::String::fromUTF8 ("\xe2\x80\xa6");
}

// Strips at most one podcast scheme. What follows may be a full link, which is kept, or begin with
// "//", which gets "http:" in front. The rest is left to the rules for station links.
juce::String normalisePodcastUrl (const juce::String& text)
{
    auto link = text.trim();
    for (const auto* prefix : { "feed:", "itpc:", "pcast:", "podcast:" })
    {
        if (link.startsWithIgnoreCase (prefix))
        {
            link = link.substring ((int) std::strlen (prefix));
            if (link.startsWith ("//"))
                link = "http:" + link;
            break;
        }
    }
    return normaliseStationLink (link);
}

juce::String htmlToText (const juce::String& html)
{
    if (html.isEmpty())
        return {};
    // Tags go before entities are decoded, so an escaped "&lt;b&gt;" survives as the visible text
    // "<b>" and is not taken for markup.
    auto t = dropTags (toText (html));
    replaceAll (t, U"&nbsp;", U" ");
    replaceAll (t, U"&lt;", U"<");
    replaceAll (t, U"&gt;", U">");
    replaceAll (t, U"&quot;", U"\"");
    replaceAll (t, U"&apos;", U"'");
    replaceAll (t, U"&#39;", U"'");
    replaceAll (t, U"&ndash;", U"-");
    replaceAll (t, U"&mdash;", U"-");
    replaceAll (t, U"&hellip;", U"...");
    replaceNumericEntities (t);
    // last, so that an escaped entity stays the text of an entity
    replaceAll (t, U"&amp;", U"&");
    return fromText (tidyLines (t));
}

// Sets the offset east of UTC in minutes; on false `minutes` is left untouched. Empty text counts
// as UTC.
bool parseZoneOffset (const juce::String& text, int& minutes)
{
    const auto z = text.toUpperCase();
    if (z.isEmpty() || z == "GMT" || z == "UT" || z == "UTC" || z == "Z")
    {
        minutes = 0;
        return true;
    }
    if ((z[0] == '+' || z[0] == '-') && z.length() >= 5 && z.substring (1).containsOnly ("0123456789:"))
    {
        const auto digits = z.substring (1).removeCharacters (":");
        // Counted again without colons: "+5:30" is long enough but has only three digits, so it is
        // refused.
        if (digits.length() < 4)
            return false;
        const int hours = digits.substring (0, 2).getIntValue();
        const int mins = digits.substring (2, 4).getIntValue();
        if (hours > 14 || mins > 59)
            return false;
        // "+0530" gives 5 * 60 + 30 = 330 and "-08:00" gives -480.
        minutes = (hours * 60 + mins) * (z[0] == '-' ? -1 : 1);
        return true;
    }
    static const std::pair<const char*, int> named[] = { { "EST", -5 }, { "EDT", -4 }, { "CST", -6 }, { "CDT", -5 },
                                                         { "MST", -7 }, { "MDT", -6 }, { "PST", -8 }, { "PDT", -7 } };
    for (const auto& [name, hours] : named)
    {
        if (z == name)
        {
            minutes = hours * 60;
            return true;
        }
    }
    return false;
}

int64_t parseFeedDate (const juce::String& text)
{
    const auto s = text.trim();
    if (s.isEmpty())
        return 0;
    // Dashes at these two places mark the ISO form, as in "2024-01-02"; everything else is tried
    // as a mail-style date.
    if (s.length() >= 10 && s[4] == '-' && s[7] == '-' && juce::CharacterFunctions::isDigit (s[0]))
        return parseIsoDate (s);
    return parseRfc822Date (s);
}

// Seconds from "s", "m:s" or "h:m:s", or -1 when the text has another form.
double parseDuration (const juce::String& text)
{
    const auto s = text.trim();
    if (s.isEmpty() || ! s.containsOnly ("0123456789:.") || s.startsWith (":") || s.endsWith (":") || s.contains ("::"))
        return -1.0;
    juce::StringArray parts;
    parts.addTokens (s, ":", "");
    if (parts.size() < 1 || parts.size() > 3)
        return -1.0;
    double value = 0.0;
    for (int i = 0; i < parts.size(); ++i)
    {
        const auto& part = parts[i];
        const int dots = part.length() - part.removeCharacters (".").length();
        // A fraction is allowed only in the last part, so "1.5:00" is refused.
        if (part.isEmpty() || dots > 1 || (dots == 1 && i != parts.size() - 1))
            return -1.0;
        // Each step moves the earlier parts up by 60: "1:02:03" runs 1, 62, 3723. Parts are not
        // limited to 59, so "75:30" gives 4530.
        value = value * 60.0 + part.getDoubleValue();
    }
    return std::isfinite (value) && value >= 0.0 ? value : -1.0;
}

PodcastFeed parsePodcastFeed (const juce::String& text)
{
    PodcastFeed feed;
    // the framework's parser expands entities that a DTD declares, without bound; RSS needs none
    if (text.containsIgnoreCase ("<!ENTITY") || ! xmlNestingWithin (text, maxXmlDepth))
    {
        feed.error = notXml;
        return feed;
    }
    // Blanks before the XML declaration would break the rule that it comes first, so they are
    // removed.
    juce::XmlDocument document (text.trimStart());
    const auto root = document.getDocumentElement();
    if (root == nullptr)
    {
        feed.error = notXml;
        return feed;
    }
    const auto* channel = hasTag (*root, "rss") ? firstChild (*root, "channel") : nullptr;
    if (channel == nullptr)
    {
        feed.error = notRss;
        return feed;
    }

    auto& p = feed.podcast;
    p.title = cutText (childText (*channel, "title"), channelTextChars);
    p.author = cutText (firstNonEmpty (*channel, { "author", "owner" }), channelTextChars);
    // Converted before it is cut, so the limit counts readable characters and cannot fall inside a
    // tag or an entity.
    p.about = cutText (htmlToText (firstNonEmpty (*channel, { "summary", "description", "subtitle" })), aboutChars);
    for (auto* image : channel->getChildIterator())
    {
        if (! isNamed (*image, "image"))
            continue;
        // A web link in `href` wins and ends the search. One from a nested `url` is only
        // provisional: a later image element with a usable link replaces it.
        auto link = image->getStringAttribute ("href").trim();
        const bool fromHref = link.isNotEmpty();
        if (! fromHref)
            link = childText (*image, "url");
        if (! isWebLink (link))
            continue;
        p.image = link;
        if (fromHref)
            break;
    }

    for (auto* item : channel->getChildIterator())
    {
        // Counts accepted episodes, so skipped items do not use up the limit.
        if ((int) p.episodes.size() >= maxEpisodes)
            break;
        if (! hasTag (*item, "item"))
            continue;
        const auto* enclosure = firstChild (*item, "enclosure");
        if (enclosure == nullptr)
            continue;

        PodcastEpisode e;
        e.url = enclosure->getStringAttribute ("url").trim();
        e.mime = enclosure->getStringAttribute ("type").trim().toLowerCase();
        // A missing, unreadable or negative length becomes 0, which stands for unknown.
        e.bytes = juce::jmax ((int64_t) 0, leadingInteger (enclosure->getStringAttribute ("length")));
        // Only types that are plainly not audio are refused; an empty or general type passes,
        // since the type is optional in the record.
        if (! isWebLink (e.url) || e.mime.startsWith ("video/") || e.mime.startsWith ("image/")
            || e.mime.startsWith ("text/"))
            continue;

        e.title = cutText (htmlToText (childText (*item, "title")), titleChars);
        if (e.title.isEmpty())
            e.title = fileNameOfLink (e.url);
        if (e.title.isEmpty())
            e.title = p.title;
        e.key = childText (*item, "guid");
        if (e.key.isEmpty())
            e.key = e.url;
        // Cut before the duplicate test below, so that the comparison uses the key exactly as it
        // is kept.
        e.key = e.key.substring (0, maxKeyChars);
        e.seconds = parseDuration (childText (*item, "duration"));
        e.date = parseFeedDate (firstNonEmpty (*item, { "pubDate", "date", "published" }));
        e.about = cutText (htmlToText (firstNonEmpty (*item, { "encoded", "summary", "description", "subtitle" })),
                           aboutChars);
        // The first item with a key wins. The episode cap bounds this linear search.
        if (p.indexOfEpisode (e.key) >= 0)
            continue;
        p.episodes.push_back (std::move (e));
    }
    // A channel without a single usable item is still a success with an empty list.
    feed.ok = true;
    return feed;
}

// Blocks while it connects and reads, so it belongs on a worker thread. `cancel` is handed to both
// steps and must outlive the call.
PodcastFeed fetchPodcastFeed (const juce::String& feedUrl, const std::atomic<bool>& cancel)
{
    PodcastFeed feed;
    OpenOptions options;
    options.extraHeaders = "Accept: application/rss+xml, application/xml;q=0.9, text/xml;q=0.8, */*;q=0.5\r\n";
    juce::String error;
    auto source = openByteSource (feedUrl, cancel, error, feedTimeoutMs, options);
    if (source == nullptr)
    {
        // The opener speaks of stations. The whole phrases are replaced first and the bare word
        // last; feedErrorText compares against the resulting sentences, so the two must change
        // together.
        feed.error = error.replace ("This is not a radio link", "This is not a web address")
                         .replace ("The station", "The server")
                         .replace ("the station", "the server")
                         .replace ("station", "server");
        return feed;
    }
    const auto text = readBody (*source, maxFeedBytes, feedReadMs, cancel);
    if (text.isEmpty())
    {
        // An empty body has two causes, and the flag tells a stop by the user from a silent
        // server.
        feed.error = cancel.load() ? "Stopped" : "The server sent nothing";
        return feed;
    }
    return parsePodcastFeed (text);
}

// Translates a sentence for display. Text that is neither in the list nor a status answer comes
// back as it is.
juce::String feedErrorText (const juce::String& error)
{
    // the sentences fetchPodcastFeed gives, the opener's in the server's words
    static const char* const known[] = {
        "This is not a web address",
        "Cannot connect to the server",
        "The server closed the connection",
        "The server does not answer",
        "This is not a radio stream",
        "The server was not found (404)",
        "The server does not let this program in",
        "Too many redirects",
        "Stopped",
        "The server sent nothing",
        notXml,
        notRss,
    };
    for (const auto* sentence : known)
        if (error == sentence)
            return translate (error);
    const juce::String answered ("The server answered ");
    // The status is lifted out, so one translated template serves every code: "The server answered
    // 503" fills {status} with "503".
    if (error.startsWith (answered))
        return translateWith ("The server answered {status}", { { "status", error.substring (answered.length()) } });
    return error;
}

} // namespace tavelin::core
