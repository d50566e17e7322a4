/*
 * Checks the play queue: adding, removing and moving entries, the play order, the expansion of
 * folders and playlists, saving, and picking up a saved session. A queue holds its entries as
 * rows, the current one as a row number, and `order` as a permutation of all row numbers that
 * playback steps through. Entries also carry ids, which stay the same when rows shift, so the
 * tests compare lists of ids and then check that `current` still points at the right entry.
 * NotifyCounter shows whether a call announced a change.
 */
#include "LibraryTestSupport.h"
#include "Source/Core/Library/Playlist.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <unistd.h>

using namespace tavelin::core;
using namespace tavelin::test;

namespace
{
// Sorts a copy and compares each value with its index: {2, 0, 1} becomes 0 1 2 and passes, {0, 1,
// 1} fails at index 2. The size is checked as well, since {0, 1} would pass the loop in a queue of
// three.
bool isPermutationOfRows (const Playlist& queue)
{
    auto sorted = queue.order;
    std::sort (sorted.begin(), sorted.end());
    for (int i = 0; i < (int) sorted.size(); ++i)
        if (sorted[(size_t) i] != i)
            return false;
    return (int) sorted.size() == queue.entries.size();
}

/** The collected paths relative to `folder`, joined by " ". */
juce::String collectedBelow (const juce::Array<QueueEntry>& entries, const juce::File& folder)
{
    // A path outside `folder` is written in full, so a stray entry shows up in the comparison.
    juce::StringArray names;
    for (const auto& e : entries)
        names.add (e.path.isAChildOf (folder) ? e.path.getRelativePathFrom (folder) : e.path.getFullPathName());
    return names.joinIntoString (" ");
}

juce::String collectedBelow (const Playlist& queue, const juce::File& folder)
{
    return collectedBelow (queue.entries, folder);
}

// Takes over the queue's onChange, so it counts only what happens after it is made; the tests
// therefore create it after filling the queue. The callback points back at this object, which has
// to stay in place and alive while the queue can still notify.
struct NotifyCounter
{
    explicit NotifyCounter (Playlist& queue)
    {
        queue.onChange = [this] { ++count; };
    }
    int count = 0;
};
} // namespace

TEST (Playlist, EmptyQueue)
{
    Playlist queue;
    EXPECT_EQ (queue.nextIndex (true), -1);
    EXPECT_EQ (queue.nextIndex (false), -1);
    EXPECT_EQ (queue.previousIndex(), -1);
    // Fixed as a literal because a saved session keeps this hash beside its shuffle order, and
    // restoreQueueState() drops the order when the hashes differ. Another way of hashing would
    // lose the orders that are already saved.
    EXPECT_EQ (queue.contentHash(), 0x14650fb0739d0383ull);
    EXPECT_EQ (queue.totalSeconds(), 0.0);
    EXPECT_EQ (queue.indexOfId (1), -1);
    EXPECT_EQ (queue.findById (1), nullptr);
    EXPECT_EQ (queue.setCurrent (0), -1);
}

TEST (Playlist, ContentHashOfPathTexts)
{
    // the hash is taken from the path text alone, so a text from Windows hashes as it did there
    auto queueOf = [] (std::initializer_list<const char*> paths) {
        auto queue = std::make_unique<Playlist>();
        for (const auto* p : paths)
        {
            QueueEntry e;
            // A text such as C:\A.mp3 is no absolute path on this platform, so the usual
            // constructor does not fit; this one takes the text as it stands.
            e.path = juce::File::createFileWithoutCheckingPath (p);
            e.title = "ignored";
            // The entry goes straight into the array and not through addEntry(), so the id has to
            // be drawn by hand.
            e.id = queue->nextId++;
            queue->entries.add (e);
        }
        return queue;
    };
    // Both spellings give one hash: case is ignored here. Looking up a saved path in
    // restoreQueueState() does tell case apart. The checks below add that the order of the rows
    // and repeated paths count too.
    EXPECT_EQ (queueOf ({ "C:\\A.mp3" })->contentHash(), 0x44e31a37f2168345ull);
    EXPECT_EQ (queueOf ({ "c:\\a.mp3" })->contentHash(), 0x44e31a37f2168345ull);
    EXPECT_NE (queueOf ({ "/m/a.mp3", "/m/b.mp3" })->contentHash(),
               queueOf ({ "/m/b.mp3", "/m/a.mp3" })->contentHash());
    EXPECT_NE (queueOf ({ "/m/a.mp3" })->contentHash(), queueOf ({ "/m/a.mp3", "/m/a.mp3" })->contentHash());

    auto withLink = queueOf ({ "/m/a.mp3" });
    const auto before = withLink->contentHash();
    QueueEntry station;
    station.path = juce::File ("/radio");
    station.link = "http://radio.example/stream";
    withLink->addEntry (station);
    EXPECT_NE (withLink->contentHash(), before) << "link entries take part";
}

