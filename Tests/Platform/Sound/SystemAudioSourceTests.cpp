// "Sound of this PC" against a PulseAudio server of the test's own: null sinks, their monitors captured.
#include "Source/Core/Playback/Downmix.h"
#include "Source/Platform/SystemAudioSource.h"
#include "Tests/Platform/Media/TestSessionBus.h"
#include "Tests/Support/MessagePump.h"
#include "Tests/Support/PulseTestServer.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdlib>
#include <mutex>
#include <thread>

using tavelin::core::LiveSource;
using tavelin::test::PulseTestServer;
using tavelin::test::pumpFor;
using tavelin::test::pumpUntil;
using tavelin::test::runTool;

namespace
{
/** Keeps every push of the capture, with the time it came. */
class RecordingSink final : public tavelin::core::AnalysisSink
{
public:
    struct Push
    {
        int frames = 0;
        int64_t position = 0;
        bool playing = false;
        // Set when the left pointer was null, not when the frame count was zero; the two are
        // checked separately after a stop.
        bool empty = false;
        int64_t tag = 0;
        double timeMs = 0.0;
    };

    // Called again when the capture moves to another sink, so the last entry is the rate in use
    // now.
    void prepare (double rate) override
    {
        const std::lock_guard<std::mutex> lock (mutex);
        rates.push_back (rate);
    }

    // Runs on the capture's thread while the test reads from its own, so every access to the
    // recorded data takes the mutex.
    void pushPlayed (const float* l, const float* r, int frames, int64_t position, bool playing, int64_t tag) override
    {
        const std::lock_guard<std::mutex> lock (mutex);
        pushes.push_back ({ frames, position, playing, l == nullptr, tag, juce::Time::getMillisecondCounterHiRes() });
        // Samples are kept only between startKeeping and takeSamples. A push without both channels
        // adds nothing, so such a stretch is missing from the recording instead of appearing as
        // zeros.
        if (keepSamples && l != nullptr && r != nullptr)
        {
            left.insert (left.end(), l, l + frames);
            right.insert (right.end(), r, r + frames);
        }
    }

    void pushLive (const float*, const float*, int, int64_t, double) override {}

    // Returns a copy, so a test can walk through it without holding the lock while the capture
    // goes on pushing.
    std::vector<Push> copyPushes()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return pushes;
    }

    std::vector<double> copyRates()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return rates;
    }

    // Clears and switches on under one lock, so a recording holds nothing from before this call.
    void startKeeping()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        left.clear();
        right.clear();
        keepSamples = true;
    }

    std::pair<std::vector<float>, std::vector<float>> takeSamples()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        // Switched off under the same lock as the move below, so no push can add to the vectors
        // once they are handed over. startKeeping clears them before they are used again.
        keepSamples = false;
        return { std::move (left), std::move (right) };
    }

    size_t count()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return pushes.size();
    }

private:
    std::mutex mutex;
    std::vector<Push> pushes;
    std::vector<double> rates;
    bool keepSamples = false;
    std::vector<float> left, right;
};

/** A source whose state changes are written down, with whether each came on the message thread. */
struct Watched
{
    Watched()
    {
        source->onStateChanged = [this] (LiveSource::State s) {
            states.push_back (s);
            // Once false it stays false, so a single call from another thread is still visible at
            // the end of the test.
            onMessageThread = onMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
        };
    }

    // Looks at the latest state only. Clear states before causing a change, or a "running" left
    // from earlier satisfies the wait at once. The pumping is also what lets queued state messages
    // arrive.
    bool waitFor (LiveSource::State s, int ms)
    {
        return pumpUntil ([&] { return ! states.empty() && states.back() == s; }, ms);
    }

    std::unique_ptr<LiveSource> source = tavelin::platform::createSystemAudioSource();
    std::vector<LiveSource::State> states;
    bool onMessageThread = true;
};

