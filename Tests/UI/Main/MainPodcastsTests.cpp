// The podcasts page in the whole main component: feeds served on the loopback address, the add form, due reads,
// resuming and marking episodes, the deferred save of "Podcasts.json", and the cloud-sync folders of a fake home.
#include "MainTestRig.h"
#include "StationsRig.h"

#include "Source/Core/Podcasts/PodcastStore.h"
#include "Tests/Core/Podcasts/RangeServer.h"
#include "Tests/Support/ByteWriting.h"
#include "Tests/Support/LoopbackServer.h"

#include <gtest/gtest.h>

using tavelin::LibraryPanel;
using tavelin::PodcastActions;
using tavelin::core::Podcast;
using tavelin::core::PodcastEpisode;
using tavelin::core::PodcastStore;
using tavelin::test::LoopbackServer;
using tavelin::test::MainTestRig;
namespace stations = tavelin::test::stations;

namespace
{
constexpr int64_t hourMs = 3600000;

// Takes what lies between the first two spaces of the request line: "GET /show HTTP/1.0" gives
// "/show". Without any space, from + 1 wraps round to 0, the second search fails too and the
// result is empty.
std::string pathOf (const std::string& request)
{
    const auto from = request.find (' ');
    const auto to = request.find (' ', from + 1);
    return from == std::string::npos || to == std::string::npos ? "" : request.substr (from + 1, to - from - 1);
}

/** Serves a feed of two episodes at every path but "/bad", which is not found. */
LoopbackServer::Handler feeds()
{
    // The path goes into the title and the episode addresses, so each feed can be told apart:
    // "/show" becomes "Feed /show" with the files "/show0.mp3" and "/show1.mp3". The good reply
    // carries no Content-Length; under HTTP/1.0 the closing of the connection ends the body.
    return [] (int, const std::string& request) {
        const auto path = pathOf (request);
        if (path == "/bad")
            return LoopbackServer::reply ("HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n");
        std::string body = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Feed " + path + "</title>";
        for (int i = 0; i < 2; ++i)
            body += "<item><title>E" + std::to_string (i) + "</title><enclosure url=\"http://127.0.0.1:9" + path
                + std::to_string (i) + ".mp3\" type=\"audio/mpeg\"/><guid>g" + std::to_string (i) + "</guid></item>";
        return LoopbackServer::reply ("HTTP/1.0 200 OK\r\nContent-Type: application/rss+xml\r\n\r\n" + body
                                      + "</channel></rss>");
    };
}

// Compares whole paths, so a request for "/show0.mp3" does not count for "/show".
int requestsFor (const LoopbackServer& server, const std::string& path)
{
    int n = 0;
    for (const auto& request : server.requests())
        n += pathOf (request) == path ? 1 : 0;
    return n;
}

PodcastEpisode episode (const juce::String& key, double seconds, double position, bool played)
{
    PodcastEpisode e;
    e.key = key;
    e.title = "Episode " + key;
    e.url = "http://127.0.0.1:9/" + key + ".mp3";
    e.mime = "audio/mpeg";
    e.seconds = seconds;
    e.position = position;
    e.played = played;
    return e;
}

/** A rig whose "Podcasts.json" holds these podcasts. */
MainTestRig::Options withPodcasts (std::vector<Podcast> podcasts, std::function<void (const juce::File&)> more = {})
{
    MainTestRig::Options options;
    // The list is captured by value because the rig calls this after withPodcasts has returned.
    // The file has to be in place before the component loads its podcasts. ASSERT_TRUE may stand
    // here since the lambda returns nothing; if the save fails, `more` is not run.
    options.prepare = [podcasts = std::move (podcasts), more] (const juce::File& data) {
        PodcastStore store;
        store.podcasts = podcasts;
        ASSERT_TRUE (store.save (data.getChildFile ("Podcasts.json")));
        if (more)
            more (data);
    };
    return options;
}

Podcast podcast (const juce::String& feed, int64_t read, std::vector<PodcastEpisode> episodes = {})
{
    Podcast p;
    p.feed = feed;
    p.title = "Cast " + feed.fromLastOccurrenceOf ("/", false, false);
    p.read = read;
    p.tried = read;
    p.episodes = std::move (episodes);
    return p;
}

PodcastStore storedPodcasts (MainTestRig& rig)
{
    // Loads the file afresh on each call, so it shows what has been written and not what the
    // running program holds in memory.
    return PodcastStore::load (rig.dataFolder().getChildFile ("Podcasts.json"));
}
} // namespace

