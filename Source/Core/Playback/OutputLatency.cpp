/*
 * Two pure calculations in device frames: sums are made in 64 bits so that they cannot overflow,
 * and no result falls below 0.
 */
#include "Source/Core/Playback/OutputLatency.h"

#include <algorithm>

namespace tavelin::core
{

int heardLatencyFrames (const DeviceQueue& queue)
{
    const long long device = std::max (queue.reportedFrames, 0);
    const long long block = queue.reportLeavesOutBlock ? std::max (queue.blockFrames, 0) : 0;
    const long long total = device + block + std::max (queue.serverFrames, 0);
    return (int) std::min<long long> (total, 1 << 30);
}

int feedDelayFrames (int heardLatency, int blockFrames, const PicturePath& picture)
{
    const long long heard = std::max (heardLatency, 0);
    if (picture.showFrames <= 0)
        return (int) heard;
    const long long lead = (long long) std::max (picture.analysisFrames, 0) + picture.showFrames;
    // Heard 10224, block 2544, analysis 256, show 1500: 10224 + 1272 - 1756 = 9740 frames.
    const long long delay = heard + std::max (blockFrames, 0) / 2 - lead;
    return (int) std::clamp<long long> (delay, 0, 1 << 30);
}

} // namespace tavelin::core
