#pragma once

#include "Source/UI/Scenes/JuceCpuCanvas.h"
#include "Visual/Engine/Render/Gl/GlLoader.h"
#include "Visual/Engine/Render/RenderDevice.h"
#include "Visual/Engine/Surface/VisualSurface.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_opengl/juce_opengl.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vek::visual::v1
{
class FeatureHub;

/** Whether an OpenGL renderer (by its vendor, renderer and version texts) rasterizes on the processor, and so
    draws a frame's pixels only when the frame is flushed: at the latest inside the buffer swap. */
bool drawsInsideSwap (const std::string& description);

/** Shows one engine object in a window: on the GPU through the framework's OpenGL context, on the processor
    when the device cannot be made or delivers no frame, or not at all while the picture is off.

    The message thread makes, destroys and commands the view; the framework's render thread runs the three
    renderer callbacks. They share only the last GPU frame time and the fallback flag. A fallback holds until
    the picture is switched off and on again.
*/
class VisualView : public juce::Component, public juce::OpenGLRenderer, public juce::Timer
{
public:
    /** Claims one of the hub's channels (none free, or no hub: no audio); without a registry it shows the
        built-in scenes from a private registry. */
    VisualView (FeatureHub* hub, std::shared_ptr<const RegistrySnapshot> registry, const SurfaceOptions& options);
    ~VisualView() override;

    /** The owned engine object: scene, palette, captions and profile are set on it directly. */
    VisualSurface& surface() noexcept { return *engine; }

    /** Switching on also clears a fallback, so that the GPU is tried again. */
    void setPictureOn (bool on);
    bool isPictureOn() const noexcept { return pictureOn; }

    void setQualityMode (int mode);
    int qualityMode() const noexcept { return quality; }

    /** Applies the drawing state that follows from the picture switch and the fallback flag. */
    void updateRendering();

    /** Glass lets the components inside the view paint over the picture. The context takes it when it attaches,
        so an attached context is attached again, with a fresh frame watch. */
    void setGlass (bool glass);
    bool isGlass() const noexcept { return glassOn; }

    /** The last GPU frame ran through the post chain to a finished picture. */
    bool hasFinishedFrame() const noexcept { return finishedFrame.load(); }

    /** The entry point lookup the next device is made with; the default finds GLX's entry points. Call before
        the context is attached. */
    void setGlLoader (render::GlProc loader, void* userData);

    std::function<void()> onDoubleClick;

    int channel() const noexcept { return channelIndex; }
    int timerRate() const noexcept { return rate; }
    bool isGlAttached() const noexcept { return glAttached; }
    bool isProcessorDrawing() const noexcept { return processorActive; }
    bool isFallbackRequested() const noexcept { return fallbackRequested.load(); }
    const JuceCpuCanvas& cpuCanvas() const noexcept { return canvas; }
    /** When the render thread last drew a GPU frame, in ms of the high-resolution counter; 0 for none yet. */
    double lastGpuFrameTime() const noexcept { return lastGpuFrameMs.load(); }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;
    void mouseDoubleClick (const juce::MouseEvent& event) override;
    void timerCallback() override;

    void newOpenGLContextCreated() override;
    void renderOpenGL() override;
    void openGLContextClosing() override;

protected:
    /** The engine object's preferred frame rate; the timer follows it, limited to 1..240 Hz. */
    virtual int wantedFrameRate() const { return engine->preferredFrameRate(); }

private:
    static double nowMs() noexcept;
    void restartTimer (int hz);
    void detachGl();
    void stopProcessorPath();
    void showingChanged();

    FeatureHub* hub = nullptr;
    int channelIndex = -1;
    std::optional<VisualSurface> engine;
    juce::OpenGLContext context;
    std::unique_ptr<render::RenderDevice> device; // render thread only
    bool softwareRasterizer = false; // render thread only
    JuceCpuCanvas canvas;

    bool pictureOn = true;
    bool glassOn = false;
    std::atomic<bool> finishedFrame { false };
    std::atomic<bool> fallbackRequested { false };
    bool glAttached = false;
    bool processorActive = false;
    int quality = 2;
    int rate = 0;

    std::atomic<double> lastGpuFrameMs { 0.0 };
    double lastFrameSeenMs = 0.0;
    double glAttachedAtMs = 0.0;
    double shownAtMs = 0.0;
    double lastCpuPaintMs = 0.0;

    std::atomic<int> pixelWidth { 0 }, pixelHeight { 0 }; // component size for the render thread
    std::atomic<render::GlProc> loader { nullptr };
    std::atomic<void*> loaderData { nullptr };

    JUCE_DECLARE_NON_COPYABLE (VisualView)
};

} // namespace vek::visual::v1
