#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace tavelin::core
{

/** The scenes a user can choose, in browse order: the built-in rows, then the scenes of the loaded packs.

    Published lists are immutable and never freed, and every text a row points to lives until the process ends,
    so a reader may keep a list, a row or a text pointer across any number of later publications. Readers never
    lock; publications (message thread) lock only against each other. */
class SceneCatalogue
{
public:
    struct Entry
    {
        const char* key; // [a-z0-9_], at most 32 characters
        const char* name; // shown to the user (translated by the caller)
        const char* collectionKey;
        const char* collectionName;
    };

    using List = std::vector<Entry>;

    /** One loaded pack scene for publishPackScenes. */
    struct PackSceneRow
    {
        juce::String key;
        juce::String name;
        juce::String collectionKey;
        juce::String collectionName;
    };

    /** The 93 built-in rows. */
    static const List& instance();

    /** The built-in list until the first publication, then the newest published list. Any thread. */
    static const List& current();

    /** The first row of the current list whose key equals the text byte by byte; null for "milkdrop" and every
        key not listed. */
    static const Entry* find (const char* key) noexcept;
    static const Entry* find (const juce::String& key) noexcept;

    /** True for "milkdrop" and every key find finds. */
    static bool isKnownScene (const juce::String& key) noexcept;

    /** The collection keys of the current list in order, a key equal to the one before it folded into it. */
    static juce::StringArray collections();

    /** Makes the built-in rows followed by the given rows (in order) the current list. Message thread. */
    static void publishPackScenes (const std::vector<PackSceneRow>& rows);

    /** Keeps a copy of the text for the life of the process and answers its characters (UTF-8). */
    static const char* internText (const juce::String& text);
};

/** The pseudo-scene key that selects the MilkDrop-compatible preset view; never a catalogue row. */
inline constexpr const char* MILKDROP_SCENE = "milkdrop";

} // namespace tavelin::core
