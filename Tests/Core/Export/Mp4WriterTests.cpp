/*
 * Drives the MP4 writer and its write queue with synthetic pictures and tones, then judges them by
 * return values, error texts and the bytes of the finished files. Pictures and sound are pure
 * functions of the frame or sample number, so a test can compute the expected data again after
 * decoding instead of keeping it. Direct use runs open, writes, finish; queued use opens the
 * writer first, then acquires, fills and submits slots, drains and stops the queue, and only then
 * touches the writer again. Disk failures come from a file size limit that holds for the whole
 * process while its scope lasts.
 */
#include "Source/Core/Export/Mp4WriteQueue.h"
#include "Source/Core/Export/Mp4Writer.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>
#include <functional>
#include <numbers>
#include <string_view>
#include <vector>

#include <sys/resource.h>

namespace tavelin::core
{
namespace
{
using Result = Mp4Writer::Result;

// Gives the tests a small valid base to change one field at a time. The sound fields keep the
// defaults of Settings, which RealFileMatchesWhatWasWritten expects to read back as 48000 Hz
// stereo.
Mp4Writer::Settings smallSettings (const juce::File& file)
{
    Mp4Writer::Settings s;
    s.path = file.getFullPathName();
    s.width = 320;
    s.height = 180;
    s.frameRateNumerator = 30;
    s.frameRateDenominator = 1;
    return s;
}

/** A smooth NV12 gradient that moves with the frame, with `stride` bytes a row (padding bytes 0). */
std::vector<uint8_t> gradientFrame (int width, int height, int stride, int n)
{
    // NV12 holds a full-height luma plane, then a half-height plane of interleaved chroma pairs:
    // 320 x 180 with stride 320 takes 320 x 270 = 86400 bytes.
    std::vector<uint8_t> frame ((size_t) stride * (size_t) (height + height / 2), 0);
    constexpr double tau = 2.0 * std::numbers::pi;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            // The sine runs one cycle across the width, half a cycle down the height and one cycle
            // every 150 frames. The luma therefore stays within 126 +/- 90, that is 36 to 216.
            const double phase = tau * ((double) x / width + (double) y / (2.0 * height) + n / 150.0);
            frame[(size_t) (y * stride + x)] = (uint8_t) std::lrint (126.0 + 90.0 * std::sin (phase));
        }
    for (int y = 0; y < height / 2; ++y)
        for (int x = 0; x < width / 2; ++x)
        {
            const double phase = tau * ((double) x / (width / 2) + n / 150.0);
            // Chroma rows start after `height` luma rows and use the same stride, since a row of
            // width / 2 pairs is as many bytes as a luma row. Values stay within 98 to 158.
            frame[(size_t) ((height + y) * stride + 2 * x)] = (uint8_t) std::lrint (128.0 + 30.0 * std::sin (phase));
            frame[(size_t) ((height + y) * stride + 2 * x + 1)] = (uint8_t) std::lrint (128.0 + 30.0 * std::cos (phase));
        }
    return frame;
}

// Sample i of a sine at half amplitude, 440 Hz in channel 0 and 660 Hz in any other. The tones
// differ so that swapped channels show up when the decoded sound is compared.
double toneAt (int channel, int64_t i, int rate)
{
    const double hz = channel == 0 ? 440.0 : 660.0;
    return 0.5 * std::sin (2.0 * std::numbers::pi * hz * (double) i / rate);
}

/** Opens, writes `frames` gradient frames with the sound that belongs up to the end of each, and finishes. */
void encode (const Mp4Writer::Settings& settings, int frames, int stride = 0)
{
    Mp4Writer writer;
    juce::String error;
    // A failed ASSERT returns from this helper only, not from the test that called it; a caller
    // that goes on to read the file must ask HasFatalFailure() itself.
    ASSERT_TRUE (writer.open (settings, error)) << error;
    EXPECT_TRUE (error.isEmpty());
    EXPECT_EQ (writer.lastResult(), Result::ok);
    // A stride of 0 stands for tightly packed rows.
    stride = stride > 0 ? stride : settings.width;
    const int channels = settings.channels;
    std::vector<float> left (2048), right (2048);
    const float* planes[2] = { left.data(), right.data() };
    int64_t soundDone = 0;
    for (int n = 0; n < frames; ++n)
    {
        const auto frame = gradientFrame (settings.width, settings.height, stride, n);
        ASSERT_TRUE (writer.writeVideo (frame.data(), stride)) << n;
        // Without sound soundDone stays 0, which the audioFramesWritten() check after the loop
        // then expects.
        if (settings.sampleRate == 0)
            continue;
        // The end is worked out from the start of the file for each frame, so rounding does not
        // add up. At 48000 Hz and 30 fps frame 0 ends at 1600 and frame 1 at 3200; at 44100 Hz the
        // steps are 1470.
        const auto soundEnd = (int64_t) std::llrint ((double) settings.sampleRate * settings.frameRateDenominator
                                                     * (n + 1) / settings.frameRateNumerator);
        while (soundDone < soundEnd)
        {
            // The planes hold 2048 samples, so a longer stretch goes out in several calls; 1600
            // samples a frame fit in one.
            const int count = (int) std::min<int64_t> (soundEnd - soundDone, 2048);
            for (int i = 0; i < count; ++i)
            {
                left[(size_t) i] = (float) toneAt (0, soundDone + i, settings.sampleRate);
                // For mono the second plane repeats the 440 Hz tone, so both planes carry the same
                // signal.
                right[(size_t) i] = (float) toneAt (channels == 2 ? 1 : 0, soundDone + i, settings.sampleRate);
            }
            ASSERT_TRUE (writer.writeAudio (planes, count));
            soundDone += count;
        }
    }
    EXPECT_EQ (writer.audioFramesWritten(), soundDone);
    ASSERT_TRUE (writer.finish (error)) << error;
    EXPECT_EQ (writer.lastResult(), Result::ok);
    // Pins the software encoder: a build that picks another one fails here, before the picture and
    // bit rate checks are reached.
    EXPECT_EQ (writer.encoderName(), "libx264 (software)");
    EXPECT_FALSE (writer.usesHardwareEncoder());
}

// Runs ffprobe on the file and parses its JSON report; `extra` chooses what is reported. A nonzero
// exit is recorded as a failure but does not stop the test, so callers still get whatever could be
// parsed.
juce::var probe (const juce::File& file, const juce::StringArray& extra = {})
{
    juce::StringArray args { "ffprobe", "-v", "error" };
    args.addArray (extra);
    args.addArray ({ "-of", "json", file.getFullPathName() });
    juce::String output;
    EXPECT_EQ (test::runTool (args, &output), 0) << output;
    return juce::JSON::parse (output);
}

// Returns the first stream of the given type. With no match, or no stream list, it returns an
// empty var, so the caller's comparisons fail on the value instead of reading through a null
// pointer.
juce::var streamOfType (const juce::var& info, const char* type)
{
    if (auto* streams = info["streams"].getArray())
        for (const auto& s : *streams)
            if (s["codec_type"].toString() == type)
                return s;
    return {};
}

TEST (Mp4Writer, NamesAvailabilityAndTheBitRateRule)
{
    // The last entry is a value outside those listed, to check that resultName() still returns a
    // text for it.
    const std::pair<Result, const char*> names[] = {
        { Result::ok, "ok" },
        { Result::mediaFoundationMissing, "media_foundation_missing" },
        { Result::invalidSettings, "invalid_settings" },
        { Result::unsupportedAudioRate, "unsupported_audio_rate" },
        { Result::encoderFailed, "encoder_failed" },
        { Result::writeFailed, "write_failed" },
        { Result::notOpen, "not_open" },
        { static_cast<Result> (42), "unknown" },
    };
    for (const auto& [result, name] : names)
        EXPECT_STREQ (Mp4Writer::resultName (result), name);

    // The text starts out filled, so the check below proves that isAvailable() clears it on
    // success and does not merely leave it alone.
    juce::String why = "stale";
    EXPECT_TRUE (Mp4Writer::isAvailable (why));
    EXPECT_TRUE (why.isEmpty());

    struct Case
    {
        // With no rate asked, the expected value is width x height x fps x 0.13 up to 30.5 fps and
        // x 0.10 above, held between 2000000 and 80000000. 1920 x 1080 x 60 x 0.10 = 12441600; 640
        // x 360 x 30 x 0.13 = 898560 rises to the floor. Fractions are cut: 30.51 fps gives
        // 6326553.6, expected as 6326553. A rate of 0 or below counts as not asked.
        int width, height, numerator, denominator, bitrate, expected;
    } cases[] = {
        { 1920, 1080, 60, 1, 0, 12441600 },
        { 1920, 1080, 30, 1, 0, 8087040 },
        { 640, 360, 30, 1, 0, 2000000 }, // raised to the floor
        { 3840, 2160, 120, 1, 0, 80000000 }, // lowered to the ceiling
        { 1920, 1080, 61, 2, 0, 8221824 }, // exactly 30.5 fps still takes 0.13
        { 1920, 1080, 3051, 100, 0, 6326553 }, // 30.51 fps takes 0.10
        { 1920, 1080, 30, 0, 0, 8087040 }, // no denominator: 30 fps
        { 1920, 1080, 60, 1, 5000000, 5000000 }, // asked for
        { 1920, 1080, 60, 1, -1, 12441600 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.width << "x" << c.height << " " << c.numerator << "/" << c.denominator);
        Mp4Writer::Settings s;
        s.width = c.width;
        s.height = c.height;
        s.frameRateNumerator = c.numerator;
        s.frameRateDenominator = c.denominator;
        s.videoBitrate = c.bitrate;
        EXPECT_EQ (Mp4Writer::videoBitRateFor (s), c.expected);
    }
}

TEST (Mp4Writer, OpenRefusesBadSettingsInOrder)
{
    const auto folder = test::makeTempFolder ("mp4bad");
    const auto file = folder.getChildFile ("out.mp4");
    const char* sizeText = "size must be even (>= 16), frame rate positive, path set";
    struct Case
    {
        const char* name;
        // Applied to a fresh copy of the small settings. The two path cases capture `folder` by
        // reference, which holds because it outlives the table.
        std::function<void (Mp4Writer::Settings&)> change;
        Result result;
        const char* text; // the whole text, or null to check `contains` below
        // A part of the text is enough where the rest depends on the library, such as the error
        // number for an unknown container.
        const char* contains;
    } cases[] = {
        { "width 1081", [] (auto& s) { s.width = 1081; }, Result::invalidSettings, sizeText, nullptr },
        { "width 15", [] (auto& s) { s.width = 15; }, Result::invalidSettings, sizeText, nullptr },
        { "height 14", [] (auto& s) { s.height = 14; }, Result::invalidSettings, sizeText, nullptr },
        { "numerator 0", [] (auto& s) { s.frameRateNumerator = 0; }, Result::invalidSettings, sizeText, nullptr },
        { "denominator 0", [] (auto& s) { s.frameRateDenominator = 0; }, Result::invalidSettings, sizeText, nullptr },
        { "empty path", [] (auto& s) { s.path = {}; }, Result::invalidSettings, sizeText, nullptr },
        { "size before sound", [] (auto& s) { s.width = 15, s.sampleRate = 32000; }, Result::invalidSettings, sizeText,
          nullptr },
        { "32000 Hz", [] (auto& s) { s.sampleRate = 32000; }, Result::unsupportedAudioRate,
          "AAC encoder takes 44.1 or 48 kHz; resample first", nullptr },
        { "3 channels", [] (auto& s) { s.channels = 3; }, Result::invalidSettings, "1 or 2 audio channels", nullptr },
        { "0 channels at 44100", [] (auto& s) { s.sampleRate = 44100, s.channels = 0; }, Result::invalidSettings,
          "1 or 2 audio channels", nullptr },
        { "256000 bit/s", [] (auto& s) { s.audioBitrate = 256000; }, Result::invalidSettings,
          "AAC bitrate must be 96, 128, 160 or 192 kbit/s", nullptr },
        { "missing folder", [&] (auto& s) { s.path = folder.getChildFile ("missing/out.mp4").getFullPathName(); },
          Result::writeFailed, nullptr, "avio_open failed (AVERROR -2: No such file or directory) (file not writable?)" },
        { "no container for the name", [&] (auto& s) { s.path = folder.getChildFile ("out.nocontainer").getFullPathName(); },
          Result::writeFailed, nullptr, "avformat_alloc_output_context2 failed (AVERROR " },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Starting again from valid settings keeps the cases independent: only the fields changed
        // by this case can cause the refusal.
        auto s = smallSettings (file);
        c.change (s);
        Mp4Writer writer;
        juce::String error;
        EXPECT_FALSE (writer.open (s, error));
        EXPECT_EQ (writer.lastResult(), c.result);
        if (c.text != nullptr)
            EXPECT_EQ (error, c.text);
        else
            EXPECT_TRUE (error.contains (c.contains)) << error;
        // closed: nothing may be written
        const uint8_t frame[16] {};
        // The buffer has 16 bytes although the stride claims 320, so the refusal has to come
        // before the picture is read. It also replaces the result that open() left with notOpen.
        EXPECT_FALSE (writer.writeVideo (frame, 320));
        EXPECT_EQ (writer.lastResult(), Result::notOpen);
    }

    // without sound the channels and the AAC bit rate are not looked at
    auto silent = smallSettings (file);
    // A rate of 0 is the switch for no sound; 7 channels and 1 bit/s would both be refused with
    // sound on.
    silent.sampleRate = 0;
    silent.channels = 7;
    silent.audioBitrate = 1;
    Mp4Writer writer;
    juce::String error;
    EXPECT_TRUE (writer.open (silent, error)) << error;
    writer.close();
}

TEST (Mp4Writer, CallsOutOfTurn)
{
    Mp4Writer writer;
    EXPECT_EQ (writer.lastResult(), Result::notOpen);
    // One whole 320 x 180 picture: 180 luma rows and 90 chroma rows.
    const std::vector<uint8_t> frame (320 * 270, 128);
    std::vector<float> sound (64, 0.0f);
    const float* planes[2] = { sound.data(), sound.data() };
    EXPECT_FALSE (writer.writeVideo (frame.data(), 320));
    EXPECT_FALSE (writer.writeAudio (planes, 64));
    EXPECT_EQ (writer.lastResult(), Result::notOpen);
    juce::String error;
    EXPECT_FALSE (writer.finish (error));
    EXPECT_EQ (error, "not open");

    const auto file = test::makeTempFolder ("mp4turn").getChildFile ("out.mp4");
    ASSERT_TRUE (writer.open (smallSettings (file), error)) << error;
    // a stride below the width or a null buffer: refused, the result stays
    EXPECT_FALSE (writer.writeVideo (frame.data(), 319));
    EXPECT_FALSE (writer.writeVideo (nullptr, 320));
    // The small settings are stereo, so a missing second plane has to be refused even though the
    // first is there.
    const float* missing[2] = { sound.data(), nullptr };
    EXPECT_FALSE (writer.writeAudio (missing, 64));
    EXPECT_EQ (writer.lastResult(), Result::ok);
    // A count of 0 succeeds, unlike the refused calls above, and leaves the frame counter where it
    // was.
    EXPECT_TRUE (writer.writeAudio (planes, 0)); // nothing to write
    EXPECT_EQ (writer.audioFramesWritten(), 0);

    // opening again closes the first file and starts afresh
    ASSERT_TRUE (writer.writeVideo (frame.data(), 320));
    ASSERT_TRUE (writer.writeAudio (planes, 64));
    ASSERT_TRUE (writer.open (smallSettings (file.getSiblingFile ("second.mp4")), error)) << error;
    // The 64 frames counted for the first file must not carry over into the second.
    EXPECT_EQ (writer.audioFramesWritten(), 0);
    ASSERT_TRUE (writer.writeVideo (frame.data(), 320));
    EXPECT_TRUE (writer.finish (error)) << error;
    EXPECT_FALSE (writer.finish (error)); // closed by the first finish
    EXPECT_EQ (error, "not open");
    // A finish() on a closed writer reports through its return value and `error` only; the result
    // of the successful finish stays. writeVideo() on a closed writer does set notOpen.
    EXPECT_EQ (writer.lastResult(), Result::ok);
}

/** Limits the size of files this process writes, as a full disk would; writes past it fail with EFBIG. */
struct ScopedFileSizeLimit
{
    // The order matters: the default action of SIGXFSZ ends the process, so the signal is ignored
    // before the limit drops. Only then does a write past the limit return an error that the
    // writer can report.
    explicit ScopedFileSizeLimit (rlim_t bytes)
    {
        getrlimit (RLIMIT_FSIZE, &saved);
        previous = std::signal (SIGXFSZ, SIG_IGN);
        rlimit limit = saved;
        // Only the soft limit goes down. The hard limit stays, since a process without privileges
        // could not raise it again in the destructor.
        limit.rlim_cur = bytes;
        setrlimit (RLIMIT_FSIZE, &limit);
    }
    ~ScopedFileSizeLimit()
    {
        // Undone in reverse: the limit is raised before the old handler returns, so no write can
        // meet the low limit with the old signal action in place.
        setrlimit (RLIMIT_FSIZE, &saved);
        std::signal (SIGXFSZ, previous);
    }
    // Both limits as found, used to build the lowered pair and to restore it.
    rlimit saved {};
    void (*previous) (int) = nullptr;
};

TEST (Mp4Writer, FullDiskFailsTheHeaderTheWritesAndTheFinish)
{
    const auto folder = test::makeTempFolder ("mp4full");
    juce::String error;

    // a name ending in ".mp4" for a device that refuses every byte: the header cannot be written
    const auto link = folder.getChildFile ("full.mp4");
    // The container is chosen by the name, so the link needs the ".mp4" ending. Opening the device
    // works and the first flushed bytes fail, which is why the result is encoderFailed and not the
    // writeFailed of a path that cannot be opened.
    ASSERT_TRUE (juce::File ("/dev/full").createSymbolicLink (link, true));
    Mp4Writer writer;
    EXPECT_FALSE (writer.open (smallSettings (link), error));
    EXPECT_EQ (writer.lastResult(), Result::encoderFailed);
    EXPECT_EQ (error, "avformat_write_header failed (AVERROR -28: No space left on device)");

    // room for the header and a few frames only: a write fails and leaves the writer open, the finish fails too
    auto settings = smallSettings (folder.getChildFile ("small.mp4"));
    settings.sampleRate = 0;
    bool failed = false;
    {
        // At the floor of 2000000 bit/s and 30 fps a frame averages about 8333 bytes, so 40000
        // bytes is less than five frames' worth. The bound of 300 frames below leaves ample room
        // for output that the encoder holds back.
        ScopedFileSizeLimit limit (40000);
        ASSERT_TRUE (writer.open (settings, error)) << error;
        for (int n = 0; n < 300 && ! failed; ++n)
        {
            std::vector<uint8_t> noise ((size_t) (320 * 270));
            // Each frame starts from its own state, so it differs from the one before, and noise
            // hardly compresses: the file grows quickly. The unsigned arithmetic may wrap, and the
            // top byte of each state becomes the sample.
            uint32_t state = (uint32_t) n * 2654435761u + 1u;
            for (auto& b : noise)
                b = (uint8_t) ((state = state * 1664525u + 1013904223u) >> 24);
            failed = ! writer.writeVideo (noise.data(), 320);
        }
        EXPECT_TRUE (failed);
        EXPECT_EQ (writer.lastResult(), Result::writeFailed);
        // Has to run inside the scope, while the limit still holds, because finishing writes to
        // the file as well.
        EXPECT_FALSE (writer.finish (error));
    }
    EXPECT_EQ (writer.lastResult(), Result::writeFailed);
    EXPECT_TRUE (error.contains (" failed (AVERROR -27: File too large)")) << error;
    // The failed finish closed the writer all the same, so a second one finds nothing open.
    EXPECT_FALSE (writer.finish (error));
    EXPECT_EQ (error, "not open");
}

/** The sound of frame n as the export cuts it: from n x rate / fps to (n + 1) x rate / fps, truncated. */
int64_t soundStartOf (int64_t n, const Mp4Writer::Settings& s)
{
    // Multiplying before dividing keeps the precision, and as one frame's end is the next one's
    // start there is no gap or overlap. At 48000 Hz and 30000/1001 fps the starts are 0, 1601
    // (from 1601.6) and 3203 (from 3203.2), so frames take 1601 and then 1602 samples. A rate of 0
    // gives 0 throughout.
    return n * s.frameRateDenominator * s.sampleRate / s.frameRateNumerator;
}

// The queue hands the writer the same calls on its own thread: the file it leaves is the direct calls' file, byte
// for byte, whatever the stride of the pictures and whether there is one sound channel, two or none.
TEST (Mp4WriteQueue, WritesTheSameFileAsDirectCalls)
{
    struct Case
    {
        const char* name;
        // The stride applies to the queued pictures only; the direct ones are always packed at
        // 320, so the padded case also proves that the extra 4 bytes a row never reach the file.
        int sampleRate, channels, stride;
    };
    const Case cases[] = {
        { "stereo", 48000, 2, 320 },
        { "mono, padded rows", 44100, 1, 324 },
        { "silent", 0, 2, 320 },
    };
    constexpr int frames = 40;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto folder = test::makeTempFolder ("mp4queue");
        auto settings = smallSettings (folder.getChildFile ("direct.mp4"));
        settings.sampleRate = c.sampleRate;
        settings.channels = c.channels;
        const auto soundOf = [&] (int channel, int64_t i) {
            // Mono takes the first tone for both channels. The lower bound of 1 keeps the division
            // in toneAt() away from 0 in the silent case, where no samples are asked for anyway.
            return (float) toneAt (c.channels == 2 ? channel : 0, i, std::max (c.sampleRate, 1));
        };
        juce::String error;

        // direct, as the job wrote before: the picture, then the frame's sound in pieces of at most 8192
        {
            Mp4Writer writer;
            ASSERT_TRUE (writer.open (settings, error)) << error;
            std::vector<float> left (8192), right (8192);
            const float* planes[2] = { left.data(), right.data() };
            for (int n = 0; n < frames; ++n)
            {
                const auto frame = gradientFrame (320, 180, 320, n);
                ASSERT_TRUE (writer.writeVideo (frame.data(), 320));
                if (c.sampleRate == 0)
                    continue;
                // A frame has 1600 or 1470 samples here, so the inner loop makes one call a frame,
                // the same cut as the queue's.
                for (auto at = soundStartOf (n, settings); at < soundStartOf (n + 1, settings);)
                {
                    const int count = (int) std::min<int64_t> (soundStartOf (n + 1, settings) - at, 8192);
                    for (int i = 0; i < count; ++i)
                    {
                        left[(size_t) i] = soundOf (0, at + i);
                        right[(size_t) i] = soundOf (1, at + i);
                    }
                    ASSERT_TRUE (writer.writeAudio (planes, count));
                    at += count;
                }
            }
            ASSERT_TRUE (writer.finish (error)) << error;
        }

        // queued: one sound call a frame
        settings.path = folder.getChildFile ("queued.mp4").getFullPathName();
        {
            Mp4Writer writer;
            ASSERT_TRUE (writer.open (settings, error)) << error;
            // The writer is open before the queue gets it, and being declared later the queue is
            // destroyed first, also when an ASSERT leaves the block early.
            Mp4WriteQueue queue (writer, c.channels);
            for (int n = 0; n < frames; ++n)
            {
                auto* slot = queue.acquire();
                ASSERT_NE (slot, nullptr);
                slot->index = n;
                slot->stride = c.stride;
                slot->picture = gradientFrame (320, 180, c.stride, n);
                const auto from = soundStartOf (n, settings);
                // The count is set before the samples go in, because the loop below runs up to
                // slot->soundFrames. A silent frame has a count of 0 and skips the loop.
                slot->setSoundFrames (c.sampleRate == 0 ? 0 : (int) (soundStartOf (n + 1, settings) - from));
                for (int i = 0; i < slot->soundFrames; ++i)
                    for (int ch = 0; ch < 2; ++ch)
                        slot->sound[ch][(size_t) i] = soundOf (ch, from + i);
                // From here the slot belongs to the queue, so everything in it has to be filled in
                // before this call.
                queue.submit (slot);
            }
            // drain() tells whether every write went through, and stop() then ends the queue's use
            // of the writer. The counter and finish() below come after both, so that two threads
            // never use the writer at once.
            EXPECT_TRUE (queue.drain());
            queue.stop();
            // For 40 frames this is 40 x 1600 = 64000 at 48000 Hz and 40 x 1470 = 58800 at 44100
            // Hz.
            EXPECT_EQ (writer.audioFramesWritten(), c.sampleRate == 0 ? 0 : soundStartOf (frames, settings));
            ASSERT_TRUE (writer.finish (error)) << error;
        }

        const auto direct = test::readBytes (folder.getChildFile ("direct.mp4"));
        const auto queued = test::readBytes (folder.getChildFile ("queued.mp4"));
        // Two empty or missing files would compare equal, so the size is checked first.
        EXPECT_GT (direct.getSize(), 1000u);
        EXPECT_TRUE (direct == queued) << direct.getSize() << " bytes direct, " << queued.getSize() << " queued";
    }
}

