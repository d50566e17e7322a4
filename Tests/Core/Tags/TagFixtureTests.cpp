/*
 * Runs the tag reader over complete audio files and checks the record that comes out. Some inputs
 * are written by a script and paired with the fields they must give, others are put together byte
 * by byte, and allFixtures() gathers both sets. The tests compare fields with expected text,
 * compare the file path with the memory path through describe(), try refused and empty input, and
 * feed cut and altered copies through readExact(). No test depends on another having run first.
 */
#include "Source/Core/Tags/TrackTags.h"
#include "TagTestSupport.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace tavelin::core;
using namespace tavelin::test;

namespace
{
struct ToolCase
{
    const char* kind;
    const char* extension;
    // Fields left out of this list are not checked, so a record may hold more than a case says.
    Expected expected;
};

const std::vector<ToolCase>& toolCases()
{
    // The cases fix how several tags in one file are combined: mp3-all takes its title, album and
    // comment from three different tags, so a record has to be filled gap by gap. A track total of
    // 0 stands for one that was not given.
    static const std::vector<ToolCase> cases {
        { "mp3-all",
          "mp3",
          { { "title", "ID3 Title" },
            { "artist", "A; B" },
            { "trackNumber", "3" },
            { "trackTotal", "12" },
            { "album", "APE Album" },
            { "composer", "APE Composer" },
            { "coverMime", "image/png" },
            { "year", "1999" },
            { "comment", "V1 Comment" },
            { "genre", "Rock" } } },
        { "mp3-v1-only",
          "mp3",
          { { "title", "Only V1" },
            { "artist", "V1 Band" },
            { "trackNumber", "5" },
            { "trackTotal", "0" },
            { "genre", "Jazz" } } },
        { "mp3-v23",
          "mp3",
          { { "title",
              "\xc3\x9cn\xc3\xaf"
              "c\xc3\xb8"
              "d\xc3\xa9 \xe2\x98\x83 \xf0\x9d\x84\x9e" },
            { "artist", "Solo" },
            { "album", "Latin Album" },
            { "year", "2001" },
            { "genre", "Rock" },
            { "trackGain", "-7.20" },
            { "extra:REPLAYGAIN_TRACK_GAIN", "-7.20 dB" },
            { "albumArtist", "Various" },
            { "comment", "Plain comment" },
            { "extra:ITUNNORM", "00000A0B 00000C0D" },
            { "coverMime", "image/jpeg" } } },
        { "flac-tags",
          "flac",
          { { "artist", "A; B" },
            { "title", "First" },
            { "r128TrackGain", "-10.00" },
            { "albumGain", "3.50" },
            { "trackNumber", "0" },
            { "trackTotal", "12" },
            { "extra:CUSTOM KEY", "custom value" },
            { "coverMime", "image/png" } } },
        { "flac-mutagen-picture",
          "flac",
          { { "title", "Mutagen FLAC" }, { "trackPeak", "0.99" }, { "coverMime", "image/jpeg" } } },
        { "flac-id3", "flac", { { "title", "Vorbis Title" }, { "album", "ID3 Album" } } },
        { "ogg-vorbis",
          "ogg",
          { { "title", "Ogg Title" },
            { "artist", "Ogg Artist" },
            { "genre", "Rock; Pop" },
            { "coverMime", "image/png" } } },
        { "opus-big-picture",
          "opus",
          { { "title", "Opus Title" },
            { "artist", "Opus Artist" },
            { "trackGain", "-3.00" },
            { "coverMime", "image/png" } } },
        { "wave-id3-info",
          "wav",
          { { "title", "ID3 Title" }, { "artist", "Info Artist" }, { "year", "2010" }, { "trackNumber", "4" } } },
        { "aiff-text-id3", "aiff", { { "title", "Aiff Name" }, { "artist", "ID3 Artist" }, { "comment", "A note" } } },
    };
    return cases;
}

/** The byte runs of the other tests that no tool writes, kept as files so the file and memory paths are compared
    on them too and the fuzzer starts from them. */
std::vector<juce::File> craftedFiles()
{
    // The filler byte is neither 0xFF nor a letter of ID3, TAG or APETAGEX, so no stretch of it
    // can pass for a tag.
    const Bytes audio (300, 0x55);
    const Bytes payload = id3Text ("Compressed");
    // 199 letters and the encoding byte make 200 bytes. As a plain size that ends in 0xC8, while
    // the syncsafe form is 00 00 01 48; below 128 both forms are the same bytes and the frame
    // would prove nothing.
    const Bytes text = id3Text (std::string (199, 't'));
    // An odd length, so the data chunk needs the single zero byte that follows the samples before
    // the LIST chunk can start.
    const Bytes samples (1001, 0x10);
    const Bytes info = chunkLE ("LIST", concat ({ bytesOf ("INFO"), chunkLE ("INAM", bytesOf ("After the audio")) }));
    // The FORM size counts the four letters of AIFF and the chunk, without its own eight-byte
    // header. For n = 65536 the chunk takes 65544 bytes and the field holds 65548; an odd n adds a
    // pad byte through chunkBE.
    const auto aiffName = [] (size_t n) {
        const Bytes body = chunkBE ("NAME", Bytes (n, 'n'));
        return concat ({ bytesOf ("FORM"), be32 ((uint32_t) body.size() + 4), bytesOf ("AIFF"), body });
    };

    // Format flags 0x09 mean compressed with a length in front, 0x08 compressed without one. In
    // the RF64 file the RIFF and data sizes are 0xFFFFFFFF, so the audio length has to come from
    // ds64 to reach the LIST chunk behind it. The long Opus title makes a packet of 590 bytes,
    // laced as 255, 255 and 80, and one segment to a page spreads it over three pages.
    return {
        craftedFile ("v24-plain-size.mp3",
                     concat ({ id3Tag (4, 0,
                                       concat ({ id3Frame (4, "TIT2", text, 0, true),
                                                 id3Frame (4, "TPE1", id3Text ("After")) })),
                               audio })),
        craftedFile (
            "v23-unsync.mp3",
            concat ({ id3Tag (3, 0x80,
                              withUnsync (id3Frame (3, "TIT2", concat ({ { 0 }, bytesOf ("A"), { 0xFF, 0xE0 } })))),
                      audio })),
        craftedFile (
            "v24-compressed-dli.mp3",
            concat (
                { id3Tag (4, 0,
                          id3Frame (4, "TIT2",
                                    concat ({ syncsafe ((uint32_t) payload.size()), zlibCompress (payload) }), 0x09)),
                  audio })),
        craftedFile ("v24-compressed.mp3",
                     concat ({ id3Tag (4, 0, id3Frame (4, "TIT2", zlibCompress (payload), 0x08)), audio })),
        craftedFile (
            "ape-before-id3v1.mp3",
            concat ({ audio,
                      apeTag ({ apeItem ("Title", bytesOf ("Ape")),
                                apeItem ("Cover Art (Front)", concat ({ bytesOf ("c.png"), { 0 }, tinyPng() }), 2) }),
                      id3v1 ("V1", "c", 2, 17) })),
        craftedFile ("rf64-list-after-audio.wav",
                     concat ({ bytesOf ("RF64"),
                               le32 (0xFFFFFFFF),
                               bytesOf ("WAVE"),
                               chunkLE ("ds64", concat ({ le64 (0), le64 (samples.size()), le64 (0), le32 (0) })),
                               chunkLE ("fmt ", Bytes (16, 1)),
                               bytesOf ("data"),
                               le32 (0xFFFFFFFF),
                               samples,
                               { 0 },
                               info })),
        craftedFile ("aiff-name-65536.aiff", aiffName (65536)),
        craftedFile ("aiff-name-65537.aiff", aiffName (65537)),
        craftedFile ("opustags-three-pages.opus",
                     concat ({ oggPages (5, { opusHead() }),
                               oggPages (5, { opusTags ({ "TITLE=" + std::string (560, 't') }) }, 1) })),
        craftedFile ("oggflac.oga",
                     oggPages (3,
                               { oggFlacHead (2), metadataPacket (4, vorbisComments ({ "TITLE=Ogg FLAC" })),
                                 metadataPacket (6, flacPicture (3, "image/png", tinyPng())) })),
        craftedFile ("flac-pictures.flac",
                     flacFile ({ flacBlock (6, flacPicture (0, "image/jpeg", { 0xFF, 0xD8, 0xFF, 1 })),
                                 flacBlock (4, vorbisComments ({ "ARTIST=A", "ARTIST=B" })),
                                 flacBlock (6, flacPicture (3, "image/png", tinyPng()), true) })),
    };
}

std::vector<juce::File> allFixtures()
{
    std::vector<juce::File> files;
    for (const auto& c : toolCases())
        files.push_back (toolFixture (c.kind, c.extension));
    for (const auto& f : craftedFiles())
        files.push_back (f);
    return files;
}

Bytes fileBytes (const juce::File& file)
{
    const auto block = readBytes (file);
    const auto* p = static_cast<const uint8_t*> (block.getData());
    return Bytes (p, p + block.getSize());
}

/** readTagsFromMemory over an exact-size copy, so that a read past the end is one past the allocation. */
TrackTags readExact (const Bytes& bytes, size_t length)
{
    auto copy = std::make_unique<uint8_t[]> (std::max<size_t> (length, 1));
    std::memcpy (copy.get(), bytes.data(), length);
    TrackTags tags;
    // True means that the input could be read, even when it is cut or damaged and holds no tag.
    EXPECT_TRUE (readTagsFromMemory (copy.get(), length, tags));
    return tags;
}
} // namespace

