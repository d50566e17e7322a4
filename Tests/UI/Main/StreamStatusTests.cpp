/*
 * Checks how a StreamStatus turns failed files and station errors into status texts, skips along
 * the queue and play button changes. StatusRig closes the loop: the part asks for a row through
 * `playIndex`, the engine tries to open it, and a failure comes back to the part, which may ask
 * for the next row. Some tests run that loop and pump until a result shows; others call the
 * handlers directly with a prepared state. The station tests set `station` and the pending start
 * by hand, then call `radioStatusText` repeatedly, since what it reports depends on what changed
 * since the last call.
 */
#include "SessionPartsRig.h"

#include "Source/Core/Settings/Translation.h"
#include "Source/UI/Main/StreamStatus.h"

#include <gtest/gtest.h>

using namespace tavelin;
using namespace tavelin::test;

namespace
{
/** A stream-status part whose playIndex sends the row to the engine as the queue playback does, keeping the
    pending start and the failure count here. */
struct StatusRig : SessionPartsRig
{
    juce::File folder = makeTempFolder ("status");
    PlayState playState;
    StreamStatus part { *engine, queue, playState };
    // Another name for the counter inside `playState`, so a test sees the value the part itself
    // works with.
    int& failures = playState.pending.failureCount;
    juce::StringArray sceneStatus;
    std::vector<bool> playButtons;
    std::vector<std::pair<juce::String, juce::String>> stationStatus;
    int forced = 0;

    StatusRig()
    {
        part.playIndex = [this] (int index, double start, bool playing, bool keepFailures, bool) {
            // A fresh request starts the count anew, while a skip after a failure has to keep it.
            // Without that the count could never show that the whole queue has been tried.
            if (! keepFailures)
                failures = 0;
            // The pending start is recorded before the engine is asked, so that a failure can be
            // matched with the request it belongs to.
            playState.pending.startKey = queue.entries.getReference (index).id;
            playState.pending.playing = playing;
            play (index, start, playing);
        };
        part.setPlayButtons = [this] (bool on) { playButtons.push_back (on); };
        part.setSceneStatus = [this] (const juce::String& text) { sceneStatus.add (text); };
        part.setStationStatus = [this] (const juce::String& link, const juce::String& status) {
            stationStatus.push_back ({ link, status });
        };
        part.forceNewEntry = [this] { ++forced; };
        // The engine's failures lead back to the part here, which may call `playIndex` again from
        // inside the handler.
        engine->onOpenFailed = [this] (const juce::File& file) { part.onOpenFailed (file); };
        engine->onStreamError = [this] (const juce::String& link, const juce::String& reason) {
            part.onStreamError (link, reason);
        };
    }

    // The file exists and has a sound file's name, but its content is plain text, so opening fails
    // on the content and not on a missing file.
    juce::File unreadable (const juce::String& name)
    {
        auto file = folder.getChildFile (name);
        file.replaceWithText ("this is no sound at all");
        return file;
    }
};

// Puts English back when the test ends, also when an assertion leaves it early, because the
// language is shared by all tests in the program.
struct LanguageScope
{
    explicit LanguageScope (const char* code) { setLanguage (code); }
    ~LanguageScope() { setLanguage ("en"); }
};
} // namespace

TEST (StreamStatus, UnreadableFilesAreSkippedOnceRoundTheQueue)
{
    StatusRig rig;
    rig.add ({ rig.unreadable ("one.mp3"), rig.unreadable ("two.flac"), rig.unreadable ("three.wav") });
    rig.part.playIndex (0, 0.0, true, false, false);

    // The play button going off is the sign that the part has given up; before that the queue is
    // still being tried.
    ASSERT_TRUE (rig.pumpUntil ([&] { return ! rig.playButtons.empty(); }));
    rig.pump (300); // nothing more is tried
    EXPECT_EQ (rig.sceneStatus,
               juce::StringArray ({ "Cannot open one.mp3", "Cannot open two.flac", "Cannot open three.wav" }));
    // Three rows and three failures: each file was tried once and the count then stopped a second
    // round.
    EXPECT_EQ (rig.failures, 3);
    EXPECT_EQ (rig.playButtons, std::vector<bool> { false });
    EXPECT_EQ (rig.playState.pending.startKey, 0);
}

