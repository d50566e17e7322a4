/*
 * Checks which keys a CapabilityProfile lets through and which limits its ready-made forms carry.
 * The scene list is kept sorted and holds at most 64 keys, so that a lookup can bisect it; the
 * collection list keeps the caller's order and at most 16. The helpers copy the fixed key slots
 * into strings and build shuffled input, so that sorting and trimming have real work to do. The
 * later tests pin the default, full, engine and export profiles, where the export one is derived
 * from another profile.
 */
#include "Visual/Contract/CapabilityProfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace vek::visual::v1;

namespace
{
std::vector<std::string> scenesOf (const CapabilityProfile& p)
{
    std::vector<std::string> keys;

    for (int i = 0; i < p.sceneCount; ++i)
        keys.emplace_back (CapabilityProfile::keyIn (p.scenes[i]));

    return keys;
}

std::vector<std::string> collectionsOf (const CapabilityProfile& p)
{
    std::vector<std::string> keys;

    for (int i = 0; i < p.collectionCount; ++i)
        keys.emplace_back (CapabilityProfile::keyIn (p.collections[i]));

    return keys;
}

// The views borrow the characters of keys, so the vector must be a named one that stays alive and
// unchanged while they are in use.
std::vector<std::string_view> viewsOf (const std::vector<std::string>& keys)
{
    return { keys.begin(), keys.end() };
}

// Two-letter keys "aa", "ab", ... in a shuffled order.
std::vector<std::string> distinctKeys (int n)
{
    std::vector<std::string> keys;

    for (int i = 0; i < n; ++i)
        keys.push_back (std::string { static_cast<char> ('a' + i / 26), static_cast<char> ('a' + i % 26) });

    // Reversing and then rotating by a third leaves the keys neither rising nor falling: for n = 6
    // the order is ad, ac, ab, aa, af, ae.
    std::reverse (keys.begin(), keys.end());
    std::rotate (keys.begin(), keys.begin() + n / 3, keys.end());
    return keys;
}
} // namespace

TEST (CapabilityProfile, SceneListIsSortedUniqueAndValid)
{
    CapabilityProfile p;
    // A repeat, a space, an empty key and a capital letter are mixed in; each is dropped without
    // ending the read.
    const std::string_view keys[] = { "waves", "galaxy", "waves", "with space", "", "Galaxy", "galaxy_2" };
    p.setScenes (keys, static_cast<int> (std::size (keys)));

    EXPECT_EQ (scenesOf (p), (std::vector<std::string> { "galaxy", "galaxy_2", "waves" }));
    EXPECT_FALSE (p.allScenes);

    // Only the first count keys are read; a new list replaces the old one completely.
    p.setScenes (keys, 1);
    EXPECT_EQ (scenesOf (p), (std::vector<std::string> { "waves" }));
    // Slot 1 held galaxy_2 a moment ago. It must be wiped, not just left beyond the count.
    EXPECT_EQ (p.scenes[1][0], '\0');

    // A null list counts as empty whatever the count says, and it still clears the earlier list.
    p.setScenes (nullptr, 5);
    EXPECT_EQ (p.sceneCount, 0);
}

TEST (CapabilityProfile, SceneListKeepsTheLowestSixtyFour)
{
    // The keys run from aa to cr, and the lowest 64 end at cl. In the shuffled order 64 keys have
    // gone by before the last six, av to ba, arrive; these belong in the list, so a full list must
    // still push out cm to cr.
    const auto keys = distinctKeys (70);
    CapabilityProfile p;
    const auto views = viewsOf (keys);
    p.setScenes (views.data(), static_cast<int> (views.size()));

    auto sorted = keys;
    std::sort (sorted.begin(), sorted.end());
    sorted.resize (64);

    EXPECT_EQ (p.sceneCount, 64);
    EXPECT_EQ (scenesOf (p), sorted);

    for (const auto& key : keys)
        EXPECT_EQ (p.allowsScene (key), std::find (sorted.begin(), sorted.end(), key) != sorted.end()) << key;
}

TEST (CapabilityProfile, SceneLookupNeedsAnExactMatch)
{
    CapabilityProfile p;
    const std::string_view keys[] = { "galaxy" };
    p.setScenes (keys, 1);

    EXPECT_TRUE (p.allowsScene ("galaxy"));
    EXPECT_FALSE (p.allowsScene ("gal"));
    EXPECT_FALSE (p.allowsScene ("galaxy_far"));
    EXPECT_FALSE (p.allowsScene (""));

    // With a full list the bisection must still find both ends.
    const auto many = distinctKeys (64);
    const auto views = viewsOf (many);
    p.setScenes (views.data(), static_cast<int> (views.size()));
    for (const auto& key : many)
        EXPECT_TRUE (p.allowsScene (key)) << key;
    // These two lie outside the list on either side: zz sorts after the last key, and a, being a
    // prefix, before aa.
    EXPECT_FALSE (p.allowsScene ("zz"));
    EXPECT_FALSE (p.allowsScene ("a"));
}

