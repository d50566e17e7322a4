// The phone remote in the whole main component, in a network namespace whose loopback device carries 10.0.0.5 and
// 192.168.1.20 (remote_namespace.sh): the addresses and their watch, the code, the card's hooks, the phone's
// commands and the connected state, with the clock injected. Requests go to the real server over those addresses.
#include "MainTestRig.h"

#include "Source/Core/Remote/RemoteApi.h"
#include "Source/UI/Scenes/SceneArea.h"

#include <gtest/gtest.h>

#include <atomic>

namespace tavelin::test
{
namespace
{
/** A GET of the link; the status goes to `status`. */
juce::String fetch (const juce::String& link, int& status)
{
    status = 0;
    auto stream = juce::URL (link).createInputStream (
        juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress).withConnectionTimeoutMs (5000).withStatusCode (&status));
    return stream != nullptr ? stream->readEntireStreamAsString() : juce::String();
}

juce::String withToken (const juce::String& link, const juce::String& path, const juce::String& token)
{
    return link.upToFirstOccurrenceOf ("/?t=", false, false) + path + "?t=" + token;
}

class MainRemote : public ::testing::Test
{
protected:
    void SetUp() override
    {
        rig = std::make_unique<MainTestRig>();
        rig->remote().clock = [this] { return nowMs.load(); };
    }
    void TearDown() override { rig.reset(); }

    void push (core::remote::CommandCode type, double value = 0.0)
    {
        rig->remote().shared().pushCommand ({ (int32_t) type, value });
        rig->tick();
    }

    std::unique_ptr<MainTestRig> rig;
    std::atomic<double> nowMs { 100000.0 };
};
} // namespace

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
    EXPECT_TRUE (rig->core().settings().phoneRemote);
    EXPECT_TRUE (rig->main().isSavePending());

    int status = 0;
    const auto page = fetch (remote.remoteLink(), status);
    EXPECT_EQ (status, 200);
    EXPECT_FALSE (page.contains ("TAVELIN_STRINGS")) << "the page carries its texts";
    EXPECT_TRUE (page.contains ("{\"Phone remote\": ")) << "a language's table of texts";

    // the card's code, as a screenshot of the card shows it, reads back as the link
    rig->main().showRemoteCard();
    ASSERT_TRUE (rig->remoteCard().isVisible());
    const auto shot = makeTempFolder ("qr").getChildFile ("card.png");
    {
        juce::FileOutputStream out (shot);
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (
            rig->remoteCard().createComponentSnapshot (rig->remoteCard().getLocalBounds()), out));
    }
    juce::String decoded;
    EXPECT_EQ (runTool ({ "zbarimg", "-q", "--raw", shot.getFullPathName() }, &decoded), 0) << decoded;
    // the tool's own complaints (no system bus here) share its output
    juce::StringArray lines;
    lines.addLines (decoded);
    EXPECT_TRUE (lines.contains (remote.remoteLink())) << decoded;
}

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
    const auto refused = fetch (first, status);
    EXPECT_EQ (status, 403);
    EXPECT_TRUE (refused.contains ("This code is no longer valid. Scan the new QR code in TAVELIN."));
    fetch (remote.remoteLink(), status);
    EXPECT_EQ (status, 200);

    // a new code while on: the server goes on, the old link is refused at once
    const auto beforeRenewal = remote.remoteLink();
    remote.renewRemoteCode();
    EXPECT_NE (remote.remoteLink(), beforeRenewal);
    fetch (beforeRenewal, status);
    EXPECT_EQ (status, 403);
}

