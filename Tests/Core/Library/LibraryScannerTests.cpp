/*
 * Checks LibraryScanner by what its owner can observe: the indexes passed to onIndex, the library
 * file on disk and the number of tag reads. Tests let a Deliveries object record the callbacks,
 * start a rescan and run the message loop until the awaited delivery has arrived. The tag readers
 * are lambdas that run on the scanner's thread, so their state is held by shared_ptr and is
 * atomic, an event, or looked at only after the scan has ended. Deliveries is declared before the
 * scanner, so it outlives the callback that points to it.
 */
#include "LibraryScanFixtures.h"
#include "LibraryTestSupport.h"

#include "Source/Core/Library/LibraryScanner.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>

using namespace tavelin;
using core::LibraryExclusions;
using core::LibraryIndex;
using core::LibraryScanner;
using core::LibraryTrack;

namespace
{
/** What the owner's callback received, in order, with the message-thread time of each. */
struct Deliveries
{
    // The shared_ptr keeps each delivered index alive, so a test can compare an old one with a new
    // one by content or by address.
    struct One
    {
        std::shared_ptr<const LibraryIndex> index;
        bool final = false;
        double atMs = 0.0;
        bool busy = false;
    };
    std::vector<One> all;

    // The callback keeps the address of this object and of the scanner, so neither may move or go
    // away while deliveries can still arrive.
    void attach (LibraryScanner& scanner)
    {
        scanner.onIndex = [this, &scanner] (std::shared_ptr<const LibraryIndex> index, bool final) {
            all.push_back ({ std::move (index), final, juce::Time::getMillisecondCounterHiRes(), scanner.isBusy() });
        };
    }

