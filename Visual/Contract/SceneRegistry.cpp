/*
 * Keeps scenes in a list and hands out shared copies of it. add validates a descriptor, parses its
 * preset text and, if that yields values, wraps the factory so that new scenes receive them.
 * snapshot copies the list when no cached copy exists; add and remove drop the cache, so the next
 * call copies afresh while holders of older snapshots keep theirs.
 */
#include "SceneRegistry.h"

#include "ParameterValues.h"

#include <algorithm>

namespace vek::visual::v1
{
namespace
{
const SceneRegistry::Entry* findIn (const std::vector<SceneRegistry::Entry>& entries, std::string_view key) noexcept
{
    for (const auto& entry : entries)
        if (entry.descriptor.key == key)
            return &entry;

    return nullptr;
}

// Applies the entry's preset values before anybody else sees the instance.
SceneFactory wrapWithPresets (SceneFactory inner, const ParameterValues& values)
{
    // values is captured by copy because the table in add is gone by the time the factory runs.
    return [inner = std::move (inner), values]() -> std::unique_ptr<Scene> {
        auto scene = inner();

        if (scene != nullptr)
            scene->applyParameters (values);

        return scene;
    };
}
} // namespace

bool SceneRegistry::add (SceneDescriptor descriptor, SceneFactory factory)
{
    if (! isSceneKey (descriptor.key))
        return false;

    if (descriptor.collection.empty())
        descriptor.collection = "core";

    if (! isSceneKey (descriptor.collection))
        return false;

    if (find (descriptor.key) != nullptr)
        return false;

    // Only the form is checked; the named scene need not be registered.
    if (! descriptor.variantOf.empty() && ! isSceneKey (descriptor.variantOf))
        return false;

    // ParameterValues is several kilobytes: keep it off the stack of whoever registers scenes.
    auto values = std::make_unique<ParameterValues>();

    if (! values->parse (descriptor.presets))
        return false;

    // An empty factory must stay empty: wrapped, it would look callable and throw
    // std::bad_function_call when run.
    if (values->count > 0 && factory)
        factory = wrapWithPresets (std::move (factory), *values);

    entries.push_back ({ std::move (descriptor), std::move (factory) });
    cached.reset();
    return true;
}

const SceneRegistry::Entry* SceneRegistry::find (std::string_view key) const noexcept
{
    return findIn (entries, key);
}

bool SceneRegistry::remove (std::string_view key)
{
    const auto it =
        std::find_if (entries.begin(), entries.end(), [key] (const Entry& e) { return e.descriptor.key == key; });

    if (it == entries.end())
        return false;

    entries.erase (it);
    cached.reset();
    return true;
}

unsigned SceneRegistry::removeCollection (std::string_view collection)
{
    unsigned removed = 0;

    // Walks copies of the descriptors, because remove erases from entries and would invalidate
    // iterators and keys taken from it.
    for (const auto& descriptor : entriesOfCollection (collection))
        if (remove (descriptor.key))
            ++removed;

    return removed;
}

std::vector<SceneDescriptor> SceneRegistry::entriesOfCollection (std::string_view collection) const
{
    std::vector<SceneDescriptor> result;

    for (const auto& entry : entries)
        if (entry.descriptor.collection == collection)
            result.push_back (entry.descriptor);

    return result;
}

std::shared_ptr<const RegistrySnapshot> SceneRegistry::snapshot()
{
    if (cached == nullptr)
    {
        auto fresh = std::make_shared<RegistrySnapshot>();
        // Filled while still writable, then stored as a pointer to const, so readers share a list
        // that no longer changes.
        fresh->entries = entries;
        cached = std::move (fresh);
    }

    return cached;
}

const SceneRegistry::Entry* RegistrySnapshot::find (std::string_view key) const noexcept
{
    return findIn (entries, key);
}

} // namespace vek::visual::v1
