/*
 * Checks how TrackMetadata turns queued files into titles, format texts, lengths and covers. Some
 * tests call the static readFile directly and compare its result with ffprobe or with worked
 * numbers. Others take the whole path: rig.add fills the queue, requestMetadata starts pool jobs,
 * and their results are posted to the message loop, which must be pumped before the entries and
 * the tag cache change. MetadataRig swaps the part's callbacks for counters, and a test waits on
 * the refresh counter. The part remembers the keys it has asked for, so a repeated request reads
 * nothing until requestAgain or forgetMetadataRequest clears them.
 */
#include "SessionPartsRig.h"

#include "Source/Core/Format/FormatTexts.h"
#include "Source/Core/Library/FileHooks.h"
#include "Source/Core/Loudness/LoudnessScanner.h"
#include "Source/UI/Main/TrackMetadata.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

using namespace tavelin;
using namespace tavelin::test;

namespace
{
/** What ffprobe reports for the first audio stream of a file. */
struct Probe
{
    juce::String codec;
    int bits = 0;
    double rate = 0.0;
    double seconds = 0.0;
    // In bits per second; 0 when ffprobe names none.
    int64_t bitRate = 0;
};

Probe ffprobe (const juce::File& file)
{
    juce::String out;
    const int code = runTool ({ "ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                                "stream=codec_name,sample_rate,bits_per_raw_sample,bits_per_sample,bit_rate,duration",
                                "-of", "json", file.getFullPathName() },
                              &out);
    Probe probe;
    // The empty codec marks the failure, and the caller asserts on it.
    if (code != 0)
        return probe;
    // Indexing a missing property of a juce::var gives a void value, so an absent field ends up as
    // 0 or empty text instead of failing.
    const auto stream = juce::JSON::parse (out)["streams"][0];
    probe.codec = stream["codec_name"].toString();
    // ffprobe writes many numbers as JSON strings, hence the way through text. Where the raw
    // sample size is absent, as for plain PCM, the container's sample size is used.
    probe.bits = stream["bits_per_raw_sample"].toString().getIntValue();
    if (probe.bits == 0)
        probe.bits = (int) stream["bits_per_sample"];
    probe.rate = stream["sample_rate"].toString().getDoubleValue();
    probe.seconds = stream["duration"].toString().getDoubleValue();
    probe.bitRate = stream["bit_rate"].toString().getLargeIntValue();
    return probe;
}

// Makes a 440 Hz sine with ffmpeg. The codec options stand between the input and {out}, because
// ffmpeg applies options to the next file named; -ac 2 spreads the mono sine over two channels.
juce::File lavfiFixture (const juce::String& name, double seconds, int rate, const juce::StringArray& codec)
{
    juce::StringArray command { "ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                "sine=frequency=440:sample_rate=" + juce::String (rate)
                                    + ":duration=" + juce::String (seconds),
                                "-ac", "2" };
    command.addArray (codec);
    command.add ("{out}");
    return fixture ("metadata/" + name, command);
}

/** A WAV format whose readers report 0 bits per sample, as some odd WAV writers declare. */
class ZeroBitsWavFormat final : public juce::AudioFormat
{
public:
    ZeroBitsWavFormat() : juce::AudioFormat ("WAV file", ".wav") {}
    juce::Array<int> getPossibleSampleRates() override { return {}; }
    juce::Array<int> getPossibleBitDepths() override { return {}; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    // The real WAV reader parses the header first, so rate, length and channel count stay right
    // and only the published sample size becomes 0. A stream it cannot read still gives nullptr.
    juce::AudioFormatReader* createReaderFor (juce::InputStream* stream, bool deleteIfFails) override
    {
        auto* reader = juce::WavAudioFormat().createReaderFor (stream, deleteIfFails);
        if (reader != nullptr)
            reader->bitsPerSample = 0;
        return reader;
    }
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                              const juce::StringPairArray&, int) override
    {
        return nullptr;
    }
    using juce::AudioFormat::createWriterFor;
};

/** A metadata part over the rig, counting what it asks of its owner. */
struct MetadataRig : SessionPartsRig
{
    juce::File folder = makeTempFolder ("metadata");
    // One thread, so the jobs run one after another in the order the pool takes them.
    juce::ThreadPool pool { 1 };
    // Handed to the part by reference, so it is declared before the part and outlives it.
    std::map<int64_t, core::TrackTags> tagsCache;
    // Held by pointer so that a test can destroy the part while the rig and its message loop go
    // on.
    std::unique_ptr<TrackMetadata> part =
        std::make_unique<TrackMetadata> (queue, *engine, settings, formats, alive, pool, tagsCache);
    int refreshes = 0, forced = 0, saves = 0, answered = 0;
    juce::StringArray loudnessAsked;
    std::vector<juce::String> eqArtists;

