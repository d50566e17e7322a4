/*
 * Drives HlsFeed against a station held in memory and compares bytes, openings, titles and error
 * texts with what the lists promise. The feed tests fill a FakeStation, some with segments cut by
 * ffmpeg, hand the first playlist text to start, then usually drain the feed with readAll. The
 * feed reaches the station only through the callbacks of its Io, and its clock advances only by
 * the pauses it asks for, so reload times are exact and cost no real waiting. Those callbacks hold
 * a pointer to the station, which has to outlive the feed and stay where it is.
 */
#include "HlsTestKit.h"
#include "RadioTestKit.h"
#include "Source/Platform/MediaFoundationAudioFormat.h"
#include "Source/Core/Radio/HlsFeed.h"

#include <gtest/gtest.h>

#include <map>

using namespace tavelin::core;
using Bytes = std::vector<uint8_t>;

namespace
{
/** An answer from memory: it hands out up to `closeAfter` bytes in reads of at most 1000, then ends. */
class MemorySource final : public ByteSource
{
public:
    // Members are set in declaration order, so `bytes` already holds the data when `closeAfter`
    // takes its size; `b` has been moved from by then. A negative `closeAt` means the whole of it.
    MemorySource (Bytes b, int64_t closeAt, const juce::String& length)
        : bytes (std::move (b)), closeAfter (closeAt < 0 ? (int64_t) bytes.size() : closeAt)
    {
        // FakeStation passes the full size here even for an answer it cuts, so a reader can tell a
        // short answer from a complete one.
        if (length.isNotEmpty())
            answerHeaders.set ("content-length", length);
    }

    int read (void* buffer, int maxBytes, int) override
    {
        // With 2500 bytes and a caller asking for 3000, the reads give 1000, 1000 and 500, then
        // -1. The cap makes callers cope with answers that come in parts.
        const auto n = std::min<int64_t> ({ (int64_t) maxBytes, 1000, closeAfter - at });
        if (n <= 0)
            return -1;
        std::memcpy (buffer, bytes.data() + at, (size_t) n);
        at += n;
        return (int) n;
    }

    bool cancel() override { return true; }

private:
    Bytes bytes;
    int64_t closeAfter;
    int64_t at = 0;
};

/** The station side of a feed: playlists and files from memory, and a clock that moves only in `pause`. */
struct FakeStation
{
    struct File
    {
        Bytes bytes;
        std::vector<int64_t> closeAfter; // per opening: bytes before the answer ends early (-1 the whole file)
        bool sendLength = true;
    };

    std::function<juce::String (const juce::String& url)> playlist = [] (const juce::String&) { return juce::String(); };
    std::map<juce::String, File> files;
    std::map<juce::String, int> opens;
    std::vector<uint32_t> fetchTimes;
    std::vector<juce::String> titles;
    uint32_t clock = 0;

    HlsFeed::Io io()
    {
        HlsFeed::Io io;
        io.fetchText = [this] (juce::String& url, juce::String& body, juce::String&) {
            fetchTimes.push_back (clock);
            body = playlist (url);
            return true;
        };
        io.open = [this] (const juce::String& url, juce::String& error) -> std::shared_ptr<ByteSource> {
            // Counted before the lookup, so the tries for a URL with no file behind it can be
            // checked as well.
            const int n = opens[url]++;
            const auto found = files.find (url);
            if (found == files.end())
            {
                error = "Cannot connect to the station";
                return nullptr;
            }
            const auto& f = found->second;
            // `closeAfter` covers the first openings only: with { 600 }, opening 0 ends after 600
            // bytes and opening 1 gets the whole file.
            const int64_t close = n < (int) f.closeAfter.size() ? f.closeAfter[(size_t) n] : -1;
            return std::make_shared<MemorySource> (f.bytes, close,
                                                   f.sendLength ? juce::String ((int64_t) f.bytes.size()) : "");
        };
        io.stopped = [] { return false; };
        // The only place that moves the clock. A negative pause counts as none; cast to unsigned,
        // it would leap the clock far ahead.
        io.pause = [this] (int ms) { clock += (uint32_t) std::max (ms, 0); };
        io.title = [this] (const juce::String& artist, const juce::String& title) {
            titles.push_back (artist + "|" + title);
        };
        return io;
    }

