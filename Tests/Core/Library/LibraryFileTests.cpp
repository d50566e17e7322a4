/*
 * Checks the library's JSON file from both sides, and the hidden items stored with it. Saved files
 * are read back with jq, which shows exact keys, their order and number formats independently of
 * the program's own reader; hand-written files then show what load accepts, corrects or drops.
 * Files that load cannot use must survive as a ".bad" copy beside the original. The last part
 * applies LibraryExclusions to an index in memory and checks which tracks remain, and that the
 * same index comes back when nothing is left out.
 */
#include "LibraryTestSupport.h"

#include "Source/Core/Library/LibraryFile.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

using namespace tavelin;
using core::LibraryExclusions;
using core::LibraryIndex;
using core::LibraryTrack;
using Kind = LibraryExclusions::Kind;

namespace
{
LibraryTrack track (const char* path, const char* title, const char* artist, const char* album,
                    const char* albumArtist = "")
{
    LibraryTrack t;
    t.path = path;
    t.title = title;
    t.artist = artist;
    t.album = album;
    t.albumArtist = albumArtist;
    return t;
}

// Runs jq with compact output and returns it without the final line break. A failing jq is
// reported as a test failure, but the caller carries on with whatever was printed.
juce::String jq (const juce::String& filter, const juce::File& file)
{
    juce::String out;
    EXPECT_EQ (test::runTool ({ "jq", "-c", filter, file.getFullPathName() }, &out), 0) << out;
    return out.trim();
}

juce::String titlesOf (const LibraryIndex& index)
{
    juce::StringArray titles;
    for (const auto& t : index.tracks)
        titles.add (t.title);
    return titles.joinIntoString (",");
}

// Only names the file; the test has to write it. The separate folder keeps ".bad" copies of
// different cases apart.
juce::File libraryFile (const char* prefix)
{
    return test::makeTempFolder (prefix).getChildFile ("Library.json");
}
} // namespace

TEST (LibraryFile, SavedFileLayout)
{
    // The "data" folder is not created here, so save has to make it.
    const auto file = test::makeTempFolder ("lib").getChildFile ("data/Library.json");
    auto full = track ("/m/a.flac", "T", "A", "L", "AA");
    full.genre = "G";
    full.trackNumber = 3;
    full.discNumber = 1;
    full.year = 1999;
    full.seconds = 215.5;
    // Does not fit in 32 bits, so a size narrowed on the way out or in would show up.
    full.size = 5000000000LL;
    full.modified = 1700000000123LL;
    full.cloud = true;
    full.musicBrainzAlbumId = "id";
    full.unavailable = true;
    const auto bare = track ("/m/b.flac", "B", "", "");

    LibraryExclusions hidden;
    ASSERT_TRUE (hidden.add ({ Kind::album, "A", "L" }));
    ASSERT_TRUE (LibraryIndex::build ({ full, bare }, true)->save (file, &hidden));

    const auto text = file.loadFileAsString();
    EXPECT_FALSE (text.containsAnyOf ("\r\n")) << "one line";
    EXPECT_EQ (jq ("keys_unsorted", file), "[\"version\",\"tracks\",\"hidden\"]");
    EXPECT_EQ (jq (".version", file), "1");
    EXPECT_EQ (jq (".tracks[0] | keys_unsorted", file),
               "[\"p\",\"t\",\"a\",\"l\",\"aa\",\"g\",\"n\",\"d\",\"y\",\"s\",\"z\",\"m\",\"c\",\"mb\"]");
    EXPECT_EQ (jq (".tracks[0] | [.n, .s, .z, .m, .c]", file), "[3,215.5,5000000000,1700000000123,1]");
    // Empty texts and unset numbers are left out to keep entries short, but size and modification
    // time are written even when they are 0.
    EXPECT_EQ (jq (".tracks[1]", file), "{\"p\":\"/m/b.flac\",\"t\":\"B\",\"z\":0,\"m\":0}");
    EXPECT_EQ (jq (".hidden", file), "[{\"k\":\"album\",\"a\":\"A\",\"b\":\"L\"}]");

    LibraryExclusions read;
    const auto loaded = LibraryIndex::load (file, &read);
    ASSERT_EQ (loaded->tracks.size(), 2u);
    // Looked up by path, so the check does not depend on the order the index gives its tracks.
    const auto& t = loaded->tracks[(size_t) loaded->indexOfPath ("/m/a.flac")];
    EXPECT_EQ (t.genre, "G");
    EXPECT_EQ (t.trackNumber, 3);
    EXPECT_EQ (t.year, 1999);
    EXPECT_EQ (t.size, 5000000000LL);
    EXPECT_EQ (t.modified, 1700000000123LL);
    EXPECT_TRUE (t.cloud);
    EXPECT_FALSE (t.unavailable) << "never saved";
    EXPECT_EQ (t.seconds, 215.5);
    EXPECT_EQ (t.musicBrainzAlbumId, "id");
    ASSERT_EQ (read.items.size(), 1u);
    EXPECT_EQ (read.items[0].album, "L");

    // nothing hidden and no tracks: no "hidden" key
    read.clear();
    // Written over the file from above, so neither its tracks nor its hidden item may remain.
    ASSERT_TRUE (LibraryIndex::build ({}, true)->save (file, &read));
    EXPECT_EQ (jq (".", file), "{\"version\":1,\"tracks\":[]}");
}

