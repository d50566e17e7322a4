/*
 * Runs the now-playing watcher against MPRIS players that the tests put on a private session bus,
 * and checks which records it reports and how soon it can be deleted. A test sets a player's
 * state, creates a watcher that polls it, and pumps messages until the collected records reach a
 * count. Players answer on their own event loop threads and records arrive off the message thread,
 * so both sides keep their data behind a mutex. The bus has to be up first, because connections
 * find it through an environment variable.
 */
#include "Source/Platform/Linux/NowPlayingWatcherLinux.h"
#include "Tests/Platform/Media/TestSessionBus.h"
#include "Tests/Support/MessagePump.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>
#include <webp/encode.h>

#include <atomic>

using namespace tavelin;

namespace
{
const char* const playerInterface = "org.mpris.MediaPlayer2.Player";

/** An MPRIS player of the test's own on the test bus; one that does not answer never reads its messages. */
class TestPlayer
{
public:
    // Takes the well-known name either way. With answers false no event loop is started, so a call
    // to this player gets no reply and the caller waits until its own time limit.
    explicit TestPlayer (const std::string& suffix, bool answers = true)
        : bus (sdbus::createSessionBusConnection ("org.mpris.MediaPlayer2." + suffix))
    {
        if (! answers)
            return;
        object = sdbus::createObject (*bus, "/org/mpris/MediaPlayer2");
        object->registerProperty ("PlaybackStatus").onInterface (playerInterface).withGetter ([this] {
            ++statusReads;
            const std::lock_guard<std::mutex> lock (mutex);
            return status;
        });
        object->registerProperty ("Metadata").onInterface (playerInterface).withGetter ([this] {
            const std::lock_guard<std::mutex> lock (mutex);
            return metadata;
        });
        object->finishRegistration();
        bus->enterEventLoopAsync();
    }

    // Stops the loop before anything else goes, since the getters use the mutex, status and
    // metadata, which are destroyed before the connection. A silent player has no object and never
    // started a loop.
    ~TestPlayer()
    {
        if (object != nullptr)
            bus->leaveEventLoop();
        object.reset();
    }

    // Sends no change signal, so a watcher learns of the new state at its next poll. The metadata
    // is replaced whole and an empty artUrl leaves the key out, so no cover link of an earlier
    // track stays behind.
    void play (const std::string& title, const std::vector<std::string>& artists, const std::string& album,
               const std::string& artUrl = {})
    {
        const std::lock_guard<std::mutex> lock (mutex);
        status = "Playing";
        metadata = { { "xesam:title", sdbus::Variant (title) },
                     { "xesam:artist", sdbus::Variant (artists) },
                     { "xesam:album", sdbus::Variant (album) } };
        if (! artUrl.empty())
            metadata["mpris:artUrl"] = sdbus::Variant (artUrl);
    }

    // Leaves the metadata in place, so an empty report after this comes from the status and not
    // from missing texts.
    void pause()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        status = "Paused";
    }

    /** Waits until the watcher has asked this player `polls` more times. */
    bool waitForPolls (int polls)
    {
        // Counted from now: after 7 reads, 4 more polls means waiting for 11.
        const int target = statusReads.load() + polls;
        return test::pumpUntil ([&] { return statusReads.load() >= target; }, 5000);
    }

    std::string busName() const { return bus->getUniqueName(); }

private:
    std::unique_ptr<sdbus::IConnection> bus;
    std::unique_ptr<sdbus::IObject> object;
    std::mutex mutex;
    std::string status = "Paused";
    test::Dictionary metadata;
    std::atomic<int> statusReads { 0 };
};

/** What the watcher reported, as change keys. */
struct Reports
{
    std::mutex mutex;
    std::vector<core::NowPlaying> records;

    // The returned function keeps a pointer to this object, which must therefore outlive the
    // watcher. In WatcherTest it does, as the watcher is a local of the test body and the reports
    // belong to the fixture.
    std::function<void (const core::NowPlaying&)> callback()
    {
        return [this] (const core::NowPlaying& record) {
            EXPECT_FALSE (juce::MessageManager::getInstance()->isThisTheMessageThread());
            const std::lock_guard<std::mutex> lock (mutex);
            records.push_back (record);
        };
    }

