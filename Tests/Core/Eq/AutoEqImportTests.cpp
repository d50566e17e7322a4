/*
 * Checks the path from correction text to an EQ preset, starting with single numbers, then the
 * parametric and graphic line readers, then importAutoEq, which builds the preset, and last the
 * report made from its result. All input is passed as strings, so the file names given to
 * importAutoEq serve for naming and not for opening files. Report texts are compared in English,
 * so the language has to be set before autoEqReport is called.
 */
#include "Source/Core/Eq/AutoEqImport.h"
#include "Source/Core/Settings/Translation.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tavelin::core;

namespace
{
// Correction files in the layout the AutoEQ project publishes, written out by hand.
const char* const parametricFile = "Preamp: -6.2 dB\r\n"
                                   "Filter 1: ON LSC Fc 105 Hz Gain 5.8 dB Q 0.70\r\n"
                                   "Filter 2: ON PK Fc 180 Hz Gain -3.2 dB Q 0.67\r\n"
                                   "Filter 3: ON PK Fc 1330 Hz Gain 2.1 dB Q 1.80\r\n"
                                   "Filter 4: ON PK Fc 3600 Hz Gain -4.5 dB Q 3.10\r\n"
                                   "Filter 5: ON PK Fc 6200 Hz Gain 3.9 dB Q 4.40\r\n"
                                   "Filter 6: ON HSC Fc 10000 Hz Gain -2.0 dB Q 0.70\r\n";

// Thirteen frequency and gain pairs, more than the ten bands they are fitted to, so the import has
// to approximate them.
const char* const graphicFile = "GraphicEQ: 20 4.5; 21 4.5; 50 3.9; 100 2.0; 200 -1.0; 500 0.0; 1000 0.0; "
                                "2000 2.5; 3000 4.0; 5000 -3.0; 8000 1.5; 12000 -2.0; 20000 -6.0\n";
} // namespace

TEST (AutoEqImport, ParsesNumbersAsFilesWriteThem)
{
    struct Case
    {
        juce::String token;
        bool ok;
        double value;
    };
    // A unit, outer spaces, a plus sign, a decimal comma and the Unicode minus U+2212 are
    // accepted. Exponents and hex are not: "1e5" fails instead of giving 100000. The literal with
    // the minus is split because a hex escape takes every hex digit that follows it, so the 6
    // would otherwise become part of \x92.
    const Case cases[] = {
        { "105", true, 105.0 },
        { "105Hz", true, 105.0 },
        { " -3.2dB ", true, -3.2 },
        { juce::String::fromUTF8 ("\xe2\x88\x92"
                                  "6,5"),
          true, -6.5 },
        { "+2", true, 2.0 },
        { "Hz", false, 0.0 },
        { "", false, 0.0 },
        { "1e5", false, 0.0 },
        { "--", false, 0.0 },
        { "1.2.3", false, 0.0 },
        { "0x10", false, 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.token);
        double value = 0.0;
        EXPECT_EQ (parseNumber (c.token, value), c.ok);
        // What the output holds after a failed parse is deliberately not compared, so callers
        // should look at the returned flag first.
        if (c.ok)
        {
            EXPECT_DOUBLE_EQ (value, c.value);
        }
    }
}

