/*
 * Checks which tracks a smart playlist selects and in what order. Single rules are first matched
 * against three hand-made tracks that sit on the edges of the comparisons. Whole playlists are
 * then evaluated against a library index: rules filter the tracks, the order arranges them and the
 * limit cuts the result, which comes back as positions in the index. The time and the shuffle seed
 * are passed in as arguments, so results do not depend on the clock or on chance.
 */
#include "LibraryTestSupport.h"

#include "Source/Core/Library/Favourites.h"
#include "Source/Core/Library/SmartPlaylist.h"

#include <gtest/gtest.h>

using namespace tavelin;
using core::LibraryTrack;
using core::SmartPlaylist;
namespace Field = core::SmartField;
namespace Op = core::SmartOperator;
namespace Order = core::SmartOrder;

namespace
{
// The half second survives the conversion to milliseconds: seven days earlier is 1699395200.5 s,
// or 1699395200500 ms, so a file can be exactly seven days old.
constexpr double now = 1700000000.5; // seconds since 1970
constexpr double day = 86400.0;

LibraryTrack track (const char* path, const char* title)
{
    LibraryTrack t;
    t.path = path;
    t.title = title;
    return t;
}

/** A library kept in the given order: the index sorts its tracks, so positions are looked up by path. */
struct Library
{
    std::shared_ptr<const core::LibraryIndex> index;

    // The list is taken by value and moved into the index, so the caller's vector stays usable.
    explicit Library (std::vector<LibraryTrack> tracks) : index (core::LibraryIndex::build (std::move (tracks), false))
    {}

    // Evaluation returns positions, and titles make a failed comparison readable. A position must
    // come from this same index, as there is no range check.
    juce::String titlesOf (const std::vector<int>& positions) const
    {
        juce::StringArray titles;
        for (int p : positions)
            titles.add (index->tracks[(size_t) p].title);
        return titles.joinIntoString (",");
    }
};

// The other settings keep their defaults. Callers change the limit, add rules or switch to
// any-rule matching afterwards.
SmartPlaylist oneRule (int field, int op, const juce::String& text = {}, double number = 0.0)
{
    SmartPlaylist p;
    p.name = "p";
    p.rules = { { field, op, text, number } };
    return p;
}
} // namespace

TEST (SmartPlaylistEvaluation, RulesAgainstTracks)
{
    // This track sits on the limits: upper case and a trailing blank in the artist, exactly 180 s,
    // which is 3 minutes, and exactly 7 days old.
    auto nova = track ("/m/a/Song.FLAC", "A");
    nova.artist = "NOVA ";
    nova.year = 1999;
    nova.seconds = 180.0;
    nova.modified = (int64_t) ((now - 7 * day) * 1000.0);
    // This one has a dot in the folder but not in the file name, an artist of blanks, a length of
    // 0 s and a date one day ahead.
    auto blank = track ("/m/a.b/noext", "B");
    blank.artist = "  ";
    blank.seconds = 0.0;
    blank.modified = (int64_t) ((now + day) * 1000.0);
    auto unknown = track ("/m/x.mp3", "C");
    unknown.artist = "Novalis";
    // -1.0 stands for an unknown length, unlike the 0 s above. The year and date are not set
    // either, so the year and date rules below do not match this track.
    unknown.seconds = -1.0;
    core::Favourites favourites;
    // toggle starts from an empty list here, so it adds the track.
    favourites.toggle ({ "/m/x.mp3", "C", "", "", -1.0 });

    // Lengths are compared in minutes: 3 is 180 s, so neither greater nor less matches exactly 180
    // s, while 3.001 is 180.06 s and less does. At exactly 7 days the newer rule includes the
    // limit and the older rule does not, so a known date falls on one side. A year is cut to a
    // whole number, 1999.9 to 1999.
    const struct
    {
        const char* what;
        SmartPlaylist::Rule rule;
        bool novaMatches, blankMatches, unknownMatches;
    } cases[] = {
        { "empty contains matches all", { Field::artist, Op::contains, "  ", 0 }, true, true, true },
        { "empty notContains matches none", { Field::artist, Op::notContains, "", 0 }, false, false, false },
        { "empty is matches blank fields", { Field::artist, Op::is, "", 0 }, false, true, false },
        { "is ignores case and blanks", { Field::artist, Op::is, "nova", 0 }, true, false, false },
        { "contains is a substring", { Field::artist, Op::contains, "NOVA", 0 }, true, false, true },
        { "isNot", { Field::artist, Op::isNot, " Nova", 0 }, false, true, true },
        { "notContains", { Field::artist, Op::notContains, "ova", 0 }, false, true, false },
        { "text operator on a text field only", { Field::artist, Op::greater, "nova", 0 }, false, false, false },
        { "format of Song.FLAC", { Field::format, Op::is, "flac", 0 }, true, false, false },
        { "a dot in a folder name gives no format", { Field::format, Op::is, "", 0 }, false, true, false },
        { "year 1999.9 is 1999", { Field::year, Op::is, "", 1999.9 }, true, false, false },
        { "year less never matches an unknown year", { Field::year, Op::less, "", 2000 }, true, false, false },
        { "year greater", { Field::year, Op::greater, "", 1999 }, false, false, false },
        { "length greater is strict", { Field::length, Op::greater, "", 3 }, false, false, false },
        { "length less takes 0 s, not unknown", { Field::length, Op::less, "", 3 }, false, true, false },
        { "length less than exactly 180 s", { Field::length, Op::less, "", 3.001 }, true, true, false },
        { "newer than 7 days at exactly 7 days", { Field::fileDate, Op::newerThanDays, "", 7 }, true, true, false },
        { "older than 7 days at exactly 7 days", { Field::fileDate, Op::olderThanDays, "", 7 }, false, false, false },
        { "a future file is newer than 0 days", { Field::fileDate, Op::newerThanDays, "", 0 }, false, true, false },
        { "older than 6.9 days", { Field::fileDate, Op::olderThanDays, "", 6.9 }, true, false, false },
        { "favourite yes", { Field::favourite, Op::yes, "", 0 }, false, false, true },
        { "favourite no", { Field::favourite, Op::no, "", 0 }, true, true, false },
        { "unknown field never matches", { 42, Op::contains, "", 0 }, false, false, false },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (c.rule.matches (nova, favourites, now), c.novaMatches) << c.what;
        EXPECT_EQ (c.rule.matches (blank, favourites, now), c.blankMatches) << c.what;
        EXPECT_EQ (c.rule.matches (unknown, favourites, now), c.unknownMatches) << c.what;
    }
}