    size_t size()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return records.size();
    }

    // True as soon as there are at least count records, so surplus ones go unnoticed here; tests
    // that forbid them compare the exact list or size afterwards.
    bool waitFor (size_t count, int timeoutMs = 5000)
    {
        return test::pumpUntil ([&] { return size() >= count; }, timeoutMs);
    }

    // A cover 64 pixels wide gives "Song|Band|Album|64", and a track without a cover ends in 0. A
    // record with no text and no picture becomes an empty string rather than "|||0".
    std::vector<std::string> keys()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        std::vector<std::string> all;
        for (const auto& r : records)
        {
            const bool empty = r.title.isEmpty() && r.artist.isEmpty() && r.album.isEmpty() && ! r.hasPicture();
            all.push_back (empty ? std::string()
                                 : (r.title + "|" + r.artist + "|" + r.album + "|"
                                    + juce::String (r.hasPicture() ? r.pictureWidth : 0))
                                       .toStdString());
        }
        return all;
    }

    // Needs at least one record, so call it after a successful waitFor.
    core::NowPlaying last()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return records.back();
    }
};

juce::MemoryBlock pngBytes (int side)
{
    juce::Image image (juce::Image::ARGB, side, side, true);
    image.clear (image.getBounds(), juce::Colours::teal);
    juce::MemoryBlock bytes;
    {
        // The stream's destructor trims the block to the bytes written, so it has to end before
        // the block is returned.
        juce::MemoryOutputStream out (bytes, false);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }
    return bytes;
}

juce::MemoryBlock webpBytes (int side)
{
    std::vector<uint8_t> bgra ((size_t) side * (size_t) side * 4, 200);
    uint8_t* output = nullptr;
    const size_t size = WebPEncodeLosslessBGRA (bgra.data(), side, side, side * 4, &output);
    juce::MemoryBlock bytes (output, size);
    WebPFree (output);
    return bytes;
}

std::string fileUrl (const juce::File& file)
{
    return juce::URL (file).toString (false).toStdString();
}

class WatcherTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE (bus.isReady()) << "no dbus-daemon"; }

    std::unique_ptr<platform::NowPlayingWatcher> watch (int pollMs = 50)
    {
        return platform::createNowPlayingWatcher (reports.callback(), pollMs);
    }

    test::TestSessionBus bus;
    Reports reports;
    juce::File folder = test::makeTempFolder ("covers");
};

TEST_F (WatcherTest, APlayingPlayerIsReportedOnceAndPausingEmptiesIt)
{
    const auto cover = folder.getChildFile ("cover.png");
    ASSERT_TRUE (cover.replaceWithData (pngBytes (64).getData(), pngBytes (64).getSize()));
    TestPlayer player ("testa");
    player.play ("Song", { "Band" }, "Album", fileUrl (cover));
    auto watcher = watch();
    ASSERT_TRUE (reports.waitFor (1));
    // Four more polls give a repeated record time to show up before the exact comparison.
    ASSERT_TRUE (player.waitForPolls (4));
    EXPECT_EQ (reports.keys(), std::vector<std::string> { "Song|Band|Album|64" });
    const auto first = reports.last();
    // The bytes must equal the file's content, so the picture is passed on as it was and not
    // encoded again.
    EXPECT_EQ (first.picture, pngBytes (64));
    EXPECT_EQ (first.pictureHeight, 64);
    EXPECT_TRUE (first.stationName.isEmpty());

    player.pause();
    ASSERT_TRUE (reports.waitFor (2));
    EXPECT_EQ (reports.keys().back(), "");

    player.play ("Song", { "Band", "Guest" }, "Album", fileUrl (cover));
    ASSERT_TRUE (reports.waitFor (3));
    EXPECT_EQ (reports.keys().back(), "Song|Band, Guest|Album|64");
}

