// The main component's export rows on its test rig: the gear menu's entry, a queue row's export, the scene the card
// gets while the presets show, and the card's options through the settings file into a second start.
#include "MainTestRig.h"
#include "Source/Core/Settings/AppSettings.h"

#include <gtest/gtest.h>

namespace tavelin
{
namespace
{
using test::MainTestRig;

// Looks for the entry by its visible text among the menu's top-level items. The result points into
// the menu passed in, so the tests keep that menu in a named local for as long as they use the
// item. A null result means the entry is absent, which is a different case from present but
// disabled.
const juce::PopupMenu::Item* exportItem (const juce::PopupMenu& menu)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().text == "Export video...")
            return &it.getItem();
    return nullptr;
}

/** Appends a file entry with the given tags; returns its id. */
int64_t addFileEntry (core::Playlist& queue, const juce::File& folder, const char* name, const char* title,
                      const char* artist, const char* album, double seconds)
{
    const auto file = folder.getChildFile (name);
    file.replaceWithText ("x");
    // The next line takes the last entry for the new one, so index -1 has to mean "at the end".
    queue.addFiles ({ file }, -1);
    auto& entry = queue.entries.getReference (queue.entries.size() - 1);
    entry.title = title;
    entry.artist = artist;
    entry.album = album;
    entry.seconds = seconds;
    return entry.id;
}

TEST (MainExport, GearMenuAndQueueRowOpenTheCard)
{
    MainTestRig rig;
    auto& main = rig.main();
    main.stopTimer();
    auto& card = rig.exportCard();
    EXPECT_FALSE (card.isVisible());
    EXPECT_EQ (card.getParentComponent(), &main);

    const auto emptyMenu = main.buildMenu();
    const auto* item = exportItem (emptyMenu);
    ASSERT_NE (item, nullptr);
    EXPECT_FALSE (item->isEnabled) << "an empty queue has nothing to export";
    main.openExportCard();
    EXPECT_FALSE (card.isVisible());

    const auto folder = test::makeTempFolder ("main_export");
    auto& queue = main.core().queue();
    addFileEntry (queue, folder, "a.wav", "First", "Band", "Album", 61.0);
    // The fallback case: no title, no artist and an unknown length of -1. The card then has to
    // show the file name without its extension ("b"), a detail line without a separator, and a
    // length of 0.
    const auto second = addFileEntry (queue, folder, "b.wav", "", "", "Only album", -1.0);
    // Makes the first row current without starting it. The menu entry therefore has a track to
    // export while the engine plays nothing, hence the position of -1 below.
    queue.current = 0;

    const auto menu = main.buildMenu();
    item = exportItem (menu);
    ASSERT_NE (item, nullptr);
    ASSERT_TRUE (item->isEnabled);
    // Runs the menu entry's action directly, without showing a menu.
    item->action();
    ASSERT_TRUE (card.isVisible());
    EXPECT_EQ (card.track.title, "First");
    EXPECT_EQ (card.track.detailLine, juce::String::fromUTF8 ("Band · Album"));
    EXPECT_EQ (card.track.lengthSeconds, 61.0);
    EXPECT_EQ (card.track.positionSeconds, -1.0) << "not the entry the engine plays";
    EXPECT_TRUE (card.equalizer.has_value()) << "the equalizer panel's setting is copied in";
    rig.tick();
    EXPECT_TRUE (card.isVisible());
    card.close();

    // The argument is the entry's id, not its row. The current row is still the first, so the card
    // has to follow the id it is given.
    rig.queuePanel().onExportVideo (second);
    ASSERT_TRUE (card.isVisible());
    EXPECT_EQ (card.track.path, folder.getChildFile ("b.wav").getFullPathName());
    EXPECT_EQ (card.track.title, "b") << "a title made from the file name";
    EXPECT_EQ (card.track.detailLine, "Only album");
    EXPECT_EQ (card.track.lengthSeconds, 0.0);
    card.close();

    // while the presets show, the card gets the scene shown before them
    main.selectScene ("nebula");
    // Written straight into the scene area, so "nebula" stays the last scene chosen through the
    // main component.
    rig.sceneArea().currentScene = "milkdrop";
    main.openExportCard();
    EXPECT_EQ (card.sceneKey, "nebula");
}

TEST (MainExport, OptionsReachTheSettingsFileAndASecondStart)
{
    MainTestRig rig;
    auto& main = rig.main();
    // The save is counted in ticks below. The component's own timer must not add any, or the file
    // would appear early.
    main.stopTimer();
    auto& card = rig.exportCard();
    EXPECT_EQ (card.presetId, "youtube1080");
    EXPECT_TRUE (card.crisp) << "the saved default";

    const auto settingsFile = rig.dataFolder().getChildFile ("TAVELIN.settings.json");
    // Without this an older file would make the two existence checks meaningless.
    settingsFile.deleteFile();
    card.setPresetId ("tiktok");
    // The card works with indices and the file with words: length 2 is stored as "30", start mode
    // 2 as "current" and title position 3 as "top_centre".
    card.setLength (2);
    card.setStartMode (2);
    card.setTitlePosition (3);
    card.setCrisp (false);
    card.setEndCard (true);
    card.setFolder ("/tmp/videos");
    EXPECT_TRUE (main.isSavePending());
    // One tick short of the delay, so the file may not exist yet; the next single tick has to
    // write it.
    rig.tick (MainComponent::saveDelayTicks - 1);
    EXPECT_FALSE (settingsFile.exists());
    rig.tick();
    ASSERT_TRUE (settingsFile.exists());
    const auto saved = juce::JSON::parse (settingsFile);
    EXPECT_EQ (saved["exportProfile"].toString(), "tiktok");
    EXPECT_EQ (saved["exportLength"].toString(), "30");
    EXPECT_EQ (saved["exportStart"].toString(), "current");
    EXPECT_EQ (saved["exportTextPosition"].toString(), "top_centre");
    EXPECT_EQ (saved["exportFolder"].toString(), "/tmp/videos");

    // The card is fetched again after the restart, so the values below can only have come through
    // the file.
    rig.restart();
    auto& again = rig.exportCard();
    EXPECT_EQ (again.presetId, "tiktok");
    EXPECT_EQ (again.lengthKey, "30");
    EXPECT_EQ (again.startMode, 2);
    EXPECT_EQ (again.titlePosition, 3);
    EXPECT_FALSE (again.crisp);
    EXPECT_TRUE (again.endCard);
    EXPECT_EQ (again.folder, "/tmp/videos");
}

} // namespace
} // namespace tavelin
