// The file scene's frame update and scene block: events and their actions, binds and their modifiers, react inputs,
// mappings, the sources they read, the eq meter, and what reaches the block, on hand-made frames.

#include "Visual/Contract/FrameContext.h"
#include "Visual/Scenes/Files/FileScene.h"
#include "Visual/Scenes/Files/SceneFileParser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace tavelin::test
{
namespace
{
using namespace vek::visual::v1;

// Builds a file around the given inputs and VEK members and parses it, so the tests run on what
// the parser really produces. The vek part must start with a comma, and the default code is enough
// where just the update is tested.
std::shared_ptr<ParsedSceneFile> parsed (const std::string& inputs, const std::string& vek = "",
                                         const std::string& code = "void main() { gl_FragColor = vec4(1.0); }")
{
    const std::string text = "/*{\"INPUTS\":[" + inputs + "],\"VEK\":{\"key\":\"k\",\"name\":\"Scene\"" + vek + "}}*/\n"
                           + code + "\n";
    auto file = std::make_shared<ParsedSceneFile>();
    SceneParseError error;
    EXPECT_TRUE (parseSceneFile (text, *file, error)) << error.line << ":" << error.column << " " << error.message;
    return file;
}

// Makes the scene straight from the parsed file, with no pictures and nothing else attached.
std::unique_ptr<Scene> make (std::shared_ptr<const ParsedSceneFile> file)
{
    return makeFileScene (std::move (file), {}, {}, {});
}

// A copy of the state at this moment, so values taken before and after a step can be compared. If
// there is no state to read, the default one comes back and the expectations fail instead of the
// test crashing.
FileSceneState stateOf (const Scene& scene)
{
    return fileSceneState (scene).value_or (FileSceneState {});
}

/** Frames at 60 per second over features and a rhythm state the test changes between steps. */
struct Frames
{
    // The test writes here between steps; next() points the frame at these members.
    SmoothedFeatures features;
    RhythmState rhythm;
    StemFrame stems;
    // While this is false the frame carries no stems at all, which is a different case from stems
    // that are silent.
    bool withStems = false;
    FrameContext frame;
    // Seconds for each frame. Tests set rounder steps so that a count of frames makes an exact
    // time, such as 20 x 0.05 = 1 s.
    float dt = 1.0f / 60.0f;

    Frames()
    {
        // next() counts up before it returns, so the first frame a scene sees has number 1.
        frame.frameNumber = 0;
    }

    // Time and number move on together, which matters because the scene tells a new frame from a
    // repeated one. The result is the same object on each call, so a reference kept from an
    // earlier call shows the newer frame.
    const FrameContext& next()
    {
        frame.features = &features;
        frame.rhythm = &rhythm;
        frame.stems = withStems ? &stems : nullptr;
        frame.dt = dt;
        frame.time += dt;
        ++frame.frameNumber;
        return frame;
    }

    // Each round is a new frame. To advance twice within one frame a test must call
    // advanceFileScene itself with the same frame.
    void run (Scene& scene, int count)
    {
        for (int i = 0; i < count; ++i)
            advanceFileScene (scene, next());
    }
};

float slotValue (const FileSceneState& state, const SceneInput& input, int component = 0)
{
    // The inputs follow 76 floats of common values, four floats to a slot: slot 2, component 1 is
    // at 76 + 8 + 1 = 85.
    return state.sceneBlock[76 + static_cast<size_t> (input.slot) * 4 + static_cast<size_t> (component)];
}

/** The first value the scene block holds for the input after a fill. */
float blockValue (Scene& scene, const ParsedSceneFile& file, const char* name, const FrameContext& frame, int c = 0)
{
    // The block shows the values of the last fill, so it has to be filled before it is read. The
    // name must be an input of the file, as the index found is used unchecked.
    fillFileSceneBlock (scene, frame);
    return slotValue (stateOf (scene), file.inputs[static_cast<size_t> (file.findInput (name))], c);
}

TEST (FileSceneFrameUpdate, SecondAdvanceInTheSameFrameChangesNothingElse)
{
    auto file = parsed (R"({"NAME":"x","TYPE":"float"},{"NAME":"r","TYPE":"react","DEFAULT":{"bass":1}})",
                        R"(,"bind":[{"input":"x","from":"bass","modifiers":["envelope 50 50"]}],)"
                        R"("map":[{"input":"x","from":"treble"}],"events":{"kick":["pulse x 1 150"],"beat":["reseed"]})");
    auto scene = make (file);
    Frames frames;
    frames.withStems = true;
    frames.features.bass = 0.8f;
    frames.features.treble = 0.6f;
    frames.rhythm.mode = 1;
    frames.rhythm.bpm = 120.0f;
    // A few frames first, so that the envelopes are on their way and the counters have a known
    // last value when the kick and the beat arrive.
    frames.run (*scene, 5);
    // Both events fall into the next frame, the one that is then advanced twice. If the second
    // call fired them again, the reseed count would be 2.
    ++frames.features.kickCountSeen;
    ++frames.rhythm.beatIndex;
    const auto& frame = frames.next();
    advanceFileScene (*scene, frame);
    const auto once = stateOf (*scene);
    // The same frame object with the same number. Anything that decays, sums or counts would
    // differ from the first copy if the update ran again.
    advanceFileScene (*scene, frame);
    const auto twice = stateOf (*scene);

    EXPECT_EQ (twice.drive.clock, once.drive.clock);
    EXPECT_EQ (twice.drive.bass, once.drive.bass);
    EXPECT_EQ (twice.phase, once.phase);
    EXPECT_EQ (twice.eventValues, once.eventValues);
    EXPECT_EQ (twice.bindSums, once.bindSums);
    EXPECT_EQ (twice.mapValues, once.mapValues);
    EXPECT_EQ (twice.reactValues, once.reactValues);
    EXPECT_EQ (twice.reseedCount, once.reseedCount);
    // Shows that the beat did fire; without it the equal values could mean that nothing happened
    // in either call. The pulse check below does the same for the kick.
    EXPECT_EQ (once.reseedCount, 1u);
    EXPECT_FLOAT_EQ (once.eventValues[0], 1.0f);
}

TEST (FileSceneFrameUpdate, FirstAdvanceFiresOnlyTrackStart)
{
    // one float input per event; every event steps its own input by 1
    static constexpr const char* events[] = { "beat", "bar",  "onset", "drop",      "trackStart", "section", "kick",
                                              "snare", "hat", "note",  "consonant", "breath",     "peak" };
    std::string inputs, handlers;
    // Input e(n) belongs to events[n], so the index of an event is also the index of its value in
    // eventValues.
    for (int e = 0; e < 13; ++e)
    {
        inputs += std::string (e ? "," : "") + R"({"NAME":"e)" + std::to_string (e) + R"(","TYPE":"float"})";
        handlers += std::string (e ? "," : "") + "\"" + events[e] + "\":[\"step e" + std::to_string (e) + " 1\"]";
    }
    auto file = parsed (inputs, ",\"events\":{" + handlers + "}");
    auto scene = make (file);

    // counters and indexes already far from zero, as when a scene starts in the middle of a track
    Frames frames;
    frames.rhythm.barIndex = 12;
    frames.rhythm.sectionIndex = 3;
    frames.features.onsetCountSeen = 40;
    frames.features.kickCountSeen = 20;
    frames.features.snareCountSeen = 10;
    frames.features.hatCountSeen = 30;
    // The first update can only take these counts as its starting point. If it compared them with
    // zero, the bar, the onset and the others would all fire here.
    frames.run (*scene, 1);
    auto values = stateOf (*scene).eventValues;
    for (int e = 1; e < 13; ++e) // the beat is the drive's: it may take the first onset as a beat
        EXPECT_FLOAT_EQ (values[static_cast<size_t> (e)], e == 4 ? 1.0f : 0.0f) << events[e];

    struct Case
    {
        int event;
        // Alters the state just as the analysis would for one event, before a single frame is run.
        std::function<void (Frames&)> change;
    };
    const Case cases[] = {
        { 1, [] (Frames& f) { ++f.rhythm.barIndex; } },
        { 2, [] (Frames& f) { ++f.features.onsetCountSeen; } },
        { 3, [] (Frames& f) { f.rhythm.sinceDrop = 0.01f; } },
        { 5, [] (Frames& f) { ++f.rhythm.sectionIndex; } },
        { 6, [] (Frames& f) { ++f.features.kickCountSeen; } },
        { 7, [] (Frames& f) { ++f.features.snareCountSeen; } },
        { 8, [] (Frames& f) { ++f.features.hatCountSeen; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (events[c.event]);
        // The steps have no wrap and add up over the cases, so each case looks at the difference
        // its own frame made.
        const auto before = stateOf (*scene).eventValues;
        c.change (frames);
        frames.run (*scene, 1);
        const auto after = stateOf (*scene).eventValues;
        // Goes over all 13 inputs, so a change that sets off a second event as well is caught,
        // including those that have no case of their own.
        for (int e = 0; e < 13; ++e)
            EXPECT_FLOAT_EQ (after[static_cast<size_t> (e)] - before[static_cast<size_t> (e)], e == c.event ? 1.0f : 0.0f)
                << events[e];
        frames.rhythm.sinceDrop += 1.0f; // a drop's age only grows until the next drop
    }
}

TEST (FileSceneFrameUpdate, PulseOnKicksFallsWithItsTimeConstant)
{
    auto file = parsed (R"({"NAME":"x","TYPE":"float"})", R"(,"events":{"kick":["pulse x 1 150","pulse x 0.5 150"]})");
    auto scene = make (file);
    Frames frames;
    frames.dt = 0.01f;
    // The kick count needs a frame before it changes, as the first update just takes it as the
    // starting value.
    frames.run (*scene, 2);
    ++frames.features.kickCountSeen;
    frames.run (*scene, 1);
    // both pulses decay the value once each frame, then the larger sets 1 and the smaller changes nothing
    EXPECT_FLOAT_EQ (stateOf (*scene).eventValues[0], 1.0f);
    // 15 frames of 10 ms are one time constant of 150 ms, which makes e^-1 for each action and
    // e^-2, about 0.135, for the two.
    frames.run (*scene, 15); // 150 ms later with one pulse's decay per pulse action: e^-2 for two actions
    const float twoDecays = stateOf (*scene).eventValues[0];
    EXPECT_NEAR (twoDecays, std::exp (-2.0f), 0.01f);

    // The same timing with a single action, as a plain check of the time constant: e^-1 is about
    // 0.37.
    auto single = parsed (R"({"NAME":"x","TYPE":"float"})", R"(,"events":{"kick":["pulse x 1 150"]})");
    auto one = make (single);
    Frames f2;
    f2.dt = 0.01f;
    f2.run (*one, 2);
    ++f2.features.kickCountSeen;
    f2.run (*one, 1);
    f2.run (*one, 15);
    EXPECT_NEAR (stateOf (*one).eventValues[0], 0.37f, 0.02f);
}

TEST (FileSceneFrameUpdate, StepWithWrapCyclesOnBeats)
{
    auto file = parsed (R"({"NAME":"x","TYPE":"float"})", R"(,"events":{"beat":["step x 0.25 1"]})");
    auto scene = make (file);
    Frames frames;
    frames.rhythm.mode = 1;
    frames.rhythm.bpm = 120.0f;
    // One frame to take the starting beat index; after it each new index counts as one beat.
    frames.run (*scene, 1);
    std::vector<float> seen;
    for (int beat = 0; beat < 5; ++beat)
    {
        // At 120 bpm a beat lasts 0.5 s, or 30 frames: 29 without a change and one in which the
        // index moves.
        frames.run (*scene, 29);
        ++frames.rhythm.beatIndex;
        frames.run (*scene, 1);
        seen.push_back (stateOf (*scene).eventValues[0]);
    }
    // The fourth beat gets to 0.75 + 0.25 = 1, which is the wrap and so becomes 0, and the fifth
    // starts the next round.
    const std::vector<float> expected { 0.25f, 0.5f, 0.75f, 0.0f, 0.25f };
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR (seen[i], expected[i], 1e-6f) << i;
}

TEST (FileSceneFrameUpdate, SweepRestartsOnlyWhenRunDown)
{
    auto file = parsed (R"({"NAME":"x","TYPE":"float"})", R"(,"events":{"beat":["sweep x 2"]})");
    auto scene = make (file);
    Frames frames;
    frames.rhythm.mode = 1;
    frames.rhythm.bpm = 120.0f;
    frames.run (*scene, 1);
    std::vector<int> restarts;
    float last = 0.0f;
    for (int beat = 0; beat < 12; ++beat)
    {
        frames.run (*scene, 29);
        ++frames.rhythm.beatIndex;
        frames.run (*scene, 1);
        const float now = stateOf (*scene).eventValues[0];
        // A running sweep only falls, so a rise from one beat to the next means that it was
        // started again. The first beat counts too, as the value begins at 0.
        if (now > last)
            restarts.push_back (beat);
        last = now;
    }
    // Twelve beats are 6 s, enough for three starts of a 2 s sweep; fewer would leave too little
    // for the loop below to compare.
    ASSERT_GE (restarts.size(), 3u);
    for (size_t i = 1; i < restarts.size(); ++i)
    {
        // Two seconds are exactly four beats. If rounding leaves a trace of the sweep at the
        // fourth beat, the restart waits for the fifth, so both are allowed.
        EXPECT_GE (restarts[i] - restarts[i - 1], 4) << i;
        EXPECT_LE (restarts[i] - restarts[i - 1], 5) << i;
    }
}

TEST (FileSceneFrameUpdate, BindsAddAndAccumulateAtTheirRate)
{
    auto file = parsed (R"({"NAME":"x","TYPE":"float"})",
                        R"(,"bind":[{"input":"x","from":"macro[0]"},{"input":"x","from":"macro[1]"},)"
                        R"({"input":"x","from":"macro[2]","modifiers":["accumulate 3"]}])");
    auto scene = make (file);
    Frames frames;
    frames.dt = 0.05f;
    // The fourth macro is not used; the first two feed the plain binds and the third the
    // accumulating one.
    frames.frame.macros = { 0.2f, 0.3f, 0.5f, 0.0f };
    frames.run (*scene, 20); // one second
    const auto state = stateOf (*scene);
    // Just the plain binds are in the sum, 0.2 + 0.3. The accumulating bind keeps its own store,
    // which is numbered apart from the other binds: it is the third bind yet has index 0.
    EXPECT_FLOAT_EQ (state.bindSums[0], 0.5f);
    EXPECT_NEAR (state.accumulators[0], 3.0f * 0.5f * 1.0f, 1e-4f);
    // The block is where the two meet: 0.5 from the sum and 1.5 from the accumulator give 2.
    EXPECT_NEAR (blockValue (*scene, *file, "x", frames.frame), 0.5f + 1.5f, 1e-4f);
}

TEST (FileSceneFrameUpdate, OneRowPerModifier)
{
    struct Case
    {
        const char* modifiers;
        float source;
        float expected;
        int frames = 1;
    };
    // For a positive k the curve is v^(1 - k), and for a negative one its mirror image, so 0.75
    // with -0.5 gives 1 - 0.25^0.5 = 0.5. The threshold lets a value equal to it through. Quantize
    // 4 turns 0.3 into 1/4, and 0 steps leave the value alone instead of dividing by zero. The
    // long envelope has run 0.1 s of its 1 s constant, hence 1 - e^-0.1.
    const Case cases[] = {
        { R"("scale 2")", 0.3f, 0.6f },
        { R"("scale s")", 0.3f, 0.3f * 4.0f }, // an input's base value (s = 4) as the argument
        { R"("offset 0.25")", 0.3f, 0.55f },
        { R"("offset s")", 0.3f, 4.3f },
        { R"("clamp 0.5 0.1")", 0.7f, 0.5f }, // bounds in either order
        { R"("clamp 0.1 0.5")", 0.05f, 0.1f },
        { R"("curve 0.5")", 0.25f, 0.5f }, // 0.25 ^ 0.5
        { R"("curve -0.5")", 0.75f, 1.0f - std::pow (0.25f, 0.5f) },
        { R"("curve 2")", 0.5f, std::pow (0.5f, 0.01f) }, // k clamped to 0.99
        { R"("threshold 0.4")", 0.3f, 0.0f },
        { R"("threshold 0.4")", 0.4f, 0.4f },
        { R"("quantize 4")", 0.3f, 0.25f },
        { R"("quantize 0")", 0.3f, 0.3f },
        { R"("envelope 0 0")", 0.3f, 0.3f },
        { R"("envelope 1000 1000")", 0.5f, 0.5f * (1.0f - std::exp (-0.1f)), 10 }, // after 10 frames of 10 ms
        { R"("wrap 0.5")", 0.7f, 0.7f }, // only for accumulating binds
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.modifiers);
        // The input s is there to be named by a modifier; with its default of 4 the result differs
        // clearly from an unscaled value.
        auto file = parsed (R"({"NAME":"x","TYPE":"float","MAX":10},{"NAME":"s","TYPE":"float","DEFAULT":4,"MAX":10})",
                            std::string (R"(,"bind":[{"input":"x","from":"macro[0]","modifiers":[)") + c.modifiers
                                + "]}]");
        auto scene = make (file);
        Frames frames;
        frames.dt = 0.01f;
        // Macros are used as the source because the test sets them directly on the frame, with no
        // analysis or smoothing in between.
        frames.frame.macros[0] = c.source;
        frames.run (*scene, c.frames);
        EXPECT_NEAR (stateOf (*scene).bindSums[0], c.expected, 1e-5f);
    }

    // accumulate with an input's rate, wrapped
    auto file = parsed (R"({"NAME":"x","TYPE":"float","MAX":10},{"NAME":"s","TYPE":"float","DEFAULT":4,"MAX":10})",
                        R"(,"bind":[{"input":"x","from":"macro[0]","modifiers":["accumulate s","wrap 1"]}])");
    auto scene = make (file);
    Frames frames;
    frames.dt = 0.05f;
    frames.frame.macros[0] = 0.5f;
    frames.run (*scene, 15); // 0.75 s x 4 x 0.5 = 1.5, wrapped at 1
    // 1.5 has passed the wrap at 1 once, which leaves 0.5.
    EXPECT_NEAR (stateOf (*scene).accumulators[0], 0.5f, 1e-4f);
    // An accumulating bind must not also add its momentary value to the sum.
    EXPECT_FLOAT_EQ (stateOf (*scene).bindSums[0], 0.0f);
}

TEST (FileSceneFrameUpdate, SourcesWithoutDataReadZero)
{
    auto file = parsed (R"({"NAME":"x","TYPE":"float"})");
    auto scene = make (file);
    Frames frames;
    frames.features.bands[3] = 0.4f;
    frames.features.spectrum[31] = 0.7f;
    // The stems are filled in here but are not on the frame yet, since withStems is still false;
    // the copy further down adds them.
    frames.stems.stems[0].level = 0.1f; // -20 dB
    frames.stems.stems[1].mid = 0.5f;
    frames.stems.stems[2].brightness = 1.5f;
    // One update before any source is read, so the scene's own audio state has been set from this
    // frame.
    const auto& frame = frames.next();
    advanceFileScene (*scene, frame);

    struct Case
    {
        const char* name;
        int index;
        float withoutStems;
        float withStems;
    };
    // Levels are read in decibels over a range of 60: a level of 0.1 is -20 dB, and (60 - 20) / 60
    // = 40/60. The brightness of 1.5 is cut to 1. The voice sources stay at 0 with stems too, as
    // nothing here sets up a voice.
    const Case cases[] = {
        { "nonsense", 0, 0.0f, 0.0f },
        { "band", 3, 0.4f, 0.4f },
        { "spectrum", 31, 0.7f, 0.7f },
        { "drums", 0, 0.0f, 40.0f / 60.0f },
        { "bassStemMid", 0, 0.0f, 0.5f },
        { "vocalsBright", 0, 0.0f, 1.0f },
        { "otherHigh", 0, 0.0f, 0.0f },
        { "drumsHit", 0, 0.0f, 0.0f },
        { "voicePitch", 0, 0.0f, 0.0f },
        { "voiceOn", 0, 0.0f, 0.0f },
        { "voiceLevel", 0, 0.0f, 0.0f },
        { "voiceNoteAge", 0, 0.0f, 0.0f },
        { "voicePhraseAge", 0, 0.0f, 0.0f },
    };
    // A copy that differs in the stems pointer alone. The scene is not advanced with it, so a
    // difference in the result comes from the frame that is passed in.
    FrameContext withStems = frame;
    withStems.stems = &frames.stems;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A bind made by hand does not go through the parser, which lets the test ask for a source
        // name that does not exist.
        SceneBind source;
        source.sourceName = c.name;
        source.sourceIndex = c.index;
        EXPECT_NEAR (fileSceneSourceValue (*scene, source, frame), c.withoutStems, 1e-5f);
        EXPECT_NEAR (fileSceneSourceValue (*scene, source, withStems), c.withStems, 1e-5f);
    }
}

TEST (FileSceneFrameUpdate, EqMeterMovesOnlyWithTheEqKit)
{
    auto plain = make (parsed (R"({"NAME":"x","TYPE":"float"})"));
    auto withKit = parsed (R"({"NAME":"x","TYPE":"float"})", R"(,"lib":["eq"])");
    ASSERT_TRUE (withKit->kitEq);
    auto eq = make (withKit);
    Frames frames;
    frames.features.spectrum.fill (0.8f);
    for (int i = 0; i < 30; ++i)
    {
        // Both scenes get the very same frame, so the kit is the one thing that can make their
        // meters differ.
        const auto& frame = frames.next();
        advanceFileScene (*plain, frame);
        advanceFileScene (*eq, frame);
    }
    const auto still = stateOf (*plain);
    for (size_t k = 0; k < 32; ++k)
    {
        EXPECT_EQ (still.eqLevels[k], 0.0f);
        EXPECT_EQ (still.eqPeaks[k], 0.0f);
    }
    // The reference keeps its small starting value, which is not zero.
    EXPECT_FLOAT_EQ (still.eqReference, 0.001f);

    const auto moving = stateOf (*eq);
    EXPECT_GT (moving.eqLevels[0], 0.1f);
    EXPECT_GE (moving.eqPeaks[0], moving.eqLevels[0]);
    // The bins get a lift that differs between them. With a flat spectrum of 0.8 the largest
    // lifted bin is 0.8 + 0.12, and the reference follows that one.
    EXPECT_NEAR (moving.eqReference, 0.8f + 0.12f, 1e-5f); // the largest lifted bin

    // the peak holds 0.35 s after the level falls, then falls 0.8 per second
    frames.features.spectrum.fill (0.0f);
    frames.dt = 0.05f;
    // The first silent frame; the peak is read here, and the next checks are measured against it.
    frames.run (*eq, 1);
    const float held = stateOf (*eq).eqPeaks[0];
    // With the silent frame before, these six come to 7 x 0.05 = 0.35 s, the very end of the hold.
    // The three after them take it 0.15 s past that, so the peak must have dropped.
    frames.run (*eq, 6);
    EXPECT_FLOAT_EQ (stateOf (*eq).eqPeaks[0], held);
    frames.run (*eq, 3);
    EXPECT_LT (stateOf (*eq).eqPeaks[0], held);
}

TEST (FileSceneFrameUpdate, MappingInvertAndCurves)
{
    struct Case
    {
        const char* curve;
        bool invert;
        float source;
        float target;
    };
    // Hard squares the value, smooth is v^2 (3 - 2v), so 0.0625 x 2.5 for 0.25, and soft is the
    // square root. The inversion comes before the curve: 0.5 inverted and squared is 0.25, while
    // the other order would give 0.75. Sources outside 0..1 are clamped first, so -3 counts as 0
    // and inverts to 1.
    const Case cases[] = {
        { "hard", true, 0.5f, 0.25f },   { "hard", false, 0.8f, 0.64f },  { "linear", false, 0.3f, 0.3f },
        { "smooth", false, 0.25f, 0.25f * 0.25f * 2.5f },                  { "soft", false, 0.25f, 0.5f },
        { "linear", false, 7.0f, 1.0f }, { "linear", true, -3.0f, 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.curve) + (c.invert ? " inverted" : ""));
        // With attack and release at 0 the envelope reaches its target in one frame, so the stored
        // value is the curve's result itself.
        auto file = parsed (R"({"NAME":"x","TYPE":"float"})",
                            std::string (R"(,"map":[{"input":"x","from":"macro[0]","attack":0,"release":0,"curve":")")
                                + c.curve + "\",\"invert\":" + (c.invert ? "true" : "false") + "}]");
        auto scene = make (file);
        Frames frames;
        frames.frame.macros[0] = c.source;
        frames.run (*scene, 1);
        // An assertion, because the next line reads the first element.
        ASSERT_EQ (stateOf (*scene).mapValues.size(), 1u);
        EXPECT_NEAR (stateOf (*scene).mapValues[0], c.target, 1e-5f);
    }

    // with its attack, the envelope moves toward the target
    auto file = parsed (R"({"NAME":"x","TYPE":"float"})",
                        R"(,"map":[{"input":"x","from":"macro[0]","attack":100,"curve":"hard","invert":true}])");
    auto scene = make (file);
    Frames frames;
    frames.frame.macros[0] = 0.5f;
    frames.run (*scene, 1);
    const float first = stateOf (*scene).mapValues[0];
    // 60 frames are 1 s, ten times the attack of 100 ms. What is left of the way is about 0.25 x
    // e^-10, or 0.00001, which is within the tolerance.
    frames.run (*scene, 60);
    EXPECT_GT (first, 0.0f);
    EXPECT_LT (first, 0.25f);
    EXPECT_NEAR (stateOf (*scene).mapValues[0], 0.25f, 1e-4f);
}

TEST (FileSceneBlock, MappedValuesAndOverrides)
{
    // 0.3 + 2 x 0.5 x 1 = 1.3
    auto file = parsed (R"({"NAME":"x","TYPE":"float","MIN":0,"MAX":2,"DEFAULT":0},{"NAME":"hue","TYPE":"float"},)"
                        R"({"NAME":"c","TYPE":"color","DEFAULT":[1,0,0,1]},{"NAME":"g","TYPE":"color","DEFAULT":[0.4,0.4,0.4,1]},)"
                        R"({"NAME":"d","TYPE":"color","DEFAULT":[0.5,0.2,0.1,1]})",
                        R"(,"bind":[{"input":"x","from":"macro[0]"}],"map":[)"
                        R"({"input":"x","from":"macro[1]","amount":0.5,"attack":0,"release":0},)"
                        R"({"input":"hue","from":"macro[1]","amount":0.25,"attack":0,"release":0},)"
                        R"({"input":"c","from":"macro[1]","amount":0.5,"mode":"hue","attack":0,"release":0},)"
                        R"({"input":"g","from":"macro[1]","amount":0.5,"mode":"hue","attack":0,"release":0},)"
                        R"({"input":"d","from":"macro[1]","amount":0.5,"mode":"bright","attack":0,"release":0}])");
    auto scene = make (file);
    Frames frames;
    // Macro 0 feeds the bind on x and macro 1, at full value, drives the mappings, so each mapping
    // shows its amount undiminished.
    frames.frame.macros = { 0.3f, 1.0f, 0.0f, 0.0f };
    frames.run (*scene, 1);
    fillFileSceneBlock (*scene, frames.frame);
    const auto state = stateOf (*scene);
    // Reads from the state copied after the fill, so the many checks below look at one and the
    // same block.
    const auto at = [&] (const char* name, int c) {
        return slotValue (state, file->inputs[static_cast<size_t> (file->findInput (name))], c);
    };
    // The bind adds its 0.3 directly, while the mapping is scaled by the input's range: 2 x 0.5 x
    // 1 = 1.
    EXPECT_NEAR (at ("x", 0), 1.3f, 1e-5f);
    EXPECT_NEAR (state.sceneBlock[6], 0.25f, 1e-6f); // uD1.z takes the mapped hue
    EXPECT_NEAR (at ("hue", 0), 0.25f, 1e-6f);
    // red turned 180 degrees about the grey axis: (-1/3, 2/3, 2/3), clamped to 0..1
    EXPECT_NEAR (at ("c", 0), 0.0f, 1e-5f);
    // Half a turn about the grey axis maps each channel to twice the mean minus itself. Red has a
    // mean of 1/3, so its 1 becomes 2/3 - 1 = -1/3, cut to 0, and both zeros become 2/3.
    EXPECT_NEAR (at ("c", 1), 2.0f / 3.0f, 1e-5f);
    EXPECT_NEAR (at ("c", 2), 2.0f / 3.0f, 1e-5f);
    EXPECT_NEAR (at ("c", 3), 1.0f, 1e-6f); // alpha untouched
    // A grey lies on the axis of the turn, so a hue mapping must leave it as it is.
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR (at ("g", c), 0.4f, 1e-5f);
    // The bright mode multiplies by 1 + amount x value, here 1.5: 0.5 becomes 0.75 and 0.2 becomes
    // 0.3.
    EXPECT_NEAR (at ("d", 0), 0.75f, 1e-5f); // x 1.5
    EXPECT_NEAR (at ("d", 1), 0.3f, 1e-5f);

    // without a mapping uD1.z keeps the scene's hue amount
    auto plain = parsed (R"({"NAME":"hue","TYPE":"float","DEFAULT":0.6})");
    auto unmapped = make (plain);
    Frames f2;
    // The default of 0.6 must reach both the input's slot and the common hue value, with no
    // mapping to write it.
    f2.run (*unmapped, 1);
    fillFileSceneBlock (*unmapped, f2.frame);
    EXPECT_NEAR (stateOf (*unmapped).sceneBlock[6], 0.6f, 1e-6f);
}

TEST (FileSceneBlock, FrameIndexWrapsAndSeedFollowsReseeds)
{
    auto file = parsed (R"({"NAME":"x","TYPE":"float"})", R"(,"events":{"kick":["reseed"]})");
    auto scene = make (file);
    Frames frames;
    frames.frame.seed = 123;
    // run counts up first, so the scene's first frame is number 65535, the last one before the
    // index wraps.
    frames.frame.frameNumber = 65534;
    frames.run (*scene, 1);
    fillFileSceneBlock (*scene, frames.frame);
    EXPECT_EQ (stateOf (*scene).sceneBlock[10], 65535.0f);
    const float seedBefore = stateOf (*scene).sceneBlock[11];
    // The seed goes into the block as its thousandths: 123 % 1000 / 1000 = 0.123.
    EXPECT_NEAR (seedBefore, 0.123f, 1e-6f);

    // The kick falls in frame 65536, so one step tests both the wrap to 0 and the reseed.
    ++frames.features.kickCountSeen;
    frames.run (*scene, 1);
    fillFileSceneBlock (*scene, frames.frame);
    const auto state = stateOf (*scene);
    EXPECT_EQ (state.sceneBlock[10], 0.0f);
    EXPECT_EQ (state.reseedCount, 1u);
    // Each reseed shifts the seed by 7919 before it is cut to thousandths: 7919 + 123 = 8042,
    // which leaves 42 and gives 0.042.
    EXPECT_NEAR (state.sceneBlock[11], static_cast<float> ((7919 + 123) % 1000) / 1000.0f, 1e-6f);
}

TEST (FileSceneBlock, FeedbackValuesClampedAndTakenFromInputs)
{
    struct Case
    {
        const char* feedback;
        const char* inputDefault;
        FeedbackHint expected;
    };
    // The input z goes past the limit on purpose: a decay of 2 is cut to 0.97, a zoom of 0.5
    // raised to 0.9 and a rotation of -1 raised to -0.1. What a file does not name keeps its
    // neutral value, a decay of 0 and a zoom of 1.
    const Case cases[] = {
        { R"("decay":"z")", "2", { 0.97f, 1.0f, 0, 0, 0, 0 } },
        { R"("decay":0.5,"zoom":"z")", "0.5", { 0.5f, 0.9f, 0, 0, 0, 0 } },
        { R"("rotate":"z","swirl":0.02)", "-1", { 0.0f, 1.0f, -0.1f, 0, 0, 0.02f } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.feedback);
        auto file = parsed (std::string (R"({"NAME":"z","TYPE":"float","MIN":-10,"MAX":10,"DEFAULT":)") + c.inputDefault
                                + "}",
                            std::string (R"(,"feedback":{)") + c.feedback + "}");
        auto scene = make (file);
        Frames frames;
        // The hint can be asked for before the scene has been updated, when no block exists to
        // read from, so the first round must already give the clamped default.
        for (int round = 0; round < 2; ++round) // before the first update the input's default, then the block's
        {
            const auto hint = scene->feedback (frames.frame);
            EXPECT_FLOAT_EQ (hint.decay, c.expected.decay);
            EXPECT_FLOAT_EQ (hint.zoom, c.expected.zoom);
            EXPECT_FLOAT_EQ (hint.rotate, c.expected.rotate);
            EXPECT_FLOAT_EQ (hint.swirl, c.expected.swirl);
            frames.run (*scene, 1);
            fillFileSceneBlock (*scene, frames.frame);
        }
    }

    // a value that is not finite becomes the minimum, not the maximum it would clamp to
    auto file = parsed (R"({"NAME":"z","TYPE":"float","MAX":10})",
                        R"(,"feedback":{"zoom":"z"},"bind":[{"input":"z","from":"macro[0]","modifiers":[)"
                        R"("scale 1000000","scale 1000000","scale 1000000","scale 1000000","scale 1000000","scale 1000000","scale 1000000"]}])");
    auto scene = make (file);
    Frames frames;
    frames.frame.macros[0] = 1.0f;
    frames.run (*scene, 1);
    fillFileSceneBlock (*scene, frames.frame);
    // Makes sure the bind really overflowed. A large finite value would go to the upper limit and
    // would test another rule.
    ASSERT_TRUE (std::isinf (slotValue (stateOf (*scene), file->inputs[0])));
    EXPECT_FLOAT_EQ (scene->feedback (frames.frame).zoom, 0.9f);
}

} // namespace
} // namespace tavelin::test
