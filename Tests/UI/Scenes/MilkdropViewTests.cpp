#include "Source/UI/Scenes/MilkdropView.h"
#include "Source/UI/Theme/Theme.h"
#include "Tests/Support/MilkTexturePreset.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <mutex>

namespace
{
using namespace tavelin;
using namespace juce::gl;

struct Capture
{
    int w = 0, h = 0;
    // Four bytes per pixel, bottom row first, as glReadPixels delivers them; empty as long as
    // nothing was read.
    std::vector<uint8_t> rgba;
};

// reads every finished frame back and can stop drawing to starve the watchdog
struct OpenView : MilkdropView
{
    using MilkdropView::framesRendered;
    using MilkdropView::measureCells;
    using MilkdropView::measureLevel;

    // the render thread must stop before this class's members go
    ~OpenView() override { stop(); }
    using MilkdropView::MilkdropView;

    void renderOpenGL() override
    {
        // Returning before the base class draws leaves the view without a new frame, which is what
        // its watchdog looks for.
        if (starve)
            return;
        // The base class must draw first: the read-back below takes what it left in the back
        // buffer, before the buffers are swapped.
        MilkdropView::renderOpenGL();
        const auto size = finalPassSize();
        Capture c { size.x, size.y, {} };
        // A picture with a side under 8 pixels is not captured, so the list can be shorter than
        // the number of render calls.
        if (c.w < 8 || c.h < 8)
            return;
        c.rgba.resize (static_cast<size_t> (c.w * c.h * 4));
        glBindFramebuffer (GL_READ_FRAMEBUFFER, 0);
        glReadBuffer (GL_BACK);
        // Rows are packed without padding, to fit the buffer sized above: 320 x 180 gives 230,400
        // bytes.
        glPixelStorei (GL_PACK_ALIGNMENT, 1);
        glReadPixels (0, 0, c.w, c.h, GL_RGBA, GL_UNSIGNED_BYTE, c.rgba.data());
        // The lock is taken only after the slow GL read, so a test asking for captures does not
        // wait for the driver.
        const std::lock_guard<std::mutex> g (mutex);
        captures.push_back (std::move (c));
        // The oldest frame goes once there are more than 400, so front() is the very first frame
        // only until then.
        if (captures.size() > 400)
            captures.erase (captures.begin());
    }

    // Copies the list and leaves it in place, so a second call returns earlier frames again.
    std::vector<Capture> takeCaptures()
    {
        const std::lock_guard<std::mutex> g (mutex);
        return captures;
    }

    // Copies one frame instead of up to 400, for conditions that are polled often. Without a
    // capture it returns an empty one, which shareNear counts as 0.
    Capture latestCapture()
    {
        const std::lock_guard<std::mutex> g (mutex);
        return captures.empty() ? Capture {} : captures.back();
    }

