/*
 * Drives the MPRIS controls the way a desktop does: playerctl and D-Bus calls go in, and commands,
 * seeks, properties and signals are compared with what the player asked for. Requests arrive on
 * the bus thread and reach the callbacks through the message loop, so tests pump messages before
 * they look at commands or seeks. Properties are read straight from the bus, and signals are
 * gathered in a log that is synchronised before it is counted. The fixture gives its tests a
 * session bus and a clock moved by hand, which makes the timing rules repeatable. One set of
 * controls can hold the player's bus name at a time, so the old set has to go before a new one is
 * made.
 */
#include "Source/Platform/Linux/MprisMediaControls.h"
#include "Source/Platform/SystemMediaControls.h"
#include "Tests/Platform/Media/TestSessionBus.h"
#include "Tests/Support/MessagePump.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <limits>
#include <sys/stat.h>

using namespace tavelin;
using platform::MediaCommand;

namespace
{
const std::string playerName = "org.mpris.MediaPlayer2.tavelin";
// A null window gives no controls, so the tests pass this non-null value; they open no window for
// it.
void* const someWindow = reinterpret_cast<void*> (0x1a00003);

// Encodes a gradient of the given side length. Covers of different sides give different bytes, so
// a test can tell one from the next.
juce::MemoryBlock jpegBytes (int side)
{
    juce::Image image (juce::Image::RGB, side, side, true);
    juce::Graphics g (image);
    g.setGradientFill (
        juce::ColourGradient (juce::Colours::orange, 0, 0, juce::Colours::navy, (float) side, (float) side, false));
    g.fillAll();
    juce::MemoryBlock bytes;
    juce::MemoryOutputStream out (bytes, false);
    juce::JPEGImageFormat().writeImageToStream (image, out);
    // The stream can grow the block beyond what was written and trims it on a flush. It is still
    // alive when the block is returned, so without this line the JPEG could carry extra bytes at
    // its end.
    out.flush();
    return bytes;
}

/** Controls on a bus of the test's own, with an injected clock, the commands and seeks they deliver and the
    signals they send. */
class MprisTest : public ::testing::Test
{
public:
    // The bus has to be up before the log connects to it, and the log has to listen before the
    // controls exist, so that their first signals are caught. A failed ASSERT here keeps the test
    // body from running.
    void SetUp() override
    {
        ASSERT_TRUE (bus.isReady()) << "no dbus-daemon";
        log = std::make_unique<test::SignalLog>();
        open();
    }

    // Makes the controls and connects the recording callbacks. It is apart from SetUp so that a
    // test can call it again, after it has reset the old controls to free the name.
    void open()
    {
        // The clock is read through this at the time of each call, so a test moves time by
        // changing nowMs and does not have to wait.
        controls = platform::createMprisMediaControls (someWindow, [this] { return nowMs; });
        ASSERT_NE (controls, nullptr);
        controls->onCommand = [this] (MediaCommand command) {
            EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
            commands.push_back (command);
        };
        controls->onSeek = [this] (double seconds) {
            EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
            seeks.push_back (seconds);
        };
    }

    /** Runs playerctl for this player and answers its output. */
    juce::String playerctl (const juce::StringArray& arguments)
    {
        // Naming the player keeps playerctl from talking to another one.
        juce::StringArray command { "playerctl", "--player=tavelin" };
        command.addArray (arguments);
        juce::String output;
        // A non-zero exit marks the test as failed, but the output is still returned and the test
        // goes on.
        EXPECT_EQ (test::runTool (command, &output, 20000), 0) << command.joinIntoString (" ") << ": " << output;
        return output.trim();
    }

    /** The signals the controls sent so far, all of them. */
    std::vector<test::SignalLog::Entry> signals (const std::string& member, const std::string& property = {})
    {
        // Signals travel over the bus on their own, so the log is brought up to date before it is
        // read. Without this a count could be too low, and a check for no signal would prove
        // nothing.
        log->sync (playerName);
        return log->of (member, property);
    }

