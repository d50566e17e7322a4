// The phone remote in the whole main component, in a network namespace whose loopback device carries 10.0.0.5 and
// 192.168.1.20 (remote_namespace.sh): the addresses and their watch, the code, the card's hooks, the phone's
// commands and the connected state, with the clock injected; the state and commands while "Sound of this PC" runs
// and while a station plays. Requests go to the real server over those addresses.
#include "MainTestRig.h"
#include "StationsRig.h"

#include "Source/Core/Playback/LiveSource.h"
#include "Source/Core/Remote/RemoteApi.h"
#include "Source/UI/Scenes/SceneArea.h"
#include "Tests/Support/LoopbackServer.h"

#include <gtest/gtest.h>

#include <atomic>

namespace tavelin::test
{
namespace
{
/** A GET of the link; the status goes to `status`. */
juce::String fetch (const juce::String& link, int& status)
{
    // Zeroed first, so that a request without a response does not leave the status of an earlier
    // fetch in the caller's variable.
    status = 0;
    // With inAddress the code stays in the query string and the request is a GET; as post data it
    // would turn into a POST.
    auto stream = juce::URL (link).createInputStream (
        juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress).withConnectionTimeoutMs (5000).withStatusCode (&status));
    return stream != nullptr ? stream->readEntireStreamAsString() : juce::String();
}

juce::String withToken (const juce::String& link, const juce::String& path, const juce::String& token)
{
    return link.upToFirstOccurrenceOf ("/?t=", false, false) + path + "?t=" + token;
}

// A 440 Hz tone of 200 seconds. At 8000 Hz, mono and 16 bits it takes about 3.2 MB, and -R makes
// sox repeatable, so each run works on the same samples.
juce::File twoHundredSeconds()
{
    return fixture ("remote/200s.wav",
                    { "sox", "-R", "-n", "-r", "8000", "-c", "1", "-b", "16", "{out}", "synth", "200", "sine", "440",
                      "vol", "0.3" });
}

/** "Sound of this PC" without a sound: it starts, and the test reports what the media sessions show. */
class QuietSource : public core::LiveSource
{
public:
    int kind() const override { return 3; }
    juce::String name() const override { return "Quiet"; }
    // Prepares the sink but never hands it a block of samples. The state turns to running before
    // the return, so the caller sees it at once, and the error text stays untouched because this
    // start cannot fail.
    bool start (core::AnalysisSink& sink, juce::String&) override
    {
        sink.prepare (48000.0);
        running = true;
        return true;
    }
    void stop() override { running = false; }
    State state() const override { return running ? State::running : State::stopped; }

private:
    bool running = false;
};

class MainRemote : public ::testing::Test
{
protected:
    // The clock is replaced before a test switches the remote on, so the address watch and the
    // connected state move on only when a test changes nowMs, however slow the machine is.
    void SetUp() override
    {
        rig = std::make_unique<MainTestRig>();
        rig->remote().clock = [this] { return nowMs.load(); };
    }
    // The rig has to go here: its clock reads nowMs, which is declared after it and would
    // otherwise be destroyed first.
    void TearDown() override { rig.reset(); }

    // Puts the command straight into the queue that the remote shares, without a request, and
    // ticks once so that the main component takes it out and acts on it before the test goes on.
    void push (core::remote::CommandCode type, double value = 0.0)
    {
        rig->remote().shared().pushCommand ({ (int32_t) type, value });
        rig->tick();
    }

    /** The request of the phone's page to a path of the running server, with the code. */
    juce::URL phoneUrl (const juce::String& path)
    {
        return juce::URL (withToken (rig->remote().remoteLink(), path, rig->core().settings().phoneRemoteToken));
    }

    /** The state as the phone reads it after the next publication. */
    juce::var phoneState()
    {
        // What the phone reads is published from the ticks. Without them the answer could still
        // describe the time before the test's last step.
        rig->tick (6);
        int status = 0;
        // The true keeps the parameters in the text of the address; without them the request would
        // carry no code and be refused.
        const auto text = fetch (phoneUrl ("/api/state").toString (true), status);
        // An EXPECT, since gtest's ASSERT macros return without a value and do not compile in a
        // function that returns one.
        EXPECT_EQ (status, 200) << text;
        return juce::JSON::parse (text);
    }

