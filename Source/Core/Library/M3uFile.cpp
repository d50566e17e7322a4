#include "Source/Core/Library/M3uFile.h"

#include "Source/Core/Files/DataFile.h"
#include "Source/Core/Files/LongPath.h"
#include "Source/Core/Lyrics/SyncedLyrics.h"

#include <cmath>
#include <cstring>

namespace tavelin::core
{

namespace
{
/** The extension as the name tests see it: from the last dot of the file name on, lower-cased. */
juce::String extensionOf (const juce::File& file)
{
    const auto name = file.getFileName();
    const int dot = name.lastIndexOfChar ('.');
    return dot < 0 ? juce::String() : name.substring (dot).toLowerCase();
}

bool hasLineBreak (const juce::String& text)
{
    return text.containsChar ('\n') || text.containsChar ('\r');
}

/** True when the reader takes this text back as the same relative path: a first "#" would make it a comment, a
    colon a link, a backslash a Windows separator, and outer blanks are trimmed away. */
bool readsBackAsRelative (const juce::String& path)
{
    return path.isNotEmpty() && ! path.startsWithChar ('#') && ! path.containsChar (':') && ! path.containsChar ('\\')
        && ! hasLineBreak (path) && path.trim() == path;
}

bool readsBackAsAbsolute (const juce::String& path)
{
    return path.startsWithChar ('/') && ! hasLineBreak (path) && path.trim() == path;
}

juce::String pathLine (const juce::File& track, const juce::File& folder)
{
    const auto plain = withoutLongPathPrefix (track);
    if (plain.isAChildOf (folder))
    {
        const auto relative = plain.getRelativePathFrom (folder);
        if (readsBackAsRelative (relative))
            return relative;
    }
    const auto full = plain.getFullPathName();
    return readsBackAsAbsolute (full) ? full : fileLink (full);
}

juce::String lengthText (double seconds)
{
    // a length beyond a million hours is no real track; writing it as unknown keeps the rounding in range
    constexpr double longestLength = 3.6e9;
    if (! (seconds > 0.0) || ! (seconds < longestLength))
        return "-1";
    return juce::String ((juce::int64) std::round (seconds));
}

juce::String labelOf (const M3uEntry& entry)
{
    const auto label = entry.artist.isNotEmpty() ? entry.artist + " - " + entry.title : entry.title;
    return label.replaceCharacter ('\r', ' ').replaceCharacter ('\n', ' ');
}

/** UTF-16 after its byte-order mark, with surrogate pairs joined; a lone surrogate or a trailing odd byte
    becomes U+FFFD. */
juce::String decodeUtf16 (const uint8_t* bytes, size_t size)
{
    const bool bigEndian = bytes[0] == 0xFE;
    auto unitAt = [&] (size_t i) -> uint32_t {
        const uint32_t a = bytes[i], b = bytes[i + 1];
        return bigEndian ? (a << 8) | b : (b << 8) | a;
    };

    std::vector<juce::juce_wchar> chars;
    chars.reserve (size / 2 + 1);
    // a line with a zero unit is left out; the lines after it are read
    size_t lineStart = 0;
    bool zeroInLine = false;
    const auto endLine = [&] {
        if (zeroInLine)
            chars.resize (lineStart);
        zeroInLine = false;
        lineStart = chars.size();
    };
    size_t i = 2;
    for (; i + 1 < size; i += 2)
    {
        const auto unit = unitAt (i);
        if (unit == 0)
        {
            zeroInLine = true;
            continue;
        }
        if (unit == '\n' || unit == '\r')
        {
            endLine();
            chars.push_back ((juce::juce_wchar) unit);
            lineStart = chars.size();
            continue;
        }
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < size)
        {
            const auto low = unitAt (i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF)
            {
                chars.push_back ((juce::juce_wchar) (0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00)));
                i += 2;
                continue;
            }
        }
        chars.push_back (unit >= 0xD800 && unit <= 0xDFFF ? (juce::juce_wchar) 0xFFFD : (juce::juce_wchar) unit);
    }
    if (i + 1 == size)
        chars.push_back (0xFFFD);
    endLine();
    chars.push_back (0);
    return juce::String (juce::CharPointer_UTF32 (reinterpret_cast<juce::CharPointer_UTF32::CharType*> (chars.data())));
}

