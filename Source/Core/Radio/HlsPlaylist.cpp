/*
 * Turns HLS text into variants or segments, puts variants in the order they are tried, and picks
 * out the segments of each reload that have not been taken yet. The parser walks the lines once: a
 * tag line changes state held in local variables, and a link line turns that state into a variant
 * or a segment. The order of tags therefore matters, since a link sees just the tags above it.
 * Parsing and ordering keep nothing between calls; SequenceTracker does, so one tracker has to see
 * the successive versions of the same list.
 */
#include "HlsPlaylist.h"

#include "StationLinks.h"

#include <algorithm>

namespace tavelin::core
{

namespace
{
// Cuts at the first colon, so later colons in a title or a quoted link survive.
juce::String tagValue (const juce::String& line)
{
    const int colon = line.indexOfChar (':');
    return colon < 0 ? juce::String() : line.substring (colon + 1).trim();
}

// The query and the fragment are cut off before the ending is compared, so "seg1.m4s?id=2" still
// counts.
bool looksLikeFragmentedMp4 (const juce::String& link)
{
    const auto path = link.upToFirstOccurrenceOf ("?", false, false).upToFirstOccurrenceOf ("#", false, false)
                          .toLowerCase();
    for (const char* ending : { ".m4s", ".mp4", ".m4a", ".cmfa", ".m4v", ".cmfv" })
        if (path.endsWith (ending))
            return true;
    return false;
}

bool namesVideo (const juce::String& codecs)
{
    const auto lower = codecs.toLowerCase();
    for (const char* video : { "avc", "hvc", "hev", "vp0", "av01", "dvh" })
        if (lower.contains (video))
            return true;
    return false;
}

// The lower the class, the earlier the variant is tried. Empty codecs are not held against a
// variant, and one known sound codec is enough to stay out of class 3: "avc1.4d401f,mp4a.40.2" is
// class 2, "avc1.4d401f" alone is class 3.
int variantClass (const HlsVariant& v)
{
    const auto lower = v.codecs.toLowerCase();
    if (lower.isNotEmpty() && ! lower.contains ("mp4a.40") && ! lower.contains ("mp4a.6") && ! lower.contains ("flac"))
        return 3;
    if (v.rendition)
        return 1;
    return v.audioOnly ? 0 : 2;
}
} // namespace

// Steps from pair to pair instead of searching for the name, because a quoted value may itself
// hold commas and equals signs. The whole trimmed name has to match, so BANDWIDTH does not find
// AVERAGE-BANDWIDTH.
juce::String hlsAttribute (const juce::String& list, const juce::String& name)
{
    int place = 0;
    const int length = list.length();
    while (place < length)
    {
        const int equals = list.indexOfChar (place, '=');
        if (equals < 0)
            return {};
        const auto key = list.substring (place, equals).trim();
        juce::String value;
        if (equals + 1 < length && list[equals + 1] == '"')
        {
            // An unclosed quote takes the rest of the list. Otherwise the next comma is sought
            // behind the closing quote: in CODECS="avc1,mp4a.40.2",BANDWIDTH=128000 the comma
            // inside the quotes is passed over and the next pair starts at BANDWIDTH.
            int close = list.indexOfChar (equals + 2, '"');
            if (close < 0)
                close = length;
            value = list.substring (equals + 2, close);
            const int comma = close < length ? list.indexOfChar (close + 1, ',') : -1;
            place = comma < 0 ? length : comma + 1;
        }
        else
        {
            int comma = list.indexOfChar (equals + 1, ',');
            if (comma < 0)
                comma = length;
            value = list.substring (equals + 1, comma).trim();
            place = comma + 1;
        }
        if (key.equalsIgnoreCase (name))
            return value;
    }
    return {};
}

HlsPlaylist parseHlsPlaylist (const juce::String& text, const juce::String& playlistUrl)
{
    HlsPlaylist list;
    bool header = false;
    bool anyXTag = false;
    bool variantPending = false;
    HlsVariant pendingVariant;
    bool segmentPending = false;
    double pendingDuration = 0.0;
    juce::String pendingTitle;
    juce::String initLink;

    juce::StringArray lines;
    // CRLF and lone CR both become LF first, so a text with any of the three line endings splits
    // the same way.
    lines.addLines (text.replace ("\r\n", "\n").replaceCharacter ('\r', '\n'));
    for (auto line : lines)
    {
        line = line.trim();
        if (line.isEmpty())
            continue;
        if (line.startsWithChar ('#'))
        {
            if (line.startsWithIgnoreCase ("#EXT-X-"))
                anyXTag = true;
            const auto value = tagValue (line);
            if (line.startsWithIgnoreCase ("#EXTM3U"))
                header = true;
            else if (line.startsWithIgnoreCase ("#EXT-X-STREAM-INF:"))
            {
                list.isMaster = true;
                variantPending = true;
                // Starts afresh, so nothing carries over from an earlier variant tag that was
                // never followed by a link.
                pendingVariant = {};
                pendingVariant.codecs = hlsAttribute (value, "CODECS");
                pendingVariant.bandwidth = hlsAttribute (value, "AVERAGE-BANDWIDTH").getIntValue();
                if (pendingVariant.bandwidth < 1)
                    pendingVariant.bandwidth = hlsAttribute (value, "BANDWIDTH").getIntValue();
                pendingVariant.audioOnly = hlsAttribute (value, "RESOLUTION").isEmpty()
                                           && ! namesVideo (pendingVariant.codecs);
            }
            else if (line.startsWithIgnoreCase ("#EXT-X-MEDIA:"))
            {
                list.isMaster = true;
                const auto uri = hlsAttribute (value, "URI");
                // In HLS an audio rendition without a URI is carried inside the variant streams,
                // so there is no list of its own to offer.
                if (hlsAttribute (value, "TYPE").equalsIgnoreCase ("AUDIO") && uri.isNotEmpty())
                {
                    HlsVariant v;
                    v.url = resolveLink (playlistUrl, uri);
                    v.rendition = true;
                    list.variants.push_back (v);
                }
            }
            else if (line.startsWithIgnoreCase ("#EXT-X-TARGETDURATION:"))
                list.targetDuration = value.getDoubleValue();
            else if (line.startsWithIgnoreCase ("#EXT-X-MEDIA-SEQUENCE:"))
                list.mediaSequence = value.getLargeIntValue();
            else if (line.startsWithIgnoreCase ("#EXTINF:"))
            {
                segmentPending = true;
                // "#EXTINF:5.98,Artist - Song" gives 5.98 and "Artist - Song"; further commas stay
                // in the title.
                const int comma = value.indexOfChar (',');
                pendingDuration = (comma < 0 ? value : value.substring (0, comma)).getDoubleValue();
                pendingTitle = comma < 0 ? juce::String() : value.substring (comma + 1).trim();
            }
            else if (line.startsWithIgnoreCase ("#EXT-X-ENDLIST"))
                list.endList = true;
            else if (line.startsWithIgnoreCase ("#EXT-X-MAP:"))
            {
                list.usesInitSection = true;
                const auto uri = hlsAttribute (value, "URI");
                // Stays in force for all following segments until the next map tag. One without a
                // URI clears it, which marks the list as lacking its init section once a segment
                // follows.
                initLink = uri.isEmpty() ? juce::String() : resolveLink (playlistUrl, uri);
                if (hlsAttribute (value, "BYTERANGE").isNotEmpty())
                    list.byteRanges = true;
            }
            else if (line.startsWithIgnoreCase ("#EXT-X-BYTERANGE:"))
                list.byteRanges = true;
            else if (line.startsWithIgnoreCase ("#EXT-X-KEY:"))
            {
                const auto method = hlsAttribute (value, "METHOD");
                // Once set, this stays set for the whole list, even if a later key tag says NONE.
                if (method.isNotEmpty() && ! method.equalsIgnoreCase ("NONE"))
                    list.encrypted = true;
            }
            continue;
        }

        const auto link = resolveLink (playlistUrl, line);
        if (variantPending)
        {
            pendingVariant.url = link;
            list.variants.push_back (pendingVariant);
            variantPending = false;
            continue;
        }
        if (list.isMaster)
            continue;
        HlsSegment s;
        s.url = link;
        // With a media sequence of 100 the third segment gets 102. The number is fixed here, so
        // the sequence tag has to stand above the first link.
        s.sequence = list.mediaSequence + (int64_t) list.segments.size();
        if (segmentPending)
        {
            s.duration = pendingDuration;
            s.title = pendingTitle;
        }
        s.initUrl = initLink;
        // Must come before the check below, so that a fragmented MP4 link without any map tag is
        // itself reported as missing its init section.
        if (! list.usesInitSection && looksLikeFragmentedMp4 (link))
            list.usesInitSection = true;
        if (list.usesInitSection && s.initUrl.isEmpty())
            list.initSectionMissing = true;
        segmentPending = false;
        list.segments.push_back (s);
    }

    // Links that stood above the first master tag were taken for segments.
    if (list.isMaster)
        list.segments.clear();
    // Without a usable target duration the longest segment stands in; it stays 0 when no segment
    // has a duration.
    if (list.targetDuration <= 0.0)
        for (const auto& s : list.segments)
            list.targetDuration = std::max (list.targetDuration, s.duration);
    // A header alone is not enough, it needs an "#EXT-X-" tag or a segment with it. Without the
    // header one such tag suffices, so a bare list of links is refused.
    list.valid = header ? (anyXTag || ! list.segments.empty()) : anyXTag;
    if (list.isMaster && list.variants.empty())
        list.valid = false;
    return list;
}

std::vector<int> orderHlsVariants (const std::vector<HlsVariant>& variants)
{
    std::vector<int> order;
    constexpr int split = 360000;
    for (int c = 0; c < 4; ++c)
    {
        std::vector<int> members;
        bool allKnown = true;
        for (int i = 0; i < (int) variants.size(); ++i)
            if (variantClass (variants[(size_t) i]) == c)
            {
                members.push_back (i);
                allKnown = allKnown && variants[(size_t) i].bandwidth > 0;
            }
        const auto bw = [&] (int i) { return variants[(size_t) i].bandwidth; };
        // Needs every bandwidth in the class, since an unknown one counts as 0 and would pass for
        // a low stream. For 64000, 320000, 500000 and 800000 the order becomes 320000, 64000,
        // 500000, 800000.
        if (allKnown && c <= 1)
        {
            // a modest stream first: the best at or below the split, then the smallest above it
            std::stable_sort (members.begin(), members.end(), [&] (int a, int b) {
                const bool lowA = bw (a) <= split, lowB = bw (b) <= split;
                if (lowA != lowB)
                    return lowA;
                return lowA ? bw (a) > bw (b) : bw (a) < bw (b);
            });
        }
        else
        {
            // Smallest known bandwidth first, unknown ones last. The sort is stable, so variants
            // of unknown bandwidth, such as parsed renditions, keep the order of the list.
            std::stable_sort (members.begin(), members.end(), [&] (int a, int b) {
                const bool knownA = bw (a) > 0, knownB = bw (b) > 0;
                if (knownA != knownB)
                    return knownA;
                return knownA && bw (a) < bw (b);
            });
        }
        order.insert (order.end(), members.begin(), members.end());
    }
    return order;
}

std::vector<HlsSegment> SequenceTracker::takeNew (const HlsPlaylist& list)
{
    if (list.segments.empty())
        return {};
    const int64_t first = list.segments.front().sequence;
    const int64_t last = list.segments.back().sequence;
    // The join point for the first call and for a restart: a live list of 10 to 20 starts at 18, a
    // finished or short one at its first segment.
    int64_t start = (list.endList || first >= last - 2) ? first : last - 2;
    // In a running list, work goes on at `next`, or at the list's first segment if the window has
    // already moved past it; the segments in between are skipped. With `next` at 21, a list of 19
    // to 23 yields 21, 22 and 23.
    if (next >= 0)
    {
        if (last < next)
        {
            // The list ends exactly where the last one did: nothing new yet, and no sign of a
            // restart.
            if (last + 1 == next)
            {
                behind = 0;
                return {};
            }
            // The list ends before segments already taken. Two such reloads are ignored as stale
            // copies; the third in a row counts as a restarted numbering and is joined afresh at
            // `start`.
            if (++behind < 3)
                return {};
        }
        else
            start = std::max (next, first);
    }
    behind = 0;
    std::vector<HlsSegment> taken;
    for (const auto& s : list.segments)
        if (s.sequence >= start)
            taken.push_back (s);
    next = last + 1;
    return taken;
}

} // namespace tavelin::core
