#pragma once

#include "SceneFactories.h"

#include <cstdint>
#include <functional>
#include <string_view>

namespace vek::visual::v1
{
class SceneRegistry;

/** Finds the class factory of a base scene key; null leaves the entry listed but without a factory. */
using BuiltInFactoryLookup = std::function<BuiltInFactory (std::string_view baseKey)>;

/** Adds the 94 built-in scenes in catalogue order: the 17 core scenes, then the seven collections. Keys the
    registry already holds are refused and the rest added, so a second call changes nothing. Runs on the thread
    that owns the registry. */
void registerBuiltInScenes (SceneRegistry& registry);

/** The same with the class factories taken from the lookup instead of the built-in table. */
void registerBuiltInScenes (SceneRegistry& registry, const BuiltInFactoryLookup& lookup);

/** 0 calm, 1 neutral, 2 energetic: the built-in catalogue's own mood lists. */
std::uint8_t moodOfScene (std::string_view key) noexcept;

/** The palette of a scene of the "tunnels" collection. */
std::string_view tunnelPalette (std::string_view key) noexcept;

/** A palette that a few scenes keep whatever their collection; empty for every other key. */
std::string_view scenePaletteOverride (std::string_view key) noexcept;

/** 0 light, 1 medium, 2 heavy. */
std::uint8_t builtInSceneCost (std::string_view key) noexcept;

} // namespace vek::visual::v1
