#pragma once

#include "Source/Core/Loudness/LoudnessResult.h"

#include <juce_core/juce_core.h>

#include <map>
#include <mutex>
#include <optional>

namespace tavelin::core
{

/** The cache key of a path: the path, its size in bytes and its last-write time in ms since 1970, joined by
    "|" (both numbers 0 when the file cannot be examined). Reads the file system. */
juce::String loudnessCacheKey (const juce::String& path);

/** Measurements kept across runs in "Loudness.json"; a changed file has a new key and is measured again. */
class LoudnessCache
{
public:
    /** Takes the file and loads it; a missing or corrupt file gives an empty cache. */
    explicit LoudnessCache (juce::File file);

    /** Computes the key (outside the lock) and finds it. Any thread. */
    std::optional<LoudnessResult> lookup (const juce::String& path);

    /** Keeps a valid result under the key of the path; an invalid one is ignored. Any thread. */
    void store (const juce::String& path, const LoudnessResult& result);

    /** Writes the file on one line; a failed write leaves the previous file in place. */
    bool save();

    size_t size();

private:
    juce::File file;
    std::mutex lock;
    std::map<juce::String, LoudnessResult> entries;
};

} // namespace tavelin::core
