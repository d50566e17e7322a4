#pragma once

#include "Visual/Engine/Render/ProgramDesc.h"

#include <array>
#include <cstdint>

namespace vek::visual::v1
{

/** The post chain's programs, in the order they are made. */
enum PostProgram : int
{
    postWarp = 0,
    postCopy,
    postMix,
    postDown,
    postUp,
    postComposite,
    postStats,
    postLimiter,
    postFinal,
    postPresent,
    postCrop,
    postCompositePlain, // the composite without the lens code, for frames whose lens values are all 0
    postProgramCount
};

/** The description of one post program: its name, fragment text, samplers and kits. */
render::ProgramDesc postProgramDesc (int program);

} // namespace vek::visual::v1
