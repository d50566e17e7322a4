#include "../OffscreenGl.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

namespace tavelin::platform
{
namespace
{
// The surfaceless platform needs no display server and no window: rendering goes into framebuffer objects.
EGLDisplay surfacelessDisplay()
{
    const auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC> (eglGetProcAddress ("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay == nullptr)
        return EGL_NO_DISPLAY;

    const auto display = getPlatformDisplay (EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    // The display is shared by every context of the process and never terminated: eglTerminate would pull the
    // contexts of other threads away with it. A repeated eglInitialize is harmless.
    if (display == EGL_NO_DISPLAY || eglInitialize (display, nullptr, nullptr) != EGL_TRUE)
        return EGL_NO_DISPLAY;
    return display;
}

class EglContext final : public OffscreenGl
{
public:
    EglContext() = default;
    ~EglContext() override
    {
        if (context != EGL_NO_CONTEXT)
        {
            if (eglGetCurrentContext() == context)
                eglMakeCurrent (display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            eglDestroyContext (display, context);
        }
    }

    bool create (juce::String& error)
    {
        display = surfacelessDisplay();
        if (display == EGL_NO_DISPLAY)
            return fail (error, "no hidden window");

        const EGLint configAttributes[] = { EGL_SURFACE_TYPE,
                                            EGL_PBUFFER_BIT,
                                            EGL_RENDERABLE_TYPE,
                                            EGL_OPENGL_BIT,
                                            EGL_RED_SIZE,
                                            8,
                                            EGL_GREEN_SIZE,
                                            8,
                                            EGL_BLUE_SIZE,
                                            8,
                                            EGL_ALPHA_SIZE,
                                            8,
                                            EGL_NONE };
        EGLConfig config = nullptr;
        EGLint found = 0;
        if (eglChooseConfig (display, configAttributes, &config, 1, &found) != EGL_TRUE || found < 1)
            return fail (error, "no pixel format");

        if (eglBindAPI (EGL_OPENGL_API) != EGL_TRUE)
            return fail (error, "no OpenGL context");

        const EGLint contextAttributes[] = {
            EGL_CONTEXT_MAJOR_VERSION,           3,       EGL_CONTEXT_MINOR_VERSION, 3, EGL_CONTEXT_OPENGL_PROFILE_MASK,
            EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE
        };
        context = eglCreateContext (display, config, EGL_NO_CONTEXT, contextAttributes);
        if (context == EGL_NO_CONTEXT)
            return fail (error, "OpenGL 3.3 is not available");

        if (eglMakeCurrent (display, EGL_NO_SURFACE, EGL_NO_SURFACE, context) != EGL_TRUE)
            return fail (error, "the OpenGL context could not be made current");
        return true;
    }

private:
    static bool fail (juce::String& error, const char* text)
    {
        error = text;
        return false;
    }

    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;

    JUCE_DECLARE_NON_COPYABLE (EglContext)
};
} // namespace

std::unique_ptr<OffscreenGl> createOffscreenGl (juce::String& error)
{
    auto context = std::make_unique<EglContext>();
    if (! context->create (error))
        return nullptr;
    return context;
}

} // namespace tavelin::platform
