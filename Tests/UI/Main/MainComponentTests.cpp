// The main component's construction, saving and shut-down, built over the test device in a fresh home.
#include "MainTestRig.h"

#include "Source/Core/Files/DataFile.h"
#include "Source/Core/Library/M3uFile.h"
#include "Source/Core/Settings/SessionState.h"
#include "Source/UI/Theme/Theme.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

using tavelin::MainComponent;
using tavelin::test::MainTestRig;

namespace
{
// Frequency and length are strings because they go straight onto the sox command line. Each caller
// uses its own file name for its own sound, so fixtures with different contents do not share a
// path.
juce::File tone (const char* name, const char* hz, const char* seconds)
{
    return tavelin::test::fixture (juce::String ("main/") + name,
                                   { "sox", "-R", "-n", "-r", "44100", "-c", "2", "-b", "16", "{out}", "synth", seconds,
                                     "sine", hz, "vol", "0.5" });
}

MainTestRig::Options withSettings (const juce::String& json)
{
    MainTestRig::Options options;
    options.quietStart = false;
    // The JSON is captured by value, since the rig calls prepare after this function has returned
    // and its parameter is gone.
    options.prepare = [json] (const juce::File& folder) {
        MainTestRig::writeText (folder.getChildFile ("TAVELIN.settings.json"), json);
    };
    return options;
}

juce::String fileText (const juce::File& file)
{
    // The text keeps its line ends as stored, which the CR LF checks rely on. A file that cannot
    // be read gives an empty string, so a check for contained text then fails.
    return file.loadFileAsString();
}
} // namespace

TEST (MainStartUp, EmeraldStartsGlassAndKeepsItsName)
{
    MainTestRig rig (withSettings ("{\"version\": 1, \"skin\": \"emerald\", \"scenesNoticeShown\": true, "
                                   "\"quickStartSeen\": true}"));
    // The stored name and the skin in use are separate. "emerald" is shown as glass, yet the
    // setting keeps its text and goes back to disk unchanged at quit.
    EXPECT_EQ (tavelin::currentSkin(), tavelin::Skin::glass);
    EXPECT_TRUE (rig.sceneArea().isGlassMode());
    EXPECT_EQ (rig.core().settings().skin, "emerald");
    rig.quit();
    EXPECT_TRUE (fileText (rig.dataFolder().getChildFile ("TAVELIN.settings.json")).contains ("\"emerald\""));
}

TEST (MainStartUp, MilkdropNeverAcceptedStartsGalaxyAndSavesIt)
{
    MainTestRig rig (withSettings ("{\"version\": 1, \"scene\": \"milkdrop\", \"milkdropWarningShown\": false, "
                                   "\"scenesNoticeShown\": true, \"quickStartSeen\": true}"));
    // Here the setting itself is replaced, unlike the skin above, so the scene area, the settings
    // and the saved file must all say galaxy.
    EXPECT_EQ (rig.core().settings().scene, "galaxy");
    EXPECT_EQ (rig.sceneArea().currentScene, "galaxy");
    rig.quit();
    const auto saved = juce::JSON::parse (fileText (rig.dataFolder().getChildFile ("TAVELIN.settings.json")));
    EXPECT_EQ (saved.getProperty ("scene", {}).toString(), "galaxy");
}

