#pragma once

#include "Visual/Contract/Scene.h"

#include <memory>

namespace vek::visual::v1::scenes
{

/** Dives again and again into the Mandelbrot set, down to one of four spiral regions and back out, its
    surroundings in flowing rainbow bands with glowing filaments along the edge. */
std::unique_ptr<Scene> createFractalSpirals();

/** The program's iteration limit at the view radius: more the deeper the zoom, 110 to 420. */
float fractalSpiralsLimit (double viewRadius) noexcept;

} // namespace vek::visual::v1::scenes
