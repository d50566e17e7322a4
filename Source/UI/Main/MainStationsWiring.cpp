// The station and podcast parts' construction and hooks.
#include "MainComponent.h"

#include "DataFiles.h"

#include "Source/Core/Settings/Translation.h"

namespace tavelin
{

// Run this after streamStatus and playback are made, because both are dereferenced here at once.
// playlistActions is different: the form hook looks it up when it fires, so it may be made later,
// as long as no station form is asked for before that.
void MainComponent::wireStations()
{
    stationActions = std::make_unique<StationActions> (core().engine(), core().stations(), core().settings(),
                                                       streamStatus->station, playback->playState());
    auto& stations = *stationActions;
    stations.setStations = [this] (const std::vector<std::pair<juce::String, juce::String>>& list) {
        libraryPanel.setStations (list);
    };
    stations.setStationStatus = [this] (const juce::String& link, const juce::String& status) {
        libraryPanel.setStationStatus (link, status);
    };
    stations.saveSoon = [this] { saveSoon(); };
    stations.setPlayButtons = [this] (bool playing) { setPlayButtons (playing); };
    // The station actions don't hold the stream status part as such, only its station record;
    // tying a queue key to a link and name goes through this hook.
    stations.attachStation = [this] (int64_t key, const juce::String& link, const juce::String& name) {
        streamStatus->attachStation (key, link, name);
    };
    stations.radioStatusText = [this] { radioStatusText(); };
    stations.askForm = [this] (const juce::String& title, const juce::String& message,
                               const std::vector<PlaylistActions::FormField>& fields, const juce::String& button,
                               PlaylistActions::FormAction action) {
        playlistActions->askForm (title, message, fields, button, std::move (action));
    };
    stations.choose = [this] (const Dialogs::Choice& choice,
                              std::function<void (const juce::Array<juce::File>&)> done) {
        dialogs.choose (choice, std::move (done));
    };
    stations.notify = [this] (const juce::String& title, const juce::String& text) {
        dialogs.notify (juce::MessageBoxIconType::InfoIcon, title, text);
    };

    libraryPanel.onPlayStation = [this] (int index) { playStation (index); };
    // An added station has no row in the list yet, so the index is -1 and the fields start empty.
    // Editing takes the other route, with the row's index.
    libraryPanel.onAddStation = [this] { askStation (-1, {}, {}, {}); };
    libraryPanel.onImportStations = [this] { chooseStationList(); };
    libraryPanel.onEditStation = [this] (int index) { stationActions->editStation (index); };
    libraryPanel.onRemoveStation = [this] (int index) { stationActions->removeStation (index); };

    playback->nextStation = [this] (int step) { return nextStation (step); };
    playback->leaveStation = [this] (int64_t key) { streamStatus->entryStarted (key); };

    // The setStations hook above only passes on later changes, so the stored stations are handed
    // over once by hand. The pairs are name first, link second; swapping them would show links as
    // names.
    std::vector<std::pair<juce::String, juce::String>> list;
    for (const auto& station : core().stations().all())
        list.emplace_back (station.name, station.url);
    libraryPanel.setStations (list);
}

void MainComponent::wirePodcasts()
{
    podcastActions = std::make_unique<PodcastActions> (core().podcasts(), core().queue(), core().engine(), libraryPanel,
                                                       core().feedsPool(), core().feedsStop(), DataFiles::podcasts(),
                                                       DataFiles::folder());
    TrackMetadata::nameThreads (core().feedsPool(), 2, "TAVELIN feeds");

    auto& podcasts = *podcastActions;
    podcasts.playIndex = [this] (int index, double start, bool playing, bool keepFailures, bool keepOrder) {
        playIndex (index, start, playing, keepFailures, keepOrder);
    };
    podcasts.askForm = [this] (const juce::String& title, const juce::String& message,
                               const std::vector<PlaylistActions::FormField>& fields, const juce::String& button,
                               PlaylistActions::FormAction action) {
        playlistActions->askForm (title, message, fields, button, std::move (action));
    };
    podcasts.confirm = [this] (const juce::String& title, const juce::String& message, const juce::String& button,
                               std::function<void()> onOk) { confirm (title, message, button, std::move (onOk)); };
    podcasts.showNote = [this] (const juce::String& title, const juce::String& text) { showNote (title, text); };
    podcasts.addLibraryFolder = [this] (const juce::File& folder) { addLibraryFolder (folder); };
    podcasts.clearEpisodeFailure = [this] { streamStatus->episodeFailure.clear(); };
    // Comes after the hooks, so that whatever the setup calls through them is already connected. A
    // hook added later belongs above this line, since an empty std::function throws when it is
    // called.
    podcasts.setUpPodcasts();

    // One switch offers radio and podcasts together, so it is turned on last, when the podcast
    // part has its hooks and has been set up.
    libraryPanel.setRadioAndPodcastsOffered (true);
}

} // namespace tavelin
