/*
 * Drives a meters view by hand: samples are pushed into its tap, update is called with chosen
 * times in place of screen blanks, and the resulting state, texts and geometry are read back. Some
 * tests cover when the tap records and the blank callback exists, which depends on both mode and
 * visibility. Others feed tones and check which measurements a mode moves. The rest call static
 * helpers for dial, layout, formats and text size, or fill the history directly. A push is
 * measured only at the next update, since that is where the tap is drained.
 */
#include "Source/Core/Settings/Translation.h"
#include "Source/UI/Scenes/MetersView.h"
#include "Source/UI/Theme/ThemeFonts.h"
#include "Tests/UI/Scenes/MetersViewRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace tavelin
{
namespace
{
using test::MetersRig;

// These are the UTF-8 bytes of a minus and the infinity sign. juce::String takes them through
// CharPointer_UTF8, since a plain literal is expected to be ASCII.
const juce::String minusInfinity = juce::String (juce::CharPointer_UTF8 ("-\xe2\x88\x9e"));

TEST (MetersView, ModeNoneStopsTheTapAndTheBlankAndAModeStartsFromAnEmptyTap)
{
    MetersRig rig;
    auto& view = rig.view;
    EXPECT_FALSE (rig.tap.enabled.load());
    EXPECT_FALSE (view.hasBlankCallback());

    view.setVisible (true);
    EXPECT_FALSE (rig.tap.enabled.load()) << "mode none records nothing even when shown";

    view.setMode (MetersView::spectrum);
    EXPECT_TRUE (view.isActive());
    EXPECT_TRUE (rig.tap.enabled.load());
    EXPECT_TRUE (view.hasBlankCallback());

    // No update runs after this push, so 2000 frames are left waiting in the tap; the read after
    // the switch to vu shows that they are dropped.
    rig.push (test::sine (1000.0, 0.5, 2000));
    view.setMode (MetersView::none);
    EXPECT_FALSE (rig.tap.enabled.load());
    EXPECT_FALSE (view.hasBlankCallback());
    rig.push (test::sine (1000.0, 0.5, 2000)); // not kept: the tap is off

    view.setMode (MetersView::vu);
    EXPECT_TRUE (rig.tap.enabled.load());
    EXPECT_EQ (rig.tap.read (nullptr, nullptr, 100000), 0) << "frames of the earlier showing were dropped";

    // hiding acts as mode none; the destructor lets the tap go as well
    view.setVisible (false);
    EXPECT_FALSE (rig.tap.enabled.load());
    EXPECT_FALSE (view.hasBlankCallback());
    view.setVisible (true);
    EXPECT_TRUE (rig.tap.enabled.load());
    // rig.view refers to a destroyed object from here on, so only the tap, which the rig still
    // owns, may be used.
    rig.destroyView();
    EXPECT_FALSE (rig.tap.enabled.load());
}

TEST (MetersView, UnknownModeShowsNone)
{
    MetersRig rig;
    rig.view.setVisible (true);
    for (int mode : { -1, 4, 99 })
    {
        // A valid mode first, so the tap is recording and the unknown mode is seen to stop it.
        rig.view.setMode (MetersView::vu);
        rig.view.setMode (mode);
        EXPECT_EQ (rig.view.getMode(), MetersView::none) << mode;
        EXPECT_FALSE (rig.tap.enabled.load()) << mode;
    }
}

TEST (MetersView, StepIsZeroAtTheFirstBlankAndAtMostHalfASecond)
{
    MetersRig rig;
    auto& view = rig.view;
    view.setVisible (true);
    view.setMode (MetersView::spectrum);

    struct Blank
    {
        double at, step;
    };
    // The order matters, as a step is measured from the blank before: 15.0 is 4.984 s after 10.016
    // and is cut to 0.5, 14.0 goes back in time and gives 0, and 14.1 gives 0.1 because 14.0
    // became the new start even so.
    for (const auto& blank : { Blank { 10.0, 0.0 }, Blank { 10.016, 0.016 }, Blank { 15.0, 0.5 },
                               Blank { 14.0, 0.0 }, Blank { 14.1, 0.1 } })
    {
        view.update (blank.at);
        EXPECT_NEAR (view.lastStep(), blank.step, 1e-9) << "blank at " << blank.at;
    }

    // each activation starts a fresh step time
    view.setVisible (false);
    view.setVisible (true);
    view.update (20.0);
    EXPECT_EQ (view.lastStep(), 0.0);
}

TEST (MetersView, ANewTapRateReadiesTheMeasurementsAtTheNextBlank)
{
    MetersRig rig;
    rig.view.setVisible (true);
    rig.view.setMode (MetersView::loudness);
    EXPECT_EQ (rig.view.meterRate(), 48000.0);
    rig.tap.prepare (44100.0);
    // The view still has the old rate: a change in the tap is picked up in update, not when it
    // happens.
    EXPECT_EQ (rig.view.meterRate(), 48000.0);
    rig.view.update (1.0);
    EXPECT_EQ (rig.view.meterRate(), 44100.0);
    EXPECT_EQ (rig.view.spectrumAnalyser().sampleRate(), 44100.0);
}

// One second of a 1 kHz tone through the tap moves only what the mode measures; the tap is drained in every mode.
TEST (MetersView, EachModeFeedsOnlyItsOwnMeasurements)
{
    for (int mode : { 0, 1, 2, 3 })
    {
        SCOPED_TRACE (mode);
        MetersRig rig;
        rig.view.setVisible (true);
        rig.view.setMode (mode);
        rig.tap.enabled.store (true); // mode none leaves it off; the drain is what is checked there
        // The blanks after this one are 0.1 s apart while each brings 0.25 s of audio, so the four
        // history values expected below follow the frames and not the clock.
        rig.update (0.0);
        for (int i = 0; i < 4; ++i)
        {
            rig.push (test::sine (1000.0, 0.5, 12000));
            rig.update (0.1 * (i + 1));
        }
        EXPECT_EQ (rig.tap.read (nullptr, nullptr, 100000), 0);

        const auto& view = rig.view;
        const bool bars = view.spectrumAnalyser().levels[27] > -20.0f;
        const bool needle = view.needle (0).stage2 > 0.0 && view.needle (1).stage2 > 0.0;
        const bool peaks = view.peakHold (0).level > -10.0f && view.peakHold (1).level > -10.0f;
        EXPECT_EQ (bars, mode == MetersView::spectrum);
        EXPECT_EQ (needle, mode == MetersView::vu);
        EXPECT_EQ (peaks, mode == MetersView::vu);
        // 48000 frames are four history values of 0.25 s
        EXPECT_EQ (view.historyIndex(), mode == MetersView::loudness ? 4 : 0);
        // The comparison relies on the order of the modes: vu and loudness both run the loudness
        // meter, vu because its track reference follows the loudness.
        EXPECT_EQ (std::isfinite (view.loudnessMeter().shortTerm()), mode >= MetersView::vu);
    }
}

TEST (MetersView, TheLeftFaceNamesTheStudioOrTheTrackReference)
{
    MetersRig rig;
    rig.view.studioReference = true;
    EXPECT_EQ (rig.view.referenceText(), "0 VU = -18 dBFS, studio");
    rig.view.studioReference = false;
    EXPECT_EQ (rig.view.referenceText(), "0 VU = -12 dBFS, by the track") << "no loudness measured yet";
    EXPECT_FALSE (rig.view.vuReferenceState().studio);

    // the number goes in after the translation
    setLanguage ("es");
    EXPECT_EQ (rig.view.referenceText(), juce::String (juce::CharPointer_UTF8 ("0 VU = -12 dBFS, seg\xc3\xban la pista")));
    rig.view.studioReference = true;
    setLanguage ("ru");
    EXPECT_EQ (rig.view.referenceText(),
               juce::String (juce::CharPointer_UTF8 ("0 VU = -18 dBFS, \xd1\x81\xd1\x82\xd1\x83\xd0\xb4\xd0\xb8\xd1\x8f")));
    // The language is not part of the view, so it is set back for the tests that run after this
    // one.
    setLanguage ("en");
}

TEST (MetersView, ASmallDialLabelsOnlyFourMarks)
{
    const std::vector<int> four { -20, -10, 0, 3 };
    const std::vector<int> all { -20, -10, -7, -5, -3, -2, -1, 0, 1, 2, 3 };
    for (float radius : { 20.0f, 59.9f, 60.0f })
        EXPECT_EQ (MetersView::labelledVuMarks (radius), four) << radius;
    for (float radius : { 60.1f, 200.0f })
        EXPECT_EQ (MetersView::labelledVuMarks (radius), all) << radius;
}

TEST (MetersView, TheDialRunsFromMinusTwentyToPlusThree)
{
    struct Case
    {
        double db, position;
    };
    for (const auto& c : { Case { -40.0, 0.0 }, Case { -20.0, 0.0 }, Case { 3.0, 1.0 }, Case { 9.0, 1.0 } })
        EXPECT_NEAR (MetersView::vuScalePosition (c.db), c.position, 1e-9) << c.db;
    // linear in amplitude: 0 VU lies at (1 - 0.1) / (10^0.15 - 0.1)
    EXPECT_NEAR (MetersView::vuScalePosition (0.0), 0.9 / (std::pow (10.0, 0.15) - 0.1), 1e-9);

    const juce::Point<float> pivot { 100.0f, 100.0f };
    const auto top = MetersView::vuDialPoint (pivot, 0.5, 50.0f);
    EXPECT_NEAR (top.x, 100.0f, 1e-4f);
    EXPECT_NEAR (top.y, 50.0f, 1e-4f);
    // Position 0.5 points straight up and position 0 leans 0.85 radians to the left, so x is 100 -
    // 50 * 0.751, about 62.4. Screen y grows downwards, so a point above the pivot has the smaller
    // y.
    const auto low = MetersView::vuDialPoint (pivot, 0.0, 50.0f);
    EXPECT_NEAR (low.x, 100.0f - 50.0f * std::sin (0.85f), 1e-3f);
    EXPECT_LT (low.y, 100.0f);
}

// The held level comes from a real block through the tap; only above -0.1 dBFS is it red.
TEST (MetersView, AHeldPeakAboveMinusPointOneIsRed)
{
    struct Case
    {
        double peakDb;
        bool red;
    };
    for (const auto& c : { Case { -0.05, true }, Case { -0.2, false }, Case { -6.0, false } })
    {
        MetersRig rig;
        rig.view.setVisible (true);
        rig.view.setMode (MetersView::vu);
        // At 48 kHz a 1 kHz sine has 48 samples per period and sample 12 falls on the crest, so
        // the block really contains its amplitude. -0.05 dB is 10^-0.0025, about 0.994; a tone
        // whose crests fell between samples could read under the limit.
        rig.push (test::sine (1000.0, std::pow (10.0, c.peakDb / 20.0), 4800));
        rig.update (1.0);
        const float held = rig.view.peakHold (0).level;
        EXPECT_NEAR (held, c.peakDb, 0.01) << c.peakDb;
        EXPECT_EQ (MetersView::peakHoldColour (held) == juce::Colour (0xFFFF7A7A), c.red) << c.peakDb;
    }
}

TEST (MetersView, SilenceReadsMinusInfinityThreeTimesAndAToneReadsNumbers)
{
    MetersRig rig;
    rig.view.setVisible (true);
    rig.view.setMode (MetersView::loudness);
    rig.push (std::vector<float> (48000, 0.0f));
    rig.update (1.0);
    for (const auto& text : rig.view.loudnessTexts())
        EXPECT_EQ (text, minusInfinity);

    // a stereo 1 kHz sine peaking at -20 dBFS reads -20 LUFS (the loudness standard's calibration), its true peak
    // -20 dBTP
    for (int i = 0; i < 4; ++i)
    {
        rig.push (test::sine (1000.0, 0.1, 24000));
        rig.update (1.1 + i * 0.1);
    }
    const auto texts = rig.view.loudnessTexts();
    EXPECT_NEAR (texts[0].getDoubleValue(), -20.0, 0.3) << texts[0];
    // Only a decimal point is asked for, which the minus infinity text does not have. A 3 s window
    // still holds the first second of silence, so a reading over it would be about -21.8 and not
    // -20.
    EXPECT_TRUE (texts[1].containsChar ('.')) << texts[1];
    EXPECT_NEAR (texts[2].getDoubleValue(), -20.0, 0.5) << texts[2];
}

TEST (MetersView, NumbersHaveOneDecimalUntilTheirFloor)
{
    struct Case
    {
        double value;
        // Null, here and in peak, stands for the minus infinity text.
        const char* loudness;
        const char* peak;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Both floors are inclusive: loudness ends at -70, so -69.9 is still a number, and peaks end
    // at the -100 passed in. NaN also gives minus infinity.
    for (const auto& c : { Case { -23.04, "-23.0", "-23.0" }, Case { -69.9, "-69.9", "-69.9" },
                           Case { -70.0, nullptr, "-70.0" }, Case { -100.0, nullptr, nullptr },
                           Case { -inf, nullptr, nullptr }, Case { std::nan (""), nullptr, nullptr },
                           Case { 0.5, "0.5", "0.5" } })
    {
        EXPECT_EQ (MetersView::formatLoudness (c.value), c.loudness != nullptr ? juce::String (c.loudness) : minusInfinity)
            << c.value;
        EXPECT_EQ (MetersView::formatPeakDb (c.value, -100.0), c.peak != nullptr ? juce::String (c.peak) : minusInfinity)
            << c.value;
    }
}

// The curve's pieces: values at or below -70 break it, and a lone value between gaps draws nothing.
TEST (MetersView, HistoryValuesAtOrBelowMinusSeventyLeaveGaps)
{
    struct Case
    {
        const char* name;
        std::vector<float> values; // the newest values, the rest stays at -100
        int pieces, segments;
        bool offTheFloor; // every drawn value is above the graph's -50 floor
    };
    // A run of n values makes one piece with n - 1 segments, so a -70 in the middle of five values
    // leaves two pieces of one segment each. -69.9 is above the break but under the graph's range,
    // so it is drawn on the lower edge.
    const std::vector<Case> cases {
        { "all silent", {}, 0, 0, true },
        { "one run", { -20, -21, -22, -23 }, 1, 3, true },
        { "a value at -70", { -20, -21, -70, -22, -23 }, 2, 2, true },
        { "a value below -70", { -20, -21, -85, -22, -23 }, 2, 2, true },
        { "just above -70 is drawn at the floor", { -20, -69.9f, -22 }, 1, 2, false },
        { "a lone value", { -20, -100, -30, -100, -20, -21 }, 1, 1, true },
    };
    const juce::Rectangle<float> graph { 10.0f, 100.0f, 238.0f, 50.0f };
    for (const auto& c : cases)
    {
        MetersRig rig;
        auto& history = rig.view.history();
        history.fill (-100.0f);
        // the oldest entry is at the write index (0), so the newest sit at the end
        const size_t first = history.size() - c.values.size();
        for (size_t i = 0; i < c.values.size(); ++i)
            history[first + i] = c.values[i];

        int pieces = 0, segments = 0;
        const auto curve = rig.view.historyCurve (graph);
        for (juce::Path::Iterator it (curve); it.next();)
        {
            pieces += it.elementType == juce::Path::Iterator::startNewSubPath;
            segments += it.elementType == juce::Path::Iterator::lineTo;
            if (it.elementType == juce::Path::Iterator::lineTo && c.offTheFloor)
            {
                // A gap drawn as a drop to the floor would show up here as a line ending at the
                // bottom edge.
                EXPECT_LT (it.y1, graph.getBottom() - 1.0f) << c.name << ": no line down to the floor";
            }
        }
        EXPECT_EQ (pieces, c.pieces) << c.name;
        EXPECT_EQ (segments, c.segments) << c.name;
        if (c.segments > 0)
        {
            EXPECT_NEAR (curve.getBounds().getRight(), graph.getRight(), 0.01f) << c.name << ": the newest at the right edge";
        }
    }
}

TEST (MetersView, TheTitleBandIsThereOnlyWithLines)
{
    struct Case
    {
        float w, h;
        bool texts;
        juce::Rectangle<float> face, band;
    };
    // margins max(4 %, 10) and max(5 %, 8); band clamp(18 % of the inner height, 36, 90), never beyond it
    const Case cases[] = {
        { 640, 360, false, { 25.6f, 18, 588.8f, 324 }, {} },
        { 640, 360, true, { 25.6f, 18, 588.8f, 324 - 58.32f }, { 25.6f, 18 + 324 - 58.32f, 588.8f, 58.32f } },
        { 200, 100, true, { 10, 8, 180, 84 - 36 }, { 10, 8 + 48, 180, 36 } },
        { 2000, 1200, true, { 80, 60, 1840, 1080 - 90 }, { 80, 60 + 990, 1840, 90 } },
        { 30, 20, true, { 10, 8, 10, 0 }, { 10, 8, 10, 4 } },
        { 10, 10, false, { 10, 8, 0, 0 }, {} },
    };
    // For 30 x 20 the margins are 10 and 8, leaving 10 x 4; the band asks for 36 but gets 4, and
    // the face is left with a height of 0. At 10 x 10 the margins exceed the size, and the inner
    // area becomes 0 x 0 instead of negative.
    for (const auto& c : cases)
    {
        const auto layout = MetersView::layoutFor (c.w, c.h, c.texts);
        const auto near = [] (juce::Rectangle<float> a, juce::Rectangle<float> b) {
            return std::abs (a.getX() - b.getX()) < 0.01f && std::abs (a.getY() - b.getY()) < 0.01f
                   && std::abs (a.getWidth() - b.getWidth()) < 0.01f && std::abs (a.getHeight() - b.getHeight()) < 0.01f;
        };
        EXPECT_TRUE (near (layout.face, c.face)) << c.w << "x" << c.h << " face " << layout.face.toString();
        EXPECT_TRUE (near (layout.titleBand, c.band)) << c.w << "x" << c.h << " band " << layout.titleBand.toString();
    }

    MetersRig rig;
    rig.view.setTexts ("Title", {});
    EXPECT_EQ (rig.view.titleText(), "Title");
}

TEST (MetersView, ThreeReadoutsShrinkTogetherNeverBelowFourteen)
{
    // The fit checks below hold only while this measures with the same font as readoutValueSize.
    const auto widest = [] (float size, const std::array<juce::String, 3>& texts) {
        float w = 0.0f;
        for (const auto& t : texts)
            w = std::max (w, themeFont (size, ThemeFont::semiBold).getStringWidthFloat (t));
        return w;
    };
    const std::array<juce::String, 3> numbers { "-23.4", "-18.0", "-1.2" };
    const std::array<juce::String, 3> oneLong { "-9.0", "-123456.7", "-9.0" };

    // room enough: the starting size, clamp(0.42 h / 2, 18, 64)
    EXPECT_EQ (MetersView::readoutValueSize (1200.0f, 200.0f, numbers), 42.0f);
    EXPECT_EQ (MetersView::readoutValueSize (1200.0f, 40.0f, numbers), 18.0f);
    EXPECT_EQ (MetersView::readoutValueSize (3000.0f, 1000.0f, numbers), 64.0f);

    // too narrow: one size for all three, the largest step at which the widest fits
    for (const auto& texts : { numbers, oneLong })
    {
        // Each of the three texts gets 330 / 3 - 6 = 104 px, and the starting size for a height of
        // 300 is 63, so both sets have to shrink.
        const float w = 330.0f;
        const float size = MetersView::readoutValueSize (w, 300.0f, texts);
        EXPECT_LT (size, 63.0f);
        EXPECT_LE (widest (size, texts), w / 3.0f - 6.0f);
        EXPECT_GT (widest (size + 1.0f, texts), w / 3.0f - 6.0f);
    }
    // the long text alone sets the size of the other two
    EXPECT_LT (MetersView::readoutValueSize (330.0f, 300.0f, oneLong),
               MetersView::readoutValueSize (330.0f, 300.0f, { "-9.0", "-9.0", "-9.0" }));

    // a fractional start still stops at 14, not below
    EXPECT_EQ (MetersView::readoutValueSize (30.0f, 300.0f, numbers), 14.0f);
    // The start is 0.42 * 97 / 2 = 20.37, and steps of 1 would go from 14.37 to 13.37, so the last
    // one is held at 14.
    EXPECT_EQ (MetersView::readoutValueSize (30.0f, 97.0f, numbers), 14.0f);
}

} // namespace
} // namespace tavelin