// One second of a 1000 Hz sine at amplitude 0.5, which is 20 * log10 (0.5) = -6.02 dB. With a
// single channel remix is not used.
juce::File toneFile (const juce::String& name, int rate, int channels, const char* remix)
{
    juce::StringArray command { "sox",   "-n",    "-r", juce::String (rate),
                                "-b",    "16",    "-c", juce::String (channels),
                                "{out}", "synth", "1",  "sine",
                                "1000",  "vol",   "0.5" };
    if (channels > 1)
    {
        // sox's remix takes one entry per output channel, naming the input channel to copy, or 0
        // for silence. "1 1" puts the tone on both sides, "1 0 0 0 0 0" on the first of six only.
        command.add ("remix");
        command.addTokens (remix, " ", "");
    }
    return tavelin::test::fixture (name, command);
}

/** Peak and frequency (from the rising zero crossings) of the steady part of a recorded tone: its first and last
    tenth, where the sound server fades it, left out. */
struct Measure
{
    float peak = 0.0f;
    double frequency = 0.0;
};

Measure measure (const std::vector<float>& samples, double rate)
{
    Measure m;
    size_t begin = 0, end = samples.size();
    // Cuts the silence recorded before and after the tone. A channel that never reaches 0.02 is
    // cut away entirely, which leaves peak and frequency at 0.
    while (begin < end && std::abs (samples[begin]) < 0.02f)
        ++begin;
    while (end > begin && std::abs (samples[end - 1]) < 0.02f)
        --end;
    const auto margin = (end - begin) / 10;
    int first = -1, last = -1, crossings = 0;
    // Adding the margin to i, instead of taking it from end, keeps the unsigned arithmetic from
    // wrapping when nothing is left.
    for (size_t i = begin + margin; i + margin < end; ++i)
    {
        m.peak = std::max (m.peak, std::abs (samples[i]));
        // The first sample of the window has no predecessor inside it, and at index 0 none at all,
        // so it cannot count as a crossing.
        if (i > begin + margin && samples[i - 1] < 0.0f && samples[i] >= 0.0f)
        {
            // The first crossing only marks the start, so crossings counts whole periods between
            // first and last. At 44100 Hz a 1000 Hz period is 44.1 samples: 799 periods span about
            // 35236 samples, and 799 * 44100 / 35236 gives 1000.
            if (first < 0)
                first = (int) i;
            else
                ++crossings;
            last = (int) i;
        }
    }
    // Needs two rising crossings; with fewer there is no distance to divide by and the frequency
    // stays 0.
    if (crossings > 0)
        m.frequency = crossings * rate / (last - first);
    return m;
}

bool haveTools()
{
    return PulseTestServer::available() && tavelin::test::haveTool ("paplay") && tavelin::test::haveTool ("sox");
}

// Counts the streams recording from the server, which pactl lists one per line. The test server is
// private to the test, so the count shows how many captures are open. The optional listing is for
// failure messages.
int sourceOutputs (juce::String* listing = nullptr)
{
    juce::String out;
    runTool ({ "pactl", "list", "short", "source-outputs" }, &out, 5000);
    if (listing != nullptr)
        *listing = out;
    auto lines = juce::StringArray::fromLines (out);
    lines.removeEmptyStrings();
    return lines.size();
}

double decibels (float v)
{
    // The floor keeps the logarithm finite: pure silence gives -180 dB instead of minus infinity.
    return 20.0 * std::log10 (std::max (v, 1.0e-9f));
}
} // namespace

