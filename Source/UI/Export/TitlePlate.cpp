/*
 * Puts a title and artist caption into NV12 video frames in three steps. layoutTitlePlate chooses
 * font sizes, line breaks and an even-aligned box, buildTitlePlate paints that box with JUCE and
 * converts it to luma, alpha and subsampled chroma, and drawTitlePlate blends those planes into a
 * frame. The last step does no text work, so one built plate can serve many frames. A step that
 * cannot go on leaves visible or ready false, which the next step checks.
 */
#include "TitlePlate.h"

#include "Source/UI/Theme/ThemeFonts.h"

#include <algorithm>
#include <cmath>

namespace tavelin
{
namespace
{
// Rounds down, so 55 gives 54 and -3 gives -4. NV12 holds one colour sample per 2 x 2 pixels, so
// the plate's position and size must be even for its blocks to line up with the frame's.
int even (long v)
{
    return (int) (v & ~1L);
}

long roundToLong (double v)
{
    return std::lround (v);
}

const juce::String ellipsis = juce::String::charToString ((juce::juce_wchar) 0x2026);

const juce::Colour plateBackground (5, 10, 24);
const juce::Colour plateAccent (233, 184, 114);
const juce::Colour plateTitle (238, 242, 248);
const juce::Colour plateArtist (255, 213, 154);
} // namespace

PlateTextMeasure themeTextMeasure()
{
    return [] (const juce::String& text, float size, bool bold) {
        return themeFont (size, bold ? ThemeFont::medium : ThemeFont::regular).getStringWidthFloat (text);
    };
}

// Greedy: a word joins the current line while the joined text still fits, else it starts a new
// one. With room for five equal characters, "aa bb cc" becomes "aa bb" and "cc".
juce::StringArray wrapPlateWords (const juce::String& text, float width, float size, const PlateTextMeasure& measure)
{
    juce::StringArray words;
    words.addTokens (text, " \t\r\n", "");
    words.removeEmptyStrings (false);

    juce::StringArray lines;
    juce::String line;
    for (auto word : words)
    {
        // A word too wide for a line first closes the line in progress, then loses its longest
        // fitting head on each pass. At least one character goes each time, so the loop ends even
        // for a negative width. The tail then counts as an ordinary word and can share its line
        // with the next ones.
        while (word.length() >= 2 && measure (word, size, true) > width)
        {
            if (line.isNotEmpty())
            {
                lines.add (line);
                line.clear();
            }
            int keep = word.length() - 1;
            while (keep > 1 && measure (word.substring (0, keep), size, true) > width)
                --keep;
            lines.add (word.substring (0, keep));
            word = word.substring (keep);
        }
        const auto candidate = line.isEmpty() ? word : line + " " + word;
        if (line.isNotEmpty() && measure (candidate, size, true) > width)
        {
            lines.add (line);
            line = word;
        }
        else
            line = candidate;
    }
    if (line.isNotEmpty())
        lines.add (line);
    return lines;
}

juce::String ellipsizeText (const juce::String& text, float width, float size, bool bold,
                            const PlateTextMeasure& measure)
{
    if (measure (text, size, bold) <= width)
        return text;
    // Trailing spaces go before the ellipsis is added, so a cut between words leaves no gap. If
    // not even one character fits, the result is the ellipsis alone, whatever its width.
    auto shortened = text.trimEnd();
    while (shortened.isNotEmpty() && measure (shortened + ellipsis, size, bold) > width)
        shortened = shortened.dropLastCharacters (1).trimEnd();
    return shortened + ellipsis;
}

PlateLayout layoutTitlePlate (int width, int height, const juce::String& titleText, const juce::String& artistText,
                              int position, const PlateTextMeasure& measure)
{
    PlateLayout layout;
    const auto title = titleText.trim(), artist = artistText.trim();
    if (position < 0 || position > 3 || (title.isEmpty() && artist.isEmpty()) || width < 16 || height < 16)
        return layout;

    const int s = std::min (width, height);
    // At 1920 x 1080 the margin is 54, which leaves 1812 pixels; the frame is wider than 6:5, so
    // the plate is held to 60 % of the width, 1152. A 1080 x 1080 frame keeps its full 972.
    const int margin = even (std::max (4L, roundToLong (s * 0.05)));
    int maxWidth = width - 2 * margin;
    if (5L * width > 6L * height)
        maxWidth = (int) std::min<long> (maxWidth, roundToLong (width * 0.6));
    maxWidth = even (maxWidth);
    layout.margin = margin;

    const float base = std::max ((float) s / 26.0f, 9.0f);
    const float smallestTitle = std::max (base * 0.6f, 7.0f);

    float f = base;
    juce::StringArray lines;
    if (title.isNotEmpty())
    {
        // Must stay the same sum as chrome + 4 further down, or lines wrapped here would not match
        // the final box. The room grows as the font shrinks, so the words are wrapped afresh at
        // each size.
        const auto textWidth = [&] (float size) {
            return (float) maxWidth - (std::max (size * 0.12f, 2.0f) + size * 0.55f * 3.0f + 4.0f);
        };
        lines = wrapPlateWords (title, textWidth (f), f, measure);
        while (lines.size() > 2)
        {
            // The clamp to smallestTitle below makes this test come true, which ends the loop. The
            // first line is then kept, and everything after it is joined and shortened into the
            // second.
            if (f <= smallestTitle)
            {
                juce::StringArray rest (lines);
                rest.remove (0);
                const auto second = ellipsizeText (rest.joinIntoString (" "), textWidth (f), f, true, measure);
                lines = juce::StringArray (lines[0], second);
                break;
            }
            f = std::max (smallestTitle, f * 0.93f);
            lines = wrapPlateWords (title, textWidth (f), f, measure);
        }
    }

    float artistSize = std::max (f * 0.78f, 8.0f);
    const float barWidth = std::max (f * 0.12f, 2.0f);
    const float pad = f * 0.55f;
    const float chrome = barWidth + 3.0f * pad;
    const float room = (float) maxWidth - (chrome + 4.0f);

    juce::String artistLine;
    if (artist.isNotEmpty())
    {
        const float smallestArtist = std::max (artistSize * 0.6f, 7.0f);
        float size = artistSize;
        while (measure (artist, size, false) > room && size > smallestArtist)
            size = std::max (size * 0.93f, smallestArtist);
        artistLine = ellipsizeText (artist, room, size, false, measure);
        artistSize = size;
    }

    float textWidth = 0.0f;
    for (const auto& line : lines)
        textWidth = std::max (textWidth, measure (line, f, true));
    if (artistLine.isNotEmpty())
        textWidth = std::max (textWidth, measure (artistLine, artistSize, false));
    // The cap keeps chrome + boxWidth at or below maxWidth - 2, so rounding up to even cannot push
    // the plate past maxWidth.
    const float boxWidth = std::min (room + 2.0f, textWidth + 2.0f);

    const float titleHeight = (float) lines.size() * f * 1.25f;
    const float artistHeight = artistLine.isNotEmpty() ? artistSize * 1.25f : 0.0f;
    const float gap = ! lines.isEmpty() && artistLine.isNotEmpty() ? f * 0.12f : 0.0f;

    // Adding 1 before even() rounds up: 97 and 98 both give 98. One title line at size 41.5
    // without an artist needs 97.6 pixels, so 98.
    const int plateWidth = even (roundToLong (chrome + boxWidth) + 1);
    const int plateHeight = even (roundToLong (2.0f * pad + titleHeight + gap + artistHeight) + 1);

    layout.titleLines = lines;
    layout.artistLine = artistLine;
    layout.titleSize = f;
    layout.artistSize = artistSize;
    layout.pad = pad;
    layout.barWidth = barWidth;
    // A plate that does not fit inside the margins keeps visible false and an empty rect, although
    // its text and sizes are already filled in.
    if (plateWidth > maxWidth || plateHeight > height - 2 * margin)
        return layout;

    const bool centred = position == 1 || position == 3;
    const bool bottom = position == 0 || position == 1;
    const int x = centred ? even ((width - plateWidth) / 2) : margin;
    const int y = bottom ? even (height - plateHeight - margin) : margin;
    layout.rect = { x, y, plateWidth, plateHeight };

    // Two pads and the bar lie left of the text and one pad right of it, so the text box is
    // plateWidth - chrome wide.
    const float textLeft = (float) x + barWidth + 2.0f * pad;
    const float textBoxWidth = (float) (x + plateWidth) - pad - textLeft;
    if (! lines.isEmpty())
        layout.titleBox = { textLeft, (float) y + pad, textBoxWidth, titleHeight };
    if (artistLine.isNotEmpty())
        layout.artistBox = { textLeft, (float) y + pad + titleHeight + gap, textBoxWidth, artistHeight };
    layout.visible = true;
    return layout;
}

std::uint8_t limitedLuma (float r, float g, float b)
{
    // White gives 235, and the plate background 5, 10, 24 gives 24.54, stored as 25.
    const double y = (0.2126 * r + 0.7152 * g + 0.0722 * b) * 219.0 / 255.0 + 16.0;
    return (std::uint8_t) std::clamp<long> (std::lround (y), 16, 235);
}

float limitedCb (float r, float g, float b)
{
    // The weights add up to 0, so greys give 0, while pure blue gives the maximum of 112.
    // buildTitlePlate adds the 128 after averaging.
    return (float) ((-0.1146 * r - 0.3854 * g + 0.5 * b) * 224.0 / 255.0);
}

float limitedCr (float r, float g, float b)
{
    return (float) ((0.5 * r - 0.4542 * g - 0.0458 * b) * 224.0 / 255.0);
}

StraightPixel straightPixel (const juce::Image::BitmapData& bits, int x, int y)
{
    // the framework's own unpremultiplying truncates, which turns the plate's 5, 10, 24 into 4, 9, 24
    const auto* p = reinterpret_cast<const juce::PixelARGB*> (bits.getPixelPointer (x, y));
    StraightPixel out;
    out.a = p->getAlpha();
    if (out.a == 0)
        return out;
    const auto straight = [a = (float) out.a] (juce::uint8 v) {
        // At alpha 158 a stored 6 gives 9.68, which rounds back to the background's 10.
        return std::min (255.0f, std::round ((float) v * 255.0f / a));
    };
    out.r = straight (p->getRed());
    out.g = straight (p->getGreen());
    out.b = straight (p->getBlue());
    return out;
}

TitlePlate buildTitlePlate (const PlateLayout& layout)
{
    TitlePlate plate;
    if (! layout.visible || layout.rect.getWidth() < 2 || layout.rect.getHeight() < 2)
        return plate;
    const int w = layout.rect.getWidth(), h = layout.rect.getHeight();
    const auto origin = layout.rect.getPosition().toFloat();

    // Starts fully transparent, so the corners outside the rounded shape keep alpha 0 and leave
    // the frame as it is. The software image type keeps the pixels in ordinary memory for reading
    // back.
    juce::Image picture (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
    {
        juce::Graphics g (picture);
        g.setColour (plateBackground.withAlpha ((juce::uint8) 158));
        g.fillRoundedRectangle (0.0f, 0.0f, (float) w, (float) h, layout.titleSize * 0.4f);
        g.setColour (plateAccent);
        g.fillRoundedRectangle (layout.pad * 0.6f, layout.pad, layout.barWidth, (float) h - 2.0f * layout.pad,
                                layout.barWidth * 0.5f);

        if (! layout.titleLines.isEmpty())
        {
            g.setColour (plateTitle);
            g.setFont (themeFont (layout.titleSize, ThemeFont::medium));
            const auto box = layout.titleBox - origin;
            const float share = box.getHeight() / (float) layout.titleLines.size();
            for (int i = 0; i < layout.titleLines.size(); ++i)
                g.drawText (layout.titleLines[i], box.withY (box.getY() + share * (float) i).withHeight (share),
                            juce::Justification::centredLeft, false);
        }
        if (layout.artistLine.isNotEmpty())
        {
            g.setColour (plateArtist);
            g.setFont (themeFont (layout.artistSize, ThemeFont::regular));
            g.drawText (layout.artistLine, layout.artistBox - origin, juce::Justification::centredLeft, false);
        }
    }

    plate.x = layout.rect.getX();
    plate.y = layout.rect.getY();
    plate.width = w;
    plate.height = h;
    plate.luma.assign ((size_t) (w * h), 16);
    plate.alpha.assign ((size_t) (w * h), 0);
    plate.chroma.assign ((size_t) ((w / 2) * (h / 2) * 3), 0);

    const juce::Image::BitmapData bits (picture, juce::Image::BitmapData::readOnly);
    std::vector<float> cb ((size_t) (w * h)), cr ((size_t) (w * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const auto p = straightPixel (bits, x, y);
            const auto i = (size_t) (y * w + x);
            plate.luma[i] = limitedLuma (p.r, p.g, p.b);
            plate.alpha[i] = p.a;
            cb[i] = limitedCb (p.r, p.g, p.b);
            cr[i] = limitedCr (p.r, p.g, p.b);
        }

    for (int by = 0; by < h / 2; ++by)
        for (int bx = 0; bx < w / 2; ++bx)
        {
            // Colour is averaged over 2 x 2 pixels weighted by alpha; otherwise transparent
            // pixels, which read as black, would wash out the colour at the edges. With one pixel
            // at alpha 158 and three at 0, the block takes that pixel's colour and an alpha of
            // 39.5, rounded to 40.
            double z = 0.0, sumCb = 0.0, sumCr = 0.0;
            for (int k = 0; k < 4; ++k)
            {
                const auto i = (size_t) ((2 * by + k / 2) * w + 2 * bx + k % 2);
                z += plate.alpha[i];
                sumCb += plate.alpha[i] * (double) cb[i];
                sumCr += plate.alpha[i] * (double) cr[i];
            }
            auto* block = &plate.chroma[(size_t) ((by * (w / 2) + bx) * 3)];
            block[0] = z > 0.0 ? (std::uint8_t) std::clamp<long> (std::lround (sumCb / z + 128.0), 16, 240) : 128;
            block[1] = z > 0.0 ? (std::uint8_t) std::clamp<long> (std::lround (sumCr / z + 128.0), 16, 240) : 128;
            block[2] = (std::uint8_t) std::lround (z * 0.25);
        }
    plate.ready = true;
    return plate;
}

void drawTitlePlate (const TitlePlate& plate, std::uint8_t* nv12, int stride, int frameHeight)
{
    // A plate that reaches outside these limits is skipped whole, not clipped. frameHeight must be
    // the buffer's number of luma rows, since the chroma plane is taken to start right after them.
    if (! plate.ready || nv12 == nullptr || plate.x < 0 || plate.y < 0 || plate.x + plate.width > stride
        || plate.y + plate.height > frameHeight)
        return;
    const auto blend = [] (unsigned over, unsigned under, unsigned a) {
        // Adding 127 rounds to the nearest value: 25 at alpha 158 over 200 gives (3950 + 19400 +
        // 127) / 255 = 92.
        return (std::uint8_t) ((over * a + under * (255u - a) + 127u) / 255u);
    };
    for (int i = 0; i < plate.height; ++i)
    {
        auto* row = nv12 + (size_t) (plate.y + i) * (size_t) stride + (size_t) plate.x;
        const auto* luma = &plate.luma[(size_t) (i * plate.width)];
        const auto* alpha = &plate.alpha[(size_t) (i * plate.width)];
        for (int j = 0; j < plate.width; ++j)
            if (alpha[j] > 0)
                row[j] = blend (luma[j], row[j], alpha[j]);
    }
    auto* chromaPlane = nv12 + (size_t) frameHeight * (size_t) stride;
    for (int i = 0; i < plate.height / 2; ++i)
    {
        // Chroma has half the rows but as many bytes per row, because Cb and Cr alternate. An even
        // plate.x is therefore also the byte offset of the matching Cb; an odd one would start on
        // a Cr.
        auto* row = chromaPlane + (size_t) (plate.y / 2 + i) * (size_t) stride + (size_t) plate.x;
        for (int k = 0; k < plate.width / 2; ++k)
        {
            const auto* block = &plate.chroma[(size_t) ((i * (plate.width / 2) + k) * 3)];
            if (block[2] == 0)
                continue;
            row[2 * k] = blend (block[0], row[2 * k], block[2]);
            row[2 * k + 1] = blend (block[1], row[2 * k + 1], block[2]);
        }
    }
}

} // namespace tavelin
