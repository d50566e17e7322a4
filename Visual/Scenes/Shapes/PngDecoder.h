#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vek::visual::v1
{

/** A picture decoded by decodePng: 8-bit RGBA, rows from top to bottom, alpha not premultiplied. */
struct DecodedPicture
{
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels; // width x height x 4 bytes
};

/** Limits of a pack picture. */
inline constexpr size_t maxPngFileBytes = 2097152;
inline constexpr int maxPngSide = 2048;

/** Decodes a whole PNG file (every colour type and bit depth, with tRNS, without interlacing) into RGBA.

    `picture` is emptied first and filled only on success. On failure returns false and puts a short English
    sentence into `message` (the pack loader puts the file name before it). Any thread; no state is kept between
    calls except the inflater's shared fixed tables. */
bool decodePng (std::span<const uint8_t> bytes, DecodedPicture& picture, std::string& message);

} // namespace vek::visual::v1