// A failed write stops the queue: the next acquire gives nothing, drain says so, the frame it failed in is known,
// and the writer is the caller's again once the queue stopped.
TEST (Mp4WriteQueue, AFailedWriteStopsIt)
{
    const auto folder = test::makeTempFolder ("mp4queuefull");
    auto settings = smallSettings (folder.getChildFile ("small.mp4"));
    settings.sampleRate = 0;
    Mp4Writer writer;
    juce::String error;
    int submitted = 0;
    {
        // The limit covers all threads of the process, so it reaches the writes that the queue
        // makes on its own thread. Declared before the queue, it is also lifted after the queue is
        // gone.
        ScopedFileSizeLimit limit (40000);
        ASSERT_TRUE (writer.open (settings, error)) << error;
        Mp4WriteQueue queue (writer, 2);
        for (; submitted < 300; ++submitted)
        {
            // Writing happens later than submitting, so a failure shows up here some frames after
            // the one that caused it. That is why failedIndex() is only checked to lie between 0
            // and submitted - 1.
            auto* slot = queue.acquire();
            if (slot == nullptr)
                break;
            slot->index = submitted;
            slot->stride = 320;
            slot->picture.resize ((size_t) (320 * 270));
            uint32_t state = (uint32_t) submitted * 2654435761u + 1u;
            for (auto& b : slot->picture)
                b = (uint8_t) ((state = state * 1664525u + 1013904223u) >> 24);
            queue.submit (slot);
        }
        // Reaching 300 would mean that acquire() never gave null.
        EXPECT_LT (submitted, 300);
        EXPECT_FALSE (queue.drain());
        EXPECT_TRUE (queue.failed());
        EXPECT_GE (queue.failedIndex(), 0);
        EXPECT_LT (queue.failedIndex(), submitted);
        // Stopping comes before the writer's result is read and before close(), as until then the
        // writer is in the queue's hands.
        queue.stop();
        EXPECT_EQ (queue.acquire(), nullptr);
        EXPECT_EQ (writer.lastResult(), Result::writeFailed);
        writer.close();
    }
}