    // Reads the answer as bytes, not as text, which would spoil a picture. Any status but 200
    // gives an invalid image, so a caller that checks isValid() covers the refusal as well.
    juce::Image phoneCover()
    {
        int status = 0;
        auto stream = phoneUrl ("/api/cover")
                          .createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                                                  .withConnectionTimeoutMs (5000)
                                                  .withStatusCode (&status));
        juce::MemoryBlock bytes;
        if (stream != nullptr)
            stream->readIntoMemoryBlock (bytes);
        return status == 200 ? juce::ImageFileFormat::loadFrom (bytes.getData(), bytes.getSize()) : juce::Image();
    }

    std::unique_ptr<MainTestRig> rig;
    // In milliseconds. The tests only move it forwards, by adding to its value.
    std::atomic<double> nowMs { 100000.0 };
};
} // namespace

// With two addresses the card's button goes from index 0 to 1 and back to 0, so the third link
// check expects the first address again.
TEST_F (MainRemote, OffersTheHomeNetworkFirstAndAnotherAddressSwitches)
{
    auto& remote = rig->remote();
    remote.setRemoteEnabled (true);
    ASSERT_EQ (remote.remoteStatus(), 1) << "no server on the namespace's addresses";
    EXPECT_EQ (remote.offeredAddresses(), juce::StringArray ({ "192.168.1.20", "10.0.0.5" }));
    EXPECT_TRUE (remote.remoteLink().startsWith ("http://192.168.1.20:"));
    rig->remoteCard().onNextAddress();
    EXPECT_TRUE (remote.remoteLink().startsWith ("http://10.0.0.5:"));
    rig->remoteCard().onNextAddress();
    EXPECT_TRUE (remote.remoteLink().startsWith ("http://192.168.1.20:"));
    // Switching on is a lasting choice: it has to reach the settings and leave a save waiting, or
    // the next start would not know of it.
    EXPECT_TRUE (rig->core().settings().phoneRemote);
    EXPECT_TRUE (rig->main().isSavePending());

    int status = 0;
    const auto page = fetch (remote.remoteLink(), status);
    EXPECT_EQ (status, 200);
    // The two checks belong together: the placeholder must be gone from the page, and the table,
    // which opens with the "Phone remote" key, must stand in it.
    EXPECT_FALSE (page.contains ("TAVELIN_STRINGS")) << "the page carries its texts";
    EXPECT_TRUE (page.contains ("{\"Phone remote\": ")) << "a language's table of texts";

    // the card's code, as a screenshot of the card shows it, reads back as the link
    rig->main().showRemoteCard();
    ASSERT_TRUE (rig->remoteCard().isVisible());
    const auto shot = makeTempFolder ("qr").getChildFile ("card.png");
    {
        // The inner block destroys the stream, which flushes the picture to the disk before
        // zbarimg opens the file.
        juce::FileOutputStream out (shot);
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (
            rig->remoteCard().createComponentSnapshot (rig->remoteCard().getLocalBounds()), out));
    }
    juce::String decoded;
    // --raw drops the symbol type that zbarimg puts before its result, so the link stands alone on
    // its line and can be compared as a whole.
    EXPECT_EQ (runTool ({ "zbarimg", "-q", "--raw", shot.getFullPathName() }, &decoded), 0) << decoded;
    // the tool's own complaints (no system bus here) share its output
    juce::StringArray lines;
    lines.addLines (decoded);
    EXPECT_TRUE (lines.contains (remote.remoteLink())) << decoded;
}

