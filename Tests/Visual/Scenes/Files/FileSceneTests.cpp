// The file scene: what its constructor derives from a parsed file, how parameters reach its inputs, and its GPU
// set-up on a real device whose reported capabilities the tests choose.

#include "Tests/Visual/Engine/Post/PostTestSupport.h"

#include "Visual/Contract/ParameterValues.h"
#include "Visual/Engine/SceneShaders/SceneFileSource.h"
#include "Visual/Scenes/Files/FileScene.h"
#include "Visual/Scenes/Files/SceneFileParser.h"
#include "Visual/Scenes/Files/SceneText.h"
#include "Visual/Scenes/Shapes/StrokeFont.h"

#include <gtest/gtest.h>

namespace tavelin::test
{
namespace
{
using Api = GlTestContext::Api;
using namespace vek::visual::v1;

// A parse failure is recorded but does not stop the test, because a gtest ASSERT cannot be used in
// a function that returns a value. The caller then goes on with whatever the parser left in the
// record.
std::shared_ptr<const ParsedSceneFile> parsed (const std::string& text)
{
    auto file = std::make_shared<ParsedSceneFile>();
    SceneParseError error;
    EXPECT_TRUE (parseSceneFile (text, *file, error)) << error.line << ":" << error.column << " " << error.message;
    return file;
}

// Builds a scene file as a one-line JSON header followed by a one-line main(). The vek text is
// pasted straight after the name's value, so it must begin with a comma, as in ,"version":2, or
// the JSON breaks.
std::string sceneText (const std::string& inputs, const std::string& vek = "")
{
    return "/*{\"INPUTS\":[" + inputs + "],\"VEK\":{\"key\":\"k\",\"name\":\"Scene\"" + vek
        + "}}*/\nvoid main() { gl_FragColor = vec4(1.0); }\n";
}

std::unique_ptr<Scene> make (std::shared_ptr<const ParsedSceneFile> file, PackLoadOptions options = {})
{
    return makeFileScene (std::move (file), {}, std::move (options), {});
}

// The rows hold plain C string pointers for names and descriptions. They stay usable after this
// returns because the texts are interned rather than owned by the vector.
std::vector<SceneParameter> rowsOf (Scene& scene)
{
    std::vector<SceneParameter> rows;
    scene.describeParameters (rows);
    return rows;
}

// Returns a snapshot by value, so a test can keep a "before" state and compare it after the scene
// has changed. If the scene yields no state, the expectation fails and an empty state is returned,
// which avoids reading an empty optional.
FileSceneState stateOf (const Scene& scene)
{
    auto state = fileSceneState (scene);
    EXPECT_TRUE (state.has_value());
    return state.value_or (FileSceneState {});
}

// The expected form of one parameter row. A negative defaultValue means that the table does not
// fix the default, and the test works it out from the parsed input instead.
struct Row
{
    std::string name;
    float defaultValue, minimum, maximum;
    std::string description;
};

// Checks how many rows each input type turns into, and their names, ranges and descriptions. A row
// is described by the input's label, or by its name when the label is absent or empty.
TEST (FileSceneConstruction, RowsPerInputType)
{
    struct Case
    {
        const char* what;
        std::string inputs;
        std::vector<Row> rows;
    };
    // A colour gives three rows although its default has four numbers, since alpha gets no row. A
    // long takes its range from VALUES, so [1,2,3] gives 1 to 3, and a bool true becomes 1 in the
    // range 0 to 1. The text maximum 16777215 is 2^24 - 1, and a float holds each whole number up
    // to there exactly.
    const Case cases[] = {
        { "no inputs", "", {} },
        { "colour",
          R"({"NAME":"tint","TYPE":"color","DEFAULT":[0.1,0.2,0.3,1],"LABEL":"Tint"})",
          { { "tint.r", 0.1f, 0, 1, "Tint" }, { "tint.g", 0.2f, 0, 1, "Tint" }, { "tint.b", 0.3f, 0, 1, "Tint" } } },
        { "point",
          R"({"NAME":"p","TYPE":"point2D","DEFAULT":[0.25,0.75],"MIN":[0,0],"MAX":[1,1]})",
          { { "p.x", 0.25f, 0, 1, "p" }, { "p.y", 0.75f, 0, 1, "p" } } },
        { "event and logo give none",
          R"({"NAME":"e","TYPE":"event"},{"NAME":"l","TYPE":"logo","DEFAULT":"a.png"})",
          {} },
        { "float with an empty label is described by its name",
          R"({"NAME":"f","TYPE":"float","DEFAULT":0.5,"MIN":0,"MAX":2,"LABEL":""})",
          { { "f", 0.5f, 0, 2, "f" } } },
        { "long and bool",
          R"({"NAME":"n","TYPE":"long","DEFAULT":2,"VALUES":[1,2,3],"LABELS":["a","b","c"]},)"
          R"({"NAME":"b","TYPE":"bool","DEFAULT":true})",
          { { "n", 2, 1, 3, "n" }, { "b", 1, 0, 1, "b" } } },
        { "react",
          R"({"NAME":"r","TYPE":"react"})",
          { { "r.bass", -1, 0, 1, "r" },
            { "r.mid", -1, 0, 1, "r" },
            { "r.treble", -1, 0, 1, "r" },
            { "r.level", -1, 0, 1, "r" },
            { "r.beat", -1, 0, 1, "r" },
            { "r.drop", -1, 0, 1, "r" },
            { "r.bar", -1, 0, 1, "r" } } },
        { "text of one character",
          R"({"NAME":"w","TYPE":"text","MAX":1,"DEFAULT":"Q"})",
          { { "w.t0", -1, 0, 16777215, "w" } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto file = parsed (sceneText (c.inputs));
        auto scene = make (file);
        const auto rows = rowsOf (*scene);
        // Must be fatal, because the loop below indexes both lists with the same counter. A
        // mismatch ends the whole test, including the cases still to come.
        ASSERT_EQ (rows.size(), c.rows.size());
        for (size_t i = 0; i < rows.size(); ++i)
        {
            EXPECT_STREQ (rows[i].name, c.rows[i].name.c_str());
            // Skips the -1 entries of the react and text rows, whose defaults are compared further
            // down.
            if (c.rows[i].defaultValue >= 0)
            {
                EXPECT_FLOAT_EQ (rows[i].defaultValue, c.rows[i].defaultValue) << rows[i].name;
            }
            EXPECT_FLOAT_EQ (rows[i].minimum, c.rows[i].minimum) << rows[i].name;
            EXPECT_FLOAT_EQ (rows[i].maximum, c.rows[i].maximum) << rows[i].name;
            EXPECT_EQ (rows[i].reserved, 0.0f);
            EXPECT_STREQ (rows[i].description, c.rows[i].description.c_str());
        }
        // React rows start at the input's amounts, text rows at its packed text.
        for (size_t i = 0; i < file->inputs.size(); ++i)
        {
            const auto& input = file->inputs[i];
            // Type 7 is the react input and type 6 the text input. Both checks read rows from
            // index 0, which holds only because the react and text cases declare a single input. A
            // case that mixes them with others would need an offset.
            if (input.type == 7)
                for (size_t j = 0; j < 7; ++j)
                    EXPECT_FLOAT_EQ (rows[j].defaultValue, input.reactAmounts[j]);
            if (input.type == 6)
            {
                EXPECT_FLOAT_EQ (rows[0].defaultValue, encodeTextInput (U"Q", 1)[0]);
            }
        }
    }
}

// Rows follow MAX and not the length of the default. With three characters to a row, 16 characters
// need six rows, while the 12 characters of "Hello, world" fill just the first four.
TEST (FileSceneConstruction, TextRowsCarryThreeCodesEach)
{
    const auto file = parsed (sceneText (R"({"NAME":"title","TYPE":"text","MAX":16,"DEFAULT":"Hello, world"})"));
    auto scene = make (file);
    const auto rows = rowsOf (*scene);
    ASSERT_EQ (rows.size(), 6u);
    const auto packed = encodeTextInput (U"Hello, world", 16);
    for (size_t i = 0; i < rows.size(); ++i)
    {
        EXPECT_EQ (std::string (rows[i].name), "title.t" + std::to_string (i));
        // Exact comparison is intended: a packed row must reach the parameter list without
        // rounding, or its characters would change.
        EXPECT_EQ (rows[i].defaultValue, packed[i]);
        EXPECT_LE (rows[i].defaultValue, 16777215.0f);
        EXPECT_EQ (rows[i].maximum, 16777215.0f);
    }
}

// Checks the size of the block handed to the shaders and which inputs are taken as the master
// values speed, brightness, hue and beat. A master needs the exact lower-case name and the type
// float; otherwise it keeps its neutral value of 1, or 0 for hue.
TEST (FileSceneConstruction, BlockSizeAndMasterValues)
{
    struct Case
    {
        const char* what;
        std::string text;
        size_t blockFloats;
        float speed, brightness, hue, beat;
    };
    // Sizes are counted in floats, in groups of four. There are 19 fixed groups and one per input,
    // and a file without inputs still has one: 4 * (19 + 1) = 80. Version 2 adds 8 floats, giving
    // 88. A text input adds 13 groups per character, so MAX 2 gives 4 * (19 + 1 + 26) = 184.
    const Case cases[] = {
        { "no inputs", sceneText (""), 80, 1, 1, 0, 1 },
        { "no inputs, version 2", sceneText ("", R"(,"version":2,"passes":[{"name":"image"}])"), 88, 1, 1, 0, 1 },
        { "four masters",
          sceneText (R"({"NAME":"speed","TYPE":"float","DEFAULT":0.5,"MAX":4},)"
                     R"({"NAME":"brightness","TYPE":"float","DEFAULT":0.75},)"
                     R"({"NAME":"hue","TYPE":"float","DEFAULT":0.25},{"NAME":"beat","TYPE":"float","DEFAULT":0.1})"),
          4 * (19 + 4), 0.5f, 0.75f, 0.25f, 0.1f },
        { "a long named speed and a float named Speed do not count",
          sceneText (R"({"NAME":"speed","TYPE":"long","DEFAULT":3,"VALUES":[1,3],"LABELS":["a","b"]},)"
                     R"({"NAME":"Speed","TYPE":"float","DEFAULT":0.5},{"NAME":"hue","TYPE":"bool","DEFAULT":true})"),
          4 * (19 + 3), 1, 1, 0, 1 },
        { "a text input adds its glyph area", sceneText (R"({"NAME":"t","TYPE":"text","MAX":2})"), 4 * (19 + 1 + 26), 1,
          1, 0, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto scene = make (parsed (c.text));
        const auto state = stateOf (*scene);
        EXPECT_EQ (state.sceneBlock.size(), c.blockFloats);
        EXPECT_EQ (state.speed, c.speed);
        EXPECT_EQ (state.brightness, c.brightness);
        EXPECT_EQ (state.hue, c.hue);
        EXPECT_EQ (state.beat, c.beat);
        // No device has been involved yet, so this is the level a scene reports before createGpu
        // chooses one.
        EXPECT_EQ (state.detailLevel, 1);
    }
}

// Checks the per-input arrays, which are all indexed by the input's place in the file: four
// values, one event value and seven react weights for each input, whatever its type. A change to
// one of these strides shifts the values of the inputs that follow.
TEST (FileSceneConstruction, InputValuesWeightsAndRiseEnvelopes)
{
    const auto file =
        parsed ("/*{\"INPUTS\":[{\"NAME\":\"f\",\"TYPE\":\"float\",\"DEFAULT\":0.3},"
                "{\"NAME\":\"c\",\"TYPE\":\"color\",\"DEFAULT\":[0.1,0.2,0.3,0.4]},"
                "{\"NAME\":\"g\",\"TYPE\":\"float\"},{\"NAME\":\"r\",\"TYPE\":\"react\"}],"
                "\"VEK\":{\"key\":\"k\",\"name\":\"Scene\",\"events\":{\"beat\":[\"rise g 2\",\"pulse f\"]}}}*/\n"
                "void main() { gl_FragColor = vec4(1.0); }\n");
    auto scene = make (file);
    const auto state = stateOf (*scene);
    // Four inputs at four floats each. The colour is input 1, so it fills 4 to 7, and its alpha of
    // 0.4 is stored at 7 even though no parameter row exists for it.
    ASSERT_EQ (state.inputValues.size(), 16u);
    EXPECT_FLOAT_EQ (state.inputValues[0], 0.3f);
    EXPECT_FLOAT_EQ (state.inputValues[4], 0.1f);
    EXPECT_FLOAT_EQ (state.inputValues[7], 0.4f);
    EXPECT_EQ (state.eventValues, (std::vector<float> { 0, 0, 1, 0 })) << "only the risen input starts at 1";
    // Four inputs at seven weights each. The react input is number 3, so its weights start at 3 *
    // 7 = 21.
    ASSERT_EQ (state.reactWeights.size(), 28u);
    for (size_t j = 0; j < 7; ++j)
        EXPECT_EQ (state.reactWeights[21 + j], file->inputs[3].reactAmounts[j]);
}

// Rows of different scenes must point at the same stored texts. EXPECT_EQ on two C strings
// compares addresses, which is the point here; EXPECT_STREQ would also accept separate copies.
TEST (FileSceneConstruction, InstancesShareTheInternedTexts)
{
    const auto file = parsed (sceneText (R"({"NAME":"tint","TYPE":"color","LABEL":"Tint"})"));
    auto first = make (file);
    auto second = make (file);
    // A second parse of the same text is another record with equal texts.
    auto third = make (parsed (sceneText (R"({"NAME":"tint","TYPE":"color","LABEL":"Tint"})")));
    const auto a = rowsOf (*first), b = rowsOf (*second), c = rowsOf (*third);
    ASSERT_EQ (a.size(), 3u);
    for (size_t i = 0; i < a.size(); ++i)
    {
        EXPECT_EQ (a[i].name, b[i].name);
        EXPECT_EQ (a[i].name, c[i].name);
        EXPECT_EQ (a[i].description, c[i].description);
    }
    // Interning the same text from outside gives the address the scene uses, so the store is
    // shared beyond the scenes themselves.
    EXPECT_EQ (internSceneText ("tint.g"), a[1].name);
    // Destroying one scene must not free a text that the rows of another still point to.
    second.reset();
    EXPECT_STREQ (a[2].name, "tint.b") << "texts outlive the scenes";
}

// Recomputes the glyph area from the stroke font and compares it with the scene's layout, so the
// font and the packing cannot drift apart unnoticed.
TEST (FileSceneConstruction, TextLayoutsFollowTheStrokeFont)
{
    const auto file = parsed (sceneText (R"({"NAME":"t","TYPE":"text","MAX":4,"DEFAULT":"AbcdEF"})"));
    auto scene = make (file);
    const auto state = stateOf (*scene);
    ASSERT_EQ (state.textLayouts.size(), 1u);
    const auto& layout = state.textLayouts[0];
    EXPECT_EQ (layout.text, U"Abcd") << "the text keeps MAX characters";
    // Each character takes 52 floats: a header of 4 and 12 groups of 4 for its segments.
    ASSERT_EQ (layout.glyphs.size(), 52u * 4);
    float x = 0;
    for (size_t j = 0; j < 4; ++j)
    {
        const auto glyph = glyphFor (U"Abcd"[j]);
        // The four header floats are the pen position, advance, segment count and width. The pen
        // position is the sum of the advances of the characters before it.
        EXPECT_FLOAT_EQ (layout.glyphs[4 * j], x);
        EXPECT_FLOAT_EQ (layout.glyphs[4 * j + 1], glyph.advance);
        EXPECT_FLOAT_EQ (layout.glyphs[4 * j + 2], static_cast<float> (glyph.segmentCount));
        EXPECT_FLOAT_EQ (layout.glyphs[4 * j + 3], glyph.width);
        // Guards the reads of segments[0] below; a glyph without strokes, such as a blank, would
        // have none.
        ASSERT_GT (glyph.segmentCount, 0);
        // All four headers come first, then the segments in fixed slots of 12 groups per
        // character. For j = 1 the offset is 4 * (4 + 12) = 64, which is 16 header floats plus the
        // 48 floats of the first character.
        const size_t segment = 4 * (4 + 12 * j);
        EXPECT_FLOAT_EQ (layout.glyphs[segment], glyph.segments[0].x0);
        EXPECT_FLOAT_EQ (layout.glyphs[segment + 3], glyph.segments[0].y1);
        // The text ends at the drawn width of its last glyph and not at its advance, so no
        // trailing gap is counted.
        if (j == 3)
        {
            EXPECT_FLOAT_EQ (layout.width, x + glyph.width);
        }
        x += glyph.advance;
    }
    // Characters the packing cannot carry are gone before the layout.
    auto control = make (parsed (sceneText (R"({"NAME":"t","TYPE":"text","MAX":4,"DEFAULT":"a\tb"})")));
    // Compares with normalizeTextInput instead of a literal, so this pins that the layout uses the
    // normalized text and leaves the rule itself to that function.
    EXPECT_EQ (stateOf (*control).textLayouts[0].text, normalizeTextInput (U"a\tb", 4));
}

// Follows values from the parameter set through applyParameters into the input values, text
// layouts, react weights and masters. Inputs are numbered in file order: f 0, c 1, t 2, r 3, speed
// 4, hue 5, and the indexes below depend on that order.
TEST (FileSceneParameters, ValuesReachTheirInputs)
{
    const auto file =
        parsed (sceneText (R"({"NAME":"f","TYPE":"float","DEFAULT":1,"MIN":0,"MAX":2},)"
                           R"({"NAME":"c","TYPE":"color","DEFAULT":[0.1,0.2,0.3,1]},)"
                           R"({"NAME":"t","TYPE":"text","MAX":4,"DEFAULT":"ab"},{"NAME":"r","TYPE":"react"},)"
                           R"({"NAME":"speed","TYPE":"float","DEFAULT":1,"MAX":4},{"NAME":"hue","TYPE":"float"})"));
    auto scene = make (file);
    const auto before = stateOf (*scene);

    ParameterValues values;
    values.set ("f", 5.0f);
    values.set ("c.r", 0.9f);
    // Six characters fill two rows, WXY and ZUV. An input with MAX 4 also has two rows, so both
    // arrive in full and the surplus U and V have to be cut when the rows are unpacked.
    const auto six = encodeTextInput (U"WXYZUV", 6);
    values.set ("t.t0", six[0]);
    values.set ("t.t1", six[1]);
    // Both react values lie outside 0 to 1 on purpose; 3 must end as 1 and -1 as 0.
    values.set ("r.bass", 3.0f);
    values.set ("r.mid", -1.0f);
    values.set ("speed", 2.5f);
    values.set ("Hue", 0.5f);
    scene->applyParameters (values);
    const auto after = stateOf (*scene);

    EXPECT_EQ (after.inputValues[0], 2.0f) << "MAX 2 clamps 5";
    EXPECT_FLOAT_EQ (after.inputValues[4], 0.9f);
    EXPECT_FLOAT_EQ (after.inputValues[5], 0.2f) << "green keeps its default";
    EXPECT_FLOAT_EQ (after.inputValues[6], 0.3f) << "blue keeps its default";
    EXPECT_EQ (after.textLayouts[2].text, U"WXYZ") << "MAX 4 takes four characters";
    // Two text rows changed, but they belong to one input and must cost a single new layout.
    EXPECT_EQ (after.layoutsMade, before.layoutsMade + 1);
    EXPECT_EQ (after.reactWeights[3 * 7 + 0], 1.0f);
    EXPECT_EQ (after.reactWeights[3 * 7 + 1], 0.0f);
    EXPECT_FLOAT_EQ (after.reactWeights[3 * 7 + 2], file->inputs[3].reactAmounts[2]) << "unnamed rows keep defaults";
    EXPECT_FLOAT_EQ (after.speed, 2.5f);
    EXPECT_EQ (after.hue, 0.0f) << "\"Hue\" is not \"hue\"";

    // Applying unchanged values is the usual case from frame to frame, so it must not repeat the
    // layout work.
    scene->applyParameters (values);
    EXPECT_EQ (stateOf (*scene).layoutsMade, after.layoutsMade) << "the same text is not laid out again";

    // An empty set is not "no change". Each call starts from the defaults, so a value missing from
    // the set goes back to its default instead of keeping the last one applied.
    values.clear();
    scene->applyParameters (values);
    const auto reset = stateOf (*scene);
    EXPECT_EQ (reset.inputValues, before.inputValues) << "every row back at its default";
    EXPECT_EQ (reset.textLayouts[2].text, U"ab");
    EXPECT_EQ (reset.speed, 1.0f);
}

// The values still reach the inputs themselves, at 0 and at 4 for the second input, but the master
// speed stays at 1. One input fails on the capital letter, the other on its type.
TEST (FileSceneParameters, SpeedNamedWrongOrTypedWrongSetsNothing)
{
    const auto file =
        parsed (sceneText (R"({"NAME":"Speed","TYPE":"float","DEFAULT":1,"MAX":4},)"
                           R"({"NAME":"speed","TYPE":"long","DEFAULT":1,"VALUES":[1,3],"LABELS":["a","b"]})"));
    auto scene = make (file);
    ParameterValues values;
    values.set ("Speed", 3.0f);
    values.set ("speed", 3.0f);
    scene->applyParameters (values);
    const auto state = stateOf (*scene);
    EXPECT_EQ (state.speed, 1.0f);
    EXPECT_EQ (state.inputValues[0], 3.0f);
    EXPECT_EQ (state.inputValues[4], 3.0f);
    EXPECT_FALSE (scene->steadyBloom());
}

// ---------------------------------------------------------------------------------------------------------------
// GPU set-up

/** A real device whose capabilities the test sets; it records the names of the programs made. */
class ChosenCapsDevice : public CountingDevice
{
public:
    // Starts from the real device's capabilities, so a test only has to overwrite the ones it
    // cares about.
    explicit ChosenCapsDevice (render::RenderDevice& inner) : CountingDevice (inner), chosen (inner.caps()) {}

    // Returns the member itself, so a change to chosen is seen by the next createGpu without
    // building a new device.
    const render::DeviceCaps& caps() const override { return chosen; }

    bool createProgram (const render::ProgramDesc& desc, std::uint32_t& program, std::string& error) override
    {
        // Recorded before the call is passed on, so the list also holds programs that then fail to
        // compile, and it keeps the order of the attempts.
        names.emplace_back (desc.name);
        return CountingDevice::createProgram (desc, program, error);
    }

    render::DeviceCaps chosen;
    std::vector<std::string> names;
};

// Sparks: init, step and sprite functions of a 2D system.
const char* particleCode = "vec4 sparks_init(int id, int o) { return vec4(float(id), float(o), 0.0, 1.0); }\n"
                           "vec4 sparks_step(int id, int o, vec4 s0, vec4 s1) { return s0 + s1 * VEK_DT; }\n"
                           "void sparks_sprite(int id, vec4 s0, vec4 s1, inout vec2 pos, inout float sz,\n"
                           "                   inout vec4 col, inout vec2 st) { pos = s0.xy; sz = s0.z; col = s1; }\n"
                           "vec4 stars_init(int id, int o) { return vec4(0.0); }\n"
                           "vec4 stars_step(int id, int o, vec4 s0, vec4 s1) { return s0; }\n"
                           "void stars_sprite(int id, vec4 s0, vec4 s1, inout vec3 pos, inout float sz,\n"
                           "                  inout vec4 col, inout vec3 st) { pos = s0.xyz; sz = s0.w; col = s1; }\n"
                           "void vek_scene_main() { vek_scene_out = vec4(0.5); }\n";

/** A version 2 file with one picture pass and one fixed-size buffer of bytes per level (rgba8). */
std::shared_ptr<ParsedSceneFile> engineFile (double normalMb, double lightMb, bool usesDetail)
{
    // Fills the record by hand instead of parsing a text, so tests can change any field before the
    // scene is made. A new record is returned each time, and changes to one do not reach the next.
    auto file = std::make_shared<ParsedSceneFile>();
    file->key = "budget";
    file->sha256 = std::string (64, 'a');
    file->version = 2;
    file->usesDetail = usesDetail;
    file->code = particleCode;
    SceneBuffer buffer;
    buffer.name = "big";
    buffer.format = 0;
    // Turns megabytes into rows of a buffer 1024 texels wide at 4 bytes per texel. A row is 4096
    // bytes, so there are 256 rows to a megabyte and 150 MB gives 38400 rows. The cast drops
    // fractions, so use whole megabytes for sizes that must match an error text.
    const auto texels = [] (double mb) { return static_cast<int> (mb * 1048576.0 / 4.0 / 1024.0); };
    buffer.size = { 3, 1024, texels (normalMb) };
    buffer.lightSize = { 3, 1024, texels (lightMb) };
    file->buffers = { buffer };
    ScenePass picture;
    picture.name = "image";
    file->passes = { picture };
    return file;
}

// Runs each test once per graphics API. The scene sees the real device through ChosenCapsDevice,
// which counts live objects and records program names.
class FileSceneGpuTest : public ::testing::TestWithParam<Api>
{
protected:
    void SetUp() override
    {
        // Done before the context opens, so the setting is already in place when the driver
        // starts.
        GlTestContext::disableMesaShaderCache();
        // A fatal failure here skips the test body, but TearDown still runs and then finds device
        // empty, which reset() accepts.
        ASSERT_TRUE (gl.open (GetParam()));
        device = std::make_unique<ChosenCapsDevice> (*gl.device);
        // Set whichever API the context uses, so both runs start from the same desktop-like
        // capabilities and the expected limits do not depend on the machine.
        device->chosen.isEs = false;
        device->chosen.halfFloatTargets = true;
        device->chosen.floatTargets = true;
        // these tests are about what is made; llvmpipe on a busy machine would fail the trial's timing
        setFileSceneTrialClock (+[] { return 0.0; });
    }

    void TearDown() override
    {
        // The wrapper refers to the device inside gl, so it goes first, while the context is still
        // there.
        device.reset();
        // The clock is set through a free function and not per scene, so leaving it in place would
        // freeze time for later tests in the same process.
        setFileSceneTrialClock (nullptr);
    }

    // Declared before device so that it is destroyed after it.
    GlDeviceFixture gl;
    std::unique_ptr<ChosenCapsDevice> device;
};

// Checks the memory limit for buffers and the fall back to the light level. The fall back needs a
// file that uses detail and a request of -1, and the light sizes must fit a smaller limit of their
// own.
TEST_P (FileSceneGpuTest, BufferBudgetByDeviceKindAndLevel)
{
    struct Case
    {
        const char* what;
        double normalMb, lightMb;
        bool usesDetail, es;
        int requested;
        bool ok;
        // Compared only when ok is true; for a refused scene no level is reported.
        int level;
        std::string error;
    };
    // On the desktop the limits are 160 MB at the normal level and 96 MB at the light level, so
    // 170/90 goes light and 170/97 is refused. When both levels are too big, the message gives the
    // normal size, 170 MB, and not the light one. Only a forced light level reports the light size
    // and limit.
    const Case cases[] = {
        { "150 MB fits the desktop", 150, 150, true, false, -1, true, 1, "" },
        { "170 MB with a light level of 90 MB goes light", 170, 90, true, false, -1, true, 0, "" },
        { "forced normal level", 170, 90, true, false, 1, false, 1,
          "tooSlow: the buffers need 170 MB of GPU memory at 3840x2160, the limit is 160 MB (engine v2)" },
        { "no light level to fall back to", 170, 90, false, false, -1, false, 1,
          "tooSlow: the buffers need 170 MB of GPU memory at 3840x2160, the limit is 160 MB (engine v2)" },
        { "the light level too big as well", 170, 97, true, false, -1, false, 1,
          "tooSlow: the buffers need 170 MB of GPU memory at 3840x2160, the limit is 160 MB (engine v2)" },
        { "forced light level over its limit", 170, 100, true, false, 0, false, 0,
          "tooSlow: the buffers need 100 MB of GPU memory at 3840x2160, the limit is 96 MB (engine v2)" },
        { "OpenGL ES", 40, 20, true, true, -1, false, 1,
          "tooSlow: the buffers need 40 MB of GPU memory at 2400x1080, the limit is 32 MB (engine v2)" },
        { "OpenGL ES goes light", 40, 16, true, true, -1, true, 0, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        device->chosen.isEs = c.es;
        PackLoadOptions options;
        options.requestedDetail = c.requested;
        std::vector<int> levels;
        options.levelCallback = [&levels] (const std::string& key, int level) {
            EXPECT_EQ (key, "budget");
            levels.push_back (level);
        };
        auto scene = make (engineFile (c.normalMb, c.lightMb, c.usesDetail), options);
        // Taken after the scene is constructed and before createGpu, so it covers just what the
        // set-up makes.
        const auto before = device->liveObjectCount();
        std::string error;
        EXPECT_EQ (scene->createGpu (*device, error), c.ok) << error;
        EXPECT_EQ (error, c.error);
        if (c.ok)
        {
            EXPECT_EQ (levels, std::vector<int> { c.level });
            EXPECT_EQ (stateOf (*scene).detailLevel, c.level);
            // The name list is not cleared between the cases, so only its last entry belongs to
            // this one for certain. The file has one pass and no particles, which makes that entry
            // the picture program.
            EXPECT_EQ (device->names.back(), c.level == 0 ? "file:budget:light" : "file:budget");
        }
        else
        {
            EXPECT_TRUE (levels.empty());
        }
        // Called after a refusal as well, because releaseGpu has to cope with a set-up that
        // stopped early.
        scene->releaseGpu (*device);
        EXPECT_EQ (device->liveObjectCount(), before);
    }
}

// A buffer format the device cannot render to must be refused before time goes into compiling
// programs.
TEST_P (FileSceneGpuTest, MissingFloatTargetsRefuseBeforeAnyProgram)
{
    struct Case
    {
        std::uint8_t format;
        bool half, full;
        const char* error;
    };
    // Formats 1 and 3 depend on half-float targets, and full float support does not make up for
    // it, as the second case shows. Format 4 needs full float targets, and format 0 needs neither.
    const Case cases[] = {
        { 1, false, false, "unsupported: this graphics card has no float render targets (engine v2 buffers)" },
        { 3, false, true, "unsupported: this graphics card has no float render targets (engine v2 buffers)" },
        { 4, true, false, "unsupported: this graphics card has no 32-bit float render targets (rgba32f buffer)" },
        { 4, true, true, "" },
        { 0, false, false, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (static_cast<int> (c.format));
        auto file = engineFile (1, 1, false);
        file->buffers[0].format = c.format;
        device->chosen.halfFloatTargets = c.half;
        device->chosen.floatTargets = c.full;
        device->names.clear();
        auto scene = make (file);
        std::string error;
        // An empty expected error means success, so the same field gives both the result and the
        // message.
        EXPECT_EQ (scene->createGpu (*device, error), *c.error == 0);
        EXPECT_EQ (error, c.error);
        if (*c.error != 0)
        {
            EXPECT_TRUE (device->names.empty()) << device->names.size();
        }
        scene->releaseGpu (*device);
    }
}

// Checks how the requested detail turns into a level and a program name. A light request counts
// only for a file that uses detail; level 2 is granted without it, and a number outside the known
// levels, here 7, behaves as automatic.
TEST_P (FileSceneGpuTest, ProgramsNamesAndLevels)
{
    struct Case
    {
        const char* what;
        bool usesDetail;
        int requested;
        std::string name;
        int level;
    };
    const Case cases[] = {
        { "light asked of a file without detail", false, 0, "file:k", 1 },
        { "light asked of a file with detail", true, 0, "file:k:light", 0 },
        { "cinema", false, 2, "file:k:cinema", 2 },
        { "automatic", true, 7, "file:k", 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // parsed returns a pointer to a const record, so a copy is made in order to change
        // usesDetail.
        auto file = std::make_shared<ParsedSceneFile> (*parsed (sceneText ("")));
        file->usesDetail = c.usesDetail;
        PackLoadOptions options;
        options.requestedDetail = c.requested;
        // Starts at a value that no case expects, so a callback that never ran shows up as a
        // failure.
        int reported = -1;
        options.levelCallback = [&reported] (const std::string&, int level) { reported = level; };
        auto scene = make (file, options);
        device->names.clear();
        std::string error;
        ASSERT_TRUE (scene->createGpu (*device, error)) << error;
        EXPECT_EQ (device->names, std::vector<std::string> { c.name });
        EXPECT_EQ (reported, c.level);
        EXPECT_NE (stateOf (*scene).mainProgram, 0u);
        scene->releaseGpu (*device);
        EXPECT_EQ (stateOf (*scene).mainProgram, 0u);
    }
}

// Checks the exact list and order of programs for particle systems: the picture, then each
// system's own programs in file order, then the programs shared between systems.
TEST_P (FileSceneGpuTest, ParticleSystemsMakeOnlyTheProgramsTheyDraw)
{
    struct System
    {
        const char* name;
        std::uint8_t shape;
        bool space3d;
        int stateTexels;
    };
    struct Case
    {
        const char* what;
        std::vector<System> systems;
        std::vector<std::string> shared;
    };
    // The shared programs keep a fixed order whatever the order of the systems: the second case
    // lists the 3D star first, yet the 2D sprite program comes first. That program is expected in
    // each case, even in the third, where no system draws 2D discs.
    const Case cases[] = {
        { "discs in 2D", { { "sparks", 0, false, 1 } }, { "file:v2:sprites" } },
        { "a 3D star and a 2D disc",
          { { "stars", 3, true, 2 }, { "sparks", 0, false, 1 } },
          { "file:v2:sprites", "file:v2:shapes3d" } },
        { "2D figures and 3D discs",
          { { "sparks", 10, false, 2 }, { "stars", 0, true, 1 } },
          { "file:v2:sprites", "file:v2:shapes", "file:v2:sprites3d" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto file = engineFile (1, 1, false);
        file->key = "p";
        for (const auto& s : c.systems)
        {
            SceneParticleSystem system;
            system.name = s.name;
            system.shape = s.shape;
            system.space3d = s.space3d;
            system.stateTexels = s.stateTexels;
            system.count = 1024;
            file->particles.push_back (system);
        }
        device->names.clear();
        auto scene = make (file);
        const auto before = device->liveObjectCount();
        std::string error;
        ASSERT_TRUE (scene->createGpu (*device, error)) << error;

        std::vector<std::string> expected { "file:p" };
        for (const auto& s : c.systems)
        {
            // Init and step alternate for each state texel. Two texels give init0, step0, init1,
            // step1, followed by the three sprite programs.
            for (int j = 0; j < s.stateTexels; ++j)
            {
                expected.push_back (std::string ("file:p:") + s.name + ":init" + std::to_string (j));
                expected.push_back (std::string ("file:p:") + s.name + ":step" + std::to_string (j));
            }
            for (int j = 0; j < 3; ++j)
                expected.push_back (std::string ("file:p:") + s.name + ":sprite" + std::to_string (j));
        }
        expected.insert (expected.end(), c.shared.begin(), c.shared.end());
        EXPECT_EQ (device->names, expected);

        const auto state = stateOf (*scene);
        ASSERT_EQ (state.particleSystems.size(), c.systems.size());
        for (size_t s = 0; s < c.systems.size(); ++s)
        {
            // The slots are grouped by kind, unlike the order of creation: 0 and 1 hold init, 2
            // and 3 step, 4 to 6 the sprite variants. With one state texel, slots 1 and 3 stay 0.
            const auto& programs = state.particleSystems[s].programs;
            const bool two = c.systems[s].stateTexels == 2;
            EXPECT_NE (programs[0], 0u);
            EXPECT_EQ (programs[1] != 0, two) << "init 1";
            EXPECT_NE (programs[2], 0u);
            EXPECT_EQ (programs[3] != 0, two) << "step 1";
            for (int j = 4; j < 7; ++j)
                EXPECT_NE (programs[j], 0u);
        }
        EXPECT_NE (state.spriteProgram, 0u);
        scene->releaseGpu (*device);
        EXPECT_EQ (device->liveObjectCount(), before);
    }
}

// Checks that a compile error is given in lines of the scene file and ends with a note on the
// program that failed. The scene must also release what it had already made by then.
TEST_P (FileSceneGpuTest, CompileErrorsNameTheFileLineAndTheProgram)
{
    struct Case
    {
        const char* what;
        std::string code;
        int requested;
        std::string suffix;
    };
    // The file's code starts on line 30; its eighth line is line 37.
    const std::string seven = "\n\n\n\n\n\n\n";
    // The first two cases break the shared code, so each program would fail, and the missing pass
    // name shows that the picture is compiled first. The #if cases break one kind of program only,
    // so the ones before it must compile and the error must name that one.
    const Case cases[] = {
        { "picture", seven + "float broken() { return undeclaredThing; }\n" + particleCode, -1,
          std::string (sceneFileLineNote) },
        { "picture, light level", seven + "float broken() { return undeclaredThing; }\n" + particleCode, 0,
          std::string (sceneFileLineNote) + " (light level)" },
        { "first pass",
          seven + "#if VEK_PASS == 0\nfloat broken() { return undeclaredThing; }\n#endif\n" + particleCode, -1,
          std::string (sceneFileLineNote) + " (pass trail)" },
        { "first pass, light level",
          seven + "#if VEK_PASS == 0\nfloat broken() { return undeclaredThing; }\n#endif\n" + particleCode, 0,
          std::string (sceneFileLineNote) + " (pass trail, light level)" },
        { "particles",
          seven + "#ifdef VEK_PARTICLES\nfloat broken() { return undeclaredThing; }\n#endif\n" + particleCode, -1,
          std::string (sceneFileLineNote) + " (particles sparks, init)" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Detail is switched on so that a request of 0 really gives the light level and its note
        // in the suffix.
        auto file = engineFile (1, 1, true);
        file->key = "err";
        file->codeFirstLine = 30;
        file->code = c.code;
        ScenePass trail;
        trail.name = "trail";
        trail.target = 0;
        // Put in front of the picture, so the trail is pass 0 and the picture is pass 1. An error
        // under VEK_PASS == 0 therefore hits the trail alone.
        file->passes.insert (file->passes.begin(), trail);
        SceneParticleSystem sparks;
        sparks.name = "sparks";
        sparks.count = 1024;
        file->particles = { sparks };
        PackLoadOptions options;
        options.requestedDetail = c.requested;
        auto scene = make (file, options);
        const auto before = device->liveObjectCount();
        std::string error;
        EXPECT_FALSE (scene->createGpu (*device, error));
        const bool firstLine = c.code.find ("#if") == std::string::npos;
        // The colon and the bracket tie the number to the line position in the compiler's log, so
        // a 37 elsewhere in the message does not count.
        EXPECT_NE (error.find (firstLine ? ":37(" : ":38("), std::string::npos) << error;
        // Without this a short message would make the unsigned subtraction below wrap around, and
        // substr would throw.
        ASSERT_GE (error.size(), c.suffix.size());
        EXPECT_EQ (error.substr (error.size() - c.suffix.size()), c.suffix) << error;
        scene->releaseGpu (*device);
        EXPECT_EQ (device->liveObjectCount(), before);
    }
}

// The trial notice belongs to the scene instance and not to the set-up, so releasing and creating
// again stays silent while a second instance of the same file reports again.
TEST_P (FileSceneGpuTest, TrialNoticeOncePerInstanceAndDepth)
{
    std::vector<std::string> notices;
    PackLoadOptions options;
    options.trialCallback = [&notices] (const std::string& key, const std::string& sha, bool passed) {
        // The first four characters of the hash are enough here; engineFile fills it with the
        // letter a, which gives "budget aaaa started".
        notices.push_back (key + " " + sha.substr (0, 4) + (passed ? " passed" : " started"));
    };
    auto file = engineFile (1, 1, false);
    // Names buffer 0 as the source of depth. Even so, the texture is 0 after createGpu, because
    // the buffer's target has not been made at that point.
    file->depthBuffer = 0;
    auto scene = make (file, options);
    std::string error;
    ASSERT_TRUE (scene->createGpu (*device, error)) << error;
    EXPECT_EQ (scene->depthTexture (*device), 0u) << "no buffer target made yet";
    scene->releaseGpu (*device);
    ASSERT_TRUE (scene->createGpu (*device, error)) << error;
    scene->releaseGpu (*device);
    // The second release in a row must do nothing.
    scene->releaseGpu (*device);
    EXPECT_EQ (notices, std::vector<std::string> { "budget aaaa started" });

    auto other = make (engineFile (1, 1, false), options);
    ASSERT_TRUE (other->createGpu (*device, error)) << error;
    EXPECT_EQ (other->depthTexture (*device), 0u) << "no depth buffer";
    other->releaseGpu (*device);
    EXPECT_EQ (notices.size(), 2u) << "a new instance tells again";
}

// reduceDetail may lower the level only if the file uses detail and the request left the choice
// open. A refusal must leave the level, the programs and the callback untouched.
TEST_P (FileSceneGpuTest, ReduceDetailOnlyWhenTheSceneMayChoose)
{
    struct Case
    {
        const char* what;
        bool usesDetail;
        int requested;
        bool reduced;
    };
    const Case cases[] = {
        { "without detail", false, -1, false },
        { "detail fixed at 1", true, 1, false },
        { "automatic", true, -1, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto file = std::make_shared<ParsedSceneFile> (*parsed (sceneText ("")));
        file->usesDetail = c.usesDetail;
        PackLoadOptions options;
        options.requestedDetail = c.requested;
        std::vector<int> levels;
        options.levelCallback = [&levels] (const std::string&, int level) { levels.push_back (level); };
        auto scene = make (file, options);
        const auto before = device->liveObjectCount();
        std::string error;
        ASSERT_TRUE (scene->createGpu (*device, error)) << error;
        // Cleared after the set-up, so the list below holds only what reduceDetail itself
        // compiles.
        device->names.clear();
        EXPECT_EQ (scene->reduceDetail (*device), c.reduced);
        EXPECT_EQ (stateOf (*scene).detailLevel, c.reduced ? 0 : 1);
        EXPECT_EQ (levels, c.reduced ? (std::vector<int> { 1, 0 }) : std::vector<int> { 1 });
        EXPECT_EQ (device->names,
                   c.reduced ? std::vector<std::string> { "file:k:light" } : std::vector<std::string> {});
        // Holds for all three cases: the first two may not go lower, and the third is already at
        // level 0.
        EXPECT_FALSE (scene->reduceDetail (*device)) << "nothing below the light level";
        scene->releaseGpu (*device);
        // After a reduction this also shows that the replaced normal program was given back along
        // with the light one.
        EXPECT_EQ (device->liveObjectCount(), before);
    }
}

// Without this the TEST_P bodies above would have no parameters to run with. The suffix comes from
// nameOf and may hold only letters, digits and underscores, as gtest requires for test names.
INSTANTIATE_TEST_SUITE_P (Contexts, FileSceneGpuTest, ::testing::Values (Api::desktop33, Api::es30),
                          [] (const auto& info) { return std::string (GlTestContext::nameOf (info.param)); });
} // namespace
} // namespace tavelin::test
