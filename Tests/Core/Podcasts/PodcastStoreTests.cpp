/*
 * Checks the list of subscribed podcasts: adding and removing links, merging a newly read feed
 * into what is known, listening positions, the time of the next read, and the JSON file. Podcasts
 * are addressed by row and episodes by key. Most tests build parse results by hand with episode
 * and readFeed, bring them in through applyFeed as a real read would, and then inspect the store's
 * public fields. The time is passed in as a number, so the results do not depend on the clock. The
 * file tests compare the fields before and after a round trip and work in temporary folders.
 */
#include "Source/Core/Files/JsonDocument.h"
#include "Source/Core/Podcasts/PodcastStore.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

using namespace tavelin::core;

namespace
{
// Milliseconds since 1970, like the read and tried fields it is compared with; day is in the same
// unit.
constexpr int64_t now = 1704153600000;
constexpr int64_t day = 86400000;

// Title and link are derived from the key, so different keys give episodes that differ throughout.
// A length of -1 stands for unknown; fields not set here keep their defaults.
PodcastEpisode episode (const juce::String& key, double seconds = 120.0)
{
    PodcastEpisode e;
    e.key = key;
    e.title = "Episode " + key;
    e.url = "https://cdn.example/" + key + ".mp3";
    e.seconds = seconds;
    return e;
}

// Stands in for a successful parse. The feed link and both times are left alone, as the store
// keeps the link from add and takes the time from applyFeed.
PodcastFeed readFeed (std::vector<PodcastEpisode> episodes, const juce::String& title = "Read title")
{
    PodcastFeed feed;
    feed.ok = true;
    feed.podcast.title = title;
    feed.podcast.author = "Author";
    feed.podcast.image = "https://img.example/c.jpg";
    feed.podcast.about = "About";
    feed.podcast.episodes = std::move (episodes);
    return feed;
}

/** A store of one podcast at row 0 with the given episodes. */
PodcastStore storeWith (std::vector<PodcastEpisode> episodes)
{
    PodcastStore store;
    int row = -1;
    // EXPECT is needed here because the ASSERT macros return without a value, which does not
    // compile in a function that returns one.
    EXPECT_EQ (store.add ("https://feeds.example/show.xml", &row), PodcastStore::done);
    store.applyFeed (row, readFeed (std::move (episodes)), now);
    return store;
}

// Compares the doubles exactly, so the file must give back the same number and not merely a close
// one. A field added to PodcastEpisode has to be added here too, or the round-trip tests will not
// notice its loss.
bool sameEpisode (const PodcastEpisode& a, const PodcastEpisode& b)
{
    return a.key == b.key && a.title == b.title && a.about == b.about && a.url == b.url && a.mime == b.mime
        && a.seconds == b.seconds && a.date == b.date && a.bytes == b.bytes && a.position == b.position
        && a.played == b.played;
}

bool samePodcast (const Podcast& a, const Podcast& b)
{
    // The episode counts are compared first, because the loop below uses one index for both lists.
    // The order of the episodes matters as well.
    if (a.feed != b.feed || a.title != b.title || a.author != b.author || a.image != b.image || a.about != b.about
        || a.read != b.read || a.tried != b.tried || a.episodes.size() != b.episodes.size())
        return false;
    for (size_t i = 0; i < a.episodes.size(); ++i)
        if (! sameEpisode (a.episodes[i], b.episodes[i]))
            return false;
    return true;
}

juce::var parsed (const juce::String& json)
{
    // A parse failure is reported together with the text, but the caller still gets the value and
    // goes on.
    juce::var v;
    EXPECT_TRUE (parseJsonDocument (json, v)) << json;
    return v;
}
} // namespace

