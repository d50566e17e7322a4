/*
 * Converts the session record to and from JSON text. Loading goes from the file to a parsed value
 * and then to fromVar, which starts with a default record and overwrites a field once its key has
 * given a usable value. Saving runs the other way, through toVar and toFileText to an atomic
 * write. A field is named separately in fromVar, toVar and operator==, so a new one has to be
 * added to all three to be kept and compared.
 */
#include "SessionState.h"

#include "AppSettings.h"
#include "Source/Core/Files/DataFile.h"
#include "Source/Core/Files/JsonDocument.h"
#include "Source/Core/Files/LongPath.h"

#include <cstdlib>
#include <tuple>

namespace tavelin::core
{

namespace
{
// The match is exact, so "List" is refused and the caller's field keeps its default.
bool isViewName (const juce::var& v)
{
    return v.isString() && (v == "list" || v == "small" || v == "large");
}

/** The hash as the C runtime reads a signed decimal: leading blanks and a sign, a leading minus giving the
    two's-complement pattern, 0 for text that is not a number. */
uint64_t parseHash (const juce::var& v)
{
    // A hash with the top bit set survives the round trip because toVar writes it signed: 2^64 - 1
    // is stored as "-1" and comes back with all bits set. Text beyond the signed 64-bit range
    // saturates at the nearest limit.
    return (uint64_t) std::strtoll (jsonAnyText (v).toRawUTF8(), nullptr, 10);
}
} // namespace

juce::File SessionState::defaultFile()
{
    return dataFolder().getChildFile ("Session.json");
}

SessionState SessionState::load (const juce::File& file)
{
    juce::var json;
    if (! readJsonDataFile (file, maxFileBytes, json))
        return {};
    return fromVar (json);
}

SessionState SessionState::fromVar (const juce::var& json)
{
    SessionState s;
    const auto* o = json.getDynamicObject();
    if (o == nullptr)
        return s;
    // A missing key yields a void value, so it takes the same path as a value of the wrong type.
    auto get = [o] (const char* key) -> const juce::var& { return o->getProperty (key); };

    // Every negative index collapses to -1, the one value for "none"; -7 is read as -1.
    if (int i = 0; readJsonInt (get ("index"), i))
        s.index = i < 0 ? -1 : i;
    readJsonString (get ("path"), s.path, maxPathLength);
    // The comparison is also false for NaN, so that leaves the position at 0 just as a negative
    // number does.
    if (double p = 0.0; readJsonDouble (get ("position"), p) && p > 0.0)
        s.position = p;
    if (int n = 0; readJsonInt (get ("queueSize"), n))
        s.queueSize = n < 1 ? 0 : n;
    s.queueHash = parseHash (get ("queueHash"));
    if (const auto* order = get ("shuffleOrder").getArray())
    {
        for (const auto& v : *order)
        {
            int entry = 0;
            if (! readJsonInt (v, entry))
            {
                // one bad element makes the whole order unusable: a partial order would skip entries
                s.shuffleOrder.clear();
                break;
            }
            s.shuffleOrder.push_back (entry);
        }
    }
    readJsonString (get ("panel"), s.panel, 32, true);
    readJsonBool (get ("miniPlayer"), s.miniPlayer);
    readJsonBool (get ("fullScreen"), s.fullScreen);
    if (const auto* folders = get ("folders").getArray())
    {
        for (const auto& v : *folders)
        {
            // The list is stored newest first, so stopping at the limit drops the oldest entries.
            if (s.folders.size() >= maxFolders)
                break;
            if (! v.isString() || v.toString().isEmpty())
                continue;
            // Cut before the duplicate test, so that two texts differing only beyond the limit
            // count as one folder.
            const auto folder = v.toString().substring (0, maxPathLength);
            if (! s.folders.contains (folder, true))
                s.folders.add (folder);
        }
    }

    // The library page's keys sit in a nested object; without it, all of these fields keep their
    // defaults.
    if (const auto* library = get ("library").getDynamicObject())
    {
        auto lib = [library] (const char* key) -> const juce::var& { return library->getProperty (key); };
        readJsonString (lib ("view"), s.view, 32, true);
        readJsonString (lib ("artist"), s.artist, maxPathLength);
        readJsonString (lib ("album"), s.album, maxPathLength);
        readJsonBool (lib ("artistOpen"), s.artistOpen);
        readJsonBool (lib ("albumOpen"), s.albumOpen);
        // Out-of-range fractions are pulled in rather than refused: 1.7 becomes 1.0.
        if (double v = 0.0; readJsonDouble (lib ("scroll"), v))
            s.scroll = juce::jlimit (0.0, 1.0, v);
        if (isViewName (lib ("albumView")))
            s.albumView = lib ("albumView").toString();
        if (isViewName (lib ("artistView")))
            s.artistView = lib ("artistView").toString();
    }
    return s;
}

juce::var SessionState::toVar() const
{
    auto* o = new juce::DynamicObject();
    // The result takes shared ownership at once, so the object is released on every way out while
    // the raw pointer stays usable for filling it.
    juce::var result (o);
    o->setProperty ("version", 1);
    o->setProperty ("index", index);
    o->setProperty ("path", path);
    o->setProperty ("position", position);
    o->setProperty ("queueSize", queueSize);
    // Written as text because the JSON value type has no unsigned 64-bit form; parseHash reverses
    // the cast.
    o->setProperty ("queueHash", juce::String ((juce::int64) queueHash));
    juce::Array<juce::var> order;
    for (auto i : shuffleOrder)
        order.add (i);
    o->setProperty ("shuffleOrder", order);
    o->setProperty ("panel", panel);
    o->setProperty ("miniPlayer", miniPlayer);
    o->setProperty ("fullScreen", fullScreen);
    juce::Array<juce::var> folderList;
    for (const auto& f : folders)
        folderList.add (f);
    o->setProperty ("folders", folderList);

    auto* lib = new juce::DynamicObject();
    lib->setProperty ("view", view);
    lib->setProperty ("artist", artist);
    lib->setProperty ("album", album);
    lib->setProperty ("artistOpen", artistOpen);
    lib->setProperty ("albumOpen", albumOpen);
    lib->setProperty ("scroll", scroll);
    lib->setProperty ("albumView", albumView);
    lib->setProperty ("artistView", artistView);
    o->setProperty ("library", juce::var (lib));
    return result;
}

juce::String SessionState::toFileText() const
{
    return jsonDataFileText (toVar(), true);
}

bool SessionState::save (const juce::File& file) const
{
    return writeDataFileAtomically (file, toFileText());
}

void SessionState::addFolder (const juce::String& folder)
{
    if (folder.isEmpty())
        return;
    // Runs backwards because a removal shifts the later entries down, and a forward loop would
    // step over one.
    for (int i = folders.size(); --i >= 0;)
        if (folders[i].equalsIgnoreCase (folder))
            folders.remove (i);
    // Inserted after the removal, so the new spelling replaces the old one: adding "/music" to
    // "/a", "/Music" gives "/music", "/a".
    folders.insert (0, folder);
    while (folders.size() > maxFolders)
        folders.remove (folders.size() - 1);
}

bool SessionState::operator== (const SessionState& o) const
{
    // Ties references, so nothing is copied. The floating-point fields are compared exactly, and
    // any tiny change of position makes two sessions differ.
    auto fields = [] (const SessionState& s) {
        return std::tie (s.index, s.path, s.position, s.queueSize, s.queueHash, s.shuffleOrder, s.panel, s.miniPlayer,
                         s.fullScreen, s.folders, s.view, s.artist, s.album, s.artistOpen, s.albumOpen, s.scroll,
                         s.albumView, s.artistView);
    };
    return fields (*this) == fields (o);
}

} // namespace tavelin::core
