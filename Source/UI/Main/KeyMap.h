#pragma once

#include "Source/Platform/MediaCommand.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tavelin
{

namespace core
{
class PlaybackEngine;
}

/** The main window's keyboard map, its mouse wheel and its file drops.

    The main component forwards its keyPressed, mouseWheelMove, isInterestedInFileDrag and filesDropped here. Every
    action goes out through a callback that the owner sets; an unset action does nothing (the key still counts as
    used), an unset question answers false. The engine is only read (play state, position) and sought. Message
    thread only. */
class KeyMap
{
public:
    explicit KeyMap (core::PlaybackEngine& engine);

    /** True when the key was used; false lets it go on to the window. */
    bool keyPressed (const juce::KeyPress& key);

    /** A quarter of the wheel's vertical movement becomes a volume step. */
    void mouseWheelMove (const juce::MouseWheelDetails& wheel);

    /** True at the first path that is a folder, a music file or a playlist file. */
    static bool isInterestedInFileDrag (const juce::StringArray& paths);

    /** Hands the paths to openFiles, asking it to play only when nothing is playing now. */
    void filesDropped (const juce::StringArray& paths);

    //==============================================================================
    // What the keys read.
    std::function<bool()> isFullScreen;
    std::function<bool()> alwaysOnTop;
    std::function<bool()> titleOverScene;
    /** The system media controls are attached: they deliver the media keys themselves. */
    std::function<bool()> hasMediaControls;
    std::function<bool()> isSceneOnOtherDisplay;

    // What the keys do.
    std::function<void (bool)> setWakeRequested;
    std::function<void()> showWindowMenu;
    /** Full screen off, the window told, laid out again; never refused. */
    std::function<void()> leaveFullScreen;
    std::function<void()> leaveCompactModes;
    /** The scene from another display back into the window. */
    std::function<void()> bringSceneBack;
    std::function<void()> toggleSceneFavourite;
    std::function<void (bool)> setFullScreen;
    std::function<void (int)> stepScene;
    std::function<void (bool)> setAlwaysOnTop;
    /** The stage bar's title button (full screen). */
    std::function<void()> toggleFullScreenTitle;
    /** The title over the scene in the window: the flipped setting, shown in the scene area and saved. */
    std::function<void (bool)> setTitleOverScene;
    std::function<void (float)> changeVolume;
    std::function<void (platform::MediaCommand)> handleMediaCommand;
    std::function<void()> togglePlayPause;
    std::function<void()> nextTrack;
    std::function<void()> previousTrack;
    std::function<void (bool)> addWithChooser;
    /** The header bar's equalizer button. */
    std::function<void()> toggleEqualizer;
    std::function<void (bool)> showLibrary;
    std::function<void()> focusLibrarySearch;
    std::function<void()> showHelp;
    std::function<void (const juce::Array<juce::File>&, bool play)> openFiles;

    /** Seconds an arrow key seeks. */
    static constexpr double seekStepSeconds = 5.0;
    /** Volume step of Up and Down. */
    static constexpr float volumeStep = 0.05f;
    /** Volume per unit of wheel movement. */
    static constexpr float wheelVolumeFactor = 0.25f;

private:
    bool fullScreenNow() const { return isFullScreen && isFullScreen(); }
    static void call (const std::function<void()>& action)
    {
        if (action)
            action();
    }
    void seekBy (double seconds);

    core::PlaybackEngine& engine;
};

} // namespace tavelin
