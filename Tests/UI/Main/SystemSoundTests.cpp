// "Sound of this PC" in the whole component: a stand-in live source pushes a tone from a thread of its own.
#include "MainTestRig.h"

#include "Source/Core/Playback/LiveSource.h"
#include "Tests/Support/PulseTestServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

using tavelin::core::LiveSource;
using tavelin::test::MainTestRig;

namespace
{
/** Pushes a 1 kHz stereo tone in 10 ms blocks from its own thread while it runs. */
class ToneSource : public LiveSource
{
public:
    // Counts live objects, up in the constructor and down in the destructor. It is static so a
    // test can tell that the source was destroyed, not merely stopped, without following a pointer
    // to it.
    static inline std::atomic<int> instances { 0 };

    // A non-empty refusal makes start() fail with that text; with the default, start() succeeds.
    explicit ToneSource (juce::String refusal = {}) : refuse (std::move (refusal)) { ++instances; }
    ~ToneSource() override
    {
        // The worker uses the mutex, the condition variable and the flag through this, so it has
        // to be joined before those members go. Destroying a joinable std::thread would also end
        // the process.
        stop();
        --instances;
    }

    int kind() const override { return 3; }
    juce::String name() const override { return "Tone"; }
    // Follows the flag alone. The reconnecting and failed states go out through report() and do
    // not show here.
    State state() const override { return running ? State::running : State::stopped; }

    bool start (tavelin::core::AnalysisSink& sink, juce::String& error) override
    {
        // A refusal returns before the sink is touched or a thread exists, so there is nothing to
        // undo.
        if (refuse.isNotEmpty())
        {
            error = refuse;
            return false;
        }
        // The order matters: the sink is given its rate before the first block, and the flag is
        // set before the thread starts, as the loop would end at once if it read false. The thread
        // keeps a reference to the sink, which must therefore live until stop() has joined.
        sink.prepare (48000.0);
        running = true;
        worker = std::thread ([this, &sink] {
            float left[480], right[480];
            int64_t position = 0;
            // Held for the whole loop except while wait_for sleeps, so stop() can change the flag
            // between blocks but not during a push.
            std::unique_lock<std::mutex> lock (mutex);
            while (running)
            {
                // One block is 480 / 48000 = 10 ms. At 1 kHz a cycle takes 48 samples, so a block
                // holds ten whole cycles, with a peak of 0.5.
                for (int i = 0; i < 480; ++i)
                    left[i] = right[i] =
                        0.5f * (float) std::sin (2.0 * M_PI * 1000.0 * (double) (position + i) / 48000.0);
                sink.pushPlayed (left, right, 480, position, true, 0);
                // Counts frames from the start, so blocks are stamped 0, 480, 960 and so on
                // without gaps.
                position += 480;
                // the capture's own pace
                wake.wait_for (lock, std::chrono::milliseconds (10), [this] { return ! running; });
            }
        });
        return true;
    }

    void stop() override
    {
        {
            // Changing the flag under the mutex keeps the worker from testing it and then missing
            // the wake-up. The scope ends before join(), because the worker needs the mutex again
            // to leave wait_for.
            const std::lock_guard<std::mutex> lock (mutex);
            running = false;
        }
        wake.notify_all();
        // False when start() refused or was never called, and after an earlier stop(), so the
        // destructor may call stop() again.
        if (worker.joinable())
            worker.join();
    }

    // Plays the part of a capture that changes state by itself: the owner's handler runs on the
    // caller's thread, inside this object, while the worker keeps pushing.
    void report (State state)
    {
        if (onStateChanged)
            onStateChanged (state);
    }

private:
    juce::String refuse;
    // Atomic because state() reads it without taking the mutex.
    std::atomic<bool> running { false };
    std::mutex mutex;
    std::condition_variable wake;
    std::thread worker;
};

// Has sox make six seconds of a 200 Hz stereo sine, longer than the positions the tests wait for.
// The extension in the name picks the container, and -R keeps the dither repeatable.
juce::File music (const char* name)
{
    return tavelin::test::fixture (juce::String ("systemsound/") + name,
                                   { "sox", "-R", "-n", "-r", "48000", "-c", "2", "-b", "16", "{out}", "synth", "6",
                                     "sine", "200", "vol", "0.5" });
}

/** The rig with the stand-in source installed, the boxes recorded and the scene features read. */
struct SoundRig
{
    explicit SoundRig (bool realTime = true)
        : rig ([&] {
            // Filled in a lambda because rig is constructed from the options in the initialiser
            // list.
            MainTestRig::Options options;
            options.realTime = realTime;
            return options;
        }())
    {
        // Replaces the factory before a test can start the sound, so no real capture is opened.
        // The two settings are read when the factory is called, so a test may change them after
        // building the rig.
        rig.systemSound().makeSystemSound = [this]() -> std::unique_ptr<LiveSource> {
            ++made;
            if (noSource)
                return nullptr;
            auto source = std::make_unique<ToneSource> (refusal);
            // Does not own: the unique_ptr goes to the caller, so this pointer is valid only until
            // the source is deleted.
            last = source.get();
            return source;
        };
        // Records "title: message" and leaves the button callback uncalled, so no box waits for an
        // answer.
        rig.dialogs().showBox = [this] (const juce::MessageBoxOptions& o, std::function<void (int)>) {
            boxes.add (o.getTitle() + ": " + o.getMessage());
        };
        channel = rig.visualEngine().hub.claimChannel (4);
        inputs = rig.visualEngine().hub.inputsFor (channel);
    }
    // Runs before the members are destroyed, so the hub is still there to take the channel back.
    ~SoundRig() { rig.visualEngine().hub.releaseChannel (channel); }

