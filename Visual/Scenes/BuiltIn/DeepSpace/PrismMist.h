#pragma once

#include "Visual/Contract/Scene.h"

#include <cstddef>
#include <memory>
#include <span>

namespace vek::visual::v1::scenes
{

/** A flight through six sheets of coloured mist toward a bright light, on the shared flight clock. */
std::unique_ptr<Scene> createPrismMist();

/** The floats of the mist program's block: the scene's twelve, the haze colour, and per sheet (nearest first) its
    colour with its pulse light and its rim colour. */
constexpr std::size_t prismMistBlockFloats = 64;

/** Writes what follows the block's first twelve floats from them and the frame's palette (vek_Pal's five colours,
    three floats each). */
void writePrismMistSheets (std::span<float, prismMistBlockFloats> block, std::span<const float, 15> palette) noexcept;

} // namespace vek::visual::v1::scenes
