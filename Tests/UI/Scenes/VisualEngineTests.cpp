/*
 * Feeds made-up audio to the engine and reads what arrives at a claimed hub channel, then checks
 * the shared scene registry and the capability profile. Audio being played and audio decoded ahead
 * go through separate analysers with separate rates: played blocks write the timeline and frames,
 * while blocks ahead write history records. A scene is available only if the catalogue lists it
 * and its collection fits in the profile. Tests that publish pack rows must remove them, since the
 * catalogue is shared.
 */
#include "Source/Core/Scenes/SceneCatalogue.h"
#include "Source/UI/Scenes/VisualEngine.h"
#include "Visual/Scenes/BuiltInScenes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace tavelin
{
namespace
{
using vek::visual::v1::FeatureInputs;

// Sample i is amplitude * sin(2 * pi * hz * i / rate), so 1000 Hz at 48000 repeats every 48
// samples. The phase is worked out in double and only the result is narrowed to float.
std::vector<float> sine (double hz, double rate, int count, float amplitude = 1.0f)
{
    std::vector<float> s ((size_t) count);
    for (int i = 0; i < count; ++i)
        s[(size_t) i] = amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate);
    return s;
}

// The members are set up in the order they are declared, and each needs the one before it: the
// engine owns the hub, the hub gives the channel, and the channel gives the inputs. Changing the
// order would break this.
struct Host
{
    std::unique_ptr<VisualEngine> engine = std::make_unique<VisualEngine>();
    int channel = engine->hub.claimChannel (4);
    FeatureInputs in = engine->hub.inputsFor (channel);
};

// A rate of 1000 Hz or less is taken as 48000, so 800 changes nothing at 48000, but 0 after 44100
// prepares again at 48000. The new rate must then differ by more than 0.5 Hz: 44100.5 is ignored
// after 44100 and 44100.6 is taken.
TEST (VisualEngine, PrepareIgnoresLowRatesAndChangesOfHalfAHertz)
{
    {
        Host host;
        ASSERT_GE (host.channel, 0);
        EXPECT_EQ (host.engine->playedRate(), 48000.0);
        EXPECT_EQ (host.engine->aheadRate(), 48000.0);
    }

    // A prepare that does something clears the analyser's part-filled hop: feed 300 of a 512-sample hop, prepare,
    // then the 212 that complete it. A frame appears only when the prepare did nothing.
    struct Case
    {
        double before; // prepared first
        double rate;
        double expectedRate;
        bool preparesAgain;
    };
    const Case cases[] = {
        { 48000.0, 0.0, 48000.0, false },     { 48000.0, 800.0, 48000.0, false },
        { 48000.0, 1000.0, 48000.0, false },  { 48000.0, -44100.0, 48000.0, false },
        { 44100.0, 44100.2, 44100.0, false }, { 44100.0, 44100.5, 44100.0, false },
        { 44100.0, 44100.6, 44100.6, true },  { 44100.0, 48000.0, 48000.0, true },
        { 44100.0, 0.0, 48000.0, true },      { 48000.0, 1000.5, 1000.5, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.before) + " then " + juce::String (c.rate));
        Host host;
        host.engine->prepare (c.before);
        const auto tone = sine (440.0, c.before, 512);
        host.engine->pushPlayed (tone.data(), nullptr, 512, 0, true, 1); // starts clean on a hop boundary
        const auto frames = host.in.frames->publishedCount();
        // The positions run on without a gap, 0 + 512 = 512 and 512 + 300 = 812, so a missing
        // frame can only be due to the prepare in between.
        host.engine->pushPlayed (tone.data(), nullptr, 300, 512, true, 1);
        host.engine->prepare (c.rate);
        EXPECT_EQ (host.engine->playedRate(), c.expectedRate);
        host.engine->pushPlayed (tone.data() + 300, nullptr, 212, 812, true, 1);
        const auto after = host.in.frames->publishedCount();
        // Without a new prepare, 300 + 212 samples fill the hop and give one frame. With one, the
        // 300 are gone and 212 are too few.
        EXPECT_EQ (after, c.preparesAgain ? frames : frames + 1);
        EXPECT_EQ (host.in.timeline->take().sampleRate, c.expectedRate);
        EXPECT_EQ (host.engine->aheadRate(), 48000.0); // the played side never moves the ahead analyser
    }
}

