#pragma once

#include "Visual/Contract/Scene.h"

#include <memory>

namespace vek::visual::v1::scenes
{

/** A wire-frame landscape of the spectrum's recent history, new rows at the front sliding toward the horizon. */
std::unique_ptr<Scene> createWireMesh();

} // namespace vek::visual::v1::scenes
