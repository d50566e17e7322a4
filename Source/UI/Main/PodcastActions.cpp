/*
 * Connects the podcast list, the playback queue and the library panel. Panel callbacks lead into
 * the methods here, which alter the store and then go through changedStore, so a change both
 * reaches the panel and marks the store for a later write. Feed reads run on the pool and carry
 * only a copied link; their results return to the message thread, where the store and the set of
 * running reads are touched without locks. A played episode is tied to its queue entry's id, and
 * the regular calls of trackPodcastProgress use that tie to turn the engine's position into a
 * stored resume point.
 */
#include "Source/UI/Main/PodcastActions.h"

#include "Source/Core/Library/CloudFolders.h"
#include "Source/Core/Podcasts/PodcastFeeds.h"
#include "Source/Core/Settings/Translation.h"
#include "Source/Platform/NetworkPaths.h"

#include <cmath>

namespace tavelin
{

PodcastActions::PodcastActions (core::PodcastStore& s, core::Playlist& q, core::PlaybackEngine& e, LibraryPanel& p,
                                juce::ThreadPool& feeds, std::shared_ptr<std::atomic<bool>> feedsStop, juce::File file,
                                juce::File folder)
    : store (s)
    , queue (q)
    , engine (e)
    , panel (p)
    , pool (feeds)
    , stop (std::move (feedsStop))
    , storeFile (std::move (file))
    , dataFolder (std::move (folder))
{}

// Results still waiting in the message queue hold only a weak token to this flag, and check it
// before they use `this`. Clearing it on the message thread means none of them can run halfway
// through the teardown.
PodcastActions::~PodcastActions()
{
    *alive = false;
}

// The clock used for due checks and for the times given to the store, so setting wallClockMs moves
// both together.
int64_t PodcastActions::now() const
{
    return wallClockMs ? wallClockMs() : juce::Time::currentTimeMillis();
}

// Call this before anything else that uses the store: loading replaces the contents of the owner's
// store in place, and a change made earlier would be lost.
void PodcastActions::setUpPodcasts()
{
    store = core::PodcastStore::load (storeFile);
    panel.setPodcasts (store.podcasts);

    // Opening the page fills it from the store first, then asks for the due feeds without force,
    // so a feed that fails during this quiet read shows no note.
    panel.onPodcastsShown = [this] {
        panel.setPodcasts (store.podcasts);
        panel.setReadingFeeds (reading);
        refreshPodcast (-1, false);
    };
    panel.onAddPodcast = [this] { askPodcast ({}, {}); };
    panel.onRefreshAllPodcasts = [this] { refreshPodcast (-1, true); };
    panel.onRefreshPodcast = [this] (int index) { refreshPodcast (index, true); };
    panel.onRemovePodcast = [this] (int index) { askRemovePodcast (index); };
    panel.onPlayEpisode = [this] (int podcast, int episode, bool play) { playEpisode (podcast, episode, play); };
    panel.onMarkEpisode = [this] (int podcast, int episode, bool played) { markEpisode (podcast, episode, played); };
    // The callback is looked up when a folder is added, not now, so the owner may set
    // addLibraryFolder after this call.
    panel.onAddFolderPath = [this] (const juce::String& folder) {
        if (addLibraryFolder)
            addLibraryFolder (juce::File (folder));
    };

    // Linux always has the cloud-file hook, so the search runs at every start
    std::weak_ptr<bool> token = alive;
    // The job itself never uses `this` on the pool thread; it only passes the pointer on to the
    // message-thread call, which checks the token first.
    pool.addJob ([this, token] {
        const auto found = core::findCloudFolders (platform::systemSyncEnvironment());
        if (found.empty())
            return;
        std::vector<std::pair<juce::String, juce::String>> pairs;
        for (const auto& [service, folder] : found)
            pairs.emplace_back (service, folder.getFullPathName());
        juce::MessageManager::callAsync ([this, token, pairs] {
            if (auto live = token.lock(); live != nullptr && *live)
                panel.setCloudFolders (pairs);
        });
    });
}

//==============================================================================
void PodcastActions::refreshPodcast (int index, bool force)
{
    const auto nowMs = now();
    std::vector<juce::String> links;
    if (index < 0)
    {
        for (const auto& podcast : store.podcasts)
            if (force || podcast.isDue (nowMs))
                links.push_back (podcast.feed);
    }
    else if (index < (int) store.podcasts.size())
        links.push_back (store.podcasts[(size_t) index].feed);

    std::weak_ptr<bool> token = alive;
    for (const auto& link : links)
    {
        // one read per feed at a time
        if (! reading.insert (link).second)
            continue;
        // The job holds its own share of the stop flag, so the flag stays valid for as long as the
        // read runs.
        pool.addJob ([this, token, link, force, cancel = stop] {
            auto result = core::fetchPodcastFeed (link, *cancel);
            juce::MessageManager::callAsync ([this, token, link, force, result = std::move (result)] {
                if (auto live = token.lock(); live != nullptr && *live)
                    applyFeedResult (link, result, force);
            });
        });
    }
    panel.setReadingFeeds (reading);
}

void PodcastActions::applyFeedResult (const juce::String& feed, const core::PodcastFeed& result, bool report)
{
    // Erased before the row lookup, so a feed removed from the list during its read does not stay
    // marked as being read.
    reading.erase (feed);
    panel.setReadingFeeds (reading);

    // The row is looked up again by link, because the list may have changed since the read began.
    // A result for a podcast that is gone is dropped.
    const int row = store.indexOfFeed (feed);
    if (row < 0)
        return;

    const auto nowMs = now();
    if (result.ok)
        store.applyFeed (row, result, nowMs);
    else
    {
        store.setTried (row, nowMs);
        if (report && showNote)
            showNote (translate ("Cannot read the feed"), core::feedErrorText (result.error));
    }
    changedStore();
}

//==============================================================================
void PodcastActions::askPodcast (const juce::String& link, const juce::String& message)
{
    if (! askForm)
        return;
    const auto text = message.isNotEmpty()
        ? message
        : translate ("The link of the podcast's feed (RSS). TAVELIN reads the feed and lists the "
                     "episodes; it has no directory and no search: the link is the one the "
                     "podcast's own page gives.");
    askForm (translate ("Add a podcast"), text, { { "url", translate ("Feed link (http:// or https://)"), link } },
             translate ("Add"), [this] (const juce::StringArray& texts) {
                 const auto typed = texts[0];
                 int index = -1;
                 // `index` receives the row from the store, and the new podcast is read at once
                 // with force, so a link that cannot be read gives a note straight away.
                 const int result = store.add (typed, &index);
                 if (result == core::PodcastStore::done)
                 {
                     changedStore();
                     refreshPodcast (index, true);
                 }
                 else if (result == core::PodcastStore::refused)
                 {
                     // the store refuses a good link of a full list with the same code as a bad link
                     const bool full = (int) store.podcasts.size() >= core::PodcastStore::maxPodcasts
                         && core::normalisePodcastUrl (typed).isNotEmpty();
                     // Asks again by opening a new form from within the old one's callback, with
                     // the typed text kept. The chain ends when a link is accepted or the form is
                     // not confirmed.
                     askPodcast (typed,
                                 full ? translate ("Your list holds 200 podcasts: remove one to add another.")
                                      : translate ("This is not a web address: it begins with http:// or "
                                                   "https://."));
                 }
                 else if (result == core::PodcastStore::alreadyThere)
                     askPodcast (typed, translate ("This podcast is in your list already."));
             });
}

void PodcastActions::askRemovePodcast (int index)
{
    if (index < 0 || index >= (int) store.podcasts.size() || ! confirm)
        return;
    const auto& podcast = store.podcasts[(size_t) index];
    // Copied, because the question may be answered much later, when the reference into the list
    // could already be invalid.
    const auto feed = podcast.feed;
    confirm (translate ("Remove the podcast from your list?"),
             podcast.title + "\n\n"
                 + translate ("The feed and the episodes you played leave your list. The podcast itself is not "
                              "touched; you can add its link again."),
             translate ("Remove"), [this, feed] {
                 // found again by its link: another podcast never goes in its place
                 if (const int row = store.indexOfFeed (feed); row >= 0)
                 {
                     store.remove (row);
                     changedStore();
                 }
             });
}

void PodcastActions::markEpisode (int podcast, int episode, bool played)
{
    if (podcast < 0 || podcast >= (int) store.podcasts.size())
        return;
    const auto& episodes = store.podcasts[(size_t) podcast].episodes;
    if (episode < 0 || episode >= (int) episodes.size())
        return;
    store.setPlayed (podcast, episodes[(size_t) episode].key, played);
    changedStore();
}

// Works in two steps: find or add the queue entry, then start it if asked. Without `play` the
// episode is still queued and tied to its entry.
void PodcastActions::playEpisode (int podcast, int episode, bool play)
{
    if (podcast < 0 || podcast >= (int) store.podcasts.size())
        return;
    const auto& cast = store.podcasts[(size_t) podcast];
    if (episode < 0 || episode >= (int) cast.episodes.size())
        return;
    const auto& item = cast.episodes[(size_t) episode];

    int64_t key = 0;
    for (const auto& entry : queue.entries)
    {
        // The empty check keeps entries without a link from matching an episode whose url is
        // empty.
        if (entry.link.isNotEmpty() && entry.link == item.url)
        {
            key = entry.id;
            break;
        }
    }
    if (key == 0)
    {
        core::QueueEntry entry;
        entry.path = episodePath (dataFolder, cast, item);
        entry.title = item.title;
        entry.artist = cast.title;
        entry.album = cast.author;
        // Shows the part after the slash: "audio/mpeg" becomes "MPEG", and a type without a slash
        // leaves the detail empty.
        entry.detail = item.mime.contains ("/") ? item.mime.fromFirstOccurrenceOf ("/", false, false).toUpperCase()
                                                : juce::String();
        entry.link = item.url;
        entry.seconds = item.seconds;
        key = queue.addEntry (entry);
        if (key == 0)
            return;
    }

    // The only place where an entry is tied to its episode. It also runs for an entry that was
    // already queued; without the tie, trackPodcastProgress would treat it as an ordinary track
    // and store no position.
    episodeEntries[key] = { cast.feed, item.key };
    if (clearEpisodeFailure)
        clearEpisodeFailure();
    if (! play)
        return;

    // The start is read from the store, so it is the last recorded place. The id is turned into a
    // row only now, since playIndex takes a row.
    const auto start = store.resumePosition (podcast, item.key);
    if (playIndex)
        playIndex (queue.indexOfId (key), start, true, false, false);
}

juce::File PodcastActions::episodePath (const juce::File& dataFolder, const core::Podcast& podcast,
                                        const core::PodcastEpisode& episode)
{
    // Cutting at 60 characters can leave a space at the end, hence the trim after it. Equal titles
    // do not collide, because the folder name carries the hashes of the feed and the episode key.
    auto name = juce::File::createLegalFileName (episode.title).substring (0, maxEpisodeNameLength).trim();
    if (name.isEmpty())
        name = "episode";
    // the framework's 64-bit string hash (h = h * 101 + code point) keeps the path the same in every run
    const auto folder = "episode-" + juce::String::toHexString (podcast.feed.hashCode64()) + "-"
        + juce::String::toHexString (episode.key.hashCode64());
    return dataFolder.getChildFile ("Podcasts").getChildFile (folder).getChildFile (name + ".mp3");
}

//==============================================================================
void PodcastActions::trackPodcastProgress (bool force)
{
    // The count starts at the first unsaved change and later ones do not restart it, so steady
    // position updates cannot put the write off: a change is written by the 300th call after it.
    if (changed && ++saveTicks >= saveDelayTicks)
    {
        saveTicks = 0;
        changed = false;
        store.save (storeFile);
    }

    const auto heard = engine.snapshot();
    const auto key = heard.entryKey;
    const auto found = key != 0 ? episodeEntries.find (key) : episodeEntries.end();
    const bool episode = found != episodeEntries.end();

    const bool newEntry = key != trackedEntry;
    if (newEntry)
    {
        // Stores the last place of the episode being left before the tracked values are
        // overwritten. trackedEntry is 0 for anything that is not an episode, so ordinary tracks
        // record nothing here.
        if (trackedEntry != 0)
            recordEpisodePosition (trackedEntry, trackedPosition, trackedLength);
        trackedEntry = episode ? key : 0;
        panel.setPlayingEpisode ({}, {});
    }
    if (! episode)
        return;

    // from the moment another play is asked for until its sound starts, the engine still names this entry while
    // its place already reads as the start of this entry's play: such a reading never moves the place back
    const bool settingUp = engine.isCommandPending() || engine.decodingEntry() != key;
    // Example: with 1200 s tracked and another play just requested, a reading of 0 s is ignored
    // and 1200 stays. Once nothing is pending and this entry is decoding, a lower reading is a
    // real seek back and is taken.
    if (newEntry || ! settingUp || heard.positionSeconds >= trackedPosition)
        trackedPosition = heard.positionSeconds;
    trackedLength = heard.lengthSeconds;
    panel.setPlayingEpisode (found->second.first, found->second.second);

    const auto counter = counterMs ? counterMs() : juce::Time::getMillisecondCounter();
    // The unsigned difference survives the counter's wrap to zero: from 4294966296 to 1000 it
    // gives 2000 ms, still under the 5000 ms interval.
    if (force || counter - lastPositionSave >= positionIntervalMs)
    {
        lastPositionSave = counter;
        recordEpisodePosition (key, trackedPosition, trackedLength);
    }
}

// Looks up both the feed and the episode again, as either may have left the list while the entry
// stayed in the queue; then nothing is stored.
void PodcastActions::recordEpisodePosition (int64_t entryKey, double position, double length)
{
    const auto found = episodeEntries.find (entryKey);
    if (found == episodeEntries.end())
        return;
    const int row = store.indexOfFeed (found->second.first);
    if (row < 0 || store.podcasts[(size_t) row].indexOfEpisode (found->second.second) < 0)
        return;

    // Negative, infinite and NaN readings become 0, so the store never receives a place that
    // playback could not start from.
    const double at = std::isfinite (position) && position > 0.0 ? position : 0.0;
    store.recordPosition (row, found->second.second, at, length);
    changedStore();
}

// The order matters: the forced call records the current position, which sets `changed`, and the
// write after it then includes that position without waiting for the tick count.
void PodcastActions::saveAll()
{
    trackPodcastProgress (true);
    if (changed)
    {
        changed = false;
        saveTicks = 0;
        store.save (storeFile);
    }
}

void PodcastActions::changedStore()
{
    changed = true;
    if (panel.podcastsPage)
        panel.setPodcasts (store.podcasts);
}

} // namespace tavelin
