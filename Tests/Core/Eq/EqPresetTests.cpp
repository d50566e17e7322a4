/*
 * Covers the filter response, the ten-band layout, channel balance, and presets on their way
 * through JSON and the application settings. Reading is tolerant: wrong or missing values turn
 * into defaults and numbers are clamped, so the reading tests state the repaired preset instead of
 * an error. The round-trip tests compare floats exactly, and the last test works on responses in
 * dB at a 48000 Hz sample rate.
 */
#include "Source/Core/Settings/AppSettings.h"
#include "Source/Core/Eq/EqPreset.h"

#include <gtest/gtest.h>

#include <cmath>

using tavelin::core::EqFilter;
using tavelin::core::EqPreset;

namespace
{
// Goes through the JSON parser so that fromVar receives real JSON types, where true, 1 and "1"
// differ.
EqPreset read (const char* json)
{
    return EqPreset::fromVar (juce::JSON::parse (juce::String::fromUTF8 (json)));
}
} // namespace

TEST (EqFilter, ResponseOfTheDigitalFilter)
{
    struct Case
    {
        const char* name;
        EqFilter filter;
        double frequency, expectedDb, tolerance;
    };
    // A peak reaches its gain exactly at its centre, hence 1e-9. A shelf only approaches its gain
    // away from the corner, and a peak's skirt only approaches 0, so those rows get wider
    // tolerances.
    const Case cases[] = {
        { "peak at its centre", { 1, 1000.0, 6.0, 1.0 }, 1000.0, 6.0, 1e-9 },
        { "peak far below", { 1, 1000.0, 6.0, 1.0 }, 20.0, 0.0, 0.05 },
        { "low shelf in its shelf", { 0, 100.0, -8.0, 0.7071 }, 20.0, -8.0, 0.2 },
        { "high shelf in its shelf", { 2, 4000.0, 5.0, 0.7071 }, 20000.0, 5.0, 0.2 },
        { "unknown type is a peak", { 9, 1000.0, -4.0, 2.0 }, 1000.0, -4.0, 1e-9 },
        { "zero gain is flat", { 1, 300.0, 0.0, 4.0 }, 310.0, 0.0, 1e-9 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_NEAR (c.filter.magnitudeAt (c.frequency, 48000.0), c.expectedDb, c.tolerance);
    }
}

TEST (EqFilter, BandLayoutAndBalance)
{
    // The long Q values are the floats 0.7071f and 1.2f widened to double, needed because filters
    // compare exactly. The outer bands are shelves and band 4 is a peak. Indexes out of range go
    // to the nearest end, so 99 gives the 16000 Hz band and -3 the 31 Hz one.
    EXPECT_EQ (tavelin::core::bandFilter (0, 3.0), (EqFilter { 0, 31.0, 3.0, 0.707099974155426 }));
    EXPECT_EQ (tavelin::core::bandFilter (4, -2.0), (EqFilter { 1, 500.0, -2.0, 1.2000000476837158 }));
    EXPECT_EQ (tavelin::core::bandFilter (99, 1.0), (EqFilter { 2, 16000.0, 1.0, 0.707099974155426 }));
    EXPECT_EQ (tavelin::core::bandFilter (-3, 0.0).hz, 31.0);

    struct Case
    {
        float balance, left, right;
    };
    // Balance only lowers the opposite side: 0.25 leaves the right at 1 and sets the left to 1 -
    // 0.25 = 0.75. A finite 7 is clamped to 1, but NaN and infinity count as centred instead of
    // being clamped.
    const Case cases[] = {
        { 0.0f, 1.0f, 1.0f },  { 1.0f, 0.0f, 1.0f }, { -1.0f, 1.0f, 0.0f }, { 0.25f, 0.75f, 1.0f },
        { -0.5f, 1.0f, 0.5f }, { 7.0f, 0.0f, 1.0f }, { NAN, 1.0f, 1.0f },   { INFINITY, 1.0f, 1.0f }
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.balance);
        EXPECT_EQ (tavelin::core::channelBalanceGain (c.balance, 0), c.left);
        EXPECT_EQ (tavelin::core::channelBalanceGain (c.balance, 1), c.right);
    }
}

