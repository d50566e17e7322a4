// Whole files through the parser: the records a valid file gives, the size limit, the hash and whether
// warnings are collected.

#include "Visual/Scenes/Files/SceneFileParser.h"

#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

using namespace vek::visual::v1;

namespace
{
// The code begins on line 11, right after the closer.
const std::string fullV1 = R"(/*{
  "DESCRIPTION": "Glow", "DESCRIPTION": "second", "CREDIT": "someone",
  "INPUTS": [{"NAME": "amp", "TYPE": "float", "DEFAULT": 2, "MAX": 1},
             {"NAME": "tint", "TYPE": "color", "DEFAULT": [1, 0, 0]},
             {"NAME": "title", "TYPE": "text", "DEFAULT": "Hello there", "MAX": 8},
             {"NAME": "mark", "TYPE": "logo", "DEFAULT": "mark.png"},
             {"NAME": "steps", "TYPE": "long", "VALUES": [0, 2, 5]},
             {"NAME": "kick", "TYPE": "react", "RELEASE": 400}],
  "VEK": {"key": "glow", "name": "Glow", "cost": "L", "mood": "calm", "lib": ["energy"], "tone": "agx",
          "bloom": {"strength": 2, "steady": true}, "lens": {"light": [3, -2]}, "feedback": {"decay": 0.9, "zoom": "amp"}}
}*/ // the scene

void main()
{
    vec2 p = title_target; /* main stays a comment */

    gl_FragColor = vec4(amp) * tint;
}
)";

const std::string fullV2 =
    R"(/*{"INPUTS": [{"NAME": "speed", "TYPE": "float"}, {"NAME": "label", "TYPE": "text", "DEFAULT": "Hi"},
            {"NAME": "badge", "TYPE": "logo", "DEFAULT": "badge.png"}, {"NAME": "hue", "TYPE": "color"}],
 "VEK": {"key": "flow", "name": "Flow", "version": 2, "lib": ["energy"], "sim": {"rate": 120, "maxSteps": 3},
  "buffers": [{"name": "state", "format": "rgba32f", "size": [64, 32], "persist": true},
              {"name": "glow", "size": "half", "light": "quarter", "filter": "nearest", "wrap": "repeat"}],
  "passes": [{"name": "advance", "target": "state", "when": "step", "repeat": 2}, {"name": "final"}],
  "particles": [{"name": "dust", "count": 4096, "light": 1024, "state": 2, "draw": "quad", "blend": "alpha",
                 "shape": "star", "target": "glow", "space": "3d", "focal": 2}],
  "depth": "state",
  "bind": [{"input": "speed", "from": "spectrum[12]", "modifiers": ["scale speed", "accumulate 0.5f"]}],
  "events": {"drop": ["step speed 1 4", "reseed"]},
  "map": [{"input": "hue", "from": "beat", "amount": -0.5, "curve": "soft", "invert": true, "mode": "bright"}]}}*/
void main() { float sample = speed; vek_FragColor = vec4(label_point, sample, 1.0); }
)";

// What one parse gives back, kept together so that a test can look at the record, the error and
// the warnings after a single call.
struct Result
{
    bool ok = false;
    ParsedSceneFile parsed;
    SceneParseError error;
    std::vector<SceneParseError> warnings;
};

// Passes a warning list on each call; a test that wants the parser to run without one calls
// parseSceneFile itself.
Result parse (std::string_view text)
{
    Result result;
    result.ok = parseSceneFile (text, result.parsed, result.error, &result.warnings);
    return result;
}
} // namespace

