/*
 * Keeps a text journal with one line per scene file, holding its hash, state and key, and answers
 * which scenes have not passed. The public operations that touch the file lock the mutex once and
 * then work through readLocked, writeLocked and mark, which expect it to be held. A change reads
 * the whole file, edits the entries and writes them all back under that one lock. The mutex
 * belongs to the object, so trialLogFor hands out one object per folder path.
 */
#include "Source/Core/Packs/SceneTrialLog.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <sys/stat.h>

namespace tavelin::core
{

SceneTrialLog::SceneTrialLog (const juce::File& file) : logFile (file) {}

std::vector<SceneTrialLog::Entry> SceneTrialLog::readLocked() const
{
    std::vector<Entry> entries;
    if (! logFile.existsAsFile())
        return entries;
    juce::StringArray lines;
    lines.addLines (logFile.loadFileAsString());
    for (const auto& line : lines)
    {
        juce::StringArray parts;
        // at every single space, so that two spaces leave an empty part and the line is skipped
        int start = 0;
        // Running one place past the last character closes the final part there. "H ok k" has
        // spaces at 1 and 4 and ends at 6, which gives "H", "ok" and "k".
        for (int i = 0; i <= line.length(); ++i)
            if (i == line.length() || line[i] == ' ')
            {
                parts.add (line.substring (start, i));
                start = i + 1;
            }
        // Other lines are passed over, and since a change writes back only what was read, they
        // disappear from the file at the next write.
        if (parts.size() == 3 && parts[0].length() == 64 && (parts[1] == "begun" || parts[1] == "ok"))
            entries.push_back ({ parts[0], parts[2], parts[1] == "ok" });
    }
    return entries;
}

void SceneTrialLog::writeLocked (const std::vector<Entry>& entries)
{
    juce::String text;
    for (const auto& entry : entries)
        text << entry.sceneHash << (entry.ok ? " ok " : " begun ") << entry.sceneKey << "\n";
    text = text.replace ("\r\n", "\n").replace ("\n", "\r\n");

    const auto folder = logFile.getParentDirectory();
    if (! folder.isDirectory() && ! folder.createDirectory())
        return;
    // A sibling lies in the same folder, so the rename below can replace the log in one step and a
    // reader finds the old content or the new, not half of it.
    const auto temporary = logFile.getSiblingFile (logFile.getFileName() + ".tmp");
    if (! temporary.replaceWithText (text, false, false, nullptr))
    {
        temporary.deleteFile();
        return;
    }
    ::chmod (temporary.getFullPathName().toRawUTF8(), 0600); // a data file of the user's alone
    if (std::rename (temporary.getFullPathName().toRawUTF8(), logFile.getFullPathName().toRawUTF8()) != 0)
        temporary.deleteFile();
}

std::vector<SceneTrialLog::Entry> SceneTrialLog::read() const
{
    const std::lock_guard<std::mutex> guard (mutex);
    return readLocked();
}

void SceneTrialLog::write (const std::vector<Entry>& entries)
{
    const std::lock_guard<std::mutex> guard (mutex);
    writeLocked (entries);
}

// Needs the mutex held: std::mutex is not recursive, so it must not be locked again here. The
// first entry with this hash is updated in place, key included; a new hash goes to the end.
// Nothing is written when the entry already says the same.
void SceneTrialLog::mark (const juce::String& sceneKey, const juce::String& sceneHash, bool ok)
{
    auto entries = readLocked();
    for (auto& entry : entries)
    {
        if (entry.sceneHash != sceneHash)
            continue;
        if (entry.ok == ok && entry.sceneKey == sceneKey)
            return;
        entry.sceneKey = sceneKey;
        entry.ok = ok;
        writeLocked (entries);
        return;
    }
    entries.push_back ({ sceneHash, sceneKey, ok });
    writeLocked (entries);
}

void SceneTrialLog::markBegun (const juce::String& sceneKey, const juce::String& sceneHash)
{
    const std::lock_guard<std::mutex> guard (mutex);
    for (const auto& entry : readLocked())
        if (entry.sceneHash == sceneHash && entry.ok)
            return; // a file that passed once is never tried again
    mark (sceneKey, sceneHash, false);
}

void SceneTrialLog::markOk (const juce::String& sceneKey, const juce::String& sceneHash)
{
    const std::lock_guard<std::mutex> guard (mutex);
    mark (sceneKey, sceneHash, true);
}

juce::StringArray SceneTrialLog::failedHashes() const
{
    const std::lock_guard<std::mutex> guard (mutex);
    juce::StringArray hashes;
    for (const auto& entry : readLocked())
        if (! entry.ok)
            hashes.add (entry.sceneHash);
    return hashes;
}

juce::StringArray SceneTrialLog::failedKeys() const
{
    const std::lock_guard<std::mutex> guard (mutex);
    juce::StringArray keys;
    for (const auto& entry : readLocked())
        if (! entry.ok && ! keys.contains (entry.sceneKey))
            keys.add (entry.sceneKey);
    return keys;
}

// Entries that passed stay, so markBegun keeps skipping them.
void SceneTrialLog::forgetFailures (const juce::String& sceneKey)
{
    const std::lock_guard<std::mutex> guard (mutex);
    auto entries = readLocked();
    entries.erase (std::remove_if (entries.begin(), entries.end(),
                                   [&] (const Entry& e) { return e.sceneKey == sceneKey && ! e.ok; }),
                   entries.end());
    writeLocked (entries);
}

SceneTrialLog& trialLogFor (const juce::File& packsFolder)
{
    static std::mutex registryLock;
    static auto* logs = new std::map<juce::String, SceneTrialLog*>(); // never freed: render threads may still mark
    const std::lock_guard<std::mutex> guard (registryLock);
    // Indexing adds a null pointer for a path not seen before, which the test below fills while
    // the registry is still locked.
    auto& log = (*logs)[packsFolder.getFullPathName()];
    if (log == nullptr)
        log = new SceneTrialLog (packsFolder.getChildFile ("trials.txt"));
    return *log;
}

} // namespace tavelin::core