TEST (Mp4Writer, DitherTo16Bits)
{
    Pcm16Dither dither;
    // The start state is fixed, which makes every run of the dither repeatable; the exact list at
    // the end of this test depends on it.
    EXPECT_EQ (dither.state, 0x12345678u);
    for (int i = 0; i < 10000; ++i)
    {
        const int top = dither.next (1.0f), bottom = dither.next (-1.0f), zero = dither.next (0.0f);
        // Full scale is 32767 steps, and the dither moves a value by one step at most. At the top
        // the clamp removes the upward step, leaving two values; -1.0 is -32767 and has room on
        // both sides, leaving three.
        ASSERT_TRUE (top == 32766 || top == 32767) << top;
        ASSERT_TRUE (bottom >= -32768 && bottom <= -32766) << bottom;
        ASSERT_TRUE (zero >= -1 && zero <= 1) << zero;
        // Input out of range lands exactly on the nearest limit, with no dither left to see, and a
        // NaN becomes silence.
        ASSERT_EQ (dither.next (1.5f), 32767);
        ASSERT_EQ (dither.next (-7.0f), -32768);
        ASSERT_EQ (dither.next (std::nanf ("")), 0);
    }

    // a fixed run from the start state, on values halfway between two steps where the dither decides
    Pcm16Dither a, b;
    std::vector<int> first, second;
    for (int i = 0; i < 12; ++i)
    {
        // This is i + 0.5 steps, so the result may be i or i + 1: in the list below 4.5 gives 5,
        // and 5.5 gives 5 as well.
        const float x = ((float) i + 0.5f) / 32767.0f;
        first.push_back (a.next (x));
        second.push_back (b.next (x));
    }
    EXPECT_EQ (first, second);
    EXPECT_EQ (first, (std::vector<int> { 0, 1, 2, 3, 5, 5, 7, 8, 8, 10, 10, 11 }));
}

