/*
 * Runs the link between queue and engine on real sound files pulled by a fake audio device. Engine
 * events reach the part through a recorder; the part then moves the queue's current entry,
 * requests starts and answers what follows, and the fixture logs the calls it makes outwards.
 * Tests with a device pump the recorder until the awaited event arrives, while tests without one
 * call the part directly and read the request it leaves pending. A device that outruns the message
 * loop can be held at a chosen entry.
 */
#include "Source/UI/Main/QueuePlayback.h"

#include "Source/Core/Audio/ReaderOpener.h"
#include "Source/Core/Library/FileHooks.h"
#include "Tests/Support/EngineDeviceOptions.h"
#include "Tests/Support/EngineEventRecorder.h"
#include "Tests/Support/FakeAudioDevice.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <vector>

using namespace tavelin;
using test::EngineEvent;

namespace
{
// The tones are made at this rate too, so device frames divided by it are seconds of the files.
constexpr double rate = 48000.0;

/** A stereo sine made by sox, kept in the fixture folder. */
juce::File tone (const juce::String& name, int frequency, double seconds)
{
    // The file is kept under its name, so one name must always mean the same frequency and length:
    // long_a is 1000 Hz for 5 s wherever it is used.
    return test::fixture ("queueplayback/" + name + ".flac",
                          juce::StringArray { "sox", "-n", "-r", "48000", "-c", "2", "-b", "16", "{out}", "synth",
                                              juce::String (seconds), "sine", juce::String (frequency), "gain",
                                              "-8" });
}

// Builds a result marked as valid. The length matters only where several entries are pooled into
// one album value.
core::LoudnessResult measured (double lufs, double peak, double seconds = 100.0)
{
    return { lufs, peak, 5.0, seconds, true };
}

class QueuePlaybackTest : public ::testing::Test
{
protected:
    // Some tests call TearDown and SetUp themselves to get a fresh engine for each case. The
    // queue, the tags and the logged buttons, playing ids and session saves are not reset here, so
    // such a test clears the queue itself and must not count on empty logs.
    void SetUp() override
    {
        folder = test::makeTempFolder ("queueplayback");
        // The format manager outlives a repeated SetUp, and registering again would add every
        // format twice.
        if (formats.getNumKnownFormats() == 0)
            core::registerPlayerFormats (formats);
        engine = std::make_unique<core::PlaybackEngine> (QueuePlayback::makeReaderOpener (formats));
        engine->getOutputStage().setVolume (1.0f, false);
        cache = std::make_unique<core::LoudnessCache> (folder.getChildFile ("Loudness.json"));
        part = std::make_unique<QueuePlayback> (*engine, queue, settings, favourites,
                                                folder.getChildFile ("Favourites.json"), *cache, formats);
        // The settings outlive a repeated SetUp as well. With normalisation off, gains stay at 0
        // dB until a test turns it on.
        settings.normalise = 0;
        holdWhenHearing = 0;
        holdUntilAStartArrived = false;
        startsArrived = 0;

        recorder = std::make_unique<test::EngineEventRecorder> (*engine);
        // The start is counted before the part reacts to it; from then on the ready check no
        // longer holds the device back for the first start.
        recorder->onTrackStarted = [this] (int64_t key) {
            ++startsArrived;
            part->onTrackStarted (key);
        };
        recorder->onNeedNext = [this] (int64_t key) { part->onNeedNext (key); };
        recorder->onFinished = [this] { part->onQueueFinished(); };

        part->setTransportPlaying = [this] (bool playing) { buttons.push_back (playing); };
        part->setPlayingId = [this] (int64_t key) { playingIds.push_back (key); };
        part->saveSession = [this] { ++sessionSaves; };
        // The returned pointer leads into the map and holds until the tags are cleared.
        part->cachedTags = [this] (int64_t key) -> const core::TrackTags* {
            const auto it = tags.find (key);
            return it == tags.end() ? nullptr : &it->second;
        };
    }

    void TearDown() override
    {
        // The device goes first because its ready check reads the engine while pulling. The
        // recorder and the part refer to the engine, so it goes last. Resetting an empty pointer
        // does nothing, which allows a second TearDown after a manual one.
        device.reset();
        recorder.reset();
        part.reset();
        engine.reset();
    }

    /** Real time where a test must see every start of 5 s entries; as fast as possible where it waits for ends. */
    void startDevice (bool realTime = false)
    {
        auto options = test::engineDeviceOptions (*engine, rate);
        if (realTime)
            options.pace = test::FakeAudioDevice::Pace::realTime;
        // The original check is copied into the lambda before the assignment replaces it, so it
        // still has the last word. The device waits while an entry is current and no start has
        // been delivered yet, if that is asked for, and for as long as the held entry is current.
        // A current entry of 0 means nothing is loaded, and then neither hold applies.
        options.readyCheck = [this, ready = options.readyCheck] (int frames) {
            if (holdUntilAStartArrived && engine->currentEntry() != 0 && startsArrived == 0)
                return false;
            return ! (holdWhenHearing != 0 && engine->currentEntry() == holdWhenHearing) && ready (frames);
        };
        device = std::make_unique<test::FakeAudioDevice> (*engine, options);
        device->start();
    }

