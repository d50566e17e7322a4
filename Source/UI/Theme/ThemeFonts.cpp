/*
 * Makes the embedded typefaces on the first request and builds every font here from that shared
 * set. Both font functions go through themeTypefaces, and one mutex guards making, reading and
 * releasing the faces.
 */
#include "ThemeFonts.h"

#include "TavelinData.h"

#include <algorithm>
#include <array>
#include <mutex>

namespace tavelin
{

namespace
{
struct FontBytes
{
    const char* data;
    int size;
};

// weight order: Light, Regular, Medium, SemiBold
const std::array<FontBytes, 4> fontFiles { {
    { TavelinData::InterLight_otf, TavelinData::InterLight_otfSize },
    { TavelinData::InterRegular_otf, TavelinData::InterRegular_otfSize },
    { TavelinData::InterMedium_otf, TavelinData::InterMedium_otfSize },
    { TavelinData::InterSemiBold_otf, TavelinData::InterSemiBold_otfSize },
} };

// Face 0 stands for the whole set: while it is null, the next request makes all four.
struct Typefaces
{
    std::mutex lock;
    std::array<juce::Typeface::Ptr, 4> faces;
};

Typefaces& typefaces()
{
    static Typefaces t;
    return t;
}
} // namespace

juce::Typeface::Ptr themeTypefaces (int weight)
{
    auto& t = typefaces();
    const std::scoped_lock guard (t.lock);
    // made all at once under the lock, so callers racing the first request wait and share one set
    if (t.faces[0] == nullptr)
        for (size_t i = 0; i < fontFiles.size(); ++i)
            t.faces[i] =
                juce::Typeface::createSystemTypefaceFor (fontFiles[i].data, static_cast<size_t> (fontFiles[i].size));
    // The counted pointer is copied before the lock is released, so the caller's face outlives a
    // release on another thread.
    return t.faces[static_cast<size_t> (std::clamp (weight, 0, 3))];
}

juce::Font themeFont (float height, int weight)
{
    juce::Font font (themeTypefaces (weight));
    font.setHeight (height);
    return font;
}

juce::Font themeCapsFont (float height)
{
    auto font = themeFont (height, ThemeFont::semiBold);
    font.setExtraKerningFactor (0.12f);
    return font;
}

// Only this set's references are dropped; a font still in use keeps its typeface alive.
void releaseThemeTypefaces()
{
    auto& t = typefaces();
    const std::scoped_lock guard (t.lock);
    for (auto& face : t.faces)
        face = nullptr;
}

} // namespace tavelin