TEST (LibraryFile, ValuesRead)
{
    const auto file = libraryFile ("values");
    // Eleven elements, six of them usable: the relative path, the number as path, the
    // drive-relative path and the two elements that are not objects are dropped one by one without
    // giving up the file. The version 7 does not stop the reading either.
    test::writeText (file, test::utf8 (R"({"version":7,"tracks":[
        {"p":"/m/n1.mp3","t":"n1","n":3.9,"d":-5,"y":200000,"s":0},
        {"p":"/m/n2.mp3","t":"n2","n":"7","s":"12","c":true,"z":"9"},
        {"p":"/m/n3.mp3","t":"n3","s":12.5,"c":1,"z":123,"m":1.5e12},
        {"p":"Music\\a.mp3","t":"relative"},
        {"p":5,"t":"number path"},
        {"p":"C:\\Music\\b.mp3","t":"drive"},
        {"p":"C:x.mp3","t":"drive relative"},
        {"p":"/m/Some_Song.mp3","a":"x"},
        {"p":"/m/long.mp3","t":"L","mb":"0123456789012345678901234567890123456789012345678901234567890123456789"},
        7, "text"
    ]})"));
    const auto index = LibraryIndex::load (file, nullptr);
    EXPECT_EQ (index->tracks.size(), 6u);
    EXPECT_FALSE (file.getSiblingFile ("Library.json.bad").exists());
    // The lower bound of 0 keeps a path that was not found (-1) from turning into a huge index;
    // the EXPECT has reported it by then.
    auto at = [&] (const char* path) -> const LibraryTrack& {
        const int i = index->indexOfPath (path);
        EXPECT_GE (i, 0) << path;
        return index->tracks[(size_t) std::max (i, 0)];
    };
    // Fractions are cut off, not rounded: 3.9 gives 3.
    EXPECT_EQ (at ("/m/n1.mp3").trackNumber, 3);
    // Numbers outside the range are pulled to its ends: -5 becomes 0 and the year 200000 becomes
    // 100000.
    EXPECT_EQ (at ("/m/n1.mp3").discNumber, 0);
    EXPECT_EQ (at ("/m/n1.mp3").year, 100000);
    // A length of 0 counts as unknown and is read as -1.
    EXPECT_EQ (at ("/m/n1.mp3").seconds, -1.0);
    // Numbers written as text are not converted, so "7", "12" and "9" leave the fields at their
    // defaults; likewise true does not count as the 1 that marks a cloud track.
    EXPECT_EQ (at ("/m/n2.mp3").trackNumber, 0);
    EXPECT_EQ (at ("/m/n2.mp3").seconds, -1.0);
    EXPECT_FALSE (at ("/m/n2.mp3").cloud);
    EXPECT_EQ (at ("/m/n2.mp3").size, 0);
    EXPECT_EQ (at ("/m/n3.mp3").seconds, 12.5);
    EXPECT_TRUE (at ("/m/n3.mp3").cloud);
    EXPECT_EQ (at ("/m/n3.mp3").size, 123);
    EXPECT_EQ (at ("/m/n3.mp3").modified, 1500000000000LL);
    EXPECT_EQ (at ("C:\\Music\\b.mp3").title, "drive");
    EXPECT_EQ (at ("/m/Some_Song.mp3").title, "Some Song") << "the file name stands in";
    EXPECT_EQ (at ("/m/long.mp3").musicBrainzAlbumId.length(), 64);
    EXPECT_EQ (index->indexOfPath ("Music\\a.mp3"), -1);
    // "C:x.mp3" has a drive but no root, so it depends on the drive's current folder and is
    // treated as relative.
    EXPECT_EQ (index->indexOfPath ("C:x.mp3"), -1);
}

