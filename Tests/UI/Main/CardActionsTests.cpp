/*
 * Checks what CardActions does when the start-up, hotkey, scene browser and scene settings cards
 * are used: which card opens, what is written to the settings and which part of the window is
 * called. The fixture connects real cards to a CardActions whose callbacks only record their calls
 * or return values the test has set. A test presses a button by calling its handler, then looks at
 * the log, the notes, the settings in memory and the settings file. Calling start again stands for
 * the next run of the program, so whatever should outlast a run must have reached the file.
 */
#include "Source/Core/Scenes/SceneCatalogue.h"
#include "Source/Core/Settings/AppSettings.h"
#include "Source/Core/Settings/Translation.h"
#include "Source/UI/Cards/FlashWarningCard.h"
#include "Source/UI/Cards/HotkeyCard.h"
#include "Source/UI/Cards/QuickStartCard.h"
#include "Source/UI/Cards/SceneSettingsCard.h"
#include "Source/UI/Main/CardActions.h"
#include "Source/UI/Scenes/SceneBrowser.h"
#include "Tests/Support/TestSupport.h"
#include "Tests/UI/Cards/CardTestSupport.h"

#include <gtest/gtest.h>

using namespace tavelin;

namespace
{
/** Exposes the status sentence the card paints. */
struct ProbedHotkeyCard : HotkeyCard
{
    using HotkeyCard::statusText;
};

/** The real cards in a 420 x 640 main-component stand-in, their actions over a settings record that saveSoon
    writes to the data folder of a fresh home, so that a second CardActions over the file is the next start. */
class CardActionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The tests compare English sentences, so the language is fixed first.
        setLanguage ("en");
        // The catalogue is shared by the whole process; an empty list clears pack scenes that
        // another test may have published.
        core::SceneCatalogue::publishPackScenes ({});
        settingsFile = home.home().getChildFile ("TAVELIN.settings.json");
        settings = core::AppSettings::load (settingsFile);
        // The size has to be set before start, which gives each card the owner's bounds.
        owner.setSize (420, 640);
        start();
    }

    void TearDown() override
    {
        // CardActions works on the cards and the owner, so it goes before the cards are taken out.
        actions.reset();
        owner.removeAllChildren();
    }

    /** A start of the program: the cards' owner part made again over the stored settings. */
    void start()
    {
        // The old object goes before the settings it works on are replaced.
        actions.reset();
        // The record is overwritten in place, because the callbacks and the tests keep using this
        // same object.
        settings = core::AppSettings::load (settingsFile);
        for (auto* card : std::initializer_list<juce::Component*> { &flash, &quickStart, &browser, &sceneSettings,
                                                                    &hotkey })
        {
            // The card objects live through a restart, so one left open by the run before has to
            // be hidden; addChildComponent does not change visibility.
            card->setVisible (false);
            owner.addChildComponent (*card);
            card->setBounds (owner.getLocalBounds());
        }
        actions = std::make_unique<CardActions> (owner, settings, flash, quickStart, browser, sceneSettings, hotkey);
        // The save happens at once, so a test can read the file right after an action, and saves
        // counts the calls.
        actions->saveSoon = [this] {
            ++saves;
            settings.save (settingsFile);
        };
        // The state callbacks read the fixture's fields when they are called, so a test can change
        // an answer after start.
        actions->isCrashCardShowing = [this] { return crashShowing; };
        actions->showLibrary = [this] (bool library) { log.add (library ? "library" : "queue"); };
        actions->chooseLibraryFolder = [this] { log.add ("folderChooser"); };
        actions->openSceneBrowser = [this] { log.add ("sceneBrowser"); };
        actions->isEqualizerOpen = [this] { return equalizerOpen; };
        actions->toggleEqualizer = [this] { log.add ("equalizer"); };
        actions->showMilkdrop = [this] { log.add ("milkdrop"); };
        actions->selectScene = [this] (const juce::String& key) { log.add ("select " + key); };
        actions->applySceneSettings = [this] { log.add ("applySceneSettings"); };
        // The hotkey is logged as the settings hold it at the time of the call, which proves that
        // it was stored before the window was told.
        actions->trayOptionsChanged = [this] { log.add ("trayOptionsChanged " + settings.trayHotkey); };
        actions->hotkeyState = [this] { return hotkeyAnswer; };
        actions->leaveCompactModes = [this] { log.add ("leaveCompactModes"); };
        actions->shownScene = [this] { return shownScene; };
        actions->isMilkdropActive = [this] { return milkdropActive; };
        actions->isFullScreen = [this] { return fullScreen; };
        actions->showNote = [this] (const juce::String& title, const juce::String& text) {
            notes.add (title + ": " + text);
        };
    }

    // One card serves both the scenes notice and the MilkDrop warning, so visibility alone does
    // not tell which is showing.
    bool noticeShowing() const { return flash.isVisible() && flash.mode == FlashWarningCard::scenesNotice; }

    /** "OK" on the notice, with "Don't show again" as given. */
    void answerNotice (bool dontShowAgain)
    {
        // Setting the toggle without a notification leaves only the button's handler to act, and
        // it finds the tick already in place.
        flash.dontShowAgainToggle.setToggleState (dontShowAgain, juce::dontSendNotification);
        flash.primaryButton.onClick();
    }

    test::ScopedTempHome home;
    juce::File settingsFile;
    core::AppSettings settings;
    juce::Component owner;
    FlashWarningCard flash;
    QuickStartCard quickStart;
    SceneBrowser browser;
    SceneSettingsCard sceneSettings;
    ProbedHotkeyCard hotkey;
    // Declared after the owner, the settings and the cards, so it is destroyed before them.
    std::unique_ptr<CardActions> actions;

    int saves = 0;
    juce::StringArray log, notes;
    bool crashShowing = false, equalizerOpen = false, milkdropActive = false, fullScreen = false;
    // First whether the hotkey works, second whether another program holds it.
    std::pair<bool, bool> hotkeyAnswer { true, false };
    juce::String shownScene { "galaxy" };
};

} // namespace

