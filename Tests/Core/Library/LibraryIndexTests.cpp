/*
 * Checks how LibraryIndex::build turns a flat list of tracks into sorted tracks, albums and
 * artists, and how the result answers searches and path lookups. The tracks are made in memory
 * from path text and tags, and the helpers flatten a built index into one string, so a comparison
 * covers grouping and order at once. The folder-name helpers that grouping across disc folders
 * relies on are tested directly, as plain text functions.
 */
#include "LibraryTestSupport.h"

#include "Source/Core/Library/LibraryIndex.h"

#include <gtest/gtest.h>

using namespace tavelin;
using core::LibraryIndex;
using core::LibraryTrack;

namespace
{
// The texts pass through test::utf8 because the cases below hold Cyrillic, while juce::String's
// own const char* constructor expects ASCII. A track or disc number left out is 0.
LibraryTrack track (const char* path, const char* title, const char* artist, const char* album,
                    const char* albumArtist = "", int trackNumber = 0, int disc = 0)
{
    LibraryTrack t;
    t.path = test::utf8 (path);
    t.title = test::utf8 (title);
    t.artist = test::utf8 (artist);
    t.album = test::utf8 (album);
    t.albumArtist = test::utf8 (albumArtist);
    t.trackNumber = trackNumber;
    t.discNumber = disc;
    return t;
}

/** "album|artist|tracks|compilation" per album, one line each. */
juce::String albumsOf (const LibraryIndex& index)
{
    juce::StringArray lines;
    // The albums are listed in the index's own order, so an expected text also pins down how
    // albums are sorted.
    for (const auto& a : index.albums)
        lines.add (a.title + "|" + a.artist + "|" + juce::String (a.trackCount) + (a.compilation ? "|c" : ""));
    return lines.joinIntoString ("\n");
}

// Keeps the order of index.tracks, which is what the sorting tests compare.
juce::String titlesOf (const LibraryIndex& index)
{
    juce::StringArray titles;
    for (const auto& t : index.tracks)
        titles.add (t.title);
    return titles.joinIntoString (",");
}
} // namespace

TEST (LibraryIndex, EmptyIndex)
{
    const auto index = LibraryIndex::build ({}, true);
    // A fatal check, because the lines below dereference the pointer: an empty list must still
    // give an index, not null.
    ASSERT_NE (index, nullptr);
    EXPECT_TRUE (index->tracks.empty());
    EXPECT_TRUE (index->albums.empty());
    EXPECT_TRUE (index->artists.empty());
    EXPECT_TRUE (index->titleOrder.empty());
    EXPECT_TRUE (index->search ("a").empty());
    EXPECT_EQ (index->indexOfPath ("/m/a.mp3"), -1);
}

