/*
 * Tests the theme's state and colour arithmetic without drawing anything. Setting a skin or a
 * source colour changes the target palette, stepThemeFade moves the shown palette towards it and
 * returns false once nothing is left to do, and applySkinNow jumps there directly. Expected
 * colours are mostly judged in Oklab, where lightness, chroma and hue can be checked apart. Tests
 * that depend on the time install a fake clock before they choose the skin. All of this state is
 * global, so the fixture resets it around each test.
 */
#include "ThemeTestSupport.h"

#include "Visual/Contract/ColourSpace.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace tavelin;
namespace vv = vek::visual::v1;

// Goes through linear light first, because the Oklab conversion expects linear channels. Alpha
// plays no part in the result.
vv::OklabColour lab (juce::Colour c)
{
    const auto l = linearFromColour (c);
    return vv::linearToOklab ({ l[0], l[1], l[2] });
}

// Straight-line distance over all three Oklab axes, so a difference in lightness counts as much as
// one in hue or chroma.
float labDistance (juce::Colour a, juce::Colour b)
{
    const auto x = lab (a), y = lab (b);
    return std::hypot (x.L - y.L, x.a - y.a, x.b - y.b);
}

class Theme : public ::testing::Test
{
protected:
    void SetUp() override { test::resetTheme(); }
    void TearDown() override { test::resetTheme(); }
};

// Checks the table in both directions. Skin numbers outside 0 to 6, here 7 and -1, take the id and
// name of classic.
TEST_F (Theme, SkinNamesIdsAndStoredIds)
{
    struct Row
    {
        int skin;
        const char* id;
        const char* name;
        bool offered;
    } rows[] = {
        { 0, "classic", "Classic", true },     { 1, "glass", "Glass", true },
        { 2, "emerald", "Emerald", false },    { 3, "chameleon", "Chameleon", true },
        { 4, "cover", "Cover colours", true }, { 5, "oled", "OLED Black", true },
        { 6, "daytime", "Time of day", true }, { 7, "classic", "Classic", true },
        { -1, "classic", "Classic", true },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.skin);
        const auto skin = static_cast<Skin> (r.skin);
        EXPECT_EQ (skinId (skin), r.id);
        EXPECT_EQ (skinName (skin), r.name);
        // Whether a skin is offered is checked for real skins only; the last two rows leave that
        // column unused.
        if (r.skin >= 0 && r.skin <= 6)
        {
            EXPECT_EQ (isOfferedSkin (skin), r.offered);
        }
    }

    struct Stored
    {
        const char* id;
        Skin skin;
    } stored[] = {
        { "classic", Skin::classic },
        { "glass", Skin::glass },
        // kept on purpose: a stored emerald id comes back as glass, so emerald is never restored from the settings
        { "emerald", Skin::glass },
        { "chameleon", Skin::chameleon },
        { "cover", Skin::cover },
        { "oled", Skin::oled },
        { "daytime", Skin::daytime },
        { "Glass", Skin::classic },
        { "glass ", Skin::classic },
        { "", Skin::classic },
        { "sepia", Skin::classic },
    };
    // Matching is exact: a capital letter or a trailing space already makes an id unknown, and
    // unknown ids give classic.
    for (const auto& s : stored)
    {
        SCOPED_TRACE (s.id);
        EXPECT_EQ (skinFromId (s.id), s.skin);
    }
}

// Emerald counts as a glass skin as well, so code that asks for both must test emerald first.
// Classic and oled are not glass.
TEST_F (Theme, SkinKinds)
{
    struct Row
    {
        Skin skin;
        bool glass, emerald, oled;
    } rows[] = {
        { Skin::classic, false, false, false }, { Skin::glass, true, false, false },
        { Skin::emerald, true, true, false },   { Skin::chameleon, true, false, false },
        { Skin::cover, true, false, false },    { Skin::oled, false, false, true },
        { Skin::daytime, true, false, false },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (skinId (r.skin));
        setSkin (r.skin);
        EXPECT_EQ (currentSkin(), r.skin);
        EXPECT_EQ (isGlassSkin(), r.glass);
        EXPECT_EQ (isEmeraldSkin(), r.emerald);
        EXPECT_EQ (isOledSkin(), r.oled);
    }
}

