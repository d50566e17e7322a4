/*
 * Feeds literal texts to the podcast parser and its helpers for links, HTML, durations, dates,
 * zones and cutting, and compares the results exactly. The helpers at the top build the XML: rss
 * wraps what stands inside the channel, while item and enclosure produce the pieces put into it.
 * Most tests walk a table of inputs and expected values and print the input on a mismatch. The
 * date table runs through inZones, which changes the TZ variable of the whole process and puts it
 * back afterwards.
 */
#include "Source/Core/Podcasts/PodcastFeeds.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using namespace tavelin::core;

namespace
{
// The two refusal texts are compared word for word in RefusedTexts: this one for text that does
// not count as usable XML, the other for readable XML without an RSS channel.
const char* const notXml = "This is not a podcast feed (the text is not valid XML)";
const char* const notRss = "This is not a podcast feed (no RSS channel in it)";

// The itunes and content prefixes are declared here, so items can use tags such as
// itunes:duration. A further prefix has to be declared where it is used, as the dc:date element
// does.
juce::String rss (const juce::String& channelInside)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<rss version=\"2.0\" xmlns:itunes=\"http://www.itunes.com/dtds/podcast-1.0.dtd\" "
           "xmlns:content=\"http://purl.org/rss/1.0/modules/content/\"><channel>"
        + channelInside + "</channel></rss>";
}

juce::String item (const juce::String& inside)
{
    return "<item>" + inside + "</item>";
}

// An empty type or length leaves the attribute out altogether instead of writing an empty one,
// which is how the tests get an enclosure of unknown type. The values go in unescaped, so a caller
// must pass text that is valid inside an XML attribute.
juce::String enclosure (const juce::String& url, const juce::String& type = "audio/mpeg",
                        const juce::String& length = "1000")
{
    juce::String e = "<enclosure url=\"" + url + "\"";
    if (type.isNotEmpty())
        e << " type=\"" << type << "\"";
    if (length.isNotEmpty())
        e << " length=\"" << length << "\"";
    return e + "/>";
}

/** Runs `check` under UTC and under a zone nine hours east, and restores the zone. */
void inZones (const std::function<void()>& check)
{
    const char* old = std::getenv ("TZ");
    // Copied because setenv may invalidate the string that getenv returned. After this line the
    // old pointer serves just to tell a variable that was unset from one that was empty.
    const std::string saved = old != nullptr ? old : "";
    for (const char* zone : { "UTC", "Asia/Tokyo" })
    {
        SCOPED_TRACE (zone);
        setenv ("TZ", zone, 1);
        // The C library takes over a changed TZ through this call; without it a conversion to or
        // from local time could still use the previous zone.
        tzset();
        check();
    }
    if (old != nullptr)
        setenv ("TZ", saved.c_str(), 1);
    else
        unsetenv ("TZ");
    tzset();
}
} // namespace

