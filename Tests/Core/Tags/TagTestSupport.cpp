/*
 * Builds tagged audio files in memory and turns records into text for comparing. Small encoders
 * give numbers and text as bytes, the tag, frame, block and chunk builders wrap a payload in its
 * header, and concat() joins the parts. Sizes and the Ogg checksum are calculated from the parts
 * passed in, so a file is built from the inside out. The result goes to the reader through
 * readMemory() or to disk through craftedFile(), and fieldOf() then looks up values by name.
 */
#include "TagTestSupport.h"

#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace tavelin::test
{

Bytes bytesOf (const std::string& text)
{
    return Bytes (text.begin(), text.end());
}

Bytes concat (std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& p : parts)
        out.insert (out.end(), p.begin(), p.end());
    return out;
}

Bytes be32 (uint32_t v)
{
    return { (uint8_t) (v >> 24), (uint8_t) (v >> 16), (uint8_t) (v >> 8), (uint8_t) v };
}

Bytes le32 (uint32_t v)
{
    return { (uint8_t) v, (uint8_t) (v >> 8), (uint8_t) (v >> 16), (uint8_t) (v >> 24) };
}

Bytes le64 (uint64_t v)
{
    return concat ({ le32 ((uint32_t) v), le32 ((uint32_t) (v >> 32)) });
}

// Seven bits go in each byte and the top bit stays clear: 200 = 1 x 128 + 72 gives 00 00 01 48.
// Bits above the lowest 28 are lost.
Bytes syncsafe (uint32_t v)
{
    return { (uint8_t) ((v >> 21) & 0x7F), (uint8_t) ((v >> 14) & 0x7F), (uint8_t) ((v >> 7) & 0x7F),
             (uint8_t) (v & 0x7F) };
}

// The size leaves out the ten header bytes. Flags are stored as given and change nothing in the
// body, so a caller that sets 0x80 has to pass the body through withUnsync() first.
Bytes id3Tag (int version, uint8_t flags, const Bytes& body)
{
    return concat ({ bytesOf ("ID3"), { (uint8_t) version, 0, flags }, syncsafe ((uint32_t) body.size()), body });
}

Bytes id3Frame (int version, const char* id, const Bytes& payload, uint8_t formatFlags, bool plainSize)
{
    const auto size = (uint32_t) payload.size();
    const Bytes sizeBytes = version == 4 && ! plainSize ? syncsafe (size) : be32 (size);
    return concat ({ bytesOf (id), sizeBytes, { 0, formatFlags }, payload });
}

Bytes id3Frame22 (const char* id, const Bytes& payload)
{
    const auto size = (uint32_t) payload.size();
    return concat ({ bytesOf (id), { (uint8_t) (size >> 16), (uint8_t) (size >> 8), (uint8_t) size }, payload });
}

// The encoding byte is a label: the text is not converted, so its bytes must already be in that
// encoding.
Bytes id3Text (const std::string& text, uint8_t encoding)
{
    return concat ({ { encoding }, bytesOf (text) });
}

Bytes zlibCompress (const Bytes& data)
{
    juce::MemoryOutputStream out;
    {
        // The inner scope matters: the compressor writes its last bytes when it is destroyed, and
        // the data would be cut short if out were read before that.
        juce::GZIPCompressorOutputStream z (out, 9);
        z.write (data.data(), data.size());
    }
    const auto* p = static_cast<const uint8_t*> (out.getData());
    return Bytes (p, p + out.getDataSize());
}

Bytes tinyPng()
{
    // 1 x 1 grey pixel
    static const uint8_t png[] = { 0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
                                   0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x00, 0x00, 0x00,
                                   0x00, 0x3A, 0x7E, 0x9B, 0x55, 0x00, 0x00, 0x00, 0x0A, 0x49, 0x44, 0x41, 0x54, 0x78,
                                   0x9C, 0x63, 0x68, 0x00, 0x00, 0x00, 0x82, 0x00, 0x81, 0x77, 0xCD, 0x72, 0xB6, 0x00,
                                   0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82 };
    return Bytes (std::begin (png), std::end (png));
}

// Fields are big-endian, while the lengths in Vorbis comments are little-endian. The description
// is empty, and the width and height of 1 are written whatever the data holds.
Bytes flacPicture (uint32_t type, const std::string& mime, const Bytes& data)
{
    return concat ({ be32 (type), be32 ((uint32_t) mime.size()), bytesOf (mime), be32 (0), be32 (1), be32 (1),
                     be32 (24), be32 (0), be32 ((uint32_t) data.size()), data });
}

