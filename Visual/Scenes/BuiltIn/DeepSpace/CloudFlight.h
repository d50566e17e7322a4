#pragma once

#include "Visual/Contract/Scene.h"

#include <memory>

namespace vek::visual::v1::scenes
{

/** A night flight between cloud decks toward a hidden sun just above the horizon. */
std::unique_ptr<Scene> createCloudFlight();

} // namespace vek::visual::v1::scenes
