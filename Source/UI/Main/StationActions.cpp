/*
 * Starts radio stations and edits the station list. Adding, editing, removing and importing all
 * change the list first and then call refreshStations, which carries it into the settings and the
 * view and asks for a save. Adding by form or by call then goes on to playStation, which gives the
 * start a key of its own, attaches the station and hands the request to the engine.
 */
#include "Source/UI/Main/StationActions.h"

#include "Source/Core/Files/DataFile.h"
#include "Source/Core/Radio/StationLinks.h"
#include "Source/Core/Radio/StationText.h"
#include "Source/Core/Settings/Translation.h"

namespace tavelin
{

StationActions::StationActions (core::PlaybackEngine& e, core::StationList& list, core::AppSettings& s,
                                const StreamStatus::Station& attached, PlayState& p)
    : engine (e), stations (list), settings (s), station (attached), play (p)
{}

void StationActions::playStation (int index)
{
    // Also catches the -1 that an index keeps when adding set none.
    if (index < 0 || index >= stations.size())
        return;

    const auto link = stations[index].url;
    // minus a counter: a station's key never meets a queue entry's
    const int64_t key = -(++startCounter);
    // The station and the play state learn the key before engine.play, so they already know it
    // when the engine starts on it. Keys run -1, -2 and so on, and starting the same station twice
    // gives two different keys.
    if (attachStation)
        attachStation (key, link, stations[index].name);
    play.startStation (key);

    core::TrackRequest request;
    request.entryKey = key;
    request.stationUrl = link;
    engine.play (request, 0.0, true);
    if (setPlayButtons)
        setPlayButtons (true);

    // Set after the play request as the first status of this start, until something newer replaces
    // it.
    if (setStationStatus)
        setStationStatus (link, translate ("Connecting..."));
    if (radioStatusText)
        radioStatusText();
}

bool StationActions::nextStation (int step)
{
    // Key 0 means no station is attached; false tells the caller that the step was not handled
    // here.
    if (station.key == 0)
        return false;

    const int count = stations.size();
    const int index = stations.indexOf (station.link);
    if (index >= 0)
    {
        // Adding the count keeps the sum from going negative: with 4 stations, index 0 and step -1
        // give (4 + 0 - 1) % 4 = 3, the last one. A lone station is not restarted, yet the step
        // counts as handled.
        if (count > 1)
            playStation ((count + index + step) % count);
    }
    else if (count > 0)
        playStation (step < 1 ? count - 1 : 0);
    return true;
}

void StationActions::askStation (int index, const juce::String& name, const juce::String& link,
                                 const juce::String& message)
{
    if (! askForm)
        return;

    // Index -1 stands for a new station; any other value is the row to update. It is passed on
    // unchanged when the form is asked again.
    const bool adding = index == -1;
    const auto text = message.isNotEmpty()
        ? message
        : translate ("The name and the link of a radio stream, or of a playlist (M3U, PLS) that "
                     "names one.");
    askForm (adding ? translate ("Add a station") : translate ("Edit the station"), text,
             { { "name", translate ("Name"), name }, { "url", translate ("Link (http:// or https://)"), link } },
             adding ? translate ("Add and play") : translate ("Save"),
             [this, index, adding] (const juce::StringArray& texts) {
                 // The texts come in the order of the fields above: name, then link.
                 const auto typedName = texts[0];
                 const auto typedLink = texts[1];
                 int added = -1;
                 const int result = adding ? stations.add (typedName, typedLink, &added)
                                           : stations.update (index, typedName, typedLink);
                 if (result == core::StationList::done)
                 {
                     refreshStations();
                     if (adding)
                         playStation (added);
                 }
                 else if (result == core::StationList::unusable)
                     askStation (index, typedName, typedLink,
                                 translate ("This is not a link to a station: it begins with http:// or https://."));
                 else if (result == core::StationList::present)
                     askStation (index, typedName, typedLink, translate ("This link is in your list already."));
             });
}

void StationActions::editStation (int index)
{
    if (index >= 0 && index < stations.size())
        askStation (index, stations[index].name, stations[index].url, {});
}

int StationActions::addStation (const juce::String& name, const juce::String& link)
{
    int index = -1;
    const int result = stations.add (name, link, &index);
    if (result == core::StationList::done)
    {
        refreshStations();
        playStation (index);
    }
    // The result goes back to the caller, as no message is shown here when the station was
    // refused.
    return result;
}

void StationActions::removeStation (int index)
{
    // The engine is not touched, so a removed station can play on; nextStation then no longer
    // finds its link and begins at an end of the list.
    if (stations.remove (index) == core::StationList::done)
        refreshStations();
}

void StationActions::chooseStationList()
{
    if (! choose)
        return;
    Dialogs::Choice choice;
    choice.title = translate ("Import stations from a list (M3U, PLS)...");
    choice.start = juce::File (settings.lastFolder);
    choice.patterns = "*.m3u;*.m3u8;*.pls";
    choice.flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
    choose (choice, [this] (const juce::Array<juce::File>& files) {
        // An empty choice means the dialog was cancelled, and no report is shown.
        if (files.isEmpty())
            return;
        const auto result = importStationList (files.getFirst());
        if (notify)
            notify (translate ("INTERNET RADIO"), importReport (result, stations.size()));
    });
}

core::ImportResult StationActions::importStationList (const juce::File& file)
{
    juce::MemoryBlock bytes;
    if (core::readRegularFile (file, maxListBytes, bytes) != core::RegularFileRead::ok)
        return {};

    auto text = core::decodeStationText (static_cast<const char*> (bytes.getData()), (int) bytes.getSize());
    // A leading byte order mark would otherwise stick to the first line and keep a header such as
    // "#EXTM3U" from being recognised.
    if (text.startsWithChar ((juce::juce_wchar) 0xfeff))
        text = text.substring (1);
    // links in a file on disk cannot be relative to a web address
    const auto parsed = core::parseStationList (text, {});
    const auto result = stations.importEntries (parsed.entries);
    // A file that brings nothing new changes no settings and asks for no save.
    if (result.added > 0)
        refreshStations();
    return result;
}

juce::String StationActions::importReport (const core::ImportResult& result, int listSize)
{
    // Both counts have to be 0 for this text. With 0 added and 3 present, the report reads "0
    // stations added." and "3 were in the list already."
    if (result.added == 0 && result.alreadyPresent == 0)
        return translate ("This file names no radio stations TAVELIN can play.");

    auto text = translateWith ("{n} stations added.", { { "n", juce::String (result.added) } });
    if (result.alreadyPresent > 0)
        text << "\n"
             << translateWith ("{n} were in the list already.", { { "n", juce::String (result.alreadyPresent) } });
    if (result.full)
        text << "\n"
             << translateWith ("The list is full ({n} stations): the rest of the file was left out.",
                               { { "n", juce::String (listSize) } });
    return text;
}

void StationActions::refreshStations()
{
    // Written first, so that the save asked for at the end already holds the new list.
    settings.radioStations = stations.toVar();
    if (setStations)
    {
        std::vector<std::pair<juce::String, juce::String>> pairs;
        for (const auto& entry : stations.all())
            pairs.emplace_back (entry.name, entry.url);
        setStations (pairs);
    }
    if (saveSoon)
        saveSoon();
}

} // namespace tavelin