TEST (SystemAudioSource, CapturesTheDefaultSinksMonitor)
{
    if (! haveTools())
        GTEST_SKIP() << "needs pulseaudio, pactl, paplay and sox";
    ::unsetenv ("PULSE_SERVER");
    const auto tone = toneFile ("capture_tone_44k_2ch.wav", 44100, 2, "1 1");
    const tavelin::test::ScopedTempHome home;
    // The last sink listed becomes the default, so the capture is expected on "first" at 44100 Hz.
    // The different rates tell the two sinks apart later.
    PulseTestServer server ({ { "second", 48000, {} }, { "first", 44100, {} } });
    ASSERT_TRUE (server.ready);

    Watched watched;
    EXPECT_EQ (watched.source->kind(), 3);
    EXPECT_EQ (watched.source->name(), "Sound of this PC");
    EXPECT_EQ (watched.source->state(), LiveSource::stopped);

    RecordingSink sink;
    juce::String error;
    ASSERT_TRUE (watched.source->start (sink, error)) << error;
    // The state messages queued by start are delivered only while messages are pumped, so the wait
    // comes before the states are judged.
    EXPECT_TRUE (watched.waitFor (LiveSource::running, 4000));
    EXPECT_EQ (watched.source->state(), LiveSource::running);
    EXPECT_EQ (sink.copyRates(), std::vector<double> { 44100.0 });

    // a second start changes nothing: one capture stream, one thread
    EXPECT_TRUE (watched.source->start (sink, error));
    EXPECT_EQ (sourceOutputs(), 1);

    {
        SCOPED_TRACE ("a tone played into the default sink arrives at its level and frequency");
        sink.startKeeping();
        // paplay returns when the tone has been played. The capture needs no message pumping to
        // record meanwhile, as it pushes from its own thread.
        ASSERT_EQ (runTool ({ "paplay", tone.getFullPathName() }, nullptr, 10000), 0);
        pumpFor (100);
        const auto [left, right] = sink.takeSamples();
        // One second at 44.1 kHz is 44100 samples; the lower limit leaves room for a fragment
        // missing at either end.
        ASSERT_GT (left.size(), 40000u);
        for (const auto* side : { &left, &right })
        {
            const auto m = measure (*side, 44100.0);
            EXPECT_NEAR (decibels (m.peak), -6.02, 0.5);
            EXPECT_NEAR (m.frequency, 1000.0, 5.0);
        }
    }

    {
        SCOPED_TRACE ("a suspended sink sends nothing: silence comes about every 30 ms, as long as the time passed");
        ASSERT_EQ (runTool ({ "pactl", "suspend-sink", "first", "1" }, nullptr, 5000), 0);
        pumpFor (200); // the last fragments of the monitor drain
        // The number of pushes so far is also the index of the first one in the idle stretch
        // examined below.
        const auto before = sink.count();
        const auto t0 = juce::Time::getMillisecondCounterHiRes();
        pumpFor (1500);
        const auto t1 = juce::Time::getMillisecondCounterHiRes();
        const auto pushes = sink.copyPushes();
        std::vector<RecordingSink::Push> idle (pushes.begin() + (std::ptrdiff_t) before, pushes.end());
        ASSERT_GT (idle.size(), 10u);
        // a fill of more than 1024 frames comes as several pushes at once: those count as one
        int64_t frames = 0;
        int fills = 0;
        for (size_t i = 0; i < idle.size(); ++i)
        {
            frames += idle[i].frames;
            // A push more than 3 ms after the one before starts a new fill. Thirty milliseconds at
            // 44.1 kHz are 1323 frames, which come as 1024 and 299 together and count once.
            fills += i == 0 || idle[i].timeMs - idle[i - 1].timeMs > 3.0 ? 1 : 0;
        }
        // A number of fills has one gap fewer between them, hence the minus one.
        const auto meanGap = (idle.back().timeMs - idle.front().timeMs) / (double) (fills - 1);
        EXPECT_GT (meanGap, 25.0);
        EXPECT_LT (meanGap, 45.0);
        // At 44.1 frames per millisecond, 1500 ms must bring about 66150 frames, give or take 2
        // percent (1323). Silence has to keep pace with the clock, not merely arrive.
        EXPECT_NEAR ((double) frames, (t1 - t0) * 44.1, (t1 - t0) * 44.1 * 0.02);
        ASSERT_EQ (runTool ({ "pactl", "suspend-sink", "first", "0" }, nullptr, 5000), 0);
    }

    {
        SCOPED_TRACE ("a new default sink: reconnecting, then running on the new one");
        watched.states.clear();
        ASSERT_TRUE (server.setDefault ("second"));
        EXPECT_TRUE (watched.waitFor (LiveSource::running, 1500));
        // Compares the whole list, so a repeated or additional state in between fails as well.
        EXPECT_EQ (watched.states, (std::vector<LiveSource::State> { LiveSource::reconnecting, LiveSource::running }));
        EXPECT_EQ (sink.copyRates().back(), 48000.0);
        juce::String out;
        runTool ({ "pactl", "list", "source-outputs" }, &out, 5000);
        EXPECT_TRUE (out.contains ("float32le 2ch 48000Hz")) << out; // the second sink's rate
    }

    {
        SCOPED_TRACE ("the sink's module unloaded: reconnecting until a sink returns");
        watched.states.clear();
        // Both sinks have to go: with one left, the server could make it the default and the
        // capture would simply run on it.
        ASSERT_TRUE (server.unloadModule (server.moduleOf ("second")));
        ASSERT_TRUE (server.unloadModule (server.moduleOf ("first")));
        EXPECT_TRUE (watched.waitFor (LiveSource::reconnecting, 2000));
        pumpFor (1200); // several retries, all failing
        EXPECT_EQ (watched.source->state(), LiveSource::reconnecting);
        EXPECT_GE (server.addSink ({ "third", 32000, {} }), 0);
        server.setDefault ("third");
        EXPECT_TRUE (watched.waitFor (LiveSource::running, 2000));
        // 32000 was the rate of neither earlier sink, so it can only come from the new one.
        EXPECT_EQ (sink.copyRates().back(), 32000.0);
    }

    {
        SCOPED_TRACE ("stop: one empty push marked not playing, the stop told at once, queued changes dropped");
        watched.states.clear();
        const auto before = sink.count();
        watched.source->stop();
        // Nothing was pumped since stop, so the state must have been told from inside the call and
        // not through a queued message.
        EXPECT_EQ (watched.states, std::vector<LiveSource::State> { LiveSource::stopped });
        EXPECT_EQ (watched.source->state(), LiveSource::stopped);
        const auto pushes = sink.copyPushes();
        ASSERT_GT (pushes.size(), before);
        const auto& last = pushes.back();
        EXPECT_TRUE (last.empty);
        EXPECT_EQ (last.frames, 0);
        EXPECT_FALSE (last.playing);
        EXPECT_EQ (last.tag, 1);
        // Gives messages queued before the stop their chance to arrive; the list must still hold
        // one entry.
        pumpFor (50);
        EXPECT_EQ (watched.states.size(), 1u);
        juce::String outputs;
        // The server may drop the stream a little after stop has returned, so the count is polled.
        EXPECT_TRUE (pumpUntil ([&] { return sourceOutputs (&outputs) == 0; }, 2000)) << outputs;
        watched.source->stop(); // nothing to stop: no call
        EXPECT_EQ (watched.states.size(), 1u);
    }
    EXPECT_TRUE (watched.onMessageThread);

    for (const auto& p : sink.copyPushes())
    {
        if (! p.empty)
        {
            EXPECT_EQ (p.tag, 1);
        }
    }
}

