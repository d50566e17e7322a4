/*
 * Drives video export from settings to finished file, and checks the pure steps before it:
 * choosing the stretch of the track, and deriving the renderer's request and the writer's
 * settings. Most full runs go through runJobCases, which starts from tinySettings, lets a table
 * row change them, runs the job to its end and compares status, message and files left on disk.
 * Sounds and pictures are made by command line tools, so a test that needs one skips itself when
 * it is missing. Some tests change state shared by the whole process, the scene registry, the pack
 * catalogue or the file size limit, and put it back before they end.
 */
#include "ExportJobTestSupport.h"
#include "Tests/Core/Tags/TagTestSupport.h"

#include "Source/Core/Export/ExportPresets.h"
#include "Source/Core/Scenes/SceneCatalogue.h"
#include "Source/UI/Scenes/VisualEngine.h"
#include "Visual/Contract/SceneRegistry.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <csignal>
#include <mutex>
#include <cmath>

namespace tavelin::test
{
namespace
{
/** 16 x 16 at one frame a second on the processor, the track's own sound, from its start. */
ExportJob::Settings tinySettings (const juce::File& track, const juce::File& output)
{
    // One frame a second makes frame counts readable as seconds, rounded up: a track of 2 s gives
    // 2 frames and one of 60.04 s gives 61.
    auto s = jobSettings (track, output, 16, 16, 1);
    s.useGpu = false;
    return s;
}

/** The root mean square of the decoded sound over [from, to) seconds, mono at 44.1 kHz. */
double soundLevel (const juce::File& video, double from, double to)
{
    // ffmpeg turns the sound into bare 16-bit samples without a header, so the bytes can be
    // indexed directly as an array.
    const auto raw = makeTempFolder ("pcm").getChildFile ("sound.raw");
    EXPECT_EQ (runTool ({ "ffmpeg", "-v", "error", "-y", "-i", video.getFullPathName(), "-ac", "1", "-ar", "44100",
                          "-f", "s16le", raw.getFullPathName() }),
               0);
    const auto bytes = readBytes (raw);
    const auto* samples = static_cast<const std::int16_t*> (bytes.getData());
    const auto count = (std::int64_t) (bytes.getSize() / 2);
    double sum = 0.0;
    std::int64_t n = 0;
    // Seconds become sample indices, so 0.5 to 1.5 reads samples 22050 up to but not including
    // 66150. The end is held to what was decoded, so a window that runs past the sound never reads
    // beyond the buffer.
    for (auto i = (std::int64_t) (from * 44100); i < std::min (count, (std::int64_t) (to * 44100)); ++i, ++n)
        sum += (double) samples[i] * samples[i];
    // Division by 32768 puts the level on a scale where full is 1. An empty window gives -1, which
    // no real level can be, and which is distinct from the 0 of true silence.
    return n > 0 ? std::sqrt (sum / (double) n) / 32768.0 : -1.0;
}

// Encodes the one second tone with a cover of a single flat red, so that the colours read back
// from the tag are known beforehand.
juce::File redCoverMp3()
{
    const auto jpeg = fixture ("export_job/red300.jpg", { "convert", "-size", "300x300", "xc:#e01010", "{out}" });
    const auto wav = toneFile ("tone1.wav", "1");
    return fixture (
        "export_job/red_cover.mp3",
        juce::StringArray { "lame", "--quiet", "--ti", jpeg.getFullPathName(), wav.getFullPathName(), "{out}" });
}

// One row of a run table. The setUp function changes the tiny settings before the job is built,
// and check adds what is special to the row after the common expectations; either may be empty.
struct JobCase
{
    const char* name;
    juce::File track;
    std::function<void (ExportJob::Settings&)> setUp;
    int cancelAt; // -2 before start, -1 never, else at that frame
    // 1 is a run that ended well, 2 a cancelled one and 3 a failed one. Only state 1 may leave a
    // video.
    int state;
    const char* key;
    // Compared as a prefix, because the rest of a message can hold a path of the moment. An empty
    // text matches whatever message comes.
    const char* messageStart;
    std::function<void (const ExportStatus&, const juce::File& output)> check;
};

// A video without a sound stream makes probedStream return an empty var, which is not an object.
bool hasAudio (const juce::File& video)
{
    return probedStream (probeVideo (video), "audio").isObject();
}

/** Runs each case in a folder of its own: the file is there exactly when the run ended well, and no temporary file
    is left either way. */
void runJobCases (std::initializer_list<JobCase> cases)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto folder = makeTempFolder ("job");
        const auto output = folder.getChildFile ("video.mp4");
        auto settings = tinySettings (c.track, output);
        if (c.setUp)
            c.setUp (settings);
        // Read after setUp, since a row may have moved the output elsewhere, and before the
        // settings are moved into the job.
        const juce::File target (settings.outputFile);