TEST (PodcastStore, Subscribing)
{
    PodcastStore store;
    int row = -1;
    EXPECT_EQ (store.add ("https://Feeds.example/show.xml", &row), PodcastStore::done);
    EXPECT_EQ (row, 0);
    // Until a feed has been read the title is the host of the link, in the spelling the user gave.
    EXPECT_EQ (store.podcasts[0].title, "Feeds.example");
    EXPECT_EQ (store.add ("http://other.example/rss", nullptr), PodcastStore::done);

    struct Case
    {
        const char* text;
        int result;
        int row;
    } cases[] = {
        { "https://feeds.example/SHOW.XML", PodcastStore::alreadyThere, 0 },
        { "feed:https://feeds.example/show.xml", PodcastStore::alreadyThere, 0 },
        { "feed://other.example/rss", PodcastStore::alreadyThere, 1 },
        { "not a link", PodcastStore::refused, -1 },
        { "", PodcastStore::refused, -1 },
    };
    for (const auto& c : cases)
    {
        row = -1;
        EXPECT_EQ (store.add (c.text, &row), c.result) << c.text;
        EXPECT_EQ (row, c.row) << c.text;
    }
    EXPECT_EQ (store.indexOfFeed ("HTTP://OTHER.EXAMPLE/RSS"), 1);
    EXPECT_EQ (store.indexOfFeed ("http://nowhere.example/"), -1);

    // Two podcasts exist already, so the loop adds links 2 to 199 and fills the store to its
    // limit.
    for (int i = (int) store.podcasts.size(); i < PodcastStore::maxPodcasts; ++i)
        ASSERT_EQ (store.add ("https://feeds.example/" + juce::String (i), nullptr), PodcastStore::done);
    EXPECT_EQ (store.add ("https://feeds.example/one-too-many", &row), PodcastStore::refused);
    EXPECT_EQ (store.podcasts.size(), 200u);

    // Row 200 is just past the last of the 200, and a negative row is refused likewise.
    EXPECT_EQ (store.remove (200), PodcastStore::noSuchItem);
    EXPECT_EQ (store.remove (-1), PodcastStore::noSuchItem);
    EXPECT_EQ (store.remove (0), PodcastStore::done);
    // Removing row 0 moves the later podcasts up by one, so a row number kept from before a
    // removal may point to another podcast.
    EXPECT_EQ (store.indexOfFeed ("http://other.example/rss"), 0);
}

TEST (PodcastStore, MergingAReadFeed)
{
    // The four episodes cover the cases of the merge: a (started) and b (played) stay in the feed,
    // c (started) and d (played) leave it.
    auto store = storeWith ({ episode ("a"), episode ("b"), episode ("c"), episode ("d") });
    ASSERT_EQ (store.recordPosition (0, "a", 50.0, 0.0), PodcastStore::done);
    ASSERT_EQ (store.setPlayed (0, "b", true), PodcastStore::done);
    ASSERT_EQ (store.recordPosition (0, "c", 40.0, 0.0), PodcastStore::done); // in progress, then vanishes
    ASSERT_EQ (store.setPlayed (0, "d", true), PodcastStore::done); // finished, then vanishes

    // a failed read moves only the time of the try
    PodcastFeed failed;
    failed.error = "The server sent nothing";
    EXPECT_EQ (store.applyFeed (0, failed, now + 5 * day), PodcastStore::done);
    // A reference into the store, so the checks below see the state after each later call. It
    // holds as long as no podcast is added or removed.
    const auto& p = store.podcasts[0];
    EXPECT_EQ (p.tried, now + 5 * day);
    EXPECT_EQ (p.read, now);
    EXPECT_EQ (p.title, "Read title");
    EXPECT_EQ (p.episodes.size(), 4u);
    // The day of waiting counts from the later try, not from the last successful read. Otherwise a
    // failing feed would be due again at once.
    EXPECT_FALSE (p.isDue (now + 5 * day + day - 1));
    EXPECT_TRUE (p.isDue (now + 6 * day));

    // The feed now lists new, b, a. The merged list takes this order, while position and played
    // flag are carried over by key.
    auto fresh = readFeed ({ episode ("new"), episode ("b"), episode ("a") }, "");
    fresh.podcast.author = "";
    EXPECT_EQ (store.applyFeed (0, fresh, now + 7 * day), PodcastStore::done);
    EXPECT_EQ (p.title, "Read title") << "an empty title keeps the one known";
    EXPECT_EQ (p.author, "") << "the other texts follow the feed, also when empty";
    EXPECT_EQ (p.read, now + 7 * day);
    EXPECT_EQ (p.tried, now + 7 * day);
    ASSERT_EQ (p.episodes.size(), 4u);
    EXPECT_EQ (p.episodes[0].key, "new");
    EXPECT_EQ (p.episodes[1].key, "b");
    EXPECT_TRUE (p.episodes[1].played);
    EXPECT_EQ (p.episodes[2].key, "a");
    EXPECT_EQ (p.episodes[2].position, 50.0);
    EXPECT_EQ (p.episodes[3].key, "c") << "the episode in progress stays at the end";
    EXPECT_EQ (p.episodes[3].position, 40.0);
    EXPECT_EQ (p.indexOfEpisode ("d"), -1) << "the finished one that left the feed is dropped";
    // new, a and c are unplayed, and b is played.
    EXPECT_EQ (p.unplayedCount(), 3);

    // The store has one podcast, so row 1 does not exist and nothing may change.
    EXPECT_EQ (store.applyFeed (1, fresh, now), PodcastStore::noSuchItem);
    EXPECT_EQ (store.setTried (1, now), PodcastStore::noSuchItem);
    EXPECT_EQ (store.setTried (0, now + 8 * day), PodcastStore::done);
    EXPECT_EQ (p.tried, now + 8 * day);
}