TEST (TagFixtures, ToolWrittenFilesReadAsWritten)
{
    for (const auto& c : toolCases())
    {
        SCOPED_TRACE (c.kind);
        const auto file = toolFixture (c.kind, c.extension);
        ASSERT_TRUE (file.existsAsFile());
        TrackTags tags;
        ASSERT_TRUE (readTags (file, tags));
        expectFields (tags, c.expected);
    }

    // the picture makes the OpusTags packet run over several pages; it must come out whole
    const auto opus = fileBytes (toolFixture ("opus-big-picture", "opus"));
    // A page body holds at most 255 x 255 = 65025 bytes. A cover above 150000 bytes is over 200000
    // characters in base64, which takes four pages, and the identification header has one of its
    // own, hence five.
    EXPECT_GE (splitOggPages (opus).size(), 5u);
    TrackTags tags;
    ASSERT_TRUE (readTags (toolFixture ("opus-big-picture", "opus"), tags));
    EXPECT_GT (tags.cover.getSize(), (size_t) 150000);
}

TEST (TagFixtures, MemoryAndFileGiveTheSameRecord)
{
    for (const auto& file : allFixtures())
    {
        SCOPED_TRACE (file.getFileName());
        TrackTags fromFile, fromMemory;
        ASSERT_TRUE (readTags (file, fromFile));
        const auto bytes = fileBytes (file);
        ASSERT_TRUE (readTagsFromMemory (bytes.data(), bytes.size(), fromMemory));
        EXPECT_EQ (describe (fromFile), describe (fromMemory));
        if (file.getFileName() != "aiff-name-65537.aiff") // the one whose only text is too long to keep
        {
            // Two blank records would also be equal, so this makes sure that the comparison above
            // had something to compare.
            EXPECT_NE (describe (fromFile), describe (TrackTags())) << "nothing was read";
        }
    }
}

