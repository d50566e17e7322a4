/*
 * Exercises playlists stored as M3U8 files in one folder: a typed name is cleaned, turned into a
 * file path, and then written, read, renamed, deleted, imported, exported or listed. The outcome
 * comes back as a PlaylistFileResult, so refusals are compared by their reason and not just as
 * failures. The tests work on real files in temporary folders, and the steps inside a test run in
 * order, because later checks rely on files that earlier ones left behind. Two helpers turn short
 * path lists into entries and entries back into one string.
 */
#include "LibraryTestSupport.h"
#include "Source/Core/Library/Playlist.h"
#include "Source/Core/Library/SavedPlaylists.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

using namespace tavelin::core;
using namespace tavelin::test;

namespace
{
using R = PlaylistFileResult;

// The title comes from the file name, the text after it stays empty and the length is -1.0, the
// value for an unknown length. The paths need not exist, because these entries are just written
// and read back.
std::vector<M3uEntry> tracks (std::initializer_list<const char*> paths)
{
    std::vector<M3uEntry> out;
    for (const auto* p : paths)
        out.push_back ({ juce::File (p), juce::File (p).getFileNameWithoutExtension(), "", -1.0 });
    return out;
}

// Joining with spaces lets one comparison check the number, order and content of the entries; an
// empty list gives an empty string.
juce::String pathsOf (const std::vector<M3uEntry>& entries)
{
    juce::StringArray out;
    for (const auto& e : entries)
        out.add (e.path.getFullPathName());
    return out.joinIntoString (" ");
}
} // namespace

TEST (SavedPlaylists, CleaningNames)
{
    // Names are cut at 80 characters, and trimming has to follow the cut. The last row has 79
    // characters plus " x", 81 in all: the cut leaves a space at the end, which must go too, so 79
    // remain. The row of 90 Cyrillic letters shows that characters are counted, not UTF-8 bytes.
    const juce::String hundred = juce::String::repeatedString ("abcdefghij", 10);
    // Windows device names get a leading underscore, ignoring case and judged by the part before
    // the dot, so "Con.list" and "nul .txt" are changed. COM0, COM10 and Console are not device
    // names and stay as they are.
    struct Case
    {
        juce::String name, expected;
    } cases[] = {
        { "   ", "" },
        { "<>:\"/\\|?*", "" },
        { " - ", "" },
        { "a:b", "a-b" },
        { "tab\there\n", "tab-here" },
        { "con", "_con" },
        { "Con.list", "_Con.list" },
        { "nul .txt", "_nul .txt" },
        { "lpt5", "_lpt5" },
        { "COM0", "COM0" },
        { "COM10", "COM10" },
        { "Console", "Console" },
        { "Mix... ", "Mix" },
        { "Mix .. ", "Mix" },
        { "..", "" },
        { "  Road Trip  ", "Road Trip" },
        { "~Mix", "~Mix" },
        { hundred, hundred.substring (0, 80) },
        { juce::String::repeatedString (utf8 ("ж"), 90), juce::String::repeatedString (utf8 ("ж"), 80) },
        { hundred.substring (0, 79) + " x", hundred.substring (0, 79) },
    };
    for (const auto& c : cases)
        EXPECT_EQ (cleanPlaylistName (c.name), c.expected) << c.name;

    const auto folder = makeTempFolder ("names");
    // A name with nothing left after cleaning gives an empty File, never a file called ".m3u8" in
    // the folder.
    EXPECT_EQ (playlistFileFor (folder, "???"), juce::File());
    // The slash turns into a dash before the path is built, so a name cannot lead into a
    // subfolder.
    EXPECT_EQ (playlistFileFor (folder, "a/b"), folder.getChildFile ("a-b.m3u8"));
    // a first "~" is a name here, never someone's home folder
    EXPECT_EQ (playlistFileFor (folder, "~root").getParentDirectory(), folder);
    EXPECT_EQ (playlistFileFor (folder, "~root").getFileName(), "~root.m3u8");
}