// The code lives only as long as the remote is on: switching off empties it together with the
// link, and switching on makes a new one of 32 characters.
TEST_F (MainRemote, OffAndOnGivesANewCodeAndTheOldLinkTheRefusal)
{
    auto& remote = rig->remote();
    auto& settings = rig->core().settings();
    remote.renewRemoteCode();
    EXPECT_TRUE (settings.phoneRemoteToken.isEmpty()) << "New code while off does nothing";

    remote.setRemoteEnabled (true);
    const auto first = remote.remoteLink();
    const auto firstCode = settings.phoneRemoteToken;
    ASSERT_EQ (firstCode.length(), 32);
    remote.setRemoteEnabled (false);
    EXPECT_TRUE (settings.phoneRemoteToken.isEmpty());
    EXPECT_TRUE (remote.remoteLink().isEmpty());
    EXPECT_EQ (remote.remoteStatus(), 0);
    remote.setRemoteEnabled (true);
    ASSERT_NE (settings.phoneRemoteToken, firstCode);

    int status = 0;
    // A 403 also shows that the restarted server listens on the same address and port as before;
    // on another port the old link would get no answer at all, and the phone no explanation.
    const auto refused = fetch (first, status);
    EXPECT_EQ (status, 403);
    EXPECT_TRUE (refused.contains ("This code is no longer valid. Scan the new QR code in TAVELIN."));
    fetch (remote.remoteLink(), status);
    EXPECT_EQ (status, 200);

    // a new code while on: the server goes on, the old link is refused at once
    const auto beforeRenewal = remote.remoteLink();
    remote.renewRemoteCode();
    EXPECT_NE (remote.remoteLink(), beforeRenewal);
    // The running server has to compare with the new code straight away, without a tick or a
    // restart in between.
    fetch (beforeRenewal, status);
    EXPECT_EQ (status, 403);
}

// Status 1 stands for a running server without a phone, 2 for one with a phone that has asked
// lately.
TEST_F (MainRemote, APollingPhoneShowsConnectedUntil4000MsAfterItsLastRequest)
{
    auto& remote = rig->remote();
    remote.setRemoteEnabled (true);
    rig->main().showRemoteCard();
    const auto link = remote.remoteLink();
    int status = 0;

    // As long as a real code, 32 characters, so it is refused for its value and not for its
    // length.
    fetch (withToken (link, "/api/state", "0123456789abcdef0123456789abcdef"), status);
    EXPECT_EQ (status, 403);
    // Gives a wrongly counted request the time to show in the status before the check that it did
    // not.
    rig->tick (6);
    EXPECT_EQ (remote.remoteStatus(), 1) << "a wrong code is no phone";

    const auto code = rig->core().settings().phoneRemoteToken;
    const auto state = fetch (withToken (link, "/api/state", code), status);
    EXPECT_EQ (status, 200);
    EXPECT_TRUE (state.contains ("\"lang\""));
    // the server counts the request once its answer is out
    EXPECT_TRUE (rig->pumpUntil ([&] { return remote.remoteStatus() == 2; }));
    // The clock has stood at 100000 since the start, so the last request counts from there: at
    // 103999 the phone is still connected, at 104000 it no longer is. The limit itself is already
    // outside.
    nowMs = nowMs.load() + 3999.0;
    EXPECT_EQ (remote.remoteStatus(), 2);
    nowMs = nowMs.load() + 1.0;
    EXPECT_EQ (remote.remoteStatus(), 1) << "On: ... again 4000 ms after the last poll";
}

// An empty code stands for a failed random source. The remote must then not run at all, since a
// server without a code would have nothing to compare a request with; status 5 reports this.
TEST_F (MainRemote, NoRandomNumbersLeaveTheServerStoppedAndUnretried)
{
    auto& remote = rig->remote();
    int made = 0;
    remote.makeToken = [&] {
        ++made;
        return juce::String();
    };
    remote.setRemoteEnabled (true);
    EXPECT_EQ (remote.remoteStatus(), 5);
    EXPECT_TRUE (remote.remoteLink().isEmpty());
    // Twice the 10000 ms of the address watch, so the watch is surely due in this tick and the
    // count of 1 shows that it left the code alone.
    nowMs = nowMs.load() + 20000.0;
    rig->tick();
    EXPECT_EQ (made, 1) << "the address watch does not try again";
    remote.renewRemoteCode();
    EXPECT_EQ (remote.remoteStatus(), 5) << "a failed new code changes nothing";
    EXPECT_TRUE (rig->core().settings().phoneRemoteToken.isEmpty());
}

