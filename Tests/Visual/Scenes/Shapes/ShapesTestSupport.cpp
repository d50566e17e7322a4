/*
 * Makes, loads, inspects and writes PNG files for the shape tests. madePng hands out a file,
 * loadBytes turns it into bytes, and readPngHeader tells which kind of PNG those bytes hold.
 * writePng goes the other way, from pixels to a file.
 */
#include "ShapesTestSupport.h"

#include <csetjmp>
#include <cstring>
#include <png.h>

namespace tavelin::test::shapes
{

std::vector<uint8_t> loadBytes (const juce::File& file)
{
    const auto block = readBytes (file);
    const auto* p = static_cast<const uint8_t*> (block.getData());
    return { p, p + block.getSize() };
}

juce::File madePng (const std::string& name)
{
    return fixture (juce::String ("shapes_") + name + ".png",
                    { "python3", "{src}/Tests/Visual/Scenes/Shapes/make_png.py", name.c_str(), "{out}" });
}

PngHeader readPngHeader (const std::vector<uint8_t>& bytes)
{
    PngHeader h;
    auto be32 = [&] (size_t at) {
        return (uint32_t) bytes[at] << 24 | (uint32_t) bytes[at + 1] << 16 | (uint32_t) bytes[at + 2] << 8
            | bytes[at + 3];
    };
    // 33 bytes hold the signature (8) and a whole IHDR chunk (25); anything shorter returns the
    // zeroed defaults.
    if (bytes.size() < 33)
        return h;
    h.width = be32 (16);
    h.height = be32 (20);
    h.depth = bytes[24];
    h.colourType = bytes[25];
    h.interlace = bytes[28];
    for (size_t at = 8; at + 12 <= bytes.size();)
    {
        const uint32_t len = be32 (at);
        if (std::memcmp (&bytes[at + 4], "PLTE", 4) == 0)
            h.hasPalette = true;
        if (std::memcmp (&bytes[at + 4], "tRNS", 4) == 0)
            h.hasTransparency = true;
        // Length, type and CRC add 12 bytes to the data, so the 13-byte IHDR at 8 leads to 33.
        at += 12 + (size_t) len;
    }
    return h;
}

bool writePng (const juce::File& file, int width, int height, const std::vector<uint8_t>& rgba)
{
    FILE* f = std::fopen (file.getFullPathName().toRawUTF8(), "wb");
    if (f == nullptr)
        return false;
    png_structp png = png_create_write_struct (PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct (png);
    // libpng reports an error by jumping back to this point, so the cleanup for a failed write
    // belongs here.
    if (setjmp (png_jmpbuf (png)))
    {
        png_destroy_write_struct (&png, &info);
        std::fclose (f);
        return false;
    }
    png_init_io (png, f);
    png_set_IHDR (png, info, (png_uint_32) width, (png_uint_32) height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                  PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info (png, info);
    for (int y = 0; y < height; ++y)
        png_write_row (png, rgba.data() + (size_t) y * (size_t) width * 4);
    png_write_end (png, nullptr);
    png_destroy_write_struct (&png, &info);
    // Closing flushes buffered bytes, so a write can still fail here.
    return std::fclose (f) == 0;
}

} // namespace tavelin::test::shapes
