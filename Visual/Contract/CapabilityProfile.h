#pragma once

#include "SceneKey.h"

#include <cstdint>
#include <string_view>

namespace vek::visual::v1
{

/** What a host allows an engine object: which scenes and collections may run, which scene stands in for one that may
    not, and how large, fast and fancy it may render.

    A plain value: hosts build it on the message thread and post an immutable shared copy; render threads only read
    it. Every stored key obeys isSceneKey.
*/
struct CapabilityProfile
{
    static constexpr int maxScenes = 64;
    static constexpr int maxCollections = 16;
    static constexpr int keyBytes = maxSceneKeyLength + 1; // key plus its NUL

    /** Host kind that forExport sets; 0 is an ordinary player host. */
    static constexpr std::uint8_t exportHost = 3;

    // Scene sets.
    char scenes[maxScenes][keyBytes] = {}; // sorted ascending, no duplicates
    std::int32_t sceneCount = 0;
    bool allScenes = false; // scenes is then ignored
    char defaultScene[keyBytes] = "particles"; // shown in place of a scene that is not allowed
    char collections[maxCollections][keyBytes] = {}; // in the order given, no duplicates
    std::int32_t collectionCount = 0;
    bool allCollections = true; // collections is then ignored

    // Limits.
    std::int32_t maxWidth = 1920;
    std::int32_t maxHeight = 1080;
    std::int32_t maxFps = 60;
    std::uint8_t maxQuality = 1; // highest quality mode, 0 to 2
    bool floatTargets = false; // float scene targets when the device has them
    std::int32_t transitionStyles = 3; // bit s allows transition style s
    std::int32_t exportWidth = 1920;
    std::int32_t exportHeight = 1080;

    // Further allowances read by the engine object and the video export.
    std::int32_t countBudget = 300; // scaled by the render scale, at least 24
    std::uint8_t hostKind = 0;
    bool allowHostPicture = false; // the export may hand its host picture to the engine
    bool allowLookAhead = true; // the export may run its second, look-ahead analysis
    bool allowStems = false; // the engine takes the newest stem record each update
    bool allowCaptionGlow = false; // the caption card may glow with the onsets

    /** The full profile of the player's hosts: every scene and collection, 3840 x 2160, 144 fps, all styles. */
    static CapabilityProfile full() noexcept;

    /** What an engine object uses until its host posts a profile: the core set without "progress_wave". */
    static CapabilityProfile engineDefault() noexcept;

    /** A copy sized for an offline render: the export size as the size limit and the given frame rate. */
    static CapabilityProfile forExport (const CapabilityProfile& profile, int frameRate) noexcept;

    /** True when every scene is allowed or the key is in the sorted list (exact match). */
    bool allowsScene (std::string_view key) const noexcept;

    /** True when every collection is allowed or the key is in the list. */
    bool allowsCollection (std::string_view key) const noexcept;

    /** Replaces the scene list: valid keys only, sorted, without duplicates, the lowest 64 kept; allScenes stays. */
    void setScenes (const std::string_view* keys, int count);

    /** Replaces the collection list with the first 16 distinct valid keys in the order given and clears
        allCollections. */
    void setCollections (const std::string_view* keys, int count) noexcept;

    /** The key stored in a scene or collection slot. */
    static std::string_view keyIn (const char (&slot)[keyBytes]) noexcept;
};

} // namespace vek::visual::v1