TEST (TagFixtures, EntryPoints)
{
    const auto folder = makeTempFolder ("tags");
    TrackTags tags;
    // Puts a value into a string, an optional and the map, so the checks after each call show that
    // a refused read also clears what the caller had in the record.
    const auto stale = [&tags] {
        tags.title = "stale";
        tags.trackGain = 1.0f;
        tags.extra.set ("K", "V");
    };

    stale();
    EXPECT_FALSE (readTags (folder.getChildFile ("missing.mp3"), tags));
    EXPECT_EQ (describe (tags), describe (TrackTags()));

    stale();
    EXPECT_FALSE (readTags (folder, tags));
    EXPECT_EQ (describe (tags), describe (TrackTags()));

    stale();
    EXPECT_FALSE (readTags (juce::File(), tags));
    EXPECT_EQ (tags.title, "");

    // a named pipe with an audio name is no file to read: refused at once, never waited on
    const auto pipe = folder.getChildFile ("pipe.mp3");
    ASSERT_TRUE (tavelin::test::makePipe (pipe));
    stale();
    // Starts as true so that the check below fails if the lambda never gets to store its result.
    bool read = true;
    EXPECT_TRUE (tavelin::test::endsDespitePipes ([&] { read = readTags (pipe, tags); }, { pipe }))
        << "the tag reader blocked on a pipe";
    EXPECT_FALSE (read);
    EXPECT_EQ (describe (tags), describe (TrackTags()));

    const auto empty = folder.getChildFile ("empty.mp3");
    ASSERT_TRUE (empty.create());
    stale();
    // An empty file can be opened and read, so the answer is true with a blank record, unlike the
    // missing file above.
    EXPECT_TRUE (readTags (empty, tags));
    EXPECT_EQ (describe (tags), describe (TrackTags()));

    stale();
    // A null pointer is refused when a length comes with it, and taken as empty input when the
    // length is 0.
    EXPECT_FALSE (readTagsFromMemory (nullptr, 5, tags));
    EXPECT_EQ (tags.title, "");
    EXPECT_TRUE (readTagsFromMemory (nullptr, 0, tags));

    // a path far longer than the old 260-character limit
    auto deep = folder;
    // Each folder name has 41 characters and a separator, so eight levels add 336 and pass the
    // limit wherever the temporary folder lies.
    for (int i = 0; i < 8; ++i)
        deep = deep.getChildFile (juce::String::repeatedString ("d", 40) + juce::String (i));
    ASSERT_TRUE (deep.createDirectory());
    const auto longPath = deep.getChildFile ("track.flac");
    ASSERT_TRUE (toolFixture ("flac-id3", "flac").copyFileTo (longPath));
    ASSERT_GT (longPath.getFullPathName().length(), 300);
    ASSERT_TRUE (readTags (longPath, tags));
    EXPECT_EQ (tags.title, "Vorbis Title");
}