TEST (StreamStatus, FailedFileMovesOnToThePlayableOne)
{
    StatusRig rig;
    const auto keys = rig.add ({ rig.unreadable ("bad.mp3"), toneFile ("tone_1.wav", 1.0) });
    // Asks for the row without playing. The skip has to carry this over, so the second file is
    // loaded but stays silent.
    rig.part.playIndex (0, 0.0, false, false, false);
    ASSERT_TRUE (rig.pumpUntil ([&] { return rig.engine->currentEntry() == keys[1]; }));
    EXPECT_EQ (rig.sceneStatus, juce::StringArray ("Cannot open bad.mp3"));
    EXPECT_FALSE (rig.engine->isPlaying()); // it was only to be cued
    // No "off" is sent for the buttons, because the skip found a file that opens.
    EXPECT_TRUE (rig.playButtons.empty());
}

TEST (StreamStatus, FailureOfAnotherRequestDoesNotSkip)
{
    StatusRig rig;
    rig.add ({ rig.unreadable ("bad.mp3"), toneFile ("tone_1.wav", 1.0) });
    // With no pending start, the failure matches no request. Its text is still shown, but nothing
    // is counted and no other row is opened.
    rig.playState.clearPendingStart(); // the failed file was not the one asked for last
    rig.part.onOpenFailed (rig.queue.entries.getReference (0).path);
    EXPECT_EQ (rig.sceneStatus, juce::StringArray ("Cannot open bad.mp3"));
    EXPECT_EQ (rig.failures, 0);
    EXPECT_EQ (rig.engine->currentEntry(), 0);
}

TEST (StreamStatus, ReasonTexts)
{
    const LanguageScope russian ("ru");
    EXPECT_EQ (StreamStatus::translateRadioReason ("The station is lost"), translate ("The station is lost"));
    // Guards the line above: without it, a missing translation that returned the English text on
    // both sides would pass.
    EXPECT_NE (StreamStatus::translateRadioReason ("The station is lost"), "The station is lost");
    // A reason the table does not know is shown unchanged.
    EXPECT_EQ (StreamStatus::translateRadioReason ("Something odd happened"), "Something odd happened");
    // The status varies, so the whole sentence cannot be a key in the table. The fixed beginning
    // is translated through the template and "503 Service Unavailable" is put in for {status}.
    EXPECT_EQ (StreamStatus::translateRadioReason ("The station answered 503 Service Unavailable"),
               translateWith ("The station answered {status}", { { "status", "503 Service Unavailable" } }));
    EXPECT_TRUE (StreamStatus::translateRadioReason ("The station answered 503 Service Unavailable")
                     .endsWith ("503 Service Unavailable"));
    EXPECT_FALSE (StreamStatus::translateRadioReason ("The station answered 503 Service Unavailable")
                      .startsWith ("The station answered"));
}

TEST (StreamStatus, EveryReasonHasItsTranslations)
{
    // Templates are listed with their placeholders, since those are part of the key: "Cannot open
    // {file}" is looked up just as written.
    const char* reasons[] = {
        "Cannot connect to the station", "The station closed the connection", "The station does not answer",
        "This is not a radio stream", "This is not a radio link", "The station was not found (404)",
        "The station does not let this program in", "Too many redirects",
        "This HLS station uses a format TAVELIN does not play yet", "The list of this station names no stream",
        "The station sent no sound", "This radio stream is AAC, which this computer cannot play",
        "This is not a sound the player knows", "The sound of this station cannot be decoded",
        "Cannot play this station", "The station is lost", "The connection was lost; trying again",
        "Internet radio is not available", "The station answered {status}", "Cannot open {file}",
        "Cannot play the episode", "Cannot play the episode: {reason}", "Cannot play the station: {reason}",
        "Connecting...", "On air", "Buffering...", "Connection lost, reconnecting...", "Drop music here",
    };
    for (const char* code : { "ru", "es" })
        for (const auto* reason : reasons)
        {
            // Names the language and the text in a failure message, which the bare count would not
            // tell.
            SCOPED_TRACE (juce::String (code) + ": " + reason);
            EXPECT_EQ (translationTableFor (code).count (reason), 1u);
        }
}

