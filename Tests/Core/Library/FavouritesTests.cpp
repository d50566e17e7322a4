/*
 * Checks how a list of favourite tracks is read, toggled, saved and pointed at files that have
 * moved. Favourites keeps its entries in order in items and the same paths again in the set paths,
 * so both have to change together. Relinking looks for a match in a LibraryIndex built by the test
 * and depends on whether the old file still exists, so those tests work in real temporary folders.
 * The last test replaces two global hooks to make such a folder count as a network share, and puts
 * them back at its end.
 */
#include "LibraryTestSupport.h"

#include "Source/Core/Library/Favourites.h"
#include "Source/Core/Library/FileHooks.h"
#include "Source/Core/Library/NetworkShares.h"
#include "Source/Core/Library/Playlist.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

using namespace tavelin;
using core::Favourite;
using core::Favourites;
using core::LibraryIndex;
using core::LibraryTrack;

namespace
{
LibraryTrack track (const juce::String& path, const char* title, const char* artist, const char* album,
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

// Joins the paths in list order, so one comparison checks both content and order.
juce::String pathsOf (const Favourites& list)
{
    juce::StringArray out;
    for (const auto& f : list.items)
        out.add (f.path);
    return out.joinIntoString (",");
}
} // namespace

TEST (Favourites, ReadFromFile)
{
    const auto file = test::makeTempFolder ("fav").getChildFile ("Favourites.json");
    // Nine entries, of which six survive: the second repeats a path, the fourth is relative and
    // the fifth has a number for a path. Paths that differ only in case are separate entries.
    test::writeText (file, R"({"version":1,"favourites":[
        {"path":"/m/a.mp3","title":"A","artist":"X","album":"Y","seconds":12.5},
        {"path":"/m/a.mp3","title":"second of one path"},
        {"path":"/m/A.mp3","title":"other case, other file"},
        {"path":"music/b.mp3","title":"relative"},
        {"path":7,"title":"number"},
        {"path":"/m/c.mp3","title":"C","seconds":"12"},
        {"path":"/m/d.mp3","title":"D","seconds":-3},
        {"path":"/m/My_Song.mp3","title":""},
        {"path":"C:\\Music\\e.mp3","title":"E","artist":5}
    ]})");
    Favourites list;
    list.load (file);
    EXPECT_EQ (pathsOf (list), "/m/a.mp3,/m/A.mp3,/m/c.mp3,/m/d.mp3,/m/My_Song.mp3,C:\\Music\\e.mp3");
    EXPECT_EQ (list.items[0].title, "A");
    EXPECT_EQ (list.items[0].seconds, 12.5);
    // A length given as text ("12") and a negative one (-3) both become -1, the value for an
    // unknown length; the entries themselves stay.
    EXPECT_EQ (list.items[2].seconds, -1.0);
    EXPECT_EQ (list.items[3].seconds, -1.0);
    // An empty title is filled from the file name, without its extension and with underscores
    // turned into spaces: My_Song.mp3 gives "My Song".
    EXPECT_EQ (list.items[4].title, "My Song");
    EXPECT_EQ (list.items[5].artist, "");
    EXPECT_EQ (list.paths.size(), list.items.size());
    EXPECT_TRUE (list.contains (juce::File ("/m/A.mp3")));
    EXPECT_FALSE (list.contains (juce::File ("/m/b.mp3")));
    // Dropping single entries does not make the file unreadable, so no ".bad" copy is made.
    EXPECT_FALSE (file.getSiblingFile ("Favourites.json.bad").exists());

    // written back: multi-line, CR LF, "version" first, "seconds" only when known
    ASSERT_TRUE (list.save (file));
    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("{\r\n  \"version\": 1,\r\n  \"favourites\": [")) << text;
    // With each CR LF pair removed, a line feed that is left over would be one written without its
    // carriage return.
    EXPECT_EQ (text.replace ("\r\n", "").indexOfChar ('\n'), -1);
    // First and last position are equal when the key occurs once, but also when it is absent (-1
    // both times); the reload below rules that out by finding 12.5 again.
    EXPECT_EQ (text.indexOf ("\"seconds\""), text.lastIndexOf ("\"seconds\"")) << "one favourite has a length";
    Favourites again;
    again.load (file);
    EXPECT_EQ (pathsOf (again), pathsOf (list));
    EXPECT_EQ (again.items[0].seconds, 12.5);
}

