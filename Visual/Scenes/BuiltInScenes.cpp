/*
 * Holds the built-in scene catalogue as a constant table and answers questions about it by key.
 * The rows come from an include file that is expanded through a macro. Registration walks the
 * table in order, turns each row into a descriptor and pairs it with a factory found through a
 * lookup, while the small query functions search the same table and fall back to a default for
 * unknown keys.
 */
#include "BuiltInScenes.h"

#include "Visual/Contract/SceneRegistry.h"

namespace vek::visual::v1
{
namespace
{
// Decides which query hands out a row's palette: tunnelPalette answers for tunnel and
// scenePaletteOverride for own, while a collection row gets the fallback from both.
enum class PaletteRule : std::uint8_t
{
    collection,
    tunnel,
    own
};

struct SceneRow
{
    std::string_view key;
    std::string_view name;
    std::string_view collection;
    std::string_view collectionName;
    std::string_view variantOf; // empty for a base scene
    std::string_view presets;
    std::uint8_t kind;
    std::uint8_t cost;
    std::uint8_t mood;
    std::string_view palette;
    PaletteRule rule;
    std::string_view origin;
};

// the words of the table's cost, mood and palette rule columns
namespace words
{
constexpr std::uint8_t light = SceneDescriptor::costLight, medium = SceneDescriptor::costMedium,
                       heavy = SceneDescriptor::costHeavy;
constexpr std::uint8_t calm = SceneDescriptor::moodCalm, neutral = SceneDescriptor::moodNeutral,
                       energetic = SceneDescriptor::moodEnergetic;
constexpr PaletteRule collection = PaletteRule::collection, tunnel = PaletteRule::tunnel, own = PaletteRule::own;
} // namespace words

// Turns one table entry into one SceneRow. The words prefix lets the table write bare words such
// as light or calm; sceneClass and browse are accepted but not used here.
#define TAVELIN_BUILT_IN_SCENE(key, name, collection, collectionName, sceneClass, variantOf, presets, kind, cost, \
                               mood, palette, paletteRule, browse, origin)                                        \
    { key, name, collection, collectionName, variantOf, presets, kind, words::cost, words::mood, palette,         \
      words::paletteRule, origin },
constexpr SceneRow sceneRows[] = {
#include "Source/Common/BuiltInScenes.inc"
};
#undef TAVELIN_BUILT_IN_SCENE

// the core scenes are records of their own: no collection name
constexpr std::string_view coreCollection = "core";

// A linear search where the first match wins. The pointer refers to the constant table, so it
// stays valid for the whole run.
const SceneRow* rowOf (std::string_view key) noexcept
{
    for (const auto& row : sceneRows)
        if (row.key == key)
            return &row;
    return nullptr;
}

SceneFactory factoryFor (const BuiltInFactoryLookup& lookup, std::string_view baseKey)
{
    const BuiltInFactory make = lookup ? lookup (baseKey) : nullptr;
    // Without this test the lambda below would wrap a null pointer, and the entry would look as if
    // it had a working factory.
    if (make == nullptr)
        return {};

    return [make] { return make(); };
}
} // namespace

std::uint8_t moodOfScene (std::string_view key) noexcept
{
    const auto* row = rowOf (key);
    return row != nullptr ? row->mood : words::neutral;
}

std::string_view tunnelPalette (std::string_view key) noexcept
{
    const auto* row = rowOf (key);
    // An unknown key and a row with another rule both get the fallback.
    return row != nullptr && row->rule == PaletteRule::tunnel ? row->palette : "black_gold";
}

std::string_view scenePaletteOverride (std::string_view key) noexcept
{
    const auto* row = rowOf (key);
    return row != nullptr && row->rule == PaletteRule::own ? row->palette : std::string_view();
}

std::uint8_t builtInSceneCost (std::string_view key) noexcept
{
    const auto* row = rowOf (key);
    return row != nullptr ? row->cost : words::medium;
}

void registerBuiltInScenes (SceneRegistry& registry)
{
    registerBuiltInScenes (registry, [] (std::string_view baseKey) { return builtInFactory (baseKey); });
}

void registerBuiltInScenes (SceneRegistry& registry, const BuiltInFactoryLookup& lookup)
{
    for (const auto& row : sceneRows)
    {
        SceneDescriptor d;
        d.key = row.key;
        d.name = row.name;
        d.kind = row.kind;
        d.cost = row.cost;
        d.palette = row.palette;
        d.origin = row.origin;
        d.collection = row.collection;
        if (row.collection != coreCollection)
            d.collectionName = row.collectionName;
        d.variantOf = row.variantOf;
        d.presets = row.presets;
        d.mood = row.mood;
        // A variant has no class of its own: it is made by the factory of its base scene, while
        // key, name and presets stay those of the variant.
        registry.add (std::move (d), factoryFor (lookup, row.variantOf.empty() ? row.key : row.variantOf));
    }
}

} // namespace vek::visual::v1
