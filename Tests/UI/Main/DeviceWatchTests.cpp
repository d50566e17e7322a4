// The sound server goes away under a playing queue and comes back: the framework's ALSA device on a PulseAudio
// server of the test's own, the device watch the player core runs over it.
#include "Source/UI/Main/PlayerCore.h"

#include "Source/Core/Audio/ReaderOpener.h"
#include "Source/Core/Playback/DeviceWatch.h"
#include "Tests/Support/PulseTestServer.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>

using namespace tavelin;
using tavelin::test::PulseTestServer;

// Kills the server under a playing stream and restarts it, checking that the engine reads as
// paused in between and then plays on from the old position.
TEST (DeviceWatchOnServer, ASoundServerRestartBringsTheStreamBackWhereItStopped)
{
    if (! PulseTestServer::available() || ! test::haveTool ("sox"))
        GTEST_SKIP() << "needs pulseaudio, pactl and sox";
    ::unsetenv ("PULSE_SERVER");
    const test::ScopedTempHome home;
    PulseTestServer server (std::vector<PulseTestServer::Sink> { { "watched", 48000, {} } });
    ASSERT_TRUE (server.ready);

    // Thirty seconds outlast the play, loss and return phases, so the entry does not run out
    // before its position is compared.
    const auto file = test::fixture ("devicewatch/tone.flac",
                                     juce::StringArray { "sox", "-n", "-r", "48000", "-c", "2", "-b", "16", "{out}",
                                                         "synth", "30", "sine", "440", "gain", "-20" });
    juce::AudioFormatManager formats;
    core::registerPlayerFormats (formats);
    core::PlaybackEngine engine ([&] (const juce::File& f) { return core::openReader (formats, f); });
    juce::AudioSourcePlayer player;
    player.setSource (&engine);
    juce::AudioDeviceManager devices;
    ASSERT_TRUE (devices.initialise (0, 2, nullptr, true).isEmpty());
    ASSERT_NE (devices.getCurrentAudioDevice(), nullptr);
    devices.addAudioCallback (&player);
    core::DeviceWatch watch (engine, PlayerCore::watchedDevice (devices));

    const auto now = [] { return juce::Time::getMillisecondCounterHiRes(); };
    // the watch's timer, and the message thread's delivery of the engine's events
    const auto runFor = [&] (double ms, const std::function<bool()>& done) {
        // Nothing else in the test drives the watch or the event delivery, so each wait goes
        // through here. The condition is tested after both calls and sees their effect; false
        // means the deadline passed first.
        for (const double end = now() + ms; now() < end;)
        {
            watch.tick (now());
            engine.deliverEvents();
            if (done())
                return true;
            juce::Thread::sleep (20);
        }
        return false;
    };

    core::TrackRequest request;
    request.file = file;
    request.entryKey = 7;
    engine.play (request, 0.0, true);
    // More than a second must have played: a stream that began again at 0 would then miss
    // stoppedAt by over 1 s, well outside the 0.5 s tolerance below.
    ASSERT_TRUE (runFor (10000, [&] { return engine.positionSeconds() > 1.0 && server.sinkInputs().size() == 1; }));

    server.kill();
    const double stoppedAt = engine.positionSeconds();
    ASSERT_TRUE (runFor (10000, [&] { return watch.isLost(); }))
        << (devices.getCurrentAudioDevice() != nullptr ? devices.getCurrentAudioDevice()->getLastError() : "closed")
        << " " << engine.callbackCount();
    EXPECT_FALSE (engine.isPlaying()) << "the transport says paused while there is no sound";

    ASSERT_TRUE (server.restart());
    const double restarted = now();
    bool pausedAllAlong = true;
    const bool back = runFor (10000, [&] {
        // Sampled only while the loss lasts, because the tick that ends it may also set the engine
        // playing again.
        if (watch.isLost())
            pausedAllAlong = pausedAllAlong && ! engine.isPlaying();
        return ! watch.isLost() && server.sinkInputs().size() == 1;
    });
    ASSERT_TRUE (back) << "no stream after the server came back";
    EXPECT_LT (now() - restarted, 5000.0);
    EXPECT_TRUE (pausedAllAlong);
    EXPECT_TRUE (engine.isPlaying());
    // The position is compared only once no command is pending, so a resume still under way cannot
    // supply the number.
    ASSERT_TRUE (runFor (5000, [&] { return ! engine.isCommandPending(); }));
    EXPECT_NEAR (engine.positionSeconds(), stoppedAt, 0.5);
    std::cout << "stream back " << juce::roundToInt (now() - restarted) << " ms after the restart, at "
              << engine.positionSeconds() << " s, stopped at " << stoppedAt << " s\n";
    EXPECT_EQ (engine.currentEntry(), 7);

    // The callback goes first, so the device no longer pulls from the player when its source is
    // cleared. The player holds a bare pointer to the engine, which it does not own.
    devices.removeAudioCallback (&player);
    player.setSource (nullptr);
    devices.closeAudioDevice();
}
