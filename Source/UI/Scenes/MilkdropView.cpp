/*
 * Draws projectM's picture in an OpenGL context and passes each frame through a limiter before it
 * is shown. The message thread owns start, stop and a 16 ms timer that requests frames and reports
 * failures; the render thread owns the projectM instance and the GL objects; pushAudio hands over
 * sound through a ring buffer with one writer and one reader. A frame loads a wanted preset, feeds
 * the new samples, lets projectM draw into the back buffer, then measures, blends and rewrites
 * that picture in runFinalPass. Errors from either thread go through setError, and the timer
 * callback turns the first into one onFailure call.
 */
#include "Source/UI/Scenes/MilkdropView.h"

#include "Source/UI/Scenes/GlStateSnapshot.h"
#include "Source/UI/Scenes/VisualView.h"
#include "Source/UI/Theme/Theme.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>

namespace tavelin
{
using namespace juce::gl;

namespace
{
// sRGB value to linear light, with the same two-part curve as decode() in blendStage, so that the
// measured luminance and the blended colours agree. For example 0.5 gives about 0.214.
float decodeSrgb (float c)
{
    return c <= 0.04045f ? c / 12.92f : std::pow ((c + 0.055f) / 1.055f, 2.4f);
}

// Turns NaN and infinity into 0 before the range clamp, since std::clamp would let a NaN through
// and it would end up in the luminances.
float cleanChannel (float c)
{
    return std::isfinite (c) ? std::clamp (c, 0.0f, 1.0f) : 0.0f;
}

// One triangle with corners (-1,-1), (3,-1) and (-1,3) covers the whole clip square. The corners
// come from gl_VertexID, so no vertex buffer is needed.
const char* const vertexStage = R"(#version 330 core
out vec2 uv;
void main()
{
    vec2 corner = vec2 (gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
    uv = corner * 0.5 + 0.5;
    gl_Position = vec4 (corner, 0.0, 1.0);
}
)";

// Mixes in linear light: the shown picture is already stored linear, so only the new frame is
// decoded. An amount of 0 keeps the shown picture, 1 takes the frame as it is; with 0.25, linear
// 0.2 and 0.6 give 0.3.
const char* const blendStage = R"(#version 330 core
uniform sampler2D shownTex;
uniform sampler2D frameTex;
uniform float amount;
out vec4 colour;
vec3 decode (vec3 c)
{
    c = clamp (c, 0.0, 1.0);
    return mix (pow ((c + 0.055) / 1.055, vec3 (2.4)), c / 12.92, lessThanEqual (c, vec3 (0.04045)));
}
void main()
{
    ivec2 p = ivec2 (gl_FragCoord.xy);
    vec3 shown = texelFetch (shownTex, p, 0).rgb;
    vec3 frame = decode (texelFetch (frameTex, p, 0).rgb);
    colour = vec4 (mix (shown, frame, amount), 1.0);
}
)";

// Encodes the linear picture to sRGB for the window. Negative values are cut first because pow is
// undefined for them.
const char* const outputStage = R"(#version 330 core
uniform sampler2D shownTex;
out vec4 colour;
void main()
{
    vec3 c = max (texelFetch (shownTex, ivec2 (gl_FragCoord.xy), 0).rgb, vec3 (0.0));
    vec3 encoded = mix (1.055 * pow (c, vec3 (1.0 / 2.4)) - 0.055, 12.92 * c, lessThan (c, vec3 (0.0031308)));
    colour = vec4 (encoded, 1.0);
}
)";

