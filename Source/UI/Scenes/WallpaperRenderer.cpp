/*
 * Draws one engine object offscreen on a thread of its own and hands the pictures it reads back to
 * a wallpaper layer. launch starts the thread and waits for ready, which run signals once layer,
 * context and device exist, or fail signals after storing an error text. From then on run checks
 * the layer, draws, reads back, presents and sleeps until it is told to exit. The setters act on
 * the engine object directly, while pausing also goes through an atomic flag that the loop reads.
 */
#include "WallpaperRenderer.h"

#include "VisualEngine.h"

#include "Source/Core/Runtime/Runtime.h"
#include "Source/Platform/OffscreenGl.h"
#include "Source/Platform/SystemHelpers.h"
#include "Source/Platform/WallpaperLayer.h"
#include "Visual/Engine/Render/Gl/GlDevice.h"

#include <algorithm>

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

/** RGBA rows to the layer's B, G, R, X order with the fourth byte 255. */
void toLayerOrder (const std::vector<std::uint8_t>& rgba, std::vector<std::uint8_t>& bgra)
{
    // A pixel 10, 20, 30, 40 becomes 30, 20, 10, 255. The loop bound leaves out an incomplete last
    // pixel.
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

// Sets up the engine object completely before any thread exists; the thread starts only in launch.
// Without a free channel the inputs stay at their defaults.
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
    WallpaperMode mode; // music off, cap 30, 0.15
    mode.on = 1;
    engine->setWallpaper (mode);
}

// The thread ends first because it draws with the engine object, and the channel goes last because
// the engine's inputs come from it.
WallpaperRenderer::~WallpaperRenderer()
{
    endThread();
    engine->setActive (false);
    engine.reset();
    if (channelIndex >= 0)
        host.hub.releaseChannel (channelIndex);
}

// The loop takes all its times from here, so a clock given in the limits replaces the system's for
// frame steps, layer checks and sleeps alike.
double WallpaperRenderer::now() const
{
    return limits.clock ? limits.clock() : juce::Time::getMillisecondCounterHiRes();
}

juce::String WallpaperRenderer::error() const
{
    const juce::ScopedLock lock (errorLock);
    return errorText;
}

// The text is stored before the flag, and the flag before the signal, so launch finds both when it
// wakes.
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
    // The exit request comes before the wake-up, so a thread woken from sleepFor already sees it.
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
        // The thread reads the area, so it is set before the start. The flag, the text and the
        // event are cleared too, or the outcome of an earlier run could be taken for this one.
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

    // Reached on a failure and on a timeout alike. The thread is ended before the text is looked
    // at, so a reason it stored late is kept and the general text fills in only when there is
    // none.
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
    // Setting the same key again does nothing, so a running crossfade is not started over.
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

void WallpaperRenderer::setParallax (bool on)
{
    engine->setTiltEnabled (on);
}
void WallpaperRenderer::setTilt (float x, float y)
{
    engine->setDeviceTilt (x, y);
}

void WallpaperRenderer::setMode (const WallpaperMode& mode)
{
    auto clamped = mode;
    clamped.frameRateCap = std::clamp (mode.frameRateCap, 1, 60);
    engine->setWallpaper (clamped);
}

// Posts the current scene again directly, since setScene would ignore the unchanged key. The
// shorter crossfade leads over to the scene as the new registry has it.
void WallpaperRenderer::refreshRegistry()
{
    engine->setRegistry (currentSceneRegistry());
    if (sceneKey.isNotEmpty())
        postScene (registrySeconds);
}

void WallpaperRenderer::poll()
{
    engine->poll();
}

void WallpaperRenderer::setPaused (bool pause)
{
    // The loop reads the flag at its top, so a frame already under way is still finished.
    paused.store (pause);
    engine->setActive (! pause);
    notify();
}

// Sleeps in slices of 1 to 15 ms and pumps the window messages between them, so the layer's window
// keeps being served. A sleep of 40 ms is about 15, 15 and 10. Returns false when the thread
// should exit, and the callers then leave their loop.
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

// The layer, the context and the device are made, used and destroyed on this one thread. Each
// early return destroys what was made so far and reports through fail, so launch need not wait for
// its time limit.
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

    // Signalled before the first frame: a successful launch means that layer and device exist, not
    // that a picture has been shown.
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
        // A layer that has become invalid is replaced. If that fails it stays null, the loop idles
        // in the branch below, and a later check tries again.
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
            // Forgets the last frame, so the first one after a pause counts as 1/30 s and not as
            // the length of the pause.
            lastFrameMs = 0.0;
            if (! sleepFor (pausedWaitMs))
                break;
            continue;
        }

        // A stall of 2 s still moves the scene by only 0.25 s.
        const float dt =
            lastFrameMs > 0.0 ? (float) std::clamp ((begin - lastFrameMs) / 1000.0, 0.0, 0.25) : 1.0f / 30.0f;
        lastFrameMs = begin;

        if (frameTarget == 0 || targetWidth != width || targetHeight != height)
        {
            if (frameTarget != 0)
                device->destroyTarget (frameTarget);
            frameTarget = 0;
            device->createTarget (frameTarget, width, height, render::TextureFormat::Rgba8, 0, 0);
            // Zeroed before the device is asked, so a size it does not fill in stays 0 and the
            // read-back below is skipped.
            targetWidth = targetHeight = 0;
            device->targetSize (frameTarget, targetWidth, targetHeight);
        }

        FrameResult result;
        // Saving and restoring enclose the whole pass, so the state the engine changes while
        // drawing does not carry over into the next turn.
        device->saveHostState (targetWidth, targetHeight);
        device->beginPass (frameTarget, nullptr);
        engine->renderFrame (result, *device, targetWidth, targetHeight, 1.0f, dt, begin / 1000.0);
        device->restoreHostState();

        // a frame that cannot be read back is skipped without counting
        if (frameTarget != 0 && targetWidth > 0 && targetHeight > 0)
        {
            // Four bytes per pixel: 1920 by 1080 needs 8294400. The factors are widened before
            // multiplying, so a large area does not overflow an int.
            rgba.resize ((size_t) targetWidth * (size_t) targetHeight * 4);
            if (device->readPixels (frameTarget, 0, 0, targetWidth, targetHeight, rgba.data()))
            {
                toLayerOrder (rgba, bgra);
                // Only frames that were read back are counted: as lost when the layer does not
                // take them, otherwise as shown.
                if (bgra.empty()
                    || ! platform::presentWallpaperFrame (layer.get(), bgra.data(), targetWidth, targetHeight))
                    ++lost;
                else
                    ++shown;
            }
        }

        const int preferred = engine->preferredFrameRate();
        const int rate = preferred > 0 ? std::clamp (preferred, 1, 60) : 30;
        // The work already done is taken off the frame's time: at 30 frames per second, 12 ms of
        // drawing leave about 21.3 ms. A late frame still waits 1 ms, so messages are pumped and
        // an exit request is seen.
        const double waitMs = std::max (1.0, 1000.0 / rate - (now() - begin));
        if (! sleepFor (waitMs))
            break;
    }

    // The target and the engine's GPU resources go while the device lives, the device goes while
    // the context lives, and the context goes last.
    platform::destroyWallpaperLayer (layer);
    if (frameTarget != 0)
        device->destroyTarget (frameTarget);
    engine->releaseGpu (*device);
    device.reset();
    engine->detach();
    context.reset();
}

} // namespace tavelin
