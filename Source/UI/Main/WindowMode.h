#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace tavelin
{

/** The form the main window is in and the requests for the next one: full screen, the mini player, the forms the
    session asks for at the start, the scenes hidden while the window is in the tray, and where the scene shows
    (another display, the desktop wallpaper). Each setter that changes something calls onChanged once. Message
    thread. */
class WindowMode
{
public:
    /** After any change. */
    std::function<void()> onChanged;

    bool isFullScreen() const noexcept { return fullScreen; }
    void setFullScreen (bool on) { change (fullScreen, on); }

    /** The window shows the mini-player form. */
    bool isMiniPlayer() const noexcept { return miniPlayer; }
    void setMiniPlayer (bool on) { change (miniPlayer, on); }

    /** The forms the saved session asks for, taken once the window is on screen. */
    struct Pending
    {
        bool fullScreen = false, miniPlayer = false;
    };
    const Pending& pending() const noexcept { return requested; }
    void request (Pending forms)
    {
        requested = forms;
        notify();
    }
    /** Hands the requests over and clears them. */
    Pending takePending()
    {
        const auto forms = requested;
        requested = {};
        return forms;
    }

    /** Whether the scenes draw nothing (the window is in the tray) and how many frames they have been hidden for
        (-1: until shown again). */
    bool areScenesHidden() const noexcept { return scenesHidden; }
    int scenesHiddenCount() const noexcept { return hiddenCount; }
    void setScenesHidden (bool hidden, int count)
    {
        if (hidden == scenesHidden && count == hiddenCount)
            return;
        scenesHidden = hidden;
        hiddenCount = count;
        notify();
    }

    /** The display that shows the scene; empty while it is in the window. */
    const juce::String& sceneDisplay() const noexcept { return sceneDisplayName; }
    bool isSceneOnOtherDisplay() const noexcept { return sceneDisplayName.isNotEmpty(); }
    void setSceneDisplay (const juce::String& name)
    {
        if (name == sceneDisplayName)
            return;
        sceneDisplayName = name;
        notify();
    }

    /** The scene runs as the desktop's wallpaper. */
    bool isWallpaperRunning() const noexcept { return wallpaper; }
    void setWallpaperRunning (bool on) { change (wallpaper, on); }

private:
    void change (bool& flag, bool value)
    {
        if (flag == value)
            return;
        flag = value;
        notify();
    }
    void notify()
    {
        if (onChanged)
            onChanged();
    }

    bool fullScreen = false;
    bool miniPlayer = false;
    Pending requested;
    bool scenesHidden = false;
    int hiddenCount = 0;
    juce::String sceneDisplayName;
    bool wallpaper = false;
};

} // namespace tavelin