        // The frame callback has to be in the settings before the job exists, so it reaches the
        // job through this pointer. The pointer is filled in the prepare step, before start, and
        // so is set by the time a frame arrives.
        std::atomic<ExportJob*> self { nullptr };
        // The frame number is copied into the closure while the rest is held by reference, which
        // is sound because runExportJob returns only after its wait and the locals outlive that
        // call.
        if (c.cancelAt >= 0)
            settings.onFrame = [&, at = c.cancelAt] (const ExportJob::Frame& frame) {
                if (frame.index == at)
                    self.load()->cancel();
            };
        const auto status = runExportJob (std::move (settings), [&] (ExportJob& job) {
            self = &job;
            // Cancelling here comes before start, so the row checks that a request made early is
            // still honoured once the job runs.
            if (c.cancelAt == -2)
                job.cancel();
        });
        EXPECT_EQ (status.state, c.state);
        EXPECT_EQ (status.key, c.key);
        EXPECT_TRUE (status.message.startsWith (c.messageStart)) << status.message;
        EXPECT_TRUE (noTemporaryFiles (folder));
        if (c.state == 1)
        {
            EXPECT_EQ (status.file, target.getFullPathName());
            EXPECT_TRUE (target.existsAsFile());
            EXPECT_EQ (status.encoderName, "libx264 (software)");
            EXPECT_FALSE (status.renderedOnGpu);
        }
        else
        {
            EXPECT_TRUE (status.file.isEmpty());
            // Asks for a file and not for mere existence, because one row puts a folder at the
            // target path and expects it to stay.
            EXPECT_FALSE (target.existsAsFile());
        }
        if (c.check)
            c.check (status, target);
    }
}
} // namespace

