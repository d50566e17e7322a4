/*
 * Checks how a session part puts playback back where a saved session left it, and what it writes
 * when saving. A rig wires the part to a real queue and engine and replaces its outward callbacks
 * with recorders, so results are read from plain fields. Tests first add files, then describe a
 * saved place or set pending and resume points, then call restoreSessionPosition, sessionRecord or
 * saveSession. The part works on the same session and play state objects as the rig, so both can
 * be inspected straight after a call.
 */
#include "SessionPartsRig.h"

#include "Source/Core/Library/FileHooks.h"
#include "Source/Core/Library/NetworkShares.h"
#include "Source/UI/Main/SessionRecord.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

using namespace tavelin;
using namespace tavelin::test;

namespace
{
struct PlayCall
{
    int index = -1;
    double start = 0.0;
    bool playing = true, keepFailures = true, keepOrder = true;
};

/** A session part over a fresh queue, with every callback recorded. */
struct SessionRig : SessionPartsRig
{
    juce::File folder = makeTempFolder ("session");
    core::SessionState session;
    PlayState playState;
    // Declared after folder, session and playState because members are initialised in declaration
    // order and this initialiser already uses them. The engine and queue come from the base, which
    // is complete by then.
    SessionRecord part { *engine, queue, settings, session, folder.getChildFile ("Session.json"), formats, playState };

    std::vector<PlayCall> plays;
    int nextAnswered = 0;
    int64_t playingId = 0;
    std::map<int64_t, double> rates;
    bool eqOpen = false, libraryShown = false, fullScreen = false;
    int height = 640;

    SessionRig()
    {
        // Stands in for the player: it notes the request and moves the current row but never
        // reaches the engine. With keepOrder false it rebuilds the order, so a saved shuffle order
        // has to be put in place after this call to survive it.
        part.playIndex = [this] (int index, double start, bool playing, bool keepFailures, bool keepOrder) {
            plays.push_back ({ index, start, playing, keepFailures, keepOrder });
            queue.setCurrent (index);
            if (! keepOrder)
                queue.rebuildOrder();
        };
        part.answerPendingNext = [this] { ++nextAnswered; };
        part.setPlayingId = [this] (int64_t id) { playingId = id; };
        part.storeSampleRate = [this] (int64_t key, double rate) { rates[key] = rate; };
        // These four answers read the rig's fields when the part asks, not when they are wired, so
        // a test can change the fields after the rig is built.
        part.isEqualizerOpen = [this] { return eqOpen; };
        part.isLibraryShown = [this] { return libraryShown; };
        part.isFullScreen = [this] { return fullScreen; };
        part.componentHeight = [this] { return height; };
    }

    // Makes an entry look requested but not yet started. A key of 0 means that nothing is pending.
    void pendingAt (int64_t key, double seconds)
    {
        playState.pending.startKey = key;
        playState.pending.startSeconds = seconds;
    }

    /** A session that stood at `row` of the current queue, `position` seconds in. */
    void savedAt (int row, double position)
    {
        session.index = row;
        session.path = queue.entries.getReference (row).path.getFullPathName();
        session.position = position;
        // Size and hash describe the queue at this moment, so files must be added before savedAt
        // is called, and the row must exist.
        session.queueSize = queue.entries.size();
        session.queueHash = queue.contentHash();
    }
};

juce::File longTone()
{
    // At 245.6 seconds, a saved place of 245.3 has only 0.3 seconds left. The rate is toneFile's
    // default of 8000 Hz, which the restore test expects to see stored.
    return toneFile ("tone_245_6.wav", 245.6);
}
} // namespace