TEST (MainStartUp, QueueFileRestoresOnlyWhatItLists)
{
    const auto a = tone ("start_a.flac", "1000", "1");
    struct Case
    {
        const char* name;
        juce::String text;
        int entries;
    };
    // The first list has two entries, neither of them audio, and must give an empty queue. The
    // second names one real file by its full path.
    const Case cases[] {
        { "nothing playable", "#EXTM3U\nnotes.txt\ncover.jpg\n", 0 },
        { "one track", "#EXTM3U\n#EXTINF:1,A - a\n" + a.getFullPathName() + "\n", 1 },
        { "a folder in the queue file's place", {}, 0 },
    };
    for (const auto& c : cases)
    {
        MainTestRig::Options options;
        options.prepare = [&c] (const juce::File& folder) {
            const auto queue = folder.getChildFile ("Queue.m3u8");
            // Empty text marks the case where a directory takes the queue file's name, so opening
            // it as a file fails. Start-up must go on with an empty queue.
            if (c.text.isEmpty())
                queue.createDirectory();
            else
                MainTestRig::writeText (queue, c.text);
        };
        MainTestRig rig (options);
        EXPECT_EQ (rig.core().queue().entries.size(), c.entries) << c.name;
        // The play order holds one item per entry. A size that differs from the entry count would
        // leave rows out of play or point past the end.
        EXPECT_EQ ((int) rig.core().queue().order.size(), c.entries) << c.name;
    }
}

TEST (MainStartUp, FavouritesOfSixtyFourMebibytesAreNotRead)
{
    const juce::String one = "{\"version\": 1, \"favourites\": [{\"path\": \"/music/a.flac\", \"title\": \"A\"}]}";
    struct Case
    {
        const char* name;
        int64_t padTo; // 0: the file as it stands
        size_t favourites;
    };
    // 0x4000000 is 64 * 1024 * 1024 = 67108864 bytes. A file of 67108863 bytes is still read and
    // gives one favourite; at 67108864 it is skipped and the list stays empty, although the JSON
    // in it is valid.
    for (const auto& c : { Case { "small", 0, 1 }, Case { "64 MiB less one byte", 0x4000000 - 1, 1 },
                           Case { "exactly 64 MiB", 0x4000000, 0 } })
    {
        MainTestRig::Options options;
        options.prepare = [&] (const juce::File& folder) {
            juce::MemoryBlock bytes (one.toRawUTF8(), one.getNumBytesAsUTF8());
            if (c.padTo > 0)
            {
                // JSON allows blanks after the object, so the padded file still parses
                const auto size = (size_t) c.padTo;
                const auto used = bytes.getSize();
                // The block grows without clearing the new bytes, so the memset below must fill
                // every byte after the JSON. Stray bytes there would break parsing, and the case
                // just under the limit would fail for the wrong reason.
                bytes.setSize (size, false);
                memset (static_cast<char*> (bytes.getData()) + used, ' ', size - used);
            }
            // The file is written before the component is built, because favourites are loaded
            // during start-up.
            folder.getChildFile ("Favourites.json").replaceWithData (bytes.getData(), bytes.getSize());
        };
        MainTestRig rig (options);
        EXPECT_EQ (rig.core().favourites().items.size(), c.favourites) << c.name;
    }
}

TEST (MainQuit, FilesHaveTheirFormsAndNoDeviceStateWithoutAChoice)
{
    const auto a = tone ("quit_a.flac", "1000", "1");
    MainTestRig rig;
    // The file is opened without play, which is enough to put a path into the queue file that quit
    // writes.
    rig.main().openFiles ({ a }, false);
    ASSERT_EQ (rig.core().queue().entries.size(), 1);
    rig.quit();

    const auto folder = rig.dataFolder();
    const auto settings = fileText (folder.getChildFile ("TAVELIN.settings.json"));
    EXPECT_TRUE (settings.startsWith ("{\r\n")) << settings.substring (0, 40);
    EXPECT_TRUE (settings.fromFirstOccurrenceOf ("{", false, false).trimStart().startsWith ("\"version\""));
    // Once the CR LF pairs are taken out, any line feed left over must have stood alone.
    EXPECT_FALSE (settings.replace ("\r\n", "").containsChar ('\n')) << "every line ends in CR LF";

    const auto queue = fileText (folder.getChildFile ("Queue.m3u8"));
    // The queue file uses bare line feeds, in contrast to the settings file, so the two need
    // separate checks.
    EXPECT_TRUE (queue.startsWith ("#EXTM3U\n"));
    EXPECT_FALSE (queue.containsChar ('\r'));
    EXPECT_TRUE (queue.contains (a.getFullPathName()));

    const auto session = fileText (folder.getChildFile ("Session.json"));
    // The session is a single line of JSON. Trimming the end first allows a closing line break but
    // none inside.
    EXPECT_FALSE (session.trimEnd().containsAnyOf ("\r\n")) << session;
    EXPECT_TRUE (session.startsWith ("{\"version\""));

    EXPECT_FALSE (folder.getChildFile ("AudioDevice.xml").exists());
}

