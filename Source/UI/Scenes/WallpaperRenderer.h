#pragma once

#include "Visual/Engine/Surface/VisualSurface.h"

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace tavelin
{
class VisualEngine;

/** The live wallpaper's render thread: its own engine object on a channel of the host's hub, its own OpenGL 3.3
    context away from any window, and the desktop layer it copies every frame into. The layer, the context and
    the render device live on this thread only; the message thread calls the setters, which only post to the
    engine object. */
class WallpaperRenderer : public juce::Thread
{
public:
    /** How long the start waits for the thread, and the stop for its end; the thread's clock in milliseconds
        (unset: the high-resolution millisecond counter). */
    struct Limits
    {
        int readyWaitMs;
        int stopWaitMs;
        std::function<double()> clock;
    };
    static Limits defaultLimits() { return { 3000, 4000, {} }; }

    static constexpr int pausedWaitMs = 200;
    static constexpr int layerCheckMs = 1000;

    explicit WallpaperRenderer (VisualEngine& host, Limits limits = defaultLimits());
    ~WallpaperRenderer() override;

    /** Starts the thread over `physicalArea` and waits for it; true when it runs. On false, error() tells why. */
    bool launch (juce::Rectangle<int> physicalArea);
    /** Asks the thread to end and waits for it; the engine leaves the active count. */
    void stop();

    void setScene (const juce::String& key);
    void setFrameRate (int framesPerSecond);
    void setColourOptions (float huePreserve, float vibrance, bool oled);
    void setParallax (bool on);
    void setTilt (float x, float y);
    void setMode (const vek::visual::v1::WallpaperMode& mode);
    /** The current registry snapshot, and the scene again with a 0.8 s crossfade. */
    void refreshRegistry();
    void poll();
    void setPaused (bool paused);

    bool isPaused() const noexcept { return paused.load(); }
    bool hasFailed() const noexcept { return failed.load(); }
    int framesShown() const noexcept { return shown.load(); }
    int framesLost() const noexcept { return lost.load(); }
    int channel() const noexcept { return channelIndex; }
    /** Why the thread could not start; read after launch returned. */
    juce::String error() const;
    const juce::String& scene() const noexcept { return sceneKey; }
    vek::visual::v1::VisualSurface& surface() noexcept { return *engine; }

    void run() override;

private:
    double now() const;
    void fail (const juce::String& text);
    /** Waits, handling the events of the thread's own display connection meanwhile; false when asked to end. */
    bool sleepFor (double milliseconds);
    void postScene (float seconds);
    void endThread();

    VisualEngine& host;
    Limits limits;
    juce::String sceneKey;
    std::unique_ptr<vek::visual::v1::VisualSurface> engine;
    int channelIndex = -1;
    juce::Rectangle<int> target;
    std::atomic<bool> paused { false };
    std::atomic<bool> failed { false };
    std::atomic<int> shown { 0 };
    std::atomic<int> lost { 0 };
    mutable juce::CriticalSection errorLock;
    juce::String errorText;
    juce::WaitableEvent ready;
    // read-back and conversion buffers, kept between frames
    std::vector<std::uint8_t> rgba, bgra;

    JUCE_DECLARE_NON_COPYABLE (WallpaperRenderer)
};

} // namespace tavelin