TEST_F (Theme, DefaultAndOledPalettes)
{
    const auto p = defaultPalette();
    EXPECT_EQ (p.accent.getARGB(), 0xFFFFD59Au);
    EXPECT_EQ (p.accentSoft.getARGB(), 0xFFE9B872u);
    EXPECT_EQ (p.shade.getARGB(), 0xFF050A18u);
    EXPECT_EQ (p.background.getARGB(), 0xFF050A18u);
    EXPECT_EQ (p.surface.getARGB(), 0xFF0B1224u);
    EXPECT_EQ (shownPalette(), p);

    // Oled differs from the default palette only in its background and surface, which turn fully
    // black.
    const auto oled = paletteForSkin (Skin::oled);
    EXPECT_EQ (oled.accent, p.accent);
    EXPECT_EQ (oled.accentSoft, p.accentSoft);
    EXPECT_EQ (oled.shade.getARGB(), 0xFF050A18u);
    EXPECT_EQ (oled.background.getARGB(), 0xFF000000u);
    EXPECT_EQ (oled.surface.getARGB(), 0xFF000000u);

    // The value 9 is no skin at all and falls back to the default palette.
    for (auto skin : { Skin::classic, Skin::glass, Skin::emerald, static_cast<Skin> (9) })
        EXPECT_EQ (paletteForSkin (skin), p);
}

TEST_F (Theme, PalettesFromOneColour)
{
    // no colour yet: the cover skin keeps the default palette
    setCoverColour (juce::Colour (0x00FF0000u));
    // The colour set above has red in it but an alpha of 0, and the alpha alone decides that there
    // is no colour.
    EXPECT_EQ (paletteForSkin (Skin::cover), defaultPalette());
    EXPECT_EQ (paletteForSkin (Skin::chameleon), defaultPalette());

    // an opaque mid-grey: the accent is a grey lifted to lightness 0.86
    setCoverColour (juce::Colour (0xFF808080u));
    const auto grey = paletteForSkin (Skin::cover);
    // Accent, soft accent and shade are one hue at three lightness levels: 0.86, 0.76 and 0.18.
    // The tolerance covers the rounding to 8 bits per channel.
    EXPECT_NEAR (lab (grey.accent).L, 0.86f, 0.005f);
    EXPECT_LT (vv::oklabChroma (lab (grey.accent)), 0.01f);
    EXPECT_NEAR (lab (grey.accentSoft).L, 0.76f, 0.005f);
    EXPECT_NEAR (lab (grey.shade).L, 0.18f, 0.005f);
    // Background and surface do not follow the source colour.
    EXPECT_EQ (grey.background, colourNight);
    EXPECT_EQ (grey.surface, colourSurface);

    // light and muted enough: the colour is the accent exactly
    for (auto argb : { 0xFFFFFFFFu, 0xFFF0E6D2u, 0xFFE0F0FFu })
    {
        const juce::Colour c (argb);
        // These two conditions make sure the sample needs neither lifting nor muting. If one
        // failed, the exact comparison below would no longer be justified.
        ASSERT_GE (lab (c).L, 0.86f);
        ASSERT_LE (vv::oklabChroma (lab (c)), 0.16f);
        EXPECT_EQ (paletteFromColour (c).accent, c) << c.toString();
    }

    // a vivid red: lightened, chroma capped at 0.16, hue kept
    const juce::Colour red (0xFFE0201Au);
    const auto accent = lab (paletteFromColour (red).accent);
    EXPECT_NEAR (accent.L, 0.86f, 0.01f);
    EXPECT_LE (vv::oklabChroma (accent), 0.161f);
    const auto r = lab (red);
    // Hue is the angle of the a and b axes. Red lies far from the point where atan2 jumps from pi
    // to -pi, so a plain difference is enough.
    EXPECT_NEAR (std::atan2 (accent.b, accent.a), std::atan2 (r.b, r.a), 0.05f);
    // The shade has a tighter chroma cap of 0.05, plus a little for rounding.
    EXPECT_LE (vv::oklabChroma (lab (paletteFromColour (red).shade)), 0.051f);
}

