#pragma once

#include "Visual/Contract/Scene.h"

#include <memory>

namespace vek::visual::v1::scenes
{

/** Slowly drifting clouds of domain-warped noise with faint stars and an onset front closing from the rim. */
std::unique_ptr<Scene> createNebula();

} // namespace vek::visual::v1::scenes
