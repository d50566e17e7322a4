#pragma once

#include "Visual/Contract/Scene.h"

#include <memory>

namespace vek::visual::v1::scenes
{

/** Up to six glowing jellyfish rising through black water among plankton glints; a beat runs light down
    their bells. */
std::unique_ptr<Scene> createBioluminescence();

} // namespace vek::visual::v1::scenes
