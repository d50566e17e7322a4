/*
 * Separates ICY title blocks from audio and takes artist and title out of their text. IcyReader is
 * a small state machine whose counters persist between calls, so input may be cut anywhere; the
 * two free functions work on the decoded text and keep no state.
 */
#include "IcyReader.h"

#include "StationText.h"

#include <cstring>

namespace tavelin::core
{

IcyReader::IcyReader (int interval)
    : metaInterval (interval), audioLeft (interval)
{
}

int IcyReader::process (const uint8_t* in, int count, void* out)
{
    if (in == nullptr || count <= 0)
        return 0;
    auto* dest = static_cast<uint8_t*> (out);
    if (metaInterval <= 0)
    {
        // Output never runs ahead of input, so with memmove `out` may be the input buffer itself.
        std::memmove (dest, in, (size_t) count);
        audioTotal += count;
        return count;
    }

    int written = 0;
    int at = 0;
    while (at < count)
    {
        const int left = count - at;
        if (metaLeft < 0)
        {
            if (audioLeft > 0)
            {
                const int n = juce::jmin (audioLeft, left);
                std::memmove (dest + written, in + at, (size_t) n);
                written += n;
                audioTotal += n;
                at += n;
                audioLeft -= n;
                continue;
            }
            const int length = in[at++];
            // A zero length means no new title; onTitle is not called and the next stretch of
            // audio begins.
            if (length == 0)
            {
                audioLeft = metaInterval;
            }
            else
            {
                metaLeft = length * 16;
                metaBytes.clear();
            }
            continue;
        }

        const int n = juce::jmin (metaLeft, left);
        metaBytes.insert (metaBytes.end(), in + at, in + at + n);
        at += n;
        metaLeft -= n;
        if (metaLeft == 0)
        {
            // The state is back in audio before the callback runs.
            metaLeft = -1;
            audioLeft = metaInterval;
            if (onTitle)
                onTitle (decodeStationText (reinterpret_cast<const char*> (metaBytes.data()), (int) metaBytes.size()));
        }
    }
    return written;
}

juce::String parseStreamTitle (const juce::String& block)
{
    static const juce::String key ("StreamTitle='");
    const int found = block.indexOf (key);
    if (found < 0)
        return {};
    const int start = found + key.length();
    // Looking for "';" keeps apostrophes inside a title: "StreamTitle='Don't Stop';" gives "Don't
    // Stop".
    int end = block.indexOf (start, "';");
    if (end < 0)
    {
        end = block.lastIndexOfChar ('\'');
        // The last quote found is the opening one, so the text was cut off.
        if (end < start)
            end = block.length();
    }
    return block.substring (start, end).trim();
}

void splitArtistTitle (const juce::String& text, juce::String& artist, juce::String& title)
{
    // "A - B - C" gives the artist "A" and the title "B - C".
    const int p = text.indexOf (" - ");
    if (p <= 0)
    {
        artist = {};
        title = text.trim();
        return;
    }
    artist = text.substring (0, p).trim();
    title = text.substring (p + 3).trim();
}

} // namespace tavelin::core