    // hide() gives a final delivery too, so this is not a pure count of scans.
    int finals() const
    {
        int n = 0;
        for (const auto& d : all)
            n += d.final ? 1 : 0;
        return n;
    }
};

// Dispatches messages in slices of about 10 ms, because the deliveries arrive through the message
// loop and plain sleeping would hold them back. The condition is tested before the clock, so one
// that already holds succeeds without dispatching anything.
bool pumpUntil (const std::function<bool()>& done, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (! done())
    {
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
    return true;
}

// Gives an unwanted delivery the time to show up. The condition never holds, so the whole time
// passes and the false result means nothing here.
void pumpFor (int ms)
{
    pumpUntil ([] { return false; }, ms);
}

/** A reader that fills a title from the file name without opening it, after an optional pause per file. */
core::TagReader namingReader (std::shared_ptr<std::atomic<int>> calls, int pauseMs = 0)
{
    return [calls, pauseMs] (const juce::File& file, LibraryTrack& track) {
        // Counted before the pause, so a test sees a read as soon as it begins.
        ++*calls;
        if (pauseMs > 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (pauseMs));
        // "One/a.mp3" gives title "a", album "One" and artist "Artist One"; the hide test builds
        // its exclusion from these values.
        track.title = file.getFileNameWithoutExtension();
        track.album = file.getParentDirectory().getFileName();
        track.artist = "Artist " + file.getParentDirectory().getFileName();
        return true;
    };
}

// Ten files go into each folder: i = 27 becomes "Album 2/t27.mp3". They stay empty, so only
// readers that never open them suit this tree.
juce::File manyFiles (const char* prefix, int count)
{
    const auto root = test::makeTempFolder (prefix);
    for (int i = 0; i < count; ++i)
        root.getChildFile ("Album " + juce::String (i / 10)).getChildFile ("t" + juce::String (i) + ".mp3").create();
    return root;
}

// JUCE counts months from 0, so this is 1 January 2020. Tests stamp it on the library file: as
// long as the stamp is there, nobody has written the file.
const juce::Time longAgo (2020, 0, 1, 0, 0);
} // namespace

TEST (LibraryScanner, StoredLibraryIsDeliveredBeforeTheScan)
{
    const auto data = test::makeTempFolder ("scanner");
    const auto file = data.getChildFile ("Library.json");
    // Never created, so the scan finds the folder missing although the stored tracks lie below it.
    const auto missing = data.getChildFile ("Music");
    std::vector<LibraryTrack> tracks (5000);
    for (size_t i = 0; i < tracks.size(); ++i)
    {
        tracks[i].path =
            missing.getChildFile ("a" + juce::String (i / 10) + "/" + juce::String (i) + ".flac").getFullPathName();
        tracks[i].title = "T" + juce::String (i);
    }
    ASSERT_TRUE (LibraryIndex::build (tracks, true)->save (file, nullptr));

    auto calls = std::make_shared<std::atomic<int>> (0);
    Deliveries got;
    {
        // The scanner lives in an inner scope, so nothing can add to the list while it is examined
        // below.
        LibraryScanner scanner (file, namingReader (calls));
        got.attach (scanner);
        scanner.rescan ({ missing.getFullPathName() });
        ASSERT_TRUE (pumpUntil ([&] { return got.finals() == 1; }, 30000));
        EXPECT_EQ (scanner.unavailableFolderCount(), 1);
        EXPECT_FALSE (scanner.isBusy());
    }
    // One delivery for the stored library and one for the finished scan, with no partial index
    // between them.
    ASSERT_EQ (got.all.size(), 2u);
    EXPECT_FALSE (got.all[0].final);
    EXPECT_EQ (got.all[0].index->tracks.size(), 5000u);
    EXPECT_TRUE (got.all[1].final);
    ASSERT_EQ (got.all[1].index->tracks.size(), 5000u) << "an unreachable folder keeps its tracks";
    EXPECT_TRUE (got.all[1].index->tracks[0].unavailable);
    EXPECT_EQ (calls->load(), 0);
}

// The spacing of partial indexes is measured by the ends of the reads and not by the arrival of
// the callbacks, since a slow message loop would shift the arrivals.
TEST (LibraryScanner, FirstScanOfEmptyLibraryDeliversPartsAtMostEvery3Seconds)
{
    const auto root = manyFiles ("big", 800);
    const auto file = test::makeTempFolder ("scanner").getChildFile ("Library.json");
    // when each read ended, on the scanner thread: a partial index of n tracks is made right after read n
    auto readEnds = std::make_shared<std::vector<double>>();
    readEnds->reserve (800);
    // The vector is filled without a lock. That works because the test looks at it only after the
    // final delivery, when all 800 reads are over.
    const core::TagReader timed = [readEnds] (const juce::File& f, LibraryTrack& t) {
        // 800 reads of at least 10 ms take 8 s or more, which leaves room for two intervals of 3
        // s.
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
        t.title = f.getFileNameWithoutExtension();
        readEnds->push_back (juce::Time::getMillisecondCounterHiRes());
        return true;
    };
    Deliveries got;
    LibraryScanner scanner (file, timed);
    got.attach (scanner);
    scanner.rescan ({ root.getFullPathName() });
    ASSERT_TRUE (pumpUntil ([&] { return got.finals() == 1; }, 120000));

    ASSERT_GE (got.all.size(), 3u) << "a scan of about 8 s gives at least two partial indexes";
    ASSERT_EQ (readEnds->size(), 800u);
    size_t lastCount = 0;
    // Leaves out the last delivery, which is the final one.
    for (size_t i = 0; i + 1 < got.all.size(); ++i)
    {
        const auto& d = got.all[i];
        const auto count = d.index->tracks.size();
        EXPECT_FALSE (d.final);
        ASSERT_GT (count, lastCount);
        EXPECT_LT (count, 800u);
        // The first partial index has no predecessor to measure from. For later ones, counts of
        // 290 and then 580 would compare readEnds[579] with readEnds[289].
        if (lastCount > 0)
        {
            EXPECT_GT ((*readEnds)[count - 1] - (*readEnds)[lastCount - 1], 3000.0) << i;
        }
        lastCount = count;
    }
    EXPECT_TRUE (got.all.back().final);
    EXPECT_EQ (got.all.back().index->tracks.size(), 800u);
    EXPECT_EQ (scanner.tracksFound(), 800);
    EXPECT_TRUE (file.existsAsFile());
}

// Four scans of one tree: the first reads five files, the second none, the third only the file
// with a new time, and the fourth none but restores the deleted library file.
TEST (LibraryScanner, RescanWithoutChangeReadsAndWritesNothing)
{
    const auto root = test::makeTempFolder ("music");
    test::makeScanTree (root);
    const auto file = test::makeTempFolder ("scanner").getChildFile ("Library.json");
    auto calls = std::make_shared<std::atomic<int>> (0);
    const core::TagReader counting = [calls] (const juce::File& f, LibraryTrack& t) {
        ++*calls;
        return core::trackFromTags (f, t);
    };
    Deliveries got;
    LibraryScanner scanner (file, counting);
    got.attach (scanner);

    scanner.rescan ({ root.getFullPathName() });
    ASSERT_TRUE (pumpUntil ([&] { return got.finals() == 1; }, 30000));
    EXPECT_EQ (calls->load(), 5);
    ASSERT_TRUE (file.existsAsFile());
    // With a date this old, a later write shows even where file times are coarse.
    ASSERT_TRUE (file.setLastModificationTime (longAgo));

    *calls = 0;
    scanner.rescan ({ root.getFullPathName() });
    ASSERT_TRUE (pumpUntil ([&] { return got.finals() == 2; }, 30000));
    EXPECT_EQ (calls->load(), 0);
    EXPECT_EQ (file.getLastModificationTime(), longAgo) << "not written again";
    EXPECT_EQ (got.all.back().index->tracks.size(), 5u);
    // Compares the pointers, not the contents: the unchanged scan must hand out the very same
    // index object.
    EXPECT_EQ (got.all.back().index, got.all[got.all.size() - 2].index) << "nothing rebuilt";

    // Only the time changes, not the content. An hour ahead surely differs from the time recorded
    // by the first scan.
    ASSERT_TRUE (root.getChildFile ("Mp3/tagged.mp3")
                     .setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::hours (1)));
    scanner.rescan ({ root.getFullPathName() });
    ASSERT_TRUE (pumpUntil ([&] { return got.finals() == 3; }, 30000));
    EXPECT_EQ (calls->load(), 1);
    EXPECT_NE (file.getLastModificationTime(), longAgo);

