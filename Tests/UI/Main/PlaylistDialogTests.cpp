/*
 * Opens the real text, form and smart playlist dialogs and the sleep menu, and drives them with
 * key presses, clicks and modal results. Dialogs appear and close through the message loop, so a
 * test asks for one, waits until a modal component of the expected type exists, acts on it and
 * pumps again before it reads what the callback received. The fixture owns the desktop component
 * that the dialogs are opened for and dismisses whatever a test leaves open. Every fixture test is
 * skipped unless its environment variable is set.
 */
#include "MainTestRig.h"
#include "PlaylistTestSupport.h"
#include "Tests/Support/MessagePump.h"
#include "Tests/Support/TestSupport.h"

#include "Source/Core/Settings/AppSettings.h"
#include "Source/Core/Settings/Translation.h"
#include "Source/UI/Main/PlaylistActions.h"
#include "Source/UI/Main/SmartQueue.h"
#include "Source/UI/Panels/SmartPlaylistEditor.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
using namespace tavelin;

void pump (int ms)
{
    test::pumpFor (ms);
}

// Gives null both when nothing is modal and when the modal component has another type, so a waiter
// keeps waiting while a different window is in front.
template <typename Window> Window* modalOf()
{
    return dynamic_cast<Window*> (juce::Component::getCurrentlyModalComponent());
}

// the framework's dialogs open and close through the message loop
template <typename Window> Window* waitForModal()
{
    // The outcome of the wait is not reported. After 5 s without the window the caller simply gets
    // null, so callers assert on the pointer before they use it.
    test::pumpUntil ([] { return modalOf<Window>() != nullptr; }, 5000);
    return modalOf<Window>();
}

/** The framework's own dialogs behind the seams; they need real desktop windows. */
class PlaylistDialogsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Skipping ends SetUp here with a null owner. The test body does not run, but TearDown
        // does, and it touches only the modal components.
        if (std::getenv ("TAVELIN_PLAYLIST_DIALOGS") == nullptr)
            GTEST_SKIP() << "runs as ui_main_playlists.Dialogs, with a window manager";
        // Window titles are compared with English text, so the language must not depend on the
        // machine.
        setLanguage ("en");
        owner = std::make_unique<juce::Component>();
        owner->setSize (800, 600);
        owner->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        owner->setVisible (true);
        pump (100);
    }

    void TearDown() override
    {
        // A failed assertion leaves a test body with its dialog still open, and the next test
        // would then find that window instead of its own. Pumping between the passes lets the
        // pending modal callbacks run while the fixture's members still exist.
        while (auto* modal = juce::Component::getCurrentlyModalComponent())
        {
            modal->exitModalState (0);
            pump (50);
        }
    }

    // Held by pointer so that a test can destroy the owner while a dialog is open.
    std::unique_ptr<juce::Component> owner;
    core::Playlist queue;
    core::AppSettings settings;
    SceneToast toast;
};

TEST_F (PlaylistDialogsTest, TheTextDialogGivesTheTextAsTypedOnReturnOnly)
{
    PlaylistActions actions (*owner, queue, core::dataFolder().getChildFile ("Playlists"), settings, toast);
    juce::StringArray got;
    // Each confirmed dialog adds one string to got, so its size counts the answers and a dismissed
    // dialog leaves it unchanged.
    const auto ask = [&] (const juce::String& initial)
    {
        actions.askText ("Rename the playlist", "The name of the playlist:", initial, "Rename",
                         [&] (const juce::String& text) { got.add (text); });
        return waitForModal<juce::AlertWindow>();
    };

    auto* window = ask ("Party");
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getName(), "Rename the playlist");
    EXPECT_EQ (window->getTextEditorContents ("text"), "Party");
    window->getTextEditor ("text")->setText ("  Party 2 ");
    // Called through the Component base; the call is virtual and still reaches the window's own
    // key handling.
    static_cast<juce::Component*> (window)->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    // Waits for both the answer and the closing, as the two need not happen in the same turn of
    // the message loop.
    test::pumpUntil ([&] { return ! got.isEmpty() && juce::Component::getCurrentlyModalComponent() == nullptr; }, 5000);
    EXPECT_EQ (got, juce::StringArray ("  Party 2 ")) << "not trimmed: cleaning is the receiver's";
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);

    window = ask ("x");
    ASSERT_NE (window, nullptr);
    static_cast<juce::Component*> (window)->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    // No event marks an answer that must not come, so a fixed time is pumped and the count must
    // still be 1.
    pump (100);
    EXPECT_EQ (got.size(), 1);

    // an answer that arrives after the owner is gone is dropped
    window = ask ("late");
    ASSERT_NE (window, nullptr);
    // The window may go together with its owner or outlive it. The safe pointer turns null in the
    // first case, and in the second the dialog is ended with an answer that nobody may receive.
    juce::Component::SafePointer<juce::AlertWindow> alive (window);
    owner->removeFromDesktop();
    owner.reset();
    if (alive != nullptr)
        alive->exitModalState (1);
    pump (100);
    EXPECT_EQ (got.size(), 1);
}

