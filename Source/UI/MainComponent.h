#pragma once

#include "Source/UI/Chrome/HeaderBar.h"
#include "Source/UI/Chrome/WindowControls.h"

#include "Source/Core/Settings/AppSettings.h"
#include "Source/Core/Settings/SessionState.h"
#include "Source/Platform/MediaCommand.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <utility>

namespace tavelin
{

/** The content of the main window. This form holds the settings and session records, the state the window reads
    and writes, the window hooks and the header bar with the window buttons; the player's panels come with the
    full main component. Message thread only. */
class MainComponent : public juce::Component
{
public:
    MainComponent();
    ~MainComponent() override;

    /** The header's height; the window's own title bar is this strip. */
    static constexpr int headerHeight = 44;

    //==============================================================================
    /** Hooks the main window sets. */
    std::function<void()> onMinimise, onToggleMaximise, onClose, onWindowMenu;
    std::function<void (bool)> onMiniPlayer, onFullScreen, onAlwaysOnTop;
    std::function<juce::String()> windowBoundsText;
    std::function<void()> onTraySettingsChanged, onWallpaperModeChanged;
    std::function<std::pair<bool, bool>()> hotkeyState;

    //==============================================================================
    /** State the window reads or writes directly. */
    core::AppSettings settings;
    bool fullScreen = false;
    bool maximised = false;
    bool ownTitleBar = false;
    bool miniPlayer = false;
    bool pendingFullScreen = false;
    bool pendingMiniPlayer = false;
    bool wallpaperRunning = false;
    bool sceneOnOtherDisplay = false;
    bool systemSoundRunning = false;
    bool playing = false;
    bool scenesHidden = false;
    int scenesHiddenCount = 0;

    /** Whether the window draws its own title bar: the header then shows its window buttons. */
    void setOwnTitleBar (bool own);

    /** The header's maximise button shows the restore form while the window is maximised. */
    void setMaximised (bool isMaximised);

    /** Fills the caption part of the window's hit map from the header. */
    void captionArea (WindowHitMap& map) const;

    HeaderBar header;

    juce::String nowPlayingTitle() const;
    bool keyPressed (const juce::KeyPress& key) override;
    void handleMediaCommand (platform::MediaCommand command);
    juce::PopupMenu buildWallpaperMenu();
    void saveAll();

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    core::SessionState session;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};

} // namespace tavelin
