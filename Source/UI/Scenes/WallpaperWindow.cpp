#include "WallpaperWindow.h"

#include "VisualEngine.h"

#include "Source/Core/Runtime/Runtime.h"
#include "Source/Platform/CoveringWindows.h"
#include "Source/Platform/OffscreenGl.h"
#include "Source/Platform/Power.h"
#include "Source/Platform/SystemHelpers.h"
#include "Source/Platform/WallpaperLayer.h"
#include "Visual/Engine/Render/Gl/GlDevice.h"

#include <algorithm>
#include <cmath>

namespace tavelin
{
using namespace vek::visual::v1;

namespace
{
constexpr float crossfadeSeconds = 1.2f;
constexpr float registrySeconds = 0.8f;

// a crossfade at once with the record's own defaults for the glass values
SceneTransition crossfade (float seconds)
{
    SceneTransition transition;
    transition.style = 1;
    transition.seconds = seconds;
    transition.start = 0;
    return transition;
}

WallpaperMode wallpaperMode (bool music, bool onBattery)
{
    WallpaperMode mode;
    mode.on = 1;
    mode.followsMusic = music ? 1 : 0;
    mode.frameRateCap = onBattery ? 20 : 30;
    mode.damping = 0.15f;
    return mode;
}

/** RGBA rows to the layer's B, G, R, X order with the fourth byte 255. */
void toLayerOrder (const std::vector<std::uint8_t>& rgba, std::vector<std::uint8_t>& bgra)
{
    bgra.resize (rgba.size());
    for (size_t i = 0; i + 3 < rgba.size(); i += 4)
    {
        bgra[i] = rgba[i + 2];
        bgra[i + 1] = rgba[i + 1];
        bgra[i + 2] = rgba[i];
        bgra[i + 3] = 255;
    }
}
} // namespace

//==============================================================================
WallpaperRenderer::WallpaperRenderer (VisualEngine& engineHost, Limits waitLimits)
    : juce::Thread ("TAVELIN wallpaper"), host (engineHost), limits (std::move (waitLimits))
{
    FeatureInputs inputs;
    channelIndex = host.hub.claimChannel (FeatureHub::channelCount);
    if (channelIndex >= 0)
        inputs = host.hub.inputsFor (channelIndex);

    SurfaceOptions options;
    options.flashLimiter = 1;
    options.seed = 0x5EED;
    options.gpuBudgetMs = 4.0f;
    engine = std::make_unique<VisualSurface> (VisualSurface::create (currentSceneRegistry(), inputs, options));

    engine->setCapabilities (std::make_shared<const CapabilityProfile> (makeCapabilityProfile (30)));
    engine->setPalette ("black_gold");
    engine->setFollowScenePalette (true);
    engine->setFlashLimiter (true);
    engine->setOverlayFlags (0);
    engine->setWallpaper (wallpaperMode (false, false));
}

WallpaperRenderer::~WallpaperRenderer()
{
    endThread();
    engine->setActive (false);
    engine.reset();
    if (channelIndex >= 0)
        host.hub.releaseChannel (channelIndex);
}

double WallpaperRenderer::now() const
{
    return limits.clock ? limits.clock() : juce::Time::getMillisecondCounterHiRes();
}

juce::String WallpaperRenderer::error() const
{
    const juce::ScopedLock lock (errorLock);
    return errorText;
}

void WallpaperRenderer::fail (const juce::String& text)
{
    {
        const juce::ScopedLock lock (errorLock);
        errorText = text;
    }
    failed.store (true);
    ready.signal();
}

void WallpaperRenderer::endThread()
{
    signalThreadShouldExit();
    notify();
    if (! waitForThreadToExit (limits.stopWaitMs))
    {
        // the engine object and the channel must outlive the thread: a late thread is waited for, never killed
        DBG ("the wallpaper's thread did not end in time");
        waitForThreadToExit (-1);
    }
}

bool WallpaperRenderer::launch (juce::Rectangle<int> physicalArea)
{
    if (! isThreadRunning())
    {
        target = physicalArea;
        failed.store (false);
        {
            const juce::ScopedLock lock (errorLock);
            errorText.clear();
        }
        ready.reset();
        engine->setActive (true);
        startThread (juce::Thread::Priority::low);
    }

    if (ready.wait (limits.readyWaitMs) && ! failed.load())
        return true;

    endThread();
    engine->setActive (false);
    const juce::ScopedLock lock (errorLock);
    if (errorText.isEmpty())
        errorText = "the wallpaper's window did not come in time";
    return false;
}

void WallpaperRenderer::stop()
{
    endThread();
    engine->setActive (false);
}

void WallpaperRenderer::postScene (float seconds)
{
    engine->setScene (sceneKey.toStdString(), crossfade (seconds));
}

void WallpaperRenderer::setScene (const juce::String& key)
{
    if (key == sceneKey)
        return;
    sceneKey = key;
    postScene (crossfadeSeconds);
}

void WallpaperRenderer::setFrameRate (int framesPerSecond)
{
    engine->setCapabilities (std::make_shared<const CapabilityProfile> (makeCapabilityProfile (framesPerSecond)));
}

void WallpaperRenderer::setColourOptions (float huePreserve, float vibrance, bool oled)
{
    engine->setHuePreserve (huePreserve);
    engine->setVibrance (vibrance);
    engine->setOled (oled);
}

void WallpaperRenderer::setParallax (bool on) { engine->setTiltEnabled (on); }
void WallpaperRenderer::setTilt (float x, float y) { engine->setDeviceTilt (x, y); }

void WallpaperRenderer::setMode (const WallpaperMode& mode)
{
    auto clamped = mode;
    clamped.frameRateCap = std::clamp (mode.frameRateCap, 1, 60);
    engine->setWallpaper (clamped);
}

void WallpaperRenderer::refreshRegistry()
{
    engine->setRegistry (currentSceneRegistry());
    if (sceneKey.isNotEmpty())
        postScene (registrySeconds);
}

void WallpaperRenderer::poll() { engine->poll(); }

void WallpaperRenderer::setPaused (bool pause)
{
    paused.store (pause);
    engine->setActive (! pause);
    notify();
}

bool WallpaperRenderer::sleepFor (double milliseconds)
{
    const double until = now() + milliseconds;
    for (;;)
    {
        platform::pumpMessages();
        if (threadShouldExit())
            return false;
        const double left = until - now();
        if (left <= 0.0)
            return true;
        wait (std::clamp ((int) left, 1, 15));
    }
}

void WallpaperRenderer::run()
{
    core::nameCurrentThread (getThreadName());

    auto layer = platform::liveWallpaperWindow (target);
    if (layer == nullptr)
    {
        fail (platform::lastWallpaperError());
        return;
    }

    juce::String contextError;
    auto context = platform::createOffscreenGl (contextError);
    if (context == nullptr)
    {
        platform::destroyWallpaperLayer (layer);
        fail (contextError);
        return;
    }

    std::string deviceError;
    auto device = render::createGlDevice (render::glLoader(), nullptr, deviceError);
    if (device == nullptr)
    {
        platform::destroyWallpaperLayer (layer);
        fail (juce::String (deviceError));
        context.reset();
        return;
    }

    ready.signal();
    engine->attach();

    // the frames are drawn into a target of the device's own (the context has no window) and read back from it
    std::uint32_t frameTarget = 0;
    int targetWidth = 0, targetHeight = 0;
    const int width = std::max (1, target.getWidth()), height = std::max (1, target.getHeight());

    double lastFrameMs = 0.0;
    double lastLayerCheckMs = now();
    while (! threadShouldExit())
    {
        const double begin = now();
        if (begin - lastLayerCheckMs > layerCheckMs)
        {
            lastLayerCheckMs = begin;
            if (layer == nullptr || ! platform::isWallpaperLayerValid (layer.get()))
            {
                platform::destroyWallpaperLayer (layer);
                layer = platform::liveWallpaperWindow (target);
            }
        }

        if (paused.load() || layer == nullptr)
        {
            lastFrameMs = 0.0;
            if (! sleepFor (pausedWaitMs))
                break;
            continue;
        }

        const float dt = lastFrameMs > 0.0 ? (float) std::clamp ((begin - lastFrameMs) / 1000.0, 0.0, 0.25)
                                           : 1.0f / 30.0f;
        lastFrameMs = begin;

        if (frameTarget == 0 || targetWidth != width || targetHeight != height)
        {
            if (frameTarget != 0)
                device->destroyTarget (frameTarget);
            frameTarget = 0;
            device->createTarget (frameTarget, width, height, render::TextureFormat::Rgba8, 0, 0);
            targetWidth = targetHeight = 0;
            device->targetSize (frameTarget, targetWidth, targetHeight);
        }

        FrameResult result;
        device->saveHostState (targetWidth, targetHeight);
        device->beginPass (frameTarget, nullptr);
        engine->renderFrame (result, *device, targetWidth, targetHeight, 1.0f, dt, begin / 1000.0);
        device->restoreHostState();

        // a frame that cannot be read back is skipped without counting
        if (frameTarget != 0 && targetWidth > 0 && targetHeight > 0)
        {
            rgba.resize ((size_t) targetWidth * (size_t) targetHeight * 4);
            if (device->readPixels (frameTarget, 0, 0, targetWidth, targetHeight, rgba.data()))
            {
                toLayerOrder (rgba, bgra);
                if (bgra.empty() || ! platform::presentWallpaperFrame (layer.get(), bgra.data(), targetWidth,
                                                                       targetHeight))
                    ++lost;
                else
                    ++shown;
            }
        }

        const int preferred = engine->preferredFrameRate();
        const int rate = preferred > 0 ? std::clamp (preferred, 1, 60) : 30;
        const double waitMs = std::max (1.0, 1000.0 / rate - (now() - begin));
        if (! sleepFor (waitMs))
            break;
    }

    platform::destroyWallpaperLayer (layer);
    if (frameTarget != 0)
        device->destroyTarget (frameTarget);
    engine->releaseGpu (*device);
    device.reset();
    engine->detach();
    context.reset();
}

//==============================================================================
WallpaperWindow::WallpaperWindow()
{
    mousePosition = [] {
        auto& desktop = juce::Desktop::getInstance();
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
        return platform::isAreaCovered (juce::Desktop::getInstance().getDisplays().logicalToPhysical (area));
    };
    isBatterySaverOn = [] { return platform::isBatterySaverOn(); };
    isOnBattery = [] { return platform::isOnBattery(); };
    modeValue = wallpaperMode (false, false);
}

WallpaperWindow::~WallpaperWindow()
{
    stopTimer();
    render.reset();
}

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
        modeValue = wallpaperMode (musicOn, isOnBattery && isOnBattery());
        render->setMode (modeValue);
        if (! render->launch (physical))
        {
            error = render->error();
            render.reset();
            return false;
        }
    }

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
    const bool hidden = ! userPaused && ! saver && isCovered && isCovered (displayArea);
    reason = userPaused ? pausedByUser : saver ? batterySaver : hidden ? covered : notPaused;

    if (render != nullptr)
        render->setPaused (reason != notPaused);
}

} // namespace tavelin
