#pragma once

#include "Visual/Contract/Scene.h"

#include <memory>
#include <span>
#include <string_view>

namespace vek::visual::v1
{

/** Makes one built-in scene class with its default constructor; an empty pointer when memory runs out. */
using BuiltInFactory = std::unique_ptr<Scene> (*)();

/** One built-in scene class, named by the key of its base scene (variants share their base's row). */
struct BuiltInFactoryRow
{
    std::string_view key;
    BuiltInFactory make = nullptr; // null while the class does not exist yet
};

/** Every built-in scene class in catalogue order: the 17 core scenes, then the base scenes of the collections. */
std::span<const BuiltInFactoryRow> builtInFactories() noexcept;

/** The factory of the base scene's class; null for a class not built yet or a key that is not a base scene. */
BuiltInFactory builtInFactory (std::string_view baseKey) noexcept;

} // namespace vek::visual::v1
