/*
 * Connects the cards and the scene browser to the settings and to the main window's actions. The
 * constructor installs callbacks that store a choice, save it and call a hook such as
 * showMilkdrop; most hooks are tested when used, so they can be set after construction. The
 * first-run cards form a chain: closing the scenes notice leads through noticeClosed back to
 * showFirstRunCards, which can then offer the quick start. The callbacks capture this, so the
 * object must outlive any call the cards make.
 */
#include "CardActions.h"

#include "Source/UI/Chrome/WindowChrome.h"
#include "Source/Common/Hotkey.h"
#include "Source/Core/Scenes/SceneCatalogue.h"
#include "Source/Core/Settings/AppSettings.h"
#include "Source/Core/Settings/Translation.h"
#include "Source/UI/Cards/FlashWarningCard.h"
#include "Source/UI/Cards/HotkeyCard.h"
#include "Source/UI/Cards/QuickStartCard.h"
#include "Source/UI/Cards/SceneSettingsCard.h"
#include "Source/UI/Scenes/SceneBrowser.h"

namespace tavelin
{

CardActions::CardActions (juce::Component& ownerToUse, core::AppSettings& settingsToUse,
                          FlashWarningCard& flashWarningCard, QuickStartCard& quickStartCard, SceneBrowser& browser,
                          SceneSettingsCard& sceneSettingsCard, HotkeyCard& hotkey)
    : owner (ownerToUse),
      settings (settingsToUse),
      flashWarning (flashWarningCard),
      quickStart (quickStartCard),
      sceneBrowser (browser),
      sceneSettings (sceneSettingsCard),
      hotkeyCard (hotkey)
{
    quickStart.onClose = [this] {
        settings.quickStartSeen = true;
        save();
    };
    quickStart.onAddFolder = [this] {
        if (showLibrary)
            showLibrary (true);
        if (chooseLibraryFolder)
            chooseLibraryFolder();
    };
    quickStart.onShowScenes = [this] {
        if (openSceneBrowser)
            openSceneBrowser();
    };
    // The only hook is a toggle, so the state is asked first; otherwise the button would close an
    // equalizer that is already open.
    quickStart.onOpenEqualizer = [this] {
        if (! ask (isEqualizerOpen) && toggleEqualizer)
            toggleEqualizer();
    };

    // the card's own onClose reports the notice's closing through onDismiss
    flashWarning.onStart = [this] {
        // The flag is saved before Milkdrop is shown, so the answer is already stored when the
        // switch happens.
        settings.milkdropWarningShown = true;
        save();
        if (showMilkdrop)
            showMilkdrop();
    };
    flashWarning.onDismiss = [this] (bool dontShowAgain) { noticeClosed (dontShowAgain); };

    sceneBrowser.onPick = [this] (const juce::String& key) {
        if (selectScene)
            selectScene (key);
    };
    sceneBrowser.onFavouritesChanged = [this] (const juce::StringArray& keys) {
        settings.favouriteScenes = keys;
        save();
    };
    sceneBrowser.onPageChanged = [this] (int page) {
        settings.sceneMood = page;
        save();
    };

    sceneSettings.onChanged = [this] {
        if (applySceneSettings)
            applySceneSettings();
        save();
    };

    hotkeyCard.onChoose = [this] (const juce::String& text) { return setTrayHotkey (text); };
}

void CardActions::noticeClosed (bool dontShowAgain)
{
    if (dontShowAgain)
    {
        settings.scenesNoticeShown = true;
        save();
    }
    showFirstRunCards();
}

void CardActions::showFirstRunCards()
{
    const bool crashCard = ask (isCrashCardShowing);
    const bool wide = owner.getWidth() > 0;

    // noticeShown covers the case where the notice is closed without "don't show again": the
    // setting stays false, and without this flag noticeClosed would bring the notice straight
    // back. While a crash card shows or the owner has no width, the flag stays unset, so a later
    // call can still show the notice.
    if (! settings.scenesNoticeShown && ! noticeShown && ! crashCard && wide)
    {
        noticeShown = true;
        flashWarning.showFor (FlashWarningCard::scenesNotice);
        return;
    }

    if (! settings.quickStartSeen && ! quickStart.isVisible() && ! crashCard && ! flashWarning.isVisible() && wide)
        quickStart.show();
}

void CardActions::showQuickStart()
{
    if (leaveCompactModes)
        leaveCompactModes();
    quickStart.show();
}

void CardActions::showHotkeyCard()
{
    if (leaveCompactModes)
        leaveCompactModes();
    const auto state = hotkeyState ? hotkeyState() : std::pair<bool, bool> { false, false };
    hotkeyCard.showWith (settings.trayHotkey, state.first, state.second);
}

std::pair<bool, bool> CardActions::setTrayHotkey (const juce::String& text)
{
    // Parsing and formatting again stores one spelling for each hotkey, which makes the comparison
    // with defaultHotkey reliable. Entering the default by hand therefore counts as not chosen.
    // The state is read last, after trayOptionsChanged has run, and goes back to the card through
    // onChoose.
    const auto normal = common::hotkeyText (common::parseHotkey (text));
    settings.trayHotkey = normal;
    settings.trayHotkeyChosen = normal != defaultHotkey;
    if (trayOptionsChanged)
        trayOptionsChanged();
    save();
    return hotkeyState ? hotkeyState() : std::pair<bool, bool> { false, false };
}

void CardActions::toggleSceneFavourite()
{
    if (! shownScene || ask (isMilkdropActive))
        return;
    const auto key = shownScene();
    const auto* entry = core::SceneCatalogue::find (key);
    if (entry == nullptr)
        return;

    // A reference, so the add or remove changes the settings directly. The browser holds its own
    // view of the list and has to be told before the save.
    auto& favourites = settings.favouriteScenes;
    const int at = favourites.indexOf (key, false);
    const bool removed = at >= 0;
    if (removed)
        favourites.remove (at);
    else
        favourites.add (key);

    sceneBrowser.setFavourites (favourites);
    save();

    // In full screen the note appears at any height; in a window a compact height suppresses it,
    // though the favourite has changed all the same.
    if ((ask (isFullScreen) || ! isCompact (owner.getHeight())) && showNote)
        showNote (translate (juce::String::fromUTF8 (entry->name)),
                  translate (removed ? "Removed from favourites" : "Added to favourites"));
}

} // namespace tavelin