    MetadataRig()
    {
        // Off by default, so a test that does not switch it on sees no loudness requests.
        settings.normalise = 0;
        part->refreshQueueList = [this] { ++refreshes; };
        part->forceNewEntry = [this] { ++forced; };
        part->saveSoon = [this] { ++saves; };
        part->answerPendingNext = [this] { ++answered; };
        part->setEqualizerTrack = [this] (const core::QueueEntry&, const juce::String& artist, const juce::String&) {
            eqArtists.push_back (artist);
        };
        part->requestLoudness = [this] (const juce::String& path) {
            loudnessAsked.add (path);
            return true;
        };
    }

    /** Requests and waits until `count` results arrived. */
    bool requestAndWait (int count)
    {
        // The counter runs on across calls, so arrivals are measured from its present value. Each
        // applied result refreshes once, so count is the number of files expected.
        const int before = refreshes;
        part->requestMetadata();
        return pumpUntil ([&] { return refreshes - before >= count; }, 30000);
    }

    juce::File copyOf (const juce::File& source, const juce::String& name)
    {
        // A copy gives the same audio a path of its own, and a test can tag it without changing
        // the shared fixture.
        auto target = folder.getChildFile (name);
        source.copyFileTo (target);
        return target;
    }
};
} // namespace

TEST (TrackMetadata, FormatTextsMatchWhatFfprobeReports)
{
    if (! haveTool ("ffprobe") || ! haveTool ("sox"))
        GTEST_SKIP() << "needs ffprobe and sox";

    struct Case
    {
        const char* name;
        juce::File file;
        const char* text;
        bool lossless; // lossless: bits/kHz; otherwise the bit rate ffprobe reports
        // Used for the lossy case alone; lossless files are compared with the duration from
        // ffprobe.
        double length = 1.0;
    } cases[] = {
        { "FLAC 24/96", toneFile ("flac_24_96.flac", 1.0, 96000, { "-c", "2", "-b", "24" }), "FLAC 24/96", true },
        { "WAV 16/44.1", toneFile ("wav_16_44.wav", 1.0, 44100, { "-c", "2", "-b", "16" }), "WAV 16/44.1", true },
        { "ALAC 24/96", lavfiFixture ("alac_24_96.m4a", 1.0, 96000, { "-c:a", "alac", "-sample_fmt", "s32p" }),
          "ALAC 24/96", true },
        { "MP3 320 of 100 s", lavfiFixture ("mp3_320_100s.mp3", 100.0, 44100, { "-c:a", "libmp3lame", "-b:a", "320k" }),
          "MP3 320", false, 100.0 },
    };

    MetadataRig rig;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto probe = ffprobe (c.file);
        ASSERT_FALSE (probe.codec.isEmpty());
        // The 7 is arbitrary: the key must come back as it was given, as it ties a result to its
        // entry.
        const auto result = TrackMetadata::readFile (rig.formats, c.file, 7);

        juce::String expected = core::codecDisplayName (probe.codec);
        if (expected == "PCM_S16LE")
            expected = "WAV"; // ffprobe names the sample form, the player the container
        // For 24 bits at 96000 Hz this gives "24/96", the unit after the space being cut off. For
        // the MP3, 320000 / 1000 gives "320".
        if (c.lossless)
            expected << " " << probe.bits << "/" << core::formatKilohertz (probe.rate).upToFirstOccurrenceOf (" ", false, false);
        else
            expected << " " << juce::roundToInt ((double) probe.bitRate / 1000.0);
        // The literal is checked against ffprobe as well as against the reader, so a wrong
        // expectation in the table shows up too.
        EXPECT_EQ (expected, juce::String (c.text));
        EXPECT_EQ (result.formatText, juce::String (c.text));
        EXPECT_EQ (result.sampleRate, probe.rate);
        // ffprobe counts an MP3's encoder delay and padding; the player's length leaves them out
        EXPECT_NEAR (result.seconds, c.lossless ? probe.seconds : c.length, 0.001);
        EXPECT_EQ (result.key, 7);
    }

    // 100 s at 320 kbit/s: 4,000,000 bytes of audio
    const auto mp3 = cases[3].file;
    const auto opened = core::openReader (rig.formats, mp3);
    ASSERT_NE (opened.reader, nullptr);
    const auto bytes = core::averageBitrate (*opened.probes, *opened.reader, 100.0);
    // 320,000 bit/s over 100 s is 32,000,000 bits, or 4,000,000 bytes. The tolerance of 0.5 %
    // allows 20,000 either way.
    EXPECT_NEAR ((double) bytes, 4.0e6, 4.0e6 * 0.005);
}