    std::unique_ptr<HlsFeed> feed()
    {
        return std::make_unique<HlsFeed> (io(), 15000, [this] { return clock; });
    }
};

const juce::String listUrl ("http://hls.example/live/list.m3u8");

/** Packed-audio bytes that start neither an ID3 tag nor a transport stream. */
Bytes audioBytes (size_t n, uint8_t seed)
{
    Bytes b (n);
    // The step of 7 shares no factor with 256, so the pattern repeats only after 256 bytes and a
    // dropped or doubled part shows up in a comparison. Different seeds tell two segments apart.
    for (size_t i = 0; i < n; ++i)
        b[i] = (uint8_t) (0xF0 ^ (i * 7 + seed));
    // Fixes the first byte whatever the seed, so it cannot be the 'I' of a tag or the 0x47 of a
    // transport stream. Needs `n` of at least 1.
    b[0] = 0xFF;
    return b;
}

Bytes readAll (HlsFeed& feed)
{
    Bytes out;
    uint8_t buffer[3000];
    for (int n; (n = feed.read (buffer, (int) sizeof (buffer))) >= 0;)
        out.insert (out.end(), buffer, buffer + n);
    return out;
}

// A list closed with its end tag, so it is played from its first segment and nothing further is
// awaited. `extra` goes in before the first segment, so a key or byte-range tag stands ahead of
// all of them.
juce::String finishedList (std::initializer_list<const char*> segments, const char* extra = "")
{
    juce::String text ("#EXTM3U\n#EXT-X-TARGETDURATION:1\n");
    text << extra;
    for (const auto* s : segments)
        text << "#EXTINF:1,\n" << s << "\n";
    return text + "#EXT-X-ENDLIST\n";
}

// Builds an ID3v2.4 tag with the title frame first. The sizes are written as one byte holding
// seven bits, so the frames together have to stay under 128 bytes. "Band" and "Song" give two
// frames of 15 bytes, 30 in all, and a tag of 40.
Bytes id3Tag (const char* artist, const char* title)
{
    Bytes frames;
    for (const auto& [id, text] : { std::pair { "TIT2", title }, std::pair { "TPE1", artist } })
    {
        // One more than the text for the encoding byte, the 3 (UTF-8) that follows the frame
        // header below: four size bytes, two flag bytes, then the encoding.
        const auto size = std::strlen (text) + 1;
        frames.insert (frames.end(), id, id + 4);
        frames.insert (frames.end(), { 0, 0, 0, (uint8_t) size, 0, 0, 3 });
        frames.insert (frames.end(), text, text + std::strlen (text));
    }
    Bytes tag { 'I', 'D', '3', 4, 0, 0, 0, 0, 0, (uint8_t) frames.size() };
    tag.insert (tag.end(), frames.begin(), frames.end());
    return tag;
}

Bytes concat (const Bytes& a, const Bytes& b)
{
    Bytes all = a;
    all.insert (all.end(), b.begin(), b.end());
    return all;
}
} // namespace

// Each reload is due after half the target duration, held between 250 and 5000 ms: 6 s gives 3000,
// 20 s would give 10000 and is cut to 5000, 0.3 s would give 150 and is raised to 250.
TEST (HlsFeed, ReloadsAfterHalfTheTargetWithinLimits)
{
    for (const auto& [target, expected] : { std::pair { "6", 3000u }, std::pair { "20", 5000u }, std::pair { "0.3", 250u } })
    {
        FakeStation station;
        station.files["http://hls.example/live/a.aac"] = { audioBytes (500, 1) };
        const auto text = juce::String ("#EXTM3U\n#EXT-X-TARGETDURATION:") + target + "\n#EXTINF:1,\na.aac\n";
        station.playlist = [&] (const juce::String&) { return text; };
        auto feed = station.feed();
        juce::String error;
        ASSERT_TRUE (feed->start (text, listUrl, error)) << error;
        readAll (*feed);
        ASSERT_GE (station.fetchTimes.size(), 2u) << target;
        // The clock starts at 0 and the first list was handed over rather than fetched, so the
        // first entry is itself one full interval.
        EXPECT_EQ (station.fetchTimes[0], expected) << target;
        EXPECT_EQ (station.fetchTimes[1] - station.fetchTimes[0], expected) << target;
    }
}