//==============================================================================
TEST_F (CardActionsTest, FreshHomeShowsTheNoticeFirstAndTheTickStoresIt)
{
    actions->showFirstRunCards();
    // On a fresh home both cards are due; the quick start waits until the notice is answered.
    EXPECT_TRUE (noticeShowing());
    EXPECT_FALSE (quickStart.isVisible());
    EXPECT_FALSE (flash.dontShowAgainToggle.getToggleState());
    {
        // The block closes the stream before the test goes on. The old file is deleted first
        // because the stream would append to it.
        const auto shot = juce::File (TAVELIN_KEYS_SHOTS).getChildFile ("first-start-notice.png");
        shot.getParentDirectory().createDirectory();
        shot.deleteFile();
        juce::FileOutputStream out (shot);
        juce::PNGImageFormat().writeImageToStream (test::paintCard (owner), out);
    }

    answerNotice (true);
    EXPECT_FALSE (flash.isVisible());
    EXPECT_TRUE (settings.scenesNoticeShown);
    EXPECT_TRUE (quickStart.isVisible()) << "the quick start follows at once";
    // Loading the file again tells a stored tick from one that is only in memory.
    EXPECT_TRUE (core::AppSettings::load (settingsFile).scenesNoticeShown) << "stored through saveSoon";

    // the next start: the notice stays away, the quick start comes alone
    quickStart.setVisible (false);
    // The quick start was hidden and not closed: close marks it as seen, and it would then stay
    // away after this restart.
    start();
    actions->showFirstRunCards();
    EXPECT_FALSE (flash.isVisible());
    EXPECT_TRUE (quickStart.isVisible());
}

TEST_F (CardActionsTest, WithoutTheTickTheNoticeComesAtEveryStartButOncePerRun)
{
    actions->showFirstRunCards();
    ASSERT_TRUE (noticeShowing());
    answerNotice (false);
    // Without the tick nothing about the notice is stored, yet the quick start still follows.
    EXPECT_FALSE (settings.scenesNoticeShown);
    EXPECT_TRUE (quickStart.isVisible());

    // closing the quick start and asking again in the same run never brings the notice back
    quickStart.close();
    EXPECT_TRUE (settings.quickStartSeen);
    // The setting still says that the notice was not seen, so only the object's own memory of this
    // run holds it back.
    actions->showFirstRunCards();
    EXPECT_FALSE (flash.isVisible());
    EXPECT_FALSE (quickStart.isVisible());

    // its Close button and Esc are closings too: the next start shows it again and reports each closing once
    start();
    // The new CardActions has no memory of the earlier notice, so it comes again.
    actions->showFirstRunCards();
    ASSERT_TRUE (noticeShowing());
    // Closing counts as an answer without the tick: the setting stays false, but the notice is
    // used up for this run.
    flash.close();
    EXPECT_FALSE (flash.isVisible());
    EXPECT_FALSE (settings.scenesNoticeShown);
    EXPECT_FALSE (quickStart.isVisible()) << "the quick start was seen in the run before";
    EXPECT_TRUE (actions->noticeShownThisRun());
}

