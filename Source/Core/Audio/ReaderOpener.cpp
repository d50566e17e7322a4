/*
 * Opens a sound file with the best-matching format that yields a usable reader, then corrects the
 * length that reader declares and collects the sizes and gapless data used later. The first bytes
 * rank the formats, and every attempt gets its own stream over one shared open file, which the
 * probes read directly. Files with wrong or missing sizes go through a wrapper: one overlays
 * corrected sizes on a WAV header, the other extends a cut AIFF with zeros. Separate byte walkers
 * skip tags and container headers to measure the audio payload, and the bitrate functions fall
 * back on that when the metadata holds no rate.
 */
#include "Source/Core/Audio/ReaderOpener.h"

#include "Source/Core/Audio/AlternativeDecoder.h"
#include "Source/Core/Audio/Bw64WavAudioFormat.h"
#include "Source/Core/Audio/ChunkWalk.h"
#include "Source/Core/Audio/ExactLength.h"
#include "Source/Core/Audio/GaplessProbe.h"
#include "Source/Core/Audio/Mp3AudioFormat.h"
#include "Source/Core/Audio/OpenFile.h"
#include "Source/Core/Audio/OpusAudioFormat.h"
#include "Source/Core/Files/RandomAccessBytes.h"
#include "Source/Core/Files/RegularFileStream.h"

#include <cstring>
#include <optional>

