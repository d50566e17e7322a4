#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <utility>

namespace tavelin
{

namespace core
{
struct AppSettings;
}
class FlashWarningCard;
class HotkeyCard;
class QuickStartCard;
class SceneBrowser;
class SceneSettingsCard;

/** What the main component does when its cards report: the quick start, the flash warning in both modes with the
    start-up card rule, the scene browser, the scene settings and the hotkey card. The constructor installs the
    cards' callbacks; what belongs to other parts of the main component comes in through the callbacks below (an
    unset action does nothing, an unset question answers false). Message thread only. */
class CardActions
{
public:
    /** `owner` is the main component: its width and height decide whether cards and notes may show. */
    CardActions (juce::Component& owner, core::AppSettings& settings, FlashWarningCard& flashWarning,
                 QuickStartCard& quickStart, SceneBrowser& sceneBrowser, SceneSettingsCard& sceneSettings,
                 HotkeyCard& hotkeyCard);

    /** The start-up card rule: the photosensitivity notice once per run until it is ticked away, else the quick
        start until it was seen; never over another of these cards. */
    void showFirstRunCards();
    void showQuickStart();
    void showHotkeyCard();

    /** Stores the combination in its normal form and registers it through the window; answers the window's
        (registered, taken by another program), (false, false) without that hook. */
    std::pair<bool, bool> setTrayHotkey (const juce::String& text);

    /** Adds the scene on screen to the favourite scenes or removes it, with a note unless in the mini player.
        Nothing for MilkDrop or a key the catalogue does not list. */
    void toggleSceneFavourite();

    bool noticeShownThisRun() const noexcept { return noticeShown; }

    //==============================================================================
    std::function<void()> saveSoon;
    std::function<void()> leaveCompactModes;
    std::function<void (bool)> showLibrary;
    /** The library panel's "Add a folder" chooser. */
    std::function<void()> chooseLibraryFolder;
    std::function<void()> openSceneBrowser;
    std::function<bool()> isEqualizerOpen;
    /** The header bar's equalizer button. */
    std::function<void()> toggleEqualizer;
    std::function<void()> showMilkdrop;
    std::function<void (const juce::String&)> selectScene;
    std::function<void()> applySceneSettings;
    std::function<bool()> isCrashCardShowing;
    /** The window registers the hotkey again. */
    std::function<void()> trayOptionsChanged;
    std::function<std::pair<bool, bool>()> hotkeyState;
    std::function<juce::String()> shownScene;
    std::function<bool()> isMilkdropActive;
    std::function<bool()> isFullScreen;
    std::function<void (const juce::String& title, const juce::String& text)> showNote;

    /** The hotkey that counts as not chosen. */
    static constexpr const char* defaultHotkey = "Ctrl+Shift+M";

private:
    void noticeClosed (bool dontShowAgain);
    void save() const
    {
        if (saveSoon)
            saveSoon();
    }
    static bool ask (const std::function<bool()>& question) { return question && question(); }

    juce::Component& owner;
    core::AppSettings& settings;
    FlashWarningCard& flashWarning;
    QuickStartCard& quickStart;
    SceneBrowser& sceneBrowser;
    SceneSettingsCard& sceneSettings;
    HotkeyCard& hotkeyCard;
    bool noticeShown = false;
};

} // namespace tavelin
