#pragma once

#include "Source/UI/Main/WindowMode.h"
#include "Source/UI/Scenes/DisplayList.h"
#include "Source/UI/Scenes/SceneWindow.h"

#include "Source/Core/Settings/AppSettings.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>
#include <vector>

namespace tavelin
{

class SceneArea;

/** The display whose area overlaps `area` most (the first of equal overlaps); when none overlaps, the first main
    one, else the first; none for an empty list. */
std::optional<DisplayInfo> displayForArea (const std::vector<DisplayInfo>& displays, juce::Rectangle<int> area);
/** Every display but the one displayForArea gives (by key), in list order; all of them when it gives none. */
std::vector<DisplayInfo> otherDisplays (const std::vector<DisplayInfo>& displays, juce::Rectangle<int> area);
/** Whether `key` names a listed display other than the one displayForArea gives. */
bool isOtherDisplay (const std::vector<DisplayInfo>& displays, juce::Rectangle<int> area, const juce::String& key);

/** The scene on another display and the window options: the "Scene on another display" and "Window" submenus,
    the move of the scene area into the scene window and back, the placeholder in its place and the once-a-second
    check that brings it back when its display goes or the main window is moved onto it. Owns the scene window
    and the placeholder (a hidden child of the owner). The display the scene is on is the window mode's.
    Message thread only. */
class SceneDisplay
{
public:
    SceneDisplay (juce::Component& owner, SceneArea& sceneArea, WindowMode& mode, core::AppSettings& settings);
    ~SceneDisplay();

    //==============================================================================
    // Set by the owner; an unset one does nothing or answers as noted.
    /** Full screen off (never refused), then the mini player left. */
    std::function<void()> leaveCompactModes;
    /** Takes the bars and panels out of the glass deck inside the scene area, so they stay in the main window. */
    std::function<void()> leaveGlassDeck;
    /** The owner's layout (its resized). */
    std::function<void()> layOut;
    /** Whether the title belongs over the scene in the window's present form; unset: titleOverScene. */
    std::function<bool()> titleShownInWindow;
    /** Keys of the scene window other than a plain Esc; unset: not used. */
    std::function<bool (const juce::KeyPress&)> keyPressed;
    /** The displays now and the main window's screen area; unset: the framework's and the owner's top level. */
    std::function<std::vector<DisplayInfo>()> displays;
    std::function<juce::Rectangle<int>()> windowArea;
    /** The window menu's actions. */
    std::function<void (bool)> setAlwaysOnTop;
    std::function<void()> trayOptionsChanged;
    std::function<void()> showHotkeyCard;
    std::function<void()> saveSoon;

    //==============================================================================
    juce::PopupMenu buildDisplayMenu();
    /** To the display with that key, or back into the window for an empty key; false when the key is not another
        display now (nothing changes then). */
    bool moveSceneToDisplay (const juce::String& key);
    void bringSceneBack() { moveSceneToDisplay ({}); }
    /** Brings the scene back when no display is left, its display is gone or the main window is on it. */
    void checkSceneDisplay();
    /** The interface timer's step: the check at every 30th tick while the scene is away. */
    void tick();
    static constexpr int checkTicks = 30; // about once a second at the 33 ms tick

    juce::PopupMenu buildWindowMenu();

    SceneWindow& window() noexcept { return sceneWindow; }
    ScenePlaceholder& placeholder() noexcept { return scenePlaceholder; }

private:
    std::vector<DisplayInfo> displaysNow() const;
    juce::Rectangle<int> windowAreaNow() const;
    void flip (bool& option);

    juce::Component& owner;
    SceneArea& sceneArea;
    WindowMode& mode;
    core::AppSettings& settings;
    SceneWindow sceneWindow;
    ScenePlaceholder scenePlaceholder;
    int ticks = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SceneDisplay)
};

} // namespace tavelin