    /** Appends the files to the queue in order. */
    void enqueue (std::initializer_list<juce::File> files)
    {
        juce::Array<juce::File> list;
        for (const auto& f : files)
            list.add (f);
        // A failure here leaves only this helper and the calling test goes on. Equal counts mean
        // that the queue refused none of the files.
        ASSERT_EQ (queue.addFiles (list, -1), (int) files.size());
    }

    // Keys belong to entries, not to files: one file queued three times has three different keys.
    // The row must exist.
    int64_t id (int row) const { return queue.entries.getReference (row).id; }

    // Lists the starts in the order of their delivery, counted from when the recorder was made or
    // last cleared.
    std::vector<int64_t> startedKeys() const
    {
        std::vector<int64_t> keys;
        for (const auto& e : recorder->ofKind (EngineEvent::trackStarted))
            keys.push_back (e.key);
        return keys;
    }

    // Counts all recorded starts of the key, so waiting for a repeated entry needs a count of 2,
    // as its first start is already in the record. Gives false when the wait runs out.
    bool pumpUntilStarted (int64_t key, int count = 1)
    {
        return recorder->pumpUntil ([&] {
            const auto keys = startedKeys();
            return std::count (keys.begin(), keys.end(), key) >= count;
        });
    }

    juce::File folder;
    juce::AudioFormatManager formats;
    std::unique_ptr<core::PlaybackEngine> engine;
    core::Playlist queue;
    core::AppSettings settings;
    core::Favourites favourites;
    std::unique_ptr<core::LoudnessCache> cache;
    std::unique_ptr<QueuePlayback> part;
    std::unique_ptr<test::EngineEventRecorder> recorder;
    std::unique_ptr<test::FakeAudioDevice> device;
    // the device stops pulling while this entry is heard: a device pulling as fast as it can would otherwise run
    // past the entry before the test sees it
    std::atomic<int64_t> holdWhenHearing { 0 };
    // a device far faster than real time can play a whole short entry before the message thread hears of its
    // start
    std::atomic<bool> holdUntilAStartArrived { false };
    // Only SetUp resets this, so the hold for a delivered start works for the first start of a run
    // and not for later ones.
    std::atomic<int> startsArrived { 0 };

    std::map<int64_t, core::TrackTags> tags;
    std::vector<bool> buttons;
    std::vector<int64_t> playingIds;
    int sessionSaves = 0;
};

//==============================================================================
TEST_F (QueuePlaybackTest, GainFromMeasurementsAndTags)
{
    struct Case
    {
        const char* name;
        // 0 is off, 1 takes the gain by track and 2 by album.
        int mode;
        float target;
        std::optional<core::LoudnessResult> measurement;
        std::optional<float> trackGain, albumGain, r128;
        float expected;
    };
    // A measurement gives target minus loudness: -14 - -9 = -5. A boost may lift the peak to -1 dB
    // at most: -14 - -30 asks for 16, but a peak of -10 allows 9. Nothing goes above 12, so the
    // very quiet track gets 12 instead of 26. ReplayGain tags refer to -18 LUFS, so -6 becomes -2
    // at a target of -14, and the album's -3 becomes 1. R128 tags refer to -23, so -8 stays -8 at
    // that target. The clamped tag would be 10 + 12 = 22.
    const Case cases[] = {
        { "loud track is turned down", 1, -14.0f, measured (-9.0, -0.2), {}, {}, {}, -5.0f },
        { "quiet track is held by its peak", 1, -14.0f, measured (-30.0, -10.0), {}, {}, {}, 9.0f },
        { "very quiet track stops at the clamp", 1, -14.0f, measured (-40.0, -30.0), {}, {}, {}, 12.0f },
        { "ReplayGain track gain", 1, -14.0f, {}, -6.0f, {}, {}, -2.0f },
        { "R128 track gain alone", 1, -23.0f, {}, {}, {}, -8.0f, -8.0f },
        { "own measurement wins over tags", 1, -14.0f, measured (-9.0, -0.2), -6.0f, {}, {}, -5.0f },
        { "album gain by album", 2, -14.0f, {}, -6.0f, -3.0f, {}, 1.0f },
        { "album gain unused by track", 1, -14.0f, {}, -6.0f, -3.0f, {}, -2.0f },
        { "tag gain clamped", 1, -6.0f, {}, 10.0f, {}, {}, 12.0f },
        { "normalisation off", 0, -14.0f, measured (-40.0, -30.0), -6.0f, {}, {}, 0.0f },
        { "nothing known", 1, -14.0f, {}, {}, {}, {}, 0.0f },
    };

    enqueue ({ tone ("a", 1000, 1.0) });
    const auto key = id (0);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        settings.normalise = c.mode;
        settings.targetLufs = c.target;
        // Loudness and tags of the case before must go, or a row that expects only tags would
        // still find a measurement.
        part->entryLoudness.clear();
        if (c.measurement)
            part->entryLoudness[key] = *c.measurement;
        tags.clear();
        auto& t = tags[key];
        t.trackGain = c.trackGain;
        t.albumGain = c.albumGain;
        t.r128TrackGain = c.r128;

        EXPECT_NEAR (part->trackGain (queue.entries.getReference (0)), c.expected, 1.0e-4);
        // The request handed to the engine must carry the same gain that trackGain works out.
        EXPECT_NEAR (part->trackRequest (0).gainDb, c.expected, 1.0e-4);
    }
}

