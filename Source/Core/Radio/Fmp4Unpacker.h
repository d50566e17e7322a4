#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

namespace tavelin::core
{

/** The audio track an HLS init section describes. */
struct Fmp4Track
{
    int codec = 0; ///< 0 none, 1 AAC, 2 MP3, 3 FLAC
    uint32_t trackId = 0;
    int sampleRate = 0;
    int channels = 0;
    int defaultSampleSize = 0; ///< from the track's "trex", 0 when none
    int objectType = 0, frequencyIndex = 0, channelConfig = 0; ///< AAC: what the ADTS headers carry
    std::vector<uint8_t> flacHeader; ///< FLAC: "fLaC" and the metadata blocks
    std::vector<uint8_t> setup; ///< the codec setup a later init section is compared by
};

/** Reads an init section; false when it holds no audio track this player decodes, or is encrypted. */
bool readInitSection (const uint8_t* bytes, int64_t n, Fmp4Track& track);

/** The 7-byte ADTS header (no CRC) that lets an AAC sample of `sampleSize` bytes be read as a stream. */
void makeAdtsHeader (int objectType, int frequencyIndex, int channelConfig, int sampleSize, uint8_t header[7]);

/** The samples of fragmented-MP4 media segments as their bytes arrive, in pieces of any size: "moof" tables are
    read whole (at most 4 MiB), "mdat" bytes are dropped as soon as their samples are handed out. */
class Fmp4Unpacker
{
public:
    using Sink = std::function<void (const uint8_t*, int)>;

    Sink onSample; ///< one complete sample
    Sink onMessage; ///< the message of an ID3 event message

    /** Starts a new segment. */
    void reset();

    /** The expected track (0 accepts any) and the size of samples whose tables name none. */
    void setTrack (uint32_t trackId, int defaultSampleSize);

    void push (const uint8_t* bytes, int n);

    bool encrypted() const { return isEncrypted; }
    bool failed() const { return hasFailed; }

private:
    struct Sample
    {
        int64_t offset = 0;
        int32_t size = 0;
        bool fromPayload = false; // the offset still counts from the payload of the next "mdat"
    };

    void dropBefore (int64_t offset);
    void readTraf (const uint8_t* body, int64_t length, int64_t moofOffset);
    bool readTrun (const uint8_t* body, int64_t length, int64_t base, int defaultSize, bool& firstRun,
                   int64_t& offset, bool& fromPayload);
    void readEmsg (const uint8_t* body, int64_t length);

    uint32_t expectedTrack = 0;
    int defaultSize = 0;
    std::vector<uint8_t> held;
    int64_t heldStart = 0;
    int64_t boxAt = 0;
    bool inMdat = false;
    int64_t mdatEnd = 0;
    std::deque<Sample> queue;
    bool isEncrypted = false;
    bool hasFailed = false;
};

} // namespace tavelin::core
