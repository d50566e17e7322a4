/*
 * Puts a SceneArea in a real desktop window and checks how its views come and go: the first
 * picture with its caption, detaching, glass mode and the fallback from a failed projectM. A test
 * builds the engine, then the area over it, then the window that borrows the area, and the locals
 * are destroyed in the reverse order. State that changes later is waited for with pumpUntil and a
 * time limit. State checked with no pump in between must change inside the call itself.
 */
#include "WindowTestSupport.h"
#include "Source/Core/Settings/AppSettings.h"
#include "Source/UI/Scenes/MilkdropView.h"
#include "Source/UI/Scenes/SceneArea.h"
#include "Source/UI/Scenes/VisualEngine.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace tavelin
{
namespace
{
using test::pumpUntil;
using test::pumpFor;
using test::screenshot;

// Standard deviation of the brightness on a 0 to 1 scale, from one pass that keeps the sum and the
// sum of squares. A flat fill gives 0, an image half black and half white gives 0.5, and an image
// without pixels gives 0 because the divisor is at least 1.
double luminanceDeviation (const juce::Image& image)
{
    double sum = 0.0, squares = 0.0;
    int n = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            const double l = (0.2126 * c.getRed() + 0.7152 * c.getGreen() + 0.0722 * c.getBlue()) / 255.0;
            sum += l;
            squares += l * l;
            ++n;
        }
    const double mean = sum / std::max (n, 1);
    // Rounding can leave the variance of a flat image slightly below zero, and its square root
    // would then be NaN.
    return std::sqrt (std::max (0.0, squares / std::max (n, 1) - mean * mean));
}

// pixels close to the caption's title colour 0xFFD59A
int titlePixels (const juce::Image& image)
{
    int n = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            // The bool adds 0 or 1. Green passes from 174 to 252 and blue from 105 to 203, so pure
            // white is left out: its green is 42 away from 213.
            n += c.getRed() > 200 && std::abs (c.getGreen() - 213) < 40 && std::abs (c.getBlue() - 154) < 50;
        }
    return n;
}

// A plain top-level window holding the area, as the main window does.
struct Window : juce::Component
{
    SceneArea& area;
    explicit Window (SceneArea& a) : area (a)
    {
        addAndMakeVisible (area);
        setBounds (60, 60, 320, 180);
        addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar | juce::ComponentPeer::windowHasMinimiseButton);
        setVisible (true);
        toFront (false);
    }
    // The area belongs to the test, so the window lets go of it without deleting it.
    ~Window() override { removeChildComponent (&area); }
    void resized() override { area.setBounds (getLocalBounds()); }
};

// Plays a sine file into the engine at the speed of the clock, block by block, from the message thread.
struct SinePlayer : juce::Timer
{
    VisualEngine& engine;
    juce::AudioBuffer<float> audio;
    int position = 0;
    // Read before the constructor body loads the file, so the loading time is already due and the
    // first callback pushes that backlog.
    double startMs = juce::Time::getMillisecondCounterHiRes();

    SinePlayer (VisualEngine& e, const juce::File& file) : engine (e)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (
            wav.createReaderFor (file.createInputStream().release(), true));
        // A file without a reader leaves the buffer empty and the timer stopped; the test asserts
        // on the sample count to catch this.
        if (reader == nullptr)
            return;
        audio.setSize (2, (int) reader->lengthInSamples);
        reader->read (&audio, 0, (int) reader->lengthInSamples, 0, true, true);
        engine.prepare (reader->sampleRate);
        startTimer (10);
    }
    void timerCallback() override
    {
        // 48 samples per millisecond fits the 48000 Hz fixture: after 1000 ms 48000 are due, which
        // lets 187 whole blocks through, or 47872 samples. The buffer length caps the value at the
        // end of the file.
        const int due =
            std::min (audio.getNumSamples(), (int) ((juce::Time::getMillisecondCounterHiRes() - startMs) * 48.0));
        while (position + 256 <= due)
        {
            engine.pushPlayed (audio.getReadPointer (0, position), audio.getReadPointer (1, position), 256, position,
                               true, 1);
            position += 256;
        }
    }
};

TEST (SceneAreaWindow, DefaultSceneWithItsCaptionOver440Hz)
{
    const auto sine = test::fixture (
        "sine440_stereo_10s.wav",
        { "sox", "-n", "-r", "48000", "-c", "2", "-b", "16", "{out}", "synth", "10", "sine", "440", "gain", "-6" });
    ASSERT_TRUE (sine.existsAsFile());
    VisualEngine engine;
    SinePlayer player (engine, sine);
    ASSERT_GT (player.audio.getNumSamples(), 0);

    SceneArea area (engine);
    Window window (area);
    area.setTrack ("Night Drive", "The Test Band");
    ASSERT_TRUE (pumpUntil ([&] { return area.hasPicture(); }, 60000)) << "no finished GPU frame";
    // Neither this wait nor the two after it asserts its result; a title or a position that falls
    // short shows up in the expectations below.
    pumpUntil ([&] { return area.captionAlpha() >= 1.0f; }, 3000);
    // the engine's own title card fades in after it
    pumpUntil ([&] { return titlePixels (screenshot (area, "scene_area_galaxy_caption")) > 30; }, 15000);
    // with the programs in the shader cache the title can come before a second of the tone has played
    pumpUntil ([&] { return player.position > 48000; }, 10000);

    EXPECT_EQ (area.playerView().surface().scenes().current, "galaxy");
    EXPECT_GT (player.position, 48000);
    const auto shot = screenshot (area, "scene_area_galaxy_caption");
    ASSERT_TRUE (shot.isValid());
    EXPECT_GT (luminanceDeviation (shot), 0.02); // a picture, not a flat fill
    EXPECT_GT (titlePixels (shot), 30); // the title in its colour
    EXPECT_TRUE (area.rhythm().bpm >= 0.0f);
}

