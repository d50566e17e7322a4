/*
 * Holds the rules the tag readers share, so that the same key or text gives the same result from
 * different containers. It decodes bytes to text, parses numbers and gains, and decides which
 * value a field keeps. In general a field that already has a value is left alone, with 0, an empty
 * string or an empty optional standing for "not set", so the order in which a reader offers values
 * sets their priority. Artist, genre and composer can instead collect several values through
 * applyKey, and a front cover may replace another picture.
 */
#include "Source/Core/Tags/TagRules.h"

#include "Source/Core/Files/LongPath.h"

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace tavelin::core
{

namespace
{
// In characters. addExtra drops a longer value whole instead of cutting it.
constexpr int maxExtraValueLength = 4096;

// The position is the ID3v1 genre number, so entries must not be moved or removed: 0 is "Blues",
// 17 is "Rock" and 147 is "Synthpop".
constexpr std::array<const char*, 148> genreNames { "Blues",
                                                    "Classic Rock",
                                                    "Country",
                                                    "Dance",
                                                    "Disco",
                                                    "Funk",
                                                    "Grunge",
                                                    "Hip-Hop",
                                                    "Jazz",
                                                    "Metal",
                                                    "New Age",
                                                    "Oldies",
                                                    "Other",
                                                    "Pop",
                                                    "R&B",
                                                    "Rap",
                                                    "Reggae",
                                                    "Rock",
                                                    "Techno",
                                                    "Industrial",
                                                    "Alternative",
                                                    "Ska",
                                                    "Death Metal",
                                                    "Pranks",
                                                    "Soundtrack",
                                                    "Euro-Techno",
                                                    "Ambient",
                                                    "Trip-Hop",
                                                    "Vocal",
                                                    "Jazz+Funk",
                                                    "Fusion",
                                                    "Trance",
                                                    "Classical",
                                                    "Instrumental",
                                                    "Acid",
                                                    "House",
                                                    "Game",
                                                    "Sound Clip",
                                                    "Gospel",
                                                    "Noise",
                                                    "Alternative Rock",
                                                    "Bass",
                                                    "Soul",
                                                    "Punk",
                                                    "Space",
                                                    "Meditative",
                                                    "Instrumental Pop",
                                                    "Instrumental Rock",
                                                    "Ethnic",
                                                    "Gothic",
                                                    "Darkwave",
                                                    "Techno-Industrial",
                                                    "Electronic",
                                                    "Pop-Folk",
                                                    "Eurodance",
                                                    "Dream",
                                                    "Southern Rock",
                                                    "Comedy",
                                                    "Cult",
                                                    "Gangsta",
                                                    "Top 40",
                                                    "Christian Rap",
                                                    "Pop/Funk",
                                                    "Jungle",
                                                    "Native American",
                                                    "Cabaret",
                                                    "New Wave",
                                                    "Psychedelic",
                                                    "Rave",
                                                    "Showtunes",
                                                    "Trailer",
                                                    "Lo-Fi",
                                                    "Tribal",
                                                    "Acid Punk",
                                                    "Acid Jazz",
                                                    "Polka",
                                                    "Retro",
                                                    "Musical",
                                                    "Rock & Roll",
                                                    "Hard Rock",
                                                    "Folk",
                                                    "Folk-Rock",
                                                    "National Folk",
                                                    "Swing",
                                                    "Fast Fusion",
                                                    "Bebop",
                                                    "Latin",
                                                    "Revival",
                                                    "Celtic",
                                                    "Bluegrass",
                                                    "Avantgarde",
                                                    "Gothic Rock",
                                                    "Progressive Rock",
                                                    "Psychedelic Rock",
                                                    "Symphonic Rock",
                                                    "Slow Rock",
                                                    "Big Band",
                                                    "Chorus",
                                                    "Easy Listening",
                                                    "Acoustic",
                                                    "Humour",
                                                    "Speech",
                                                    "Chanson",
                                                    "Opera",
                                                    "Chamber Music",
                                                    "Sonata",
                                                    "Symphony",
                                                    "Booty Bass",
                                                    "Primus",
                                                    "Porn Groove",
                                                    "Satire",
                                                    "Slow Jam",
                                                    "Club",
                                                    "Tango",
                                                    "Samba",
                                                    "Folklore",
                                                    "Ballad",
                                                    "Power Ballad",
                                                    "Rhythmic Soul",
                                                    "Freestyle",
                                                    "Duet",
                                                    "Punk Rock",
                                                    "Drum Solo",
                                                    "A Cappella",
                                                    "Euro-House",
                                                    "Dance Hall",
                                                    "Goa",
                                                    "Drum & Bass",
                                                    "Club-House",
                                                    "Hardcore",
                                                    "Terror",
                                                    "Indie",
                                                    "BritPop",
                                                    "Afro-Punk",
                                                    "Polsk Punk",
                                                    "Beat",
                                                    "Christian Gangsta Rap",
                                                    "Heavy Metal",
                                                    "Black Metal",
                                                    "Crossover",
                                                    "Contemporary Christian",
                                                    "Christian Rock",
                                                    "Merengue",
                                                    "Salsa",
                                                    "Thrash Metal",
                                                    "Anime",
                                                    "JPop",
                                                    "Synthpop" };

// Appends one code point as one to four UTF-8 bytes. It does no checking of its own: callers must
// pass no surrogates and nothing above 0x10FFFF, which decodeUtf16 and decodeLatin1 ensure.
void appendUtf8 (std::string& out, uint32_t c)
{
    if (c < 0x80)
    {
        out += (char) c;
    }
    else if (c < 0x800)
    {
        // Two bytes carry 5 + 6 bits: 0xE9 becomes C3 A9.
        out += (char) (0xC0 | (c >> 6));
        out += (char) (0x80 | (c & 0x3F));
    }
    else if (c < 0x10000)
    {
        // Three bytes carry 4 + 6 + 6 bits, enough for the rest of the 16-bit range.
        out += (char) (0xE0 | (c >> 12));
        out += (char) (0x80 | ((c >> 6) & 0x3F));
        out += (char) (0x80 | (c & 0x3F));
    }
    else
    {
        // Four bytes carry 3 + 6 + 6 + 6 bits, for the characters that UTF-16 writes as surrogate
        // pairs.
        out += (char) (0xF0 | (c >> 18));
        out += (char) (0x80 | ((c >> 12) & 0x3F));
        out += (char) (0x80 | ((c >> 6) & 0x3F));
        out += (char) (0x80 | (c & 0x3F));
    }
}

juce::String fromUtf8 (const std::string& text)
{
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

// The text length up to the first zero byte, or the whole size when there is none. Null gives 0,
// so the decoders built on it return an empty string for null.
size_t lengthToZero (const uint8_t* bytes, size_t size)
{
    if (bytes == nullptr)
        return 0;
    const auto* zero = static_cast<const uint8_t*> (std::memchr (bytes, 0, size));
    return zero != nullptr ? (size_t) (zero - bytes) : size;
}

// Accepts ASCII digits only, because parseLeadingNumber subtracts '0' from what passes here.
bool isDigit (juce::juce_wchar c)
{
    return c >= '0' && c <= '9';
}

// Keeps the first gain that parsed. A refused value arrives as an empty optional and leaves the
// field open for a later one.
void setGain (std::optional<float>& field, std::optional<float> value)
{
    if (! field.has_value() && value.has_value())
        field = value;
}
} // namespace

// The value is trimmed as it is stored, so one made of white space leaves the field empty and a
// later value can still fill it.
void setIfEmpty (juce::String& field, const juce::String& value)
{
    if (field.isEmpty())
        field = value.trim();
}

// Joins several values in one field: "A" and then "B" give "A; B". Blank values add no separator,
// and repeated ones are not filtered out.
void appendValue (juce::String& field, const juce::String& value)
{
    const auto v = value.trim();
    if (v.isEmpty())
        return;
    if (field.isEmpty())
        field = v;
    else
        field << "; " << v;
}

// Reads the digits at the start and stops at the first other character: "07 of 12" gives 7. Text
// without leading digits, including a negative number, gives 0, which the callers take as unknown.
int parseLeadingNumber (const juce::String& text)
{
    const auto t = text.trim();
    int value = 0;
    int digits = 0;
    // Nine digits at most, so the largest result is 999999999 and the int can't overflow. Digits
    // beyond the ninth are ignored.
    for (auto p = t.getCharPointer(); ! p.isEmpty() && digits < 9 && isDigit (*p); ++p, ++digits)
        value = value * 10 + (int) (*p - '0');
    return value;
}

// Parses "number/total" or a number alone, and fills only the parts that are still 0. "3/12" gives
// 3 and 12, "/12" gives the total only, and "3" leaves the total as it was.
void parseNumberPair (const juce::String& text, int& number, int& total)
{
    const int slash = text.indexOfChar ('/');
    if (slash >= 0)
    {
        if (number == 0)
            number = parseLeadingNumber (text.substring (0, slash));
        if (total == 0)
            total = parseLeadingNumber (text.substring (slash + 1));
    }
    else if (number == 0)
    {
        number = parseLeadingNumber (text);
    }
}

// Reads a decimal number such as "-7.5 dB"; text after the number is ignored. Values outside low
// to high are refused, not clamped.
std::optional<float> parseGain (const juce::String& text, double low, double high)
{
    auto t = text.trim();
    // The plus sign, and any space after it, is removed here because the check of the first
    // character below doesn't allow for one.
    if (t.startsWithChar ('+'))
        t = t.substring (1).trimStart();
    if (t.isEmpty())
        return std::nullopt;
    const auto first = t[0];
    // Without this check, text that starts with a word would be converted to 0 and stored as a
    // real gain.
    if (! isDigit (first) && first != '-' && first != '.')
        return std::nullopt;
    // A decimal comma is accepted as well: "-7,5" reads as -7.5.
    const double value = t.replaceCharacter (',', '.').getDoubleValue();
    if (! std::isfinite (value) || value < low || value > high)
        return std::nullopt;
    return (float) value;
}

// R128 gains are whole numbers in steps of 1/256 dB, so this parser is stricter than parseGain:
// after one optional sign only digits may follow, with no unit or fraction.
std::optional<float> parseR128Gain (const juce::String& text)
{
    auto t = text.trim();
    bool negative = false;
    if (t.startsWithChar ('-') || t.startsWithChar ('+'))
    {
        negative = t[0] == '-';
        t = t.substring (1);
    }
    const int length = t.length();
    // Six digits can't overflow an int. The exact 16-bit range is tested further down, once the
    // sign is applied.
    if (length < 1 || length > 6 || ! t.containsOnly ("0123456789"))
        return std::nullopt;
    int value = t.getIntValue();
    if (negative)
        value = -value;
    if (value < -32768 || value > 32767)
        return std::nullopt;
    // The factor is 1/256: "-1280" gives -5.0 and "256" gives 1.0. The range test above keeps
    // results from -128 to just under 128.
    return (float) ((double) value * 0.00390625);
}

// Stores a loudness value when the key names one; keys must already be upper case. The result
// tells whether the key was recognised, not whether the value was usable, so a gain key with
// unreadable text still returns true.
bool applyGainKey (TrackTags& tags, const juce::String& key, const juce::String& value)
{
    if (key == "REPLAYGAIN_TRACK_GAIN")
        setGain (tags.trackGain, parseGain (value, -100.0, 100.0));
    else if (key == "REPLAYGAIN_ALBUM_GAIN")
        setGain (tags.albumGain, parseGain (value, -100.0, 100.0));
    else if (key == "REPLAYGAIN_TRACK_PEAK")
        setGain (tags.trackPeak, parseGain (value, 0.0, 100.0));
    else if (key == "REPLAYGAIN_ALBUM_PEAK")
        setGain (tags.albumPeak, parseGain (value, 0.0, 100.0));
    else if (key == "R128_TRACK_GAIN")
        setGain (tags.r128TrackGain, parseR128Gain (value));
    else if (key == "R128_ALBUM_GAIN")
        setGain (tags.r128AlbumGain, parseR128Gain (value));
    else
        return false;
    return true;
}

// Keeps a value under its trimmed, upper-case key. The first value for a key stays, and an empty
// key is ignored.
void addExtra (TrackTags& tags, const juce::String& key, const juce::String& value)
{
    const auto k = key.trim().toUpperCase();
    if (k.isEmpty() || value.length() > maxExtraValueLength || tags.extra.containsKey (k))
        return;
    tags.extra.set (k, value);
}

// Maps one key and value to a field, or to the extras when no field fits. The comparisons are
// exact, so the key has to arrive in upper case for a field to be found.
void applyKey (TrackTags& tags, const juce::String& key, const juce::String& value)
{
    // Gain keys come first and are also kept as text, even when their value could not be parsed.
    if (applyGainKey (tags, key, value))
    {
        addExtra (tags, key, cleanText (value));
        return;
    }

    // Repeated keys are treated in two ways. Artist, genre and composer append, so two ARTIST
    // entries "A" and "B" become "A; B"; the other text fields keep the first value.
    if (key == "TITLE")
        setIfEmpty (tags.title, value);
    else if (key == "ARTIST")
        appendValue (tags.artist, value);
    else if (key == "ALBUM")
        setIfEmpty (tags.album, value);
    else if (key == "ALBUMARTIST" || key == "ALBUM ARTIST" || key == "ALBUM_ARTIST")
        setIfEmpty (tags.albumArtist, value);
    else if (key == "GENRE")
        appendValue (tags.genre, value);
    else if (key == "DATE" || key == "YEAR")
        setIfEmpty (tags.year, value);
    else if (key == "COMMENT" || key == "DESCRIPTION")
        setIfEmpty (tags.comment, value);
    else if (key == "COMPOSER")
        appendValue (tags.composer, value);
    else if (key == "TRACKNUMBER" || key == "TRACK")
        parseNumberPair (value, tags.trackNumber, tags.trackTotal);
    else if (key == "TRACKTOTAL" || key == "TOTALTRACKS")
    {
        // A total given under its own key doesn't override one that already came from a pair such
        // as "3/12".
        if (tags.trackTotal == 0)
            tags.trackTotal = parseLeadingNumber (value);
    }
    else if (key == "DISCNUMBER" || key == "DISC")
        parseNumberPair (value, tags.discNumber, tags.discTotal);
    else if (key == "DISCTOTAL" || key == "TOTALDISCS")
    {
        if (tags.discTotal == 0)
            tags.discTotal = parseLeadingNumber (value);
    }
    else
        addExtra (tags, key, cleanText (value));
}

// Tells the image type by its leading bytes, each test guarded by the length it needs. An empty
// result means not recognised, which acceptCover treats as "use the declared type".
juce::String sniffImageMime (const uint8_t* b, size_t n)
{
    if (b == nullptr)
        return {};
    if (n >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF)
        return "image/jpeg";
    static const uint8_t png[] = { 0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A };
    if (n >= 8 && std::memcmp (b, png, 8) == 0)
        return "image/png";
    if (n >= 6 && (std::memcmp (b, "GIF87a", 6) == 0 || std::memcmp (b, "GIF89a", 6) == 0))
        return "image/gif";
    if (n >= 2 && b[0] == 'B' && b[1] == 'M')
        return "image/bmp";
    // RIFF is a general container, so the form name at offset 8 has to match too; bytes 4 to 7 are
    // the size and are skipped.
    if (n >= 12 && std::memcmp (b, "RIFF", 4) == 0 && std::memcmp (b + 8, "WEBP", 4) == 0)
        return "image/webp";
    return {};
}

// Decides whether a picture becomes the cover. The first usable one is taken, and after that only
// a front cover may replace one that isn't. coverIsFront belongs to the caller, who has to pass
// the same variable for all pictures of a file.
void acceptCover (TrackTags& tags, bool& coverIsFront, const uint8_t* bytes, size_t size, const juce::String& mime,
                  bool isFront)
{
    if (bytes == nullptr || size == 0 || size > (size_t) blockLimit)
        return;
    // an ID3 picture given as a link to a file, not the picture itself
    if (mime == "-->")
        return;
    const bool noCoverYet = tags.cover.isEmpty();
    // With a back cover stored, a front cover passes and another back cover is refused. With a
    // front cover stored, both are refused.
    if (! noCoverYet && ! (! coverIsFront && isFront))
        return;

    // Brings short and variant names into the usual form. This matters only when the bytes below
    // are not recognised and the declared type is what gets stored.
    auto type = mime.trim().toLowerCase();
    if (type == "image/jpg" || type == "jpg" || type == "jpeg")
        type = "image/jpeg";
    else if (type == "png")
        type = "image/png";

    const auto sniffed = sniffImageMime (bytes, size);
    // The bytes outrank the declared type, so a PNG labelled "image/jpeg" is stored as
    // "image/png". Unrecognised bytes are kept only if they were at least declared as an image.
    if (sniffed.isNotEmpty())
        type = sniffed;
    else if (! type.startsWith ("image/"))
        return;

    // Bytes, type and flag change together, after all the checks, so a refused picture leaves the
    // earlier cover as it was.
    tags.cover.replaceAll (bytes, size);
    tags.coverMime = type;
    coverIsFront = isFront;
}

// Fills the gaps in one record from another without changing a value already there. Fields are
// treated one by one, so the result may mix both sources. A field added to TrackTags has to be
// added to the matching list here to be merged.
void mergeMissing (TrackTags& into, const TrackTags& from)
{
    for (auto [to, source] :
         { std::pair { &into.title, &from.title }, std::pair { &into.artist, &from.artist },
           std::pair { &into.album, &from.album }, std::pair { &into.albumArtist, &from.albumArtist },
           std::pair { &into.genre, &from.genre }, std::pair { &into.year, &from.year },
           std::pair { &into.comment, &from.comment }, std::pair { &into.composer, &from.composer } })
        if (to->isEmpty())
            *to = *source;

    // Here 0 means unknown. Number and total are independent, so a number from one record can meet
    // a total from the other.
    for (auto [to, source] :
         { std::pair { &into.trackNumber, &from.trackNumber }, std::pair { &into.trackTotal, &from.trackTotal },
           std::pair { &into.discNumber, &from.discNumber }, std::pair { &into.discTotal, &from.discTotal } })
        if (*to == 0)
            *to = *source;

    for (auto [to, source] :
         { std::pair { &into.trackGain, &from.trackGain }, std::pair { &into.albumGain, &from.albumGain },
           std::pair { &into.trackPeak, &from.trackPeak }, std::pair { &into.albumPeak, &from.albumPeak },
           std::pair { &into.r128TrackGain, &from.r128TrackGain },
           std::pair { &into.r128AlbumGain, &from.r128AlbumGain } })
        if (! to->has_value())
            *to = *source;

    // The picture and its type are copied as a pair, since a type from the other record might not
    // describe these bytes.
    if (into.cover.isEmpty() && ! from.cover.isEmpty())
    {
        into.cover = from.cover;
        into.coverMime = from.coverMime;
    }

    // Keys and values are parallel lists: entry i of one belongs to entry i of the other.
    const auto& keys = from.extra.getAllKeys();
    const auto& values = from.extra.getAllValues();
    for (int i = 0; i < keys.size(); ++i)
        if (! into.extra.containsKey (keys[i]))
            into.extra.set (keys[i], values[i]);
}

// The index counts from 0, and a number outside the table gives an empty string. Formats that
// count from 1 must subtract 1 first.
juce::String genreName (int index)
{
    if (index < 0 || index >= (int) genreNames.size())
        return {};
    return genreNames[(size_t) index];
}

// Decodes UTF-16 up to the first zero unit or the end of the bytes. bigEndian goes in as the order
// to assume and comes back changed if a byte order mark says otherwise, so a caller can carry the
// detected order to a following text.
juce::String decodeUtf16 (const uint8_t* bytes, size_t size, bool& bigEndian)
{
    if (bytes == nullptr)
        return {};
    size_t pos = 0;
    if (size >= 2)
    {
        if (bytes[0] == 0xFF && bytes[1] == 0xFE)
        {
            bigEndian = false;
            // The mark itself is skipped, so it doesn't end up in the text as an invisible
            // character.
            pos = 2;
        }
        else if (bytes[0] == 0xFE && bytes[1] == 0xFF)
        {
            bigEndian = true;
            pos = 2;
        }
    }

    const auto unitAt = [&] (size_t p) -> uint32_t {
        return bigEndian ? ((uint32_t) bytes[p] << 8) | bytes[p + 1] : ((uint32_t) bytes[p + 1] << 8) | bytes[p];
    };

    std::string out;
    out.reserve ((size - pos) / 2);
    // Asks for a whole unit each time, so a single byte left at the end is ignored.
    while (pos + 2 <= size)
    {
        const uint32_t unit = unitAt (pos);
        pos += 2;
        if (unit == 0)
            break;
        if (unit >= 0xD800 && unit <= 0xDBFF && pos + 2 <= size)
        {
            const uint32_t low = unitAt (pos);
            // The second unit is consumed only if it completes the pair; otherwise it is decoded
            // on its own in the next round.
            if (low >= 0xDC00 && low <= 0xDFFF)
            {
                pos += 2;
                // Each half carries 10 bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
                appendUtf8 (out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                continue;
            }
        }
        // A surrogate without its partner is no character and has no valid UTF-8 form, so the
        // replacement character U+FFFD takes its place.
        appendUtf8 (out, unit >= 0xD800 && unit <= 0xDFFF ? 0xFFFDu : unit);
    }
    return fromUtf8 (out);
}

// Every Latin-1 byte equals its Unicode code point, so this decoding can't fail. Text ends at the
// first zero byte.
juce::String decodeLatin1 (const uint8_t* bytes, size_t size)
{
    const size_t n = lengthToZero (bytes, size);
    std::string out;
    out.reserve (n);
    for (size_t i = 0; i < n; ++i)
        appendUtf8 (out, bytes[i]);
    return fromUtf8 (out);
}

// For fields whose encoding isn't stated reliably. Valid UTF-8 is taken as such; Latin-1 text with
// accented letters rarely happens to be valid UTF-8, so failing that check is a good sign of the
// older encoding.
juce::String decodeUtf8OrLatin1 (const uint8_t* bytes, size_t size)
{
    const size_t n = lengthToZero (bytes, size);
    if (n == 0)
        return {};
    // The length is compared with the int range first, because both calls take it as an int.
    if (n <= (size_t) std::numeric_limits<int>::max() && isValidUtf8 ((const char*) bytes, (int) n))
        return juce::String::fromUTF8 ((const char*) bytes, (int) n);
    return decodeLatin1 (bytes, n);
}

// Trims white space at both ends; line breaks inside the text stay.
juce::String cleanText (const juce::String& text)
{
    return text.trim();
}

} // namespace tavelin::core