namespace tavelin::core
{

// The range test comes before memcmp, so a buffer that is too short is a plain mismatch and
// callers may ask for offset 8 of a 5-byte header. The length comes from strlen, so `text` cannot
// hold a zero byte.
bool bytesMatchAt (const uint8_t* buffer, int64_t size, int64_t offset, const char* text)
{
    const auto length = (int64_t) std::strlen (text);
    return offset >= 0 && size >= offset + length && std::memcmp (buffer + offset, text, (size_t) length) == 0;
}

// A short read counts as failure. On success the stream stands just past the bytes read, which
// findPatches depends on.
bool readExactlyAt (juce::InputStream& stream, int64_t position, void* buffer, int n)
{
    return stream.setPosition (position) && stream.read (buffer, n) == n;
}

// The answers are compared with AudioFormat::getFormatName, so each must match a format's own name
// exactly to give that format first try. Empty means the bytes decide nothing, which is also the
// result for `n` of 0.
juce::String formatForHeader (const uint8_t* b, int n)
{
    if (n >= 4 && bytesMatchAt (b, n, 0, "fLaC"))
        return "FLAC file";
    if ((bytesMatchAt (b, n, 0, "RIFF") || bytesMatchAt (b, n, 0, "RF64") || bytesMatchAt (b, n, 0, "BW64"))
        && bytesMatchAt (b, n, 8, "WAVE"))
        return "WAV file";
    if (bytesMatchAt (b, n, 0, "FORM") && (bytesMatchAt (b, n, 8, "AIFF") || bytesMatchAt (b, n, 8, "AIFC")))
        return "AIFF file";
    if (bytesMatchAt (b, n, 0, "OggS"))
    {
        // The codec's marker has no fixed place because the page's segment table varies in length,
        // hence the scan. With one table entry the first packet starts at 27 + 1 = 28, well inside
        // the 64 bytes openReader passes.
        for (int k = 0; k + 8 <= n; ++k)
        {
            if (bytesMatchAt (b, n, k, "OpusHead"))
                return "Opus file";
            if (b[k] == 0x01 && bytesMatchAt (b, n, k + 1, "vorbis"))
                return "Ogg-Vorbis file";
        }
        return {};
    }
    // These are the first eight of the sixteen bytes that audioPayloadBytes compares.
    static const uint8_t asf[8] = { 0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11 };
    if (n >= 8 && (bytesMatchAt (b, n, 4, "ftyp") || std::memcmp (b, asf, 8) == 0))
        return "Media Foundation";
    return {};
}

// Matches on parts of the format's name, ignoring case, so renaming a format can change its codec
// and with it the length checks openReader runs.
int codecKind (const juce::String& formatName)
{
    const auto name = formatName.toLowerCase();
    if (name.contains ("mp3"))
        return codecMp3;
    if (name.contains ("opus"))
        return codecOpus;
    if (name.contains ("media foundation"))
        return codecMediaFoundation;
    // WAV, AIFF, FLAC and Ogg-Vorbis names all end here, and openReader checks the length of this
    // group with probeExactLength.
    return codecOther;
}

namespace
{
// A reader that opened but holds no samples or channels is refused, so the search goes on to the
// next format. A NaN rate fails the comparison as well.
bool acceptable (const juce::AudioFormatReader& r)
{
    return r.lengthInSamples >= 1 && r.numChannels >= 1 && r.sampleRate >= 1000.0;
}

void keep (OpenedReader& result, std::unique_ptr<juce::AudioFormatReader> reader, const juce::AudioFormat& format)
{
    result.reader = std::move (reader);
    result.formatName = format.getFormatName();
    result.codec = codecKind (result.formatName);
}

// Gives bytes for the whole duration, not a rate. The metadata value is taken as kilobits per
// second, and 1000 / 8 = 125: a value of 128 over 10 seconds gives 160000 bytes. The answer is -1
// without a positive value or duration.
int64_t metadataBitrateBytes (const juce::AudioFormatReader& reader, double seconds)
{
    const auto b = reader.metadataValues.getValue ("bitrate", {}).getLargeIntValue();
    if (b > 0 && seconds > 0.0)
        return (int64_t) ((double) b * 125.0 * seconds);
    return -1;
}

// Bitrate and frame size are left out on purpose, since they may change from frame to frame within
// one variable-rate stream.
bool sameStream (const MpegHeader& a, const MpegHeader& b)
{
    return a.layer == b.layer && a.sampleRate == b.sampleRate;
}

/** How far a cut AIFF file needs padding: to the end of the chunk that the real end cuts, never beyond what the
    FORM header declares. Past that chunk the framework's reader would only find zero-sized chunks of zeros and
    walk them eight bytes at a time, so a few bytes that declare 2 GiB would keep it busy for seconds. */
int64_t aiffPaddedLength (RandomAccessBytes& bytes, int64_t declared)
{
    const int64_t real = bytes.size();
    int64_t needed = real;
    auto readAt = [&] (int64_t at, void* to, int64_t n) { return bytes.readAt (at, to, n); };
    walkChunks (readAt, real, true, 10000, [&] (const uint8_t*, int64_t& size, int64_t start) {
        // Chunks are padded to an even length, so a size of 5 occupies 6 bytes.
        const int64_t end = start + size + (size & 1);
        if (end <= real)
            return true;
        // This is the first chunk that the real end cuts. With 1000 real bytes, a chunk body at
        // 900 and a size of 2000, the file is padded to 2900.
        needed = end;
        return false;
    });
    return juce::jmin (needed, declared);
}

/** Whole frames of `frameBytes` between the start of the first data chunk of a RIFF, RF64 or BW64 file and the
    end of the file, or -1 when no data chunk is found. Streamed files declare 0xFFFFFFFF (or a 64-bit size just
    as large) and the framework's reader believes it. */
int64_t wavFramesPresent (RandomAccessBytes& bytes, int64_t frameBytes)
{
    const int64_t real = bytes.size();
    uint8_t head[12];
    if (frameBytes <= 0 || ! bytes.readAt (0, head, 12) || formatForHeader (head, 12) != "WAV file")
        return -1;
    int64_t present = -1;
    auto readAt = [&] (int64_t at, void* to, int64_t n) { return bytes.readAt (at, to, n); };
    walkChunks (readAt, real, false, 1000, [&] (const uint8_t* chunk, int64_t&, int64_t start) {
        if (! bytesMatchAt (chunk, 8, 0, "data"))
            return true;
        // Counts to the end of the file, so chunks after the audio are included and the result is
        // an upper bound. The division drops a partial frame: 1003 bytes in 4-byte frames give
        // 250.
        present = (real - start) / frameBytes;
        return false;
    });
    return present;
}

/** The file as a stream, or an empty one when it is no readable regular file. */
std::unique_ptr<juce::InputStream> openOrEmpty (const juce::File& file)
{
    // Callers get a stream in either case. The empty one has length 0, so findPatches leaves at
    // its size check.
    if (auto stream = RegularFileStream::open (file))
        return stream;
    return std::make_unique<juce::MemoryInputStream> (nullptr, 0, false);
}
} // namespace

// Takes ownership of `stream`, whether or not the format can read it. `result` changes only on
// success, so a failed attempt leaves it ready for the next format.
bool tryFormat (OpenedReader& result, juce::AudioFormat& format, juce::InputStream* stream)
{
    if (stream == nullptr)
        return false;
    // The `true` makes the format delete the stream when it cannot open it; on success the reader
    // owns it.
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (stream, true));
    if (reader == nullptr || ! acceptable (*reader))
        return false;
    keep (result, std::move (reader), format);
    return true;
}