TEST (EqPreset, ReadsForgivingly)
{
    {
        SCOPED_TRACE ("linked ignores right");
        const auto p = read (R"({"linked": true, "left": [1, 2], "right": [5, 5, 5]})");
        EXPECT_EQ (p.right, p.left);
        EXPECT_EQ (p.right[1], 2.0f);
    }
    {
        SCOPED_TRACE ("unlinked takes right");
        const auto p = read (R"({"linked": false, "left": [1], "right": [-4, 30]})");
        EXPECT_EQ (p.right[0], -4.0f);
        EXPECT_EQ (p.right[1], 12.0f);
    }
    {
        SCOPED_TRACE ("bad gain elements");
        // A bad element becomes 0 in its own place, so later bands do not shift. The boolean is
        // not read as 1, 20 and -99 are clamped to 12 and -12, and the two 7s beyond the tenth
        // band are ignored.
        const auto p = read (R"({"left": [3, "x", true, 20, -99, 1, 1, 1, 1, 1, 7, 7]})");
        const std::array<float, 10> expected { 3, 0, 0, 12, -12, 1, 1, 1, 1, 1 };
        EXPECT_EQ (p.left, expected);
    }
    {
        SCOPED_TRACE ("parametric without filters is graphic");
        // The flag needs at least one filter behind it; otherwise the preset falls back to its
        // band gains.
        const auto p = read (R"({"parametric": true, "filters": []})");
        EXPECT_FALSE (p.parametric);
    }
    {
        SCOPED_TRACE ("filter types and clamps");
        // Of six entries the two that are not objects are dropped. Type names are case-sensitive:
        // "lsc" is not LSC and becomes a peak, type 1. The first entry shows the defaults, gain 0
        // and Q 1, with 5 Hz raised to 20.
        const auto p = read (R"({"parametric": true, "filters": [
            {"type": "pk", "hz": 5}, {"type": "LSC", "hz": 100, "gain": 30, "q": 0.01},
            {"type": "lsc"}, {"type": "HSC", "hz": 1e9, "gain": 1.1, "q": 99}, 7, "x"]})");
        ASSERT_EQ (p.filters.size(), 4u);
        EXPECT_TRUE (p.parametric);
        EXPECT_EQ (p.filters[0], (EqFilter { 1, 20.0, 0.0, 1.0 }));
        EXPECT_EQ (p.filters[1], (EqFilter { 0, 100.0, 24.0, (double) 0.1f }));
        EXPECT_EQ (p.filters[2].type, 1);
        EXPECT_EQ (p.filters[3], (EqFilter { 2, 20000.0, (double) 1.1f, 18.0 }));
    }
    {
        SCOPED_TRACE ("eleven filters give ten");
        // Frequencies run from 100 to 110 Hz. The first ten are kept, so the last one is 109.
        juce::String json = "{\"filters\": [";
        for (int i = 0; i < 11; ++i)
            json << (i > 0 ? "," : "") << "{\"hz\": " << (100 + i) << "}";
        const auto p = read ((json + "]}").toRawUTF8());
        ASSERT_EQ (p.filters.size(), 10u);
        EXPECT_EQ (p.filters.back().hz, 109.0);
    }
    {
        SCOPED_TRACE ("wrong types give defaults");
        // Name, linked, balance and autoPreamp ignore a value of the wrong type and keep their
        // defaults; 0 does not count as false. The source is the exception, as the number 12 is
        // turned into text. The preamp has the right type and is clamped to -24.
        const auto p = read (R"({"name": 5, "linked": 0, "balance": "1", "preamp": -99, "autoPreamp": "no",
                                 "source": 12})");
        EXPECT_EQ (p.name, "Flat");
        EXPECT_TRUE (p.linked);
        EXPECT_EQ (p.balance, 0.0f);
        EXPECT_EQ (p.preamp, -24.0f);
        EXPECT_TRUE (p.autoPreamp);
        EXPECT_EQ (p.source, "12");
    }
    {
        SCOPED_TRACE ("names are trimmed and cut");
        const auto p = read ((R"({"name": "  )" + juce::String::repeatedString ("n", 80) + "  \"}").toRawUTF8());
        EXPECT_EQ (p.name, juce::String::repeatedString ("n", 64));
        EXPECT_EQ (read (R"({"name": "   "})").name, "Flat");
        EXPECT_EQ (EqPreset::fromVar (juce::var (3)).name, "Flat");
    }
}

