/*
 * Tests the library scan against real files in temporary folders: which files become tracks, what
 * a rescan takes over, and what happens when a folder, a share, a cloud file or a file name can't
 * be used. Most tests scan once, build a LibraryIndex from the result, change something and pass
 * that index to the next scan. Shares and cloud files are imitated through global hooks, which
 * have to be cleared again before another test runs. Tests of stalled shares wait out the real
 * time limit and so take seconds.
 */
#include "LibraryScanFixtures.h"
#include "LibraryTestSupport.h"

#include "Source/Core/Library/FileHooks.h"
#include "Source/Core/Library/LibraryScan.h"
#include "Source/Core/Library/NetworkShares.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tavelin;
using core::LibraryIndex;
using core::LibraryTrack;
using core::Listed;
using core::Listing;
using core::ScanResult;

namespace
{
// The pointer leads into result.tracks, so it is good only while the result lives unchanged. The
// first match wins if two folders hold the same file name; null means none.
const LibraryTrack* trackNamed (const ScanResult& result, const juce::String& fileName)
{
    for (const auto& t : result.tracks)
        if (juce::File (t.path).getFileName() == fileName)
            return &t;
    return nullptr;
}

// Sorted, so that two scans can be compared whatever order they found the files in.
juce::StringArray pathsOf (const ScanResult& result)
{
    juce::StringArray paths;
    for (const auto& t : result.tracks)
        paths.add (t.path);
    paths.sort (false);
    return paths;
}

double secondsSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

/** Makes every path below the folder count as a network share while it lives. */
class FakeShare
{
public:
    // Sets global hooks, so only one of these should live at a time. The lambdas hold their own
    // copies of the root text and don't refer back to this object.
    explicit FakeShare (const juce::File& folder)
    {
        const auto root = folder.getFullPathName();
        // The added slash keeps a neighbour out: with the root "/t/share", "/t/share/a" is below
        // it and "/t/share2" is not.
        const auto below = [root] (const juce::String& path) { return path == root || path.startsWith (root + "/"); };
        core::networkPathHook = below;
        core::networkRootHook = [below, root] (const juce::String& path) {
            return below (path) ? root : juce::String();
        };
    }
    ~FakeShare()
    {
        core::networkPathHook = nullptr;
        core::networkRootHook = nullptr;
        // The tests set the listing walk themselves, but it is put back here so that it can't
        // outlast the share it was written for.
        core::setShareListingWalk (nullptr);
    }
};

/** A tag reader that never answers until released; the threads it strands end at release. */
struct BlockingReader
{
    // The event is a manual-reset one: once signalled it stays open, so one signal frees every
    // waiting thread and lets later reads through. Event and counter are shared pointers copied
    // into the reader, because a stranded thread may still use them after this object is gone.
    std::shared_ptr<juce::WaitableEvent> gate = std::make_shared<juce::WaitableEvent> (true);
    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>> (0);

