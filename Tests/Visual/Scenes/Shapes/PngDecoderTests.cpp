/*
 * Checks decodePng against libpng pixel by pixel, against pixel values and messages written out in
 * the tests, and on damaged bytes where a picture and a message are both acceptable. Pictures are
 * made by ImageMagick through magickPng or by a Python script through madePng, then loaded as
 * bytes. Decoding in these tests goes through decode, which starts from a result that is already
 * dirty, so a refusal that leaves old data behind shows up. Where a picture must match,
 * expectSameAsLibpng decodes the same bytes twice and compares.
 */
#include "ShapesTestSupport.h"

#include "Visual/Scenes/Shapes/PngDecoder.h"

#include <gtest/gtest.h>

using namespace tavelin::test;
using namespace tavelin::test::shapes;
using vek::visual::v1::DecodedPicture;
using vek::visual::v1::decodePng;

namespace
{
// Builds the convert command from the options and lets fixture supply the file. The file name
// comes from the name alone, so pictures with different options need different names. The options
// must contain {out}; a prefix before it, such as PNG24:, sets the kind of PNG.
juce::File magickPng (const char* name, const std::vector<const char*>& options)
{
    juce::StringArray command { "convert" };
    for (auto* o : options)
        command.add (o);
    return fixture (juce::String ("shapes_im_") + name + ".png", command);
}

// Keeps the return value, picture and message of one decodePng call together, so that a test can
// check that they agree.
struct Decoded
{
    bool ok = false;
    DecodedPicture picture;
    std::string message;
};

// Fills the picture with a width of 99 and four bytes before the call. Without that, a decoder
// that forgot to clear its output on failure would still pass the checks for an empty picture.
Decoded decode (const std::vector<uint8_t>& bytes)
{
    Decoded d;
    d.picture.width = 99; // must be emptied on failure
    d.picture.pixels.assign (4, 1);
    d.ok = decodePng (bytes, d.picture, d.message);
    return d;
}

// An ASSERT here leaves only this function, so a caller looping over pictures goes on to the next
// one. Those macros need the function to return void.
void expectSameAsLibpng (const std::vector<uint8_t>& bytes)
{
    const auto ours = decode (bytes);
    ASSERT_TRUE (ours.ok) << ours.message;
    EXPECT_TRUE (ours.message.empty());

    int width = 0, height = 0;
    std::vector<uint8_t> reference;
    // The reference comes first from libpng, then sizes are compared before samples: the loop
    // below indexes both buffers with one counter and relies on their equal length.
    ASSERT_TRUE (decodeWithLibpng (bytes, width, height, reference));
    ASSERT_EQ (ours.picture.width, width);
    ASSERT_EQ (ours.picture.height, height);
    ASSERT_EQ (ours.picture.pixels.size(), reference.size());
    // Stops at the first wrong byte, so one bad row does not produce thousands of messages.
    for (size_t i = 0; i < reference.size(); ++i)
        if (ours.picture.pixels[i] != reference[i])
        {
            // Turns the byte offset back into a position. At width 61, byte 250 belongs to pixel
            // 62, which is x 1, y 1, and is channel 2, the blue one.
            const size_t pixel = i / 4;
            FAIL() << "first difference at x " << pixel % (size_t) width << ", y " << pixel / (size_t) width
                   << ", channel " << i % 4 << ": " << (int) ours.picture.pixels[i] << " against libpng's "
                   << (int) reference[i];
        }
}
} // namespace