TEST (PodcastStore, PositionsAndDueFeeds)
{
    auto store = storeWith ({ episode ("e", 120.0), episode ("unknown", -1.0) });
    auto& e = store.podcasts[0].episodes[0];
    // A length of 0 means none was given, and the episode's own 120 s applies. Positions under 10
    // s are stored as 0 and leave the played flag alone; from 10 s on an episode counts as started
    // again. Resuming goes back 3 s, so 60 gives 57 and 10 gives 7. With a given length of 500 s,
    // 100 s is still in the middle, although 95 s of 120 already counts as finished.
    struct Step
    {
        const char* name;
        double seconds;
        double length;
        bool playedBefore;
        double position;
        bool played;
        double resume;
    } steps[] = {
        { "in the middle", 60.0, 0.0, false, 60.0, false, 57.0 },
        { "95 s of 120 is the end", 95.0, 120.0, false, 0.0, true, 0.0 },
        { "9 s keeps the played flag", 9.0, 0.0, true, 0.0, true, 0.0 },
        { "9 s of an unplayed one", 9.0, 0.0, false, 0.0, false, 0.0 },
        { "10 s unmarks", 10.0, 0.0, true, 10.0, false, 7.0 },
        { "a given length wins", 100.0, 500.0, false, 100.0, false, 97.0 },
        { "not finite", std::numeric_limits<double>::quiet_NaN(), 0.0, false, 0.0, false, 0.0 },
        { "negative", -5.0, 0.0, false, 0.0, false, 0.0 },
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.name);
        e.played = s.playedBefore;
        // A starting value that no step expects, so that a result of 0 shows the position was
        // really reset.
        e.position = 33.0;
        ASSERT_EQ (store.recordPosition (0, "e", s.seconds, s.length), PodcastStore::done);
        EXPECT_EQ (e.position, s.position);
        EXPECT_EQ (e.played, s.played);
        EXPECT_EQ (store.resumePosition (0, "e"), s.resume);
    }
    // without any length an episode is never finished by its position
    ASSERT_EQ (store.recordPosition (0, "unknown", 5000.0, 0.0), PodcastStore::done);
    EXPECT_EQ (store.podcasts[0].episodes[1].position, 5000.0);
    EXPECT_FALSE (store.podcasts[0].episodes[1].played);

    EXPECT_EQ (store.setPlayed (0, "unknown", false), PodcastStore::done);
    // Marking an episode as unplayed also clears its position, here from 5000 to 0.
    EXPECT_EQ (store.podcasts[0].episodes[1].position, 0.0);
    EXPECT_EQ (store.recordPosition (0, "missing", 50.0, 0.0), PodcastStore::noSuchItem);
    EXPECT_EQ (store.setPlayed (3, "e", true), PodcastStore::noSuchItem);
    EXPECT_EQ (store.resumePosition (0, "missing"), 0.0);

    Podcast p;
    EXPECT_TRUE (p.isDue (now)) << "never read";
    p.read = now;
    EXPECT_FALSE (p.isDue (now + day - 1));
    EXPECT_TRUE (p.isDue (now + day));
    // A time before the last read means the clock was set back. Without this rule the feed would
    // wait until the clock caught up.
    EXPECT_TRUE (p.isDue (now - 1)) << "the last read lies in the future";
    p.read = 0;
    p.tried = now;
    // A try alone puts off the next read, even for a podcast that has never been read.
    EXPECT_FALSE (p.isDue (now + 1));
}

