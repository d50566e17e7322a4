#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <functional>

namespace tavelin
{

/** The seven skins, stored in the settings by id. */
enum class Skin : int
{
    classic = 0,
    glass = 1,
    emerald = 2,
    chameleon = 3,
    cover = 4,
    oled = 5,
    daytime = 6
};

/** The five interface colours. */
struct ThemePalette
{
    juce::Colour accent;
    juce::Colour accentSoft;
    juce::Colour shade;
    juce::Colour background;
    juce::Colour surface;

    bool operator== (const ThemePalette&) const = default;
};

// Fixed interface colours, never changed at run time.
inline const juce::Colour colourNight { 0xFF050A18 };
inline const juce::Colour colourGreen { 0xFF6FD6A0 };
inline const juce::Colour colourOutline { 0xFF5F74A3 };
inline const juce::Colour colourHairline { 0xFF24304D };
inline const juce::Colour colourSurface { 0xFF0B1224 };
inline const juce::Colour colourFocus { 0xFF4CC9F0 };
inline const juce::Colour colourPressed { 0xFF1A2540 };
inline const juce::Colour colourDim { 0xFF6B7DA0 };
inline const juce::Colour colourDisabled { 0xFF5E6F90 };
inline const juce::Colour colourLink { 0xFF7FA8DC };
inline const juce::Colour colourGold { 0xFFF2C14E };
inline const juce::Colour colourCopper { 0xFFD9925A };
inline const juce::Colour colourInk { 0xFFEEF2F8 };
inline const juce::Colour colourBlue { 0xFF4F8FD6 };
inline const juce::Colour colourWell { 0xFF121B31 };
inline const juce::Colour colourInkSoft { 0xFFB4C0D6 };
inline const juce::Colour colourRed { 0xFFFF7A7A };
inline const juce::Colour colourInkMuted { 0xFF8497B8 };
inline const juce::Colour colourSelection { 0xFF3F6FA8 };
inline const juce::Colour colourPressedInk { 0xFFEEA24A };
/** The default palette's accent, also the logo's disc. */
inline const juce::Colour colourDefaultAccent { 0xFFFFD59A };
/** The close button under the mouse, the red every desktop uses for it. */
inline const juce::Colour colourCloseHover { 0xFFE81123 };

// The theme is process-wide state of the message thread; only the keyboard-navigation flag is atomic.

/** Display name (English, translated by the caller); unknown values give "Classic". */
juce::String skinName (Skin skin);
/** Settings id; unknown values give "classic". */
juce::String skinId (Skin skin);
/** Exact, case-sensitive match. The stored id "emerald" reads back as glass: emerald is only reachable by
    setting it directly, the menu never offers it. Unknown or empty text gives classic. */
Skin skinFromId (const juce::String& id);

Skin currentSkin();
bool isGlassSkin();
bool isEmeraldSkin();
bool isOledSkin();
/** Every skin but emerald is listed in the menu. */
bool isOfferedSkin (Skin skin);

juce::Colour shownAccent();
juce::Colour shownAccentSoft();
juce::Colour shownBackground();
juce::Colour shownSurface();
/** The whole eased palette that painters read. */
ThemePalette shownPalette();

/** Makes the skin current and retargets; the shown palette eases towards it on the following steps. */
void setSkin (Skin skin);
/** Target and shown palette jump to the current skin's palette, with no fade. */
void applySkinNow();
/** One easing step of the shown palette (the 33 ms timer); true when any shown colour changed. */
bool stepThemeFade();
/** One easing step of one colour towards the target; false when it was already there. */
bool easeThemeColour (juce::Colour& shown, juce::Colour target);

ThemePalette paletteForSkin (Skin skin);
ThemePalette defaultPalette();
ThemePalette daytimePalette();
ThemePalette paletteFromColour (juce::Colour colour);

/** The colour the chameleon skin follows; a transparent colour means none. */
void setChameleonColour (juce::Colour colour);
/** The colour the cover skin follows; a transparent colour means none. */
void setCoverColour (juce::Colour colour);

/** The colour at the given OKLab lightness with its chroma capped (hue kept), mapped into the sRGB gamut. */
juce::Colour reshapeColour (juce::Colour colour, float lightness, float maxChroma);
/** The colour itself when it is light enough and not too vivid, otherwise reshaped. */
juce::Colour ensureLightness (juce::Colour colour, float minLightness);
std::array<float, 3> linearFromColour (juce::Colour colour);
juce::Colour colourFromLinear (std::array<float, 3> linear);

void setGlassBackdrop (bool deckActive, bool hasPicture);
bool glassDeckActive();
bool glassDeckHasPicture();

/** Turns focus rings on for the rest of the run; returns whether they were on before. Any thread. */
bool markKeyboardNavigation();
bool keyboardNavigationSeen();

/** Where the theme reads the local wall clock and the monotonic millisecond counter. Tests replace it to set
    the time of day or jump ahead; an empty function falls back to the framework's clock. */
struct ThemeClock
{
    std::function<juce::Time()> localNow;
    std::function<double()> milliseconds;
};
void setThemeClock (ThemeClock clock);

} // namespace tavelin