TEST_F (MainRemote, APollingPhoneShowsConnectedUntil4000MsAfterItsLastRequest)
{
    auto& remote = rig->remote();
    remote.setRemoteEnabled (true);
    rig->main().showRemoteCard();
    const auto link = remote.remoteLink();
    int status = 0;

    fetch (withToken (link, "/api/state", "0123456789abcdef0123456789abcdef"), status);
    EXPECT_EQ (status, 403);
    rig->tick (6);
    EXPECT_EQ (remote.remoteStatus(), 1) << "a wrong code is no phone";

    const auto code = rig->core().settings().phoneRemoteToken;
    const auto state = fetch (withToken (link, "/api/state", code), status);
    EXPECT_EQ (status, 200);
    EXPECT_TRUE (state.contains ("\"lang\""));
    // the server counts the request once its answer is out
    EXPECT_TRUE (rig->pumpUntil ([&] { return remote.remoteStatus() == 2; }));
    nowMs = nowMs.load() + 3999.0;
    EXPECT_EQ (remote.remoteStatus(), 2);
    nowMs = nowMs.load() + 1.0;
    EXPECT_EQ (remote.remoteStatus(), 1) << "On: ... again 4000 ms after the last poll";
}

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
    rig->remoteCard().onNextAddress();
    ASSERT_EQ (remote.addressIndex(), 1);

    remote.listAddresses = [] { return juce::StringArray ({ "127.0.0.1", "10.0.0.5" }); };
    nowMs = nowMs.load() + 9000.0;
    rig->tick();
    EXPECT_EQ (remote.offeredAddresses().size(), 2) << "not yet: the watch runs every 10000 ms";
    nowMs = nowMs.load() + 1001.0;
    rig->tick();
    EXPECT_EQ (remote.offeredAddresses(), juce::StringArray ({ "10.0.0.5" }));
    EXPECT_EQ (remote.addressIndex(), 0);
    EXPECT_TRUE (remote.remoteLink().startsWith ("http://10.0.0.5:"));
}

TEST_F (MainRemote, CommandsActOnThePlayer)
{
    const auto track = fixture ("remote/200s.wav", { "sox", "-R", "-n", "-r", "8000", "-c", "1", "-b", "16", "{out}",
                                                     "synth", "200", "sine", "440", "vol", "0.3" });
    auto& main = rig->main();
    auto& engine = rig->core().engine();
    rig->remote().setRemoteEnabled (true);
    main.openFiles ({ track }, true);
    ASSERT_TRUE (rig->pumpUntil ([&] { return engine.isPlaying() && engine.lengthSeconds() > 199.0; }));

    push (core::remote::commandPlay);
    rig->pumpFor (100);
    EXPECT_TRUE (engine.isPlaying()) << "play while playing changes nothing";
    push (core::remote::commandPause);
    ASSERT_TRUE (rig->pumpUntil ([&] { return ! engine.isPlaying(); }));
    push (core::remote::commandPause);
    rig->pumpFor (100);
    EXPECT_FALSE (engine.isPlaying()) << "pause while paused changes nothing";

    push (core::remote::commandSeek, 9999.0);
    EXPECT_TRUE (rig->pumpUntil ([&] { return engine.positionSeconds() > 199.0; })) << "the track's end, not beyond";
    EXPECT_LE (engine.positionSeconds(), 200.0);

    push (core::remote::commandVolume, 0.3);
    EXPECT_FLOAT_EQ (rig->core().settings().volume, 0.3f);

    // the random scene is never the one on screen
    juce::StringArray picked;
    rig->remote().selectScene = [&] (const juce::String& key) { picked.add (key); };
    for (int i = 0; i < 40; ++i)
        push (core::remote::commandSceneRandom);
    ASSERT_EQ (picked.size(), 40);
    EXPECT_FALSE (picked.contains (rig->sceneArea().currentScene));

    main.setMiniPlayer (true);
    ASSERT_LT (main.getHeight(), 200);
    push (core::remote::commandFullScreen, 1.0);
    EXPECT_TRUE (main.mode().isFullScreen());
}

TEST (RemoteCover, AtMost512PixelsNeverEnlarged)
{
    EXPECT_TRUE (encodeRemoteCover ({}).empty());
    struct Case
    {
        int width, height, expectedWidth, expectedHeight;
    } cases[] = { { 1000, 500, 512, 256 }, { 300, 2048, 75, 512 }, { 100, 50, 100, 50 }, { 3000, 1, 512, 1 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + "x" + juce::String (c.height));
        juce::Image picture (juce::Image::ARGB, c.width, c.height, true);
        const auto bytes = encodeRemoteCover (picture);
        const auto decoded = juce::ImageFileFormat::loadFrom (bytes.data(), bytes.size());
        ASSERT_TRUE (decoded.isValid());
        EXPECT_EQ (decoded.getWidth(), c.expectedWidth);
        EXPECT_EQ (decoded.getHeight(), c.expectedHeight);
        EXPECT_EQ (bytes[0], 0xff) << "JPEG";
    }
}

} // namespace tavelin::test
