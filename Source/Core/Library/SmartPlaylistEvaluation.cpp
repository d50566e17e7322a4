/*
 * Turns a smart playlist into positions in the library's track list. Available tracks are tested
 * against the rules, the chosen ones are put in play order, and the limit is applied last, so it
 * keeps the front of the ordered list. Rule texts and tag texts go through the same trimming and
 * folding before they are compared, which is what makes text rules ignore case. No state survives
 * a call: the time and the random seed come in as arguments.
 */
#include "Source/Core/Library/Favourites.h"
#include "Source/Core/Library/SmartPlaylist.h"
#include "Source/Core/Library/TextFolding.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace tavelin::core
{
namespace
{
// The default branch stands for the format field, so the caller must pass only the five text
// fields.
juce::String textOf (const LibraryTrack& track, int field)
{
    switch (field)
    {
        case SmartField::artist: return foldText (track.artist.trim());
        case SmartField::album: return foldText (track.album.trim());
        case SmartField::title: return foldText (track.title.trim());
        case SmartField::genre: return foldText (track.genre.trim());
        default: return foldText (formatOfPath (track.path));
    }
}

// Expects both texts already folded and trimmed. With an empty wanted text, `contains` accepts
// every value and `notContains` none, so the two stay exact opposites; `is` then accepts only
// tracks whose tag is empty.
bool textMatches (const juce::String& value, const juce::String& wanted, int op)
{
    switch (op)
    {
        case SmartOperator::contains: return wanted.isEmpty() || value.contains (wanted);
        case SmartOperator::notContains: return wanted.isNotEmpty() && ! value.contains (wanted);
        case SmartOperator::is: return value == wanted;
        case SmartOperator::isNot: return value != wanted;
        default: return false;
    }
}

// Converting a NaN or an out-of-range double to int is undefined, so NaN becomes 0 and the rest is
// clamped before the cast. The fraction is dropped: 1999.9 gives 1999.
int truncatedYear (double number)
{
    if (std::isnan (number))
        return 0;
    return (int) juce::jlimit (-2147483648.0, 2147483647.0, std::trunc (number));
}
} // namespace

juce::String formatOfPath (const juce::String& path)
{
    const int dot = path.lastIndexOfChar ('.');
    const int slash = path.lastIndexOfChar ('/');
    // A last dot that comes before the last slash belongs to a folder name: in "/a.b/song" the dot
    // is at 2 and the slash at 4, so the format is empty.
    if (dot < 0 || dot < slash)
        return {};
    // The cut starts at the dot itself and the loop then removes it: "song.FLAC" gives ".FLAC",
    // then "flac". A name that ends in its dot gives an empty text.
    auto text = path.substring (dot);
    while (text.startsWithChar ('.'))
        text = text.substring (1);
    return text.toLowerCase();
}

bool SmartPlaylist::Rule::matches (const LibraryTrack& track, const Favourites& favourites, double now) const
{
    switch (field)
    {
        case SmartField::artist:
        case SmartField::album:
        case SmartField::title:
        case SmartField::genre:
        case SmartField::format: return textMatches (textOf (track, field), foldText (text.trim()), op);

        case SmartField::year:
        {
            // A track without a known year fails every year rule, `less` included; otherwise a
            // year of 0 would count as older than any wanted year.
            if (track.year <= 0)
                return false;
            const int wanted = truncatedYear (number);
            if (op == SmartOperator::is)
                return track.year == wanted;
            if (op == SmartOperator::greater)
                return track.year > wanted;
            // Any operator other than `is` and `greater` is treated as `less`.
            return track.year < wanted;
        }

        case SmartField::length:
        {
            // A negative length means unknown and fails both comparisons; a length of exactly 0 is
            // still compared.
            if (track.seconds < 0.0)
                return false;
            // The rule holds minutes and the track seconds: 3.5 becomes 210. Both comparisons are
            // strict, so a track of exactly 210 seconds meets neither.
            const double limit = number * 60.0;
            return op == SmartOperator::greater ? track.seconds > limit : track.seconds < limit;
        }

        case SmartField::fileDate:
        {
            if (track.modified <= 0)
                return false;
            // The track's time is in milliseconds and `now` in seconds. With now = 1000000 and
            // modified = 827200000 the age is 172800 seconds, or 2 days; a rule number of 2 then
            // counts the track as newer, not older. A time in the future gives a negative age and
            // so counts as new.
            const double days = (now - (double) track.modified / 1000.0) / 86400.0;
            return op == SmartOperator::newerThanDays ? days <= number : days > number;
        }

        case SmartField::favourite:
        {
            const bool isFavourite = favourites.contains (juce::File (track.path));
            return op == SmartOperator::yes ? isFavourite : ! isFavourite;
        }

        default: return false;
    }
}

std::vector<int> evaluateSmartPlaylist (const SmartPlaylist& playlist, const LibraryIndex& library,
                                        const Favourites& favourites, double now, uint32_t seed)
{
    std::vector<int> chosen;
    const auto& tracks = library.tracks;
    for (size_t i = 0; i < tracks.size(); ++i)
    {
        const auto& track = tracks[i];
        if (track.unavailable)
            continue;
        // A playlist without rules takes every available track in both modes; std::any_of alone
        // would give false for an empty list.
        bool take = playlist.rules.empty();
        if (! take && playlist.all)
            take = std::all_of (playlist.rules.begin(), playlist.rules.end(),
                                [&] (const SmartPlaylist::Rule& r) { return r.matches (track, favourites, now); });
        else if (! take)
            take = std::any_of (playlist.rules.begin(), playlist.rules.end(),
                                [&] (const SmartPlaylist::Rule& r) { return r.matches (track, favourites, now); });
        if (take)
            chosen.push_back ((int) i);
    }

    // The indices start out ascending and the sort is stable, so tracks that compare equal keep
    // their library order.
    const auto sortBy = [&] (auto before) {
        std::stable_sort (chosen.begin(), chosen.end(),
                          [&] (int a, int b) { return before (tracks[(size_t) a], tracks[(size_t) b]); });
    };
    // Sorts a list of positions into `chosen` rather than `chosen` itself, because keys[i] belongs
    // to chosen[i] and must not lose its partner while the sort runs. The natural comparison reads
    // digit runs as numbers, so "part 2" comes before "part 10".
    const auto byText = [&] (juce::String LibraryTrack::*member) {
        // fold once per track, not once per comparison
        std::vector<juce::String> keys (chosen.size());
        for (size_t i = 0; i < chosen.size(); ++i)
            keys[i] = foldText (tracks[(size_t) chosen[i]].*member);
        std::vector<size_t> order (chosen.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::stable_sort (order.begin(), order.end(),
                          [&] (size_t a, size_t b) { return keys[a].compareNatural (keys[b], false) < 0; });
        std::vector<int> sorted;
        sorted.reserve (chosen.size());
        for (auto i : order)
            sorted.push_back (chosen[i]);
        chosen.swap (sorted);
    };
    const auto oldestYear = [] (const LibraryTrack& t) { return t.year <= 0 ? 99999 : t.year; };
    // Does the same for unknown lengths, which are negative and would otherwise lead the
    // shortest-first order.
    const auto lengthUp = [] (const LibraryTrack& t) { return t.seconds < 0.0 ? 1e9 : t.seconds; };

    switch (playlist.order)
    {
        case SmartOrder::title: byText (&LibraryTrack::title); break;
        case SmartOrder::artist: byText (&LibraryTrack::artist); break;
        case SmartOrder::album: byText (&LibraryTrack::album); break;
        case SmartOrder::yearNewest:
            sortBy ([] (const LibraryTrack& a, const LibraryTrack& b) { return a.year > b.year; });
            break;
        case SmartOrder::yearOldest:
            sortBy ([&] (const LibraryTrack& a, const LibraryTrack& b) { return oldestYear (a) < oldestYear (b); });
            break;
        case SmartOrder::fileNewest:
            sortBy ([] (const LibraryTrack& a, const LibraryTrack& b) { return a.modified > b.modified; });
            break;
        case SmartOrder::fileOldest:
            sortBy ([] (const LibraryTrack& a, const LibraryTrack& b) { return a.modified < b.modified; });
            break;
        case SmartOrder::shortest:
            sortBy ([&] (const LibraryTrack& a, const LibraryTrack& b) { return lengthUp (a) < lengthUp (b); });
            break;
        case SmartOrder::longest:
            sortBy ([] (const LibraryTrack& a, const LibraryTrack& b) { return a.seconds > b.seconds; });
            break;
        case SmartOrder::random:
        {
            // A fresh engine for each call makes the order depend only on the seed and the chosen
            // tracks, so repeating a call repeats the order.
            std::mt19937 engine (seed);
            std::shuffle (chosen.begin(), chosen.end(), engine);
            break;
        }
        // Library order, like any unknown order number, leaves the indices ascending.
        default: break;
    }

    // Must stay after the ordering: with `shortest` and a limit of 10 the result is the ten
    // shortest matches, not the first ten matches sorted. A limit of 0 or below cuts nothing.
    if (playlist.limit > 0 && (int) chosen.size() > playlist.limit)
        chosen.resize ((size_t) playlist.limit);
    return chosen;
}

} // namespace tavelin::core