TEST (SceneFileRecords, FullVersionOneFile)
{
    const auto r = parse (fullV1);
    ASSERT_TRUE (r.ok) << r.error.message << " at " << r.error.line << ":" << r.error.column;
    // The header repeats DESCRIPTION and gives amp a DEFAULT above its MAX, and neither is
    // expected to warn.
    EXPECT_TRUE (r.warnings.empty());

    const auto& p = r.parsed;
    EXPECT_EQ (p.key, "glow");
    // Of two equal keys the first one counts.
    EXPECT_EQ (p.description, "Glow");
    EXPECT_EQ (p.credit, "someone");
    // Words in the header become small numbers in the record: cost "L" is 2, mood "calm" is 0 and
    // tone "agx" is 3. Reordering the parser's word lists would show up here.
    EXPECT_EQ (p.cost, 2);
    EXPECT_EQ (p.mood, 0);
    EXPECT_EQ (p.tone, 3);
    // The header lists only "energy" in lib, yet noise and bolt are expected as well; lux is the
    // one that stays off in this version 1 file.
    EXPECT_TRUE (p.kitEnergy && p.kitNoise && p.kitBolt);
    EXPECT_FALSE (p.kitLux);
    EXPECT_TRUE (p.hasLook && p.bloomSteady);
    EXPECT_FLOAT_EQ (p.bloomStrength, 2.0f);
    // The header asks for [3, -2]. The record holds 2 and -1, so out-of-range values are pulled to
    // a limit and not refused.
    EXPECT_FLOAT_EQ (p.lensLightX, 2.0f);
    EXPECT_FLOAT_EQ (p.lensLightY, -1.0f);
    EXPECT_TRUE (p.hasFeedback);
    // A feedback entry is either a number or the name of an input. decay is the number 0.9 at
    // index 0, while zoom names "amp" at index 1 and is stored as that input's index, 0.
    EXPECT_FLOAT_EQ (p.feedbackValues[0], 0.9f);
    EXPECT_EQ (p.feedbackInputs[1], 0);

    ASSERT_EQ (p.inputs.size(), 6u);
    const auto& amp = p.inputs[0];
    EXPECT_FLOAT_EQ (amp.defaultValue[0], 1.0f); // clamped to MAX
    // Three components are enough for a color; the fourth becomes 1.
    EXPECT_EQ (p.inputs[1].defaultValue, (std::array<float, 4> { 1.0f, 0.0f, 0.0f, 1.0f }));

    const auto& title = p.inputs[2];
    // MAX counts characters for a text input: "Hello there" cut to 8 is "Hello th", with the space
    // counted.
    EXPECT_EQ (title.stringValue, "Hello th");
    EXPECT_EQ (title.textMax, 8);
    EXPECT_EQ (title.glyphBase, 0);
    EXPECT_FLOAT_EQ (title.maxValue[0], 16777215.0f);
    EXPECT_EQ (p.glyphUnits, 104);

    const auto& mark = p.inputs[3];
    EXPECT_EQ (mark.stringValue, "mark.png");
    // The three inputs before the logo take slots 0 to 2. The logo's own slot and its shape slot
    // are the same number.
    EXPECT_EQ (mark.slot, 3);
    EXPECT_EQ (mark.shapeSlot, 3);
    EXPECT_EQ (mark.shapeIndex, 1); // shapes go in input order: the title came first

    EXPECT_EQ (p.inputs[4].slot, 5); // after the logo's two slots
    // With VALUES [0, 2, 5] the input has no MAX of its own, and its upper bound is taken from the
    // list.
    EXPECT_FLOAT_EQ (p.inputs[4].maxValue[0], 5.0f);
    // kick gives no DEFAULT, and its first amount is then 1. An empty DEFAULT object means
    // something else: all amounts 0, as the EngineDefaults test expects.
    EXPECT_FLOAT_EQ (p.inputs[5].reactAmounts[0], 1.0f);
    EXPECT_FLOAT_EQ (p.inputs[5].releaseMs, 400.0f);

    // The text input used with a shape ending gets its two slots after every input's.
    EXPECT_EQ (title.shapeIndex, 0);
    // steps has slot 5 and kick slot 6, so the first free slot is 7. The title's shape takes 7 and
    // 8, which makes the total 9.
    EXPECT_EQ (title.shapeSlot, 7);
    EXPECT_EQ (p.slotCount, 9);
    EXPECT_EQ (p.shapeCount, 2);

    EXPECT_EQ (p.codeFirstLine, 11);
    // Only the tokens main and gl_FragColor are replaced. The word main inside the comment stays,
    // and so do the line breaks, so a line in the stored code can still be traced to the file.
    EXPECT_EQ (p.code, R"( // the scene

void vek_scene_main()
{
    vec2 p = title_target; /* main stays a comment */

    vek_scene_out = vec4(amp) * tint;
}
)");
}

