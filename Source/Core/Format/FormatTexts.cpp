/*
 * Turns a track's format values into the short texts shown for it and decides whether it counts as
 * lossless, high resolution or bit-perfect. formatSampleInfo builds the format line from
 * bitrateKbps, formatKilohertz and isLosslessCodec. The lossless test compares codecText with the
 * exact names codecDisplayName returns, so a name changed in one must change in the other, or
 * isHighResolution and isBitPerfect turn false for that codec. Nothing here keeps state between
 * calls.
 */
#include "Source/Core/Format/FormatTexts.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tavelin::core
{

namespace
{
// a rate rounded to fewer decimals is written that way only when it stays this close to the exact kHz value
constexpr double kilohertzTolerance = 0.0006;
// Rates less than half a hertz apart count as equal, in resampleNote as well as in isBitPerfect.
constexpr double sameRateHz = 0.5;

juce::String padTwo (int64_t value)
{
    return juce::String (value).paddedLeft ('0', 2);
}
} // namespace

juce::String codecDisplayName (const juce::String& text)
{
    auto t = text.toLowerCase();
    while (t.startsWithChar ('.'))
        t = t.substring (1);

    // The order decides when a text holds several names: "ogg flac" gives FLAC and "ogg opus"
    // gives Opus, because both are tested before "ogg".
    if (t.contains ("flac"))
        return "FLAC";
    if (t.contains ("mp3") || t.contains ("mpeg"))
        return "MP3";
    if (t.contains ("alac"))
        return "ALAC";
    if (t.contains ("aac") || t == "m4a" || t == "m4b" || t == "mp4")
        return "AAC";
    if (t.contains ("wav"))
        return "WAV";
    if (t.contains ("aif"))
        return "AIFF";
    if (t.contains ("opus"))
        return "Opus";
    if (t.contains ("ogg") || t.contains ("vorbis"))
        return "Ogg Vorbis";
    if (t.contains ("wma") || t.contains ("asf") || t.contains ("windows media"))
        return "WMA";
    return text.toUpperCase();
}

juce::String formatDuration (double seconds)
{
    if (! std::isfinite (seconds) || seconds < 0.0)
        return "-:--";

    // a length past what int64 holds is nonsense from a broken header; keep the cast defined
    constexpr double largest = 9.0e18;
    const auto t = (int64_t) std::floor (std::min (seconds, largest));
    // For 3725 seconds h is 1, m is 62 - 60 = 2 and s is 5, which gives "1:02:05".
    const int64_t h = t / 3600;
    const int64_t m = t / 60 - h * 60;
    const int64_t s = t % 60;

    if (h == 0)
        return juce::String (m) + ":" + padTwo (s);
    return juce::String (h) + ":" + padTwo (m) + ":" + padTwo (s);
}

juce::String formatKilohertz (double sampleRate)
{
    // The negated comparison also turns away NaN, which a plain "<= 0" would let through.
    if (! (sampleRate > 0.0))
        return {};

    const double k = sampleRate / 1000.0;
    // The fewest decimals that stay within the tolerance win. 44100 Hz is off by 0.1 as 44 and
    // fits as 44.1; 11025 Hz is still off by 0.005 at two decimals, so it leaves the loop and is
    // written as 11.025.
    for (int decimals = 0; decimals <= 2; ++decimals)
    {
        const double scale = std::pow (10.0, decimals);
        const double rounded = std::round (k * scale) / scale;
        if (std::abs (rounded - k) <= kilohertzTolerance)
        {
            // beyond 1e15 kHz no real rate; the guard only keeps the whole-number cast defined
            if (decimals == 0 && rounded < 1.0e15)
                return juce::String ((int64_t) rounded) + " kHz";
            if (decimals == 0)
                break;
            return juce::String (rounded, decimals) + " kHz";
        }
    }
    return juce::String (k, 3) + " kHz";
}

juce::String resampleNote (const TrackFormat& format, double deviceRate)
{
    if (! (deviceRate > 0.0) || ! (format.sampleRate > 0.0) || std::abs (deviceRate - format.sampleRate) < sameRateHz)
        return {};
    return juce::String (juce::CharPointer_UTF8 ("\xe2\x86\x92 ")) + formatKilohertz (deviceRate);
}

int bitrateKbps (const TrackFormat& format)
{
    if (format.lengthSeconds > 0.5 && format.audioBytes > 0)
    {
        // 9,600,000 bytes over 240 seconds are 76,800,000 bits, or 320 kb/s.
        const double kbps = (double) format.audioBytes * 8.0 / format.lengthSeconds / 1000.0;
        // Capped before the cast, because a huge size over a short length may not fit an int.
        return (int) std::min (std::llround (kbps), (long long) std::numeric_limits<int>::max());
    }
    return std::max (0, (int) format.bitrate);
}

juce::String formatSampleInfo (const TrackFormat& format)
{
    juce::StringArray parts;
    if (format.codecText.isNotEmpty())
        parts.add (format.codecText);

    // A lossless track of unknown depth shows neither depth nor bit rate, since the bit rate
    // branch belongs to the other codecs.
    if (isLosslessCodec (format))
    {
        if (format.bitsPerSample > 0)
            parts.add (juce::String (format.bitsPerSample) + " bit");
    }
    else if (const int kbps = bitrateKbps (format); kbps >= 1)
    {
        parts.add (juce::String (kbps) + " kb/s");
    }

    if (format.sampleRate > 0.0)
        parts.add (formatKilohertz (format.sampleRate));

    return parts.joinIntoString (juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 ")));
}

bool isLosslessCodec (const TrackFormat& format)
{
    const auto& c = format.codecText;
    return c == "FLAC" || c == "ALAC" || c == "WAV" || c == "AIFF";
}

bool isHighResolution (const TrackFormat& format)
{
    return isLosslessCodec (format) && (format.bitsPerSample > 16 || format.sampleRate > 48000.0);
}

bool isBitPerfect (const TrackFormat& format, const OutputFacts& output)
{
    if (! output.exclusive || ! output.pathUntouched || ! isLosslessCodec (format))
        return false;
    if (format.bitsPerSample < 1 || format.bitsPerSample > 24)
        return false;
    if (format.numChannels != 1 && format.numChannels != 2)
        return false;
    if (output.deviceChannels < 2)
        return false;
    // Both rates must be above 0 and the difference below the tolerance; written as negations so
    // that a NaN in either ends in false.
    if (! (format.sampleRate > 0.0) || ! (output.deviceSampleRate > 0.0)
        || ! (std::abs (format.sampleRate - output.deviceSampleRate) < sameRateHz))
        return false;
    if (output.deviceFloat || ! output.deviceFormatKnown)
        return false;

    const int bytes = output.deviceBytesPerSample;
    if (bytes != 2 && bytes != 3 && bytes != 4)
        return false;
    // The device must have room for each bit of the track, and may not report more bits than its
    // sample bytes hold or more than 24. A 16-bit track on a 24-bit, 3-byte device passes; a
    // 24-bit track on a 16-bit device fails.
    return output.deviceBits <= std::min (bytes * 8, 24) && output.deviceBits >= (int32_t) format.bitsPerSample;
}

juce::String titleFromFileName (const juce::String& pathOrName)
{
    // Without a separator lastIndexOfChar gives -1, so the text is taken from 0 and kept whole.
    auto name = pathOrName.substring (pathOrName.lastIndexOfChar (juce::File::getSeparatorChar()) + 1);
    const int dot = name.lastIndexOfChar ('.');
    // Only the last extension goes: "01_Intro.live.flac" becomes "01 Intro.live".
    if (dot >= 0)
        name = name.substring (0, dot);
    return name.replaceCharacter ('_', ' ').trim();
}

} // namespace tavelin::core
