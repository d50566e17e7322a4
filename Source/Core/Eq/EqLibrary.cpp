/*
 * Holds presets, track settings and album settings in three vectors that are searched front to
 * back. load fills them from the JSON file, the editing methods change them in memory, and save
 * turns them back into text and writes it. Preset names match trimmed and without regard to case,
 * while assignment keys must match exactly, so a key has to be formed the same way, through
 * trackKey or albumKey, for remember, lookup and forget. The size limits apply both when reading
 * the file and when adding entries.
 */
#include "EqLibrary.h"

#include "Source/Core/Settings/AppSettings.h"
#include "Source/Core/Files/DataFile.h"
#include "Source/Core/Files/JsonDocument.h"
#include "Source/Core/Files/LongPath.h"

#include <algorithm>

namespace tavelin::core
{

namespace
{
juce::String cleanName (const juce::String& name)
{
    // Trimming comes before cutting, so leading blanks do not use up the permitted length.
    return name.trim().substring (0, EqPreset::maxNameLength);
}

bool sameName (const juce::String& a, const juce::String& b)
{
    return a.trim().equalsIgnoreCase (b.trim());
}

// Appends to the list, so the caller clears it first. An entry without a key or without an object
// under "eq" is passed over and the rest still load; once the list is full, later entries are
// dropped. Repeated keys are not merged here: lookup and remember both use the first, and forget
// removes them all.
void readAssignments (const juce::var& v, std::vector<EqAssignment>& list)
{
    const auto* array = v.getArray();
    if (array == nullptr)
        return;
    for (const auto& element : *array)
    {
        const auto* o = element.getDynamicObject();
        if (o == nullptr || element.isArray())
            continue;
        const auto key = jsonAnyText (o->getProperty ("key"));
        const auto& eq = o->getProperty ("eq");
        if (key.isEmpty() || eq.getDynamicObject() == nullptr || eq.isArray()
            || (int) list.size() >= EqLibrary::maxAssignments)
            continue;
        list.push_back ({ key, EqPreset::fromVar (eq) });
    }
}

juce::var assignmentsVar (const std::vector<EqAssignment>& list)
{
    juce::Array<juce::var> out;
    for (const auto& a : list)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("key", a.key);
        o->setProperty ("eq", a.preset.toVar());
        out.add (juce::var (o));
    }
    return out;
}
} // namespace

EqLibrary::EqLibrary (juce::File fileToUse) : file (std::move (fileToUse)) {}

void EqLibrary::load()
{
    // Clearing comes before reading, so a failed read leaves empty lists rather than the previous
    // contents.
    presets.clear();
    tracks.clear();
    albums.clear();

    juce::var json;
    if (! readJsonDataFile (file, maxFileBytes, json))
        return;
    const auto* root = json.getDynamicObject();

    if (const auto* list = root->getProperty ("presets").getArray())
    {
        for (const auto& element : *list)
        {
            if (element.getDynamicObject() == nullptr || element.isArray())
                continue;
            const auto name = jsonAnyText (element.getProperty ("name", {})).trim();
            // findPreset searches what has been loaded so far: of "Rock" followed by " rock ", the
            // first stays and the second is skipped.
            if (name.isEmpty() || (int) presets.size() >= maxPresets || findPreset (name) != nullptr)
                continue;
            presets.push_back (EqPreset::fromVar (element));
        }
    }
    readAssignments (root->getProperty ("tracks"), tracks);
    readAssignments (root->getProperty ("albums"), albums);
}

juce::String EqLibrary::toFileText() const
{
    auto* o = new juce::DynamicObject();
    // The var takes shared ownership of the object at once, so it is released on every way out.
    juce::var root (o);
    o->setProperty ("version", 1);
    juce::Array<juce::var> list;
    for (const auto& p : presets)
        list.add (p.toVar());
    o->setProperty ("presets", list);
    o->setProperty ("tracks", assignmentsVar (tracks));
    o->setProperty ("albums", assignmentsVar (albums));
    return jsonDataFileText (root, false);
}

bool EqLibrary::save() const
{
    return writeDataFileAtomically (file, toFileText());
}

