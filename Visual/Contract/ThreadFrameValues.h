#pragma once

#include <cstdint>

namespace vek::visual::v1
{

/** The output size of the frames the engine renders on the calling thread (each at least 0); 0 x 0 until one
    is stored. Scenes read it to estimate their cost at the real size. */
void setThreadFrameValues (int width, int height) noexcept;
struct ThreadFrameValues
{
    std::int32_t width = 0;
    std::int32_t height = 0;
};
ThreadFrameValues threadFrameValues() noexcept;

} // namespace vek::visual::v1