TEST (Mp4Writer, RealFileMatchesWhatWasWritten)
{
    if (! test::haveTool ("ffprobe") || ! test::haveTool ("ffmpeg"))
        GTEST_SKIP() << "ffprobe and ffmpeg are needed";
    const auto folder = test::makeTempFolder ("mp4real");
    const auto file = folder.getChildFile ("Song 1080p.exporting.mp4");
    auto settings = smallSettings (file);
    const int stride = 328; // wider than the picture: only width bytes of each row count
    encode (settings, 150, stride);
    // Nothing can be probed if encode() stopped early, as its ASSERTs do not end this test.
    if (testing::Test::HasFatalFailure())
        return;

    // Counting makes ffprobe decode the whole stream; nb_read_frames below is filled in only then.
    const auto info = probe (file, { "-count_frames", "-show_streams", "-show_format" });
    const auto video = streamOfType (info, "video");
    const auto audio = streamOfType (info, "audio");
    EXPECT_EQ (video["codec_name"].toString(), "h264");
    EXPECT_EQ (video["profile"].toString(), "High");
    EXPECT_EQ (video["pix_fmt"].toString(), "yuv420p");
    EXPECT_EQ ((int) video["width"], 320);
    EXPECT_EQ ((int) video["height"], 180);
    EXPECT_EQ (video["r_frame_rate"].toString(), "30/1");
    EXPECT_EQ (video["color_range"].toString(), "tv");
    EXPECT_EQ (video["color_primaries"].toString(), "bt709");
    EXPECT_EQ (video["color_transfer"].toString(), "bt709");
    EXPECT_EQ (video["color_space"].toString(), "bt709");
    EXPECT_EQ (video["nb_read_frames"].toString(), "150");
    EXPECT_EQ (audio["codec_name"].toString(), "aac");
    EXPECT_EQ (audio["sample_rate"].toString(), "48000");
    EXPECT_EQ ((int) audio["channels"], 2);
    EXPECT_NEAR (info["format"]["duration"].toString().getDoubleValue(), 5.0, 0.05);

    // the pictures come back within 2 of what went in
    const auto pictures = folder.getChildFile ("decoded.yuv");
    juce::String output;
    ASSERT_EQ (test::runTool ({ "ffmpeg", "-v", "error", "-i", file.getFullPathName(), "-f", "rawvideo", "-pix_fmt",
                                "yuv420p", pictures.getFullPathName() },
                              &output),
               0)
        << output;
    const auto decoded = test::readBytes (pictures);
    // Decoded pictures come packed, 86400 bytes each. The exact size check that follows also makes
    // the indexing below valid for all 150 frames.
    const size_t frameBytes = 320 * 180 * 3 / 2;
    ASSERT_EQ (decoded.getSize(), frameBytes * 150);
    const auto* bytes = static_cast<const uint8_t*> (decoded.getData());
    double worstMean = 0.0;
    int worst = 0;
    for (int n = 0; n < 150; ++n)
    {
        const auto input = gradientFrame (320, 180, stride, n);
        double sum = 0.0;
        for (int y = 0; y < 180; ++y)
            for (int x = 0; x < 320; ++x)
            {
                // The two sides use different row lengths, 320 for the decoded picture and 328 for
                // the input. Only the luma plane is compared.
                const int d = std::abs ((int) bytes[frameBytes * (size_t) n + (size_t) (y * 320 + x)]
                                        - (int) input[(size_t) (y * stride + x)]);
                sum += d;
                worst = std::max (worst, d);
            }
        // Keeps the mean of the worst frame, so that one broken picture is not averaged away by
        // 149 good ones.
        worstMean = std::max (worstMean, sum / (320.0 * 180.0));
    }
    EXPECT_LE (worstMean, 2.0);
    // The largest difference of a single pixel is recorded for information and has no bound.
    RecordProperty ("worst_luma_difference", worst);

    // the sound correlates with the tones, channel by channel
    const auto soundFile = folder.getChildFile ("decoded.f32");
    ASSERT_EQ (test::runTool ({ "ffmpeg", "-v", "error", "-i", file.getFullPathName(), "-vn", "-f", "f32le",
                                soundFile.getFullPathName() },
                              &output),
               0)
        << output;
    const auto soundBytes = test::readBytes (soundFile);
    const auto* samples = static_cast<const float*> (soundBytes.getData());
    // The samples are interleaved stereo floats, 8 bytes a frame.
    const auto frames = (int64_t) (soundBytes.getSize() / (2 * sizeof (float)));
    EXPECT_NEAR ((double) frames, 240000.0, 2048.0);
    for (int c = 0; c < 2; ++c)
    {
        double xy = 0, xx = 0, yy = 0;
        // Leaves out 2048 frames at both ends, where the coder's start and padding can disturb the
        // tone, and anything decoded past the 240000 frames written.
        for (int64_t i = 2048; i < std::min<int64_t> (frames, 240000) - 2048; ++i)
        {
            const double got = samples[i * 2 + c], want = toneAt (c, i, 48000);
            xy += got * want;
            xx += got * got;
            yy += want * want;
        }
        // A ratio of 1 means the same shape whatever the loudness. Swapped channels come out near
        // 0, and a shift in time lowers it too: two samples at 660 Hz give about cos(0.173) =
        // 0.985, which fails.
        EXPECT_GT (xy / std::sqrt (xx * yy), 0.99) << "channel " << c;
    }
}