TEST (LibraryFile, UnusableFilesAreKept)
{
    {
        LibraryExclusions hidden;
        // Added so that the check below shows load clearing the list even when there is no file.
        hidden.add ({ Kind::artist, "x", "" });
        const auto index = LibraryIndex::load (libraryFile ("missing"), &hidden);
        EXPECT_TRUE (index->tracks.empty());
        EXPECT_TRUE (hidden.empty()) << "cleared first";
    }
    {
        const auto file = libraryFile ("corrupt");
        test::writeText (file, "{\"version\":1,\"tracks\":[{\"p\":\"/m/a.mp3\"");
        // The copy is made by load itself, before any save, and the original stays where it is.
        EXPECT_TRUE (LibraryIndex::load (file, nullptr)->tracks.empty());
        EXPECT_EQ (file.getSiblingFile ("Library.json.bad").loadFileAsString(), file.loadFileAsString());
    }
    {
        // one element too many: no tracks, the hidden items still read, and the file kept before it is replaced
        const auto file = libraryFile ("many");
        juce::MemoryOutputStream out;
        out << "{\"version\":1,\"hidden\":[{\"k\":\"artist\",\"a\":\"ABBA\"}],\"tracks\":[";
        // The loop includes its upper limit and so writes maxLibraryTracks + 1 elements. They are
        // plain zeros, not tracks, which shows that the limit applies to the elements of the
        // array.
        for (size_t i = 0; i <= core::maxLibraryTracks; ++i)
            out << (i == 0 ? "0" : ",0");
        out << "]}";
        ASSERT_TRUE (file.replaceWithData (out.getData(), out.getDataSize()));
        LibraryExclusions hidden;
        const auto index = LibraryIndex::load (file, &hidden);
        EXPECT_TRUE (index->tracks.empty());
        ASSERT_EQ (hidden.items.size(), 1u);
        EXPECT_EQ (hidden.items[0].key, "ABBA");
        EXPECT_EQ (file.getSiblingFile ("Library.json.bad").getSize(), file.getSize());
    }
}