// The program's own player is playing here, yet the report stays empty: its bus name is matched
// regardless of case and skipped. The wait counts polls of the paused player, as the skipped one
// need not be asked at all.
TEST_F (WatcherTest, NothingPlayingIsReportedOnce)
{
    TestPlayer paused ("paused");
    TestPlayer own ("TAVELIN_x"); // this program by its name, in capitals
    own.play ("Ours", { "Us" }, "Ours");
    auto watcher = watch();
    ASSERT_TRUE (reports.waitFor (1));
    ASSERT_TRUE (paused.waitForPolls (4));
    EXPECT_EQ (reports.keys(), std::vector<std::string> { "" }) << "the player's own session counts as nothing";

    paused.play ("Song", { "Band" }, "Album");
    ASSERT_TRUE (reports.waitFor (2));
    EXPECT_EQ (reports.keys().back(), "Song|Band|Album|0");
}

// The daemon's order of names is not under the test's control, so the test asks for the list
// itself and takes the expected title from whichever of the two comes first.
TEST_F (WatcherTest, OfTwoPlayingTheFirstListedWins)
{
    TestPlayer one ("one"), two ("two");
    one.play ("One", { "A" }, "X");
    two.play ("Two", { "B" }, "Y");
    std::vector<std::string> names;
    {
        auto daemonBus = sdbus::createSessionBusConnection();
        auto daemon = sdbus::createProxy (*daemonBus, "org.freedesktop.DBus", "/org/freedesktop/DBus");
        daemon->callMethod ("ListNames").onInterface ("org.freedesktop.DBus").storeResultsTo (names);
    }
    std::string firstTitle;
    for (const auto& name : names)
        if (name == "org.mpris.MediaPlayer2.one" || name == "org.mpris.MediaPlayer2.two")
        {
            firstTitle = name == "org.mpris.MediaPlayer2.one" ? "One" : "Two";
            break;
        }
    ASSERT_FALSE (firstTitle.empty());
    auto watcher = watch();
    ASSERT_TRUE (reports.waitFor (1));
    EXPECT_EQ (reports.last().title.toStdString(), firstTitle);
}

TEST_F (WatcherTest, Covers)
{
    const auto write = [this] (const char* name, const juce::MemoryBlock& bytes) {
        const auto file = folder.getChildFile (name);
        EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        return fileUrl (file);
    };
    // Starts as a valid picture and is filled up with zeros, so it is the size that leaves this
    // case without a cover.
    juce::MemoryBlock nineMegabytes = pngBytes (64);
    nineMegabytes.setSize (9000000, true);
    // The length is given because the data contains zero bytes, at which a plain string would end.
    const juce::MemoryBlock gif ("GIF89a\x01\x00\x01\x00\x80\x00\x00", 13);
    struct Case
    {
        const char* name;
        std::string url;
        int width; ///< 0: no cover
    } cases[] = {
        { "png", write ("a.png", pngBytes (64)), 64 },
        { "webp", write ("b.webp", webpBytes (48)), 48 },
        { "9 MB", write ("c.png", nineMegabytes), 0 },
        { "a format without decoder", write ("d.gif", gif), 0 },
        { "4 bytes", write ("e.png", juce::MemoryBlock ("\x89PNG", 4)), 0 },
        { "missing", fileUrl (folder.getChildFile ("none.png")), 0 },
        { "not a file link", "https://example.invalid/cover.png", 0 },
        { "no link", "", 0 },
    };
    TestPlayer player ("covers");
    auto watcher = watch();
    ASSERT_TRUE (reports.waitFor (1));
    // The empty record from before the first track is already there, so the first case waits for 2
    // and the second for 3. Each case has its own title, which makes it a new record even when the
    // width stays 0.
    size_t count = 1;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        player.play (c.name, { "Band" }, "Album", c.url);
        ASSERT_TRUE (reports.waitFor (++count));
        EXPECT_EQ (reports.keys().back(), std::string (c.name) + "|Band|Album|" + std::to_string (c.width));
        EXPECT_EQ (reports.last().hasPicture(), c.width > 0);
    }
}