int64_t id3v2PrefixBytes (const juce::File& file)
{
    FileSource source (file);
    return id3v2PrefixBytes (source);
}

int64_t id3v2PrefixBytes (RandomAccessBytes& source)
{
    // A tag may declare more bytes than the file has, so the prefix is capped at the file's size.
    return juce::jmin (skipId3v2Tags (source), source.size());
}

bool looksLikeMpegAudio (const juce::File& file)
{
    FileSource source (file);
    return looksLikeMpegAudio (source);
}

// Four frame headers in a row must each sit exactly where the frame before says it ends. A single
// header pattern turns up by chance in other data and would let the MP3 decoder claim foreign
// files.
bool looksLikeMpegAudio (RandomAccessBytes& source)
{
    const int64_t start = skipId3v2Tags (source);
    const int64_t remaining = source.size() - start;
    if (remaining < 4)
        return false;
    // The search covers at most 256 KiB after the ID3v2 tags.
    const int64_t whole = juce::jmin (remaining, (int64_t) 262144);
    // A run found in the first stretch lies in the whole window too, so the answer is the same; the whole
    // window is read only when the stretch holds none.
    std::vector<uint8_t> window;
    for (int64_t span = juce::jmin (whole, (int64_t) 16384);; span = whole)
    {
        if (! readBlock (source, start, span, window))
            return false;
        const auto n = (int64_t) window.size();
        for (int64_t k = 0; k + 4 <= n; ++k)
        {
            MpegHeader first;
            if (! parseMpegHeader (window.data() + k, first))
                continue;
            // Follows the chain by frame size: with frames of 417 bytes and a first header at 0,
            // the next ones must be at 417, 834 and 1251. If a link fails, the search resumes one
            // byte after the first header.
            int64_t at = k + first.frameBytes;
            int run = 1;
            while (run < 4 && at + 4 <= n)
            {
                MpegHeader h;
                // Stricter than sameStream alone: the MPEG version flag must agree too.
                if (! parseMpegHeader (window.data() + at, h) || ! sameStream (h, first) || h.mpeg1 != first.mpeg1)
                    break;
                ++run;
                at += h.frameBytes;
            }
            if (run >= 4)
                return true;
        }
        // A file whose window is no larger than the first stretch ends here after one round;
        // otherwise the second round takes the whole window.
        if (span == whole)
            return false;
    }
}

int64_t countMpegSamples (const juce::File& file)
{
    FileSource source (file);
    return countMpegSamples (source);
}

// First finds a header that is followed by a matching one, then adds up the samples of each frame
// from there. Answers 0 when no such pair is found or a read fails during the search.
int64_t countMpegSamples (RandomAccessBytes& source)
{
    const int64_t size = source.size();
    int64_t a = juce::jmin (skipId3v2Tags (source), size);
    bool found = false;
    // `a` moves along with `i`, so up to 262145 start positions after the tags are tried.
    for (int i = 0; i < 262145; ++i, ++a)
    {
        uint8_t b[4];
        if (size - a < 4 || ! source.readAt (a, b, 4))
            return 0;
        MpegHeader h, next;
        if (! parseMpegHeader (b, h))
            continue;
        // A lone header proves nothing; the next one must stand where this frame ends and belong
        // to the same stream.
        const int64_t nextAt = a + h.frameBytes;
        if (size - nextAt >= 4 && source.readAt (nextAt, b, 4) && parseMpegHeader (b, next) && sameStream (h, next))
        {
            found = true;
            break;
        }
    }
    if (! found)
        return 0;

    MpegHeader first;
    int64_t sum = 0;
    bool haveFirst = false;
    while (size - a >= 4)
    {
        uint8_t b[4];
        MpegHeader h;
        // Anything that is no frame header ends the count, for instance a tag after the last
        // frame. What was summed so far is still returned.
        if (! source.readAt (a, b, 4) || ! parseMpegHeader (b, h))
            break;
        if (! haveFirst)
        {
            first = h;
            haveFirst = true;
        }
        else if (! sameStream (h, first))
            break;
        sum += h.samplesPerFrame;
        a += h.frameBytes;
    }
    return sum;
}