TEST_F (CardActionsTest, StartUpRuleCases)
{
    struct RuleCase
    {
        const char* name;
        bool noticeSeen, quickStartSeen, crashCard;
        int width;
        bool notice, quick;
    };
    // The cases give the order of the rule: a crash card or a width of 0 stops everything, then an
    // unseen notice wins, and only after that an unseen quick start.
    const RuleCase cases[] = {
        { "first start", false, false, false, 420, true, false },
        { "notice seen, quick start not", true, false, false, 420, false, true },
        { "both seen", true, true, false, 420, false, false },
        { "a crash report is offered", false, false, true, 420, false, false },
        { "crash card over the quick start", true, false, true, 420, false, false },
        { "no width yet", false, false, false, 0, false, false },
    };
    for (const auto& c : cases)
    {
        core::AppSettings stored;
        stored.scenesNoticeShown = c.noticeSeen;
        stored.quickStartSeen = c.quickStartSeen;
        // If this save failed, start would load the file of the case before and the row would test
        // the wrong state.
        ASSERT_TRUE (stored.save (settingsFile));
        flash.setVisible (false);
        quickStart.setVisible (false);
        crashShowing = c.crashCard;
        owner.setSize (c.width, 640);
        start();
        actions->showFirstRunCards();
        EXPECT_EQ (noticeShowing(), c.notice) << c.name;
        EXPECT_EQ (quickStart.isVisible(), c.quick) << c.name;
        // A notice held back by the crash card or the missing width does not count as shown.
        EXPECT_EQ (actions->noticeShownThisRun(), c.notice) << c.name;
    }
}

TEST_F (CardActionsTest, QuickStartSteps)
{
    quickStart.show();
    quickStart.onAddFolder();
    // The order matters: the library page is brought up before the folder chooser opens over it.
    EXPECT_EQ (log, juce::StringArray ({ "library", "folderChooser" }));

    log.clear();
    quickStart.onShowScenes();
    EXPECT_EQ (log, juce::StringArray ("sceneBrowser"));

    // The action behind the button is a toggle, so it must be left out when the equalizer is
    // already open.
    for (const bool open : { false, true })
    {
        log.clear();
        equalizerOpen = open;
        quickStart.onOpenEqualizer();
        EXPECT_EQ (log.size(), open ? 0 : 1) << "an open equalizer is not closed again";
    }

    // The steps used so far do not mark the quick start as seen; closing it does.
    EXPECT_FALSE (settings.quickStartSeen);
    quickStart.close();
    EXPECT_TRUE (settings.quickStartSeen);
    EXPECT_TRUE (core::AppSettings::load (settingsFile).quickStartSeen);
}

TEST_F (CardActionsTest, MilkdropWarningStartStoresTheAnswer)
{
    flash.showFor (FlashWarningCard::presetsWarning);
    // "Not now" neither stores the answer nor opens MilkDrop, so the warning can be shown again.
    flash.notNowButton.onClick();
    EXPECT_FALSE (settings.milkdropWarningShown);
    EXPECT_TRUE (log.isEmpty());
    // In this fresh home the quick start is still unseen, so running the start-up rule here would
    // have opened it.
    EXPECT_FALSE (quickStart.isVisible()) << "the MilkDrop mode does not run the start-up rule";

    flash.showFor (FlashWarningCard::presetsWarning);
    flash.primaryButton.onClick();
    EXPECT_TRUE (settings.milkdropWarningShown);
    EXPECT_EQ (log, juce::StringArray ("milkdrop"));
    EXPECT_TRUE (core::AppSettings::load (settingsFile).milkdropWarningShown);
}

TEST_F (CardActionsTest, SceneBrowserAndSettingsCardReachTheSettings)
{
    browser.setCurrent ("galaxy", {});
    // The browser's own change has to arrive in the settings record without a further call.
    browser.toggleFavourite ("nebula");
    EXPECT_EQ (settings.favouriteScenes, juce::StringArray ("nebula"));
    browser.tabs[3]->onClick();
    EXPECT_EQ (settings.sceneMood, 3);
    browser.onPick ("nebula");
    EXPECT_EQ (log, juce::StringArray ("select nebula"));

    log.clear();
    // The browser steps above may have saved too, so only the difference is checked.
    const int before = saves;
    sceneSettings.onChanged();
    EXPECT_EQ (log, juce::StringArray ("applySceneSettings"));
    EXPECT_EQ (saves, before + 1);
}