TEST (PodcastFeeds, PastedLinksBecomeWebLinks)
{
    struct Case
    {
        const char* text;
        const char* link;
    } cases[] = {
        { "feed://host.example/rss", "http://host.example/rss" },
        { "ITPC://host.example/rss", "http://host.example/rss" },
        { "pcast://host.example/rss", "http://host.example/rss" },
        { "podcast:https://host.example/feed.xml", "https://host.example/feed.xml" },
        { "feed:https://host.example/feed.xml", "https://host.example/feed.xml" },
        { "  https://host.example/feed.xml\t", "https://host.example/feed.xml" },
        { "host.example/rss", "http://host.example/rss" },
        { "https://host.example/my feed", "" },
        { "feed://host.example/my feed", "" },
        { "ftp://host.example/rss", "" },
        { "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (normalisePodcastUrl (c.text), c.link) << c.text;
}

TEST (PodcastFeeds, ChannelAndItemRules)
{
    // Nine items go in and four come out. The video, the second "g1", the item without an
    // enclosure, the ftp link and the picture are dropped, and the rest keep their order.
    const auto text = rss (
        "<title>Night &amp; Day</title><itunes:author>Ann Host</itunes:author>"
        "<description>&lt;p&gt;About &lt;b&gt;us&lt;/b&gt;&lt;/p&gt;</description>"
        "<image><url>http://img.example/small.png</url></image>"
        "<itunes:image href=\"https://img.example/cover.jpg\"/>"
        "<image><url>http://img.example/later.png</url></image>"
        + item ("<title>First</title><guid>g1</guid>" + enclosure ("https://cdn.example/1.mp3", "Audio/MPEG", " 12345")
                + "<itunes:duration>1:02:03</itunes:duration><pubDate>Tue, 02 Jan 2024 10:20:30 +0000</pubDate>"
                  "<description>short</description><content:encoded><![CDATA[<p>Long <i>notes</i></p>]]>"
                  "</content:encoded>")
        + item ("<title>A film</title><guid>g2</guid>" + enclosure ("https://cdn.example/2.mp4", "video/mp4"))
        + item ("<title>No type</title><guid>g3</guid>" + enclosure ("https://cdn.example/3.mp3", "", ""))
        + item ("<title>Copy of the first</title><guid>g1</guid>" + enclosure ("https://cdn.example/4.mp3"))
        + item (enclosure ("https://cdn.example/path/show%205.mp3?token=1#t=10"))
        + item ("<title>No enclosure</title><guid>g6</guid>")
        + item ("<title>Not on the web</title>" + enclosure ("ftp://cdn.example/7.mp3"))
        + item ("<title>A picture</title>" + enclosure ("https://cdn.example/8.jpg", "image/jpeg"))
        + "<ITEM><title>Loud tag</title><guid>g9</guid>" + enclosure ("http://cdn.example/9.m4a", "audio/x-m4a", "-5")
        + "<itunes:duration>bad</itunes:duration><dc:date xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
          "2024-01-02</dc:date></ITEM>");
    const auto feed = parsePodcastFeed (text);
    ASSERT_TRUE (feed.ok) << feed.error;
    const auto& p = feed.podcast;
    EXPECT_EQ (p.title, "Night & Day");
    EXPECT_EQ (p.author, "Ann Host");
    // The description is HTML escaped inside XML: the XML parser turns it into "<p>About
    // <b>us</b></p>", and removing the tags then leaves the plain words.
    EXPECT_EQ (p.about, "About us");
    // The itunes image wins over the plain image elements, whether they stand before or after it.
    EXPECT_EQ (p.image, "https://img.example/cover.jpg");
    EXPECT_TRUE (p.feed.isEmpty());
    EXPECT_EQ (p.read, 0);

    ASSERT_EQ (p.episodes.size(), 4u);
    const auto& first = p.episodes[0];
    EXPECT_EQ (first.key, "g1");
    EXPECT_EQ (first.title, "First");
    EXPECT_EQ (first.url, "https://cdn.example/1.mp3");
    EXPECT_EQ (first.mime, "audio/mpeg");
    // The length was written as " 12345", so leading white space must not spoil the number.
    EXPECT_EQ (first.bytes, 12345);
    // 1:02:03 is 3600 + 120 + 3 seconds.
    EXPECT_EQ (first.seconds, 3723.0);
    // Milliseconds since 1970: midnight of 2 January 2024 is 1704153600000, and 10:20:30 adds
    // 37230 seconds.
    EXPECT_EQ (first.date, 1704190830000);
    // content:encoded is preferred to the shorter description, although it comes later in the
    // item.
    EXPECT_EQ (first.about, "Long notes");
    EXPECT_EQ (first.position, 0.0);
    EXPECT_FALSE (first.played);

    // An enclosure without a type is kept and its type stays empty. An absent length reads as 0
    // bytes and an absent duration as -1 seconds, because 0 seconds is a valid duration.
    EXPECT_EQ (p.episodes[1].key, "g3");
    EXPECT_EQ (p.episodes[1].mime, "");
    EXPECT_EQ (p.episodes[1].bytes, 0);
    EXPECT_EQ (p.episodes[1].seconds, -1.0);

    const auto& untitled = p.episodes[2];
    // Without a title the last part of the link's path is used, with the query and fragment cut
    // off and percent escapes left as they are. Without a guid the complete link becomes the key.
    EXPECT_EQ (untitled.title, "show%205.mp3");
    EXPECT_EQ (untitled.key, "https://cdn.example/path/show%205.mp3?token=1#t=10");
    EXPECT_EQ (untitled.date, 0);

    // The upper-case ITEM tag is matched as well. Its negative length falls back to 0, its
    // unreadable duration to -1, and dc:date supplies the date because there is no pubDate.
    EXPECT_EQ (p.episodes[3].title, "Loud tag");
    EXPECT_EQ (p.episodes[3].bytes, 0);
    EXPECT_EQ (p.episodes[3].seconds, -1.0);
    EXPECT_EQ (p.episodes[3].date, 1704153600000);
}

TEST (PodcastFeeds, ImageFromUrlChildrenOnlyAndLimits)
{
    // The first image is passed over because its link is not a web link. The second has a blank
    // href, which must not hide the usable url child.
    const auto feed = parsePodcastFeed (rss ("<image><url>ftp://img.example/a.png</url></image>"
                                             "<image href=\"  \"><url>http://img.example/b.png</url></image>"));
    ASSERT_TRUE (feed.ok);
    EXPECT_EQ (feed.podcast.image, "http://img.example/b.png");
    EXPECT_TRUE (feed.podcast.episodes.empty());

    juce::String items;
    // These items carry no guid, so their differing links serve as keys and none is dropped as a
    // duplicate. Of the 510, the first 500 stay, T0 to T499.
    for (int i = 0; i < 510; ++i)
        items << item ("<title>T" + juce::String (i) + "</title>"
                       + enclosure ("http://cdn.example/" + juce::String (i) + ".mp3"));
    const auto many = parsePodcastFeed (rss ("<title>" + juce::String::repeatedString ("t", 300) + "</title>" + items));
    ASSERT_TRUE (many.ok);
    EXPECT_EQ (many.podcast.episodes.size(), 500u);
    EXPECT_EQ (many.podcast.episodes[499].title, "T499");
    // The limit includes the ellipsis: 300 letters become 199 letters and one ellipsis character.
    EXPECT_EQ (many.podcast.title.length(), 200);
    EXPECT_TRUE (many.podcast.title.endsWith (juce::String::fromUTF8 ("t\xe2\x80\xa6")));

    // a titleless item without a file name takes the channel's title
    const auto bare = parsePodcastFeed (rss ("<title>Show</title>" + item (enclosure ("http://cdn.example/"))));
    ASSERT_EQ (bare.podcast.episodes.size(), 1u);
    EXPECT_EQ (bare.podcast.episodes[0].title, "Show");
}

TEST (PodcastFeeds, RefusedTexts)
{
    // Each entity from l1 to l9 holds ten references to the one before it, so l9 would expand to
    // 10^9 copies of "ha", about two billion characters.
    juce::String laughs = "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY l0 \"ha\">";
    for (int i = 1; i < 10; ++i)
        laughs << "<!ENTITY l" << i << " \"" << juce::String::repeatedString ("&l" + juce::String (i - 1) + ";", 10)
               << "\">";
    laughs << "]><rss><channel><title>&l9;</title></channel></rss>";

    // The depth limit counts rss and channel too: with 255 nested elements the last case reaches
    // level 257, one too many. Its quoted ">" must not be taken for the end of a tag. The
    // mixed-case entity declaration shows that the search for declarations ignores case.
    struct Case
    {
        const char* name;
        juce::String text;
        const char* error;
    } cases[] = {
        { "atom", "<?xml version=\"1.0\"?><feed xmlns=\"http://www.w3.org/2005/Atom\"><title>x</title></feed>",
          notRss },
        { "rss without a channel", "<rss version=\"2.0\"><title>x</title></rss>", notRss },
        { "no xml", "this is no feed", notXml },
        { "cut short", "<rss><channel><title>x</title>", notXml },
        { "ten levels of entities", laughs, notXml },
        { "an entity in another case", "<!doctype rss [<!eNtItY a \"b\">]><rss><channel/></rss>", notXml },
        { "nested a million deep", "<rss><channel>" + juce::String::repeatedString ("<a>", 1000000), notXml },
        { "nested 257 deep",
          "<rss><channel>" + juce::String::repeatedString ("<a x='>'>", 255)
              + juce::String::repeatedString ("</a>", 255) + "</channel></rss>",
          notXml },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto start = juce::Time::getMillisecondCounterHiRes();
        const auto feed = parsePodcastFeed (c.text);
        // refused before any expansion or deep parse, which would take minutes: a bound that a loaded machine keeps
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 2000.0);
        EXPECT_FALSE (feed.ok);
        EXPECT_EQ (feed.error, c.error);
    }

    // 256 levels, with comments, CDATA, empty elements and quoted ">" that do not count, still parse
    const auto deep = parsePodcastFeed ("<?xml version=\"1.0\"?><rss><!-- <a><b> --><channel><title><![CDATA[<x><y>]]>"
                                        "</title><br/>"
                                        + juce::String::repeatedString ("<a x=\">\">", 254)
                                        + juce::String::repeatedString ("</a>", 254) + "</channel></rss>");
    // rss, channel and the 254 nested elements make exactly 256. Counting the tags inside the
    // comment as open elements would push this text over the limit.
    EXPECT_TRUE (deep.ok) << deep.error;

    // old feeds carry a bare DOCTYPE; it declares nothing and stays accepted
    const auto old = parsePodcastFeed (
        "  \n<?xml version=\"1.0\"?>\n<!DOCTYPE rss PUBLIC \"-//Netscape Communications//DTD RSS 0.91//EN\" "
        "\"http://my.netscape.com/publish/formats/rss-0.91.dtd\">\n<rss version=\"0.91\"><channel><title>Old</title>"
        + item ("<title>E</title>" + enclosure ("http://cdn.example/e.mp3")) + "</channel></rss>");
    ASSERT_TRUE (old.ok) << old.error;
    EXPECT_EQ (old.podcast.title, "Old");
    EXPECT_EQ (old.podcast.episodes.size(), 1u);
}

TEST (PodcastFeeds, HtmlToText)
{
    // Tags are removed before entities are decoded, and decoding happens once: "&lt;b&gt;" ends as
    // a visible "<b>", and "&amp;lt;" ends as "&lt;". Character references that are zero,
    // malformed or padded with many zeros stay as written. An unclosed comment swallows the rest
    // if a ">" follows somewhere, but remains as text if none does.
    struct Case
    {
        const char* html;
        const char* text;
    } cases[] = {
        { "", "" },
        { "&amp;lt;", "&lt;" },
        { "one<br>two<br/>three", "one\ntwo\nthree" },
        { "<p>first</p><p>second</p>", "first\n\nsecond" },
        { "x<li>a</li>b", "x\nab" },
        { "<ul><li>a</li><li>b</li></ul>", "a\nb" },
        { "<h2>Title</h2>text<div>d</div>", "Title\ntext\nd" },
        { "a<script type=\"x\">var s = '<b>';</script>b", "ab" },
        { "a<STYLE>p { color: red }</STYLE>b", "ab" },
        { "a<script>never closed", "a" },
        { "a<!-- <b>hidden</b> -->b", "ab" },
        { "a<!-- never closed > b", "a" },
        { "a<!-- no end at all", "a<!-- no end at all" },
        { "&#65;&#x41;&#X41;", "AAA" },
        { "&#0;", "&#0;" },
        { "&#0000000065;", "&#0000000065;" },
        { "&#x;&#6a;", "&#x;&#6a;" },
        { "&lt;b&gt;bold&lt;/b&gt;", "<b>bold</b>" },
        { "a&nbsp;b &hellip; &mdash; &ndash; &quot;q&quot; &apos;s&#39;", "a b ... - - \"q\" 's'" },
        { "3 < 4 and 5 > 4", "3 < 4 and 5 > 4" },
        { "<i>un</i>closed <", "unclosed <" },
        { "  a  \t b  \n\n\n\n c ", "a b\n\nc" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (htmlToText (juce::String::fromUTF8 (c.html)), juce::String::fromUTF8 (c.text)) << c.html;
}

TEST (PodcastFeeds, Durations)
{
    // -1 marks an unusable text, while "0" is a real length of zero. The minutes may exceed 59, so
    // "62:03" is 62 * 60 + 3 = 3723. A fraction is accepted in the last part alone, and more than
    // three parts are refused.
    struct Case
    {
        const char* text;
        double seconds;
    } cases[] = {
        { "3723", 3723.0 }, { "62:03", 3723.0 }, { "1:02:03", 3723.0 }, { "1:2.5", 62.5 },   { " 90 ", 90.0 },
        { "0", 0.0 },       { "", -1.0 },        { "  ", -1.0 },        { ":12", -1.0 },     { "12:", -1.0 },
        { "1::2", -1.0 },   { "1.5:20", -1.0 },  { "1:2:3:4", -1.0 },   { "1:2.5.6", -1.0 }, { "abc", -1.0 },
        { "-5", -1.0 },     { "1h20m", -1.0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (parseDuration (c.text), c.seconds) << c.text;
}

TEST (PodcastFeeds, DatesAreTheSameInEveryTimeZone)
{
    constexpr int64_t jan2 = 1704153600000; // 2024-01-02 00:00:00 UTC
    // The factor 1000 turns the 37230 seconds into milliseconds, the unit of the table.
    constexpr int64_t at102030 = jan2 + (10 * 3600 + 20 * 60 + 30) * 1000;
    // 0 means no usable date, which also covers times before 1970. A zone west of UTC adds time:
    // 10:20:30 EDT is 14:20:30 UTC. A missing zone counts as UTC and missing seconds as zero.
    // Second 60 is taken as 59, hence the 29000 ms. A day that its month does not have is refused
    // instead of rolling over into the next month.
    struct Case
    {
        const char* text;
        int64_t ms;
    } cases[] = {
        { "Tue, 02 Jan 2024 10:20:30 +0000", at102030 },
        { "2024-01-02T10:20:30Z", at102030 },
        { "Tue, 02 Jan 2024 10:20:30 GMT", at102030 },
        { "Tue, 02 Jan 2024 10:20:30 EDT", at102030 + 4 * 3600000 },
        { "Tue, 02 Jan 2024 10:20:30 -0430", at102030 + 270 * 60000 },
        { "2 january 24 10:20:30", at102030 },
        { "02 Jan 2024 10:20", at102030 - 30000 },
        { "2024-01-02", jan2 },
        { "2024-01-02T10:20:30.123+01:00", at102030 - 3600000 },
        { "2024-01-02 10:20", at102030 - 30000 },
        { "2024-01-02T10:20:60Z", at102030 + 29000 },
        { "29 Feb 2024 00:00:00 GMT", jan2 + 58LL * 86400000 },
        { "30 Feb 2024 10:00:00 GMT", 0 },
        { "29 Feb 2023 10:00:00 GMT", 0 },
        { "2024-04-31", 0 },
        { "Wed, 31 Apr 2024 10:00:00 GMT", 0 },
        { "Tue, 02 Jan 2024 10:20:30 XYZ", 0 },
        { "Tue, 02 Jan 2024 10:20:30 +1500", 0 },
        { "Tue, 02 Foo 2024 10:20:30", 0 },
        { "02 Jan 2024", 0 },
        { "1969-12-31", 0 },
        { "", 0 },
        { "yesterday", 0 },
    };
    // Running the table in two zones catches a conversion that goes through local time, which
    // would agree with UTC on a machine set to UTC.
    inZones ([&] {
        for (const auto& c : cases)
            EXPECT_EQ (parseFeedDate (c.text), c.ms) << c.text;
    });
}

TEST (PodcastFeeds, ZonesAndCuts)
{
    // An empty zone is accepted as UTC. Offsets run up to 14:59, which is 14 * 60 + 59 = 899
    // minutes, and a minute part of 60 is refused.
    struct Zone
    {
        const char* text;
        bool ok;
        int minutes;
    } zones[] = { { "", true, 0 },          { "gmt", true, 0 },    { "Z", true, 0 },       { "+0530", true, 330 },
                  { "-05:00", true, -300 }, { "PDT", true, -420 }, { "+1459", true, 899 }, { "+1500", false, 0 },
                  { "+0560", false, 0 },    { "+05", false, 0 },   { "CEST", false, 0 } };
    for (const auto& z : zones)
    {
        // Starts at a value that no row expects, so an accepted zone must really have written its
        // result.
        int minutes = 12345;
        EXPECT_EQ (parseZoneOffset (z.text, minutes), z.ok) << z.text;
        if (z.ok)
        {
            EXPECT_EQ (minutes, z.minutes) << z.text;
        }
    }

    // The ellipsis counts towards the limit, leaving four letters of "hello world".
    EXPECT_EQ (cutText ("hello world", 5), juce::String::fromUTF8 ("hell\xe2\x80\xa6"));
    // The first four characters are "ab" and two spaces; the spaces go before the ellipsis is
    // added, so the result may be shorter than the limit.
    EXPECT_EQ (cutText ("ab   cd", 5), juce::String::fromUTF8 ("ab\xe2\x80\xa6"));
    EXPECT_EQ (cutText ("abc", 3), "abc");
}