    // Atomic because the test sets it on the message thread while the render thread reads it.
    std::atomic<bool> starve { false };
    std::mutex mutex;
    std::vector<Capture> captures;
};

// Looks up a function without arguments in the loaded library and calls it. Fn must match its real
// signature, as dlsym checks nothing. A missing symbol gives -1, so a test comparing counts fails
// instead of crashing.
template <typename Fn> int standIn (ProjectMLibrary& lib, const char* name)
{
    auto fn = reinterpret_cast<Fn> (dlsym (lib.module, name));
    return fn != nullptr ? static_cast<int> (fn()) : -1;
}

// The share of pixels, 0 to 1, whose red, green and blue all lie within the tolerance; alpha is
// ignored. For white with tolerance 20, a pixel counts when each channel is 235 or more. An empty
// capture gives 0, which also avoids dividing by zero.
double shareNear (const Capture& c, juce::Colour colour, int tolerance)
{
    if (c.rgba.empty())
        return 0.0;
    size_t near = 0;
    for (size_t i = 0; i < c.rgba.size(); i += 4)
        if (std::abs (c.rgba[i] - colour.getRed()) <= tolerance
            && std::abs (c.rgba[i + 1] - colour.getGreen()) <= tolerance
            && std::abs (c.rgba[i + 2] - colour.getBlue()) <= tolerance)
            ++near;
    return static_cast<double> (near) / static_cast<double> (c.rgba.size() / 4);
}

class MilkdropViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (lib.loadProjectM (juce::File (TAVELIN_STANDIN_DIR).getChildFile ("full"))) << lib.lastError;
        // The counters are reset before the view exists, so that they hold only what this test
        // causes.
        auto reset = reinterpret_cast<void (*)()> (dlsym (lib.module, "standin_reset"));
        ASSERT_NE (reset, nullptr);
        reset();
        folder = test::makeTempFolder ("milk");
        view = std::make_unique<OpenView> (lib);
        // Each report is appended, not overwritten, so a failure reported twice shows up as two
        // entries.
        view->onFailure = [this] (const juce::String& text) { failures.add (text); };
        view->setBounds (0, 0, 320, 180);
        view->addToDesktop (0);
        view->setVisible (true);
    }

    void TearDown() override
    {
        // The view was built on lib and its render thread calls into it, so the view has to stop
        // and go before the library is unloaded.
        view.reset();
        lib.unloadProjectM();
    }

    // Writes a preset into the test's folder and returns its path; the same name again replaces
    // the earlier file. Tests put FAIL somewhere in the text to get a preset that does not load.
    juce::String preset (const juce::String& name, const juce::String& text)
    {
        auto f = folder.getChildFile (name + ".milk");
        f.replaceWithText (text);
        return f.getFullPathName();
    }

    // Runs the message loop in 10 ms slices, since sleeping would hold up the view's work on this
    // thread. The condition is asked once more at the end, so one that came true in the last slice
    // still counts.
    template <typename Done> bool pumpUntil (Done done, int timeoutMs = 15000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (! done() && juce::Time::getMillisecondCounter() < end)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        return done();
    }

    /** A view of its own on screen, started on one preset; its failures go to seen. */
    void showAndStart (OpenView& v, juce::StringArray& seen)
    {
        v.onFailure = [&seen] (const juce::String& t) { seen.add (t); };
        v.setBounds (0, 0, 320, 180);
        v.addToDesktop (0);
        v.setVisible (true);
        v.setPresets ({ preset ("p", "colour 1 2 3") });
    }

    // These counters are read from the fixture's own lib; a view made over another library is not
    // counted here.
    int loads() { return standIn<int (*)()> (lib, "standin_load_count"); }
    int failedLoads() { return standIn<int (*)()> (lib, "standin_fail_count"); }
    int projectMFrames() { return standIn<int (*)()> (lib, "standin_frame_count"); }

    // Declared before view, so it is also destroyed after it.
    ProjectMLibrary lib;
    juce::File folder;
    std::unique_ptr<OpenView> view;
    juce::StringArray failures;
};

// The process's first OpenGL context (llvmpipe's code generator starting up, the first programs compiled under the
// sanitizers) can take longer than the view's 3 s watchdog on a loaded machine: one view draws a few frames before
// the tests, so that every test measures the view and not the first start of the driver.
class FirstContextWarmUp : public ::testing::Environment
{
public:
    void SetUp() override
    {
        ProjectMLibrary lib;
        // A load failure is passed over here, as the fixture's SetUp asserts the same load and
        // reports it.
        if (! lib.loadProjectM (juce::File (TAVELIN_STANDIN_DIR).getChildFile ("full")))
            return;
        {
            auto preset = test::makeTempFolder ("milk-warm-up").getChildFile ("grey.milk");
            preset.replaceWithText ("colour 128 128 128\n");
            OpenView view (lib);
            view.setPresets ({ preset.getFullPathName() });
            view.setBounds (0, 0, 320, 180);
            view.addToDesktop (0);
            view.setVisible (true);
            const auto end = juce::Time::getMillisecondCounter() + 60000u;
            // Three captured frames are enough; after 60 s the tests start anyway, without a
            // failure from here.
            while (view.takeCaptures().size() < 3 && juce::Time::getMillisecondCounter() < end)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        }
        // The block above has already destroyed the view, so nothing uses the library any more.
        lib.unloadProjectM();
    }
};