// Each comment carries its length in bytes: TITLE=x adds 4 + 7 to the 12 bytes of vendor text and
// count. No framing bit follows, which FLAC and Opus do without.
Bytes vorbisComments (std::initializer_list<std::string> comments)
{
    Bytes out = concat ({ le32 (4), bytesOf ("test"), le32 ((uint32_t) comments.size()) });
    for (const auto& c : comments)
        out = concat ({ out, le32 ((uint32_t) c.size()), bytesOf (c) });
    return out;
}

Bytes withUnsync (const Bytes& in)
{
    Bytes out;
    for (size_t i = 0; i < in.size(); ++i)
    {
        out.push_back (in[i]);
        // A reader drops one zero after 0xFF, so an 0xFF already followed by zero needs another.
        // FF E0 becomes FF 00 E0, FF 00 becomes FF 00 00, and a final FF gets a zero so that the
        // bytes after the tag cannot complete a sync.
        if (in[i] == 0xFF && (i + 1 == in.size() || in[i + 1] == 0 || in[i + 1] >= 0xE0))
            out.push_back (0);
    }
    return out;
}

Bytes apeItem (const std::string& key, const Bytes& value, uint32_t flags)
{
    return concat ({ le32 ((uint32_t) value.size()), le32 (flags), bytesOf (key), { 0 }, value });
}

Bytes apeTag (const std::vector<Bytes>& items, uint32_t countOverride, int sizeAdjust)
{
    Bytes body;
    for (const auto& i : items)
        body.insert (body.end(), i.begin(), i.end());
    // Counts the items and this 32-byte footer: Title with the value Ape takes 17 bytes, so the
    // field holds 49. sizeAdjust may be negative, hence the signed sum.
    const auto size = (uint32_t) ((int) body.size() + 32 + sizeAdjust);
    const auto count = countOverride != 0 ? countOverride : (uint32_t) items.size();
    return concat ({ body, bytesOf ("APETAGEX"), le32 (2000), le32 (size), le32 (count), le32 (0), Bytes (8, 0) });
}

Bytes id3v1 (const std::string& title, const std::string& comment, int track, int genre, const std::string& year)
{
    const auto field = [] (const std::string& s, size_t n) {
        Bytes b = bytesOf (s.substr (0, n));
        b.resize (n, 0);
        return b;
    };
    Bytes tag = concat ({ bytesOf ("TAG"), field (title, 30), field ("V1 Artist", 30), field ("V1 Album", 30),
                          field (year, 4), field (comment, 30) });
    // The tag has 127 bytes here and the genre makes 128. A track takes over the last two comment
    // bytes, a zero at 125 and the number at 126; a negative track leaves the comment its full 30.
    if (track >= 0)
    {
        tag[3 + 90 + 4 + 28] = 0;
        tag[3 + 90 + 4 + 29] = (uint8_t) track;
    }
    tag.push_back ((uint8_t) genre);
    return tag;
}

Bytes appendedId3 (const Bytes& body)
{
    // 0x10 announces a footer. The size counts neither header nor footer, and the footer repeats
    // the header with 3DI so that the tag can be found from its end.
    const auto header = concat ({ bytesOf ("ID3"), { 4, 0, 0x10 }, syncsafe ((uint32_t) body.size()) });
    auto footer = header;
    footer[0] = '3';
    footer[1] = 'D';
    footer[2] = 'I';
    return concat ({ header, body, footer });
}

// The top bit of the first byte marks the last block, so a last picture block, type 6, starts with
// 0x86. The length has 24 bits.
Bytes flacBlock (int type, const Bytes& data, bool last)
{
    const auto n = (uint32_t) data.size();
    return concat (
        { { (uint8_t) ((last ? 0x80 : 0) | type), (uint8_t) (n >> 16), (uint8_t) (n >> 8), (uint8_t) n }, data });
}

Bytes streamInfo()
{
    return flacBlock (0, Bytes (34, 0));
}

// The caller has to mark its final block as last, because a reader would otherwise take the 0xAA
// bytes for another block header.
Bytes flacFile (std::initializer_list<Bytes> blocks)
{
    Bytes out = concat ({ bytesOf ("fLaC"), streamInfo() });
    for (const auto& b : blocks)
        out.insert (out.end(), b.begin(), b.end());
    return concat ({ out, Bytes (100, 0xAA) }); // frames
}

Bytes opusHead()
{
    return concat ({ bytesOf ("OpusHead"), { 1, 2, 0x38, 1, 0x80, 0xBB, 0, 0, 0, 0, 0 } });
}

Bytes opusTags (std::initializer_list<std::string> comments)
{
    return concat ({ bytesOf ("OpusTags"), vorbisComments (comments) });
}

