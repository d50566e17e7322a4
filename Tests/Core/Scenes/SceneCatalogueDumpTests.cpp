#include "Source/Core/Scenes/SceneCatalogue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

namespace tavelin::core
{
namespace
{
// What the built-in catalogue answered before the scene table was one list.
constexpr const char* expectedDump =
#include "SceneCatalogueDump.inc"
    ;

// the current list may be a published copy of the built-in rows (other tests publish), so rows compare by text
bool found (const SceneCatalogue::Entry& entry)
{
    const auto* row = SceneCatalogue::find (entry.key);
    return row != nullptr && std::strcmp (row->name, entry.name) == 0
           && std::strcmp (row->collectionKey, entry.collectionKey) == 0;
}

std::string dumpCatalogue()
{
    std::ostringstream out;
    for (const auto& entry : SceneCatalogue::instance())
    {
        out << entry.key << " | " << entry.name << " | " << entry.collectionKey << " | " << entry.collectionName
            << " | " << (found (entry) ? "found" : "lost") << " "
            << SceneCatalogue::isKnownScene (entry.key) << "\n";
    }
    out << "collections " << SceneCatalogue::collections().joinIntoString (" ") << "\n";
    out << "progress_wave " << (SceneCatalogue::find ("progress_wave") != nullptr) << " milkdrop "
        << (SceneCatalogue::find (MILKDROP_SCENE) != nullptr) << SceneCatalogue::isKnownScene (MILKDROP_SCENE) << "\n";
    return out.str();
}
} // namespace

TEST (SceneCatalogueDump, BuiltInRowsAnswerAsBefore)
{
    const auto dump = dumpCatalogue();
    EXPECT_EQ (dump, expectedDump) << "-- the dump now --\n" << dump << "-- end --";
}

} // namespace tavelin::core