TEST (PodcastStore, ReadingTheFileTakesWhatIsUsable)
{
    // Damaged entries cost themselves and not their neighbours. Of the six episodes three remain:
    // the second "k1", the ftp link and the plain string go. Of the five podcasts two remain: the
    // second has the first one's link in other letter case, the third has no link and the fourth
    // is a number.
    const auto text = juce::String (R"({"version": 1, "podcasts": [
        {"feed": "https://a.example/rss", "title": "", "author": 7, "read": 1000.9, "tried": "2000",
         "episodes": [
            {"key": "k1", "title": "One", "url": "https://cdn.example/1.mp3", "pos": -4, "played": true, "date": 5},
            {"key": "k1", "title": "Copy", "url": "https://cdn.example/1b.mp3"},
            {"key": "", "url": "HTTP://cdn.example/2.mp3", "s": 61.5, "pos": 12.25, "bytes": 999},
            {"key": "k3", "url": "ftp://cdn.example/3.mp3"},
            {"key": "k4", "url": "https://cdn.example/4.mp3", "s": -3},
            "not an object"]},
        {"feed": "  https://A.EXAMPLE/RSS "},
        {"feed": "no link"},
        5,
        {"feed": "https://b.example/rss", "title": "B", "episodes": "none"}]})");
    const auto store = PodcastStore::fromVar (parsed (text));
    ASSERT_EQ (store.podcasts.size(), 2u);
    const auto& a = store.podcasts[0];
    EXPECT_EQ (a.title, "a.example");
    EXPECT_EQ (a.author, "");
    // Times are whole milliseconds, so 1000.9 loses its fraction. The next line shows that digits
    // in a string are accepted too.
    EXPECT_EQ (a.read, 1000);
    EXPECT_EQ (a.tried, 2000);
    ASSERT_EQ (a.episodes.size(), 3u);
    EXPECT_EQ (a.episodes[0].title, "One");
    EXPECT_EQ (a.episodes[0].seconds, -1.0) << "no \"s\"";
    EXPECT_EQ (a.episodes[0].position, 0.0) << "a negative \"pos\"";
    EXPECT_TRUE (a.episodes[0].played);
    EXPECT_EQ (a.episodes[0].date, 5);
    // An empty key is replaced by the link, spelled as in the file, as for a feed item without a
    // guid.
    EXPECT_EQ (a.episodes[1].key, "HTTP://cdn.example/2.mp3");
    EXPECT_EQ (a.episodes[1].seconds, 61.5);
    EXPECT_EQ (a.episodes[1].position, 12.25);
    EXPECT_EQ (a.episodes[1].bytes, 999);
    EXPECT_EQ (a.episodes[2].seconds, -1.0);
    EXPECT_EQ (store.podcasts[1].title, "B");

    // A "podcasts" value that is no array, or a document that is no object, gives an empty store.
    EXPECT_TRUE (PodcastStore::fromVar (parsed ("{\"podcasts\": {}}")).podcasts.empty());
    EXPECT_TRUE (PodcastStore::fromVar (parsed ("[1, 2]")).podcasts.empty());

    // texts are cut as they load
    juce::String longOne = "{\"podcasts\": [{\"feed\": \"https://c.example/rss\", \"title\": \""
        + juce::String::repeatedString ("t", 400) + "\", \"about\": \"" + juce::String::repeatedString ("a", 700)
        + "\", \"episodes\": [";
    // The limits on loading are wider than those of the feed parser: 550 episodes against 500, and
    // 300 characters of title against 200. Of the 600 entries written here the last 50 are
    // dropped.
    for (int i = 0; i < 600; ++i)
        longOne << (i > 0 ? "," : "") << "{\"key\": \"" << i << "\", \"url\": \"https://c.example/" << i << "\"}";
    longOne << "]}]}";
    const auto cut = PodcastStore::fromVar (parsed (longOne));
    ASSERT_EQ (cut.podcasts.size(), 1u);
    EXPECT_EQ (cut.podcasts[0].title.length(), 300);
    EXPECT_EQ (cut.podcasts[0].about.length(), 608);
    EXPECT_EQ (cut.podcasts[0].episodes.size(), 550u);
}