TEST (TrackMetadata, ShortFilesTakeTheBitRateFromTheMetadata)
{
    if (! haveTool ("ffprobe"))
        GTEST_SKIP() << "needs ffprobe";
    MetadataRig rig;

    // under half a second the size says little: the reader's own bit rate counts (the MP3 reader's is the
    // average over its audio frames)
    const auto mp3 = lavfiFixture ("mp3_short.mp3", 0.4, 44100, { "-c:a", "libmp3lame", "-b:a", "128k" });
    const auto mp3Probe = ffprobe (mp3);
    // Makes sure the fixture really lies under the half second: encoding may lengthen the 0.4 s
    // asked for.
    EXPECT_LT (mp3Probe.seconds, 0.5);
    EXPECT_EQ (TrackMetadata::readFile (rig.formats, mp3, 1).formatText,
               "MP3 " + juce::String (juce::roundToInt ((double) mp3Probe.bitRate / 1000.0)));
    // The line above compares with ffprobe; this one pins the value itself, so both being wrong
    // together would not pass.
    EXPECT_EQ (TrackMetadata::readFile (rig.formats, mp3, 1).formatText, "MP3 128");

    const auto aac = lavfiFixture ("aac_short.m4a", 0.4, 44100, { "-c:a", "aac", "-b:a", "96k" });
    const auto probe = ffprobe (aac);
    const auto text = TrackMetadata::readFile (rig.formats, aac, 1).formatText;
    // Compared with the average ffprobe reports and not with 96, as the encoder need not hit its
    // target on so short a file.
    EXPECT_EQ (text, "AAC " + juce::String (juce::roundToInt ((double) probe.bitRate / 1000.0)));
}

TEST (TrackMetadata, Mp4LengthsAreTheirEditsSpanAsPlaybackTakesIt)
{
    MetadataRig rig;
    // the reader keeps the 1024 frames of AAC priming out of its length; the gapless length is the whole span
    const struct
    {
        const char* name;
        int rate;
        juce::StringArray options;
    } cases[] = { { "aac_5s.m4a", 44100, { "-c:a", "aac", "-b:a", "128k" } },
                  { "alac_5s.m4a", 48000, { "-c:a", "alac" } } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto result = TrackMetadata::readFile (rig.formats, lavfiFixture (c.name, 5.0, c.rate, c.options), 1);
        // Exact on purpose. At 44100 Hz, 5 s are 220,500 frames, but AAC packs them in blocks of
        // 1024: 216 whole blocks would be 221,184 frames, or about 5.016 s, so counting the
        // padding would fail here.
        EXPECT_DOUBLE_EQ (result.seconds, 5.0);
    }
}

TEST (TrackMetadata, ZeroBitWavFallsToTheBitRateForm)
{
    juce::AudioFormatManager zeroBits;
    // The manager takes ownership of the format. As the only one registered, it is sure to be the
    // one that opens the file.
    zeroBits.registerFormat (new ZeroBitsWavFormat(), true);
    // Two seconds is well over the half second under which the file size is not used for the bit
    // rate.
    const auto wav = toneFile ("wav_16_8k_2s.wav", 2.0, 8000);
    const auto result = TrackMetadata::readFile (zeroBits, wav, 1);
    // 8000 Hz, mono, 16-bit: 128 kbit/s
    EXPECT_EQ (result.formatText, "WAV 128");
}

