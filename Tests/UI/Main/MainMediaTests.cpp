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

} // namespace tavelin::test
