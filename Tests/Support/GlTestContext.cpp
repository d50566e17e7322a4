/*
 * Creates windowless EGL contexts for rendering tests and reads back or saves what they drew.
 * Contexts share one EGL display, so a counter and two cache flags, all under displayLock, decide
 * when that display may be set up again. The cache switches change the environment and only record
 * a wish, which the next create() acts on. The readback functions need the device's context to be
 * current on the calling thread; saveTargetPng chains readTarget into writePng.
 */
#include "GlTestContext.h"

#include <juce_graphics/juce_graphics.h>

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glcorearb.h>

#include <cstdlib>
#include <mutex>

namespace tavelin::test
{
namespace
{
// Guards the three variables below, which describe the one display shared by the whole process.
std::mutex displayLock;
int contextsAlive = 0;
// Whether Mesa's shader cache is asked to be on, and what the display was last set up with (-1: not yet).
int cacheWanted = 1;
int cacheSetUp = -1;

EGLDisplay surfacelessDisplay()
{
    // The function belongs to an EGL extension, so it is looked up at run time; a null pointer
    // means the extension is missing and create() reports that no display exists.
    const auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC> (eglGetProcAddress ("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay == nullptr)
        return EGL_NO_DISPLAY;
    return getPlatformDisplay (EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
}
} // namespace

void GlTestContext::disableMesaShaderCache()
{
    setenv ("MESA_SHADER_CACHE_DISABLE", "true", 1);
    const std::lock_guard<std::mutex> lock (displayLock);
    cacheWanted = 0;
}

void GlTestContext::useFreshMesaShaderCache (const juce::File& folder)
{
    unsetenv ("MESA_SHADER_CACHE_DISABLE");
    setenv ("MESA_SHADER_CACHE_DIR", folder.getFullPathName().toRawUTF8(), 1);
    const std::lock_guard<std::mutex> lock (displayLock);
    cacheWanted = 1;
}

// Each failing step returns null and lets the half-built object's destructor undo what was reached
// so far. This works because display and context are stored only once their step has succeeded.
std::unique_ptr<GlTestContext> GlTestContext::create (Api api, std::string& error)
{
    std::unique_ptr<GlTestContext> result (new GlTestContext());
    result->contextApi = api;

    const EGLDisplay display = surfacelessDisplay();
    if (display == EGL_NO_DISPLAY)
    {
        error = "no surfaceless EGL display";
        return nullptr;
    }

    {
        // Mesa reads the shader-cache settings only when the display is set up: when they changed and no test
        // context is alive, it is set up afresh. Not otherwise, as that unloads the driver.
        const std::lock_guard<std::mutex> lock (displayLock);
        // With cacheSetUp 1, cacheWanted 0 and no context alive, the display is terminated and the
        // eglInitialize below reads the new environment. At -1 there is nothing to tear down yet.
        if (contextsAlive == 0 && cacheSetUp != -1 && cacheSetUp != cacheWanted)
            eglTerminate (display);
        cacheSetUp = cacheWanted;
        if (eglInitialize (display, nullptr, nullptr) != EGL_TRUE)
        {
            error = "eglInitialize failed";
            return nullptr;
        }
        ++contextsAlive;
    }
    // Stored only after the count went up: the destructor skips its decrement while display is
    // null, so a failed eglInitialize leaves contextsAlive balanced.
    result->display = display;

    const bool es = api == Api::es30;
    const EGLint configAttributes[] = { EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE,
                                        es ? EGL_OPENGL_ES3_BIT : EGL_OPENGL_BIT, EGL_NONE };
    EGLConfig config = nullptr;
    EGLint found = 0;
    // eglChooseConfig also succeeds when nothing matches, hence the separate test of the count.
    if (eglChooseConfig (display, configAttributes, &config, 1, &found) != EGL_TRUE || found < 1)
    {
        error = "no EGL config";
        return nullptr;
    }
    // eglCreateContext makes a context for the API bound on this thread, so the binding has to
    // come first.
    if (eglBindAPI (es ? EGL_OPENGL_ES_API : EGL_OPENGL_API) != EGL_TRUE)
    {
        error = "eglBindAPI failed";
        return nullptr;
    }

    // Name and value pairs ended by EGL_NONE; the profile mask's value is the first entry of the
    // second row.
    const EGLint desktopAttributes[] = {
        EGL_CONTEXT_MAJOR_VERSION,           3,       EGL_CONTEXT_MINOR_VERSION, 3, EGL_CONTEXT_OPENGL_PROFILE_MASK,
        EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE
    };
    const EGLint esAttributes[] = { EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0, EGL_NONE };
    const auto context = eglCreateContext (display, config, EGL_NO_CONTEXT, es ? esAttributes : desktopAttributes);
    if (context == EGL_NO_CONTEXT)
    {
        error = "eglCreateContext failed";
        return nullptr;
    }
    result->context = context;

    // No surface is attached for drawing or reading, so all rendering has to go to framebuffer
    // objects.
    if (eglMakeCurrent (display, EGL_NO_SURFACE, EGL_NO_SURFACE, context) != EGL_TRUE)
    {
        error = "eglMakeCurrent failed";
        return nullptr;
    }
    return result;
}

GlTestContext::~GlTestContext()
{
    if (display == nullptr)
        return;

    if (context != nullptr)
    {
        // EGL puts off destroying a context that is still current, so it is released from this
        // thread first.
        if (eglGetCurrentContext() == context)
            eglMakeCurrent (display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext (display, context);
    }

    // The display itself stays initialised for later contexts; only create() terminates it, once
    // this count is back at 0 and the cache setting has changed.
    const std::lock_guard<std::mutex> lock (displayLock);
    --contextsAlive;
}

std::vector<std::uint8_t> readTarget (vek::visual::v1::render::RenderDevice& device, std::uint32_t target)
{
    int width = 0, height = 0;
    if (! device.targetSize (target, width, height) || width <= 0 || height <= 0)
        return {};
    // Four bytes a pixel with no row padding: a 64 x 32 target gives 8192 bytes.
    std::vector<std::uint8_t> pixels (static_cast<size_t> (width) * static_cast<size_t> (height) * 4);
    if (! device.readPixels (target, 0, 0, width, height, pixels.data()))
        return {};
    return pixels;
}

std::vector<float> readTargetFloats (vek::visual::v1::render::RenderDevice& device, std::uint32_t target)
{
    int width = 0, height = 0;
    std::uint32_t texture = 0;
    device.targetTexture (texture, target);
    // The device's texture handle is not the OpenGL name; the framebuffer below needs the latter,
    // and 0 counts as unreadable.
    const auto name = device.textureName (texture);
    if (! device.targetSize (target, width, height) || width <= 0 || height <= 0 || name == 0)
        return {};

    // The device reads only 8-bit targets; a framebuffer of our own reads the float texture.
    const auto getIntegerv = reinterpret_cast<PFNGLGETINTEGERVPROC> (eglGetProcAddress ("glGetIntegerv"));
    const auto genFramebuffers = reinterpret_cast<PFNGLGENFRAMEBUFFERSPROC> (eglGetProcAddress ("glGenFramebuffers"));
    const auto bindFramebuffer = reinterpret_cast<PFNGLBINDFRAMEBUFFERPROC> (eglGetProcAddress ("glBindFramebuffer"));
    const auto attach = reinterpret_cast<PFNGLFRAMEBUFFERTEXTURE2DPROC> (eglGetProcAddress ("glFramebufferTexture2D"));
    const auto readPixels = reinterpret_cast<PFNGLREADPIXELSPROC> (eglGetProcAddress ("glReadPixels"));
    const auto pixelStorei = reinterpret_cast<PFNGLPIXELSTOREIPROC> (eglGetProcAddress ("glPixelStorei"));
    const auto deleteFramebuffers =
        reinterpret_cast<PFNGLDELETEFRAMEBUFFERSPROC> (eglGetProcAddress ("glDeleteFramebuffers"));
    if (getIntegerv == nullptr || genFramebuffers == nullptr || bindFramebuffer == nullptr || attach == nullptr
        || readPixels == nullptr || pixelStorei == nullptr || deleteFramebuffers == nullptr)
        return {};

    // Remembered so that the device finds its own read binding again afterwards.
    GLint previous = 0;
    getIntegerv (GL_READ_FRAMEBUFFER_BINDING, &previous);
    GLuint framebuffer = 0;
    genFramebuffers (1, &framebuffer);
    bindFramebuffer (GL_READ_FRAMEBUFFER, framebuffer);
    attach (GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, name, 0);
    std::vector<float> pixels (static_cast<size_t> (width) * static_cast<size_t> (height) * 4);
    // A row is width * 16 bytes, a multiple of 4, so rows are packed without gaps and fill the
    // vector exactly.
    pixelStorei (GL_PACK_ALIGNMENT, 4);
    readPixels (0, 0, width, height, GL_RGBA, GL_FLOAT, pixels.data());
    bindFramebuffer (GL_READ_FRAMEBUFFER, static_cast<GLuint> (previous));
    deleteFramebuffers (1, &framebuffer);
    return pixels;
}

bool writePng (const juce::File& file, int width, int height, const std::uint8_t* rgba)
{
    if (width <= 0 || height <= 0 || rgba == nullptr)
        return false;

    // The image is not cleared because the loop sets every pixel.
    juce::Image image (juce::Image::ARGB, width, height, false);
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            // In a picture 4 pixels wide, x = 1, y = 2 starts at byte (2 * 4 + 1) * 4 = 36. The
            // size_t casts keep the product from overflowing int.
            const auto* p =
                rgba + (static_cast<size_t> (y) * static_cast<size_t> (width) + static_cast<size_t> (x)) * 4;
            image.setPixelAt (x, y, juce::Colour (p[0], p[1], p[2], p[3]));
        }
    }

    // FileOutputStream appends to an existing file, which would leave the old picture in front.
    file.deleteFile();
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat png;
    return stream.openedOk() && png.writeImageToStream (image, stream);
}

bool saveTargetPng (vek::visual::v1::render::RenderDevice& device, std::uint32_t target, const juce::File& file)
{
    int width = 0, height = 0;
    const auto pixels = readTarget (device, target);
    // readTarget returns bare bytes, so the size is asked for again to give writePng its rows.
    if (pixels.empty() || ! device.targetSize (target, width, height))
        return false;
    return writePng (file, width, height, pixels.data());
}

} // namespace tavelin::test
