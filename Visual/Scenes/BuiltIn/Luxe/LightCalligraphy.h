#pragma once

#include "Visual/Contract/Scene.h"

#include <memory>

namespace vek::visual::v1::scenes
{

/** Strokes of light written by a moving pen tip along spiral arcs, each a bundle of fine parallel lines, held and
    faded; the beat and a timer start them, a drop writes one large arc rising from below. */
std::unique_ptr<Scene> createLightCalligraphy();

} // namespace vek::visual::v1::scenes