// Builds a program from vertexStage and the given fragment stage. Returns 0 on failure, with the
// driver's log appended to error and nothing left allocated. Needs a current GL context.
GLuint compileProgram (const char* fragment, juce::String& error)
{
    auto stage = [&error] (GLenum type, const char* text) -> GLuint {
        const GLuint s = glCreateShader (type);
        glShaderSource (s, 1, &text, nullptr);
        glCompileShader (s);
        GLint ok = 0;
        glGetShaderiv (s, GL_COMPILE_STATUS, &ok);
        if (ok == 0)
        {
            char log[1024] = {};
            glGetShaderInfoLog (s, sizeof (log) - 1, nullptr, log);
            error << log;
            glDeleteShader (s);
            return 0;
        }
        return s;
    };
    const GLuint v = stage (GL_VERTEX_SHADER, vertexStage);
    const GLuint f = stage (GL_FRAGMENT_SHADER, fragment);
    if (v == 0 || f == 0)
    {
        // One stage may have compiled although the other did not, so each is released on its own.
        if (v != 0)
            glDeleteShader (v);
        if (f != 0)
            glDeleteShader (f);
        return 0;
    }
    const GLuint p = glCreateProgram();
    glAttachShader (p, v);
    glAttachShader (p, f);
    glLinkProgram (p);
    // The shaders are still attached, so GL only marks them here and frees them together with the
    // program.
    glDeleteShader (v);
    glDeleteShader (f);
    GLint ok = 0;
    glGetProgramiv (p, GL_LINK_STATUS, &ok);
    if (ok == 0)
    {
        char log[1024] = {};
        glGetProgramInfoLog (p, sizeof (log) - 1, nullptr, log);
        error << log;
        glDeleteProgram (p);
        return 0;
    }
    return p;
}

// projectM's GLEW, when it brought one into the process; the program never loads GLEW itself
bool startGlewIfLoaded()
{
    // The first library found in the process decides the result; when none is there, nothing needs
    // initialising and the answer is true.
    for (const char* name : { "libGLEW.so.2.2", "libGLEW.so.2.1", "libGLEW.so" })
    {
        // NOLOAD yields a handle only if the library is already in the process.
        void* glew = dlopen (name, RTLD_NOW | RTLD_NOLOAD);
        if (glew == nullptr)
            continue;
        using GlewInit = unsigned int (*)();
        auto init = reinterpret_cast<GlewInit> (dlsym (glew, "glewInit"));
        auto* experimental = static_cast<unsigned char*> (dlsym (glew, "glewExperimental"));
        bool ok = init != nullptr;
        if (ok)
        {
            // glewInit reads this flag, so it has to be set before the call.
            if (experimental != nullptr)
                *experimental = 1;
            // glewInit returns 0 on success.
            ok = init() == 0;
        }
        dlclose (glew); // drops only the reference NOLOAD added
        return ok;
    }
    return true;
}

/** Marks the render thread's work on the view while one call lasts. */
struct BusyMark
{
    explicit BusyMark (std::atomic<bool>& f) : flag (f) { flag = true; }
    // Runs on every return path, including the early ones in the render methods, so the 3 s watch
    // in timerCallback can't stay suspended.
    ~BusyMark() { flag = false; }
    std::atomic<bool>& flag;
};
} // namespace

MilkdropView::MilkdropView (ProjectMLibrary& library)
    : lib (library), background (shownBackground().getARGB()), ring (static_cast<size_t> (ringSize), 0.0f)
{
    setOpaque (true);
    // The renderer has to be set before the context is attached, which happens in setPresets.
    context.setRenderer (this);
    // the framework cannot ask for 3.3; the version check at context start holds the line
    context.setOpenGLVersionRequired (juce::OpenGLContext::openGL3_2);
    // Only renderOpenGL draws into the context, and only when triggerRepaint asks for it from the
    // timer.
    context.setComponentPaintingEnabled (false);
    context.setContinuousRepainting (false);
}

// Detaching ends the render thread's work and runs openGLContextClosing, so it must happen while
// the members those methods use still exist.
MilkdropView::~MilkdropView()
{
    stopTimer();
    running = false;
    context.detach();
    emptyRing();
}

// Starts the view with a new list, also after stop() or a failure. The failure flags and the frame
// count are cleared before anything can fail or draw, so that an earlier run neither blocks the
// new one nor switches off its 3 s watch.
void MilkdropView::setPresets (const juce::StringArray& presetPaths)
{
    {
        const juce::ScopedLock sl (lock);
        presets = presetPaths;
    }
    failed = false;
    failureReported = false;
    frames = 0;
    nextPresetRequested = false;
    switchRequested = false;
    background = shownBackground().getARGB();

    if (! lib.isLoaded())
    {
        setError ("projectM is not loaded");
        return;
    }
    running = true;
    startTime = juce::Time::getMillisecondCounterHiRes();
    if (! context.isAttached())
        context.attachTo (*this);
    // About 60 requests a second, the only source of repaints while the view runs.
    startTimer (16);
}

