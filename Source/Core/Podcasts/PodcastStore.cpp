/*
 * Turns the user's podcast list into JSON and back, and applies edits, feed reads and listening
 * positions to it. Loading trusts nothing in the file: each subscription passes through the same
 * add as a pasted link, so link checks, duplicates and the limit are handled in one place.
 * Podcasts are addressed by row and episodes by key; rows shift on removal and episode pointers
 * die when the lists change, so neither should be held across an edit. A fresh feed replaces the
 * episode list, and the listening state is carried over by matching keys.
 */
#include "PodcastStore.h"

#include "Source/Core/Files/JsonDocument.h"
#include "Source/Core/Podcasts/PodcastFeeds.h"
#include "Source/Core/Radio/WebLink.h"

#include <cmath>
#include <utility>

namespace tavelin::core
{

namespace
{
// what a stored file may hold of each text, so that a damaged or foreign file stays small in memory
constexpr int linkChars = 4096;
constexpr int podcastTitleChars = 300;
constexpr int authorChars = 300;
constexpr int aboutChars = 608;
constexpr int keyChars = 500;
constexpr int episodeTitleChars = 400;
constexpr int mimeChars = 100;
// a position is only worth keeping from here on, and resuming starts a little before it
constexpr double minimumPosition = 10.0;
// An episode left at 125 s resumes at 122 s.
constexpr double resumeBack = 3.0;
// this close to the end an episode counts as heard
constexpr double playedBeforeEnd = 30.0;

/** The text of a string value cut to `maxChars`; any other value is empty. */
juce::String textOf (const juce::var& v, int maxChars)
{
    // The type check matters because toString would turn a number or a bool into text.
    return v.isString() ? v.toString().substring (0, maxChars) : juce::String();
}

// Looks at the scheme alone; the rest of the link is not examined.
bool isWebLink (const juce::String& link)
{
    return link.startsWithIgnoreCase ("http://") || link.startsWithIgnoreCase ("https://");
}

// Builds an episode from a stored object. A missing property reads as a void var, which becomes an
// empty text, 0 or false, so older or partial entries still load. An entry without a key is
// identified by its link.
PodcastEpisode episodeFromVar (const juce::var& v)
{
    PodcastEpisode e;
    e.url = textOf (v["url"], linkChars);
    e.key = textOf (v["key"], keyChars);
    if (e.key.isEmpty())
        e.key = e.url;
    e.title = textOf (v["title"], episodeTitleChars);
    e.mime = textOf (v["mime"], mimeChars);
    e.about = textOf (v["about"], aboutChars);
    const auto* object = v.getDynamicObject();
    // A missing length must not go through the cast, which would give 0, a valid length. Negative
    // or non-finite values become -1, the mark for unknown.
    if (object != nullptr && object->hasProperty ("s"))
    {
        const auto s = (double) v["s"];
        e.seconds = std::isfinite (s) && s >= 0.0 ? s : -1.0;
    }
    e.date = (juce::int64) v["date"];
    e.bytes = (juce::int64) v["bytes"];
    const auto pos = (double) v["pos"];
    // A negative, infinite or NaN position falls back to the beginning, so the comparisons made
    // later on positions hold.
    e.position = std::isfinite (pos) && pos > 0.0 ? pos : 0.0;
    e.played = (bool) v["played"];
    return e;
}

// Leaves out the fields that carry no information, which keeps the file small; episodeFromVar
// restores them on reading. A length of 0 is written, an unknown one is not. The returned var owns
// the object through its reference count.
juce::var episodeToVar (const PodcastEpisode& e)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("key", e.key);
    o->setProperty ("title", e.title);
    o->setProperty ("url", e.url);
    if (e.mime.isNotEmpty())
        o->setProperty ("mime", e.mime);
    if (e.about.isNotEmpty())
        o->setProperty ("about", e.about);
    if (e.seconds >= 0.0)
        o->setProperty ("s", e.seconds);
    if (e.date != 0)
        o->setProperty ("date", (juce::int64) e.date);
    if (e.bytes != 0)
        o->setProperty ("bytes", (juce::int64) e.bytes);
    if (e.position > 0.0)
        o->setProperty ("pos", e.position);
    if (e.played)
        o->setProperty ("played", true);
    return juce::var (o);
}
} // namespace