juce::String decodePlaylistText (const juce::MemoryBlock& block)
{
    const auto* bytes = static_cast<const uint8_t*> (block.getData());
    auto size = block.getSize();
    if (size >= 2 && ((bytes[0] == 0xFE && bytes[1] == 0xFF) || (bytes[0] == 0xFF && bytes[1] == 0xFE)))
        return decodeUtf16 (bytes, size);
    if (size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
    {
        bytes += 3;
        size -= 3;
    }
    // a zero byte would end the text there: the line that holds one is left out, the lines after it are read
    std::vector<uint8_t> kept;
    if (std::memchr (bytes, 0, size) != nullptr)
    {
        kept.reserve (size);
        for (size_t start = 0; start < size;)
        {
            size_t end = start;
            while (end < size && bytes[end] != '\n' && bytes[end] != '\r')
                ++end;
            if (std::memchr (bytes + start, 0, end - start) == nullptr)
                kept.insert (kept.end(), bytes + start, bytes + end);
            if (end < size)
                kept.push_back (bytes[end++]);
            start = end;
        }
        bytes = kept.data();
        size = kept.size();
    }
    // the lyrics decoder holds the program's Windows-1252 table; any code but "ru" selects it
    return decodeLyricsText (bytes, size, "en");
}

/** Lexical "." and ".." steps over a "/" separated path below a base; ".." never climbs above the root. */
juce::File resolveSteps (const juce::String& base, const juce::String& path)
{
    juce::StringArray parts;
    parts.addTokens (base, "/", "");
    parts.addTokens (path, "/", "");
    juce::StringArray kept;
    for (const auto& part : parts)
    {
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..")
        {
            if (! kept.isEmpty())
                kept.remove (kept.size() - 1);
            continue;
        }
        kept.add (part);
    }
    return juce::File ("/" + kept.joinIntoString ("/"));
}

bool isDrivePath (const juce::String& line)
{
    return line.length() >= 2 && juce::CharacterFunctions::isLetter (line[0]) && line[0] < 128 && line[1] == ':'
        && (line.length() == 2 || line[2] == '\\' || line[2] == '/');
}

int hexValue (juce::juce_wchar c)
{
    if (c >= '0' && c <= '9')
        return (int) (c - '0');
    if (c >= 'a' && c <= 'f')
        return (int) (c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return (int) (c - 'A' + 10);
    return -1;
}

/** The local file of a "file://" link, or an empty file when it names a drive, another host or nothing. */
juce::File fileOfLink (const juce::String& line)
{
    auto rest = line.substring (7);
    // the query and the fragment are no part of the path; a literal "#" or "?" in a name is escaped
    rest = rest.upToFirstOccurrenceOf ("?", false, false).upToFirstOccurrenceOf ("#", false, false);
    if (rest.startsWithIgnoreCase ("localhost/"))
        rest = rest.substring (9);
    if (! rest.startsWithChar ('/'))
        return {}; // another host: a network share of some other system

    // escapes are ASCII, so the bytes can be decoded in place of characters
    std::string bytes;
    for (const char* p = rest.toRawUTF8(); *p != 0; ++p)
    {
        if (*p == '%' && hexValue ((juce::juce_wchar) p[1]) >= 0 && hexValue ((juce::juce_wchar) p[2]) >= 0)
        {
            bytes += (char) (hexValue ((juce::juce_wchar) p[1]) * 16 + hexValue ((juce::juce_wchar) p[2]));
            p += 2;
        }
        else
            bytes += *p;
    }
    // escaped bytes are UTF-8 by the standard; old writers escaped Windows-1252 bytes
    const auto decoded = decodeLyricsText (bytes.data(), bytes.size(), "en");
    const auto path = decoded.substring (1);
    if (isDrivePath (path))
        return {}; // file:///C:/... names a Windows drive
    return resolveSteps ("/", decoded);
}

std::vector<M3uEntry> parseM3uText (const juce::String& text, const juce::File& folder)
{
    std::vector<M3uEntry> entries;
    M3uEntry pending;
    auto clearPending = [&pending] {
        pending.title = {};
        pending.artist = {};
        pending.seconds = -1.0;
    };

    auto takeLine = [&] (const juce::String& line) {
        if (line.startsWithChar ('#'))
        {
            if (! line.startsWithIgnoreCase ("#EXTINF:"))
                return; // other comments keep the pending values for the next path
            const auto s = line.substring (8);
            const int comma = s.indexOfChar (',');
            const auto length = (comma < 0 ? s : s.substring (0, comma)).trim().getDoubleValue();
            clearPending();
            pending.seconds = length > 0.0 && std::isfinite (length) ? length : -1.0;
            if (comma >= 0)
            {
                const auto label = s.substring (comma + 1).trim();
                const int dash = label.indexOf (" - ");
                if (dash > 0)
                {
                    pending.artist = label.substring (0, dash).trim();
                    pending.title = label.substring (dash + 3).trim();
                }
                else
                    pending.title = label;
            }
            return;
        }

        juce::File path;
        if (line.startsWithIgnoreCase ("file://"))
            path = fileOfLink (line);
        else if (isDrivePath (line) || line.startsWithChar ('\\'))
            path = juce::File(); // a Windows drive or share names no file here
        else if (line.startsWithChar ('/'))
            path = resolveSteps ("/", line);
        else if (line.indexOfChar (':') >= 2)
            path = juce::File(); // a web link
        else
            path = resolveSteps (folder.getFullPathName(), line.replaceCharacter ('\\', '/'));

        if (path != juce::File())
        {
            pending.path = path;
            entries.push_back (pending);
        }
        clearPending();
    };

    // lines end at CR LF, LF or CR; blank lines are skipped without making a string of them, so a file of
    // nothing but line ends reads quickly
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        auto start = p;
        while (! p.isEmpty() && *p != '\n' && *p != '\r')
            ++p;
        const auto end = p;
        if (*p == '\r')
        {
            ++p;
            if (*p == '\n')
                ++p;
        }
        else if (*p == '\n')
            ++p;
        while (start != end && start.isWhitespace())
            ++start;
        if (start != end)
            takeLine (juce::String (start, end).trimEnd());
    }
    return entries;
}
} // namespace

