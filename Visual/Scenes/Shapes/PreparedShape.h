#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vek::visual::v1
{

/** One shape a scene can show, held both as an RGBA picture and as 65,536 target points spread over the picture's
    opaque area, so that particles can gather into it.

    A shape is filled in completely by its builder (preparePicture, prepareLogoPicture, layoutTextShape) and never
    changed after it is handed out, so any thread may read it without a lock. Readers tell shapes apart by `serial`,
    never by comparing pixels. */
struct PreparedShape
{
    /** Number of target points in a filled point table, and its size in bytes (one 256 x 256 RGBA texture). */
    static constexpr int pointTableSize = 65536;
    static constexpr int pointTableBytes = pointTableSize * 4;

    /** Largest side a shape's picture may have. */
    static constexpr int maxSide = 4096;

    int32_t width = 0;
    int32_t height = 0;

    /** width x height x 4 bytes, RGBA, straight alpha, the bottom row of the picture first (GPU texture order). */
    std::vector<uint8_t> pixels;

    /** Empty, or pointTableBytes bytes: per point x high, x low, y high, y low; x and y are 16-bit fractions of the
        picture from its left and bottom edges. */
    std::vector<uint8_t> points;

    /** pointTableSize when `points` is filled, else 0. */
    int32_t pointCount = 0;

    /** For a text shape the UTF-8 text it shows; empty for a picture. */
    std::string text;

    /** The height at which the shape is placed, in its own layout units (1 for a picture, 1.5 for text). */
    float nominalHeight = 1.0f;

    /** Unique number of this shape; 1 for the first shape of the process. */
    uint64_t serial = 0;

    /** Takes the next serial number from the process-wide counter (one atomic increment; any thread). */
    static uint64_t nextSerial();
};

} // namespace vek::visual::v1