// Repeat 0 ends after the last entry, 1 wraps around, and 2 repeats the current entry when a track
// ends by itself. A step by hand, nextIndex (true), moves on under mode 2 as well and wraps from
// row 2 to row 0. Going back from the first entry wraps under mode 1 only; under 0 and 2 it stays
// there.
TEST (Playlist, NextAndPreviousForEveryRepeatModeAndPosition)
{
    struct Case
    {
        int repeat;
        int current;
        int nextAuto, nextManual, previous;
    } cases[] = {
        { 0, -1, 0, 0, 0 }, { 0, 0, 1, 1, 0 }, { 0, 1, 2, 2, 0 }, { 0, 2, -1, -1, 1 },
        { 1, -1, 0, 0, 0 }, { 1, 0, 1, 1, 2 }, { 1, 1, 2, 2, 0 }, { 1, 2, 0, 0, 1 },
        { 2, -1, 0, 0, 0 }, { 2, 0, 0, 1, 0 }, { 2, 1, 1, 2, 0 }, { 2, 2, 2, 0, 1 },
    };
    for (const auto& c : cases)
    {
        Playlist queue;
        fillQueue (queue, 3);
        queue.repeat = c.repeat;
        queue.current = c.current;
        SCOPED_TRACE (testing::Message() << "repeat " << c.repeat << ", current " << c.current);
        EXPECT_EQ (queue.nextIndex (false), c.nextAuto);
        EXPECT_EQ (queue.nextIndex (true), c.nextManual);
        EXPECT_EQ (queue.previousIndex(), c.previous);
    }

    // the steps follow the play order, not the rows; with no current entry previous still gives row 0
    struct OrderCase
    {
        int repeat, current, next, previous;
    } ordered[] = {
        { 0, -1, 2, 0 }, { 0, 2, 0, 2 }, { 0, 0, 1, 2 }, { 0, 1, -1, 0 }, { 1, 2, 0, 1 }, { 1, 1, 2, 0 },
    };
    // In the order 2 0 1 the current row 0 stands in the middle, so the next row is 1 and the
    // previous one 2. Row 2 is first: previous stays on it under repeat 0 and wraps to row 1 under
    // repeat 1. With no current entry, next gives the front of the order, row 2.
    for (const auto& c : ordered)
    {
        Playlist queue;
        fillQueue (queue, 3);
        queue.setShuffle (true);
        // Accepted only while shuffle is on, hence the call before it. It replaces the random
        // order with a known one.
        ASSERT_TRUE (queue.setOrder ({ 2, 0, 1 }));
        queue.repeat = c.repeat;
        queue.current = c.current;
        SCOPED_TRACE (testing::Message() << "order 2 0 1, repeat " << c.repeat << ", current " << c.current);
        EXPECT_EQ (queue.nextIndex (true), c.next);
        EXPECT_EQ (queue.previousIndex(), c.previous);
    }
}

