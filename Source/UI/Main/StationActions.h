#pragma once

#include "Source/UI/Main/Dialogs.h"
#include "Source/UI/Main/PlayState.h"
#include "Source/UI/Main/PlaylistActions.h"
#include "Source/UI/Main/StreamStatus.h"

#include "Source/Core/Playback/PlaybackEngine.h"
#include "Source/Core/Radio/StationList.h"
#include "Source/Core/Settings/AppSettings.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <utility>
#include <vector>

namespace tavelin
{

/** The user's internet stations: starting one, stepping to the next or previous one, the add and edit form, the
    import of an M3U or PLS list, removing one, and storing the list under the setting "radioStations" after each
    change. The attached station's record belongs to the stream status and the pending start to the queue
    playback; a start fills both. Panels, dialogs and the deferred save are reached through the callbacks below (an
    unset one does nothing). Message thread only. */
class StationActions
{
public:
    /** Import files above this size are not read. */
    static constexpr int64_t maxListBytes = 16777216;

    /** `station` is the stream status's view of the attached station; a start goes through attachStation. */
    StationActions (core::PlaybackEngine& engine, core::StationList& stations, core::AppSettings& settings,
                    const StreamStatus::Station& station, PlayState& playState);

    /** Starts the station at `index` under a fresh negative key; nothing for an index outside the list. */
    void playStation (int index);
    /** Next (+1) or previous (-1) station; false when no station is attached (the queue then steps). */
    bool nextStation (int step);
    /** The add (index -1) or edit form; a refused entry brings it back with the reason and the typed texts. */
    void askStation (int index, const juce::String& name, const juce::String& link, const juce::String& message);
    /** The edit form for a station of the list; nothing for another index. */
    void editStation (int index);
    /** Adds and starts a station; the list's result code. */
    int addStation (const juce::String& name, const juce::String& link);
    /** Removes the station at a valid index; the others keep their order. */
    void removeStation (int index);
    /** The file chooser of the import; the chosen file is imported and the counts are reported. */
    void chooseStationList();
    /** Imports one file; all counts 0 for a file that is missing, unreadable or larger than maxListBytes. */
    core::ImportResult importStationList (const juce::File& file);
    /** The report of an import into a list of `listSize` stations. */
    static juce::String importReport (const core::ImportResult& result, int listSize);
    /** Stores the list in the settings, shows it on the radio page and asks for the deferred save. */
    void refreshStations();

    //==============================================================================
    // Callbacks the owner sets.
    /** The radio page's list: (name, link) pairs. */
    std::function<void (const std::vector<std::pair<juce::String, juce::String>>&)> setStations;
    /** The radio page's status of a station link. */
    std::function<void (const juce::String&, const juce::String&)> setStationStatus;
    std::function<void()> saveSoon;
    std::function<void (bool)> setPlayButtons;
    /** Attaches the starting station to the stream status: key, link, name. */
    std::function<void (int64_t, const juce::String&, const juce::String&)> attachStation;
    /** The stream status's station step, run at once after a start. */
    std::function<void()> radioStatusText;
    std::function<void (const juce::String& title, const juce::String& message,
                        const std::vector<PlaylistActions::FormField>& fields, const juce::String& button,
                        PlaylistActions::FormAction)>
        askForm;
    std::function<void (const Dialogs::Choice&, std::function<void (const juce::Array<juce::File>&)>)> choose;
    /** A message box with one "OK" button. */
    std::function<void (const juce::String& title, const juce::String& text)> notify;

private:
    core::PlaybackEngine& engine;
    core::StationList& stations;
    core::AppSettings& settings;
    const StreamStatus::Station& station;
    PlayState& play;
    int64_t startCounter = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StationActions)
};

} // namespace tavelin
