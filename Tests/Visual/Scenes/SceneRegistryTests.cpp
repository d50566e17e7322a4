/*
 * Checks the registry that keeps scene descriptors and factories under unique keys: what it
 * accepts, the order it lists, and what its snapshots show. The tests add entries built by small
 * helpers and read them back through find, the listing calls or a snapshot. Snapshots are compared
 * by identity, so getting the same one again means that nothing changed in between. Presets are
 * tested by calling the stored factory and inspecting the recording scene it returns, which must
 * already hold the values.
 */
#include "RecordingScene.h"

#include "Visual/Contract/SceneRegistry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vek::visual::v1;
using vek::visual::v1::test::RecordingScene;

namespace
{
// An omitted collection is assigned as an empty string and so replaces the descriptor's own
// default; the "core" seen after an add therefore comes from the registry.
SceneDescriptor descriptor (std::string key, std::string collection = {}, std::string presets = {})
{
    SceneDescriptor d;
    d.key = std::move (key);
    d.collection = std::move (collection);
    d.presets = std::move (presets);
    return d;
}

// Each call of the returned factory makes a new scene, so counts and values recorded by one
// instance do not show up in another.
SceneFactory recordingFactory()
{
    return [] { return std::make_unique<RecordingScene>(); };
}

std::vector<std::string> keysOf (const RegistrySnapshot& snapshot)
{
    std::vector<std::string> keys;

    for (const auto& e : snapshot.entries)
        keys.push_back (e.descriptor.key);

    return keys;
}

// The scene must really be a RecordingScene, as those from recordingFactory are, because the
// result of the cast is dereferenced at once.
RecordingScene& asRecording (const std::unique_ptr<Scene>& scene)
{
    return *dynamic_cast<RecordingScene*> (scene.get());
}
} // namespace

TEST (SceneKey, Rule)
{
    // The rows sit on both sides of each limit: lengths 1 and 32 pass, 0 and 33 do not. Lower-case
    // letters, digits and the underscore pass, while upper case, other punctuation, spaces,
    // non-ASCII bytes and an embedded zero are refused.
    const struct
    {
        // Held as std::string so that the row with a zero byte in the middle keeps all three
        // characters.
        std::string key;
        bool accepted;
    } cases[] = {
        { "galaxy", true },
        { "a", true },
        { "0_9", true },
        { std::string (32, 'k'), true },
        { "", false },
        { std::string (33, 'k'), false },
        { "Galaxy", false },
        { "a-b", false },
        { "a b", false },
        { "caf\xc3\xa9", false },
        { std::string ("a\0b", 3), false },
        { "a.b", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.key);
        EXPECT_EQ (isSceneKey (c.key), c.accepted);

        // A new registry for each case makes the expected count exactly 1 or 0, and shows that add
        // follows the same rule as isSceneKey.
        SceneRegistry registry;
        EXPECT_EQ (registry.add (descriptor (c.key), recordingFactory()), c.accepted);
        EXPECT_EQ (registry.allEntries().size(), c.accepted ? 1u : 0u);
    }
}

TEST (SceneRegistry, CollectionAndVariantKeys)
{
    SceneRegistry registry;

    ASSERT_TRUE (registry.add (descriptor ("plain"), recordingFactory()));
    EXPECT_EQ (registry.find ("plain")->descriptor.collection, "core");

    // The refused add must leave the key free, since the next line registers the same key with a
    // valid collection.
    EXPECT_FALSE (registry.add (descriptor ("spaced", "Deep Space"), recordingFactory()));
    EXPECT_TRUE (registry.add (descriptor ("spaced", "deep_space"), recordingFactory()));

    // An empty variantOf means no base scene, and a malformed one is refused. A well-formed key
    // that nobody has registered is accepted, so a variant may be added before its base.
    const struct
    {
        const char* key;
        const char* variantOf;
        bool accepted;
    } variants[] = {
        { "no_variant", "", true },
        { "bad_variant", "Laser Blobs", false },
        { "unknown_base", "never_registered", true },
    };

    for (const auto& v : variants)
    {
        SCOPED_TRACE (v.key);
        auto d = descriptor (v.key);
        d.variantOf = v.variantOf;
        EXPECT_EQ (registry.add (d, recordingFactory()), v.accepted);
        EXPECT_EQ (registry.find (v.key) != nullptr, v.accepted);
    }
}