// `current` has to follow its entry when rows above it go. If the current row itself is removed,
// the number stays and now means the entry that moved up, or the new last row if there is none; an
// empty queue gives -1. A call that removes nothing does not notify.
TEST (Playlist, RemovingRows)
{
    struct Case
    {
        const char* name;
        int count, current;
        std::vector<int> rows;
        const char* ids;
        int currentAfter, notifications;
    } cases[] = {
        { "rows 5, 2, 5 once each", 8, 3, { 5, 2, 5 }, "1 2 4 5 7 8", 2, 1 },
        { "the current row, not last", 5, 2, { 2 }, "1 2 4 5", 2, 1 },
        { "the current row when last", 5, 4, { 4 }, "1 2 3 4", 3, 1 },
        { "rows after the current one", 5, 1, { 3, 4 }, "1 2 3", 1, 1 },
        { "every row", 3, 1, { 0, 1, 2 }, "", -1, 1 },
        { "rows out of range only", 3, 1, { -1, 3, 99 }, "1 2 3", 1, 0 },
        { "nothing", 3, 1, {}, "1 2 3", 1, 0 },
        { "no current entry", 4, -1, { 0 }, "2 3 4", -1, 1 },
    };
    // The first case in numbers: ids 1 to 8 with row 3 current, which is id 4. Rows 2 and 5 hold
    // ids 3 and 6; without them id 4 stands at row 2. The second 5 in the list must not remove
    // another entry, which would be id 7.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Playlist queue;
        fillQueue (queue, c.count);
        queue.current = c.current;
        NotifyCounter changes (queue);
        queue.remove (c.rows);
        EXPECT_EQ (idsOf (queue), c.ids);
        EXPECT_EQ (queue.current, c.currentAfter);
        EXPECT_EQ (changes.count, c.notifications);
        EXPECT_TRUE (isPermutationOfRows (queue));
    }
}