TEST (SceneFileRecords, FullVersionTwoFile)
{
    const auto r = parse (fullV2);
    ASSERT_TRUE (r.ok) << r.error.message << " at " << r.error.line << ":" << r.error.column;

    const auto& p = r.parsed;
    EXPECT_EQ (p.version, 2);
    EXPECT_TRUE (p.simEnabled);
    EXPECT_EQ (p.simRate, 120);
    EXPECT_EQ (p.simMaxSteps, 3);

    ASSERT_EQ (p.buffers.size(), 2u);
    // Sizes are stored as a kind plus numbers: "half" is kind 1, "quarter" is kind 2 and a pair in
    // texels is kind 3, the kind whose width and height are checked here.
    EXPECT_EQ (p.buffers[0].format, 4);
    EXPECT_EQ (p.buffers[0].size.kind, 3);
    EXPECT_EQ (p.buffers[0].size.width, 64);
    EXPECT_EQ (p.buffers[0].size.height, 32);
    // state gives no "light" size, so it uses its normal size there too.
    EXPECT_EQ (p.buffers[0].lightSize.width, 64);
    EXPECT_TRUE (p.buffers[0].persist);
    EXPECT_EQ (p.buffers[1].size.kind, 1);
    EXPECT_EQ (p.buffers[1].lightSize.kind, 2);
    EXPECT_FALSE (p.buffers[1].linear);
    EXPECT_TRUE (p.buffers[1].repeat);
    // Buffer names are resolved to indices in the order of the list: "state" is 0 and "glow" is 1.
    // Depth, pass targets and particle targets all use these indices.
    EXPECT_EQ (p.depthBuffer, 0);

    ASSERT_EQ (p.passes.size(), 2u);
    EXPECT_EQ (p.passes[0].target, 0);
    EXPECT_EQ (p.passes[0].when, 2);
    EXPECT_EQ (p.passes[0].repeat, 2);
    // The final pass names no target, which is stored as -1 and not as an index.
    EXPECT_EQ (p.passes[1].target, -1);

    ASSERT_EQ (p.particles.size(), 1u);
    const auto& dust = p.particles[0];
    EXPECT_EQ (dust.count, 4096);
    EXPECT_EQ (dust.lightCount, 1024);
    EXPECT_EQ (dust.stateTexels, 2);
    EXPECT_EQ (dust.draw, 1);
    EXPECT_EQ (dust.blend, 1);
    EXPECT_EQ (dust.shape, 3);
    EXPECT_EQ (dust.target, 1);
    EXPECT_TRUE (dust.space3d);
    // The header says nothing about stepping for dust; the flag follows from the "sim" entry.
    EXPECT_TRUE (dust.stepped); // the simulation was on
    EXPECT_FLOAT_EQ (dust.focal, 2.0f);

    ASSERT_EQ (p.binds.size(), 1u);
    // "spectrum[12]" is split into the source name and the index in brackets.
    EXPECT_EQ (p.binds[0].sourceName, "spectrum");
    EXPECT_EQ (p.binds[0].sourceIndex, 12);
    ASSERT_EQ (p.binds[0].modifiers.size(), 2u);
    // A modifier's argument may name an input: "scale speed" stores the index of speed, 0.
    EXPECT_EQ (p.binds[0].modifiers[0].input, 0);
    // The f suffix of "0.5f" is accepted and dropped.
    EXPECT_FLOAT_EQ (p.binds[0].modifiers[1].value, 0.5f);
    // One modifier that accumulates is enough to mark the whole bind.
    EXPECT_TRUE (p.binds[0].accumulate);

    ASSERT_EQ (p.events.size(), 1u);
    EXPECT_EQ (p.events[0].event, 3);
    ASSERT_EQ (p.events[0].actions.size(), 2u);
    EXPECT_EQ (p.events[0].actions[0].kind, 1);
    // "step speed 1 4" reads as action, input, amount and wrap, so 1 is the amount and 4 the value
    // to wrap at.
    EXPECT_FLOAT_EQ (p.events[0].actions[0].amount, 1.0f);
    EXPECT_FLOAT_EQ (p.events[0].actions[0].wrap, 4.0f);
    EXPECT_EQ (p.events[0].actions[1].kind, 4);

    ASSERT_EQ (p.mappings.size(), 1u);
    // hue is the fourth input, hence index 3.
    EXPECT_EQ (p.mappings[0].input, 3);
    EXPECT_FLOAT_EQ (p.mappings[0].amount, -0.5f);
    EXPECT_EQ (p.mappings[0].curve, 2);
    EXPECT_TRUE (p.mappings[0].invert);
    EXPECT_EQ (p.mappings[0].mode, 2);

    // Shapes: the logo, then the text input; units 2 (particles) + 2 (buffers) + 4 (shapes).
    EXPECT_EQ (p.shapeCount, 2);
    // speed and label take slots 0 and 1, the logo 2 and 3, and hue 4. The shape slots that
    // label_point asks for come after these, at 5 and 6, for a total of 7.
    EXPECT_EQ (p.inputs[1].shapeSlot, 5);
    EXPECT_EQ (p.slotCount, 7);

    EXPECT_EQ (p.codeFirstLine, 12);
    EXPECT_EQ (
        p.code,
        "\nvoid vek_scene_main() { float vek_kw_sample = speed; vek_scene_out = vec4(label_point, vek_kw_sample, 1.0); }\n");

    std::vector<std::string> messages;
    // The line number goes in front of the message so that one comparison covers text, place and
    // order.
    for (const auto& w : r.warnings)
        messages.push_back (std::to_string (w.line) + ": " + w.message);

    const std::string reserved =
        "'sample' is reserved in GLSL ES 3.00 (phones refuse it, desktops do not): renamed, better choose another name";
    EXPECT_EQ (messages,
               (std::vector<std::string> { "5: buffer 'glow' is written by no pass (it stays black)", "13: " + reserved,
                                           "13: " + reserved }));
}

