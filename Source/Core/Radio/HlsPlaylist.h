#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace tavelin::core
{

/** One stream a master playlist offers: a variant or an audio rendition. */
struct HlsVariant
{
    juce::String url; ///< absolute link of its media playlist
    juce::String codecs; ///< CODECS as written; empty for renditions
    int bandwidth = 0; ///< bit/s: AVERAGE-BANDWIDTH when at least 1, else BANDWIDTH; 0 when unknown
    bool audioOnly = true; ///< no RESOLUTION and no video codec
    bool rendition = false; ///< an "#EXT-X-MEDIA:" audio rendition
};

/** One segment of a media playlist. */
struct HlsSegment
{
    juce::String url;
    int64_t sequence = 0;
    double duration = 0.0;
    juce::String title; ///< the "#EXTINF:" text after its comma
    juce::String initUrl; ///< the "#EXT-X-MAP:" link in force, else empty
};

/** One parse of an HLS text: a master list (variants) or a media list (segments). */
struct HlsPlaylist
{
    bool valid = false;
    bool isMaster = false;
    std::vector<HlsVariant> variants;
    std::vector<HlsSegment> segments;
    double targetDuration = 0.0;
    int64_t mediaSequence = 0;
    bool endList = false;
    bool usesInitSection = false;
    bool initSectionMissing = false;
    bool encrypted = false;
    bool byteRanges = false;
};

/** Reads a playlist; every link resolves against `playlistUrl`. Never fails: a text that is no playlist is not valid. */
HlsPlaylist parseHlsPlaylist (const juce::String& text, const juce::String& playlistUrl);

/** The indices of `variants` in the order they are tried: audio-only first, then renditions, then video, then
    variants whose codecs this player cannot decode. */
std::vector<int> orderHlsVariants (const std::vector<HlsVariant>& variants);

/** One attribute of an HLS attribute list, looked up ignoring case; quoted values are taken as written. Empty when
    absent. */
juce::String hlsAttribute (const juce::String& attributeList, const juce::String& name);

/** Which segments of each reload of a live list are new. */
class SequenceTracker
{
public:
    /** The segments to download from this version of the list. A live list is joined three from its end. */
    std::vector<HlsSegment> takeNew (const HlsPlaylist& list);

private:
    int64_t next = -1;
    int behind = 0;
};

} // namespace tavelin::core
