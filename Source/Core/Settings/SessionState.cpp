#include "SessionState.h"

#include "AppSettings.h"
#include "Source/Core/Files/DataFile.h"
#include "Source/Core/Files/JsonDocument.h"
#include "Source/Core/Files/LongPath.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <tuple>

namespace tavelin::core
{

namespace
{
bool isNumber (const juce::var& v)
{
    return v.isInt() || v.isInt64() || v.isDouble();
}

/** A JSON number truncated toward zero into the int range; false for anything else. */
bool toInt (const juce::var& v, int& out)
{
    if (! isNumber (v))
        return false;
    const auto d = (double) v;
    if (! std::isfinite (d))
        return false;
    out = (int) juce::jlimit ((double) std::numeric_limits<int>::min(), (double) std::numeric_limits<int>::max(), d);
    return true;
}

bool isViewName (const juce::var& v)
{
    return v.isString() && (v == "list" || v == "small" || v == "large");
}

void readText (const juce::var& v, juce::String& field, int maxLength, bool nonEmpty)
{
    if (! v.isString())
        return;
    auto s = v.toString().substring (0, maxLength);
    if (nonEmpty && s.isEmpty())
        return;
    field = s;
}

/** The hash as the C runtime reads a signed decimal: leading blanks and a sign, a leading minus giving the
    two's-complement pattern, 0 for text that is not a number. */
uint64_t parseHash (const juce::var& v)
{
    const auto text = (v.isObject() || v.isArray()) ? juce::String() : v.toString();
    return (uint64_t) std::strtoll (text.toRawUTF8(), nullptr, 10);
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
    auto get = [o] (const char* key) -> const juce::var& { return o->getProperty (key); };

    if (int i = 0; toInt (get ("index"), i))
        s.index = i < 0 ? -1 : i;
    readText (get ("path"), s.path, maxPathLength, false);
    if (const auto& p = get ("position"); isNumber (p) && std::isfinite ((double) p) && (double) p > 0.0)
        s.position = (double) p;
    if (int n = 0; toInt (get ("queueSize"), n))
        s.queueSize = n < 1 ? 0 : n;
    s.queueHash = parseHash (get ("queueHash"));
    if (const auto* order = get ("shuffleOrder").getArray())
    {
        for (const auto& v : *order)
        {
            int entry = 0;
            if (! toInt (v, entry))
            {
                // one bad element makes the whole order unusable: a partial order would skip entries
                s.shuffleOrder.clear();
                break;
            }
            s.shuffleOrder.push_back (entry);
        }
    }
    readText (get ("panel"), s.panel, 32, true);
    s.miniPlayer = get ("miniPlayer").isBool() && (bool) get ("miniPlayer");
    s.fullScreen = get ("fullScreen").isBool() && (bool) get ("fullScreen");
    if (const auto* folders = get ("folders").getArray())
    {
        for (const auto& v : *folders)
        {
            if (s.folders.size() >= maxFolders)
                break;
            if (! v.isString() || v.toString().isEmpty())
                continue;
            const auto folder = v.toString().substring (0, maxPathLength);
            if (! s.folders.contains (folder, true))
                s.folders.add (folder);
        }
    }

    if (const auto* library = get ("library").getDynamicObject())
    {
        auto lib = [library] (const char* key) -> const juce::var& { return library->getProperty (key); };
        readText (lib ("view"), s.view, 32, true);
        readText (lib ("artist"), s.artist, maxPathLength, false);
        readText (lib ("album"), s.album, maxPathLength, false);
        s.artistOpen = lib ("artistOpen").isBool() && (bool) lib ("artistOpen");
        s.albumOpen = lib ("albumOpen").isBool() && (bool) lib ("albumOpen");
        if (const auto& v = lib ("scroll"); isNumber (v) && std::isfinite ((double) v))
            s.scroll = juce::jlimit (0.0, 1.0, (double) v);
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
    juce::var result (o);
    o->setProperty ("version", 1);
    o->setProperty ("index", index);
    o->setProperty ("path", path);
    o->setProperty ("position", position);
    o->setProperty ("queueSize", queueSize);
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
    return withCrLfLineEnds (juce::JSON::toString (toVar(), true, 15));
}

bool SessionState::save (const juce::File& file) const
{
    return writeDataFileAtomically (file, toFileText());
}

void SessionState::addFolder (const juce::String& folder)
{
    if (folder.isEmpty())
        return;
    for (int i = folders.size(); --i >= 0;)
        if (folders[i].equalsIgnoreCase (folder))
            folders.remove (i);
    folders.insert (0, folder);
    while (folders.size() > maxFolders)
        folders.remove (folders.size() - 1);
}

bool SessionState::operator== (const SessionState& o) const
{
    auto fields = [] (const SessionState& s)
    {
        return std::tie (s.index, s.path, s.position, s.queueSize, s.queueHash, s.shuffleOrder, s.panel, s.miniPlayer,
                         s.fullScreen, s.folders, s.view, s.artist, s.album, s.artistOpen, s.albumOpen, s.scroll,
                         s.albumView, s.artistView);
    };
    return fields (*this) == fields (o);
}

} // namespace tavelin::core
