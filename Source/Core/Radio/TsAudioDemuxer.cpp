/*
 * Cuts a byte stream into 188-byte packets and sends each payload by its PID to the table reader
 * or the audio reader. The tables drive the rest: PID 0 yields pmtPid, the table on that PID
 * yields audioPid, and only then does audio reach the output, so packets ahead of the tables are
 * dropped. Both kinds of table share one section buffer, told apart by sectionIsPat. State lives
 * on between push() calls, so the input may be cut at any byte.
 */
#include "TsAudioDemuxer.h"

#include "Source/Core/Audio/ByteOrder.h"

#include <algorithm>

namespace tavelin::core
{

namespace
{
constexpr int packetSize = 188;
constexpr size_t sectionLimit = 4096;
} // namespace

// With lastCounter at -1 the next audio packet is taken whatever its counter, so a segment that
// happens to begin with the number the last one ended on loses nothing.
void TsAudioDemuxer::reset()
{
    carry.clear();
    section.clear();
    lastCounter = -1;
}

void TsAudioDemuxer::push (const uint8_t* bytes, int n, std::vector<uint8_t>& output)
{
    int at = 0;
    if (! carry.empty())
    {
        // carry begins with a sync byte and holds 1 to 187 bytes: with 100 kept, 88 more complete
        // the packet and the scan goes on behind them.
        const int take = std::min (n, packetSize - (int) carry.size());
        carry.insert (carry.end(), bytes, bytes + take);
        at = take;
        if ((int) carry.size() < packetSize)
            return;
        const auto whole = std::move (carry);
        carry.clear();
        packet (whole.data(), output);
    }
    while (at < n)
    {
        if (bytes[at] != 0x47)
        {
            ++at;
            continue;
        }
        if (n - at < packetSize)
        {
            carry.assign (bytes + at, bytes + n);
            return;
        }
        packet (bytes + at, output);
        at += packetSize;
    }
}

void TsAudioDemuxer::packet (const uint8_t* p, std::vector<uint8_t>& output)
{
    if (p[1] & 0x80)
        return;
    const int pid = ((p[1] & 0x1f) << 8) | p[2];
    const bool unitStart = (p[1] & 0x40) != 0;
    const bool hasAdaptation = (p[3] & 0x20) != 0;
    const bool hasPayload = (p[3] & 0x10) != 0;
    const int counter = p[3] & 0x0f;
    // An adaptation field is a length byte plus that many bytes: p[4] = 7 puts the payload at 12
    // and leaves 176 bytes. The check below guarantees one payload byte, which tablePayload()
    // relies on.
    const int header = 4 + (hasAdaptation ? p[4] + 1 : 0);
    if (! hasPayload || header >= packetSize)
        return;
    const uint8_t* payload = p + header;
    const int length = packetSize - header;
    if (pid == 0)
        tablePayload (payload, length, unitStart, true);
    else if (pid == pmtPid)
        tablePayload (payload, length, unitStart, false);
    else if (pid == audioPid)
        audioPayload (payload, length, unitStart, counter, output);
}

void TsAudioDemuxer::tablePayload (const uint8_t* payload, int length, bool unitStart, bool isPat)
{
    if (unitStart)
    {
        const int pointer = payload[0];
        if (pointer + 1 >= length)
            return;
        section.assign (payload + 1 + pointer, payload + length);
        sectionIsPat = isPat;
    }
    else
    {
        if (section.empty() || sectionIsPat != isPat)
            return;
        section.insert (section.end(), payload, payload + length);
    }
    if (section.size() < 3)
        return;
    // The 12-bit length counts the bytes after the first three. Once a section is read the buffer
    // is empty, so continuation packets are ignored until the next unit start.
    const size_t needed = (size_t) (((section[1] & 0x0f) << 8) | section[2]) + 3;
    if (section.size() < needed)
    {
        if (section.size() > sectionLimit)
            section.clear();
        return;
    }
    section.resize (needed);
    readSection();
    section.clear();
}

void TsAudioDemuxer::readSection()
{
    const int size = (int) section.size();
    const uint8_t* s = section.data();
    if (sectionIsPat)
    {
        if (s[0] != 0)
            return;
        // Entries of four bytes run from byte 8 up to the closing four-byte CRC. Program number 0
        // names the network PID, not a map table.
        for (int at = 8; at + 4 <= size - 4; at += 4)
        {
            if (readBigEndian16 (s + at) == 0)
                continue;
            const int pid = ((s[at + 2] & 0x1f) << 8) | s[at + 3];
            if (pid != pmtPid)
            {
                pmtPid = pid;
                pmtSeen = false;
            }
            return;
        }
        return;
    }
    if (s[0] != 2 || size - 3 <= 12)
        return;
    int chosenPid = -1;
    int chosenType = 0;
    const int infoLength = ((s[10] & 0x0f) << 8) | s[11];
    for (int at = 12 + infoLength; at + 5 <= size - 4;)
    {
        const int type = s[at];
        const int pid = ((s[at + 1] & 0x1f) << 8) | s[at + 2];
        const int esInfo = ((s[at + 3] & 0x0f) << 8) | s[at + 4];
        if (type == 15 || type == 3 || type == 4)
        {
            chosenPid = pid;
            chosenType = type;
            break;
        }
        at += 5 + esInfo;
    }
    pmtSeen = true;
    // Without a fitting stream chosenPid is -1, which no 13-bit PID equals, so audio stops. After
    // a change, output waits for a unit start.
    if (chosenPid != audioPid)
    {
        audioPid = chosenPid;
        lastCounter = -1;
        inPes = false;
    }
    streamType = chosenType;
}

void TsAudioDemuxer::audioPayload (const uint8_t* payload, int length, bool unitStart, int counter,
                                   std::vector<uint8_t>& output)
{
    if (lastCounter >= 0 && counter == lastCounter)
        return; // a repeated packet
    lastCounter = counter;
    if (unitStart)
    {
        inPes = true;
        pesHeader.clear();
        pesSkip = 0;
    }
    if (! inPes)
        return;
    int at = 0;
    while (pesHeader.size() < 9 && at < length)
    {
        pesHeader.push_back (payload[at++]);
        if (pesHeader.size() == 9)
        {
            if (pesHeader[0] != 0 || pesHeader[1] != 0 || pesHeader[2] != 1)
            {
                inPes = false;
                return;
            }
            // Byte 8 counts further header bytes: with 5 there, 14 bytes are skipped in all, even
            // when they spread over several packets.
            pesSkip = pesHeader[8];
        }
    }
    if (pesHeader.size() < 9)
        return;
    const int skip = std::min (pesSkip, length - at);
    pesSkip -= skip;
    at += skip;
    if (at < length)
        output.insert (output.end(), payload + at, payload + length);
}

} // namespace tavelin::core
