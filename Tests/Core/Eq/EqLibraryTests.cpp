/*
 * Exercises the stored list of EQ presets and the presets remembered per track and per album. Each
 * test works on a library over its own temporary file, changes it through calls such as savePreset
 * and remember, and calls save() before looking at the file or loading it into a second library.
 * Keys are built by trackKey and albumKey, and lookup tries the track before the album. Names are
 * matched without regard to case or outer spaces, and both kinds of list have a fixed upper size.
 */
#include "Source/Core/Eq/EqLibrary.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

using tavelin::core::EqLibrary;
using tavelin::core::EqPreset;

namespace
{
// Sets the first band on both channels, because a linked preset takes its right gains from the
// left when it is read back.
EqPreset named (const juce::String& name, float firstGain = 0.0f)
{
    EqPreset p;
    p.name = name;
    p.left[0] = p.right[0] = firstGain;
    return p;
}

/** A library over a file in a fresh folder, optionally with the file's text written first. */
struct LibraryFixture
{
    explicit LibraryFixture (const juce::String& text = {})
        : file (tavelin::test::makeTempFolder ("eq").getChildFile ("EqPresets.json")), library (file)
    {
        // The text has to be on disk before load() runs. With empty text no file is created, which
        // gives the tests their missing-file case.
        if (text.isNotEmpty())
            file.replaceWithText (text);
        library.load();
    }

    // Where load() puts a file it cannot use: the same folder, with ".bad" added to the full name.
    juce::File bad() const { return file.getSiblingFile ("EqPresets.json.bad"); }

    // Must stay declared before library: members are initialised in declaration order, and library
    // is constructed from file.
    juce::File file;
    EqLibrary library;
};
} // namespace

TEST (EqLibrary, LoadsPresetsAndAssignments)
{
    // Of six preset entries two survive: "  wARM " equals "Warm" once trimmed and compared without
    // case, and the empty name, the missing name and the bare 3 are dropped. Of the tracks, the
    // empty key and the non-object eq go, while both entries for /a.flac stay.
    LibraryFixture f (R"({"version": 1, "presets": [
        {"name": "Warm", "left": [2]}, {"name": "  wARM "}, {"name": ""}, {"left": [1]}, 3,
        {"name": "Bright", "linked": false, "right": [0, 4]}],
        "tracks": [{"key": "/a.flac", "eq": {"name": "T"}}, {"key": "", "eq": {}}, {"key": "/b", "eq": 1},
                   {"key": "/a.flac", "eq": {"name": "again"}}],
        "albums": [{"key": "x\ny", "eq": {"preamp": -3}}]})");
    const auto& presets = f.library.getPresets();
    ASSERT_EQ (presets.size(), 2u);
    EXPECT_EQ (presets[0].name, "Warm") << "the later duplicate is dropped";
    EXPECT_EQ (presets[0].left[0], 2.0f);
    EXPECT_EQ (presets[1].right[1], 4.0f);
    ASSERT_EQ (f.library.getTracks().size(), 2u) << "duplicate keys are not merged";
    EXPECT_EQ (f.library.getTracks()[0].preset.name, "T");
    ASSERT_EQ (f.library.getAlbums().size(), 1u);
    EXPECT_EQ (f.library.getAlbums()[0].preset.preamp, -3.0f);
    // Dropping single entries does not make the whole file unusable, so no .bad copy appears.
    EXPECT_FALSE (f.bad().exists());
}