// Clears running first, so that pushAudio turns new samples away, then ends the render thread's
// use of the ring before the indices are reset.
void MilkdropView::stop()
{
    stopTimer();
    running = false;
    context.detach();
    emptyRing();
}

// Equal indices mean empty; the samples themselves stay. Its callers detach the context first, so
// the reader is not in the middle of a block.
void MilkdropView::emptyRing()
{
    readIndex = 0;
    writeIndex = 0;
}

// Copies without lock or wait and drops what does not fit, from the end of the block. Only one
// thread may call it at a time, because it alone moves writeIndex.
void MilkdropView::pushAudio (const float* samples, int count)
{
    if (! running || samples == nullptr || count <= 0)
        return;
    const int w = writeIndex.load (std::memory_order_relaxed);
    const int r = readIndex.load (std::memory_order_acquire);
    // One slot stays unused so that a full ring differs from an empty one. In a ring of 8 with r =
    // 2 and w = 6 this gives 3: slots 6, 7 and 0, while slot 1 stays free.
    const int free = (r - w - 1 + ringSize) % ringSize;
    const int n = std::min (free, count);
    // The part up to the end of the array; the rest continues at the start. In the same example 2
    // samples go to slots 6 and 7 and the third to slot 0.
    const int first = std::min (n, ringSize - w);
    std::copy (samples, samples + first, ring.begin() + w);
    std::copy (samples + first, samples + n, ring.begin());
    // Release order makes the samples visible to the render thread no later than the index that
    // announces them.
    writeIndex.store ((w + n) % ringSize, std::memory_order_release);
}

void MilkdropView::mouseDoubleClick (const juce::MouseEvent&)
{
    if (onDoubleClick)
        onDoubleClick();
}

void MilkdropView::paint (juce::Graphics& g)
{
    g.fillAll (shownBackground());
}

void MilkdropView::resized()
{
    // Kept in logical pixels for the render thread, which multiplies them by the rendering scale
    // and so never asks the component itself.
    width = getWidth();
    height = getHeight();
}

// Callable from the message thread and the render thread. Only the first text is kept until it is
// reported, as later errors are often consequences of it.
void MilkdropView::setError (const juce::String& text)
{
    {
        const juce::ScopedLock sl (lock);
        if (errorText.isEmpty() && ! failed.load())
            errorText = text;
        failed = true;
    }
    // On the message thread the report starts at once, since the timer may not be running, as when
    // projectM is not loaded. From the render thread the next timer tick picks it up. The lock is
    // released by then, as timerCallback takes it again.
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr
        && juce::MessageManager::getInstance()->isThisTheMessageThread())
        timerCallback();
}

void MilkdropView::timerCallback()
{
    // failureReported lets one failure through per setPresets call, even if further ticks arrive
    // before the posted message runs.
    if (failed && ! failureReported)
    {
        failureReported = true;
        juce::String text;
        {
            const juce::ScopedLock sl (lock);
            text = errorText;
            errorText.clear();
        }
        juce::WeakReference<MilkdropView> weak (this);
        // Posted, so that detaching and onFailure run after setPresets or the timer callback has
        // returned. The weak reference covers a view deleted in the meantime, and nothing touches
        // the view after onFailure, which may delete it.
        juce::MessageManager::callAsync ([weak, text] {
            if (auto* view = weak.get())
            {
                view->stopTimer();
                view->running = false;
                view->context.detach();
                view->emptyRing();
                if (view->onFailure)
                    view->onFailure (text);
            }
        });
        return;
    }
    if (! running)
        return;
    background = shownBackground().getARGB();
    if (! failed)
    {
        const double now = juce::Time::getMillisecondCounterHiRes();
        // a render thread still at work (projectM starting, its first preset, a first frame on a loaded machine)
        // is no missing frame: the 3 s count from when it last had nothing to do
        if (! isShowing() || frames.load() > 0 || renderBusy.load())
            startTime = now;
        else if (now - startTime > 3000.0)
        {
            setError ("no OpenGL frame within 3 s");
            return;
        }
    }
    context.triggerRepaint();
}