TEST (HlsFeed, AListThatStopsGrowingEnds)
{
    // The feed gives up after three target durations but not before the 15000 set in `feed()`: 6 s
    // gives 18000, 2 s would give 6000 and so gets 15000. `interval` is the reload pause, the most
    // by which the end may come late.
    for (const auto& [target, limit, interval] : { std::tuple { "6", 18000u, 3000u }, std::tuple { "2", 15000u, 1000u } })
    {
        FakeStation station;
        const auto text = juce::String ("#EXTM3U\n#EXT-X-TARGETDURATION:") + target + "\n";
        station.playlist = [&] (const juce::String&) { return text; };
        auto feed = station.feed();
        juce::String error;
        // With no segment ever listed, `start` is still waiting for the first sound, so the
        // failure comes from it and not from `read`.
        EXPECT_FALSE (feed->start (text, listUrl, error));
        EXPECT_EQ (error, "The station does not answer") << target;
        EXPECT_GT (station.clock, limit) << target;
        EXPECT_LE (station.clock, limit + interval) << target;
    }
}

TEST (HlsFeed, AShortAnswerIsFetchedAgainSkippingWhatCame)
{
    FakeStation station;
    const auto bytes = audioBytes (1000, 3);
    // The first answer stops at 600 of the 1000 bytes it announces. `open` takes no offset, so the
    // second begins at byte 0 again and the feed has to drop 600 bytes before it goes on.
    station.files["http://hls.example/live/a.aac"] = { bytes, { 600 } };
    auto feed = station.feed();
    juce::String error;
    ASSERT_TRUE (feed->start (finishedList ({ "a.aac" }), listUrl, error)) << error;
    EXPECT_EQ (readAll (*feed), bytes);
    EXPECT_EQ (station.opens["http://hls.example/live/a.aac"], 2);
}

TEST (HlsFeed, UnreachableSegmentsAfterSound)
{
    FakeStation station;
    const auto first = audioBytes (300, 1), last = audioBytes (300, 2);
    station.files["http://hls.example/live/ok1.aac"] = { first };
    station.files["http://hls.example/live/ok2.aac"] = { last };
    {
        auto feed = station.feed();
        juce::String error;
        ASSERT_TRUE (feed->start (finishedList ({ "ok1.aac", "bad1.aac", "bad2.aac", "ok2.aac" }), listUrl, error));
        EXPECT_EQ (readAll (*feed), concat (first, last)) << "two are skipped";
        // Three tries before a segment is given up. Checked here because `opens` belongs to the
        // station and the next feed adds its own tries.
        EXPECT_EQ (station.opens["http://hls.example/live/bad1.aac"], 3);
    }
    {
        auto feed = station.feed();
        juce::String error;
        ASSERT_TRUE (feed->start (finishedList ({ "ok1.aac", "bad1.aac", "bad2.aac", "bad3.aac", "ok2.aac" }),
                                  listUrl, error));
        EXPECT_EQ (readAll (*feed), first) << "a third ends the feed";
    }
    FakeStation silent;
    auto feed = silent.feed();
    juce::String error;
    EXPECT_FALSE (feed->start (finishedList ({ "bad1.aac", "bad2.aac" }), listUrl, error));
    EXPECT_EQ (error, "Cannot connect to the station") << "before sound the first failure ends the start";
}

TEST (HlsFeed, TitlesReportedOnce)
{
    FakeStation station;
    const auto audio = audioBytes (400, 5);
    const auto tagged = concat (id3Tag ("Band", "Song"), audio);
    station.files["http://hls.example/live/1.aac"] = { tagged };
    station.files["http://hls.example/live/2.aac"] = { tagged };
    station.files["http://hls.example/live/3.aac"] = { audio };
    station.files["http://hls.example/live/4.aac"] = { audio };
    // Segment 2 repeats the tag of segment 1 and reports nothing. Segment 3 has no tag, so its
    // EXTINF attributes count, with the key in any case and the value trimmed: "Group|Other".
    // Segment 4 names an artist but no title and reports nothing.
    const char* extinf = "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\n1.aac\n#EXTINF:1,\n2.aac\n"
                         "#EXTINF:1,title=\"Other\" ARTIST=\" Group \"\n3.aac\n#EXTINF:1,artist=\"Nobody\"\n4.aac\n"
                         "#EXT-X-ENDLIST\n";
    auto feed = station.feed();
    juce::String error;
    ASSERT_TRUE (feed->start (extinf, listUrl, error));
    const auto out = readAll (*feed);
    EXPECT_EQ (out.size(), audio.size() * 4) << "the tags are taken out";
    EXPECT_EQ (station.titles, (std::vector<juce::String> { "Band|Song", "Group|Other" }));
}