// Pictures from ImageMagick in every colour type and depth; the header check makes sure each file really is the
// kind the case names, so a change in the tool cannot quietly drop a case.
TEST (PngDecoder, MatchesLibpngOnImageMagickPictures)
{
    // The skip returns from the test, so it has to come before the first call that runs convert.
    if (! haveTool ("convert"))
        GTEST_SKIP() << "ImageMagick is not installed";

    // An odd width makes packed rows end inside a byte: 61 samples of 1 bit fill 8 bytes with 3
    // bits spare, and 61 of 4 bits fill 31 bytes with 4 spare.
    const char* size = "61x37";
    struct Case
    {
        const char* name;
        std::vector<const char*> options;
        // PNG's own numbers: 0 is grey, 2 RGB, 3 palette, 4 grey with alpha, 6 RGBA. Depth is bits
        // per sample, or per index in a palette picture.
        int colourType, depth;
        // Whether the file must hold a PLTE and a tRNS chunk. The rgba and grey_alpha cases have
        // false for transparency because their alpha is stored in the samples.
        bool palette, transparency;
    };
    // The output prefix and the png: defines ask for the colour type and depth; the two numbers
    // after the options must be changed along with them.
    const Case cases[] = {
        { "rgb8", { "-size", size, "gradient:red-blue", "PNG24:{out}" }, 2, 8, false, false },
        { "rgba8",
          { "-size", size, "gradient:red-blue", "-alpha", "set", "-channel", "A", "-fx", "i/w", "+channel",
            "PNG32:{out}" },
          6,
          8,
          false,
          false },
        { "rgb16", { "-size", size, "gradient:red-blue", "-depth", "16", "PNG48:{out}" }, 2, 16, false, false },
        { "rgba16",
          { "-size", size, "gradient:red-blue", "-alpha", "set", "-channel", "A", "-fx", "j/h", "+channel", "-depth",
            "16", "PNG64:{out}" },
          6,
          16,
          false,
          false },
        { "palette8", { "-size", size, "gradient:red-blue", "-colors", "12", "PNG8:{out}" }, 3, 8, true, false },
        { "palette8_trns",
          { "-size", size, "gradient:red-blue", "-colors", "12", "(", "-size", size, "pattern:checkerboard",
            "-colorspace", "gray", ")", "-alpha", "off", "-compose", "copy-opacity", "-composite", "PNG8:{out}" },
          3,
          8,
          true,
          true },
        { "palette1",
          { "-size", size, "gradient:red-blue", "-colors", "2", "-define", "png:bit-depth=1", "-define",
            "png:color-type=3", "PNG8:{out}" },
          3,
          1,
          true,
          false },
        { "palette2_trns",
          { "-size",           size,         "gradient:red-blue",
            "-colors",         "3",          "(",
            "-size",           size,         "pattern:checkerboard",
            "-colorspace",     "gray",       ")",
            "-alpha",          "off",        "-compose",
            "copy-opacity",    "-composite", "-define",
            "png:bit-depth=2", "-define",    "png:color-type=3",
            "PNG8:{out}" },
          3,
          2,
          true,
          true },
        { "palette4",
          { "-size", size, "gradient:red-blue", "-colors", "16", "-define", "png:bit-depth=4", "-define",
            "png:color-type=3", "PNG8:{out}" },
          3,
          4,
          true,
          false },
        { "grey1",
          { "-size", size, "gradient:black-white", "-colorspace", "Gray", "-posterize", "2", "-depth", "1", "-define",
            "png:bit-depth=1", "-define", "png:color-type=0", "PNG:{out}" },
          0,
          1,
          false,
          false },
        { "grey2",
          { "-size", size, "gradient:black-white", "-colorspace", "Gray", "-posterize", "4", "-depth", "2", "-define",
            "png:bit-depth=2", "-define", "png:color-type=0", "PNG:{out}" },
          0,
          2,
          false,
          false },
        { "grey4",
          { "-size", size, "gradient:black-white", "-colorspace", "Gray", "-posterize", "16", "-depth", "4", "-define",
            "png:bit-depth=4", "-define", "png:color-type=0", "PNG:{out}" },
          0,
          4,
          false,
          false },
        { "grey8",
          { "-size", size, "gradient:black-white", "-colorspace", "Gray", "-depth", "8", "-define", "png:bit-depth=8",
            "-define", "png:color-type=0", "PNG:{out}" },
          0,
          8,
          false,
          false },
        { "grey16",
          { "-size", size, "gradient:black-white", "-colorspace", "Gray", "-depth", "16", "-define", "png:bit-depth=16",
            "-define", "png:color-type=0", "PNG:{out}" },
          0,
          16,
          false,
          false },
        { "grey_alpha8",
          { "-size", size, "gradient:black-white", "-colorspace", "Gray", "-alpha", "set", "-channel", "A", "-fx",
            "i/w", "+channel", "-define", "png:color-type=4", "-define", "png:bit-depth=8", "PNG:{out}" },
          4,
          8,
          false,
          false },
        { "grey_alpha16",
          { "-size", size, "gradient:black-white", "-colorspace", "Gray", "-alpha", "set", "-channel", "A", "-fx",
            "i/w", "+channel", "-depth", "16", "-define", "png:color-type=4", "-define", "png:bit-depth=16",
            "PNG:{out}" },
          4,
          16,
          false,
          false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto bytes = loadBytes (magickPng (c.name, c.options));
        const auto header = readPngHeader (bytes);
        // A file of the wrong kind ends the whole test here, before its pixels are compared, while
        // the palette and transparency checks let the comparison go on.
        ASSERT_EQ (header.colourType, c.colourType);
        ASSERT_EQ (header.depth, c.depth);
        // The decoder refuses interlaced files, so one of those could not be compared.
        ASSERT_EQ (header.interlace, 0);
        EXPECT_EQ (header.hasPalette, c.palette);
        EXPECT_EQ (header.hasTransparency, c.transparency);
        expectSameAsLibpng (bytes);
    }
}

// Needs no ImageMagick, so it covers the row filters and transparency keys even where the test
// above is skipped. A name here must be one the script knows.
TEST (PngDecoder, MatchesLibpngOnMadePictures)
{
    // Random samples behind every row filter, stored and fixed-code blocks, split data chunks, and the
    // transparency keys of grey at every depth and of 16-bit RGB (which must compare all 16 bits).
    for (const char* name : { "filters_rgb8", "filters_rgba16", "filters_grey2", "filters_ga8", "stored_blocks",
                              "fixed_blocks", "split_idat", "grey1_trns", "grey2_trns", "grey4_trns", "grey8_trns",
                              "grey16_trns", "rgb16_trns", "wide_2048", "after_iend", "one_rgba" })
    {
        SCOPED_TRACE (name);
        expectSameAsLibpng (loadBytes (madePng (name)));
    }
}

// Compares with values written out here instead of libpng's output, which also covers odd files
// such as a short palette or a wrong CRC. Each block replaces d, so its success is asserted before
// its pixels are read.
TEST (PngDecoder, SampleRules)
{
    // 1 x 1 RGBA: four bytes in order.
    auto d = decode (loadBytes (madePng ("one_rgba")));
    ASSERT_TRUE (d.ok) << d.message;
    EXPECT_EQ (d.picture.pixels, (std::vector<uint8_t> { 0x11, 0x22, 0x33, 0x44 }));

    // 16-bit RGB keeps the high bytes; only the exact 16-bit key is transparent.
    d = decode (loadBytes (madePng ("rgb16_trns")));
    ASSERT_TRUE (d.ok) << d.message;
    // The first two pixels end up with the same colour but different alpha, so they differ only in
    // their low bytes. Comparing the key after reduction to 8 bits would make both transparent.
    EXPECT_EQ (d.picture.pixels,
               (std::vector<uint8_t> { 0x12, 0x56, 0x9A, 0, 0x12, 0x56, 0x9A, 255, 0xFF, 0, 0x80, 255 }));

    // Indices past the palette are black, past the transparency bytes opaque.
    d = decode (loadBytes (madePng ("palette_short")));
    ASSERT_TRUE (d.ok) << d.message;
    // The first pixel has a colour and an alpha byte, the second only a colour, and the last two
    // have neither.
    EXPECT_EQ (d.picture.pixels,
               (std::vector<uint8_t> { 10, 20, 30, 0x80, 40, 50, 60, 255, 0, 0, 0, 255, 0, 0, 0, 255 }));

    // A later header replaces the first (the data is for 5 x 2).
    d = decode (loadBytes (madePng ("later_header")));
    ASSERT_TRUE (d.ok) << d.message;
    EXPECT_EQ (d.picture.width, 5);
    EXPECT_EQ (d.picture.height, 2);

    // Wrong CRCs are not noticed.
    d = decode (loadBytes (madePng ("bad_crc")));
    ASSERT_TRUE (d.ok) << d.message;
    EXPECT_EQ (d.picture.width, 4);
    EXPECT_EQ (d.picture.pixels[0], 0x80);
}

TEST (PngDecoder, LowDepthGreyScales)
{
    // Exact scaling of packed grey samples: 1 bit 0/255, 2 bits x 85, 4 bits x 17 (15 -> 255, 1 -> 17).
    for (const char* name : { "grey1_trns", "grey2_trns", "grey4_trns" })
    {
        SCOPED_TRACE (name);
        const auto bytes = loadBytes (madePng (name));
        const auto d = decode (bytes);
        ASSERT_TRUE (d.ok) << d.message;
        const int depth = readPngHeader (bytes).depth;
        // The distance between neighbouring grey levels: 255 / 1 = 255 at depth 1, 255 / 3 = 85 at
        // depth 2 and 255 / 15 = 17 at depth 4. Each division is exact, so the largest sample
        // lands on 255.
        const int step = 255 / ((1 << depth) - 1);
        int transparent = 0;
        for (size_t i = 0; i < d.picture.pixels.size(); i += 4)
        {
            const int v = d.picture.pixels[i];
            EXPECT_EQ (v % step, 0) << v;
            // Works in both directions: sample 1 must have alpha 0, and no other sample may.
            // Sample 1 scales to exactly one step.
            EXPECT_EQ (d.picture.pixels[i + 3] == 0, v == step) << "the key is sample 1";
            transparent += d.picture.pixels[i + 3] == 0;
        }
        // Without a single key sample in the picture, the alpha check above would pass without
        // having tested the key.
        EXPECT_GT (transparent, 0);
    }
}

// Pairs each broken picture with the exact text it must produce, so rewording a message in the
// decoder means changing it here as well.
TEST (PngDecoder, Refusals)
{
    struct Case
    {
        const char* name;
        const char* message;
    };
    // wide_2049 is one past the limit, while wide_2048 in the libpng comparison sits right on it.
    // A side of 0 gets the same message as one that is too long.
    const Case cases[] = {
        { "interlace_flag", "interlaced PNGs are not supported (save it without interlacing)" },
        { "wide_2049", "the PNG is 2049 x 1 (at most 2048 on a side)" },
        { "tall_3000", "the PNG is 1 x 3000 (at most 2048 on a side)" },
        { "zero_height", "the PNG is 4 x 0 (at most 2048 on a side)" },
        { "no_iend", "an incomplete PNG" },
        { "no_idat", "an incomplete PNG" },
        { "no_header", "an incomplete PNG" },
        { "chunk_past_end", "a PNG chunk runs past the end of the file" },
        { "short_header", "a broken PNG header" },
        { "compression_method", "an unknown PNG compression or filter method" },
        { "filter_method", "an unknown PNG compression or filter method" },
        { "rgb_depth4", "an unknown PNG colour type or bit depth" },
        { "colour_type5", "an unknown PNG colour type or bit depth" },
        { "palette16", "an unknown PNG colour type or bit depth" },
        { "palette_missing", "a palette PNG without its palette" },
        { "palette_ragged", "a palette PNG without its palette" },
        { "filter5", "an unknown PNG row filter" },
        { "preset_dictionary", "the PNG's compressed data is broken" },
        { "one_byte_more", "the PNG's compressed data is broken" },
        { "one_byte_less", "the PNG's compressed data is broken" },
        { "truncated_deflate", "the PNG's compressed data is broken" },
        { "bad_zlib_method", "the PNG's compressed data is broken" },
        { "bad_zlib_check", "the PNG's compressed data is broken" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto d = decode (loadBytes (madePng (c.name)));
        EXPECT_FALSE (d.ok);
        EXPECT_EQ (d.message, c.message);
        // decode set the width to 99 and put four bytes in the pixels, so these checks pass only
        // if the decoder cleared them.
        EXPECT_EQ (d.picture.width, 0);
        EXPECT_EQ (d.picture.height, 0);
        EXPECT_TRUE (d.picture.pixels.empty());
    }
}

TEST (PngDecoder, InterlacedFromImageMagick)
{
    if (! haveTool ("convert"))
        GTEST_SKIP() << "ImageMagick is not installed";
    const auto bytes = loadBytes (
        magickPng ("interlaced", { "-size", "61x37", "gradient:red-blue", "-interlace", "PNG", "PNG24:{out}" }));
    // Makes sure that convert really wrote an interlaced file; otherwise the refusal would not be
    // tested.
    ASSERT_EQ (readPngHeader (bytes).interlace, 1);
    int w = 0, h = 0;
    std::vector<uint8_t> reference;
    // libpng reads the same bytes, which shows that the refusal comes from the interlacing and not
    // from a damaged file.
    ASSERT_TRUE (decodeWithLibpng (bytes, w, h, reference)) << "a valid file";
    EXPECT_EQ (decode (bytes).message, "interlaced PNGs are not supported (save it without interlacing)");
}

TEST (PngDecoder, FileSizeLimitAndSignature)
{
    auto bytes = loadBytes (madePng ("after_iend"));
    // The resize below must lengthen the file. On a larger one it would cut data off instead of
    // adding padding.
    ASSERT_LT (bytes.size(), 2097152u);

    // Padding after the end chunk is ignored, up to exactly 2 MiB.
    bytes.resize (2097152, 0xAB);
    EXPECT_TRUE (decode (bytes).ok);
    // One byte more makes 2097153, the smallest size that must be refused, even though the picture
    // inside is unchanged.
    bytes.push_back (0);
    EXPECT_EQ (decode (bytes).message, "the PNG is over 2 MiB");

    const auto small = loadBytes (madePng ("one_rgba"));
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    auto wrongSignature = small;
    // Byte 1 of the PNG signature is 'P'; the rest of the file stays valid, so only the signature
    // can cause the refusal.
    wrongSignature[1] = 'Q';
    // The 32 bytes start with a correct signature but are one short of signature plus header chunk
    // (8 + 25). The 64 bytes of text are long enough and fail on their content. Both must give the
    // same message.
    const Case cases[] = {
        { "empty", {} },
        { "32 bytes", std::vector<uint8_t> (small.begin(), small.begin() + 32) },
        { "wrong signature", wrongSignature },
        { "text", std::vector<uint8_t> (64, 'x') },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (decode (c.bytes).message, "not a PNG file");
    }
}

TEST (PngDecoder, DamagedFilesNeverCrash)
{
    // Every prefix of a file and single-byte changes all over it must end in a picture or a message.
    const auto original = loadBytes (madePng ("filters_rgba16"));
    // Tries lengths 0, 7, 14 and so on, which keeps the run short. Each cut loses at least the
    // last byte, so none may succeed.
    for (size_t length = 0; length < original.size(); length += 7)
    {
        const std::vector<uint8_t> cut (original.begin(), original.begin() + (std::ptrdiff_t) length);
        const auto d = decode (cut);
        EXPECT_FALSE (d.ok) << length;
        EXPECT_FALSE (d.message.empty());
    }
    // The fixed seed gives the same damage on every run, so a failure can be repeated.
    juce::Random random (21);
    for (int round = 0; round < 400; ++round)
    {
        auto damaged = original;
        // Skips the 8-byte signature and the 25-byte header chunk, so the damage reaches the
        // chunks after them. nextInt leaves out its upper bound, which keeps the position between
        // 33 and the last byte.
        const auto at = 33 + (size_t) random.nextInt ((int) damaged.size() - 33);
        // The new value may equal the old one, and wrong CRCs go unnoticed, so a round can rightly
        // end in a picture.
        damaged[at] = (uint8_t) random.nextInt (256);
        const auto d = decode (damaged);
        // Either outcome is accepted, but it must be consistent: a picture needs four bytes per
        // pixel, a failure needs a message.
        if (d.ok)
            EXPECT_EQ (d.picture.pixels.size(), (size_t) d.picture.width * (size_t) d.picture.height * 4);
        else
            EXPECT_FALSE (d.message.empty());
    }
}

TEST (PngDecoder, LargePicturesMatchLibpng)
{
    // Several hundred KiB of rows in every converted form and straight RGBA, with matches up to 32 KiB back,
    // stored blocks and a fast compressor's blocks: rows are unfiltered as the stream delivers them.
    for (const char* name : { "echo_rgb8", "echo_rgba8", "echo_grey16", "echo_palette", "echo_stored", "echo_fast" })
    {
        SCOPED_TRACE (name);
        expectSameAsLibpng (loadBytes (madePng (name)));
    }

    // A bad filter far down is reported when the stream is whole; a broken stream comes first, as it would if
    // the rows were unfiltered only after the whole stream.
    const struct
    {
        const char* name;
        const char* message;
    } faults[] = { { "echo_filter5", "an unknown PNG row filter" },
                   { "echo_filter5_cut", "the PNG's compressed data is broken" } };
    // The two messages fix the order of precedence: the decoder may not report the bad filter
    // until it knows that the rest of the stream is sound.
    for (const auto& c : faults)
    {
        SCOPED_TRACE (c.name);
        const auto d = decode (loadBytes (madePng (c.name)));
        EXPECT_FALSE (d.ok);
        EXPECT_EQ (d.message, c.message);
        // Rows above the bad filter may already be unfiltered when it is found, and they must be
        // thrown away too.
        EXPECT_TRUE (d.picture.pixels.empty());
    }
}