TEST (TrackMetadata, UnopenableFileKeepsItsTagsAndAlbumArtistStandsIn)
{
    if (! juce::File ("/usr/bin/python3").existsAsFile() || ! haveTool ("metaflac"))
        GTEST_SKIP() << "needs Debian's python3 and metaflac";
    MetadataRig rig;
    // an ID3 tag in front of bytes that no format reads
    const auto tagged = fixture (
        "metadata/tagged_noise.mp3",
        { "/usr/bin/python3", "-c", // Debian's python3 carries mutagen; one earlier on the PATH may not
          "import sys\nfrom mutagen.id3 import ID3, TIT2, TPE1, TALB\nopen(sys.argv[1],'wb').write(bytes(4096))\n"
          "t=ID3()\nt.add(TIT2(encoding=3,text='Lost Song'))\nt.add(TPE1(encoding=3,text='Nobody'))\n"
          "t.add(TALB(encoding=3,text='Ghosts'))\nt.save(sys.argv[1])\n",
          "{out}" });
    const auto flac = rig.copyOf (toneFile ("flac_16_44.flac", 1.0, 44100), "album_artist.flac");
    // No ARTIST tag is written, so the album artist has to fill the artist field.
    ASSERT_EQ (runTool ({ "metaflac", "--set-tag=TITLE=Only Title", "--set-tag=ALBUMARTIST=Band", "--set-tag=ALBUM=Record",
                          flac.getFullPathName() }),
               0);
    rig.add ({ tagged, flac });
    ASSERT_EQ (rig.queue.entries.size(), 2);
    // The file that cannot be opened counts as a result too, so two are expected.
    ASSERT_TRUE (rig.requestAndWait (2));

    const auto& lost = rig.queue.entries.getReference (0);
    EXPECT_EQ (lost.title, "Lost Song");
    EXPECT_EQ (lost.artist, "Nobody");
    EXPECT_EQ (lost.album, "Ghosts");
    // -1 stands for an unknown length, while the rate below is 0 when unknown. The tags still
    // reach the entry, as they are read without a working audio reader.
    EXPECT_EQ (lost.seconds, -1.0);
    EXPECT_TRUE (lost.detail.isEmpty());
    EXPECT_EQ (rig.part->sampleRateOf (lost.id), 0.0);

    const auto& band = rig.queue.entries.getReference (1);
    EXPECT_EQ (band.title, "Only Title");
    EXPECT_EQ (band.artist, "Band");
    EXPECT_EQ (band.album, "Record");
    EXPECT_EQ (band.detail, "FLAC 16/44.1");
    EXPECT_EQ (rig.part->sampleRateOf (band.id), 44100.0);
}

TEST (TrackMetadata, CoversAreKeptOnlyNearTheCurrentEntry)
{
    if (! haveTool ("metaflac"))
        GTEST_SKIP() << "needs metaflac";
    MetadataRig rig;
    const auto art = rig.folder.getChildFile ("art.jpg");
    {
        // The enclosing block closes the stream, so the JPEG is complete on disk before metaflac
        // reads it.
        juce::Image picture (juce::Image::RGB, 20, 20, true);
        juce::FileOutputStream out (art);
        ASSERT_TRUE (juce::JPEGImageFormat().writeImageToStream (picture, out));
    }
    const auto source = rig.copyOf (toneFile ("flac_16_44.flac", 1.0, 44100), "with_cover.flac");
    ASSERT_EQ (runTool ({ "metaflac", "--import-picture-from=" + art.getFullPathName(), source.getFullPathName() }), 0);
    juce::Array<juce::File> files;
    // Copied after the picture was imported, so all six rows carry the cover and a missing one in
    // the cache was dropped by the part.
    for (int i = 0; i < 6; ++i)
        files.add (rig.copyOf (source, "row" + juce::String (i) + ".flac"));
    const auto keys = rig.add (files);
    // Set before the request, because the distance from the current row decides which covers stay.
    rig.queue.setCurrent (1);
    ASSERT_TRUE (rig.requestAndWait (6));

    for (int row = 0; row < 6; ++row)
    {
        SCOPED_TRACE (row);
        const auto* tags = rig.part->cachedTags (keys[(size_t) row]);
        ASSERT_NE (tags, nullptr);
        // With row 1 current, row 4 is three rows away and keeps its cover; row 5 is four away and
        // loses it. The rest of the tags stay cached either way.
        EXPECT_EQ (tags->cover.isEmpty(), row > 4); // row 5 is four rows from row 1
    }

    // the new-entry step's picture: from the cache, or read again for an entry whose cover was dropped
    EXPECT_EQ (rig.part->entryPicture (keys[1]).getWidth(), 20);
    EXPECT_EQ (rig.part->entryPicture (keys[5]).getWidth(), 20);
    // Asking for the picture put the cover back into the cache, although row 5 lies outside the
    // kept range.
    EXPECT_FALSE (rig.part->cachedTags (keys[5])->cover.isEmpty());
    // A key that is not in the queue gives an invalid image.
    EXPECT_FALSE (rig.part->entryPicture (12345).isValid());
}

