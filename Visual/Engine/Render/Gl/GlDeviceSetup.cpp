/*
 * Fills a device's function table through the supplied loader, checks that the current context is
 * recent enough and records what it can do. The order matters: lookups come first since each later
 * query goes through the table, the version is stored before findResetStatus reads it, and objects
 * are generated only once nothing can fail any more. Capabilities come from version numbers and
 * extension names, while render target formats are tested by building a small framebuffer. The
 * probes share one GL error queue, so they empty it to keep one test from spoiling the next.
 */
#include "GlDeviceImpl.h"

#include <cstring>

// Entry points, capabilities and the formats the context renders to.
namespace vek::visual::v1::render::opengl
{

bool loadGlEntryPoints (GlDevice& device, GlProc loader, void* userData, std::string& error)
{
    auto& gl = device.gl;
    auto& caps = device.deviceCaps;

    bool allFound = true;
    std::string firstMissing;
// Carries on after a miss, so the rest of the table is still filled, but only the first miss is
// kept for the message. If glClear and glFinish are both absent, the error reads
// "contextUnavailable: missing glClear", since glClear stands earlier in the list.
#define VEK_GL_LOOKUP_REQUIRED(type, name)                                                                             \
    gl.name = reinterpret_cast<type> (loader (userData, #name));                                                       \
    if (gl.name == nullptr)                                                                                            \
    {                                                                                                                  \
        if (allFound)                                                                                                  \
            firstMissing = "missing " #name;                                                                           \
        allFound = false;                                                                                              \
    }
    VEK_GL_REQUIRED (VEK_GL_LOOKUP_REQUIRED)
#undef VEK_GL_LOOKUP_REQUIRED

    if (! allFound)
    {
        error = "contextUnavailable: " + firstMissing;
        return false;
    }

// The result isn't tested here; a null pointer stays in the table and tells later code that the
// function is absent.
#define VEK_GL_LOOKUP_OPTIONAL(type, name) gl.name = reinterpret_cast<type> (loader (userData, #name));
    VEK_GL_OPTIONAL (VEK_GL_LOOKUP_OPTIONAL)
#undef VEK_GL_LOOKUP_OPTIONAL

    device.drainErrors (64);

    // A loader can hand out addresses even when no context is current, so finding every function
    // proves little. A null version string is the real test.
    const auto* versionText = gl.glGetString (GL_VERSION);
    if (versionText == nullptr)
    {
        error = "contextUnavailable: no GL_VERSION (no current context?)";
        return false;
    }
    const auto version = textOf (versionText);
    const auto renderer = textOf (gl.glGetString (GL_RENDERER));
    const auto vendor = textOf (gl.glGetString (GL_VENDOR));

    // Desktop version strings begin with the number itself, ES ones with this nine-character
    // prefix. Nearly every version test below depends on the flag.
    caps.isEs = version.compare (0, 9, "OpenGL ES") == 0;

    GLint major = 0, minor = 0;
    gl.glGetIntegerv (GL_MAJOR_VERSION, &major);
    gl.glGetIntegerv (GL_MINOR_VERSION, &minor);
    // Contexts older than 3.0 don't know these two queries: the values then stay 0, which fails
    // the test below, and the error they raise is taken off the queue here.
    gl.glGetError();
    caps.versionMajor = major;
    caps.versionMinor = minor;

    // The floor is ES 3.0 or desktop 3.3. Desktop 3.2 fails through its minor version, while ES
    // 3.0 passes because only its major version counts.
    const bool tooOld = caps.isEs ? major < 3 : (major < 3 || (major == 3 && minor < 3));
    if (tooOld)
    {
        error = "contextUnavailable: " + version;
        return false;
    }

    device.findResetStatus (loader, userData);

    caps.description = vendor + " / " + renderer + " / " + version;
    // The hash becomes part of each cached program's file name, so a driver whose version text
    // changes looks for new files instead of loading binaries made by the old one. Changing how
    // the description is put together has the same effect on every file.
    device.driverHash = ProgramBinaryCache::driverHash (caps.description);

    GLint maxTexture = 0;
    gl.glGetIntegerv (GL_MAX_TEXTURE_SIZE, &maxTexture);
    caps.maxTextureSize = maxTexture;

    if (caps.isEs)
    {
        // Mali drivers report the disjoint timer extension but their results cannot be trusted.
        if (renderer.find ("Mali") != std::string::npos)
            gl.glGetQueryObjectui64v = nullptr;
        else if (device.hasExtension ("GL_EXT_disjoint_timer_query"))
            gl.glGetQueryObjectui64v =
                reinterpret_cast<PFNGLGETQUERYOBJECTUI64VPROC> (loader (userData, "glGetQueryObjectui64vEXT"));
        else
            gl.glGetQueryObjectui64v = nullptr;

        // On ES each branch above has overwritten the pointer from the optional lookup, so
        // non-null means that the extension is listed and its suffixed function was found.
        // Otherwise timing falls back to the CPU.
        caps.timerQueries = gl.glGetQueryObjectui64v != nullptr;
        caps.cpuTiming = ! caps.timerQueries;
        if (caps.timerQueries)
        {
            GLint disjoint = 0;
            // Reading the disjoint flag also resets it, so an event from before this point isn't
            // blamed on the first measurement.
            gl.glGetIntegerv (glGpuDisjointExt, &disjoint);
        }
        gl.glGetError();
    }
    else
    {
        caps.timerQueries = gl.glGetQueryObjectui64v != nullptr;
        caps.cpuTiming = false;
    }

    // Every failing return lies above this line, so a failed load leaves no GL objects to delete.
    gl.glGenVertexArrays (1, &device.vertexArray);
    gl.glGenBuffers (1, &device.frameBlock);
    gl.glGenBuffers (1, &device.sceneBlock);
    if (caps.timerQueries)
        gl.glGenQueries (timerQueryCount, device.queries);

    // Asked of the driver by a trial framebuffer, because support for rendering to these formats
    // differs between ES and desktop and between drivers.
    caps.halfFloatTargets = device.canRender (GL_RGBA16F);
    caps.srgbTargets = device.canRender (GL_SRGB8_ALPHA8);
    caps.floatTargets = device.canRender (GL_RGBA32F);
    caps.floatLinear = caps.isEs ? device.hasExtension ("GL_OES_texture_float_linear") : true;
    // Being able to render to 32-bit float doesn't include blending into it on ES, which needs an
    // extension of its own.
    caps.floatBlend = caps.floatTargets && (! caps.isEs || device.hasExtension ("GL_EXT_float_blend"));

    GLint drawBuffers = 1;
    gl.glGetIntegerv (GL_MAX_DRAW_BUFFERS, &drawBuffers);
    caps.maxDrawBuffers = std::max (drawBuffers, 1);

    // Despite its name this is also true for ES from 3.1 on: ES 3.1 and desktop 4.3 pass, ES 3.0
    // and desktop 4.2 don't.
    caps.atLeastGl43 =
        caps.isEs ? (major > 3 || (major == 3 && minor >= 1)) : (major > 4 || (major == 4 && minor >= 3));

    // Program binaries are core in ES 3.0 and desktop 4.1. The functions are looked up only after
    // this test, because a loader may return an address for a function the context doesn't
    // support.
    const bool binariesPossible =
        caps.isEs || major > 4 || (major == 4 && minor >= 1) || device.hasExtension ("GL_ARB_get_program_binary");
    caps.programBinary = false;
    if (binariesPossible)
    {
        gl.glGetProgramBinary = reinterpret_cast<PFNGLGETPROGRAMBINARYPROC> (loader (userData, "glGetProgramBinary"));
        gl.glProgramBinary = reinterpret_cast<PFNGLPROGRAMBINARYPROC> (loader (userData, "glProgramBinary"));
        gl.glProgramParameteri =
            reinterpret_cast<PFNGLPROGRAMPARAMETERIPROC> (loader (userData, "glProgramParameteri"));
        GLint formats = 0;
        gl.glGetIntegerv (GL_NUM_PROGRAM_BINARY_FORMATS, &formats);
        // A driver may have all three functions and still offer no binary format, in which case
        // nothing could be saved or loaded.
        caps.programBinary = formats > 0 && gl.glGetProgramBinary != nullptr && gl.glProgramBinary != nullptr
            && gl.glProgramParameteri != nullptr;
    }
    if (! caps.programBinary)
    {
        // ProgramBinaryCache looks at these pointers and not at the capability flag, so clearing
        // them is what turns its load and store off.
        gl.glGetProgramBinary = nullptr;
        gl.glProgramBinary = nullptr;
        gl.glProgramParameteri = nullptr;
    }

    device.poolCapacity = caps.isEs ? 16 : 48;
    device.drainErrors (32);
    return true;
}

// Returns false with the reason in error; on success error isn't written. The context must be
// current on the calling thread.
bool GlDevice::load (GlProc loader, void* userData, std::string& error)
{
    return loadGlEntryPoints (*this, loader, userData, error);
}

// Takes errors until the queue is empty and returns how many there were: two pending errors give 2
// after three calls. The limit ends the loop on a context that reports an error on every call, as
// a lost one may.
std::uint32_t GlDevice::drainErrors (int limit) const
{
    std::uint32_t taken = 0;
    for (int i = 0; i < limit; ++i)
    {
        if (gl.glGetError() == GL_NO_ERROR)
            break;
        ++taken;
    }
    return taken;
}

// Goes through the indexed list, since core profiles no longer offer the single extension string.
// Length and bytes must both match, so a name that is merely the beginning of a longer one isn't
// taken for it.
bool GlDevice::hasExtension (const char* name) const
{
    const auto length = std::strlen (name);
    GLint count = 0;
    gl.glGetIntegerv (GL_NUM_EXTENSIONS, &count);

    bool found = false;
    for (GLint i = 0; i < count && ! found; ++i)
    {
        const auto* extension =
            reinterpret_cast<const char*> (gl.glGetStringi (GL_EXTENSIONS, static_cast<GLuint> (i)));
        found = extension != nullptr && std::strlen (extension) == length && std::memcmp (extension, name, length) == 0;
    }
    gl.glGetError();
    return found;
}

// Picks the function name by version first (ES 3.2, desktop 4.5) and by extension otherwise, the
// first match in the driver's order winning. The suffix depends on the extension and on ES or
// desktop. With no match the pointer becomes null. The version and ES flag must already be stored.
void GlDevice::findResetStatus (GlProc loader, void* userData)
{
    const int major = deviceCaps.versionMajor, minor = deviceCaps.versionMinor;
    const bool core =
        deviceCaps.isEs ? (major > 3 || (major == 3 && minor >= 2)) : (major > 4 || (major == 4 && minor >= 5));

    const char* function = nullptr;
    if (core)
    {
        function = "glGetGraphicsResetStatus";
    }
    else
    {
        GLint count = 0;
        gl.glGetIntegerv (GL_NUM_EXTENSIONS, &count);
        for (GLint i = 0; i < count && function == nullptr; ++i)
        {
            const auto* raw = reinterpret_cast<const char*> (gl.glGetStringi (GL_EXTENSIONS, static_cast<GLuint> (i)));
            if (raw == nullptr)
                continue;
            const std::string_view extension (raw);
            if (extension == "GL_KHR_robustness")
                function = deviceCaps.isEs ? "glGetGraphicsResetStatusKHR" : "glGetGraphicsResetStatus";
            else if (deviceCaps.isEs && extension == "GL_EXT_robustness")
                function = "glGetGraphicsResetStatusEXT";
            else if (! deviceCaps.isEs && extension == "GL_ARB_robustness")
                function = "glGetGraphicsResetStatusARB";
        }
    }
    gl.glGetError();

    gl.glGetGraphicsResetStatus =
        function != nullptr ? reinterpret_cast<PFNGLGETGRAPHICSRESETSTATUSPROC> (loader (userData, function)) : nullptr;
}

// Attaches a 4 by 4 texture of the format to a temporary framebuffer and asks whether it is
// complete. The error queue must be empty on entry, since an older error would make a usable
// format look unusable.
bool GlDevice::canRender (GLenum internalFormat)
{
    GLuint texture = 0;
    gl.glGenTextures (1, &texture);
    gl.glBindTexture (GL_TEXTURE_2D, texture);
    // 32-bit float textures can't be filtered linearly on every ES device, and that is a separate
    // capability, so it must not influence this answer.
    const GLint filter = internalFormat == GL_RGBA32F ? GL_NEAREST : GL_LINEAR;
    gl.glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    gl.glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    // The pixel type has to suit the internal format even though no data is passed: ES rejects
    // GL_FLOAT for the sRGB format.
    const GLenum type = internalFormat == GL_SRGB8_ALPHA8 ? GL_UNSIGNED_BYTE : GL_FLOAT;
    gl.glTexImage2D (GL_TEXTURE_2D, 0, static_cast<GLint> (internalFormat), 4, 4, 0, GL_RGBA, type, nullptr);
    gl.glBindTexture (GL_TEXTURE_2D, 0);

    GLint previous = 0;
    // The framebuffer bound by the caller need not be 0, so it is remembered and bound again
    // afterwards. The 2D texture binding isn't restored but left at 0.
    gl.glGetIntegerv (GL_FRAMEBUFFER_BINDING, &previous);
    GLuint framebuffer = 0;
    gl.glGenFramebuffers (1, &framebuffer);
    gl.glBindFramebuffer (GL_FRAMEBUFFER, framebuffer);
    gl.glFramebufferTexture2D (GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    const bool complete = gl.glCheckFramebufferStatus (GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    const bool clean = gl.glGetError() == GL_NO_ERROR;

    gl.glBindFramebuffer (GL_FRAMEBUFFER, static_cast<GLuint> (previous));
    gl.glDeleteFramebuffers (1, &framebuffer);
    gl.glDeleteTextures (1, &texture);
    // Anything still queued would count against the next format tested.
    drainErrors (32);
    return complete && clean;
}

} // namespace vek::visual::v1::render::opengl