TEST (HlsFeed, SegmentKinds)
{
    FakeStation station;
    // Starts with the transport-stream sync byte but is shorter than one 188-byte packet, so
    // neither that byte nor the .ts name may decide the kind.
    Bytes shortTs (100, 0x11);
    shortTs[0] = 0x47;
    station.files["http://hls.example/live/a.ts"] = { shortTs };
    auto feed = station.feed();
    juce::String error;
    ASSERT_TRUE (feed->start (finishedList ({ "a.ts" }), listUrl, error));
    EXPECT_EQ (readAll (*feed), shortTs) << "100 bytes starting 0x47 are packed audio";
    EXPECT_EQ (feed->contentType(), "audio/aac");

    const auto folder = juce::File::createTempFile ("hls-feed");
    const auto f = tavelin::test::hls::makeHls (folder, "mp3", "mpegts");
    ASSERT_GE (f.segments.size(), 3u);
    FakeStation ts;
    juce::String names;
    for (const auto& s : f.segments)
    {
        ts.files["http://hls.example/live/" + s.getFileName()] = { tavelin::test::hls::bytesOf (s) };
        names << "#EXTINF:1,\n" << s.getFileName() << "\n";
    }
    auto tsFeed = ts.feed();
    ASSERT_TRUE (tsFeed->start ("#EXTM3U\n#EXT-X-TARGETDURATION:1\n" + names + "#EXT-X-ENDLIST\n", listUrl, error));
    EXPECT_EQ (tsFeed->contentType(), "audio/mpeg");
    EXPECT_TRUE (readAll (*tsFeed) == tavelin::test::hls::bytesOf (f.source));
    folder.deleteRecursively();
}

TEST (HlsFeed, RefusedLists)
{
    struct Case
    {
        const char* name;
        juce::String text;
        const char* error;
    };
    const Case cases[] = {
        { "encrypted", finishedList ({ "a.ts" }, "#EXT-X-KEY:METHOD=AES-128,URI=\"k\"\n"),
          "This HLS station uses a format TAVELIN does not play yet" },
        { "byte ranges", finishedList ({ "a.ts" }, "#EXT-X-BYTERANGE:100@0\n"),
          "This HLS station uses a format TAVELIN does not play yet" },
        { "fMP4 without MAP", finishedList ({ "a.m4s" }), "This HLS station uses a format TAVELIN does not play yet" },
        { "no playlist", "http://x/a.ts\n", "The list of this station names no stream" },
        { "a master whose variant is encrypted",
          "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nv.m3u8\n", "This HLS station uses a format TAVELIN does not play yet" },
    };
    for (const auto& c : cases)
    {
        FakeStation station;
        // Only the master case needs this fetch. No case has files behind its segments, and
        // opening one would give a connection error, so the expected text shows that the list
        // itself was refused.
        station.playlist = [] (const juce::String&) {
            return finishedList ({ "a.ts" }, "#EXT-X-KEY:METHOD=SAMPLE-AES\n");
        };
        auto feed = station.feed();
        juce::String error;
        EXPECT_FALSE (feed->start (c.text, listUrl, error)) << c.name;
        EXPECT_EQ (error, c.error) << c.name;
    }
}