TEST (SceneAreaWindow, DetachedThenShownInAMinimisedWindowWaitsForThreeTicksOnScreen)
{
    VisualEngine engine;
    SceneArea area (engine);
    Window window (area);
    // The context has to be attached first, or the check that detaching removes it would prove
    // nothing.
    ASSERT_TRUE (pumpUntil ([&] { return area.playerView().visualView().isGlAttached(); }, 10000));

    area.setDetached (true);
    EXPECT_FALSE (area.playerView().isVisible());
    EXPECT_FALSE (area.playerView().visualView().isGlAttached());

    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);
    peer->setMinimised (true);
    // If the window stays on screen, the off-screen checks below have no meaning, so the test is
    // skipped, not failed.
    if (! pumpUntil ([&] { return peer->isMinimised(); }, 10000))
        GTEST_SKIP() << "the window manager did not minimise the window";

    area.setDetached (false);
    pumpFor (500); // about fifteen ticks, all off screen
    // Zero here means that the wake is still pending and no tick has counted; the wait further
    // down takes a negative value as the sign that it is over.
    EXPECT_EQ (area.wakeCounter(), 0);
    EXPECT_FALSE (area.playerView().isVisible());
    EXPECT_FALSE (area.playerView().visualView().isGlAttached());

    peer->setMinimised (false);
    ASSERT_TRUE (pumpUntil ([&] { return ! peer->isMinimised(); }, 10000));
    ASSERT_TRUE (pumpUntil ([&] { return area.wakeCounter() < 0; }, 5000));
    EXPECT_TRUE (area.playerView().isVisible());
    EXPECT_TRUE (area.playerView().visualView().isGlAttached());
}

TEST (SceneAreaWindow, GlassModeAttachesTheContextAgain)
{
    VisualEngine engine;
    SceneArea area (engine);
    Window window (area);
    ASSERT_TRUE (pumpUntil ([&] { return area.hasPicture(); }, 60000));
    EXPECT_EQ (area.glassView(), nullptr);

    area.setGlassMode (true);
    EXPECT_TRUE (area.playerView().visualView().isGlass());
    EXPECT_TRUE (area.playerView().visualView().isGlAttached());
    EXPECT_EQ (area.glassView(), &area.playerView().visualView());
    // frames come again on the new attachment
    const double before = area.playerView().visualView().lastGpuFrameTime();
    // The time must pass the value read just after the switch, so a frame finished before it
    // cannot end the wait.
    ASSERT_TRUE (pumpUntil ([&] { return area.playerView().visualView().lastGpuFrameTime() > before; }, 30000));

    area.setSceneShown (false);
    // Hiding the scene takes the glass view away although glass mode was not switched off.
    EXPECT_EQ (area.glassView(), nullptr);
    EXPECT_FALSE (area.playerView().isVisible());
}

TEST (SceneAreaWindow, AMilkdropThatCannotStartFallsBackToTheScene)
{
    // the stand-in whose projectm_create gives no instance: the view fails once its context exists
    test::ScopedTempHome home;
    const auto own = core::dataFolder().getChildFile ("projectM");
    ASSERT_TRUE (own.createDirectory());
    ASSERT_TRUE (juce::File (TAVELIN_STANDIN_DIR)
                     .getChildFile ("null_create/libprojectM-4.so")
                     .copyFileTo (own.getChildFile ("libprojectM-4.so")));
    const auto preset = home.home().getChildFile ("one.milk");
    preset.replaceWithText ("[preset00]\n");

    VisualEngine engine;
    SceneArea area (engine);
    Window window (area);
    // A scene other than the galaxy of the first test, so the fallback can be told from a plain
    // return to the default.
    area.setScene ("rings", SceneArea::Switch::now, 0.1);
    area.setMilkdropPresets ({ preset.getFullPathName() });
    juce::StringArray told;
    area.onMilkdropFailed = [&] (const juce::String& status) { told.add (status); };

    area.setScene ("milkdrop", SceneArea::Switch::now, 0.8);
    ASSERT_NE (area.milkdropView(), nullptr);
    EXPECT_FALSE (area.playerView().isVisible());
    ASSERT_TRUE (pumpUntil ([&] { return ! told.isEmpty(); }, 20000));
    // Comparing the whole list also proves that the failure was reported once.
    EXPECT_EQ (told, juce::StringArray ("projectM could not start"));
    EXPECT_FALSE (area.milkdropView()->isVisible());
    EXPECT_TRUE (area.playerView().isVisible());
    EXPECT_EQ (area.playerView().currentSceneKey(), "rings"); // the scene it had before
    // The fallback changes what is drawn, not what was chosen: currentScene stays on milkdrop
    // while the player view runs rings.
    EXPECT_EQ (area.currentScene, "milkdrop");
    ASSERT_TRUE (pumpUntil ([&] { return area.hasPicture(); }, 30000));
}

} // namespace
} // namespace tavelin
