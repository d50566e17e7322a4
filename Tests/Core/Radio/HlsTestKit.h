#pragma once

// What the HLS tests share: segments that ffmpeg's HLS muxer writes from a tone it encoded first, so that the
// audio inside the segments is known byte for byte.

#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace tavelin::test::hls
{

inline std::vector<uint8_t> bytesOf (const juce::File& file)
{
    const auto block = readBytes (file);
    const auto* p = static_cast<const uint8_t*> (block.getData());
    return std::vector<uint8_t> (p, p + block.getSize());
}

/** Runs ffmpeg with `arguments`; false (and the output as a test failure) when it fails. */
inline bool ffmpeg (const juce::StringArray& arguments)
{
    juce::StringArray command { "ffmpeg", "-v", "error", "-y" };
    command.addArray (arguments);
    juce::ChildProcess process;
    if (! process.start (command))
        return false;
    const auto output = process.readAllProcessOutput();
    if (process.getExitCode() != 0)
    {
        ADD_FAILURE() << output;
        return false;
    }
    return true;
}

/** A tone encoded by ffmpeg, then cut into 1 s HLS segments without re-encoding. */
struct HlsFixture
{
    juce::File folder;
    juce::File source; ///< the encoded tone the segments carry
    juce::File playlist;
    juce::File init; ///< fragmented MP4 only
    std::vector<juce::File> segments;
};

/** `codec` is "aac" (ADTS source), "mp3" or "flac"; `type` is "mpegts" or "fmp4". */
inline HlsFixture makeHls (const juce::File& folder, const juce::String& codec, const juce::String& type,
                           double seconds = 3.0, int channels = 2)
{
    HlsFixture f;
    f.folder = folder;
    folder.createDirectory();
    const auto tone = "aevalsrc=0.4*sin(440*2*PI*t)+0.2*sin(2*PI*(300+700*t)*t)|0.3*sin(1250*2*PI*t):s=44100:d="
                      + juce::String (seconds);
    juce::StringArray encode { "-f", "lavfi", "-i", tone, "-ac", juce::String (channels) };
    // a name that says what the tone is, so that a decode cached under it belongs to the same sound
    const auto name = "hls-tone-" + juce::String (seconds) + "s-" + juce::String (channels) + "ch.";
    if (codec == "aac")
    {
        f.source = folder.getChildFile (name + "aac");
        encode.addArray ({ "-c:a", "aac", "-b:a", "128k", "-f", "adts" });
    }
    else if (codec == "mp3")
    {
        f.source = folder.getChildFile (name + "mp3");
        encode.addArray ({ "-c:a", "libmp3lame", "-b:a", "128k", "-write_xing", "0", "-id3v2_version", "0", "-f",
                           "mp3" });
    }
    else
    {
        f.source = folder.getChildFile (name + "flac");
        encode.addArray ({ "-c:a", "flac", "-f", "flac" });
    }
    encode.add (f.source.getFullPathName());
    if (! ffmpeg (encode))
        return f;

    const bool fmp4 = type == "fmp4";
    f.playlist = folder.getChildFile ("list.m3u8");
    juce::StringArray mux { "-i", f.source.getFullPathName(), "-c", "copy", "-f", "hls", "-hls_time", "1",
                            "-hls_list_size", "0", "-hls_playlist_type", "vod", "-hls_segment_type", type,
                            "-hls_segment_filename",
                            folder.getChildFile (fmp4 ? "seg%d.m4s" : "seg%d.ts").getFullPathName() };
    if (fmp4)
        mux.addArray ({ "-hls_fmp4_init_filename", "init.mp4", "-strict", "experimental" });
    if (fmp4 && codec == "aac")
        mux.addArray ({ "-bsf:a", "aac_adtstoasc" });
    mux.add (f.playlist.getFullPathName());
    if (! ffmpeg (mux))
        return f;
    if (fmp4)
        f.init = folder.getChildFile ("init.mp4");
    for (int i = 0;; ++i)
    {
        const auto s = folder.getChildFile ("seg" + juce::String (i) + (fmp4 ? ".m4s" : ".ts"));
        if (! s.existsAsFile())
            break;
        f.segments.push_back (s);
    }
    return f;
}

} // namespace tavelin::test::hls
