#include "SurfaceImpl.h"

namespace vek::visual::v1
{
namespace
{
thread_local ThreadFrameValues threadValues;
} // namespace

void setThreadFrameValues (int width, int height) noexcept
{
    threadValues.width = width > 0 ? width : 0;
    threadValues.height = height > 0 ? height : 0;
}

ThreadFrameValues threadFrameValues() noexcept
{
    return threadValues;
}

void VisualSurface::renderFrame (FrameResult& result, render::RenderDevice&, int, int, float, float, double)
{
    result = FrameResult {};
}

} // namespace vek::visual::v1