TEST (SystemAudioSource, QueuedStateChangesDoNothingAfterStop)
{
    if (! haveTools())
        GTEST_SKIP() << "needs pulseaudio, pactl, paplay and sox";
    ::unsetenv ("PULSE_SERVER");
    const tavelin::test::ScopedTempHome home;
    PulseTestServer server ({ { "only", 48000, {} } });
    ASSERT_TRUE (server.ready);

    Watched watched;
    RecordingSink sink;
    juce::String error;
    // Messages are deliberately not pumped between this start and the stop, so the states of the
    // run are still waiting in the queue when it ends.
    ASSERT_TRUE (watched.source->start (sink, error)) << error;
    // starting and running are still queued: no message was handled yet
    watched.source->stop();
    pumpFor (100);
    EXPECT_EQ (watched.states, std::vector<LiveSource::State> { LiveSource::stopped });

    // a new start makes a new run whose messages arrive again
    watched.states.clear();
    ASSERT_TRUE (watched.source->start (sink, error)) << error;
    EXPECT_TRUE (watched.waitFor (LiveSource::running, 4000));
    watched.source.reset(); // deletion stops like stop()
    // Checked without pumping: the destructor has to report the stop before reset returns.
    EXPECT_EQ (watched.states.back(), LiveSource::stopped);
}