TEST (SavedPlaylists, SavingTheQueue)
{
    // The "Playlists" subfolder is named but not made here, which leaves that to the first save.
    const auto folder = makeTempFolder ("saved").getChildFile ("Playlists");
    const auto music = makeTempFolder ("music");
    makeTree (music, { "a.mp3", "b.mp3" });
    Playlist queue;
    queue.addFiles ({ music.getChildFile ("a.mp3") }, -1);
    // A stream has a link and no file, and it is left out of the saved playlist. Once b.mp3 is
    // added the queue holds three entries, yet the count below is 2.
    QueueEntry station;
    station.link = "https://radio.example/live";
    queue.addEntry (station);

    EXPECT_EQ (saveQueueAsPlaylist (folder, "Mix", queue, false), R::done); // the folder is created
    EXPECT_EQ (pathsOf (readPlaylistFile (folder, "Mix")), music.getChildFile ("a.mp3").getFullPathName());
    // The text is kept so that the refused save can be shown to leave the file unchanged.
    const auto before = playlistFileFor (folder, "Mix").loadFileAsString();

    queue.addFiles ({ music.getChildFile ("b.mp3") }, -1);
    // The name is cleaned before the check for an existing file, so " Mix " collides with "Mix".
    EXPECT_EQ (saveQueueAsPlaylist (folder, " Mix ", queue, false), R::nameTaken);
    EXPECT_EQ (playlistFileFor (folder, "Mix").loadFileAsString(), before);
    EXPECT_EQ (saveQueueAsPlaylist (folder, "Mix", queue, true), R::done);
    EXPECT_EQ (countPlaylistEntries (folder, "Mix"), 2);

    // Allowing overwriting does not help a name that cleans to nothing.
    EXPECT_EQ (saveQueueAsPlaylist (folder, "???", queue, true), R::badName);
    EXPECT_EQ (writePlaylistFile (folder, "Empty", {}, false), R::done);
    EXPECT_TRUE (playlistExists (folder, "Empty"));
    EXPECT_EQ (countPlaylistEntries (folder, "Empty"), 0);
    EXPECT_FALSE (playlistExists (folder, "Nothing"));
    // A count of 0 covers an empty playlist, a missing one and an unusable name alike;
    // playlistExists is what tells the first two apart.
    EXPECT_EQ (countPlaylistEntries (folder, "Nothing"), 0);
    EXPECT_EQ (countPlaylistEntries (folder, "???"), 0);

    // A folder that occupies the file's path is not a playlist, and even a write that may
    // overwrite has to fail and not replace it.
    ASSERT_TRUE (folder.getChildFile ("Taken.m3u8").createDirectory());
    EXPECT_FALSE (playlistExists (folder, "Taken"));
    EXPECT_EQ (writePlaylistFile (folder, "Taken", tracks ({ "/a.mp3" }), true), R::failed);
}

