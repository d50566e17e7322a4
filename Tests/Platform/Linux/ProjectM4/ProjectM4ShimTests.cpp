/*
 * Drives the projectM 4 interface of the shim library through a real OpenGL context and looks at
 * the pixels and callbacks that come out. The fixture loads the library, makes a context and a
 * texture-backed frame buffer, then creates an instance whose callbacks write into a shared Events
 * record. Tests call load, then renderFrame a number of times, then readPicture and shareUnlike to
 * judge the picture. The library must be loaded and the context current before an instance is
 * created, and both must outlast it. The define has to come before the GL headers, or they do not
 * declare the frame buffer functions.
 */
#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>

#include "Source/UI/Scenes/ProjectMLibrary.h"
#include "Tests/Support/GlTestContext.h"
#include "Tests/Support/MilkTexturePreset.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace
{
using tavelin::ProjectMLibrary;
using tavelin::test::GlTestContext;

// These paths belong to the system's projectM data package; SetUp stops with a message when the
// bright preset is not there.
const juce::File stockPresets ("/usr/share/projectM/presets");
// bright all over once it runs, so a picture that reaches the frame buffer is plain to see
const juce::File brightPreset = stockPresets.getChildFile ("presets_projectM/Aderrasi - Airs.milk");
// A preset with shaders: its first half serves as a cut file, and the whole file shows that a good
// load still works after failed ones.
const juce::File milkdrop2Preset = stockPresets.getChildFile ("presets_milkdrop_200/Aderrasi + Geiss - Airhandler (Square Mix).milk");

// What the two callbacks saw. The instance holds a plain pointer to it, so it must live until the
// instance is destroyed.
struct Events
{
    // True only while the load call runs, which lets onFailed tell a failure reported at once from
    // one that turns up in a later frame.
    bool insideLoad = false;
    std::vector<std::string> failedFiles;
    std::string messages;
    int failedInsideLoad = 0;
    int requests = 0;
    int hardCutRequests = 0;
    // Written when requests is still 0, so setting requests back to 0 also makes the next
    // request's time count as the first.
    double firstRequestMs = 0.0;
};

// Copies both texts into strings of its own, so nothing here depends on how long the library keeps
// its pointers valid.
void onFailed (const char* file, const char* message, void* user)
{
    auto& e = *static_cast<Events*> (user);
    e.failedFiles.emplace_back (file);
    e.messages += std::string (message) + "; ";
    if (e.insideLoad)
        ++e.failedInsideLoad;
}

void onRequested (bool hardCut, void* user)
{
    auto& e = *static_cast<Events*> (user);
    if (e.requests++ == 0)
        e.firstRequestMs = juce::Time::getMillisecondCounterHiRes();
    if (hardCut)
        ++e.hardCutRequests;
}

TEST (ProjectM4Library, LoadsBesideTheProgramAndNeedsACurrentContext)
{
    // the program's folder is where tavelin is built; the library is built beside it
    ProjectMLibrary lib;
    // The folder handed over is where the library is looked for; lastError says why a load failed.
    ASSERT_TRUE (lib.loadProjectM (juce::File (TAVELIN_PROGRAM_DIR))) << lib.lastError;
    EXPECT_TRUE (juce::File (TAVELIN_PROGRAM_DIR).getChildFile ("tavelin").existsAsFile());
    ASSERT_NE (lib.projectm_get_version_components, nullptr);
    int major = -1, minor = -1, patch = -1;
    lib.projectm_get_version_components (&major, &minor, &patch);
    EXPECT_EQ (major, 4);
    EXPECT_EQ (minor, 0);
    EXPECT_EQ (patch, 0);
    // The version can be asked for without a context, but creating an instance must fail with null
    // instead of going on to make GL calls.
    EXPECT_EQ (lib.projectm_create(), nullptr); // no OpenGL context on this thread
}

// Gives each test its own library handle, context and instance, so presets, events and GL state do
// not carry over from one test to the next.
class ProjectM4Shim : public ::testing::Test
{
protected:
    static constexpr int width = 320, height = 180;

    // A failed ASSERT returns from here and skips the test body, but TearDown still runs, so it
    // has to cope with a half-built fixture.
    void SetUp() override
    {
        ASSERT_TRUE (brightPreset.existsAsFile()) << "projectM's stock presets (projectm-data) are not installed";
        ASSERT_TRUE (lib.loadProjectM (juce::File (TAVELIN_PROGRAM_DIR))) << lib.lastError;
        std::string error;
        context = GlTestContext::create (GlTestContext::Api::desktop33, error);
        ASSERT_NE (context, nullptr) << error;

        glGenTextures (1, &texture);
        glBindTexture (GL_TEXTURE_2D, texture);
        glTexImage2D (GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glBindTexture (GL_TEXTURE_2D, 0);
        glGenFramebuffers (2, framebuffers);
        // Binding is what turns the generated name into an object. This one gets no attachment, so
        // it has no picture to draw into or read from.
        glBindFramebuffer (GL_FRAMEBUFFER, framebuffers[0]); // a decoy that projectM must neither draw nor read
        glBindFramebuffer (GL_FRAMEBUFFER, framebuffers[1]);
        glFramebufferTexture2D (GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        ASSERT_EQ (glCheckFramebufferStatus (GL_FRAMEBUFFER), (GLenum) GL_FRAMEBUFFER_COMPLETE);
        // Magenta marks pixels that were not drawn: it reads back as 255, 0, 255, the colour the
        // tests compare with.
        glClearColor (1.0f, 0.0f, 1.0f, 1.0f);
        glClear (GL_COLOR_BUFFER_BIT);

        // set up as the preset view does
        instance = lib.projectm_create();
        ASSERT_NE (instance, nullptr);
        lib.projectm_set_fps (instance, 60);
        lib.projectm_set_mesh_size (instance, 48, 36);
        lib.projectm_set_preset_duration (instance, 45.0);
        lib.projectm_set_soft_cut_duration (instance, 4.0);
        // With hard cuts off, a request to switch must arrive with hardCut false; the duration
        // test counts on that.
        lib.projectm_set_hard_cut_enabled (instance, false);
        lib.projectm_set_preset_locked (instance, false);
        lib.projectm_set_beat_sensitivity (instance, 1.0f);
        lib.projectm_set_preset_switch_requested_event_callback (instance, &onRequested, &events);
        lib.projectm_set_preset_switch_failed_event_callback (instance, &onFailed, &events);
    }

    // The order matters: the instance goes while its context and the library's code are still
    // there, then the GL objects, then the context, and the library last.
    void TearDown() override
    {
        if (instance != nullptr)
            lib.projectm_destroy (instance);
        if (context != nullptr)
        {
            glDeleteFramebuffers (2, framebuffers);
            glDeleteTextures (1, &texture);
        }
        context.reset();
        lib.unloadProjectM();
    }

    void load (const juce::File& file, bool smooth = false)
    {
        events.insideLoad = true;
        // The temporary path string lives until the end of this statement, so its raw pointer is
        // valid during the call but not after it.
        lib.projectm_load_preset_file (instance, file.getFullPathName().toRawUTF8(), smooth);
        events.insideLoad = false;
    }

    // a tone that swells every third of a second, as music gives beats
    void renderFrame()
    {
        // 735 samples a frame at the 60 frames a second set in SetUp make 44100 samples a second.
        std::vector<float> samples (735);
        // The phase runs on from frame to frame: frame 1 starts at sample 735, right after sample
        // 734 of frame 0, so the tone has no jump. The loud part is 5 frames out of 20.
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = (frame % 20 < 5 ? 0.8f : 0.2f) * std::sin (static_cast<float> (frame * 735 + i) * 0.05f);
        ++frame;
        lib.projectm_pcm_add_float (instance, samples.data(), static_cast<unsigned> (samples.size()), PROJECTM_MONO);
        // Draw and read targets differ on purpose. A shim that took the read binding for its
        // target would leave the magenta in the texture.
        glBindFramebuffer (GL_DRAW_FRAMEBUFFER, framebuffers[1]);
        glBindFramebuffer (GL_READ_FRAMEBUFFER, framebuffers[0]);
        lib.projectm_set_window_size (instance, width, height);
        lib.projectm_opengl_render_frame (instance);
    }

    // Reads the drawn frame buffer whatever is bound for reading, and puts that binding back
    // afterwards. Rows come bottom first, as OpenGL gives them.
    std::vector<uint8_t> readPicture()
    {
        std::vector<uint8_t> rgba (static_cast<size_t> (width * height * 4));
        GLint read = 0;
        glGetIntegerv (GL_READ_FRAMEBUFFER_BINDING, &read);
        glBindFramebuffer (GL_READ_FRAMEBUFFER, framebuffers[1]);
        glPixelStorei (GL_PACK_ALIGNMENT, 1);
        glReadPixels (0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        glBindFramebuffer (GL_READ_FRAMEBUFFER, static_cast<GLuint> (read));
        return rgba;
    }

    // The share of pixels, from 0 to 1, whose red, green and blue differences add up to more than
    // 30; alpha is ignored. Against 220, 90, 30 a pixel of 210, 80, 20 adds up to 30 and still
    // counts as alike, while 209, 80, 20 gives 31 and does not.
    static double shareUnlike (const std::vector<uint8_t>& rgba, int r, int g, int b)
    {
        size_t unlike = 0;
        for (size_t i = 0; i < rgba.size(); i += 4)
            if (std::abs (rgba[i] - r) + std::abs (rgba[i + 1] - g) + std::abs (rgba[i + 2] - b) > 30)
                ++unlike;
        return static_cast<double> (unlike) / static_cast<double> (rgba.size() / 4);
    }

    ProjectMLibrary lib;
    std::unique_ptr<GlTestContext> context;
    GLuint texture = 0, framebuffers[2] = { 0, 0 };
    projectm_handle instance = nullptr;
    Events events;
    // Counts frames over the whole test, not per preset, so a new load does not restart the sound.
    int frame = 0;
};

TEST_F (ProjectM4Shim, DrawsAStockPresetIntoTheFrameBufferBoundAtTheCall)
{
    load (brightPreset);
    ASSERT_TRUE (events.failedFiles.empty()) << events.messages;
    // the caller's scissor box must not clip projectM's picture, and stays as it was
    glEnable (GL_SCISSOR_TEST);
    // If this box clipped the picture, at most 64 of the 57600 pixels could change, far from the
    // 0.9 asked for below.
    glScissor (0, 0, 8, 8);
    for (int i = 0; i < 90; ++i)
        renderFrame();
    EXPECT_TRUE (glIsEnabled (GL_SCISSOR_TEST));
    glDisable (GL_SCISSOR_TEST);
    GLint draw = 0, read = 0;
    glGetIntegerv (GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    glGetIntegerv (GL_READ_FRAMEBUFFER_BINDING, &read);
    EXPECT_EQ (draw, (GLint) framebuffers[1]);
    EXPECT_EQ (read, (GLint) framebuffers[0]);
    // An error flag stays set until it is read, so this also catches errors from earlier calls,
    // not just the last frame.
    EXPECT_EQ (glGetError(), (GLenum) GL_NO_ERROR);

    const auto picture = readPicture();
    std::vector<uint8_t> topFirst (picture.size());
    // Turns the rows over for the PNG, which starts at the top: y = 0 takes row 179, at byte 179 *
    // 320 * 4 = 229120.
    for (int y = 0; y < height; ++y)
        std::copy_n (picture.begin() + (height - 1 - y) * width * 4, width * 4, topFirst.begin() + y * width * 4);
    tavelin::test::writePng (juce::File (TAVELIN_PROGRAM_DIR).getChildFile ("projectm4-shim-frame.png"), width, height,
                             topFirst.data());
    EXPECT_GT (shareUnlike (picture, 255, 0, 255), 0.9); // nothing of the clear colour is left
    EXPECT_GT (shareUnlike (picture, 0, 0, 0), 0.5);     // and the picture is not black
    EXPECT_TRUE (events.failedFiles.empty()) << events.messages;
}

TEST_F (ProjectM4Shim, ReportsAPresetThatCannotBeUsedInsideTheLoad)
{
    const auto folder = tavelin::test::makeTempFolder ("milk");
    auto write = [&folder] (const char* name, const void* data, size_t size) {
        auto f = folder.getChildFile (name);
        tavelin::test::writeBytes (f, data, size);
        return f;
    };
    const auto whole = tavelin::test::readBytes (milkdrop2Preset);
    const auto md1 = tavelin::test::readBytes (brightPreset).toString().toStdString();
    // Finds the first bracket after the first per-frame equation begins. If either is absent the
    // result is npos, which the ASSERT catches. The case below keeps bracket + 1 bytes, so the
    // file ends right after the open bracket.
    const auto bracket = md1.find ('(', md1.find ("per_frame_"));
    ASSERT_NE (bracket, std::string::npos);
    // An array of single characters has no terminator added, so sizeof gives just these 7 bytes,
    // with the zero byte among them.
    const char junk[] = { '\x7f', 'E', 'L', 'F', '\0', '\x02', '\x01' };

    struct Case
    {
        const char* name;
        juce::File file;
    } cases[] = {
        { "MilkDrop 2 preset cut in half", write ("half.milk", whole.getData(), whole.getSize() / 2) },
        { "MilkDrop 1 preset cut inside brackets", write ("bracket.milk", md1.data(), bracket + 1) },
        { "empty file", write ("empty.milk", "", 0) },
        { "not text", write ("junk.milk", junk, sizeof (junk)) },
        { "missing file", folder.getChildFile ("missing.milk") },
        { "a folder", folder },
    };
    // A working preset has to be running first, so that there is something to go on drawing when a
    // load fails.
    load (brightPreset);
    for (int i = 0; i < 5; ++i)
        renderFrame();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        events.failedFiles.clear();
        events.failedInsideLoad = 0;
        load (c.file, true);
        // Together with the size check below this asks for one report in total, made during the
        // load: a late or repeated one fails the case.
        EXPECT_EQ (events.failedInsideLoad, 1);
        ASSERT_EQ (events.failedFiles.size(), 1u);
        EXPECT_EQ (events.failedFiles[0], c.file.getFullPathName().toStdString());
        renderFrame(); // projectM goes on drawing the preset it had
    }
    events.failedFiles.clear();
    // Failed loads must not leave the instance unable to take a good preset.
    load (milkdrop2Preset, true);
    EXPECT_TRUE (events.failedFiles.empty()) << events.messages;
    for (int i = 0; i < 30; ++i)
        renderFrame();
    EXPECT_GT (shareUnlike (readPicture(), 255, 0, 255), 0.9);
}

// projectM 3 finds textures only in the folders its instance was made with: a preset from another folder that names
// one of its own gets an instance made with that folder.
TEST_F (ProjectM4Shim, FindsTheTextureBesideAPresetFromAnotherFolder)
{
    // The colour given to the preset's texture. It shows on screen only if the texture file was
    // found, so the picture itself is the proof.
    const std::array<int, 3> swatch { 220, 90, 30 };
    const auto preset = tavelin::test::writeTexturePreset (tavelin::test::makeTempFolder ("milk-texture"),
                                                           juce::Colour ((juce::uint8) swatch[0], (juce::uint8) swatch[1],
                                                                         (juce::uint8) swatch[2]));
    ASSERT_TRUE (preset.existsAsFile());
    // Starts with a stock preset, so the instance is already at work with the stock folder when
    // the preset from the other folder arrives.
    load (brightPreset);
    for (int i = 0; i < 5; ++i)
        renderFrame();
    load (preset, true);
    ASSERT_TRUE (events.failedFiles.empty()) << events.messages;
    for (int i = 0; i < 10; ++i)
        renderFrame();
    EXPECT_LT (shareUnlike (readPicture(), swatch[0], swatch[1], swatch[2]), 0.1);
}

TEST_F (ProjectM4Shim, AsksForTheNextPresetOnceItsDurationIsOverUnlessLocked)
{
    struct Case
    {
        bool locked;
        bool asks;
    } cases[] = { { false, true }, { true, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.locked ? "locked" : "not locked");
        lib.projectm_set_preset_duration (instance, 0.4);
        lib.projectm_set_preset_locked (instance, c.locked);
        // Both cases share one instance and one record, so the counts of the first must not leak
        // into the second.
        events.requests = events.hardCutRequests = 0;
        // Taken before the load, because the preset's time may start running inside it; measured
        // from the end of the load, a correct request could seem to come before 400 ms.
        const auto start = juce::Time::getMillisecondCounterHiRes();
        load (brightPreset);
        ASSERT_TRUE (events.failedFiles.empty()) << events.messages;
        // the load makes projectM's instance, which can take seconds on a loaded machine: frames run for 1.5 s
        // after it
        const auto loaded = juce::Time::getMillisecondCounterHiRes();
        while (juce::Time::getMillisecondCounterHiRes() - loaded < 1500.0)
        {
            renderFrame();
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
        if (c.asks)
        {
            EXPECT_GE (events.firstRequestMs - start, 400.0);
            // once per duration while the caller loads nothing new: at most 1.5 s / 0.4 s
            EXPECT_GE (events.requests, 1);
            // 1.5 / 0.4 is 3.75, so three whole durations fit; a request sent with each frame
            // would go far beyond this.
            EXPECT_LE (events.requests, 3);
        }
        else
            EXPECT_EQ (events.requests, 0);
        EXPECT_EQ (events.hardCutRequests, 0);
    }
}

} // namespace
