#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace tavelin::core
{

/** Takes the ICY title blocks out of one connection's bytes: every `metaInterval` audio bytes a length byte L
    and L x 16 bytes of text follow. Length bytes and blocks may be split across calls at any byte. One per
    connection, used by one thread. */
class IcyReader
{
public:
    /** An interval of 0 or less: the stream carries no titles and every byte is audio. */
    explicit IcyReader (int metaInterval);

    /** Copies the audio bytes among `count` input bytes to `out` (room for `count`); returns how many. */
    int process (const uint8_t* in, int count, void* out);

    /** Receives the decoded text of each complete block; blocks are dropped while it is empty. */
    std::function<void (const juce::String&)> onTitle;

    /** The audio bytes handed out so far; inside onTitle, those before the block. */
    int64_t audioBytes() const { return audioTotal; }

private:
    int metaInterval = 0;
    int audioLeft = 0;
    int metaLeft = -1; // -1 while in audio
    int64_t audioTotal = 0;
    std::vector<uint8_t> metaBytes;
};

/** The value after "StreamTitle='" in a block, trimmed; it ends at the first "';", else at the block's last "'",
    else at the block's end. Empty when the block has no title. */
juce::String parseStreamTitle (const juce::String& block);

/** Splits "artist - title" at its first " - "; without one (or with one at the very start) the whole trimmed text
    is the title and the artist is empty. */
void splitArtistTitle (const juce::String& text, juce::String& artist, juce::String& title);

} // namespace tavelin::core
