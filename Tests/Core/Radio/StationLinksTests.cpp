#include "Source/Core/Radio/StationLinks.h"

#include <gtest/gtest.h>

using namespace tavelin::core;

TEST (StationLinks, ListOrStreamByTypeThenByLink)
{
    struct Case
    {
        const char* link;
        const char* type;
        bool list;
    };
    const Case cases[] = {
        { "http://r.example/live", "audio/x-scpls; charset=UTF-8", true },
        { "http://r.example/live", " Audio/X-MpegURL ", true },
        { "http://r.example/live", "application/vnd.apple.mpegurl", true },
        { "http://r.example/live", "application/pls+xml", true },
        { "http://r.example/live", "audio/m3u", true },
        { "http://r.example/list.m3u", "audio/mpeg", false },
        { "http://r.example/list.pls", "application/ogg", false },
        { "http://r.example/LIST.M3U8?x=1", "text/plain", true },
        { "http://r.example/list.pls", "", true },
        { "http://r.example/list.m3u", "application/octet-stream", true },
        { "http://r.example/stream", "text/html", false },
        { "http://r.example/stream?f=.m3u", "", false },
        { "http://r.example/stream.mp3", "", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (linkKindOf (c.link, c.type), c.list) << c.link << " " << c.type;
}

TEST (StationLinks, PlsEntriesInAscendingNumber)
{
    const auto list = parseStationList ("\r\n  [Playlist]\r\nNumberOfEntries=3\r\nFile2=http://b.example/2\r\n"
                                        "Title2 = Second \rFile1=http://a.example/1\nTitle3=No link\n"
                                        "file10=relative/10\nFILE4=ftp://d.example/4\nFile1x=http://x/\n"
                                        "=http://nokey/\nLength1=-1\nVersion=2\n",
                                        "https://lists.example/dir/list.pls?id=5");
    ASSERT_EQ (list.entries.size(), 3u);
    EXPECT_FALSE (list.isHls);
    EXPECT_EQ (list.entries[0].link, "http://a.example/1");
    EXPECT_EQ (list.entries[0].name, "");
    EXPECT_EQ (list.entries[1].link, "http://b.example/2");
    EXPECT_EQ (list.entries[1].name, "Second");
    EXPECT_EQ (list.entries[2].link, "https://lists.example/dir/relative/10");
}

TEST (StationLinks, PlsLaterLineForTheSameNumberReplaces)
{
    const auto list = parseStationList ("[playlist]\nFile1=http://a/\nFile01=http://b/\n", "");
    ASSERT_EQ (list.entries.size(), 1u);
    EXPECT_EQ (list.entries[0].link, "http://b/");
}

TEST (StationLinks, M3uNamesFromExtinf)
{
    const auto list = parseStationList (
        "#EXTM3U\n#EXTINF:-1 tvg-name=\"Jazz, Blues\" group-title=\"A,B\",Smooth Jazz, Live \n"
        "http://jazz.example/stream\n#EXTINF:-1,Dropped name\n# a comment\nnot/a/link.mp3\n"
        "ftp://x.example/\nHTTPS://loud.example/a\n#EXTINF:-1 no comma\nhttp://plain.example/\n",
        "ftp://base/");
    ASSERT_EQ (list.entries.size(), 3u);
    EXPECT_EQ (list.entries[0].name, "Smooth Jazz, Live");
    EXPECT_EQ (list.entries[0].link, "http://jazz.example/stream");
    EXPECT_EQ (list.entries[1].link, "HTTPS://loud.example/a");
    EXPECT_EQ (list.entries[1].name, "") << "the name went with the line that was no link";
    EXPECT_EQ (list.entries[2].name, "");
}

TEST (StationLinks, HlsPlaylistIsFlaggedWithoutEntries)
{
    const auto list = parseStationList ("#EXTM3U\n#ext-x-version:3\n#EXTINF:10,\nhttp://seg.example/1.ts\n", "");
    EXPECT_TRUE (list.isHls);
    EXPECT_TRUE (list.entries.empty());
    EXPECT_FALSE (parseStationList ("", "").isHls);
}

TEST (StationLinks, ResolvesRelativeLinks)
{
    struct Case
    {
        const char* base;
        const char* link;
        const char* resolved;
    };
    const Case cases[] = {
        { "http://h.example:8000/dir/list.m3u?x=/y", "stream.mp3", "http://h.example:8000/dir/stream.mp3" },
        { "http://h.example:8000/dir/list.m3u", "/top/stream", "http://h.example:8000/top/stream" },
        { "https://h.example/dir/list.m3u", "//cdn.example/s", "https://cdn.example/s" },
        { "http://h.example", "s", "http://h.example/s" },
        { "http://h.example?q=1", "s", "http://h.example/s" },
        { "http://h.example/dir/", " s ", "http://h.example/dir/s" },
        { "http://h.example/dir/list", "http://other.example/x", "http://other.example/x" },
        { "no scheme here", "s", "s" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (resolveLink (c.base, c.link), c.resolved) << c.base << " + " << c.link;
}

TEST (StationLinks, NormalisesTypedLinks)
{
    struct Case
    {
        const char* text;
        const char* link;
    };
    const Case cases[] = {
        { " radio.example/live ", "http://radio.example/live" },
        { "https://radio.example/", "https://radio.example/" },
        { "HTTP://radio.example/", "HTTP://radio.example/" },
        { "radio.example:8000", "http://radio.example:8000" },
        { "radio example/live", "" },
        { "radio.example/a\"b", "" },
        { "ftp://radio.example/", "" },
        { "rtsp://radio.example/", "" },
        { "radio.example:99999", "" },
        { "   ", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (normaliseStationLink (c.text), c.link) << c.text;
}
