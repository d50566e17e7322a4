#pragma once

#include "Source/Core/Library/Favourites.h"
#include "Source/Core/Library/LibraryFile.h"
#include "Source/Core/Library/LibraryIndex.h"
#include "Source/Core/Library/Playlist.h"
#include "Source/Core/Podcasts/Podcast.h"
#include "Source/UI/Panels/CoverCache.h"
#include "Source/UI/Panels/CoverGrid.h"
#include "Source/UI/Panels/PanelTabs.h"
#include "Source/UI/Panels/TextTab.h"
#include "Source/UI/Theme/IconButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace tavelin
{

namespace core
{
struct SessionState;
}

/** The side panel's library page: one list that shows the library by artist, by album or by track, the
    favourites, a search through the library and the queue, the library folders, the stations or the podcasts.
    The panel owns no library data: the owner hands it the index, the folders, the scan state and the rest through
    the setters and hears of every user action through the callbacks, any of which may be empty. Artists and albums
    may also be shown as a grid of covers. Message thread, except the cover reads on the panel's own pool. */
class LibraryPanel : public juce::Component, public juce::ListBoxModel, public juce::TooltipClient
{
public:
    enum RowKind
    {
        openHeader = 0,
        artist = 1,
        album = 2,
        track = 3,
        favourite = 4,
        queueEntry = 5,
        heading = 6,
        folder = 7,
        command = 8,
        station = 9,
        podcast = 10,
        episode = 11
    };

    enum Command
    {
        addFolder = 0,
        rescanFolders = 1,
        restoreHidden = 2,
        addStation = 3,
        addPodcast = 4,
        refreshAllPodcasts = 5,
        refreshPodcast = 6,
        importStations = 7,
        addCloudFolder = 100 ///< plus the cloud folder's position
    };

    enum class RowAction
    {
        activate = 0,
        play = 1,
        addToQueue = 2,
        toggleFavourite = 3,
        remove = 4,
        recycle = 5
    };

    /** One list row: a kind and an index into that kind's source, or a text of its own. */
    struct Row
    {
        int kind = heading;
        int index = -1;
        juce::String text;
        bool unavailable = false;
    };

    /** The library page to restore after a restart, kept as the "library" object of "Session.json". */
    struct ViewState
    {
        juce::String view { "artists" };
        juce::String artist;
        juce::String album;
        bool artistOpen = false;
        bool albumOpen = false;
        double scroll = 0.0;
        juce::String albumView { "small" };
        juce::String artistView { "list" };

        static ViewState fromSession (const core::SessionState& session);
        void toSession (core::SessionState& session) const;
    };

    LibraryPanel (core::Playlist& queue, core::Favourites& favourites);
    ~LibraryPanel() override;

    //==============================================================================
    void rebuild (bool keepScroll);
    void setLibrary (std::shared_ptr<const core::LibraryIndex> index);
    void setFolders (const juce::StringArray& newFolders);
    void setHiddenCount (int count);
    void setScanState (bool scanRuns, int files);
    /** Audio files and folders the last scan left out because their names are not UTF-8 (the status strip says so). */
    void setUnreadableNames (int count);
    void setStations (const std::vector<std::pair<juce::String, juce::String>>& list);
    void setStationStatus (const juce::String& link, const juce::String& status);
    void setPodcasts (const std::vector<core::Podcast>& list);
    void setReadingFeeds (const std::set<juce::String>& feeds);
    void setPlayingEpisode (const juce::String& feed, const juce::String& key);
    void setCloudFolders (const std::vector<std::pair<juce::String, juce::String>>& list);
    void favouritesChanged();
    void refreshSearch();
    void showFolders (bool on);
    void showRadio (bool on);
    void showPodcasts (bool on);
    void showSection (int newSection);
    void focusSearch();
    void goBack();
    ViewState viewState() const;
    void restoreViewState (const ViewState& state);

    /** Whether the radio and podcasts buttons are offered; off until stations and podcasts are wired. */
    void setRadioAndPodcastsOffered (bool offered);

    //==============================================================================
    void performAction (int row, RowAction action);
    void showRowMenu (int row);
    /** The menu showRowMenu opens for a row; its items act on the row as it was when the menu was made. */
    juce::PopupMenu buildRowMenu (int row);
    juce::Array<juce::File> rowTracks (const Row& row) const;
    void appendTrackFiles (juce::Array<juce::File>& files, int first, int count) const;
    std::optional<core::Favourite> rowFavourite (const Row& row) const;

    //==============================================================================
    void updateTexts();
    int effectiveView() const;
    void cycleView();
    void setView (int sectionNumber, int view);
    int viewFor (int sectionNumber) const;
    void setScroll (double proportion);
    double scrollProportion() const;
    static juce::String albumCoverKey (const core::LibraryIndex& index, const core::LibraryAlbum& album);

    //==============================================================================
    juce::String rowTitle (const Row& row) const;
    juce::String emptyPageText() const;
    /** The second line of a track, favourite or queue-entry row, with its state in front. */
    juce::String trackSubtitle (const Row& row) const;
    /** The status strip's text for a strip of that width. */
    juce::String statusText (int width) const;
    /** The counts that statusText leaves out for lack of room, as far as a second line of that width holds them;
        empty when nothing is left out. */
    juce::String statusNote (int width) const;
    /** The strip's whole text, when it has more to say than the track count; else empty. */
    juce::String statusTooltip() const;
    /** statusTooltip over the status strip. */
    juce::String getTooltip() override;
    /** The playing station's second line, its state and link, for a row of that text width: the state stays
        whole and the link is cut to fit. */
    static juce::String stationSubtitle (const juce::String& status, const juce::String& link, int width);
    juce::Rectangle<int> statusStripBounds() const;

    void paint (juce::Graphics& g) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress& key) override;

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent& e) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent& e) override;
    void deleteKeyPressed (int lastRowSelected) override;
    void returnKeyPressed (int lastRowSelected) override;
    juce::String getTooltipForRow (int row) override;

    /** The click handling of a row at x of a row width w, with the modifiers of the click. */
    void clickRow (int row, int x, int w, bool popup);
    void doubleClickRow (int row, int x, int w);
    void returnOnRow (int row, juce::ModifierKeys mods);

    //==============================================================================
    std::function<void (int)> onPlayStation;
    std::function<void (int)> onRemoveStation;
    std::function<void (int)> onEditStation;
    std::function<void()> onAddStation;
    std::function<void()> onImportStations;
    std::function<void (int, int, bool)> onPlayEpisode;
    std::function<void (int, int, bool)> onMarkEpisode;
    std::function<void (int)> onRemovePodcast;
    std::function<void (int)> onRefreshPodcast;
    std::function<void()> onAddPodcast;
    std::function<void()> onRefreshAllPodcasts;
    std::function<void()> onPodcastsShown;
    std::function<void (const juce::String&)> onAddFolderPath;
    std::function<void (const juce::Array<juce::File>&, bool)> onPlayFiles;
    std::function<void (int64_t)> onPlayQueueEntry;
    std::function<void (const core::Favourite&)> onToggleFavourite;
    std::function<void (const juce::String&)> onRemoveFolder;
    std::function<void()> onAddFolder;
    std::function<void()> onRescanFolders;
    std::function<void()> onViewChanged;
    std::function<void (const std::vector<core::LibraryExclusions::Item>&)> onHideItems;
    std::function<void()> onRestoreHidden;
    std::function<void (const juce::Array<juce::File>&)> onDeleteFiles;
    /** How a row menu is shown; empty: asynchronously at the mouse, at least 200 px wide. Tests replace it. */
    std::function<void (const juce::PopupMenu&)> showMenu;

    PanelTabs tabs { true };

    //==============================================================================
    core::Playlist& queue;
    core::Favourites& favourites;
    std::shared_ptr<const core::LibraryIndex> library;
    juce::StringArray folders;
    bool reading = false;
    int filesRead = 0;
    int hiddenCount = 0;
    int unreadableNames = 0;
    bool foldersPage = false;
    bool radioPage = false;
    bool podcastsPage = false;
    int openPodcast = -1;
    std::vector<core::Podcast> podcasts;
    std::set<juce::String> readingFeeds;
    juce::String playingFeed;
    juce::String playingEpisode;
    std::vector<std::pair<juce::String, juce::String>> cloudFolders;
    std::vector<std::pair<juce::String, juce::String>> stations;
    juce::String playingStation;
    juce::String stationStatus;
    std::vector<int> folderTrackCounts;
    int section = 0;
    int albumView = 1;
    int artistView = 0;
    bool artistOpen = false;
    bool albumOpen = false;
    juce::String openArtist;
    juce::String openAlbum;
    double pendingScroll = -1.0;
    std::vector<Row> rows;

    juce::ListBox list;
    juce::TextEditor searchBox;
    TextTab sectionTabs[4];
    IconButton foldersButton { 32, "Library folders", 0 };
    IconButton radioButton { 36, "Internet radio", 0 };
    IconButton podcastsButton { 37, "Podcasts", 0 };
    IconButton viewButton { 34, "View", 0 };
    CoverCache tileCache;
    CoverGrid grid { tileCache };
    std::map<juce::String, juce::Image> covers;
    std::set<juce::String> coversAsked;
    juce::ThreadPool coverPool { 1 };
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
    /** Cover reads started on the pool (for tests). */
    int coverJobsStarted = 0;

    static constexpr int maxListCovers = 600;
    static constexpr int listCoverSize = 72;

