#pragma once

// What the station decoder tests share: encoded tone fixtures, a rolling stream that hands a file out in random
// pieces, a whole decode, and a comparison with FFmpeg's own decode of the same file.

#include "Source/Core/Radio/RadioDecoder.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace tavelin::test::radio
{

/** `seconds` of a 440 Hz tone and a rising sweep (another pair on the right; the sweep keeps the alignment of two
    decodes unambiguous), encoded by ffmpeg with `encode`. */
inline juce::File toneFile (const juce::String& name, int rate, int channels, const juce::StringArray& encode,
                            double seconds = 1.5)
{
    const auto source = juce::String ("aevalsrc=0.4*sin(440*2*PI*t)+0.2*sin(2*PI*(300+700*t)*t)")
        + (channels == 2 ? "|0.3*sin(1250*2*PI*t)+0.2*sin(2*PI*(2000-500*t)*t)" : "") + ":s=" + juce::String (rate)
        + ":d=" + juce::String (seconds);
    juce::StringArray cmd { "ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", source };
    cmd.addArray (encode);
    cmd.add ("{out}");
    return fixture ("radio/" + name, cmd);
}

/** The tone file as ADTS AAC from FFmpeg's encoder. */
inline juce::File adtsTone (const juce::String& name, int rate, int channels)
{
    return toneFile (name, rate, channels, { "-c:a", "aac", "-b:a", "128k", "-f", "adts" });
}

/** A rolling stream over `bytes` whose pulls give 1 to 700 bytes each. */
inline std::unique_ptr<core::RollingStream> inPieces (const juce::MemoryBlock& bytes, unsigned seed = 7)
{
    auto data = std::make_shared<juce::MemoryBlock> (bytes);
    auto at = std::make_shared<size_t> (0);
    auto random = std::make_shared<std::mt19937> (seed);
    return std::make_unique<core::RollingStream> ([data, at, random] (void* buffer, int max) -> int {
        const auto left = data->getSize() - *at;
        const auto piece = (size_t) std::uniform_int_distribution<int> (1, 700) (*random);
        const auto n = std::min ({ left, piece, (size_t) max });
        if (n == 0)
            return 0;
        std::memcpy (buffer, static_cast<const char*> (data->getData()) + *at, n);
        *at += n;
        return (int) n;
    });
}

inline std::unique_ptr<core::RollingStream> inPieces (const juce::File& file, unsigned seed = 7)
{
    return inPieces (readBytes (file), seed);
}

struct Decoded
{
    std::vector<float> left, right;
    std::vector<juce::String> titles; // "artist|title"
    bool ended = false;
};

/** Reads until the decoder ends (or `limit` samples), 4096 at a time as the station thread does. */
inline Decoded decodeAll (core::RadioDecoder& decoder, size_t limit = 48000 * 60)
{
    Decoded out;
    std::vector<float> l (4096), r (4096);
    int idle = 0;
    while (out.left.size() < limit && idle < 10000)
    {
        const int n = decoder.read (l.data(), r.data(), 4096);
        if (n < 0)
        {
            out.ended = true;
            break;
        }
        idle = n == 0 ? idle + 1 : 0;
        out.left.insert (out.left.end(), l.begin(), l.begin() + n);
        out.right.insert (out.right.end(), r.begin(), r.begin() + n);
        juce::String artist, title;
        if (n > 0 && decoder.takeTitle (artist, title))
            out.titles.push_back (artist + "|" + title);
    }
    return out;
}

/** FFmpeg's decode of the file as float channels. */
inline std::vector<std::vector<float>> ffmpegDecode (const juce::File& file, int channels)
{
    const auto raw = fixture ("radio/" + file.getFileName() + ".f32",
                              juce::StringArray { "ffmpeg", "-v", "error", "-y", "-i", file.getFullPathName(), "-f",
                                                  "f32le", "-ac", juce::String (channels), "{out}" });
    const auto bytes = readBytes (raw);
    const size_t frames = bytes.getSize() / 4 / (size_t) channels;
    std::vector<std::vector<float>> out ((size_t) channels, std::vector<float> (frames));
    const auto* f = static_cast<const float*> (bytes.getData());
    for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            out[(size_t) c][i] = f[i * (size_t) channels + (size_t) c];
    return out;
}

struct Match
{
    int lag = 0; // ours[i + lag] lines up with theirs[i]
    double correlation = 0.0;
    double maxDifference = 1.0;
    size_t compared = 0;
};

/** Lines `ours` up with `theirs` (a decoder delay of up to `maxLag` either way) and compares the overlap. */
inline Match compare (const std::vector<float>& ours, const std::vector<float>& theirs, int maxLag = 2500)
{
    Match best;
    if (ours.size() < 10000 || theirs.size() < 10000)
        return best;
    // the lag from a window in the middle, then the whole overlap at that lag
    const size_t window = 2048;
    const size_t from = theirs.size() / 2 - window / 2;
    double bestScore = -2.0;
    for (int lag = -maxLag; lag <= maxLag; ++lag)
    {
        double xy = 0, xx = 0, yy = 0;
        for (size_t i = from; i < from + window; ++i)
        {
            const auto j = (int64_t) i + lag;
            const double x = j >= 0 && j < (int64_t) ours.size() ? ours[(size_t) j] : 0.0;
            const double y = theirs[i];
            xy += x * y;
            xx += x * x;
            yy += y * y;
        }
        const double score = xx > 0 && yy > 0 ? xy / std::sqrt (xx * yy) : -1.0;
        if (score > bestScore + 1e-9 || (score > bestScore - 1e-9 && std::abs (lag) < std::abs (best.lag)))
        {
            bestScore = score;
            best.lag = lag;
        }
    }
    double xy = 0, xx = 0, yy = 0, diff = 0;
    for (size_t i = 0; i < theirs.size(); ++i)
    {
        const auto j = (int64_t) i + best.lag;
        if (j < 0 || j >= (int64_t) ours.size())
            continue;
        const double x = ours[(size_t) j], y = theirs[i];
        xy += x * y;
        xx += x * x;
        yy += y * y;
        diff = std::max (diff, std::abs (x - y));
        ++best.compared;
    }
    best.correlation = xx > 0 && yy > 0 ? xy / std::sqrt (xx * yy) : 0.0;
    best.maxDifference = diff;
    return best;
}

/** Checks a whole decode against FFmpeg's: every channel correlates above 0.99 (equal within `exact` when it is
    above 0), a mono source gives the same samples on both sides. */
inline void expectLikeFfmpeg (const Decoded& decoded, const juce::File& file, int channels, double exact = 0.0)
{
    const auto reference = ffmpegDecode (file, channels);
    ASSERT_FALSE (reference.empty());
    for (int c = 0; c < 2; ++c)
    {
        const auto& ours = c == 0 ? decoded.left : decoded.right;
        const auto& theirs = reference[(size_t) std::min (c, channels - 1)];
        const auto m = compare (ours, theirs);
        SCOPED_TRACE ("channel " + std::to_string (c) + " lag " + std::to_string (m.lag));
        EXPECT_GT (m.compared, theirs.size() * 9 / 10);
        EXPECT_GT (m.correlation, 0.99);
        if (exact > 0.0)
            EXPECT_LE (m.maxDifference, exact);
    }
    if (channels == 1)
        EXPECT_TRUE (decoded.left == decoded.right) << "a mono source is the same on both sides";
}

} // namespace tavelin::test::radio