// Checks exportWindow alone, without audio or files. A wanted start is pulled back until the whole
// length fits: with a best moment at 95 s in a track of 100 s, one second earlier is 94, but 30 s
// must fit, so the start is 70. The same rule turns a current position of 99 s with a length of 15
// s into 85.
TEST (ExportJob, WindowOfTheTrack)
{
    struct Case
    {
        const char* name;
        double track;
        // Choice 1 is 60 s, 2 is 30 s and 3 is 15 s, while 0 and an unknown number take the whole
        // track. Mode 0 starts around the best moment, 1 at the beginning and 2 at the current
        // position.
        int choice, mode;
        // A current position of -1 means unknown, and the window then starts at 0.
        double best, current;
        ExportStretch expected;
    };
    // The two margin rows fix the tolerance from both sides: 60.04 s goes whole for a choice of 60
    // s, but 60.06 s is cut to 60 and marked as clipped.
    const Case cases[] = {
        { "whole", 100.0, 0, 0, 50.0, -1.0, { 0.0, 100.0, false } },
        { "unknown choice", 100.0, 7, 0, 50.0, -1.0, { 0.0, 100.0, false } },
        { "no length", -5.0, 0, 0, 0.0, -1.0, { 0.0, 0.0, false } },
        { "within the margin", 60.04, 1, 0, 30.0, -1.0, { 0.0, 60.04, false } },
        { "beyond the margin", 60.06, 1, 1, 30.0, -1.0, { 0.0, 60.0, true } },
        { "a second before the best moment", 100.0, 2, 0, 50.0, -1.0, { 49.0, 30.0, true } },
        { "best moment at 0.4 s", 100.0, 2, 0, 0.4, -1.0, { 0.0, 30.0, true } },
        { "best moment near the end", 100.0, 2, 0, 95.0, -1.0, { 70.0, 30.0, true } },
        { "current unknown", 100.0, 3, 2, 50.0, -1.0, { 0.0, 15.0, true } },
        { "current", 100.0, 3, 2, 50.0, 40.0, { 40.0, 15.0, true } },
        { "current near the end", 100.0, 3, 2, 50.0, 99.0, { 85.0, 15.0, true } },
        { "from the start", 100.0, 1, 1, 50.0, 40.0, { 0.0, 60.0, true } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto w = exportWindow (c.track, c.choice, c.mode, c.best, c.current);
        EXPECT_DOUBLE_EQ (w.start, c.expected.start);
        EXPECT_DOUBLE_EQ (w.length, c.expected.length);
        EXPECT_EQ (w.clipped, c.expected.clipped);
    }
}

// Pins how settings turn into numbers for the renderer and the writer. A crisp 1920 x 1080 video
// is drawn at twice its size, which is 3840 x 2160, while one already that large is drawn as it
// is.
TEST (ExportJob, WhatItAsksOfRendererAndWriter)
{
    struct Case
    {
        const char* name;
        std::uint32_t width, height, fps;
        bool crisp;
        int supersample, bitRate;
    };
    // The crisp rates work out to 0.16 bits per pixel at 60 frames a second and 0.2 at 30: 1920 x
    // 1080 x 30 x 0.2 is 12441600. A rate of 0 leaves the choice to the writer.
    const Case cases[] = {
        { "crisp 4K draws at its own size", 3840, 2160, 60, true, 1, (int) std::llrint (0.16 * 3840 * 2160 * 60) },
        { "crisp 1080p60", 1920, 1080, 60, true, 2, 19906560 },
        { "crisp 1080p30", 1920, 1080, 30, true, 2, 12441600 },
        { "not crisp: the writer's own rate", 1920, 1080, 60, false, 1, 0 },
    };
    const juce::File temp ("/tmp/a.exporting.mp4");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ExportJob::Settings s;
        s.width = c.width;
        s.height = c.height;
        s.framesPerSecond = c.fps;
        s.crisp = c.crisp;
        s.allowHardwareEncoder = false;
        // The stretch is marked as clipped, so its length is passed on as it is. An unclipped one
        // is asked for as -1, as the check after the loop shows.
        const auto request = ExportJob::requestFor (s, { 12.5, 30.0, true }, "/music/a.flac");
        EXPECT_EQ (request.supersample, c.supersample);
        EXPECT_EQ (request.frameRateNum, (int) c.fps);
        EXPECT_EQ (request.frameRateDen, 1);
        EXPECT_EQ (request.width, (int) c.width);
        EXPECT_DOUBLE_EQ (request.startSeconds, 12.5);
        EXPECT_DOUBLE_EQ (request.lengthSeconds, 30.0);
        EXPECT_EQ (request.trackHash, exportTrackHash ("/music/a.flac"));
        EXPECT_EQ (request.profile.maxFps, 60);
        EXPECT_EQ (request.profile.exportWidth, 3840);
        EXPECT_EQ (request.profile.exportHeight, 2160);

        const auto writer = ExportJob::writerSettingsFor (s, temp, 48000);
        EXPECT_EQ (writer.videoBitrate, c.bitRate);
        // The writer must get the temporary path it was handed and not the output file of the
        // settings, so that an unfinished video never stands under the final name.
        EXPECT_EQ (writer.path, temp.getFullPathName());
        EXPECT_EQ (writer.frameRateNumerator, (int) c.fps);
        EXPECT_FALSE (writer.hardwareEncoder);
        EXPECT_EQ (writer.sampleRate, 48000);
        EXPECT_EQ (writer.channels, 2);
        EXPECT_EQ (writer.audioBitrate, 192000);
    }
    EXPECT_DOUBLE_EQ (ExportJob::requestFor ({}, { 0.0, 100.0, false }, "x").lengthSeconds, -1.0); // the whole track
    EXPECT_EQ (ExportJob::writerSettingsFor ({}, temp, 0).sampleRate, 0); // silent: no sound stream

    // The hash starts at 0, and each character multiplies it by 101 and adds its code point: "a"
    // gives 97, then "ab" gives 97 x 101 + 98 = 9895.
    EXPECT_EQ (exportTrackHash (""), 0);
    EXPECT_EQ (exportTrackHash ("ab"), 97 * 101 + 98);
    EXPECT_EQ (exportTrackHash (juce::String::fromUTF8 ("\xc3\xa9")), 233); // code points, not bytes
    EXPECT_NE (exportTrackHash (juce::String::repeatedString ("z", 200)), 0); // wraps in 64 bits
}

