/*
 * Checks the HLS list parser and the two steps that build on its result, with texts and one base
 * URL as the only input. `parseHlsPlaylist` gives variants for a master list, or segments and
 * flags for a media list; `orderHlsVariants` turns variants into indices in the order to try them;
 * SequenceTracker takes successive media lists and returns only the segments that are due. The
 * tracker keeps state between calls, so its cases depend on the order of the lists they pass.
 */
#include "Source/Core/Radio/HlsPlaylist.h"

#include <gtest/gtest.h>

using namespace tavelin::core;

namespace
{
// The file name and the query have to go when a relative link is resolved: "a.m3u8" keeps the
// folder, "/audio/radio.m3u8" only the host, and a link starting with two slashes only the scheme.
const juce::String base ("http://hls.example/live/master.m3u8?token=1");

// The order comes back as indices into `list.variants`: 128k before 256k in the text gives 1, 0.
std::vector<juce::String> triedUrls (const juce::String& text)
{
    const auto list = parseHlsPlaylist (text, base);
    std::vector<juce::String> urls;
    for (const int i : orderHlsVariants (list.variants))
        urls.push_back (list.variants[(size_t) i].url);
    return urls;
}

// `liveList (10, 6)` lists segments 10 to 15. Without `ended` it is a live window, which the
// tracker joins near its end.
HlsPlaylist liveList (int64_t first, int count, bool ended = false)
{
    juce::String text ("#EXTM3U\n#EXT-X-TARGETDURATION:6\n#EXT-X-MEDIA-SEQUENCE:" + juce::String (first) + "\n");
    for (int i = 0; i < count; ++i)
        text << "#EXTINF:6.0,\nseg" << juce::String (first + i) << ".ts\n";
    if (ended)
        text << "#EXT-X-ENDLIST\n";
    return parseHlsPlaylist (text, base);
}

std::vector<int64_t> sequences (const std::vector<HlsSegment>& segments)
{
    std::vector<int64_t> s;
    for (const auto& segment : segments)
        s.push_back (segment.sequence);
    return s;
}
} // namespace

