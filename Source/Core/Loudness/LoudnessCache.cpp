/*
 * Keeps loudness measurements in a map and mirrors it in a JSON file. The constructor fills the
 * map from the file, lookup and store work on memory under a mutex, and nothing reaches the disk
 * until save is called. Keys include the size and write time of the audio file, so a result is
 * found only while the file is unchanged.
 */
#include "Source/Core/Loudness/LoudnessCache.h"

#include "Source/Core/Files/DataFile.h"
#include "Source/Core/Files/JsonDocument.h"

#include <sys/stat.h>

namespace tavelin::core
{

namespace
{
// far above any real cache; keeps a damaged file from being read into memory whole
constexpr int64_t maxCacheBytes = 256 * 1024 * 1024;
} // namespace

juce::String loudnessCacheKey (const juce::String& path)
{
    uint64_t size = 0, millis = 0;
    struct stat info
    {};

    if (path.isNotEmpty() && ::stat (path.toRawUTF8(), &info) == 0)
    {
        size = (uint64_t) info.st_size;
        // Whole milliseconds, with the rest cut off: 5 s and 250900000 ns give 5250.
        millis = (uint64_t) info.st_mtim.tv_sec * 1000u + (uint64_t) info.st_mtim.tv_nsec / 1000000u;
    }

    return path + "|" + juce::String (size) + "|" + juce::String (millis);
}

// Needs no lock, as no other thread can hold the object yet. Each early return leaves the map
// empty but the file remembered, so a later save still has its target.
LoudnessCache::LoudnessCache (juce::File f) : file (std::move (f))
{
    if (file.getFullPathName().isEmpty() || file.isDirectory())
        return;

    juce::String text;
    juce::var json;
    if (! readDataFileText (file, maxCacheBytes, text) || ! parseJsonDocument (text, json))
        return;

    auto* list = json.getProperty ("entries", {}).getDynamicObject();
    if (! json.isObject() || list == nullptr)
        return;

    for (const auto& member : list->getProperties())
    {
        const auto& value = member.value;
        // Loudness and peak are required; an entry lacking either is skipped alone, and the others
        // still load. Range and length fall back to 0.
        if (! value.isObject() || ! value.hasProperty ("i") || ! value.hasProperty ("p"))
            continue;

        LoudnessResult result;
        result.integratedLufs = (double) value["i"];
        result.truePeakDbtp = (double) value["p"];
        result.rangeLu = (double) value.getProperty ("l", 0.0);
        result.seconds = (double) value.getProperty ("s", 0.0);
        // Not stored in the file: store refuses invalid results, so what was saved counts as
        // valid.
        result.valid = true;
        entries[member.name.toString()] = result;
    }
}

std::optional<LoudnessResult> LoudnessCache::lookup (const juce::String& path)
{
    // The key needs a file system call, which may be slow; made before locking, it does not hold
    // up other threads.
    const auto key = loudnessCacheKey (path);
    const std::lock_guard<std::mutex> guard (lock);

    if (auto found = entries.find (key); found != entries.end())
        return found->second;

    return std::nullopt;
}

void LoudnessCache::store (const juce::String& path, const LoudnessResult& result)
{
    if (! result.valid)
        return;

    const auto key = loudnessCacheKey (path);
    const std::lock_guard<std::mutex> guard (lock);
    entries[key] = result;
}

size_t LoudnessCache::size()
{
    const std::lock_guard<std::mutex> guard (lock);
    return entries.size();
}

bool LoudnessCache::save()
{
    // The var takes shared ownership of the object at once, so no explicit delete is needed.
    auto* list = new juce::DynamicObject();
    juce::var listVar (list);
    {
        // The lock covers only the copy into the JSON tree; the write below runs without it, so
        // other threads need not wait for the disk.
        const std::lock_guard<std::mutex> guard (lock);
        for (const auto& [key, result] : entries)
        {
            auto* entry = new juce::DynamicObject();
            entry->setProperty ("i", result.integratedLufs);
            entry->setProperty ("p", result.truePeakDbtp);
            entry->setProperty ("l", result.rangeLu);
            entry->setProperty ("s", result.seconds);
            list->setProperty (key, juce::var (entry));
        }
    }

    auto* root = new juce::DynamicObject();
    juce::var rootVar (root);
    root->setProperty ("version", 1);
    root->setProperty ("entries", listVar);

    return writeJsonDataFile (file, rootVar, true);
}

} // namespace tavelin::core