// The pointer points into the vector, so it must not be kept across load, savePreset or
// removePreset, which can move or destroy the elements.
const EqPreset* EqLibrary::findPreset (const juce::String& name) const
{
    for (const auto& p : presets)
        if (sameName (p.name, name))
            return &p;
    return nullptr;
}

EqLibrary::Result EqLibrary::savePreset (EqPreset preset)
{
    preset.name = cleanName (preset.name);
    if (preset.name.isEmpty())
        return emptyName;
    // Replacing is tried before the size check, so an existing preset can still be overwritten
    // when the list is full. The new spelling wins: saving "ROCK" over "Rock" keeps the position
    // and changes the name.
    for (auto& p : presets)
    {
        if (sameName (p.name, preset.name))
        {
            p = std::move (preset);
            return ok;
        }
    }
    if ((int) presets.size() >= maxPresets)
        return listFull;
    presets.push_back (std::move (preset));
    return ok;
}

EqLibrary::Result EqLibrary::renamePreset (const juce::String& oldName, const juce::String& newName)
{
    const auto name = cleanName (newName);
    if (name.isEmpty())
        return emptyName;
    // The cast is sound because this method is not const, so the presets it reaches are
    // modifiable.
    auto* found = const_cast<EqPreset*> (findPreset (oldName));
    if (found == nullptr)
        return notFound;
    // The preset itself is left out of the comparison, so changing only the case, "rock" to
    // "Rock", is not refused as a taken name.
    for (const auto& p : presets)
        if (&p != found && sameName (p.name, name))
            return nameTaken;
    found->name = name;
    return ok;
}

EqLibrary::Result EqLibrary::removePreset (const juce::String& name)
{
    const auto before = presets.size();
    presets.erase (
        std::remove_if (presets.begin(), presets.end(), [&] (const EqPreset& p) { return sameName (p.name, name); }),
        presets.end());
    return presets.size() < before ? ok : notFound;
}

// The preset is returned as a copy, so later changes to the lists do not affect it. An empty key
// skips its list.
EqLibrary::Lookup EqLibrary::lookup (const juce::String& trackKeyToFind, const juce::String& albumKeyToFind) const
{
    if (trackKeyToFind.isNotEmpty())
        for (const auto& a : tracks)
            if (a.key == trackKeyToFind)
                return { track, a.preset };
    if (albumKeyToFind.isNotEmpty())
        for (const auto& a : albums)
            if (a.key == albumKeyToFind)
                return { album, a.preset };
    return {};
}

// Gives null for none, which makes remember do nothing and forget return false.
std::vector<EqAssignment>* EqLibrary::listOf (Kind kind)
{
    if (kind == track)
        return &tracks;
    if (kind == album)
        return &albums;
    return nullptr;
}

void EqLibrary::remember (Kind kind, const juce::String& key, const EqPreset& preset)
{
    auto* list = listOf (kind);
    if (list == nullptr || key.isEmpty())
        return;
    // An update keeps the entry's place in the list, so it does not postpone its removal below.
    for (auto& a : *list)
    {
        if (a.key == key)
        {
            a.preset = preset;
            return;
        }
    }
    // New entries go to the end, so the front one has been in the list longest. With 5000 entries,
    // a new key removes that one and the size stays 5000.
    if ((int) list->size() >= maxAssignments)
        list->erase (list->begin());
    list->push_back ({ key, preset });
}

bool EqLibrary::forget (Kind kind, const juce::String& key)
{
    auto* list = listOf (kind);
    if (list == nullptr)
        return false;
    const auto before = list->size();
    list->erase (std::remove_if (list->begin(), list->end(), [&] (const EqAssignment& a) { return a.key == key; }),
                 list->end());
    return list->size() < before;
}

juce::String EqLibrary::trackKey (const juce::String& path)
{
    // Only the case changes; separators stay as they are, so the same file written with other
    // slashes gets another key.
    return path.toLowerCase();
}

juce::String EqLibrary::albumKey (const juce::String& artist, const juce::String& album)
{
    const auto a = album.trim();
    if (a.isEmpty())
        return {};
    // The line feed keeps the two parts apart: "ab" with "c" and "a" with "bc" give different
    // keys. A blank artist is allowed and leaves the key starting with the line feed.
    return artist.trim().toLowerCase() + "\n" + a.toLowerCase();
}

} // namespace tavelin::core