TEST (SceneFileRecords, WarningsAreCollectedOnlyWhenAsked)
{
    // Holds one unknown key inside VEK and one beside it. The VEK key stands first in the text,
    // which lets the test tell the order of checks from the order in the file.
    const std::string text = "/*{\"VEK\":{\"key\":\"k\",\"name\":\"N\",\"odd\":1},\"extra\":2}*/void main(){}";
    ParsedSceneFile parsed;
    SceneParseError error;
    // A null list must be accepted, and the unknown keys must not turn into errors.
    EXPECT_TRUE (parseSceneFile (text, parsed, error, nullptr));

    const auto r = parse (text);
    ASSERT_TRUE (r.ok);
    ASSERT_EQ (r.warnings.size(), 2u);
    EXPECT_EQ (r.warnings[0].message, "unknown header key 'extra' (ignored)"); // step 10 runs before the VEK keys
    EXPECT_EQ (r.warnings[1].message, "unknown VEK key 'odd' (ignored in v1)");
}

TEST (SceneFileRecords, SizeLimitAndHash)
{
    const std::string head = "/*{\"VEK\":{\"key\":\"k\",\"name\":\"N\"}}*/\nvoid main() {}\n";

    // 65536 bytes is exactly 64 KiB and still fits; one byte more is refused. Together the two
    // sizes pin the limit as inclusive.
    for (const size_t size : { size_t (65536), size_t (65537) })
    {
        SCOPED_TRACE (size);
        // The filler is a line comment, so the file stays a valid scene at any length and only its
        // size can decide the outcome.
        std::string text = head + "//";
        text.append (size - text.size(), 'x');

        const auto r = parse (text);
        const bool fits = size == 65536;
        EXPECT_EQ (r.ok, fits);

        if (fits)
        {
            // The hash is compared with that of the sha256sum tool for the same bytes, not with
            // the project's own code. The machine running the test needs that tool.
            const auto file = tavelin::test::makeTempFolder().getChildFile ("big.scene");
            ASSERT_TRUE (tavelin::test::writeBytes (file, text.data(), text.size()));
            juce::String output;
            ASSERT_EQ (tavelin::test::runTool ({ "sha256sum", file.getFullPathName() }, &output), 0);
            // The tool prints the hash, then spaces and the file name, so the text before the
            // first space is the hash.
            EXPECT_EQ (r.parsed.sha256, output.upToFirstOccurrenceOf (" ", false, false).toStdString());
        }
        else
        {
            EXPECT_EQ (r.error.code, 1);
            // The size concerns the file as a whole, so the error has position 0:0, which no
            // position in the text can have, as those count from 1.
            EXPECT_EQ (r.error.line, 0);
            EXPECT_EQ (r.error.column, 0);
            EXPECT_EQ (r.error.message, "scene file over 64 KiB");
            // A file refused for its size carries no hash.
            EXPECT_TRUE (r.parsed.sha256.empty());
        }
    }
}

