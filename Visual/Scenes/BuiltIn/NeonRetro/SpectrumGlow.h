#pragma once

#include "Visual/Contract/Scene.h"

#include <memory>

namespace vek::visual::v1::scenes
{

/** A glowing spectrum analyser: 112 bars with caps, glow, falling peak dots and a mirror image, an envelope curve
    through the bar tops with two slower trails behind it. */
std::unique_ptr<Scene> createSpectrumGlow();

} // namespace vek::visual::v1::scenes
