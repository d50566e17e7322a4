/*
 * Builds small pictures in memory and checks how they pass through the size reader, the size guard
 * and the cover decoder. The encoders supply real PNG, JPEG and WebP bytes, and the "Declaring"
 * helpers then rewrite their size fields, so that a tiny file can claim huge dimensions. The tests
 * hand such bytes to core::readPictureDimensions, core::pictureSizeAcceptable and
 * decodeCoverPicture. In AddressSanitizer builds, an allocation hook and largestAllocation share
 * two atomics to find the largest block requested while a decode runs. The last test goes through
 * files on disk with loadCoverPictureFile.
 */
#include "Source/Core/Tags/PictureSize.h"
#include "Source/UI/Panels/CoverPicture.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>
#include <webp/encode.h>

#include <atomic>
#include <random>

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer's allocation hooks (declared by hand: g++ ships no sanitizer headers)
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*onMalloc) (const volatile void*, size_t),
                                                          void (*onFree) (const volatile void*));
#endif

namespace
{
using namespace tavelin;
using Bytes = std::vector<uint8_t>;

// Draws a gradient rather than a flat colour, so the encoder has varying pixels to store, and
// returns a copy of the stream's bytes because the stream dies with the function.
Bytes encode (juce::ImageFileFormat& format, int w, int h)
{
    juce::Image image (juce::Image::RGB, w, h, true);
    juce::Graphics g (image);
    g.setGradientFill (juce::ColourGradient (juce::Colours::orange, 0, 0, juce::Colours::navy, (float) w, (float) h,
                                             false));
    g.fillAll();
    juce::MemoryOutputStream out;
    format.writeImageToStream (image, out);
    const auto* p = static_cast<const uint8_t*> (out.getData());
    return Bytes (p, p + out.getDataSize());
}

// Bitwise CRC-32 as PNG uses it: the register starts with all bits set, takes the low bit first
// and is inverted at the end. The term 0u - (c & 1u) is all ones when the low bit is set and zero
// otherwise, so the polynomial is applied without a branch.
uint32_t crc32 (const uint8_t* p, size_t n)
{
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i)
    {
        c ^= p[i];
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

void putBe32 (uint8_t* p, uint32_t v)
{
    p[0] = (uint8_t) (v >> 24);
    p[1] = (uint8_t) (v >> 16);
    p[2] = (uint8_t) (v >> 8);
    p[3] = (uint8_t) v;
}

/** A real PNG whose header chunk declares another size, with its checksum made right again. */
Bytes pngDeclaring (uint32_t w, uint32_t h)
{
    juce::PNGImageFormat png;
    auto b = encode (png, 16, 16);
    // A PNG starts with 8 signature bytes, then the header chunk's length (8 to 11) and type (12
    // to 15). Width follows at 16 and height at 20, both big-endian.
    putBe32 (&b[16], w);
    putBe32 (&b[20], h);
    // The checksum covers the chunk's type and data but not its length: 4 + 13 = 17 bytes from
    // offset 12, which puts the checksum itself at 29. It has to be computed after both sizes are
    // written, or a decoder could reject the file for its checksum before the size matters.
    putBe32 (&b[29], crc32 (&b[12], 17));
    return b;
}

/** A real JPEG whose frame header declares another size (its fields hold at most 65535). */
Bytes jpegDeclaring (int w, int h)
{
    juce::JPEGImageFormat jpeg;
    auto b = encode (jpeg, 16, 16);
    // Starts after the two-byte start marker and looks for a frame header, FF C0 to FF C2. Two
    // length bytes and one precision byte follow the marker, so height is at i + 5 and width at i
    // + 7, high byte first. For 65500 (0xFFDC) the bytes are FF DC. The bound i + 9 keeps these
    // writes inside the buffer.
    for (size_t i = 2; i + 9 < b.size(); ++i)
        if (b[i] == 0xFF && b[i + 1] >= 0xC0 && b[i + 1] <= 0xC2)
        {
            b[i + 5] = (uint8_t) (h >> 8);
            b[i + 6] = (uint8_t) h;
            b[i + 7] = (uint8_t) (w >> 8);
            b[i + 8] = (uint8_t) w;
            return b;
        }
    ADD_FAILURE() << "no frame header";
    return b;
}

/** A one-pixel GIF whose frame declares the size. */
Bytes gifDeclaring (int w, int h)
{
    // The logical screen stays 1 x 1 and only the frame descriptor after ',' carries w and h, low
    // byte first. The flag 0x80 announces a two-entry colour table, which is the six bytes FF FF
    // FF 00 00 00.
    Bytes b = { 'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0,
                '!', 0xF9, 4, 1, 0, 0, 0, 0, // a graphic control extension before the frame
                ',', 0, 0, 0, 0, (uint8_t) w, (uint8_t) (w >> 8), (uint8_t) h, (uint8_t) (h >> 8), 0,
                2, 2, 0x44, 0x01, 0, ';' };
    return b;
}

/** A WebP of the size: lossy opaque ("VP8 "), lossless ("VP8L") or lossy with alpha (the extended "VP8X"). */
Bytes webp (int w, int h, char kind)
{
    std::vector<uint8_t> bgra ((size_t) w * (size_t) h * 4);
    // Every fourth byte is alpha. Only kind 'x' varies it, which makes the encoder keep an alpha
    // plane and write the extended format; the other kinds use 255 throughout.
    for (size_t i = 0; i < bgra.size(); ++i)
        bgra[i] = (i % 4 == 3) ? (kind == 'x' ? (uint8_t) (i % 255) : 255) : (uint8_t) (i * 7);
    uint8_t* out = nullptr;
    const size_t size = kind == 'l' ? WebPEncodeLosslessBGRA (bgra.data(), w, h, w * 4, &out)
                                    : WebPEncodeBGRA (bgra.data(), w, h, w * 4, 80.0f, &out);
    Bytes b (out, out + size);
    // The encoder allocated the output, so it has to go back through WebPFree, and only after the
    // bytes have been copied.
    WebPFree (out);
    return b;
}

/** The WebP with its first chunk's size fields rewritten to declare w x h. */
Bytes webpDeclaring (uint32_t w, uint32_t h)
{
    auto b = webp (16, 16, 'x');
    // The offsets below hold only for the extended header, so the chunk's name is checked first.
    EXPECT_EQ (std::string (b.begin() + 12, b.begin() + 16), "VP8X");
    // The canvas sizes are stored as size minus one in 24 bits, low byte first: width at 24 to 26,
    // height at 27 to 29. 16777216 is therefore the largest size that fits, written as FF FF FF.
    for (int k = 0; k < 3; ++k)
    {
        b[24 + k] = (uint8_t) ((w - 1) >> (8 * k));
        b[27 + k] = (uint8_t) ((h - 1) >> (8 * k));
    }
    return b;
}

#if defined(__SANITIZE_ADDRESS__)
std::atomic<bool> recording { false };
std::atomic<size_t> largest { 0 };

// Runs inside the allocator, possibly on several threads, so it touches nothing but atomics and
// must not allocate. A failed exchange reloads seen, and the loop ends once the stored maximum is
// at least this size.
void onMalloc (const volatile void*, size_t size)
{
    if (recording.load (std::memory_order_relaxed))
    {
        size_t seen = largest.load();
        while (size > seen && ! largest.compare_exchange_weak (seen, size))
        {
        }
    }
}
void onFree (const volatile void*) {}

/** The largest single allocation made while the function ran. */
size_t largestAllocation (const std::function<void()>& f)
{
    // A function-local static, so the hooks are installed once per process however often this is
    // called; later calls only reset the maximum and switch recording on and off.
    static const bool installed = __sanitizer_install_malloc_and_free_hooks (onMalloc, onFree) != 0;
    EXPECT_TRUE (installed);
    largest = 0;
    recording = true;
    f();
    recording = false;
    return largest.load();
}
#endif

TEST (CoverPictureTest, DeclaredSizes)
{
    juce::PNGImageFormat png;
    juce::JPEGImageFormat jpeg;
    const auto realPng = encode (png, 40, 30);
    const auto realJpeg = encode (jpeg, 40, 30);
    const auto realWebp = webp (40, 30, 'y');
    // read says whether the dimensions can be found, acceptable whether the guard lets them
    // through. They differ on purpose: 0 x 10 is readable but refused. At the limit, 7071 x 7071
    // is 49,999,041 pixels and passes, while 7072 x 7071 is 50,006,112 and does not. The cut files
    // end before their size fields are complete; the PNG's 20 bytes, for instance, hold the width
    // but no height.
    struct Case
    {
        const char* what;
        Bytes bytes;
        bool read;
        int64_t w, h;
        bool acceptable;
    } cases[] = {
        { "png", realPng, true, 40, 30, true },
        { "jpeg", realJpeg, true, 40, 30, true },
        { "gif: never decoded", gifDeclaring (1, 1), false, 0, 0, false },
        { "png 100000 x 100000", pngDeclaring (100000, 100000), true, 100000, 100000, false },
        { "png 0 x 10", pngDeclaring (0, 10), true, 0, 10, false },
        { "png 7071 x 7071, at the limit", pngDeclaring (7071, 7071), true, 7071, 7071, true },
        { "png 7072 x 7071, over it", pngDeclaring (7072, 7071), true, 7072, 7071, false },
        { "jpeg 65500 x 65500", jpegDeclaring (65500, 65500), true, 65500, 65500, false },
        { "png cut in its header", Bytes (realPng.begin(), realPng.begin() + 20), false, 0, 0, false },
        { "jpeg cut before its frame header", Bytes (realJpeg.begin(), realJpeg.begin() + 12), false, 0, 0, false },
        { "text", Bytes { 'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd' }, false, 0, 0, false },
        { "bmp", Bytes { 'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }, false, 0, 0, false },
        { "empty", Bytes {}, false, 0, 0, false },
        { "webp lossy", webp (40, 30, 'y'), true, 40, 30, true },
        { "webp lossless", webp (41, 29, 'l'), true, 41, 29, true },
        { "webp with alpha (extended)", webp (40, 30, 'x'), true, 40, 30, true },
        { "webp 16777216 x 16777216", webpDeclaring (16777216, 16777216), true, 16777216, 16777216, false },
        { "webp cut in its header", Bytes (realWebp.begin(), realWebp.begin() + 24), false, 0, 0, false },
        { "riff that is no webp", Bytes { 'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                          16, 0, 0, 0, 1, 0, 2, 0, 0x44, 0xAC, 0, 0, 0, 0, 0, 0 },
          false, 0, 0, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        core::PictureDimensions d;
        EXPECT_EQ (core::readPictureDimensions (c.bytes.data(), c.bytes.size(), d), c.read);
        EXPECT_EQ (d.width, c.w);
        EXPECT_EQ (d.height, c.h);
        EXPECT_EQ (core::pictureSizeAcceptable (c.bytes.data(), c.bytes.size()), c.acceptable);
        // what the guard lets through decodes; what it refuses gives no picture
        const auto image = decodeCoverPicture (c.bytes.data(), c.bytes.size());
        // Only refusals are checked here. An accepted case need not hold a whole picture: the 7071
        // x 7071 PNG still carries the pixel data of a 16 x 16 image.
        if (! c.acceptable)
            EXPECT_FALSE (image.isValid());
    }
    EXPECT_EQ (decodeCoverPicture (realPng.data(), realPng.size()).getBounds(), juce::Rectangle<int> (0, 0, 40, 30));
    EXPECT_EQ (decodeCoverPicture (realJpeg.data(), realJpeg.size()).getWidth(), 40);
    for (const char kind : { 'y', 'l', 'x' })
    {
        const auto bytes = webp (40, 30, kind);
        const auto image = decodeCoverPicture (bytes.data(), bytes.size());
        EXPECT_EQ (image.getBounds(), juce::Rectangle<int> (0, 0, 40, 30)) << kind;
        // The lossless source had alpha 255 everywhere, so the decoded pixel must be exactly
        // opaque.
        if (kind == 'l')
        {
            EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 255);
        }
    }
    // A null pointer must give no picture even when the length claims 100 bytes.
    EXPECT_FALSE (decodeCoverPicture (nullptr, 100).isValid());
}

TEST (CoverPictureTest, CraftedHugePicturesAllocateNothingLarge)
{
#if ! defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "allocation sizes are watched through AddressSanitizer's hooks";
#else
    const Bytes crafted[] = { pngDeclaring (100000, 100000), jpegDeclaring (65500, 65500),
                              webpDeclaring (16777216, 16777216) };
    for (const auto& b : crafted)
    {
        juce::Image image;
        const auto biggest = largestAllocation ([&] { image = decodeCoverPicture (b.data(), b.size()); });
        EXPECT_FALSE (image.isValid());
        EXPECT_LT (biggest, (size_t) 1 << 20);
    }
    // the same check sees a real decode's picture memory: a 1500 x 1000 PNG needs more than a megabyte
    juce::PNGImageFormat png;
    // Encoded outside the measured function, so the encoder's own buffers do not count. Even at
    // one byte per pixel, 1,500,000 is above the 1,048,576 byte mark.
    const auto big = encode (png, 1500, 1000);
    EXPECT_GT (largestAllocation ([&] { EXPECT_TRUE (decodeCoverPicture (big.data(), big.size()).isValid()); }),
               (size_t) 1 << 20);
#endif
}

TEST (CoverPictureTest, DamagedBytesGiveAPictureOrNone)
{
    juce::PNGImageFormat png;
    juce::JPEGImageFormat jpeg;
    // The fixed seed makes the damage the same on each run, so a failure can be repeated.
    std::mt19937 random (7);
    for (const auto& good : { encode (png, 24, 24), encode (jpeg, 24, 24), webp (24, 24, 'y'), webp (24, 24, 'x') })
    {
        // Tries about 64 prefixes of each file, starting with the empty one; the max keeps the
        // step from being zero for files under 64 bytes. A prefix may still decode in part, but
        // its header is untouched, so the width cannot exceed 24.
        for (size_t cut = 0; cut < good.size(); cut += std::max<size_t> (1, good.size() / 64))
        {
            Bytes b (good.begin(), good.begin() + (long) cut);
            const auto image = decodeCoverPicture (b.data(), b.size());
            if (image.isValid())
                EXPECT_LE (image.getWidth(), 24);
        }
        for (int round = 0; round < 150; ++round)
        {
            auto b = good;
            for (int k = 0; k < 4; ++k)
                b[random() % b.size()] = (uint8_t) random();
            const auto image = decodeCoverPicture (b.data(), b.size());
            // Random bytes may land in the size fields, so the original 24 x 24 no longer bounds
            // the result and only the pixel limit does. The product is widened to 64 bits first to
            // avoid int overflow.
            if (image.isValid())
                EXPECT_LE ((int64_t) image.getWidth() * image.getHeight(), core::maxPicturePixels);
        }
    }
}

TEST (CoverPictureTest, PictureFiles)
{
    const auto folder = test::makeTempFolder ("coverfile");
    juce::PNGImageFormat png;
    const auto bytes = encode (png, 20, 10);
    const auto file = folder.getChildFile ("a.png");
    ASSERT_TRUE (test::writeBytes (file, bytes));
    EXPECT_EQ (loadCoverPictureFile (file, 1 << 20).getWidth(), 20);
    // One byte less than the file's length, so the file is too large by the smallest possible
    // amount.
    EXPECT_FALSE (loadCoverPictureFile (file, (juce::int64) bytes.size() - 1).isValid()); // over the limit
    EXPECT_FALSE (loadCoverPictureFile (folder.getChildFile ("none.png"), 1 << 20).isValid());
    EXPECT_FALSE (loadCoverPictureFile (folder, 1 << 20).isValid());

    // a named pipe with a picture name is refused at once, never waited on
    const auto pipe = folder.getChildFile ("cover.jpg");
    ASSERT_TRUE (test::makePipe (pipe));
    // Starts as true so that the final check fails if the reader never ran to its end.
    bool valid = true;
    EXPECT_TRUE (test::endsDespitePipes ([&] { valid = loadCoverPictureFile (pipe, 1 << 20).isValid(); }, { pipe }))
        << "the cover reader blocked on a pipe";
    EXPECT_FALSE (valid);
}

} // namespace