TEST (SceneFileRecords, ByteOrderMarkCountsForNothing)
{
    // The upper-case key "K" makes the parse fail on purpose, because an error gives a position to
    // compare with and without the mark.
    const std::string plain = "/*{\"VEK\":{\"key\":\"K\",\"name\":\"N\"}}*/void main(){}";
    const auto withMark = parse ("\xEF\xBB\xBF" + plain);
    const auto without = parse (plain);

    EXPECT_EQ (withMark.error.code, 5);
    EXPECT_EQ (withMark.error.line, without.error.line);
    EXPECT_EQ (withMark.error.column, without.error.column);
    EXPECT_EQ (withMark.error.column, 10);
    EXPECT_NE (withMark.parsed.sha256, without.parsed.sha256); // the hash covers the mark
}

TEST (SceneFileRecords, ParseStartsFromADefaultRecord)
{
    // Not const, because the filled record is handed to the parser a second time below.
    auto r = parse (fullV1);
    ASSERT_TRUE (r.ok);

    SceneParseError error;
    // A failed parse must still clear what the earlier one left; otherwise a caller reusing a
    // record could see the old scene's inputs and code.
    EXPECT_FALSE (parseSceneFile ("not a scene", r.parsed, error, nullptr));
    EXPECT_EQ (error.code, 2);
    EXPECT_TRUE (r.parsed.inputs.empty());
    EXPECT_TRUE (r.parsed.key.empty());
    EXPECT_TRUE (r.parsed.code.empty());
}

