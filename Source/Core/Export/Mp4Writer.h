#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>

namespace tavelin::core
{

/** Triangular dither of one step from float sound to 16-bit samples: two draws of a linear congruential generator
    per sample, their difference added before rounding. The state starts at 0x12345678, so a run is reproducible. */
class Pcm16Dither
{
public:
    /** x nominally in -1 .. 1; the result is rounded to the nearest integer (ties to even) and clamped. */
    std::int16_t next (float x) noexcept;

    std::uint32_t state = 0x12345678u;
};

/** libx264's speed preset of the writer: at 1280 x 720 the fastest one that keeps nearly all of the slower
    presets' quality (its benchmark measures it beside the ffmpeg program). Ultrafast is out: it turns off the 8x8
    transform and CABAC, and x264 then codes Constrained Baseline instead of High. */
inline constexpr const char* mp4SpeedPreset = "veryfast";

/** Writes NV12 pictures and float sound into an MP4 file: H.264 High (libx264) in BT.709 limited range, AAC
    (FFmpeg's own encoder) from 16-bit sound. One thread at a time uses a writer (Mp4WriteQueue lends it to a
    thread of its own); isAvailable may run on any thread. Failures are results with English text, never exceptions. */
class Mp4Writer
{
public:
    struct Settings
    {
        juce::String path; ///< the container follows the name's extension (".mp4")
        int width = 1920; ///< even, at least 16
        int height = 1080; ///< even, at least 16
        int frameRateNumerator = 60;
        int frameRateDenominator = 1;
        int videoBitrate = 0; ///< bit/s; 0 or less: the writer's own rule (videoBitRateFor)
        bool hardwareEncoder = true; ///< asked for, but FFmpeg here encodes H.264 in software only
        int sampleRate = 48000; ///< 0 (no sound stream), 44100 or 48000
        int channels = 2; ///< 1 or 2
        int audioBitrate = 192000; ///< 96000, 128000, 160000 or 192000
    };

    /** The outcome of the last failing step; resultName gives its key. */
    enum class Result : int
    {
        ok = 0,
        mediaFoundationMissing = 1, ///< the encoders or the muxer are missing from FFmpeg
        invalidSettings = 2,
        unsupportedAudioRate = 3,
        encoderFailed = 4, ///< the output existed but a stream, an encoder or the header failed
        writeFailed = 5, ///< the output could not be made, a frame could not be written, or the trailer failed
        notOpen = 6
    };

    Mp4Writer();
    /** Closes without finishing when still open. */
    ~Mp4Writer();

    static const char* resultName (Result result);

    /** True with an empty text when FFmpeg has the "libx264" and "aac" encoders and the mp4 muxer. Any thread. */
    static bool isAvailable (juce::String& why);

    /** The H.264 bit rate used for the settings: videoBitrate when above 0, else width x height x fps x 0.13
        (0.10 above 30.5 fps), kept within 2,000,000 .. 80,000,000. */
    static int videoBitRateFor (const Settings& settings);

    /** Validates, makes the encoders and writes the header. On failure the text says why, lastResult holds the
        code and the writer is closed. An open writer is closed first. */
    bool open (const Settings& settings, juce::String& error);

    /** The next frame: height rows of luma, stride bytes apart, then height / 2 rows of interleaved Cb and Cr
        with the same stride. False with result 6 when not open; false with the result unchanged for a null
        buffer or a stride below the width; false with result 5 when encoding or writing failed. */
    bool writeVideo (const std::uint8_t* nv12, int stride);

    /** The next frames of sound: channels[c][i] is sample i of channel c. True and nothing written without a
        sound stream or for fewer than one frame. */
    bool writeAudio (const float* const* channels, int frames);

    /** Sends what is left, flushes both encoders, writes the trailer and closes. False with "not open" (result
        unchanged) when not open. */
    bool finish (juce::String& error);

    /** Releases everything without finishing: the file is left incomplete. Result, encoder name and hardware flag
        keep their values until the next open. */
    void close();

    Result lastResult() const;
    juce::String encoderName() const;
    bool usesHardwareEncoder() const;
    std::int64_t audioFramesWritten() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;

    JUCE_DECLARE_NON_COPYABLE (Mp4Writer)
};

} // namespace tavelin::core
