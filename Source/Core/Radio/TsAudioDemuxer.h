#pragma once

#include <cstdint>
#include <vector>

namespace tavelin::core
{

/** The audio of MPEG-2 transport-stream segments: finds the program's first AAC or MPEG audio stream through the
    association and map tables and appends the payload of its PES packets. Lives as long as the feed, so the
    stream choice carries over from segment to segment. Never fails; garbage is skipped byte by byte. */
class TsAudioDemuxer
{
public:
    /** Forgets a cut-off packet, a half-read table and the continuity counter; the stream choice stays. */
    void reset();

    /** Gathers 188-byte packets and appends the chosen stream's audio to `output`. */
    void push (const uint8_t* bytes, int n, std::vector<uint8_t>& output);

    int pmtPid = -1;
    int audioPid = -1;
    int streamType = 0; ///< 15 AAC in ADTS, 3 or 4 MPEG audio, 0 none
    bool pmtSeen = false; ///< a map table was read since the map PID last changed

private:
    void packet (const uint8_t* p, std::vector<uint8_t>& output);
    void tablePayload (const uint8_t* payload, int length, bool unitStart, bool isPat);
    void readSection();
    void audioPayload (const uint8_t* payload, int length, bool unitStart, int counter, std::vector<uint8_t>& output);

    std::vector<uint8_t> carry, section, pesHeader;
    bool sectionIsPat = false;
    int lastCounter = -1;
    bool inPes = false;
    int pesSkip = 0;
};

} // namespace tavelin::core