// A source colour moves the target only while its own skin is selected.
TEST_F (Theme, ChameleonAndCoverColoursRetargetOnlyTheirOwnSkin)
{
    setSkin (Skin::chameleon);
    setCoverColour (juce::Colour (0xFF2040E0u));
    EXPECT_FALSE (stepThemeFade()) << "a cover colour does not move the chameleon skin";

    setChameleonColour (juce::Colour (0xFF2040E0u));
    // The first step must report movement; the loop after it then runs until the fade has settled.
    EXPECT_TRUE (stepThemeFade());
    while (stepThemeFade())
    {}
    EXPECT_EQ (shownPalette(), paletteFromColour (juce::Colour (0xFF2040E0u)));

    setSkin (Skin::cover);
    setCoverColour (juce::Colour (0u));
    while (stepThemeFade())
    {}
    // Clearing the cover colour leads back to the default palette by way of the same fade.
    EXPECT_EQ (shownPalette(), defaultPalette());
}

TEST_F (Theme, DaytimePaletteFollowsTheLocalClock)
{
    test::FakeThemeClock clock (0, 0);
    const juce::Colour night (0xFF9CC4FFu);
    auto nightPalette = paletteFromColour (night);
    // From 23:30 to 04:59 the accent is dimmed by moving it 35 percent towards the soft accent. At
    // 05:00 the same blue is used without that step, so 4:59 and 5:00 test the two sides of the
    // edge.
    nightPalette.accent = nightPalette.accent.interpolatedWith (nightPalette.accentSoft, 0.35f);

    struct Case
    {
        int h, m;
        ThemePalette expected;
    } cases[] = {
        { 23, 30, nightPalette },
        { 4, 59, nightPalette },
        { 0, 0, nightPalette },
        { 5, 0, paletteFromColour (night) },
        { 12, 0, paletteFromColour (juce::Colour (0xFFFFD59Au)) },
        { 17, 0, paletteFromColour (juce::Colour (0xFFFFD59Au)) },
        { 19, 30, paletteFromColour (juce::Colour (0xFFFFB38Au)) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.h) + ":" + juce::String (c.m));
        // daytimePalette reads the clock on each call, so no skin has to be selected for these
        // checks.
        clock.setTime (c.h, c.m);
        EXPECT_EQ (daytimePalette(), c.expected);
    }

    // 08:30 lies halfway from 07:00 to 10:00; both keys are light and muted, so the mix is the accent itself
    clock.setTime (8, 30);
    const juce::Colour from (0xFFFFC9A0u), to (0xFFFFD59Au);
    const auto accent = daytimePalette().accent;
    // If both distances equal half of the whole, the mix can only be the midpoint of the straight
    // line in Oklab. A blend done in another colour space would bend away from it.
    const auto half = labDistance (from, to) / 2.0f;
    EXPECT_NEAR (labDistance (accent, from), half, 0.004f);
    EXPECT_NEAR (labDistance (accent, to), half, 0.004f);
    // The soft accent is derived from the mixed accent, not mixed from the two soft accents.
    EXPECT_EQ (daytimePalette().accentSoft, reshapeColour (accent, 0.76f, 0.16f));
}

TEST_F (Theme, DaytimeTargetIsReadAgainOnlyAfterThirtySeconds)
{
    // The clock must be in place before the skin is applied, as that is when the morning target is
    // read, at 1000 ms.
    test::FakeThemeClock clock (8, 30);
    setSkin (Skin::daytime);
    applySkinNow();
    const auto morning = shownPalette();

    clock.setTime (12, 0);
    clock.ms += 30000.0;
    // The count now stands at 31000. The limit has to be exceeded, not just reached, so one more
    // millisecond triggers the new reading.
    EXPECT_FALSE (stepThemeFade()) << "exactly 30 s later the morning target stays";
    EXPECT_EQ (shownPalette(), morning);

    clock.ms += 1.0;
    EXPECT_TRUE (stepThemeFade());
    int ticks = 1;
    // The cap of 200 ends the loop even if the fade never settles, and the comparison below then
    // fails instead of hanging.
    while (stepThemeFade() && ticks < 200)
        ++ticks;
    EXPECT_EQ (shownPalette(), paletteFromColour (juce::Colour (0xFFFFD59Au)));
}