TEST (SceneFileRecords, CodeFeaturesAndHooks)
{
    struct Case
    {
        const char* name;
        const char* code;
        // A pointer to member, so that each row picks the flag it is about and one loop can check
        // them all.
        bool ParsedSceneFile::*flag;
        bool expected;
    };

    using P = ParsedSceneFile;
    // A hook counts only when it is defined with the expected return and parameter types. A call,
    // another signature or a mention in a comment must leave the flag off, and the rows expecting
    // false cover these near misses.
    const Case cases[] = {
        { "sdf hook", "float sdf_map(vec3 p) { return 1.0; }", &P::definesSdfMap, true },
        { "sdf taking a vec2", "float sdf_map(vec2 p) { return 1.0; }", &P::definesSdfMap, false },
        { "sdf returning vec3", "vec3 sdf_map(vec3 p) { return p; }", &P::definesSdfMap, false },
        { "sdf only called", "float x = 0.0; void f() { x = sdf_map(vec3(0.0)); }", &P::definesSdfMap, false },
        { "light hook", "float lt_map(vec3 q) { return 0.0; }", &P::definesLtMap, true },
        { "fog hook", "float fog_density(vec3 q) { return 0.0; }", &P::definesFogDensity, true },
        { "detail macro", "float d = float(VEK_DETAIL);", &P::usesDetail, true },
        { "detail value", "float d = vek_Detail;", &P::usesDetail, true },
        { "ray", "vec3 r = vek_ray;", &P::usesRay, true },
        { "ray only in a comment", "// vek_ray\nvec3 r = vec3(0.0);", &P::usesRay, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The snippet gets its own line between the smallest valid header and an empty main, so a
        // snippet ending in a line comment could not swallow main.
        const auto r =
            parse (std::string ("/*{\"VEK\":{\"key\":\"k\",\"name\":\"N\"}}*/\n") + c.code + "\nvoid main() {}\n");
        ASSERT_TRUE (r.ok) << r.error.message;
        EXPECT_EQ (r.parsed.*(c.flag), c.expected);
    }
}

TEST (SceneFileRecords, EngineDefaults)
{
    // Leaves out as much as the parser allows, so the values below are the ones it fills in
    // itself. The code uses one shape ending on a text input and one on a float input.
    const auto r = parse (R"(/*{"INPUTS":[{"NAME":"glow","TYPE":"react","DEFAULT":{}},{"NAME":"amt","TYPE":"float"},
        {"NAME":"spot","TYPE":"text"}],
    "VEK":{"key":"k","name":"N","version":2,"bloom":{},
    "buffers":[{"name":"a","size":[16,1024]}],
    "passes":[{"name":"p","target":"a","when":"step"},{"name":"q"}],
    "particles":[{"name":"s"}]}}*/
void main() { float x = amt_target + spot_shapeWidth; })");
    ASSERT_TRUE (r.ok) << r.error.message;

    const auto& p = r.parsed;
    EXPECT_TRUE (p.simEnabled); // a stepped pass turns the simulation on
    EXPECT_EQ (p.simRate, 60);
    EXPECT_EQ (p.simMaxSteps, 2);
    // The light size repeats the buffer's own [16, 1024], kind included.
    EXPECT_EQ (p.buffers[0].lightSize.kind, 3);
    EXPECT_EQ (p.buffers[0].lightSize.height, 1024);
    EXPECT_EQ (p.particles[0].count, 65536);
    // Without "light" the count there equals the normal count.
    EXPECT_EQ (p.particles[0].lightCount, 65536);
    // Particles become stepped as soon as the simulation is on, even when, as here, only a pass
    // asked for it.
    EXPECT_TRUE (p.particles[0].stepped);
    EXPECT_EQ (p.particles[0].target, -1);
    // An empty "bloom" object is enough to turn the look on, with strength 1.
    EXPECT_TRUE (p.hasLook);
    EXPECT_FLOAT_EQ (p.bloomStrength, 1.0f);
    EXPECT_EQ (p.inputs[0].reactAmounts, (std::array<float, 7> {}));
    // A text input without MAX holds 12 characters.
    EXPECT_EQ (p.inputs[2].textMax, 12);
    EXPECT_EQ (p.inputs[1].shapeIndex, -1); // a shape ending after a float input's name
    EXPECT_EQ (p.inputs[2].shapeIndex, 0);
    // Only spot counts: amt_target looks like a shape use, but amt is a float.
    EXPECT_EQ (p.shapeCount, 1);
}