    float level() { return inputs.frames->take().level; }
    bool soundReachesScenes()
    {
        // Keeps the message loop going for up to 10 s. The level does not say whose sound it is,
        // so the tests check separately whether the capture or the player is running.
        return rig.pumpUntil ([&] { return level() > 0.1f; }, 10000);
    }
    // The tests expect 1 while the music or the capture plays and 0 when neither does.
    int buttonIcon() { return rig.transport().playButton.icon; }

    MainTestRig rig;
    int made = 0;
    bool noSource = false;
    juce::String refusal;
    ToneSource* last = nullptr;
    juce::StringArray boxes;
    int channel = -1;
    // decltype does not evaluate the call, so channel 0 is not touched here. It names rig, which
    // must be declared above.
    decltype (rig.visualEngine().hub.inputsFor (0)) inputs;
};
} // namespace

TEST (SystemSound, StartingPausesTheMusicAndTheCaptureMovesTheScenes)
{
    SoundRig s;
    auto& main = s.rig.main();
    main.openFiles ({ music ("pause.flac") }, true);
    // The music must really be under way, or the pause below would prove nothing.
    ASSERT_TRUE (s.rig.pumpUntil ([&] { return main.core().engine().positionSeconds() > 0.3; }, 10000));

    main.startSystemSound();
    main.startSystemSound();
    EXPECT_EQ (s.made, 1) << "starting twice leaves one source";
    EXPECT_EQ (ToneSource::instances.load(), 1);
    EXPECT_TRUE (main.systemSoundRunning());
    EXPECT_FALSE (main.core().engine().isPlaying()) << "the music pauses";
    EXPECT_TRUE (main.isPlaying());
    EXPECT_EQ (s.buttonIcon(), 1);
    const double pausedAt = main.core().engine().positionSeconds();

    // the capture reaches the meter tap and, through it, the scenes; the player's sound does not
    EXPECT_TRUE (s.soundReachesScenes());
    s.rig.tick();
    EXPECT_TRUE (s.rig.transport().isLive());
    // Time has passed while waiting for the scenes, so a player still running would have left the
    // 0.05 s tolerance.
    EXPECT_NEAR (main.core().engine().positionSeconds(), pausedAt, 0.05);

    // Space stops the capture and does not resume the player
    main.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey));
    EXPECT_FALSE (main.systemSoundRunning());
    EXPECT_EQ (ToneSource::instances.load(), 0);
    EXPECT_FALSE (main.core().engine().isPlaying());
    EXPECT_EQ (s.buttonIcon(), 0);
    EXPECT_TRUE (s.rig.pumpUntil ([&] { return s.level() < 0.01f; }, 10000))
        << "the capture no longer reaches the scenes";
    EXPECT_TRUE (s.boxes.isEmpty()) << s.boxes.joinIntoString ("\n");
}

TEST (SystemSound, PlayingAnEntryStopsItAndTheMetersFollowThePlayer)
{
    SoundRig s;
    auto& main = s.rig.main();
    main.openFiles ({ music ("entry.flac") }, false);
    main.startSystemSound();
    ASSERT_TRUE (main.systemSoundRunning());
    ASSERT_TRUE (s.soundReachesScenes());

    main.playIndex (0, 0.0, true, false, false);
    EXPECT_FALSE (main.systemSoundRunning()) << "stopped before the entry plays";
    EXPECT_EQ (ToneSource::instances.load(), 0);
    // Half a second of playback separates the stopped tone from the level check below, which would
    // accept either sound.
    ASSERT_TRUE (s.rig.pumpUntil ([&] { return main.core().engine().positionSeconds() > 0.5; }, 10000));
    EXPECT_TRUE (s.soundReachesScenes()) << "the player's sound reaches the meters again";
    EXPECT_FALSE (s.rig.transport().isLive());
}

