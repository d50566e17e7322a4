/*
 * Checks what the player tells the system's media controls and its window about the current track,
 * and what it does with the commands that come back. A rig joins the part under test to a queue,
 * settings and an engine on a fake audio device, and its constructor points the part's hooks at
 * counters. Tests that need media controls install a recording object, call the part directly and
 * compare what was recorded. Track and playback state are expected only on a change, the position
 * on every update.
 */
#include "SessionPartsRig.h"

#include "Source/Core/Settings/Translation.h"
#include "Source/UI/Main/NowPlaying.h"

#include <gtest/gtest.h>

using namespace tavelin;
using namespace tavelin::test;

namespace
{
/** Media controls that keep every call. */
struct RecordingControls final : platform::MediaControls
{
    struct State
    {
        int state;
        bool canNext, canPrevious;
    };
    std::vector<EncodedCover> tracks;
    std::vector<State> states;
    // Calls are counted but only the last pair is kept. The -1 start values differ from a reported
    // 0, so a test can tell that a call came.
    int positions = 0;
    double lastSeconds = -1.0, lastLength = -1.0;
    // One array for each call, in the order previous, play, pause, next.
    std::vector<juce::StringArray> tips;
    // Points at a counter in the test, which must outlive the controls; null when the test does
    // not count.
    int* destroyed = nullptr;

    ~RecordingControls() override
    {
        if (destroyed != nullptr)
            ++*destroyed;
    }
    void setTrack (const EncodedCover& track) override { tracks.push_back (track); }
    void setPlaybackState (int state, bool canNext, bool canPrevious) override
    {
        states.push_back ({ state, canNext, canPrevious });
    }
    void setPosition (double seconds, double length) override
    {
        ++positions;
        lastSeconds = seconds;
        lastLength = length;
    }
    void setButtonTips (const juce::String& a, const juce::String& b, const juce::String& c,
                        const juce::String& d) override
    {
        tips.push_back ({ a, b, c, d });
    }
};

struct NowPlayingRig : SessionPartsRig
{
    juce::Component owner;
    PlayState playState;
    // An alias into playState: setting it names the entry that the part falls back on while
    // nothing plays.
    int64_t& resume = playState.resumeKey;
    // Declared after owner and playState because it is built from them; members are destroyed in
    // reverse, so it also goes before them.
    NowPlaying part { *engine, queue, settings, playState, owner };
    int toggles = 0, nexts = 0, previouses = 0, saves = 0;
    std::vector<bool> playButtons;

    // The fast pace suits tests that play nothing; one that acts on a track in mid-play asks for
    // real time.
    explicit NowPlayingRig (FakeAudioDevice::Pace pace = FakeAudioDevice::Pace::asFastAsPossible)
        : SessionPartsRig (pace)
    {
        part.togglePlayPause = [this] { ++toggles; };
        part.nextTrack = [this] { ++nexts; };
        part.previousTrack = [this] { ++previouses; };
        part.setPlayButtons = [this] (bool on) { playButtons.push_back (on); };
        part.saveSoon = [this] { ++saves; };
    }

    // The part takes ownership. The returned pointer is valid only until the controls are replaced
    // or released.
    RecordingControls* install()
    {
        auto controls = std::make_unique<RecordingControls>();
        auto* raw = controls.get();
        part.setMediaControls (std::move (controls));
        return raw;
    }

    // Fills the row by hand without reading a file, so title and artist are exactly what the test
    // gave. The returned id is the key that findById() and the resume key take.
    int64_t addEntry (const juce::String& title, const juce::String& artist)
    {
        core::QueueEntry entry;
        entry.path = juce::File ("/music/x.flac");
        entry.title = title;
        entry.artist = artist;
        entry.album = "Album";
        entry.id = queue.nextId++;
        queue.entries.add (entry);
        return entry.id;
    }
};

juce::Image picture (int width, int height)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    image.clear (image.getBounds(), juce::Colours::orange);
    return image;
}
} // namespace