// `to` is the row the entry has after the move, not a gap between rows: moving row 1 to 3 turns 1
// 2 3 4 5 into 1 3 4 2 5, with id 2 at row 3. An entry that crosses the current one shifts it by
// one the other way, so moving row 0 to 4 takes current from 2 to 1.
TEST (Playlist, MovingEntries)
{
    struct Case
    {
        const char* name;
        int current, from, to;
        const char* ids;
        int currentAfter;
        bool notified;
    } cases[] = {
        { "the current entry down", 1, 1, 3, "1 3 4 2 5", 3, true },
        { "another entry across the current one", 2, 0, 4, "2 3 4 5 1", 1, true },
        { "another entry in front of the current one", 2, 4, 0, "5 1 2 3 4", 3, true },
        { "past the end is clamped", 0, 0, 99, "2 3 4 5 1", 4, true },
        { "onto itself", 2, 2, 2, "1 2 3 4 5", 2, false },
        { "an invalid source", 2, 7, 0, "1 2 3 4 5", 2, false },
        { "no current entry", -1, 0, 1, "2 1 3 4 5", -1, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Playlist queue;
        fillQueue (queue, 5);
        queue.current = c.current;
        NotifyCounter changes (queue);
        queue.move (c.from, c.to);
        EXPECT_EQ (idsOf (queue), c.ids);
        EXPECT_EQ (queue.current, c.currentAfter);
        EXPECT_EQ (changes.count, c.notified ? 1 : 0);
    }

    // under shuffle a move reshuffles the rest and keeps the current entry first
    Playlist queue;
    fillQueue (queue, 40);
    queue.current = 7;
    queue.setShuffle (true);
    const auto before = queue.order;
    queue.move (7, 30);
    EXPECT_EQ (queue.current, 30);
    // `order` holds row numbers, and a move renumbers rows. The entry that was row 7 is now row
    // 30, so the old order could not simply be kept.
    EXPECT_EQ (queue.order.front(), 30);
    EXPECT_TRUE (isPermutationOfRows (queue));
    EXPECT_NE (queue.order, before);
}

// With shuffle on, every rebuild puts the current row first and mixes the others, so playback goes
// on from the current entry and still reaches all the rest.
TEST (Playlist, ShuffleOrder)
{
    Playlist queue;
    fillQueue (queue, 30);
    queue.current = 12;
    queue.setShuffle (true);
    std::vector<std::vector<int>> seen;
    for (int i = 0; i < 5; ++i)
    {
        queue.rebuildOrder();
        EXPECT_EQ (queue.order.front(), 12);
        EXPECT_TRUE (isPermutationOfRows (queue));
        seen.push_back (queue.order);
    }
    // std::unique drops equal neighbours only, hence the sort. If all five orders were equal, it
    // would return begin + 1. With 29 rows free to move, five equal orders by chance are out of
    // the question.
    std::sort (seen.begin(), seen.end());
    EXPECT_NE (std::unique (seen.begin(), seen.end()), seen.begin() + 1) << "every rebuild gave the same order";

    // two queues draw from their own seeds
    Playlist other;
    fillQueue (other, 30);
    other.current = 12;
    other.setShuffle (true);
    queue.rebuildOrder();
    EXPECT_NE (other.order, queue.order);

    queue.setShuffle (false);
    std::vector<int> straight (30);
    for (int i = 0; i < 30; ++i)
        straight[(size_t) i] = i;
    EXPECT_EQ (queue.order, straight);
    // The order itself would fit, as it is a permutation of the same 30 rows; it is refused only
    // because shuffle is off.
    EXPECT_FALSE (queue.setOrder (other.order)) << "a saved order needs shuffle on";
}

TEST (Playlist, AddingEntries)
{
    const auto folder = makeTempFolder ("queueadd");
    makeTree (folder, { "a.mp3", "b.mp3", "c.txt" });

    struct Case
    {
        const char* name;
        int current, position;
        const char* ids;
        int currentAfter;
    } cases[] = {
        { "before the current entry", 2, 1, "1 6 7 2 3 4 5", 4 },
        { "at the current entry", 2, 2, "1 2 6 7 3 4 5", 4 },
        { "after the current entry", 2, 3, "1 2 3 6 7 4 5", 2 },
        { "beyond the end", 2, 99, "1 2 3 4 5 6 7", 2 },
        { "at a negative position", 0, -1, "1 2 3 4 5 6 7", 0 },
        { "with no current entry", -1, 0, "6 7 1 2 3 4 5", -1 },
    };
    // Two of the three files are added, as the text file is skipped. Inserting at or before the
    // current row pushes that entry down by two, so current goes from 2 to 4; from row 3 on it
    // stays at 2. A position that is negative or past the end appends.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Playlist queue;
        fillQueue (queue, 5);
        queue.current = c.current;
        NotifyCounter changes (queue);
        EXPECT_EQ (queue.addFiles (
                       { folder.getChildFile ("a.mp3"), folder.getChildFile ("c.txt"), folder.getChildFile ("b.mp3") },
                       c.position),
                   2);
        EXPECT_EQ (idsOf (queue), c.ids);
        EXPECT_EQ (queue.current, c.currentAfter);
        EXPECT_EQ (changes.count, 1);
        EXPECT_TRUE (isPermutationOfRows (queue));
    }

    Playlist queue;
    NotifyCounter changes (queue);
    EXPECT_EQ (queue.addFiles ({ folder.getChildFile ("c.txt"), folder.getChildFile ("missing.mp3") }, 0), 0);
    EXPECT_EQ (changes.count, 0);

    QueueEntry fileOnly;
    fileOnly.path = folder.getChildFile ("a.mp3");
    // An entry without a link is refused with 0 and uses up no id, so the station below gets id 1.
    // Files come in through addFiles(), which looks at the path first.
    EXPECT_EQ (queue.addEntry (fileOnly), 0);
    QueueEntry station;
    station.link = "https://radio.example/live";
    station.title = "Live";
    EXPECT_EQ (queue.addEntry (station), 1);
    EXPECT_EQ (queue.addFiles ({ folder.getChildFile ("a.mp3") }, -1), 1);
    EXPECT_EQ (idsOf (queue), "1 2");
    // A new file entry takes its title from the file name, and -1 seconds stands for a length not
    // yet known.
    EXPECT_EQ (queue.entries[1].title, "a");
    EXPECT_EQ (queue.entries[1].seconds, -1.0);
    EXPECT_EQ (changes.count, 2);
    ASSERT_NE (queue.findById (1), nullptr);
    EXPECT_EQ (queue.findById (1)->title, "Live");

    queue.clear();
    EXPECT_EQ (queue.entries.size(), 0);
    EXPECT_EQ (queue.current, -1);
    queue.clear();
    EXPECT_EQ (changes.count, 4) << "clear always notifies";
    EXPECT_EQ (queue.addFiles ({ folder.getChildFile ("b.mp3") }, 0), 1);
    EXPECT_EQ (queue.entries[0].id, 3) << "ids are never reused";
}