    core::TagReader reader() const
    {
        return [gate = gate, calls = calls] (const juce::File&, LibraryTrack&) {
            // Counted before the wait, so a test can see a read that never came back.
            ++*calls;
            gate->wait (-1);
            return false;
        };
    }
    ~BlockingReader()
    {
        gate->signal();
        // The stranded threads can't be joined from here; the pause gives them time to leave the
        // reader before the test ends.
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
};
} // namespace

TEST (LibraryScan, GeneratedTreeGivesOneTrackPerAudioFile)
{
    const auto root = test::makeTempFolder ("scan");
    test::makeScanTree (root);

    // With an empty reader the scan reads the real tags, as the titles below show.
    const auto result = core::scanLibraryFolders ({ root.getFullPathName() }, nullptr, {}, {}, {});
    ASSERT_FALSE (result.cancelled);
    // The five are the tagged FLAC, two MP3 files and the two Box discs. The hidden file, the
    // text, the pictures and the link back to the root add nothing.
    EXPECT_EQ (result.tracks.size(), 5u) << pathsOf (result).joinIntoString ("\n");
    EXPECT_EQ (result.added, 5);
    EXPECT_EQ (result.removed, 0);
    EXPECT_TRUE (result.unavailableFolders.isEmpty());
    EXPECT_EQ (trackNamed (result, ".hidden.flac"), nullptr);

    const auto* flac = trackNamed (result, "01 First.flac");
    ASSERT_NE (flac, nullptr);
    EXPECT_EQ (flac->title, "First");
    EXPECT_EQ (flac->artist, "Anna");
    EXPECT_EQ (flac->album, "Album");
    EXPECT_EQ (flac->trackNumber, 1);
    // The tag is the full date 1999-05-01; only its year is kept.
    EXPECT_EQ (flac->year, 1999);
    // The 70-character id is cut to its first 64, which drops "XYZ789".
    EXPECT_EQ (flac->musicBrainzAlbumId, test::longAlbumId().substring (0, 64));
    EXPECT_EQ (flac->musicBrainzAlbumId.length(), 64);
    EXPECT_EQ (flac->size, root.getChildFile ("Anna/Album/01 First.flac").getSize());

    const auto* mp3 = trackNamed (result, "tagged.mp3");
    ASSERT_NE (mp3, nullptr);
    EXPECT_EQ (mp3->title, "Mp3 Title");
    EXPECT_EQ (mp3->artist, "Mp3 Artist");
    EXPECT_EQ (mp3->year, 2001);

    const auto* plain = trackNamed (result, "My_Track_name.mp3");
    ASSERT_NE (plain, nullptr);
    // Without a title tag the file name serves: the extension goes and underscores become spaces.
    // The artist stays empty.
    EXPECT_EQ (plain->title, "My Track name");
    EXPECT_EQ (plain->artist, "");

    int discs = 0;
    for (const auto& t : result.tracks)
        if (t.path.contains ("/Box/CD"))
            ++discs;
    EXPECT_EQ (discs, 2);
}

TEST (LibraryScan, OverlappingFoldersGiveEachFileOnce)
{
    const auto root = test::makeTempFolder ("scan");
    test::makeScanTree (root);
    // The plain scan of the root is the measure for the cases below.
    const auto all = core::scanLibraryFolders ({ root.getFullPathName() }, nullptr, {}, {}, {});

    const struct
    {
        const char* what;
        juce::StringArray folders;
    } cases[] = {
        { "same folder twice", { root.getFullPathName(), root.getFullPathName() } },
        { "folder and its sub-folder", { root.getFullPathName(), root.getChildFile ("Box").getFullPathName() } },
        { "sub-folder first", { root.getChildFile ("Box").getFullPathName(), root.getFullPathName() } },
        { "relative text skipped", { "Music", root.getFullPathName() } },
    };
    for (const auto& c : cases)
    {
        const auto result = core::scanLibraryFolders (c.folders, nullptr, {}, {}, {});
        EXPECT_EQ (pathsOf (result), pathsOf (all)) << c.what;
        // The added count must match too: a file met twice may neither appear twice nor be counted
        // twice.
        EXPECT_EQ (result.added, (int) all.tracks.size()) << c.what;
    }
}

TEST (LibraryScan, UnchangedFilesAreTakenOverWithoutReading)
{
    const auto root = test::makeTempFolder ("scan");
    test::makeScanTree (root);
    // Atomic because a scan may call the reader on another thread, as it does for shares.
    std::atomic<int> calls { 0 };
    // Wraps the real tag reader, so the tracks are genuine while the reads are counted.
    const core::TagReader counting = [&calls] (const juce::File& f, LibraryTrack& t) {
        ++calls;
        return core::trackFromTags (f, t);
    };

    auto first = core::scanLibraryFolders ({ root.getFullPathName() }, nullptr, counting, {}, {});
    EXPECT_EQ (calls.load(), 5);
    auto previous = LibraryIndex::build (first.tracks, true);

    calls = 0;
    const auto again = core::scanLibraryFolders ({ root.getFullPathName() }, previous.get(), counting, {}, {});
    // Size and time match the previous index, so the records are reused and no file is opened for
    // tags.
    EXPECT_EQ (calls.load(), 0);
    EXPECT_EQ (again.added + again.changed + again.removed, 0);
    EXPECT_FALSE (again.statusChanged);
    EXPECT_EQ (again.tracks.size(), 5u);

    const auto touched = root.getChildFile ("Mp3/tagged.mp3");
    // An hour ahead is sure to differ from the stored time; the content stays the same, so the
    // time alone must cause the new read.
    ASSERT_TRUE (touched.setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::hours (1)));
    // Compared with the index of the first scan again, so just the touched file differs.
    const auto afterTouch = core::scanLibraryFolders ({ root.getFullPathName() }, previous.get(), counting, {}, {});
    EXPECT_EQ (calls.load(), 1);
    EXPECT_EQ (afterTouch.changed, 1);
    EXPECT_EQ (afterTouch.added, 0);
    ASSERT_NE (trackNamed (afterTouch, "tagged.mp3"), nullptr);
    EXPECT_EQ (trackNamed (afterTouch, "tagged.mp3")->title, "Mp3 Title");