    // Reads a property of the Player interface as a client would. The call blocks the test's
    // thread, so the answer has to come without the help of the message loop.
    sdbus::Variant property (const char* name)
    {
        auto proxy = sdbus::createProxy (log->connection(), playerName, "/org/mpris/MediaPlayer2");
        sdbus::Variant value;
        proxy->callMethod ("Get")
            .onInterface ("org.freedesktop.DBus.Properties")
            .withArguments (std::string ("org.mpris.MediaPlayer2.Player"), std::string (name))
            .storeResultsTo (value);
        return value;
    }

    test::Dictionary metadata() { return property ("Metadata").get<test::Dictionary>(); }

    // Members go in reverse order: the controls are destroyed before the clock value they read,
    // before the log and before the bus.
    test::TestSessionBus bus;
    std::unique_ptr<test::SignalLog> log;
    // Milliseconds, while positions and lengths are given in seconds.
    double nowMs = 1000.0;
    std::unique_ptr<platform::MediaControls> controls;
    std::vector<MediaCommand> commands;
    std::vector<double> seeks;
};

TEST (MprisMediaControls, NoWindowGivesNoControls)
{
    EXPECT_EQ (platform::createMediaControls (nullptr), nullptr);
}

TEST (MprisMediaControls, MicrosecondRules)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        // A cap of 0 or infinity means no cap. Negative, infinite and undefined seconds give 0.
        // Results are rounded to the nearest microsecond, so 0.5 becomes 1 and 0.4 becomes 0.
        // Without a cap a limit of 1000000000 seconds still holds: 2.0e9 seconds come out as
        // 1000000000000000 microseconds.
        double seconds, cap;
        int64_t expected;
    } cases[] = {
        { 12.5, 0.0, 12500000 },
        { 500.0, 200.0, 200000000 },
        { 500.0, 0.0, 500000000 },
        { 500.0, inf, 500000000 },
        { -3.0, 200.0, 0 },
        { nan, 200.0, 0 },
        { inf, 0.0, 0 },
        { 0.0, 10.0, 0 },
        { 2.0e9, 0.0, 1000000000000000 },
        { 0.0000005, 0.0, 1 },
        { 0.0000004, 0.0, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (platform::toMicroseconds (c.seconds, c.cap), c.expected) << c.seconds << " capped by " << c.cap;
    EXPECT_EQ (platform::fromMicroseconds (0), 0.0);
    EXPECT_EQ (platform::fromMicroseconds (-5), 0.0);
    EXPECT_EQ (platform::fromMicroseconds (30000000), 30.0);
}

TEST_F (MprisTest, PlayerctlCommandsArriveOnTheMessageThread)
{
    // States 2, 1 and 0 read back below as Playing, Paused and Stopped.
    controls->setPlaybackState (2, true, true);
    EXPECT_EQ (playerctl ({ "status" }), "Playing");
    const std::pair<const char*, MediaCommand> cases[] = {
        { "play", MediaCommand::play }, { "pause", MediaCommand::pause }, { "play-pause", MediaCommand::toggle },
        { "stop", MediaCommand::stop }, { "next", MediaCommand::next },   { "previous", MediaCommand::previous },
    };
    for (const auto& [verb, command] : cases)
    {
        SCOPED_TRACE (verb);
        // playerctl returns before the command is delivered, so the loop waits for the list to
        // grow past this size.
        const auto before = commands.size();
        playerctl ({ verb });
        ASSERT_TRUE (test::pumpUntil ([&] { return commands.size() > before; }, 5000));
        EXPECT_EQ (commands.back(), command);
    }
    // Six verbs and six commands: no press was delivered twice.
    EXPECT_EQ (commands.size(), std::size (cases));

    controls->setPlaybackState (1, false, false);
    EXPECT_EQ (playerctl ({ "status" }), "Paused");
    controls->setPlaybackState (0, false, false);
    EXPECT_EQ (playerctl ({ "status" }), "Stopped");
    // Three state changes gave three signals; the commands in between added none, as the status
    // follows the player and not the request. The last signal carries CanGoNext along with the
    // status.
    const auto status = signals ("PropertiesChanged", "PlaybackStatus");
    ASSERT_EQ (status.size(), 3u);
    EXPECT_EQ (status.back().values.at ("PlaybackStatus").get<std::string>(), "Stopped");
    EXPECT_FALSE (status.back().values.at ("CanGoNext").get<bool>());
}

TEST_F (MprisTest, PlayerctlSeeks)
{
    platform::EncodedCover track { "Song", "Band", "Album", {} };
    controls->setTrack (track);
    controls->setPlaybackState (1, true, true);
    // The length comes with the position, and both have to be known before a seek can be placed in
    // the track.
    controls->setPosition (20.0, 200.0);

    playerctl ({ "position", "30" });
    ASSERT_TRUE (test::pumpUntil ([&] { return seeks.size() == 1; }, 5000));
    EXPECT_DOUBLE_EQ (seeks[0], 30.0);

    // The position is still 20, because a seek is a request and the player has not confirmed 30
    // with setPosition. So 20 - 5 gives 15, not 25.
    playerctl ({ "position", "5-" }); // relative, from the last position given
    ASSERT_TRUE (test::pumpUntil ([&] { return seeks.size() == 2; }, 5000));
    EXPECT_DOUBLE_EQ (seeks[1], 15.0);

    controls->setPosition (3.0, 200.0);
    playerctl ({ "position", "5-" });
    ASSERT_TRUE (test::pumpUntil ([&] { return seeks.size() == 3; }, 5000));
    EXPECT_EQ (seeks[2], 0.0) << "a target below 0 is 0";

    // SetPosition for another track is ignored; zero goes through as 0
    auto proxy = sdbus::createProxy (log->connection(), playerName, "/org/mpris/MediaPlayer2");
    // SetPosition names the track it is meant for, so a late request cannot move the track that
    // follows.
    const auto trackId = metadata().at ("mpris:trackid").get<sdbus::ObjectPath>();
    proxy->callMethod ("SetPosition")
        .onInterface ("org.mpris.MediaPlayer2.Player")
        .withArguments (sdbus::ObjectPath ("/org/mpris/MediaPlayer2/tavelin/track/999"), (int64_t) 5000000);
    proxy->callMethod ("SetPosition")
        .onInterface ("org.mpris.MediaPlayer2.Player")
        .withArguments (trackId, (int64_t) 0);
    // The request for the other track was sent first. Had it been taken, the fourth seek would be
    // 5 seconds instead of 0.
    ASSERT_TRUE (test::pumpUntil ([&] { return seeks.size() == 4; }, 5000));
    EXPECT_EQ (seeks[3], 0.0);
    EXPECT_EQ (seeks.size(), 4u) << "the request for another track arrived";
}

TEST_F (MprisTest, PlayerctlMetadata)
{
    const auto jpeg = jpegBytes (64);
    controls->setTrack ({ "Song", "Band", "Album", jpeg });
    controls->setPlaybackState (2, true, true);
    // Supplies the length for the metadata: 245.5 seconds are 245500000 microseconds.
    controls->setPosition (1.0, 245.5);

    const auto line =
        playerctl ({ "metadata", "--format",
                     "{{xesam:title}}|{{xesam:artist}}|{{xesam:album}}|{{mpris:length}}|{{mpris:artUrl}}" });
    juce::StringArray fields;
    fields.addTokens (line, "|", "");
    ASSERT_EQ (fields.size(), 5) << line;
    EXPECT_EQ (fields[0], "Song");
    EXPECT_EQ (fields[1], "Band");
    EXPECT_EQ (fields[2], "Album");
    EXPECT_EQ (fields[3], "245500000");
    ASSERT_TRUE (fields[4].startsWith ("file://")) << fields[4];
    const auto art = juce::URL (fields[4]).getLocalFile();
    EXPECT_EQ (test::readBytes (art), jpeg);
    EXPECT_TRUE (art.isAChildOf (juce::File (std::getenv ("XDG_RUNTIME_DIR")).getChildFile ("tavelin")));
    EXPECT_EQ (art.getFileExtension(), ".jpg");
    // The keyword struct is needed, because the function stat hides the type of the same name.
    struct stat info
    {};
    ASSERT_EQ (::stat (art.getFullPathName().toRawUTF8(), &info), 0);
    // The mask drops the file type bits. What is left says that the owner may read and write the
    // cover and nobody else may open it.
    EXPECT_EQ (info.st_mode & 0777, 0600u);

    // the next cover is another file, and the old one is gone; no cover, no link
    const auto firstId = metadata().at ("mpris:trackid").get<sdbus::ObjectPath>();
    // A cover of another size has other bytes, and the track gets an id of its own even though
    // artist and album stay the same.
    controls->setTrack ({ "Other", "Band", "Album", jpegBytes (32) });
    const auto second = metadata();
    const auto secondArt = juce::URL (second.at ("mpris:artUrl").get<std::string>()).getLocalFile();
    EXPECT_NE (secondArt, art);
    EXPECT_FALSE (art.exists());
    EXPECT_NE (second.at ("mpris:trackid").get<sdbus::ObjectPath>(), firstId);
    controls->setTrack ({ "Plain", "", "", {} });
    // The key is left out rather than sent with an empty link.
    EXPECT_EQ (metadata().count ("mpris:artUrl"), 0u);
    EXPECT_FALSE (secondArt.exists());

    // identity of the player
    auto proxy = sdbus::createProxy (log->connection(), playerName, "/org/mpris/MediaPlayer2");
    sdbus::Variant identity, entry, canQuit, canRaise, trackList;
    // These belong to the root interface, which property() does not ask. The pointers let one loop
    // fill the separate variants.
    const std::pair<const char*, sdbus::Variant*> root[] = {
        { "Identity", &identity }, { "DesktopEntry", &entry },     { "CanQuit", &canQuit },
        { "CanRaise", &canRaise }, { "HasTrackList", &trackList },
    };
    for (const auto& [name, value] : root)
        proxy->callMethod ("Get")
            .onInterface ("org.freedesktop.DBus.Properties")
            .withArguments (std::string ("org.mpris.MediaPlayer2"), std::string (name))
            .storeResultsTo (*value);
    EXPECT_EQ (identity.get<std::string>(), "TAVELIN");
    EXPECT_EQ (entry.get<std::string>(), "tavelin");
    EXPECT_TRUE (canQuit.get<bool>());
    EXPECT_TRUE (canRaise.get<bool>());
    EXPECT_FALSE (trackList.get<bool>());
}

TEST_F (MprisTest, SeveralArtistsAreItemsOfTheList)
{
    const struct
    {
        // The list is split at a semicolon followed by a space, so the name AC;DC stays whole. An
        // empty artist gives a list with one empty item, not an empty list.
        const char* artist;
        std::vector<std::string> items;
    } cases[] = {
        { "Band", { "Band" } },   { "A; B", { "A", "B" } }, { "A; B; C D", { "A", "B", "C D" } },
        { "AC;DC", { "AC;DC" } }, { "", { "" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.artist);
        controls->setTrack ({ "Song", c.artist, "Album", {} });
        EXPECT_EQ (metadata().at ("xesam:artist").get<std::vector<std::string>>(), c.items);
    }
}

TEST_F (MprisTest, VolumeIsReadAndWritten)
{
    // Collects the volumes that clients ask for. The controls pass them on and leave their own
    // property alone.
    std::vector<double> asked;
    controls->onVolume = [&] (double volume) {
        EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
        asked.push_back (volume);
    };
    controls->setVolume (0.25);
    EXPECT_DOUBLE_EQ (property ("Volume").get<double>(), 0.25);
    EXPECT_EQ (playerctl ({ "volume" }), "0.250000");
    // The same value again sends nothing, so the three calls make two signals.
    controls->setVolume (0.25);
    controls->setVolume (0.0);
    const auto changes = signals ("PropertiesChanged", "Volume");
    ASSERT_EQ (changes.size(), 2u) << "a change only";
    EXPECT_DOUBLE_EQ (changes[0].values.at ("Volume").get<double>(), 0.25);
    EXPECT_DOUBLE_EQ (changes[1].values.at ("Volume").get<double>(), 0.0);

    // a client's volume goes to the player, between 0 and 1; the property follows what the player then gives
    for (const auto& [text, wanted] : { std::pair { "0.5", 0.5 }, { "1.7", 1.0 }, { "0.3-", 0.0 } })
    {
        SCOPED_TRACE (text);
        const auto before = asked.size();
        // The text 0.3- asks for 0.3 less than the property, which is still 0.0 because the player
        // confirmed none of the requests. That makes -0.3, which is raised to 0.0; had the 1.7
        // been stored as 1.0, the answer would be 0.7.
        playerctl ({ "volume", text });
        ASSERT_TRUE (test::pumpUntil ([&] { return asked.size() > before; }, 5000));
        EXPECT_DOUBLE_EQ (asked.back(), wanted);
    }
    EXPECT_DOUBLE_EQ (property ("Volume").get<double>(), 0.0) << "unchanged until the player sets it";
}

TEST_F (MprisTest, APressInFlightAtDeletionIsDropped)
{
    controls->setPlaybackState (2, true, true);
    playerctl ({ "next" }); // answered on the bus thread: the press is queued for the message thread
    // The press is waiting in the message queue at this point, so its delivery must find out that
    // the controls are gone.
    controls.reset();
    bool drained = false;
    // Posted after the press, so once this has run the press has had its turn as well.
    juce::MessageManager::callAsync ([&] { drained = true; });
    ASSERT_TRUE (test::pumpUntil ([&] { return drained; }, 5000));
    EXPECT_TRUE (commands.empty());
}

TEST_F (MprisTest, TimelineThrottle)
{
    using Step = std::function<void (MprisTest&)>;
    struct Case
    {
        // The counts cover the signals sent by the steps alone. The first setPosition announces
        // the length through Metadata, which is why each case expects at least one.
        const char* name;
        Step steps;
        size_t metadataSignals, seekedSignals;
    } cases[] = {
        { "the first call after creation sends, the same position again does not",
          [] (MprisTest& t) {
              for (int i = 0; i < 3; ++i)
                  t.controls->setPosition (0.0, 100.0);
          },
          1, 0 },
        { "the first call after a new track sends again",
          [] (MprisTest& t) {
              // One signal for the first call and one more for the new track together with the
              // position after it.
              t.controls->setPosition (0.0, 100.0);
              t.controls->setTrack ({ "Next", "", "", {} });
              t.controls->setPosition (0.0, 100.0);
          },
          2, 0 },
        { "paused with an unchanged position: nothing after the first",
          [] (MprisTest& t) {
              t.controls->setPlaybackState (1, true, true);
              // The clock moves 6.6 seconds while the position stands still. Were a paused track
              // expected to advance with the clock, the gap would pass 1 second after 31 steps and
              // send Seeked.
              for (int i = 0; i < 200; ++i, t.nowMs += 33.0)
                  t.controls->setPosition (10.0, 100.0);
          },
          1, 0 },
        { "playing at the clock's pace for 20 s: no Seeked",
          [] (MprisTest& t) {
              t.controls->setPlaybackState (2, true, true);
              // 606 steps of 33 ms are 19.998 seconds on the clock and in the position alike, so
              // the position given stays where playback should be.
              for (int i = 0; i <= 606; ++i)
              {
                  t.nowMs = 1000.0 + i * 33.0;
                  t.controls->setPosition (i * 0.033, 300.0);
              }
          },
          1, 0 },
        { "a jump of more than 1 s while playing: Seeked at once",
          [] (MprisTest& t) {
              t.controls->setPlaybackState (2, true, true);
              t.controls->setPosition (10.0, 300.0);
              // After 33 ms the position should be 10.033. The 12.5 given next is about 2.47
              // seconds ahead, which is over the limit of 1 second.
              t.nowMs += 33.0;
              t.controls->setPosition (12.5, 300.0);
          },
          1, 1 },
        { "a jump of 0.9 s: nothing",
          [] (MprisTest& t) {
              t.controls->setPlaybackState (1, true, true);
              t.controls->setPosition (10.0, 300.0);
              t.controls->setPosition (10.9, 300.0);
          },
          1, 0 },
        { "a length change of 0.01 s or less: nothing; more: Metadata",
          [] (MprisTest& t) {
              t.controls->setTrack ({ "Long", "", "", {} });
              t.controls->setPosition (10.0, 300.0);
              // The steps of 0.005 seconds stay within the limit of 0.01, and the last one of 0.05
              // goes beyond it. That signal and the one for the new track make two.
              t.controls->setPosition (10.0, 300.005);
              t.controls->setPosition (10.0, 300.0);
              t.controls->setPosition (10.0, 300.05);
          },
          2, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // New controls for each case, so that no last position, length or clock time carries over.
        // The old ones go first to free the name, and the log is cleared last so that counting
        // starts with the steps.
        controls.reset();
        open();
        log->clear();
        c.steps (*this);
        EXPECT_EQ (signals ("PropertiesChanged", "Metadata").size(), c.metadataSignals);
        EXPECT_EQ (signals ("Seeked").size(), c.seekedSignals);
    }
    // The controls of the last case are still alive, with its last length of 300.05 seconds.
    EXPECT_EQ (metadata().at ("mpris:length").get<int64_t>(), 300050000);
}

TEST_F (MprisTest, PositionsAndLengths)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char* name;
        // A length of 0 stands for a stream without an end, so the position is then not limited by
        // it.
        double position, length;
        int64_t expected;
    } cases[] = {
        { "inside", 12.5, 200.0, 12500000 },
        { "beyond the length: the length", 500.0, 200.0, 200000000 },
        { "negative: 0", -3.0, 200.0, 0 },
        { "not a number: 0", nan, 200.0, 0 },
        { "no length: uncapped", 500.0, 0.0, 500000000 },
    };
    controls->setTrack ({ "Song", "", "", {} });
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        controls->setPosition (c.position, c.length);
        EXPECT_EQ (property ("Position").get<int64_t>(), c.expected);
    }
    // The last case left the length at 0.0, and the key is left out instead of being sent as 0.
    EXPECT_EQ (metadata().count ("mpris:length"), 0u) << "no length for a live stream";

    // a jump beyond the length is sent as the length
    controls->setPlaybackState (2, true, true);
    controls->setPosition (10.0, 100.0);
    // The move from 500 to 10 may have sent signals of its own. They have to be in the log before
    // it is cleared, or they could be counted with the next jump.
    log->sync (playerName);
    log->clear();
    controls->setPosition (150.0, 100.0);
    const auto seeked = signals ("Seeked");
    ASSERT_EQ (seeked.size(), 1u);
    EXPECT_EQ (seeked[0].seeked, 100000000);
}