TEST (HlsFeed, MasterListChoosesAVariant)
{
    FakeStation station;
    const auto bytes = audioBytes (700, 9);
    station.files["http://hls.example/live/low/a.aac"] = { bytes };
    // Both variants are modest, so the larger, 96000, is tried first; taking the other would meet
    // a text that is no playlist.
    station.playlist = [] (const juce::String& url) {
        return url.contains ("low") ? finishedList ({ "a.aac" }) : juce::String ("not a list");
    };
    auto feed = station.feed();
    juce::String error;
    ASSERT_TRUE (feed->start ("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=96000,CODECS=\"mp4a.40.2\"\nlow/list.m3u8\n"
                              "#EXT-X-STREAM-INF:BANDWIDTH=64000,CODECS=\"mp4a.40.2\"\nbroken/list.m3u8\n",
                              listUrl, error))
        << error;
    // The variant's own URL has to replace `listUrl`, because a.aac resolves against the low
    // folder.
    EXPECT_EQ (feed->playlistUrl, "http://hls.example/live/low/list.m3u8");
    EXPECT_EQ (feed->bitrateKbps, 96);
    EXPECT_EQ (readAll (*feed), bytes);
}

TEST (HlsFeed, FragmentedMp4SegmentsAndAChangedSetup)
{
    const auto folder = juce::File::createTempFile ("hls-feed-fmp4");
    const auto stereo = tavelin::test::hls::makeHls (folder.getChildFile ("stereo"), "aac", "fmp4");
    const auto mono = tavelin::test::hls::makeHls (folder.getChildFile ("mono"), "aac", "fmp4", 2.0, 1);
    ASSERT_GE (stereo.segments.size(), 3u);
    ASSERT_FALSE (mono.segments.empty());

    FakeStation station;
    station.files["http://hls.example/live/init.mp4"] = { tavelin::test::hls::bytesOf (stereo.init) };
    station.files["http://hls.example/live/mono.mp4"] = { tavelin::test::hls::bytesOf (mono.init) };
    station.files["http://hls.example/live/styp.m4s"] = { Bytes { 0, 0, 0, 16, 's', 't', 'y', 'p', 'm', 's', 'd', 'h', 0, 0, 0, 0 } };
    juce::String names;
    for (const auto& s : stereo.segments)
    {
        station.files["http://hls.example/live/" + s.getFileName()] = { tavelin::test::hls::bytesOf (s) };
        names << "#EXTINF:1,\n" << s.getFileName() << "\n";
    }
    {
        auto feed = station.feed();
        juce::String error;
        ASSERT_TRUE (feed->start ("#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXT-X-MAP:URI=\"init.mp4\"\n" + names
                                      + "#EXT-X-ENDLIST\n",
                                  listUrl, error))
            << error;
        EXPECT_EQ (feed->contentType(), "audio/aac");
        EXPECT_TRUE (readAll (*feed) == tavelin::test::hls::bytesOf (stereo.source)) << "ADTS rebuilt frame for frame";
    }
    // a segment without samples, then another init section: the first sound never comes
    auto feed = station.feed();
    juce::String error;
    // init.mp4 fixes the setup, styp.m4s yields nothing, and mono.mp4 then brings another setup
    // while `start` is still looking for its first sound, so `start` fails.
    EXPECT_FALSE (feed->start ("#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXT-X-MAP:URI=\"init.mp4\"\n#EXTINF:1,\nstyp.m4s\n"
                               "#EXT-X-MAP:URI=\"mono.mp4\"\n#EXTINF:1,\n" + mono.segments[0].getFileName() + "\n#EXT-X-ENDLIST\n",
                               listUrl, error));
    EXPECT_EQ (error, "The station changed the kind of its sound");
    folder.deleteRecursively();
}

