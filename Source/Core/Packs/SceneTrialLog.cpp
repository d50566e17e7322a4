#include "Source/Core/Packs/SceneTrialLog.h"

namespace tavelin::core
{

void SceneTrialLog::mark (const juce::String& name, const juce::String& key, bool ok)
{
    const std::lock_guard<std::mutex> guard (mutex);
    for (auto& entry : entries)
    {
        if (entry.key != key)
            continue;
        if (entry.name == name && entry.ok == ok)
            return;
        entry.name = name;
        entry.ok = ok;
        save();
        return;
    }
    entries.push_back ({ key, name, ok });
    save();
}

void SceneTrialLog::forgetFailures (const juce::String& name)
{
    const std::lock_guard<std::mutex> guard (mutex);
    entries.erase (std::remove_if (entries.begin(), entries.end(),
                                   [&] (const Entry& e) { return e.name == name && ! e.ok; }),
                   entries.end());
    save();
}

} // namespace tavelin::core
