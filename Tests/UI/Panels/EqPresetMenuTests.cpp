/*
 * Checks how the panel saves, renames, deletes, chooses and remembers presets, together with the
 * menu and the name dialog that lead there. Saving, renaming and deleting return a small code, and
 * a refusal is also told in a message box that the fixture records. Two settings matter
 * throughout: the one in force, and the general one beneath it. They are the same until a setting
 * remembered for the track or album takes over; edits then go into that entry, and forgetting it
 * falls back from track to album to general. Menus are built and inspected without being opened.
 */
#include "EqPanelTestSupport.h"

#include <cstdlib>

namespace
{
using namespace tavelin;
using tavelin::test::EqPanelTest;

/** The enabled and ticked state of each menu item by id. */
std::map<int, std::pair<bool, bool>> menuStates (const juce::PopupMenu& menu)
{
    std::map<int, std::pair<bool, bool>> states;
    // Entries with id 0, such as separators, cannot be chosen and are left out. The iterator stays
    // on the top level of the menu unless told to descend into submenus.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().itemID != 0)
            states[it.getItem().itemID] = { it.getItem().isEnabled, it.getItem().isTicked };
    return states;
}

core::QueueEntry entryFor (const juce::String& path)
{
    core::QueueEntry e;
    e.path = juce::File (path);
    // The id is the same for every entry, so the tests tell tracks apart by their path alone.
    e.id = 1;
    return e;
}

TEST_F (EqPanelTest, SaveAsPresetResults)
{
    struct Case
    {
        const char* name;
        // 0 means saved, 1 a name that is empty once trimmed, and 2 a name already taken. Names
        // are compared trimmed and without regard to case, so " Rock " and "BASS" clash with
        // built-in presets. "custom" is refused as well, since an unsaved setting goes by that
        // name.
        int result;
        const char* message; // nullptr: no box
    } cases[] = {
        { "   ", 1, "A preset needs a name." },
        { "custom", 2, "This name is taken by another preset." },
        { " Rock ", 2, "This name is taken by another preset." },
        { "BASS", 2, "This name is taken by another preset." },
        { "  Mine  ", 0, nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        boxes.clear();
        EXPECT_EQ (panel->saveAsPreset (c.name), c.result);
        if (c.message == nullptr)
            EXPECT_TRUE (boxes.empty());
        else
        {
            // An assertion rather than an expectation, because the lines below read the first box
            // and must not run when there is none.
            ASSERT_EQ (boxes.size(), 1u);
            EXPECT_EQ (boxes[0].message, c.message);
            EXPECT_EQ (boxes[0].title, "Equalizer preset");
            EXPECT_EQ (boxes[0].icon, juce::MessageBoxIconType::InfoIcon);
        }
    }
    EXPECT_EQ (panel->getSetting().name, "Mine");
    // Own presets get ids from 1001 upwards, apart from the built-in ids that start at 1. This is
    // the first one.
    EXPECT_EQ (panel->presetBox.getSelectedId(), 1001);
    EXPECT_TRUE (library->getFile().existsAsFile()); // written at once

    // 70 characters are kept as their first 64
    const auto longName = juce::String::repeatedString ("x", 70);
    // The name is shortened without a refusal: the result is 0, and the preset is then found under
    // the short name.
    EXPECT_EQ (panel->saveAsPreset (longName), 0);
    EXPECT_EQ (panel->getSetting().name, longName.substring (0, 64));
    EXPECT_NE (library->findPreset (longName.substring (0, 64)), nullptr);
}

TEST_F (EqPanelTest, FullListRefusesNewNamesButReplacesOldOnes)
{
    // The list is filled through the library itself, which is quicker than the panel and leaves
    // the setting in force untouched.
    for (int i = 0; i < core::EqLibrary::maxPresets; ++i)
    {
        core::EqPreset p;
        p.name = "P" + juce::String (i);
        ASSERT_EQ (library->savePreset (p), 0);
    }
    // Gives the setting in force a gain that none of the saved presets has, so the replaced entry
    // can be recognised below.
    panel->bandSliders[0]->setValue (3.0, juce::sendNotificationSync);
    // Code 4 stands for a full list. It concerns only names that would add an entry.
    EXPECT_EQ (panel->saveAsPreset ("One more"), 4);
    ASSERT_EQ (boxes.size(), 1u);
    EXPECT_EQ (boxes[0].message, "The preset list is full.");
    // "p17" matches "P17" regardless of case, so the entry is overwritten and the count stays at
    // 200. It also keeps its place in the list, at index 17.
    EXPECT_EQ (panel->saveAsPreset ("p17"), 0);
    EXPECT_EQ (library->getPresets().size(), 200u);
    EXPECT_FLOAT_EQ (library->getPresets()[17].left[0], 3.0f);
}

TEST_F (EqPanelTest, RenameAndDelete)
{
    addOwnPreset ("Mine", 2.0f);
    addOwnPreset ("Other", 1.0f);
    panel->applyPresetNamed ("mine");
    ASSERT_TRUE (panel->isOwnPreset());

    EXPECT_EQ (panel->renamePreset ("MINE"), 0); // letter case only
    // The new name differs from the preset's own name only in case, so it is not a clash. The
    // library entry, the setting in force and the general setting must all take it, or the panel
    // would no longer recognise the preset as its own.
    EXPECT_EQ (panel->getSetting().name, "MINE");
    EXPECT_EQ (library->getPresets()[0].name, "MINE");
    EXPECT_EQ (panel->getBaseSetting().name, "MINE");

    boxes.clear();
    EXPECT_EQ (panel->renamePreset ("other"), 2);
    ASSERT_EQ (boxes.size(), 1u);
    EXPECT_EQ (boxes[0].message, "This name is taken by another preset.");
    // Built-in names are as closed to renaming as the names of other own presets.
    EXPECT_EQ (panel->renamePreset ("Jazz"), 2);
    EXPECT_EQ (panel->renamePreset (" "), 1);
    // The three refused attempts have left the name as it was.
    EXPECT_EQ (panel->getSetting().name, "MINE");

    EXPECT_EQ (panel->renamePreset ("Mine 2"), 0);
    EXPECT_EQ (panel->presetBox.getText(), "Mine 2");

    // deleting the preset in force keeps its gains under Custom
    EXPECT_EQ (panel->deletePreset(), 0);
    EXPECT_EQ (panel->getSetting().name, "Custom");
    EXPECT_EQ (panel->getBaseSetting().name, "Custom");
    // Deleting removes the library entry but not the sound: the gain of 2 dB that came with the
    // preset stays in force.
    EXPECT_FLOAT_EQ (panel->getSetting().left[0], 2.0f);
    EXPECT_EQ (library->getPresets().size(), 1u);
    EXPECT_EQ (panel->presetBox.getText(), "Custom");
    // Custom is not an entry of the box, so the box shows it as plain text with nothing selected,
    // which is id 0.
    EXPECT_EQ (panel->presetBox.getSelectedId(), 0);

    boxes.clear();
    // Custom is now in force, and it is not an own preset, so a second delete is refused with code
    // 3 and cannot touch "Other".
    EXPECT_EQ (panel->deletePreset(), 3);
    ASSERT_EQ (boxes.size(), 1u);
    EXPECT_EQ (boxes[0].message, "This preset is not one of your own.");
}

TEST_F (EqPanelTest, RenameAndDeleteGreyedUnlessAnOwnPresetIsInForce)
{
    addOwnPreset ("Mine", 2.0f);
    struct Case
    {
        const char* what;
        std::function<void (EqPanel&)> make;
        // Expected state of both the rename and the delete entry. The cases run in order on one
        // panel, and the last one deletes "Mine", so a case that needs that preset has to come
        // before it.
        bool own;
    } cases[] = {
        { "built-in", [] (EqPanel& p) { p.applyPresetNamed ("Rock"); }, false },
        { "own", [] (EqPanel& p) { p.applyPresetNamed ("Mine"); }, true },
        { "changed built-in",
          [] (EqPanel& p) {
              p.applyPresetNamed ("Rock");
              // Changing a gain turns the setting into one that no longer is the chosen preset, so
              // there is nothing to rename or delete.
              p.bandSliders[1]->setValue (5.0, juce::sendNotificationSync);
          },
          false },
        { "custom after delete",
          [] (EqPanel& p) {
              p.applyPresetNamed ("Mine");
              p.deletePreset();
          },
          false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.make (*panel);
        // Looking up an id that the menu lacks adds a pair of false values to this map, so it
        // cannot be const.
        auto states = menuStates (panel->buildMenu());
        EXPECT_TRUE (states[EqPanel::menuSave].first);
        EXPECT_EQ (states[EqPanel::menuRename].first, c.own);
        EXPECT_EQ (states[EqPanel::menuDelete].first, c.own);
        EXPECT_TRUE (states[EqPanel::menuImport].first);
    }
    juce::StringArray texts;
    // The menu is kept in a variable because the iterator refers to it and does not hold a copy.
    const auto menu = panel->buildMenu();
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        texts.add (it.getItem().text);
    EXPECT_TRUE (texts.contains ("Get the file for your headphones: autoeq.app"));
}

TEST_F (EqPanelTest, ChoosingPresets)
{
    // Flat while off stays off; anything else switches on
    panel->choosePresetEntry (1);
    EXPECT_FALSE (stage.eqEnabled.load());
    panel->choosePresetEntry (8);
    EXPECT_TRUE (stage.eqEnabled.load());
    EXPECT_TRUE (panel->getBaseEnabled());
    EXPECT_EQ (panel->getSetting().name, "Rock");
    EXPECT_EQ (panel->presetBox.getSelectedId(), 8);
    EXPECT_FLOAT_EQ (stage.bands[0].gainLeft.load(), 3.0f);

    // a built-in keeps preamp, auto preamp and balance; an own preset brings its own
    panel->preampSlider.setValue (-5.0, juce::sendNotificationSync);
    panel->balanceSlider.setValue (0.3, juce::sendNotificationSync);
    // Entry 2 is Bass. Its gains replace the old ones, while the preamp of -5 and the balance of
    // 0.3 set just above have to survive.
    panel->choosePresetEntry (2);
    EXPECT_EQ (panel->getSetting().name, "Bass");
    EXPECT_FLOAT_EQ (panel->getSetting().preamp, -5.0f);
    EXPECT_FALSE (panel->getSetting().autoPreamp);
    EXPECT_FLOAT_EQ (panel->getSetting().balance, 0.3f);

    addOwnPreset ("Mine", 1.0f, -2.0f, -0.5f);
    panel->choosePresetEntry (1001);
    EXPECT_EQ (panel->getSetting().name, "Mine");
    EXPECT_FLOAT_EQ (panel->getSetting().preamp, -2.0f);
    EXPECT_FLOAT_EQ (panel->getSetting().balance, -0.5f);
    EXPECT_EQ (panel->presetBox.getSelectedId(), 1001);
    EXPECT_EQ (panel->presetBox.getNumItems(), 16);

    // reset is Flat; entries that do not exist do nothing
    panel->resetButton.triggerClick();
    // The click arrives through the message loop, so the test waits until the name has changed.
    test::pumpUntil ([this] { return panel->getSetting().name == "Flat"; }, 5000);
    EXPECT_EQ (panel->getSetting().name, "Flat");
    // Flat leaves the power state alone in both directions: it did not switch the equalizer on at
    // the start, and it does not switch it off here.
    EXPECT_TRUE (stage.eqEnabled.load());
    // One past the 15 built-in entries. Likewise 1005 lies beyond the single own preset, and 0 is
    // what the box reports when nothing is selected.
    panel->choosePresetEntry (16);
    panel->choosePresetEntry (1005);
    panel->choosePresetEntry (0);
    EXPECT_EQ (panel->getSetting().name, "Flat");

    // a setting named rock in lower case shows the translated name but selects nothing
    core::EqPreset lower;
    lower.name = "rock";
    panel->setPreset (lower, true);
    EXPECT_EQ (panel->getSetting().name, "rock");
    EXPECT_EQ (panel->presetBox.getText(), "Rock");
}

TEST_F (EqPanelTest, NameDialogGivesItsTextOnSaveOnly)
{
    // The dialog has to receive real keyboard focus, which depends on a window manager, so the
    // test runs only where this variable is set.
    if (std::getenv ("TAVELIN_EQ_DIALOGS") == nullptr)
        GTEST_SKIP() << "runs as ui_panels.NameDialog, with a window manager";
    juce::StringArray got;
    panel->askName ("Save as a preset...", "start", [&] (juce::String s) { got.add (s); });
    ASSERT_NE (panel->nameWindow, nullptr);
    EXPECT_EQ (panel->nameWindow->getName(), "Save as a preset...");
    EXPECT_EQ (panel->nameWindow->getTextEditorContents ("name"), "start");
    auto* field = panel->nameWindow->getTextEditor ("name");
    EXPECT_TRUE (test::pumpUntil ([field] { return field->hasKeyboardFocus (false); }, 5000))
        << "typing goes into the name at once";
    field->setText ("typed");
    // Ends the dialog as its save button would. The text is handed over later through the message
    // loop, so the test waits for both the text and the closing of the window.
    panel->nameWindow->exitModalState (1);
    test::pumpUntil ([&] { return ! got.isEmpty() && panel->nameWindow == nullptr; }, 5000);
    EXPECT_EQ (got, juce::StringArray { "typed" });
    EXPECT_EQ (panel->nameWindow, nullptr);

    panel->askName ("Rename the preset...", "x", [&] (juce::String s) { got.add (s); });
    ASSERT_NE (panel->nameWindow, nullptr);
    panel->nameWindow->exitModalState (0);
    // Here nothing is expected to arrive, so there is no condition to wait for. Messages are
    // pumped for a fixed time to give a wrong callback its chance.
    pumpMessages (50);
    EXPECT_EQ (got.size(), 1);

    // the menu's save entry goes through the dialog into saveAsPreset
    panel->menuChosen (EqPanel::menuSave);
    ASSERT_NE (panel->nameWindow, nullptr);
    // The name field starts empty for a new preset.
    EXPECT_EQ (panel->nameWindow->getTextEditorContents ("name"), "");
    panel->nameWindow->getTextEditor ("name")->setText ("From dialog");
    panel->nameWindow->exitModalState (1);
    test::pumpUntil ([this] { return library->findPreset ("From dialog") != nullptr; }, 5000);
    EXPECT_NE (library->findPreset ("From dialog"), nullptr);

    // a panel gone before the answer gets nothing
    panel->askName ("Save as a preset...", "late", [&] (juce::String s) { got.add (s); });
    // A safe pointer becomes null when its component is deleted, so the check after the reset
    // shows that the window went away together with the panel.
    juce::Component::SafePointer<juce::AlertWindow> w = panel->nameWindow;
    panel.reset();
    EXPECT_EQ (w, nullptr);
    pumpMessages (50);
    EXPECT_EQ (got.size(), 1);
}

TEST_F (EqPanelTest, RememberedSettingsTrackBeatsAlbum)
{
    core::EqPreset forTrack, forAlbum;
    forTrack.name = "Rock";
    forTrack.left[0] = forTrack.right[0] = 3.0f;
    forAlbum.name = "Jazz";
    forAlbum.left[0] = forAlbum.right[0] = 2.0f;
    // The key is stored in lower case and the track is later given as "/Music/A.flac", so finding
    // it shows that case is ignored. The spaces around artist and album are there to test trimming
    // in the same way.
    library->remember (core::EqLibrary::track, "/music/a.flac", forTrack);
    library->remember (core::EqLibrary::album, core::EqLibrary::albumKey ("Artist", "Album"), forAlbum);

    panel->setTrack (entryFor ("/Music/A.flac"), " Artist ", "Album ");
    // 1 stands for a setting remembered for the track, 2 for the album and 0 for none. Both exist
    // here, and the track's wins.
    EXPECT_EQ (panel->rememberedKind, 1);
    EXPECT_EQ (panel->appliedKey, "t:/music/a.flac");
    EXPECT_TRUE (stage.eqEnabled.load());
    // The remembered setting switches the stage on without touching the general power state, which
    // is what lets the last step return to off.
    EXPECT_FALSE (panel->getBaseEnabled());
    EXPECT_EQ (panel->statusText(), "Rock: remembered for this track");
    EXPECT_TRUE (panel->forgetButton.isVisible());
    // The status line takes 22 pixels, so the graph starts at 96 instead of 74 while a remembered
    // setting is in force.
    EXPECT_EQ (panel->graphArea().getY(), 96);

    // an edit goes into the remembered entry and is written at the next tick
    panel->bandSliders[1]->setValue (4.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (library->getTracks()[0].preset.left[1], 4.0f);
    // The general setting must not pick up this edit, or it would be heard on other tracks too.
    EXPECT_FLOAT_EQ (panel->getBaseSetting().left[1], 0.0f);
    EXPECT_TRUE (panel->libraryDirty);
    EXPECT_FALSE (library->getFile().existsAsFile());
    panel->timerTick();
    EXPECT_TRUE (library->getFile().existsAsFile());
    EXPECT_FALSE (panel->libraryDirty);

    // the same track again keeps the edits
    panel->setTrack (entryFor ("/Music/A.flac"), "Artist", "Album");
    EXPECT_FLOAT_EQ (panel->getSetting().left[1], 4.0f);

    setLanguage ("ru");
    EXPECT_EQ (panel->statusText(),
               translateWith ("{preset}: remembered for this track", { { "preset", translate ("Rock") } }));
    EXPECT_TRUE (panel->statusText().startsWith (translate ("Rock")));
    // The checks that follow compare English texts, so the language has to be set back first.
    setLanguage ("en");

    // forget: the album's comes in
    panel->forgetButton.triggerClick();
    test::pumpUntil ([this] { return panel->rememberedKind == 2; }, 5000);
    EXPECT_EQ (panel->rememberedKind, 2);
    // Forgetting deletes the track's entry from the library, so the album's entry is the next one
    // found.
    EXPECT_TRUE (library->getTracks().empty());
    EXPECT_EQ (panel->statusText(), "Jazz: remembered for this album");
    EXPECT_FLOAT_EQ (panel->getSetting().left[0], 2.0f);

    // forget again: the general setting and its off state come back
    panel->forgetRemembered();
    EXPECT_EQ (panel->rememberedKind, 0);
    EXPECT_FALSE (stage.eqEnabled.load());
    EXPECT_EQ (panel->statusText(), "");
    EXPECT_EQ (panel->graphArea().getY(), 74);
    EXPECT_FALSE (panel->forgetButton.isVisible());
}

TEST_F (EqPanelTest, RememberForTheMenuEntries)
{
    panel->setTrack (entryFor ("/music/b.flac"), "Artist", "  ");
    auto states = menuStates (panel->buildMenu());
    // A track can be remembered by its path alone. The album entry needs an album name, and two
    // spaces count as none.
    EXPECT_TRUE (states[EqPanel::menuRememberTrack].first);
    EXPECT_FALSE (states[EqPanel::menuRememberAlbum].first); // no album
    EXPECT_FALSE (states[EqPanel::menuForget].first);

    panel->applyPresetNamed ("Vocal");
    panel->menuChosen (EqPanel::menuRememberTrack);
    EXPECT_EQ (panel->rememberedKind, 1);
    EXPECT_TRUE (library->getFile().existsAsFile()); // written at once
    states = menuStates (panel->buildMenu());
    // The tick marks which kind of remembered setting is in force, and forgetting becomes possible
    // with it.
    EXPECT_TRUE (states[EqPanel::menuRememberTrack].second);
    EXPECT_TRUE (states[EqPanel::menuForget].first);

    // the power toggle changes only the stage while a remembered setting is in force
    const bool base = panel->getBaseEnabled();
    panel->power.setToggleState (false, juce::dontSendNotification);
    panel->power.onClick();
    EXPECT_FALSE (stage.eqEnabled.load());
    EXPECT_EQ (panel->getBaseEnabled(), base);

    // another track without a remembered setting brings the general one back
    panel->setTrack (entryFor ("/music/c.flac"), "", "");
    // This track has no entry of its own and no album to look up, so the remembered setting ends
    // here together with its power state.
    EXPECT_EQ (panel->rememberedKind, 0);
    EXPECT_EQ (panel->statusText(), "");
    EXPECT_EQ (stage.eqEnabled.load(), panel->getBaseEnabled());
}

TEST_F (EqPanelTest, The5001stTrackDropsTheOldestTrackNotAnAlbum)
{
    core::EqPreset p;
    for (int i = 0; i < core::EqLibrary::maxAssignments; ++i)
        library->remember (core::EqLibrary::track, "/t/" + juce::String (i), p);
    // The key is written out here as artist, newline, album. The track set next has artist "a" and
    // album "b", and it finds this entry.
    library->remember (core::EqLibrary::album, "a\nb", p);
    panel->setTrack (entryFor ("/t/new"), "a", "b");
    EXPECT_EQ (panel->rememberedKind, 2);
    panel->rememberFor (1);
    ASSERT_EQ (library->getTracks().size(), 5000u);
    // The list runs from oldest to newest. It held "/t/0" to "/t/4999", so the new track pushes
    // out "/t/0". Tracks and albums are limited separately, which is why the album stays.
    EXPECT_EQ (library->getTracks().front().key, "/t/1");
    EXPECT_EQ (library->getTracks().back().key, "/t/new");
    EXPECT_EQ (library->getAlbums().size(), 1u);
    EXPECT_EQ (panel->rememberedKind, 1);
}

} // namespace
