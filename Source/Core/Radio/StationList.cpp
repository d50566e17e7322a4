/*
 * Maintains the ordered list of stations and converts it to and from its stored form. add, update
 * and importEntries all normalise a link first and compare it with the list afterwards, which is
 * what keeps the links unique. fromVar goes through add, so stored data has to meet the same rules
 * as new input.
 */
#include "StationList.h"

#include "WebLink.h"

namespace tavelin::core
{

juce::String stationNameFor (const juce::String& name, const juce::String& link)
{
    // The cut can leave a blank at the end, hence the second trim. A name of blanks only gives way
    // to the host.
    const auto cut = name.trim().substring (0, StationList::maxNameLength).trimEnd();
    return cut.isNotEmpty() ? cut : parseWebLink (link).host;
}

StationList StationList::fromVar (const juce::var& value)
{
    StationList list;
    if (const auto* array = value.getArray())
        for (const auto& element : *array)
            if (element.isObject())
                list.add (element.getProperty ("name", {}).toString(), element.getProperty ("url", {}).toString());
    return list;
}

juce::var StationList::toVar() const
{
    juce::Array<juce::var> array;
    for (const auto& station : stations)
    {
        // The var made below shares ownership of the object by reference count, so nothing deletes
        // it here.
        auto* object = new juce::DynamicObject();
        object->setProperty ("name", station.name);
        object->setProperty ("url", station.url);
        array.add (juce::var (object));
    }
    return array;
}

int StationList::indexOf (const juce::String& link) const
{
    for (size_t i = 0; i < stations.size(); ++i)
        if (stations[i].url.equalsIgnoreCase (link))
            return (int) i;
    return -1;
}

int StationList::add (const juce::String& name, const juce::String& link, int* index)
{
    const auto normal = normaliseStationLink (link);
    if (normal.isEmpty())
        return unusable;
    // Duplicates are looked for before the limit, so a full list still reports an existing station
    // and its index.
    if (const int existing = indexOf (normal); existing >= 0)
    {
        if (index != nullptr)
            *index = existing;
        return present;
    }
    if (size() >= maxStations)
        return unusable;
    stations.push_back ({ stationNameFor (name, normal), normal });
    if (index != nullptr)
        *index = size() - 1;
    return done;
}

int StationList::update (int index, const juce::String& name, const juce::String& link)
{
    if (index < 0 || index >= size())
        return outside;
    const auto normal = normaliseStationLink (link);
    if (normal.isEmpty())
        return unusable;
    // A match at `index` itself is allowed, so a station can be renamed while its link stays the
    // same.
    if (const int existing = indexOf (normal); existing >= 0 && existing != index)
        return present;
    stations[(size_t) index] = { stationNameFor (name, normal), normal };
    return done;
}

int StationList::remove (int index)
{
    if (index < 0 || index >= size())
        return outside;
    stations.erase (stations.begin() + index);
    return done;
}

ImportResult StationList::importEntries (const std::vector<ParsedStationList::Entry>& entries)
{
    ImportResult result;
    for (const auto& entry : entries)
    {
        // Checked before each entry, so `full` means that at least one was left unread: one new
        // entry added to 1999 stations fills the list but leaves `full` false.
        if (size() >= maxStations)
        {
            result.full = true;
            break;
        }
        const auto normal = normaliseStationLink (entry.link);
        if (normal.isEmpty())
            ++result.notLinks;
        else if (indexOf (normal) >= 0)
            ++result.alreadyPresent;
        else
        {
            stations.push_back ({ stationNameFor (entry.name, normal), normal });
            ++result.added;
        }
    }
    return result;
}

} // namespace tavelin::core
