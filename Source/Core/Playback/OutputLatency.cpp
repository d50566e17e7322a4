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

} // namespace tavelin::core