// Without a chosen device state the device runs at the sound server's rate when it offers it, with periods of at
// least 20 ms (or its largest), and no state is recorded for it; a saved state keeps its own rate and size.
TEST (MainStartUp, DeviceTakesTheServersRateAnd50MsPeriodsUnlessAStateWasChosen)
{
    // The type and output names match the test device, so the state can be applied to it. Its 256
    // samples differ from every size the other cases expect, which shows that the saved size was
    // used.
    const juce::String saved256 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DEVICESETUP deviceType=\"Test device\" "
                                  "audioOutputDeviceName=\"Test output\" audioInputDeviceName=\"\" "
                                  "audioDeviceRate=\"44100.0\" audioDeviceBufferSize=\"256\"/>\n";
    // sizes as the framework's ALSA device offers them around 50 ms
    const juce::Array<int> sizes { 256, 512, 1024, 2048, 2304, 2560, 4096, 5120 };
    const juce::Array<double> rates { 44100.0, 48000.0, 96000.0 };
    struct Case
    {
        const char* name;
        juce::Array<int> offered;
        double serverRate;
        juce::String savedState;
        double expectedRate;
        int expectedSize;
        bool stateFile;
    };
    // the device's own first choice is 44.1 kHz
    const Case cases[] = {
        { "no server: 44.1 kHz, 50 ms", sizes, 0.0, {}, 44100.0, 2304, false },
        { "the server's 48 kHz", sizes, 48000.0, {}, 48000.0, 2560, false },
        { "the server's 96 kHz", sizes, 96000.0, {}, 96000.0, 5120, false },
        { "a rate the device does not offer", sizes, 22050.0, {}, 44100.0, 2304, false },
        { "only smaller sizes: the largest", { 128, 256, 512 }, 48000.0, {}, 48000.0, 512, false },
        { "a saved state keeps its rate and size", sizes, 48000.0, saved256, 44100.0, 256, true },
    };
    for (const auto& c : cases)
    {
        MainTestRig::Options options;
        // The device starts from 44.1 kHz and 512 samples. A 2304, 2560 or 5120 seen later
        // therefore comes from the start-up choice and not from the device's defaults.
        options.device.sampleRate = 44100.0;
        options.device.blockSize = 512;
        options.bufferSizes = c.offered;
        options.sampleRates = rates;
        options.serverRate = c.serverRate;
        options.prepare = [&c] (const juce::File& folder) {
            if (c.savedState.isNotEmpty())
                MainTestRig::writeText (folder.getChildFile ("AudioDevice.xml"), c.savedState);
        };
        MainTestRig rig (options);
        auto* device = rig.core().deviceManager().getCurrentAudioDevice();
        ASSERT_NE (device, nullptr) << c.name;
        EXPECT_EQ (device->getCurrentSampleRate(), c.expectedRate) << c.name;
        EXPECT_EQ (device->getCurrentBufferSizeSamples(), c.expectedSize) << c.name;
        // the engine converts to the rate the device runs at
        EXPECT_TRUE (rig.pumpUntil ([&] { return rig.core().engine().getDeviceRate() == c.expectedRate; }, 5000))
            << c.name;
        rig.quit();
        // Adapting the device on its own must not count as a choice. A file written here would
        // freeze that rate and size for later starts, even if the server's rate changed.
        EXPECT_EQ (rig.dataFolder().getChildFile ("AudioDevice.xml").exists(), c.stateFile) << c.name;
    }
}

