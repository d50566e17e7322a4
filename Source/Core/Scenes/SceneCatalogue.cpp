/*
 * Holds the list of selectable scenes and lets it be replaced while other threads read it. The
 * built-in table is filtered and sorted once into instance(); publishPackScenes copies that list,
 * appends the pack rows and swaps one atomic pointer. Lookups go through current(), which follows
 * that pointer or falls back to the built-in list. Replaced lists and their texts stay in the
 * store, which is what lets readers do without a lock.
 */
#include "Source/Core/Scenes/SceneCatalogue.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>

namespace tavelin::core
{
namespace
{
struct TableRow
{
    SceneCatalogue::Entry entry;
    int browse; // place in the browse order, -1 for none
};

// Only the four texts and the browse place are kept here; the other columns of the shared scene
// table are dropped.
#define TAVELIN_BUILT_IN_SCENE(key, name, collection, collectionName, sceneClass, variantOf, presets, kind, cost, \
                               mood, palette, paletteRule, browse, origin)                                        \
    { { key, name, collection, collectionName }, browse },
constexpr TableRow tableRows[] = {
#include "Source/Common/BuiltInScenes.inc"
};
#undef TAVELIN_BUILT_IN_SCENE

// The browse order, which is also the order of the next and previous scene keys.
SceneCatalogue::List browseList()
{
    std::vector<const TableRow*> listed;
    for (const auto& row : tableRows)
        if (row.browse >= 0)
            listed.push_back (&row);
    // std::sort does not keep the order of equal elements, so the browse places must be distinct
    // for a fixed order.
    std::sort (listed.begin(), listed.end(), [] (const TableRow* a, const TableRow* b) { return a->browse < b->browse; });

    SceneCatalogue::List list;
    for (const auto* row : listed)
        list.push_back (row->entry);
    return list;
}

struct Store
{
    std::mutex lock; // held only while a list is published
    std::atomic<const SceneCatalogue::List*> current { nullptr };
    // Published lists and interned texts only grow: readers may hold pointers into them for ever.
    std::deque<std::unique_ptr<const SceneCatalogue::List>> lists;
    std::deque<std::unique_ptr<char[]>> texts;
    std::mutex textLock;
};

Store& store()
{
    // never destroyed, so rows stay readable from threads that outlive static destruction
    static Store* s = new Store();
    return *s;
}
} // namespace

const SceneCatalogue::List& SceneCatalogue::instance()
{
    static const List* list = new List (browseList());
    return *list;
}

const SceneCatalogue::List& SceneCatalogue::current()
{
    // Acquire pairs with the exchange in publishPackScenes: a reader that sees the new pointer
    // also sees the finished list behind it.
    if (const auto* list = store().current.load (std::memory_order_acquire))
        return *list;
    return instance();
}

const SceneCatalogue::Entry* SceneCatalogue::find (const char* key) noexcept
{
    if (key == nullptr)
        return nullptr;
    // The first match wins, and built-in rows come first, so a pack scene with the same key cannot
    // hide a built-in one.
    for (const auto& entry : current())
        if (std::strcmp (entry.key, key) == 0)
            return &entry;
    return nullptr;
}

const SceneCatalogue::Entry* SceneCatalogue::find (const juce::String& key) noexcept
{
    return find (key.toRawUTF8());
}

bool SceneCatalogue::isKnownScene (const juce::String& key) noexcept
{
    return key == MILKDROP_SCENE || find (key) != nullptr;
}

juce::StringArray SceneCatalogue::collections()
{
    juce::StringArray keys;
    const char* previous = nullptr;
    for (const auto& entry : current())
    {
        // Only neighbours are folded: rows of collections a, a, b, a give a, b, a.
        if (previous == nullptr || std::strcmp (previous, entry.collectionKey) != 0)
            keys.add (juce::String::fromUTF8 (entry.collectionKey));
        previous = entry.collectionKey;
    }
    return keys;
}

void SceneCatalogue::publishPackScenes (const std::vector<PackSceneRow>& rows)
{
    auto& s = store();
    // internText takes textLock while this lock is held, so code holding textLock must never take
    // this one.
    const std::lock_guard<std::mutex> guard (s.lock);

    // always from the built-in rows: pack rows of an earlier publication go
    auto list = std::make_unique<List> (instance());
    list->reserve (list->size() + rows.size());
    for (const auto& row : rows)
        list->push_back ({ internText (row.key), internText (row.name), internText (row.collectionKey),
                           internText (row.collectionName) });

    // Moving the unique_ptr leaves the list at the same address, so this pointer stays good. The
    // store owns the list before readers can see it.
    const List* published = list.get();
    s.lists.push_back (std::move (list));
    s.current.exchange (published, std::memory_order_seq_cst);
}

// Equal texts are not shared: each call makes a new copy, so keys must be compared by content, not
// by pointer.
const char* SceneCatalogue::internText (const juce::String& text)
{
    auto& s = store();
    const auto* utf8 = text.toRawUTF8();
    const auto length = std::strlen (utf8);
    auto copy = std::make_unique<char[]> (length + 1);
    std::memcpy (copy.get(), utf8, length + 1);

    const std::lock_guard<std::mutex> guard (s.textLock);
    s.texts.push_back (std::move (copy));
    return s.texts.back().get();
}

} // namespace tavelin::core