//==============================================================================
RepairedWavStream::RepairedWavStream (const juce::File& file) : inner (openOrEmpty (file))
{
    findPatches();
}

RepairedWavStream::RepairedWavStream (std::unique_ptr<juce::InputStream> stream) : inner (std::move (stream))
{
    findPatches();
}

// Finds the size fields that need other values and stores their positions and values; read then
// lays them over the bytes passing through. The source itself is not changed, and `count` is only
// raised when the declared data size is 0 or exceeds the bytes present.
void RepairedWavStream::findPatches()
{
    const int64_t length = inner->getTotalLength();
    uint8_t head[16];
    // 44 bytes are the least a plain file needs: 12 for the RIFF header, 8 + 16 for the format
    // chunk and 8 for the data chunk's header.
    if (length < 44 || ! readExactlyAt (*inner, 0, head, 12) || ! bytesMatchAt (head, 12, 8, "WAVE"))
        return;
    // RF64 and BW64 keep their sizes in the ds64 chunk that comes first; a stream written to a pipe leaves them 0
    const bool sizesInDs64 = bytesMatchAt (head, 12, 0, "RF64") || bytesMatchAt (head, 12, 0, "BW64");
    uint8_t ds64[24];
    if (sizesInDs64)
    {
        // The 24 bytes from offset 12 hold the chunk's name and size, then the 64-bit RIFF size at
        // file offset 20 and the 64-bit data size at 28.
        if (! readExactlyAt (*inner, 12, ds64, 24) || ! bytesMatchAt (ds64, 24, 0, "ds64")
            || readLittleEndian (ds64 + 4, 4) < 28)
            return;
    }
    else if (! bytesMatchAt (head, 12, 0, "RIFF"))
        return;

    uint32_t blockAlign = 0;
    bool stoppedAtOnce = false;
    auto readAt = [&] (int64_t at, void* to, int64_t n) { return readExactlyAt (*inner, at, to, (int) n); };
    const bool walked =
        walkChunks (readAt, length, false, 256, [&] (const uint8_t* chunk, int64_t& size, int64_t start) {
            if (bytesMatchAt (chunk, 8, 0, "fmt ") && size >= 16)
            {
                uint8_t fmt[16];
                // Reads without seeking, relying on the chunk walk having left the stream at the
                // start of the chunk's body.
                if (inner->read (fmt, 16) != 16)
                {
                    stoppedAtOnce = true;
                    return false;
                }
                // Stays 0 when the data chunk comes before the format chunk, and then nothing is
                // patched.
                blockAlign = (uint32_t) readLittleEndian (fmt + 12, 2);
            }
            else if (bytesMatchAt (chunk, 8, 0, "data"))
            {
                const int64_t d = start - 8;
                const int64_t available = length - start;
                // Cuts a partial last frame: 1003 bytes available with a block of 4 give 1000.
                const int64_t whole = blockAlign > 0 ? available - available % blockAlign : 0;
                if (sizesInDs64)
                {
                    const auto declared = readLittleEndian (ds64 + 16, 8);
                    if (blockAlign > 0 && whole > 0 && (declared == 0 || declared > (uint64_t) available))
                    {
                        // The RIFF size leaves out the file's first 8 bytes. The data ends at d +
                        // 8 + whole, so the value is d + whole.
                        const int64_t sizes[2] = { d + whole, whole }; // 64-bit RIFF and data sizes, low half first
                        for (int i = 0; i < 4; ++i)
                        {
                            // The four halves go to offsets 20, 24, 28 and 32; `i / 2` picks the
                            // size and `i % 2` its low or high half.
                            positions[i] = 20 + 4 * i;
                            values[i] = (uint32_t) ((uint64_t) sizes[i / 2] >> (32 * (i % 2)));
                        }
                        count = 4;
                    }
                }
                else if (blockAlign > 0 && whole > 0 && (size == 0 || size > available))
                {
                    // The data size follows the chunk's four-letter name, and the RIFF size sits
                    // at offset 4. With the data chunk at 36 and 1000 bytes of whole frames, the
                    // values become 1000 and 1036.
                    positions[0] = d + 4;
                    // The cap keeps the value within 32 bits and below 0xFFFFFFFF, the size that
                    // streamed files declare.
                    values[0] = (uint32_t) juce::jmin (whole, (int64_t) 0xfffffffe);
                    positions[1] = 4;
                    values[1] = (uint32_t) juce::jmin (d + whole, (int64_t) 0xfffffffe);
                    count = 2;
                }
                return false;
            }
            return true;
        });
    // a failed read stops at once, without rewinding
    if (walked && ! stoppedAtOnce)
        inner->setPosition (0);
}