// projectM calls this to ask for another preset. It only sets a flag; the load follows at the
// start of a later renderOpenGL.
void MilkdropView::switchRequestedCallback (bool, void* user)
{
    static_cast<MilkdropView*> (user)->switchRequested = true;
}

// Answers the load in progress: loadNextPreset clears loadFailed before the call and reads it
// straight after, so it counts on the failure being reported before the load returns.
void MilkdropView::switchFailedCallback (const char*, const char*, void* user)
{
    static_cast<MilkdropView*> (user)->loadFailed = true;
}

// Builds everything that belongs to the context: shaders, projectM instance and first preset.
// After an early return the instance stays null and renderOpenGL only paints the background.
void MilkdropView::newOpenGLContextCreated()
{
    const BusyMark busy (renderBusy);
    GLint major = 0, minor = 0;
    glGetIntegerv (GL_MAJOR_VERSION, &major);
    glGetIntegerv (GL_MINOR_VERSION, &minor);
    const auto text = [] (GLenum name) {
        const auto* t = reinterpret_cast<const char*> (glGetString (name));
        // glGetString may return null, which std::string must not be given.
        return std::string (t != nullptr ? t : "");
    };
    softwareRasterizer = vek::visual::v1::drawsInsideSwap (text (GL_VENDOR) + " / " + text (GL_RENDERER));
    // 3.2 gives 32 and is refused, 3.3 gives 33 and passes.
    if (major * 10 + minor <= 32)
    {
        setError ("OpenGL " + juce::String (major) + "." + juce::String (minor) + " (3.3 is needed)");
        return;
    }
    if (! startGlewIfLoaded())
    {
        setError ("GLEW could not initialise OpenGL for projectM");
        return;
    }
    juce::String shaderError;
    if (! createFinalPass (shaderError))
    {
        setError ("final pass shader: " + shaderError);
        return;
    }
    instance = lib.projectm_create();
    if (instance == nullptr)
    {
        setError ("projectM could not start in this OpenGL context");
        return;
    }
    lib.projectm_set_fps (instance, 60);
    lib.projectm_set_mesh_size (instance, 48, 36);
    // A preset runs for 45 s and fades over 4 s. Hard cuts are off, so loud beats do not force a
    // switch.
    lib.projectm_set_preset_duration (instance, 45.0);
    lib.projectm_set_soft_cut_duration (instance, 4.0);
    lib.projectm_set_hard_cut_enabled (instance, false);
    lib.projectm_set_preset_locked (instance, false);
    lib.projectm_set_beat_sensitivity (instance, 1.0f);
    lib.projectm_set_preset_switch_requested_event_callback (instance, &switchRequestedCallback, this);
    lib.projectm_set_preset_switch_failed_event_callback (instance, &switchFailedCallback, this);
    {
        const juce::ScopedLock sl (lock);
        const int n = presets.size();
        failedPresets.assign (static_cast<size_t> (n), false);
        // One below the random start, because loadNextPreset advances before it loads. With 5
        // presets the value is -1 to 3 and the first one tried 0 to 4.
        currentIndex = n > 0 ? juce::Random::getSystemRandom().nextInt (n) - 1 : -1;
    }
    softener.reset();
    lastFrameTime = 0.0;
    loadNextPreset (false);
}

// Goes through the list from the one after the current, wrapping at the end, and skips those that
// have failed in this context. At most n tries, so a list of broken files ends in an error and not
// in a loop. An empty list is left alone without an error.
void MilkdropView::loadNextPreset (bool smooth)
{
    const juce::ScopedLock sl (lock);
    const int n = presets.size();
    if (n == 0 || instance == nullptr)
        return;
    for (int attempt = 0; attempt < n; ++attempt)
    {
        currentIndex = (currentIndex + 1) % n;
        if (failedPresets[static_cast<size_t> (currentIndex)])
            continue;
        loadFailed = false;
        lib.projectm_load_preset_file (instance, presets[currentIndex].toRawUTF8(), smooth);
        if (! loadFailed)
            return;
        failedPresets[static_cast<size_t> (currentIndex)] = true;
    }
    // The lock is still held here and setError takes it again, which works because
    // juce::CriticalSection is re-entrant.
    setError ("no MilkDrop preset could be loaded");
}