// Follows one fade from its first step to its end, then tests the easing of a single colour,
// including its alpha.
TEST_F (Theme, EasingClosesFourteenPercentAndEnds)
{
    const juce::Colour target (0xFF2040E0u);
    setChameleonColour (target);
    const auto before = shownPalette();
    setSkin (Skin::chameleon);
    EXPECT_EQ (shownPalette(), before) << "setSkin leaves the shown palette alone";

    const auto goal = paletteFromColour (target);
    ASSERT_TRUE (stepThemeFade());
    const auto after = shownPalette();
    const auto expectChannel = [] (int from, int to, int now) {
        // One step covers 14 percent of the way: a channel going from 0 to 100 should stand near
        // 14. One level of slack allows for rounding.
        EXPECT_NEAR (now, from + (to - from) * 0.14, 1.0) << from << " -> " << to;
    };
    // Pointers to members let one loop check the three colours that change. Background and surface
    // are the same in both palettes.
    for (auto field : { &ThemePalette::accent, &ThemePalette::accentSoft, &ThemePalette::shade })
    {
        expectChannel ((before.*field).getRed(), (goal.*field).getRed(), (after.*field).getRed());
        expectChannel ((before.*field).getGreen(), (goal.*field).getGreen(), (after.*field).getGreen());
        expectChannel ((before.*field).getBlue(), (goal.*field).getBlue(), (after.*field).getBlue());
    }

    // Starts at 1 because the first step was taken above.
    int ticks = 1;
    while (stepThemeFade() && ticks < 1000)
        ++ticks;
    EXPECT_EQ (shownPalette(), goal);
    EXPECT_GE (ticks, 20);
    EXPECT_LE (ticks, 40) << "a skin change settles in about 30 ticks";
    EXPECT_FALSE (stepThemeFade());

    // black to white: the last levels snap, so the fade ends
    juce::Colour shown = juce::Colours::black;
    int steps = 0;
    // The gap shrinks to 86 percent per step, so 255 levels need about 37 steps to fall below one.
    // Without a snap at the end the fade could stall: 14 percent of 3 levels is 0.42, which rounds
    // to no change.
    while (easeThemeColour (shown, juce::Colours::white) && steps < 1000)
        ++steps;
    EXPECT_EQ (shown, juce::Colours::white);
    EXPECT_LT (steps, 60);
    // A colour already at its target reports no movement, which is how the loops above come to an
    // end.
    EXPECT_FALSE (easeThemeColour (shown, juce::Colours::white));

    // alpha eases too
    juce::Colour clear (0x00FFFFFFu);
    ASSERT_TRUE (easeThemeColour (clear, juce::Colours::white));
    // Starting from alpha 0 shows that the transparency itself is eased; the red, green and blue
    // channels already match here.
    EXPECT_GT (clear.getAlpha(), 0);
}

TEST_F (Theme, ApplySkinNowSkipsTheFade)
{
    setSkin (Skin::oled);
    applySkinNow();
    EXPECT_EQ (shownPalette(), paletteForSkin (Skin::oled));
    EXPECT_EQ (shownBackground(), juce::Colours::black);
    EXPECT_EQ (shownSurface(), juce::Colours::black);
    EXPECT_EQ (shownAccent(), defaultPalette().accent);
    EXPECT_EQ (shownAccentSoft(), defaultPalette().accentSoft);
    // The shown palette already equals the target, so there is nothing left to step through.
    EXPECT_FALSE (stepThemeFade());
}