// Each case is a small library and the albums it must give. The name rule in numbers: "Anna feat.
// Bert" and "Anna" share the shortest name, so they make "Album|Anna|2"; "Annabel" also begins
// with "Anna", but a letter follows, so it is a second artist and the album becomes a compilation.
TEST (LibraryIndex, Grouping)
{
    struct Case
    {
        const char* name;
        std::vector<LibraryTrack> tracks;
        // The expected albumsOf text, one line per album in index order.
        const char* albums;
    };
    const Case cases[] = {
        { "two artists in one folder make a compilation",
          { track ("/m/Hits/1.mp3", "One", "Anna", "Hits"), track ("/m/Hits/2.mp3", "Two", "Bert", "Hits") },
          "Hits|Various Artists|2|c" },
        { "a featured guest extends the shortest name",
          { track ("/m/A/1.mp3", "One", "Anna feat. Bert", "Album"), track ("/m/A/2.mp3", "Two", "Anna", "Album") },
          "Album|Anna|2" },
        { "a longer name is another artist",
          { track ("/m/A/1.mp3", "One", "Anna", "Album"), track ("/m/A/2.mp3", "Two", "Annabel", "Album") },
          "Album|Various Artists|2|c" },
        { "a Cyrillic letter after the name makes another artist too",
          { track ("/m/R/1.mp3", "Один", "Анна", "Альбом"), track ("/m/R/2.mp3", "Два", "Аннабель", "Альбом") },
          "Альбом|Various Artists|2|c" },
        { "a featured guest after a Cyrillic name",
          { track ("/m/R/1.mp3", "Один", "АННА (feat. Берт)", "Альбом"),
            track ("/m/R/2.mp3", "Два", "Анна", "Альбом") },
          "Альбом|Анна|2" },
        { "disc folders count as their parent",
          { track ("/m/Mix/CD2/1.mp3", "Second", "Bert", "Mix", "", 1, 2),
            track ("/m/Mix/CD1/1.mp3", "First", "Anna", "Mix", "", 1, 1),
            track ("/m/Mix/bonus.mp3", "Bonus", "Cleo", "Mix", "", 5, 0) },
          "Mix|Various Artists|3|c" },
        { "a folder of two albums groups by MusicBrainz id only",
          { track ("/m/Mixed/1.mp3", "A1", "Anna", "First"), track ("/m/Mixed/2.mp3", "A2", "Bert", "First"),
            track ("/m/Mixed/3.mp3", "B1", "Cleo", "Second"), track ("/m/Mixed/4.mp3", "B2", "Dora", "Second") },
          "First|Anna|1\nFirst|Bert|1\nSecond|Cleo|1\nSecond|Dora|1" },
        { "the same title in two folders stays two compilations",
          { track ("/m/GH1/1.mp3", "One", "Anna", "Greatest Hits"),
            track ("/m/GH1/2.mp3", "Two", "Bert", "Greatest Hits"),
            track ("/m/GH2/1.mp3", "Three", "Cleo", "Greatest Hits"),
            track ("/m/GH2/2.mp3", "Four", "Dora", "Greatest Hits") },
          "Greatest Hits|Various Artists|2|c\nGreatest Hits|Various Artists|2|c" },
        { "an album artist decides, whatever the track artists",
          { track ("/m/S/1.mp3", "One", "Anna", "Split", "Label"),
            track ("/m/S/2.mp3", "Two", "Bert", "Split", "Label") },
          "Split|Label|2" },
        { "one album of one artist across folders",
          { track ("/m/X/1.mp3", "One", "Anna", "Live"), track ("/n/Y/2.mp3", "Two", "Anna", "live") },
          "Live|Anna|2" },
    };
    for (const auto& c : cases)
    {
        // Puts the case's name into the failure message, since the checks share one line of code.
        SCOPED_TRACE (c.name);
        const auto index = LibraryIndex::build (c.tracks, true);
        EXPECT_EQ (albumsOf (*index), test::utf8 (c.albums));
    }

    // the MusicBrainz id groups tracks of a folder that holds two albums
    auto tracks = cases[6].tracks;
    // Index 6 is the case of the folder with two albums, so a case put in before it would change
    // what is tested here. The id has spaces and capitals on purpose: the key expected below ends
    // in "abc-1", so it must be trimmed and lower-cased.
    tracks[0].musicBrainzAlbumId = tracks[1].musicBrainzAlbumId = " ABC-1 ";
    const auto index = LibraryIndex::build (tracks, true);
    // Albums sort by artist before title: "First" now belongs to Various Artists and so moves
    // behind Cleo and Dora.
    EXPECT_EQ (albumsOf (*index), "Second|Cleo|1\nSecond|Dora|1\nFirst|Various Artists|2|c");
    // indexOfPath gives -1 for an unknown path, which would be a huge index after the cast; this
    // path is in the list.
    const auto& first = index->tracks[(size_t) index->indexOfPath ("/m/Mixed/1.mp3")];
    // The key is the lower-cased title, a line break and what binds the group: "mb:" with an id
    // here, "dir:" with a folder in the next test.
    EXPECT_EQ (first.albumGroupKey, "first\nmb:abc-1");
    EXPECT_TRUE (index->artists.back().compilation);
    EXPECT_EQ (index->artists.back().name, "Various Artists");
}

TEST (LibraryIndex, CompilationArtistAndDiscOrder)
{
    const auto index = LibraryIndex::build ({ track ("/m/Mix/CD2/1.mp3", "Second", "Bert", "Mix", "", 1, 2),
                                              track ("/m/Mix/CD1/1.mp3", "First", "Anna", "Mix", "", 1, 1),
                                              track ("/m/Mix/bonus.mp3", "Bonus", "Cleo", "Mix", "", 5, 0),
                                              track ("/m/Solo/a.mp3", "Solo", "Zed", "Solo") },
                                            true);
    // Disc comes before track number: Bonus is disc 0 track 5, First disc 1 track 1, Second disc 2
    // track 1. Comparing track numbers first would put Bonus last of the three.
    EXPECT_EQ (titlesOf (*index), "Bonus,First,Second,Solo");
    // Anna, Bert and Cleo appear only through their compilation and get no artist entries of their
    // own; Zed is the second entry.
    ASSERT_EQ (index->artists.size(), 2u);
    EXPECT_EQ (index->artists[0].name, "Various Artists");
    EXPECT_TRUE (index->artists[0].compilation);
    EXPECT_EQ (index->artists[0].trackCount, 3);
    EXPECT_FALSE (index->artists[1].compilation);
    // CD1 and CD2 count as /m/Mix, the folder bonus.mp3 is in, so the three tracks share one key.
    // The title is lower-cased, the folder keeps its case.
    EXPECT_EQ (index->tracks[0].albumGroupKey, "mix\ndir:/m/Mix");
}