TEST (EqPreset, WritesWhatItReads)
{
    // Every field is moved away from its default, so one that is not written or not read shows up
    // as a difference. linked has to be false, or the right gains would be replaced by the left
    // ones.
    EqPreset p;
    p.name = "Mine";
    p.linked = false;
    p.left[0] = 2.5f;
    p.right[9] = -3.25f;
    p.balance = -0.3f;
    p.preamp = -4.1f;
    p.autoPreamp = false;
    p.parametric = true;
    // The casts match the float precision that gain and Q have after reading; without them -3.2
    // and 0.7 would not compare equal.
    p.filters = { { 0, 105.0, (double) -3.2f, (double) 0.7f }, { 2, 8000.0, 2.0, 0.5 } };
    p.source = "x.txt";

    const auto back = EqPreset::fromVar (juce::JSON::parse (juce::JSON::toString (p.toVar())));
    EXPECT_EQ (back.name, p.name);
    EXPECT_EQ (back.left, p.left);
    EXPECT_EQ (back.right, p.right);
    EXPECT_EQ (back.linked, p.linked);
    EXPECT_EQ (back.balance, p.balance);
    EXPECT_EQ (back.preamp, p.preamp);
    EXPECT_EQ (back.autoPreamp, p.autoPreamp);
    EXPECT_EQ (back.parametric, p.parametric);
    EXPECT_EQ (back.filters, p.filters);
    EXPECT_EQ (back.source, p.source);

    // The key order is part of the stored format, so adding or moving a key means changing this
    // list too.
    const auto keys = p.toVar().getDynamicObject()->getProperties();
    const char* order[] = { "name",   "left",       "right",      "linked",  "balance",
                            "preamp", "autoPreamp", "parametric", "filters", "source" };
    ASSERT_EQ (keys.size(), 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (keys.getName (i).toString(), order[i]);
    EXPECT_EQ (p.toVar()["filters"][0]["type"].toString(), "LSC");
}

TEST (EqPreset, TravelsThroughTheSettings)
{
    EqPreset p;
    p.name = "Room";
    p.linked = false;
    p.left[3] = 4.0f;
    p.right[3] = -1.0f;
    p.balance = 0.5f;
    p.preamp = -5.0f;
    p.autoPreamp = false;

    tavelin::core::AppSettings settings;
    p.toSettings (settings);
    EXPECT_EQ (settings.eqPreset, "Room");
    EXPECT_EQ (settings.eqGains[3], 4.0f);
    EXPECT_EQ (settings.eqPreamp, -5.0f);
    EXPECT_FALSE (settings.eqAutoPreamp);

    // the flat keys win over eqExtras, which carries the rest through a save of the settings file
    settings.eqGains[3] = 6.0f;
    // Passes through the settings file text, not just the object, so it also proves that the
    // values outside the flat keys survive saving and parsing.
    const auto reread = tavelin::core::AppSettings::fromVar (juce::JSON::parse (settings.toFileText()));
    const auto back = EqPreset::fromSettings (reread);
    EXPECT_EQ (back.name, "Room");
    EXPECT_EQ (back.left[3], 6.0f);
    EXPECT_EQ (back.right[3], -1.0f);
    EXPECT_EQ (back.balance, 0.5f);
    EXPECT_FALSE (back.linked);

    // Untouched settings must give a usable preset.
    EXPECT_EQ (EqPreset::fromSettings (tavelin::core::AppSettings {}).name, "Flat");
}

TEST (EqPreset, ResponseAndPeak)
{
    EqPreset p;
    EXPECT_EQ (p.peakResponse (48000.0), 0.0) << "never below 0";
    // Band 5 is centred at 1000 Hz, so the response there should be close to its 6 dB.
    p.left[5] = 6.0f;
    EXPECT_NEAR (p.responseAt (0, 1000.0, 48000.0), 6.0, 0.3);
    EXPECT_NEAR (p.responseAt (1, 1000.0, 48000.0), 6.0, 0.3) << "linked: the right uses the left gains";
    EXPECT_NEAR (p.peakResponse (48000.0), 6.0, 0.3);

    p.linked = false;
    // The left channel peaks near 6 dB, so a result above 8.5 can only come from the right one. At
    // 18000 Hz the left stays near 0, which shows that the channels are now separate.
    p.right[9] = 9.0f;
    EXPECT_NEAR (p.responseAt (0, 18000.0, 48000.0), 0.0, 0.5);
    EXPECT_GT (p.peakResponse (48000.0), 8.5) << "an unlinked right channel counts";

    p.parametric = true;
    // Two peaks on the same centre add in dB, 3 + 2 = 5. The tight tolerance also shows that the
    // band gains set above no longer play a part once parametric is on.
    p.filters = { { 1, 200.0, 3.0, 1.0 }, { 1, 200.0, 2.0, 1.0 } };
    EXPECT_NEAR (p.responseAt (1, 200.0, 48000.0), 5.0, 1e-9);
}