TEST (SceneRegistry, RefusedAddChangesNothing)
{
    SceneRegistry registry;
    auto first = descriptor ("galaxy");
    first.name = "First";
    ASSERT_TRUE (registry.add (first, recordingFactory()));
    const auto snapshot = registry.snapshot();

    // Three different reasons for refusal follow: a key already taken, preset text without an
    // equals sign, and an upper-case letter in the key.
    auto second = descriptor ("galaxy");
    second.name = "Second";
    EXPECT_FALSE (registry.add (second, recordingFactory()));
    EXPECT_FALSE (registry.add (descriptor ("bad_presets", "", "arms"), recordingFactory()));
    EXPECT_FALSE (registry.add (descriptor ("Bad"), recordingFactory()));

    EXPECT_EQ (registry.allEntries().size(), 1u);
    EXPECT_EQ (registry.find ("galaxy")->descriptor.name, "First");
    // A refused add must not even replace the current snapshot with an equal copy.
    EXPECT_EQ (registry.snapshot(), snapshot);
}

TEST (SceneRegistry, PresetsAreAppliedToEveryInstanceBeforeItIsHandedOut)
{
    SceneRegistry registry;
    // Only the first text holds values; the second is empty and the third parses successfully to
    // nothing, and those two must behave alike.
    ASSERT_TRUE (registry.add (descriptor ("hyper", "fractals", "arms=5; twist=3.0; speed=1.6"), recordingFactory()));
    ASSERT_TRUE (registry.add (descriptor ("base", "fractals"), recordingFactory()));
    ASSERT_TRUE (registry.add (descriptor ("separators", "fractals", "; ;"), recordingFactory()));

    auto snapshot = registry.snapshot();

    // Calling one stored factory twice shows that every new scene gets the presets, once each, and
    // not just the first. The three values lie inside the recording scene's ranges, so clamping
    // leaves them as written.
    for (int i = 0; i < 2; ++i)
    {
        SCOPED_TRACE (i);
        auto scene = snapshot->find ("hyper")->factory();
        ASSERT_NE (scene, nullptr);
        EXPECT_EQ (asRecording (scene).applyCalls, 1);
        EXPECT_EQ (asRecording (scene).current[0], 5.0f);
        EXPECT_EQ (asRecording (scene).current[1], 3.0f);
        EXPECT_FLOAT_EQ (asRecording (scene).current[2], 1.6f);
    }

    // No values, no wrapper: the scene is handed out as its factory made it.
    for (const char* key : { "base", "separators" })
    {
        SCOPED_TRACE (key);
        auto scene = snapshot->find (key)->factory();
        EXPECT_EQ (asRecording (scene).applyCalls, 0);
    }

    // The snapshot keeps its own copy of the values: it works after the registry is gone.
    {
        SceneRegistry temporary;
        ASSERT_TRUE (temporary.add (descriptor ("short_lived", "", "speed=2"), recordingFactory()));
        snapshot = temporary.snapshot();
    }

    auto scene = snapshot->find ("short_lived")->factory();
    EXPECT_EQ (asRecording (scene).current[2], 2.0f);
}

TEST (SceneRegistry, EmptyFactoriesAndEmptyResults)
{
    SceneRegistry registry;

    // Presets must not turn a missing factory into a wrapper that looks callable: the stored
    // factory still has to test as empty.
    ASSERT_TRUE (registry.add (descriptor ("no_factory", "", "arms=2"), SceneFactory()));
    EXPECT_FALSE (static_cast<bool> (registry.find ("no_factory")->factory));

    // A factory that cannot make its scene gives an empty result through the wrapper too.
    ASSERT_TRUE (registry.add (descriptor ("fails", "", "arms=2"), [] { return std::unique_ptr<Scene>(); }));
    EXPECT_EQ (registry.find ("fails")->factory(), nullptr);
}

TEST (SceneRegistry, SnapshotIsSharedUntilSomethingChanges)
{
    SceneRegistry registry;
    ASSERT_TRUE (registry.add (descriptor ("one"), recordingFactory()));

    const auto first = registry.snapshot();
    // No add or remove came between the two calls, so the same snapshot is handed out again.
    EXPECT_EQ (registry.snapshot(), first);

    ASSERT_TRUE (registry.add (descriptor ("two"), recordingFactory()));
    const auto second = registry.snapshot();
    EXPECT_NE (second, first);
    // A snapshot already handed out is fixed: the later add appears in the second one and never in
    // the first.
    EXPECT_EQ (keysOf (*first), (std::vector<std::string> { "one" }));
    EXPECT_EQ (keysOf (*second), (std::vector<std::string> { "one", "two" }));
    EXPECT_EQ (first->find ("two"), nullptr);
    EXPECT_NE (second->find ("two"), nullptr);
}