TEST (SystemSound, TheCapturesOwnEndGivesThePlayerBackWithinOneLoopTurn)
{
    SoundRig s (false);
    auto& main = s.rig.main();
    main.stopTimer(); // the ticks are the test's
    main.openFiles ({ music ("end.flac") }, true);
    // Once the engine has taken the entry, the tick below lets the component record it as last
    // seen.
    ASSERT_TRUE (s.rig.pumpUntil ([&] { return main.core().engine().currentEntry() != 0; }, 10000));
    s.rig.tick();
    const auto entry = main.core().engine().currentEntry();
    main.startSystemSound();
    ASSERT_TRUE (main.systemSoundRunning());
    s.rig.tick (3);
    EXPECT_EQ (main.lastSeenEntry(), entry) << "the titles belong to the capture while it runs";

    // Reconnecting is a passing state; it is the failed state that ends the capture.
    s.last->report (LiveSource::State::reconnecting);
    s.last->report (LiveSource::State::failed);
    EXPECT_TRUE (main.systemSoundRunning()) << "never deleted inside its own callback";
    // The removal waits for the message loop: report() is still executing inside the source, so
    // deleting it there would pull the object from under its own call.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    EXPECT_TRUE (s.rig.pumpUntil ([&] { return ! main.systemSoundRunning(); }, 1000));
    EXPECT_EQ (ToneSource::instances.load(), 0);
    // This key differs from the entry's own, so the next tick sees a change and shows the player's
    // titles again.
    EXPECT_EQ (main.lastSeenEntry(), tavelin::MainComponent::forcedEntryKey)
        << "the next tick publishes the player's titles";
    s.rig.tick();
    EXPECT_EQ (main.lastSeenEntry(), entry);
    EXPECT_TRUE (s.boxes.isEmpty()) << "an end by itself shows no message";
}

TEST (SystemSound, FailuresAreToldAndLeaveThePlayerPaused)
{
    struct Case
    {
        const char* name;
        bool noSource;
        const char* refusal;
        const char* message;
    };
    const Case cases[] = {
        { "no way to listen", true, "",
          "Sound of this PC: The sound of this PC could not be started: This computer has no way to listen to its own "
          "sound." },
        { "the source refuses", false, "The sound server does not answer",
          "Sound of this PC: The sound of this PC could not be started: The sound server does not answer" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case gets a fresh rig, so boxes and player state do not carry over.
        SoundRig s;
        s.noSource = c.noSource;
        s.refusal = c.refusal;
        auto& main = s.rig.main();
        main.openFiles ({ music ("fail.flac") }, true);
        ASSERT_TRUE (s.rig.pumpUntil ([&] { return main.core().engine().positionSeconds() > 0.3; }, 10000));

        main.startSystemSound();
        EXPECT_FALSE (main.systemSoundRunning());
        EXPECT_EQ (ToneSource::instances.load(), 0);
        // Comparing the whole array also catches a second box.
        EXPECT_EQ (s.boxes, juce::StringArray (c.message));
        // no source changes nothing; a refused start had paused the player and shows it stopped
        EXPECT_EQ (main.core().engine().isPlaying(), c.noSource);
        EXPECT_EQ (s.buttonIcon(), c.noSource ? 1 : 0);
        // The toggle is needed after a refused start. Without a source the music is still playing,
        // and toggling would pause it.
        if (! main.core().engine().isPlaying())
            main.togglePlayPause();
        EXPECT_TRUE (main.core().engine().isPlaying());
        EXPECT_TRUE (s.soundReachesScenes()) << "the player's sound reaches the meters";
    }
}

TEST (SystemSound, TheRecordBecomesTheTitles)
{
    SoundRig s (false);
    auto& part = s.rig.systemSound();
    juce::StringArray shown;
    juce::Image cover;
    // The scene titles and the bar's label go into one list, so the check below also fixes their
    // order.
    part.setSceneTrack = [&] (const juce::String& title, const juce::String& second) {
        shown.add (title + " | " + second);
    };
    part.setStageBarTrack = [&] (const juce::String&, const juce::String&, const juce::String& label) {
        shown.add (label);
    };
    part.setCovers = [&] (const juce::Image& picture) { cover = picture; };

    juce::Image picture (juce::Image::RGB, 8, 6, true);
    juce::MemoryOutputStream png;
    juce::PNGImageFormat().writeImageToStream (picture, png);

    struct Case
    {
        const char* title;
        const char* artist;
        const char* album;
        const char* scene;
    };
    // An empty title falls back to the name of the feature. The middle dot, \xc2\xb7 in UTF-8,
    // appears only between two non-empty parts, so an album alone stands without it.
    const Case cases[] = {
        { "", "", "", "Sound of this PC | " },
        { "Song", "Artist", "Album", "Song | Artist \xc2\xb7 Album" },
        { "Song", "", "Album", "Song | Album" },
        { "Song", "Artist", "", "Song | Artist" },
    };
    for (const auto& c : cases)
    {
        tavelin::core::NowPlaying record;
        record.title = juce::String::fromUTF8 (c.title);
        record.artist = c.artist;
        record.album = c.album;
        record.picture = png.getMemoryBlock();
        const int before = s.rig.main().nowPlayingVersion();
        shown.clear();
        s.rig.main().showSystemNowPlaying (record);
        EXPECT_EQ (shown.joinIntoString ("\n"), juce::String::fromUTF8 (c.scene) + "\nSystem sound");
        EXPECT_EQ (s.rig.main().nowPlayingVersion(), before + 1);
        EXPECT_EQ (cover.getWidth(), 8) << "the record's picture is decoded";
    }
}

TEST (SystemSound, TheSleepTimerEndsIt)
{
    SoundRig s (false);
    auto& main = s.rig.main();
    double now = 1000.0;
    // The timer reads this variable, so the test moves time by hand. Set at 1000 s for one minute,
    // it is due at 1060: the first tick changes nothing, the one at 1061 stops the capture.
    s.rig.sleepTimer().clock = [&] { return now; };
    main.startSystemSound();
    ASSERT_TRUE (main.systemSoundRunning());
    ASSERT_TRUE (main.setSleepTimer (1));
    s.rig.tick();
    EXPECT_TRUE (main.systemSoundRunning());
    now += 61.0;
    s.rig.tick();
    EXPECT_FALSE (main.systemSoundRunning());
    EXPECT_EQ (ToneSource::instances.load(), 0);
    EXPECT_EQ (s.buttonIcon(), 0);
}

TEST (SystemSound, TheGearItemStartsAndStopsIt)
{
    SoundRig s (false);
    // Builds the menu anew on each call, so the tick shows the present state. It returns the tick
    // as it was before the action ran.
    const auto choose = [&] {
        const auto menu = s.rig.main().buildMenu();
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().text == "Sound of this PC")
            {
                const bool ticked = it.getItem().isTicked;
                it.getItem().action();
                return ticked;
            }
        ADD_FAILURE() << "no item";
        return false;
    };
    EXPECT_FALSE (choose());
    EXPECT_TRUE (s.rig.main().systemSoundRunning());
    EXPECT_TRUE (choose());
    EXPECT_FALSE (s.rig.main().systemSoundRunning());
}

