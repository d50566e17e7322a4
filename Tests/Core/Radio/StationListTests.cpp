#include "Source/Core/Radio/StationList.h"

#include <gtest/gtest.h>

using namespace tavelin::core;

namespace
{
StationList listOf (int count)
{
    StationList list;
    for (int i = 0; i < count; ++i)
        EXPECT_EQ (list.add ("S" + juce::String (i), "http://s" + juce::String (i) + ".example/"), 0);
    return list;
}
} // namespace

TEST (StationList, AddRefusesAndFindsAsTheRulesSay)
{
    StationList list;
    int index = -1;
    EXPECT_EQ (list.add ("", "radio.example/live", &index), 0);
    EXPECT_EQ (index, 0);
    EXPECT_EQ (list[0].url, "http://radio.example/live");
    EXPECT_EQ (list[0].name, "radio.example") << "an empty name becomes the host";

    EXPECT_EQ (list.add ("  Jazz  ", "https://jazz.example:8443/s", &index), 0);
    EXPECT_EQ (index, 1);
    EXPECT_EQ (list[1].name, "Jazz");

    index = -1;
    EXPECT_EQ (list.add ("Other", "HTTP://RADIO.example/LIVE", &index), 2) << "a link differing in case";
    EXPECT_EQ (index, 0);
    EXPECT_EQ (list.indexOf ("http://radio.EXAMPLE/live"), 0);
    EXPECT_EQ (list.indexOf ("http://none.example/"), -1);

    EXPECT_EQ (list.add ("Blank", "http://radio .example/"), 1);
    EXPECT_EQ (list.add ("Ftp", "ftp://radio.example/"), 1);
    EXPECT_EQ (list.add ("Empty", ""), 1);
    EXPECT_EQ (list.size(), 2);

    EXPECT_EQ (list.add (juce::String::repeatedString ("n", 150), "http://long.example/"), 0);
    EXPECT_EQ (list[2].name, juce::String::repeatedString ("n", 120));
    EXPECT_EQ (list.add ("     ", "http://blank.example:8000/x"), 0);
    EXPECT_EQ (list[3].name, "blank.example");
    EXPECT_EQ (stationNameFor ("", "http://[::1]:8000/"), "::1");
}

TEST (StationList, HoldsAtMost2000)
{
    auto list = listOf (StationList::maxStations);
    EXPECT_EQ (list.add ("One more", "http://more.example/"), 1);
    int index = -1;
    EXPECT_EQ (list.add ("Again", "http://s5.example/", &index), 2) << "a present link is still found";
    EXPECT_EQ (index, 5);
    EXPECT_EQ (list.size(), 2000);

    auto almost = listOf (1999);
    const auto result = almost.importEntries ({ { "http://new1.example/", "New" }, { "http://new2.example/", "" } });
    EXPECT_EQ (result.added, 1);
    EXPECT_TRUE (result.full);
    EXPECT_EQ (almost.size(), 2000);
    EXPECT_EQ (almost[1999].name, "New");
}

TEST (StationList, ImportCountsWhatItSkips)
{
    auto list = listOf (2);
    const auto result = list.importEntries ({ { "http://s0.example/", "dup" },
                                              { "not a link", "x" },
                                              { "https://fresh.example/a", "" },
                                              { "HTTPS://FRESH.example/a", "dup in the list" },
                                              { "fresh2.example/b", "  Named  " } });
    EXPECT_EQ (result.added, 2);
    EXPECT_EQ (result.alreadyPresent, 2);
    EXPECT_EQ (result.notLinks, 1);
    EXPECT_FALSE (result.full);
    ASSERT_EQ (list.size(), 4);
    EXPECT_EQ (list[2].name, "fresh.example");
    EXPECT_EQ (list[3].url, "http://fresh2.example/b");
    EXPECT_EQ (list[3].name, "Named");
}

TEST (StationList, UpdateAndRemove)
{
    auto list = listOf (3);
    EXPECT_EQ (list.update (1, "Renamed", "HTTP://S1.EXAMPLE/"), 0) << "its own link in another case";
    EXPECT_EQ (list[1].url, "HTTP://S1.EXAMPLE/");
    EXPECT_EQ (list[1].name, "Renamed");
    EXPECT_EQ (list.update (1, "x", "http://s2.example/"), 2);
    EXPECT_EQ (list.update (1, "x", "mailto:x"), 1);
    EXPECT_EQ (list.update (3, "x", "http://z.example/"), 3);
    EXPECT_EQ (list.update (-1, "x", "http://z.example/"), 3);
    EXPECT_EQ (list.update (2, "", "z.example/q"), 0);
    EXPECT_EQ (list[2].url, "http://z.example/q");
    EXPECT_EQ (list[2].name, "z.example");

    EXPECT_EQ (list.remove (3), 3);
    EXPECT_EQ (list.remove (0), 0);
    ASSERT_EQ (list.size(), 2);
    EXPECT_EQ (list[0].name, "Renamed");
}

TEST (StationList, StoredFormRoundTrips)
{
    auto list = listOf (2);
    const auto text = juce::JSON::toString (list.toVar(), true);
    EXPECT_EQ (text, "[{\"name\": \"S0\", \"url\": \"http://s0.example/\"}, {\"name\": \"S1\", \"url\": \"http://s1.example/\"}]");

    const auto stored = juce::JSON::parse ("[{\"url\": \"http://a.example/\", \"name\": \"A\"}, 5, \"text\", "
                                           "{\"name\": \"A again\", \"url\": \"HTTP://A.EXAMPLE/\"}, {\"name\": \"No link\"}, "
                                           "{\"url\": \"b.example\"}, {\"name\": 7, \"url\": \"http://c.example/\"}]");
    const auto loaded = StationList::fromVar (stored);
    ASSERT_EQ (loaded.size(), 3) << "a stored duplicate loads once";
    EXPECT_EQ (loaded[0].name, "A");
    EXPECT_EQ (loaded[1].url, "http://b.example");
    EXPECT_EQ (loaded[1].name, "b.example");
    EXPECT_EQ (loaded[2].name, "7");

    EXPECT_EQ (StationList::fromVar (juce::var ("text")).size(), 0);
    EXPECT_EQ (StationList::fromVar (juce::JSON::parse ("{\"name\": \"x\", \"url\": \"http://x/\"}")).size(), 0);
    EXPECT_EQ (StationList::fromVar ({}).size(), 0);
}