// Title, artist and album stay the same throughout, so a further record can come only from the
// picture.
TEST_F (WatcherTest, TheCoverIsReadOncePerTrackUnlessItWasMissing)
{
    const auto cover = folder.getChildFile ("later.png");
    TestPlayer player ("cache");
    player.play ("Song", { "Band" }, "Album", fileUrl (cover));
    auto watcher = watch();
    ASSERT_TRUE (reports.waitFor (1));
    EXPECT_EQ (reports.keys().back(), "Song|Band|Album|0") << "no file yet";

    // a cover that could not be read is tried again at every poll
    ASSERT_TRUE (cover.replaceWithData (pngBytes (64).getData(), pngBytes (64).getSize()));
    ASSERT_TRUE (reports.waitFor (2));
    EXPECT_EQ (reports.keys().back(), "Song|Band|Album|64");

    // one that was read is kept while the texts stay: a new picture under the same texts is not reported
    ASSERT_TRUE (cover.replaceWithData (pngBytes (32).getData(), pngBytes (32).getSize()));
    ASSERT_TRUE (player.waitForPolls (4));
    EXPECT_EQ (reports.size(), 2u);
}

/** The names on the test bus in the order the daemon lists them. */
std::vector<std::string> listedNames()
{
    std::vector<std::string> names;
    auto daemonBus = sdbus::createSessionBusConnection();
    auto daemon = sdbus::createProxy (*daemonBus, "org.freedesktop.DBus", "/org/freedesktop/DBus");
    daemon->callMethod ("ListNames").onInterface ("org.freedesktop.DBus").storeResultsTo (names);
    return names;
}

TEST_F (WatcherTest, APlayerThatNeverAnswersCannotHoldTheDeletion)
{
    TestPlayer silent ("silent", false);
    auto watcher = watch();
    EXPECT_FALSE (reports.waitFor (1, 700)) << "the call to the silent player waits for its time limit";
    ASSERT_TRUE (reports.waitFor (1, 3000)) << "then the poll passes over it";
    EXPECT_EQ (reports.keys(), std::vector<std::string> { "" });
    // With polls 50 ms apart the watcher is probably inside another call to the silent player by
    // now, so the deletion may have to sit out the rest of that call.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    watcher.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 2500.0)
        << "the watcher's own call times out well before its owner's wait of 3000 ms ends";
}

TEST_F (WatcherTest, AHungPlayerListedBeforeAPlayingOneDoesNotHideIt)
{
    TestPlayer playing ("playing");
    playing.play ("Song", { "Band" }, "Album");
    // hung players until one of them is listed before the playing one
    std::vector<std::unique_ptr<TestPlayer>> hung;
    int before = 0;
    // Hung players are added one at a time because the daemon decides where they are listed. After
    // 12 without success the search ends and the assertion below fails.
    while (before == 0 && hung.size() < 12)
    {
        hung.push_back (std::make_unique<TestPlayer> ("hung" + std::to_string (hung.size()), false));
        before = 0;
        for (const auto& name : listedNames())
        {
            if (name == "org.mpris.MediaPlayer2.playing")
                break;
            before += name.rfind ("org.mpris.MediaPlayer2.hung", 0) == 0 ? 1 : 0;
        }
    }
    ASSERT_GT (before, 0) << "the daemon never listed a hung player first";

    auto watcher = watch();
    // each hung player before it costs one call's limit of 1 s
    ASSERT_TRUE (reports.waitFor (1, 1000 * before + 3000));
    // The very first record is already the track: passing over a hung player must not be reported
    // as nothing playing.
    EXPECT_EQ (reports.keys().front(), "Song|Band|Album|0");
    ASSERT_TRUE (playing.waitForPolls (2));
    EXPECT_EQ (reports.size(), 1u) << "the hung player changes nothing from poll to poll";
}

TEST_F (WatcherTest, DeletionBetweenPollsIsPrompt)
{
    auto watcher = platform::createNowPlayingWatcher (reports.callback()); // a poll a second
    ASSERT_TRUE (reports.waitFor (1));
    // The limit of 500 ms is half the poll interval, so a deletion that slept until the next poll
    // would usually exceed it.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    watcher.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 500.0);
}

} // namespace