TEST_F (QueuePlaybackTest, AlbumGainPoolsTheAlbumOfOneArtist)
{
    const auto file = tone ("a", 1000, 1.0);
    enqueue ({ file, file, file });
    // All three rows share the album title, and only the artist sets the last one apart.
    for (int row = 0; row < 3; ++row)
    {
        auto& e = queue.entries.getReference (row);
        e.album = "Blue";
        e.artist = row < 2 ? "Ann" : "Bob";
    }
    // The first two differ in both loudness and peak, so using a single track's value, or the
    // lower peak, could not pass for the album's value.
    part->entryLoudness[id (0)] = measured (-20.0, -5.0, 10.0);
    part->entryLoudness[id (1)] = measured (-10.0, -3.0, 10.0);
    part->entryLoudness[id (2)] = measured (-20.0, -10.0, 10.0);
    settings.targetLufs = -14.0f;

    // energy mean of -20 and -10 LUFS over equal lengths; the loudest peak of the two
    const double album = 10.0 * std::log10 ((std::pow (10.0, -2.0) + std::pow (10.0, -1.0)) / 2.0);
    // The mean energy is (0.01 + 0.1) / 2 = 0.055, about -12.6 LUFS, so both of Ann's entries get
    // about -1.4 dB. Bob's entry is pooled alone: -14 - -20 = 6, and its peak of -10 would allow
    // 9.
    settings.normalise = 2;
    EXPECT_NEAR (part->trackGain (queue.entries.getReference (0)), -14.0 - album, 1.0e-3);
    EXPECT_NEAR (part->trackGain (queue.entries.getReference (1)), -14.0 - album, 1.0e-3);
    EXPECT_NEAR (part->trackGain (queue.entries.getReference (2)), 6.0, 1.0e-3) << "another artist's album";

    // By track the first entry asks for 6 dB, but its peak of -5 leaves only 4 below the -1 dB
    // limit.
    settings.normalise = 1;
    EXPECT_NEAR (part->trackGain (queue.entries.getReference (0)), 4.0, 1.0e-3) << "-14 - -20, held by the peak";
}

TEST_F (QueuePlaybackTest, LoudnessComesFromTheEntryThenTheCache)
{
    const auto file = tone ("a", 1000, 1.0);
    enqueue ({ file, tone ("b", 440, 1.0) });
    // Stored under the file's path, not under an entry key. The gain is then -14 - -24 = 10, just
    // inside the 11 that the peak of -12 allows.
    cache->store (file.getFullPathName(), measured (-24.0, -12.0));
    settings.normalise = 1;
    settings.targetLufs = -14.0f;

    EXPECT_TRUE (part->loudnessOf (id (0)).valid);
    EXPECT_NEAR (part->loudnessOf (id (0)).integratedLufs, -24.0, 1.0e-6);
    EXPECT_NEAR (part->trackGain (queue.entries.getReference (0)), 10.0, 1.0e-4);
    EXPECT_FALSE (part->loudnessOf (id (1)).valid);
    // A key that is not in the queue gives an invalid result instead of failing.
    EXPECT_FALSE (part->loudnessOf (9999).valid);

    // The cache still holds -24 for this file, so reading -16 shows that the entry's own value is
    // asked first.
    part->entryLoudness[id (0)] = measured (-16.0, -6.0);
    EXPECT_NEAR (part->loudnessOf (id (0)).integratedLufs, -16.0, 1.0e-6);
}

TEST_F (QueuePlaybackTest, MeasurementReachesEveryEntryOfTheFileAndThePlayingGain)
{
    const auto shared = tone ("long_a", 1000, 5.0);
    // The same file sits in rows 0 and 2, and the other file between them must stay unmeasured.
    enqueue ({ shared, tone ("long_b", 440, 5.0), shared });
    settings.normalise = 1;
    settings.targetLufs = -14.0f;
    startDevice (true);

    // The third argument is false, so the entry is loaded paused and cannot run out before the
    // measurement is delivered.
    part->playIndex (0, 0.0, false, false, false);
    ASSERT_TRUE (pumpUntilStarted (id (0)));

    part->onLoudnessMeasured (shared, measured (-24.0, -20.0));
    EXPECT_TRUE (part->loudnessOf (id (0)).valid);
    EXPECT_TRUE (part->loudnessOf (id (2)).valid);
    EXPECT_FALSE (part->loudnessOf (id (1)).valid);
    // The gain of the current entry changes without a new start: -14 - -24 = 10, well below the 19
    // its peak allows.
    EXPECT_NEAR (engine->getOutputStage().normalisationGainDb.load(), 10.0f, 1.0e-4);
}