int RepairedWavStream::read (void* destination, int maxBytes)
{
    // The position must be taken before the inner read moves it, because the patches are placed
    // relative to it.
    const int64_t start = inner->getPosition();
    const int got = inner->read (destination, maxBytes);
    auto* out = static_cast<uint8_t*> (destination);
    for (int p = 0; p < count; ++p)
        for (int i = 0; i < 4; ++i)
        {
            // Works byte by byte so that a field split between two reads still comes out right:
            // for a patch at 40 and a read from 42, bytes 2 and 3 of the value land in out[0] and
            // out[1]. A failed read patches nothing, as no index is below `got`.
            const int64_t at = positions[p] + i - start;
            if (at >= 0 && at < got)
                out[at] = (uint8_t) (values[p] >> (8 * i));
        }
    return got;
}

//==============================================================================
PaddedStream::PaddedStream (const juce::File& file, int64_t length) : declaredLength (length)
{
    inner = openOrEmpty (file);
    // The stream's type tells a real file from the empty substitute. With the substitute the real
    // length is 0 and the whole declared length reads as zeros.
    innerOk = dynamic_cast<RegularFileStream*> (inner.get()) != nullptr;
    innerLength = innerOk ? (int64_t) inner->getTotalLength() : 0;
}

// Members are initialised in the order the class declares them, so `inner` must be declared before
// `innerOk`, and both before `innerLength`.
PaddedStream::PaddedStream (std::unique_ptr<juce::InputStream> stream, int64_t length)
    : inner (std::move (stream))
    , declaredLength (length)
    , innerOk (inner != nullptr)
    , innerLength (innerOk ? (int64_t) inner->getTotalLength() : 0)
{}

juce::int64 PaddedStream::getTotalLength()
{
    return juce::jmax (declaredLength, innerLength);
}

// Real bytes come first and zeros fill the rest. With 100 real bytes, 150 declared and position
// 90, a read of 40 gives 10 real bytes and 30 zeros, and the position becomes 130.
int PaddedStream::read (void* destination, int maxBytes)
{
    const int64_t real = innerLength;
    const int64_t total = juce::jmax (declaredLength, real);
    const int n = (int) juce::jlimit ((int64_t) 0, (int64_t) juce::jmax (0, maxBytes), total - position);
    int got = 0;
    // The position is kept by this class, so the inner stream is moved before each read. If that
    // fails or the read is short, zeros take the place of the missing bytes and the count returned
    // stays the same.
    if (position < real && inner->setPosition (position))
        got = juce::jmax (0, inner->read (destination, (int) juce::jmin ((int64_t) n, real - position)));
    std::memset (static_cast<uint8_t*> (destination) + got, 0, (size_t) (n - got));
    position += n;
    return n;
}

bool PaddedStream::setPosition (juce::int64 newPosition)
{
    // Clamped to the padded length, which keeps `total - position` in read from going negative.
    position = newPosition < 0 ? 0 : juce::jmin ((int64_t) newPosition, (int64_t) getTotalLength());
    return true;
}

