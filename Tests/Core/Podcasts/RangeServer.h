#pragma once

#include "Tests/Support/LoopbackServer.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace tavelin::test
{

/** A cancel flag that stays clear. */
inline const std::atomic<bool> notCancelled { false };

/** How the scripted file server answers a request that names "Range: bytes=N-". */
enum class RangeMode
{
    partial, ///< 206 from N, Content-Range with the total
    whole, ///< 200 with the whole file, the Range line ignored
    starAfterFirst, ///< as partial, but every answer after the first states the total as "*"
    starAlways, ///< as partial, the total always "*"
    otherTotalAfterFirst ///< as partial, but every answer after the first states a total one byte larger
};

/** A handler that serves `file` (shared, so that it outlives the server's threads) in `mode`, at most
    `bytesPerSecond` when that is above 0 (pieces of 20 KB with pauses between them). */
LoopbackServer::Handler serveFile (std::shared_ptr<const std::string> file, RangeMode mode, int64_t bytesPerSecond = 0);

/** The offset a request's Range line names, or -1 when it has none. */
int64_t requestedOffset (const std::string& request);

/** `size` bytes of a fixed pattern in which no short run repeats, so that a misplaced byte shows. */
std::shared_ptr<const std::string> patternFile (int64_t size);

} // namespace tavelin::test
