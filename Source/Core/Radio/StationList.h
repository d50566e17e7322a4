#pragma once

#include "StationLinks.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace tavelin::core
{

/** One of the user's stations. */
struct RadioStation
{
    juce::String name; ///< trimmed, at most 120 characters, never empty once stored
    juce::String url; ///< an http or https link as normaliseStationLink gives it
};

/** What an import of a station list's entries did. */
struct ImportResult
{
    int added = 0;
    int alreadyPresent = 0;
    int notLinks = 0;
    bool full = false; ///< the list reached its limit before every entry was looked at
};

/** The user's stations in the user's order: at most 2000, every link an http or https link, no two links equal
    without regard to case. Stored as an array of {"name", "url"} objects under "radioStations". Message thread;
    nothing throws: refusals are result codes. */
class StationList
{
public:
    static constexpr int maxStations = 2000;
    static constexpr int maxNameLength = 120;

    enum Result : int
    {
        done = 0,
        unusable = 1, ///< not a usable link, or (for add) the list is full
        present = 2, ///< another station has that link
        outside = 3 ///< the index lies outside the list
    };

    /** Adds every object element's "name" and "url"; other elements, invalid links, duplicates and what lies
        beyond the limit are dropped. A value that is not an array gives an empty list. */
    static StationList fromVar (const juce::var& value);

    /** The stored form: an array of objects whose keys are "name" and then "url". */
    juce::var toVar() const;

    /** 0 added at the end, 1 unusable link or list full, 2 already there. `index` (when given) gets the added or
        the existing station's position. */
    int add (const juce::String& name, const juce::String& link, int* index = nullptr);

    /** 0 replaced in place, 1 unusable link, 2 another station has that link, 3 no such station. */
    int update (int index, const juce::String& name, const juce::String& link);

    /** 0 removed (later stations move up), 3 no such station. */
    int remove (int index);

    /** The position of the station whose link equals `link` without regard to case; -1 when none. */
    int indexOf (const juce::String& link) const;

    /** Appends a parsed list's entries that are usable and new, until the list is full. */
    ImportResult importEntries (const std::vector<ParsedStationList::Entry>& entries);

    int size() const { return (int) stations.size(); }
    const RadioStation& operator[] (int index) const { return stations[(size_t) index]; }
    const std::vector<RadioStation>& all() const { return stations; }

private:
    std::vector<RadioStation> stations;
};

/** The name a station is stored under: the trimmed name cut to 120 characters, else the link's host. */
juce::String stationNameFor (const juce::String& name, const juce::String& link);

} // namespace tavelin::core