TEST_F (MainRemote, ARemovedAddressRestartsTheServerAtTheNextWatch)
{
    auto& remote = rig->remote();
    remote.setRemoteEnabled (true);
    // Goes to index 1, 10.0.0.5. Once the other address has gone, the same address stands at index
    // 0, so an index that was merely kept would point behind the list.
    rig->remoteCard().onNextAddress();
    ASSERT_EQ (remote.addressIndex(), 1);

    remote.listAddresses = [] { return juce::StringArray ({ "127.0.0.1", "10.0.0.5" }); };
    nowMs = nowMs.load() + 9000.0;
    rig->tick();
    EXPECT_EQ (remote.offeredAddresses().size(), 2) << "not yet: the watch runs every 10000 ms";
    // 9000 and 1001 make 10001 ms since the remote was switched on, just past the watch's period.
    nowMs = nowMs.load() + 1001.0;
    rig->tick();
    EXPECT_EQ (remote.offeredAddresses(), juce::StringArray ({ "10.0.0.5" }));
    EXPECT_EQ (remote.addressIndex(), 0);
    EXPECT_TRUE (remote.remoteLink().startsWith ("http://10.0.0.5:"));
}

TEST_F (MainRemote, CommandsActOnThePlayer)
{
    const auto track = twoHundredSeconds();
    auto& main = rig->main();
    auto& engine = rig->core().engine();
    rig->remote().setRemoteEnabled (true);
    main.openFiles ({ track }, true);
    // Waits for the length too, since the seek below is limited by it; 199.0 leaves room for a
    // length that is not exactly 200.
    ASSERT_TRUE (rig->pumpUntil ([&] { return engine.isPlaying() && engine.lengthSeconds() > 199.0; }));

    push (core::remote::commandPlay);
    // An unwanted pause could take effect a little after the command, so the check waits 100 ms
    // before it says that nothing changed.
    rig->pumpFor (100);
    EXPECT_TRUE (engine.isPlaying()) << "play while playing changes nothing";
    push (core::remote::commandPause);
    ASSERT_TRUE (rig->pumpUntil ([&] { return ! engine.isPlaying(); }));
    push (core::remote::commandPause);
    rig->pumpFor (100);
    EXPECT_FALSE (engine.isPlaying()) << "pause while paused changes nothing";

    // Far beyond the 200 seconds, so the position has to be limited to the end. The player is
    // paused here, so playback cannot run off the end while the position is read.
    push (core::remote::commandSeek, 9999.0);
    EXPECT_TRUE (rig->pumpUntil ([&] { return engine.positionSeconds() > 199.0; })) << "the track's end, not beyond";
    EXPECT_LE (engine.positionSeconds(), 200.0);

    push (core::remote::commandVolume, 0.3);
    EXPECT_FLOAT_EQ (rig->core().settings().volume, 0.3f);

    // the random scene is never the one on screen
    juce::StringArray picked;
    // The hook only notes the key, so the picks do not change the scene on screen and the
    // comparison after the loop holds for all of them. One draw could miss that scene by luck; 40
    // make this unlikely.
    rig->remote().selectScene = [&] (const juce::String& key) { picked.add (key); };
    for (int i = 0; i < 40; ++i)
        push (core::remote::commandSceneRandom);
    ASSERT_EQ (picked.size(), 40);
    EXPECT_FALSE (picked.contains (rig->sceneArea().currentScene));

    // Full screen is asked for from the mini player, the harder start, as the window has to leave
    // one mode for the other. The height confirms that the mini player is really on.
    main.setMiniPlayer (true);
    ASSERT_LT (main.getHeight(), 200);
    push (core::remote::commandFullScreen, 1.0);
    EXPECT_TRUE (main.mode().isFullScreen());
}