TEST (TrackMetadata, NormalisationAsksAgainAndQueuesOnlyUnmeasuredFiles)
{
    MetadataRig rig;
    core::LoudnessCache cache (rig.folder.getChildFile ("Loudness.json"));
    // The reader factory returns nothing, so no measuring happens; the test needs just the answer
    // of request().
    core::LoudnessScanner scanner (cache, [] (const juce::File&) { return std::unique_ptr<juce::AudioFormatReader>(); });
    juce::StringArray queued;
    // Replaces the rig's hook with the scanner's real decision and notes the paths it accepts.
    rig.part->requestLoudness = [&] (const juce::String& path) {
        const bool added = scanner.request (path);
        if (added)
            queued.add (path);
        return added;
    };
    const auto measured = rig.copyOf (toneFile ("tone_1.wav", 1.0), "measured.wav");
    const auto fresh = rig.copyOf (toneFile ("tone_1.wav", 1.0), "fresh.wav");
    core::LoudnessResult known;
    known.valid = true;
    known.integratedLufs = -14.0;
    known.seconds = 1.0;
    // Stored under the full path, which is also what the part passes on when it asks for loudness.
    cache.store (measured.getFullPathName(), known);
    rig.add ({ measured, fresh });

    ASSERT_TRUE (rig.requestAndWait (2)); // normalisation off: tags only
    EXPECT_TRUE (queued.isEmpty());
    // Both keys are remembered although no loudness was asked for, so the next call starts no job.
    EXPECT_EQ (rig.part->requested().size(), 2u);
    rig.part->requestMetadata(); // nothing new
    EXPECT_EQ (rig.part->pendingJobs(), 0);

    rig.settings.normalise = 1;
    const int before = rig.refreshes;
    // Forgets the earlier requests, so both files are read again and two refreshes arrive. The
    // scanner turns down the measured one, which leaves the fresh file in the list.
    rig.part->requestAgain();
    ASSERT_TRUE (rig.pumpUntil ([&] { return rig.refreshes - before >= 2; }));
    EXPECT_EQ (queued, juce::StringArray (fresh.getFullPathName()));
}

TEST (TrackMetadata, LateResultsDoNothing)
{
    MetadataRig rig;
    const auto tone = toneFile ("tone_1.wav", 1.0);
    const auto keys = rig.add ({ rig.copyOf (tone, "a.wav"), rig.copyOf (tone, "b.wav") });

    // a result for an entry that was removed meanwhile
    rig.queue.remove ({ 0 });
    core::TrackTags tags;
    tags.title = "Removed";
    // Applied by hand, as a job that finished late would. The key is no longer in the queue, so
    // neither the cache nor the rate is filled and no refresh follows.
    rig.part->applyMetadata (keys[0], tags, 1.0, "WAV 16/8", 8000.0);
    EXPECT_EQ (rig.refreshes, 0);
    EXPECT_EQ (rig.part->cachedTags (keys[0]), nullptr);
    EXPECT_EQ (rig.part->sampleRateOf (keys[0]), 0.0);
    // The second file has moved up to row 0 and must not take the removed entry's title.
    EXPECT_EQ (rig.queue.entries.getReference (0).title, "b");

    // results that arrive after the owner went are dropped
    rig.part->requestMetadata();
    // Sleeps instead of pumping, so the job can finish while its result stays undelivered. The
    // limit is 2000 x 5 ms = 10 s.
    for (int i = 0; i < 2000 && rig.part->pendingJobs() > 0; ++i)
        juce::Thread::sleep (5); // the result is posted but not delivered yet
    ASSERT_EQ (rig.part->pendingJobs(), 0);
    // Cleared before the loop runs, so the waiting result finds the flag false on delivery.
    rig.alive->store (false);
    rig.pump (300);
    EXPECT_EQ (rig.refreshes, 0);
    EXPECT_EQ (rig.part->cachedTags (keys[1]), nullptr);

    // and after the part went
    rig.alive->store (true);
    // The key is still marked as requested from the round before; without this the next call would
    // start no job and the check would prove nothing.
    rig.part->forgetMetadataRequest (keys[1]);
    rig.part->requestMetadata();
    // The shared flag is true again, so here it is the end of the part itself that must stop the
    // result.
    rig.part.reset();
    rig.pump (300);
    EXPECT_EQ (rig.refreshes, 0);
}