TEST (EqLibrary, SavesCrLfWithVersionFirstAndReadsItBack)
{
    LibraryFixture f;
    auto p = named ("Mine", 3.5f);
    p.parametric = true;
    p.filters = { { 0, 105.0, -3.0, 0.5 } };
    ASSERT_EQ (f.library.savePreset (p), EqLibrary::ok);
    f.library.remember (EqLibrary::track, EqLibrary::trackKey ("/Music/A.flac"), named ("t", 1.0f));
    f.library.remember (EqLibrary::album, EqLibrary::albumKey ("Art", "Alb"), named ("a", 2.0f));
    ASSERT_TRUE (f.library.save());

    const auto text = f.file.loadFileAsString();
    EXPECT_TRUE (text.trimStart().startsWith ("{\r\n")) << text;
    EXPECT_TRUE (text.fromFirstOccurrenceOf ("{", false, false).trimStart().startsWith ("\"version\": 1"));
    // With all CR LF pairs removed, any LF left over would be one written without its CR.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n')) << "every line ends in CR LF";

    // A second library on the same file proves the values come from disk and not from the first
    // one's memory.
    EqLibrary again (f.file);
    again.load();
    ASSERT_EQ (again.getPresets().size(), 1u);
    EXPECT_EQ (again.getPresets()[0].filters, p.filters);
    EXPECT_TRUE (again.getPresets()[0].parametric);
    // The literal keys are the lower-case forms that trackKey and albumKey produced above, with
    // artist and album joined by a newline.
    EXPECT_EQ (again.lookup ("/music/a.flac", {}).preset.left[0], 1.0f);
    EXPECT_EQ (again.lookup ({}, "art\nalb").preset.left[0], 2.0f);
}