TEST_F (CardActionsTest, HotkeyIsStoredInItsNormalForm)
{
    struct HotkeyCase
    {
        const char* typed;
        const char* stored;
        bool chosen;
    };
    // Case, blanks and the order of the modifiers are evened out: "shift+alt+f5" becomes
    // "Alt+Shift+F5". The rows run in order over one settings record, so each starts with the
    // hotkey the row before has stored.
    const HotkeyCase cases[] = {
        { "ctrl+shift+m", "Ctrl+Shift+M", false },
        { " CTRL + Shift + m ", "Ctrl+Shift+M", false },
        { "shift+alt+f5", "Alt+Shift+F5", true },
        { "ctrl+1", "Ctrl+1", true },
        { "", "", true }, // off is a choice too
    };
    for (const auto& c : cases)
    {
        log.clear();
        // The card opens with neither flag set, so the sentence checked below has to come from the
        // answer given after the choice.
        hotkey.showWith (settings.trayHotkey, false, false);
        hotkey.choose (c.typed);
        EXPECT_EQ (settings.trayHotkey, juce::String (c.stored)) << c.typed;
        EXPECT_EQ (settings.trayHotkeyChosen, c.chosen) << c.typed;
        // A single entry also shows that one choice tells the window once.
        EXPECT_EQ (log, juce::StringArray ("trayOptionsChanged " + juce::String (c.stored)))
            << "the window registers the stored form before it is asked";
        EXPECT_EQ (hotkey.statusText(), juce::String (*c.stored != 0 ? "The hotkey works." : "The hotkey is off."))
            << c.typed;
    }
    const auto stored = core::AppSettings::load (settingsFile);
    EXPECT_EQ (stored.trayHotkey, "");

    // From here the window reports that the combination is taken, and the card has to change its
    // sentence.
    hotkeyAnswer = { false, true };
    hotkey.choose ("Ctrl+Alt+K");
    EXPECT_TRUE (hotkey.statusText().startsWith ("Another program uses this combination."));
    // With no callback set there is nobody to ask, and the result is a pair of false values
    // instead of a call through an empty function.
    actions->hotkeyState = nullptr;
    EXPECT_EQ (actions->setTrayHotkey ("Ctrl+Alt+K"), (std::pair<bool, bool> { false, false }));
}

TEST_F (CardActionsTest, HotkeyCardOpensWithTheWindowsAnswer)
{
    // The hotkey is put straight into the settings, so the card's sentence comes from asking the
    // window on opening and not from a choice.
    settings.trayHotkey = "Ctrl+Alt+P";
    hotkeyAnswer = { false, true };
    actions->showHotkeyCard();
    // The compact modes are left first, since the card needs the room of the normal window.
    EXPECT_EQ (log, juce::StringArray ("leaveCompactModes"));
    EXPECT_TRUE (hotkey.isVisible());
    EXPECT_TRUE (hotkey.statusText().startsWith ("Another program uses this combination."));
}

TEST_F (CardActionsTest, SceneFavouriteToggles)
{
    // The note's title is the translated scene name, so the expected text is built in the same way
    // from the catalogue.
    const juce::String name = translate (juce::String::fromUTF8 (core::SceneCatalogue::find ("galaxy")->name));
    // An entry that differs only in case must neither count as the shown scene nor be removed with
    // it.
    settings.favouriteScenes = { "GALAXY" };

    actions->toggleSceneFavourite();
    EXPECT_EQ (settings.favouriteScenes, juce::StringArray ({ "GALAXY", "galaxy" })) << "keys compare with case";
    EXPECT_EQ (browser.favouriteKeys(), juce::StringArray ("galaxy")) << "the browser is told (it knows no GALAXY)";
    EXPECT_EQ (notes, juce::StringArray (name + ": Added to favourites"));

    notes.clear();
    actions->toggleSceneFavourite();
    // Only the exact key is taken out; the entry in capitals survives both toggles.
    EXPECT_EQ (settings.favouriteScenes, juce::StringArray ("GALAXY"));
    EXPECT_TRUE (browser.favouriteKeys().isEmpty());
    EXPECT_EQ (notes, juce::StringArray (name + ": Removed from favourites"));

    // the mini player changes the list without a note; full screen at the same height shows one
    notes.clear();
    // At 360 x 120 there is no room for a note, but the favourite itself still changes and is
    // kept.
    owner.setSize (360, 120);
    actions->toggleSceneFavourite();
    EXPECT_TRUE (settings.favouriteScenes.contains ("galaxy"));
    EXPECT_TRUE (notes.isEmpty());
    // The size stays the same, so the note that appears now is due to the full-screen flag alone.
    fullScreen = true;
    actions->toggleSceneFavourite();
    EXPECT_FALSE (settings.favouriteScenes.contains ("galaxy"));
    EXPECT_EQ (notes.size(), 1);

    // nothing for MilkDrop, for the MilkDrop key or for a scene the catalogue does not list
    const auto before = settings.favouriteScenes;
    // The save count is compared as well, because a toggle that is refused must not write the file
    // either.
    const int savesBefore = saves;
    milkdropActive = true;
    actions->toggleSceneFavourite();
    milkdropActive = false;
    // Both keys are tried with MilkDrop inactive, so it is the key itself that gets refused.
    for (const auto* key : { "milkdrop", "no_such_scene" })
    {
        shownScene = key;
        actions->toggleSceneFavourite();
    }
    EXPECT_EQ (settings.favouriteScenes, before);
    EXPECT_EQ (saves, savesBefore);
}
