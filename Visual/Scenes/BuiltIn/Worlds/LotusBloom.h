#pragma once

#include "Visual/Contract/Scene.h"

#include <memory>

namespace vek::visual::v1::scenes
{

/** A lotus on dusk water: a glowing cloud turns into an open flower and back over two phrases, mirrored in the sea
    state's waves among lily pads; pollen motes rise on onsets, rings run out on every second beat, and a chorus or
    a drop opens the flower. */
std::unique_ptr<Scene> createLotusBloom();

} // namespace vek::visual::v1::scenes