// Covers reading the palette from a track's picture, the two ways of finding none, and the
// policy's say over its use in a run.
TEST (ExportJob, CoverColours)
{
    if (! haveTool ("sox") || ! haveTool ("lame") || ! haveTool ("convert"))
        GTEST_SKIP() << "needs sox, lame and convert";
    const auto mp3 = redCoverMp3();
    vek::visual::v1::CoverColours colours;
    ASSERT_TRUE (readCoverColours (mp3, colours));
    ASSERT_GE (colours.count, 1);
    EXPECT_LE (colours.count, 5);
    const auto first = colours.swatches[0].colour;
    // The cover's red is 224 against 16 for green and blue, fourteen to one, so a factor of five
    // leaves room for the losses of JPEG and of gathering colours into swatches.
    EXPECT_GT (first.r, 5.0f * std::max (first.g, first.b)) << first.r << " " << first.g << " " << first.b;
    float sum = 0.0f;
    // Only the first count swatches are summed: the shares must make up the whole among the
    // colours actually returned.
    for (int i = 0; i < colours.count; ++i)
        sum += colours.swatches[i].share;
    EXPECT_NEAR (sum, 1.0f, 1e-5f);

    // a tag whose picture is four bytes, in front of plain MP3 frames
    const auto plain =
        fixture ("export_job/plain.mp3",
                 juce::StringArray { "lame", "--quiet", toneFile ("tone1.wav", "1").getFullPathName(), "{out}" });
    // The body follows the ID3v2 picture frame: text encoding, MIME type with its closing zero,
    // picture type, an empty description, then the picture. Its four bytes start like a JPEG but
    // are far too few to hold an image.
    const auto apic = concat ({ { 0 }, bytesOf ("image/jpeg"), { 0, 3, 0 }, { 0xFF, 0xD8, 0xFF, 0xE0 } });
    const auto frames = readBytes (plain);
    const auto tiny = makeTempFolder ("cover").getChildFile ("four_byte_cover.mp3");
    ASSERT_TRUE (writeBytes (
        tiny,
        concat ({ id3Tag (3, 0, id3Frame (3, "APIC", apic)),
                  Bytes ((const uint8_t*) frames.getData(), (const uint8_t*) frames.getData() + frames.getSize()) })));
    EXPECT_FALSE (readCoverColours (tiny, colours));
    // The same object still held the red palette from the first read, so a count of 0 shows that a
    // failed read clears what was there.
    EXPECT_EQ (colours.count, 0);
    EXPECT_FALSE (readCoverColours (toneFile ("tone1.wav", "1"), colours)); // no picture at all

    // the palette only for the source kinds the policy lists
    for (const bool listed : { false, true })
    {
        SCOPED_TRACE (listed);
        auto s = tinySettings (mp3, makeTempFolder ("cover").getChildFile ("cover.mp4"));
        // The general permission is on in both passes, so the entry for source kind 0 alone
        // decides.
        s.policy->export_artwork_palette = true;
        s.policy->artwork_palette_sources[0] = listed;
        s.sourceKind = 0;
        const auto status = runExportJob (std::move (s));
        // A palette that the policy withholds is no failure: the video is still made, just without
        // the cover's colours.
        EXPECT_EQ (status.key, "ok") << status.message;
        EXPECT_EQ (status.coverPalette, listed);
    }
}