TEST (MainQuit, ChosenDeviceStateIsWrittenAndReadBack)
{
    MainTestRig rig;
    auto setup = rig.core().deviceManager().getAudioDeviceSetup();
    ASSERT_EQ (setup.outputDeviceName, tavelin::test::TestDeviceType::deviceName);
    // what a choice in the device selector does: both outputs named explicitly
    setup.useDefaultOutputChannels = ! setup.useDefaultOutputChannels;
    setup.outputChannels.setRange (0, 2, true);
    // The second argument marks the setup as chosen by the user, which makes the manager keep a
    // state to save. An empty string means the setup was accepted.
    ASSERT_TRUE (rig.core().deviceManager().setAudioDeviceSetup (setup, true).isEmpty());
    rig.quit();
    const auto xml = fileText (rig.dataFolder().getChildFile ("AudioDevice.xml"));
    EXPECT_TRUE (xml.startsWith ("<?xml"));
    EXPECT_TRUE (xml.contains ("Test output"));
    // The restart builds the component again on the same data folder, so the state just written is
    // what it loads.
    rig.restart();
    EXPECT_EQ (rig.core().deviceName(), "Test output");
}

TEST (MainQuit, LoudnessFileHoldsTheRunsMeasurementsAfterTheDestructor)
{
    const auto a = tone ("loud_a.flac", "1000", "2");
    MainTestRig rig;
    auto& main = rig.main();
    main.openFiles ({ a }, false);
    const auto key = main.core().queue().entries.getFirst().id;
    // The scan is requested by path, while the result is looked up by queue entry id. The wait
    // ends when a loudness above -70 LUFS arrives for the entry, which a tone at half scale far
    // exceeds.
    main.core().loudnessScanner()->request (a.getFullPathName());
    ASSERT_TRUE (rig.pumpUntil ([&] { return rig.playback().loudnessOf (key).integratedLufs > -70.0; }, 20000));

    // This shows that an ordinary save leaves the loudness file alone. The measurements reach the
    // disk when quit destroys the component.
    main.saveAll();
    EXPECT_FALSE (rig.dataFolder().getChildFile ("Loudness.json").exists()) << "written by the destructor only";
    rig.quit();
    const auto loudness = fileText (rig.dataFolder().getChildFile ("Loudness.json"));
    EXPECT_TRUE (loudness.contains ("loud_a.flac")) << loudness.substring (0, 200);
}

TEST (MainQuit, AJobThatDoesNotEndDelaysShutDownByAtMostItsWait)
{
    MainTestRig rig;
    // Both objects are shared with the job by value. Shut-down may give up on the job while it
    // still runs, and it must not then touch locals of this test.
    auto release = std::make_shared<juce::WaitableEvent>();
    auto started = std::make_shared<std::atomic<bool>> (false);
    rig.core().tagsPool().addJob ([release, started] {
        *started = true;
        // The job's own 20 s limit ends the thread even if the signal is not reached.
        release->wait (20000);
    });
    // The job must already be running before the clock starts, so that quit has something to wait
    // for.
    ASSERT_TRUE (rig.pumpUntil ([&] { return started->load(); }, 5000));

    const double start = juce::Time::getMillisecondCounterHiRes();
    rig.quit();
    const double took = juce::Time::getMillisecondCounterHiRes() - start;
    release->signal();
    // The lower bound proves that quit did wait, with 100 ms allowed for timing. The upper one
    // adds 2 s for the rest of the shut-down. The job is released only after the time is taken, so
    // it cannot shorten the measurement.
    EXPECT_GE (took, tavelin::PlayerCore::tagsWaitMs - 100.0);
    EXPECT_LT (took, tavelin::PlayerCore::tagsWaitMs + 2000.0);
}