TEST_F (MprisTest, CoverSizeLimit)
{
    // The limit is 16 * 1024 * 1024 = 16777216 bytes and is itself allowed; one byte more and the
    // track is shown without a cover.
    for (const auto& [size, linked] : { std::pair<size_t, bool> { 16777216, true }, { 16777217, false } })
    {
        SCOPED_TRACE (size);
        // The block is filled with zeros and is no JPEG, yet it gets a link: size decides here,
        // not content.
        juce::MemoryBlock bytes (size, true);
        controls->setTrack ({ "Big", "", "", bytes });
        const auto map = metadata();
        EXPECT_EQ (map.count ("mpris:artUrl"), linked ? 1u : 0u);
        if (linked)
        {
            EXPECT_EQ (juce::URL (map.at ("mpris:artUrl").get<std::string>()).getLocalFile().getSize(),
                       (juce::int64) size);
        }
    }
}

TEST_F (MprisTest, LauncherProgress)
{
    // Returns the updates since the start of the test. The log is not cleared in between, so the
    // counts below add up.
    const auto updates = [this] {
        auto all = signals ("Update");
        for (const auto& u : all)
            EXPECT_EQ (u.uri, "application://tavelin.desktop");
        return all;
    };
    const auto shown = [] (const test::SignalLog::Entry& u) { return u.values.at ("progress-visible").get<bool>(); };
    const auto progress = [] (const test::SignalLog::Entry& u) { return u.values.at ("progress").get<double>(); };

    controls->setPosition (50.0, 100.0);
    EXPECT_TRUE (updates().empty()) << "stopped: no progress";

    controls->setPlaybackState (2, true, true);
    controls->setPosition (50.0, 100.0);
    controls->setPosition (50.04, 100.0); // the same thousandth
    // 50.04 of 100 is 0.5004 and rounds to the 0.500 already sent; 50.06 is 0.5006 and rounds to
    // 0.501, which is a second update.
    controls->setPosition (50.06, 100.0);
    auto u = updates();
    ASSERT_EQ (u.size(), 2u);
    EXPECT_TRUE (shown (u[0]));
    EXPECT_DOUBLE_EQ (progress (u[0]), 0.5);
    EXPECT_DOUBLE_EQ (progress (u[1]), 0.501);

    controls->setPlaybackState (1, true, true);
    controls->setPosition (50.06, 100.0);
    EXPECT_EQ (updates().size(), 2u) << "paused keeps the bar as it is";

    controls->setPlaybackState (0, true, true);
    u = updates();
    ASSERT_EQ (u.size(), 3u);
    EXPECT_FALSE (shown (u[2])) << "stopped hides it";

    // A new playing state lets the bar come back. The steps add two updates: 0.1 for 10 of 100,
    // then the hiding when the length becomes 0. The call after that adds none.
    controls->setPlaybackState (2, true, true);
    controls->setPosition (10.0, 100.0);
    controls->setPosition (10.0, 0.0); // a live stream
    controls->setPosition (20.0, 100.0); // stays hidden until the next playing or paused state
    u = updates();
    ASSERT_EQ (u.size(), 5u);
    EXPECT_DOUBLE_EQ (progress (u[3]), 0.1);
    EXPECT_FALSE (shown (u[4]));
    // The state lifts the hiding, and the position after it brings the sixth update with 20 / 100
    // = 0.2.
    controls->setPlaybackState (1, true, true);
    controls->setPosition (20.0, 100.0);
    u = updates();
    ASSERT_EQ (u.size(), 6u);
    EXPECT_DOUBLE_EQ (progress (u[5]), 0.2);

    controls.reset();
    // The log is polled without signals(), because that synchronises by the player's name, which
    // the controls have just given up.
    ASSERT_TRUE (test::pumpUntil ([&] { return log->of ("Update").size() == 7; }, 5000));
    u = log->of ("Update");
    EXPECT_FALSE (shown (u[6])) << "the controls take their bar with them";
}