// the phone controls what the PC plays, not the entry paused under it
TEST_F (MainRemote, WhileTheSoundOfThisPcRunsThePhoneSeesAndControlsIt)
{
    auto& main = rig->main();
    auto& engine = rig->core().engine();
    // Points into a source that the main component owns. It is set when the factory runs and may
    // be used only while that source lives, so the test uses it before the first command that ends
    // the sound.
    QuietSource* source = nullptr;
    rig->systemSound().makeSystemSound = [&]() -> std::unique_ptr<core::LiveSource> {
        auto made = std::make_unique<QuietSource>();
        source = made.get();
        return made;
    };
    rig->remote().setRemoteEnabled (true);
    main.openFiles ({ twoHundredSeconds() }, true);
    // More than a second in, so the position of 0 expected from the phone's state below cannot be
    // the entry's own.
    ASSERT_TRUE (rig->pumpUntil ([&] { return engine.positionSeconds() > 1.0 && engine.lengthSeconds() > 199.0; }));
    main.startSystemSound();
    ASSERT_TRUE (main.systemSoundRunning());
    ASSERT_TRUE (rig->pumpUntil ([&] { return ! engine.isPlaying(); }));
    // Read only after the entry has stopped, as the position would still move before. The cases
    // below compare with it.
    const double paused = engine.positionSeconds();

    // The PC's sound counts as a playing track, but it has no length, cannot be sought and cannot
    // be a favourite. It is not live either, which keeps it apart from a station.
    auto state = phoneState();
    EXPECT_TRUE ((bool) state["playing"]) << juce::JSON::toString (state, true);
    EXPECT_TRUE ((bool) state["hasTrack"]);
    EXPECT_FALSE ((bool) state["seekable"]);
    EXPECT_FALSE ((bool) state["live"]);
    EXPECT_FALSE ((bool) state["canFavourite"]);
    EXPECT_FALSE ((bool) state["favourite"]);
    // The fallback title while no media session has reported anything; the source's own name,
    // "Quiet", is not used.
    EXPECT_EQ (state["title"].toString(), "Sound of this PC");
    EXPECT_EQ (state["artist"].toString(), "");
    EXPECT_EQ ((double) state["position"], 0.0);
    EXPECT_EQ ((double) state["length"], 0.0);
    EXPECT_EQ ((int) state["cover"], 0) << "the paused entry's picture is not the PC's";

    // what the system's media sessions report, with their picture
    core::NowPlaying shown;
    shown.title = "Night Drive";
    shown.artist = "Anna";
    shown.album = "Roads";
    {
        // Twice the largest cover size, so the picture has to arrive halved, as 512 x 256, with
        // its proportions kept.
        juce::Image picture (juce::Image::RGB, 1024, 512, true);
        picture.clear (picture.getBounds(), juce::Colours::red);
        juce::MemoryOutputStream png;
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (picture, png));
        shown.picture = png.getMemoryBlock();
    }
    ASSERT_NE (source, nullptr);
    // Calls the hook directly in place of a media session's report. The main component has to have
    // set it when it started the source.
    source->onNowPlaying (shown);
    state = phoneState();
    EXPECT_EQ (state["title"].toString(), "Night Drive");
    EXPECT_EQ (state["artist"].toString(), "Anna");
    EXPECT_EQ (state["album"].toString(), "Roads");
    EXPECT_NE ((int) state["cover"], 0);
    const auto cover = phoneCover();
    ASSERT_TRUE (cover.isValid());
    EXPECT_EQ (cover.getWidth(), 512);
    EXPECT_EQ (cover.getHeight(), 256);
    // The middle of the picture. The cover travels as a JPEG, which is lossy, so red may come back
    // a little below 255.
    EXPECT_GT (cover.getPixelAt (256, 128).getRed(), 200);

    struct Case
    {
        const char* name;
        core::remote::CommandCode command;
        double value;
        // Whether the PC's sound goes on after the command. Pause and toggle end it, as a live
        // source has no position to resume from; play and seek leave it alone.
        bool stillRuns;
    } cases[] = {
        { "seek", core::remote::commandSeek, 60.0, true },
        { "play", core::remote::commandPlay, 0.0, true },
        { "pause", core::remote::commandPause, 0.0, false },
        { "toggle", core::remote::commandToggle, 0.0, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The pause case ends the sound, and toggle has to find it running again; seek and play
        // share the first start.
        if (! main.systemSoundRunning())
            main.startSystemSound();
        ASSERT_TRUE (main.systemSoundRunning());
        push (c.command, c.value);
        rig->pumpFor (100);
        EXPECT_EQ (main.systemSoundRunning(), c.stillRuns);
        EXPECT_FALSE (engine.isPlaying()) << "the paused entry stays paused";
        EXPECT_NEAR (engine.positionSeconds(), paused, 0.01) << "and where it was";
    }

    // back to the entry: its own state again
    state = phoneState();
    EXPECT_FALSE ((bool) state["playing"]);
    EXPECT_TRUE ((bool) state["seekable"]);
    EXPECT_TRUE ((bool) state["canFavourite"]);
    EXPECT_NEAR ((double) state["length"], 200.0, 0.1);
}