private:
    /** The status strip's line and the note below it. */
    std::pair<juce::String, juce::String> statusLines (int width) const;
    /** What a row stands for, so that a menu acts on the same item after the rows were built again. */
    struct RowIdentity
    {
        int kind = heading;
        juce::String first;
        juce::String second;
        int64_t id = 0;
        bool operator== (const RowIdentity& other) const
        {
            return kind == other.kind && first == other.first && second == other.second && id == other.id;
        }
    };
    std::optional<RowIdentity> identityOf (const Row& row) const;
    /** The row that now stands for the item, or -1. */
    int findRow (const RowIdentity& identity) const;

    void addRow (int kind, int index, const juce::String& text);
    int findOpenAlbum() const;
    int findOpenArtist() const;
    juce::String artistText (const juce::String& name, bool compilation) const;
    juce::String albumTitleText (const core::LibraryAlbum& a) const;
    static juce::String joinWithDot (const juce::String& a, const juce::String& b);
    static int viewFromName (const juce::String& name, int fallback);

    void buildPodcastsPage();
    void buildRadioPage();
    void buildFoldersPage();
    void buildSearch (const juce::String& query);
    void buildSection();
    /** Turns one of the folders (0), radio (1) and podcasts (2) pages on or off. */
    void setPage (int page, bool on);
    void searchTextChanged();
    void searchReturn();
    void searchEscape();
    void openRow (const Row& row);
    void selectFirstItemRow();
    void removeRowAndKeepSelection (int row, RowAction action);

    void updateViews();
    void gridAction (int item, CoverGrid::Action action);
    std::vector<CoverGrid::Item> gridItems() const;
    juce::Image coverFor (const core::LibraryAlbum& album);
    void drawIconCentred (juce::Graphics& g, int icon, juce::Rectangle<int> area, juce::Colour colour) const;
    const core::LibraryTrack* libraryTrackOf (const Row& row) const;
    void paintTrackLike (juce::Graphics& g, const Row& row, int textX, int textW, int h);
    void paintAlbumCover (juce::Graphics& g, const core::LibraryAlbum& a, int h);
    bool isFavourite (const Row& row) const;
    const core::Podcast* shownPodcast() const;
    bool rowsHaveFiles (const Row& row) const;

    bool radioAndPodcastsOffered = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LibraryPanel)
};

} // namespace tavelin