juce::String fileLink (const juce::String& path)
{
    static const char* hex = "0123456789ABCDEF";
    juce::String link ("file://");
    for (auto* p = path.toRawUTF8(); *p != 0; ++p)
    {
        const auto b = (unsigned char) *p;
        if (juce::CharacterFunctions::isLetterOrDigit ((char) b) && b < 128)
            link += (char) b;
        else if (b == '/' || b == '-' || b == '.' || b == '_' || b == '~')
            link += (char) b;
        else
        {
            const char escaped[] = { '%', hex[b >> 4], hex[b & 15], 0 };
            link += escaped;
        }
    }
    return link;
}

bool writeM3u (const juce::File& file, const std::vector<M3uEntry>& entries)
{
    const auto target = withoutLongPathPrefix (file);
    const auto folder = target.getParentDirectory();

    // line by line into a byte stream: appending to one long String measures it on every append, which made a
    // 10,000-entry queue take a fifth of a second
    juce::MemoryOutputStream out ((size_t) entries.size() * 96 + 16);
    out << "#EXTM3U\n";
    for (const auto& entry : entries)
    {
        juce::String lines;
        lines << "#EXTINF:" << lengthText (entry.seconds) << "," << labelOf (entry) << "\n"
              << pathLine (entry.path, folder) << "\n";
        out << lines.removeCharacters ("\r");
    }

    // the atomic writer creates the folder when it is missing
    return writeDataFileAtomically (target, out.getData(), out.getDataSize());
}

std::vector<M3uEntry> readM3u (const juce::File& file)
{
    const auto source = withLongPathPrefix (file);
    if (source.getFullPathName().isEmpty() || ! isExistingFile (source) || source.getSize() > m3uFileLimit)
        return {};

    // a pipe named like a playlist does not open; the size may change between the check and the read
    juce::MemoryBlock bytes;
    if (readRegularFile (source, m3uFileLimit, bytes) != RegularFileRead::ok)
        return {};

    return parseM3uText (decodePlaylistText (bytes), withoutLongPathPrefix (file).getParentDirectory());
}

juce::Array<juce::File> readM3uFiles (const juce::File& file)
{
    juce::Array<juce::File> files;
    for (const auto& entry : readM3u (file))
        files.add (entry.path);
    return files;
}

const juce::StringArray& audioExtensions()
{
    // built once; the library scanner asks from its own threads
    static const juce::StringArray extensions { ".wav", ".wave", ".aif",  ".aiff", ".aifc", ".flac",
                                                ".ogg", ".oga",  ".opus", ".mp3",  ".m4a",  ".m4b",
                                                ".mp4", ".aac",  ".alac", ".wma",  ".asf" };
    return extensions;
}

bool isAudioFile (const juce::File& file)
{
    const auto extension = extensionOf (file);
    return extension.length() > 1 && audioExtensions().contains (extension);
}

bool isPlaylistFile (const juce::File& file)
{
    const auto extension = extensionOf (file);
    return extension == ".m3u" || extension == ".m3u8";
}

} // namespace tavelin::core
