// The automatic scene change in the whole main window: a generated 120 BPM track plays on the test device in real
// time, and the scene changes by itself and names itself. The screenshot stays in this build folder.
#include "Tests/Support/BuildPaths.h"
#include "MainTestRig.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include "Source/Core/Scenes/SceneCatalogue.h"
#include "Source/UI/Scenes/MilkdropView.h"

#include <gtest/gtest.h>

namespace tavelin
{
namespace
{
using test::MainTestRig;

// Runs against the real clock, so it takes at least half a minute. The settings and the queue are
// written before the component is built, one track is started, and then the test waits twice: for
// the scene key to change and for the toast with its name.
TEST (SceneWindow, AutomaticChangeAfterThirtySecondsNamesTheScene)
{
    // a short low thump every half second: 120 BPM for 80 s
    const auto beat = test::fixture ("main/beat120.wav",
                                     { "sox", "-R", "-n", "-r", "44100", "-c", "2", "-b", "16", "{out}", "synth",
                                       "0.08", "sine", "70", "fade", "0", "0.08", "0.07", "pad", "0", "0.42", "repeat",
                                       "159", "vol", "0.9" });
    // A thump is 0.08 s of tone and 0.42 s of silence, together 0.5 s. The first one plus 159
    // repeats gives 160 x 0.5 = 80 s, so the music outlasts the 70 s allowed for the change.
    ASSERT_TRUE (beat.existsAsFile());

    MainTestRig::Options options;
    options.realTime = true;
    options.quietStart = false;
    // Has to be set before the rig is built from these options, because the component finds its
    // settings and its queue in this folder when it starts.
    options.prepare = [&] (const juce::File& folder) {
        MainTestRig::writeText (folder.getChildFile ("TAVELIN.settings.json"),
                                "{\"version\": 1, \"autoScene\": 1, \"scenesNoticeShown\": true, "
                                "\"quickStartSeen\": true}");
        MainTestRig::writeText (folder.getChildFile ("Queue.m3u8"), "#EXTM3U\n" + beat.getFullPathName() + "\n");
    };
    MainTestRig rig (options);
    auto& main = rig.main();
    main.setSize (640, 600);
    main.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    main.setVisible (true);
    // Shows that the playlist file was read. Without an entry, playIndex (0, ...) below would have
    // nothing to play.
    ASSERT_EQ (main.core().queue().entries.size(), 1);

    const auto first = rig.sceneArea().currentScene;
    main.playIndex (0, 0.0, true, false, false);
    // The clock starts after playIndex has returned, so time spent inside that call does not help
    // to reach the 30 s.
    const double started = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE (rig.pumpUntil ([&] { return rig.sceneArea().currentScene != first; }, 70000));
    const auto chosen = rig.sceneArea().currentScene;
    // An automatic change is stored in the settings just like a scene chosen by hand.
    EXPECT_EQ (main.core().settings().scene, chosen);

    // with a beat the change is asked for early and lands on the phrase boundary, where the name shows; without
    // one it lands at once: either way not before 30 s of music
    ASSERT_TRUE (rig.pumpUntil ([&] { return rig.toast().isShown(); }, 20000));
    // Read when the name appears, not when the key changes. If the key changed at 29 s and the
    // toast came at 31 s, this gives 31 and passes, while a reading at the change would fail.
    const double seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    EXPECT_GE (seconds, 30.0);
    const auto* entry = core::SceneCatalogue::find (chosen);
    ASSERT_NE (entry, nullptr);
    // The catalogue holds the name as UTF-8 bytes, so it is converted explicitly; the plain
    // juce::String constructor expects ASCII.
    EXPECT_EQ (rig.toast().titleText(), juce::String::fromUTF8 (entry->name));
    // Gives the toast time to be drawn before the picture is taken. The result of the screenshot
    // tool is not checked, so the picture is an extra and not a condition.
    rig.pumpFor (400);
    test::runTool ({ "import", "-window", "root",
                     juce::File (TAVELIN_SHOT_DIR).getChildFile ("auto_scene_toast.png").getFullPathName() });
    std::cout << "scene changed after " << seconds << " s to " << chosen << "\n";
    main.removeFromDesktop();
}

// Goes the user's way from choosing a folder to a running preset view. It depends on the preset
// package being installed on the system and stops at once with a message if it is not.
TEST (SceneWindow, StockPresetFolderChosenPlaysInThePresetView)
{
    const juce::File stock ("/usr/share/projectM/presets");
    ASSERT_TRUE (stock.isDirectory()) << "projectm-data is not installed";

    MainTestRig::Options options;
    options.quietStart = false;
    options.prepare = [&] (const juce::File& folder) {
        MainTestRig::writeText (folder.getChildFile ("TAVELIN.settings.json"),
                                "{\"version\": 1, \"milkdropWarningShown\": true, \"scenesNoticeShown\": true, "
                                "\"quickStartSeen\": true}");
        // our projectM 4 library, as it lies beside the program
        folder.getChildFile ("projectM").createDirectory();
        juce::File (TAVELIN_PROGRAM_DIR).getChildFile ("libprojectM-4.so")
            .copyFileTo (folder.getChildFile ("projectM/libprojectM-4.so"));
    };
    MainTestRig rig (options);
    auto& main = rig.main();
    main.setSize (640, 600);
    main.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    main.setVisible (true);

    // Replaces the folder dialog and answers at once with the stock folder. The answer arrives
    // inside chooseMilkdropFolder, so the setting can be checked on the next line without pumping
    // messages.
    rig.scenes().chooseFolder = [&] (const juce::File&, std::function<void (const juce::File&)> chosen) { chosen (stock); };
    main.chooseMilkdropFolder();
    EXPECT_EQ (main.core().settings().milkdropFolder, stock.getFullPathName());

    main.selectScene ("milkdrop");
    // The streamed part is evaluated only on failure, so prepareMilkdrop is called here just to
    // give a reason when the scene was refused.
    EXPECT_EQ (rig.sceneArea().currentScene, "milkdrop") << rig.sceneArea().prepareMilkdrop();
    // Must stop the test, as the view is dereferenced below.
    ASSERT_NE (rig.sceneArea().milkdropView(), nullptr);
    // Lets the view run for four seconds, so that the checks below also catch one that starts and
    // then fails.
    rig.pumpFor (4000);
    EXPECT_TRUE (rig.sceneArea().milkdropView()->isRunning());
    EXPECT_TRUE (rig.sceneArea().milkdropStatus.isEmpty()) << rig.sceneArea().milkdropStatus;
    EXPECT_EQ (main.core().settings().scene, "milkdrop");
    test::runTool ({ "import", "-window", "root",
                     juce::File (TAVELIN_SHOT_DIR).getChildFile ("stock_presets.png").getFullPathName() });
    main.removeFromDesktop();
}

TEST (SceneWindow, AudioSettingsOpensTheDeviceSelector)
{
    MainTestRig rig;
    auto& main = rig.main();
    main.setSize (640, 600);
    main.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    main.setVisible (true);

    // Looks through the top-level windows from the last index down and returns null while no
    // dialog is open, which lets the wait below use it as its condition.
    auto findDialog = []() -> juce::DialogWindow* {
        for (int i = juce::Desktop::getInstance().getNumComponents(); --i >= 0;)
            if (auto* dialog = dynamic_cast<juce::DialogWindow*> (juce::Desktop::getInstance().getComponent (i)))
                return dialog;
        return nullptr;
    };
    const auto* item = [&]() -> const juce::PopupMenu::Item* {
        // The returned pointer refers to an item inside this menu. Being static, the menu outlives
        // the lambda; a plain local would leave the pointer dangling before action is called.
        static juce::PopupMenu menu;
        menu = main.buildMenu();
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().text == "Audio Settings...")
                return &it.getItem();
        return nullptr;
    }();
    ASSERT_NE (item, nullptr);
    // Runs the item's action directly, without showing the menu. The dialog need not be there when
    // it returns, hence the wait.
    item->action();
    ASSERT_TRUE (rig.pumpUntil ([&] { return findDialog() != nullptr; }, 5000));
    auto* dialog = findDialog();
    EXPECT_EQ (dialog->getName(), "Audio Settings");
    auto* content = dialog->getContentComponent();
    ASSERT_NE (content, nullptr);
    EXPECT_NE (dynamic_cast<juce::AudioDeviceSelectorComponent*> (content), nullptr);
    EXPECT_NEAR (content->getWidth(), 460, 4); // the dialog may round its border
    // Deleting the dialog also takes it off the desktop. It is done while the main component it
    // was opened from still exists, and it leaves no dialog behind for a later search.
    delete dialog;
    main.removeFromDesktop();
}

} // namespace
} // namespace tavelin