TEST (HlsFeed, Id3Titles)
{
    const auto tag = [] (int version, int flags, const Bytes& extended, std::initializer_list<std::pair<const char*, Bytes>> frames) {
        Bytes body = extended;
        for (const auto& [id, text] : frames)
        {
            const auto size = (uint32_t) text.size();
            body.insert (body.end(), id, id + (version == 2 ? 3 : 4));
            // Version 2 frames have three-letter names and a plain three-byte size; later versions
            // have four letters, four size bytes and two flag bytes. Seven-bit size bytes, as in
            // version 4, equal the plain ones of version 3 while a frame stays under 128 bytes, as
            // here.
            if (version == 2)
                body.insert (body.end(), { (uint8_t) (size >> 16), (uint8_t) (size >> 8), (uint8_t) size });
            else
                body.insert (body.end(), { 0, 0, (uint8_t) (size >> 7), (uint8_t) (size & 0x7f), 0, 0 });
            body.insert (body.end(), text.begin(), text.end());
        }
        Bytes t { 'I', 'D', '3', (uint8_t) version, 0, (uint8_t) flags, 0, 0, (uint8_t) (body.size() >> 7),
                  (uint8_t) (body.size() & 0x7f) };
        t.insert (t.end(), body.begin(), body.end());
        return t;
    };
    struct Case
    {
        const char* name;
        Bytes bytes;
        const char* artist;
        const char* title;
    };
    // In version 2 the text ends at its zero byte, so "x" is dropped. The extended header of
    // version 3 takes ten bytes, its size of 6 leaving out the four size bytes.
    const Case cases[] = {
        { "version 2", tag (2, 0, {}, { { "TT2", { 0, 'S', 'o', 'n', 'g' } }, { "TP1", { 3, 'B', 'a', 'n', 'd', 0, 'x' } } }),
          "Band", "Song" },
        { "version 3, extended header, UTF-16 little-endian",
          tag (3, 0x40, { 0, 0, 0, 6, 0, 0, 0, 0, 0, 0 },
               { { "TIT2", { 1, 0xFF, 0xFE, 'S', 0, 0xF6, 0, 'n', 0, 0, 0 } } }),
          "", "S\xc3\xb6n" },
        { "version 4, UTF-16 big-endian without mark, later frame replaces",
          tag (4, 0, {}, { { "TIT2", { 2, 0, 'A' } }, { "TIT2", { 2, 0, 'B', 0, 0 } }, { "TPE1", { 3, ' ', 'X', ' ' } } }),
          "X", "B" },
        { "Latin-1", tag (4, 0, {}, { { "TIT2", { 0, 'C', 'a', 'f', 0xE9 } } }), "", "Caf\xc3\xa9" },
        { "a frame running past the tag ends the walk",
          [&] {
              auto t = tag (4, 0, {}, { { "TIT2", { 3, 'O', 'K' } }, { "TPE1", { 3, 'N', 'o' } } });
              // The last frame takes 13 bytes, ten of header and three of text, so the low byte of
              // its size lies six from the end. 127 reaches past the tag, and the title read
              // before it is kept.
              t[t.size() - 6] = 0x7f; // the size of the last frame
              return t;
          }(),
          "", "OK" },
    };
    for (const auto& c : cases)
    {
        juce::String artist, title;
        EXPECT_EQ (readId3Titles (c.bytes.data(), (int64_t) c.bytes.size(), artist, title), (int64_t) c.bytes.size())
            << c.name;
        EXPECT_EQ (artist, juce::String::fromUTF8 (c.artist)) << c.name;
        EXPECT_EQ (title, juce::String::fromUTF8 (c.title)) << c.name;
    }
    juce::String artist, title;
    const Bytes start { 'I', 'D' };
    EXPECT_EQ (readId3Titles (start.data(), 2, artist, title), 10) << "could still be a tag";
    const Bytes other { 0xFF, 0xFB };
    EXPECT_EQ (readId3Titles (other.data(), 2, artist, title), 0);
    const Bytes bigSize { 'I', 'D', '3', 4, 0, 0, 0, 0x80, 0, 0 };
    EXPECT_EQ (readId3Titles (bigSize.data(), 10, artist, title), 0) << "a size byte with its top bit set";
    // 10 bytes of header, 5 of body and 10 of footer. The result is the length of the tag, even
    // beyond the bytes passed in.
    const Bytes footer { 'I', 'D', '3', 4, 0, 0x10, 0, 0, 0, 5 };
    EXPECT_EQ (readId3Titles (footer.data(), 10, artist, title), 25) << "the footer counts";
}