TEST (LibraryIndex, TrackAndTitleOrder)
{
    auto noArtist = track ("/m/U/u.mp3", "Unknown", "", "");
    // The file names run against the titles, and neither track has a number, so sorting by path
    // would put Track 10 first.
    auto t2 = track ("/m/A/b.mp3", "Track 2", "Anna", "Album");
    auto t10 = track ("/m/A/a.mp3", "Track 10", "Anna", "Album");
    auto bert = track ("/m/B/a.mp3", "Alpha", "bert", "B");
    t2.seconds = 100.0;
    t10.seconds = 50.0;
    t2.year = 1999;
    t10.year = 2001;
    const auto index = LibraryIndex::build ({ noArtist, t10, bert, t2 }, true);
    EXPECT_EQ (titlesOf (*index), "Track 2,Track 10,Alpha,Unknown") << "empty artists last, 2 before 10";
    ASSERT_EQ (index->albums.size(), 3u);
    // The lengths are added up, 100 + 50, while the year is the later of 1999 and 2001.
    EXPECT_EQ (index->albums[0].seconds, 150.0);
    EXPECT_EQ (index->albums[0].year, 2001);
    // A track without album and artist still gets an album, with an empty title, sorted last.
    EXPECT_EQ (index->albums[2].title, "");
    ASSERT_EQ (index->titleOrder.size(), 4u);
    juce::StringArray byTitle;
    // titleOrder holds positions in index.tracks, not titles.
    for (int i : index->titleOrder)
        byTitle.add (index->tracks[(size_t) i].title);
    // Alpha leads here although its artist sorts after Anna: this order goes by title, not by
    // artist.
    EXPECT_EQ (byTitle.joinIntoString (","), "Alpha,Track 2,Track 10,Unknown");
    // An empty text sorts after a filled one, the reverse of a plain string comparison.
    EXPECT_EQ (core::compareSortTexts ("", "a"), 1);
    EXPECT_EQ (core::compareSortTexts ("a", ""), -1);
    EXPECT_LT (core::compareSortTexts ("track 2", "track 10"), 0);
}

TEST (LibraryIndex, DiscFolders)
{
    struct Case
    {
        // The name needs a disc word and a number. Bare "cd" and "Disco" fail for want of a
        // number, and "CD1a" because a letter follows it, while "(bonus)" after a space is
        // accepted.
        const char* name;
        bool disc;
    } cases[] = {
        { "CD1", true },    { "cd 2", true },   { "Disc_03", true },    { "Disk-1 (bonus)", true },
        { "Диск 2", true }, { "ДИСК 3", true }, { "Disco 2000", true }, { " disc #4 ", true },
        { "CD1a", false },  { "Discs", false }, { "cd", false },        { "Disco", false },
        { "Album", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (core::isDiscFolder (test::utf8 (c.name)), c.disc);
    }
    // Two steps up: the file name goes first, then CD1 because it is a disc folder.
    EXPECT_EQ (core::parentFolderText ("/m/Album/CD1/a.mp3"), "/m/Album");
    // Backslashes split a path too, whatever system the test runs on.
    EXPECT_EQ (core::parentFolderText ("C:\\Music\\Album\\Disc 2\\a.mp3"), "C:\\Music\\Album");
    EXPECT_EQ (core::parentFolderText ("/m/Album/a.mp3"), "/m/Album");
    EXPECT_EQ (core::parentFolderText ("/CD1/a.mp3"), "/CD1") << "no grandparent";
    EXPECT_EQ (core::parentFolderText ("/a.mp3"), "");
    EXPECT_EQ (core::parentFolderText ("a.mp3"), "");
    EXPECT_EQ (core::parentFolderText ("/m/Case/a.mp3"), "/m/Case") << "Linux folders keep their case";
}

TEST (LibraryIndex, SearchAndPaths)
{
    auto help = track ("/m/Beatles/Help/01 help.mp3", "Help!", "The Beatles", "Help!");
    const auto index = LibraryIndex::build ({ help, track ("/m/x/Other.mp3", "Yesterday", "Anna", "Songs") }, true);
    // Both words must match the same track, though they may come from different fields. The result
    // is 1 because Anna's track sorts first.
    EXPECT_EQ (index->search ("beatles help"), std::vector<int> ({ 1 }));
    EXPECT_EQ (index->search ("other"), std::vector<int> ({ 0 })) << "the file name is searched";
    // A search of blanks finds nothing rather than everything.
    EXPECT_TRUE (index->search ("   ").empty());
    EXPECT_TRUE (index->search ("beatles yesterday").empty());
    EXPECT_EQ (index->indexOfPath ("/m/Beatles/Help/01 help.mp3"), 1);
    EXPECT_EQ (index->indexOfPath ("/m/beatles/help/01 help.mp3"), -1) << "Linux paths are exact";
}