// Walks the ways a short run can end: well, cancelled or refused, with the key and message for
// each. Every row starts from fresh tiny settings, so rows do not depend on their order.
TEST (ExportJob, Runs)
{
    if (! haveTool ("sox") || ! haveTool ("ffprobe") || ! haveTool ("ffmpeg"))
        GTEST_SKIP() << "needs sox, ffprobe and ffmpeg";
    const auto two = toneFile ("tone2.wav", "2");

    // Builds a setUp function that rewrites the one policy cell for source kind 0 and sound option
    // 0. The flags are captured by value because the returned function is called long after this
    // one has ended.
    const auto refusing = [] (bool allowed, bool confirm) {
        return [=] (ExportJob::Settings& s) {
            s.policy->cells[0][0] = { (std::uint8_t) allowed, (std::uint8_t) confirm };
            s.sourceKind = 0;
        };
    };
    // In the two rows that cancel by frame number, the frame in hand still counts. Cancelling at
    // frame 0 leaves 1 frame written. In the end card row the track of 2 s fills frames 0 and 1,
    // so frame 2 is the first of the card and endCardFrames is 1.
    runJobCases ({
        { "cancel before start", two, {}, -2, 2, "cancelled", "", {} },
        { "silent", two, [] (auto& s) { s.soundOption = 2; }, -1, 1, "ok", "",
          [&] (const ExportStatus& st, const juce::File& out) {
              EXPECT_FALSE (hasAudio (out));
              // No sound frames at all, while the picture keeps its full length of two frames.
              EXPECT_EQ (st.soundFramesWritten, 0);
              EXPECT_EQ (st.framesWritten, 2);
              EXPECT_EQ (st.soundOption, 2);
          } },
        { "through the equalizer, clipped", two,
          [] (auto& s) {
              core::EqPreset boost;
              boost.left.fill (12.0f);
              boost.right.fill (12.0f);
              boost.autoPreamp = false;
              s.equalizer = boost;
          },
          -1, 1, "ok", "",
          [] (const ExportStatus& st, const juce::File& out) {
              EXPECT_TRUE (st.equalizerUsed);
              // A sine at half scale has a level of 0.5 / 1.414, about 0.35, and an undistorted
              // one at full scale reaches only 0.71. The window keeps away from both ends of the
              // sound.
              EXPECT_GT (soundLevel (out, 0.5, 1.5), 0.6); // the tone alone is 0.35
          } },
        { "silent needs no equalizer", two,
          [] (auto& s) {
              s.soundOption = 2;
              s.equalizer = core::EqPreset {};
          },
          -1, 1, "ok", "", [] (const ExportStatus& st, const juce::File&) { EXPECT_FALSE (st.equalizerUsed); } },
        { "cancel while rendering",
          two,
          {},
          0,
          2,
          "cancelled",
          "",
          [] (const ExportStatus& st, const juce::File&) { EXPECT_EQ (st.framesWritten, 1); } },
        { "cancel in the end card", two, [] (auto& s) { s.endCard = true; }, 2, 2, "cancelled", "",
          [] (const ExportStatus& st, const juce::File&) { EXPECT_EQ (st.endCardFrames, 1); } },
        { "sound not allowed",
          two,
          refusing (false, false),
          -1,
          3,
          "sound_not_allowed",
          "the sound of this video is not allowed: sound_not_allowed",
          {} },
        { "rights not confirmed",
          two,
          refusing (true, true),
          -1,
          3,
          "rights_not_confirmed",
          "the sound of this video is not allowed: rights_not_confirmed",
          {} },
        { "confirmed rights",
          two,
          [&] (auto& s) {
              // Uses the very policy that the row before refuses, so the confirmation is the only
              // difference between the two.
              refusing (true, true) (s);
              s.rightsConfirmed = true;
          },
          -1,
          1,
          "ok",
          "",
          {} },
        { "own file not there",
          two,
          [] (auto& s) {
              s.soundOption = 1;
              s.ownSoundFile = "/nonexistent/own.wav";
          },
          -1,
          3,
          "no_own_sound",
          "the sound of this video is not allowed: no_own_sound",
          {} },
        { "own file no audio",
          two,
          [] (auto& s) {
              s.soundOption = 1;
              // Here the file exists but holds no audio, so the run gets as far as opening it. The
              // key is the same as for a missing file, and only the message tells the two apart.
              s.ownSoundFile = s.outputFile + ".txt";
              juce::File (s.ownSoundFile).replaceWithText ("not a sound");
          },
          -1,
          3,
          "no_own_sound",
          "the chosen sound did not open: ",
          {} },
        { "track not there",
          juce::File ("/nonexistent/track.wav"),
          {},
          -1,
          3,
          "no_audio",
          "the file did not open: track.wav",
          {} },
        { "odd size", two, [] (auto& s) { s.width = 15; }, -1, 3, "odd_size", "15x16", {} },
        { "unknown scene",
          two,
          [] (auto& s) { s.sceneKey = "nosuchscene"; },
          -1,
          3,
          "scene_missing",
          "scene nosuchscene",
          {} },
        { "output folder deleted",
          two,
          [] (auto& s) {
              // The folder "gone" is never made, and runJobCases takes its target from the changed
              // settings, so it looks for the video at this path.
              s.outputFile = juce::File (s.outputFile).getSiblingFile ("gone").getChildFile ("v.mp4").getFullPathName();
          },
          -1,
          3,
          "write_failed",
          "the folder is not there: ",
          {} },
        { "target cannot be replaced", two,
          [] (auto& s) { juce::File (s.outputFile).getChildFile ("keep.txt").create(); }, -1, 3, "write_failed",
          "the video could not be put in its place: ",
          [] (const ExportStatus&, const juce::File& out) {
              // Creating keep.txt beneath the output path makes a folder with the video's name. A
              // folder with something in it cannot give way to a file, and the failed run must
              // neither empty it nor leave its temporary file.
              EXPECT_TRUE (out.getChildFile ("keep.txt").existsAsFile()); // the folder stays whole
          } },
        { "plate too high at 16 x 16", two,
          [] (auto& s) {
              s.showTitle = s.showArtist = true;
              s.title = "Song";
              s.artist = "Band";
          },
          -1, 1, "ok", "",
          [] (const ExportStatus& st, const juce::File&) {
              // Both texts are wanted and allowed, but the picture has no room for the plate. The
              // run still succeeds and reports that nothing was shown.
              EXPECT_FALSE (st.titleShown);
              EXPECT_FALSE (st.artistShown);
              EXPECT_TRUE (st.plateRect.isEmpty());
          } },
        { "plate at 320 x 180, no artist by the policy", two,
          [] (auto& s) {
              s.width = 320;
              s.height = 180;
              s.showTitle = s.showArtist = true;
              s.title = "Song";
              s.artist = "Band";
              s.titlePosition = 3;
              // The setting asks for the artist and the policy forbids it: the policy wins, and
              // the title is shown alone.
              s.policy->export_artist_name = false;
          },
          -1, 1, "ok", "",
          [] (const ExportStatus& st, const juce::File&) {
              EXPECT_TRUE (st.titleShown);
              EXPECT_FALSE (st.artistShown);
              EXPECT_EQ (st.plateRect.getY(), 8);
              EXPECT_TRUE (juce::Rectangle<int> (320, 180).contains (st.plateRect));
          } },
    });
}