TEST (StreamStatus, EpisodeFailureReasonReachesTheOpenFailedNote)
{
    StatusRig rig;
    core::QueueEntry episode;
    // The file need not exist: both handlers are called directly and the engine is never asked to
    // open it. The entry is an episode with a link as well as a path.
    episode.path = juce::File ("/podcasts/episode.mp3");
    episode.link = "https://example.invalid/episode.mp3";
    episode.title = "Episode";
    rig.queue.addEntry (episode);

    rig.part.onOpenFailed (episode.path);
    rig.part.onStreamError (episode.link, "The station does not answer");
    // The same call as two lines above now gives a longer text, because the reason from the stream
    // error was remembered in between.
    rig.part.onOpenFailed (episode.path);
    EXPECT_EQ (rig.sceneStatus, juce::StringArray ({ "Cannot play the episode",
                                                     "Cannot play the episode: The station does not answer",
                                                     "Cannot play the episode: The station does not answer" }));
}

TEST (StreamStatus, StationErrorStaysUntilTheStationIsForgotten)
{
    StatusRig rig;
    juce::StringArray mini;
    rig.part.setMiniPlayerTrack = [&] (const juce::String& a, const juce::String& b) { mini.add (a + "|" + b); };
    rig.part.station.key = -1;
    rig.part.station.link = "http://127.0.0.1:9/stream";
    rig.part.station.name = "Test FM";
    // The pending start carries the station's key, -1, so the error below counts as the failure of
    // the station being started.
    rig.playState.pending = { 0, -1, true };

    // An error is matched by its link; one from another address must leave the texts alone.
    rig.part.onStreamError ("http://127.0.0.1:9/other", "Cannot connect to the station"); // another link
    EXPECT_TRUE (rig.sceneStatus.isEmpty());
    rig.part.onStreamError (rig.part.station.link, "The station answered 404 Not Found");
    EXPECT_EQ (rig.part.station.error, "The station answered 404 Not Found");
    EXPECT_EQ (rig.playState.pending.startKey, 0);
    EXPECT_EQ (rig.sceneStatus, juce::StringArray ("Cannot play the station: The station answered 404 Not Found"));
    EXPECT_EQ (mini, juce::StringArray ("Test FM|The station answered 404 Not Found"));
    EXPECT_EQ (rig.playButtons, std::vector<bool> { false });

    // neither playing nor starting: the radio page keeps the error
    rig.stationStatus.clear();
    // Nothing plays or starts any more, which would normally clear the station. The stored error
    // holds it, so its key stays -1 and the page gets the error again.
    rig.part.radioStatusText();
    ASSERT_EQ (rig.stationStatus.size(), 1u);
    EXPECT_EQ (rig.stationStatus[0].second, rig.part.station.error);
    EXPECT_EQ (rig.part.station.key, -1);

    // without an error it is forgotten
    rig.part.station.error.clear();
    rig.part.radioStatusText();
    EXPECT_EQ (rig.part.station.key, 0);
    EXPECT_TRUE (rig.part.station.link.isEmpty());
    EXPECT_EQ (rig.stationStatus.back(), std::make_pair (juce::String(), juce::String()));
    EXPECT_EQ (rig.forced, 1);

    rig.stationStatus.clear();
    rig.part.radioStatusText(); // no station: nothing
    EXPECT_TRUE (rig.stationStatus.empty());
}

