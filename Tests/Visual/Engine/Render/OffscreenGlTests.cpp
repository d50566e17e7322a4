/*
 * Checks that an offscreen GL context belongs to the thread that made it and stops being current
 * once destroyed. A helper makes a context, builds a render device on it, compiles a program,
 * clears a small target and reads a pixel back into a plain result. One test runs it on two
 * threads at once; the other asks EGL from a second thread what is current there.
 */
#include "RenderTestSupport.h"

#include "Source/Platform/OffscreenGl.h"
#include "Visual/Engine/ProgramText.h"

#include <EGL/egl.h>

#include <thread>

namespace tavelin::test
{
namespace
{
// The two currency flags start at the value that fails the test, so an early return cannot pass
// for a good run.
struct ThreadResult
{
    juce::String error;
    bool desktop = false;
    bool compiled = false;
    Rgba pixel {};
    bool currentWhileAlive = false;
    bool currentAfter = true;
};

// Makes a context on this thread, compiles and clears with it, and checks what is current before and after it
// goes.
ThreadResult renderOnThisThread (std::array<float, 4> clear)
{
    ThreadResult result;
    auto context = platform::createOffscreenGl (result.error);
    if (context == nullptr)
        return result;
    result.currentWhileAlive = eglGetCurrentContext() != EGL_NO_CONTEXT;

    {
        std::string error;
        auto device = render::createGlDevice (render::glLoader(), nullptr, error);
        if (device == nullptr)
        {
            result.error = error;
            return result;
        }
        result.desktop = ! device->caps().isEs;

        // On a desktop device the stages are compiled as "#version 330 core".
        render::ProgramDesc desc;
        desc.name = "offscreen";
        desc.fragment = "void main() { vek_FragColor = vec4(vek_hash12(gl_FragCoord.xy)); }\n";
        std::uint32_t program = 0;
        // The text must begin with the desktop header: rfind from position 0 can match at the
        // start alone, so this is a prefix test.
        result.compiled = device->createProgram (desc, program, error)
            && vek::visual::v1::buildProgramText (desc, 1, device->caps().isEs).rfind ("#version 330 core\n", 0) == 0;

        std::uint32_t target = 0;
        device->createTarget (target, 16, 16, render::TextureFormat::Rgba8, 0, 0);
        device->saveHostState (16, 16);
        device->beginPass (target, clear.data());
        device->restoreHostState();
        const auto pixels = readTarget (*device, target);
        // An empty read leaves the pixel at all zeros, whose alpha of 0 cannot match the opaque
        // colours expected.
        if (! pixels.empty())
            result.pixel = pixelAt (pixels, 16, 8, 8);
    }

    // The device went with the scope above, while its context was still current; the context has
    // to go last.
    context.reset();
    result.currentAfter = eglGetCurrentContext() != EGL_NO_CONTEXT;
    return result;
}

TEST (OffscreenGl, TwoThreadsEachRenderWithTheirOwnContext)
{
    GlTestContext::disableMesaShaderCache();
    ThreadResult first, second;
    std::thread a ([&] { first = renderOnThisThread ({ 1, 0, 0, 1 }); });
    std::thread b ([&] { second = renderOnThisThread ({ 0, 0, 1, 1 }); });
    a.join();
    b.join();

    // Both joins come before these reads, and each thread wrote its own result, so no lock is
    // needed.
    for (const auto* r : { &first, &second })
    {
        EXPECT_TRUE (r->error.isEmpty()) << r->error;
        EXPECT_TRUE (r->currentWhileAlive);
        EXPECT_TRUE (r->desktop);
        EXPECT_TRUE (r->compiled);
        EXPECT_FALSE (r->currentAfter) << "a context stayed current after destruction";
    }
    EXPECT_EQ (first.pixel, (Rgba { 255, 0, 0, 255 }));
    EXPECT_EQ (second.pixel, (Rgba { 0, 0, 255, 255 }));
}

TEST (OffscreenGl, ContextIsCurrentOnlyOnItsOwnThread)
{
    GlTestContext::disableMesaShaderCache();
    juce::String error;
    auto context = platform::createOffscreenGl (error);
    ASSERT_NE (context, nullptr) << error;
    EXPECT_NE (eglGetCurrentContext(), EGL_NO_CONTEXT);

    bool currentElsewhere = true;
    std::thread other ([&] {
        // EGL keeps the bound API per thread and starts with OpenGL ES, so desktop GL is bound
        // before asking what is current.
        eglBindAPI (EGL_OPENGL_API);
        currentElsewhere = eglGetCurrentContext() != EGL_NO_CONTEXT;
    });
    other.join();
    EXPECT_FALSE (currentElsewhere);

    context.reset();
    EXPECT_EQ (eglGetCurrentContext(), EGL_NO_CONTEXT);
}

} // namespace
} // namespace tavelin::test