TEST (NowPlaying, WindowTitle)
{
    // The title alone is over the limit, so the cut takes the artist and the program name with it
    // and leaves 120 letters.
    const auto longTitle = juce::String::repeatedString ("a", 130);
    struct Case
    {
        const char* name;
        juce::String title, artist;
        juce::String expected;
    } cases[] = {
        { "title and artist", "Title", "Artist", "Title - Artist | TAVELIN" },
        { "no artist", "Title", "", "Title | TAVELIN" },
        { "no title", "", "Artist", "TAVELIN" },
        { "130 characters", longTitle, "Artist", juce::String::repeatedString ("a", 120) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        NowPlayingRig rig;
        EXPECT_EQ (rig.part.nowPlayingTitle(), "TAVELIN"); // nothing plays, nothing to resume
        // With no track in the engine the title comes from the entry to resume.
        rig.resume = rig.addEntry (c.title, c.artist);
        const auto title = rig.part.nowPlayingTitle();
        EXPECT_EQ (title, c.expected);
        EXPECT_LE (title.length(), NowPlaying::maxTitleLength);
    }
}

TEST (NowPlaying, CoversAreScaledToAtMost512Pixels)
{
    // The longer side is brought down to 512 and the shape is kept: 3000 x 1500 becomes 512 x 256,
    // and 40 x 4000 becomes 5 x 512, as 40 * 512 / 4000 = 5.12. Smaller pictures are not enlarged.
    struct Case
    {
        int width, height, sentWidth, sentHeight;
    } cases[] = { { 3000, 1500, 512, 256 }, { 300, 300, 300, 300 }, { 1, 1, 1, 1 }, { 40, 4000, 5, 512 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + "x" + juce::String (c.height));
        const auto record = NowPlaying::encodeNowPlaying (nullptr, picture (c.width, c.height));
        const auto decoded = juce::ImageFileFormat::loadFrom (record.jpeg.getData(), record.jpeg.getSize());
        ASSERT_TRUE (decoded.isValid());
        EXPECT_EQ (decoded.getWidth(), c.sentWidth);
        EXPECT_EQ (decoded.getHeight(), c.sentHeight);
        // loadFrom() accepts other image formats as well, so the bytes are also checked to be
        // JPEG.
        juce::MemoryInputStream bytes (record.jpeg, false);
        EXPECT_TRUE (juce::JPEGImageFormat().canUnderstand (bytes));
    }
    // No picture gives no bytes, not an encoded blank image.
    EXPECT_TRUE (NowPlaying::encodeNowPlaying (nullptr, {}).jpeg.isEmpty());
}

TEST (NowPlaying, SameTrackIsSentOnce)
{
    NowPlayingRig rig;
    auto* controls = rig.install();
    const auto key = rig.addEntry ("Title", "Artist");
    const auto* entry = rig.queue.findById (key);
    const auto cover = picture (64, 64);

    rig.part.publishNowPlaying (entry, cover);
    rig.part.publishNowPlaying (entry, cover);
    ASSERT_EQ (controls->tracks.size(), 1u);
    EXPECT_EQ (controls->tracks[0].title, "Title");
    EXPECT_EQ (controls->tracks[0].artist, "Artist");
    EXPECT_EQ (controls->tracks[0].album, "Album");
    EXPECT_FALSE (controls->tracks[0].jpeg.isEmpty());

    rig.part.publishNowPlaying (entry, {}); // the picture went
    rig.part.publishNowPlaying (nullptr, {}); // nothing plays: the overlay is cleared, once
    rig.part.publishNowPlaying (nullptr, {});
    // The three records are the track with its cover, the same track without it, and the empty
    // one. A change of the picture alone counts as a new record; the second empty call sends
    // nothing.
    ASSERT_EQ (controls->tracks.size(), 3u);
    EXPECT_TRUE (controls->tracks[2].title.isEmpty());

    // new controls show the last record at once
    auto* next = rig.install();
    ASSERT_EQ (next->tracks.size(), 1u);
    EXPECT_TRUE (next->tracks[0].title.isEmpty());
}

TEST (NowPlaying, PlaybackStateIsSentOnChangePositionEveryCall)
{
    NowPlayingRig rig;
    rig.addEntry ("Only", "One");
    auto* controls = rig.install(); // installing sends the state once
    ASSERT_EQ (controls->states.size(), 1u);
    EXPECT_EQ (controls->states[0].state, 0);
    // Nothing plays, yet one entry in the queue is enough to offer both next and previous.
    EXPECT_TRUE (controls->states[0].canNext);
    EXPECT_TRUE (controls->states[0].canPrevious);

    rig.part.updateMediaControlsState();
    rig.part.updateMediaControlsState();
    EXPECT_EQ (controls->states.size(), 1u);
    // One from installing the controls and one from each of the two updates, while the state was
    // sent only once.
    EXPECT_EQ (controls->positions, 3);
    EXPECT_EQ (controls->lastLength, 0.0);

    // Nothing starts or stops here; emptying the queue turns both flags off, and that is enough
    // for a new state to be sent.
    rig.queue.remove ({ 0 });
    rig.part.updateMediaControlsState();
    ASSERT_EQ (controls->states.size(), 2u);
    EXPECT_FALSE (controls->states[1].canPrevious);
    EXPECT_FALSE (controls->states[1].canNext);
}

TEST (NowPlaying, MediaCommands)
{
    // Real time, since at full speed the five-second tone could run out before the commands are
    // given.
    NowPlayingRig rig (FakeAudioDevice::Pace::realTime);
    // nothing plays: play toggles, pause and stop do nothing
    rig.part.handleMediaCommand (platform::MediaCommand::pause);
    rig.part.handleMediaCommand (platform::MediaCommand::stop);
    EXPECT_EQ (rig.toggles, 0);
    EXPECT_TRUE (rig.playButtons.empty());
    rig.part.handleMediaCommand (platform::MediaCommand::play);
    rig.part.handleMediaCommand (platform::MediaCommand::toggle);
    rig.part.handleMediaCommand (platform::MediaCommand::next);
    rig.part.handleMediaCommand (platform::MediaCommand::previous);
    EXPECT_EQ (rig.toggles, 2);
    EXPECT_EQ (rig.nexts, 1);
    EXPECT_EQ (rig.previouses, 1);

    // a playing track: stop pauses it at 0
    const auto keys = rig.add ({ toneFile ("tone_5.wav", 5.0) });
    rig.play (0, 0.0, true);
    // Waits until playback is well past the start, so that the position near 0 further down proves
    // a move back.
    ASSERT_TRUE (rig.pumpUntil ([&] { return rig.engine->currentEntry() == keys[0] && rig.engine->positionSeconds() > 0.3; }));
    rig.part.handleMediaCommand (platform::MediaCommand::play); // already playing
    EXPECT_EQ (rig.toggles, 2);
    rig.part.handleMediaCommand (platform::MediaCommand::stop);
    EXPECT_FALSE (rig.engine->isPlaying());
    // Stop sets the play buttons to off, once; the earlier pause and stop with nothing playing
    // left them alone.
    EXPECT_EQ (rig.playButtons, std::vector<bool> { false });
    ASSERT_TRUE (rig.pumpUntil ([&] { return rig.engine->positionSeconds() < 0.01; }));
    // Runs on for a while to show that the position stays at the start. The entry is still the
    // current one, so stop does not unload the track.
    rig.pump (300);
    EXPECT_LT (rig.engine->positionSeconds(), 0.01);
    EXPECT_EQ (rig.engine->currentEntry(), keys[0]);
}

TEST (NowPlaying, ReplacedControlsLeaveOneSetOfCallbacks)
{
    NowPlayingRig rig;
    int destroyed = 0;
    std::vector<RecordingControls*> installed;
    for (int i = 0; i < 3; ++i)
    {
        installed.push_back (rig.install());
        // Set after installing, so each of the first two is counted when the next one replaces it;
        // the third lives until releaseMediaControls().
        installed.back()->destroyed = &destroyed;
    }
    EXPECT_EQ (destroyed, 2);
    ASSERT_EQ (rig.part.mediaControls(), installed.back());
    auto* controls = installed.back();
    ASSERT_TRUE (controls->onCommand != nullptr);
    controls->onCommand (platform::MediaCommand::toggle);
    // One command gives one toggle, however many controls were installed before.
    EXPECT_EQ (rig.toggles, 1);
    ASSERT_EQ (controls->tips.size(), 1u);
    EXPECT_EQ (controls->tips[0], juce::StringArray ({ "Previous track", "Play", "Pause", "Next track" }));
    controls->onSeek (12.0); // nothing plays: no seek
    EXPECT_EQ (rig.engine->currentEntry(), 0);

    rig.part.releaseMediaControls();
    EXPECT_EQ (destroyed, 3);
    EXPECT_EQ (rig.part.mediaControls(), nullptr);
    rig.part.updateMediaControlsState(); // without controls: nothing to do
}

TEST (NowPlaying, LanguageSwitchRetranslatesAndStoresTheChoice)
{
    NowPlayingRig rig;
    auto* controls = rig.install();
    juce::String sceneStatus;
    int panels = 0;
    rig.part.translatePanels = [&] { ++panels; };
    rig.part.setSceneStatus = [&] (const juce::String& text) { sceneStatus = text; };

    rig.part.setLanguage ("ru");
    EXPECT_EQ (rig.settings.language, "ru");
    EXPECT_EQ (panels, 1);
    EXPECT_EQ (sceneStatus, translate ("Drop music here"));
    // The line above would also hold if the text had no Russian translation and came back
    // unchanged; this one rules that out.
    EXPECT_NE (sceneStatus, "Drop music here");
    EXPECT_EQ (rig.owner.getName(), "TAVELIN");
    // The first set of tips came with the installation, the second with the switch.
    ASSERT_EQ (controls->tips.size(), 2u);
    EXPECT_EQ (controls->tips[1][0], translate ("Previous track"));
    EXPECT_NE (controls->tips[1][0], "Previous track");
    EXPECT_EQ (rig.saves, 1);

    rig.part.setLanguage ("xx"); // unknown: English, but the setting keeps what was asked
    EXPECT_EQ (currentLanguageCode(), "en");
    EXPECT_EQ (sceneStatus, "Drop music here");
    // The free function, not the part's method: the language belongs to the whole process, so it
    // is put back for the tests that follow.
    setLanguage ("en");
}

TEST (NowPlaying, AlwaysOnTopGoesToTheWindowAndTheSettings)
{
    NowPlayingRig rig;
    rig.part.setAlwaysOnTop (true); // without the window's hook
    std::vector<bool> window;
    rig.part.setWindowAlwaysOnTop = [&] (bool on) { window.push_back (on); };
    rig.part.setAlwaysOnTop (false);
    EXPECT_FALSE (rig.settings.alwaysOnTop);
    EXPECT_EQ (window, std::vector<bool> { false });
    // Both calls ask for a save, also the first one, which had no window hook to call.
    EXPECT_EQ (rig.saves, 2);
}
