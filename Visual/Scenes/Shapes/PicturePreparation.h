#pragma once

#include "PngDecoder.h"
#include "PreparedShape.h"

#include <memory>
#include <span>

namespace vek::visual::v1
{

/** Coverage at or below which a cell counts as empty for the point table. */
inline constexpr float pointCoverageFloor = 0.02f;

/** Turns a decoded pack picture into a shape at most `maxSide` cells on its long side (clamped to 16..1024; the
    pack loader passes 512). Pictures with alpha are judged by alpha, opaque ones by how far each pixel lies from
    the mean colour of the border. Null for a picture without pixels. Any thread. */
std::shared_ptr<PreparedShape> prepareLogoPicture (const DecodedPicture& picture, int maxSide);

/** Makes a shape from a coverage grid (width x height floats, rows from the top, clamped to 0..1 where read) and
    an optional colour grid (width x height x 3 bytes, RGB, same order; empty for white). Null when a side is
    outside 1..4096 or a grid is shorter than its size. Any thread. */
std::shared_ptr<PreparedShape> preparePicture (int width, int height, std::span<const float> coverage,
                                               std::span<const uint8_t> colours = {});

/** Fills `table` with the 65,536 target points of a coverage grid, spread in proportion to coverage along a
    Hilbert curve. False, with an empty table, when the grid is missing or too short, a side is outside 1..4096,
    or no cell is above the coverage floor. */
bool buildPointTable (std::span<const float> coverage, int width, int height, std::vector<uint8_t>& table);

} // namespace vek::visual::v1
