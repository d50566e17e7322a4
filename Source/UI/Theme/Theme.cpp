/*
 * Holds the one theme state of the process and fades the shown palette, which painters read,
 * towards the target palette of the current skin. setSkin and the two colour setters change only
 * the target; each stepThemeFade call then moves the shown colours one step closer, while
 * applySkinNow copies the target over at once. Palettes made from a single colour are reshaped in
 * OKLab and keep the default background and surface. The state has no lock, so everything but the
 * atomic keyboard flag must stay on one thread.
 */
#include "Theme.h"

#include "Visual/Contract/ColourSpace.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace tavelin
{

namespace vv = vek::visual::v1;

namespace
{
struct SkinRow
{
    const char* id;
    const char* name;
};

// Rows stand in the numeric order of Skin, because skinIndex uses the enum value itself as the row
// number. A new skin needs its row at the matching place and a higher skinCount.
constexpr SkinRow skinRows[] = {
    { "classic", "Classic" },     { "glass", "Glass" },     { "emerald", "Emerald" },     { "chameleon", "Chameleon" },
    { "cover", "Cover colours" }, { "oled", "OLED Black" }, { "daytime", "Time of day" },
};
constexpr int skinCount = 7;

// A value cast from outside the enum falls back to row 0, so the lookups cannot read past the
// table.
int skinIndex (Skin skin)
{
    const auto i = static_cast<int> (skin);
    return i >= 0 && i < skinCount ? i : 0;
}

struct ThemeState
{
    Skin skin = Skin::classic;
    ThemePalette target = defaultPalette();
    ThemePalette shown = defaultPalette();
    // Only the alpha is tested later, so opaque black counts as a real colour while alpha 0 means
    // that none has been set.
    juce::Colour chameleon { 0u };
    juce::Colour cover { 0u };
    double lastDaytimeMs = 0.0;
    bool deckActive = false;
    bool deckHasPicture = false;
    ThemeClock clock;
};

// Built on the first call. Its construction runs defaultPalette, which therefore must not call
// state() itself: entering a static's initialisation again is undefined.
ThemeState& state()
{
    static ThemeState s;
    return s;
}

std::atomic<bool> keyboardNavigation { false };

juce::Time localNow()
{
    const auto& clock = state().clock;
    return clock.localNow ? clock.localNow() : juce::Time::getCurrentTime();
}

double millisecondsNow()
{
    const auto& clock = state().clock;
    return clock.milliseconds ? clock.milliseconds() : juce::Time::getMillisecondCounterHiRes();
}

vv::LinearColour toLinear (juce::Colour c)
{
    const auto l = linearFromColour (c);
    return { l[0], l[1], l[2] };
}

juce::Colour fromLinear (vv::LinearColour c)
{
    return colourFromLinear ({ c.r, c.g, c.b });
}

vv::OklabColour toOklab (juce::Colour c)
{
    return vv::linearToOklab (toLinear (c));
}

bool channelsWithin (juce::Colour a, juce::Colour b, int tolerance)
{
    const auto near = [tolerance] (int x, int y) { return std::abs (x - y) <= tolerance; };
    return near (a.getRed(), b.getRed()) && near (a.getGreen(), b.getGreen()) && near (a.getBlue(), b.getBlue())
        && near (a.getAlpha(), b.getAlpha());
}
} // namespace

juce::String skinName (Skin skin)
{
    return skinRows[skinIndex (skin)].name;
}

juce::String skinId (Skin skin)
{
    return skinRows[skinIndex (skin)].id;
}

Skin skinFromId (const juce::String& id)
{
    const auto bytes = id.toStdString();
    for (int i = 0; i < skinCount; ++i)
        if (bytes == skinRows[i].id)
            return i == static_cast<int> (Skin::emerald) ? Skin::glass : static_cast<Skin> (i);
    return Skin::classic;
}

Skin currentSkin()
{
    return state().skin;
}

// Classic and OLED are the two skins left out.
bool isGlassSkin()
{
    const auto s = currentSkin();
    return s == Skin::glass || s == Skin::emerald || s == Skin::chameleon || s == Skin::cover || s == Skin::daytime;
}

bool isEmeraldSkin()
{
    return currentSkin() == Skin::emerald;
}

bool isOledSkin()
{
    return currentSkin() == Skin::oled;
}

bool isOfferedSkin (Skin skin)
{
    return skin != Skin::emerald;
}

juce::Colour shownAccent()
{
    return state().shown.accent;
}
juce::Colour shownAccentSoft()
{
    return state().shown.accentSoft;
}
juce::Colour shownBackground()
{
    return state().shown.background;
}
juce::Colour shownSurface()
{
    return state().shown.surface;
}
ThemePalette shownPalette()
{
    return state().shown;
}

void setSkin (Skin skin)
{
    auto& s = state();
    s.skin = skin;
    s.target = paletteForSkin (skin);
    // The target has just been worked out, so the 30 seconds until the next daytime refresh start
    // again here.
    s.lastDaytimeMs = millisecondsNow();
}

// Works the target out anew instead of trusting the stored one, so the daytime skin jumps to the
// colours of the present minute.
void applySkinNow()
{
    auto& s = state();
    s.target = paletteForSkin (s.skin);
    s.shown = s.target;
}

bool easeThemeColour (juce::Colour& shown, juce::Colour target)
{
    if (shown == target)
        return false;

    // Each step covers about 14 % of the gap that is left: a channel 100 levels away is about 86
    // away after one step and 74 after two. A gap of 3 would move by only 0.42 of a level and
    // could stall outside the tolerance of 2, which is why an unchanged step also snaps.
    const auto step = shown.interpolatedWith (target, 0.14f);
    // the last few levels snap, so every fade ends
    if (step == shown || channelsWithin (step, target, 2))
        shown = target;
    else
        shown = step;
    // The snapping step still reports a change, so the caller learns of the final colour; the next
    // call returns false.
    return true;
}

bool stepThemeFade()
{
    auto& s = state();
    if (s.skin == Skin::daytime)
    {
        const auto now = millisecondsNow();
        // The time of day moves the target slowly, so it is worked out again only after more than
        // 30 seconds on the millisecond counter, not on every step.
        if (now - s.lastDaytimeMs > 30000.0)
        {
            s.lastDaytimeMs = now;
            s.target = daytimePalette();
        }
    }

    // The |= operator evaluates its right side every time, so all five colours move in the same
    // step. With || the later ones would wait until the earlier ones had arrived.
    bool changed = false;
    changed |= easeThemeColour (s.shown.accent, s.target.accent);
    changed |= easeThemeColour (s.shown.accentSoft, s.target.accentSoft);
    changed |= easeThemeColour (s.shown.shade, s.target.shade);
    changed |= easeThemeColour (s.shown.background, s.target.background);
    changed |= easeThemeColour (s.shown.surface, s.target.surface);
    return changed;
}

ThemePalette defaultPalette()
{
    return { juce::Colour (0xFFFFD59A), juce::Colour (0xFFE9B872), colourNight, colourNight, colourSurface };
}

ThemePalette paletteForSkin (Skin skin)
{
    switch (skin)
    {
        case Skin::chameleon:
        case Skin::cover:
        {
            // Reads the stored colour from the state, so a setter must store its new colour before
            // it asks for the palette.
            const auto colour = skin == Skin::chameleon ? state().chameleon : state().cover;
            return colour.getAlpha() != 0 ? paletteFromColour (colour) : defaultPalette();
        }
        case Skin::oled:
        {
            auto p = defaultPalette();
            p.shade = colourNight;
            p.background = juce::Colours::black;
            p.surface = juce::Colours::black;
            return p;
        }
        case Skin::daytime: return daytimePalette();
        // These three share the default palette. Without a default label the compiler can warn
        // when a new skin has no case.
        case Skin::classic:
        case Skin::glass:
        case Skin::emerald: break;
    }
    return defaultPalette();
}

ThemePalette daytimePalette()
{
    struct Key
    {
        double hour;
        juce::uint32 argb;
    };
    // Hours must rise and span 0 to 24. The first and last colours are equal, so midnight brings
    // no jump, and equal neighbours hold a colour, as from 10 to 17.
    static constexpr Key keys[] = { { 0.0, 0xFF9CC4FF },  { 5.0, 0xFF9CC4FF },  { 7.0, 0xFFFFC9A0 },
                                    { 10.0, 0xFFFFD59A }, { 17.0, 0xFFFFD59A }, { 19.5, 0xFFFFB38A },
                                    { 22.0, 0xFF9CC4FF }, { 24.0, 0xFF9CC4FF } };

    const auto now = localNow();
    const double h = now.getHours() + now.getMinutes() / 60.0;

    // Finds the last key at or before h, stopping at 6 so that i + 1 stays inside the table. At
    // 18:15 h is 18.25, i ends at 4 (17.0), and t is 1.25 / 2.5 = 0.5, halfway to the 19.5 colour.
    int i = 0;
    while (i < 6 && h >= keys[i + 1].hour)
        ++i;

    const double t = std::clamp ((h - keys[i].hour) / std::max (keys[i + 1].hour - keys[i].hour, 0.01), 0.0, 1.0);
    const auto mixed = vv::mixOklab (toLinear (juce::Colour (keys[i].argb)), toLinear (juce::Colour (keys[i + 1].argb)),
                                     static_cast<float> (t));

    auto p = paletteFromColour (fromLinear (mixed));
    // At night the accent moves 35 % towards the soft accent. This sets in at once at 22:00 and
    // ends at once at 5:00; the fade steps smooth it on screen.
    if (h >= 22.0 || h < 5.0)
        p.accent = p.accent.interpolatedWith (p.accentSoft, 0.35f);
    return p;
}

// The accent keeps a source lightness above 0.86, while the soft accent and the shade get fixed
// ones, so dark and light sources give palettes of similar brightness.
ThemePalette paletteFromColour (juce::Colour colour)
{
    auto p = defaultPalette();
    p.accent = ensureLightness (colour, 0.86f);
    p.accentSoft = reshapeColour (colour, 0.76f, 0.16f);
    p.shade = reshapeColour (colour, 0.18f, 0.05f);
    return p;
}

// The colour is kept even while another skin is current, ready for a later setSkin. Only the
// current skin's target changes here, and the shown palette follows by fading.
void setChameleonColour (juce::Colour colour)
{
    auto& s = state();
    s.chameleon = colour;
    if (s.skin == Skin::chameleon)
        s.target = paletteForSkin (s.skin);
}

void setCoverColour (juce::Colour colour)
{
    auto& s = state();
    s.cover = colour;
    if (s.skin == Skin::cover)
        s.target = paletteForSkin (s.skin);
}

juce::Colour reshapeColour (juce::Colour colour, float lightness, float maxChroma)
{
    auto lab = toOklab (colour);
    const auto chroma = vv::oklabChroma (lab);
    // Scaling a and b by the same factor keeps the hue: chroma 0.32 with a cap of 0.16 halves
    // both. Colours under the cap are not made more vivid, so a grey stays grey.
    if (chroma > maxChroma && chroma > 0.0f)
    {
        lab.a *= maxChroma / chroma;
        lab.b *= maxChroma / chroma;
    }
    lab.L = lightness;
    // Gamut mapping comes last because the new lightness can push the colour outside sRGB. The
    // result is opaque whatever the input's alpha.
    return fromLinear (vv::oklabToLinear (vv::gamutMapOklab (lab)));
}

juce::Colour ensureLightness (juce::Colour colour, float minLightness)
{
    const auto lab = toOklab (colour);
    // A fitting colour returns untouched, alpha included. One that is light but too vivid keeps
    // its lightness: 0.9 with chroma 0.2 is reshaped to 0.9 and 0.16.
    if (minLightness <= lab.L && vv::oklabChroma (lab) <= 0.16f)
        return colour;
    return reshapeColour (colour, std::max (minLightness, lab.L), 0.16f);
}

std::array<float, 3> linearFromColour (juce::Colour colour)
{
    return { vv::srgbToLinear (colour.getRed() / 255.0f), vv::srgbToLinear (colour.getGreen() / 255.0f),
             vv::srgbToLinear (colour.getBlue() / 255.0f) };
}

juce::Colour colourFromLinear (std::array<float, 3> linear)
{
    const auto encode = [] (float x) { return std::clamp (vv::linearToSrgb (x), 0.0f, 1.0f); };
    return juce::Colour::fromFloatRGBA (encode (linear[0]), encode (linear[1]), encode (linear[2]), 1.0f);
}

void setGlassBackdrop (bool deckActive, bool hasPicture)
{
    state().deckActive = deckActive;
    // A picture counts only while the deck is active, so (false, true) stores false for both.
    state().deckHasPicture = deckActive && hasPicture;
}

bool glassDeckActive()
{
    return state().deckActive;
}
bool glassDeckHasPicture()
{
    return state().deckHasPicture;
}

bool markKeyboardNavigation()
{
    // Reading and setting are one atomic step, so of several racing first callers exactly one gets
    // false.
    return keyboardNavigation.exchange (true);
}

bool keyboardNavigationSeen()
{
    return keyboardNavigation.load();
}

void setThemeClock (ThemeClock clock)
{
    state().clock = std::move (clock);
}

} // namespace tavelin