PodcastStore PodcastStore::load (const juce::File& file)
{
    juce::var json;
    // An empty path, or a file that cannot be read as JSON, gives an empty store.
    if (file.getFullPathName().isEmpty() || ! readJsonDataFile (file, maxFileBytes, json))
        return {};
    return fromVar (json);
}

bool PodcastStore::save (const juce::File& file) const
{
    return writeJsonDataFile (file, toVar(), true);
}

// Damaged entries are skipped one by one, so a bad podcast or episode does not cost the user the
// others. Without a "podcasts" array the store is empty.
PodcastStore PodcastStore::fromVar (const juce::var& json)
{
    PodcastStore store;
    const auto* list = json["podcasts"].getArray();
    if (list == nullptr)
        return store;
    for (const auto& element : *list)
    {
        if ((int) store.podcasts.size() >= maxPodcasts)
            break;
        if (! element.isObject() || element.isArray())
            continue;
        int row = -1;
        // A link that is refused or already taken skips the entry, so of two entries for one feed
        // the first wins. The row is meaningful here because add has just appended it.
        if (store.add (textOf (element["feed"], linkChars), &row) != done)
            continue;
        auto& p = store.podcasts[(size_t) row];
        // add has already put the link's host in the title, and an empty stored title leaves it
        // there.
        if (const auto title = textOf (element["title"], podcastTitleChars); title.isNotEmpty())
            p.title = title;
        p.author = textOf (element["author"], authorChars);
        p.image = textOf (element["image"], linkChars);
        p.about = textOf (element["about"], aboutChars);
        p.read = (juce::int64) element["read"];
        p.tried = (juce::int64) element["tried"];
        if (const auto* episodes = element["episodes"].getArray())
        {
            for (const auto& v : *episodes)
            {
                if ((int) p.episodes.size() >= maxStoredEpisodes)
                    break;
                if (! v.isObject() || v.isArray())
                    continue;
                auto e = episodeFromVar (v);
                // The key is looked up among the episodes loaded so far, so the first of two equal
                // keys is kept and lookups by key stay unambiguous.
                if (! isWebLink (e.url) || p.indexOfEpisode (e.key) >= 0)
                    continue;
                p.episodes.push_back (std::move (e));
            }
        }
    }
    return store;
}

// Writes podcasts and episodes in their present order, which fromVar keeps; the user's order has
// no field of its own.
juce::var PodcastStore::toVar() const
{
    juce::Array<juce::var> list;
    list.ensureStorageAllocated ((int) podcasts.size());
    for (const auto& p : podcasts)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("feed", p.feed);
        o->setProperty ("title", p.title);
        o->setProperty ("author", p.author);
        o->setProperty ("image", p.image);
        o->setProperty ("about", p.about);
        o->setProperty ("read", (juce::int64) p.read);
        o->setProperty ("tried", (juce::int64) p.tried);
        juce::Array<juce::var> episodes;
        episodes.ensureStorageAllocated ((int) p.episodes.size());
        for (const auto& e : p.episodes)
            episodes.add (episodeToVar (e));
        o->setProperty ("episodes", episodes);
        list.add (juce::var (o));
    }
    auto* root = new juce::DynamicObject();
    // Written for the file format; fromVar does not look at it.
    root->setProperty ("version", 1);
    root->setProperty ("podcasts", list);
    return juce::var (root);
}

int PodcastStore::indexOfFeed (const juce::String& feed) const
{
    for (size_t i = 0; i < podcasts.size(); ++i)
        if (podcasts[i].feed.equalsIgnoreCase (feed))
            return (int) i;
    return -1;
}

int PodcastStore::add (const juce::String& text, int* index)
{
    const auto link = normalisePodcastUrl (text);
    if (link.isEmpty())
        return refused;
    // Checked before the limit, so a full store still answers alreadyThere and gives the row of a
    // feed it holds.
    if (const int row = indexOfFeed (link); row >= 0)
    {
        if (index != nullptr)
            *index = row;
        return alreadyThere;
    }
    if ((int) podcasts.size() >= maxPodcasts)
        return refused;
    Podcast p;
    p.feed = link;
    // The host stands in as the title until applyFeed brings one from the feed.
    p.title = parseWebLink (link).host;
    podcasts.push_back (std::move (p));
    if (index != nullptr)
        *index = (int) podcasts.size() - 1;
    return done;
}

