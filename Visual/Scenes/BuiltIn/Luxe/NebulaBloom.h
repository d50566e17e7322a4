#pragma once

#include "Visual/Contract/Scene.h"

#include <memory>

namespace vek::visual::v1::scenes
{

/** Gas clouds with dark lanes, filaments and stars that bloom on drops and on beats at least 3 s apart. */
std::unique_ptr<Scene> createNebulaBloom();

} // namespace vek::visual::v1::scenes