TEST (Favourites, UnreadableFileIsKeptBeforeTheNextSave)
{
    const auto file = test::makeTempFolder ("favbad").getChildFile ("Favourites.json");
    const juce::String broken ("{\"version\":1,\"favourites\":[{\"path\":\"/m/a.mp3\"");
    test::writeText (file, broken);
    Favourites list;
    // Puts an entry in first, to show that load empties the list even when it cannot read the
    // file.
    list.toggle ({ "/m/x.mp3", "X", "", "", -1 });
    list.load (file);
    EXPECT_TRUE (list.items.empty());
    EXPECT_TRUE (list.paths.empty());
    // The list is empty by now, so this save replaces the broken text; the ".bad" file must hold
    // it unchanged.
    ASSERT_TRUE (list.save (file));
    EXPECT_EQ (file.getSiblingFile ("Favourites.json.bad").loadFileAsString(), broken);

    // A file that does not exist simply gives an empty list.
    Favourites missing;
    missing.load (file.getSiblingFile ("none.json"));
    EXPECT_TRUE (missing.items.empty());
}

TEST (Favourites, Toggle)
{
    Favourites list;
    EXPECT_TRUE (list.toggle ({ "/m/a.mp3", "A", "", "", -1 }));
    EXPECT_TRUE (list.toggle ({ "/m/b.mp3", "B", "", "", -1 }));
    EXPECT_TRUE (list.toggle ({ "/m/c.mp3", "C", "", "", -1 }));
    EXPECT_EQ (pathsOf (list), "/m/c.mp3,/m/b.mp3,/m/a.mp3") << "new ones first";
    // Toggling goes by path alone: the title differs here, yet the entry is removed. The result
    // tells whether the path is a favourite afterwards.
    EXPECT_FALSE (list.toggle ({ "/m/b.mp3", "other texts", "", "", -1 }));
    EXPECT_EQ (pathsOf (list), "/m/c.mp3,/m/a.mp3");
    // False here means refused, not removed: a relative path is never added, and the count of 3
    // below (c, a, A) confirms it.
    EXPECT_FALSE (list.toggle ({ "music/a.mp3", "relative", "", "", -1 }));
    EXPECT_TRUE (list.toggle ({ "/m/A.mp3", "another file on Linux", "", "", -1 }));
    EXPECT_EQ (list.items.size(), 3u);
    EXPECT_EQ (list.paths.size(), 3u);

    core::QueueEntry entry;
    entry.path = juce::File ("/q/e.flac");
    entry.title = "E";
    entry.artist = "";
    entry.seconds = 3.0;
    EXPECT_EQ (core::favouriteFromEntry (entry).path, "/q/e.flac");
    // With no artist on the track, the album artist takes its place.
    const auto fromTrack = core::favouriteFromTrack (track ("/m/t.mp3", "T", "", "L", "Album Artist"));
    EXPECT_EQ (fromTrack.artist, "Album Artist");
}