Bytes oggFlacHead (uint16_t headers)
{
    return concat ({ { 0x7F },
                     bytesOf ("FLAC"),
                     { 1, 0, (uint8_t) (headers >> 8), (uint8_t) headers },
                     bytesOf ("fLaC"),
                     streamInfo() });
}

Bytes metadataPacket (uint8_t type, const Bytes& data)
{
    const auto n = (uint32_t) data.size();
    return concat ({ { type, (uint8_t) (n >> 16), (uint8_t) (n >> 8), (uint8_t) n }, data });
}

namespace
{
// Ogg runs this CRC from the top bit down, starting at 0 and without a final inversion, so the
// usual zip CRC-32 gives other values. The page must have zeros in its checksum field.
uint32_t oggCrc (const Bytes& page)
{
    uint32_t crc = 0;
    for (uint8_t b : page)
    {
        crc ^= (uint32_t) b << 24;
        for (int i = 0; i < 8; ++i)
            crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}
} // namespace

// maxSegments must lie between 1 and 255: it is the step of the page loop, and the count has one
// byte in the header.
Bytes oggPages (uint32_t serial, const std::vector<Bytes>& packets, int maxSegments)
{
    // lay every packet out as lacing values, then cut the run into pages
    std::vector<std::pair<uint8_t, size_t>> segments; // lacing value, offset into its packet
    std::vector<const Bytes*> owner;
    for (const auto& p : packets)
    {
        size_t at = 0;
        for (;;)
        {
            const size_t n = std::min<size_t> (255, p.size() - at);
            segments.push_back ({ (uint8_t) n, at });
            owner.push_back (&p);
            at += n;
            // A value under 255 ends a packet: 590 bytes give 255, 255, 80, while 510 give 255,
            // 255, 0. An empty packet still gets one 0.
            if (n < 255)
                break;
        }
    }

    Bytes out;
    uint32_t sequence = 0;
    bool continued = false;
    for (size_t first = 0; first < segments.size(); first += (size_t) maxSegments)
    {
        const size_t last = std::min (segments.size(), first + (size_t) maxSegments);
        // Flag 1 says that the page goes on with a packet from the one before, flag 2 marks the
        // first page. Braced lists are evaluated from left to right, so the flags see sequence
        // before it is raised.
        Bytes page = concat ({ bytesOf ("OggS"),
                               { 0, (uint8_t) ((continued ? 1 : 0) | (sequence == 0 ? 2 : 0)) },
                               le64 (0),
                               le32 (serial),
                               le32 (sequence++),
                               le32 (0),
                               { (uint8_t) (last - first) } });
        for (size_t i = first; i < last; ++i)
            page.push_back (segments[i].first);
        for (size_t i = first; i < last; ++i)
            page.insert (page.end(), owner[i]->begin() + (std::ptrdiff_t) segments[i].second,
                         owner[i]->begin() + (std::ptrdiff_t) (segments[i].second + segments[i].first));
        continued = segments[last - 1].first == 255;
        // Has to come last, once the lacing values and bodies are in. The sum is taken with zeros
        // at offset 22 and then written over them.
        const auto crc = le32 (oggCrc (page));
        std::memcpy (page.data() + 22, crc.data(), 4);
        out.insert (out.end(), page.begin(), page.end());
    }
    return out;
}

std::vector<Bytes> splitOggPages (const Bytes& ogg)
{
    std::vector<Bytes> pages;
    size_t pos = 0;
    while (pos + 27 <= ogg.size() && std::memcmp (ogg.data() + pos, "OggS", 4) == 0)
    {
        const size_t segments = ogg[pos + 26];
        size_t body = 0;
        for (size_t i = 0; i < segments; ++i)
            body += ogg[pos + 27 + i];
        const size_t end = std::min (ogg.size(), pos + 27 + segments + body);
        pages.emplace_back (ogg.begin() + (std::ptrdiff_t) pos, ogg.begin() + (std::ptrdiff_t) end);
        pos = end;
    }
    return pages;
}

Bytes chunkLE (const char* id, const Bytes& data)
{
    Bytes out = concat ({ bytesOf (id), le32 ((uint32_t) data.size()), data });
    if (data.size() % 2 != 0)
        out.push_back (0);
    return out;
}

Bytes chunkBE (const char* id, const Bytes& data)
{
    Bytes out = concat ({ bytesOf (id), be32 ((uint32_t) data.size()), data });
    if (data.size() % 2 != 0)
        out.push_back (0);
    return out;
}

core::TrackTags readMemory (const Bytes& bytes)
{
    core::TrackTags tags;
    EXPECT_TRUE (core::readTagsFromMemory (bytes.data(), bytes.size(), tags));
    return tags;
}

juce::File craftedFile (const juce::String& name, const Bytes& bytes)
{
    const auto folder = juce::File (TAVELIN_FIXTURE_DIR).getChildFile ("tags");
    folder.createDirectory();
    const auto file = folder.getChildFile (name);
    // A file of the right size counts as current and its content is not compared, so bytes changed
    // at the same length show up once the old file is deleted.
    if (file.getSize() == (int64_t) bytes.size())
        return file;
    // written beside the target and renamed, so a test in another process never sees half a file
    const auto temp = folder.getChildFile (name + ".part" + juce::String (juce::Random::getSystemRandom().nextInt64()));
    EXPECT_TRUE (writeBytes (temp, bytes));
    EXPECT_TRUE (temp.moveFileTo (file));
    return file;
}

juce::File toolFixture (const juce::String& kind, const juce::String& extension)
{
    // Debian's python3 carries mutagen; a python3 earlier on the PATH may not
    return fixture ("tags/" + kind + "." + extension,
                    { "/usr/bin/python3", "{src}/Tests/Core/Tags/make_tag_fixture.py", kind.toRawUTF8(), "{out}" });
}

juce::String fieldOf (const core::TrackTags& t, const juce::String& name)
{
    // An absent gain gives empty text and a gain of zero gives 0.00, so the two can be told apart.
    const auto gain = [] (const std::optional<float>& g) {
        return g.has_value() ? juce::String (*g, 2) : juce::String();
    };

    if (name == "title")
        return t.title;
    if (name == "artist")
        return t.artist;
    if (name == "album")
        return t.album;
    if (name == "albumArtist")
        return t.albumArtist;
    if (name == "genre")
        return t.genre;
    if (name == "year")
        return t.year;
    if (name == "comment")
        return t.comment;
    if (name == "composer")
        return t.composer;
    if (name == "trackNumber")
        return juce::String (t.trackNumber);
    if (name == "trackTotal")
        return juce::String (t.trackTotal);
    if (name == "discNumber")
        return juce::String (t.discNumber);
    if (name == "discTotal")
        return juce::String (t.discTotal);
    if (name == "trackGain")
        return gain (t.trackGain);
    if (name == "albumGain")
        return gain (t.albumGain);
    if (name == "trackPeak")
        return gain (t.trackPeak);
    if (name == "albumPeak")
        return gain (t.albumPeak);
    if (name == "r128TrackGain")
        return gain (t.r128TrackGain);
    if (name == "r128AlbumGain")
        return gain (t.r128AlbumGain);
    if (name == "coverMime")
        return t.coverMime;
    if (name == "coverSize")
        return juce::String ((int64_t) t.cover.getSize());
    if (name.startsWith ("extra:"))
    {
        const auto key = name.fromFirstOccurrenceOf (":", false, false);
        return t.extra.containsKey (key) ? t.extra[key] : juce::String ("<absent>");
    }
    // A misspelled name fails the test instead of comparing as empty text.
    ADD_FAILURE() << "no field " << name;
    return {};
}

juce::String describe (const core::TrackTags& t)
{
    juce::String out;
    // A field added to the record has to be added here and in fieldOf(), or comparisons through
    // describe() miss it.
    for (const char* f :
         { "title",     "artist",      "album",         "albumArtist",   "genre",     "year",      "comment",
           "composer",  "trackNumber", "trackTotal",    "discNumber",    "discTotal", "trackGain", "albumGain",
           "trackPeak", "albumPeak",   "r128TrackGain", "r128AlbumGain", "coverMime", "coverSize" })
        out << f << "=" << fieldOf (t, f) << "\n";
    uint64_t hash = 14695981039346656037ull; // FNV-1a over the cover bytes
    // Without the cast, bytes above 0x7F could be widened with their sign and change the upper
    // bits of the hash.
    for (size_t i = 0; i < t.cover.getSize(); ++i)
        hash = (hash ^ (uint8_t) t.cover[i]) * 1099511628211ull;
    out << "coverHash=" << juce::String::toHexString ((juce::int64) hash) << "\n";
    // Pairs are listed in the order they were stored, so records with the same pairs in another
    // order differ.
    for (int i = 0; i < t.extra.size(); ++i)
        out << "extra " << t.extra.getAllKeys()[i] << "=" << t.extra.getAllValues()[i] << "\n";
    return out;
}

void expectFields (const core::TrackTags& tags, const Expected& expected)
{
    for (const auto& [name, value] : expected)
        EXPECT_EQ (fieldOf (tags, juce::String::fromUTF8 (name.c_str())), juce::String::fromUTF8 (value.c_str()))
            << "field " << name;
}

} // namespace tavelin::test
