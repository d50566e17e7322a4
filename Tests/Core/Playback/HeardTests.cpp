// What is heard and when: the heard place behind the output latency, the taps that follow it sample for sample,
// starts that come close together, the lift to exact output from an entry's first frame, and the device watch.

#include "HandoverSupport.h"
#include "RecordingSink.h"

#include "Source/Core/Playback/DeviceWatch.h"
#include "Source/Core/Playback/ExactOutput.h"
#include "Source/Core/Playback/HeardClock.h"
#include "Source/Core/Playback/OutputLatency.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tavelin;
using namespace tavelin::test;

namespace
{
constexpr double deviceRate = 48000.0;

int64_t framesOf (double seconds)
{
    return std::llround (seconds * deviceRate);
}

juce::File shortTone (const juce::String& name, int64_t frames, int rate = 48000)
{
    static const auto whole48 = toneWav ("heard_whole48.wav", 1.0, 997.0, 48000);
    static const auto whole44 = toneWav ("heard_whole44.wav", 1.0, 997.0, 44100);
    return cutWav (rate == 48000 ? whole48 : whole44, name, 0, frames);
}
} // namespace

//==============================================================================
TEST (HeardClock, FindsTheEntryAndFrameTheSpeakerPlays)
{
    struct Note
    {
        int frames;
        int64_t readStart;
        int got;
        int64_t key; // 0: a hold
    };
    struct Case
    {
        const char* name;
        std::vector<Note> notes;
        int latency;
        int64_t key, read;
    };
    const Case cases[] = {
        { "no latency: the end of the newest stretch", { { 512, 0, 512, 1 } }, 0, 1, 512 },
        { "inside the stretch", { { 512, 0, 512, 1 } }, 100, 1, 412 },
        { "more latency than was rendered: its first frame", { { 512, 0, 512, 1 } }, 600, 1, 0 },
        { "a join not yet heard", { { 512, 0, 512, 1 }, { 512, 512, 512, 2 } }, 700, 1, 324 },
        { "a join heard", { { 512, 0, 512, 1 }, { 512, 512, 512, 2 } }, 256, 2, 768 },
        { "paused: the heard place catches up", { { 512, 0, 512, 1 }, { 512, 512, 0, 1 } }, 256, 1, 512 },
        { "paused, not yet caught up", { { 512, 0, 512, 1 }, { 512, 512, 0, 1 } }, 768, 1, 256 },
        { "a hold stays at the newest end", { { 512, 0, 300, 1 }, { 512, 0, 0, 0 } }, 100, 1, 300 },
    };
    for (const auto& c : cases)
    {
        core::HeardClock clock;
        for (const auto& n : c.notes)
        {
            if (n.key == 0)
                clock.hold (n.frames);
            else
                clock.note (n.frames, n.readStart, n.got, { n.key, 0, 0, 100000, 0, false });
        }
        int64_t read = -1;
        const auto& heard = clock.heard (c.latency, read);
        EXPECT_EQ (heard.key, c.key) << c.name;
        EXPECT_EQ (read, c.read) << c.name;
    }

    // more stretches than it keeps: the oldest go, and the place runs early rather than wrong
    core::HeardClock clock;
    for (int i = 0; i < core::HeardClock::capacity + 10; ++i)
        clock.note (1, i, 1, { 1, 0, 0, 100000, 0, false });
    int64_t read = -1;
    clock.heard (1 << 20, read);
    EXPECT_EQ (read, 10);
}