// Checks that audio decoded ahead brings its rate with every block, and that it leaves the played
// side's rate, timeline and frames untouched.
TEST (VisualEngine, PushAheadTakesItsOwnRateAndWritesNoTimeline)
{
    Host host;
    const auto tone = sine (440.0, 48000.0, 2048);
    const auto timelines = host.in.timeline->publishedCount();

    struct Case
    {
        double rate;
        double expectedRate;
    };
    // The cases share one host and must stay in this order, since each starts from the rate the
    // last one left. A rate that is too low keeps the current one: 900 gives 48000 at first but
    // 44100 after 44100. prepare() differs here, as it goes back to 48000.
    const Case cases[] = { { 900.0, 48000.0 }, { 0.0, 48000.0 }, { 48000.4, 48000.0 }, { 44100.0, 44100.0 },
                           { 900.0, 44100.0 }, { 96000.0, 96000.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        const auto records = host.in.liveHistory->writtenCount();
        host.engine->pushAhead (tone.data(), tone.data(), 2048, 0, c.rate);
        EXPECT_EQ (host.engine->aheadRate(), c.expectedRate);
        // still analysed at the previous rate: every block of four hops gives records
        EXPECT_GE (host.in.liveHistory->writtenCount(), records + 1);
    }
    EXPECT_EQ (host.engine->playedRate(), 48000.0);
    EXPECT_EQ (host.in.timeline->publishedCount(), timelines);
    // the ahead analyser writes records only, never the played frames
    EXPECT_EQ (host.in.frames->publishedCount(), 0u);

    // nothing to analyse: no records, no crash
    const auto records = host.in.liveHistory->writtenCount();
    // A missing left channel, a count of zero and a negative count must each return without
    // writing a record.
    host.engine->pushAhead (nullptr, nullptr, 512, 0, 96000.0);
    host.engine->pushAhead (tone.data(), nullptr, 0, 0, 96000.0);
    host.engine->pushAhead (tone.data(), nullptr, -5, 0, 96000.0);
    EXPECT_EQ (host.in.liveHistory->writtenCount(), records);

    // the sink's decoded-ahead push is the same operation
    core::AnalysisSink& sink = *host.engine;
    // Goes through the interface, with 44100 chosen because the rate in force is 96000; the change
    // shows that the call reached the ahead analyser.
    sink.pushLive (tone.data(), nullptr, 2048, 0, 44100.0);
    EXPECT_EQ (host.engine->aheadRate(), 44100.0);
    EXPECT_GT (host.in.liveHistory->writtenCount(), records);
}

// The timeline must move on even when a block has no samples to analyse, so the cases combine a
// null pointer and a zero count with real audio.
TEST (VisualEngine, PushPlayedAlwaysWritesATimelineFrame)
{
    Host host;
    host.engine->prepare (44100.0);
    struct Case
    {
        const float* left;
        int count;
        int64_t position;
        bool playing;
        int64_t token;
    };
    const auto tone = sine (440.0, 44100.0, 256);
    // The first position needs more than 32 bits, and the token -1 becomes the largest 64-bit
    // value when cast, so a narrower field on the way would fail the test.
    const Case cases[] = {
        { nullptr, 0, 123456789012LL, true, 77 },
        { tone.data(), 0, 5, false, 78 },
        { nullptr, 256, 6, true, 79 },
        { tone.data(), 256, 7, true, -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.position);
        const auto before = host.in.timeline->publishedCount();
        host.engine->pushPlayed (c.left, nullptr, c.count, c.position, c.playing, c.token);
        EXPECT_EQ (host.in.timeline->publishedCount(), before + 1);
        const auto& frame = host.in.timeline->take();
        EXPECT_EQ (frame.valid, 1);
        EXPECT_EQ (frame.playing, c.playing ? 1 : 0);
        // pushPlayed is given no tempo or metre, so these fields hold fixed values: four beats of
        // a quarter, and zero for the rest.
        EXPECT_EQ (frame.beatsPerBar, 4);
        EXPECT_EQ (frame.beatUnit, 4);
        EXPECT_EQ (frame.tempo, 0.0);
        EXPECT_EQ (frame.beatPosition, 0.0);
        EXPECT_EQ (frame.barStart, 0.0);
        EXPECT_EQ (frame.position, (std::uint64_t) c.position);
        EXPECT_EQ (frame.sampleRate, 44100.0);
        EXPECT_EQ (frame.trackKey, (std::uint64_t) c.token);
    }

    // every claimed channel gets the frame; a free one does not
    const int second = host.engine->hub.claimChannel (4);
    ASSERT_GE (second, 0);
    auto secondIn = host.engine->hub.inputsFor (second);
    // Sends no audio at all, so both channels can have position 42 only from the timeline write
    // itself.
    host.engine->pushPlayed (nullptr, nullptr, 0, 42, true, 9);
    EXPECT_EQ (secondIn.timeline->take().position, 42u);
    EXPECT_EQ (host.in.timeline->take().position, 42u);
}

// The range is a factor of 16000 / 40 = 400, so band b starts at 40 * 400^(b / 8). For b = 4 that
// is 40 * 20 = 800 Hz, which is why the tone is expected at index 4.
TEST (VisualEngine, FullScaleToneShowsInItsBandAndSilenceInNone)
{
    // bands 40 Hz .. 16 kHz in eight equal steps on a log scale: 1 kHz lies in the fifth (800 .. 1690 Hz)
    const auto tone = sine (1000.0, 48000.0, 4096);
    const std::vector<float> silence (4096, 0.0f);
    struct Case
    {
        const char* name;
        const std::vector<float>* samples;
    };
    for (const auto& c : { Case { "tone", &tone }, Case { "silence", &silence } })
    {
        SCOPED_TRACE (c.name);
        Host host;
        host.engine->pushPlayed (c.samples->data(), c.samples->data(), 4096, 0, true, 1);
        // 4096 samples hold eight hops of 512; asking for four leaves room for hops that give no
        // frame.
        ASSERT_GE (host.in.frames->publishedCount(), 4u);
        const auto frame = host.in.frames->take();
        if (c.samples == &tone)
        {
            EXPECT_GT (frame.bands[4], 0.8f);
            // Bands 3 and 5 are left out, because a tone's energy can spill into the bands beside
            // its own.
            for (size_t b : { 0u, 1u, 2u, 6u, 7u })
                EXPECT_LT (frame.bands[b], frame.bands[4] * 0.5f) << "band " << b;
            EXPECT_GT (frame.level, 0.5f);
        }
        else
        {
            // Compares with exactly zero, so silence may not leave even a small remainder in a
            // band.
            for (size_t b = 0; b < 8; ++b)
                EXPECT_EQ (frame.bands[b], 0.0f) << "band " << b;
            EXPECT_EQ (frame.level, 0.0f);
        }
    }
}

// The registry is one shared object, and two requests with no change in between give the same
// snapshot pointer, so callers can compare pointers to notice a change.
TEST (SharedSceneRegistry, CurrentSnapshotKnowsTheBuiltInScenes)
{
    auto& shared = sharedSceneRegistry();
    EXPECT_EQ (&sharedSceneRegistry(), &shared);
    const auto snapshot = currentSceneRegistry();
    ASSERT_NE (snapshot, nullptr);
    EXPECT_NE (snapshot->find ("galaxy"), nullptr);
    EXPECT_NE (snapshot->find ("progress_wave"), nullptr); // registered, never catalogued
    EXPECT_EQ (snapshot, currentSceneRegistry());
    // every catalogued scene is in the registry
    for (const auto& row : core::SceneCatalogue::instance())
        EXPECT_NE (snapshot->find (row.key), nullptr) << row.key;
}

// A mood of 1 is the neutral answer, given for unknown and empty keys instead of an error.
TEST (SharedSceneRegistry, MoodComesFromTheRegistryAndIsNeutralForUnknownKeys)
{
    EXPECT_EQ (registrySceneMood ("no_such_scene"), 1);
    EXPECT_EQ (registrySceneMood (""), 1);
    EXPECT_EQ (registrySceneMood ("milkdrop"), 1);
    // Counts the other moods, since a lookup that found nothing and answered 1 each time could
    // otherwise go unnoticed.
    int notNeutral = 0;
    for (const auto& row : core::SceneCatalogue::instance())
    {
        EXPECT_EQ (registrySceneMood (row.key), vek::visual::v1::moodOfScene (row.key)) << row.key;
        notNeutral += registrySceneMood (row.key) != 1 ? 1 : 0;
    }
    EXPECT_GT (notNeutral, 0);
}

// Publishing an empty list takes the pack rows out of the shared catalogue, so that later tests
// again find only the 8 built-in collections.
class CapabilityTest : public ::testing::Test
{
protected:
    void TearDown() override { core::SceneCatalogue::publishPackScenes ({}); }
};

TEST_F (CapabilityTest, ProfileTakesExactHighRatesAndTheCatalogueCollections)
{
    struct Case
    {
        int asked, expected;
    };
    // Only 120 and 144 are kept as asked. Everything else becomes 60 and is not rounded to the
    // nearest rate: 119 gives 60, and so does 240.
    const Case cases[] = { { 120, 120 }, { 144, 144 }, { 60, 60 }, { 0, 60 }, { -5, 60 },
                           { 90, 60 },   { 119, 60 },  { 240, 60 }, { 30, 60 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.asked);
        const auto profile = makeCapabilityProfile (c.asked);
        EXPECT_EQ (profile.maxFps, c.expected);
        EXPECT_FALSE (profile.allowCaptionGlow);
        EXPECT_TRUE (profile.allScenes);
        EXPECT_EQ (profile.maxWidth, 3840);
        EXPECT_FALSE (profile.allCollections);
    }
    const auto profile = makeCapabilityProfile (60);
    ASSERT_EQ (profile.collectionCount, 8);
    const auto expected = core::SceneCatalogue::collections();
    // The profile must list the keys in the catalogue's order, because that order decides which
    // ones are dropped when there are too many.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (juce::String (std::string (vek::visual::v1::CapabilityProfile::keyIn (profile.collections[i]))),
                   expected[i]);
}