TEST (EqLibrary, KeepsUnusableFilesAsBad)
{
    struct Case
    {
        const char* name;
        juce::String text;
    };
    // The three rows fail for different reasons: text cut short, valid JSON whose root is an
    // array, and size. The last is valid JSON too, an empty object after maxFileBytes spaces, so
    // its length of maxFileBytes + 2 is what rejects it.
    const Case cases[] = {
        { "malformed", "{\"presets\": [ {\"name\": \"Lost\"" },
        { "not an object", "[1, 2]" },
        { "too large", juce::String::repeatedString (" ", (int) EqLibrary::maxFileBytes) + "{}" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LibraryFixture f (c.text);
        EXPECT_TRUE (f.library.getPresets().empty());
        ASSERT_TRUE (f.bad().existsAsFile());
        EXPECT_EQ (f.bad().getSize(), (juce::int64) c.text.getNumBytesAsUTF8()) << "kept whole";

        // The library starts empty after a bad file but stays usable. Saving writes a new main
        // file and must leave the .bad copy at its full size.
        ASSERT_EQ (f.library.savePreset (named ("New")), EqLibrary::ok);
        ASSERT_TRUE (f.library.save());
        EXPECT_TRUE (f.file.loadFileAsString().contains ("New")) << "the next save replaces it";
        EXPECT_EQ (f.bad().getSize(), (juce::int64) c.text.getNumBytesAsUTF8());
    }

    // A missing file is an ordinary first start, not an unusable file, so there is nothing to set
    // aside.
    LibraryFixture missing;
    EXPECT_FALSE (missing.bad().exists());
    EXPECT_TRUE (missing.library.getPresets().empty());
}

TEST (EqLibrary, PresetOperations)
{
    LibraryFixture f;
    auto& lib = f.library;
    EXPECT_EQ (lib.savePreset (named ("   ")), EqLibrary::emptyName);
    EXPECT_EQ (lib.savePreset (named ("  Rock  ", 1.0f)), EqLibrary::ok);
    EXPECT_EQ (lib.getPresets()[0].name, "Rock");
    EXPECT_EQ (lib.savePreset (named ("ROCK", 2.0f)), EqLibrary::ok);
    ASSERT_EQ (lib.getPresets().size(), 1u);
    EXPECT_EQ (lib.getPresets()[0].name, "ROCK") << "overwritten in place with the new spelling";
    EXPECT_EQ (lib.getPresets()[0].left[0], 2.0f);
    // Comparing addresses shows that findPreset returns the stored element itself and not a copy.
    // The pointer is used at once here, before the list changes again.
    EXPECT_EQ (lib.findPreset (" rock "), &lib.getPresets()[0]);
    EXPECT_EQ (lib.findPreset ("Jazz"), nullptr);

    // Names longer than 64 characters are cut and still accepted.
    EXPECT_EQ (lib.savePreset (named (juce::String::repeatedString ("j", 70))), EqLibrary::ok);
    EXPECT_EQ (lib.getPresets()[1].name.length(), 64);

    EXPECT_EQ (lib.savePreset (named ("Jazz")), EqLibrary::ok);
    EXPECT_EQ (lib.renamePreset ("Jazz", " "), EqLibrary::emptyName);
    EXPECT_EQ (lib.renamePreset ("Blues", "Soul"), EqLibrary::notFound);
    // "rock" collides with the stored "ROCK". Another preset's name is refused in any case, while
    // a preset may change the case of its own.
    EXPECT_EQ (lib.renamePreset ("Jazz", "rock"), EqLibrary::nameTaken);
    EXPECT_EQ (lib.renamePreset ("Jazz", "JAZZ"), EqLibrary::ok) << "its own name in other case";
    EXPECT_EQ (lib.renamePreset ("jazz", " Soul "), EqLibrary::ok);
    EXPECT_NE (lib.findPreset ("soul"), nullptr);

    EXPECT_EQ (lib.removePreset ("nothing"), EqLibrary::notFound);
    EXPECT_EQ (lib.removePreset ("ROCK"), EqLibrary::ok);
    // Before the removal the order was ROCK, the long j name, Soul, so Soul moves up to index 1.
    ASSERT_EQ (lib.getPresets().size(), 2u);
    EXPECT_EQ (lib.getPresets()[1].name, "Soul") << "the rest keep their order";

    // Starts at the current size, 2, so the names p2, p3 and so on bring the list to exactly
    // maxPresets.
    for (int i = (int) lib.getPresets().size(); i < EqLibrary::maxPresets; ++i)
        ASSERT_EQ (lib.savePreset (named ("p" + juce::String (i))), EqLibrary::ok);
    EXPECT_EQ (lib.savePreset (named ("one more")), EqLibrary::listFull);
    EXPECT_EQ (lib.savePreset (named ("soul", 5.0f)), EqLibrary::ok) << "overwriting still works when full";
}

TEST (EqLibrary, RemembersPerTrackAndAlbum)
{
    LibraryFixture f;
    auto& lib = f.library;
    // Fills the track list to its limit with t0, t1 and so on, so that the next unknown key has to
    // push one out.
    for (int i = 0; i < EqLibrary::maxAssignments; ++i)
        lib.remember (EqLibrary::track, "t" + juce::String (i), named ("x"));
    lib.remember (EqLibrary::track, "t1", named ("changed", 4.0f));
    ASSERT_EQ (lib.getTracks().size(), (size_t) EqLibrary::maxAssignments);
    EXPECT_EQ (lib.getTracks()[1].preset.name, "changed") << "a known track keeps its place";

    // t0 is removed to make room. t1 is now the next to go although it was changed a moment ago:
    // age counts from the first insertion, not from the last update.
    lib.remember (EqLibrary::track, "new", named ("n"));
    ASSERT_EQ (lib.getTracks().size(), (size_t) EqLibrary::maxAssignments);
    EXPECT_EQ (lib.getTracks().front().key, "t1") << "the oldest went";
    EXPECT_EQ (lib.getTracks().back().key, "new");

    // Both calls are ignored without an error, one for the kind none and one for the empty key.
    lib.remember (EqLibrary::none, "k", named ("n"));
    lib.remember (EqLibrary::album, "", named ("n"));
    EXPECT_TRUE (lib.getAlbums().empty());

    lib.remember (EqLibrary::album, "band\nrecord", named ("album"));
    EXPECT_EQ (lib.lookup ("t1", "band\nrecord").kind, EqLibrary::track);
    EXPECT_EQ (lib.lookup ("unknown", "band\nrecord").kind, EqLibrary::album);
    // A miss is not an error: the caller gets kind none together with a usable Flat preset.
    const auto neither = lib.lookup ({}, {});
    EXPECT_EQ (neither.kind, EqLibrary::none);
    EXPECT_EQ (neither.preset.name, "Flat");

    EXPECT_FALSE (lib.forget (EqLibrary::none, "t1"));
    // The kind selects the list, so a track key is not found among the albums and forget returns
    // false.
    EXPECT_FALSE (lib.forget (EqLibrary::album, "t1"));
    EXPECT_TRUE (lib.forget (EqLibrary::track, "t1"));
    EXPECT_EQ (lib.lookup ("t1", {}).kind, EqLibrary::none);
}

TEST (EqLibrary, Keys)
{
    // Lower-casing must cover letters beyond ASCII, here Ä. The leading space stays because it can
    // be a real part of a path.
    EXPECT_EQ (EqLibrary::trackKey (juce::String::fromUTF8 (" /Music/Ä.FLAC")),
               juce::String::fromUTF8 (" /music/ä.flac"))
        << "not trimmed";
    EXPECT_EQ (EqLibrary::trackKey ({}), "");
    EXPECT_EQ (EqLibrary::albumKey ("  The Band ", " Record "), "the band\nrecord");
    // A missing artist still gives a key, with the newline kept in front. A blank album gives an
    // empty key, which remember ignores, so tracks without an album do not end up sharing one
    // entry.
    EXPECT_EQ (EqLibrary::albumKey ("", "Record"), "\nrecord");
    EXPECT_EQ (EqLibrary::albumKey ("The Band", "  "), "");
}

TEST (EqLibrary, StoredTextStaysByteForByte)
{
    LibraryFixture f;
    auto p = named ("Mine", 3.5f);
    p.parametric = true;
    p.filters = { { 0, 105.0, -3.0, 0.5 } };
    ASSERT_EQ (f.library.savePreset (p), EqLibrary::ok);
    f.library.remember (EqLibrary::track, EqLibrary::trackKey ("/Music/A.flac"), named ("t", 1.0f));
    ASSERT_TRUE (f.library.save());

    // Pins the exact file layout: key order, two-space indent, a decimal in whole floats, filter
    // types as text and empty lists as []. Defaults are written out too, and a linked preset
    // stores both channels.
    std::string expected = R"golden({
  "version": 1,
  "presets": [
    {
      "name": "Mine",
      "left": [
        3.5,
        0.0,
        0.0,
        0.0,
        0.0,
        0.0,
        0.0,
        0.0,
        0.0,
        0.0
      ],
      "right": [
        3.5,
        0.0,
        0.0,
        0.0,
        0.0,
        0.0,
        0.0,
        0.0,
        0.0,
        0.0
      ],
      "linked": true,
      "balance": 0.0,
      "preamp": 0.0,
      "autoPreamp": true,
      "parametric": true,
      "filters": [
        {
          "type": "LSC",
          "hz": 105.0,
          "gain": -3.0,
          "q": 0.5
        }
      ],
      "source": ""
    }
  ],
  "tracks": [
    {
      "key": "/music/a.flac",
      "eq": {
        "name": "t",
        "left": [
          1.0,
          0.0,
          0.0,
          0.0,
          0.0,
          0.0,
          0.0,
          0.0,
          0.0,
          0.0
        ],
        "right": [
          1.0,
          0.0,
          0.0,
          0.0,
          0.0,
          0.0,
          0.0,
          0.0,
          0.0,
          0.0
        ],
        "linked": true,
        "balance": 0.0,
        "preamp": 0.0,
        "autoPreamp": true,
        "parametric": false,
        "filters": [],
        "source": ""
      }
    }
  ],
  "albums": []
})golden";
    // The golden text has bare LF endings and the file has CR LF, so a CR goes in before each LF.
    // The insertion moves the LF to at + 1, so the search resumes at at + 2; from at + 1 it would
    // find the same LF forever. For "{\n" the LF at 1 moves to 2 and the search goes on from 3.
    for (size_t at = expected.find ('\n'); at != std::string::npos; at = expected.find ('\n', at + 2))
        expected.insert (at, 1, '\r');
    // Compares raw bytes, so no text reading can hide a difference in line endings.
    EXPECT_EQ (tavelin::test::readBytes (f.file).toString().toStdString(), expected);
}