TEST (SystemSound, TheRealCaptureOfATestSoundServerMovesTheScenes)
{
    if (! tavelin::test::PulseTestServer::available() || ! tavelin::test::haveTool ("paplay"))
        GTEST_SKIP() << "needs pulseaudio, pactl and paplay";
    ::unsetenv ("PULSE_SERVER");
    const auto tone = tavelin::test::fixture ("systemsound/paplay.wav",
                                              { "sox", "-R", "-n", "-r", "48000", "-c", "2", "-b", "16", "{out}",
                                                "synth", "3", "sine", "1000", "vol", "0.5" });
    MainTestRig rig;
    tavelin::test::PulseTestServer server ({ { "speakers", 48000, {} } });
    ASSERT_TRUE (server.ready);
    auto& main = rig.main();
    juce::StringArray boxes;
    rig.dialogs().showBox = [&] (const juce::MessageBoxOptions& o, std::function<void (int)>) {
        boxes.add (o.getMessage());
    };
    const int channel = rig.visualEngine().hub.claimChannel (4);
    auto inputs = rig.visualEngine().hub.inputsFor (channel);

    main.startSystemSound();
    ASSERT_TRUE (main.systemSoundRunning()) << boxes.joinIntoString ("\n");
    // In PulseAudio a source output is a recording stream, so this listing shows the capture as
    // the server sees it.
    juce::String outputs;
    EXPECT_EQ (tavelin::test::runTool ({ "pactl", "list", "source-outputs" }, &outputs, 5000), 0);
    EXPECT_TRUE (outputs.contains ("media.name = \"Sound of this PC\"")) << outputs;
    EXPECT_TRUE (outputs.contains ("application.name = \"TAVELIN\"")) << outputs;

    juce::ChildProcess player;
    // Flags of 0 leave the player's output uncaptured, so there is no pipe to drain.
    ASSERT_TRUE (player.start (juce::StringArray { "paplay", tone.getFullPathName() }, 0));
    EXPECT_TRUE (rig.pumpUntil ([&] { return inputs.frames->take().level > 0.1f; }, 10000));
    player.kill();
    main.stopSystemSound();
    EXPECT_FALSE (main.systemSoundRunning());
    rig.visualEngine().hub.releaseChannel (channel);
}
