#pragma once

#include "Visual/Contract/Scene.h"

#include <memory>

namespace vek::visual::v1::scenes
{

/** A flight through six sheets of coloured mist toward a bright light, on the shared flight clock. */
std::unique_ptr<Scene> createPrismMist();

} // namespace vek::visual::v1::scenes
