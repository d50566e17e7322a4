#include "CoverPicture.h"

#include "Source/Core/Files/DataFile.h"
#include "Source/Core/Tags/PictureSize.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <png.h>
#include <webp/decode.h>

namespace tavelin
{
namespace
{

// The framework's own PNG and JPEG loaders return from libpng's and libjpeg's fatal-error callbacks, which these
// libraries do not allow: damaged bytes then crash inside them. Both formats are decoded here with the libraries'
// documented error handling instead; WebP, which the framework does not read, goes to libwebp. The framework's
// GIF decoder writes past its tables on damaged bytes, so GIF pictures are not decoded at all (covers are PNG,
// JPEG or WebP in practice).

juce::Image decodePng (const void* data, size_t size)
{
    png_image png;
    std::memset (&png, 0, sizeof (png));
    png.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory (&png, data, size) == 0)
        return {};
    png.format = PNG_FORMAT_BGRA; // the framework's ARGB pixel order in memory, before premultiplying
    juce::Image image (juce::Image::ARGB, (int) png.width, (int) png.height, false);
    {
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
        if (png_image_finish_read (&png, nullptr, pixels.data, (png_int_32) pixels.lineStride, nullptr) == 0)
        {
            png_image_free (&png);
            return {};
        }
        for (int y = 0; y < pixels.height; ++y)
        {
            auto* p = reinterpret_cast<juce::PixelARGB*> (pixels.getLinePointer (y));
            for (int x = 0; x < pixels.width; ++x)
                p[x].premultiply();
        }
    }
    return image;
}

struct JpegErrors
{
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

void jpegFatal (j_common_ptr info)
{
    std::longjmp (reinterpret_cast<JpegErrors*> (info->err)->jump, 1);
}

void jpegSilent (j_common_ptr, int) {}

/** Decodes the JPEG into RGB rows of the given size. Only plain data lives here, so that the jump out of a
    failing library call skips no destructor. */
bool decodeJpegRows (const void* data, size_t size, int width, int height, juce::uint8* base, int lineStride,
                     int pixelStride)
{
    jpeg_decompress_struct info;
    JpegErrors errors;
    info.err = jpeg_std_error (&errors.manager);
    errors.manager.error_exit = jpegFatal;
    errors.manager.emit_message = jpegSilent;
    if (setjmp (errors.jump) != 0)
    {
        jpeg_destroy_decompress (&info);
        return false;
    }
    jpeg_create_decompress (&info);
    jpeg_mem_src (&info, static_cast<const unsigned char*> (data), (unsigned long) size);
    jpeg_read_header (&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress (&info);
    if (info.output_components != 3 || (int) info.output_width != width || (int) info.output_height != height)
    {
        jpeg_destroy_decompress (&info);
        return false;
    }
    JSAMPARRAY row = (*info.mem->alloc_sarray) ((j_common_ptr) &info, JPOOL_IMAGE, (JDIMENSION) width * 3, 1);
    while (info.output_scanline < info.output_height)
    {
        const int y = (int) info.output_scanline;
        if (jpeg_read_scanlines (&info, row, 1) != 1)
            break;
        auto* dest = base + (size_t) y * (size_t) lineStride;
        for (int x = 0; x < width; ++x, dest += pixelStride)
            reinterpret_cast<juce::PixelRGB*> (dest)->setARGB (255, row[0][x * 3], row[0][x * 3 + 1],
                                                                row[0][x * 3 + 2]);
    }
    jpeg_finish_decompress (&info);
    jpeg_destroy_decompress (&info);
    return true;
}

juce::Image decodeJpeg (const void* data, size_t size)
{
    core::PictureDimensions d;
    if (! core::readPictureDimensions (data, size, d))
        return {};
    juce::Image image (juce::Image::RGB, (int) d.width, (int) d.height, true);
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
    if (! decodeJpegRows (data, size, pixels.width, pixels.height, pixels.data, pixels.lineStride, pixels.pixelStride))
        return {};
    return image;
}

juce::Image decodeWebp (const void* data, size_t size)
{
    int width = 0, height = 0;
    core::PictureDimensions d;
    const auto* bytes = static_cast<const uint8_t*> (data);
    if (WebPGetInfo (bytes, size, &width, &height) == 0 || ! core::readPictureDimensions (data, size, d)
        || width != d.width || height != d.height)
        return {};
    juce::Image image (juce::Image::ARGB, width, height, false);
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
    // BGRA in memory is the framework's ARGB pixel order, before premultiplying
    if (WebPDecodeBGRAInto (bytes, size, pixels.data, (size_t) pixels.lineStride * (size_t) pixels.height,
                            pixels.lineStride)
        == nullptr)
        return {};
    for (int y = 0; y < pixels.height; ++y)
    {
        auto* p = reinterpret_cast<juce::PixelARGB*> (pixels.getLinePointer (y));
        for (int x = 0; x < pixels.width; ++x)
            p[x].premultiply();
    }
    return image;
}

} // namespace

juce::Image decodeCoverPicture (const void* data, size_t size)
{
    if (! core::pictureSizeAcceptable (data, size))
        return {};
    const auto* b = static_cast<const uint8_t*> (data);
    try
    {
        if (b[0] == 0x89)
            return decodePng (data, size);
        if (b[0] == 'R')
            return decodeWebp (data, size);
        return decodeJpeg (data, size);
    }
    catch (const std::bad_alloc&)
    {
        return {};
    }
}

juce::Image loadCoverPictureFile (const juce::File& file, juce::int64 maxBytes)
{
    // a pipe named like a picture does not open
    juce::MemoryBlock bytes;
    if (core::readRegularFile (file, maxBytes, bytes) != core::RegularFileRead::ok || bytes.isEmpty())
        return {};
    return decodeCoverPicture (bytes.getData(), bytes.getSize());
}

} // namespace tavelin
