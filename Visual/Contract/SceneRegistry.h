#pragma once

#include "Scene.h"
#include "SceneDescriptor.h"
#include "SceneKey.h"

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace vek::visual::v1
{

/** Makes a new scene instance; may be empty, and may return an empty pointer when the scene cannot be made.
    Factories run on render threads, possibly several at once, and must not use the registry. */
using SceneFactory = std::function<std::unique_ptr<Scene>()>;

struct RegistrySnapshot;

/** The scenes an engine can show: one descriptor and one factory per key, in registration order.

    Keys are unique and obey isSceneKey, as do collection keys and non-empty variantOf keys. A descriptor's preset
    text is parsed once, in add, and applied to every instance its factory makes. Not thread-safe: the owner uses it
    from one thread and hands readers immutable snapshots.
*/
class SceneRegistry
{
public:
    struct Entry
    {
        SceneDescriptor descriptor;
        SceneFactory factory;
    };

    /** Registers the scene; false (and nothing changed) for a bad key, collection or variantOf, a duplicate key, or
        preset text that does not parse. An empty collection key becomes "core". */
    bool add (SceneDescriptor descriptor, SceneFactory factory);

    /** The live entry of the key, valid until the next change; nullptr when none. */
    const Entry* find (std::string_view key) const noexcept;

    /** Removes the entry of the key, keeping the order of the others; false when there is none. */
    bool remove (std::string_view key);

    /** Removes every entry of the collection and answers how many went. */
    unsigned removeCollection (std::string_view collection);

    /** Copies of the descriptors of the collection, in registration order. */
    std::vector<SceneDescriptor> entriesOfCollection (std::string_view collection) const;

    /** The current snapshot: the same object until the registry changes, then a new copy. */
    std::shared_ptr<const RegistrySnapshot> snapshot();

    const std::vector<Entry>& allEntries() const noexcept { return entries; }

private:
    std::vector<Entry> entries;
    std::shared_ptr<const RegistrySnapshot> cached;
};

/** An immutable copy of a registry's entries, shared between threads; valid for as long as it is held. */
struct RegistrySnapshot
{
    std::vector<SceneRegistry::Entry> entries;

    /** The entry of the key, valid while the snapshot is held; nullptr when none. */
    const SceneRegistry::Entry* find (std::string_view key) const noexcept;
};

} // namespace vek::visual::v1