TEST (HlsPlaylist, VariantOrder)
{
    struct Case
    {
        const char* name;
        const char* text;
        std::vector<juce::String> expected;
    };
    // Variants with sound alone come before those with a picture, unless their codec is E-AC-3.
    // Within a group, bandwidths under the split go first, largest first, then those above it,
    // smallest first; the split lies between 256000 and 448000. AVERAGE-BANDWIDTH wins over
    // BANDWIDTH: 448000 beats 640000 although its peak is 900000. An audio rendition with a URI
    // counts as a variant, subtitles do not.
    const Case cases[] = {
        { "128k and 256k: the larger of the modest ones",
          "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=128000,CODECS=\"mp4a.40.2\"\na.m3u8\n"
          "#EXT-X-STREAM-INF:BANDWIDTH=256000,CODECS=\"mp4a.40.2\"\nb.m3u8\n",
          { "http://hls.example/live/b.m3u8", "http://hls.example/live/a.m3u8" } },
        { "128k and 448k: the one under the split",
          "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=448000,CODECS=\"mp4a.40.2\"\nb.m3u8\n"
          "#EXT-X-STREAM-INF:BANDWIDTH=128000,CODECS=\"mp4a.40.2\"\na.m3u8\n",
          { "http://hls.example/live/a.m3u8", "http://hls.example/live/b.m3u8" } },
        { "448k and 640k: the smaller above the split",
          "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=640000,CODECS=\"mp4a.40.2\"\nb.m3u8\n"
          "#EXT-X-STREAM-INF:AVERAGE-BANDWIDTH=448000,BANDWIDTH=900000,CODECS=\"mp4a.40.2\"\na.m3u8\n",
          { "http://hls.example/live/a.m3u8", "http://hls.example/live/b.m3u8" } },
        { "a rendition before video variants",
          "#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aac\",NAME=\"Radio\",URI=\"/audio/radio.m3u8\"\n"
          "#EXT-X-MEDIA:TYPE=SUBTITLES,URI=\"subs.m3u8\"\n"
          "#EXT-X-STREAM-INF:BANDWIDTH=2000000,CODECS=\"avc1.4d401f,mp4a.40.2\",RESOLUTION=1280x720\nhd.m3u8\n"
          "#EXT-X-STREAM-INF:BANDWIDTH=800000,CODECS=\"avc1.4d401e,mp4a.40.2\",RESOLUTION=640x360\nsd.m3u8\n",
          { "http://hls.example/audio/radio.m3u8", "http://hls.example/live/sd.m3u8",
            "http://hls.example/live/hd.m3u8" } },
        { "E-AC-3 last",
          "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=96000,CODECS=\"ec-3\"\nd.m3u8\n"
          "#EXT-X-STREAM-INF:BANDWIDTH=192000,CODECS=\"mp4a.40.2\",RESOLUTION=640x360\nv.m3u8\n"
          "#EXT-X-STREAM-INF:CODECS=\"mp4a.40.5\"\n#EXT-X-FOO:1\n//cdn.example/x.m3u8\n",
          { "http://cdn.example/x.m3u8", "http://hls.example/live/v.m3u8", "http://hls.example/live/d.m3u8" } },
        { "unknown bandwidths after known ones, in text order",
          "#EXTM3U\n#EXT-X-STREAM-INF:CODECS=\"mp4a.40.2\"\nu1.m3u8\n"
          "#EXT-X-STREAM-INF:BANDWIDTH=500000\nk2.m3u8\n#EXT-X-STREAM-INF:BANDWIDTH=100000\nk1.m3u8\n"
          "#EXT-X-STREAM-INF:\nu2.m3u8\n",
          { "http://hls.example/live/k1.m3u8", "http://hls.example/live/k2.m3u8", "http://hls.example/live/u1.m3u8",
            "http://hls.example/live/u2.m3u8" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (triedUrls (c.text), c.expected) << c.name;
}

TEST (HlsPlaylist, MasterVariantFields)
{
    // Windows line ends, blanks around the link, and an AVERAGE-BANDWIDTH of 0 that must give way
    // to BANDWIDTH. The EXTINF and its link add no segment, since the text is already a master
    // list.
    const auto list = parseHlsPlaylist (
        "#EXTM3U\r\n#EXT-X-STREAM-INF:BANDWIDTH=128000,AVERAGE-BANDWIDTH=0,CODECS=\"mp4a.40.2,avc1.64001f\"\r\n"
        "  https://other.example/v.m3u8  \r\n#EXTINF:4,\r\nstray.ts\r\n",
        base);
    ASSERT_TRUE (list.valid);
    EXPECT_TRUE (list.isMaster);
    ASSERT_EQ (list.variants.size(), 1u);
    EXPECT_EQ (list.variants[0].url, "https://other.example/v.m3u8");
    EXPECT_EQ (list.variants[0].bandwidth, 128000);
    EXPECT_FALSE (list.variants[0].audioOnly) << "avc1 in CODECS is a picture";
    EXPECT_TRUE (list.segments.empty());
    EXPECT_FALSE (parseHlsPlaylist ("#EXTM3U\n#EXT-X-MEDIA:TYPE=VIDEO,URI=\"v.m3u8\"\n", base).valid)
        << "a master list without a variant";
}

TEST (HlsPlaylist, Attributes)
{
    // Names match in any case, and a comma inside quotes does not end a value. A quoted value
    // stops at the next quote, so "a"b" gives a; one without a closing quote runs to the end of
    // the text.
    const juce::String list (" Name = plain , CODECS=\" mp4a.40.2, x \",uri=\"a\"b\",LAST=\"open");
    EXPECT_EQ (hlsAttribute (list, "name"), "plain");
    EXPECT_EQ (hlsAttribute (list, "codecs"), " mp4a.40.2, x ") << "quoted values stay untrimmed";
    EXPECT_EQ (hlsAttribute (list, "URI"), "a");
    EXPECT_EQ (hlsAttribute (list, "last"), "open");
    EXPECT_EQ (hlsAttribute (list, "missing"), "");
}

TEST (HlsPlaylist, MediaListFlags)
{
    struct Case
    {
        const char* name;
        const char* text;
        // After `valid`, the flags stand for a key method other than NONE, segments that need an
        // init section, such a need without a MAP tag, and byte ranges on segments or on the MAP.
        bool valid, encrypted, usesInit, initMissing, byteRanges;
    };
    // The kind of a link is judged by its path: seg1.m4s?x=1 counts as fMP4, seg1.ts?x=1.m4s does
    // not. The header alone makes no valid list; it takes a link or a tag such as TARGETDURATION
    // with it.
    const Case cases[] = {
        { "fMP4 links with a query and no MAP", "#EXTM3U\n#EXTINF:2,\nseg1.m4s?x=1\n", true, false, true, true, false },
        { "transport-stream links", "#EXTM3U\n#EXTINF:2,\nseg1.ts?x=1.m4s\n#EXTINF:2,\nseg2.aac\n", true, false,
          false, false, false },
        { "MAP before fMP4 links", "#EXTM3U\n#EXT-X-MAP:URI=\"init.mp4\"\n#EXTINF:2,\nseg1.m4s\n", true, false, true,
          false, false },
        { "MAP with byte range", "#EXTM3U\n#EXT-X-MAP:URI=\"init.mp4\",BYTERANGE=\"720@0\"\nseg1.m4s\n", true, false,
          true, false, true },
        { "byte-range tag", "#EXTM3U\n#EXT-X-BYTERANGE:1000@0\nall.ts\n", true, false, false, false, true },
        { "METHOD=NONE", "#EXTM3U\n#EXT-X-KEY:METHOD=none\nseg.ts\n", true, false, false, false, false },
        { "KEY without METHOD", "#EXTM3U\n#EXT-X-KEY:URI=\"k\"\nseg.ts\n", true, false, false, false, false },
        { "AES-128", "#EXTM3U\n#EXT-X-KEY:METHOD=AES-128,URI=\"k\"\nseg.ts\n", true, true, false, false, false },
        { "links without header or tags", "seg1.ts\nseg2.ts\n", false, false, false, false, false },
        { "links with the header only", "#EXTM3U\nseg1.ts\n", true, false, false, false, false },
        { "a tag without the header", "#EXT-X-TARGETDURATION:2\n", true, false, false, false, false },
        { "the header alone", "#EXTM3U\n# comment\n", false, false, false, false, false },
    };
    for (const auto& c : cases)
    {
        const auto list = parseHlsPlaylist (c.text, base);
        EXPECT_EQ (list.valid, c.valid) << c.name;
        EXPECT_EQ (list.encrypted, c.encrypted) << c.name;
        EXPECT_EQ (list.usesInitSection, c.usesInit) << c.name;
        EXPECT_EQ (list.initSectionMissing, c.initMissing) << c.name;
        EXPECT_EQ (list.byteRanges, c.byteRanges) << c.name;
    }
}

TEST (HlsPlaylist, SegmentFields)
{
    // MEDIA-SEQUENCE numbers the first segment and each link adds one. EXTINF serves only the next
    // link, so C.mp4 gets duration 0, while a MAP holds for what follows it and leaves A.aac
    // without one.
    const auto list = parseHlsPlaylist ("#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:41\n#EXT-X-TARGETDURATION:0\n"
                                        "#EXTINF:5.5, title=\"Song\" artist=\"Band\" \nA.aac\n"
                                        "#EXT-X-DISCONTINUITY\n#EXT-X-PROGRAM-DATE-TIME:2026-01-01T00:00:00Z\n"
                                        "#EXT-X-MAP:URI=\"/init.mp4\"\n#EXTINF:7\nB.mp4\nC.mp4\n",
                                        base);
    ASSERT_TRUE (list.valid);
    ASSERT_EQ (list.segments.size(), 3u);
    EXPECT_EQ (list.segments[0].url, "http://hls.example/live/A.aac");
    EXPECT_EQ (list.segments[0].sequence, 41);
    EXPECT_DOUBLE_EQ (list.segments[0].duration, 5.5);
    EXPECT_EQ (list.segments[0].title, "title=\"Song\" artist=\"Band\"");
    EXPECT_EQ (list.segments[0].initUrl, "");
    EXPECT_EQ (list.segments[1].sequence, 42) << "a discontinuity or date tag changes nothing";
    EXPECT_DOUBLE_EQ (list.segments[1].duration, 7.0);
    EXPECT_EQ (list.segments[1].title, "");
    EXPECT_EQ (list.segments[1].initUrl, "http://hls.example/init.mp4");
    EXPECT_DOUBLE_EQ (list.segments[2].duration, 0.0);
    EXPECT_EQ (list.segments[2].sequence, 43);
    EXPECT_DOUBLE_EQ (list.targetDuration, 7.0) << "the largest segment when the tag says 0";
    EXPECT_FALSE (list.endList);
    EXPECT_FALSE (list.initSectionMissing);
}

TEST (HlsPlaylist, SequenceTrackerJoinsAndFollows)
{
    {
        SequenceTracker live;
        // A live list is joined at its third segment from the end: 10 to 15 gives 13, 14 and 15.
        EXPECT_EQ (sequences (live.takeNew (liveList (10, 6))), (std::vector<int64_t> { 13, 14, 15 }));
        EXPECT_TRUE (live.takeNew (liveList (10, 6)).empty()) << "nothing new";
        // 15 was the last one taken, so of 12 to 17 only 16 and 17 are new.
        EXPECT_EQ (sequences (live.takeNew (liveList (12, 6))), (std::vector<int64_t> { 16, 17 }));
        EXPECT_EQ (sequences (live.takeNew (liveList (30, 3))), (std::vector<int64_t> { 30, 31, 32 }))
            << "a list that moved past: from its oldest segment";
    }
    {
        SequenceTracker ended;
        // With the end tag there is no live edge to join, so all segments are due from the first.
        EXPECT_EQ (sequences (ended.takeNew (liveList (10, 6, true))), (std::vector<int64_t> { 10, 11, 12, 13, 14, 15 }));
    }
    {
        SequenceTracker restart;
        restart.takeNew (liveList (200, 6));
        // 205 was the last one taken, and the lists 100 to 105 and 101 to 106 lie wholly behind
        // it. Two such lists in a row give nothing; the third is taken as a restarted count and
        // joined like a new live list, three from the end of 102 to 107.
        EXPECT_TRUE (restart.takeNew (liveList (100, 6)).empty());
        EXPECT_TRUE (restart.takeNew (liveList (101, 6)).empty());
        EXPECT_EQ (sequences (restart.takeNew (liveList (102, 6))), (std::vector<int64_t> { 105, 106, 107 }))
            << "the third reload behind joins the new numbering";
        EXPECT_EQ (sequences (restart.takeNew (liveList (103, 6))), (std::vector<int64_t> { 108 }));
    }
    SequenceTracker empty;
    EXPECT_TRUE (empty.takeNew (parseHlsPlaylist ("#EXTM3U\n#EXT-X-TARGETDURATION:2\n", base)).empty());
}