TEST (CapabilityProfile, CollectionListKeepsTheFirstSixteenInOrder)
{
    auto keys = distinctKeys (20);
    keys.insert (keys.begin() + 3, keys[1]); // a repeat
    keys.insert (keys.begin() + 5, "Not Valid");

    CapabilityProfile p;
    ASSERT_TRUE (p.allCollections);
    const auto views = viewsOf (keys);
    p.setCollections (views.data(), static_cast<int> (views.size()));

    // Neither the repeat nor the invalid key may use up a slot. The input starts an, am, al and so
    // on down to aa, then at, as, so the sixteenth distinct key is as, and the final ao no longer
    // fits.
    std::vector<std::string> expected;
    for (const auto& key : keys)
        if (key != "Not Valid" && std::find (expected.begin(), expected.end(), key) == expected.end()
            && expected.size() < 16)
            expected.push_back (key);

    EXPECT_FALSE (p.allCollections);
    EXPECT_EQ (collectionsOf (p), expected);
    EXPECT_TRUE (p.allowsCollection (expected.back()));
    EXPECT_FALSE (p.allowsCollection (keys.back()));
    EXPECT_FALSE (p.allowsCollection ("Not Valid"));
}

TEST (CapabilityProfile, ReadyMadeProfiles)
{
    const CapabilityProfile made;
    EXPECT_EQ (made.sceneCount, 0);
    EXPECT_FALSE (made.allScenes);
    EXPECT_TRUE (made.allCollections);
    EXPECT_EQ (CapabilityProfile::keyIn (made.defaultScene), "particles");
    EXPECT_EQ (made.maxWidth, 1920);
    EXPECT_EQ (made.maxHeight, 1080);
    EXPECT_EQ (made.maxFps, 60);
    EXPECT_EQ (made.maxQuality, 1);
    EXPECT_FALSE (made.floatTargets);
    EXPECT_EQ (made.transitionStyles, 3);
    EXPECT_FALSE (made.allowsScene ("galaxy")); // an empty list allows nothing until allScenes is set

    const auto full = CapabilityProfile::full();
    // The full profile lets keys through without knowing them, even the empty one, which a listed
    // profile refuses.
    for (const char* key : { "galaxy", "progress_wave", "no_registry_has_this", "" })
    {
        EXPECT_TRUE (full.allowsScene (key)) << key;
        EXPECT_TRUE (full.allowsCollection (key)) << key;
    }
    EXPECT_EQ (full.maxWidth, 3840);
    EXPECT_EQ (full.maxHeight, 2160);
    EXPECT_EQ (full.maxFps, 144);
    EXPECT_EQ (full.maxQuality, 2);
    EXPECT_EQ (full.transitionStyles, 1023);
    EXPECT_TRUE (full.allowCaptionGlow);

    const auto engine = CapabilityProfile::engineDefault();
    EXPECT_EQ (engine.sceneCount, 16);
    const auto engineScenes = scenesOf (engine);
    // The lookup bisects, so this built-in list has to be in sorted order too.
    EXPECT_TRUE (std::is_sorted (engineScenes.begin(), engineScenes.end()));
    EXPECT_TRUE (engine.allowsScene ("galaxy"));
    EXPECT_TRUE (engine.allowsScene ("ocean"));
    EXPECT_TRUE (engine.allowsCollection ("core"));
    // The scene and collection lists are judged separately: progress_wave belongs to core, which
    // is allowed, yet the scene itself is not.
    EXPECT_FALSE (engine.allowsScene ("progress_wave"));
    EXPECT_FALSE (engine.allowsScene ("cloud_flight"));
    EXPECT_FALSE (engine.allowsCollection ("deep_space"));
    EXPECT_EQ (CapabilityProfile::keyIn (engine.defaultScene), "particles");
    EXPECT_TRUE (engine.floatTargets);
    EXPECT_EQ (engine.maxFps, 60);
}

TEST (CapabilityProfile, ExportCopy)
{
    auto limited = CapabilityProfile::full();
    const std::string_view collections[] = { "core" };
    limited.setCollections (collections, 1);

    // The frame rate is the one asked for, not the 144 of the source, while the collection limit
    // is carried over.
    const auto exported = CapabilityProfile::forExport (limited, 30);
    EXPECT_EQ (exported.maxWidth, 3840);
    EXPECT_EQ (exported.maxHeight, 2160);
    EXPECT_EQ (exported.maxFps, 30);
    EXPECT_EQ (exported.hostKind, CapabilityProfile::exportHost);
    EXPECT_TRUE (exported.allowsCollection ("core"));
    EXPECT_FALSE (exported.allowsCollection ("luxe"));

    auto small = CapabilityProfile::engineDefault();
    // The largest export size is taken from these two fields rather than from the source's own
    // maxWidth and maxHeight; the 16 scenes come along unchanged.
    small.exportWidth = 1280;
    small.exportHeight = 720;
    const auto smallExport = CapabilityProfile::forExport (small, 60);
    EXPECT_EQ (smallExport.maxWidth, 1280);
    EXPECT_EQ (smallExport.maxHeight, 720);
    EXPECT_EQ (smallExport.sceneCount, 16);
}