// Each case asks for a lightness and a chroma limit and measures the result again in Oklab. The
// last input has an alpha of 0 and must still come out opaque.
TEST_F (Theme, ReshapedColours)
{
    struct Case
    {
        juce::uint32 argb;
        float lightness, maxChroma;
    } cases[] = {
        { 0xFFE0201Au, 0.5f, 0.05f },  { 0xFF20E040u, 0.9f, 0.16f }, { 0xFF808080u, 0.3f, 0.1f },
        { 0xFF2040E0u, 0.18f, 0.05f }, { 0x00FF8000u, 0.7f, 0.3f },
    };
    for (const auto& c : cases)
    {
        const juce::Colour in (c.argb);
        SCOPED_TRACE (in.toString());
        const auto out = reshapeColour (in, c.lightness, c.maxChroma);
        EXPECT_EQ (out.getAlpha(), 255) << "always opaque";
        const auto l = lab (out), original = lab (in);
        EXPECT_NEAR (l.L, c.lightness, 0.006f);
        EXPECT_LE (vv::oklabChroma (l), c.maxChroma + 0.006f);
        // The hue angle of a near-grey colour is mostly rounding noise, so it is compared only
        // when both colours have some chroma.
        if (vv::oklabChroma (original) > 0.02f && vv::oklabChroma (l) > 0.02f)
        {
            EXPECT_NEAR (std::atan2 (l.b, l.a), std::atan2 (original.b, original.a), 0.06f);
        }
    }

    // ensureLightness leaves a light muted colour alone and lifts a dark one without darkening a light one
    EXPECT_EQ (ensureLightness (juce::Colour (0xFFF0E6D2u), 0.5f), juce::Colour (0xFFF0E6D2u));
    EXPECT_NEAR (lab (ensureLightness (juce::Colour (0xFF202020u), 0.6f)).L, 0.6f, 0.006f);
    // Pure red has a lightness of about 0.63, above the requested 0.3, and must keep it.
    EXPECT_NEAR (lab (ensureLightness (juce::Colour (0xFFFF0000u), 0.3f)).L, lab (juce::Colour (0xFFFF0000u)).L,
                 0.006f);

    // linear round trip of every grey level
    for (int v = 0; v < 256; ++v)
    {
        const auto c =
            juce::Colour (static_cast<juce::uint8> (v), static_cast<juce::uint8> (v), static_cast<juce::uint8> (v));
        // The conversion to linear and back must return the same 8-bit value, or a colour would
        // drift each time it passed through.
        ASSERT_EQ (colourFromLinear (linearFromColour (c)), c) << v;
    }
    // Values outside 0 to 1 are clamped instead of wrapping round: 2.0 becomes 255 and -1.0
    // becomes 0.
    EXPECT_EQ (colourFromLinear ({ 2.0f, -1.0f, 0.5f }).getAlpha(), 255);
    EXPECT_EQ (colourFromLinear ({ 2.0f, -1.0f, 0.5f }).getRed(), 255);
    EXPECT_EQ (colourFromLinear ({ 2.0f, -1.0f, 0.5f }).getGreen(), 0);
}

// A picture counts only while the deck is active: setting false and true reads back as false and
// false.
TEST_F (Theme, GlassBackdropAndKeyboardFlag)
{
    struct Case
    {
        bool active, picture, expectActive, expectPicture;
    } cases[] = {
        { false, false, false, false },
        { false, true, false, false },
        { true, false, true, false },
        { true, true, true, true },
    };
    for (const auto& c : cases)
    {
        setGlassBackdrop (c.active, c.picture);
        EXPECT_EQ (glassDeckActive(), c.expectActive);
        EXPECT_EQ (glassDeckHasPicture(), c.expectPicture);
    }

    // each test runs in a process of its own, so the flag starts clear here
    EXPECT_FALSE (keyboardNavigationSeen());
    // The call returns the state from before it, so the first one gives false and the second one
    // true, while the flag stays set from the first call on.
    EXPECT_FALSE (markKeyboardNavigation());
    EXPECT_TRUE (keyboardNavigationSeen());
    EXPECT_TRUE (markKeyboardNavigation());
    EXPECT_TRUE (keyboardNavigationSeen());
}

} // namespace
