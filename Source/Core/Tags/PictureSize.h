#pragma once

#include <cstddef>
#include <cstdint>

namespace tavelin::core
{

/** The width and height a picture declares in its header. */
struct PictureDimensions
{
    int64_t width = 0;
    int64_t height = 0;
};

/** The most pixels a picture from outside (a tag's cover, a picture file) may declare before it is decoded:
    50 million, about 200 MB as ARGB. Covers and album scans stay far below it; a few crafted header bytes that
    declare more are refused instead of making the decoder allocate gigabytes. */
inline constexpr int64_t maxPicturePixels = 50000000;

/** Reads the size a PNG, JPEG or WebP picture declares, from its header alone. False for any other bytes or a
    header cut short. Any thread. */
bool readPictureDimensions (const void* data, size_t size, PictureDimensions& dimensions);

/** True when the bytes are a PNG, JPEG or WebP picture declaring at least 1 x 1 and at most maxPicturePixels. */
bool pictureSizeAcceptable (const void* data, size_t size);

} // namespace tavelin::core
