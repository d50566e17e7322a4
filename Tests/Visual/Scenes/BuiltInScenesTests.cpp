/*
 * Pins the catalogue that registerBuiltInScenes writes into a SceneRegistry: order, names,
 * collections, palettes, moods, costs, presets and factories. Each test fills a fresh registry and
 * reads entries back by key or position. Where scenes must really be made, a lookup handing out
 * makeSpy is passed in, and lastSpy lets the test see which presets reached the newest scene. The
 * final test carries such a registry on into a VisualSurface. Totals and positions are exact and
 * depend on each other, so adding, moving or dropping a scene means changing several of them
 * together.
 */
#include "Visual/Contract/ParameterValues.h"
#include "Visual/Contract/SceneRegistry.h"
#include "Visual/Engine/Surface/VisualSurface.h"
#include "Visual/Scenes/BuiltInScenes.h"
#include "Tests/Visual/Scenes/RecordingScene.h"

#include <gtest/gtest.h>

#include <set>

namespace vek::visual::v1
{
namespace
{
// Returns a reference into the registry, so it must not be used after the registry is gone. A
// missing key throws, because a reference cannot be null; the test then fails with the key in the
// message.
const SceneDescriptor& entry (const SceneRegistry& registry, std::string_view key)
{
    const auto* e = registry.find (key);
    if (e == nullptr)
        throw std::runtime_error ("no entry " + std::string (key));
    return e->descriptor;
}

// The newest spy instance made through the test lookup.
test::RecordingScene* lastSpy = nullptr;

// The raw pointer is taken before ownership passes to the caller, so lastSpy is valid only as long
// as the caller keeps the returned scene.
std::unique_ptr<Scene> makeSpy()
{
    auto scene = std::make_unique<test::RecordingScene>();
    lastSpy = scene.get();
    return scene;
}
} // namespace

TEST (BuiltInScenes, RegistersTheNinetyFourScenesInOrder)
{
    SceneRegistry registry;
    registerBuiltInScenes (registry);
    const auto& all = registry.allEntries();
    ASSERT_EQ (all.size(), 94u);
    EXPECT_EQ (all[0].descriptor.key, "galaxy");
    EXPECT_EQ (all[16].descriptor.key, "progress_wave");
    EXPECT_EQ (all[17].descriptor.key, "cloud_flight");
    EXPECT_EQ (all.back().descriptor.key, "pigment_ink");

    std::set<std::string> names;
    for (size_t i = 0; i < all.size(); ++i)
    {
        const auto& d = all[i].descriptor;
        names.insert (d.name);
        // A search that starts at position 0 going backwards can match there and nowhere else, so
        // this tests for the prefix "own".
        EXPECT_EQ (d.origin.rfind ("own", 0), 0u) << d.key;
        if (i < 17)
        {
            EXPECT_EQ (d.collection, "core") << d.key;
            EXPECT_TRUE (d.collectionName.empty()) << d.key;
            EXPECT_EQ (d.kind, d.key == "progress_wave" ? 3 : 0) << d.key;
        }
        else
        {
            EXPECT_NE (d.collection, "core") << d.key;
            EXPECT_FALSE (d.collectionName.empty()) << d.key;
            EXPECT_EQ (d.kind, 0) << d.key;
        }
        // A variant must point at a registered base that is no variant itself and sits in the same
        // collection, so chains of variants are ruled out. The ASSERT stops the test before the
        // next two lines would dereference null.
        if (! d.variantOf.empty())
        {
            ASSERT_NE (registry.find (d.variantOf), nullptr) << d.key;
            EXPECT_TRUE (registry.find (d.variantOf)->descriptor.variantOf.empty()) << d.key;
            EXPECT_EQ (registry.find (d.variantOf)->descriptor.collection, d.collection) << d.key;
        }
    }
    EXPECT_EQ (names.size(), 94u); // display names are unique too

    // The sizes add up to 94 (17 + 9 + 19 + 3 + 9 + 4 + 13 + 20), so no scene can hide in a
    // collection missing from this table.
    const std::pair<const char*, int> collectionSizes[] = {
        { "core", 17 }, { "deep_space", 9 }, { "neon_retro", 19 }, { "ocean_nights", 3 },
        { "tunnels", 9 }, { "worlds", 4 }, { "fractals", 13 }, { "luxe", 20 },
    };
    for (const auto& [key, size] : collectionSizes)
        EXPECT_EQ (registry.entriesOfCollection (key).size(), (size_t) size) << key;
    EXPECT_EQ (entry (registry, "cloud_flight").collectionName, "Deep Space");
    EXPECT_EQ (entry (registry, "golden_plume").collectionName, "Fractals & Mandalas");
    EXPECT_EQ (entry (registry, "bio_swarm").name, "Bioluminescence Swarm");
}

TEST (BuiltInScenes, ASecondCallAddsNothing)
{
    SceneRegistry registry;
    registerBuiltInScenes (registry);
    registerBuiltInScenes (registry);
    EXPECT_EQ (registry.allEntries().size(), 94u);

    // a registry that already holds a key keeps its own entry and gains the rest
    SceneRegistry other;
    // The foreign entry goes in first and takes the key waves, so the built-in one is turned away:
    // 1 + 93 is 94 again.
    SceneDescriptor mine;
    mine.key = "waves";
    mine.name = "Mine";
    ASSERT_TRUE (other.add (mine, {}));
    registerBuiltInScenes (other);
    EXPECT_EQ (other.allEntries().size(), 94u);
    EXPECT_EQ (entry (other, "waves").name, "Mine");
}

TEST (BuiltInScenes, PalettesFollowTheCollectionAndTheOverrides)
{
    SceneRegistry registry;
    registerBuiltInScenes (registry);
    const std::pair<const char*, const char*> cases[] = {
        { "neon_skyline", "neon_synth" },     { "harbor_lights", "night_gold" }, { "warp_drive", "aether" },
        { "crystal_tunnel", "black_gold" },   { "gyroid_flight_gold", "black_gold" }, { "lotus_bloom", "rose" },
        { "mandala_lotus", "neon_synth" },    { "wire_mesh", "night_gold" },    { "ocean", "night_gold" },
        { "galaxy", "black_gold" },           { "laser_red", "neon_synth" },    { "neon_tube", "neon_synth" },
        { "hex_tunnel", "night_gold" },       { "aurora_lake", "aether" },      { "alien_dawn", "night_gold" },
        { "prism_mist", "neon_synth" },       { "milky_way", "night_gold" },    { "cloud_flight", "black_gold" },
        { "liquid_gold", "black_gold" },      { "night_beach", "night_gold" },  { "golden_plume", "neon_synth" },
    };
    for (const auto& [key, palette] : cases)
        EXPECT_EQ (entry (registry, key).palette, palette) << key;

    // An unknown tunnel key falls back to black_gold. An empty override means that there is none:
    // galaxy still has black_gold in the table above, so its palette comes from another rule.
    EXPECT_EQ (tunnelPalette ("anything"), "black_gold");
    EXPECT_TRUE (scenePaletteOverride ("galaxy").empty());
}

TEST (BuiltInScenes, MoodsAndCosts)
{
    SceneRegistry registry;
    registerBuiltInScenes (registry);
    const std::pair<const char*, int> moods[] = {
        { "rings", 2 }, { "progress_wave", 0 }, { "galaxy", 1 }, { "nebula_deep", 0 }, { "psychedelic_spirals", 2 },
    };
    for (const auto& [key, mood] : moods)
        EXPECT_EQ (entry (registry, key).mood, mood) << key;
    EXPECT_EQ (moodOfScene ("not_in_any_list"), SceneDescriptor::moodNeutral);

    // Each comparison adds 0 or 1. The totals cover the whole catalogue, so a scene that changes
    // its mood is noticed even when it is not among the samples above; 94 - 32 - 23 leaves 39 that
    // are neither.
    int calm = 0, energetic = 0;
    for (const auto& e : registry.allEntries())
    {
        calm += e.descriptor.mood == 0;
        energetic += e.descriptor.mood == 2;
    }
    EXPECT_EQ (calm, 32);
    EXPECT_EQ (energetic, 23);

    const std::pair<const char*, int> costs[] = {
        { "waves", 0 }, { "progress_wave", 0 }, { "moire_drift", 0 }, { "spectrum_glow", 0 }, { "ferro", 2 },
        { "deep_spirals", 2 }, { "galaxy", 1 }, { "laser_stage", 1 }, { "pigment_ink", 1 },
    };
    for (const auto& [key, cost] : costs)
        EXPECT_EQ (entry (registry, key).cost, cost) << key;
}

TEST (BuiltInScenes, EveryPresetTextParses)
{
    SceneRegistry registry;
    registerBuiltInScenes (registry);
    int variants = 0;
    for (const auto& e : registry.allEntries())
    {
        ParameterValues values;
        EXPECT_TRUE (values.parse (e.descriptor.presets)) << e.descriptor.key;
        // Both sides are emptiness tests, so equality means that an entry has presets exactly when
        // it is a variant. The empty text of a base scene must parse as well.
        EXPECT_EQ (e.descriptor.presets.empty(), e.descriptor.variantOf.empty()) << e.descriptor.key;
        variants += ! e.descriptor.variantOf.empty();
    }
    EXPECT_EQ (variants, 29);

    // The fallback passed to get is 0, so a value of 1 can only have come from the preset text.
    ParameterValues laser;
    ASSERT_TRUE (laser.parse (entry (registry, "laser_green").presets));
    EXPECT_FLOAT_EQ (laser.get ("colour.g", 0.0f), 1.0f);
    EXPECT_FLOAT_EQ (laser.get ("mono", 0.0f), 1.0f);
}

TEST (BuiltInScenes, VariantsShareTheBaseFactoryAndApplyTheirPresets)
{
    SceneRegistry registry;
    // Only rainbow_vortex gets a class here. Its variants must become buildable through it, while
    // an unrelated entry such as galaxy is still listed but has an empty factory.
    registerBuiltInScenes (registry, [] (std::string_view key) -> BuiltInFactory {
        return key == "rainbow_vortex" ? &makeSpy : nullptr;
    });

    lastSpy = nullptr;
    auto hyper = registry.find ("hyper_vortex")->factory();
    ASSERT_NE (hyper, nullptr);
    // Equal addresses prove that the variant was built by makeSpy. It has to be an ASSERT because
    // lastSpy is dereferenced next; the presets must already be applied once when the factory
    // returns.
    ASSERT_EQ (lastSpy, hyper.get());
    EXPECT_EQ (lastSpy->applyCalls, 1);
    EXPECT_FLOAT_EQ (lastSpy->current[0], 5.0f); // arms
    EXPECT_FLOAT_EQ (lastSpy->current[1], 3.0f); // twist
    EXPECT_FLOAT_EQ (lastSpy->current[2], 1.6f); // speed

    // The scene in hyper is still alive, so the new spy has another address and a stale lastSpy
    // cannot pass the check.
    auto base = registry.find ("rainbow_vortex")->factory();
    ASSERT_EQ (lastSpy, base.get());
    EXPECT_EQ (lastSpy->applyCalls, 0);

    ASSERT_NE (registry.find ("silk_vortex")->factory, nullptr);
    EXPECT_EQ (registry.find ("galaxy")->factory, nullptr); // listed without a class
}

TEST (BuiltInScenes, TheFactoryTableHasOneRowPerClass)
{
    std::set<std::string_view> keys;
    for (const auto& row : builtInFactories())
        keys.insert (row.key);
    // The set swallows repeated keys, so equal sizes mean no key occurs twice. 65 is the 94
    // entries less the 29 variants.
    EXPECT_EQ (builtInFactories().size(), 65u);
    EXPECT_EQ (keys.size(), 65u);

    // every base scene of the catalogue has a row, no variant has one
    SceneRegistry registry;
    registerBuiltInScenes (registry);
    for (const auto& e : registry.allEntries())
        EXPECT_EQ (keys.count (e.descriptor.key), e.descriptor.variantOf.empty() ? 1u : 0u) << e.descriptor.key;
}

TEST (BuiltInScenes, AnEntryWithoutAClassKeepsWhatTheSurfaceShows)
{
    struct Case
    {
        const char* name;
        bool galaxyBuilt;
        const char* shownAfter;
    };
    const Case cases[] = {
        { "galaxy shown, then an empty entry", true, "galaxy" },
        { "nothing shown yet", false, "" },
    };

    for (const auto& c : cases)
    {
        SceneRegistry registry;
        // The lookup never offers a class for waves. Only the first case has a scene that can be
        // built at all.
        registerBuiltInScenes (registry, [&c] (std::string_view key) -> BuiltInFactory {
            return c.galaxyBuilt && key == "galaxy" ? &makeSpy : nullptr;
        });
        // No scene is requested before this first frame, so the surface brings up galaxy by itself
        // where it can be built.
        auto surface = VisualSurface::create (registry.snapshot(), FeatureInputs {}, SurfaceOptions {});
        surface.update (0.05f, 0.05);
        surface.stepScenes (nullptr, 0.05f);
        surface.setScene ("waves", SceneTransition { 0 });
        surface.update (0.05f, 0.1);
        surface.stepScenes (nullptr, 0.05f);
        // The failed request is reported in both cases, but the current key does not move to
        // waves: it stays galaxy, or stays empty if nothing was ever shown.
        EXPECT_EQ (surface.sceneStatus(), sceneMissing) << c.name;
        EXPECT_EQ (surface.scenes().current, c.shownAfter) << c.name;
    }
}

} // namespace vek::visual::v1