//==============================================================================
OpenedReader openReader (const std::vector<juce::AudioFormat*>& formats, const juce::File& file)
{
    OpenedReader result;
    // one open for the whole call: each attempt gets a stream of its own over it, the probes read it directly
    const auto opened = OpenFile::open (file);
    if (opened == nullptr || opened->size() < 1)
        return result;
    auto& bytes = *opened;
    uint8_t head[64] {};
    // A failed read counts as no header at all, so the formats are then ranked by file extension
    // alone.
    const int headerBytes = bytes.readAt (0, head, juce::jmin (bytes.size(), (int64_t) 64))
        ? (int) juce::jmin (bytes.size(), (int64_t) 64)
        : 0;
    const auto header = formatForHeader (head, headerBytes);

    // Worked out at most once, when the first MP3 format has its turn, because the test may read
    // 256 KiB.
    std::optional<bool> mpegGate;
    // Pass 0 tries the format the bytes name, pass 1 those that accept the file's extension, pass
    // 2 the rest. A FLAC file named .mp3 therefore still reaches the FLAC format first.
    for (int pass = 0; pass < 3 && result.reader == nullptr; ++pass)
    {
        for (auto* format : formats)
        {
            if (result.reader != nullptr)
                break;
            if (format == nullptr)
                continue;
            const auto name = format->getFormatName();
            const int rank = header.isNotEmpty() && header == name ? 0 : format->canHandleFile (file) ? 1 : 2;
            if (rank != pass)
                continue;

            if (codecKind (name) == codecMp3)
            {
                if (! mpegGate.has_value())
                    mpegGate = looksLikeMpegAudio (bytes);
                // Applies in every pass, so an .mp3 extension alone does not get a file to the MP3
                // decoder.
                if (! *mpegGate)
                    continue;
            }

            if (rank == 0 && header == "AIFF file" && headerBytes >= 8)
            {
                // The FORM size leaves out its own 8-byte header: a declared 1000 means a file of
                // 1008 bytes.
                const int64_t declared = (int64_t) readBigEndian (head + 4, 4) + 8;
                if (bytes.size() < declared)
                {
                    // A probe result of 0 is taken as no audio, and padding would then only
                    // produce silence. A success shows in result.reader, which the loop checks on
                    // its next turn.
                    if (probeExactLength (bytes) != 0)
                        tryFormat (result, *format,
                                   new PaddedStream (bytes.createStream(), aiffPaddedLength (bytes, declared)));
                    continue;
                }
            }

            if (tryFormat (result, *format, bytes.createStream().release()))
                break;

            // Reached only after the file failed as it stands, so a WAV file that opens normally
            // is read without the overlay.
            if (rank == 0 && header == "WAV file")
            {
                auto repaired = std::make_unique<RepairedWavStream> (bytes.createStream());
                // Without a patch the reader would see the same bytes and fail again.
                if (repaired->patchCount() > 0)
                {
                    std::unique_ptr<juce::AudioFormatReader> reader (
                        format->createReaderFor (repaired.release(), true));
                    if (reader != nullptr && acceptable (*reader))
                        keep (result, std::move (reader), *format);
                }
            }
        }
    }
    if (result.reader == nullptr)
        return result;

    if (result.formatName == "WAV file")
    {
        // a data chunk that runs past the end plays the bytes really there, not hours of silence
        const auto frameBytes = (int64_t) result.reader->numChannels * result.reader->bitsPerSample / 8;
        // `frameBytes` is 4 for two channels of 16 bits. A result of -1 leaves the length alone.
        const int64_t present = wavFramesPresent (bytes, frameBytes);
        // A data chunk without one whole frame counts as a file that cannot be opened.
        if (present == 0)
            return OpenedReader();
        if (present > 0 && present < result.reader->lengthInSamples)
            result.reader->lengthInSamples = present;
    }

    // what the player asks of the file once it plays, found while it is open
    ProbeResults probes;
    probes.gapless = probeGapless (bytes, result.codec, result.reader->sampleRate);
    // our MP3 format counted every frame at open, past damaged stretches too: a second walk that stops at the
    // first broken head would only cut such a file short
    if (result.codec == codecMp3 && probes.gapless.source == GaplessInfo::none && ! countsEveryFrame (*result.reader))
    {
        const int64_t c = countMpegSamples (bytes);
        const int64_t length = result.reader->lengthInSamples;
        // Small differences are left alone: the count replaces the length only when it is off by
        // more than 1 percent or 2304 samples, whichever is larger. The 2304 rule covers lengths
        // below 230400; at 1000000 samples the limit is 10000.
        if (c > 0 && std::abs (c - length) > juce::jmax (length / 100, (int64_t) 2304))
            result.reader->lengthInSamples = c;
    }

    if (result.codec == codecOther)
    {
        const int64_t p = probeExactLength (bytes);
        if (p == 0)
            return OpenedReader();
        // A positive probe can only shorten the length, and a negative one changes nothing.
        if (p > 0)
            result.reader->lengthInSamples = juce::jmin ((int64_t) result.reader->lengthInSamples, p);
    }

    probes.payloadBytes = audioPayloadBytes (bytes, file.getFileExtension().toLowerCase().trimCharactersAtStart ("."));
    probes.tagPrefixBytes = id3v2PrefixBytes (bytes);
    probes.fileSize = bytes.size();
    result.probes = probes;
    return result;
}

