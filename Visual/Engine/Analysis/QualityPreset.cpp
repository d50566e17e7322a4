/*
 * Maps a quality mode to its row of values, given as largest scale, smallest scale and detail.
 */
#include "QualityPreset.h"

namespace vek::visual::v1
{

QualityPreset qualityPreset (int mode) noexcept
{
    switch (mode)
    {
        case 0: return { 0.5f, 0.35f, 0.45f };
        case 1: return { 0.75f, 0.5f, 0.7f };
        default: return { 1.0f, 0.5f, 1.0f };
    }
}

} // namespace vek::visual::v1