// a minute of sound is analysed twice over: each long run is a test of its own
TEST (ExportJob, ATrackJustOverTheLengthGoesWhole)
{
    if (! haveTool ("sox") || ! haveTool ("ffprobe"))
        GTEST_SKIP() << "needs sox and ffprobe";
    const auto long6004 = toneFile ("tone60_04.wav", "60.04", "44100", "1");
    runJobCases ({
        { "a track 0.04 s over the length goes whole", long6004,
          [] (auto& s) {
              // Choice 1 asks for 60 s, and the track is over it by less than the margin that
              // WindowOfTheTrack pins down.
              s.lengthChoice = 1;
              s.startMode = 0;
          },
          -1, 1, "ok", "",
          [&] (const ExportStatus& st, const juce::File& out) {
              EXPECT_FALSE (st.clipped);
              // Mode 0 asks for the best moment, but a video of the whole track has nothing to
              // choose, so none is reported.
              EXPECT_FALSE (st.bestMomentFound);
              EXPECT_EQ (st.startSeconds, 0.0);
              EXPECT_NEAR (st.lengthSeconds, 60.04, 1e-3);
              EXPECT_NEAR (st.exportedSeconds, 60.04, 1e-3);
              // The last 0.04 s still needs a frame of its own, so 60.04 s at one frame a second
              // makes 61.
              EXPECT_EQ (st.framesWritten, 61);
              EXPECT_TRUE (hasAudio (out));
          } },
    });
}

TEST (ExportJob, AShortenedVideoSearchesTheBestMoment)
{
    if (! haveTool ("sox"))
        GTEST_SKIP() << "needs sox";
    runJobCases ({ { "15 s of 16 s", toneFile ("tone16.wav", "16", "44100", "1"),
                     [] (auto& s) {
                         s.lengthChoice = 3;
                         s.startMode = 0;
                     },
                     -1, 1, "ok", "",
                     [] (const ExportStatus& st, const juce::File&) {
                         EXPECT_TRUE (st.bestMomentFound);
                         EXPECT_TRUE (st.clipped);
                         EXPECT_NEAR (st.lengthSeconds, 15.0, 1e-6);
                         EXPECT_GE (st.startSeconds, 0.0);
                         // With 15 s taken out of 16, a start later than 1 s would run past the
                         // end. The tone is even throughout, so no exact moment is expected.
                         EXPECT_LE (st.startSeconds, 1.0);
                         EXPECT_EQ (st.framesWritten, 15);
                     } } });
}

TEST (ExportJob, OwnSoundForAMinuteOfALongTrack)
{
    if (! haveTool ("sox") || ! haveTool ("ffmpeg"))
        GTEST_SKIP() << "needs sox and ffmpeg";
    // The track has a rate of 8000 and the own sound 44100, so the sample rate in the status tells
    // which of the two was used.
    const auto threeMinutes = toneFile ("tone180.wav", "180", "8000", "1");
    const auto own = toneFile ("own90.wav", "90", "44100", "1");
    runJobCases ({
        { "own sound for a minute of a long track", threeMinutes,
          [&] (auto& s) {
              s.lengthChoice = 1;
              s.startMode = 2;
              s.currentSeconds = 100.0; // an own sound always starts at 0
              s.soundOption = 1;
              s.ownSoundFile = own.getFullPathName();
          },
          -1, 1, "ok", "",
          [&] (const ExportStatus& st, const juce::File& out) {
              EXPECT_TRUE (st.clipped);
              EXPECT_EQ (st.startSeconds, 0.0);
              EXPECT_NEAR (st.lengthSeconds, 60.0, 1e-6);
              // The length on offer comes from the track's 180 s and not from the 90 s of the own
              // sound.
              EXPECT_NEAR (st.trackSeconds, 180.0, 1e-3);
              EXPECT_EQ (st.sampleRate, 44100.0);
              EXPECT_EQ (st.soundOption, 1);
              // The own sound goes on well beyond 60 s, so a quiet last tenth of a second can only
              // come from a fade at the cut, not from the source running out.
              const double middle = soundLevel (out, 29.5, 30.5), end = soundLevel (out, 59.9, 60.0);
              EXPECT_GT (middle, 0.2);
              EXPECT_LT (end, middle * 0.25) << end << " at the end, " << middle << " at 30 s";
          } },
    });
}