TEST (SystemAudioSource, ChannelCountsAndTheDownmix)
{
    if (! haveTools())
        GTEST_SKIP() << "needs pulseaudio, pactl, paplay and sox";
    ::unsetenv ("PULSE_SERVER");
    const auto tone = toneFile ("capture_tone_48k_6ch.wav", 48000, 6, "1 0 0 0 0 0");
    const tavelin::test::ScopedTempHome home;
    // "six" is listed last and so is the default for the first block; the later blocks pick theirs
    // with setDefault.
    PulseTestServer server ({ { "wide", 48000,
                                "channels=9 channel_map=front-left,front-right,front-center,lfe,rear-left,rear-right,"
                                "side-left,side-right,rear-center" },
                              { "octo", 48000, "channels=8" },
                              { "six", 48000,
                                "channels=6 channel_map=front-left,front-right,front-center,lfe,"
                                "rear-left,rear-right" } });
    ASSERT_TRUE (server.ready);
    // Declared outside the blocks so that it outlives each source pushing into it.
    RecordingSink sink;
    juce::String error;

    {
        SCOPED_TRACE ("a front-left tone on a 6-channel sink: left only, at the front-left weight");
        auto source = tavelin::platform::createSystemAudioSource();
        ASSERT_TRUE (source->start (sink, error)) << error;
        sink.startKeeping();
        // The map is spelled out so that the file's first channel, the one with the tone, is
        // played as front-left whatever order paplay would assume for six channels.
        ASSERT_EQ (runTool ({ "paplay", "--channel-map=front-left,front-right,front-center,lfe,rear-left,rear-right",
                              tone.getFullPathName() },
                            nullptr, 10000),
                   0);
        pumpFor (100);
        const auto [left, right] = sink.takeSamples();
        ASSERT_GT (left.size(), 44000u);
        const auto weights = tavelin::core::makeDownmix (6, tavelin::core::waveChannelOrder);
        // The tone's amplitude of 0.5 times the front-left weight is the expected peak. Taking the
        // weight from makeDownmix keeps the test valid if the weights change.
        EXPECT_NEAR (decibels (measure (left, 48000.0).peak), decibels (0.5f * weights.left[0]), 0.5);
        EXPECT_LT (measure (right, 48000.0).peak, 1.0e-3f);
        source->stop();
    }

    {
        SCOPED_TRACE ("8 channels open");
        ASSERT_TRUE (server.setDefault ("octo"));
        // Not stopped explicitly: leaving the block deletes the source, which ends its capture
        // before the next block starts one.
        auto source = tavelin::platform::createSystemAudioSource();
        EXPECT_TRUE (source->start (sink, error)) << error;
    }

    {
        SCOPED_TRACE ("9 channels are refused");
        ASSERT_TRUE (server.setDefault ("wide"));
        auto source = tavelin::platform::createSystemAudioSource();
        // error is shared by the blocks, so it is emptied to make sure the text checked below
        // comes from this start.
        error.clear();
        EXPECT_FALSE (source->start (sink, error));
        EXPECT_EQ (error, "The sound of this PC cannot be listened to on this output device.");
        EXPECT_EQ (source->state(), LiveSource::stopped);
    }
}