// Rows after the removed one move down by one, so row numbers obtained earlier must be looked up
// again.
int PodcastStore::remove (int row)
{
    if (row < 0 || row >= (int) podcasts.size())
        return noSuchItem;
    podcasts.erase (podcasts.begin() + row);
    return done;
}

int PodcastStore::setTried (int row, int64_t nowMs)
{
    if (row < 0 || row >= (int) podcasts.size())
        return noSuchItem;
    podcasts[(size_t) row].tried = nowMs;
    return done;
}

int PodcastStore::applyFeed (int row, const PodcastFeed& feed, int64_t nowMs)
{
    if (row < 0 || row >= (int) podcasts.size())
        return noSuchItem;
    auto& p = podcasts[(size_t) row];
    p.tried = nowMs;
    // A failed read leaves texts, episodes and the time of the last good read as they were.
    if (! feed.ok)
        return done;

    const auto& read = feed.podcast;
    // An empty title keeps the old one so that the podcast still has a name; author, image and
    // about are taken over even when empty.
    if (read.title.isNotEmpty())
        p.title = read.title;
    p.author = read.author;
    p.image = read.image;
    p.about = read.about;
    p.read = nowMs;

    // A copy, because the feed is const and the listening state has to be written into the new
    // episodes.
    auto fresh = read.episodes;
    for (auto& e : fresh)
    {
        if (const int known = p.indexOfEpisode (e.key); known >= 0)
        {
            e.position = p.episodes[(size_t) known].position;
            e.played = p.episodes[(size_t) known].played;
        }
    }
    // what the user is in the middle of stays, even once the feed has let it go
    for (const auto& old : p.episodes)
    {
        // Looked up in the feed as read, not in the growing list. With A at 120 s, B played and C
        // at 0 stored, and a feed that now holds just D, the result is D followed by A.
        if (old.position > 0.0 && ! old.played && read.indexOfEpisode (old.key) < 0)
            fresh.push_back (old);
    }
    // Must come last: both loops above still read positions from the old list.
    p.episodes = std::move (fresh);
    return done;
}

// The pointer refers into the vectors and holds until podcasts or that podcast's episodes change.
// An unknown row or key gives null.
const PodcastEpisode* PodcastStore::episode (int row, const juce::String& key) const
{
    if (row < 0 || row >= (int) podcasts.size())
        return nullptr;
    const auto& p = podcasts[(size_t) row];
    const int i = p.indexOfEpisode (key);
    return i >= 0 ? &p.episodes[(size_t) i] : nullptr;
}

PodcastEpisode* PodcastStore::episode (int row, const juce::String& key)
{
    // as_const selects the const overload; without it this would call itself forever. Casting the
    // const away is allowed because this object is not const.
    return const_cast<PodcastEpisode*> (std::as_const (*this).episode (row, key));
}

double PodcastStore::resumePosition (int row, const juce::String& key) const
{
    const auto* e = episode (row, key);
    // A stored position under 10 s starts from the beginning, so 9 s gives 0 while 10 s gives 7.
    if (e == nullptr || e->played || e->position < minimumPosition)
        return 0.0;
    return juce::jmax (0.0, e->position - resumeBack);
}

int PodcastStore::recordPosition (int row, const juce::String& key, double seconds, double lengthSeconds)
{
    auto* e = episode (row, key);
    if (e == nullptr)
        return noSuchItem;
    // The player's length takes precedence over the one from the feed. If neither is above 0, the
    // test for the end is skipped and the position is simply stored.
    const double length = lengthSeconds > 0.0 ? lengthSeconds : e->seconds;
    const double p = std::isfinite (seconds) && seconds > 0.0 ? seconds : 0.0;
    // With a length of 3600 s, 3570 s marks the episode played, while 3569 s is stored as a
    // position.
    if (length > 0.0 && p >= length - playedBeforeEnd)
    {
        e->played = true;
        e->position = 0.0;
    }
    else if (p < minimumPosition)
    {
        e->position = 0.0;
    }
    else
    {
        // Listening again to a played episode past the first 10 s makes it unplayed, so that it
        // can be resumed.
        e->played = false;
        e->position = p;
    }
    return done;
}

int PodcastStore::setPlayed (int row, const juce::String& key, bool played)
{
    auto* e = episode (row, key);
    if (e == nullptr)
        return noSuchItem;
    e->played = played;
    e->position = 0.0;
    return done;
}

} // namespace tavelin::core