TEST (SavedPlaylists, Renaming)
{
    const auto folder = makeTempFolder ("rename");
    auto content = [&] (const char* name) { return pathsOf (readPlaylistFile (folder, name)); };
    // Different track paths mark the files, so after a rename the content shows which playlist
    // ended up under which name.
    ASSERT_EQ (writePlaylistFile (folder, "mix", tracks ({ "/m/1.mp3" }), false), R::done);
    ASSERT_EQ (writePlaylistFile (folder, "Other", tracks ({ "/m/2.mp3" }), false), R::done);

    // Renaming to the same name counts as done; without that case the file would be found in its
    // own way and reported as taken.
    EXPECT_EQ (renamePlaylistFile (folder, "mix", "mix"), R::done);
    EXPECT_EQ (renamePlaylistFile (folder, "mix", "Mix"), R::done);
    // The listing shows the spelling on disk, so this proves that the case really changed from
    // "mix" to "Mix".
    EXPECT_EQ (listPlaylistFiles (folder).joinIntoString ("|"), "Mix|Other");
    EXPECT_EQ (content ("Mix"), "/m/1.mp3");
    EXPECT_FALSE (folder.getChildFile ("mix.renaming").exists());

    EXPECT_EQ (renamePlaylistFile (folder, "Mix", "Other"), R::nameTaken);
    EXPECT_EQ (renamePlaylistFile (folder, "Mix", "Road: Trip"), R::done);
    EXPECT_EQ (content ("Road- Trip"), "/m/1.mp3");
    EXPECT_EQ (renamePlaylistFile (folder, "Gone", "New"), R::notFound);
    // An unusable old name means there is nothing to rename, hence notFound, while an unusable new
    // name gives badName.
    EXPECT_EQ (renamePlaylistFile (folder, "???", "New"), R::notFound);
    EXPECT_EQ (renamePlaylistFile (folder, "Other", " ... "), R::badName);

    // names that differ in case are two playlists here: a case-only rename must not replace the other one
    ASSERT_EQ (writePlaylistFile (folder, "other", tracks ({ "/m/3.mp3" }), false), R::done);
    // Reaching this line needs a file system that tells upper from lower case, since the write
    // above must create a second file beside "Other".
    EXPECT_EQ (renamePlaylistFile (folder, "other", "Other"), R::nameTaken);
    EXPECT_EQ (content ("Other"), "/m/2.mp3");
    EXPECT_EQ (content ("other"), "/m/3.mp3");

    // the case-only rename goes through "<old name>.renaming"; when that step fails nothing moves
    ASSERT_TRUE (folder.getChildFile ("other.renaming/blocked").create());
    EXPECT_EQ (renamePlaylistFile (folder, "other", "OTHER"), R::failed);
    EXPECT_EQ (content ("other"), "/m/3.mp3");
}

TEST (SavedPlaylists, Deleting)
{
    const auto folder = makeTempFolder ("delete");
    ASSERT_EQ (writePlaylistFile (folder, "Mix", tracks ({ "/m/1.mp3" }), false), R::done);
    ASSERT_TRUE (folder.getChildFile ("Box.m3u8").createDirectory());
    EXPECT_EQ (deletePlaylistFile (folder, "Gone"), R::notFound);
    EXPECT_EQ (deletePlaylistFile (folder, "???"), R::notFound);
    // "Box.m3u8" is a folder, so it is treated as no playlist and is not deleted.
    EXPECT_EQ (deletePlaylistFile (folder, "Box"), R::notFound);
    EXPECT_EQ (deletePlaylistFile (folder, "Mix"), R::done);
    EXPECT_FALSE (listPlaylistFiles (folder).contains ("Mix"));
    EXPECT_FALSE (playlistFileFor (folder, "Mix").exists()) << "deleted outright, not moved to the trash";
}