TEST (SystemAudioSource, NoServerFailsAtOnce)
{
    ::unsetenv ("PULSE_SERVER");
    const tavelin::test::ScopedTempHome empty; // a runtime folder without a server
    Watched watched;
    RecordingSink sink;
    juce::String error;
    const auto t0 = juce::Time::getMillisecondCounterHiRes();
    EXPECT_FALSE (watched.source->start (sink, error));
    // The limit separates failing straight away from waiting for a connection that cannot come.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - t0, 1000.0);
    EXPECT_EQ (error, "The system's sound server is not available.");
    EXPECT_EQ (watched.source->state(), LiveSource::stopped);
    pumpFor (50);
    EXPECT_TRUE (watched.states.empty()) << "a failed start is not told as a stop";
    EXPECT_EQ (sink.count(), 0u);
    if (PulseTestServer::available())
    {
        EXPECT_NE (runTool ({ "pactl", "info" }, nullptr, 5000), 0) << "the source must not have started a server";
    }
}

namespace
{
/** An MPRIS player on the test bus that plays one title. */
class PlayingPlayer
{
public:
    // MPRIS players are recognised by the org.mpris.MediaPlayer2. prefix of their bus name. The
    // connection goes to the current session bus, so the test bus has to be running first.
    explicit PlayingPlayer (const std::string& title)
        : bus (sdbus::createSessionBusConnection ("org.mpris.MediaPlayer2.capturetest"))
    {
        // Filled in before the event loop starts, because the getter below then reads it on the
        // loop's thread without a lock.
        metadata = { { "xesam:title", sdbus::Variant (title) },
                     { "xesam:artist", sdbus::Variant (std::vector<std::string> { "Band" }) } };
        object = sdbus::createObject (*bus, "/org/mpris/MediaPlayer2");
        object->registerProperty ("PlaybackStatus").onInterface ("org.mpris.MediaPlayer2.Player").withGetter ([] {
            return std::string ("Playing");
        });
        object->registerProperty ("Metadata").onInterface ("org.mpris.MediaPlayer2.Player").withGetter ([this] {
            return metadata;
        });
        object->finishRegistration();
        // Serves requests on a thread of its own, so the player can answer while the test thread
        // is busy pumping or starting the capture.
        bus->enterEventLoopAsync();
    }

    ~PlayingPlayer()
    {
        // The loop ends first, so no getter is running when the object goes. The object is then
        // removed while its connection still exists.
        bus->leaveEventLoop();
        object.reset();
    }

private:
    std::unique_ptr<sdbus::IConnection> bus;
    std::unique_ptr<sdbus::IObject> object;
    tavelin::test::Dictionary metadata;
};
} // namespace

TEST (SystemAudioSource, ReportsWhatAnotherPlayerPlaysWhileCapturing)
{
    if (! PulseTestServer::available() || ! tavelin::test::haveTool ("dbus-daemon"))
        GTEST_SKIP() << "needs pulseaudio, pactl and dbus-daemon";
    ::unsetenv ("PULSE_SERVER");
    const tavelin::test::ScopedTempHome home;
    tavelin::test::TestSessionBus bus;
    ASSERT_TRUE (bus.isReady());
    PulseTestServer server ({ { "only", 48000, {} } });
    ASSERT_TRUE (server.ready);
    // Registered before the capture starts and never signals a change, so the title can only be
    // found by asking for the properties.
    PlayingPlayer player ("Song");

    auto source = tavelin::platform::createSystemAudioSource();
    std::vector<juce::String> titles;
    bool onMessageThread = true;
    source->onNowPlaying = [&] (const tavelin::core::NowPlaying& playing) {
        titles.push_back (playing.title);
        onMessageThread = onMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
    };
    RecordingSink sink;
    juce::String error;
    ASSERT_TRUE (source->start (sink, error)) << error;
    EXPECT_TRUE (pumpUntil ([&] { return ! titles.empty(); }, 5000));
    EXPECT_TRUE (onMessageThread);
    ASSERT_FALSE (titles.empty());
    EXPECT_EQ (titles.back(), "Song");

    source->stop();
    // Counted before any pumping, so a title still queued at the stop would raise the number
    // during the next 100 ms.
    const auto seen = titles.size();
    pumpFor (100); // anything the watcher posted before the stop stays unheard
    EXPECT_EQ (titles.size(), seen);
}
