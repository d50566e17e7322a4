#pragma once

#include "WallpaperRenderer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace tavelin
{
class VisualEngine;

/** The live wallpaper's controller on the message thread: the display area, the wallpaper's options, the 33 ms
    timer of the mouse parallax and of the pause checks, and the renderer. Never put on the desktop: its bounds
    only hold the display area. */
class WallpaperWindow : public juce::Component, public juce::Timer
{
public:
    enum PauseReason
    {
        notPaused = 0,
        pausedByUser = 1,
        covered = 2,
        batterySaver = 3
    };

    static constexpr int timerIntervalMs = 33;
    static constexpr int checkTicks = 30;

    WallpaperWindow();
    ~WallpaperWindow() override;

    //==============================================================================
    // Filled by the constructor from the system; tests put their own in.
    std::function<juce::Point<int>()> mousePosition; ///< desktop coordinates
    std::function<bool (juce::Rectangle<int> area)> isCovered; ///< desktop coordinates
    std::function<bool()> isBatterySaverOn;
    std::function<bool()> isOnBattery;
    /** What the next renderer waits with and counts time by. */
    WallpaperRenderer::Limits limits = WallpaperRenderer::defaultLimits();

    //==============================================================================
    /** Runs the wallpaper over `area` (desktop coordinates); true when it runs. On false no renderer is left and
        lastError() tells why. */
    bool start (VisualEngine& host, juce::Rectangle<int> area, bool withRenderer);
    void stop();

    void setScene (const juce::String& key);
    void setFrameRate (int framesPerSecond);
    void setColourOptions (float huePreserve, float vibrance, bool oled);
    void setParallax (bool on);
    void setMusic (bool on);
    void setPausedByUser (bool on);
    void refreshRegistry();

    /** Decides the pause again (only while running). */
    void checkPause();
    void timerCallback() override;

    //==============================================================================
    bool isRunning() const noexcept { return running; }
    bool isPausedByUser() const noexcept { return userPaused; }
    int pauseReason() const noexcept { return reason; }
    bool parallax() const noexcept { return parallaxOn; }
    bool music() const noexcept { return musicOn; }
    const juce::String& scene() const noexcept { return sceneKey; }
    juce::Rectangle<int> area() const noexcept { return displayArea; }
    juce::Rectangle<int> physicalArea() const noexcept { return physical; }
    juce::Point<float> tilt() const noexcept { return tiltValue; }
    /** The mode last sent (also without a renderer). */
    vek::visual::v1::WallpaperMode mode() const noexcept { return modeValue; }
    WallpaperRenderer* renderer() noexcept { return render.get(); }
    const juce::String& lastError() const noexcept { return error; }

    /** The tilt for a mouse position over an area: -1..1 on each axis, y up; 0, 0 for an empty area. */
    static juce::Point<float> tiltFor (juce::Point<int> mouse, juce::Rectangle<int> area);

private:
    void sendMode();

    std::unique_ptr<WallpaperRenderer> render;
    juce::Rectangle<int> displayArea, physical;
    juce::String sceneKey;
    int frameRate = 60;
    float huePreserve = 0.7f, vibrance = 0.75f;
    bool oled = false;
    bool running = false;
    bool userPaused = false;
    bool withRenderer = false;
    bool parallaxOn = true;
    bool musicOn = false;
    bool onBattery = false;
    juce::Point<float> tiltValue;
    int reason = notPaused;
    int ticks = 0;
    vek::visual::v1::WallpaperMode modeValue;
    juce::String error;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WallpaperWindow)
};

} // namespace tavelin