TEST_F (MprisTest, TheNameIsTakenOnce)
{
    // The controls from SetUp hold the name, so the second attempt gives null instead of taking it
    // over.
    EXPECT_EQ (platform::createMprisMediaControls (someWindow, {}), nullptr) << "a second player of the same name";
    controls.reset();
    EXPECT_NE (platform::createMprisMediaControls (someWindow, {}), nullptr) << "the name is free again";
}

TEST (MprisMediaControls, NoSessionBusGivesNoControls)
{
    const char* old = std::getenv ("DBUS_SESSION_BUS_ADDRESS");
    // Copied before the variable is changed, as the pointer from getenv may not stay valid after
    // setenv.
    const std::string saved = old != nullptr ? old : "";
    // The address points to a socket that does not exist in a new folder, so connecting fails
    // whether or not the machine has a session bus.
    const auto folder = test::makeTempFolder ("nobus");
    ::setenv ("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + folder.getChildFile ("none").getFullPathName()).toRawUTF8(),
              1);
    EXPECT_EQ (platform::createMediaControls (someWindow), nullptr);
    // An unset variable is removed again rather than set to an empty text, which programs can
    // treat differently.
    if (old != nullptr)
        ::setenv ("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);
    else
        ::unsetenv ("DBUS_SESSION_BUS_ADDRESS");
}

} // namespace