TEST (Favourites, RelinkMovedFiles)
{
    const auto folder = test::makeTempFolder ("relink");
    const auto existing = folder.getChildFile ("still.mp3");
    // Only this file is really created. The other names handed to p stay absent from the disk,
    // which makes their favourites candidates for relinking.
    ASSERT_TRUE (existing.create());
    const auto p = [&] (const char* name) { return folder.getChildFile (name).getFullPathName(); };

    struct Case
    {
        const char* name;
        Favourite favourite;
        std::vector<LibraryTrack> tracks;
        const char* expected; ///< file name the favourite points at afterwards
    };
    // A favourite moves only if its file is gone and title, artist (or album artist) and album
    // match, ignoring case and outer spaces. With several matches the old file name decides, again
    // ignoring case; if it does not, the favourite stays, as it does when its title is empty.
    const Case cases[] = {
        { "a renamed file",
          { p ("old.mp3"), "Song", "Anna", "Album", 10 },
          { track (p ("new.mp3"), "song", "ANNA", " Album ") },
          "new.mp3" },
        { "two equal candidates, neither with the old name",
          { p ("old.mp3"), "Song", "Anna", "Album", 10 },
          { track (p ("x/one.mp3"), "Song", "Anna", "Album"), track (p ("y/two.mp3"), "Song", "Anna", "Album") },
          "old.mp3" },
        { "two candidates, one with the old name",
          { p ("old.mp3"), "Song", "Anna", "Album", 10 },
          { track (p ("x/one.mp3"), "Song", "Anna", "Album"), track (p ("y/OLD.mp3"), "Song", "Anna", "Album") },
          "OLD.mp3" },
        { "the album artist matches",
          { p ("old.mp3"), "Song", "Various", "Hits", 10 },
          { track (p ("hits/1.mp3"), "Song", "Anna", "Hits", "Various") },
          "1.mp3" },
        { "other tags do not match",
          { p ("old.mp3"), "Song", "Anna", "Album", 10 },
          { track (p ("n.mp3"), "Song", "Bert", "Album"), track (p ("m.mp3"), "Song", "Anna", "Other") },
          "old.mp3" },
        { "the file still exists",
          { p ("still.mp3"), "Song", "Anna", "Album", 10 },
          { track (p ("new.mp3"), "Song", "Anna", "Album") },
          "still.mp3" },
        { "an empty title",
          { p ("old.mp3"), "", "Anna", "Album", 10 },
          { track (p ("new.mp3"), "", "Anna", "Album") },
          "old.mp3" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Favourites list;
        // The list is filled by hand, so the path has to go into both members.
        list.items.push_back (c.favourite);
        list.paths.insert (c.favourite.path);
        const auto index = LibraryIndex::build (c.tracks, true);
        const int count = list.relinkMoved (*index);
        const auto now = list.items[0].path;
        EXPECT_EQ (juce::File (now).getFileName(), c.expected);
        // The result counts changed favourites: 0 if the path stayed, 1 if it moved.
        EXPECT_EQ (count, now == c.favourite.path ? 0 : 1);
        EXPECT_EQ (list.paths, std::set<juce::String> ({ now }));
        EXPECT_EQ (list.items[0].title, c.favourite.title) << "texts stay";
        EXPECT_EQ (list.items[0].seconds, 10.0);
    }

    // a track that became a favourite in this pass is not taken twice
    Favourites two;
    // Both favourites match the single track. The first in the list takes it, and the second keeps
    // its old path, since otherwise one path would be listed twice.
    two.items = { { p ("a.mp3"), "Song", "Anna", "Album", 1 }, { p ("b.mp3"), "Song", "Anna", "Album", 1 } };
    two.paths = { p ("a.mp3"), p ("b.mp3") };
    EXPECT_EQ (two.relinkMoved (*LibraryIndex::build ({ track (p ("new.mp3"), "Song", "Anna", "Album") }, true)), 1);
    EXPECT_EQ (pathsOf (two), p ("new.mp3") + "," + p ("b.mp3"));
}

TEST (Favourites, ShareFavouriteWaitsForItsShare)
{
    const auto share = test::makeTempFolder ("nas");
    const auto root = share.getFullPathName();
    // The hooks are global, so they are saved here and restored at the end. The checks in between
    // are EXPECT and not ASSERT, because a failed ASSERT would return before the restore.
    const auto savedTest = core::networkPathHook;
    const auto savedRoot = core::networkRootHook;
    core::networkPathHook = [root] (const juce::String& path) { return path.startsWith (root); };
    core::networkRootHook = [root] (const juce::String& path) {
        return path.startsWith (root) ? root : juce::String();
    };

    // This file is never created, so once the share counts as available the favourite really is
    // missing.
    const auto old = share.getChildFile ("old.mp3");
    const auto index = LibraryIndex::build (
        { track (share.getChildFile ("new.mp3").getFullPathName(), "Song", "Anna", "Album") }, true);
    Favourites list;
    list.toggle ({ old.getFullPathName(), "Song", "Anna", "Album", -1 });

    auto& watch = core::ShareWatch::instance();
    // Marks the share as not answering. A missing file then proves nothing, and relinking to
    // new.mp3 could lose a favourite that is still there.
    watch.note (old, false);
    EXPECT_EQ (list.relinkMoved (*index), 0) << "the share is not available: the favourite stays";
    EXPECT_EQ (list.items[0].path, old.getFullPathName());

    watch.note (old, true);
    // Read right before the call, so the difference of one belongs to this single favourite.
    const auto questions = core::timedQuestionsStarted();
    EXPECT_EQ (list.relinkMoved (*index), 1) << "the share answers and the file is gone";
    EXPECT_EQ (core::timedQuestionsStarted(), questions + 1) << "asked under a time limit";
    EXPECT_EQ (list.items[0].path, share.getChildFile ("new.mp3").getFullPathName());

    // Gives messages posted so far a chance to run while the replaced hooks are still in place.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    core::networkPathHook = savedTest;
    core::networkRootHook = savedRoot;
}
