#pragma once

#include <juce_core/juce_core.h>

#include <mutex>
#include <vector>

namespace tavelin::core
{

/** The journal of trial runs of pack scenes: an entry that never reached "ok" marks a scene file whose first frames
    did not finish, so that the next load switches it off.

    Entries live in memory here; save() writes them out and is where the journal's file is kept. */
class SceneTrialLog
{
public:
    struct Entry
    {
        juce::String key; // the SHA-256 text of the scene file
        juce::String name; // the scene key
        bool ok = false;
    };

    virtual ~SceneTrialLog() = default;

    /** The entries; the caller holds mutex. */
    const std::vector<Entry>& read() const noexcept { return entries; }

    /** Records (name, ok) for the key: nothing when the entry of that key already says so, else the entry is
        updated or appended and the journal saved. Takes mutex itself. */
    void mark (const juce::String& name, const juce::String& key, bool ok);

    /** Removes every entry of the scene key that is not ok and saves the journal. Takes mutex itself. */
    void forgetFailures (const juce::String& name);

    std::mutex mutex;

protected:
    /** Called with mutex held after every change. */
    virtual void save() {}

    std::vector<Entry> entries;
};

} // namespace tavelin::core
