/*
 * Checks SceneArea, first through the free functions that turn settings, messages, sizes and frame
 * statistics into values, then through the component itself. SceneAreaTest builds a 320 by 180
 * area on a VisualEngine without a window, and the tests read back what the area handed to its
 * player, MilkDrop and meters views. Timed behaviour is either pumped until it has run its course
 * or stepped by calling timerCallback directly. Tests that show MilkDrop create a MilkdropHome
 * first, because the library is looked up in the data folder when the scene is asked for.
 */
#include "WindowTestSupport.h"
#include "Source/Core/Playback/MeterTap.h"
#include "Source/Core/Settings/AppSettings.h"
#include "Source/UI/Scenes/MetersView.h"
#include "Source/UI/Scenes/MilkdropView.h"
#include "Source/UI/Scenes/SceneArea.h"
#include "Source/UI/Scenes/VisualEngine.h"
#include "Source/UI/Theme/PanelPainters.h"
#include "Source/UI/Theme/Theme.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tavelin
{
namespace
{
using test::pumpUntil;

using vek::visual::v1::FrameStats;

// A data folder of its own with the stand-in projectM library in it, and one preset file.
struct MilkdropHome
{
    // Members are built before the constructor body runs, so core::dataFolder() already points
    // into this temporary home when the library is copied.
    test::ScopedTempHome home;
    juce::StringArray presets;

    MilkdropHome()
    {
        const auto own = core::dataFolder().getChildFile ("projectM");
        own.createDirectory();
        juce::File (TAVELIN_STANDIN_DIR)
            .getChildFile ("full")
            .getChildFile ("libprojectM-4.so")
            .copyFileTo (own.getChildFile ("libprojectM-4.so"));
        const auto preset = home.home().getChildFile ("one.milk");
        preset.replaceWithText ("[preset00]\nzoom=1.0\n");
        presets.add (preset.getFullPathName());
    }
};

// Keeps the theme's skin as the test found it.
struct SkinGuard
{
    // Read when the guard is constructed, so the guard has to stand before the first setSkin of a
    // test.
    Skin before = currentSkin();
    ~SkinGuard() { setSkin (before); }
};

struct SceneAreaTest : ::testing::Test
{
    // The area is built on this engine, so the engine must outlive it. TearDown destroys the area
    // while the engine still exists.
    VisualEngine engine;
    std::unique_ptr<SceneArea> area;

    void SetUp() override
    {
        area = std::make_unique<SceneArea> (engine);
        area->setSize (320, 180);
    }
    void TearDown() override { area.reset(); }
};

TEST (SceneAreaRules, CaptionOpacityOverTime)
{
    // The rows fit a linear rise over 0.6 s, where 0.3 / 0.6 gives 0.5, and a linear fall over the
    // 0.9 s before 7.5, where (7.5 - 7.05) / 0.9 gives 0.5. A time far before the start gives 0
    // and not a negative opacity.
    const struct
    {
        double seconds;
        float alpha;
    } cases[] = { { 0.0, 0.0f },  { 0.3, 0.5f }, { 0.6, 1.0f }, { 6.0, 1.0f },
                  { 7.05, 0.5f }, { 7.5, 0.0f }, { 9.0, 0.0f }, { -1.0e6, 0.0f } };
    for (const auto& c : cases)
        EXPECT_NEAR (captionAlphaAt (c.seconds), c.alpha, 1.0e-5f) << c.seconds;
}

TEST (SceneAreaRules, SettingsChoices)
{
    // Settings outside 0..2 count as off and are not clamped to the nearest choice: 3 gives 0 and
    // not 0.7.
    const struct
    {
        int setting;
        float amount;
    } amounts[] = { { 0, 0.0f }, { 1, 0.35f }, { 2, 0.7f }, { 3, 0.0f }, { -1, 0.0f } };
    for (const auto& c : amounts)
        EXPECT_FLOAT_EQ (coverColourAmountFor (c.setting), c.amount) << c.setting;

    // Setting 1 saves and setting 2 does not, whatever the power source. Setting 0 follows the
    // battery, and so does the unknown value 7.
    const struct
    {
        int setting;
        bool onBattery, wanted;
    } saving[] = { { 1, false, true }, { 1, true, true },   { 2, true, false }, { 2, false, false },
                   { 0, true, true },  { 0, false, false }, { 7, true, true },  { 7, false, false } };
    for (const auto& c : saving)
        EXPECT_EQ (batterySavingWanted (c.setting, c.onBattery), c.wanted) << c.setting << " " << c.onBattery;
}

TEST (SceneAreaRules, MilkdropFailureStatusByTheTextsBeginning)
{
    // Only the beginning decides. The GLEW text mentions OpenGL too, but further in, so it does
    // not get the status about the version. A text that matches no known beginning, the empty one
    // included, falls back to "projectM could not start".
    const struct
    {
        const char* failure;
        const char* status;
    } cases[] = {
        { "OpenGL 2.1 Mesa: projectM needs 3.3", "needs OpenGL 3.3" },
        { "no OpenGL context", "needs OpenGL 3.3" },
        { "no MilkDrop preset could be loaded", "no preset could be loaded" },
        { "GLEW could not initialise OpenGL for projectM", "projectM could not start" },
        { "projectm_create gave no instance", "projectM could not start" },
        { "", "projectM could not start" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (milkdropStatusFor (c.failure), c.status) << c.failure;
}

TEST (SceneAreaRules, RhythmIsValidOnlyAboveOneBpmAndCopiesTheFields)
{
    // These fields are set once and stay the same through all the rows, so the loop also proves
    // that they are copied when the rhythm is not valid.
    FrameStats stats;
    stats.locked = 1;
    stats.rhythm.beatPhase = 0.25f;
    stats.rhythm.phraseIndex = 12;
    stats.rhythm.phrasePhase = 0.5f;
    stats.rhythm.barsPerPhrase = 16;
    stats.rhythm.beatsPerBar = 3;
    stats.rhythm.dropCount = 2;

    // Both conditions are needed, and the tempo limit is strict: 1.0 is refused and 1.01 accepted,
    // while 128 without the lock is refused.
    const struct
    {
        std::uint8_t locked;
        float bpm;
        bool valid;
    } cases[] = {
        { 1, 1.0f, false }, { 1, 0.5f, false }, { 1, 1.01f, true }, { 1, 128.0f, true }, { 0, 128.0f, false }
    };
    for (const auto& c : cases)
    {
        stats.locked = c.locked;
        stats.rhythm.bpm = c.bpm;
        const auto r = rhythmFromStats (stats);
        EXPECT_EQ (r.valid, c.valid) << c.bpm;
        EXPECT_FLOAT_EQ (r.bpm, c.bpm);
        EXPECT_FLOAT_EQ (r.beatPhase, 0.25f);
        EXPECT_EQ (r.phraseIndex, 12);
        EXPECT_FLOAT_EQ (r.phrasePhase, 0.5f);
        EXPECT_EQ (r.barsPerPhrase, 16);
        EXPECT_EQ (r.beatsPerBar, 3);
        EXPECT_EQ (r.drops, 2);
    }
}

TEST (SceneAreaRules, LyricsImageSizes)
{
    // The widths agree with 0.94 of the area's width, scaled from the band's height in pixels to
    // the image height of 128. For 1000 by 500 the band is 0.14 * 500 = 70 pixels, and 940 * 128 /
    // 70 gives 1719. For 320 by 1000 it is 80 pixels, and 300.8 * 128 / 80 gives 481.
    const struct
    {
        int w, h;
        float band;
        int width;
    } cases[] = {
        { 1000, 500, 0.14f, 1719 },
        { 5000, 200, 0.16f, 4096 }, // the share is clamped, the width capped
        { 320, 1000, 0.08f, 481 },
        { 10, 400, 0.16f, 256 }, // at least two heights wide
    };
    for (const auto& c : cases)
    {
        const auto size = lyricsImageSizeFor (c.w, c.h);
        EXPECT_NEAR (size.bandShare, c.band, 1.0e-6f) << c.w << "x" << c.h;
        EXPECT_EQ (size.width, c.width) << c.w << "x" << c.h;
        EXPECT_EQ (size.height, 128);
    }
}

TEST (SceneAreaRules, FrostedPanesFollowTheSkinAndStopAtFour)
{
    SkinGuard guard;
    // Seven rectangles, of which one has no width and one no height. Five remain, and the limit of
    // four drops the last one.
    const std::vector<juce::Rectangle<int>> five { { 0, 0, 10, 10 }, { 5, 5, 0, 10 }, { 1, 2, 3, 4 }, { 9, 9, 9, 9 },
                                                   { 7, 7, 7, 0 },   { 2, 2, 2, 2 },  { 3, 3, 3, 3 } };
    setSkin (Skin::glass);
    const auto panes = frostedPanesFor (five, 14.0f);
    // An assertion, because the lines below index up to the fourth pane.
    ASSERT_EQ (panes.size(), 4u);
    EXPECT_EQ (panes[1].x, 1.0f); // the empty rectangle was skipped
    // The fourth pane is the 2 by 2 rectangle, so both empty ones were passed over without using
    // up a place.
    EXPECT_EQ (panes[3].width, 2.0f);
    EXPECT_EQ (panes[0].lengths[0], 14.0f);

    // One row for each skin under test, with the values expected in lengths[1], values[3] and
    // values[4].
    const struct
    {
        Skin skin;
        float first, alpha, second;
    } skins[] = { { Skin::glass, 10.0f, 5.0f / 255.0f, 1.25f },
                  { Skin::emerald, 16.0f, 10.0f / 255.0f, 1.35f },
                  { Skin::classic, 18.0f, 0.05f, 1.4f },
                  { Skin::daytime, 18.0f, 0.05f, 1.4f } };
    for (const auto& s : skins)
    {
        setSkin (s.skin);
        applySkinNow();
        const auto p = frostedPanesFor ({ { 0, 0, 8, 8 } }, 0.0f).at (0);
        EXPECT_EQ (p.lengths[1], s.first) << (int) s.skin;
        // The tolerance is smaller than one step of an 8-bit channel, which is about 0.0039. An
        // alpha of 0.05 rounds to 13 / 255 = 0.051 and still passes.
        EXPECT_NEAR (p.values[3], s.alpha, 0.003f) << (int) s.skin;
        EXPECT_EQ (p.values[4], s.second) << (int) s.skin;
        // Glass and emerald use a tint with full red, while the other two skins take theirs from
        // the accent colour. Only the red channel is compared.
        if (s.skin == Skin::glass || s.skin == Skin::emerald)
            EXPECT_EQ (p.values[0], 1.0f);
        else
            EXPECT_NEAR (p.values[0], shownAccent().getFloatRed(), 0.003f);
    }
}

TEST_F (SceneAreaTest, StartsWithTheDefaults)
{
    EXPECT_EQ (area->currentScene, "galaxy");
    EXPECT_EQ (area->playerView().currentSceneKey(), "galaxy");
    EXPECT_EQ (area->frameRate(), 60);
    EXPECT_EQ (area->profile().maxFps, 60);
    EXPECT_FLOAT_EQ (area->huePreserve(), 0.7f);
    EXPECT_FLOAT_EQ (area->vibrance(), 0.75f);
    EXPECT_FLOAT_EQ (area->coverColourAmount(), 0.35f);
    EXPECT_TRUE (area->flashLimiter());
    EXPECT_EQ (area->captionAlpha(), 0.0f); // the caption clock starts long ago
    EXPECT_TRUE (area->isSceneShown());
    // -1 means that no wake-up is being waited for. Coming back from the detached state sets the
    // counter to 0.
    EXPECT_EQ (area->wakeCounter(), -1);
    EXPECT_TRUE (area->playerView().isVisible());
    EXPECT_TRUE (area->playerView().visualView().isPictureOn());

    // Read from the surface and not from the area, so this proves that the defaults were passed on
    // without a setter being called.
    const auto looks = area->playerView().surface().looks();
    EXPECT_TRUE (looks.flashLimiter);
    EXPECT_FLOAT_EQ (looks.huePreserve, 0.7f);
    EXPECT_FLOAT_EQ (looks.vibrance, 0.75f);
    // Drops to 0 when the area is not shown or when a glass panel is set.
    EXPECT_EQ (looks.overlayFlags, 1u);

    const auto& style = area->playerView().style();
    EXPECT_FLOAT_EQ (style.titleFont.getHeight(), 30.0f);
    EXPECT_TRUE (style.titleFont.isBold());
    EXPECT_FLOAT_EQ (style.subtitleFont.getHeight(), 18.0f);
    EXPECT_EQ (style.titleLines, 2);
    EXPECT_EQ (style.titleColour.getARGB(), 0xFFFFD59Au);
    // The alpha byte 0xBF is 191 of 255, so the subtitle is white at about 75 % opacity.
    EXPECT_EQ (style.subtitleColour.getARGB(), 0xBFFFFFFFu);
    EXPECT_FLOAT_EQ (style.widthShare, 0.9f);
    EXPECT_FLOAT_EQ (style.minScale, 0.6f);
}

TEST_F (SceneAreaTest, SceneChangesClampTheirSecondsAndWaitAsAsked)
{
    // Seconds are held within 0.1..8: 0 becomes 0.1, 20 becomes 8 and 2.5 passes unchanged. NaN
    // must end at the lower limit, although it compares false with every number. A switch value
    // outside the enum waits like Switch::now.
    const struct
    {
        SceneArea::Switch when;
        double seconds;
        float used;
        int wait;
    } cases[] = {
        { SceneArea::Switch::now, 0.0, 0.1f, 0 },
        { SceneArea::Switch::nextBeat, 20.0, 8.0f, 1 },
        { SceneArea::Switch::phraseOrDrop, 2.5, 2.5f, 4 },
        { (SceneArea::Switch) 7, std::nan (""), 0.1f, 0 },
    };
    for (const auto& c : cases)
    {
        // The same scene is asked for in each round, so choosing the current scene again must
        // still record a new transition.
        area->setScene ("rings", c.when, c.seconds);
        const auto& t = area->lastTransition();
        EXPECT_FLOAT_EQ (t.seconds, c.used) << c.seconds;
        EXPECT_EQ ((int) t.start, c.wait);
        EXPECT_EQ ((int) t.style, 1);
        EXPECT_FLOAT_EQ (t.impactX, 0.5f);
        EXPECT_FLOAT_EQ (t.impactY, 0.55f);
        EXPECT_FLOAT_EQ (t.crack, 0.15f);
        EXPECT_EQ (area->currentScene, "rings");
        EXPECT_EQ (area->playerView().currentSceneKey(), "rings");
    }
}

TEST_F (SceneAreaTest, FrameRateAndBatterySaving)
{
    // Besides 60, the rates 120 and 144 are accepted. Other rates fall back to 60 and not to the
    // nearest one, so 240 does not become 144.
    const struct
    {
        int asked, used;
    } cases[] = { { 90, 60 }, { 144, 144 }, { 120, 120 }, { 0, 60 }, { 240, 60 } };
    for (const auto& c : cases)
    {
        area->setFrameRate (c.asked, "galaxy");
        EXPECT_EQ (area->frameRate(), c.used) << c.asked;
        EXPECT_EQ (area->profile().maxFps, c.used) << c.asked;
    }
    // Saving sets the quality mode to 0, and switching it off must bring back 2 and not leave the
    // view at the lower quality.
    area->setBatterySaving (true);
    EXPECT_EQ (area->playerView().visualView().qualityMode(), 0);
    area->setBatterySaving (false);
    EXPECT_EQ (area->playerView().visualView().qualityMode(), 2);
}

TEST_F (SceneAreaTest, MilkdropWithoutTheLibraryChangesNothing)
{
    test::ScopedTempHome home; // no projectM in the data folder nor beside the test program
    // The presets are given first, so that the missing library is the only reason left for the
    // refusal.
    area->setMilkdropPresets ({ "a.milk" });
    area->setScene ("milkdrop", SceneArea::Switch::now, 0.8);
    // A refused scene change leaves the old scene in place and creates no MilkDrop view.
    EXPECT_EQ (area->currentScene, "galaxy");
    EXPECT_EQ (area->milkdropView(), nullptr);
    EXPECT_TRUE (area->isSceneShown());
    EXPECT_EQ (area->prepareMilkdrop(), "libprojectM-4.so is missing");

    // a file by that name that is no library
    const auto own = core::dataFolder().getChildFile ("projectM");
    ASSERT_TRUE (own.createDirectory());
    // The same area now gives another answer, so a library that was not found is looked for again
    // at the next call and the first result is not kept.
    own.getChildFile ("libprojectM-4.so").replaceWithText ("not a library");
    EXPECT_EQ (area->prepareMilkdrop(), "libprojectM-4.so is not compatible");
}

TEST_F (SceneAreaTest, MilkdropNeedsPresetsThenRunsAndFallsBackOnFailure)
{
    MilkdropHome home;
    // The library is found by now, so the empty preset list is the next thing to be reported.
    EXPECT_EQ (area->prepareMilkdrop(), "no presets found");
    area->setScene ("milkdrop", SceneArea::Switch::now, 0.8);
    EXPECT_EQ (area->currentScene, "galaxy");

    area->setMilkdropPresets (home.presets);
    // An empty text means that MilkDrop is ready to start.
    EXPECT_EQ (area->prepareMilkdrop(), "");
    area->setScene ("milkdrop", SceneArea::Switch::now, 0.8);
    ASSERT_NE (area->milkdropView(), nullptr);
    EXPECT_TRUE (area->milkdropView()->isRunning());
    EXPECT_TRUE (area->milkdropView()->isVisible());
    EXPECT_EQ (area->currentScene, "milkdrop");
    // The player view gives way completely: it is hidden and its picture is switched off, so it
    // does not go on drawing behind MilkDrop.
    EXPECT_FALSE (area->isSceneShown());
    EXPECT_FALSE (area->playerView().isVisible());
    EXPECT_FALSE (area->playerView().visualView().isPictureOn());
    EXPECT_FALSE (area->rhythm().valid);

    juce::StringArray told;
    area->onMilkdropFailed = [&] (const juce::String& s) { told.add (s); };
    // Called directly, as no real OpenGL failure can be counted on here. The owner is told the
    // short status and not the raw message.
    area->milkdropFailed ("OpenGL 2.1 is too old");
    EXPECT_EQ (told, juce::StringArray ("needs OpenGL 3.3"));
    EXPECT_EQ (area->milkdropStatus, "needs OpenGL 3.3");
    EXPECT_FALSE (area->milkdropView()->isVisible());
    EXPECT_TRUE (area->isSceneShown());
    EXPECT_TRUE (area->playerView().isVisible());
    EXPECT_EQ (area->currentScene, "milkdrop"); // until the owner chooses another scene
    EXPECT_EQ (area->prepareMilkdrop(), "needs OpenGL 3.3"); // for the rest of the run

    // Leaving the scene must stop the view, also after a failure that had only been checked to
    // hide it.
    area->setScene ("rings", SceneArea::Switch::now, 0.8);
    EXPECT_FALSE (area->milkdropView()->isRunning());
    EXPECT_EQ (area->currentScene, "rings");
}

TEST_F (SceneAreaTest, MilkdropWhileTheMetersShowWaitsForThemToClose)
{
    MilkdropHome home;
    // The meters view exists only once a source has been set, and the tap has to be there for
    // that.
    core::MeterTap tap (engine);
    area->setMeterSource (tap);
    ASSERT_NE (area->metersView(), nullptr);
    area->setMilkdropPresets (home.presets);

    area->setMeterMode (1);
    EXPECT_TRUE (area->metersView()->isVisible());
    EXPECT_FALSE (area->playerView().isVisible());
    area->setScene ("milkdrop", SceneArea::Switch::now, 0.8);
    // The choice is remembered at once, but no view is created while the meters cover the area.
    EXPECT_EQ (area->currentScene, "milkdrop");
    EXPECT_EQ (area->milkdropView(), nullptr);

    // Closing the meters starts the scene that was put off. The player view must not come back in
    // between.
    area->setMeterMode (0);
    EXPECT_FALSE (area->metersView()->isVisible());
    ASSERT_NE (area->milkdropView(), nullptr);
    EXPECT_TRUE (area->milkdropView()->isRunning());
    EXPECT_FALSE (area->playerView().isVisible());

    // the meters take MilkDrop's place and give it back
    area->setMeterMode (2);
    // Covered by the meters, MilkDrop is stopped and not just hidden, and it is started again when
    // they close.
    EXPECT_FALSE (area->milkdropView()->isRunning());
    area->setMeterMode (0);
    EXPECT_TRUE (area->milkdropView()->isRunning());
}

TEST_F (SceneAreaTest, MilkdropPresetsAndAudioReachOnlyARunningView)
{
    MilkdropHome home;
    // 512 samples of a constant level. Their values do not matter, as the call is only made while
    // there is no view to take them.
    std::vector<float> samples (512, 0.25f);
    area->pushMilkdropAudio (samples.data(), (int) samples.size()); // no view: nothing happens
    area->requestNextPreset();

    area->setMilkdropPresets (home.presets);
    area->setScene ("milkdrop", SceneArea::Switch::now, 0.8);
    ASSERT_NE (area->milkdropView(), nullptr);
    area->requestNextPreset();
    EXPECT_TRUE (area->milkdropView()->nextPresetRequested.load());

    // a new list restarts the running view, which forgets the request
    auto more = home.presets;
    // The added path does not need to exist: the list only has to differ from the one before.
    more.add (home.presets[0] + ".copy");
    area->setMilkdropPresets (more);
    EXPECT_TRUE (area->milkdropView()->isRunning());
    EXPECT_FALSE (area->milkdropView()->nextPresetRequested.load());

    area->setScene ("rings", SceneArea::Switch::now, 0.8);
    // The view still exists here but is stopped, so the request must be dropped. Otherwise it
    // would skip a preset at the next start.
    area->requestNextPreset();
    EXPECT_FALSE (area->milkdropView()->nextPresetRequested.load());
    area->setMilkdropPresets (home.presets); // a stopped view is left alone
    EXPECT_FALSE (area->milkdropView()->isRunning());
}

TEST_F (SceneAreaTest, MeterModeWithoutAMetersViewStaysOff)
{
    // No meter source was set, so there is nothing to show. The mode is refused, because accepting
    // it would hide the player view and leave the area empty.
    area->setMeterMode (2);
    EXPECT_EQ (area->meterMode(), 0);
    EXPECT_TRUE (area->playerView().isVisible());
}

TEST_F (SceneAreaTest, MilkdropCaptionBarTakesTheBottomOfTheArea)
{
    MilkdropHome home;
    area->setMilkdropPresets (home.presets);
    area->setScene ("milkdrop", SceneArea::Switch::now, 0.8);
    ASSERT_NE (area->milkdropView(), nullptr);
    EXPECT_EQ (area->milkdropView()->getHeight(), 180); // no title yet

    area->setTrack ("Title", "Artist");
    // The caption bar takes 56 of the 180 pixels, which leaves 124 for the presets.
    EXPECT_EQ (area->milkdropView()->getBounds(), juce::Rectangle<int> (0, 0, 320, 124));

    // the bar under the preset view: its colour over the theme background, the title in the text colour
    ASSERT_TRUE (pumpUntil ([&] { return area->captionAlpha() >= 1.0f; }, 3000));
    // Calling paint directly draws the area alone and not its child views, so the preset view does
    // not cover the pixels checked below.
    juce::Image image (juce::Image::ARGB, 320, 180, true);
    {
        juce::Graphics g (image);
        area->paint (g);
    }
    // Allows one step of difference in each channel, since blending the translucent bar rounds to
    // whole values.
    auto near = [] (juce::Colour a, juce::Colour b) {
        return std::abs (a.getRed() - b.getRed()) <= 1 && std::abs (a.getGreen() - b.getGreen()) <= 1
            && std::abs (a.getBlue() - b.getBlue()) <= 1;
    };
    // 0xB8 is 184 of 255, so the bar covers about 72 % and lets the background through for the
    // rest.
    const auto bar = shownBackground().overlaidWith (juce::Colour (0xB8050A18u));
    // Row 100 lies above the bar, which begins at row 124, so it must show the plain background.
    EXPECT_TRUE (near (image.getPixelAt (5, 100), shownBackground()));
    EXPECT_TRUE (near (image.getPixelAt (5, 178), bar));
    EXPECT_TRUE (near (image.getPixelAt (310, 130), bar));
    // Counts the pixels of the title. Even over a white background the bar reaches a brightness of
    // only about 0.28 + 0.72 * 24 / 255 = 0.35, so what passes 0.6 is text.
    int inked = 0;
    for (int y = 124; y < 180; ++y)
        for (int x = 20; x < 300; ++x)
            inked += image.getPixelAt (x, y).getBrightness() > 0.6f;
    EXPECT_GT (inked, 20);

    // The area is now lower than the 56 pixels of the bar. The view's height must stop at 0 and
    // not turn negative, and its width is kept.
    area->setSize (320, 40);
    EXPECT_EQ (area->milkdropView()->getHeight(), 0);
    EXPECT_EQ (area->milkdropView()->getWidth(), 320);

    // An area that is not shown has no caption, so the view gets the full height back.
    area->setShown (false);
    EXPECT_EQ (area->milkdropView()->getHeight(), 40);
}

TEST_F (SceneAreaTest, CaptionTextsReachThePlayerView)
{
    area->setStatus ("Loading");
    ASSERT_NE (area->playerView().lastCaption(), nullptr);
    EXPECT_GT (area->captionAlpha(), -0.001f);
    // Kept to compare identity: a caption posted again would be another object, even with the same
    // text.
    const auto statusCaption = area->playerView().lastCaption();

    area->setStatus ("Loading"); // the same text posts nothing
    EXPECT_EQ (area->playerView().lastCaption(), statusCaption);

    area->setTrack ("Night Drive", "The Band");
    // A track replaces the status at once and does not wait for it to fade.
    const auto trackCaption = area->playerView().lastCaption();
    EXPECT_NE (trackCaption, statusCaption);
    area->setStatus ("Buffering"); // a title is shown: the status waits
    EXPECT_EQ (area->playerView().lastCaption(), trackCaption);

    // The flag follows the shown state both ways, so hiding must not lose it for good.
    area->setShown (false);
    EXPECT_EQ (area->playerView().surface().looks().overlayFlags, 0u);
    area->setShown (true);
    EXPECT_EQ (area->playerView().surface().looks().overlayFlags, 1u);
    area->setGlassPanel (true, { 10, 10, 200, 100 });
    EXPECT_EQ (area->playerView().surface().looks().overlayFlags, 0u); // the deck draws the plate instead
}

TEST_F (SceneAreaTest, ColourOptionsAreClamped)
{
    // 1.5 is cut to 1 and -0.5 is raised to 0. The third argument arrives as the oled look.
    area->setColourOptions (1.5f, -0.5f, true);
    EXPECT_FLOAT_EQ (area->huePreserve(), 1.0f);
    EXPECT_FLOAT_EQ (area->vibrance(), 0.0f);
    const auto looks = area->playerView().surface().looks();
    EXPECT_FLOAT_EQ (looks.huePreserve, 1.0f);
    EXPECT_FLOAT_EQ (looks.vibrance, 0.0f);
    EXPECT_TRUE (looks.oled);

    area->setCoverColourAmount (3.0f);
    EXPECT_FLOAT_EQ (area->coverColourAmount(), 1.0f);
    area->setCoverColourAmount (-1.0f);
    EXPECT_FLOAT_EQ (area->coverColourAmount(), 0.0f);
}

TEST_F (SceneAreaTest, CoverColoursFollowTheAmount)
{
    SkinGuard guard;
    // A cover with two clear colours: red all over, then blue on the left 150 of its 300 pixels.
    juce::Image cover (juce::Image::ARGB, 300, 200, true);
    {
        juce::Graphics g (cover);
        g.fillAll (juce::Colour (0xFFD02020));
        g.setColour (juce::Colour (0xFF2040E0));
        g.fillRect (0, 0, 150, 200);
    }
    setSkin (Skin::cover);
    area->setCover (cover);
    EXPECT_GT (area->playerView().lastCoverColours().count, 0);
    EXPECT_NEAR (area->playerView().surface().looks().coverAmount, 0.35f, 1.0e-6f);
    // The cover skin takes its accent from the picture, so setCover has to update the palette as
    // well as the player view.
    EXPECT_EQ (paletteForSkin (Skin::cover).accent, paletteFromColour (coverAccentColour (cover)).accent);

    const float fadeBefore = area->playerView().surface().looks().paletteFade;
    // An amount of 0 sends an empty set of colours. The next call brings them back without a new
    // setCover, so the area must keep what it needs from the cover.
    area->setCoverColourAmount (0.0f);
    EXPECT_EQ (area->playerView().lastCoverColours().count, 0);
    area->setCoverColourAmount (0.7f);
    EXPECT_GT (area->playerView().lastCoverColours().count, 0);
    EXPECT_NEAR (area->playerView().surface().looks().coverAmount, 0.7f, 1.0e-6f);
    EXPECT_FLOAT_EQ (area->playerView().surface().looks().paletteFade, fadeBefore); // the cut was for that change

    // An empty image takes the colours away, although the amount is still 0.7.
    area->setCover ({});
    EXPECT_EQ (area->playerView().lastCoverColours().count, 0);
}

TEST_F (SceneAreaTest, DetachingStopsThePictureUntilTheAreaIsOnScreen)
{
    area->setDetached (true);
    EXPECT_FALSE (area->playerView().isVisible());
    EXPECT_FALSE (area->playerView().visualView().isPictureOn());
    area->setDetached (false);
    // 0 means that the area is waiting to be on screen. Until then the player view stays hidden,
    // even though the area is no longer detached.
    EXPECT_EQ (area->wakeCounter(), 0);
    // Four ticks leave the counter where it is, so time alone does not wake the picture.
    area->timerCallback(); // no window: it stays asleep
    area->timerCallback();
    area->timerCallback();
    area->timerCallback();
    EXPECT_EQ (area->wakeCounter(), 0);
    EXPECT_FALSE (area->playerView().isVisible());
    EXPECT_EQ (area->glassView(), nullptr);
}

TEST_F (SceneAreaTest, OverlayLinesMakeTheLyricsPicture)
{
    area->setSize (1000, 500);
    area->setOverlayLines ("First line", "Second line");
    auto image = area->lastHostImage();
    ASSERT_NE (image, nullptr);
    // The first row of the size table: 0.94 * 1000 * 128 / 70 gives 1719.
    EXPECT_EQ (image->width, 1719);
    EXPECT_EQ (image->height, 128);
    EXPECT_NEAR (area->bandShare(), 0.14f, 1.0e-6f);
    EXPECT_EQ (area->overlayFade(), 0.0f);

    // something is drawn, in straight alpha
    int opaque = 0;
    // Starts at byte 3 and steps by 4, which reads the alpha of each pixel. 255 means fully
    // opaque.
    for (size_t i = 3; i < image->pixels.size(); i += 4)
        opaque += image->pixels[i] == 255;
    EXPECT_GT (opaque, 100);

    const auto& style = area->lastLogoStyle();
    EXPECT_EQ (style.shown, 1);
    EXPECT_NEAR (style.centreX, 0.5f, 1.0e-6f);
    // Measured from the top: the band's lower margin is 0.035 of the height and its half height
    // 0.07, so the centre lies 52.5 pixels above the bottom, at 447.5 / 500 = 0.895.
    EXPECT_NEAR (style.centreY, (500.0f - (0.07f + 0.035f) * 500.0f) / 500.0f, 1.0e-5f);
    EXPECT_NEAR (style.height, 0.14f, 1.0e-6f);
    EXPECT_FLOAT_EQ (style.glow, 1.25f);
    EXPECT_FLOAT_EQ (style.shade, 0.12f);

    // Waits for the end of the fade, so that a wrongly restarted fade would show below as a value
    // under 1.
    ASSERT_TRUE (pumpUntil ([&] { return area->overlayFade() >= 1.0f; }, 5000));
    EXPECT_FLOAT_EQ (area->lastLogoStyle().opacity, 1.0f);
    area->setOverlayLines ("First line", "Second line"); // the same pair: no new picture, no new fade
    EXPECT_EQ (area->lastHostImage(), image);
    EXPECT_EQ (area->overlayFade(), 1.0f);

    area->setSize (5000, 200); // a new size draws it again
    ASSERT_NE (area->lastHostImage(), nullptr);
    EXPECT_EQ (area->lastHostImage()->width, 4096);
    EXPECT_NEAR (area->bandShare(), 0.16f, 1.0e-6f);

    // Two empty lines remove the picture, where a transparent one would have to be drawn all the
    // same.
    area->setOverlayLines ({}, {});
    EXPECT_EQ (area->lastHostImage(), nullptr);
}

TEST_F (SceneAreaTest, GlassPanelPlacesTheLyricsAndThePlate)
{
    area->setSize (800, 600);
    area->setOverlayLines ("Line", {});
    area->setGlassPanel (true, { 100, 50, 400, 90 });
    EXPECT_EQ (area->overlayBounds(), juce::Rectangle<int> (100, 50, 400, 90));
    // The title is inset by 5 % of the panel's width on each side: 400 * 0.05 = 20, which leaves
    // 360. A height of 90 is used in full.
    EXPECT_EQ (area->glassTitleBounds(), juce::Rectangle<int> (120, 50, 360, 90));
    const auto& style = area->lastLogoStyle(); // the lyrics sit in the panel now
    // The panel's middle is at 100 + 200 = 300 of the 800 pixels.
    EXPECT_NEAR (style.centreX, 300.0f / 800.0f, 1.0e-6f);
    // The band now takes its share of the panel and not of the area: 90 * 0.16 = 14.4 pixels, or
    // 0.024 of the height of 600.
    EXPECT_NEAR (style.height, 90.0f * 0.16f / 600.0f, 1.0e-6f);

    area->setGlassPanel (true, { 0, 0, 300, 400 });
    // In a tall panel the title stays 120 high and is centred: (400 - 120) / 2 = 140. The side
    // inset is 300 * 0.05 = 15.
    EXPECT_EQ (area->glassTitleBounds(), juce::Rectangle<int> (15, 140, 270, 120));

    std::vector<juce::Rectangle<int>> told;
    area->onGlassTitleChanged = [&] (juce::Rectangle<int> r) { told.push_back (r); };
    area->timerCallback();
    area->timerCallback(); // the same opacity is not told twice
    ASSERT_EQ (told.size(), 1u);
    EXPECT_EQ (told[0], juce::Rectangle<int> (15, 140, 270, 120));
}

TEST_F (SceneAreaTest, ClearingTheGlassPanelPostsOneEmptyList)
{
    area->setGlassPanel (false, { 1, 2, 3, 4 }); // never set: nothing to clear
    EXPECT_EQ (area->frostedPosts(), 0);

    // Posted by hand, since setting a panel posts no panes of its own. This is the first of the
    // two posts counted below.
    area->postFrostedPanes ({ { 0, 0, 50, 50 } }, 14.0f);
    EXPECT_EQ (area->frostedPosts(), 1);
    area->setGlassPanel (true, { 0, 0, 50, 50 });
    area->setGlassPanel (false, {});
    // The panel is already gone, so this call must not post again. The count stays at 2: the panes
    // above and one empty list.
    area->setGlassPanel (false, { 9, 9, 9, 9 });
    EXPECT_EQ (area->frostedPosts(), 2);
    EXPECT_TRUE (area->lastFrostedPanes().empty());
    // Without a panel the overlay takes the whole area again, and the rectangle passed with false
    // is ignored.
    EXPECT_EQ (area->overlayBounds(), area->getLocalBounds());
}

TEST_F (SceneAreaTest, GlassTitlePaintsOnlyWithAPanelAndACaption)
{
    juce::Image image (juce::Image::ARGB, 320, 180, true);
    // Clears the image, paints the title and counts the pixels that got any alpha. 0 therefore
    // means that nothing was drawn.
    auto painted = [&] {
        image.clear (image.getBounds());
        juce::Graphics g (image);
        area->paintGlassTitle (g);
        int n = 0;
        for (int y = 0; y < 180; ++y)
            for (int x = 0; x < 320; ++x)
                n += image.getPixelAt (x, y).getAlpha() > 0;
        return n;
    };
    area->setTrack ("Night Drive", "The Band");
    EXPECT_EQ (painted(), 0); // no panel
    area->setGlassPanel (true, { 0, 0, 320, 180 });
    // The caption starts at opacity 0, so painting at once could find nothing to count.
    ASSERT_TRUE (pumpUntil ([&] { return area->captionAlpha() > 0.5f; }, 3000));
    EXPECT_GT (painted(), 200);
    area->setShown (false);
    EXPECT_EQ (painted(), 0);
}

TEST_F (SceneAreaTest, DoubleClicksOfEveryViewReachTheOwner)
{
    MilkdropHome home;
    core::MeterTap tap (engine);
    area->setMeterSource (tap);
    area->setMilkdropPresets (home.presets);
    area->setScene ("milkdrop", SceneArea::Switch::now, 0.8);
    int clicks = 0;
    // Set after all three views were created, so each view has to reach the owner's current
    // callback and not a copy taken when it was made.
    area->onDoubleClick = [&] { ++clicks; };
    // The handlers are called directly, without mouse events. The MilkDrop view must exist by now,
    // which is why the scene was chosen above.
    area->playerView().onDoubleClick();
    area->milkdropView()->onDoubleClick();
    area->metersView()->onDoubleClick();
    EXPECT_EQ (clicks, 3);
}

} // namespace
} // namespace tavelin