TEST (Mp4Writer, WithoutSoundMonoAndNtscRates)
{
    if (! test::haveTool ("ffprobe"))
        GTEST_SKIP() << "ffprobe is needed";
    const auto folder = test::makeTempFolder ("mp4kinds");

    // rate 0: a video stream alone
    auto silent = smallSettings (folder.getChildFile ("silent.mp4"));
    silent.sampleRate = 0;
    encode (silent, 10);
    auto info = probe (folder.getChildFile ("silent.mp4"), { "-show_streams" });
    ASSERT_NE (info["streams"].getArray(), nullptr);
    EXPECT_EQ (info["streams"].size(), 1);
    EXPECT_EQ (streamOfType (info, "video")["codec_name"].toString(), "h264");

    // 44.1 kHz mono
    auto mono = smallSettings (folder.getChildFile ("mono.mp4"));
    mono.sampleRate = 44100;
    mono.channels = 1;
    // The lowest AAC rate that open() accepts.
    mono.audioBitrate = 96000;
    encode (mono, 30);
    info = probe (folder.getChildFile ("mono.mp4"), { "-show_streams", "-show_format" });
    EXPECT_EQ (streamOfType (info, "audio")["sample_rate"].toString(), "44100");
    EXPECT_EQ ((int) streamOfType (info, "audio")["channels"], 1);
    EXPECT_NEAR (info["format"]["duration"].toString().getDoubleValue(), 1.0, 0.05);

    // 30000/1001: frame n starts at n x 1001 / 30000 s
    auto ntsc = smallSettings (folder.getChildFile ("ntsc.mp4"));
    ntsc.frameRateNumerator = 30000;
    ntsc.frameRateDenominator = 1001;
    ntsc.sampleRate = 0;
    encode (ntsc, 12);
    info = probe (folder.getChildFile ("ntsc.mp4"),
                  { "-select_streams", "v", "-show_frames", "-show_entries", "frame=pts_time:stream=r_frame_rate" });
    EXPECT_EQ (info["streams"][0]["r_frame_rate"].toString(), "30000/1001");
    const auto* frames = info["frames"].getArray();
    ASSERT_NE (frames, nullptr);
    ASSERT_EQ (frames->size(), 12);
    // The tolerance tells the rates apart from the second frame on: it starts at 0.033367 s here
    // but at 0.033333 s at a plain 30 fps, a difference of more than 0.00003.
    for (int n = 0; n < 12; ++n)
        EXPECT_NEAR ((*frames)[n]["pts_time"].toString().getDoubleValue(), n * 1001.0 / 30000.0, 1.0e-5) << n;
}

