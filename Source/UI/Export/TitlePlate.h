#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace tavelin
{

/** Width in pixels of a text set on one line at a font height; bold is the plate's title weight. */
using PlateTextMeasure = std::function<float (const juce::String& text, float size, bool bold)>;

/** The theme's typeface: Medium when bold, else Regular. Any thread. */
PlateTextMeasure themeTextMeasure();

/** Where the title plate goes in a frame and what it says. All frame sizes even. */
struct PlateLayout
{
    bool visible = false;
    juce::Rectangle<int> rect;
    juce::Rectangle<float> titleBox, artistBox;
    juce::StringArray titleLines; // one or two
    juce::String artistLine;
    float titleSize = 0.0f, artistSize = 0.0f;
    float pad = 0.0f, barWidth = 0.0f;
    int margin = 0;
};

/** The plate rasterised once into the frame's colour planes. */
struct TitlePlate
{
    int x = 0, y = 0, width = 0, height = 0; // even
    std::vector<std::uint8_t> luma; // width x height
    std::vector<std::uint8_t> alpha; // width x height
    std::vector<std::uint8_t> chroma; // (width / 2) x (height / 2) of {Cb, Cr, alpha}
    bool ready = false;
};

/** Position 0 bottom left, 1 bottom centre, 2 top left, 3 top centre, anything else none. Pure. */
PlateLayout layoutTitlePlate (int width, int height, const juce::String& title, const juce::String& artist,
                              int position, const PlateTextMeasure& measure);

/** The words in lines of at most width (bold at size); a word too wide alone is cut into the longest pieces that
    fit, a single character never. */
juce::StringArray wrapPlateWords (const juce::String& text, float width, float size, const PlateTextMeasure& measure);

/** The text, or as much of it as fits with "…" after it. */
juce::String ellipsizeText (const juce::String& text, float width, float size, bool bold,
                            const PlateTextMeasure& measure);

/** Not ready when the layout is not visible. */
TitlePlate buildTitlePlate (const PlateLayout& layout);

/** Blends the plate into an NV12 frame in place: only pixels with some alpha, integer arithmetic. */
void drawTitlePlate (const TitlePlate& plate, std::uint8_t* nv12, int stride, int frameHeight);

/** BT.709 limited-range luma of a straight colour, 16..235. */
std::uint8_t limitedLuma (float r, float g, float b);
/** Cb and Cr of a straight colour without the 128 offset. */
float limitedCb (float r, float g, float b);
float limitedCr (float r, float g, float b);

/** A pixel of an ARGB picture as straight colour, unpremultiplied with rounding. */
struct StraightPixel
{
    float r = 0.0f, g = 0.0f, b = 0.0f;
    std::uint8_t a = 0;
};
StraightPixel straightPixel (const juce::Image::BitmapData& bits, int x, int y);

} // namespace tavelin