TEST (PodcastStore, TheFileIsOneLineOfJsonThatOtherReadersAccept)
{
    auto store = storeWith ({ episode ("a", 120.0), episode ("b", -1.0) });
    auto& p = store.podcasts[0];
    // A control character, curly quotes and a backslash each put different demands on the JSON
    // escaping.
    p.title = juce::String::fromUTF8 ("Bell \x07 and \xe2\x80\x9cquotes\xe2\x80\x9d \\a");
    // Set directly, because recordPosition would treat 95 s of 120 as the end and store 0 with the
    // played flag.
    p.episodes[0].position = 95.0;
    p.episodes[0].date = now;
    // Larger than 32 bits can hold, so a narrower integer on the way to the file or back would
    // show.
    p.episodes[0].bytes = 123456789012;
    p.episodes[0].mime = "audio/mpeg";
    p.episodes[1].played = true;

    const auto folder = tavelin::test::makeTempFolder ("podcasts");
    // The data folder is not created by this test; save has to succeed regardless.
    const auto file = folder.getChildFile ("data").getChildFile ("Podcasts.json");
    ASSERT_TRUE (store.save (file));
    const auto written = file.loadFileAsString();
    // The closing brace is the last character, so there is no line break at the end either.
    EXPECT_TRUE (written.endsWith ("}")) << "one line";
    EXPECT_FALSE (written.containsAnyOf ("\r\n"));
    EXPECT_TRUE (written.startsWith ("{\"version\": 1, \"podcasts\": [{\"feed\": \"https://feeds.example/show.xml\", "
                                     "\"title\": "));
    // The control character must appear as an escape, since JSON does not allow it raw inside a
    // string.
    EXPECT_TRUE (written.contains ("\\u0007"));
    EXPECT_TRUE (written.contains ("\"read\": 1704153600000, \"tried\": 1704153600000, \"episodes\": "));
    // Fields at their default are left out: this episode has no "about" and no "played". Episode b
    // below also lacks "mime", "s", "date", "bytes" and "pos".
    EXPECT_TRUE (written.contains ("{\"key\": \"a\", \"title\": \"Episode a\", \"url\": \"https://cdn.example/a.mp3\", "
                                   "\"mime\": \"audio/mpeg\", \"s\": 120.0, \"date\": 1704153600000, "
                                   "\"bytes\": 123456789012, \"pos\": 95.0}"))
        << written;
    EXPECT_TRUE (written.contains ("{\"key\": \"b\", \"title\": \"Episode b\", \"url\": \"https://cdn.example/b.mp3\", "
                                   "\"played\": true}"))
        << written;

    const auto loaded = PodcastStore::load (file);
    ASSERT_EQ (loaded.podcasts.size(), 1u);
    // Shows as well that the fields left out come back as the same defaults.
    EXPECT_TRUE (samePodcast (loaded.podcasts[0], p));

    // The skip comes after the other checks, so they run on a machine without jq too.
    if (! tavelin::test::haveTool ("jq"))
        GTEST_SKIP() << "jq is not installed";
    juce::String out;
    ASSERT_EQ (tavelin::test::runTool ({ "jq", "-r", ".podcasts[0].title", file.getFullPathName() }, &out), 0) << out;
    // With -r jq prints the raw string and adds a line break, which is removed before comparing.
    EXPECT_EQ (out.trimCharactersAtEnd ("\n"), p.title);
}