TEST (Mp4Writer, StreamCarriesTheRulesBitRate)
{
    // x264 writes its settings into the stream; with no rate asked the rule's rate is what it codes at
    const auto folder = test::makeTempFolder ("mp4rate");
    struct Case
    {
        int width, height, fps;
        // In kbit/s. The space at the end closes the number, so "bitrate=2000 " does not match
        // 20000.
        const char* expected;
    } cases[] = {
        { 640, 360, 30, "bitrate=2000 " },
        { 3840, 2160, 120, "bitrate=80000 " },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.expected);
        const auto file = folder.getChildFile (juce::String (c.width) + ".mp4");
        auto s = smallSettings (file);
        s.width = c.width;
        s.height = c.height;
        s.frameRateNumerator = c.fps;
        s.sampleRate = 0;
        // One frame is enough, since the settings text comes with the start of the stream.
        encode (s, 1);
        const auto bytes = test::readBytes (file);
        const auto* begin = static_cast<const char*> (bytes.getData());
        const auto* end = begin + bytes.getSize();
        // Searches the raw bytes by length, because the file holds zero bytes that would end a C
        // string search early.
        const auto has = [&] (std::string_view text) {
            return std::search (begin, end, text.begin(), text.end()) != end;
        };
        EXPECT_TRUE (has (c.expected));
        EXPECT_TRUE (has ("rc=abr"));
    }
}

} // namespace
} // namespace tavelin::core