    // without the file the same unchanged scan writes it
    ASSERT_TRUE (file.deleteFile());
    scanner.rescan ({ root.getFullPathName() });
    ASSERT_TRUE (pumpUntil ([&] { return got.finals() == 4; }, 30000));
    // The counter was last reset before the second scan, so it still holds the one read of the
    // third.
    EXPECT_EQ (calls->load(), 1);
    EXPECT_TRUE (file.existsAsFile());
}

// Requests made during a scan merge into one further scan that uses the latest folder list. The
// first scan makes reads 0 to 2; the second knows those files already and makes only read 3.
TEST (LibraryScanner, RescanDuringScanGivesExactlyOneMore)
{
    const auto first = manyFiles ("music", 3);
    const auto second = manyFiles ("more", 1);
    const auto file = test::makeTempFolder ("scanner").getChildFile ("Library.json");
    // the first read of each scan waits at its gate
    auto gates = std::make_shared<std::array<juce::WaitableEvent, 2>>();
    auto entered = std::make_shared<std::atomic<int>> (0);
    const core::TagReader gated = [gates, entered] (const juce::File& f, LibraryTrack& t) {
        // fetch_add returns the value before the increment, so the reads are numbered from 0.
        const int n = entered->fetch_add (1);
        if (n == 0)
            (*gates)[0].wait (-1);
        if (n == 3)
            (*gates)[1].wait (-1);
        t.title = f.getFileNameWithoutExtension();
        return true;
    };
    Deliveries got;
    LibraryScanner scanner (file, gated);
    got.attach (scanner);
    scanner.rescan ({ first.getFullPathName() });
    // Once read 0 has begun the scanner is held at its gate, so both requests below surely fall
    // into a running scan.
    ASSERT_TRUE (pumpUntil ([&] { return entered->load() == 1; }, 10000));
    scanner.rescan ({ second.getFullPathName() });
    scanner.rescan ({ first.getFullPathName(), second.getFullPathName() });
    EXPECT_TRUE (scanner.isBusy());
    (*gates)[0].signal();

    // Waiting for the fourth read as well holds the second scan at its gate, which makes the busy
    // check below independent of timing.
    ASSERT_TRUE (pumpUntil ([&] { return got.finals() == 1 && entered->load() == 4; }, 30000));
    EXPECT_EQ (got.all.front().index->tracks.size(), 3u);
    EXPECT_TRUE (scanner.isBusy()) << "the second scan is still running";
    (*gates)[1].signal();

    ASSERT_TRUE (pumpUntil ([&] { return got.finals() == 2; }, 30000));
    EXPECT_EQ (got.all.back().index->tracks.size(), 4u) << "the last folder list";
    // A third scan, if one had been queued, would deliver within this time.
    pumpFor (500);
    EXPECT_EQ (got.finals(), 2);
    EXPECT_FALSE (scanner.isBusy());
    EXPECT_EQ (entered->load(), 4);
}