TEST (MainSaving, QueueAndSessionAgreeAfterAKillAtAnyMoment)
{
    // three entries were played and saved; a fourth is added and starts. The kill stops every write from that
    // moment on; what it leaves must be a session that names an entry of the queue file, and the next start
    // cues that entry.
    juce::Array<juce::File> three;
    for (const char* name : { "kill_q1.flac", "kill_q2.flac", "kill_q3.flac" })
        three.add (tone (name, "440", "20"));
    const auto fourth = tone ("kill_q4.flac", "660", "20");
    namespace core = tavelin::core;
    // The delays cover a kill right after the entry was added, several moments before a delayed
    // save is due, and one about when it falls.
    for (const int killMs : { 0, 100, 200, 400, 1000 })
    {
        SCOPED_TRACE (testing::Message() << "kill " << killMs << " ms after the entry was added");
        MainTestRig::Options options;
        options.realTime = true;
        MainTestRig rig (options);
        auto& main = rig.main();
        main.openFiles (three, true);
        const auto firstKey = rig.core().queue().entries[0].id;
        ASSERT_TRUE (rig.pumpUntil ([&] { return rig.core().engine().currentEntry() == firstKey; }, 15000));
        // This leaves a matching queue file and session on disk. Whatever the kill cuts off later,
        // there is a consistent earlier pair to fall back on.
        main.saveAll();

        main.openFiles ({ fourth }, true);
        rig.pumpFor (killMs);
        // With the hook returning false, no data file is replaced any more, so even the saves made
        // during quit leave the disk as it was at this moment. The hook is global and has to be
        // cleared before the restart, or the next run could not save either.
        core::dataFileReplaceHook = [] (const juce::File&) { return false; };
        rig.quit();
        core::dataFileReplaceHook = nullptr;

        const auto data = rig.dataFolder();
        const auto session = core::SessionState::load (data.getChildFile ("Session.json"));
        const auto listed = core::readM3u (data.getChildFile ("Queue.m3u8"));
        // The session may name an old entry or the new fourth one, depending on the delay. Both
        // are right as long as the queue file lists the same path.
        EXPECT_TRUE (std::any_of (listed.begin(), listed.end(),
                                  [&] (const core::M3uEntry& e) { return e.path.getFullPathName() == session.path; }))
            << session.path << " at " << session.index << ", the queue file lists " << listed.size();

        rig.restart();
        auto& again = rig.main();
        const int row = rig.core().queue().current;
        // Both bounds are asserted because the row is used as an index just below.
        ASSERT_GE (row, 0);
        ASSERT_LT (row, rig.core().queue().entries.size());
        EXPECT_EQ (rig.core().queue().entries[row].path.getFullPathName(), session.path);
        const auto cued = rig.core().queue().entries[row].id;
        ASSERT_TRUE (rig.pumpUntil ([&] { return rig.core().engine().currentEntry() == cued; }, 15000));
        // The tones last 20 s, so a larger position cannot belong to the cued entry.
        EXPECT_LE (rig.core().engine().positionSeconds(), 20.0);
        // The killed run was playing, but the next start only cues the entry and waits for the
        // user.
        EXPECT_FALSE (again.isPlaying());

        // a clean quit after that start keeps the position instead of resetting it
        rig.quit();
        const auto kept = core::SessionState::load (data.getChildFile ("Session.json"));
        EXPECT_EQ (kept.path, session.path);
        EXPECT_EQ (kept.index, row);
    }
}

TEST (MainSaving, SettingChangesWithinASecondMakeOneSave)
{
    MainTestRig rig;
    auto& main = rig.main();
    // Only rig.tick moves time from here on, so the save can be pinned to one exact tick.
    main.stopTimer();
    const auto settingsFile = rig.dataFolder().getChildFile ("TAVELIN.settings.json");
    settingsFile.deleteFile();

    rig.transport().onVolume (0.3f);
    rig.tick (10);
    rig.transport().onMute();
    // The count restarts with the mute. With a delay of D ticks the save is due at tick 10 + D.
    // Counting from the volume change, it would come at tick D and the file would already exist at
    // the check below.
    rig.tick (MainComponent::saveDelayTicks - 1);
    EXPECT_FALSE (settingsFile.exists());
    rig.tick();
    EXPECT_TRUE (settingsFile.exists());
    settingsFile.deleteFile();
    rig.tick (MainComponent::saveDelayTicks * 2);
    EXPECT_FALSE (settingsFile.exists()) << "one request, one save";
}

