/*
 * Turns smart playlists (rules over track fields, a limit and an order) into JSON and back, and
 * manages the named list of them. Loading runs from the file text through the JSON parser to
 * SmartPlaylists::fromVar, which builds each playlist and hands it to put, where names are cleaned
 * and duplicates merged. Saving takes the way back through the two toVar methods. Values of a
 * wrong type or unknown words fall back to defaults or drop a single rule, so one odd item does
 * not cost the rest of the list.
 */
#include "Source/Core/Library/SmartPlaylist.h"

#include "Source/Core/Files/DataFile.h"
#include "Source/Core/Files/JsonDocument.h"
#include "Source/Core/Library/SavedPlaylists.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace tavelin::core
{
namespace
{
// A word's position is its number, so this order must match the SmartField values. The words
// themselves are stored in the file; changing one makes rules saved with it unreadable.
constexpr const char* fieldNames[] = { "artist", "album",  "title",    "genre",    "format",
                                       "year",   "length", "fileDate", "favourite" };
// Position and stored word are tied in the same way, here to the SmartOperator values.
constexpr const char* operatorNames[] = { "contains",      "notContains",   "is",  "isNot", "greater", "less",
                                          "newerThanDays", "olderThanDays", "yes", "no" };
// The first word doubles as the fallback that orderName gives for a number out of range.
constexpr const char* orderNames[] = { "library",    "title",      "artist",   "album",   "yearNewest", "yearOldest",
                                       "fileNewest", "fileOldest", "shortest", "longest", "random" };

// Matching is exact, including case. On a miss `number` stays untouched, which lets callers pass a
// field that already holds its default.
template <size_t n> bool lookUp (const char* const (&names)[n], const juce::String& name, int& number)
{
    for (size_t i = 0; i < n; ++i)
        if (name == names[i])
        {
            number = (int) i;
            return true;
        }
    return false;
}

template <size_t n> const char* nameOf (const char* const (&names)[n], int number)
{
    // The sign is tested before the cast, since a negative number would turn into a huge size_t.
    return number >= 0 && (size_t) number < n ? names[number] : names[0];
}

/** A JSON number as an int, clamped: out-of-range doubles (and NaN) are taken to the nearer end first. */
int clampedLimit (const juce::var& value)
{
    const double number = (double) value;
    // NaN fails every comparison, so clamping would not bring it into range, and casting it to int
    // is undefined.
    if (std::isnan (number))
        return 0;
    // Clamping happens while the value is still a double because an oversized one cannot be cast
    // to int: 1e12 gives maxLimit and -3.5 gives 0.
    return (int) juce::jlimit (0.0, (double) SmartPlaylist::maxLimit, std::trunc (number));
}
} // namespace

// The lists are never empty, and their first operator is the one SmartPlaylist::fromVar falls back
// to, so their order matters. Fields without a case of their own are treated as text.
std::vector<int> allowedOperators (int field)
{
    using namespace SmartOperator;
    switch (field)
    {
        case SmartField::year: return { is, greater, less };
        case SmartField::length: return { greater, less };
        case SmartField::fileDate: return { newerThanDays, olderThanDays };
        case SmartField::favourite: return { yes, no };
        default: return { contains, notContains, is, isNot };
    }
}

bool fieldFromName (const juce::String& name, int& number)
{
    return lookUp (fieldNames, name, number);
}
bool operatorFromName (const juce::String& name, int& number)
{
    return lookUp (operatorNames, name, number);
}
bool orderFromName (const juce::String& name, int& number)
{
    return lookUp (orderNames, name, number);
}
const char* fieldName (int field)
{
    return nameOf (fieldNames, field);
}
const char* operatorName (int op)
{
    return nameOf (operatorNames, op);
}
const char* orderName (int order)
{
    return nameOf (orderNames, order);
}

// Booleans and numeric strings such as "5" do not count as numbers.
bool isNumber (const juce::var& value)
{
    return value.isInt() || value.isInt64() || value.isDouble();
}

bool operator== (const SmartPlaylist::Rule& a, const SmartPlaylist::Rule& b)
{
    return a.field == b.field && a.op == b.op && a.text == b.text && a.number == b.number;
}

// Rules are compared in sequence, so the same rules in another order make a different playlist.
// The name is compared with case, unlike in SmartPlaylists::find.
bool SmartPlaylist::operator== (const SmartPlaylist& other) const
{
    return name == other.name && all == other.all && rules == other.rules && limit == other.limit
        && order == other.order;
}

SmartPlaylist SmartPlaylist::fromVar (const juce::var& object)
{
    SmartPlaylist playlist;
    if (! object.isObject())
        return playlist;

    // A missing property reads as a void value, which fails the type tests here and below and so
    // leaves the default in place.
    if (const auto& name = object["name"]; name.isString())
        playlist.name = name.toString();
    if (const auto& all = object["all"]; all.isBool())
        playlist.all = (bool) all;
    else if (isNumber (all))
        playlist.all = (double) all != 0.0;
    if (const auto& limit = object["limit"]; isNumber (limit))
        playlist.limit = clampedLimit (limit);
    if (const auto& order = object["order"]; order.isString())
        orderFromName (order.toString(), playlist.order);

    if (const auto* rules = object["rules"].getArray())
        for (const auto& item : *rules)
        {
            // Only accepted rules count towards the limit; skipped items do not use it up.
            if ((int) playlist.rules.size() >= maxRules)
                break;
            Rule rule;
            const auto& field = item["f"];
            // Without a known field neither the operator nor the values have a meaning, so the
            // whole rule is skipped.
            if (! field.isString() || ! fieldFromName (field.toString(), rule.field))
                continue;
            const auto allowed = allowedOperators (rule.field);
            // The stored operator must be known and also fit the field: "year" with "contains"
            // becomes `is`, while "year" with "less" is kept.
            rule.op = allowed.front();
            int op = 0;
            if (const auto& opText = item["o"]; opText.isString() && operatorFromName (opText.toString(), op)
                && std::find (allowed.begin(), allowed.end(), op) != allowed.end())
                rule.op = op;
            if (const auto& text = item["t"]; text.isString())
                rule.text = text.toString();
            if (const auto& number = item["n"]; isNumber (number))
                rule.number = (double) number;
            playlist.rules.push_back (std::move (rule));
        }
    return playlist;
}

// The raw DynamicObject pointers are reference counted, and the juce::var wrapped around each one
// takes over its lifetime.
juce::var SmartPlaylist::toVar() const
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("name", name);
    object->setProperty ("all", all);
    object->setProperty ("limit", limit);
    object->setProperty ("order", orderName (order));
    juce::Array<juce::var> ruleArray;
    for (const auto& rule : rules)
    {
        auto* item = new juce::DynamicObject();
        item->setProperty ("f", fieldName (rule.field));
        item->setProperty ("o", operatorName (rule.op));
        item->setProperty ("t", rule.text);
        item->setProperty ("n", rule.number);
        ruleArray.add (juce::var (item));
    }
    object->setProperty ("rules", ruleArray);
    return juce::var (object);
}