    // a file gone and a file that no longer opens both leave the result; only the gone one was never met
    ASSERT_TRUE (root.getChildFile ("Box/CD2/01 Second.flac").deleteFile());
    calls = 0;
    const core::TagReader failing = [&calls] (const juce::File&, LibraryTrack&) {
        ++calls;
        return false;
    };
    // Two hours, so that the time differs from the stored one and the file is read again, this
    // time by the reader that fails.
    ASSERT_TRUE (touched.setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::hours (2)));
    const auto afterDelete = core::scanLibraryFolders ({ root.getFullPathName() }, previous.get(), failing, {}, {});
    EXPECT_EQ (calls.load(), 1);
    // Five less the deleted file and the one that failed to read leaves three, yet only the
    // deleted one counts as removed.
    EXPECT_EQ (afterDelete.tracks.size(), 3u);
    EXPECT_EQ (afterDelete.removed, 1);
}

TEST (LibraryScan, UnreachableFolderKeepsOnlyItsOwnTracks)
{
    const auto base = test::makeTempFolder ("scan");
    // This folder is never created, which is what makes it unreachable.
    const auto music = base.getChildFile ("m/Music");
    std::vector<LibraryTrack> tracks (3);
    tracks[0].path = music.getChildFile ("a.flac").getFullPathName();
    // "Musicals" begins with "Music" but is another folder: a prefix test without the slash would
    // wrongly keep this track.
    tracks[1].path = base.getChildFile ("m/Musicals/b.flac").getFullPathName();
    tracks[2].path = music.getChildFile ("sub/c.flac").getFullPathName();
    // Already marked before the scan, so the change of status reported below can come only from
    // a.flac.
    tracks[2].unavailable = true;
    for (auto& t : tracks)
        t.title = juce::File (t.path).getFileNameWithoutExtension();
    const auto previous = LibraryIndex::build (tracks, true);

    const auto result = core::scanLibraryFolders ({ music.getFullPathName() }, previous.get(), {}, {}, {});
    EXPECT_EQ (result.unavailableFolders, juce::StringArray (music.getFullPathName()));
    ASSERT_EQ (result.tracks.size(), 2u);
    for (const auto& t : result.tracks)
    {
        EXPECT_TRUE (t.unavailable);
        EXPECT_TRUE (t.path.startsWith (music.getFullPathName() + "/")) << t.path;
    }
    EXPECT_TRUE (result.statusChanged) << "a.flac became unavailable";
    EXPECT_EQ (result.removed, 1) << "only Musicals/b.flac";
}

TEST (LibraryScan, WalkFollowsLinksWithoutCyclesAndCountsEveryEntry)
{
    const auto root = test::makeTempFolder ("walk");
    test::makeTree (root, { "a.flac", "b.txt", "c.JPG", "sub/d.ogg", ".e.mp3", ".hid/f.mp3" });
    // Leads back to the root from inside it; the walk has to notice that it has been there.
    ASSERT_TRUE (root.createSymbolicLink (root.getChildFile ("sub/loop"), true));
    const auto outside = test::makeTempFolder ("walk-outside");
    test::makeTree (outside, { "g.wav" });
    ASSERT_TRUE (outside.createSymbolicLink (root.getChildFile ("linked"), true));

    std::vector<Listed> out;
    std::atomic<int> entries { 0 };
    core::listAudioFiles (root, {}, out, &entries);
    juce::StringArray names;
    for (const auto& l : out)
        names.add (l.path.fromFirstOccurrenceOf (root.getFullPathName() + "/", false, false));
    names.sort (false);
    // Files behind a link keep the path through the link, "linked/g.wav", not the one of the
    // folder it points to. Hidden files and folders are skipped, and c.JPG is no audio file.
    EXPECT_EQ (names.joinIntoString (","), "a.flac,linked/g.wav,sub/d.ogg");
    EXPECT_EQ (entries.load(), 5) << "a, b, c, d and g: every file, audio or not";
}

