// The road of a signed pack through the engine: installed, loaded from the bytes that verified, drawn off screen,
// marked in "trials.txt", switched off after a trial that never finished, and back after Try again.
#include "Source/Core/Packs/SignedText.h"
#include "Source/UI/Cards/PacksCard.h"
#include "Source/UI/Main/ScenePacks.h"
#include "Source/UI/Scenes/VisualEngine.h"
#include "Tests/Support/GlTestContext.h"
#include "Tests/Support/MessagePump.h"
#include "Tests/Support/PackFixtures.h"
#include "Tests/Support/TestSupport.h"
#include "Tests/Visual/Scenes/Files/StoppedTrialClock.h"
#include "Visual/Engine/Render/Gl/GlDevice.h"
#include "Visual/Engine/Surface/VisualSurface.h"
#include "Visual/Scenes/Files/FileScene.h"

#include <gtest/gtest.h>

#include <optional>

namespace tavelin
{
namespace
{
namespace v1 = vek::visual::v1;

// This test presses only the Try again button, so nothing else is made public.
struct OpenPacksCard : PacksCard
{
    using PacksCard::PacksCard;
    using PacksCard::retryButton;
};

// Counts the pixels whose red, green and blue add up to more than 30; alpha is left out. A pixel
// of (10, 10, 10) gives 30 and is dark, (11, 10, 10) is lit.
long litPixels (const std::vector<std::uint8_t>& rgba)
{
    long lit = 0;
    for (size_t i = 0; i + 3 < rgba.size(); i += 4)
        lit += rgba[i] + rgba[i + 1] + rgba[i + 2] > 30 ? 1 : 0;
    return lit;
}

// the word of the log's line for the scene key: "begun", "ok", or empty when it has none
juce::String trialWord (const juce::File& log, const juce::String& key)
{
    // A line ends with the key, and the word wanted stands between its first and second space. The
    // space put before the key keeps "one" from matching a line that ends in "road_one". A log
    // that does not exist reads as empty text and gives an empty word.
    juce::StringArray lines;
    lines.addLines (log.loadFileAsString());
    for (const auto& line : lines)
        if (line.endsWith (" " + key))
            return line.fromFirstOccurrenceOf (" ", false, false).upToFirstOccurrenceOf (" ", false, false);
    return {};
}

// Holds the off-screen drawing parts in the order they depend on each other. Members are destroyed
// in reverse, so the device goes while its GL context still exists.
struct Engine
{
    std::unique_ptr<test::GlTestContext> context;
    std::unique_ptr<v1::render::RenderDevice> device;
    std::uint32_t target = 0;