TEST (SavedPlaylists, ImportingAndExporting)
{
    const auto folder = makeTempFolder ("import").getChildFile ("Playlists");
    const auto outside = makeTempFolder ("outside");
    const auto source = outside.getChildFile ("Road Trip.m3u");
    // One relative path with artist, title and length, and one absolute path with no details,
    // which the export further down must write differently.
    writeText (source, "#EXTINF:100,Band - Song\nsongs/song.mp3\n/abs/x.mp3\n");

    juce::String name;
    EXPECT_EQ (importPlaylistFile (folder, source, name), R::done);
    EXPECT_EQ (name, "Road Trip");
    // A second import of the same file does not replace the first; numbering starts at 2, as the
    // plain name counts as the first.
    EXPECT_EQ (importPlaylistFile (folder, source, name), R::done);
    EXPECT_EQ (name, "Road Trip (2)");
    // the source's relative paths stay valid in the copy
    const auto copied = readPlaylistFile (folder, "Road Trip (2)");
    EXPECT_EQ (pathsOf (copied), outside.getChildFile ("songs/song.mp3").getFullPathName() + " /abs/x.mp3");
    ASSERT_EQ (copied.size(), 2u);
    EXPECT_EQ (copied[0].artist, "Band");
    EXPECT_EQ (copied[0].seconds, 100.0);

    // The file name cleans to nothing, so the import falls back to "Playlist" and does not refuse
    // the file.
    const auto odd = outside.getChildFile ("???.m3u8");
    writeText (odd, "/abs/x.mp3\n");
    EXPECT_EQ (importPlaylistFile (folder, odd, name), R::done);
    EXPECT_EQ (name, "Playlist");

    const auto empty = outside.getChildFile ("empty.m3u");
    writeText (empty, "#EXTM3U\n");
    // A source without a single entry fails, so no empty playlist is created from it.
    EXPECT_EQ (importPlaylistFile (folder, empty, name), R::failed);
    EXPECT_EQ (importPlaylistFile (folder, outside.getChildFile ("missing.m3u"), name), R::notFound);
    EXPECT_EQ (importPlaylistFile (folder, outside, name), R::notFound);

    // with every number up to 999 taken, the last candidate is named and reported as taken
    const auto full = makeTempFolder ("full");
    ASSERT_TRUE (full.getChildFile ("X.m3u8").create());
    // Together with "X.m3u8" this fills all 999 candidates, "X" and "X (2)" to "X (999)".
    for (int i = 2; i <= 999; ++i)
        ASSERT_TRUE (full.getChildFile ("X (" + juce::String (i) + ").m3u8").create());
    const auto x = outside.getChildFile ("X.m3u");
    writeText (x, "/abs/x.mp3\n");
    EXPECT_EQ (importPlaylistFile (full, x, name), R::nameTaken);
    EXPECT_EQ (name, "X (999)");

    // export: relative below the target's folder, absolute elsewhere; an empty list keeps its header
    const auto target = outside.getChildFile ("Exported/road.m3u8");
    EXPECT_EQ (exportPlaylistFile (folder, "Road Trip", target), R::done);
    EXPECT_EQ (target.loadFileAsString(),
               "#EXTM3U\n#EXTINF:100,Band - Song\n" + outside.getChildFile ("songs/song.mp3").getFullPathName()
                   + "\n#EXTINF:-1,\n/abs/x.mp3\n");
    const auto beside = outside.getChildFile ("beside.m3u8");
    EXPECT_EQ (exportPlaylistFile (folder, "Road Trip", beside), R::done);
    // Here the song lies below the target's folder. The line breaks on both sides make sure that
    // the whole line is the relative path, not the tail of an absolute one.
    EXPECT_TRUE (beside.loadFileAsString().contains ("\nsongs/song.mp3\n"));
    ASSERT_EQ (writePlaylistFile (folder, "Nothing", {}, false), R::done);
    // The target still holds the earlier export, which is replaced without a nameTaken result.
    EXPECT_EQ (exportPlaylistFile (folder, "Nothing", target), R::done);
    EXPECT_EQ (target.loadFileAsString(), "#EXTM3U\n");
    EXPECT_EQ (exportPlaylistFile (folder, "Gone", target), R::notFound);
}

TEST (SavedPlaylists, Listing)
{
    const auto folder = makeTempFolder ("list");
    EXPECT_TRUE (listPlaylistFiles (folder.getChildFile ("missing")).isEmpty());
    makeTree (folder,
              { "Mix 10.m3u8", "Mix 2.m3u8", "beta.m3u8", "Alpha.m3u8", ".hidden.m3u8", "notes.txt", "old.m3u",
                "Folder.m3u8/", "Sub/inner.m3u8", "Mix 2.renaming" });
    // Numbers sort by value and case is ignored, so "Mix 2" precedes "Mix 10" and "Alpha" precedes
    // "beta". The folder, the file in the subfolder, the other extensions and the leftover
    // ".renaming" file are skipped, while a name with a leading dot is listed.
    EXPECT_EQ (listPlaylistFiles (folder).joinIntoString ("|"), ".hidden|Alpha|beta|Mix 2|Mix 10");
}
