/*
 * Decodes an in-memory PNG to RGBA rows through libpng's callback and longjmp interface. libpng
 * pulls bytes through the read callback, and an error raised there, in libpng or by the row-size
 * check lands in the setjmp branch, which frees the structs and returns false.
 */
#include "LibpngReference.h"

#include <csetjmp>
#include <cstring>
#include <png.h>

namespace tavelin::test::shapes
{

namespace
{
struct Reader
{
    const std::vector<uint8_t>* bytes;
    size_t at = 0;
};

void readFromMemory (png_structp png, png_bytep out, png_size_t count)
{
    auto* r = static_cast<Reader*> (png_get_io_ptr (png));
    // The cursor never passes the end, so this subtraction cannot wrap.
    if (r->bytes->size() - r->at < count)
        png_error (png, "read past the end");
    std::memcpy (out, r->bytes->data() + r->at, count);
    r->at += count;
}
} // namespace

bool decodeWithLibpng (const std::vector<uint8_t>& bytes, int& width, int& height, std::vector<uint8_t>& rgba)
{
    png_structp png = png_create_read_struct (PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct (png);
    Reader reader { &bytes };
    std::vector<png_bytep> rows;
    if (setjmp (png_jmpbuf (png)))
    {
        png_destroy_read_struct (&png, &info, nullptr);
        return false;
    }
    png_set_read_fn (png, &reader, readFromMemory);
    png_read_info (png, info);
    png_set_expand (png);
    png_set_strip_16 (png);
    png_set_gray_to_rgb (png);
    png_set_tRNS_to_alpha (png);
    png_set_filler (png, 0xFF, PNG_FILLER_AFTER);
    // Has to follow the transform calls: the row size checked below then describes the converted
    // rows, four bytes a pixel, which the row pointers rely on.
    png_read_update_info (png, info);
    width = (int) png_get_image_width (png, info);
    height = (int) png_get_image_height (png, info);
    if (png_get_rowbytes (png, info) != (size_t) width * 4)
        png_error (png, "unexpected row size");
    rgba.assign ((size_t) width * (size_t) height * 4, 0);
    for (int y = 0; y < height; ++y)
        rows.push_back (rgba.data() + (size_t) y * (size_t) width * 4);
    png_read_image (png, rows.data());
    png_read_end (png, nullptr);
    png_destroy_read_struct (&png, &info, nullptr);
    return true;
}

} // namespace tavelin::test::shapes
