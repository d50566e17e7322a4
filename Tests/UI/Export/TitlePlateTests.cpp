/*
 * Checks where the export places its title plate, how the plate's text is wrapped and cut, and
 * which bytes the plate and the end card write into an NV12 frame. The tests with exact rectangles
 * use fixedMeasure, so their numbers follow from text lengths and not from an installed font. A
 * plate goes from layoutTitlePlate through buildTitlePlate to drawTitlePlate, which blends it into
 * the frame in place. The end card's name image is made once for a frame size, then each frame is
 * drawn over the last video picture. Some tests also save PNG pictures, for which nv12ToImage
 * turns frames back into RGB.
 */
#include "Source/UI/Export/EndCard.h"
#include "Source/UI/Export/TitlePlate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace tavelin::test
{
namespace
{
// every character 0.5 x size wide, bold 0.55: sizes follow from the text lengths alone
float fixedMeasure (const juce::String& text, float size, bool bold)
{
    // "Song" in bold at size 41.54 is 4 x 41.54 x 0.55 = 91.4 wide.
    return (float) text.length() * size * (bold ? 0.55f : 0.5f);
}

const PlateTextMeasure measure = fixedMeasure;
const juce::String ellipsis = juce::String::charToString ((juce::juce_wchar) 0x2026);

juce::String repeated (const char* word, int count, const char* between = " ")
{
    juce::StringArray words;
    for (int i = 0; i < count; ++i)
        words.add (word);
    return words.joinIntoString (between);
}

std::vector<std::uint8_t> flatFrame (int width, int height, std::uint8_t luma, std::uint8_t chroma)
{
    // Every byte gets the chroma value first, then the leading width x height bytes are
    // overwritten with luma. NV12 has half as many chroma bytes as luma bytes, hence 3 / 2, which
    // needs an even width and height.
    std::vector<std::uint8_t> frame ((size_t) (width * height * 3 / 2), chroma);
    std::fill (frame.begin(), frame.begin() + width * height, luma);
    return frame;
}

juce::Image nv12ToImage (const std::vector<std::uint8_t>& nv12, int width, int height)
{
    juce::Image image (juce::Image::RGB, width, height, false);
    juce::Image::BitmapData bits (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            // Limited-range luma, 16 to 235, is stretched to 0 to 255: 126 becomes 110 x 255 / 219
            // = 128.1.
            const double luma = (nv12[(size_t) (y * width + x)] - 16.0) * 255.0 / 219.0;
            // One Cb, Cr pair serves a block of 2 x 2 pixels. For x = 5, y = 3 it starts at width
            // * height + width + 4: the row is halved and the column rounded down to even, so that
            // c[0] is always Cb and c[1] Cr.
            const auto* c = &nv12[(size_t) (width * height + (y / 2) * width + (x & ~1))];
            // Chroma is centred on 128 and spans 224 steps where luma spans 219. The weights used
            // below are those of BT.709.
            const double cb = (c[0] - 128.0) * 255.0 / 224.0, cr = (c[1] - 128.0) * 255.0 / 224.0;
            // Strong chroma can push a channel below 0 or above 255; without the clamp the cast to
            // a byte would wrap around.
            const auto byte = [] (double v) { return (juce::uint8) std::clamp (std::lround (v), 0L, 255L); };
            bits.setPixelColour (x, y,
                                 juce::Colour (byte (luma + 1.5748 * cr), byte (luma - 0.1873 * cb - 0.4681 * cr),
                                               byte (luma + 1.8556 * cb)));
        }
    return image;
}

void savePicture (const juce::Image& image, const juce::String& name)
{
    const juce::File folder (TAVELIN_EXPORT_SHOTS);
    folder.createDirectory();
    const auto file = folder.getChildFile (name);
    // A JUCE file output stream appends to an existing file, so the picture of an earlier run has
    // to go first.
    file.deleteFile();
    juce::PNGImageFormat png;
    // If the file cannot be opened, the picture is skipped and the test does not fail.
    if (auto out = file.createOutputStream())
        png.writeImageToStream (image, *out);
}

// Chroma is stored per 2 x 2 block, so a plate with an odd edge would share a block with the
// picture around it.
bool allEven (const juce::Rectangle<int>& r)
{
    return r.getX() % 2 == 0 && r.getY() % 2 == 0 && r.getWidth() % 2 == 0 && r.getHeight() % 2 == 0;
}
} // namespace

TEST (TitlePlate, Layouts)
{
    struct Case
    {
        const char* name;
        int width, height, position;
        juce::String title, artist;
        bool visible;
        int margin = 0;
        juce::Rectangle<int> rect {}; // checked when not empty
    };
    const juce::String longArtist = repeated ("x", 200, "");
    // At position 0 the plate ends at the height less the margin: 882 + 144 and 956 + 70 are both
    // 1026 = 1080 - 54. In the 400 x 30 frame, margins of 4 leave 22 rows, which the title alone
    // fills exactly, so the same title with an artist line gives no plate at all.
    const Case cases[] = {
        { "landscape", 1920, 1080, 0, "Song", "Artist", true, 54, { 54, 882, 174, 144 } },
        // a long artist is shrunk to the smallest size and cut to maxWidth: 1152 wide (0.6 cap), 972 upright
        { "landscape width cap", 1920, 1080, 0, "", longArtist, true, 54, { 54, 956, 1146, 70 } },
        { "portrait", 1080, 1920, 2, "", longArtist, true, 54, { 54, 54, 970, 70 } },
        { "below 16 pixels", 14, 1080, 0, "Song", "Artist", false },
        { "position none", 1920, 1080, 4, "Song", "Artist", false },
        { "position unknown", 1920, 1080, 7, "Song", "Artist", false },
        { "both empty", 1920, 1080, 0, " ", "", false },
        { "title alone fits", 400, 30, 0, "Hi", "", true, 4, { 4, 4, 30, 22 } },
        { "too high with the artist", 400, 30, 0, "Hi", "Yo", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto layout = layoutTitlePlate (c.width, c.height, c.title, c.artist, c.position, measure);
        // An invisible layout is compared on this flag alone, which is why those rows give no
        // margin or rectangle.
        EXPECT_EQ (layout.visible, c.visible);
        if (! c.visible)
            continue;
        EXPECT_EQ (layout.margin, c.margin);
        EXPECT_TRUE (allEven (layout.rect)) << layout.rect.toString();
        EXPECT_EQ (layout.rect, c.rect) << layout.rect.toString();
    }

    const auto base = layoutTitlePlate (1920, 1080, "Song", "", 0, measure);
    // 1080 / 26 = 41.54 is the size a short title keeps, as it needs no shrinking.
    EXPECT_NEAR (base.titleSize, 41.54f, 0.005f);
    const auto cut = layoutTitlePlate (1920, 1080, "", longArtist, 0, measure);
    // The cut line has 110 characters with the ellipsis, which counts as one.
    EXPECT_EQ (cut.artistLine, repeated ("x", 109, "") + ellipsis);
    // The length includes the ellipsis. The upright plate may be 972 wide instead of 1152, so
    // fewer characters fit.
    EXPECT_EQ (layoutTitlePlate (1080, 1920, "", longArtist, 0, measure).artistLine.length(), 92);
}

TEST (TitlePlate, TitleLinesPositionsAndBoxes)
{
    // seven words a line at the smallest size; thirty words give five lines, folded into two
    const auto threeLines = layoutTitlePlate (1920, 1080, repeated ("abcdefghij", 30), "Artist", 0, measure);
    ASSERT_TRUE (threeLines.visible);
    // The two lines are indexed below, so a wrong count has to end the test here.
    ASSERT_EQ (threeLines.titleLines.size(), 2);
    // The smallest title size is 0.6 of the starting size, 24.9. Seven words with six blanks are
    // 76 characters, 76 x 24.9 x 0.55 = 1042 wide; an eighth word would make 1192, above the cap
    // of 1152.
    EXPECT_NEAR (threeLines.titleSize, 1080.0f / 26.0f * 0.6f, 0.01f);
    EXPECT_EQ (threeLines.titleLines[0], repeated ("abcdefghij", 7));
    EXPECT_TRUE (threeLines.titleLines[1].endsWith (ellipsis)) << threeLines.titleLines[1];
    EXPECT_TRUE (threeLines.titleLines[1].startsWith ("abcdefghij abcdefghij"));
    // The ellipsis has to fit too: the cut line is measured with it, in bold at the final size.
    EXPECT_LE (fixedMeasure (threeLines.titleLines[1], threeLines.titleSize, true), threeLines.titleBox.getWidth());

    const auto top = layoutTitlePlate (1920, 1080, "Song", "Artist", 3, measure);
    ASSERT_TRUE (top.visible);
    EXPECT_EQ (top.rect.getY(), 54);
    // Rounding the rectangle to even numbers can move its centre off 960 by a pixel.
    EXPECT_LE (std::abs (top.rect.getCentreX() - 960), 1);
    EXPECT_TRUE (allEven (top.rect));
    EXPECT_FLOAT_EQ (top.titleBox.getY(), 54.0f + top.pad);
    EXPECT_FLOAT_EQ (top.titleBox.getHeight(), top.titleSize * 1.25f);
    // The gap between title and artist is 0.12 of the title size, and it exists only when there is
    // a title; the plate with the artist alone, further down, starts one pad below its top edge.
    EXPECT_FLOAT_EQ (top.artistBox.getY(), top.titleBox.getBottom() + top.titleSize * 0.12f);
    // On the left the text is set in by the bar and two pads, on the right by one pad.
    EXPECT_FLOAT_EQ (top.titleBox.getX(), (float) top.rect.getX() + top.barWidth + 2.0f * top.pad);
    EXPECT_FLOAT_EQ (top.titleBox.getRight(), (float) top.rect.getRight() - top.pad);

    const auto artistOnly = layoutTitlePlate (1920, 1080, "", "Artist", 1, measure);
    ASSERT_TRUE (artistOnly.visible);
    EXPECT_TRUE (artistOnly.titleLines.isEmpty());
    EXPECT_EQ (artistOnly.titleBox.getHeight(), 0.0f);
    EXPECT_FLOAT_EQ (artistOnly.artistBox.getY(), (float) artistOnly.rect.getY() + artistOnly.pad); // no gap
    EXPECT_EQ (artistOnly.rect.getBottom(), 1080 - 54);
}

TEST (TitlePlate, WrappingAndEllipsis)
{
    struct Case
    {
        const char* name;
        const char* text;
        float width;
        juce::StringArray lines;
    };
    // size 2: a bold character is 1.1 wide
    const Case cases[] = {
        { "one line", "one two three", 100.0f, { "one two three" } },
        { "two lines", "one two three", 8.0f, { "one two", "three" } },
        { "a long word in the longest pieces", "abcdefghijklmnopqrst", 10.0f, { "abcdefghi", "jklmnopqr", "st" } },
        { "the line before a long word ends", "hi abcdefghijkl", 10.0f, { "hi", "abcdefghi", "jkl" } },
        { "single characters are never cut", "x  W\ty", 0.5f, { "x", "W", "y" } },
        { "a piece has at least one character", "ab", 1.0f, { "a", "b" } },
        { "blanks only", " \t\r\n ", 10.0f, {} },
    };
    // At width 10 nine characters measure 9.9 and ten measure 11, so the 20-letter word breaks
    // into 9, 9 and 2. At width 8 "one two" is 7.7 and fits, while a third word does not.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (wrapPlateWords (c.text, c.width, 2.0f, measure), c.lines);
    }

    // 11 characters at 0.5 are exactly 5.5: a text as wide as the limit is left whole.
    EXPECT_EQ (ellipsizeText ("hello world", 5.5f, 1.0f, false, measure), "hello world");
    // Eight characters fit into 4.0, and the ellipsis takes one of them.
    EXPECT_EQ (ellipsizeText ("hello world", 4.0f, 1.0f, false, measure), "hello w" + ellipsis);
    EXPECT_EQ (ellipsizeText ("hello world", 3.5f, 1.0f, false, measure), "hello" + ellipsis); // no blank before it
    // Bold characters are 0.55 wide, so five make 2.75 and six would make 3.3: four letters and
    // the ellipsis.
    EXPECT_EQ (ellipsizeText ("hello world", 3.0f, 1.0f, true, measure), "hell" + ellipsis);
    // Even with no room the ellipsis stays, so the result is not empty.
    EXPECT_EQ (ellipsizeText ("hello", 0.0f, 1.0f, false, measure), ellipsis);
}

TEST (TitlePlate, BlendsIntoTheFrame)
{
    const auto layout = layoutTitlePlate (1920, 1080, "Song", "Artist", 0, measure);
    const auto plate = buildTitlePlate (layout);
    ASSERT_TRUE (plate.ready);
    EXPECT_EQ (plate.x, 54);
    EXPECT_EQ (plate.y, 882);
    // An invisible layout gives a plate that is not ready.
    EXPECT_FALSE (buildTitlePlate (layoutTitlePlate (1920, 1080, "", "", 0, measure)).ready);

    // inside the right-hand pad only the background lies: 5, 10, 24 at alpha 158
    const int px = plate.width - 6, py = plate.height / 2;
    EXPECT_EQ (plate.alpha[(size_t) (py * plate.width + px)], 158);
    // The background's luma is 0.2126 x 5 + 0.7152 x 10 + 0.0722 x 24 = 9.95, and 16 + 9.95 x 219
    // / 255 = 24.5, rounded to 25.
    EXPECT_EQ (plate.luma[(size_t) (py * plate.width + px)], 25);
    EXPECT_EQ (plate.alpha[0], 0); // the rounded corner

    struct Case
    {
        std::uint8_t luma, lumaAfter, cbAfter, crAfter;
    };
    // Luma 25 at alpha 158 over 16 gives (25 x 158 + 16 x 97) / 255 = 21.6, so 22; over 235 it
    // gives 104.9, so 105. The chroma results are the same in both cases because both frames start
    // at 128.
    for (const auto& c : { Case { 16, 22, 132, 126 }, Case { 235, 105, 132, 126 } })
    {
        SCOPED_TRACE ((int) c.luma);
        auto frame = flatFrame (1920, 1080, c.luma, 128);
        const auto before = frame;
        drawTitlePlate (plate, frame.data(), 1920, 1080);
        const int x = plate.x + px, y = plate.y + py;
        EXPECT_EQ (frame[(size_t) (y * 1920 + x)], c.lumaAfter);
        // The chroma plane follows the luma plane, with one row for two picture rows, and Cb comes
        // before Cr.
        const auto chroma = (size_t) (1920 * 1080 + (y / 2) * 1920 + (x & ~1));
        EXPECT_EQ (frame[chroma], c.cbAfter);
        EXPECT_EQ (frame[chroma + 1], c.crAfter);

        EXPECT_EQ (frame[(size_t) (plate.y * 1920 + plate.x)], c.luma); // alpha 0
        // The rows just above and below the plate are probed left of it, over its span and right
        // of it, to catch a blend that runs one pixel too far.
        for (int row : { plate.y - 1, plate.y + plate.height })
            for (int col : { plate.x - 1, plate.x + 10, plate.x + plate.width })
                EXPECT_EQ (frame[(size_t) (row * 1920 + col)], c.luma) << row << ", " << col;
        EXPECT_TRUE (std::equal (before.begin(), before.begin() + plate.y * 1920, frame.begin()));
    }
}

TEST (TitlePlate, PicturesOfTheFourPositions)
{
    // a two-line title in the theme's own font, over a grey ramp; the pictures are for looking at
    const auto themeMeasure = themeTextMeasure();
    // A font without a bold face would give equal widths here.
    EXPECT_GT (themeMeasure ("TAVELIN", 20.0f, true), themeMeasure ("TAVELIN", 20.0f, false));
    for (const auto& [w, h] : { std::pair { 1920, 1080 }, std::pair { 1080, 1920 } })
        for (int position = 0; position < 4; ++position)
        {
            const auto layout =
                layoutTitlePlate (w, h, "A Very Long Song Title That Needs Two Lines On The Plate In Any Frame",
                                  "The Artist", position, themeMeasure);
            ASSERT_TRUE (layout.visible);
            EXPECT_EQ (layout.titleLines.size(), 2);
            std::vector<std::uint8_t> frame = flatFrame (w, h, 16, 128);
            // Only luma is ramped, from 16 at the top to 215 in the last row; chroma stays at 128,
            // so any colour in the picture comes from the plate.
            for (int y = 0; y < h; ++y)
                std::fill_n (frame.begin() + y * w, w, (std::uint8_t) (16 + 200 * y / h));
            drawTitlePlate (buildTitlePlate (layout), frame.data(), w, h);
            savePicture (nv12ToImage (frame, w, h),
                         "plate-" + juce::String (w) + "x" + juce::String (h) + "-" + juce::String (position) + ".png");
        }
}

TEST (EndCard, FadesThenDrawsTheMark)
{
    constexpr int w = 320, h = 180;
    const auto card = makeEndCardNameImage (w, h);
    ASSERT_TRUE (card.name.isValid());
    // 180 x 0.055 x 1.6 = 15.84, rounded up to 16 rows.
    EXPECT_EQ (card.name.getHeight(), (int) std::ceil (180 * 0.055f * 1.6f));
    const auto last = flatFrame (w, h, 235, 240);
    std::vector<std::uint8_t> out;

    // The size is asserted before the iterators are used; a failure there leaves only this lambda,
    // not the test.
    const auto expectFlat = [&] (std::uint8_t luma, std::uint8_t chroma) {
        ASSERT_EQ (out.size(), (size_t) (w * h * 3 / 2));
        EXPECT_TRUE (std::all_of (out.begin(), out.begin() + w * h, [&] (auto v) { return v == luma; }));
        EXPECT_TRUE (std::all_of (out.begin() + w * h, out.end(), [&] (auto v) { return v == chroma; }));
    };
    drawEndCard (card, 0, 60, last, out);
    expectFlat (235, 240);
    // Frame 9 at 60 fps is 0.15 s, half of the 0.3 s fade: 16 + 219 / 2 = 125.5 gives 126, and 128
    // + 112 / 2 = 184.
    drawEndCard (card, 9, 60, last, out);
    expectFlat (126, 184);
    // A linear fade would still leave luma 28 here. The expected 18 fits a smoothstep curve, which
    // leaves 0.0089 of the picture: 16 + 219 x 0.0089 = 17.95.
    drawEndCard (card, 17, 60, last, out); // t = 0.283 s: still the fade
    expectFlat (18, 129);
    drawEndCard (card, 18, 60, last, out); // t = 0.3 s: the mark at progress 0
    expectFlat (16, 128);
    drawEndCard (card, 9, 60, {}, out); // no last frame: black
    expectFlat (16, 128);

    // Frame 95 is the last one at 60 fps, where the card has 96 frames.
    drawEndCard (card, 95, 60, last, out);
    const float l = 180 * 0.26f;
    // With l = 46.8 the mark starts at row 67, and the name at 67 + 30.9 + 3.7, rounded to row
    // 102.
    const auto markTop = (int) (180 * 0.46f - l * 0.33f);
    // Counts pixels clearly brighter than black, which is 16; the threshold of 24 passes over
    // faint edges.
    const auto lit = [&] (int top, int bottom) {
        int count = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < w; ++x)
                count += out[(size_t) (y * w + x)] > 24 ? 1 : 0;
        return count;
    };
    const auto nameTop = (int) std::lround (markTop + l * 0.66f + l * 0.08f);
    EXPECT_GT (lit (markTop, nameTop), 300); // the whole mark
    EXPECT_GT (lit (nameTop, nameTop + card.name.getHeight()), 40); // the name
    EXPECT_EQ (lit (0, markTop - 4), 0);

    // The card lasts 1.6 s: 24 fps gives 38.4, so 38 frames, and 60 fps gives 96.
    for (const auto& [fps, frames] : { std::pair { 24, 38 }, { 25, 40 }, { 30, 48 }, { 60, 96 } })
        EXPECT_EQ (endCardFrameCount (fps), frames) << fps;

    // frames at 0.15, 0.8, 1.25 and 1.6 s, for looking at
    const auto big = makeEndCardNameImage (1280, 720);
    std::vector<std::uint8_t> ramp = flatFrame (1280, 720, 16, 128);
    for (int y = 0; y < 720; ++y)
        std::fill_n (ramp.begin() + y * 1280, 1280, (std::uint8_t) (16 + 200 * y / 720));
    for (int frame : { 9, 48, 75, 96 })
    {
        // out still has the size of the small card, so drawEndCard has to resize it to fit this
        // one.
        drawEndCard (big, frame, 60, ramp, out);
        savePicture (nv12ToImage (out, 1280, 720), "end-card-" + juce::String (frame) + ".png");
    }
}

} // namespace tavelin::test
