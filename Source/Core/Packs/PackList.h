#pragma once

#include "Source/Core/Packs/PackStore.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace tavelin::core
{

/** One pack of the maker's signed list. */
struct AvailablePack
{
    juce::String id;
    juce::String name;
    juce::String version;
    juce::String engine;
    juce::String file;
    juce::String sha256; // lower case
    int32_t scenes = 0;
    int64_t size = 0;
    juce::String aboutEn;
    juce::String aboutRu;
    juce::String aboutEs;

    /** The byte count equals size and the bytes' SHA-256 equals sha256. */
    bool matches (const juce::MemoryBlock& bytes) const;
    /** The pack folder's base address followed by file. */
    juce::URL downloadUrl() const;
    /** 0 not installed, 1 an older version installed, 2 this or a newer one installed, 4 beyond this program. */
    int installState (const std::vector<InstalledPack>& installed) const;
};

/** A parsed list; ok only when its signature verified and it is a list of format 1. */
struct PackList
{
    juce::String updated;
    std::vector<AvailablePack> packs;
    bool ok = false;
};

/** Verifies the list text as signed after "vekpacklist\n" and reads its packs; a bad entry is skipped. Status: 0
    accepted, 1 the signature did not verify, 2 not a list of format 1. */
PackList parsePackList (const juce::String& listText, const juce::String& signatureText, const juce::String& keyText,
                        int* status = nullptr);

/** The base address of the maker's pack folder, ending in "/packs/", and the site's host name: build settings. */
juce::String packsBaseAddress();
juce::String packsSiteHost();

} // namespace tavelin::core