OpenedReader openReader (juce::AudioFormatManager& formats, const juce::File& file)
{
    // The list keeps the order of registration, which decides between formats of equal rank. The
    // manager still owns the formats.
    std::vector<juce::AudioFormat*> list;
    for (int i = 0; i < formats.getNumKnownFormats(); ++i)
        list.push_back (formats.getKnownFormat (i));
    return openReader (list, file);
}

void registerPlayerFormats (juce::AudioFormatManager& manager)
{
    // The manager takes ownership of each format, and `true` makes this one its default.
    manager.registerFormat (new Bw64WavAudioFormat(), true);
    manager.registerFormat (new juce::AiffAudioFormat(), false);
    manager.registerFormat (new juce::FlacAudioFormat(), false);
    manager.registerFormat (new VorbisAudioFormat(), false);
    manager.registerFormat (new OpusAudioFormat(), false);
    manager.registerFormat (new Mp3AudioFormat(), false);
}

//==============================================================================
namespace
{
// Steps over the metadata blocks after the 4-byte marker. Each has a 4-byte header whose last
// three bytes give the body's size: a first block of 34 bytes moves `pos` from a + 4 to a + 42.
// The top bit of the header marks the last block, and the audio starts after it.
int64_t flacAudioBytesAt (RandomAccessBytes& in, int64_t a, int64_t end)
{
    int64_t pos = a + 4;
    // The limit ends the walk through a long chain of tiny blocks that has no last one.
    for (int i = 0; i < 4096; ++i)
    {
        uint8_t h[4];
        if (! in.readAt (pos, h, 4))
            return -1;
        pos += (int64_t) readBigEndian (h + 1, 3) + 4;
        if (h[0] & 0x80)
            return end - pos >= 0 ? end - pos : -1;
    }
    return -1;
}

int64_t payloadOrRest (int64_t payload, int64_t fileSize, int64_t prefix)
{
    // A payload of 0 counts as unknown too, and the fallback is the file without its leading tags,
    // not below 0.
    return payload > 0 ? payload : juce::jmax ((int64_t) 0, fileSize - prefix);
}
} // namespace

int64_t audioPayloadBytes (const juce::File& file)
{
    // a file that did not open has no bytes, so the first read fails and the answer is -1
    FileSource source (file);
    return audioPayloadBytes (source, file.getFileExtension().toLowerCase().trimCharactersAtStart ("."));
}