// Registered during static initialisation, before the tests run. GoogleTest takes ownership of the
// object and deletes it.
[[maybe_unused]] auto* const warmUp = ::testing::AddGlobalTestEnvironment (new FirstContextWarmUp);

const juce::Colour white { 255, 255, 255 };

// Waits a fixed time with the message loop running, mostly to give an unwanted second report the
// chance to arrive.
void pumpFor (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

TEST_F (MilkdropViewTest, SettlesOnThePresetColourAndRisesAgainAfterAResize)
{
    // white: even a frame step clamped to 0.25 s lets the mean move only 0.375 of the way
    view->setPresets ({ preset ("white", "colour 255 255 255\n") });
    ASSERT_TRUE (pumpUntil ([this] { return view->framesRendered() >= 90; })) << failures.joinIntoString ("; ");
    auto captures = view->takeCaptures();
    ASSERT_FALSE (captures.empty());
    // the first frame rose from the background, not straight to the preset
    EXPECT_LT (shareNear (captures.front(), white, 20), 0.1);
    // and the picture settles on it (frame steps are wall time: on a loaded machine it takes more frames)
    EXPECT_TRUE (pumpUntil ([this] {
        const auto latest = view->takeCaptures();
        return ! latest.empty() && shareNear (latest.back(), white, 6) > 0.9;
    }));

    view->setSize (240, 160);
    // Counted from here, as the frames drawn before the resize are included in framesRendered().
    const int before = view->framesRendered();
    ASSERT_TRUE (pumpUntil ([&] { return view->framesRendered() >= before + 90; }));
    captures = view->takeCaptures();
    const Capture* first = nullptr;
    // The list still holds frames of the old size, 320 wide, so the width tells where the resized
    // picture begins.
    for (const auto& c : captures)
        if (c.w == 240 && first == nullptr)
            first = &c;
    ASSERT_NE (first, nullptr);
    EXPECT_LT (shareNear (*first, white, 20), 0.1);
    EXPECT_TRUE (pumpUntil ([this] {
        const auto latest = view->takeCaptures();
        return ! latest.empty() && shareNear (latest.back(), white, 6) > 0.9;
    }));
    EXPECT_TRUE (failures.isEmpty());
}

TEST_F (MilkdropViewTest, AllPresetsFailingIsReportedOnceAfterOneLoadEach)
{
    view->setPresets ({ preset ("a", "FAIL"), preset ("b", "FAIL here too"), preset ("c", "x FAIL") });
    ASSERT_TRUE (pumpUntil ([this] { return ! failures.isEmpty(); }));
    // A repeated report or a second round of loads would show up in this time.
    pumpFor (300);
    EXPECT_EQ (failures, juce::StringArray ({ "no MilkDrop preset could be loaded" }));
    EXPECT_EQ (loads(), 3);
    EXPECT_FALSE (view->isRunning());
}

TEST_F (MilkdropViewTest, AFailedPresetIsSkippedWithoutANewLoad)
{
    view->setPresets ({ preset ("good", "colour 10 200 10"), preset ("bad", "FAIL") });
    ASSERT_TRUE (pumpUntil ([this] { return view->framesRendered() >= 2; }));
    for (int i = 0; i < 4; ++i)
    {
        // This is a flag, not a counter: waiting for two more frames lets the view take up one
        // request before the next is set.
        view->nextPresetRequested = true;
        const int before = view->framesRendered();
        ASSERT_TRUE (pumpUntil ([&] { return view->framesRendered() >= before + 2; }));
    }
    EXPECT_EQ (failedLoads(), 1);
    // The first load and at least one for each of the four requests make five; failed loads count
    // as loads too.
    EXPECT_GE (loads(), 5);
    EXPECT_TRUE (failures.isEmpty());
}

TEST_F (MilkdropViewTest, StartFailuresAreReportedOnce)
{
    struct Case
    {
        // Null means that the library is never loaded at all.
        const char* variant;
        juce::String text;
    } cases[] = {
        { nullptr, "projectM is not loaded" },
        { "null_create", "projectM could not start in this OpenGL context" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        ProjectMLibrary other;
        if (c.variant != nullptr)
            ASSERT_TRUE (other.loadProjectM (juce::File (TAVELIN_STANDIN_DIR).getChildFile (c.variant)));
        juce::StringArray seen;
        // Declared after other and seen, so it is destroyed before the library it uses and the
        // list its callback writes to.
        OpenView v (other);
        showAndStart (v, seen);
        ASSERT_TRUE (pumpUntil ([&] { return ! seen.isEmpty(); }));
        pumpFor (200);
        EXPECT_EQ (seen, juce::StringArray ({ c.text }));
    }
}

TEST_F (MilkdropViewTest, AStartLongerThanTheWatchdogIsNoMissingFrame)
{
    // projectM takes 4 s to start in the context: the render thread is at work, not stuck
    ProjectMLibrary slow;
    ASSERT_TRUE (slow.loadProjectM (juce::File (TAVELIN_STANDIN_DIR).getChildFile ("slow_create")));
    juce::StringArray seen;
    OpenView v (slow);
    showAndStart (v, seen);
    // A failure ends the wait as well, so a wrong watchdog report is seen at once and not after 30
    // s.
    ASSERT_TRUE (pumpUntil ([&] { return v.framesRendered() >= 2 || ! seen.isEmpty(); }, 30000));
    EXPECT_TRUE (seen.isEmpty()) << seen.joinIntoString ("; ");
    EXPECT_GE (v.framesRendered(), 2);
}

TEST_F (MilkdropViewTest, ASevenPixelViewDrawsNothing)
{
    // One side under 8 pixels is enough, although the height stays at 180.
    view->setSize (7, 180);
    view->setPresets ({ preset ("red", "colour 200 40 40") });
    std::vector<float> samples (512, 0.25f);
    // About one second and 50 x 512 = 25,600 samples, so both frames and audio had ample chance to
    // reach the library.
    for (int i = 0; i < 50; ++i)
    {
        view->pushAudio (samples.data(), (int) samples.size());
        pumpFor (20);
    }
    EXPECT_EQ (projectMFrames(), 0);
    EXPECT_EQ (standIn<long (*)()> (lib, "standin_sample_count"), 0);
    EXPECT_EQ (view->framesRendered(), 0);
    EXPECT_TRUE (failures.isEmpty());
}

TEST_F (MilkdropViewTest, TheWatchdogFiresOnlyForAShownView)
{
    view->starve = true;
    view->setVisible (false);
    view->setPresets ({ preset ("red", "colour 200 40 40") });
    // Longer than the 3 s limit, so a watchdog that also ran for a hidden view would have reported
    // by now.
    pumpFor (3600);
    EXPECT_TRUE (failures.isEmpty());
    view->setVisible (true);
    ASSERT_TRUE (pumpUntil ([this] { return ! failures.isEmpty(); }, 8000));
    EXPECT_EQ (failures, juce::StringArray ({ "no OpenGL frame within 3 s" }));
}

TEST_F (MilkdropViewTest, AFullHdPictureMeasuresAtLevelSix)
{
    view->setSize (1920, 1080);
    view->setPresets ({ preset ("red", "colour 200 40 40") });
    ASSERT_TRUE (pumpUntil ([this] { return view->framesRendered() >= 2; }, 30000));
    // Level 6 divides by 64: 1920 / 64 = 30, and 1080 / 64 = 16.875 is cut to 16. At level 5 the
    // width would still be 60.
    EXPECT_EQ (view->measureLevel(), 6);
    EXPECT_EQ (view->measureCells(), juce::Point<int> (30, 16));
}

TEST_F (MilkdropViewTest, AudioReachesProjectMAsMono)
{
    view->setPresets ({ preset ("red", "colour 200 40 40") });
    ASSERT_TRUE (pumpUntil ([this] { return view->framesRendered() >= 1; }));
    std::vector<float> samples (40000, 0.5f);
    view->pushAudio (samples.data(), (int) samples.size()); // more than the ring holds: the rest is dropped
    ASSERT_TRUE (pumpUntil ([this] { return standIn<long (*)()> (lib, "standin_sample_count") > 0; }));
    // The result is not checked here, because the exact comparison below fails on a timeout too.
    // The ring holds one sample less than ringSize, so 40,000 pushed samples must arrive as
    // exactly ringSize - 1.
    pumpUntil ([this] { return standIn<long (*)()> (lib, "standin_sample_count") >= MilkdropView::ringSize - 1; });
    EXPECT_EQ (standIn<long (*)()> (lib, "standin_sample_count"), MilkdropView::ringSize - 1);
}

/** What the process writes to its stderr (from any thread) from construction until finish(). */
class StderrCapture
{
public:
    StderrCapture()
    {
        // Text buffered earlier has to go to the old stderr, or it would end up in the file.
        std::cerr.flush();
        std::fflush (stderr);
        // Redirecting the descriptor, not the C++ stream, also catches what C libraries print. The
        // copy kept here is what finish() restores.
        saved = ::dup (STDERR_FILENO);
        const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (saved >= 0 && fd >= 0)
            ::dup2 (fd, STDERR_FILENO);
        // Descriptor 2 now refers to the file by itself, so this one is no longer needed.
        if (fd >= 0)
            ::close (fd);
    }
    // Gives stderr back even when a test leaves early.
    ~StderrCapture() { finish(); }

    juce::String finish()
    {
        if (saved >= 0)
        {
            // Flushed while stderr still points to the file, so that buffered text is part of the
            // result.
            std::cerr.flush();
            std::fflush (stderr);
            ::dup2 (saved, STDERR_FILENO);
            ::close (saved);
            // Marks stderr as restored: a further call, such as the destructor's, only reads the
            // file again.
            saved = -1;
        }
        return file.loadFileAsString();
    }

private:
    juce::File file = test::makeTempFolder ("stderr").getChildFile ("stderr.txt");
    int saved = -1;
};

// The view over our projectM 4 library and projectM 3's stock presets, as the program runs it.
class MilkdropViewOverProjectM : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (stock.isDirectory()) << "projectM's stock presets (projectm-data) are not installed";
        ASSERT_TRUE (lib.loadProjectM (juce::File (TAVELIN_PROGRAM_DIR))) << lib.lastError;
        view = std::make_unique<OpenView> (lib);
        view->onFailure = [this] (const juce::String& text) { failures.add (text); };
        view->setBounds (0, 0, 320, 180);
        view->addToDesktop (0);
        view->setVisible (true);
    }

    void TearDown() override
    {
        view.reset();
        lib.unloadProjectM();
    }

    // pushes a swelling tone as the scene area does, about one frame's worth every 16 ms
    template <typename Done> bool playUntil (Done done, int timeoutMs = 60000)
    {
        // 768 samples every 16 ms is the pace of 48 kHz audio.
        std::vector<float> samples (768);
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (! done() && juce::Time::getMillisecondCounter() < end)
        {
            // Loud for samples 0 to 15,999, quiet for 16,000 to 47,999, then loud again: at 48
            // kHz, one third of each second.
            for (size_t i = 0; i < samples.size(); ++i, ++sample)
                samples[i] = ((sample / 16000) % 3 == 0 ? 0.8f : 0.2f) * std::sin ((float) sample * 0.05f);
            view->pushAudio (samples.data(), (int) samples.size());
            juce::MessageManager::getInstance()->runDispatchLoopUntil (16);
        }
        return done();
    }

    const juce::File stock { "/usr/share/projectM/presets" };
    ProjectMLibrary lib;
    std::unique_ptr<OpenView> view;
    juce::StringArray failures;
    // Kept across calls of playUntil, so the tone goes on without a jump.
    long sample = 0;
};

