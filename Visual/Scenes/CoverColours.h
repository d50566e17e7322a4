#pragma once

#include "Visual/Contract/CoverColours.h"

#include <cstdint>

namespace vek::visual::v1
{

/** Reduces an 8-bit RGBA picture (straight alpha) to its dominant colours by median cut in OKLab over a grid of at
    most 64 x 64 cells. Pixels with alpha under 128 are ignored. A null picture or a size of 0 or less gives the
    empty result. Pure; callable on any thread.
*/
CoverColours extractCoverColours (const std::uint8_t* pixels, int width, int height, int rowStride);

} // namespace vek::visual::v1