// A usable position is passed on unchanged, while a negative, infinite or not-a-number one, or one
// just before the end, becomes 0. In every case the entry is cued with playing false.
TEST (SessionRecord, CuesTheSavedEntryWithoutPlaying)
{
    struct Case
    {
        const char* name;
        double saved;
        double cuedAt;
    } cases[] = {
        { "near the end restarts", 245.3, 0.0 },
        { "inside the track", 200.0, 200.0 },
        { "negative", -3.0, 0.0 },
        { "infinite", std::numeric_limits<double>::infinity(), 0.0 },
        { "not a number", std::numeric_limits<double>::quiet_NaN(), 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new rig for each case keeps the recorded calls apart, so plays[0] belongs to the case
        // being traced.
        SessionRig rig;
        const auto keys = rig.add ({ longTone() });
        rig.savedAt (0, c.saved);
        rig.part.restoreSessionPosition();

        ASSERT_EQ (rig.plays.size(), 1u);
        EXPECT_EQ (rig.plays[0].index, 0);
        EXPECT_DOUBLE_EQ (rig.plays[0].start, c.cuedAt);
        EXPECT_FALSE (rig.plays[0].playing);
        EXPECT_FALSE (rig.plays[0].keepFailures); // a fresh failure count
        EXPECT_FALSE (rig.plays[0].keepOrder); // the order rebuilt from the shuffle setting
        EXPECT_EQ (rig.rates[keys[0]], 8000.0);
        EXPECT_EQ (rig.playingId, keys[0]);
        // The cue succeeded, so no resume point is left behind; 0 is the key for none.
        EXPECT_EQ (rig.playState.resumeKey, 0);
        EXPECT_DOUBLE_EQ (rig.part.lastSavedPosition(), c.cuedAt);
    }
}

TEST (SessionRecord, CuedEntryWaitsInTheEngineAtItsPosition)
{
    SessionRig rig;
    const auto keys = rig.add ({ longTone() });
    // Replaces the recorder with a call that reaches the engine, so the cue can be observed there.
    // The two keep flags have no meaning for the engine and are dropped.
    rig.part.playIndex = [&rig] (int index, double start, bool playing, bool, bool) {
        rig.play (index, start, playing);
    };
    rig.savedAt (0, 200.0);
    rig.part.restoreSessionPosition();

    // The engine takes up the request asynchronously, so its state means nothing until the entry
    // has become current.
    ASSERT_TRUE (rig.pumpUntil ([&] { return rig.engine->currentEntry() == keys[0]; }));
    // The device goes on pulling for these 200 ms. A cue that had started playing would have left
    // the 0.01 second tolerance around 200.0 by the end of them.
    rig.pump (200);
    EXPECT_FALSE (rig.engine->isPlaying());
    EXPECT_NEAR (rig.engine->positionSeconds(), 200.0, 0.01);
}

TEST (SessionRecord, ShareThatDoesNotAnswerKeepsTheResumePoint)
{
    SessionRig rig;
    const auto share = rig.folder.getChildFile ("share");
    ASSERT_TRUE (share.createDirectory());
    const auto file = share.getChildFile ("far.wav");
    ASSERT_TRUE (longTone().copyFileTo (file));
    const auto keys = rig.add ({ file });

    const auto sharePath = share.getFullPathName();
    // Makes every path under the temporary folder count as a network path, which gives a local
    // file the treatment of a share. The path is captured by copy, so the hook does not depend on
    // the local variable.
    core::networkPathHook = [sharePath] (const juce::String& path) { return path.startsWith (sharePath); };
    int askedMs = 0;
    // the share hangs: its existence question never comes back in time
    rig.part.fileExistsWithin = [&askedMs] (const juce::File&, int ms) {
        askedMs = ms;
        // The answer takes 4000 ms and the limit passed in is 3000 ms, so no value arrives in time
        // and value_or turns that into false, although the file does exist.
        return core::runWithTimeout (
                   [] {
                       std::this_thread::sleep_for (std::chrono::milliseconds (4000));
                       return true;
                   },
                   ms)
            .value_or (false);
    };
    // Key 99 belongs to no queue entry. It is there to show that restoring clears an earlier
    // pending start even when nothing gets cued.
    rig.pendingAt (99, 1.0);
    rig.savedAt (0, 200.0);
    const auto started = juce::Time::getMillisecondCounterHiRes();
    rig.part.restoreSessionPosition();
    const auto waited = juce::Time::getMillisecondCounterHiRes() - started;
    // The hook is global, so it is taken down before the first assertion that could leave the test
    // early and pass it on to other tests.
    core::networkPathHook = nullptr;

    EXPECT_EQ (askedMs, 3000);
    // Allows 100 ms below the 3000 ms limit for inexact timing, while still proving that the
    // restore waited for the share.
    EXPECT_GE (waited, 2900.0);
    EXPECT_TRUE (rig.plays.empty()); // not cued
    EXPECT_EQ (rig.queue.current, 0);
    EXPECT_EQ (rig.playState.pending.startKey, 0) << "the pending start is answered";
    EXPECT_EQ (rig.playState.resumeKey, keys[0]);
    EXPECT_DOUBLE_EQ (rig.playState.resumeSeconds, 200.0);
    EXPECT_EQ (rig.playingId, keys[0]);

    // the next save writes the same place again
    ASSERT_TRUE (rig.part.saveSession());
    // Read back from disk, so this checks the file itself. Nothing was cued, so the 200.0 can only
    // come from the resume point.
    const auto written = core::SessionState::load (rig.folder.getChildFile ("Session.json"));
    EXPECT_EQ (written.index, 0);
    EXPECT_EQ (written.path, file.getFullPathName());
    EXPECT_DOUBLE_EQ (written.position, 200.0);
}

TEST (SessionRecord, MissingOrUnreadableFileBecomesTheResumePoint)
{
    SessionRig rig;
    const auto broken = rig.folder.getChildFile ("broken.wav");
    ASSERT_TRUE (broken.replaceWithText ("not a sound file"));
    const auto gone = rig.folder.getChildFile ("gone.wav");
    ASSERT_TRUE (longTone().copyFileTo (gone));
    const auto keys = rig.add ({ broken, gone });
    // Deleted only after it was queued, so the queue holds an entry whose file has since vanished.
    // The other entry exists but has no readable audio.
    ASSERT_TRUE (gone.deleteFile());

    // Both rows run on the same rig, so the second pass also shows the resume point moving from
    // the first key to the second.
    for (int row : { 0, 1 })
    {
        SCOPED_TRACE (row);
        rig.savedAt (row, 12.5);
        rig.part.restoreSessionPosition();
        EXPECT_TRUE (rig.plays.empty());
        EXPECT_EQ (rig.queue.current, row);
        EXPECT_EQ (rig.playState.resumeKey, keys[(size_t) row]);
        EXPECT_DOUBLE_EQ (rig.playState.resumeSeconds, 12.5);
    }
}

// A saved order is a list of queue rows and is adopted only if it names each row exactly once. For
// three entries { 2, 0, 1 } qualifies, while { 2, 0, 2 } repeats row 2 and leaves out row 1.
TEST (SessionRecord, SavedShuffleOrderOnlyWhenItIsAPermutation)
{
    struct Case
    {
        const char* name;
        std::vector<int> saved;
        bool adopted;
    } cases[] = {
        { "a row twice", { 2, 0, 2 }, false },
        { "a row out of range", { 3, 0, 1 }, false },
        { "too short", { 1, 0 }, false },
        { "a permutation", { 2, 0, 1 }, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SessionRig rig;
        const auto tone = toneFile ("tone_1.wav", 1.0);
        const auto a = rig.folder.getChildFile ("a.wav"), b = rig.folder.getChildFile ("b.wav"),
                   d = rig.folder.getChildFile ("c.wav");
        for (const auto& f : { a, b, d })
            ASSERT_TRUE (tone.copyFileTo (f));
        rig.add ({ a, b, d });
        rig.queue.setShuffle (true);
        rig.savedAt (0, 0.0);
        rig.session.shuffleOrder = c.saved;
        rig.part.restoreSessionPosition();

        // Compares two truth values: a rejected list must differ from the resulting order. Chance
        // cannot make them equal, as an order naming rows 0 to 2 once each never matches a list
        // that is short, repeats a row or holds a 3.
        EXPECT_EQ (rig.queue.order == c.saved, c.adopted);
        EXPECT_EQ (rig.nextAnswered, c.adopted ? 1 : 0);
        EXPECT_EQ (rig.queue.order.size(), 3u);
    }
}

// The equalizer wins over everything, then a closed side panel gives "none", and only then does
// the library or queue decide. The mini player needs a height below 200 without full screen: 199
// counts, 200 does not, and neither does 120 in full screen.
TEST (SessionRecord, RecordNamesTheOpenPanelAndWindowMode)
{
    struct Case
    {
        const char* name;
        bool eqOpen, playlistOpen, libraryShown, fullScreen;
        int height;
        const char* panel;
        bool miniPlayer;
    } cases[] = {
        { "equalizer over the library", true, true, true, false, 640, "eq", false },
        { "equalizer with the side panel closed", true, false, false, false, 640, "eq", false },
        { "library", false, true, true, false, 640, "library", false },
        { "queue", false, true, false, false, 640, "queue", false },
        { "side panel closed", false, false, true, false, 199, "none", true },
        { "full screen is never the mini player", false, true, false, true, 120, "queue", false },
        { "200 px is the window", false, true, false, false, 200, "queue", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SessionRig rig;
        rig.eqOpen = c.eqOpen;
        rig.settings.playlistOpen = c.playlistOpen;
        rig.libraryShown = c.libraryShown;
        rig.fullScreen = c.fullScreen;
        rig.height = c.height;
        rig.part.sessionRecord();
        EXPECT_EQ (rig.session.panel, juce::String (c.panel));
        EXPECT_EQ (rig.session.miniPlayer, c.miniPlayer);
        EXPECT_EQ (rig.session.fullScreen, c.fullScreen);
    }
}

// Sources are added one at a time without removing the earlier ones, so each step shows which
// wins: current row 3 alone, then a resume point on row 2, then a pending start on row 1.
TEST (SessionRecord, PendingStartBeforePlayingBeforeResumePoint)
{
    SessionRig rig;
    const auto tone = toneFile ("tone_1.wav", 1.0);
    juce::Array<juce::File> files;
    for (int i = 0; i < 4; ++i)
    {
        files.add (rig.folder.getChildFile ("t" + juce::String (i) + ".wav"));
        ASSERT_TRUE (tone.copyFileTo (files.getLast()));
    }
    const auto keys = rig.add (files);
    rig.queue.setShuffle (true);

    rig.queue.setCurrent (3);
    rig.part.sessionRecord();
    EXPECT_EQ (rig.session.index, 3);
    // A row that is merely current, with nothing sent to the engine, is recorded at its beginning.
    EXPECT_EQ (rig.session.position, 0.0);
    EXPECT_EQ (rig.session.path, files[3].getFullPathName());
    EXPECT_EQ (rig.session.shuffleOrder, rig.queue.order);
    EXPECT_EQ (rig.session.queueHash, rig.queue.contentHash());

    rig.playState.setResumePoint (keys[2], 7.0);
    rig.part.sessionRecord();
    EXPECT_EQ (rig.session.index, 2);
    EXPECT_EQ (rig.session.position, 7.0);

    rig.pendingAt (keys[1], 4.0);
    rig.part.sessionRecord();
    EXPECT_EQ (rig.session.index, 1);
    EXPECT_EQ (rig.session.position, 4.0);

    rig.pendingAt (12345, 4.0); // an entry no longer in the queue falls through
    // Clears the resume point and the current row too, so the unknown pending key has nothing to
    // fall back on and the record names no entry: index -1 and an empty path.
    rig.playState.setResumePoint (0, 0.0);
    rig.queue.setCurrent (-1);
    rig.part.sessionRecord();
    EXPECT_EQ (rig.session.index, -1);
    EXPECT_TRUE (rig.session.path.isEmpty());
}

// The session refers to a row of the queue file, so the queue has to reach disk first. Otherwise a
// stop between the two writes could leave a session naming a row that the stored queue lacks.
TEST (SessionRecord, QueueFileIsWrittenFirstAndOnlyWhenTheQueueChanged)
{
    SessionRig rig;
    const auto sessionFile = rig.folder.getChildFile ("Session.json");
    rig.add ({ longTone() });
    rig.part.restoreSessionPosition(); // the queue as read from its file
    std::vector<juce::String> sessionAtQueueWrite; // the session file's path when the queue was written
    bool queueWrites = true;
    // Loads the session file at the moment the queue is written. Finding the old path there proves
    // that the session had not been written yet.
    rig.part.saveQueue = [&] {
        sessionAtQueueWrite.push_back (tavelin::core::SessionState::load (sessionFile).path);
        return queueWrites;
    };

    // Moving the current row changes the session but not the queue's contents, so no queue write
    // is due.
    rig.queue.setCurrent (0);
    ASSERT_TRUE (rig.part.saveSession());
    EXPECT_TRUE (sessionAtQueueWrite.empty()) << "the queue did not change since it was read";

    const auto second = rig.folder.getChildFile ("second.wav");
    ASSERT_TRUE (longTone().copyFileTo (second));
    rig.add ({ second });
    rig.queue.setCurrent (1);
    ASSERT_TRUE (rig.part.saveSession());
    ASSERT_EQ (sessionAtQueueWrite.size(), 1u);
    EXPECT_EQ (sessionAtQueueWrite[0], longTone().getFullPathName()) << "the session still named the first entry";
    EXPECT_EQ (tavelin::core::SessionState::load (sessionFile).path, second.getFullPathName());
    ASSERT_TRUE (rig.part.saveSession());
    EXPECT_EQ (sessionAtQueueWrite.size(), 1u);

    // a queue file that cannot be written keeps the session as it was
    rig.add ({ longTone() });
    // Row 2 is a second copy of the long tone. The session file must stay at row 1 until the queue
    // holding row 2 has been stored.
    rig.queue.setCurrent (2);
    queueWrites = false;
    EXPECT_FALSE (rig.part.saveSession());
    EXPECT_EQ (tavelin::core::SessionState::load (sessionFile).index, 1);
    queueWrites = true;
    // The failed attempt does not block later ones: with the queue writable again, the same save
    // succeeds and the file moves on to row 2.
    EXPECT_TRUE (rig.part.saveSession());
    EXPECT_EQ (tavelin::core::SessionState::load (sessionFile).index, 2);
}