TEST (HlsFeed, PackedAdtsSegmentsWithTags)
{
    // the frames of an ffmpeg ADTS file cut into three segments, each behind an ID3v2.4 tag
    const auto folder = juce::File::createTempFile ("hls-packed");
    folder.createDirectory();
    const auto source = folder.getChildFile ("tone.aac");
    ASSERT_TRUE (tavelin::test::hls::ffmpeg ({ "-f", "lavfi", "-i", "sine=f=440:d=3", "-c:a", "aac", "-f", "adts",
                                               source.getFullPathName() }));
    const auto bytes = tavelin::test::hls::bytesOf (source);
    std::vector<size_t> frameStarts;
    for (size_t at = 0; at + 7 <= bytes.size();)
    {
        frameStarts.push_back (at);
        // The frame length is 13 bits over three bytes of the ADTS header: low bits 0, then 0x2E
        // and 0x60, give 46 * 8 + 3 = 371. It includes the header, so it leads to the next frame.
        at += (size_t) (((bytes[at + 3] & 3) << 11) | (bytes[at + 4] << 3) | (bytes[at + 5] >> 5));
    }
    ASSERT_GT (frameStarts.size(), 30u);
    FakeStation station;
    juce::String names;
    for (int s = 0; s < 3; ++s)
    {
        // Cuts fall on frame starts: 90 frames would split at 0, 30 and 60. The last part runs to
        // the end of the file, so no byte is lost.
        const size_t from = frameStarts[frameStarts.size() * (size_t) s / 3];
        const size_t to = s == 2 ? bytes.size() : frameStarts[frameStarts.size() * (size_t) (s + 1) / 3];
        const auto name = "p" + juce::String (s) + ".aac";
        station.files["http://hls.example/live/" + name]
            = { concat (id3Tag ("Band", s == 1 ? "Two" : "One"),
                        Bytes (bytes.begin() + (long) from, bytes.begin() + (long) to)) };
        names << "#EXTINF:1,\n" << name << "\n";
    }
    auto feed = station.feed();
    juce::String error;
    ASSERT_TRUE (feed->start ("#EXTM3U\n#EXT-X-TARGETDURATION:1\n" + names + "#EXT-X-ENDLIST\n", listUrl, error));
    EXPECT_TRUE (readAll (*feed) == bytes) << "the tags are taken out, the frames follow each other";
    // "One" comes back for the third segment: a title is held back only if it equals the one
    // before it.
    EXPECT_EQ (station.titles, (std::vector<juce::String> { "Band|One", "Band|Two", "Band|One" }));
    folder.deleteRecursively();
}

TEST (HlsFeed, SegmentsDecodeLikeTheirSource)
{
    static juce::AudioFormatManager formats;
    // The static initialiser runs once, so a repeated test does not add the format to `formats`
    // again.
    static const bool aacInstalled = [] {
        tavelin::platform::addMediaFoundationFormat (formats);
        return true;
    }();
    ASSERT_TRUE (aacInstalled);
    const auto folder = juce::File::createTempFile ("hls-decode");
    for (const auto& [codec, type] : { std::pair { "aac", "mpegts" }, std::pair { "mp3", "mpegts" }, std::pair { "aac", "fmp4" } })
    {
        SCOPED_TRACE (juce::String (codec) + " in " + type);
        const auto f = tavelin::test::hls::makeHls (folder.getChildFile (juce::String (codec) + type), codec, type);
        ASSERT_GE (f.segments.size(), 3u);
        FakeStation station;
        juce::String list ("#EXTM3U\n#EXT-X-TARGETDURATION:1\n");
        if (f.init.existsAsFile())
        {
            station.files["http://hls.example/live/init.mp4"] = { tavelin::test::hls::bytesOf (f.init) };
            list << "#EXT-X-MAP:URI=\"init.mp4\"\n";
        }
        for (const auto& s : f.segments)
        {
            station.files["http://hls.example/live/" + s.getFileName()] = { tavelin::test::hls::bytesOf (s) };
            list << "#EXTINF:1,\n" << s.getFileName() << "\n";
        }
        auto feed = station.feed();
        juce::String error;
        ASSERT_TRUE (feed->start (list + "#EXT-X-ENDLIST\n", listUrl, error)) << error;
        // The decoder pulls from the feed through this pointer. `feed` is declared first and so
        // destroyed last, after the decoder that reads from it.
        auto* raw = feed.get();
        auto decoder = makeRadioDecoder (std::make_unique<RollingStream> ([raw] (void* b, int n) { return raw->read (b, n); }),
                                         feed->contentType(), error);
        ASSERT_NE (decoder, nullptr) << error;
        const auto decoded = tavelin::test::radio::decodeAll (*decoder);
        tavelin::test::radio::expectLikeFfmpeg (decoded, f.source, 2);
    }
    folder.deleteRecursively();
}