TEST (LibraryScan, ShareListingIsWatchedForProgress)
{
    const auto root = test::makeTempFolder ("share");
    test::makeTree (root, { "a.flac" });
    FakeShare share (root);

    // steady progress, however slow, is no stall
    core::setShareListingWalk ([] (const juce::File& folder, const std::function<bool()>& stop,
                                   std::vector<Listed>& out, std::atomic<int>* entries) {
        // Ten steps of 60 ms each raise the counter, which is how the guard tells a slow listing
        // from a stuck one.
        for (int i = 0; i < 10 && ! stop(); ++i)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (60));
            entries->fetch_add (1);
        }
        // The file needn't exist: what the replaced walk puts out is what the guard hands back.
        out.push_back ({ folder.getChildFile ("x.flac").getFullPathName(), 1, 2, false });
    });
    std::vector<Listed> out;
    EXPECT_EQ (core::listWithGuard (root, true, {}, out), Listing::complete);
    ASSERT_EQ (out.size(), 1u);

    // a cancel is seen within one watch period
    std::atomic<bool> cancel { false };
    core::setShareListingWalk (
        [] (const juce::File&, const std::function<bool()>& stop, std::vector<Listed>&, std::atomic<int>*) {
            while (! stop())
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
        });
    // The cancel has to come from another thread, because listWithGuard keeps this one busy until
    // it returns.
    std::thread canceller ([&cancel] {
        std::this_thread::sleep_for (std::chrono::milliseconds (200));
        cancel = true;
    });
    // Emptied of the entry from the first part, so the check for an empty list below means
    // something.
    out.clear();
    EXPECT_EQ (core::listWithGuard (
                   root, true, [&cancel] { return cancel.load(); }, out),
               Listing::cancelled);
    // Joined before cancel goes out of scope, as the thread writes to it; destroying a thread that
    // is still joinable would also end the program.
    canceller.join();
    EXPECT_TRUE (out.empty());
}