TEST (SmartPlaylistEvaluation, FormatOfPath)
{
    // The format is the lower-case text after the last dot of the file name. Both kinds of slash
    // end a folder, a leading dot counts like any other, and a dot at the end gives an empty
    // format.
    const struct
    {
        const char* path;
        const char* format;
    } cases[] = {
        { "/m/Song.FLAC", "flac" }, { "/m/a.b/noext", "" }, { "/m/x..Mp3", "mp3" },
        { "/m/.hidden", "hidden" }, { "/m/end.", "" },      { "C:\\m\\x.ogg", "ogg" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (core::formatOfPath (c.path), c.format) << c.path;
}

TEST (SmartPlaylistEvaluation, SelectionOrdersAndLimits)
{
    std::vector<LibraryTrack> tracks;
    const char* titles[] = {
        "Track 10", "track 2", "Alpha", "Track 2", "Beta", "Gamma", "Delta", "Eps", "Zeta", "Eta"
    };
    for (int i = 0; i < 10; ++i)
    {
        auto t = track (("/m/" + juce::String (i) + ".mp3").toRawUTF8(), titles[i]);
        // With the same album and artist for all, the track number alone keeps the index in the
        // order of this loop, which the expected strings rely on.
        t.trackNumber = i + 1;
        t.album = "Same";
        t.artist = "Same";
        // Positions 0, 3, 6 and 9 have no year; the rest run from 1991 to 1998.
        t.year = i % 3 == 0 ? 0 : 1990 + i;
        // Positions 0, 4 and 8 have no date.
        t.modified = i % 4 == 0 ? 0 : 1000000 + i;
        // Even positions last 100 s and odd ones 150 s, giving many ties, and position 5 has an
        // unknown length.
        t.seconds = i == 5 ? -1.0 : 100.0 + (i % 2) * 50.0;
        tracks.push_back (t);
    }
    auto gone = track ("/m/gone.mp3", "Gone");
    gone.album = "Same";
    gone.artist = "Same";
    gone.trackNumber = 11;
    // An unavailable track stays in the index but must not be selected, so "Gone" is absent from
    // every expected list.
    gone.unavailable = true;
    tracks.push_back (gone);
    const Library library (tracks);
    core::Favourites none;
    // Guards the assumption behind the strings below: if the index sorted differently, they would
    // all be wrong for an unrelated reason.
    ASSERT_EQ (library.titlesOf ({ 0, 1, 2 }), "Track 10,track 2,Alpha");

    SmartPlaylist all;
    all.name = "all";
    const auto every = "Track 10,track 2,Alpha,Track 2,Beta,Gamma,Delta,Eps,Zeta,Eta";
    EXPECT_EQ (library.titlesOf (core::evaluateSmartPlaylist (all, *library.index, none, now, 1)), every);
    // Without rules, any-rule matching also selects everything, not nothing.
    all.all = false;
    EXPECT_EQ (library.titlesOf (core::evaluateSmartPlaylist (all, *library.index, none, now, 1)), every);

    // Ties keep the library order, as with "track 2" before "Track 2". Unknown years and lengths
    // come last in both directions, while a date of 0 sorts as the oldest: last for newest first,
    // first for oldest first. The unknown order 99 leaves the library order.
    const struct
    {
        int order;
        const char* expected;
    } orders[] = {
        { Order::title, "Alpha,Beta,Delta,Eps,Eta,Gamma,track 2,Track 2,Track 10,Zeta" },
        { Order::yearNewest, "Zeta,Eps,Gamma,Beta,Alpha,track 2,Track 10,Track 2,Delta,Eta" },
        { Order::yearOldest, "track 2,Alpha,Beta,Gamma,Eps,Zeta,Track 10,Track 2,Delta,Eta" },
        { Order::fileNewest, "Eta,Eps,Delta,Gamma,Track 2,Alpha,track 2,Track 10,Beta,Zeta" },
        { Order::fileOldest, "Track 10,Beta,Zeta,track 2,Alpha,Track 2,Gamma,Delta,Eps,Eta" },
        { Order::shortest, "Track 10,Alpha,Beta,Delta,Zeta,track 2,Track 2,Eps,Eta,Gamma" },
        { Order::longest, "track 2,Track 2,Eps,Eta,Track 10,Alpha,Beta,Delta,Zeta,Gamma" },
        { 99, every },
    };
    for (const auto& c : orders)
    {
        SmartPlaylist p;
        p.order = c.order;
        EXPECT_EQ (library.titlesOf (core::evaluateSmartPlaylist (p, *library.index, none, now, 1)), c.expected)
            << core::orderName (c.order);
    }

    SmartPlaylist shuffled;
    shuffled.order = Order::random;
    const auto first = core::evaluateSmartPlaylist (shuffled, *library.index, none, now, 1234);
    EXPECT_EQ (first, core::evaluateSmartPlaylist (shuffled, *library.index, none, now, 1234));
    // Guards against a shuffle that does nothing, which the repeatability check alone would
    // accept.
    EXPECT_NE (library.titlesOf (first), every);
    // Positions follow the library order, so sorting them must give back the full list if none was
    // lost or repeated.
    auto sorted = first;
    std::sort (sorted.begin(), sorted.end());
    EXPECT_EQ (library.titlesOf (sorted), every) << "a permutation of the matches";
    shuffled.limit = 3;
    const auto three = core::evaluateSmartPlaylist (shuffled, *library.index, none, now, 1234);
    // The limit applies after shuffling: the same seed gives the same first three, not a shuffle
    // of the first three tracks.
    EXPECT_EQ (three, std::vector<int> (first.begin(), first.begin() + 3));

    // Two titles contain "track 2" when case is ignored. A limit of 0 means no limit, and 5 does
    // not pad the result.
    const struct
    {
        int limit;
        size_t count;
    } limits[] = { { 0, 2 }, { 1, 1 }, { 5, 2 } };
    for (const auto& c : limits)
    {
        auto p = oneRule (Field::title, Op::contains, "track 2");
        p.limit = c.limit;
        EXPECT_EQ (core::evaluateSmartPlaylist (p, *library.index, none, now, 1).size(), c.count) << c.limit;
    }

    // all or any of two rules
    auto both = oneRule (Field::title, Op::contains, "E");
    // "E" is in Beta, Delta, Eps, Zeta and Eta, and a year after 1993 belongs to Beta, Gamma, Eps
    // and Zeta. Both rules leave three tracks, either rule six; Delta and Eta have no year and
    // pass by title alone.
    both.rules.push_back ({ Field::year, Op::greater, "", 1993 });
    EXPECT_EQ (library.titlesOf (core::evaluateSmartPlaylist (both, *library.index, none, now, 1)), "Beta,Eps,Zeta");
    both.all = false;
    EXPECT_EQ (library.titlesOf (core::evaluateSmartPlaylist (both, *library.index, none, now, 1)),
               "Beta,Gamma,Delta,Eps,Zeta,Eta");
}