TEST (MainPodcasts, AddedFeedListsItsEpisodesOnce)
{
    // Declared before the rig and so destroyed after it: the server is still there while the rig
    // shuts down.
    LoopbackServer server (feeds());
    MainTestRig rig;
    stations::DialogLog log;
    stations::answerDialogs (rig, log);
    const auto link = server.link ("/show");
    rig.answers.forms.push_back ({ link });
    rig.libraryPanel().onAddPodcast();

    auto& store = rig.core().podcasts();
    // Both conditions are needed: the podcast being in the list does not by itself say that its
    // read has ended and its episodes are there.
    ASSERT_TRUE (rig.pumpUntil ([&] { return store.podcasts.size() == 1 && rig.podcasts().feedsBeingRead().empty(); }));
    ASSERT_EQ (store.podcasts[0].episodes.size(), 2u);
    // The save is deferred by this many ticks; before that the file need not hold the new podcast.
    rig.tick (PodcastActions::saveDelayTicks);
    const auto saved = storedPodcasts (rig);
    ASSERT_EQ (saved.podcasts.size(), 1u);
    EXPECT_EQ (saved.podcasts[0].episodes[1].title, "E1");

    rig.answers.forms.push_back ({ link });
    rig.libraryPanel().onAddPodcast();
    // Form 0 added the feed, form 1 took the same link again, and form 2 is the reply to it, with
    // the message and the typed link kept. No answer is left for form 2, so the exchange ends
    // there.
    ASSERT_EQ (log.forms.size(), 3u);
    EXPECT_EQ (log.forms[2].message, "This podcast is in your list already.");
    EXPECT_EQ (log.forms[2].texts, juce::StringArray (link));
    // The refused link must not have been fetched a second time.
    EXPECT_EQ (requestsFor (server, "/show"), 1);
}