//==============================================================================
TEST_F (QueuePlaybackTest, LastEntryFollowsTheRepeatMode)
{
    struct Case
    {
        // 0 stops at the end, 1 repeats the whole queue and 2 repeats the entry.
        int repeat;
        int nextRow; // -1: the queue ends
    };
    for (const Case c : { Case { 0, -1 }, Case { 1, 0 }, Case { 2, 2 } })
    {
        SCOPED_TRACE (c.repeat);
        // The engine and the part are taken down before the queue is emptied, so nothing refers to
        // the old entries when the fixture is built again.
        TearDown();
        queue.clear();
        SetUp();
        enqueue ({ tone ("a", 1000, 1.0), tone ("b", 440, 1.0), tone ("c", 660, 1.0) });
        queue.repeat = c.repeat;
        // With the whole queue repeating, the device stops at the first entry, so the current row
        // can be checked before playback moves on. Repeating one entry gets no hold, since holding
        // row 2 would block its first pass as well.
        if (c.nextRow == 0)
            holdWhenHearing = id (0);
        // Set before the device starts, because an entry of 1 s could otherwise be over before its
        // start is delivered.
        holdUntilAStartArrived = true;
        startDevice();

        part->playIndex (2, 0.0, true, false, false);
        if (c.nextRow < 0)
        {
            ASSERT_TRUE (recorder->pumpUntil ([&] { return recorder->count (EngineEvent::finished) > 0; }));
            EXPECT_EQ (startedKeys(), std::vector<int64_t> { id (2) });
            ASSERT_FALSE (buttons.empty());
            EXPECT_FALSE (buttons.back());
            EXPECT_FALSE (part->isPlaying());
        }
        else
        {
            // the hand-over arrives while nothing is requested and moves the current entry
            ASSERT_TRUE (pumpUntilStarted (id (c.nextRow), c.nextRow == 2 ? 2 : 1));
            EXPECT_EQ (recorder->count (EngineEvent::finished), 0);
            EXPECT_EQ (queue.current, c.nextRow);
        }
    }
}

TEST_F (QueuePlaybackTest, ChangedRepeatIsAnsweredAgain)
{
    enqueue ({ tone ("long_a", 1000, 5.0), tone ("long_b", 440, 5.0) });
    // Keeps the device at the first entry once it is reached, so playback cannot run on before the
    // checks.
    holdWhenHearing = id (0);
    startDevice();

    // told that nothing follows the last entry, then the whole queue repeats
    part->playIndex (1, 0.0, false, false, false);
    ASSERT_TRUE (pumpUntilStarted (id (1)));
    // Changing the mode alone does not reach the engine, which already has the answer that nothing
    // follows. answerPendingNext answers again with the first entry, and resuming then has to lead
    // there and not to a finished event.
    queue.repeat = 1;
    part->answerPendingNext();
    part->togglePlayPause();

    ASSERT_TRUE (pumpUntilStarted (id (0)));
    EXPECT_EQ (recorder->count (EngineEvent::finished), 0);
    EXPECT_EQ (queue.current, 0);
}