// Keys must match exactly, including capitals, and being in the registry is not enough. The second
// half then fills the catalogue beyond what a profile can hold.
TEST_F (CapabilityTest, ScenesBeyondTheSixteenthCollectionAreNotAvailable)
{
    EXPECT_TRUE (sceneAvailable ("milkdrop"));
    EXPECT_TRUE (sceneAvailable ("galaxy"));
    EXPECT_TRUE (sceneAvailable ("pigment_ink"));
    EXPECT_FALSE (sceneAvailable ("Galaxy"));
    EXPECT_FALSE (sceneAvailable ("progress_wave")); // in the registry, not in the catalogue
    EXPECT_FALSE (sceneAvailable (""));

    // nine packs: 17 collections, of which the profile keeps 16
    std::vector<core::SceneCatalogue::PackSceneRow> rows;
    for (int p = 1; p <= 9; ++p)
        for (int s = 0; s < 2; ++s)
            rows.push_back ({ "pack" + juce::String (p) + "_s" + juce::String (s), "Scene",
                              "pack" + juce::String (p), "Pack " + juce::String (p) });
    // Publishes rows without registering any scene, so the results below depend on the catalogue
    // and the profile alone.
    core::SceneCatalogue::publishPackScenes (rows);
    EXPECT_EQ (core::SceneCatalogue::collections().size(), 17);
    EXPECT_EQ (makeCapabilityProfile (60).collectionCount, 16);

    for (int p = 1; p <= 9; ++p)
        for (int s = 0; s < 2; ++s)
        {
            const auto key = "pack" + juce::String (p) + "_s" + juce::String (s);
            EXPECT_EQ (sceneAvailable (key), p <= 8) << key;
        }
    // The built-in collections come before the packs' and so keep their places when the list is
    // cut at 16.
    EXPECT_TRUE (sceneAvailable ("galaxy"));
    EXPECT_TRUE (sceneAvailable ("milkdrop"));
}

// A built-in scene and an unknown key both give a null image, so a caller can test the picture
// without first asking where the scene comes from.
TEST (SharedSceneRegistry, PackPictureIsNullForKeysWithoutOne)
{
    EXPECT_TRUE (packScenePicture ("galaxy").isNull());
    EXPECT_TRUE (packScenePicture ("no_such_scene").isNull());
}

} // namespace
} // namespace tavelin