// Identifies the container from its content and returns the bytes left once headers and tags are
// taken off, or -1 when it cannot tell. `ext` only matters for MPEG-type audio that does not start
// on a frame.
int64_t audioPayloadBytes (RandomAccessBytes& in, const juce::String& ext)
{
    int64_t end = in.size(), a = 0;
    for (int i = 0; i < 4; ++i)
    {
        uint8_t h[10];
        if (end - a < 10 || ! in.readAt (a, h, 10) || ! bytesMatchAt (h, 10, 0, "ID3") || ! isSynchsafe (h + 6))
            break;
        // The stored size leaves out the 10-byte header and, in version 4 with flag 0x10, a
        // 10-byte footer. A size of 2000 moves on by 2010 or 2020 bytes.
        const int64_t next = a + synchsafeSize (h + 6) + ((h[3] == 4 && (h[5] & 0x10)) ? 20 : 10);
        if (next > end)
            break;
        a = next;
    }
    uint8_t b[24];
    if (! in.readAt (a, b, 24))
        return -1;

    if (bytesMatchAt (b, 24, 0, "fLaC"))
        return flacAudioBytesAt (in, a, end);

    if (bytesMatchAt (b, 24, 4, "ftyp"))
    {
        int64_t sum = 0;
        walkTopLevelBoxes (in, a, 4096, [&] (uint32_t type, int64_t, int64_t payload) {
            // Media data may be split over several boxes, so their payloads are added up.
            if (type == fourcc ("mdat"))
                sum += payload;
            return true;
        });
        return sum > 0 ? sum : -1;
    }

    if (bytesMatchAt (b, 24, 0, "OggS"))
    {
        int64_t pos = a;
        int headerPackets = 0, packets = 0;
        for (int page = 0; page < 8192; ++page)
        {
            uint8_t h[27], table[255];
            if (! in.readAt (pos, h, 27) || ! bytesMatchAt (h, 27, 0, "OggS")
                || (h[26] > 0 && ! in.readAt (pos + 27, table, h[26])))
                return -1;
            const int64_t body = pos + 27 + h[26];
            if (page == 0)
            {
                // The first packet names the codec and thereby how many header packets precede the
                // audio: three for Vorbis, two for Opus.
                uint8_t first[8];
                if (! in.readAt (body, first, 8))
                    return -1;
                if (first[0] == 0x01 && bytesMatchAt (first, 8, 1, "vorbis"))
                    headerPackets = 3;
                else if (bytesMatchAt (first, 8, 0, "OpusHead"))
                    headerPackets = 2;
                else
                    return -1;
            }
            int64_t bodySize = 0;
            for (int s = 0; s < h[26]; ++s)
            {
                bodySize += table[s];
                // A segment of 255 bytes means the packet goes on; a smaller one ends it. Segments
                // of 255, 255 and 40 are one packet of 550 bytes.
                if (table[s] != 255)
                    ++packets;
            }
            pos = body + bodySize;
            // Checked once per page, so the page on which the last header packet ends counts as
            // header in full.
            if (packets >= headerPackets)
                return end - pos >= 0 ? end - pos : -1;
        }
        return -1;
    }

    static const uint8_t asf[16] = { 0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                     0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C };
    if (std::memcmp (b, asf, 16) == 0)
    {
        const uint64_t size = readLittleEndian (b + 16, 8);
        // The top bit is tested before the cast, since such a size would turn negative and pass
        // the comparison with `end`.
        if ((size >> 63) || size == 0 || (int64_t) size > end)
            return -1;
        return end - (int64_t) size;
    }

    if ((b[0] == 0xFF && b[1] >= 0xE0) || ext == "mp3" || ext == "mp2" || ext == "mp1" || ext == "aac")
    {
        uint8_t t[32];
        // This 128-byte tag is the very last thing in a file, so it has to come off before the APE
        // footer can be found in front of it.
        if (end - a > 127 && in.readAt (end - 128, t, 3) && bytesMatchAt (t, 3, 0, "TAG"))
            end -= 128;
        if (end - a > 31 && in.readAt (end - 32, t, 32) && bytesMatchAt (t, 32, 0, "APETAGEX"))
        {
            // The stored size covers the items and the footer but not the optional 32-byte header,
            // which the top flag bit announces: 1000 then becomes 1032.
            int64_t tagSize = (int64_t) readLittleEndian (t + 12, 4);
            if (readLittleEndian (t + 20, 4) & 0x80000000u)
                tagSize += 32;
            // A size smaller than the footer or larger than what is left is ignored, and the tag's
            // bytes then stay in the count.
            if (tagSize >= 32 && tagSize <= end - a)
                end -= tagSize;
        }
        return juce::jmax ((int64_t) 0, end - a);
    }
    return -1;
}

// Despite the name this answers a number of bytes, so a caller has to divide by the duration for a
// rate. The metadata comes first, then the measured payload, then the file size less its leading
// tags.
int64_t averageBitrate (const juce::File& file, const juce::AudioFormatReader& reader, double seconds)
{
    if (const auto b = metadataBitrateBytes (reader, seconds); b >= 0)
        return b;
    const int64_t payload = audioPayloadBytes (file);
    if (payload > 0)
        return payload;
    return payloadOrRest (payload, (int64_t) file.getSize(), id3v2PrefixBytes (file));
}

int64_t averageBitrate (const ProbeResults& probes, const juce::AudioFormatReader& reader, double seconds)
{
    // Same order as the overload above, but from sizes gathered by openReader, so the file is not
    // opened again.
    if (const auto b = metadataBitrateBytes (reader, seconds); b >= 0)
        return b;
    return payloadOrRest (probes.payloadBytes, probes.fileSize, probes.tagPrefixBytes);
}

} // namespace tavelin::core