TEST_F (MilkdropViewOverProjectM, DrawsAStockPreset)
{
    // making projectM 3 and compiling its shaders can take longer than 3 s on a loaded machine: the watchdog waits
    // for the render thread, so the first try must draw
    view->setPresets ({ stock.getChildFile ("presets_projectM/Aderrasi - Airs.milk").getFullPathName() });
    ASSERT_TRUE (playUntil ([this] { return view->framesRendered() >= 150 || ! failures.isEmpty(); }))
        << view->framesRendered();
    ASSERT_TRUE (failures.isEmpty()) << failures.joinIntoString ("; ");
    auto captures = view->takeCaptures();
    ASSERT_FALSE (captures.empty());
    const auto& last = captures.back();
    juce::Image picture (juce::Image::RGB, last.w, last.h, false);
    for (int y = 0; y < last.h; ++y)
        for (int x = 0; x < last.w; ++x)
        {
            // OpenGL's first row is the bottom one and the image's is the top one: at height 180,
            // y = 0 reads row 179.
            const auto* p = last.rgba.data() + ((size_t) (last.h - 1 - y) * (size_t) last.w + (size_t) x) * 4;
            picture.setPixelAt (x, y, juce::Colour (p[0], p[1], p[2]));
        }
    const auto png = juce::File (TAVELIN_PROGRAM_DIR).getChildFile ("milkdrop-view-projectm.png");
    // A FileOutputStream appends to an existing file, so the picture of an earlier run has to go
    // first.
    png.deleteFile();
    juce::FileOutputStream out (png);
    EXPECT_TRUE (out.openedOk() && juce::PNGImageFormat().writeImageToStream (picture, out));
    // Less than a fifth of the picture may still look like the background, which shows that the
    // preset has drawn something.
    EXPECT_LT (shareNear (last, shownBackground(), 12), 0.2);
}

