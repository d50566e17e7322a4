// The playlist and sleep-timer parts inside the real main component, in a fresh home over the test device.
#include "MainTestRig.h"
#include "PlaylistTestSupport.h"

#include "Source/Core/Library/M3uFile.h"

#include <gtest/gtest.h>

namespace
{
using namespace tavelin;
using test::MainTestRig;
using test::Note;

// The pitch is a parameter so that the two files made here differ in content and not just in name.
juce::File tone (const char* name, const char* hz)
{
    return test::fixture (juce::String ("main/") + name, { "sox", "-R", "-n", "-r", "44100", "-c", "2", "-b", "16",
                                                           "{out}", "synth", "4", "sine", hz, "vol", "0.5" });
}

TEST (MainPlaylists, SavedPlaylistsWorkInTheProgram)
{
    MainTestRig rig;
    auto& main = rig.main();
    // The full-size window, in which a save shows a note; the end of the test shrinks it to see
    // the same save stay silent.
    main.setSize (1280, 720);
    std::vector<Note> notes;
    rig.playlistActions().noteDisplay = [&] (const juce::String& t, const juce::String& x) { notes.push_back ({ t, x }); };
    juce::StringArray answers ("Party");
    // Stands in for the text dialog and answers at once, so the playlist is on disk when the menu
    // choice returns. The answer is copied and taken off the list before the action runs, so a
    // dialog opened by that action would get the next one. With no answers left the action is not
    // called, as if the dialog had been dismissed.
    rig.playlistActions().textDialog = [&] (const juce::String&, const juce::String&, const juce::String&,
                                            const juce::String&, PlaylistActions::TextAction action)
    {
        if (! answers.isEmpty())
        {
            const auto answer = answers[0];
            answers.remove (0);
            action (answer);
        }
    };

    main.core().queue().addFiles ({ tone ("pl-a.flac", "440"), tone ("pl-b.flac", "660") }, -1);
    // The third queue entry is a station. It does not go into the playlist: the file has two
    // #EXTINF lines and the menu shows "(2)".
    main.core().queue().addEntry (test::stationEntry ("https://radio.example/stream"));
    ASSERT_TRUE (test::choose (main.buildPlaylistsMenu(), "Save the queue as a playlist..."));

    const auto party = rig.dataFolder().getChildFile ("Playlists").getChildFile ("Party.m3u8");
    ASSERT_TRUE (party.existsAsFile());
    int infoLines = 0;
    for (const auto& line : test::linesOf (party))
        infoLines += line.startsWith ("#EXTINF:") ? 1 : 0;
    EXPECT_EQ (infoLines, 2);
    EXPECT_EQ (notes, (std::vector<Note> { { "Playlist saved", "Party" } }));
    const auto menu = main.buildPlaylistsMenu();
    ASSERT_NE (test::findItem (menu, "Party   (2)"), nullptr);
    EXPECT_NE (test::findItem (menu, "New smart playlist..."), nullptr);

    // adding never starts playing; opening does
    ASSERT_TRUE (test::choose (menu, "Party   (2)/Add to the queue"));
    // The three entries from before and the playlist's two.
    EXPECT_EQ (main.core().queue().entries.size(), 5);
    // Time for a wrongly started play to show up; entry id 0 means that nothing is current.
    rig.pumpFor (300);
    EXPECT_EQ (main.core().engine().currentEntry(), 0);

    ASSERT_TRUE (test::choose (main.buildPlaylistsMenu(), "Party   (2)/Open (replaces the queue)"));
    EXPECT_EQ (main.core().queue().entries.size(), 2);
    // Read after the opening, since the entries that were there before have been replaced.
    const auto first = main.core().queue().entries[0].id;
    EXPECT_TRUE (rig.pumpUntil ([&] { return main.core().engine().currentEntry() == first; }));

    // in the mini player the action happens without a note
    notes.clear();
    main.setSize (420, 150);
    // Called directly, without the text dialog, whose one answer is used up.
    EXPECT_EQ (main.saveQueueAs ("Small", false), 0);
    EXPECT_TRUE (rig.dataFolder().getChildFile ("Playlists/Small.m3u8").existsAsFile());
    EXPECT_TRUE (notes.empty());
}

TEST (MainPlaylists, TheSleepTimerTicksWithTheInterfaceTimer)
{
    MainTestRig rig;
    auto& main = rig.main();
    main.setSize (1280, 720);
    ASSERT_TRUE (main.setSleepTimer (90));
    EXPECT_EQ (rig.sleepTimer().plate(), "SLEEP 1:30:00");
    // The capture reads the deadline once, and the new clock stands still at 15 s before it. The
    // remaining time is then the same however slowly the test runs.
    rig.sleepTimer().clock = [deadline = rig.sleepTimer().deadline()] { return deadline - 15.0; };
    rig.tick();
    EXPECT_NEAR (main.core().engine().getOutputStage().fade.load(), 0.25f, 1e-6);
    EXPECT_EQ (rig.sleepTimer().plate(), "SLEEP 0:15");
    // Switching off must undo the fade as well, or playback would go on at a quarter of its level.
    ASSERT_TRUE (test::choose (main.buildSleepMenu(), "Off"));
    EXPECT_EQ (main.core().engine().getOutputStage().fade.load(), 1.0f);

    main.setCrossfade (6.0);
    // A crossfade would let the next track sound before the current one has ended, so waiting for
    // the end of the track sets it to 0. Stopping the timer brings back the 6 s chosen before.
    main.setSleepTimer (SleepTimer::endOfTrack);
    EXPECT_EQ (main.core().engine().getCrossfadeSeconds(), 0.0);
    main.stopSleepTimer (false);
    EXPECT_EQ (main.core().engine().getCrossfadeSeconds(), 6.0);
}

} // namespace