// A write that fails while frames are still coming ends the run there, with neither the video nor its temporary
// file left behind. The file may not grow past 16 KiB here.
TEST (ExportJob, AWriteFailingDuringTheFramesEndsTheRun)
{
    if (! haveTool ("sox"))
        GTEST_SKIP() << "needs sox";
    const auto track = toneFile ("tone4.wav", "4");
    const auto folder = makeTempFolder ("write_fails");
    auto s = tinySettings (track, folder.getChildFile ("v.mp4"));
    // A larger picture and more frames bring the file past the limit while frames are still being
    // made. At 16 x 16 and one frame a second there would be only four of them.
    s.width = 320;
    s.height = 180;
    s.framesPerSecond = 30;
    std::atomic<int> frames { 0 };
    s.onFrame = [&] (const ExportJob::Frame&) { ++frames; };

    rlimit before {};
    ASSERT_EQ (getrlimit (RLIMIT_FSIZE, &before), 0);
    // The signal has to be ignored before the limit is set, since its default action ends the
    // whole test process.
    auto* const oldHandler = std::signal (SIGXFSZ, SIG_IGN); // a write past the limit fails with EFBIG instead
    rlimit limited = before;
    // Only the soft limit is lowered. The hard one stays, so the old value can be put back without
    // special rights.
    limited.rlim_cur = 16 * 1024;
    ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &limited), 0);
    const auto status = runExportJob (std::move (s));
    // The limit holds for the whole process, so it is lifted as soon as the run is over and before
    // any check, whose output could otherwise meet it too.
    setrlimit (RLIMIT_FSIZE, &before);
    std::signal (SIGXFSZ, oldHandler);

    EXPECT_EQ (status.state, 3);
    EXPECT_EQ (status.key, "write_failed") << status.message;
    // Four seconds at 30 frames a second would be 120 frames, so fewer means that the run broke
    // off early.
    EXPECT_LT (frames.load(), 120) << "it stopped while frames were coming";
    EXPECT_TRUE (folder.findChildFiles (juce::File::findFilesAndDirectories, false).isEmpty())
        << "neither the video nor its temporary file is left";
}

// Replaces the job's clock to pin when a remaining time is given. It stays unknown at -1 with only
// five frames done, however long they took, and also with ten frames done after just 0.4 s.
TEST (ExportJob, ProgressOnAnInjectedClock)
{
    if (! haveTool ("sox"))
        GTEST_SKIP() << "needs sox";
    std::atomic<double> clock { 1000.0 };
    struct Seen
    {
        // -9 marks a value that was never asked for, so it cannot be taken for the -1 that the job
        // gives for an unknown time.
        double progress = -9, early = -9, quick = -9, left = -9;
    } seen;
    auto s =
        tinySettings (toneFile ("tone12.wav", "12", "44100", "1"), makeTempFolder ("progress").getChildFile ("p.mp4"));
    std::atomic<ExportJob*> self { nullptr };
    // These readings are made from inside the run, and the test looks at them only after
    // waitUntilFinished has returned.
    s.onFrame = [&] (const ExportJob::Frame& frame) {
        auto& job = *self.load();
        if (frame.index == 5) // five frames done, ten seconds on
        {
            clock = 11000.0;
            seen.early = job.secondsLeft();
        }
        if (frame.index == 10)
        {
            // The frame in hand is not counted yet: at index 10 ten frames are done, which gives
            // 10 / 12.
            seen.progress = job.progress();
            clock = 1400.0;
            seen.quick = job.secondsLeft(); // 0.4 s after the first frame
            clock = 6000.0;
            seen.left = job.secondsLeft();
        }
    };
    // Built by hand instead of through runExportJob, because the job is also questioned before its
    // start and after its end.
    ExportJob job (std::move (s));
    self = &job;
    // Must be set before start, so that the time of the first frame is taken from this clock, at
    // 1000 ms.
    job.clockMs = [&] { return clock.load(); };
    EXPECT_EQ (job.progress(), 0.0);
    EXPECT_EQ (job.secondsLeft(), -1.0);
    job.start();
    ASSERT_TRUE (job.waitUntilFinished (120000));
    ASSERT_EQ (job.status().key, "ok") << job.status().message;
    EXPECT_EQ (job.framesTotal(), 12);
    EXPECT_DOUBLE_EQ (seen.progress, 10.0 / 12.0);
    EXPECT_EQ (seen.early, -1.0);
    EXPECT_EQ (seen.quick, -1.0);
    EXPECT_DOUBLE_EQ (seen.left, 1.0); // ten frames in five seconds, two to go
    EXPECT_EQ (job.progress(), 1.0);
}

} // namespace tavelin::test