// A preset whose composite shader shows a picture that lies beside it: projectM looks for it in the preset's
// folder, finds it there and says nothing on stderr.
TEST_F (MilkdropViewOverProjectM, ShowsATextureFromThePresetsFolderAndPrintsNothing)
{
    const juce::Colour swatch (40, 180, 220);
    const auto preset = test::writeTexturePreset (test::makeTempFolder ("milk-texture"), swatch);
    ASSERT_TRUE (preset.existsAsFile());

    const juce::String watchdog ("no OpenGL frame within 3 s"); // as in DrawsAStockPreset
    // Starts before the presets are set, so that messages from loading them are caught too.
    StderrCapture printed;
    bool shown = false;
    for (int attempt = 0; attempt < 3 && ! shown; ++attempt)
    {
        failures.clear();
        view->setPresets ({ preset.getFullPathName() });
        // playUntil also returns true on a failure, so the list must be empty as well for the
        // colour to count as shown.
        shown = playUntil ([&] { return shareNear (view->latestCapture(), swatch, 12) > 0.9 || ! failures.isEmpty(); })
            && failures.isEmpty();
        // Only a lone watchdog report earns another try. Success, a plain timeout or another
        // failure ends the loop.
        if (failures != juce::StringArray (watchdog))
            break;
        pumpFor (200);
    }
    // Restores stderr before the checks below report anything.
    const auto text = printed.finish();
    EXPECT_TRUE (shown) << "the picture is not the texture's colour";
    EXPECT_TRUE (failures.isEmpty()) << failures.joinIntoString ("; ");
    EXPECT_EQ (text, "");
}

TEST_F (MilkdropViewOverProjectM, GivesUpOnceWhenEveryPresetIsCutOff)
{
    const auto folder = test::makeTempFolder ("cut");
    juce::StringArray cut;
    for (const char* name : { "presets_milkdrop_200/Aderrasi + Geiss - Airhandler (Square Mix).milk",
                              "presets_milkdrop_200/Aderrasi + Geiss - Airhandler (Kali Mix) - Painterly Kaleidoscope 2.milk" })
    {
        const auto whole = test::readBytes (stock.getChildFile (name));
        // Numbered by the list's length, giving 0.milk and 1.milk.
        const auto file = folder.getChildFile (juce::String (cut.size()) + ".milk");
        // Only the first half of the bytes is written, so each preset breaks off in the middle.
        ASSERT_TRUE (test::writeBytes (file, whole.getData(), whole.getSize() / 2));
        cut.add (file.getFullPathName());
    }
    view->setPresets (cut);
    ASSERT_TRUE (playUntil ([this] { return ! failures.isEmpty(); }));
    // Time for a second report, which would make the list below differ.
    pumpFor (300);
    EXPECT_EQ (failures, juce::StringArray ({ "no MilkDrop preset could be loaded" }));
}

} // namespace