// The order matters: buffers first, then the preset, the sound, projectM's frame and last the
// final pass, which reads what projectM left in the back buffer.
void MilkdropView::renderOpenGL()
{
    const BusyMark busy (renderBusy);
    if (instance == nullptr || failed)
    {
        const auto c = backgroundColour();
        glBindFramebuffer (GL_FRAMEBUFFER, 0);
        glClearColor (c.getFloatRed(), c.getFloatGreen(), c.getFloatBlue(), 1.0f);
        glClear (GL_COLOR_BUFFER_BIT);
        return;
    }
    const double scale = context.getRenderingScale();
    // Physical pixels: a width of 800 at scale 1.5 gives 1200. Sizes under 8 are skipped and do
    // not count as a frame.
    const int w = juce::roundToInt (width.load() * scale);
    const int h = juce::roundToInt (height.load() * scale);
    if (w < 8 || h < 8)
        return;
    if (! ensureFinalPassBuffers (w, h))
    {
        setError ("the final pass could not create its frame buffers");
        return;
    }
    if (nextPresetRequested.exchange (false))
        loadNextPreset (true);
    else if (switchRequested.exchange (false))
        loadNextPreset (true);
    // loadNextPreset may just have run out of presets.
    if (failed)
        return;

    // The reader's side of pushAudio: acquiring writeIndex makes every sample before it readable.
    const int r = readIndex.load (std::memory_order_relaxed);
    const int wr = writeIndex.load (std::memory_order_acquire);
    if (wr != r)
    {
        if (wr > r)
            lib.projectm_pcm_add_float (instance, ring.data() + r, static_cast<unsigned> (wr - r), PROJECTM_MONO);
        else
        {
            // The data wraps, so it goes over in two pieces. In a ring of 8 with r = 6 and wr = 3,
            // that is 2 samples from slot 6 and 3 from the start; with wr = 0 the second piece is
            // empty and left out.
            lib.projectm_pcm_add_float (instance, ring.data() + r, static_cast<unsigned> (ringSize - r), PROJECTM_MONO);
            if (wr > 0)
                lib.projectm_pcm_add_float (instance, ring.data(), static_cast<unsigned> (wr), PROJECTM_MONO);
        }
        // Stored only after projectM has been given the samples, because from here on pushAudio
        // may overwrite those slots.
        readIndex.store (wr, std::memory_order_release);
    }

    GlStateSnapshot saved;
    saved.capture();
    lib.projectm_set_window_size (instance, static_cast<size_t> (w), static_cast<size_t> (h));
    lib.projectm_opengl_render_frame (instance);
    saved.restore();

    const double now = juce::Time::getMillisecondCounterHiRes() / 1000.0;
    // The first frame of a context has no predecessor and counts as one sixtieth of a second.
    const double dt = lastFrameTime > 0.0 ? now - lastFrameTime : 1.0 / 60.0;
    lastFrameTime = now;
    runFinalPass (w, h, dt);
    // as in the scene view: the frame is drawn before the framework's swap takes the display lock
    if (softwareRasterizer)
        glFinish();
    ++frames;
}

// Size of the mipmap level that is read back. It follows GL's own rule, halving with rounding down
// and at least 1, so readBack matches what glGetTexImage writes.
juce::Point<int> MilkdropView::measureCells() const
{
    return { std::max (1, bufferWidth >> level), std::max (1, bufferHeight >> level) };
}

