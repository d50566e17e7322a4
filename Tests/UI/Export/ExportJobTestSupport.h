#pragma once

#include "Source/UI/Export/ExportJob.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

namespace tavelin::test
{

/** A tone of the given length made with sox: 16-bit WAV at the rate and channel count. */
inline juce::File toneFile (const char* name, const char* seconds, const char* rate = "44100",
                            const char* channels = "2")
{
    return fixture (juce::String ("export_job/") + name,
                    { "sox", "-D", "-R", "-n", "-r", rate, "-c", channels, "-b", "16", "{out}", "synth", seconds,
                      "sine", "440", "vol", "0.5" });
}

/** Every sound allowed for every source, without confirmation, and the plate's texts shown. */
inline core::ExportPolicy openPolicy()
{
    core::ExportPolicy policy;
    for (auto& row : policy.cells)
        for (auto& cell : row)
            cell = { 1, 0 };
    policy.export_track_title = policy.export_artist_name = true;
    return policy;
}

/** A job from the start of the track with its own sound, under the open policy. */
inline ExportJob::Settings jobSettings (const juce::File& track, const juce::File& output, std::uint32_t width,
                                       std::uint32_t height, std::uint32_t framesPerSecond)
{
    ExportJob::Settings s;
    s.trackFile = track.getFullPathName();
    s.outputFile = output.getFullPathName();
    s.width = width;
    s.height = height;
    s.framesPerSecond = framesPerSecond;
    s.startMode = 1;
    s.policy = openPolicy();
    return s;
}

/** Runs a job to its end; `prepare` sees the job before it starts. */
inline ExportStatus runExportJob (ExportJob::Settings settings, const std::function<void (ExportJob&)>& prepare = {})
{
    ExportJob job (std::move (settings));
    if (prepare)
        prepare (job);
    job.start();
    EXPECT_TRUE (job.waitUntilFinished (240000));
    EXPECT_TRUE (job.isFinished());
    return job.status();
}

/** ffprobe's JSON about a file, with frames counted. */
inline juce::var probeVideo (const juce::File& file)
{
    juce::String output;
    EXPECT_EQ (runTool ({ "ffprobe", "-v", "error", "-count_frames", "-show_streams", "-show_format", "-of", "json",
                          file.getFullPathName() },
                        &output),
               0)
        << output;
    return juce::JSON::parse (output);
}

inline juce::var probedStream (const juce::var& info, const char* type)
{
    if (auto* streams = info["streams"].getArray())
        for (const auto& s : *streams)
            if (s["codec_type"].toString() == type)
                return s;
    return {};
}

/** No ".exporting.mp4" file is left in the folder. */
inline bool noTemporaryFiles (const juce::File& folder)
{
    return folder.findChildFiles (juce::File::findFiles, false, "*.exporting.mp4").isEmpty();
}

} // namespace tavelin::test
