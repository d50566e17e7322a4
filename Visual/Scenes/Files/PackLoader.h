#pragma once

#include "PackLoadOptions.h"
#include "Visual/Contract/SceneRegistry.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vek::visual::v1
{

/** Who a pack is: its key becomes the collection key of its scenes, its name their collection name. */
struct PackInfo
{
    std::string key;
    std::string name;
};

/** What became of one scene file of a pack. */
struct SceneLoadResult
{
    std::string file;
    std::string key; // empty when the parse failed before the key
    /** 0 registered; 1 to 16 the parse error's code; 4 also for a logo picture that cannot be used; 5 a key already
        registered or refused by the registry. */
    std::int32_t code = 0;
    std::int32_t line = 0;
    std::int32_t column = 0;
    std::string message; // English; empty when registered
    bool disabled = false; // registered switched off: its SHA-256 text is blocked
};

/** Parses the pack's scene files once each, prepares the pictures their logo inputs name (the pack's ".png" files,
    found by base name), and registers one file-scene factory per good file in the pack's collection.

    files are (name, content) pairs. Returns one result per scene file, in file order; each file fails alone and
    nothing throws. The caller must be the registry's only user during the call. */
std::vector<SceneLoadResult> loadPackScenes (SceneRegistry& registry, const PackInfo& pack,
                                             const std::vector<std::pair<std::string, std::string>>& files,
                                             const PackLoadOptions& options);

} // namespace vek::visual::v1