TEST_F (MainRemote, AStationIsLiveFromItsStartAndNextStepsTheStations)
{
    // a stream that goes on for the whole check
    LoopbackServer::Answer answer;
    answer.steps = { { "ICY 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n" }, { stations::toneMp3(), 0, 300 } };
    // The answer names no length and the connection stays open, so the stream cannot look like a
    // file that has come to its end.
    answer.holdOpen = true;
    LoopbackServer server (LoopbackServer::always (answer));
    auto& main = rig->main();
    auto& station = rig->streamStatus().station;
    rig->remote().setRemoteEnabled (true);
    ASSERT_EQ (main.addStation ("First FM", server.link ("/first")), 0);
    ASSERT_EQ (main.addStation ("Second FM", server.link ("/second")), 0);
    // Adding a station also makes it the current one, so the second of the two is on from here.
    ASSERT_EQ (station.link, server.link ("/second"));

    // What holds for a station in each phase. "playing" is left out, because the test asks for it
    // only once the station is on air.
    const auto expectLive = [&] (const juce::var& state) {
        EXPECT_TRUE ((bool) state["live"]) << juce::JSON::toString (state, true);
        EXPECT_TRUE ((bool) state["hasTrack"]);
        EXPECT_FALSE ((bool) state["seekable"]);
        EXPECT_FALSE ((bool) state["canFavourite"]);
        EXPECT_EQ ((double) state["length"], 0.0);
    };
    {
        SCOPED_TRACE ("connecting");
        // Asked without waiting for "On air": the phone must not see a seekable track while the
        // station is still connecting.
        expectLive (phoneState());
    }
    ASSERT_TRUE (rig->pumpUntil ([&] { return rig->libraryPanel().stationStatus == "On air"; }))
        << rig->libraryPanel().stationStatus;
    {
        SCOPED_TRACE ("on air");
        const auto state = phoneState();
        expectLive (state);
        EXPECT_TRUE ((bool) state["playing"]);
    }

    push (core::remote::commandSeek, 30.0);
    EXPECT_EQ (station.link, server.link ("/second")) << "a seek does nothing to a station";
    push (core::remote::commandNext);
    EXPECT_EQ (station.link, server.link ("/first")) << "the next station of the list, from the last to the first";
    expectLive (phoneState());
    push (core::remote::commandNext);
    EXPECT_EQ (station.link, server.link ("/second"));
}

// The longer side is brought down to 512 and the other follows in proportion: 300 x 2048 gives 300
// * 512 / 2048 = 75 wide. 100 x 50 is small enough and stays. For 3000 x 1 the height would come
// to 0.17, so it is held at 1, as an image without a height could not be encoded.
TEST (RemoteCover, AtMost512PixelsNeverEnlarged)
{
    // No picture gives no bytes, rather than an encoded blank image.
    EXPECT_TRUE (encodeRemoteCover ({}).empty());
    struct Case
    {
        int width, height, expectedWidth, expectedHeight;
    } cases[] = { { 1000, 500, 512, 256 }, { 300, 2048, 75, 512 }, { 100, 50, 100, 50 }, { 3000, 1, 512, 1 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + "x" + juce::String (c.height));
        // With an alpha channel, which JPEG does not have, so the encoder has to cope with that as
        // well.
        juce::Image picture (juce::Image::ARGB, c.width, c.height, true);
        const auto bytes = encodeRemoteCover (picture);
        const auto decoded = juce::ImageFileFormat::loadFrom (bytes.data(), bytes.size());
        ASSERT_TRUE (decoded.isValid());
        EXPECT_EQ (decoded.getWidth(), c.expectedWidth);
        EXPECT_EQ (decoded.getHeight(), c.expectedHeight);
        // A JPEG file begins with the bytes FF D8, a PNG file with 89, so the first byte is enough
        // to tell them apart.
        EXPECT_EQ (bytes[0], 0xff) << "JPEG";
    }
}

} // namespace tavelin::test
