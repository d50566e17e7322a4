/*
 * Builds the allow-lists and limits that a host sets, and answers whether a key is allowed. The
 * presets start from the member defaults or from a copy and change only the fields that differ.
 * Scenes are stored sorted so that the lookup can bisect, while collections keep the caller's
 * order and are scanned from the front. The lookups rely on the counts and the order that the two
 * setters leave behind, and an all-flag wins over its list.
 */
#include "CapabilityProfile.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace vek::visual::v1
{
namespace
{
// setScenes reads no further than this many valid keys, so a huge list costs a bounded sort.
constexpr size_t maxAcceptedScenes = 256;

// Cuts a longer key to the slot size less one; clearing the slot first supplies the closing NUL
// and leaves no tail of an older, longer key.
void storeKey (char (&slot)[CapabilityProfile::keyBytes], std::string_view key) noexcept
{
    std::memset (slot, 0, sizeof (slot));
    std::memcpy (slot, key.data(), std::min (key.size(), sizeof (slot) - 1));
}
} // namespace

std::string_view CapabilityProfile::keyIn (const char (&slot)[keyBytes]) noexcept
{
    // The length is bounded, so a slot completely filled without a NUL is still not read past its
    // end.
    return std::string_view (slot, strnlen (slot, maxSceneKeyLength));
}

CapabilityProfile CapabilityProfile::full() noexcept
{
    CapabilityProfile p;
    p.allScenes = true;
    p.allCollections = true;
    p.maxWidth = 3840;
    p.maxHeight = 2160;
    p.maxFps = 144;
    p.maxQuality = 2;
    p.floatTargets = true;
    p.transitionStyles = 1023; // all ten styles
    p.exportWidth = 3840;
    p.exportHeight = 2160;
    p.countBudget = 600;
    p.allowHostPicture = true;
    p.allowLookAhead = true;
    p.allowStems = true;
    p.allowCaptionGlow = true;
    return p;
}

CapabilityProfile CapabilityProfile::engineDefault() noexcept
{
    // The core set without "progress_wave", a special-purpose scene (kind 3) that hosts choose explicitly.
    static constexpr std::string_view coreScenes[] = {
        "galaxy",   "waves", "particles", "rings",         "caustics",    "nebula",    "grid",       "sparks",
        "cymatics", "ferro", "attractor", "aurora_ribbon", "wave_bundle", "wire_mesh", "moon_pulse", "ocean",
    };
    static constexpr std::string_view coreCollection[] = { "core" };

    CapabilityProfile p;
    p.setScenes (coreScenes, static_cast<int> (std::size (coreScenes)));
    p.setCollections (coreCollection, 1);
    p.floatTargets = true;
    return p;
}

CapabilityProfile CapabilityProfile::forExport (const CapabilityProfile& profile, int frameRate) noexcept
{
    // Allowances not overridden below, such as the scene lists and countBudget, carry over from
    // the player's profile.
    CapabilityProfile p = profile;
    p.maxWidth = profile.exportWidth;
    p.maxHeight = profile.exportHeight;
    p.maxFps = frameRate;
    p.hostKind = exportHost;
    return p;
}

bool CapabilityProfile::allowsScene (std::string_view key) const noexcept
{
    if (allScenes)
        return true;

    int lo = 0;
    // sceneCount is a public field, so it is clamped to keep the search inside the array. A full
    // list of 64 takes at most 7 probes.
    int hi = std::clamp (sceneCount, 0, maxScenes);

    // The slots are kept in string_view order by setScenes, so a plain bisection finds exact matches.
    while (lo < hi)
    {
        const int mid = lo + (hi - lo) / 2;
        const int order = keyIn (scenes[mid]).compare (key);

        if (order == 0)
            return true;

        if (order < 0)
            lo = mid + 1;
        else
            hi = mid;
    }

    return false;
}

bool CapabilityProfile::allowsCollection (std::string_view key) const noexcept
{
    if (allCollections)
        return true;

    const int n = std::clamp (collectionCount, 0, maxCollections);

    for (int i = 0; i < n; ++i)
        if (keyIn (collections[i]) == key)
            return true;

    return false;
}

void CapabilityProfile::setScenes (const std::string_view* keys, int count)
{
    std::vector<std::string_view> accepted;

    // A null list counts as empty. Repeated keys also use up the 256 places, because duplicates
    // are removed only after this loop.
    for (int i = 0; keys != nullptr && i < count && accepted.size() < maxAcceptedScenes; ++i)
        if (isSceneKey (keys[i]))
            accepted.push_back (keys[i]);

    // Sorting comes first because unique drops only neighbouring duplicates; the same order is
    // what allowsScene bisects.
    std::sort (accepted.begin(), accepted.end());
    accepted.erase (std::unique (accepted.begin(), accepted.end()), accepted.end());

    const auto kept = std::min (accepted.size(), static_cast<size_t> (maxScenes));

    for (size_t i = 0; i < static_cast<size_t> (maxScenes); ++i)
    {
        if (i < kept)
            storeKey (scenes[i], accepted[i]);
        else
            std::memset (scenes[i], 0, sizeof (scenes[i]));
    }

    sceneCount = static_cast<std::int32_t> (kept);
}

void CapabilityProfile::setCollections (const std::string_view* keys, int count) noexcept
{
    // The flag must be cleared before the loop: allowsCollection serves as the duplicate test
    // there, and with the flag set it would report each key as present and nothing would be
    // stored.
    allCollections = false;
    collectionCount = 0;
    std::memset (collections, 0, sizeof (collections));

    for (int i = 0; keys != nullptr && i < count && collectionCount < maxCollections; ++i)
    {
        const auto key = keys[i];

        if (! isSceneKey (key) || allowsCollection (key))
            continue;

        // The key is stored before the count grows, so the duplicate test for the next key already
        // sees it.
        storeKey (collections[collectionCount], key);
        ++collectionCount;
    }
}

} // namespace vek::visual::v1
