#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <map>
#include <vector>

namespace tavelin::core
{

/** One scene a pack's manifest names. */
struct PackScene
{
    juce::String key;
    juce::String file;
    juce::String preview; // an entry of the pack; empty when the scene has none
};

/** A pack's own description of itself ("manifest.json"). */
struct PackManifest
{
    juce::String id;
    juce::String name;
    juce::String version;
    juce::String product;
    juce::String engine;
    std::vector<PackScene> scenes;
    juce::String cover;
};

/** One installed pack that verified at the last listing. */
struct InstalledPack : PackManifest
{
    juce::String file; // the full path of the ".vekpack" file
};

/** One row of the packs card's list: a built-in collection or an installed pack. */
struct PackRow
{
    juce::String id;
    juce::String name;
    juce::String version;
    bool collection = false;
    int32_t scenes = 0;
};

/** The installed scene packs: verified ".vekpack" files in one folder. Holds no list of its own: every call reads
    the folder. Takes no locks; an install writes only a temporary file before its final rename. */
class PackStore
{
public:
    /** The code and detail of opening or installing a pack file: 0 verified or installed; 1 not a pack file; 2 too
        large; 3 no manifest; 4 a bad entry name or manifest (detail: what); 5 no usable key; 6 not signed; 7 an
        unreadable entry (its name) or a signature mismatch (empty); 8 an entry the signature does not cover; 9 a
        required entry missing; 10 the engine is beyond this program; 11 the id of a built-in collection; 12 this
        version or a newer one installed (detail: that version); 14 the folder could not be written. */
    struct InstallResult
    {
        int code = 1;
        juce::String detail;
        PackManifest manifest; // as far as it was read
    };

    PackStore (const juce::File& folder, const juce::String& keyText);

    /** The packs that verify, whose file is named by their id and whose id is no built-in collection, by id. */
    std::vector<InstalledPack> listInstalled() const;
    /** Verifies the source, copies it into the folder, verifies the copy and renames it over "<id>.vekpack". */
    InstallResult install (const juce::File& source) const;
    /** Deletes "<id>.vekpack"; false for an invalid id or when there is no such file. */
    bool remove (const juce::String& id) const;

    juce::File folder;
    juce::String keyText;

    /** Runs between the copy into the folder and its second check (tests change the copy here). */
    std::function<void (const juce::File& copy)> afterCopy;
};

/** Checks a pack file in ten steps; with `entries` given, it receives the verified bytes of every required entry.
    Inflates at most 512 MiB over all entries, whatever the entries declare. */
PackStore::InstallResult openPackFile (const juce::File& file, const juce::String& keyText,
                                       std::map<juce::String, juce::MemoryBlock>* entries = nullptr);

/** Reads a whole zip entry: refused when its declared size exceeds 0x6000000 or when the bytes read differ from
    it. */
bool readZipEntry (juce::ZipFile& zip, int index, juce::MemoryBlock& bytes);

/** Reads "manifest.json"'s text: 0, or 4 with the failed rule's detail. */
int readPackManifest (const juce::String& text, PackManifest& manifest, juce::String& detail);

/** "manifest.json", each scene's file and preview, then the cover: the entries the signature covers, in order. */
juce::StringArray requiredPackEntries (const PackManifest& manifest);

/** For each entry name "name=<sha256>\n": the text the "signature" entry signs after "vekpack\n". */
juce::String signedPackText (const juce::StringArray& names, const juce::StringArray& hashes);

/** -1, 0 or 1 comparing the dot-separated numbers part by part; a missing part is 0. */
int comparePackVersions (const juce::String& a, const juce::String& b);
/** Whether this program runs packs made for that engine requirement (up to 1.28 and 2.19). */
bool packEngineSupported (const juce::String& engine);

bool isValidPackId (const juce::String& id);
bool isValidSceneKey (const juce::String& key);
bool isSafeEntryPath (const juce::String& path);
/** Whether the id is the key of a collection of the built-in scene catalogue. */
bool isBuiltInCollection (const juce::String& id);

/** One row per built-in collection in catalogue order, then one per installed pack in the given order. */
std::vector<PackRow> makePackRows (const std::vector<InstalledPack>& installed);

/** The data folder's "Packs". */
juce::File packsFolder();
/** A copy of the signing key text. */
juce::String packSigningKey();

} // namespace tavelin::core
