// Albums cut from one continuous source at frames that are neither whole milliseconds nor whole codec frames,
// played through the engine on the fake device: every join must give the continuous audio back, also after a
// seek close to the end of an entry.

#include "HandoverSupport.h"

#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tavelin;
using namespace tavelin::test;

namespace
{
constexpr int rate = 44100;
constexpr int64_t fadeInFrames = 400; // the device start fades in over 8 ms
constexpr int64_t tail = 4096;

/** Pink noise on the left and a sweep on the right, repeatable (-R) and undithered (-D), so that a shift of one
    frame shows anywhere. */
juce::File albumSource()
{
    return fixture ("album/source.wav",
                    juce::StringArray { "sox", "-R", "-D", "-n", "-r", juce::String (rate), "-c", "2", "-b", "16",
                                        "{out}", "synth", "9.5", "pinknoise", "sine", "120-4000", "vol", "0.45" });
}

juce::File encode (const juce::File& wav, const juce::String& name, const juce::String& codec)
{
    if (codec == "flac")
        return fixture ("album/" + name + ".flac",
                        juce::StringArray { "flac", "--silent", "-f", "-o", "{out}", wav.getFullPathName() });
    if (codec == "mp3")
        return fixture ("album/" + name + ".mp3",
                        juce::StringArray { "lame", "--quiet", "-b", "256", wav.getFullPathName(), "{out}" });
    // ALAC, or AAC without noise substitution (whose generator a seek cannot restore, so those bands would never
    // match a straight decode)
    juce::StringArray cmd { "ffmpeg", "-nostdin", "-v", "error", "-y", "-i", wav.getFullPathName() };
    if (codec == "alac")
        cmd.addArray (juce::StringArray { "-c:a", "alac", "-sample_fmt", "s16p" });
    else
        cmd.addArray (juce::StringArray { "-c:a", "aac", "-b:a", "192k", "-aac_pns", "0" });
    cmd.add ("{out}");
    return fixture ("album/" + name + "_" + codec + ".m4a", cmd);
}

/** The source cut at these frames, each piece encoded with `codec`. */
std::vector<juce::File> album (const std::vector<int64_t>& cuts, const juce::String& codec)
{
    std::vector<juce::File> files;
    int64_t from = 0;
    for (size_t i = 0; i <= cuts.size(); ++i)
    {
        const int64_t frames = i < cuts.size() ? cuts[i] - from : -1;
        const auto name = "piece" + juce::String (from) + "_" + juce::String (frames);
        files.push_back (encode (cutWav (albumSource(), "album_" + name + ".wav", from, frames), name, codec));
        if (i < cuts.size())
            from = cuts[i];
    }
    return files;
}

std::vector<core::TrackRequest> queueOf (const std::vector<juce::File>& files)
{
    std::vector<core::TrackRequest> queue;
    for (size_t i = 0; i < files.size(); ++i)
        queue.push_back (entry (files[i], (int64_t) i + 1));
    return queue;
}

int64_t firstSoundAfter (const Frames& x, int64_t from)
{
    for (int64_t i = from; i < x.size(); ++i)
        if (x.left[(size_t) i] != 0.0f || x.right[(size_t) i] != 0.0f)
            return i;
    return -1;
}

double rms (const Frames& x, int64_t from, int n)
{
    double sum = 0.0;
    for (int64_t i = from; i < from + n && i < x.size(); ++i)
        sum += (double) x.left[(size_t) i] * x.left[(size_t) i];
    return std::sqrt (sum / n);
}
} // namespace

TEST (AlbumJoins, ThreeAlacTracksJoinBitExact)
{
    const std::vector<int64_t> cuts { 133337, 270001 };
    const auto source = readWav (albumSource());
    const auto total = source.size();
    const auto joined = playQueue ((double) rate, queueOf (album (cuts, "alac")), total + tail);
    const auto continuous = playQueue ((double) rate, queueOf (album ({}, "alac")), total + tail);

    EXPECT_EQ (maxDifference (joined, source, fadeInFrames, total), 0.0f);
    EXPECT_EQ (maxDifference (joined, continuous, 0, total + tail), 0.0f);
    EXPECT_EQ (firstSoundAfter (joined, total), -1) << "frames after the end";
}

TEST (AlbumJoins, ThreeAacTracksJoinAtLagZero)
{
    const std::vector<int64_t> cuts { 133337, 270001 };
    const auto source = readWav (albumSource());
    const auto total = source.size();
    const auto joined = playQueue ((double) rate, queueOf (album (cuts, "aac")), total + tail);

    // each join: the audio on both sides lines up with the source, and across the join it matches the source as
    // well as inside a track does (a gap or a repeat would pull it down)
    const double inside = correlation (joined, source, 60000 - 2048, 60000 + 2048);
    EXPECT_GT (inside, 0.95);
    for (auto join : cuts)
    {
        SCOPED_TRACE (join);
        EXPECT_EQ (bestLag (joined, source, join - 6000, join - 200, 300), 0);
        EXPECT_EQ (bestLag (joined, source, join + 200, join + 6000, 300), 0);
        EXPECT_GT (correlation (joined, source, join - 2048, join + 2048), inside - 0.01);
    }
    EXPECT_EQ (bestLag (joined, source, total - 6000, total - 200, 300), 0);
    EXPECT_GT (rms (joined, total - 512, 512), 0.01);
    EXPECT_EQ (firstSoundAfter (joined, total), -1) << "frames after the end";
}

TEST (AlbumJoins, SeekNearTheEndStillJoinsTheNextEntry)
{
    // entry one is 7.3 s and a bit; seeks land 5 s and 0.5 s before its end and play across the join
    const int64_t cut = 321937;
    for (const char* codec : { "flac", "mp3", "aac" })
    {
        const auto files = album ({ cut }, codec);
        const auto queue = queueOf (files);
        const auto source = readWav (albumSource());
        const auto total = source.size();
        const auto continuous = playQueue ((double) rate, queue, total + tail);
        for (int64_t before : { (int64_t) 5 * rate - 123, (int64_t) rate / 2 - 57 })
        {
            SCOPED_TRACE (juce::String (codec) + " " + juce::String (before));
            const int64_t p = cut - before;
            EngineRun run ((double) rate, queue);
            run.pullTo (8192);
            const auto issued = run.pulled();
            run.engine().seek ((double) p / rate);
            run.pullTo (issued + before + (total - cut) + tail);
            const auto out = run.output();

            // where the entry resumes: the output frame whose next frames are those of the continuous play at p
            int64_t resumed = -1;
            for (int64_t d = issued; d < issued + 20000 && resumed < 0; ++d)
                if (maxDifference (out, continuous, d + 1024, d + 1024 + 256, p - d) == 0.0f)
                    resumed = d;
            ASSERT_GE (resumed, 0) << "the audio after the seek is not the continuous audio from the seek point";
            const int64_t end = resumed + (total - p);
            EXPECT_EQ (maxDifference (out, continuous, resumed + fadeInFrames, end, p - resumed), 0.0f);
            EXPECT_GT (rms (out, end - 512, 512), 0.01);
            EXPECT_EQ (firstSoundAfter (out, end), -1) << "frames after the end";
        }
    }
}