TEST (TrackMetadata, ResultForThePlayingEntryShowsItAgain)
{
    MetadataRig rig;
    const auto keys = rig.add ({ rig.copyOf (toneFile ("tone_1.wav", 1.0), "playing.wav") });
    rig.play (0, 0.0, false);
    // The engine must already report the entry as current when the result arrives, or it would
    // count as any other row.
    ASSERT_TRUE (rig.pumpUntil ([&] { return rig.engine->currentEntry() == keys[0]; }));
    ASSERT_TRUE (rig.requestAndWait (1));
    // The titles are shown anew once, and the equaliser is told of the track once, as its tags are
    // known only now.
    EXPECT_EQ (rig.forced, 1);
    ASSERT_EQ (rig.eqArtists.size(), 1u);
}

TEST (TrackMetadata, CloudPlaceholdersAreNeitherReadNorMeasured)
{
    MetadataRig rig;
    rig.settings.normalise = 1;
    const auto tone = toneFile ("tone_1.wav", 1.0);
    const auto cloud = rig.copyOf (tone, "cloud.wav"), local = rig.copyOf (tone, "local.wav");
    const auto keys = rig.add ({ cloud, local });
    const auto cloudPath = cloud.getFullPathName();

    // only the network hook: nothing is a placeholder and nothing calls an empty hook
    core::networkPathHook = [] (const juce::String&) { return false; };
    ASSERT_TRUE (rig.requestAndWait (2));
    EXPECT_EQ (rig.loudnessAsked.size(), 2);

    // Any flags for one path and none for the other, so a single run covers both kinds of file.
    core::cloudFileHook = [cloudPath] (const juce::File& f) { return f.getFullPathName() == cloudPath ? 0x400000u : 0u; };
    rig.loudnessAsked.clear();
    rig.refreshes = 0;
    rig.part->requestAgain();
    // Waits for both outcomes, as either may come first: the local file's refresh, and the
    // placeholder's key leaving the requested set.
    ASSERT_TRUE (rig.pumpUntil ([&] { return rig.refreshes >= 1 && rig.part->requested().count (keys[0]) == 0; }));
    // The hooks are global, so they are cleared before the checks to keep them from reaching later
    // tests.
    core::cloudFileHook = nullptr;
    core::networkPathHook = nullptr;

    EXPECT_EQ (rig.loudnessAsked, juce::StringArray (local.getFullPathName()));
    EXPECT_EQ (rig.refreshes, 1); // only the local file's result
    EXPECT_EQ (rig.part->requested().count (keys[1]), 1u); // the placeholder is asked for again next time
}

TEST (TrackMetadata, QueueChangeRequestsTheNewEntries)
{
    MetadataRig rig;
    // Captured by reference below, so changing it between the two calls switches the answer the
    // part gets.
    bool filling = false;
    int cleared = 0, searched = 0;
    rig.part->isFillingFromSmartPlaylist = [&] { return filling; };
    rig.part->clearSmartQueueName = [&] { ++cleared; };
    rig.part->refreshLibrarySearch = [&] { ++searched; };
    rig.add ({ rig.copyOf (toneFile ("tone_1.wav", 1.0), "a.wav") });

    rig.part->onQueueChanged();
    EXPECT_EQ (cleared, 1);
    filling = true;
    rig.part->onQueueChanged();
    EXPECT_EQ (cleared, 1); // the smart playlist is filling the queue right now
    // Search, pending answer and saving follow on both changes; the flag holds back nothing but
    // the clearing of the name.
    EXPECT_EQ (searched, 2);
    EXPECT_EQ (rig.answered, 2);
    EXPECT_EQ (rig.saves, 2);
    // The second change finds the entry already requested and does not add it again.
    EXPECT_EQ (rig.part->requested().size(), 1u);
}

TEST (TrackMetadata, PoolThreadCarriesThePoolsName)
{
    // Linux lists each thread of the process as a folder whose comm file holds its name and a
    // newline, hence the trim. The kernel keeps at most 15 characters, which this name fits.
    auto tagThreads = [] {
        int count = 0;
        for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
            if (task.getChildFile ("comm").loadFileAsString().trim() == "TAVELIN tags")
                ++count;
        return count;
    };
    // Counted before the rig exists, so threads of the same name from elsewhere do not upset the
    // comparison.
    const int before = tagThreads();
    MetadataRig rig;
    // The rig alone must bring the thread up, as no metadata is requested. A new thread may take a
    // moment to appear under its name, so this polls for up to 2 s.
    EXPECT_TRUE (rig.pumpUntil ([&] { return tagThreads() == before + 1; }, 2000));
}