TEST (StreamStatus, StartingStationShowsConnectingOnce)
{
    StatusRig rig;
    juce::StringArray scene;
    rig.part.setSceneTrack = [&] (const juce::String& a, const juce::String& b) { scene.add (a + "|" + b); };
    rig.part.station = { -2, "http://127.0.0.1:9/stream", "Test FM", {}, {} };
    rig.playState.pending = { 0, -2, true };
    rig.part.radioStatusText();
    // The second call finds the same text, so the scene is not set again, whereas the station
    // status is sent on both calls.
    rig.part.radioStatusText();
    EXPECT_EQ (scene, juce::StringArray ("Test FM|Connecting..."));
    ASSERT_EQ (rig.stationStatus.size(), 2u);
    EXPECT_EQ (rig.stationStatus[0].second, "Connecting...");
}

namespace
{
/** A station whose bit rate the test sets, as a reconnect to another HLS variant changes it. */
class VariantStation final : public core::LiveStream
{
public:
    // The state never changes, so the bit rate is the one thing that can alter the format line.
    int state() const override { return onAir; }
    juce::String message() const override { return {}; }
    core::NowPlaying nowPlaying() const override { return {}; }
    int available() const override { return 1 << 20; }
    int bitrate() const override { return kbps.load(); }
    juce::String codecName() const override { return "AAC"; }

    // Atomic, because the test changes it while the engine holds the same station and may read it
    // from another thread.
    std::atomic<int> kbps { 128 };
};

/** Silence at 48 kHz, for ever. */
class SilentReader final : public juce::AudioFormatReader
{
public:
    SilentReader() : juce::AudioFormatReader (nullptr, "Internet radio")
    {
        sampleRate = 48000.0;
        numChannels = 2;
        bitsPerSample = 32;
        usesFloatingPointData = true;
        // So long that the end is never reached: 2^50 samples at 48,000 a second last more than
        // 700 years.
        lengthInSamples = (juce::int64) 1 << 50;
    }
    // The format is declared as floating point, so the int pointers really hold float samples and
    // are cast before clearing. A null pointer marks a channel the caller does not want.
    bool readSamples (int* const* dest, int channels, int offset, juce::int64, int n) override
    {
        for (int c = 0; c < channels; ++c)
            if (dest[c] != nullptr)
                juce::FloatVectorOperations::clear (reinterpret_cast<float*> (dest[c]) + offset, n);
        return true;
    }
};
} // namespace

TEST (StreamStatus, TheFormatLineFollowsTheStationsBitRate)
{
    StatusRig rig;
    auto station = std::make_shared<VariantStation>();
    // The opener hands out the test's own station object, so setting `kbps` later changes what the
    // running stream reports.
    rig.engine->setRadioOpener ([station] (const juce::String&, const std::atomic<bool>&, juce::String&) {
        core::OpenedReader opened;
        opened.reader = std::make_unique<SilentReader>();
        opened.formatName = "Internet radio";
        opened.stream = station;
        return opened;
    });
    juce::StringArray lines;
    rig.part.setStageBarTrack = [&] (const juce::String&, const juce::String&, const juce::String& info) {
        lines.add (info);
    };
    core::TrackRequest request;
    request.stationUrl = "http://127.0.0.1:9/live";
    // Must equal the key in `station` below, by which the entry being heard is known as this
    // station.
    request.entryKey = -2;
    rig.part.station = { -2, request.stationUrl, "Test FM", {}, {} };
    rig.engine->play (request, 0.0, true);
    ASSERT_TRUE (rig.pumpUntil ([&] { return rig.engine->currentEntry() == -2; }));

    rig.part.radioStatusText();
    station->kbps = 64;
    rig.part.radioStatusText();
    // The rate is still 64, so this third call adds no line: 128 and then 64 make two in all.
    rig.part.radioStatusText();
    ASSERT_EQ (lines.size(), 2);
    EXPECT_TRUE (lines[0].contains ("128 kb/s")) << lines[0];
    EXPECT_TRUE (lines[1].contains ("64 kb/s")) << lines[1];
}