TEST (PodcastStore, TwoHundredPodcastsSurviveSaveAndLoad)
{
    PodcastStore store;
    for (int i = 0; i < PodcastStore::maxPodcasts; ++i)
    {
        int row = -1;
        ASSERT_EQ (store.add ("https://feeds.example/" + juce::String (i), &row), PodcastStore::done);
        std::vector<PodcastEpisode> episodes;
        for (int k = 0; k < 20; ++k)
        {
            // Every third episode has an unknown length. The others get a fraction of 0.125, which
            // binary floating point holds exactly; k = 1 gives 61.125.
            auto e = episode (juce::String (i) + "-" + juce::String (k), k % 3 == 0 ? -1.0 : 60.0 + k + 0.125);
            e.about = juce::String::fromUTF8 ("Notes \xc3\xa9 ") + juce::String (k);
            // Mixing in zeros here and in the next two fields puts entries with and without the
            // optional fields side by side in the file.
            e.date = k % 2 == 0 ? 0 : now + k;
            e.bytes = k * 1000;
            e.mime = k % 4 == 0 ? "" : "audio/mpeg";
            episodes.push_back (e);
        }
        store.applyFeed (row, readFeed (episodes, "Show " + juce::String (i)), now + i);
        store.recordPosition (row, juce::String (i) + "-1", 30.5, 0.0);
        store.setPlayed (row, juce::String (i) + "-2", true);
    }
    const auto file = tavelin::test::makeTempFolder ("podcasts").getChildFile ("Podcasts.json");
    ASSERT_TRUE (store.save (file));
    const auto loaded = PodcastStore::load (file);
    ASSERT_EQ (loaded.podcasts.size(), store.podcasts.size());
    // Stops at the first difference and prints its row, instead of reporting up to 200 podcasts.
    for (size_t i = 0; i < store.podcasts.size(); ++i)
        ASSERT_TRUE (samePodcast (loaded.podcasts[i], store.podcasts[i])) << i;
}

TEST (PodcastStore, AnUnusableFileIsKeptBeforeTheNextSave)
{
    const auto folder = tavelin::test::makeTempFolder ("podcasts");
    const auto file = folder.getChildFile ("Podcasts.json");
    const auto bad = folder.getChildFile ("Podcasts.json.bad");

    // missing: nothing to keep
    EXPECT_TRUE (PodcastStore::load (file).podcasts.empty());
    EXPECT_FALSE (bad.exists());
    // An empty file object and, below, a folder in place of a file also load as an empty store.
    EXPECT_TRUE (PodcastStore::load (juce::File()).podcasts.empty());
    EXPECT_TRUE (PodcastStore::load (folder).podcasts.empty());

    // JSON that breaks off before its brackets close, so it cannot be parsed.
    const std::string damaged = "{\"version\": 1, \"podcasts\": [{\"feed\": \"https://a.example/rss\"";
    ASSERT_TRUE (tavelin::test::writeBytes (file, damaged.data(), damaged.size()));
    auto store = PodcastStore::load (file);
    EXPECT_TRUE (store.podcasts.empty());
    ASSERT_EQ (store.add ("https://b.example/rss", nullptr), PodcastStore::done);
    ASSERT_TRUE (store.save (file));
    // The unreadable bytes must survive unchanged under the .bad name, although save has since
    // written new content to the original path.
    EXPECT_TRUE (tavelin::test::readBytes (bad).matches (damaged.data(), damaged.size()));
    const auto fresh = PodcastStore::load (file);
    ASSERT_EQ (fresh.podcasts.size(), 1u);
    EXPECT_EQ (fresh.podcasts[0].feed, "https://b.example/rss");
}
