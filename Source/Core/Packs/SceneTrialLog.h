#pragma once

#include <juce_core/juce_core.h>

#include <mutex>
#include <vector>

namespace tavelin::core
{

/** The journal of trial runs of pack scenes ("trials.txt" in the packs folder): a scene file is marked begun
    before its first frames and ok once it drew its trial frames; one still begun at the next load is switched off.

    Keeps nothing in memory: every operation reads the file and every change rewrites it through a temporary
    file, each under the log's own mutex. Any thread. */
class SceneTrialLog
{
public:
    struct Entry
    {
        juce::String sceneHash; // SHA-256 of the scene file, 64 lower-case hexadecimal digits
        juce::String sceneKey;
        bool ok = false;
    };

    explicit SceneTrialLog (const juce::File& file);

    /** Begun, unless the entry of this hash is ok. */
    void markBegun (const juce::String& sceneKey, const juce::String& sceneHash);
    void markOk (const juce::String& sceneKey, const juce::String& sceneHash);
    /** The hashes of the entries that are not ok, in file order. */
    juce::StringArray failedHashes() const;
    /** The keys of the entries that are not ok, each once, in order of first occurrence. */
    juce::StringArray failedKeys() const;
    /** Removes the entries of this key that are not ok. */
    void forgetFailures (const juce::String& sceneKey);

    std::vector<Entry> read() const;
    void write (const std::vector<Entry>& entries);

    const juce::File& file() const noexcept { return logFile; }

private:
    std::vector<Entry> readLocked() const;
    void writeLocked (const std::vector<Entry>& entries);
    void mark (const juce::String& sceneKey, const juce::String& sceneHash, bool ok);

    juce::File logFile;
    mutable std::mutex mutex;
};

/** The one log of a packs folder ("trials.txt" in it), shared by every caller in the process; never freed. */
SceneTrialLog& trialLogFor (const juce::File& packsFolder);

} // namespace tavelin::core
