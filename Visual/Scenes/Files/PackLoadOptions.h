#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vek::visual::v1
{

/** What the host passes with a pack's scene files; every file scene made from the pack keeps its own copy. */
struct PackLoadOptions
{
    /** SHA-256 texts (64 lower-case hexadecimal digits) of scene files registered switched off. */
    std::vector<std::string> blockedHashes;
    /** (scene key, file SHA-256 text, passed): false when an instance starts its trial, true once it has drawn
        trialFrames frames. May be empty. */
    std::function<void (const std::string&, const std::string&, bool)> trialCallback;
    std::int32_t trialFrames = 120;
    /** (scene key, detail level) when a scene settles on its level. May be empty. */
    std::function<void (const std::string&, int)> levelCallback;
    /** 0 light, 1 normal, 2 cinema fix the level; any other value lets the scene choose. */
    std::int32_t requestedDetail = -1;
    /** Estimated frame time in milliseconds above which a scene is refused. */
    double trialBudget = 66.8;
};

} // namespace vek::visual::v1
