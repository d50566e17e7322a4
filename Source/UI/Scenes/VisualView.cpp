/*
 * Drives one engine object along one of two drawing paths and moves between them. On the message
 * thread updateRendering attaches either the OpenGL context or the processor path, while a timer
 * polls the engine, asks for repaints and watches for missing GPU frames. The render thread makes
 * the device and draws; it cannot switch paths itself but raises fallbackRequested, which the next
 * timer tick carries out. On destruction the timer and both paths stop before the engine object
 * and its hub channel go.
 */
#include "VisualView.h"

#include "Visual/Contract/ColourSpace.h"
#include "Visual/Contract/Palette.h"
#include "Visual/Contract/SceneRegistry.h"
#include "Visual/Engine/Analysis/FeatureHub.h"
#include "Visual/Engine/Render/Gl/GlDevice.h"
#include "Visual/Scenes/BuiltInScenes.h"

#include <algorithm>
#include <cmath>

namespace vek::visual::v1
{
namespace
{
constexpr double watchdogMs = 3000.0;
constexpr int processorWidthLimit = 640;

std::shared_ptr<const RegistrySnapshot> builtInSnapshot()
{
    SceneRegistry registry;
    registerBuiltInScenes (registry);
    return registry.snapshot();
}

// The palette holds linear values, so each channel is converted to sRGB and clamped before
// scaling: a converted 0.5 gives 127.5, rounded to 128.
juce::Colour pictureOffColour()
{
    const auto deep = Palette::standard().deep;
    auto byte = [] (float linear) { return (juce::uint8) std::lround (std::clamp (linearToSrgb (linear), 0.0f, 1.0f) * 255.0f); };
    return juce::Colour (byte (deep.r), byte (deep.g), byte (deep.b));
}
} // namespace

VisualView::VisualView (FeatureHub* featureHub, std::shared_ptr<const RegistrySnapshot> registry,
                        const SurfaceOptions& options)
    : hub (featureHub)
{
    FeatureInputs inputs;
    if (hub != nullptr)
    {
        // A negative index means no channel was claimed: the inputs stay at their defaults and the
        // destructor releases nothing.
        channelIndex = hub->claimChannel (FeatureHub::channelCount);
        if (channelIndex >= 0)
            inputs = hub->inputsFor (channelIndex);
    }

    if (registry == nullptr)
        registry = builtInSnapshot();

    engine.emplace (VisualSurface::create (std::move (registry), inputs, options));
    loader = render::glLoader();

    setOpaque (true);
    // The context takes its renderer and version when it attaches, so these calls come before
    // updateRendering, which attaches it.
    context.setRenderer (this);
    // the framework cannot ask for 3.3; the device checks the version it gets
    context.setOpenGLVersionRequired (juce::OpenGLContext::openGL3_2);
    context.setComponentPaintingEnabled (false);
    // Frames come only on request: the timer triggers each one, so its rate sets the drawing rate.
    context.setContinuousRepainting (false);
    updateRendering();
}

// Detaching waits until the render thread has run openGLContextClosing, so nothing draws with the
// engine once it is reset. The channel is released last, because the engine's inputs come from it.
VisualView::~VisualView()
{
    stopTimer();
    rate = 0;
    detachGl();
    stopProcessorPath();
    engine->setActive (false);
    engine.reset();
    if (hub != nullptr && channelIndex >= 0)
        hub->releaseChannel (channelIndex);
}

void VisualView::detachGl()
{
    if (glAttached)
    {
        context.detach();
        glAttached = false;
    }
}

void VisualView::stopProcessorPath()
{
    if (processorActive)
    {
        // Pairs with the attach in updateRendering. On the GPU path the context callbacks do both,
        // on the render thread.
        engine->detach();
        processorActive = false;
    }
}

double VisualView::nowMs() noexcept
{
    return juce::Time::getMillisecondCounterHiRes();
}

void VisualView::setPictureOn (bool on)
{
    pictureOn = on;
    // Cleared before updateRendering, which reads the flag to choose the path.
    if (on)
        fallbackRequested = false;
    updateRendering();
    engine->setActive (isShowing() && pictureOn);
}

void VisualView::setQualityMode (int mode)
{
    quality = mode;
    engine->setQualityMode (mode);
}

void VisualView::setGlass (bool glass)
{
    if (glass == glassOn)
        return;
    glassOn = glass;
    if (glAttached)
    {
        detachGl();
        context.setComponentPaintingEnabled (glassOn);
        lastFrameSeenMs = 0.0;
        glAttachedAtMs = nowMs();
        context.attachTo (*this);
        glAttached = true;
    }
    else
        context.setComponentPaintingEnabled (glassOn);
}

void VisualView::setGlLoader (render::GlProc newLoader, void* userData)
{
    loaderData = userData;
    loader = newLoader;
}

// Needs hz of at least 1, because it divides by it. Whole milliseconds round down: 60 Hz gives 16
// ms and 144 Hz gives 6 ms. The requested rate is stored, not the rounded one, so timerCallback
// does not restart the timer on every tick.
void VisualView::restartTimer (int hz)
{
    rate = hz;
    startTimer (1000 / hz);
}

// May be called at any time on the message thread: what already runs is left running. Each branch
// ends the other path before starting its own, so the engine is not drawn from two threads at
// once.
void VisualView::updateRendering()
{
    if (! pictureOn)
    {
        detachGl();
        stopProcessorPath();
        engine->setRenderMode (renderHidden);
        stopTimer();
        rate = 0;
        repaint();
        return;
    }

    if (fallbackRequested)
    {
        detachGl();
        // a surface that moved itself to the processor keeps the failure it reported as its status
        if (engine->renderMode() != renderProcessor)
            engine->setRenderMode (renderProcessor);
        if (! processorActive)
        {
            engine->attach();
            processorActive = true;
            // Starts the clock of the processor path, so the first paint does not count the time
            // before the switch.
            lastCpuPaintMs = nowMs();
        }
    }
    else
    {
        stopProcessorPath();
        engine->setRenderMode (renderGpu);
        if (! glAttached)
        {
            lastFrameSeenMs = 0.0;
            glAttachedAtMs = nowMs();
            context.attachTo (*this);
            glAttached = true;
        }
    }

    // A rate of 0 means the timer is stopped. It starts at about 30 Hz, and the first ticks move
    // it to the rate the engine wants.
    if (rate == 0)
    {
        startTimer (33);
        rate = 30;
    }
}

void VisualView::timerCallback()
{
    engine->poll();
    if (! pictureOn)
        return;

    if (glAttached)
    {
        // The render thread's time falls back to 0 when the context closes; a 0 is ignored here so
        // that the last frame seen is kept.
        if (const double last = lastGpuFrameMs.load(); last > 0.0)
            lastFrameSeenMs = last;

        if (isShowing())
        {
            // The wait counts from the later of attaching and showing, since a hidden view is
            // asked for no frames. Attached at 1000 ms and shown at 5000 ms, it falls back on the
            // first tick after 8000 ms if no frame came; one frame at 5100 ms ends the watch until
            // the view is shown or attached again.
            const double start = std::max (glAttachedAtMs, shownAtMs);
            if (start > lastFrameSeenMs && nowMs() - start > watchdogMs)
            {
                engine->reportFailure (statusNoFrames, "no GPU frame within 3 s");
                fallbackRequested = true;
            }
        }
        if (fallbackRequested)
        {
            updateRendering();
            return;
        }
        if (isShowing())
            context.triggerRepaint();
    }
    else if (processorActive && isShowing())
        repaint();

    // The lower limit also protects the division in restartTimer.
    const int wanted = std::clamp (wantedFrameRate(), 1, 240);
    if (wanted != rate)
        restartTimer (wanted);
}

// Runs on the render thread with the new context current. On failure it only reports and raises
// the flag, because detaching the context is the message thread's work.
void VisualView::newOpenGLContextCreated()
{
    device.reset();
    std::string error;
    device = render::createGlDevice (loader.load(), loaderData.load(), error);
    softwareRasterizer = device != nullptr && drawsInsideSwap (device->caps().description);
    if (device != nullptr)
        engine->attach();
    else
    {
        engine->reportFailure (statusNoDevice, error);
        fallbackRequested = true;
    }
}

// Looks for the names of known software renderers anywhere in the text; upper and lower case must
// match.
bool drawsInsideSwap (const std::string& description)
{
    for (const char* name : { "llvmpipe", "softpipe", "swrast", "Software Rasterizer" })
        if (description.find (name) != std::string::npos)
            return true;
    return false;
}

void VisualView::renderOpenGL()
{
    if (device == nullptr)
        return;

    const double now = nowMs();
    // Reads the previous time and stores the new one in a single step, which also tells the
    // watchdog that a frame came. The first frame after attaching has no predecessor and counts as
    // 1/60 s.
    const double previous = lastGpuFrameMs.exchange (now);
    const float dt = previous > 0.0 ? (float) ((now - previous) / 1000.0) : 1.0f / 60.0f;
    const double scale = context.getRenderingScale();
    // Component size times display scale gives real pixels: 801 at 1.25 is 1001.25, so 1001.
    // Before the first layout the size is 0 and becomes 1.
    const int w = std::max (1, (int) std::lround (pixelWidth.load() * scale));
    const int h = std::max (1, (int) std::lround (pixelHeight.load() * scale));

    FrameResult result;
    engine->renderFrame (result, *device, w, h, (float) scale, dt, now / 1000.0);
    // the framework swaps holding the display lock, which the message thread needs for its windows: a software
    // rasterizer would draw the whole frame inside that swap, so it draws it here
    if (softwareRasterizer)
        device->finish();
    finishedFrame = result.drawn != 0;
    // The engine can leave the GPU mode by itself while drawing; the flag makes the view follow.
    if (engine->renderMode() != renderGpu)
        fallbackRequested = true;
}

// The GPU resources are released while the context and the device still exist. Without a device
// the engine was not attached here, so there is nothing to detach.
void VisualView::openGLContextClosing()
{
    if (device != nullptr)
    {
        engine->releaseGpu (*device);
        device.reset();
        engine->detach();
    }
    lastGpuFrameMs = 0.0;
    finishedFrame = false;
}

void VisualView::paint (juce::Graphics& g)
{
    if (! pictureOn)
    {
        g.fillAll (pictureOffColour());
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 89));
        g.drawText (juce::translate ("Picture off"), getLocalBounds(), juce::Justification::centred, false);
        return;
    }
    if (! processorActive)
        return; // the OpenGL context covers the component

    const double now = nowMs();
    // A long gap between paints advances the scene by 0.25 s at most, so it does not jump.
    const float dt = (float) std::clamp ((now - lastCpuPaintMs) / 1000.0, 0.0, 0.25);
    lastCpuPaintMs = now;
    // Limits the width drawn on the processor and keeps the proportions: 1280 by 720 gives a share
    // of 0.5 and a canvas of 640 by 360, stretched over the view afterwards. A view 400 wide is
    // drawn at full size.
    const double share = std::min (1.0, (double) processorWidthLimit / std::max (getWidth(), 1));
    canvas.begin ((int) std::lround (getWidth() * share), (int) std::lround (getHeight() * share));
    FrameResult result;
    engine->drawCpu (result, canvas, dt, now / 1000.0);
    g.setImageResamplingQuality (juce::Graphics::mediumResamplingQuality);
    g.drawImage (canvas.image(), getLocalBounds().toFloat());
}

void VisualView::resized()
{
    pixelWidth = getWidth();
    pixelHeight = getHeight();
}

void VisualView::showingChanged()
{
    const bool showing = isShowing();
    engine->setActive (showing && pictureOn);
    // Each time the view is found showing, the frame watch starts over, as no frames were
    // requested while it was hidden.
    if (showing)
        shownAtMs = nowMs();
}

void VisualView::visibilityChanged()
{
    showingChanged();
}

void VisualView::parentHierarchyChanged()
{
    showingChanged();
}

void VisualView::mouseDoubleClick (const juce::MouseEvent&)
{
    if (onDoubleClick)
        onDoubleClick();
}

} // namespace vek::visual::v1
