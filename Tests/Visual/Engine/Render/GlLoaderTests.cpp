// The device finds every entry point through its loader, so wrapping the real loader lets these tests hide
// functions and fake what the driver reports. Linux loaders answer non-null even for names they do not know,
// which is why missing functions can only be shown this way.
#include "RenderTestSupport.h"

#include "Tests/Support/TestSupport.h"

#include <GL/glcorearb.h>

#include <functional>
#include <set>

namespace tavelin::test
{
namespace
{
using Api = GlTestContext::Api;
using render::TextureFormat;

// Settings for one test, handed to fakeLoader as its user data. A null pointer or -1 means "let
// the real driver answer"; -1 rather than 0 marks the unset numbers because 0 is itself a useful
// fake, as with binaryFormats.
struct Fakes
{
    // Names the loader answers with null. They are looked up at load time, so they must be filled
    // in before the device is created.
    std::set<std::string> hidden;
    const char* version = nullptr;
    // Needs its own flag, since a null version already means that the real text is passed on.
    bool noVersion = false;
    const char* renderer = nullptr;
    int major = -1;
    int minor = -1;
    int maxTextureSize = -1;
    int binaryFormats = -1;
    const char* extraExtension = nullptr;
    bool noFloat32Textures = false;
    bool reportReset = false;
    bool countDeletes = false;
    // Counts calls, not objects: deleting three textures in one call adds 1.
    int deletes = 0;
};

// GL entry points carry no user data: the fakes of the running test are reached through this pointer.
Fakes* fakes = nullptr;

// Driver addresses saved by fakeLoader when the device asks for the matching name, so that the
// fakes can forward to them. A slot stays null until that lookup has happened, and a later
// device's lookup overwrites it.
struct Real
{
    PFNGLGETSTRINGPROC getString = nullptr;
    PFNGLGETSTRINGIPROC getStringi = nullptr;
    PFNGLGETINTEGERVPROC getIntegerv = nullptr;
    PFNGLTEXIMAGE2DPROC texImage2D = nullptr;
    PFNGLDELETETEXTURESPROC deleteTextures = nullptr;
    PFNGLDELETEBUFFERSPROC deleteBuffers = nullptr;
    PFNGLDELETEPROGRAMPROC deleteProgram = nullptr;
    PFNGLDELETEFRAMEBUFFERSPROC deleteFramebuffers = nullptr;
    PFNGLDELETEVERTEXARRAYSPROC deleteVertexArrays = nullptr;
} real;

const GLubyte* APIENTRY fakeGetString (GLenum name)
{
    if (name == GL_VERSION && fakes->noVersion)
        return nullptr;
    if (name == GL_VERSION && fakes->version != nullptr)
        return reinterpret_cast<const GLubyte*> (fakes->version);
    if (name == GL_RENDERER && fakes->renderer != nullptr)
        return reinterpret_cast<const GLubyte*> (fakes->renderer);
    return real.getString (name);
}

void APIENTRY fakeGetIntegerv (GLenum name, GLint* out)
{
    // The driver answers first, so unfaked queries keep their real result and the extension count
    // below has a value to add to.
    real.getIntegerv (name, out);
    if (name == GL_MAJOR_VERSION && fakes->major >= 0)
        *out = fakes->major;
    if (name == GL_MINOR_VERSION && fakes->minor >= 0)
        *out = fakes->minor;
    if (name == GL_MAX_TEXTURE_SIZE && fakes->maxTextureSize >= 0)
        *out = fakes->maxTextureSize;
    if (name == GL_NUM_PROGRAM_BINARY_FORMATS && fakes->binaryFormats >= 0)
        *out = fakes->binaryFormats;
    // One more extension than the driver has: with 200 real ones this reports 201, and
    // fakeGetStringi supplies the name at index 200.
    if (name == GL_NUM_EXTENSIONS && fakes->extraExtension != nullptr)
        *out += 1;
}

const GLubyte* APIENTRY fakeGetStringi (GLenum name, GLuint index)
{
    if (name == GL_EXTENSIONS && fakes->extraExtension != nullptr)
    {
        // The count must come from the real function. The faked one already includes the extra
        // entry, so the comparison would miss by one and the extra index would go to the driver,
        // which has no such extension.
        GLint count = 0;
        real.getIntegerv (GL_NUM_EXTENSIONS, &count);
        if (index == static_cast<GLuint> (count))
            return reinterpret_cast<const GLubyte*> (fakes->extraExtension);
    }
    return real.getStringi (name, index);
}

void APIENTRY fakeTexImage2D (GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
                              GLint border, GLenum format, GLenum type, const void* pixels)
{
    // An invalid size raises an error, which is how a driver refuses the format.
    if (fakes->noFloat32Textures && internalFormat == GL_RGBA32F)
        width = -1;
    // Other formats pass through unchanged, so a half-float texture can still be made when the
    // 32-bit one is refused.
    real.texImage2D (target, level, internalFormat, width, height, border, format, type, pixels);
}

// Never forwards, so it needs no slot in Real.
GLenum APIENTRY fakeResetStatus()
{
    return GL_GUILTY_CONTEXT_RESET;
}

// The delete wrappers count the call and then forward it, so objects are still freed in the driver
// while a test watches the counter.
void APIENTRY countDeleteTextures (GLsizei n, const GLuint* names)
{
    ++fakes->deletes;
    real.deleteTextures (n, names);
}
void APIENTRY countDeleteBuffers (GLsizei n, const GLuint* names)
{
    ++fakes->deletes;
    real.deleteBuffers (n, names);
}
void APIENTRY countDeleteProgram (GLuint name)
{
    ++fakes->deletes;
    real.deleteProgram (name);
}
void APIENTRY countDeleteFramebuffers (GLsizei n, const GLuint* names)
{
    ++fakes->deletes;
    real.deleteFramebuffers (n, names);
}
void APIENTRY countDeleteVertexArrays (GLsizei n, const GLuint* names)
{
    ++fakes->deletes;
    real.deleteVertexArrays (n, names);
}

// Stands between the device and the real loader. A hidden name gives null, a name with a fake
// gives the fake's address after the real one has been saved in Real, and any other name gives the
// driver's own address. hidden, reportReset and countDeletes are read here, at lookup, so changing
// them after the device has loaded its functions has no effect; the remaining settings are read
// when a fake is called.
void* fakeLoader (void* userData, const char* name)
{
    auto& f = *static_cast<Fakes*> (userData);
    // Set on each lookup, before the device can hold the address of a fake that reads it.
    fakes = &f;
    if (f.hidden.count (name) != 0)
        return nullptr;

    void* address = render::defaultGlProc (nullptr, name);
    const std::string_view n (name);
    // The slot arrives by reference, so the reference has to be stripped from its type to get the
    // function pointer type for the cast.
    const auto wrap = [address] (auto& slot, auto replacement) {
        slot = reinterpret_cast<std::remove_reference_t<decltype (slot)>> (address);
        return reinterpret_cast<void*> (replacement);
    };

    if (n == "glGetString")
        return wrap (real.getString, &fakeGetString);
    if (n == "glGetStringi")
        return wrap (real.getStringi, &fakeGetStringi);
    if (n == "glGetIntegerv")
        return wrap (real.getIntegerv, &fakeGetIntegerv);
    if (n == "glTexImage2D")
        return wrap (real.texImage2D, &fakeTexImage2D);
    // A prefix match, so suffixed variants such as glGetGraphicsResetStatusARB are faked too.
    if (f.reportReset && n.rfind ("glGetGraphicsResetStatus", 0) == 0)
        return reinterpret_cast<void*> (&fakeResetStatus);
    if (f.countDeletes)
    {
        if (n == "glDeleteTextures")
            return wrap (real.deleteTextures, &countDeleteTextures);
        if (n == "glDeleteBuffers")
            return wrap (real.deleteBuffers, &countDeleteBuffers);
        if (n == "glDeleteProgram")
            return wrap (real.deleteProgram, &countDeleteProgram);
        if (n == "glDeleteFramebuffers")
            return wrap (real.deleteFramebuffers, &countDeleteFramebuffers);
        if (n == "glDeleteVertexArrays")
            return wrap (real.deleteVertexArrays, &countDeleteVertexArrays);
    }
    return address;
}

// The Fakes live on the test's stack, so the shared pointer is cleared after each test instead of
// being left pointing at a dead object.
class GlLoaderTest : public ::testing::Test
{
protected:
    void SetUp() override { GlTestContext::disableMesaShaderCache(); }
    void TearDown() override { fakes = nullptr; }
};

// Each case makes a real, working context and then lets the loader spoil one aspect of it, so the
// refusal can only come from the fake. The whole message is compared, not just the null result.
TEST_F (GlLoaderTest, RefusedContextsNameTheReason)
{
    struct Case
    {
        const char* name;
        Api api;
        std::function<void (Fakes&)> setup;
        const char* error;
    };
    const Case cases[] = {
        { "hidden glFinish", Api::desktop33, [] (Fakes& f) { f.hidden = { "glFinish" }; },
          "contextUnavailable: missing glFinish" },
        { "first missing wins", Api::desktop33,
          [] (Fakes& f) {
              // The set sorts glGetQueryObjectuiv before glGetString, yet glGetString is expected:
              // the name reported follows the device's own lookup order.
              f.hidden = { "glGetQueryObjectuiv", "glGetString" };
          },
          "contextUnavailable: missing glGetString" },
        { "last required", Api::es30, [] (Fakes& f) { f.hidden = { "glGetQueryObjectuiv" }; },
          "contextUnavailable: missing glGetQueryObjectuiv" },
        { "desktop 3.2", Api::desktop33,
          [] (Fakes& f) {
              // Text and numbers are faked together so that they agree whichever of them is
              // consulted.
              f.version = "3.2";
              f.major = 3;
              f.minor = 2;
          },
          "contextUnavailable: 3.2" },
        { "ES 2.0", Api::es30,
          [] (Fakes& f) {
              // The message must quote the driver's full version text, not a number pair such as
              // 2.0.
              f.version = "OpenGL ES 2.0 Mesa";
              f.major = 2;
              f.minor = 0;
          },
          "contextUnavailable: OpenGL ES 2.0 Mesa" },
        { "no version text", Api::desktop33, [] (Fakes& f) { f.noVersion = true; },
          "contextUnavailable: no GL_VERSION (no current context?)" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::string error;
        auto context = GlTestContext::create (c.api, error);
        ASSERT_NE (context, nullptr) << error;
        Fakes f;
        c.setup (f);
        EXPECT_EQ (render::createGlDevice (&fakeLoader, &f, error), nullptr);
        EXPECT_EQ (error, c.error);
    }
}

// No context is created here, so the missing loader has to be noticed before any GL call is made.
TEST_F (GlLoaderTest, NoLoaderGivesNoDevice)
{
    std::string error;
    EXPECT_EQ (render::createGlDevice (nullptr, nullptr, error), nullptr);
    EXPECT_EQ (error, "contextUnavailable: no loader");
}

// Here the device must open in spite of what is hidden or faked, and report or work around the
// lack.
TEST_F (GlLoaderTest, OptionalEntryPointsAndFakedLimitsSwitchFeatures)
{
    struct Case
    {
        const char* name;
        Api api;
        std::function<void (Fakes&)> setup;
        std::function<void (GlDeviceFixture&)> check;
    };
    const Case cases[] = {
        { "ES with disjoint timers", Api::es30, [] (Fakes& f) { f.extraExtension = "GL_EXT_disjoint_timer_query"; },
          [] (GlDeviceFixture& gl) {
              EXPECT_TRUE (gl.device->caps().timerQueries);
              EXPECT_FALSE (gl.device->caps().cpuTiming);
          } },
        { "Mali ignores disjoint timers", Api::es30,
          [] (Fakes& f) {
              // The extension is present as in the case before; only the renderer name differs,
              // and that alone must turn GPU timers off and CPU timing on.
              f.extraExtension = "GL_EXT_disjoint_timer_query";
              f.renderer = "Mali-G78";
          },
          [] (GlDeviceFixture& gl) {
              EXPECT_FALSE (gl.device->caps().timerQueries);
              EXPECT_TRUE (gl.device->caps().cpuTiming);
              EXPECT_NE (gl.device->caps().description.find ("/ Mali-G78 /"), std::string::npos);
          } },
        { "texture limit 2048", Api::desktop33, [] (Fakes& f) { f.maxTextureSize = 2048; },
          [] (GlDeviceFixture& gl) {
              EXPECT_EQ (gl.device->caps().maxTextureSize, 2048);
              std::uint32_t texture = 0;
              gl.device->createTexture (texture, 4096, 4096, TextureFormat::Rgba8, 1, 0, nullptr);
              // Both sides are clamped from 4096 to 2048, giving 16,777,216 bytes at 4 bytes a
              // pixel instead of 67,108,864. Checked before the target is made, which would add
              // its own memory.
              EXPECT_EQ (gl.device->memoryInUse(), 2048u * 2048u * 4u);
              const auto target = gl.target (4096, 4096);
              int width = 0, height = 0;
              ASSERT_TRUE (gl.device->targetSize (target, width, height));
              EXPECT_EQ (width, 2048);
              EXPECT_EQ (height, 2048);
          } },
        { "no float targets falls back to half float", Api::desktop33, [] (Fakes& f) { f.noFloat32Textures = true; },
          [] (GlDeviceFixture& gl) {
              EXPECT_FALSE (gl.device->caps().floatTargets);
              EXPECT_FALSE (gl.device->caps().floatBlend);
              EXPECT_TRUE (gl.device->caps().halfFloatTargets);
              // Asks for 16 bytes a pixel but should get 8: 16 x 16 x 8 is 2048 bytes, where a
              // true Rgba32f target would take 4096.
              const auto target = gl.target (16, 16, TextureFormat::Rgba32f);
              EXPECT_EQ (gl.device->memoryInUse(), 16u * 16u * 8u) << "not made as Rgba16f";
              // The refused float texture raises a GL error, which must not remain in the device's
              // count.
              EXPECT_EQ (gl.device->hadErrors(), 0u);
              gl.device->destroyTarget (target);
          } },
        { "no program binary formats", Api::desktop33, [] (Fakes& f) { f.binaryFormats = 0; },
          [] (GlDeviceFixture& gl) { EXPECT_FALSE (gl.device->caps().programBinary); } },
        { "no buffer mapping", Api::desktop33, [] (Fakes& f) { f.hidden = { "glMapBufferRange" }; },
          [] (GlDeviceFixture& gl) { EXPECT_FALSE (gl.device->startReadback (0, gl.target (4, 4))); } },
        { "no sampler objects", Api::desktop33, [] (Fakes& f) { f.hidden = { "glBindSampler" }; },
          [] (GlDeviceFixture& gl) {
              const auto target = gl.target (4, 4);
              gl.drawInto (target, gl.program (nullptr));
              EXPECT_TRUE (allPixels (readTarget (*gl.device, target), (Rgba { 255, 0, 255, 255 })));
          } },
        { "reset reported", Api::desktop33, [] (Fakes& f) { f.reportReset = true; },
          [] (GlDeviceFixture& gl) { EXPECT_TRUE (gl.device->checkReset()); } },
        { "no timer results on desktop", Api::desktop33, [] (Fakes& f) { f.hidden = { "glGetQueryObjectui64v" }; },
          [] (GlDeviceFixture& gl) {
              EXPECT_FALSE (gl.device->caps().timerQueries);
              EXPECT_FALSE (gl.device->caps().cpuTiming);
              // Without timers these calls must still be harmless, and no result may ever be
              // offered.
              gl.device->beginTiming();
              gl.device->endTiming();
              float ms = 0;
              EXPECT_FALSE (gl.device->timingResult (ms));
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Declared before the fixture so that it is destroyed after it: the device may still call
        // the fakes while it shuts down.
        Fakes f;
        c.setup (f);
        GlDeviceFixture gl;
        ASSERT_TRUE (gl.open (c.api, &fakeLoader, &f));
        c.check (gl);
    }
}

TEST_F (GlLoaderTest, WithoutBinaryFormatsTheCacheIsNeverTouched)
{
    const auto folder = makeTempFolder ("nobinary");
    Fakes f;
    f.binaryFormats = 0;
    {
        // The inner scope destroys the device before the folder is examined, so files written at
        // shutdown would be caught as well.
        GlDeviceFixture gl;
        ASSERT_TRUE (gl.open (Api::desktop33, &fakeLoader, &f));
        gl.device->setCacheFolder (folder.getFullPathName().toStdString());
        gl.device->destroyProgram (gl.program (nullptr));
    }
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST_F (GlLoaderTest, AbandonedDeviceDeletesNothing)
{
    Fakes f;
    f.countDeletes = true;
    GlDeviceFixture gl;
    ASSERT_TRUE (gl.open (Api::desktop33, &fakeLoader, &f));
    const auto program = gl.program (nullptr);
    gl.device->destroyProgram (program); // to the pool
    // A different source from the pooled program and left alive, so the device holds both a pooled
    // and a live program when it is abandoned.
    gl.program ("void main() { vek_FragColor = vec4(1.0); }\n");
    gl.target (8, 8);
    std::uint32_t buffer = 0, texture = 0;
    gl.device->createBuffer (buffer, 0, 64, nullptr, false);
    gl.device->createTexture (texture, 4, 4, TextureFormat::Rgba8, 0, 0, nullptr);

    // Setting up may have deleted objects of its own, so counting starts afresh here.
    f.deletes = 0;
    // After this the explicit destroy, the deferred flush and the destructor each get a chance to
    // delete, and none may reach GL.
    gl.device->abandonAll();
    gl.device->destroyTexture (texture);
    gl.device->flushDeferredDeletes();
    gl.device.reset();
    EXPECT_EQ (f.deletes, 0);
}

// Counterpart of the abandoned case, showing that the counters do see deletes at shutdown. The
// bound is 5 although six objects are listed, because the two block buffers may go in a single
// call.
TEST_F (GlLoaderTest, DestroyedDeviceDeletesWhatItHeld)
{
    Fakes f;
    f.countDeletes = true;
    GlDeviceFixture gl;
    ASSERT_TRUE (gl.open (Api::desktop33, &fakeLoader, &f));
    gl.device->destroyProgram (gl.program (nullptr));
    gl.target (8, 8);
    f.deletes = 0;
    gl.device.reset();
    // pooled program, framebuffer, colour texture, vertex array, two block buffers
    EXPECT_GE (f.deletes, 5);
}

} // namespace
} // namespace tavelin::test