TEST_F (PlaylistDialogsTest, TheEditorOpensInAWindowThatEscapeCloses)
{
    core::PlaybackEngine engine { test::silentOpener() };
    core::Favourites favourites;
    core::SmartPlaylists stored;
    PlayState playState;
    SmartQueue part (*owner, queue, engine, favourites, stored, core::dataFolder().getChildFile ("SmartPlaylists.json"),
                     playState);
    core::SmartPlaylist playlist;
    playlist.name = "Nova";
    bool saved = false;

    part.showSmartEditor (playlist, [&] (core::SmartPlaylist) { saved = true; });
    auto* window = waitForModal<juce::DialogWindow>();
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getName(), "Smart playlist");
    auto* editor = dynamic_cast<SmartPlaylistEditor*> (window->getContentComponent());
    ASSERT_NE (editor, nullptr);
    EXPECT_FALSE (window->isResizable());
    static_cast<juce::Component*> (window)->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    // Escape must close the window without running the save callback, so time is pumped and both
    // are checked.
    pump (100);
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
    EXPECT_FALSE (saved);

    // Save hands the edited playlist on and closes the window
    std::vector<core::SmartPlaylist> got;
    // The playlist goes in unedited, so getting the name Nova back shows that the editor was
    // filled from it and handed its content on.
    part.showSmartEditor (playlist, [&] (core::SmartPlaylist p) { got.push_back (p); });
    window = waitForModal<juce::DialogWindow>();
    ASSERT_NE (window, nullptr);
    // triggerClick only posts the click, so the callback runs in the wait that follows and not
    // inside this call.
    dynamic_cast<SmartPlaylistEditor*> (window->getContentComponent())->saveButton.triggerClick();
    test::pumpUntil ([&] { return ! got.empty() && juce::Component::getCurrentlyModalComponent() == nullptr; }, 5000);
    ASSERT_EQ (got.size(), 1u);
    EXPECT_EQ (got[0].name, "Nova");
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
}

// typed text goes into the dialog's field from its first key, with no click into it first
TEST_F (PlaylistDialogsTest, EveryTextDialogStartsWithTheFocusInItsField)
{
    PlaylistActions actions (*owner, queue, core::dataFolder().getChildFile ("Playlists"), settings, toast);
    // A missing field counts as not focused. Focus arrives through the message loop, hence the
    // wait, and passing false asks for the field itself, not for one of its children.
    const auto focusedIn = [] (juce::Component* field) {
        return field != nullptr && test::pumpUntil ([field] { return field->hasKeyboardFocus (false); }, 5000);
    };

    actions.askText ("Save the queue as a playlist", "Name:", "Queue", "Save", [] (const juce::String&) {});
    auto* box = waitForModal<juce::AlertWindow>();
    ASSERT_NE (box, nullptr);
    EXPECT_TRUE (focusedIn (box->getTextEditor ("text")));
    box->exitModalState (0);
    // The old box must be gone before the next dialog is asked for, otherwise waitForModal could
    // return it at once, being of the same type.
    test::pumpUntil ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }, 5000);

    actions.askForm ("Add a station", {}, { { "name", "Name", "" }, { "url", "Link", "" } }, "Add",
                     [] (const juce::StringArray&) {});
    box = waitForModal<juce::AlertWindow>();
    ASSERT_NE (box, nullptr);
    EXPECT_TRUE (focusedIn (box->getTextEditor ("name"))) << "the first field";
    box->exitModalState (0);
    test::pumpUntil ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }, 5000);

    core::PlaybackEngine engine { test::silentOpener() };
    core::Favourites favourites;
    core::SmartPlaylists stored;
    PlayState playState;
    SmartQueue part (*owner, queue, engine, favourites, stored, core::dataFolder().getChildFile ("SmartPlaylists.json"),
                     playState);
    part.showSmartEditor (core::SmartPlaylist {}, [] (core::SmartPlaylist) {});
    auto* window = waitForModal<juce::DialogWindow>();
    ASSERT_NE (window, nullptr);
    auto* editor = dynamic_cast<SmartPlaylistEditor*> (window->getContentComponent());
    ASSERT_NE (editor, nullptr);
    EXPECT_TRUE (focusedIn (&editor->nameField()));
}

// the plate's menu is a real pop-up window; its own width would follow its short entries
TEST_F (PlaylistDialogsTest, TheSleepPlateOpensTheSleepMenuAtLeast200PixelsWide)
{
    test::MainTestRig rig;
    auto& main = rig.main();
    main.setSize (1280, 720);
    ASSERT_TRUE (main.setSleepTimer (15));
    // An unset callback should fail the test here and not at the call below.
    ASSERT_TRUE (rig.transport().onSleepPlate);
    rig.transport().onSleepPlate();
    // The framework's menu window has no public class, so it is awaited as a plain Component and
    // whatever is modal matches.
    auto* menu = waitForModal<juce::Component>();
    ASSERT_NE (menu, nullptr) << "no menu opened";
    EXPECT_GE (menu->getWidth(), 200);
    // The menu has to go while the rig and its main component are still alive, so it is dismissed
    // and the loop pumped before the test ends.
    juce::PopupMenu::dismissAllActiveMenus();
    pump (100);
}

} // namespace
