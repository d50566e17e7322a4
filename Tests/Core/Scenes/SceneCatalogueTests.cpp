/*
 * Checks the scene catalogue as a built-in list of 93 rows that stays fixed, followed by pack rows
 * that each publication replaces as a whole. instance() gives the built-in rows, while current(),
 * find(), collections() and isKnownScene() answer from what was published last. That list is
 * shared by the whole process, so the fixture clears the pack rows after each test. The later
 * tests hold on to rows, lists and texts across publications, also from a second thread, because
 * callers may keep such pointers without a lock.
 */
#include "Source/Core/Scenes/SceneCatalogue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <set>
#include <string>
#include <thread>

namespace tavelin::core
{
namespace
{
using Row = SceneCatalogue::PackSceneRow;

// Makes one run of rows that share the pack as collection key: packRows ("alpha", 3) gives the
// keys alpha_scene0 to alpha_scene2 in the collection "Pack alpha".
std::vector<Row> packRows (const juce::String& pack, int count)
{
    std::vector<Row> rows;
    for (int i = 0; i < count; ++i)
        rows.push_back ({ pack + "_scene" + juce::String (i), "Scene " + juce::String (i), pack, "Pack " + pack });
    return rows;
}

// Tests publish; each starts again from a list without pack rows.
class SceneCatalogueTest : public ::testing::Test
{
protected:
    // Runs after a failed ASSERT too, so a test that stops halfway leaves no pack rows to the next
    // one.
    void TearDown() override { SceneCatalogue::publishPackScenes ({}); }
};

TEST_F (SceneCatalogueTest, BuiltInListHasTheBrowseOrder)
{
    const auto& list = SceneCatalogue::instance();
    // An ASSERT because the positions below index into the list without a check of their own.
    ASSERT_EQ (list.size(), 93u);
    EXPECT_STREQ (list.front().key, "galaxy");
    EXPECT_STREQ (list.front().name, "Galaxy");
    EXPECT_STREQ (list.back().key, "pigment_ink");
    EXPECT_STREQ (list.back().collectionName, "OLED Luxe");
    // A second call must return the same object, not a fresh copy.
    EXPECT_EQ (&SceneCatalogue::instance(), &list);

    // rows whose display name is not the key spelled out, and one of each collection's edges
    struct Case
    {
        int position; // from 1
        const char* key;
        const char* name;
        const char* collection;
        const char* collectionName;
    };
    // Positions 16 and 17 are the last row of "core" and the first of "deep_space", as 44 and 45
    // are for "neon_retro" and "ocean_nights". A row that is inserted or moved shifts every
    // position after it, so these numbers change with the list.
    const Case cases[] = {
        { 2, "waves", "Wave Lines", "core", "Core" },
        { 10, "ferro", "Ferrofluid", "core", "Core" },
        { 16, "ocean", "Ocean", "core", "Core" },
        { 17, "cloud_flight", "Cloud Flight", "deep_space", "Deep Space" },
        { 26, "synth_horizon", "Synth Horizon", "neon_retro", "Neon Retro" },
        { 44, "op_torus", "Op Torus", "neon_retro", "Neon Retro" },
        { 45, "harbor_lights", "Harbor Lights", "ocean_nights", "Ocean Nights" },
        { 48, "light_corridor", "Light Corridor", "tunnels", "Tunnels" },
        { 56, "gyroid_flight_gold", "Gyroid Flight Gold", "tunnels", "Tunnels" },
        { 57, "aurora_lake", "Aurora Lake", "worlds", "Other Worlds" },
        { 61, "mandala_bloom", "Mandala Bloom", "fractals", "Fractals & Mandalas" },
        { 73, "golden_plume", "Golden Plume", "fractals", "Fractals & Mandalas" },
        { 74, "liquid_gold", "Liquid Gold", "luxe", "OLED Luxe" },
        { 83, "bio_swarm", "Bioluminescence Swarm", "luxe", "OLED Luxe" },
        { 85, "calligraphy_gold", "Gold Calligraphy", "luxe", "OLED Luxe" },
        { 87, "nebula_deep", "Deep Nebula", "luxe", "OLED Luxe" },
        { 91, "paisley_teal", "Teal Paisley", "luxe", "OLED Luxe" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.key);
        // Positions count from 1 and the list from 0: position 17 is list[16].
        const auto& row = list[(size_t) c.position - 1];
        EXPECT_STREQ (row.key, c.key);
        EXPECT_STREQ (row.name, c.name);
        EXPECT_STREQ (row.collectionKey, c.collection);
        EXPECT_STREQ (row.collectionName, c.collectionName);
    }

    // keys are unique, registry-shaped, and never the preset view's pseudo-key
    std::set<std::string> keys;
    for (const auto& row : list)
    {
        const std::string key (row.key);
        // insert() reports false in its second member when the key is already there.
        EXPECT_TRUE (keys.insert (key).second) << key;
        EXPECT_LE (key.size(), 32u) << key;
        EXPECT_EQ (key.find_first_not_of ("abcdefghijklmnopqrstuvwxyz0123456789_"), std::string::npos) << key;
        EXPECT_NE (key, "progress_wave");
    }
    // The preset view is known by its key without having a row, see the lookup test below.
    EXPECT_EQ (keys.count (MILKDROP_SCENE), 0u);
}

TEST_F (SceneCatalogueTest, CollectionsFollowTheListWithPackKeysAfterLuxe)
{
    const juce::StringArray builtIn { "core", "deep_space", "neon_retro", "ocean_nights", "tunnels", "worlds",
                                      "fractals", "luxe" };
    EXPECT_EQ (SceneCatalogue::collections(), builtIn);

    // Three alpha rows, two beta rows and one more alpha row. collections() joins neighbours with
    // the same key and does not look further back, so the six rows add alpha, beta and alpha
    // again.
    auto rows = packRows ("alpha", 3);
    for (auto& row : packRows ("beta", 2))
        rows.push_back (row);
    // a later run of the first pack is a run of its own
    rows.push_back ({ "alpha_late", "Late", "alpha", "Pack alpha" });
    SceneCatalogue::publishPackScenes (rows);

    auto expected = builtIn;
    expected.addArray (juce::StringArray { "alpha", "beta", "alpha" });
    EXPECT_EQ (SceneCatalogue::collections(), expected);
    // All six rows count here, which makes 99.
    EXPECT_EQ (SceneCatalogue::current().size(), 93u + rows.size());
}

TEST_F (SceneCatalogueTest, FindIsExactAndMilkdropIsKnownButNotARow)
{
    // `found` says whether find() returns a row, `known` whether isKnownScene() accepts the key;
    // they differ for "milkdrop".
    struct Case
    {
        const char* key;
        bool found;
        bool known;
    };
    // Another case, a trailing blank or an empty text is no match; nothing is trimmed or folded.
    const Case cases[] = {
        { "galaxy", true, true },     { "Galaxy", false, false },     { "galaxy ", false, false },
        { "pigment_ink", true, true }, { "progress_wave", false, false }, { "milkdrop", false, true },
        { "Milkdrop", false, false },  { "", false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.key);
        const auto* row = SceneCatalogue::find (c.key);
        EXPECT_EQ (row != nullptr, c.found);
        if (row != nullptr)
        {
            EXPECT_STREQ (row->key, c.key);
        }
        // Both overloads must return the same row, or null alike, not merely rows with equal
        // texts.
        EXPECT_EQ (SceneCatalogue::find (juce::String (c.key)), row);
        EXPECT_EQ (SceneCatalogue::isKnownScene (c.key), c.known);
    }
    // A null key is a miss and must not reach a text comparison.
    EXPECT_EQ (SceneCatalogue::find (static_cast<const char*> (nullptr)), nullptr);
}

TEST_F (SceneCatalogueTest, PublicationsReplaceEveryPackRow)
{
    SceneCatalogue::publishPackScenes ({});
    ASSERT_EQ (SceneCatalogue::current().size(), 93u);
    // Compared by text, since the current list may be a copy whose rows lie at other addresses.
    for (size_t i = 0; i < 93; ++i)
        EXPECT_STREQ (SceneCatalogue::current()[i].key, SceneCatalogue::instance()[i].key);

    SceneCatalogue::publishPackScenes (packRows ("alpha", 4));
    // 93 built-in rows and the 4 just published.
    ASSERT_EQ (SceneCatalogue::current().size(), 97u);
    const auto* packed = SceneCatalogue::find ("alpha_scene2");
    ASSERT_NE (packed, nullptr);
    EXPECT_STREQ (packed->name, "Scene 2");
    EXPECT_STREQ (packed->collectionKey, "alpha");
    EXPECT_STREQ (packed->collectionName, "Pack alpha");
    EXPECT_TRUE (SceneCatalogue::isKnownScene ("alpha_scene0"));

    // a second run with other packs drops the first run's rows, and a run without rows drops them all
    SceneCatalogue::publishPackScenes (packRows ("beta", 1));
    // The publication of "beta" did not add to the one before: alpha is gone.
    EXPECT_EQ (SceneCatalogue::find ("alpha_scene2"), nullptr);
    EXPECT_NE (SceneCatalogue::find ("beta_scene0"), nullptr);
    SceneCatalogue::publishPackScenes ({});
    EXPECT_EQ (SceneCatalogue::current().size(), 93u);
    EXPECT_EQ (SceneCatalogue::find ("beta_scene0"), nullptr);

    // a duplicate key is not checked here: the first row wins
    SceneCatalogue::publishPackScenes ({ { "galaxy", "Pack Galaxy", "alpha", "Pack alpha" } });
    // Built-in rows come before pack rows, so the search meets the built-in one first. The pack
    // row is still in the list, which is why the size is 94.
    EXPECT_STREQ (SceneCatalogue::find ("galaxy")->name, "Galaxy");
    EXPECT_EQ (SceneCatalogue::current().size(), 94u);
}

TEST_F (SceneCatalogueTest, OldEntriesAndTextsStayReadableAcrossPublications)
{
    // The name's literal is split because "b" is a hexadecimal digit and would be read into the
    // escape before it.
    SceneCatalogue::publishPackScenes ({ { "first_pack_scene", juce::CharPointer_UTF8 ("N\xc3\xa9" "bula"), "gamma",
                                           "Gamma" } });
    // These two pointers and the reference to the list are taken before the publications that
    // follow. A caller may hold them for as long as it likes, so publishing may neither change nor
    // free an older list or its texts.
    const auto* packed = SceneCatalogue::find ("first_pack_scene");
    const auto* builtIn = SceneCatalogue::find ("nebula_deep");
    const auto& oldList = SceneCatalogue::current();
    ASSERT_NE (packed, nullptr);
    ASSERT_NE (builtIn, nullptr);

    // Seven pack names take turns over 200 publications, so the same keys are also published again
    // and again.
    for (int i = 0; i < 200; ++i)
        SceneCatalogue::publishPackScenes (packRows ("run" + juce::String (i % 7), 5));

    EXPECT_STREQ (packed->key, "first_pack_scene");
    EXPECT_STREQ (packed->name, "N\xc3\xa9" "bula");
    EXPECT_STREQ (packed->collectionKey, "gamma");
    EXPECT_STREQ (builtIn->name, "Deep Nebula");
    // Still 93 built-in rows and the one pack row, as when the reference was taken.
    EXPECT_EQ (oldList.size(), 94u);
    EXPECT_STREQ (oldList.back().key, "first_pack_scene");
    // The old row stays readable through its pointer, but a new search uses the latest list and
    // misses it.
    EXPECT_EQ (SceneCatalogue::find ("first_pack_scene"), nullptr);

    // An interned text belongs to no list, so a publication must leave it alone.
    const auto* text = SceneCatalogue::internText ("kept");
    SceneCatalogue::publishPackScenes ({});
    EXPECT_STREQ (text, "kept");
    EXPECT_NE (SceneCatalogue::internText ("kept"), text); // a copy each time, never shared or freed
}

TEST_F (SceneCatalogueTest, ReadersOnOtherThreadsSeeWholeLists)
{
    std::atomic<bool> stop { false };
    // The reader only counts what it finds wrong; the check itself waits until the thread has
    // ended.
    std::atomic<int> bad { 0 };
    std::thread reader ([&] {
        while (! stop.load())
        {
            // The list is fetched once per round, so its size and its row 92 are read from the
            // same publication even if another arrives in between.
            const auto& list = SceneCatalogue::current();
            const auto size = list.size();
            // The publisher switches between no pack rows and three, so 93 and 96 are the only
            // whole lists; another size would be a half-built one.
            if (size != 93 && size != 96)
                ++bad;
            // Index 92 is the last built-in row and must be there whatever is published. find()
            // may already look at a newer list, which holds "galaxy" as well.
            if (std::strcmp (list[92].key, "pigment_ink") != 0 || SceneCatalogue::find ("galaxy") == nullptr)
                ++bad;
        }
    });
    // Even rounds publish three rows and odd rounds none.
    for (int i = 0; i < 300; ++i)
        SceneCatalogue::publishPackScenes (i % 2 == 0 ? packRows ("delta", 3) : std::vector<Row> {});
    stop = true;
    reader.join();
    EXPECT_EQ (bad.load(), 0);
}

} // namespace
} // namespace tavelin::core