TEST (MainPodcasts, RefusedLinksAndTheFullList)
{
    // Filled up to maxPodcasts, while the expected message spells out 200: a change of the limit
    // needs a change there too.
    std::vector<Podcast> full;
    for (int i = 0; i < PodcastStore::maxPodcasts; ++i)
        full.push_back (podcast ("https://example.org/" + juce::String (i), 1));
    // The second case fixes the order of the checks: a link that is not a web address gets that
    // message even when the list is full as well.
    struct Case
    {
        const char* name;
        bool fullList;
        const char* link;
        const char* message;
    } cases[] = {
        { "a good link into a full list", true, "https://example.org/new",
          "Your list holds 200 podcasts: remove one to add another." },
        { "not a web link into a full list", true, "ftp://example.org/new",
          "This is not a web address: it begins with http:// or https://." },
        { "not a web link", false, "mailto:someone", "This is not a web address: it begins with http:// or https://." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MainTestRig rig (withPodcasts (c.fullList ? full : std::vector<Podcast> {}));
        stations::DialogLog log;
        stations::answerDialogs (rig, log);
        rig.answers.forms.push_back ({ c.link });
        rig.main().askPodcast ({}, {});
        // The form that was answered, and the one shown again with the reason and the text as
        // typed.
        ASSERT_EQ (log.forms.size(), 2u);
        EXPECT_EQ (log.forms[0].title, "Add a podcast");
        EXPECT_EQ (log.forms[1].message, c.message);
        EXPECT_EQ (log.forms[1].texts, juce::StringArray (c.link));
        EXPECT_EQ (rig.core().podcasts().podcasts.size(), c.fullList ? full.size() : 0u);
    }
}

TEST (MainPodcasts, OpeningThePageReadsOnlyDueFeeds)
{
    LoopbackServer server (feeds());
    const auto now = juce::Time::currentTimeMillis();
    // One feed of each kind: not read yet, read at a time still to come (as after the clock was
    // set back), read an hour ago, and one whose read fails. All but "/recent" are due, hence the
    // 3 below.
    MainTestRig rig (
        withPodcasts ({ podcast (server.link ("/never"), 0), podcast (server.link ("/future"), now + 24 * hourMs),
                        podcast (server.link ("/recent"), now - hourMs), podcast (server.link ("/bad"), 0) }));
    stations::DialogLog log;
    stations::answerDialogs (rig, log);
    auto& panel = rig.libraryPanel();
    const auto idle = [&] { return rig.podcasts().feedsBeingRead().empty(); };

    panel.onPodcastsShown();
    // Checked without pumping first: the panel has to show the reads as soon as they are started.
    EXPECT_EQ (panel.readingFeeds.size(), 3u);
    ASSERT_TRUE (rig.pumpUntil (idle));
    EXPECT_EQ (requestsFor (server, "/never"), 1);
    EXPECT_EQ (requestsFor (server, "/future"), 1) << "a read in the future is due";
    EXPECT_EQ (requestsFor (server, "/recent"), 0);
    EXPECT_TRUE (log.boxes.empty()) << "reads of the page are silent";
    EXPECT_EQ (rig.core().podcasts().podcasts[0].episodes.size(), 2u);
    EXPECT_GT (rig.core().podcasts().podcasts[3].tried, 0) << "a failed read counts as tried";

    panel.onPodcastsShown();
    // Also covers "/bad", which has still not been read successfully: it is held back by the time
    // of its last try. No pumping is needed, since a started read would be listed at once.
    EXPECT_TRUE (idle()) << "the second opening within a day reads nothing";

    // A refresh asked for by hand reports its failure in a box, unlike the reads that opening the
    // page starts.
    panel.onRefreshPodcast (3);
    ASSERT_TRUE (rig.pumpUntil (idle));
    ASSERT_EQ (log.boxes.size(), 1u);
    EXPECT_EQ (log.boxes[0].first, "Cannot read the feed");

    panel.onRefreshAllPodcasts();
    // Refreshing all ignores the age of the last read, so "/recent" is included this time.
    EXPECT_EQ (rig.podcasts().feedsBeingRead().size(), 4u);
    panel.onRefreshAllPodcasts();
    EXPECT_EQ (rig.podcasts().feedsBeingRead().size(), 4u) << "one read per feed at a time";
    ASSERT_TRUE (rig.pumpUntil (idle));
    // The two calls in a row led to a single request.
    EXPECT_EQ (requestsFor (server, "/recent"), 1);
}

TEST (MainPodcasts, RemovingAsksFirst)
{
    MainTestRig rig (withPodcasts ({ podcast ("https://example.org/a", 1), podcast ("https://example.org/b", 1) }));
    stations::DialogLog log;
    stations::answerDialogs (rig, log);
    // The first question is answered with no and must leave both podcasts; the second is answered
    // with yes and takes out the first of them.
    rig.answers.confirmations = { false, true };
    rig.libraryPanel().onRemovePodcast (0);
    EXPECT_EQ (rig.core().podcasts().podcasts.size(), 2u);
    rig.libraryPanel().onRemovePodcast (0);
    ASSERT_EQ (rig.core().podcasts().podcasts.size(), 1u);
    EXPECT_EQ (rig.core().podcasts().podcasts[0].feed, "https://example.org/b");
    EXPECT_EQ (rig.answers.asked[0], "Remove the podcast from your list?");
}

TEST (MainPodcasts, EpisodesResumeWhereTheListenerStopped)
{
    MainTestRig rig (withPodcasts ({ podcast ("https://example.org/a", 1,
                                              { episode ("middle", 600, 125.5, false), episode ("early", 600, 9, false),
                                                episode ("heard", 600, 200, true) }) }));
    // Episode 0 was left at 125.5 s and starts 3 s earlier, at 122.5. Episode 1 was left at 9 s,
    // too near the beginning to resume, so it starts at 0 and not at 6. Episode 2 has a place at
    // 200 s but is marked as played, and starts over.
    struct Case
    {
        int episode;
        double start;
    } cases[] = { { 0, 122.5 }, { 1, 0.0 }, { 2, 0.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.episode);
        rig.main().playEpisode (0, c.episode, true);
        // Looks at the start that was requested from playback, so no audio has to arrive for this
        // check.
        EXPECT_DOUBLE_EQ (rig.playback().playState().pending.startSeconds, c.start);
    }

    auto& queue = rig.core().queue();
    ASSERT_EQ (queue.entries.size(), 3);
    // Neither queueing nor playing may add an episode that the queue already holds.
    rig.main().playEpisode (0, 0, false);
    rig.main().playEpisode (0, 0, true);
    EXPECT_EQ (queue.entries.size(), 3) << "an episode is queued once";
    const auto& entry = queue.entries.getReference (0);
    EXPECT_EQ (entry.title, "Episode middle");
    EXPECT_EQ (entry.artist, "Cast a");
    // Derived from the episode's MIME type, "audio/mpeg".
    EXPECT_EQ (entry.detail, "MPEG");
    EXPECT_EQ (entry.link, "http://127.0.0.1:9/middle.mp3");
}

TEST (MainPodcasts, StoredPositionsAndThePlayedMark)
{
    MainTestRig rig (withPodcasts ({ podcast ("https://example.org/a", 1, { episode ("e", 600, 0, false) }) }));
    // Queues the episode without playing it; the id of its queue entry is the key under which
    // positions are reported.
    rig.main().playEpisode (0, 0, false);
    const auto key = rig.core().queue().entries.getFirst().id;
    // A reference into the store, so each call below shows in it directly. It stays good as long
    // as no podcast or episode is added or removed.
    const auto& stored = rig.core().podcasts().podcasts[0].episodes[0];
    // The cases build on each other and must keep their order. 580 of 600 lies in the last 30 s:
    // the episode becomes played and its place goes back to 0. 5 s then leaves the mark alone,
    // while 400 clears it and is stored. With a length of 0 the episode's own 600 s count, so 590
    // is near the end again. NaN leaves the state of the case before.
    struct Case
    {
        const char* name;
        double position, length;
        double storedPosition;
        bool played;
    } cases[] = {
        { "in the middle", 300, 600, 300, false },
        { "within the last 30 s", 580, 600, 0, true },
        { "before 10 s keeps the mark", 5, 600, 0, true },
        { "in the middle again", 400, 600, 400, false },
        { "a live source: the episode's own length", 590, 0, 0, true },
        { "no position", std::nan (""), 600, 0, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        rig.main().recordEpisodePosition (key, c.position, c.length);
        EXPECT_DOUBLE_EQ (stored.position, c.storedPosition);
        EXPECT_EQ (stored.played, c.played);
    }
    // The episode is marked as played at this point, and a position of 300 s would clear the mark
    // if it reached the episode.
    rig.main().recordEpisodePosition (key + 1000, 300, 600); // not an episode: nothing
    EXPECT_TRUE (stored.played);
}

TEST (MainPodcasts, EpisodePaths)
{
    // The path is only put together and compared, so the folder need not exist.
    const juce::File data ("/data");
    Podcast cast;
    cast.feed = "a";
    // The last case shows the order of the steps: the first 60 characters are 59 y's and one
    // space, and trimming then leaves 59. Trimming before the cut would have kept that space. A
    // title of which nothing remains falls back to "episode".
    struct Case
    {
        const char* name;
        juce::String title;
        juce::String fileName;
    } cases[] = {
        { "plain", "Talk one", "Talk one.mp3" },
        { "forbidden characters only", "\"#@,;:<>*^|?\\/", "episode.mp3" },
        { "empty", "", "episode.mp3" },
        { "cut to 60", juce::String::repeatedString ("x", 200), juce::String::repeatedString ("x", 60) + ".mp3" },
        { "trimmed after the cut", juce::String::repeatedString ("y", 59) + "  tail",
          juce::String::repeatedString ("y", 59) + ".mp3" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PodcastEpisode e;
        e.key = "b";
        e.title = c.title;
        // The folder is built from the feed and the episode's key and the title just names the
        // file, so episodes with the same title do not need different file names.
        const auto path = PodcastActions::episodePath (data, cast, e);
        EXPECT_EQ (path.getFileName(), c.fileName);
        // the framework's string hash of "a" and "b" is their code point
        EXPECT_EQ (path.getParentDirectory(), data.getChildFile ("Podcasts/episode-61-62"));
    }
}

TEST (MainPodcasts, ChangesAreWrittenLaterOrAtQuit)
{
    MainTestRig rig (withPodcasts ({ podcast ("https://example.org/a", 1, { episode ("e", 600, 0, false) }) }));
    const auto storedMark = [&] { return storedPodcasts (rig).podcasts[0].episodes[0].played; };
    // the part's own step: any save of everything writes the podcasts as well
    rig.libraryPanel().onMarkEpisode (0, 0, true);
    // Starting at 1, the loop makes one step fewer than the delay, so the mark must not be on disk
    // yet; the single step after it completes the count and writes.
    for (int i = 1; i < PodcastActions::saveDelayTicks; ++i)
        rig.podcasts().trackPodcastProgress (false);
    EXPECT_FALSE (storedMark());
    rig.podcasts().trackPodcastProgress (false);
    EXPECT_TRUE (storedMark());

    rig.libraryPanel().onMarkEpisode (0, 0, false);
    // The file holds true from the first half, so reading false at the end proves a new write. Ten
    // ticks have to stay below saveDelayTicks, or the deferred save would do the work that
    // quitting is tested for.
    rig.tick (10);
    rig.quit();
    EXPECT_FALSE (storedMark()) << "quitting writes what the deferred save had not";
}

TEST (MainPodcasts, CloudFolderOfAFakeHomeIsOffered)
{
    // Filled in by the lambda while the rig prepares its home, and read again at the end of the
    // test.
    juce::File disk;
    MainTestRig rig (withPodcasts ({}, [&disk] (const juce::File& data) {
        // the data folder lies two levels below the configuration folder
        const auto config = data.getParentDirectory().getParentDirectory();
        // A sibling of the configuration folder, so it lies directly in the fake home.
        disk = config.getSiblingFile ("Yandex.Disk");
        ASSERT_TRUE (disk.createDirectory());
        // The `dir` line of this configuration names the folder that the panel should offer.
        MainTestRig::writeText (config.getChildFile ("yandex-disk/config.cfg"),
                                "dir=\"" + disk.getFullPathName() + "\"\n");
    }));
    auto& panel = rig.libraryPanel();
    // The folders found reach the panel later than its construction, so the test has to wait for
    // them.
    ASSERT_TRUE (rig.pumpUntil ([&] { return ! panel.cloudFolders.empty(); }));
    panel.showFolders (true);
    int row = -1;
    // The row is looked up by kind and title, since its index depends on the other rows. If there
    // is none, row stays at -1 and the assertion below stops the test before it is used as an
    // index.
    for (size_t i = 0; i < panel.rows.size(); ++i)
        if (panel.rows[i].kind == LibraryPanel::command
            && panel.rowTitle (panel.rows[i]) == "Add the Yandex Disk folder")
            row = (int) i;
    ASSERT_GE (row, 0);
    panel.performAction (row, LibraryPanel::RowAction::activate);
    EXPECT_TRUE (panel.folders.contains (disk.getFullPathName())) << panel.folders.joinIntoString (";");
}

namespace
{
/** `seconds` of silence as an 8 kHz mono 16-bit WAVE file. */
std::shared_ptr<const std::string> silentWave (int seconds)
{
    // One channel of two bytes per sample: 600 s make 600 * 8000 * 2 = 9,600,000 bytes. The header
    // needs this size before the samples are added.
    const uint32_t data = (uint32_t) seconds * 8000 * 2;
    auto w = tavelin::test::pcmWaveHeader (8000, 1, data);
    // Zero bytes are silence in signed 16-bit samples.
    w.resize (w.size() + data, '\0');
    return std::make_shared<const std::string> (std::move (w));
}
} // namespace

// Another episode started while one plays: the one left keeps the place where it was left, however it got there.
TEST (MainPodcasts, SwitchingEpisodesKeepsThePlaceOfTheOneLeft)
{
    // The same ten minutes of silence serve both episodes; the tests below look at positions, not
    // at sound.
    LoopbackServer server (tavelin::test::serveFile (silentWave (600), tavelin::test::RangeMode::partial));
    // The path serves as the episode's key and as its file name on the server, replacing the
    // address that episode() filled in.
    const auto at = [&server] (const char* path, double position) {
        auto e = episode (path, 600, position, false);
        e.url = server.link (juce::String ("/") + path + ".wav");
        return e;
    };
    // Each case leaves A at about 83 s but reaches it differently. With 83.5 stored, play starts
    // at 80.5 and simply runs there. With 40 stored it starts at 37, runs to 40.5 and jumps
    // forward to 82.5; with 88 it starts at 85, runs to 88.5 and jumps back.
    struct Case
    {
        const char* name;
        double storedAt; // A's stored place: it starts 3 s before
        double seekAt, seekTo; // a seek within A first (seekAt < 0: none)
        double leaveAt; // A is left once heard this far
        bool paused; // and paused there first
    } cases[] = {
        { "playing", 83.5, -1.0, 0.0, 83.0, false },
        { "paused", 83.5, -1.0, 0.0, 83.0, true },
        { "after a seek forward", 40.0, 40.5, 82.5, 83.0, false },
        { "after a seek back", 88.0, 88.5, 82.5, 83.0, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MainTestRig::Options options = withPodcasts (
            { podcast ("https://example.org/a", 1, { at ("a", c.storedAt), at ("b", 0.0) }) });
        options.realTime = true;
        MainTestRig rig (options);
        auto& store = rig.core().podcasts();
        auto& engine = rig.core().engine();
        // just past `seconds`: for a moment after a seek the engine still reports where the play before it began
        const auto heardA = [&] (double seconds) {
            // The position is read once so that both bounds judge the same reading. The upper
            // bound matters after the seek back: the engine may still report 85, where that play
            // began, which is past 82.5 but outside the window ending at 83.1. A pending command
            // would likewise mean that the reading belongs to the time before it.
            const auto p = engine.positionSeconds();
            return engine.currentEntry() == rig.core().queue().entries.getFirst().id && ! engine.isCommandPending()
                && p >= seconds && p < seconds + 0.6;
        };

        rig.main().playEpisode (0, 0, true);
        // Play starts 3 s before the stored place, so this is 0.05 s after the start: 80.55 for a
        // stored 83.5. It confirms that A resumed and did not start from 0.
        ASSERT_TRUE (rig.pumpUntil ([&] { return heardA (c.storedAt - 2.95); }, 20000));
        if (c.seekAt >= 0.0)
        {
            ASSERT_TRUE (rig.pumpUntil ([&] { return heardA (c.seekAt); }, 20000));
            engine.seek (c.seekTo);
            ASSERT_TRUE (rig.pumpUntil ([&] { return heardA (c.seekTo); }, 20000));
        }
        ASSERT_TRUE (rig.pumpUntil ([&] { return heardA (c.leaveAt); }, 20000));
        if (c.paused)
        {
            engine.pause();
            // Gives the pause time to take effect, so that the position read next no longer moves.
            rig.pumpFor (200);
        }
        // one interface tick reads the place, the next one asks for the other episode
        rig.tick();
        // Read straight after the tick, so it lies close to the place that the tick saw; the 0.02
        // s allowed below covers the difference.
        const double left = engine.positionSeconds();
        rig.main().playEpisode (0, 1, true);
        // A plays on until the engine takes the new play up: the furthest place it reported before B is the bound
        const auto keyA = rig.core().queue().entries[0].id, keyB = rig.core().queue().entries[1].id;
        // Starts from `left`, so the upper bound holds even if the polling finds B already current
        // and sees no more of A.
        double lastA = left;
        ASSERT_TRUE (rig.pumpUntil (
            [&] {
                if (engine.currentEntry() == keyA)
                    lastA = std::max (lastA, engine.positionSeconds());
                // B must have played a little, so the change of episode is complete before A's
                // stored place is judged.
                return engine.currentEntry() == keyB && engine.positionSeconds() > 0.2;
            },
            20000));
        const auto& a = store.podcasts[0].episodes[0];
        EXPECT_FALSE (a.played);
        EXPECT_GE (a.position, left - 0.02) << "left at " << left;
        // Between two polls A can move on a little further than was seen, so one timer interval,
        // turned from milliseconds into seconds, is added to the bound.
        EXPECT_LE (a.position, lastA + tavelin::MainComponent::timerIntervalMs / 1000.0) << "left at " << left;
    }
}