TEST (Playlist, FolderExpansionOrder)
{
    const auto folder = makeTempFolder ("expand");
    makeTree (folder,
              { "10.mp3", "9.mp3", "cover.jpg", "Z.flac", "a.ogg", ".hidden.mp3", "inner.m3u", "CD1/b.mp3", "CD1/a.wav",
                "0 Folder/x.mp3", ".hiddenFolder/y.mp3", "Empty/" });
    // If the list were opened while its folder is expanded, 9.mp3 would turn up a second time.
    writeText (folder.getChildFile ("inner.m3u"), "9.mp3\n");

    Playlist queue;
    EXPECT_EQ (queue.addFiles ({ folder }, 0), 7);
    // files before folders, natural order ignoring case; pictures, hidden items and playlists are left out
    EXPECT_EQ (collectedBelow (queue, folder), "9.mp3 10.mp3 a.ogg Z.flac 0 Folder/x.mp3 CD1/a.wav CD1/b.mp3");
    EXPECT_EQ (queue.entries[0].title, "9");

    // The comparison means "comes before": a file precedes a folder even where the names alone
    // would say otherwise, and the reverse question gives false. Numbers compare by value, so 9
    // precedes 10.
    EXPECT_TRUE (comparePathsForSort (folder.getChildFile ("Z.flac"), folder.getChildFile ("0 Folder")));
    EXPECT_FALSE (comparePathsForSort (folder.getChildFile ("0 Folder"), folder.getChildFile ("Z.flac")));
    EXPECT_TRUE (comparePathsForSort (folder.getChildFile ("9.mp3"), folder.getChildFile ("10.mp3")));
    EXPECT_TRUE (comparePathsForSort (folder.getChildFile ("a.ogg"), folder.getChildFile ("Z.flac")));
}

TEST (Playlist, PlaylistExpansion)
{
    const auto folder = makeTempFolder ("expandlist");
    makeTree (folder, { "here.mp3", "Sub/s1.mp3", "Sub/nested.m3u8", "other.m3u8" });
    // Both inner lists name tracks that are collected anyway, so following either of them would
    // show as a duplicate.
    writeText (folder.getChildFile ("other.m3u8"), "here.mp3\n");
    writeText (folder.getChildFile ("Sub/nested.m3u8"), "s1.mp3\n");
    const auto list = folder.getChildFile ("list.m3u8");
    writeText (list,
               "#EXTINF:10,Tagged - Title\nhere.mp3\ngone.mp3\ngone.txt\nSub\nother.m3u8\nlist.m3u8\n"
               "http://radio.example/a.mp3\n");

    Playlist queue;
    // Line by line: here.mp3 is taken, gone.mp3 is taken although missing, and gone.txt is dropped
    // as no track. Sub gives s1.mp3 without its nested list. other.m3u8 and the list's own name
    // are not opened, and the http line adds nothing. That leaves three. Relative lines are
    // resolved against the folder of the list.
    EXPECT_EQ (queue.addFiles ({ list }, 0), 3);
    // missing tracks of a playlist stay; folders are expanded; playlists named by a playlist are not
    EXPECT_EQ (collectedBelow (queue, folder), "here.mp3 gone.mp3 Sub/s1.mp3");
    EXPECT_EQ (queue.entries[0].title, "here") << "the list's own texts are not used";
    EXPECT_EQ (queue.entries[0].seconds, -1.0);

    // the same missing track given directly is skipped
    EXPECT_EQ (queue.addFiles ({ folder.getChildFile ("gone.mp3") }, 0), 0);
}

