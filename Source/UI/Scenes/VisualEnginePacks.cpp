/*
 * Replaces the pack scenes of the shared registry in one pass. The collections of the previous
 * call are removed, each pack file is opened again and its verified bytes go to the loader, and
 * the outcome is collected per pack. Holders of the previous snapshot keep reading it meanwhile.
 * The catalogue gets its rows first, then the new snapshot is swapped in under the lock.
 */
#include "Source/Core/Scenes/SceneCatalogue.h"
#include "Source/UI/Scenes/VisualEngine.h"
#include "Visual/Scenes/Files/PackLoader.h"

namespace tavelin
{
namespace
{
// Copies by explicit size, so zero bytes inside a picture do not cut the string short.
std::string bytesOf (const juce::MemoryBlock& block)
{
    return { static_cast<const char*> (block.getData()), block.getSize() };
}

// The result points into the manifest and is valid only as long as that lives. The first match
// wins; null means the manifest does not list the file.
const core::PackScene* manifestEntryOf (const core::PackManifest& manifest, const juce::String& file)
{
    for (const auto& entry : manifest.scenes)
        if (entry.file == file)
            return &entry;
    return nullptr;
}
} // namespace

std::vector<VisualEngine::PackLoad> VisualEngine::setPacks (const std::vector<core::InstalledPack>& packs,
                                                            const juce::String& keyText, core::SceneTrialLog* log,
                                                            bool lighter, const PackOpener& opener)
{
    namespace v1 = vek::visual::v1;
    auto& shared = sharedSceneRegistry();

    // Old collections go before the load, so a pack missing from the new list disappears and a
    // pack loaded again does not meet its own earlier scenes.
    for (const auto& key : shared.loadedPacks)
        shared.registry.removeCollection (key);
    shared.loadedPacks.clear();
    shared.packPictures.clear();

    v1::PackLoadOptions options;
    options.trialFrames = 120;
    options.requestedDetail = lighter ? 0 : -1;
    options.trialBudget = 66.8;
    if (log != nullptr)
    {
        // The list is read once, before loading; a trial left unfinished during this call counts
        // from the next setPacks on.
        for (const auto& hash : log->failedHashes())
            options.blockedHashes.push_back (hash.toStdString());
        // A trial is journalled as begun first and as ok when it finishes, so one that never comes
        // back leaves only the begun mark.
        options.trialCallback = [log] (const std::string& key, const std::string& hash, bool finished) {
            const auto sceneKey = juce::String::fromUTF8 (key.c_str());
            const auto sceneHash = juce::String::fromUTF8 (hash.c_str());
            if (finished)
                log->markOk (sceneKey, sceneHash);
            else
                log->markBegun (sceneKey, sceneHash);
        };
    }

    std::vector<PackLoad> result;
    std::vector<core::SceneCatalogue::PackSceneRow> rows;

    for (const auto& pack : packs)
    {
        PackLoad load;
        load.packKey = pack.id;
        load.packName = pack.name;

        // opened again: the file may have changed since it was listed, and only bytes that verified are used
        std::map<juce::String, juce::MemoryBlock> entries;
        const auto opened = opener ? opener (juce::File (pack.file), keyText, &entries) : core::PackStore::InstallResult {};
        // The id is compared as well, because a valid pack with another id may now lie at the same
        // path. The refused pack still gets its record, which keeps the result in step with the
        // given packs.
        if (opened.code != 0 || opened.manifest.id != pack.id)
        {
            load.messages.add (juce::File (pack.file).getFileName()
                               + juce::translate (": the pack file changed on the disk and is not used"));
            result.push_back (std::move (load));
            continue;
        }

        std::vector<std::pair<std::string, std::string>> files;
        for (const auto& entry : opened.manifest.scenes)
        {
            const auto found = entries.find (entry.file);
            // A scene the manifest lists but the entries lack goes on with empty bytes, so the
            // loader still gets its name.
            files.emplace_back (entry.file.toStdString(),
                                found != entries.end() ? bytesOf (found->second) : std::string());
        }
        // the pictures that scenes take as inputs
        for (const auto& [name, bytes] : entries)
            if (name.endsWithIgnoreCase (".png"))
                files.emplace_back (name.toStdString(), bytesOf (bytes));

        const v1::PackInfo info { opened.manifest.id.toStdString(), opened.manifest.name.toStdString() };
        const auto loaded = v1::loadPackScenes (shared.registry, info, files, options);
        // Noted even when no scene loaded, so the next call removes whatever the loader registered
        // under this key.
        shared.loadedPacks.push_back (info.key);

        for (const auto& one : loaded)
        {
            const auto file = juce::String::fromUTF8 (one.file.c_str());
            if (one.key.empty() || one.code != 0)
            {
                load.messages.add (file + ": " + juce::String::fromUTF8 (one.message.c_str()));
                continue;
            }
            ++load.scenesLoaded;
            const auto key = juce::String::fromUTF8 (one.key.c_str());
            if (one.disabled)
            {
                // A switched-off scene stays registered but gets neither a preview nor a catalogue
                // row.
                load.switchedOff.add (key);
                continue;
            }
            if (const auto* entry = manifestEntryOf (opened.manifest, file); entry != nullptr && entry->preview.isNotEmpty())
            {
                const auto preview = entries.find (entry->preview);
                if (preview != entries.end())
                {
                    auto picture = juce::ImageFileFormat::loadFrom (preview->second.getData(), preview->second.getSize());
                    // A preview that does not decode is left out; the scene itself still counts as
                    // loaded.
                    if (picture.isValid())
                        shared.packPictures[key] = picture;
                }
            }
            const auto* registered = shared.registry.find (one.key);
            const auto name = registered != nullptr && ! registered->descriptor.name.empty() ? juce::String::fromUTF8 (registered->descriptor.name.c_str()) : key;
            rows.push_back ({ key, name, juce::String::fromUTF8 (info.key.c_str()),
                              juce::String::fromUTF8 (info.name.c_str()) });
        }
        result.push_back (std::move (load));
    }

    core::SceneCatalogue::publishPackScenes (rows);
    {
        // The snapshot is built before the lock is taken, so readers on other threads are not held
        // up while it is made.
        auto snapshot = shared.registry.snapshot();
        const std::lock_guard<std::mutex> guard (shared.lock);
        shared.current = std::move (snapshot);
    }
    return result;
}

} // namespace tavelin
