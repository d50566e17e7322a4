// The system media controls acting on the whole main component: playerctl on a session bus of the test's own
// reaches the player through the MPRIS server, the event relay and the component's callbacks.
#include "MainTestRig.h"

#include "Source/Platform/Linux/MprisMediaControls.h"
#include "Tests/Platform/Media/TestSessionBus.h"

#include <gtest/gtest.h>

namespace tavelin::test
{
namespace
{
juce::File tone (const char* name)
{
    return fixture (juce::String ("media/") + name, { "sox", "-R", "-n", "-r", "44100", "-c", "2", "-b", "16", "{out}",
                                                      "synth", "30", "sine", "440", "vol", "0.5" });
}

void playerctl (const juce::StringArray& arguments)
{
    juce::StringArray command { "playerctl", "--player=tavelin" };
    command.addArray (arguments);
    juce::String output;
    EXPECT_EQ (runTool (command, &output, 20000), 0) << command.joinIntoString (" ") << ": " << output;
}
} // namespace

TEST (MainMedia, PlayerctlPlaysPausesSkipsAndSeeks)
{
    TestSessionBus bus;
    ASSERT_TRUE (bus.isReady()) << "no dbus-daemon";
    const auto a = tone ("a.wav");
    const auto b = tone ("b.wav");
    MainTestRig::Options options;
    options.realTime = true;
    MainTestRig rig (options);
    auto& main = rig.main();
    auto& engine = rig.core().engine();
    // any handle will do: the controls only name the window
    main.setMediaControls (platform::createMprisMediaControls (reinterpret_cast<void*> (0x1a00003), {}));

    main.openFiles ({ a, b }, true);
    ASSERT_TRUE (rig.pumpUntil ([&] { return engine.isPlaying(); }));

    playerctl ({ "pause" });
    ASSERT_TRUE (rig.pumpUntil ([&] { return ! engine.isPlaying(); }));
    playerctl ({ "play" });
    ASSERT_TRUE (rig.pumpUntil ([&] { return engine.isPlaying(); }));

    playerctl ({ "next" });
    const auto second = main.core().queue().entries[1].id;
    ASSERT_TRUE (rig.pumpUntil ([&] { return engine.currentEntry() == second; }));

    playerctl ({ "position", "10" });
    ASSERT_TRUE (rig.pumpUntil ([&] { return engine.positionSeconds() >= 10.0; }));
    // the timeline says about 10 s now: 13 s back would be before the start
    rig.pumpUntil ([&] { return engine.positionSeconds() >= 10.5; });
    playerctl ({ "position", "13-" });
    EXPECT_TRUE (rig.pumpUntil ([&] { return engine.positionSeconds() < 3.0; }));
    EXPECT_EQ (engine.currentEntry(), second);
}

TEST (MainMedia, OneSeekedPerSeekAndTheVolumeBarBothWays)
{
    TestSessionBus bus;
    ASSERT_TRUE (bus.isReady()) << "no dbus-daemon";
    const std::string name = "org.mpris.MediaPlayer2.tavelin";
    SignalLog log;
    const auto a = tone ("a.wav");
    const auto b = tone ("b.wav");
    MainTestRig::Options options;
    options.realTime = true;
    // blocks as long as a sound server's (170 ms): the engine's stale reading lasts up to two of them
    options.device.blockSize = 8192;
    MainTestRig rig (options);
    auto& main = rig.main();
    auto& engine = rig.core().engine();
    main.setMediaControls (platform::createMprisMediaControls (reinterpret_cast<void*> (0x1a00003), {}));
    main.openFiles ({ a, b }, true);
    ASSERT_TRUE (rig.pumpUntil ([&] { return engine.isPlaying() && engine.positionSeconds() > 0.2; }));

    const auto seeked = [&] {
        log.sync (name);
        std::vector<int64_t> positions;
        for (const auto& entry : log.of ("Seeked"))
            positions.push_back (entry.seeked);
        return positions;
    };
    // the engine's stale reading is where the playing stretch began (0, or the last seek's target): each seek
    // comes more than a second after the stretch began, so that the stale reading would be a jump of its own
    log.clear();
    double began = 0.0;
    const double targets[] = { 20.0, 5.0 };
    for (size_t i = 0; i < std::size (targets); ++i)
    {
        SCOPED_TRACE (targets[i]);
        ASSERT_TRUE (rig.pumpUntil ([&] { return engine.positionSeconds() > began + 1.3; }, 5000));
        playerctl ({ "position", juce::String (targets[i]) });
        began = targets[i];
        // a stale signal would come first; one more after it would show in the next round
        ASSERT_TRUE (rig.pumpUntil ([&] { return seeked().size() > i; }, 5000));
        const auto positions = seeked();
        ASSERT_EQ (positions.size(), i + 1);
        EXPECT_GE (positions[i], (int64_t) (targets[i] * 1e6));
        EXPECT_LT (positions[i], (int64_t) ((targets[i] + 0.5) * 1e6));
    }
    ASSERT_TRUE (rig.pumpUntil ([&] { return engine.positionSeconds() > began + 1.3; }, 5000));
    EXPECT_EQ (seeked().size(), std::size (targets));

    // the next track: its metadata, and no Seeked of the old one at 0
    log.clear();
    playerctl ({ "next" });
    const auto second = main.core().queue().entries[1].id;
    ASSERT_TRUE (rig.pumpUntil ([&] { return engine.currentEntry() == second; }));
    ASSERT_TRUE (rig.pumpUntil ([&] { return ! log.of ("PropertiesChanged", "Metadata").empty(); }, 5000));
    EXPECT_TRUE (seeked().empty());

    // the volume: a client's moves the bar and is published; the bar's is published
    const auto published = [&] (double volume) {
        return rig.pumpUntil (
            [&] {
                log.sync (name);
                const auto changes = log.of ("PropertiesChanged", "Volume");
                return ! changes.empty()
                    && std::abs (changes.back().values.at ("Volume").get<double>() - volume) < 1e-6;
            },
            5000);
    };
    ASSERT_NE (main.core().settings().volume, 0.5f);
    playerctl ({ "volume", "0.5" });
    ASSERT_TRUE (rig.pumpUntil ([&] { return std::abs (main.core().settings().volume - 0.5f) < 1e-6f; }, 5000));
    EXPECT_NEAR (rig.transport().volumeSlider.getValue(), 0.5, 1e-6);
    EXPECT_TRUE (published (0.5));
    rig.transport().volumeSlider.setValue (0.3, juce::sendNotificationSync);
    EXPECT_TRUE (published (0.3));
    juce::String volume;
    EXPECT_EQ (runTool ({ "playerctl", "--player=tavelin", "volume" }, &volume, 20000), 0);
    EXPECT_NEAR (volume.trim().getDoubleValue(), 0.3, 1e-4);
}

} // namespace tavelin::test