TEST (Playlist, ExpansionEndsOnCyclesAndAtTheDepthLimit)
{
    const auto folder = makeTempFolder ("cycle");
    makeTree (folder, { "a.mp3", "Inner/b.mp3" });
    // A relative link target counts from the folder that holds the link: "self" and "again" lead
    // back to the folder itself, and "Inner/up" leads from Inner to the same place. Each file
    // still has to appear once.
    ASSERT_EQ (::symlink (".", folder.getChildFile ("self").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (::symlink (".", folder.getChildFile ("again").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (::symlink ("..", folder.getChildFile ("Inner/up").getFullPathName().toRawUTF8()), 0);
    // two links back would walk 2^33 folders before the depth limit stopped them
    Playlist queue;
    EXPECT_EQ (queue.addFiles ({ folder }, 0), 2);
    EXPECT_EQ (collectedBelow (queue, folder), "a.mp3 Inner/b.mp3");

    const auto selfList = folder.getChildFile ("self.m3u8");
    writeText (selfList, "self.m3u8\na.mp3\n");
    queue.clear();
    EXPECT_EQ (queue.addFiles ({ selfList }, 0), 1);

    // depths 0 to 32 are expanded: the folder itself and 31 levels below it hold the 32 files that are taken
    const auto deep = makeTempFolder ("deep");
    auto level = deep;
    for (int i = 0; i < 40; ++i)
    {
        // create() also makes the missing parent folders, so `level` need not exist yet. File
        // f5.mp3 lies five folders below `deep`, so the number of the last file taken tells how
        // far the expansion went; f32 to f39 are left out.
        ASSERT_TRUE (level.getChildFile ("f" + juce::String (i) + ".mp3").create());
        level = level.getChildFile ("d");
    }
    ASSERT_TRUE (level.createDirectory());
    queue.clear();
    EXPECT_EQ (queue.addFiles ({ deep }, 0), 32);
    EXPECT_EQ (queue.entries.getLast().path.getFileName(), "f31.mp3");
}

// The station stands between the two files and has to vanish from the list without leaving a gap.
TEST (Playlist, SavesFileEntriesOnly)
{
    const auto folder = makeTempFolder ("save");
    makeTree (folder, { "a.mp3", "b.mp3" });
    Playlist queue;
    queue.addFiles ({ folder.getChildFile ("a.mp3") }, -1);
    QueueEntry station;
    station.link = "https://radio.example/live";
    station.title = "Live";
    queue.addEntry (station);
    queue.addFiles ({ folder.getChildFile ("b.mp3") }, -1);
    queue.entries.getReference (0).artist = "Art";
    queue.entries.getReference (0).seconds = 61.4;

    const auto file = folder.getChildFile ("Queue.m3u8");
    ASSERT_TRUE (queue.saveM3u (file));
    // Paths are written relative to the list's folder. 61.4 seconds become 61, and an unknown
    // length stays -1. The artist and " - " come before the title only if there is an artist, so
    // the second entry is just "b".
    EXPECT_EQ (file.loadFileAsString(), "#EXTM3U\n#EXTINF:61,Art - a\na.mp3\n#EXTINF:-1,b\nb.mp3\n");

    Playlist loaded;
    EXPECT_EQ (loaded.addFiles ({ file }, 0), 2);
    EXPECT_EQ (collectedBelow (loaded, folder), "a.mp3 b.mp3");
    // a.mp3 is a file, so nothing can be created below it and the failure has to be reported.
    EXPECT_FALSE (queue.saveM3u (folder.getChildFile ("a.mp3/x.m3u8")));
}

// Two separate things are restored. The row and position come from the saved index and path, the
// shuffle order from the saved size, hash and list.
TEST (Playlist, RestoringTheSessionPosition)
{
    Playlist queue;
    fillQueue (queue, 5);
    queue.entries.getReference (1).path = juce::File ("/q/dup.mp3");
    queue.entries.getReference (3).path = juce::File ("/q/dup.mp3");
    // Taken after the two paths were changed; the order cases below make the same changes to their
    // queues, or no hash would match.
    const auto hash = queue.contentHash();

    struct Case
    {
        const char* name;
        int index;
        const char* path;
        double position;
        int expectedIndex;
        double expectedPosition;
    } cases[] = {
        { "the saved row still holds the path", 2, "/q/2.mp3", 42.0, 2, 42.0 },
        { "the nearest row with the path", 0, "/q/dup.mp3", 5.0, 1, 5.0 },
        { "a tie goes to the lower row", 2, "/q/dup.mp3", 5.0, 1, 5.0 },
        { "the saved row is gone", 9, "/q/4.mp3", 5.0, 4, 5.0 },
        { "no row", -1, "/q/0.mp3", 5.0, 0, 5.0 },
        { "paths that differ in case are other files", 2, "/Q/2.MP3", 5.0, -1, 0.0 },
        { "an empty path", 2, "", 5.0, -1, 0.0 },
        { "a path that is not in the queue", 2, "/q/gone.mp3", 5.0, -1, 0.0 },
        { "beyond the queue, a path it lacks: the last row from its start", 5, "/q/new.mp3", 5.0, 4, 0.0 },
        { "far beyond the queue without a path: the last row", 40, "", 5.0, 4, 0.0 },
        { "a negative position", 2, "/q/2.mp3", -3.0, 2, 0.0 },
    };
    // If the saved row still holds the path, it wins. Otherwise the nearest row with that path is
    // taken: from index 0 the rows 1 and 3 are 1 and 3 away, from index 2 both are 1 away and the
    // lower one wins. With no match, an index past the end gives the last row at 0, and an index
    // inside the queue gives -1.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SessionState saved;
        saved.index = c.index;
        saved.path = c.path;
        saved.position = c.position;
        const auto restored = restoreQueueState (saved, queue);
        EXPECT_EQ (restored.index, c.expectedIndex);
        EXPECT_EQ (restored.position, c.expectedPosition);
        EXPECT_TRUE (restored.order.empty());
    }

    struct OrderCase
    {
        const char* name;
        std::vector<int> order;
        int size;
        bool entryAdded;
        bool restored, taken;
    } orders[] = {
        { "the same queue", { 4, 0, 3, 1, 2 }, 5, false, true, true },
        { "an entry added since", { 4, 0, 3, 1, 2 }, 5, true, false, false },
        { "another saved size", { 4, 0, 3, 1, 2 }, 4, false, false, true },
        { "a repeated value", { 4, 0, 3, 3, 2 }, 5, false, false, false },
        { "a negative value", { 4, 0, -3, 1, 2 }, 5, false, false, false },
        { "a value out of range", { 4, 0, 5, 1, 2 }, 5, false, false, false },
        { "too short", { 4, 0, 3, 1 }, 5, false, false, false },
        { "empty", {}, 5, false, false, false },
    };
    // restoreQueueState() asks for more than setOrder() does. Both need a permutation of all rows,
    // so {4, 0, 3, 3, 2} fails twice: 3 is repeated and 1 is missing. Only the first also compares
    // the saved size and hash, so with a saved size of 4 the order is not restored, yet setOrder()
    // takes it.
    for (const auto& c : orders)
    {
        SCOPED_TRACE (c.name);
        SessionState saved;
        saved.shuffleOrder = c.order;
        saved.queueSize = c.size;
        saved.queueHash = hash;
        Playlist loaded;
        fillQueue (loaded, 5);
        loaded.entries.getReference (1).path = juce::File ("/q/dup.mp3");
        loaded.entries.getReference (3).path = juce::File ("/q/dup.mp3");
        if (c.entryAdded)
        {
            QueueEntry extra;
            extra.path = juce::File ("/q/new.mp3");
            extra.id = loaded.nextId++;
            loaded.entries.add (extra);
        }
        EXPECT_EQ (restoreQueueState (saved, loaded).order, c.restored ? c.order : std::vector<int>());

        // Without shuffle setOrder() would refuse every list, and the cases would say nothing
        // about the lists themselves.
        loaded.setShuffle (true);
        EXPECT_EQ (loaded.setOrder (c.order), c.taken);
        if (c.taken)
        {
            EXPECT_EQ (loaded.order, c.order) << "a saved order is taken as it stands";
        }
    }
}

// A position in the last half second of a track, or past its end, starts it again from 0: of 200
// seconds, 199.5 gives 0 while 199.4 is kept. A length that is zero, negative or NaN counts as
// unknown, so 50 stays 50. A position that is negative or not finite gives 0 even then, as with
// infinity and length 0, where the end of the track cannot catch it.
TEST (Playlist, ResumePosition)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        double position, length, expected;
    } cases[] = {
        { 199.7, 200.0, 0.0 }, { 199.5, 200.0, 0.0 }, { 199.4, 200.0, 199.4 }, { 250.0, 200.0, 0.0 },
        { -1.0, 200.0, 0.0 },  { nan, 200.0, 0.0 },   { inf, 0.0, 0.0 },       { 0.0, 200.0, 0.0 },
        { 50.0, 0.0, 50.0 },   { 50.0, -1.0, 50.0 },  { 50.0, nan, 50.0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (resumePosition (c.position, c.length), c.expected) << c.position << " of " << c.length;
}
