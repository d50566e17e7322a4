#pragma once

#include "Visual/Contract/Scene.h"

#include <memory>

namespace vek::visual::v1::scenes
{

/** A club stage seen from the floor: three laser fans sweep their beams through haze to the beat, a drop opens
    them wide; an equalizer of LED lines kicked in a wave from the centre, or LED pillars at the sides; rainbow
    colours or one colour. */
std::unique_ptr<Scene> createLaserStage();

} // namespace vek::visual::v1::scenes