TEST (MainBars, VolumeMuteRepeatAndShuffleReachSettingsAndQueue)
{
    MainTestRig rig;
    auto& main = rig.main();
    struct Case
    {
        float given, stored, output;
    };
    // The setting keeps the value it was given and only the output is limited to 0..1. So 1.5 is
    // stored as 1.5 but plays at 1.0, and -0.2 is stored but plays at 0.
    for (const auto& c : { Case { 0.4f, 0.4f, 0.4f }, Case { 1.5f, 1.5f, 1.0f }, Case { -0.2f, -0.2f, 0.0f } })
    {
        rig.transport().onVolume (c.given);
        EXPECT_FLOAT_EQ (main.core().settings().volume, c.stored);
        EXPECT_FLOAT_EQ (main.core().engine().getOutputStage().volume.load(), c.output);
        EXPECT_FALSE (main.core().settings().muted);
    }
    // NaN fails every comparison, so a limit built from plain comparisons can let it through. The
    // output must fall to silence and not pass NaN on to the samples.
    rig.transport().onVolume (std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ (main.core().engine().getOutputStage().volume.load(), 0.0f);

    // Four presses go from the initial 0 through 1 and 2 and wrap back to 0 before reaching 1
    // again. The setting and the queue each hold the mode, so both are checked after each press.
    for (int expected : { 1, 2, 0, 1 })
    {
        rig.transport().onRepeat();
        EXPECT_EQ (main.core().settings().repeat, expected);
        EXPECT_EQ (main.core().queue().repeat, expected);
    }
    rig.transport().onShuffle();
    EXPECT_TRUE (main.core().settings().shuffle);
    EXPECT_TRUE (main.core().queue().shuffle);
}

TEST (MainBars, QueueButtonWhileTheEqualizerIsOpenShowsTheQueue)
{
    MainTestRig rig;
    auto& main = rig.main();
    rig.header().onEqualizer();
    EXPECT_TRUE (rig.isEqualizerOpen());
    // The queue is marked closed first, so the press has to do two things: close the equalizer and
    // open the queue. The second press finds no equalizer and simply closes the queue.
    main.core().settings().playlistOpen = false;
    rig.header().onQueue();
    EXPECT_FALSE (rig.isEqualizerOpen());
    EXPECT_TRUE (main.core().settings().playlistOpen);
    rig.header().onQueue();
    EXPECT_FALSE (main.core().settings().playlistOpen);
}

// The gear menu's scene and look items reach the scene side of the window through the hooks the component sets.
TEST (MainBars, GearMenuSceneItemsReachTheScenes)
{
    MainTestRig rig;
    auto& main = rig.main();
    auto& settings = main.core().settings();
    // the first item of that text in the menu or its submenus
    auto choose = [&] (const juce::String& text) {
        // The menu is built afresh for each choice, so its items reflect the settings left by the
        // choice before. The iterator's second argument makes it go into submenus as well.
        const auto menu = main.buildMenu();
        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
            if (it.getItem().text == text)
            {
                // A failed ASSERT or FAIL leaves only this lambda and not the test, and it needs a
                // void return type. An item without an action is reported here instead of being
                // called.
                ASSERT_TRUE (it.getItem().action != nullptr) << text;
                it.getItem().action();
                return;
            }
        FAIL() << "no item " << text;
    };

    // The old value is kept because the item toggles. The check then holds whatever the default
    // is.
    const bool lyrics = settings.showLyrics;
    choose ("Show lyrics from .lrc files");
    EXPECT_NE (settings.showLyrics, lyrics);

    choose ("120");
    EXPECT_EQ (rig.sceneArea().frameRate(), 120);

    choose ("Glass");
    EXPECT_EQ (settings.skin, "glass");
    EXPECT_TRUE (rig.sceneArea().isGlassMode());

    int folderAsks = 0;
    // The replacement only counts the calls and does not answer, so no real folder dialog opens
    // during the test.
    rig.scenes().chooseFolder = [&] (const juce::File&, std::function<void (const juce::File&)>) { ++folderAsks; };
    choose ("MilkDrop preset folder...");
    EXPECT_EQ (folderAsks, 1);

    choose ("Scenes and colour...");
    EXPECT_TRUE (rig.sceneSettingsCard().isVisible());
}

TEST (MainCompactModes, LeavingWithoutWindowHooks)
{
    MainTestRig rig;
    auto& main = rig.main();
    main.setBounds (10, 20, 360, 120);
    main.leaveCompactModes();
    // With no hooks set, the component resizes itself. The position stays at 10, 20 and the small
    // 360 by 120 size grows to 420 by 640.
    EXPECT_EQ (main.getBounds(), juce::Rectangle<int> (10, 20, 420, 640));

    int fullScreenCalls = 0, miniCalls = 0;
    MainComponent::WindowHooks hooks;
    // Turning on adds 100 and turning off adds 1, so a total of 1 can only mean a single call with
    // off. One number thus checks both how often the hook ran and with which value.
    hooks.setWindowFullScreen = [&] (bool on) { fullScreenCalls += on ? 100 : 1; };
    hooks.setMiniPlayerWindow = [&] (bool on) { miniCalls += on ? 100 : 1; };
    main.setWindowHooks (hooks);
    // The window is 420 by 640 from the step above, so leaving now has to end full screen alone.
    main.mode().setFullScreen (true);
    main.leaveCompactModes();
    EXPECT_FALSE (main.mode().isFullScreen());
    EXPECT_EQ (fullScreenCalls, 1);
    EXPECT_EQ (miniCalls, 0) << "the window is tall enough";
    // At 199 high the window counts as too short, and leaving must go through the mini player
    // hook.
    main.setSize (360, 199);
    main.leaveCompactModes();
    EXPECT_EQ (miniCalls, 1);
}

namespace
{
/** Records the engine's start and end reports in order, then hands them on to the component's handlers. */
struct EngineReports
{
    explicit EngineReports (MainComponent& main)
    {
        // The component's handler is copied before it is replaced and called after the event is
        // noted. Without that call the component would miss the report and its own playing state
        // would stall. The lambdas keep this object's address, so it must stay where it was built.
        auto started = main.core().engine().onTrackStarted;
        main.core().engine().onTrackStarted = [this, started] (int64_t key) {
            events.push_back ("start " + juce::String (key));
            started (key);
        };
        auto finished = main.core().engine().onFinished;
        main.core().engine().onFinished = [this, finished] {
            events.push_back ("finished");
            finished();
        };
    }
    std::vector<juce::String> events;
};
} // namespace

TEST (MainPlaying, TheSecondEntryStartsWithNoFinishedEventBetween)
{
    const auto a = tone ("order_a.flac", "1000", "1");
    const auto b = tone ("order_b.flac", "440", "1");
    MainTestRig::Options options;
    options.realTime = true;
    MainTestRig rig (options);
    auto& main = rig.main();
    // The recorder has to be in place before the files are opened, or the first start could be
    // missed.
    EngineReports reports (main);
    main.openFiles ({ a, b }, true);
    ASSERT_EQ (main.core().queue().entries.size(), 2);
    const auto first = main.core().queue().entries[0].id, second = main.core().queue().entries[1].id;

    // Three events are the full run: two starts and one end. The whole list is compared below, so
    // an end reported between the tracks would take second place and fail the test.
    ASSERT_TRUE (rig.pumpUntil ([&] { return reports.events.size() >= 3; }, 15000)) << reports.events.size();
    const std::vector<juce::String> expected { "start " + juce::String (first), "start " + juce::String (second),
                                               "finished" };
    EXPECT_EQ (reports.events, expected);
    // The component notes a new entry on its own, apart from the engine's events, so this is a
    // separate check that it noticed the change.
    EXPECT_EQ (main.lastSeenEntry(), second) << "the new-entry step ran for the second entry";
    EXPECT_FALSE (main.isPlaying());
}

TEST (MainPlaying, TheSceneFollowsTheMusicAndFallsAfterPause)
{
    const auto a = tone ("scene_a.flac", "1000", "4");
    MainTestRig::Options options;
    options.realTime = true;
    MainTestRig rig (options);
    auto& main = rig.main();
    // an engine object of our own reads the frames as the scene's do
    const int channel = rig.visualEngine().hub.claimChannel (4);
    // A negative number means that no channel was given, and asking for its inputs would make no
    // sense.
    ASSERT_GE (channel, 0);
    auto inputs = rig.visualEngine().hub.inputsFor (channel);

    main.openFiles ({ a }, true);
    // One second of sound lets the level and bands rise before a frame is taken as the reference
    // for the checks after the pause.
    ASSERT_TRUE (rig.pumpUntil ([&] { return main.core().engine().positionSeconds() > 1.0; }, 10000));
    const auto playing = inputs.frames->take();
    EXPECT_GT (playing.level, 0.1f);
    EXPECT_GT (playing.bands[4], 0.5f) << "1 kHz lies in the fifth band";
    // Only bands away from the tone's own are compared. Each must stay below half of band 4.
    for (size_t band : { 0u, 1u, 7u })
        EXPECT_LT (playing.bands[band], playing.bands[4] * 0.5f) << "band " << band;
    EXPECT_EQ (rig.transport().isLive(), false);

    main.togglePlayPause();
    // The wait's result is not used. The checks after it take a new frame and report the actual
    // values if the fall did not happen in time.
    rig.pumpUntil (
        [&]
        {
            const auto& frame = inputs.frames->take();
            return ! main.isPlaying() && frame.level < 0.01f && frame.bands[4] < playing.bands[4] * 0.5f;
        },
        10000);
    EXPECT_FALSE (main.isPlaying());
    const auto paused = inputs.frames->take();
    EXPECT_LT (paused.level, 0.01f);
    EXPECT_LT (paused.bands[4], playing.bands[4] * 0.5f);
    // The channel was claimed by this test and not by the scene, so the test has to give it back.
    rig.visualEngine().hub.releaseChannel (channel);
}

// A file's measured loudness reaches the output whether or not its rate is the device's (the engine converts).
TEST (MainPlaying, NormalisationReachesFilesOfEveryRate)
{
    // The two rates differ, so at least one file has to be converted whatever rate the device runs
    // at.
    for (const char* fileRate : { "48000", "44100" })
    {
        SCOPED_TRACE (fileRate);
        const auto a = tavelin::test::fixture (juce::String ("main/loud_") + fileRate + ".flac",
                                               { "sox", "-R", "-n", "-r", fileRate, "-c", "2", "-b", "16", "{out}",
                                                 "synth", "6", "sine", "1000", "vol", "0.5" });
        // Volume 1.0 and a fixed target of -18 LUFS make the expected gain depend on the file's
        // loudness alone.
        MainTestRig::Options options = withSettings ("{\"version\": 1, \"scenesNoticeShown\": true, "
                                                     "\"quickStartSeen\": true, \"normalise\": 1, "
                                                     "\"targetLufs\": -18.0, \"volume\": 1.0}");
        // At real-time pace the 6 s tone is still playing throughout the 5 s wait, so the gain has
        // to arrive during playback.
        options.realTime = true;
        MainTestRig rig (options);
        auto& main = rig.main();
        main.openFiles ({ a }, true);
        // about -6 LUFS: -12 dB once measured
        EXPECT_TRUE (rig.pumpUntil ([&] { return main.core().engine().getOutputStage().normalisationGainDb.load() < -11.0f; },
                                    5000))
            << main.core().engine().getOutputStage().normalisationGainDb.load();
    }
}
