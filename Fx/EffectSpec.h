#pragma once

#include <cstdint>

namespace vek::fx
{

/** What an effect is prepared with. The host tag is a four-character code of the host; it is stored, never
    interpreted. */
struct EffectSpec
{
    double sampleRate = 48000.0;
    int maxBlockSize = 512;
    int numChannels = 2;
    std::uint32_t hostTag = 0;
};

} // namespace vek::fx
