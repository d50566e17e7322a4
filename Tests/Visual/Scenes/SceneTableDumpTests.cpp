/*
 * Writes the built-in scenes out as text and compares the result with a stored dump. Each registry
 * entry gives one line, with the answers of the lookups by key beside its fields; the rows of the
 * factory table follow, then the answers for an unknown key. Order, separators and line ends all
 * count, so a change of format needs a new stored text too.
 */
#include "Visual/Contract/SceneRegistry.h"
#include "Visual/Scenes/BuiltInScenes.h"
#include "Visual/Scenes/SceneFactories.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace vek::visual::v1
{
namespace
{
// What the built-in registry, the factory table and the catalogue rules answered before the scene table was one
// list; a change to any row shows here as a line of text.
constexpr const char* expectedDump =
#include "SceneTableDump.inc"
    ;

std::string dumpBuiltInScenes()
{
    std::ostringstream out;
    SceneRegistry registry;
    registerBuiltInScenes (registry);
    for (const auto& entry : registry.allEntries())
    {
        // The casts to int print numbers whatever the field's type is; a one-byte integer would
        // otherwise come out as a character.
        const auto& d = entry.descriptor;
        out << d.key << " | " << d.name << " | kind " << (int) d.kind << " | cost " << (int) d.cost << " | "
            << d.palette << " | " << (d.disabled ? "disabled" : "enabled") << " | " << d.origin << " | tone "
            << (int) d.tone << " | look " << d.look.hasLook << " | " << d.collection << " | " << d.collectionName
            << " | of " << d.variantOf << " | " << d.presets << " | mood " << (int) d.mood << " | dome "
            << (int) d.dome << " " << d.domeTilt << " | factory " << (entry.factory ? 1 : 0) << " | answers "
            << (int) moodOfScene (d.key) << " " << (int) builtInSceneCost (d.key) << " " << tunnelPalette (d.key)
            << " [" << scenePaletteOverride (d.key) << "]\n";
    }
    // Looking each row up again by its key prints "lost" when the answer is another row's
    // function, as can happen if two rows share a key.
    for (const auto& row : builtInFactories())
        out << "class " << row.key << " " << (row.make != nullptr ? 1 : 0) << " "
            << (builtInFactory (row.key) == row.make ? "found" : "lost") << "\n";
    // A key that names no scene records the fallback answers.
    out << "unknown " << (int) moodOfScene ("anything") << " " << (int) builtInSceneCost ("anything") << " "
        << tunnelPalette ("anything") << " [" << scenePaletteOverride ("anything") << "] "
        << (builtInFactory ("anything") == nullptr ? "none" : "some") << "\n";
    return out.str();
}
} // namespace

TEST (SceneTable, RegistryAndFactoriesAnswerAsBefore)
{
    const auto dump = dumpBuiltInScenes();
    EXPECT_EQ (dump, expectedDump) << "-- the dump now --\n" << dump << "-- end --";
}

} // namespace vek::visual::v1