TEST (HeardLatency, AddsWhatTheDeviceAndTheServerHold)
{
    struct Case
    {
        const char* name;
        core::DeviceQueue queue;
        int expected;
    };
    const Case cases[] = {
        { "the framework's ALSA device: one period more than reported", { 7680, 2560, true, 0 }, 10240 },
        { "through the sound server", { 7680, 2560, true, 1200 }, 11440 },
        { "the exclusive output reports its whole buffer", { 4096, 1024, false, 0 }, 4096 },
        { "nothing told", { 0, 0, true, 0 }, 0 },
        { "negative figures count nothing", { -5, -512, true, -9 }, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (core::heardLatencyFrames (c.queue), c.expected) << c.name;
}

TEST (FeedDelay, IsTheHeardLatencyLessWhatThePictureAddsWithHalfABlockBack)
{
    struct Case
    {
        const char* name;
        int heard, block;
        core::PicturePath picture;
        int expected;
    };
    const Case cases[] = {
        { "no picture: the heard latency exactly", 10240, 2560, { 256, 0 }, 10240 },
        { "frames every 47 ms (1.5 x 2256 frames shown)", 10240, 2560, { 256, 3384 }, 10240 + 1280 - 256 - 3384 },
        { "a quick picture waits beyond the heard latency", 10240, 2560, { 256, 600 }, 10240 + 1280 - 856 },
        { "a picture slower than the whole latency", 2000, 512, { 256, 4000 }, 0 },
        { "negative figures count nothing", -5, -512, { -9, 100 }, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (core::feedDelayFrames (c.heard, c.block, c.picture), c.expected) << c.name;
}

//==============================================================================
// A device that reports 1536 frames, pulls blocks of 512 and sits behind a server holding 96 more.
TEST (Heard, TapsAndThePlaceFollowTheRenderedAudioByTheLatencyExactly)
{
    const int latency = core::heardLatencyFrames ({ 1536, 512, true, 96 });
    ASSERT_EQ (latency, 2144);
    constexpr int64_t firstLength = 24000;
    RecordingSink sink;
    EngineRun run (deviceRate,
                   { entry (shortTone ("heard_a.wav", firstLength), 1), entry (shortTone ("heard_b.wav", 24000), 2) },
                   0.0, [&] (core::PlaybackEngine& engine) {
                       engine.setOutputLatency (latency);
                       engine.setAnalysisSink (&sink);
                   });
    const int64_t origin = run.device().framesPulled() - run.pulled();

    struct Step
    {
        int64_t pulledTo;
        int64_t heardKey, heardFrame, renderedKey;
    };
    const Step steps[] = {
        { 1024, 1, 0, 1 }, // less than the latency rendered: the entry's first frame
        { 8192, 1, 8192 - latency, 1 },
        { firstLength + 576, 1, firstLength + 576 - latency, 2 }, // the join rendered, not yet heard
        { firstLength + 2560, 2, 2560 - latency, 2 },
    };
    for (const auto& step : steps)
    {
        run.pullTo (step.pulledTo);
        const auto heard = run.engine().snapshot();
        EXPECT_EQ (heard.entryKey, step.heardKey) << step.pulledTo;
        EXPECT_EQ (std::llround (heard.positionSeconds * deviceRate), step.heardFrame) << step.pulledTo;
        EXPECT_EQ (framesOf (heard.lengthSeconds), step.heardKey == 1 ? firstLength : 24000) << step.pulledTo;
        EXPECT_EQ (run.engine().currentEntry(), step.renderedKey) << step.pulledTo;
        EXPECT_EQ (run.engine().positionSeconds(), heard.positionSeconds);
    }

    // the sink has had the device's frames up to the one heard now and no further, each the frame it was (the
    // blocks of the start's flush, before the output's first frame, pass no audio)
    std::vector<float> tapped;
    for (const auto& p : sink.played)
        tapped.insert (tapped.end(), p.left.begin(), p.left.end());
    const auto out = run.output();
    const int64_t heardFrames = run.pulled() - latency;
    ASSERT_GE ((int64_t) tapped.size(), heardFrames);
    ASSERT_LE ((int64_t) tapped.size(), origin + heardFrames);
    const int64_t first = (int64_t) tapped.size() - heardFrames;
    int64_t wrong = 0;
    for (int64_t k = 0; k < heardFrames; ++k)
        wrong += tapped[(size_t) (first + k)] != out.left[(size_t) k] ? 1 : 0;
    EXPECT_EQ (wrong, 0);
    EXPECT_NE (out.left[(size_t) heardFrames], 0.0f) << "the next frame is audible: a frame more would show";
}

// The same device feeding a sink with a picture: the sink runs ahead of the heard place by what the picture adds
// less half a block, frame for frame, and a picture that becomes slower moves it on without a gap or a repeat.
TEST (Heard, ASinkWithAPictureIsFedAheadByWhatThePictureAdds)
{
    const int latency = core::heardLatencyFrames ({ 1536, 512, true, 96 });
    RecordingSink sink;
    sink.picture = { 256, 700 };
    EngineRun run (deviceRate, { entry (shortTone ("heard_picture.wav", 30000), 1) }, 0.0,
                   [&] (core::PlaybackEngine& engine) {
                       engine.setOutputLatency (latency);
                       engine.setAnalysisSink (&sink);
                   });
    auto tapped = [&] {
        std::vector<float> all;
        for (const auto& p : sink.played)
            all.insert (all.end(), p.left.begin(), p.left.end());
        return all;
    };
    // every tapped frame is the output's, in order, and the newest is the one `feed` frames behind the rendered end
    auto expectFedBy = [&] (int feed) {
        const auto all = tapped();
        const auto out = run.output();
        const int64_t fed = run.pulled() - feed;
        ASSERT_GE ((int64_t) all.size(), fed);
        const int64_t first = (int64_t) all.size() - fed;
        int64_t wrong = 0;
        for (int64_t k = 0; k < fed; ++k)
            wrong += all[(size_t) (first + k)] != out.left[(size_t) k] ? 1 : 0;
        EXPECT_EQ (wrong, 0) << feed;
        EXPECT_NE (out.left[(size_t) fed], 0.0f) << "the next frame is audible: a frame more would show";
    };

    const int feed = latency + 256 - 956;
    run.pullTo (8192);
    EXPECT_EQ (run.engine().getFeedDelay(), feed);
    EXPECT_EQ (run.engine().getOutputLatency(), latency);
    EXPECT_EQ (std::llround (run.engine().snapshot().positionSeconds * deviceRate), 8192 - latency)
        << "the heard place stays behind the whole latency";
    expectFedBy (feed);

    sink.picture = { 256, 1200 };
    run.pullTo (16384);
    EXPECT_EQ (run.engine().getFeedDelay(), feed - 500);
    expectFedBy (feed - 500);
}

TEST (Heard, TwoStartsBetweenTwoDeliveriesBothArriveInOrder)
{
    const auto a = entry (shortTone ("heard_short_a.wav", 200), 1);
    const auto b = entry (shortTone ("heard_short_b.wav", 200), 2);
    const auto c = entry (shortTone ("heard_short_c.wav", 200), 3);
    EngineRun run (deviceRate, { a, b, c });
    auto& engine = run.engine();
    // answered ahead, so that the decoder needs no delivery to reach the last entry
    engine.setNextTrack (1, b);
    engine.setNextTrack (2, c);
    engine.setNextTrack (3, std::nullopt);
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 20000.0;
    while (engine.framesAhead() < 600 || ! engine.isDrained())
    {
        ASSERT_LT (juce::Time::getMillisecondCounterHiRes(), deadline) << "the decoder did not reach the end";
        juce::Thread::sleep (1);
    }
    const auto before = run.startedKeys();
    ASSERT_LE (before.size(), 1u);

    run.device().pull (1024); // all three entries in one block
    engine.deliverEvents();
    EXPECT_EQ (run.startedKeys(), (std::vector<int64_t> { 1, 2, 3 }));
}

TEST (Heard, TheLiftToExactOutputBeginsAndEndsWithTheEntrysFrames)
{
    // a 44.1 kHz file reaches a 44.1 kHz device unchanged; the 48 kHz one after it is converted and never lifted
    constexpr int64_t first = 4096;
    const std::vector<core::TrackRequest> queue { entry (shortTone ("heard_exact_a.wav", first, 44100), 1),
                                                  entry (shortTone ("heard_exact_b.wav", 4800), 2) };
    const auto play = [&] (int bits) {
        EngineRun run (44100.0, queue, 0.0, [bits] (core::PlaybackEngine& e) { e.setExactBitsLimit (bits); });
        EXPECT_EQ (run.engine().liftsNow(), bits >= 16);
        run.pullTo (first + 4096, 500);
        return run.output();
    };
    const auto plain = play (0);
    const auto lifted = play (24);
    const auto tooFewBits = play (8);
    ASSERT_EQ (plain.size(), first + 4096);
    ASSERT_EQ (lifted.size(), plain.size());

    int64_t wrong = 0, changed = 0;
    for (int64_t i = 0; i < plain.size(); ++i)
    {
        const float x = plain.left[(size_t) i];
        const float expected = i < first ? core::ExactOutput::lift (x) : x;
        wrong += lifted.left[(size_t) i] != expected || tooFewBits.left[(size_t) i] != x ? 1 : 0;
        changed += lifted.left[(size_t) i] != x ? 1 : 0;
    }
    EXPECT_EQ (wrong, 0);
    EXPECT_GT (changed, first / 3);
    EXPECT_NE (lifted.left[0], plain.left[0]) << "the first frame of the first entry";
}

//==============================================================================
namespace
{
struct WatchedDevice
{
    bool running = true;
    juce::String error;
    bool opens = false;
    int closes = 0, reopens = 0;

    core::DeviceWatch::Device hooks()
    {
        core::DeviceWatch::Device d;
        d.isOpen = [this] { return running; };
        d.error = [this] { return error; };
        d.close = [this] {
            ++closes;
            running = false;
        };
        d.reopen = [this] {
            ++reopens;
            running = opens;
            return opens;
        };
        return d;
    }
};
} // namespace

TEST (DeviceWatch, PausesWhenTheDeviceStopsAndPlaysOnWhereItWasWhenItIsBack)
{
    EngineRun run (deviceRate, { entry (shortTone ("heard_watch.wav", 48000), 1) });
    auto& engine = run.engine();
    WatchedDevice device;
    core::DeviceWatch watch (engine, device.hooks());

    run.pullTo (4096);
    watch.tick (0.0);
    run.pullTo (8192);
    watch.tick (100.0);
    EXPECT_FALSE (watch.isLost());
    const double heardAtStop = engine.positionSeconds();

    // no block for longer than a device ever waits
    watch.tick (100.0 + core::DeviceWatch::stallMs - 10.0);
    EXPECT_FALSE (watch.isLost());
    watch.tick (100.0 + core::DeviceWatch::stallMs + 10.0);
    EXPECT_TRUE (watch.isLost());
    EXPECT_FALSE (engine.isPlaying()) << "the transport says paused";
    EXPECT_EQ (device.closes, 1);

    // the server is not back: tries at growing intervals
    double now = 100.0 + core::DeviceWatch::stallMs + 10.0;
    std::vector<double> tries;
    for (int step = 0; step < 80; ++step, now += 50.0)
    {
        const int before = device.reopens;
        watch.tick (now);
        if (device.reopens != before)
            tries.push_back (now);
    }
    ASSERT_GE (tries.size(), 3u);
    EXPECT_GT (tries[2] - tries[1], tries[1] - tries[0]);
    EXPECT_LE (tries.back() - tries[tries.size() - 2], core::DeviceWatch::longestRetryMs + 50.0);
    EXPECT_FALSE (engine.isPlaying());

    // back: once blocks come again it plays on from the place heard when the sound stopped
    device.opens = true;
    while (! device.running)
        watch.tick (now += 50.0);
    EXPECT_TRUE (watch.isLost()) << "lost until a block is pulled";
    run.pull (512);
    watch.tick (now += 50.0);
    EXPECT_FALSE (watch.isLost());
    EXPECT_TRUE (engine.isPlaying());
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 20000.0;
    while (engine.isCommandPending())
    {
        ASSERT_LT (juce::Time::getMillisecondCounterHiRes(), deadline);
        run.pull (64);
    }
    run.pull (512);
    EXPECT_NEAR (engine.positionSeconds(), heardAtStop, 0.05);
    EXPECT_EQ (watch.lossCount(), 1);

    // an error the device reports is a loss at once; a paused player stays paused when it is back
    engine.pause();
    run.pull (512);
    watch.tick (now += 50.0);
    device.error = "broken pipe";
    watch.tick (now += 50.0);
    EXPECT_TRUE (watch.isLost());
    device.error.clear();
    while (! device.running)
        watch.tick (now += 50.0);
    run.pull (512);
    watch.tick (now += 50.0);
    EXPECT_FALSE (watch.isLost());
    EXPECT_FALSE (engine.isPlaying());
    EXPECT_EQ (watch.lossCount(), 2);
}

TEST (DeviceWatch, LeavesADeviceThatNeverRanToItsOwner)
{
    EngineRun run (deviceRate, { entry (shortTone ("heard_idle.wav", 4800), 1) });
    WatchedDevice device;
    core::DeviceWatch watch (run.engine(), device.hooks());
    const uint32_t seen = run.engine().callbackCount();
    for (double now = 0.0; now < 4.0 * core::DeviceWatch::stallMs; now += 100.0)
        watch.tick (now);
    ASSERT_EQ (run.engine().callbackCount(), seen);
    // its callback ran before the watch was made, never since: not a device the watch saw running
    EXPECT_FALSE (watch.isLost());
    EXPECT_EQ (device.closes, 0);
}