TEST (LibraryScan, ShareWhoseListingStopsIsGivenUp)
{
    const auto root = test::makeTempFolder ("share");
    test::makeTree (root, { "a.flac" });
    std::vector<LibraryTrack> tracks (1);
    tracks[0].path = root.getChildFile ("a.flac").getFullPathName();
    tracks[0].title = "a";
    tracks[0].size = 0;
    const auto previous = LibraryIndex::build (tracks, true);
    FakeShare share (root);

    // Shared, not a plain local taken by reference, because the walk runs on another thread and
    // may set it after the scan has returned.
    auto stopped = std::make_shared<std::atomic<bool>> (false);
    core::setShareListingWalk ([stopped] (const juce::File&, const std::function<bool()>& stop, std::vector<Listed>&,
                                          std::atomic<int>* entries) {
        // Some progress at first, then none: the guard has to act on the lack of new entries, not
        // on a count of zero.
        entries->fetch_add (3);
        while (! stop())
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        *stopped = true;
    });
    const auto start = std::chrono::steady_clock::now();
    const auto result = core::scanLibraryFolders ({ root.getFullPathName() }, previous.get(), {}, {}, {});
    // The scan sits out the limit, so this test takes about ten seconds at least.
    EXPECT_GE (secondsSince (start), 9.9) << "no progress for the share time limit";
    EXPECT_EQ (result.unavailableFolders, juce::StringArray (root.getFullPathName()));
    ASSERT_EQ (result.tracks.size(), 1u);
    EXPECT_TRUE (result.tracks[0].unavailable);
    // The track is kept with its mark, so a share that is away for a while doesn't empty the
    // library.
    EXPECT_EQ (result.removed, 0);
    // Allows up to a second, 100 times 10 ms, for the walk to notice the stop and set the flag.
    for (int i = 0; i < 100 && ! stopped->load(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    EXPECT_TRUE (stopped->load()) << "the given-up listing is told to stop";
    const auto entry = core::ShareWatch::entryOf (core::shareRootOf (root.getFullPathName()));
    ASSERT_TRUE (entry.has_value());
    EXPECT_TRUE (entry->known);
    EXPECT_FALSE (entry->available) << "the share watch learns of the stall";
}

TEST (LibraryScan, ShareWhoseTagReadHangsKeepsItsTracks)
{
    const auto root = test::makeTempFolder ("share");
    test::makeScanTree (root);
    // Scanned before FakeShare exists, so this is an ordinary local scan that fills the index with
    // real tags.
    const auto first = core::scanLibraryFolders ({ root.getFullPathName() }, nullptr, {}, {}, {});
    ASSERT_EQ (first.tracks.size(), 5u);
    const auto previous = LibraryIndex::build (first.tracks, true);
    const auto later = juce::Time::getCurrentTime() + juce::RelativeTime::hours (1);
    // A new time on each file makes the next scan want to read all five, where unchanged files
    // would be taken over without touching the reader.
    for (const auto& t : first.tracks)
        ASSERT_TRUE (juce::File (t.path).setLastModificationTime (later));

    FakeShare share (root);
    // Makes sure the hooks are in force before the slow part, or the blocked reader would be
    // called for a local folder.
    ASSERT_EQ (core::pathKind (root.getFullPathName()), 1);
    // Declared after the share and so destroyed before it: the stranded thread is released while
    // the hooks are still set.
    BlockingReader blocking;
    const auto start = std::chrono::steady_clock::now();
    const auto result =
        core::scanLibraryFolders ({ root.getFullPathName() }, previous.get(), blocking.reader(), {}, {});
    const double seconds = secondsSince (start);
    EXPECT_GE (seconds, 9.9);
    // A wide upper bound that fails if the scan waits much longer than the limit, without
    // depending on the speed of the machine.
    EXPECT_LT (seconds, 60.0);
    EXPECT_EQ (blocking.calls->load(), 1) << "the rest of the share is not read";
    EXPECT_EQ (result.unavailableFolders, juce::StringArray (root.getFullPathName()));
    EXPECT_EQ (pathsOf (result), pathsOf (first));
    for (const auto& t : result.tracks)
        EXPECT_TRUE (t.unavailable) << t.path;
    EXPECT_TRUE (result.statusChanged);
    EXPECT_EQ (result.removed, 0);
    // Records brought back from the previous index are neither new nor changed, though the files'
    // times differ.
    EXPECT_EQ (result.added + result.changed, 0);
    ASSERT_NE (trackNamed (result, "tagged.mp3"), nullptr);
    EXPECT_EQ (trackNamed (result, "tagged.mp3")->title, "Mp3 Title") << "the previous record comes back";

    // once it answers again, its tracks are found again and lose the mark
    const auto back = core::scanLibraryFolders ({ root.getFullPathName() },
                                                LibraryIndex::build (result.tracks, true).get(), {}, {}, {});
    EXPECT_TRUE (back.unavailableFolders.isEmpty());
    // The records brought back kept their old times, so the touched files still differ from the
    // index and are read now.
    EXPECT_EQ (back.changed, 5) << "the touched files are read again";
    for (const auto& t : back.tracks)
        EXPECT_FALSE (t.unavailable);

    // unchanged files of a share that answers again are taken over, and the flip is reported
    auto marked = back.tracks;
    // Marks the tracks by hand, so that the mark is the only thing that differs from the files on
    // disk.
    for (auto& t : marked)
        t.unavailable = true;
    // The index is a temporary, but it lives until the end of this full expression, so the raw
    // pointer holds for the whole scan.
    const auto reused = core::scanLibraryFolders ({ root.getFullPathName() }, LibraryIndex::build (marked, true).get(),
                                                  blocking.reader(), {}, {});
    // Still the one call from the first part: a single new read would have met the blocked reader.
    EXPECT_EQ (blocking.calls->load(), 1);
    // The status flag reports the lost mark on its own, as the three counts stay at zero.
    EXPECT_TRUE (reused.statusChanged);
    EXPECT_EQ (reused.added + reused.changed + reused.removed, 0);
    for (const auto& t : reused.tracks)
        EXPECT_FALSE (t.unavailable);
}

TEST (LibraryScan, PlaceholdersAreListedWithoutReading)
{
    const auto root = test::makeTempFolder ("cloud");
    test::makeTree (root, { "Some_Song.flac", "real.mp3" });
    const auto placeholder = root.getChildFile ("Some_Song.flac").getFullPathName();
    // Shared with the hook, so the test can change what the file looks like between scans without
    // setting a new hook. The two non-zero values used here both make it a placeholder.
    auto attributes = std::make_shared<std::atomic<unsigned>> (0x400000u);
    // Only the one path gets attributes; other files report 0 and count as ordinary.
    core::cloudFileHook = [placeholder, attributes] (const juce::File& f) {
        return f.getFullPathName() == placeholder ? attributes->load() : 0u;
    };
    std::atomic<int> calls { 0 };
    const core::TagReader reader = [&calls] (const juce::File&, LibraryTrack& t) {
        ++calls;
        t.title = "Read";
        return true;
    };

    const auto first = core::scanLibraryFolders ({ root.getFullPathName() }, nullptr, reader, {}, {});
    // Only real.mp3 is read. The placeholder is listed with a title made from its name,
    // "Some_Song" to "Some Song".
    EXPECT_EQ (calls.load(), 1);
    ASSERT_NE (trackNamed (first, "Some_Song.flac"), nullptr);
    EXPECT_TRUE (trackNamed (first, "Some_Song.flac")->cloud);
    EXPECT_EQ (trackNamed (first, "Some_Song.flac")->title, "Some Song");

    // downloaded: read now
    *attributes = 0;
    calls = 0;
    const auto downloaded = core::scanLibraryFolders ({ root.getFullPathName() },
                                                      LibraryIndex::build (first.tracks, true).get(), reader, {}, {});
    // real.mp3 is taken over and only the former placeholder is read, because its record was made
    // without tags.
    EXPECT_EQ (calls.load(), 1);
    EXPECT_EQ (downloaded.changed, 1);
    EXPECT_EQ (trackNamed (downloaded, "Some_Song.flac")->title, "Read");
    EXPECT_FALSE (trackNamed (downloaded, "Some_Song.flac")->cloud);

    // a placeholder again: keeps its tags, counts as changed
    *attributes = 0x1000u;
    calls = 0;
    const auto again = core::scanLibraryFolders ({ root.getFullPathName() },
                                                 LibraryIndex::build (downloaded.tracks, true).get(), reader, {}, {});
    EXPECT_EQ (calls.load(), 0);
    // The change back to a placeholder counts although nothing was read, and the tags read while
    // it was on disk are kept.
    EXPECT_EQ (again.changed, 1);
    EXPECT_EQ (trackNamed (again, "Some_Song.flac")->title, "Read");
    EXPECT_TRUE (trackNamed (again, "Some_Song.flac")->cloud);
    // The hook is global and would reach the tests that run after this one.
    core::cloudFileHook = nullptr;
}

TEST (LibraryScan, CancelStopsAtOnce)
{
    const auto root = test::makeTempFolder ("scan");
    test::makeTree (root, { "a.mp3", "b.mp3", "c.mp3" });
    int calls = 0;
    // The reader always succeeds and counts itself, and the cancel question turns true after the
    // first read, so the scan must ask again before the second of three files.
    const auto result = core::scanLibraryFolders (
        { root.getFullPathName() }, nullptr, [&calls] (const juce::File&, LibraryTrack&) { return ++calls > 0; },
        [&calls] { return calls >= 1; }, {});
    EXPECT_TRUE (result.cancelled);
    EXPECT_EQ (calls, 1);
}

TEST (LibraryScan, TrackFromTagsTakesTheAlbumIdKeys)
{
    const auto root = test::makeTempFolder ("ids");
    const struct
    {
        const char* key;
        const char* value;
        const char* expected;
    } cases[] = {
        { "MUSICBRAINZ_ALBUMID", "abc", "abc" },           { "musicbrainz album id", "  spaced  ", "spaced" },
        { "MusicBrainz/Album Id", "slash", "slash" },      { "MUSICBRAINZ_ALBUMID", "   ", "kept" },
        { "MUSICBRAINZ_RELEASEGROUPID", "other", "kept" },
    };
    for (const auto& c : cases)
    {
        // The key is also the file name. "MusicBrainz/Album Id" holds a slash, so that file lands
        // in a sub-folder, which the fixture creates.
        const auto file =
            test::flacWithTags (root, juce::String (c.key) + ".flac", { juce::String (c.key) + "=" + c.value });
        LibraryTrack track;
        // Set beforehand to show what a tag does: a usable id replaces it, while a blank value or
        // the key of another id leaves it alone.
        track.musicBrainzAlbumId = "kept";
        ASSERT_TRUE (core::trackFromTags (file, track)) << c.key;
        EXPECT_EQ (track.musicBrainzAlbumId, c.expected) << c.key;
    }
    LibraryTrack none;
    EXPECT_FALSE (core::trackFromTags (root.getChildFile ("missing.flac"), none));
}

TEST (LibraryScan, PipesAndNamesThatAreNotUtf8AreLeftOutAndCounted)
{
    const auto root = test::makeTempFolder ("odd");
    // Uses the system call with raw bytes, because a juce::String holds Unicode text and can't
    // carry a name that isn't valid UTF-8.
    const auto make = [&root] (const char* name) {
        const auto path = root.getFullPathName().toStdString() + "/" + name;
        const int fd = ::open (path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE (fd, 0) << name;
        ::close (fd);
    };
    // empty audio files read as tracks without tags
    make ("plain.mp3");
    // The same word in two encodings: c3 a9 is valid UTF-8 for an accented e, while the single
    // byte e9 on the next line is not valid there.
    make ("Caf\xc3\xa9.mp3");
    make ("Caf\xe9.mp3");
    make ("\xff\xfe raw.flac");
    make ("notes\xff.txt");
    const auto folder = root.getFullPathName().toStdString() + "/Alb\xff";
    ASSERT_EQ (::mkdir (folder.c_str(), 0700), 0);
    const int inside = ::open ((folder + "/x.mp3").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE (inside, 0);
    ::close (inside);
    const auto pipe = root.getChildFile ("pipe.mp3");
    ASSERT_TRUE (test::makePipe (pipe));

    ScanResult result;
    // Opening a pipe to read blocks until something writes to it, so a scan that tried would hang;
    // the helper is given the pipe so the test can end even then.
    EXPECT_TRUE (test::endsDespitePipes (
        [&] { result = core::scanLibraryFolders ({ root.getFullPathName() }, nullptr, {}, {}, {}); }, { pipe }))
        << "the scan blocked on a pipe";
    // "Caf..." comes before "plain" as the paths are sorted by character. The pipe is missing in
    // spite of its audio extension.
    EXPECT_EQ (pathsOf (result),
               juce::StringArray (root.getChildFile (juce::String::fromUTF8 ("Caf\xc3\xa9.mp3")).getFullPathName(),
                                  root.getChildFile ("plain.mp3").getFullPathName()));
    EXPECT_EQ (result.unreadableNames, 4) << "two audio files, a folder and the audio file in it, not the text file";
}

TEST (LibraryScan, FilesUnderAFolderThatIsNotUtf8AreLeftOutAndCounted)
{
    // 0xE9 reads as the lead of a three-byte sequence: "dir\xe9/inside.mp3" used to enter as "dir\t" + "nside.mp3"
    const auto root = test::makeTempFolder ("oddpath");
    const auto base = root.getFullPathName().toStdString();
    // Parents stand before their children, since mkdir creates one level at a time.
    for (const char* folder : { "/dir\xe9", "/dir\xe9/sub", "/good" })
        ASSERT_EQ (::mkdir ((base + folder).c_str(), 0700), 0) << folder;
    for (const char* name : { "/dir\xe9/inside.mp3", "/dir\xe9/sub/deeper.flac", "/dir\xe9/notes.txt", "/good/ok.mp3" })
    {
        const int fd = ::open ((base + name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE (fd, 0) << name;
        ::close (fd);
    }

    const auto result = core::scanLibraryFolders ({ root.getFullPathName() }, nullptr, {}, {}, {});
    EXPECT_EQ (pathsOf (result), juce::StringArray (root.getChildFile ("good/ok.mp3").getFullPathName()));
    // "sub" has a valid name of its own and isn't counted, although its path runs through the bad
    // folder.
    EXPECT_EQ (result.unreadableNames, 3) << "the folder and the two audio files under it, not the text file";
}