namespace tavelin::test
{
namespace
{
/** "galaxy" once more under a key of its own in a pack's collection, for the job's registry, and the catalogue's
    rows as the pack loading publishes them: `fillers` packs before it; both removed again at the end. */
struct PackScene
{
    explicit PackScene (int fillers)
    {
        auto& shared = sharedSceneRegistry();
        const auto* galaxy = shared.registry.find ("galaxy");
        // A copy, so that the built-in scene keeps its own key and collection.
        auto descriptor = galaxy->descriptor;
        descriptor.key = "pack_galaxy";
        descriptor.collection = "some_pack";
        EXPECT_TRUE (shared.registry.add (descriptor, galaxy->factory));
        // Adding to the registry is not enough: users read the published snapshot, which has to be
        // renewed after every change.
        publish();

        std::vector<core::SceneCatalogue::PackSceneRow> rows;
        // The fillers exist only as catalogue rows, with no scene behind them. Each has a
        // collection of its own and so takes one place before the pack under test.
        for (int i = 1; i <= fillers; ++i)
            rows.push_back ({ "filler" + juce::String (i) + "_a", "Filler", "filler" + juce::String (i), "Filler" });
        rows.push_back ({ "pack_galaxy", "Pack galaxy", "some_pack", "Some pack" });
        core::SceneCatalogue::publishPackScenes (rows);
    }
    ~PackScene()
    {
        // Undoes both halves, the catalogue rows and the registry entry, then publishes again so
        // that no later test can find the scene.
        core::SceneCatalogue::publishPackScenes ({});
        sharedSceneRegistry().registry.remove ("pack_galaxy");
        publish();
    }
    static void publish()
    {
        auto& shared = sharedSceneRegistry();
        auto snapshot = shared.registry.snapshot();
        // The snapshot is made beforehand, so the lock is held only while the current one is
        // replaced.
        const std::lock_guard<std::mutex> guard (shared.lock);
        shared.current = std::move (snapshot);
    }
};
} // namespace

// the job's profile holds the catalogue's first sixteen collections, the loaded packs' among them: a pack's scene
// exports as a built-in one does, unless its pack comes after the sixteenth collection
TEST (ExportJob, APackSceneExportsWhileItsCollectionIsAmongTheFirstSixteen)
{
    if (! haveTool ("sox"))
        GTEST_SKIP() << "needs sox";
    const auto usePack = [] (auto& s) { s.sceneKey = "pack_galaxy"; };
    {
        // The block ends this pack's life before the next one registers the same key.
        const PackScene pack (0);
        runJobCases ({ { "the ninth collection", toneFile ("tone2.wav", "2"), usePack, -1, 1, "ok", "",
                         [] (const ExportStatus& st, const juce::File&) { EXPECT_EQ (st.framesWritten, 2); } } });
    }
    {
        // Without fillers the pack is the ninth collection, so eight come before it. Eight fillers
        // move it to 8 + 8 + 1 = 17, just past the limit. The scene is still registered, which is
        // why the key says not allowed and not missing.
        const PackScene pack (8);
        runJobCases ({ { "the seventeenth collection",
                         toneFile ("tone2.wav", "2"),
                         usePack,
                         -1,
                         3,
                         "scene_not_allowed",
                         "scene pack_galaxy",
                         {} } });
    }
}

TEST (ExportJob, DeletingARunningJobEndsIt)
{
    if (! haveTool ("sox"))
        GTEST_SKIP() << "needs sox";
    const auto folder = makeTempFolder ("delete");
    const auto output = folder.getChildFile ("deleted.mp4");
    // Declared before the job, so it is destroyed after it, and a late callback still finds a
    // living counter.
    std::atomic<int> frames { 0 };
    auto s = tinySettings (toneFile ("tone12.wav", "12", "44100", "1"), output);
    s.onFrame = [&] (const ExportJob::Frame&) { ++frames; };
    auto job = std::make_unique<ExportJob> (std::move (s));
    job->start();
    // The wait is bounded, so a job that never draws fails the check below after a minute instead
    // of hanging the test.
    const auto until = juce::Time::getMillisecondCounterHiRes() + 60000.0;
    while (frames.load() < 2 && juce::Time::getMillisecondCounterHiRes() < until)
        juce::Thread::yield();
    ASSERT_GE (frames.load(), 2);
    // The destructor has to end the run before it returns, since the checks that follow read the
    // frame counter and the folder at once.
    job.reset();
    EXPECT_LT (frames.load(), 12); // it stopped after the frame it was drawing
    EXPECT_FALSE (output.exists());
    EXPECT_TRUE (noTemporaryFiles (folder));
}

} // namespace tavelin::test
