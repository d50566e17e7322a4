/*
 * Keeps the wallpaper's options on the message thread and passes them on to a renderer when there
 * is one. The option setters store a value before forwarding it, so what was set while stopped is
 * still there when start() builds the next renderer and configures it ahead of its launch. From
 * then on the timer drives the work: ticks send the mouse tilt, and a slower count of them decides
 * the pause again. Running, mode and pause are tracked without a renderer too.
 */
#include "WallpaperWindow.h"

#include "Source/Platform/CoveringWindows.h"
#include "Source/Platform/Power.h"

#include <algorithm>

namespace tavelin
{
using namespace vek::visual::v1;

namespace
{
WallpaperMode wallpaperMode (bool music, bool onBattery)
{
    WallpaperMode mode;
    mode.on = 1;
    mode.followsMusic = music ? 1 : 0;
    mode.frameRateCap = onBattery ? 20 : 30;
    mode.damping = 0.15f;
    return mode;
}
} // namespace

WallpaperWindow::WallpaperWindow()
{
    mousePosition = [] {
        auto& desktop = juce::Desktop::getInstance();
        // The main source is only the fallback: the first source that really is a mouse wins, so a
        // touch source does not steer the tilt while a mouse exists.
        auto source = desktop.getMainMouseSource();
        for (const auto& candidate : desktop.getMouseSources())
            if (candidate.isMouse())
            {
                source = candidate;
                break;
            }
        auto position = source.getScreenPosition();
        const float scale = desktop.getGlobalScaleFactor();
        if (scale != 1.0f && scale > 0.0f)
            position /= scale;
        return position.roundToInt();
    };
    isCovered = [] (juce::Rectangle<int> area) {
        // displayArea is in desktop coordinates and the platform check gets physical ones, hence
        // the conversion.
        return platform::isAreaCovered (juce::Desktop::getInstance().getDisplays().logicalToPhysical (area));
    };
    // the power daemon may take its time to answer: the window never waits for it
    isBatterySaverOn = [saver = std::make_shared<platform::LatestAnswer> (&platform::isBatterySaverOn)] {
        // std::function needs a copyable callable; through the shared_ptr its copies share one
        // answer object.
        return saver->get();
    };
    isOnBattery = [] { return platform::isOnBattery(); };
    modeValue = wallpaperMode (false, false);
}

WallpaperWindow::~WallpaperWindow()
{
    stopTimer();
    render.reset();
}

// Also serves as a restart: the old renderer is gone before a new one is made. A failed launch
// leaves the timer stopped and running false. userPaused is not reset, so a user's pause carries
// over into the new run.
bool WallpaperWindow::start (VisualEngine& host, juce::Rectangle<int> area, bool makeRenderer)
{
    stopTimer();
    render.reset();
    running = false;
    reason = notPaused;
    error.clear();

    displayArea = area;
    physical = juce::Desktop::getInstance().getDisplays().logicalToPhysical (area);
    setBounds (area);

    withRenderer = makeRenderer;
    if (makeRenderer)
    {
        render = std::make_unique<WallpaperRenderer> (host, limits);
        render->setFrameRate (frameRate);
        render->setColourOptions (huePreserve, vibrance, oled);
        render->setScene (sceneKey);
        render->setParallax (parallaxOn);
        // Asks for the power state directly, because onBattery may still hold the value of the
        // last run until it is refreshed below.
        modeValue = wallpaperMode (musicOn, isOnBattery && isOnBattery());
        render->setMode (modeValue);
        if (! render->launch (physical))
        {
            // The text belongs to the renderer, so it is copied before the reset.
            error = render->error();
            render.reset();
            return false;
        }
    }

    // Has to be set before checkPause(), which does nothing while not running.
    running = true;
    reason = notPaused;
    ticks = 0;
    onBattery = isOnBattery && isOnBattery();
    sendMode();
    checkPause();
    startTimer (timerIntervalMs);
    return true;
}

void WallpaperWindow::stop()
{
    stopTimer();
    render.reset();
    running = false;
    reason = notPaused;
}

void WallpaperWindow::sendMode()
{
    modeValue = wallpaperMode (musicOn, onBattery);
    if (render != nullptr)
        render->setMode (modeValue);
}

void WallpaperWindow::setScene (const juce::String& key)
{
    sceneKey = key;
    if (render != nullptr)
        render->setScene (key);
}

void WallpaperWindow::setFrameRate (int framesPerSecond)
{
    frameRate = framesPerSecond;
    if (render != nullptr)
        render->setFrameRate (framesPerSecond);
}

void WallpaperWindow::setColourOptions (float hue, float vivid, bool oledOn)
{
    huePreserve = hue;
    vibrance = vivid;
    oled = oledOn;
    if (render != nullptr)
        render->setColourOptions (hue, vivid, oledOn);
}

void WallpaperWindow::setParallax (bool on)
{
    parallaxOn = on;
    if (! on)
    {
        // With parallax off the ticks send no tilt, so the last one would stay if it were not
        // centred here.
        tiltValue = {};
        if (render != nullptr)
            render->setTilt (0.0f, 0.0f);
    }
    if (render != nullptr)
        render->setParallax (on);
}

void WallpaperWindow::setMusic (bool on)
{
    musicOn = on;
    sendMode();
}

void WallpaperWindow::setPausedByUser (bool on)
{
    userPaused = on;
    if (running)
        checkPause();
}

void WallpaperWindow::refreshRegistry()
{
    if (render != nullptr)
        render->refreshRegistry();
}

// Offset from the area's centre in half sizes. Over 1920 x 1080 at 0, 0 the mouse at 1440, 270
// gives (1440 - 960) / 960 = 0.5 and (540 - 270) / 540 = 0.5. A mouse on another display goes past
// 1 and is clamped.
juce::Point<float> WallpaperWindow::tiltFor (juce::Point<int> mouse, juce::Rectangle<int> area)
{
    if (area.isEmpty())
        return {};
    const float halfWidth = (float) std::max (1, area.getWidth()) / 2.0f;
    const float halfHeight = (float) std::max (1, area.getHeight()) / 2.0f;
    const float x = ((float) mouse.x - ((float) area.getX() + halfWidth)) / halfWidth;
    const float y = (((float) area.getY() + halfHeight) - (float) mouse.y) / halfHeight;
    return { std::clamp (x, -1.0f, 1.0f), std::clamp (y, -1.0f, 1.0f) };
}

void WallpaperWindow::timerCallback()
{
    if (reason == notPaused && running && parallaxOn && mousePosition)
    {
        tiltValue = tiltFor (mousePosition(), displayArea);
        if (render != nullptr)
            render->setTilt (tiltValue.x, tiltValue.y);
    }

    // 30 ticks of 33 ms make about one second. The count goes on while paused, since this check is
    // also what ends a pause.
    if (++ticks >= checkTicks)
    {
        ticks = 0;
        checkPause();
        if (render != nullptr)
            render->poll();
    }
}

void WallpaperWindow::checkPause()
{
    if (! running)
        return;

    const bool battery = isOnBattery && isOnBattery();
    if (battery != onBattery)
    {
        onBattery = battery;
        sendMode();
    }

    const bool saver = isBatterySaverOn && isBatterySaverOn();
    // Coverage is asked for only when nothing stronger pauses already; the order below would
    // ignore its answer anyway.
    const bool hidden = ! userPaused && ! saver && isCovered && isCovered (displayArea);
    reason = userPaused ? pausedByUser : saver ? batterySaver : hidden ? covered : notPaused;

    if (render != nullptr)
        render->setPaused (reason != notPaused);
}

} // namespace tavelin