TEST (LibraryScanner, HideAndRestoreWorkWithoutScanning)
{
    const auto root = test::makeTempFolder ("music");
    test::makeTree (root, { "One/a.mp3", "One/b.mp3", "Two/c.mp3" });
    const auto file = test::makeTempFolder ("scanner").getChildFile ("Library.json");
    auto calls = std::make_shared<std::atomic<int>> (0);
    Deliveries got;
    LibraryScanner scanner (file, namingReader (calls));
    got.attach (scanner);

    // nothing hidden: restoring writes and delivers nothing
    scanner.rescan ({ root.getFullPathName() });
    ASSERT_TRUE (pumpUntil ([&] { return got.finals() == 1; }, 30000));
    ASSERT_TRUE (file.setLastModificationTime (longAgo));
    scanner.restoreHidden();
    pumpFor (500);
    EXPECT_EQ (got.all.size(), 1u);
    EXPECT_EQ (file.getLastModificationTime(), longAgo);

    *calls = 0;
    scanner.hide ({ { LibraryExclusions::Kind::album, "Artist One", "One" } });
    // Waits for the number of deliveries, as hiding starts no scan.
    ASSERT_TRUE (pumpUntil ([&] { return got.all.size() == 2; }, 10000));
    EXPECT_TRUE (got.all.back().final);
    ASSERT_EQ (got.all.back().index->tracks.size(), 1u);
    EXPECT_EQ (got.all.back().index->tracks[0].title, "c");
    // Counts hidden items, not tracks: one album entry hides both "a" and "b".
    EXPECT_EQ (scanner.hiddenCount(), 1);
    EXPECT_EQ (calls->load(), 0) << "no scan";
    EXPECT_NE (file.getLastModificationTime(), longAgo);
    const auto saved = juce::JSON::parse (file);
    ASSERT_TRUE (saved["hidden"].isArray());
    EXPECT_EQ (saved["hidden"].size(), 1);
    EXPECT_EQ (saved["tracks"].size(), 3) << "the file keeps hidden tracks";

    // the same item again changes nothing
    scanner.hide ({ { LibraryExclusions::Kind::album, "Artist One", "One" } });
    pumpFor (300);
    // A repeated item must not even cause a delivery.
    EXPECT_EQ (got.all.size(), 2u);

    scanner.restoreHidden();
    ASSERT_TRUE (pumpUntil ([&] { return got.all.size() == 3; }, 10000));
    EXPECT_EQ (got.all.back().index->tracks.size(), 3u);
    EXPECT_EQ (scanner.hiddenCount(), 0);
    EXPECT_EQ (calls->load(), 0);

    scanner.hide ({});
    pumpFor (200);
    EXPECT_EQ (got.all.size(), 3u);
}

// 400 reads of 20 ms need at least 8 s, so the scanner is destroyed long before the scan could
// finish.
TEST (LibraryScanner, DestroyedDuringScanDeliversNothingMore)
{
    const auto root = manyFiles ("music", 400);
    const auto file = test::makeTempFolder ("scanner").getChildFile ("Library.json");
    auto calls = std::make_shared<std::atomic<int>> (0);
    Deliveries got;
    {
        LibraryScanner scanner (file, namingReader (calls, 20));
        got.attach (scanner);
        scanner.rescan ({ root.getFullPathName() });
        ASSERT_TRUE (pumpUntil ([&] { return calls->load() > 5; }, 10000));
        // the scan is under way: it is cancelled between two files
        std::this_thread::sleep_for (std::chrono::milliseconds (3200)); // an early delivery gets posted
    }
    // The counter is shared with the reader, so it can still be read after the scanner is gone.
    const int readBeforeEnd = calls->load();
    // The scope above ended with a sleep that dispatches nothing, so a delivery posted meanwhile
    // is still queued. Running the loop now must not let it reach the list.
    pumpFor (500);
    EXPECT_TRUE (got.all.empty());
    EXPECT_LT (readBeforeEnd, 400);
    EXPECT_FALSE (file.exists()) << "a cancelled scan writes nothing";
}
