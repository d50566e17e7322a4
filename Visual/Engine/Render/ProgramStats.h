#pragma once

#include <cstdint>

namespace vek::visual::v1::render
{

/** Program counters of a device since its creation. */
struct ProgramStats
{
    /** Compiled and linked from text. */
    std::uint32_t compiled = 0;
    /** Served again from a live or retired program with the same text. */
    std::uint32_t reused = 0;
    /** Loaded from the binary cache. */
    std::uint32_t loaded = 0;
    /** Binaries written to the cache. */
    std::uint32_t saved = 0;
    /** Cache files rejected and removed. */
    std::uint32_t rejected = 0;
    /** Programs now held in the retired pool. */
    std::uint32_t pooled = 0;
};

} // namespace vek::visual::v1::render