    bool open (std::string& error)
    {
        context = test::GlTestContext::create (test::GlTestContext::Api::desktop33, error);
        if (context == nullptr)
            return false;
        device = v1::render::createGlDevice (v1::render::glLoader(), nullptr, error);
        if (device == nullptr)
            return false;
        device->createTarget (target, 320, 180, v1::render::TextureFormat::Rgba8, 0, 0);
        return target != 0;
    }
    // Runs before the members are destroyed, so the device can still free the target. The checks
    // cover an open that stopped half way.
    ~Engine()
    {
        if (device != nullptr && target != 0)
            device->destroyTarget (target);
    }
};

// The steps share one store, one trial log and one scene registry and must stay in this order: the
// log lines written by the drawing decide what the next reload switches off, and Try again then
// undoes it.
TEST (PackRoad, SignedScenesDrawAndTheTrialLogSwitchesOffWhatNeverFinished)
{
    const auto folder = test::makeTempFolder ("road").getChildFile ("Packs");
    core::PackStore store (folder, core::signingKeyText());
    auto pack = test::TestPack::plain ("road", 1);
    pack.name = "Road pack";
    pack.scenes[0].key = "road_one";
    pack.scenes[0].text = test::plainSceneText ("road_one");
    // The second scene declares version 2 and paints a bright gradient. Its colour parts add up to
    // at least 0.3 + 0.2 + 0.6 = 1.1, about 280 on the scale of litPixels, far above the limit of
    // 30.
    pack.scenes.push_back ({ "road_two", "scenes/road_two.scene", {},
                             "/*{\"INPUTS\":[],\"VEK\":{\"key\":\"road_two\",\"name\":\"Road two\",\"version\":2,"
                             "\"passes\":[{\"name\":\"main\"}]}}*/\n"
                             "void main() { gl_FragColor = vec4(0.3, 0.2 + 0.6 * vUv.y, 0.6, 1.0); }\n" });
    const auto source = folder.getSiblingFile ("road.vekpack");
    ASSERT_TRUE (pack.write (source, test::TestSigner::build()));
    ASSERT_EQ (store.install (source).code, 0);

    OpenPacksCard card (store);
    ScenePacks packs (store, card);
    packs.reloadScenePacks();
    const auto log = folder.getChildFile ("trials.txt");
    // Addresses are compared, not contents: the pack loader and the drawing must write to and read
    // from one and the same log object for this folder.
    EXPECT_EQ (&packs.trialLog(), &core::trialLogFor (folder));

    auto snapshot = currentSceneRegistry();
    ASSERT_NE (snapshot->find ("road_one"), nullptr);
    ASSERT_NE (snapshot->find ("road_two"), nullptr);
    EXPECT_EQ (snapshot->find ("road_two")->descriptor.collection, "road");

    std::string error;
    Engine engine;
    ASSERT_TRUE (engine.open (error)) << error;
    // llvmpipe's times on a loaded machine are no verdict
    std::optional<test::StoppedTrialClock> stoppedClock;
    stoppedClock.emplace();
    v1::SurfaceOptions options;
    options.offline = 1;
    // Draws one scene on a surface of its own for the given number of frames at 60 a second. The
    // transition of 0 makes the scene current without a blend. The log is read straight after the
    // first frame, because a mark written later would be missing if that frame had stopped the
    // program.
    const auto draw = [&] (const char* key, int frames) {
        auto surface = v1::VisualSurface::create (snapshot, {}, options);
        surface.setScene (key, v1::SceneTransition { 0 });
        v1::FrameResult result;
        for (int i = 1; i <= frames; ++i)
        {
            engine.device->beginPass (engine.target, nullptr);
            surface.renderFrame (result, *engine.device, 320, 180, 1.0f, 1.0f / 60.0f, i / 60.0);
            if (i == 1)
                EXPECT_EQ (trialWord (log, key), "begun") << key << ": marked before it drew";
        }
        EXPECT_EQ (surface.scenes().current, key) << surface.statusText();
        // More than half of the 57600 pixels must be lit, so a blank or mostly black picture
        // fails.
        EXPECT_GT (litPixels (test::readTarget (*engine.device, engine.target)), 320 * 180 / 2) << key;
        // The surface's GPU objects are released while the device is at hand; the surface itself
        // goes at the end of the lambda.
        surface.releaseGpu (*engine.device);
    };

    // version 2 draws its 120 trial frames and passes; version 1's engine object goes after three
    draw ("road_two", 120);
    // 120 frames complete the trial, so the word has moved on from "begun". Three frames do not,
    // which leaves "road_one" looking like a scene that stopped the program.
    EXPECT_EQ (trialWord (log, "road_two"), "ok");
    draw ("road_one", 3);
    EXPECT_EQ (trialWord (log, "road_one"), "begun");
    stoppedClock.reset();

    // the next load switches it off, and the card says so
    packs.reloadScenePacks();
    // Fetched again, as the flags below have to come from the registry that the reload left. A
    // switched-off scene can still be found there; it is marked as disabled, and sceneAvailable
    // says no.
    snapshot = currentSceneRegistry();
    ASSERT_NE (snapshot->find ("road_one"), nullptr);
    EXPECT_TRUE (snapshot->find ("road_one")->descriptor.disabled);
    EXPECT_FALSE (snapshot->find ("road_two")->descriptor.disabled);
    EXPECT_FALSE (sceneAvailable ("road_one"));
    EXPECT_EQ (card.switchedOffText(),
               "1 pack scene is switched off: last time it stopped the picture or TAVELIN. Try it again?");
    ASSERT_TRUE (card.retryButton.isVisible());

    // Try again forgets the failure and loads the packs again
    card.retryButton.triggerClick();
    // The click is posted, so its effect has to be waited for. The test sets no retry hook itself:
    // the one that runs here was connected by ScenePacks.
    ASSERT_TRUE (test::pumpUntil ([&] { return card.switchedOffText().isEmpty(); }, 5000));
    EXPECT_FALSE (currentSceneRegistry()->find ("road_one")->descriptor.disabled);
    EXPECT_TRUE (sceneAvailable ("road_one"));
    // Only the line of the failed scene is taken out; the passed trial of "road_two" is kept.
    EXPECT_EQ (trialWord (log, "road_one"), "");
    EXPECT_EQ (trialWord (log, "road_two"), "ok");
    EXPECT_FALSE (card.retryButton.isVisible());

    // The packs are set for the whole process and not for one object, so they are cleared here, or
    // later tests would still find the scenes of this one.
    VisualEngine::setPacks ({}, {}, nullptr, false);
}

} // namespace
} // namespace tavelin