// Allocates for a new size and returns at once for the same one. A resize restarts from the
// background, as the old shown picture no longer fits.
bool MilkdropView::ensureFinalPassBuffers (int w, int h)
{
    if (w == bufferWidth && h == bufferHeight)
        return true;
    int l = 0;
    // Halves until the width is at most 32 or the height would reach 0. 1920 x 1080 ends at level
    // 6 with 30 x 16 cells; 1000 x 8 stops at level 3 with 125 x 1.
    while ((w >> l) > 32 && (w >> (l + 1)) >= 1 && (h >> (l + 1)) >= 1)
        ++l;
    level = l;

    glBindTexture (GL_TEXTURE_2D, frameTexture);
    glTexImage2D (GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    // Ends the chain at the level that is measured, so glGenerateMipmap makes no smaller ones.
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, level);
    glGenerateMipmap (GL_TEXTURE_2D);
    glBindFramebuffer (GL_FRAMEBUFFER, frameBuffer);
    glFramebufferTexture2D (GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, frameTexture, 0);
    bool complete = glCheckFramebufferStatus (GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;

    const auto c = backgroundColour();
    for (int i = 0; i < 2; ++i)
    {
        glBindTexture (GL_TEXTURE_2D, shownTextures[i]);
        // Half floats hold linear light without the visible steps that 8 bits would give in dark
        // areas.
        glTexImage2D (GL_TEXTURE_2D, 0, GL_RGBA16F, w, h, 0, GL_RGBA, GL_HALF_FLOAT, nullptr);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        glBindFramebuffer (GL_FRAMEBUFFER, shownBuffers[i]);
        glFramebufferTexture2D (GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, shownTextures[i], 0);
        complete = complete && glCheckFramebufferStatus (GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        // Scissor and colour mask also limit glClear, so leftover state could leave part of the
        // texture undefined.
        glDisable (GL_SCISSOR_TEST);
        glColorMask (GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        // Decoded, because these textures hold linear light. The first blend therefore starts from
        // the background colour.
        glClearColor (decodeSrgb (c.getFloatRed()), decodeSrgb (c.getFloatGreen()), decodeSrgb (c.getFloatBlue()),
                      1.0f);
        glClear (GL_COLOR_BUFFER_BIT);
    }
    glBindTexture (GL_TEXTURE_2D, 0);
    glBindFramebuffer (GL_FRAMEBUFFER, 0);
    bufferWidth = w;
    bufferHeight = h;
    softener.reset();
    return complete;
}

// Creates programs and object names only. The size of 0 makes ensureFinalPassBuffers allocate the
// storage before the first frame.
bool MilkdropView::createFinalPass (juce::String& error)
{
    juce::String blendError, outputError;
    blendProgram = compileProgram (blendStage, blendError);
    outputProgram = compileProgram (outputStage, outputError);
    if (blendProgram == 0 || outputProgram == 0)
    {
        error = blendError + outputError;
        return false;
    }
    // The core profile refuses to draw without a bound vertex array, even though this one stays
    // empty.
    glGenVertexArrays (1, &vertexArray);
    glGenTextures (1, &frameTexture);
    glGenFramebuffers (1, &frameBuffer);
    glGenTextures (2, shownTextures);
    glGenFramebuffers (2, shownBuffers);
    bufferWidth = bufferHeight = 0;
    currentShown = 0;
    return true;
}

// Copies the back buffer, measures its brightness on a small mipmap level, and lets the softener
// decide how much of the new frame enters the shown picture. The result is kept for the next frame
// and written over the back buffer.
void MilkdropView::runFinalPass (int w, int h, double dt)
{
    glDisable (GL_BLEND);
    glDisable (GL_DEPTH_TEST);
    glDisable (GL_SCISSOR_TEST);
    glDisable (GL_CULL_FACE);
    glDisable (GL_STENCIL_TEST);
    // outputStage encodes to sRGB itself; with this enabled the encoding could be applied twice.
    glDisable (GL_FRAMEBUFFER_SRGB);
    glColorMask (GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);

    glBindFramebuffer (GL_READ_FRAMEBUFFER, 0);
    glReadBuffer (GL_BACK);
    glBindFramebuffer (GL_DRAW_FRAMEBUFFER, frameBuffer);
    glBlitFramebuffer (0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindTexture (GL_TEXTURE_2D, frameTexture);
    glGenerateMipmap (GL_TEXTURE_2D);

    const auto cells = measureCells();
    const auto n = static_cast<size_t> (cells.x * cells.y);
    readBack.resize (n * 4);
    luminances.resize (n);
    glPixelStorei (GL_PACK_ALIGNMENT, 4);
    // Waits until the GPU has finished the level, which is why only a few hundred cells are read
    // at common window sizes.
    glGetTexImage (GL_TEXTURE_2D, level, GL_RGBA, GL_FLOAT, readBack.data());
    for (size_t i = 0; i < n; ++i)
    {
        const float* p = readBack.data() + i * 4;
        // Relative luminance from linear channels. The weights add up to 1, so white gives 1 and
        // black 0.
        luminances[i] = 0.2126f * decodeSrgb (cleanChannel (p[0])) + 0.7152f * decodeSrgb (cleanChannel (p[1]))
            + 0.0722f * decodeSrgb (cleanChannel (p[2]));
    }
    const float amount = softener.step (luminances, dt);

    // The two shown textures take turns, because a shader must not read the texture it is drawing
    // into.
    const int next = 1 - currentShown;
    glBindVertexArray (vertexArray);
    glBindFramebuffer (GL_FRAMEBUFFER, shownBuffers[next]);
    glViewport (0, 0, w, h);
    glUseProgram (blendProgram);
    glActiveTexture (GL_TEXTURE0);
    glBindTexture (GL_TEXTURE_2D, shownTextures[currentShown]);
    // A sampler object left on the unit would override the texture's own parameters.
    glBindSampler (0, 0);
    glActiveTexture (GL_TEXTURE1);
    glBindTexture (GL_TEXTURE_2D, frameTexture);
    glBindSampler (1, 0);
    glUniform1i (glGetUniformLocation (blendProgram, "shownTex"), 0);
    glUniform1i (glGetUniformLocation (blendProgram, "frameTex"), 1);
    glUniform1f (glGetUniformLocation (blendProgram, "amount"), amount);
    glDrawArrays (GL_TRIANGLES, 0, 3);

    glBindFramebuffer (GL_FRAMEBUFFER, 0);
    glViewport (0, 0, w, h);
    glUseProgram (outputProgram);
    glActiveTexture (GL_TEXTURE0);
    glBindTexture (GL_TEXTURE_2D, shownTextures[next]);
    glUniform1i (glGetUniformLocation (outputProgram, "shownTex"), 0);
    glDrawArrays (GL_TRIANGLES, 0, 3);

    glActiveTexture (GL_TEXTURE1);
    glBindTexture (GL_TEXTURE_2D, 0);
    glActiveTexture (GL_TEXTURE0);
    glBindTexture (GL_TEXTURE_2D, 0);
    glBindVertexArray (0);
    glUseProgram (0);
    // The picture just drawn is the starting point of the next blend.
    currentShown = next;
}

// Also clears up after a createFinalPass that stopped halfway. All names return to 0, so a second
// call does nothing and a new context starts afresh.
void MilkdropView::deleteFinalPass()
{
    if (blendProgram != 0)
        glDeleteProgram (blendProgram);
    if (outputProgram != 0)
        glDeleteProgram (outputProgram);
    if (vertexArray != 0)
        glDeleteVertexArrays (1, &vertexArray);
    if (frameTexture != 0)
        glDeleteTextures (1, &frameTexture);
    if (frameBuffer != 0)
        glDeleteFramebuffers (1, &frameBuffer);
    for (int i = 0; i < 2; ++i)
    {
        if (shownTextures[i] != 0)
            glDeleteTextures (1, &shownTextures[i]);
        if (shownBuffers[i] != 0)
            glDeleteFramebuffers (1, &shownBuffers[i]);
        shownTextures[i] = shownBuffers[i] = 0;
    }
    blendProgram = outputProgram = vertexArray = frameTexture = frameBuffer = 0;
    bufferWidth = bufferHeight = 0;
}

// Runs while the context is still current, which projectM and the GL deletions both need. The null
// instance keeps renderOpenGL from using it afterwards.
void MilkdropView::openGLContextClosing()
{
    if (instance != nullptr && lib.isLoaded())
        lib.projectm_destroy (instance);
    instance = nullptr;
    deleteFinalPass();
}

} // namespace tavelin