TEST (SceneRegistry, RemovalKeepsTheOrder)
{
    SceneRegistry registry;

    for (const char* key : { "first", "middle", "last" })
        ASSERT_TRUE (registry.add (descriptor (key), recordingFactory()));

    const auto before = registry.snapshot();
    // Removing an absent key reports false and, like a refused add, keeps the current snapshot.
    EXPECT_FALSE (registry.remove ("absent"));
    EXPECT_EQ (registry.snapshot(), before);

    EXPECT_TRUE (registry.remove ("middle"));
    const auto after = registry.snapshot();
    EXPECT_NE (after, before);
    EXPECT_EQ (keysOf (*after), (std::vector<std::string> { "first", "last" }));
    EXPECT_EQ (keysOf (*before), (std::vector<std::string> { "first", "middle", "last" }));
    EXPECT_EQ (registry.find ("middle"), nullptr);
}

TEST (SceneRegistry, CollectionsAreListedAndRemovedTogether)
{
    SceneRegistry registry;
    // The pack_a scenes are mixed with others, so listing has to filter without reordering and
    // removal has to close three separate gaps: a1, core_scene, a2, b1, a3 becomes core_scene, b1.
    ASSERT_TRUE (registry.add (descriptor ("a1", "pack_a"), recordingFactory()));
    ASSERT_TRUE (registry.add (descriptor ("core_scene"), recordingFactory()));
    ASSERT_TRUE (registry.add (descriptor ("a2", "pack_a"), recordingFactory()));
    ASSERT_TRUE (registry.add (descriptor ("b1", "pack_b"), recordingFactory()));
    ASSERT_TRUE (registry.add (descriptor ("a3", "pack_a"), recordingFactory()));

    std::vector<std::string> listed;
    for (const auto& d : registry.entriesOfCollection ("pack_a"))
        listed.push_back (d.key);
    EXPECT_EQ (listed, (std::vector<std::string> { "a1", "a2", "a3" }));

    const auto before = registry.snapshot();
    // The result is the number of entries removed; with 0 the current snapshot stays in use.
    EXPECT_EQ (registry.removeCollection ("unknown"), 0u);
    EXPECT_EQ (registry.snapshot(), before);

    EXPECT_EQ (registry.removeCollection ("pack_a"), 3u);
    EXPECT_EQ (keysOf (*registry.snapshot()), (std::vector<std::string> { "core_scene", "b1" }));
    EXPECT_EQ (registry.removeCollection ("pack_a"), 0u);
}

TEST (SceneDescriptor, DefaultsAndValueSemantics)
{
    // These are the values a scene gets for every field its registration leaves out, so changing a
    // default changes each scene that relied on it.
    const SceneDescriptor d;

    EXPECT_EQ (d.key, "");
    EXPECT_EQ (d.name, "");
    EXPECT_EQ (d.kind, 0);
    EXPECT_EQ (d.cost, 1);
    EXPECT_EQ (d.palette, "black_gold");
    EXPECT_FALSE (d.disabled);
    EXPECT_EQ (d.origin, "own");
    EXPECT_EQ (d.tone, 255);
    EXPECT_EQ (d.collection, "core");
    EXPECT_EQ (d.collectionName, "");
    EXPECT_EQ (d.variantOf, "");
    EXPECT_EQ (d.presets, "");
    EXPECT_EQ (d.mood, 1);
    EXPECT_EQ (d.dome, 0);
    EXPECT_EQ (d.domeTilt, -999.0f);

    const auto& look = d.look;
    EXPECT_FALSE (look.hasLook);
    EXPECT_EQ (look.bloomStrength, 1.0f);
    EXPECT_EQ (look.bloomThreshold, 0.75f);
    EXPECT_FALSE (look.bloomSteady);
    for (float zero : { look.lensGhosts, look.lensHalo, look.lensStreaks, look.lensStar, look.lensDirt,
                        look.lensHalation, look.lensRays })
        EXPECT_EQ (zero, 0.0f);
    EXPECT_EQ (look.lensLightX, 0.5f);
    EXPECT_EQ (look.lensLightY, 0.5f);
    EXPECT_EQ (look.lensMusic, 0.5f);
    EXPECT_EQ (look.lensAberration, 1.0f);

    // look is part of the descriptor's own value, so editing it in a copy must not reach the
    // source.
    auto source = descriptor ("source", "pack");
    auto copy = source;
    copy.look.bloomStrength = 2.5f;
    copy.look.hasLook = true;
    EXPECT_EQ (source.look.bloomStrength, 1.0f);
    EXPECT_FALSE (source.look.hasLook);

    // From here only moved is read, because a moved-from string has no specified content.
    const auto moved = std::move (source);
    EXPECT_EQ (moved.key, "source");
    EXPECT_EQ (moved.collection, "pack");
}
