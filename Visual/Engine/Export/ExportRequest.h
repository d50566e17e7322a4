#pragma once

#include "Visual/Contract/CapabilityProfile.h"

#include <cstdint>
#include <functional>
#include <string>

namespace vek::visual::v1
{
class VisualSurface;

/** One offline render: size, frame rate, scene and the stretch of the track. */
struct ExportRequest
{
    std::int32_t width = 1920;
    std::int32_t height = 1080;
    std::int32_t frameRateNum = 60;
    std::int32_t frameRateDen = 1;
    std::string sceneKey = "galaxy";
    CapabilityProfile profile = CapabilityProfile::full();
    double startSeconds = 0.0;
    double lengthSeconds = -1.0; // negative: to the end of the track
    std::int64_t trackHash = 0;
    std::uint64_t sceneSeed = 24301; // the seed of the player's scene area
    double lookAheadSeconds = 6.0;
    bool isLiveCapture = false;
    std::function<void (VisualSurface&)> configureSurface;
    std::int32_t supersample = 1; // 1..3, GPU only
};

} // namespace vek::visual::v1
