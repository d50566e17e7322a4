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
    postCompositeTone0, // lens-free composites with one tone curve built in, for frames without a tone blend
    postCompositeTone1,
    postCompositeTone2,
    postCompositeTone3,
    postWarpStill, // the trail pass without the swirl, for hints whose swirl is 0
    postFinalPlain, // the final pass without the title card, for frames that show none
    postDownPlain, // the down pass with one of its three ways built in: plain, with threshold, steady with threshold
    postDownThreshold,
    postDownSteady,
    // the composites above with the flash limiter applied before the colour is stored, for frames it limits
    postCompositeLimited,
    postCompositePlainLimited,
    postCompositeTone0Limited,
    postCompositeTone1Limited,
    postCompositeTone2Limited,
    postCompositeTone3Limited,
    postStatsSampled, // the paired statistics of the composite's sample points (the composite's sample way)
    postProgramCount
};

/** The description of one post program: its name, fragment text, samplers and kits. */
render::ProgramDesc postProgramDesc (int program);

} // namespace vek::visual::v1