TEST (TagFixtures, DamagedFilesNeverCrash)
{
    // The fixed seed makes the damage repeat from run to run. One generator serves the whole test,
    // so a fixture added in the middle changes the bytes drawn for those after it.
    std::mt19937 random (20240611);
    for (const auto& file : allFixtures())
    {
        SCOPED_TRACE (file.getFileName());
        const auto bytes = fileBytes (file);

        // cut at every length through the first tag structures, then at spread points
        std::vector<size_t> cuts;
        for (size_t n = 0; n < std::min<size_t> (bytes.size(), 400); ++n)
            cuts.push_back (n);
        for (int i = 1; i < 64; ++i)
            cuts.push_back (bytes.size() * (size_t) i / 64);
        for (const auto n : cuts)
            readExact (bytes, n);

        // flipped bytes, kept inside the tags where they matter
        for (int round = 0; round < 64; ++round)
        {
            // A fresh copy for each round keeps the damage from adding up, so at most eight bytes
            // differ from the original.
            auto damaged = bytes;
            for (int k = 0; k < 8; ++k)
            {
                const size_t at = random() % std::min<size_t> (damaged.size(), 4096);
                damaged[at] = (uint8_t) random();
            }
            readExact (damaged, damaged.size());
        }

        // zero-filled in place of the tags
        Bytes zeros = bytes;
        // The first four bytes stay, so a FLAC, Ogg, RIFF or FORM file keeps its marker and the
        // parser behind it meets sizes of zero. The file must have at least four bytes.
        std::fill (zeros.begin() + 4, zeros.end(), 0);
        readExact (zeros, zeros.size());
    }

    // whole files of zeros and of noise, through the file path as well
    const auto folder = makeTempFolder ("damaged");
    // A RIFF or FORM header with its type takes 12 bytes and an ID3v1 tag 128, so the short sizes
    // sit on and next to those lengths.
    for (const size_t size : { (size_t) 1, (size_t) 11, (size_t) 12, (size_t) 128, (size_t) 5000 })
    {
        Bytes noise (size);
        for (auto& b : noise)
            b = (uint8_t) random();
        for (const auto& content : { Bytes (size, 0), noise })
        {
            const auto f = folder.getChildFile ("x.bin");
            ASSERT_TRUE (writeBytes (f, content));
            TrackTags tags;
            EXPECT_TRUE (readTags (f, tags));
            readExact (content, content.size());
        }
    }
}