TEST_F (QueuePlaybackTest, AnAlbumInOrderIsJoinedWithoutCrossfade)
{
    struct Case
    {
        const char* name;
        juce::String albumA, artistA, albumB, artistB;
        bool shuffle;
        bool crossfades;
    };
    const Case cases[] = {
        { "same album and artist in order", "Blue", "Ann", "Blue", "Ann", false, false },
        { "same album and artist shuffled", "Blue", "Ann", "Blue", "Ann", true, true },
        { "same album, other artist", "Blue", "Ann", "Blue", "Bob", false, true },
        { "no album", "", "Ann", "", "Ann", false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TearDown();
        queue.clear();
        SetUp();
        enqueue ({ tone ("two_a", 1000, 2.0), tone ("two_b", 440, 2.0) });
        queue.entries.getReference (0).album = c.albumA;
        queue.entries.getReference (0).artist = c.artistA;
        queue.entries.getReference (1).album = c.albumB;
        queue.entries.getReference (1).artist = c.artistB;
        // Shuffling mixes the order, so it is set back to 0, 1 afterwards. Both rows then play in
        // the same sequence in every case and only the shuffle flag differs.
        queue.setShuffle (c.shuffle);
        queue.order = { 0, 1 };
        engine->setCrossfadeSeconds (1.0);
        startDevice();

        // The last argument keeps the play order just set; without it playIndex would arrange the
        // order anew.
        part->playIndex (0, 0.0, true, false, true);
        ASSERT_TRUE (recorder->pumpUntil ([&] { return recorder->count (EngineEvent::finished) > 0; }));
        ASSERT_FALSE (startedKeys().empty());
        EXPECT_EQ (startedKeys().back(), id (1));

        // Measured from the first to the last audible frame, which is complete only after the
        // finished event. Two entries of 2 s end to end give 192000 frames, with 960 allowed
        // either way. A crossfade of 1 s leaves about 144000, clearly under the limit of 168000.
        const auto span = device->lastNonSilentFrame() - device->firstNonSilentFrame() + 1;
        if (c.crossfades)
            EXPECT_LT (span, (int64_t) (3.5 * rate)) << "the two seconds overlap";
        else
            EXPECT_NEAR ((double) span, 4.0 * rate, 0.02 * rate) << "played end to end";
    }
}

//==============================================================================
TEST_F (QueuePlaybackTest, PreviousRestartsOrGoesBack)
{
    struct Case
    {
        const char* name;
        int current; // -1: nothing played
        double position;
        int repeat;
        int target;
    };
    // The limit for starting again lies between 2.5 and 3.5 s, and both positions are well inside
    // the 5 s entries.
    const Case cases[] = {
        { "3.5 s in: the entry starts again", 1, 3.5, 0, 1 },
        { "2.5 s in: the entry before", 1, 2.5, 0, 0 },
        { "first entry, repeat off: starts again", 0, 0.0, 0, 0 },
        { "first entry, repeat all: the last entry", 0, 0.0, 1, 2 },
        { "nothing current: the first entry", -1, 0.0, 0, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TearDown();
        queue.clear();
        SetUp();
        enqueue ({ tone ("long_a", 1000, 5.0), tone ("long_b", 440, 5.0), tone ("long_c", 660, 5.0) });
        queue.repeat = c.repeat;
        startDevice (true);

        if (c.current >= 0)
        {
            // paused, so the position stays where it started
            part->playIndex (c.current, c.position, false, false, true);
            ASSERT_TRUE (pumpUntilStarted (id (c.current)));
            ASSERT_NEAR (engine->positionSeconds(), c.position, 0.05);
        }
        // Forgets the start made by playIndex, so the first recorded start can only come from
        // previousTrack.
        recorder->clear();

        part->previousTrack();
        ASSERT_TRUE (recorder->pumpUntil ([&] { return ! startedKeys().empty(); }));
        EXPECT_EQ (startedKeys().front(), id (c.target));
        EXPECT_EQ (queue.current, c.target);
        EXPECT_EQ (engine->currentEntry(), id (c.target));
        // For the case that began at 3.5 s this shows that the entry really went back and did not
        // just stay current.
        EXPECT_LT (engine->positionSeconds(), 3.0);
    }
}

TEST_F (QueuePlaybackTest, NextSkipsInPlayOrder)
{
    enqueue ({ tone ("long_a", 1000, 5.0), tone ("long_b", 440, 5.0) });
    startDevice (true);

    part->playIndex (1, 0.0, false, false, true);
    ASSERT_TRUE (pumpUntilStarted (id (1)));
    part->nextTrack();
    // A pending start key of 0 means that nothing is requested.
    EXPECT_EQ (part->playState().pending.startKey, 0) << "the end of a queue that does not repeat";

    queue.repeat = 1;
    part->nextTrack();
    EXPECT_EQ (part->playState().pending.startKey, id (0));

    queue.repeat = 2;
    // The start of row 0 must be delivered first, so that the next skip leaves from an entry that
    // is really current and not from an open request.
    ASSERT_TRUE (pumpUntilStarted (id (0)));
    part->nextTrack();
    EXPECT_EQ (part->playState().pending.startKey, id (1)) << "a repeated track is left on a manual skip";
}

TEST_F (QueuePlaybackTest, QuickSkipsAcceptOnlyTheLastStart)
{
    const auto file = tone ("long_a", 1000, 5.0);
    // Four entries of one file have four keys, so only the key can tell their starts apart.
    enqueue ({ file, file, file, file });
    startDevice (true);

    part->playIndex (0, 0.0, true, false, false);
    part->nextTrack();
    part->nextTrack();
    part->nextTrack();
    // Each skip moves the current row at once, without waiting for a start, so three skips lead
    // from 0 to 3.
    ASSERT_EQ (queue.current, 3);

    // the starts of the entries left on the way arrive late
    part->onTrackStarted (id (1));
    part->onTrackStarted (id (2));
    EXPECT_EQ (queue.current, 3);
    EXPECT_TRUE (playingIds.empty());
    EXPECT_EQ (sessionSaves, 0);

    ASSERT_TRUE (recorder->pumpUntil ([&] { return ! playingIds.empty(); }));
    // Keeps listening for a while, so that a stray start delivered after the right one would show
    // up in the lists.
    recorder->pumpFor (200);
    EXPECT_EQ (playingIds, std::vector<int64_t> { id (3) });
    EXPECT_EQ (sessionSaves, 1);
    EXPECT_EQ (queue.current, 3);
    // The accepted start clears the request.
    EXPECT_EQ (part->playState().pending.startKey, 0);
}

//==============================================================================
TEST_F (QueuePlaybackTest, TwoEntriesStartingWithinOneTickBothArriveAndTheSecondIsPlaying)
{
    // 10 ms each: a device pulling as fast as it can starts both before the first delivery
    enqueue ({ tone ("tiny_a", 1000, 0.01), tone ("tiny_b", 1500, 0.01) });
    // No hold is set here on purpose: each entry is only 480 frames long, and both starts have to
    // be waiting at once. Each must still be handled in turn, leaving the second row current.
    startDevice();
    part->playIndex (0, 0.0, true, false, false);

    ASSERT_TRUE (recorder->pumpUntil ([&] { return startedKeys().size() >= 2; }));
    EXPECT_EQ (startedKeys(), (std::vector<int64_t> { id (0), id (1) }));
    EXPECT_EQ (playingIds, (std::vector<int64_t> { id (0), id (1) }));
    EXPECT_EQ (queue.current, 1);
}

//==============================================================================
TEST_F (QueuePlaybackTest, PlayPauseAtTheEndPlaysAgain)
{
    enqueue ({ tone ("a", 1000, 1.0) });
    startDevice();

    part->playIndex (0, 0.0, true, false, false);
    ASSERT_TRUE (recorder->pumpUntil ([&] { return recorder->count (EngineEvent::finished) > 0; }));
    // After the end the engine keeps the last entry loaded, stopped within 50 ms of its length.
    // Play must recognise this state, as resuming there would have nothing left to play.
    ASSERT_NE (engine->currentEntry(), 0);
    ASSERT_GE (engine->positionSeconds(), engine->lengthSeconds() - 0.05);
    ASSERT_FALSE (engine->isPlaying());

    part->togglePlayPause();
    EXPECT_EQ (part->playState().pending.startKey, id (0)) << "a new request, not a resume";
    EXPECT_DOUBLE_EQ (part->playState().pending.startSeconds, 0.0);
    // The first start is still in the record, so the new one is the second.
    ASSERT_TRUE (pumpUntilStarted (id (0), 2));
}

TEST_F (QueuePlaybackTest, PlayPauseMidTrackPausesAndResumes)
{
    enqueue ({ tone ("long_a", 1000, 5.0) });
    startDevice (true);

    part->playIndex (0, 2.0, false, false, false);
    ASSERT_TRUE (pumpUntilStarted (id (0)));
    ASSERT_FALSE (engine->isPlaying());
    // playIndex has already reported the paused state, so the log is emptied to hold only what the
    // toggles report.
    buttons.clear();

    part->togglePlayPause();
    EXPECT_TRUE (engine->isPlaying());
    EXPECT_EQ (part->playState().pending.startKey, 0) << "resumed, no new request";
    EXPECT_EQ (buttons, std::vector<bool> { true });

    part->togglePlayPause();
    EXPECT_FALSE (engine->isPlaying());
    EXPECT_EQ (buttons.back(), false);
}

TEST_F (QueuePlaybackTest, FirstPlayResumesTheSessionEntryOnly)
{
    struct Case
    {
        const char* name;
        int current;
        int resumeRow;
        int expectedRow;
        double expectedStart;
    };
    const Case cases[] = {
        { "the resume entry is current", 1, 1, 1, 2.5 },
        { "another entry is current", 0, 1, 0, 0.0 },
        { "nothing current", -1, 1, 0, 0.0 },
    };

    enqueue ({ tone ("long_a", 1000, 5.0), tone ("long_b", 440, 5.0) });
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // With the engine stopped there is nothing to resume, so the toggle has to request a
        // start. No events are pumped in this test, so the request stays readable.
        engine->stop();
        queue.current = c.current;
        part->playState().resumeKey = id (c.resumeRow);
        part->playState().resumeSeconds = 2.5;
        buttons.clear();

        part->togglePlayPause();
        EXPECT_EQ (part->playState().pending.startKey, id (c.expectedRow));
        EXPECT_DOUBLE_EQ (part->playState().pending.startSeconds, c.expectedStart);
        // The resume entry is used up by the first play even when another row was started, so a
        // later play cannot jump to the old position.
        EXPECT_EQ (part->playState().resumeKey, 0);
        EXPECT_EQ (buttons.back(), true) << "a requested start shows as playing";
    }
}

//==============================================================================
TEST_F (QueuePlaybackTest, PlayIndexRestartsTheShuffleFromTheChosenEntry)
{
    const auto file = tone ("a", 1000, 1.0);
    juce::Array<juce::File> files;
    for (int i = 0; i < 20; ++i)
        files.add (file);
    // With twenty entries, the chosen row is unlikely to come first by chance.
    queue.addFiles (files, -1);
    settings.shuffle = true;
    queue.setShuffle (true);

    part->playIndex (7, 0.0, false, false, false);
    EXPECT_EQ (queue.order.front(), 7);
    // Sorted, the order must read 0 to 19, which shows that moving row 7 to the front neither lost
    // nor doubled a row.
    auto sorted = queue.order;
    std::sort (sorted.begin(), sorted.end());
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ (sorted[(size_t) i], i);

    const auto kept = queue.order;
    // With the last argument true the order stays as it is, although row 12 is not at its front.
    part->playIndex (12, 0.0, false, false, true);
    EXPECT_EQ (queue.order, kept);

    // playIndex takes the shuffle mode over from the settings: the queue's own flag is still on
    // here and must go off, with the order starting at row 0 and not at the chosen row 3.
    settings.shuffle = false;
    part->playIndex (3, 0.0, false, false, false);
    EXPECT_FALSE (queue.shuffle);
    EXPECT_EQ (queue.order.front(), 0);
}

TEST_F (QueuePlaybackTest, PlayIndexStateAndNeighbours)
{
    enqueue ({ tone ("a", 1000, 1.0), tone ("b", 440, 1.0) });
    int sleepEntries = 0, stops = 0;
    int64_t sleepKey = 0;
    bool sleepAtEnd = true;
    part->setSystemSoundRunning (true);
    part->stopSystemSound = [&] { ++stops; part->setSystemSoundRunning (false); };
    part->isSleepAtEndOfTrack = [&] { return sleepAtEnd; };
    part->setSleepEntryKey = [&] (int64_t key) { ++sleepEntries; sleepKey = key; };

    // The rows just outside the two entries. A refused row must request nothing and must not
    // interrupt the system sound.
    for (const int row : { -1, 2 })
    {
        part->playIndex (row, 0.0, true, false, false);
        EXPECT_EQ (part->playState().pending.startKey, 0) << row;
        EXPECT_EQ (stops, 0);
    }

    // Values left from an earlier request, to see which of them survive a new one.
    part->playState().pending.failureCount = 2;
    part->playState().pending.nextEntryKey = 55;
    // The fourth argument keeps the failure count, while the entry waiting to play next is
    // dropped.
    part->playIndex (1, 0.5, false, true, false);
    EXPECT_EQ (stops, 1);
    EXPECT_EQ (sleepKey, id (1));
    EXPECT_EQ (part->playState().pending.failureCount, 2) << "kept for a skip after a failure";
    EXPECT_EQ (part->playState().pending.nextEntryKey, 0);
    EXPECT_FALSE (part->playState().pending.playing);
    EXPECT_EQ (buttons, std::vector<bool> { false });

    // Without a sleep at the end of the track the sleep key is not set again, so the count stays
    // at 1. The fourth argument is false this time, and the failure count starts over.
    sleepAtEnd = false;
    part->playIndex (0, 0.0, true, false, false);
    EXPECT_EQ (sleepEntries, 1);
    EXPECT_EQ (part->playState().pending.failureCount, 0);
    EXPECT_EQ (queue.current, 0);
}

//==============================================================================
TEST_F (QueuePlaybackTest, QueueEndRestoresTheCrossfadeAfterASleepAtTheEndOfTrack)
{
    enqueue ({ tone ("a", 1000, 1.0), tone ("b", 440, 1.0) });
    bool sleepAtEnd = false;
    int sleepEnds = 0;
    part->isSleepAtEndOfTrack = [&] { return sleepAtEnd; };
    // Clears the flag the way an ended timer would, so the flag also shows that the part made this
    // call.
    part->endSleepTimer = [&] { ++sleepEnds; sleepAtEnd = false; };

    struct Case
    {
        float setting;
        double restored;
    };
    // The setting is rounded to whole seconds and limited to 12: 0.3 gives 0, 0.7 gives 1 and 20
    // gives 12.
    for (const Case c : { Case { 0.3f, 0.0 }, Case { 0.7f, 1.0 }, Case { 20.0f, 12.0 } })
    {
        SCOPED_TRACE (c.setting);
        sleepAtEnd = true;
        settings.crossfadeSeconds = c.setting;
        // Differs from all three expected values, so a crossfade that was not restored would be
        // noticed.
        engine->setCrossfadeSeconds (5.0);
        buttons.clear();

        part->onQueueFinished();
        EXPECT_FALSE (sleepAtEnd);
        EXPECT_DOUBLE_EQ (engine->getCrossfadeSeconds(), c.restored);
        EXPECT_EQ (buttons, std::vector<bool> { false });
    }
    EXPECT_EQ (sleepEnds, 3);

    // without the sleep timer the crossfade stays
    settings.crossfadeSeconds = 0.0f;
    engine->setCrossfadeSeconds (5.0);
    part->onQueueFinished();
    EXPECT_DOUBLE_EQ (engine->getCrossfadeSeconds(), 5.0);
    EXPECT_EQ (sleepEnds, 3);
}

TEST_F (QueuePlaybackTest, QueueEndStartsTheEntryLeftWaiting)
{
    enqueue ({ tone ("a", 1000, 1.0), tone ("b", 440, 1.0), tone ("c", 660, 1.0) });
    settings.shuffle = true;
    queue.setShuffle (true);
    // An order with the waiting row in last place. If its start arranged the shuffle anew, that
    // row would move to the front.
    queue.order = { 2, 0, 1 };

    part->playState().pending.nextEntryKey = id (1);
    part->onQueueFinished();
    EXPECT_EQ (part->playState().pending.startKey, id (1));
    EXPECT_EQ (part->playState().pending.nextEntryKey, 0);
    EXPECT_EQ (queue.order, (std::vector<int> { 2, 0, 1 })) << "the play order is kept";

    // an entry that has left the queue only shows the stopped state
    buttons.clear();
    // Removes the request of the first half, so a key of 0 afterwards means that the unknown entry
    // started nothing.
    part->playState().pending.startKey = 0;
    part->playState().pending.nextEntryKey = 9999;
    part->onQueueFinished();
    EXPECT_EQ (part->playState().pending.startKey, 0);
    EXPECT_EQ (buttons, std::vector<bool> { false });
}

//==============================================================================
TEST_F (QueuePlaybackTest, OpenFilesAppendsAndAddsFoldersToTheLibrary)
{
    enqueue ({ tone ("a", 1000, 1.0) });
    queue.current = 0;

    const auto music = folder.getChildFile ("Music");
    ASSERT_TRUE (music.getChildFile ("Inner").createDirectory());
    ASSERT_TRUE (tone ("b", 440, 1.0).copyFileTo (music.getChildFile ("1.flac")));
    ASSERT_TRUE (tone ("c", 660, 1.0).copyFileTo (music.getChildFile ("Inner/2.flac")));
    const auto single = tone ("c", 660, 1.0);
    const auto missing = folder.getChildFile ("Gone");

    juce::Array<juce::File> libraryFolders;
    part->addLibraryFolder = [&] (const juce::File& f) { libraryFolders.add (f); };

    // The folder is searched with its subfolders and gives two files, the single file gives one
    // and the missing path none, so 1 + 2 + 1 = 4 entries. Only the folder is reported to the
    // library.
    part->openFiles ({ music, single, missing }, true);
    ASSERT_EQ (queue.entries.size(), 4);
    EXPECT_EQ (queue.entries.getReference (1).path, music.getChildFile ("1.flac"));
    EXPECT_EQ (queue.entries.getReference (2).path, music.getChildFile ("Inner/2.flac"));
    EXPECT_EQ (queue.entries.getReference (3).path, single);
    EXPECT_EQ (libraryFolders, juce::Array<juce::File> { music });
    EXPECT_EQ (part->playState().pending.startKey, id (1)) << "the first new entry plays";
    EXPECT_EQ (queue.current, 1);

    // Cleared so that the call without play can show that it appends and requests nothing.
    part->playState().pending.startKey = 0;
    part->openFiles ({ single }, false);
    EXPECT_EQ (queue.entries.size(), 5);
    EXPECT_EQ (part->playState().pending.startKey, 0);

    // Even with play asked for, nothing may start when no entry was added.
    part->openFiles ({ missing }, true);
    part->openFiles ({}, true);
    EXPECT_EQ (queue.entries.size(), 5);
    EXPECT_EQ (part->playState().pending.startKey, 0);
}

TEST_F (QueuePlaybackTest, ToggleFavouriteWritesAtOnce)
{
    enqueue ({ tone ("a", 1000, 1.0) });
    int changed = 0, queueRefreshes = 0, smartRefreshes = 0;
    part->favouritesChanged = [&] { ++changed; };
    part->refreshQueuePanel = [&] { ++queueRefreshes; };
    part->refreshSmartQueue = [&] { ++smartRefreshes; };
    const auto file = folder.getChildFile ("Favourites.json");

    const auto favourite = core::favouriteFromEntry (queue.entries.getReference (0));
    for (const bool expected : { true, false })
    {
        part->toggleFavourite (favourite);
        // A fresh object is loaded from disk after every toggle, so the check covers the written
        // file and not only the list in memory.
        core::Favourites read;
        read.load (file);
        EXPECT_EQ (read.contains (queue.entries.getReference (0).path), expected);
        EXPECT_EQ (favourites.contains (queue.entries.getReference (0).path), expected);
    }
    EXPECT_EQ (changed, 2);
    EXPECT_EQ (queueRefreshes, 2);
    EXPECT_EQ (smartRefreshes, 2);
}

//==============================================================================
TEST_F (QueuePlaybackTest, LoudnessReaderLeavesCloudPlaceholdersAlone)
{
    const auto share = folder.getChildFile ("share");
    ASSERT_TRUE (share.createDirectory());
    const auto localCloud = folder.getChildFile ("cloud.flac");
    const auto shareCloud = share.getChildFile ("cloud.flac");
    const auto plain = folder.getChildFile ("plain.flac");
    for (const auto& f : { localCloud, shareCloud, plain })
        ASSERT_TRUE (tone ("a", 1000, 1.0).copyFileTo (f));

    // The hooks are global and would affect later tests, so they are put back at the end. The
    // assertions that can leave the test early all come before the hooks are replaced, and the
    // checks after that let it run on to the restoring lines.
    const auto savedCloud = core::cloudFileHook;
    const auto savedNetwork = core::networkPathHook;
    // Only the name decides here: a non-zero value marks the file as a placeholder, although all
    // three copies hold real sound and could be opened.
    core::cloudFileHook = [] (const juce::File& f) { return f.getFileName().startsWith ("cloud") ? 0x1000u : 0u; };
    core::networkPathHook = [share] (const juce::String& path) { return path.startsWith (share.getFullPathName()); };

    auto reader = QueuePlayback::makeLoudnessReader (formats);
    EXPECT_EQ (reader (localCloud), nullptr) << "measuring must not download a placeholder";
    // This file carries the placeholder mark too, so the network path must take precedence over
    // it.
    EXPECT_NE (reader (shareCloud), nullptr) << "shares are opened as they are";
    EXPECT_NE (reader (plain), nullptr);
    EXPECT_EQ (reader (folder.getChildFile ("missing.flac")), nullptr);

    // The same file that was refused above opens once no hook can mark it.
    core::cloudFileHook = nullptr;
    EXPECT_NE (reader (localCloud), nullptr) << "no attribute reader installed";

    core::cloudFileHook = savedCloud;
    core::networkPathHook = savedNetwork;
}

} // namespace
