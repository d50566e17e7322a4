#pragma once

#include "Source/UI/Scenes/FlashSoftener.h"
#include "Source/UI/Scenes/ProjectMLibrary.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_opengl/juce_opengl.h>

#include <atomic>
#include <functional>
#include <vector>

namespace tavelin
{

/** Shows MilkDrop presets through the loaded projectM 4 library: hands it the played audio as mono samples, lets
    it draw into the view's OpenGL context and blends each new picture into the shown one at the rate the flash
    softener allows. Plays the list in order from a random start, skips presets that fail, watches that frames
    arrive and reports the first failure once. The library must outlive the view. */
class MilkdropView : public juce::Component, public juce::OpenGLRenderer, public juce::Timer
{
public:
    static constexpr int ringSize = 32768;

    explicit MilkdropView (ProjectMLibrary& library);
    ~MilkdropView() override;

    /** Takes a new list and starts; callers stop the view first. */
    void setPresets (const juce::StringArray& presetPaths);
    void stop();
    /** Message thread: queues mono samples while running; what does not fit is dropped. */
    void pushAudio (const float* samples, int count);
    bool isRunning() const { return running.load(); }

    std::function<void (const juce::String&)> onFailure;
    std::function<void()> onDoubleClick;
    std::atomic<bool> nextPresetRequested { false };

    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    void newOpenGLContextCreated() override;
    void renderOpenGL() override;
    void openGLContextClosing() override;

    void timerCallback() override;

protected:
    /** Records a failure; the first one wins. Any thread. */
    void setError (const juce::String& text);
    void loadNextPreset (bool smooth);
    bool ensureFinalPassBuffers (int w, int h);
    bool createFinalPass (juce::String& error);
    void runFinalPass (int w, int h, double dt);

    juce::OpenGLContext& openGLContext() { return context; }
    int measureLevel() const { return level; }
    juce::Point<int> measureCells() const;
    /** Render thread: the size of the last frame's final pass. */
    juce::Point<int> finalPassSize() const { return { bufferWidth, bufferHeight }; }
    int framesRendered() const { return frames.load(); }
    int currentPresetIndex() const { return currentIndex; }

private:
    static void switchRequestedCallback (bool hardCut, void* user);
    static void switchFailedCallback (const char* file, const char* message, void* user);
    void deleteFinalPass();
    void emptyRing();
    juce::Colour backgroundColour() const { return juce::Colour (background.load()); }

    ProjectMLibrary& lib;
    juce::OpenGLContext context;
    std::atomic<bool> running { false };
    double startTime = 0.0;
    juce::CriticalSection lock;
    juce::StringArray presets;
    std::atomic<bool> switchRequested { false };
    std::atomic<bool> failed { false };
    std::atomic<bool> failureReported { false };
    std::atomic<int> frames { 0 };
    std::atomic<bool> renderBusy { false }; // the render thread is inside a context start or a frame
    bool softwareRasterizer = false; // render thread only
    std::atomic<int> width { 0 };
    std::atomic<int> height { 0 };
    std::atomic<juce::uint32> background;
    juce::String errorText;

    std::vector<float> ring;
    std::atomic<int> readIndex { 0 };
    std::atomic<int> writeIndex { 0 };

    projectm_handle instance = nullptr;
    bool loadFailed = false;
    int currentIndex = -1;
    std::vector<bool> failedPresets;

    juce::uint32 blendProgram = 0, outputProgram = 0, vertexArray = 0;
    juce::uint32 frameTexture = 0, frameBuffer = 0;
    juce::uint32 shownTextures[2] = { 0, 0 }, shownBuffers[2] = { 0, 0 };
    int currentShown = 0;
    int bufferWidth = 0, bufferHeight = 0;
    int level = 0;
    double lastFrameTime = 0.0;
    FlashSoftener softener;
    std::vector<float> readBack, luminances;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MilkdropView)
    JUCE_DECLARE_NON_COPYABLE (MilkdropView)
};

} // namespace tavelin
