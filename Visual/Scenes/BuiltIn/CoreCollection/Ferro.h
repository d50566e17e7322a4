#pragma once

#include "Visual/Contract/Scene.h"

#include <memory>

namespace vek::visual::v1::scenes
{

/** A ball of liquid metal that grows spikes with the music, ray marched in one full-screen pass. */
std::unique_ptr<Scene> createFerro();

} // namespace vek::visual::v1::scenes