void SmartPlaylists::load (const juce::File& file)
{
    // Cleared first, so a missing or unreadable file leaves an empty list and not the previous
    // one.
    list.clear();
    if (! file.existsAsFile())
        return;
    if (file.getSize() >= maxFileBytes)
    {
        keepUnreadableFile (file);
        return;
    }
    juce::String text;
    bool refused = false;
    // The read limit is the largest size that passes the test above. Only a refused text goes to
    // keepUnreadableFile; after other read failures the file is left alone.
    if (! readDataFileText (file, maxFileBytes - 1, text, &refused))
    {
        if (refused)
            keepUnreadableFile (file);
        return;
    }
    juce::var parsed;
    if (juce::JSON::parse (text, parsed).failed())
    {
        keepUnreadableFile (file);
        return;
    }
    list.clear();
    fromVar (parsed);
}

bool SmartPlaylists::save (const juce::File& file) const
{
    // Writes on several lines, with up to 15 decimals for fractional rule numbers.
    const auto text = juce::JSON::toString (toVar(), false, 15);
    return writeDataFileAtomically (file, withCrLfLineEnds (text));
}

juce::var SmartPlaylists::toVar() const
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("version", 1);
    juce::Array<juce::var> items;
    for (const auto& playlist : list)
        items.add (playlist.toVar());
    object->setProperty ("playlists", items);
    return juce::var (object);
}

void SmartPlaylists::fromVar (const juce::var& object)
{
    list.clear();
    const auto* items = object["playlists"].getArray();
    if (items == nullptr)
        return;
    for (const auto& item : *items)
    {
        const auto playlist = SmartPlaylist::fromVar (item);
        // Of two names that differ only in case, the later playlist replaces the earlier one but
        // keeps its place in the list.
        if (playlist.name.isNotEmpty())
            put (playlist);
    }
}

// The pointer leads into `list`, so do not hold it across a call that adds, removes or reloads
// playlists.
SmartPlaylist* SmartPlaylists::find (const juce::String& name)
{
    for (auto& playlist : list)
        if (playlist.name.equalsIgnoreCase (name))
            return &playlist;
    return nullptr;
}

// The name is compared as given, without cleaning: a playlist put as "Mix?" is stored as "Mix-"
// and must be removed under that name.
bool SmartPlaylists::remove (const juce::String& name)
{
    const auto before = list.size();
    list.erase (std::remove_if (list.begin(), list.end(),
                                [&] (const SmartPlaylist& p) { return p.name.equalsIgnoreCase (name); }),
                list.end());
    return list.size() != before;
}

bool SmartPlaylists::put (const SmartPlaylist& playlist)
{
    auto copy = playlist;
    copy.name = cleanPlaylistName (playlist.name);
    if (copy.name.isEmpty())
        return false;
    // Looked up after cleaning and before the count is checked, so an existing playlist can still
    // be replaced when the list is full.
    if (auto* existing = find (copy.name))
    {
        *existing = std::move (copy);
        return true;
    }
    if ((int) list.size() >= maxPlaylists)
        return false;
    list.push_back (std::move (copy));
    return true;
}

} // namespace tavelin::core