TEST (LibraryFile, HiddenItems)
{
    const auto file = libraryFile ("hidden");
    // Three of seven entries remain: the kind must be spelled in lower case and be a text, the
    // value must not be empty, and a repeated entry counts once.
    test::writeText (file, R"({"version":1,"tracks":[],"hidden":[
        {"k":"Track","a":"/m/x.mp3"},
        {"k":"track","a":"/m/a.mp3"},
        {"k":"track","a":"/m/a.mp3"},
        {"k":"track","a":""},
        {"k":"album","a":"Various Artists","b":"Hits"},
        {"k":"artist","a":"ABBA","b":"ignored"},
        {"k":5,"a":"x"}
    ]})");
    LibraryExclusions hidden;
    LibraryIndex::load (file, &hidden);
    ASSERT_EQ (hidden.items.size(), 3u);
    EXPECT_EQ (hidden.trackPaths, std::set<juce::String> ({ "/m/a.mp3" }));
    // An artist entry has no second value, so its "b" is ignored here and is missing from the
    // output below.
    EXPECT_EQ (hidden.items[2].album, "");
    EXPECT_EQ (
        juce::JSON::toString (hidden.toVar(), true),
        "[{\"k\": \"track\", \"a\": \"/m/a.mp3\"}, {\"k\": \"album\", \"a\": \"Various Artists\", \"b\": \"Hits\"}, "
        "{\"k\": \"artist\", \"a\": \"ABBA\"}]");

    LibraryExclusions full;
    for (size_t i = 0; i < LibraryExclusions::maxItems; ++i)
        ASSERT_TRUE (full.add ({ Kind::track, "/m/" + juce::String ((int) i), "" }));
    // This item is new to the list, so the refusal comes from the limit and not from a duplicate.
    EXPECT_FALSE (full.add ({ Kind::artist, "new", "" })) << "the 50001st item is refused";
    EXPECT_EQ (full.items.size(), LibraryExclusions::maxItems);
}

TEST (LibraryFile, Exclusions)
{
    // Album artist "Abba " and, on the next track, artist "abba" must both be hidden by "ABBA":
    // case and outer spaces are ignored, and either field is enough.
    auto abbaAlbumArtist = track ("/m/abba/1.mp3", "Waterloo", "Someone", "Gold", "Abba ");
    auto abbaArtist = track ("/m/abba2/1.mp3", "SOS", "abba", "Single");
    // Each of the two folders holds an album "Hits" by two artists, which makes it a compilation.
    // The "Hits" in the solo folder has a single artist and is an ordinary album.
    auto hits1 = track ("/m/hits1/1.mp3", "One", "Anna", "Hits");
    auto hits2 = track ("/m/hits1/2.mp3", "Two", "Bert", "Hits");
    auto hits3 = track ("/m/hits2/1.mp3", "Three", "Cleo", "Hits");
    auto hits4 = track ("/m/hits2/2.mp3", "Four", "Dora", "Hits");
    auto solo = track ("/m/solo/1.mp3", "Solo", "Zed", "Hits");
    const auto index = LibraryIndex::build ({ abbaAlbumArtist, abbaArtist, hits1, hits2, hits3, hits4, solo }, true);

    LibraryExclusions none;
    // Comparing the pointers proves that no new index was built.
    EXPECT_EQ (core::applyExclusions (index, none).get(), index.get()) << "nothing hidden: the same index";
    LibraryExclusions unrelated;
    unrelated.add ({ Kind::artist, "Nobody", "" });
    EXPECT_EQ (core::applyExclusions (index, unrelated).get(), index.get()) << "nothing left out: the same index";
    EXPECT_EQ (core::applyExclusions (nullptr, unrelated), nullptr);

    LibraryExclusions abba;
    abba.add ({ Kind::artist, "ABBA", "" });
    EXPECT_EQ (titlesOf (*core::applyExclusions (index, abba)), "One,Two,Four,Three,Solo");

    LibraryExclusions hits;
    // Compilations are hidden under the common name from variousArtists(), without regard to their
    // folder, so both go at once while Solo stays.
    hits.add ({ Kind::album, core::variousArtists(), "Hits" });
    const auto visible = core::applyExclusions (index, hits);
    EXPECT_EQ (titlesOf (*visible), "Waterloo,SOS,Solo") << "every compilation titled Hits";

    LibraryExclusions one;
    // Leaves Bert's track as the only one in its folder. Judged by the remaining tracks alone, it
    // would have one artist, just like Solo.
    one.add ({ Kind::track, "/m/hits1/1.mp3", "" });
    const auto rest = core::applyExclusions (index, one);
    EXPECT_EQ (rest->tracks.size(), 6u);
    // the grouping stays that of the whole library: the remaining track of the compilation is still one
    EXPECT_TRUE (rest->tracks[(size_t) rest->indexOfPath ("/m/hits1/2.mp3")].compilation);
}
