#include "SceneFactories.h"

#include <array>
#include <cstddef>

namespace vek::visual::v1
{
namespace scenes
{
// every class's factory, declared from the scene table (a class defines its own create<class> in its file)
#define TAVELIN_BUILT_IN_SCENE(key, name, collection, collectionName, sceneClass, variantOf, presets, kind, cost, \
                               mood, palette, paletteRule, browse, origin)                                        \
    std::unique_ptr<Scene> create##sceneClass();
#include "Source/Common/BuiltInScenes.inc"
#undef TAVELIN_BUILT_IN_SCENE

// stands in the rows of the classes not built yet; never listed as a factory
std::unique_ptr<Scene> createNone()
{
    return {};
}
} // namespace scenes

namespace
{
struct ClassRow
{
    std::string_view key;
    bool variant;
    BuiltInFactory make;
};

#define TAVELIN_BUILT_IN_SCENE(key, name, collection, collectionName, sceneClass, variantOf, presets, kind, cost, \
                               mood, palette, paletteRule, browse, origin)                                        \
    { key, std::string_view (variantOf).size() > 0, &scenes::create##sceneClass },
constexpr ClassRow tableRows[] = {
#include "Source/Common/BuiltInScenes.inc"
};
#undef TAVELIN_BUILT_IN_SCENE

constexpr std::size_t classCount()
{
    std::size_t n = 0;
    for (const auto& row : tableRows)
        n += row.variant ? 0 : 1;
    return n;
}

// the base scenes' rows in table order; variants share their base's row
constexpr auto rows = [] {
    std::array<BuiltInFactoryRow, classCount()> out {};
    std::size_t n = 0;
    for (const auto& row : tableRows)
        if (! row.variant)
            out[n++] = { row.key, row.make == &scenes::createNone ? nullptr : row.make };
    return out;
}();
} // namespace

std::span<const BuiltInFactoryRow> builtInFactories() noexcept
{
    return rows;
}

BuiltInFactory builtInFactory (std::string_view baseKey) noexcept
{
    for (const auto& row : rows)
        if (row.key == baseKey)
            return row.make;

    return nullptr;
}

} // namespace vek::visual::v1