TEST (AutoEqImport, ReadsParametricLines)
{
    struct Case
    {
        const char* name;
        const char* text;
        std::vector<EqFilter> filters;
        juce::StringArray skipped;
        int switchedOff, unreadable;
    };
    // Expected gain and Q pass through float because filters are compared exactly: (double) -3.2f
    // is about -3.2000000477, which is not equal to the double -3.2. The 105 is exact in both
    // types. Type 1 stands for PK, 0 for LSC and 2 for HSC.
    const EqFilter peak105 { 1, 105.0, (double) -3.2f, (double) 0.7f };
    // One octave becomes Q = sqrt (2^1) / (2^1 - 1) = 1.4142. A shelf without Q is listed as "LSC
    // dB", not guessed at, and LP and lp share one entry. Each of the five unreadable lines lacks
    // something different: a numeric Fc, any Fc, a body, a type, or Q for a peak. Comments and
    // other keys raise no counter. The clamped row goes from 30000 Hz, 40 dB and Q 50 to the
    // limits 20000, 24 and 18.
    const Case cases[] = {
        { "with ON and units", "Filter 1: ON PK Fc 105 Hz Gain -3.2 dB Q 0.70", { peak105 }, {}, 0, 0 },
        { "without ON and units", "Filter: PK Fc 105 Gain -3.2 Q 0.70", { peak105 }, {}, 0, 0 },
        { "width in octaves",
          "Filter 1: ON PK Fc 1000 Hz Gain 2 dB BW Oct 1",
          { { 1, 1000.0, 2.0, (double) (float) std::sqrt (2.0) } },
          {},
          0,
          0 },
        { "shelf by slope", "Filter 1: ON LSC Fc 100 Hz Gain 3 dB", {}, { "LSC dB" }, 0, 0 },
        { "unknown types",
          "Filter 1: ON LP Fc 100 Hz\nFilter 2: ON lp Fc 100 Hz\nFilter 3: ON NOTCHES Fc 1\n"
          "Filter 4: ON PK2 Fc 1\nFilter 5: ON IIR",
          {},
          { "LP", "IIR" },
          0,
          2 },
        { "switched off", "Filter 1: OFF PK Fc 100 Hz Gain 3 dB Q 1", {}, {}, 1, 0 },
        { "unreadable",
          "Filter 1: ON PK Fc x Gain 3 Q 1\nFilter 2: ON PK Gain 3 Q 1\nFilter 3\nFilter 4: ON\n"
          "Filter 5: ON PK Fc 100 Gain 3",
          {},
          {},
          0,
          5 },
        { "comments and other keys", "# Filter 1: ON PK Fc 100 Gain 3 Q 1\nDevice: x\nChannel: L", {}, {}, 0, 0 },
        { "clamped", "Filter 1: ON HSC Fc 30000 Hz Gain 40 dB Q 50", { { 2, 20000.0, 24.0, 18.0 } }, {}, 0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto r = readParametricEq (c.text);
        EXPECT_EQ (r.filters, c.filters);
        EXPECT_EQ (r.skippedTypes, c.skipped);
        EXPECT_EQ (r.switchedOff, c.switchedOff);
        EXPECT_EQ (r.unreadable, c.unreadable);
        // Holds for these rows because none has a usable preamp. A preamp line alone also makes
        // the result ok, as shown further down.
        EXPECT_EQ (r.ok, ! c.filters.empty());
    }

    // Eleven valid peaks from 100 to 1100 Hz, one more than a preset takes. The surplus one is
    // counted in leftOut and the first ten still load.
    juce::String eleven;
    for (int i = 1; i <= 11; ++i)
        eleven << "Filter " << i << ": ON PK Fc " << (100 * i) << " Hz Gain 1 dB Q 1\n";
    const auto r = readParametricEq (eleven);
    EXPECT_EQ (r.filters.size(), 10u);
    EXPECT_EQ (r.leftOut, 1);

    // The first line gives -6.5 through the Unicode minus and the decimal comma. The empty second
    // line adds one to unreadable and must not overwrite the value already read.
    const auto preamp = readParametricEq (juce::String::fromUTF8 ("Preamp: \xe2\x88\x92"
                                                                  "6,5 dB\nPreamp:\n"));
    EXPECT_TRUE (preamp.ok);
    EXPECT_TRUE (preamp.preampGiven);
    EXPECT_DOUBLE_EQ (preamp.preamp, -6.5);
    EXPECT_EQ (preamp.unreadable, 1);
}

TEST (AutoEqImport, ReadsGraphicLines)
{
    // Sorted by frequency, 20, 100 and 1000 Hz remain, with -60.5 and 100 dB clamped to -60 and
    // 60. "100 5" loses to the earlier 100 Hz entry. The three unreadable items are "50 x", the
    // zero frequency and the one with three numbers; the empty item between semicolons is not
    // counted.
    const auto r = readGraphicEq ("Preamp: -3 dB\nGraphicEQ: 100 1; 20 -60.5; 100 5; ; 50 x; 0 3; 70 2 3;"
                                  "1000 100\nGraphicEQ: 5 5; 6 6");
    ASSERT_TRUE (r.ok);
    // Stops the test on a wrong size, because the checks below index up to points[2].
    ASSERT_EQ (r.points.size(), 3u) << "the later line is ignored";
    EXPECT_EQ (r.points[0].hz, 20.0);
    EXPECT_EQ (r.points[0].gainDb, -60.0);
    EXPECT_EQ (r.points[1].gainDb, 1.0) << "the first of equal frequencies stays";
    EXPECT_EQ (r.points[2].gainDb, 60.0);
    EXPECT_EQ (r.unreadable, 3);

    // A curve needs at least two points, so one valid pair is not enough.
    EXPECT_FALSE (readGraphicEq ("GraphicEQ: 20 -2").ok);
    EXPECT_FALSE (readGraphicEq ("GraphicEQ 20 -2; 30 4").ok) << "needs its colon";
}

TEST (AutoEqImport, ImportsGraphicFiles)
{
    {
        SCOPED_TRACE ("a flat curve is all level");
        // The constant -2 dB goes into the preamp and leaves all ten bands at 0. With flat bands
        // the peak is 0, so headroom asks for nothing lower and preampLowered stays false.
        const auto r = importAutoEq ("GraphicEQ: 20 -2; 20000 -2", "Flat GraphicEQ.txt", 48000.0);
        ASSERT_TRUE (r.ok);
        EXPECT_TRUE (r.graphic);
        EXPECT_EQ (r.preset.left, (std::array<float, 10> {}));
        EXPECT_NEAR (r.fit.maxDeviation, 0.0, 0.05);
        EXPECT_NEAR (r.preset.preamp, -2.0f, 1e-3);
        EXPECT_FALSE (r.preampLowered);
        EXPECT_FALSE (r.preset.parametric);
        EXPECT_EQ (r.preset.name, "AutoEQ: Flat GraphicEQ");
    }
    {
        SCOPED_TRACE ("a real curve");
        const auto r = importAutoEq (graphicFile, "HD 600 GraphicEQ.txt", 48000.0);
        ASSERT_TRUE (r.ok);
        EXPECT_GT (r.preset.left[0], 2.0f) << "bass lift reaches the low shelf";
        // A loose bound, since the source falls from 4.0 dB at 3000 Hz to -3.0 dB at 5000 Hz, a
        // steep step for a ten-band fit.
        EXPECT_LT (r.fit.maxDeviation, 6.0);
        // Scaling by ten must land on a whole number. The comparison allows a few float steps
        // because most tenths, such as 4.1, have no exact float value.
        for (float g : r.preset.left)
            EXPECT_FLOAT_EQ (g * 10.0f, std::round (g * 10.0f)) << "tenths of a dB";
        // Headroom rule: preamp plus the highest response may not exceed 0 dB, with 0.05 dB
        // allowed for the peak search and rounding.
        EXPECT_LE (r.preset.preamp + r.preset.peakResponse (48000.0), 0.05) << "keeps its headroom";
        EXPECT_EQ (r.preset.right, r.preset.left);
    }
}

TEST (AutoEqImport, ImportsParametricFilesWithHeadroom)
{
    {
        SCOPED_TRACE ("the published file");
        const auto r = importAutoEq (parametricFile, "HD 600 ParametricEQ.txt", 48000.0);
        ASSERT_TRUE (r.ok);
        EXPECT_TRUE (r.preset.parametric);
        EXPECT_EQ (r.preset.filters.size(), 6u);
        EXPECT_EQ (r.preset.filters[0].type, 0);
        EXPECT_EQ (r.preset.name, "AutoEQ: HD 600 ParametricEQ");
        EXPECT_EQ (r.preset.source, "HD 600 ParametricEQ.txt");
        // An upper bound, not an equality: the import may go below the file's -6.2 dB when the
        // curve needs it, but may not go above it.
        EXPECT_LE (r.preset.preamp, -6.2f + 1e-4f);
        EXPECT_LE (r.preset.preamp + r.preset.peakResponse (48000.0), 0.05);
    }
    {
        SCOPED_TRACE ("a preamp of 0 dB with a +4 dB peak is lowered");
        // The peak needs -4 dB, so the file's 0 dB is replaced. autoPreamp stays false because the
        // file did give a preamp.
        const auto r = importAutoEq ("Preamp: 0 dB\nFilter 1: ON PK Fc 1000 Hz Gain 4 dB Q 1", "a.txt", 48000.0);
        EXPECT_TRUE (r.preampLowered);
        EXPECT_FALSE (r.preset.autoPreamp);
        EXPECT_NEAR (r.preset.preamp, -4.0f, 0.01);
    }
    {
        SCOPED_TRACE ("within the slack the file's preamp stays");
        // The curve needs -4.00 dB and the file is only 0.03 dB above that, too little to report
        // as lowered. The stored value is still the lower one, and the 0.01 tolerance is tight
        // enough to tell -4.00 from -3.97.
        const auto r = importAutoEq ("Preamp: -3.97 dB\nFilter 1: ON PK Fc 1000 Hz Gain 4 dB Q 1", "a.txt", 48000.0);
        EXPECT_FALSE (r.preampLowered);
        EXPECT_FALSE (r.preset.autoPreamp);
        EXPECT_NEAR (r.preset.preamp, -4.0f, 0.01) << "the needed one, being smaller";
    }
    {
        SCOPED_TRACE ("no preamp line");
        // Without a preamp line the preset switches to automatic, yet it already carries the
        // computed -4 dB.
        const auto r = importAutoEq ("Filter 1: ON PK Fc 1000 Hz Gain 4 dB Q 1", "a.txt", 48000.0);
        EXPECT_TRUE (r.preset.autoPreamp);
        EXPECT_NEAR (r.preset.preamp, -4.0f, 0.01);
    }
    {
        SCOPED_TRACE ("only a preamp imports nothing");
        // parametricOk says the text was recognised, while ok also needs something to load. The
        // name is filled in even on this failure.
        const auto r = importAutoEq ("Preamp: -6 dB\n", "only.txt", 48000.0);
        EXPECT_FALSE (r.ok);
        EXPECT_TRUE (r.parametricOk);
        EXPECT_EQ (r.preset.name, "AutoEQ: only");
        tavelin::setLanguage ("en");
        EXPECT_EQ (autoEqReport (r),
                   juce::String ("No filters found. TAVELIN reads Equalizer APO files: "
                                 "ParametricEQ.txt or GraphicEQ.txt from ")
                       + autoEqSiteHost + ".");
    }
    {
        SCOPED_TRACE ("one graphic point falls back and imports nothing");
        EXPECT_FALSE (importAutoEq ("GraphicEQ: 20 -2", "g.txt", 48000.0).ok);
    }
}

TEST (AutoEqImport, NamesAndReport)
{
    struct Case
    {
        juce::String fileName, expected;
    };
    // Just the last extension is removed, so ".v1" survives, and a name that is nothing but ".txt"
    // is kept whole. Colon and question mark are dropped. The file part is cut to 48 characters,
    // which with the eight of "AutoEQ: " makes 56, below the 64 that the library keeps.
    const Case cases[] = {
        { "Sennheiser HD 600.txt", "AutoEQ: Sennheiser HD 600" },
        { ".txt", "AutoEQ: .txt" },
        { "a:b?.v1.txt", "AutoEQ: ab.v1" },
        { juce::String::repeatedString ("x", 60) + ".txt", "AutoEQ: " + juce::String::repeatedString ("x", 48) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fileName);
        EXPECT_EQ (importAutoEq ("", c.fileName, 48000.0).preset.name, c.expected);
    }

    tavelin::setLanguage ("en");
    // Each line feeds a different sentence of the report: one loaded peak that forces the preamp
    // from 0 to -4.0, one switched off, one type that is not run, and one bad frequency. "OFF PK"
    // has no values at all and still counts as switched off, not as unreadable.
    const auto r = importAutoEq ("Preamp: 0 dB\nFilter 1: ON PK Fc 1000 Hz Gain 4 dB Q 1\nFilter 2: OFF PK\n"
                                 "Filter 3: ON LP Fc 50\nFilter 4: ON PK Fc x\n",
                                 "a.txt", 48000.0);
    EXPECT_EQ (autoEqReport (r),
               "1 filters loaded, preamp -4.0 dB.\n"
               "The preamp was lowered so the curve keeps its headroom.\n"
               "Filter types TAVELIN does not run were left out: LP.\n"
               "Filters switched off in the file: 1.\n"
               "Lines that could not be read: 1.");
    const auto g = importAutoEq ("GraphicEQ: 20 -2; 20000 -2", "g.txt", 48000.0);
    EXPECT_EQ (autoEqReport (g), "Fitted to the 10 bands. The curve differs from the file by 0.0 dB at most.");
}
