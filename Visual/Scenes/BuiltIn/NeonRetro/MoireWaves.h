#pragma once

#include "Visual/Contract/Scene.h"

#include <memory>

namespace vek::visual::v1::scenes
{

/** Three families of thin glowing lines bent by a moving lens, whose interference makes moire bands to the
    spectrum, the level and the bass. */
std::unique_ptr<Scene> createMoireWaves();

} // namespace vek::visual::v1::scenes
