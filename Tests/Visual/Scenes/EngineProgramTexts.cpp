/*
 * Gathers the source of the engine's shader programs by letting a RecordingDevice stand in for the
 * GPU. everyEngineProgram creates the built-in scenes, the post chain, the frosted glass, the logo
 * layer and three scene files written here, and record copies what each device received under an
 * owner label. assembledStage later turns one such record into the text of a single stage.
 * Problems are reported as gtest failures while the collecting goes on, so it has to be called
 * from a running test.
 */
#include "EngineProgramTexts.h"

#include "Tests/Visual/Scenes/BuiltIn/RecordingDevice.h"
#include "Visual/Contract/SceneRegistry.h"
#include "Visual/Engine/Post/FrostedGlass.h"
#include "Visual/Engine/Post/LogoLayer.h"
#include "Visual/Engine/Post/PostChain.h"
#include "Visual/Engine/ProgramText.h"
#include "Visual/Engine/SceneShaders/SceneFileSource.h"
#include "Visual/Scenes/BuiltInScenes.h"
#include "Visual/Scenes/Files/FileScene.h"
#include "Visual/Scenes/Files/SceneFileParser.h"

#include <gtest/gtest.h>

namespace vek::visual::v1::test
{
namespace
{
// Every kit with its hook, every input kind (a text input whose targets the code reads, a logo, the react input
// that zooms the picture), the detail level read.
const char* kitsFile = R"(/*{"INPUTS":[{"NAME":"fAmp","TYPE":"float","DEFAULT":0.5,"MIN":0,"MAX":1},)"
                       R"({"NAME":"lCount","TYPE":"long","DEFAULT":2,"VALUES":[1,2,3],"LABELS":["a","b","c"]},)"
                       R"({"NAME":"bOn","TYPE":"bool","DEFAULT":true},)"
                       R"({"NAME":"cTint","TYPE":"color","DEFAULT":[0.1,0.2,0.3,1]},)"
                       R"({"NAME":"pAt","TYPE":"point2D","DEFAULT":[0.25,0.75],"MIN":[0,0],"MAX":[1,1]},)"
                       R"({"NAME":"eHit","TYPE":"event"},)"
                       R"({"NAME":"tWord","TYPE":"text","DEFAULT":"AB","MAX":4},)"
                       R"({"NAME":"pop","TYPE":"react"},)"
                       R"({"NAME":"mark","TYPE":"logo","DEFAULT":"a.png"}],)"
                       R"("VEK":{"key":"kits","name":"Kits","lib":["lux","eq","mat","neon","noise","bolt","energy",)"
                       R"("water","weather","fire","nature","light","fog","sdf"]}}*/
float sdf_map(vec3 q) { return length(q) - 1.0; }
float lt_map(vec3 q) { return length(q) - 1.0; }
float fog_density(vec3 q) { return 0.5; }
void main() {
    float v = fAmp + float(lCount) + (bOn ? 1.0 : 0.0) + cTint.r + pAt.x + (eHit ? 1.0 : 0.0) + tWord(vUv)
            + tWord_target(0.0, 1.0).x + pop + mark_at(vUv).a;
    gl_FragColor = vec4(v * float(VEK_DETAIL), 0.0, 0.0, 1.0);
}
)";

// Version 2: the previous frame, a persistent buffer of its own size (so the resample program too), two passes
// and two particle systems (a file has at most two): flat ones, plain and shaped, or the same in 3D.
std::string passesFile (const std::string& key, const std::string& space, const std::string& vec)
{
    // One template serves both the flat and the 3D particles. The upper-case words are
    // placeholders that the replacements below fill in.
    std::string text =
        R"(/*{"VEK":{"key":"KEY","name":"Passes","version":2,"feedback":{"sampler":true,"decay":0.5},)"
        R"("sim":{"rate":60},"buffers":[{"name":"trail","size":"half","persist":true}],)"
        R"("passes":[{"name":"trail","target":"trail"},{"name":"image"}],)"
        R"("particles":[{"name":"dust","count":1024SPACE},{"name":"gems","count":1024SPACE,"shape":"star"}]}}*/
vec4 dust_init(int id, int o) { return vec4(float(id) / 1024.0, 0.0, 2.0, 0.0); }
vec4 dust_step(int id, int o, vec4 s0, vec4 s1) { return s0; }
void dust_sprite(int id, vec4 s0, vec4 s1, inout VEC pos, inout float sz, inout vec4 col, inout VEC st) {
    pos = s0.SWIZZLE;
    sz = 0.01 * float(VEK_DETAIL + 1);
}
vec4 gems_init(int id, int o) { return vec4(0.0, 0.0, 2.0, 0.0); }
vec4 gems_step(int id, int o, vec4 s0, vec4 s1) { return s0; }
void gems_sprite(int id, vec4 s0, vec4 s1, inout VEC pos, inout float sz, inout vec4 col, inout VEC st) {
    pos = s0.SWIZZLE;
}
void main() {
    if (PASSINDEX == 0)
        gl_FragColor = vek_buf_trail(vUv) * 0.9 + vec4(vek_prev(vUv), 1.0) * 0.1;
    else
        gl_FragColor = vec4(vek_buf_trail(vUv).rgb * float(VEK_DETAIL), 1.0);
}
)";
    // The placeholders are upper case so that key, vec4 and VEK_DETAIL are not hit. With the 3D
    // arguments, 1024SPACE turns into 1024,"space":"3d"; with the flat ones the word just
    // disappears.
    replaceAll (text, "KEY", key);
    replaceAll (text, "SPACE", space);
    replaceAll (text, "VEC", vec);
    // The swizzle has to match the vector type, since pos is assigned from the four-part s0: xyz
    // for vec3, xy for vec2.
    replaceAll (text, "SWIZZLE", vec == "vec3" ? "xyz" : "xy");
    return text;
}

// With a clock that stands still, any measured time is zero, so the trial cannot turn a level down
// for being slow on a busy machine.
double stoppedClock()
{
    return 0.0;
}

// The texts are copied because the device is a local of the caller and is gone before the list is
// used. hasVertex is kept so that a program without a vertex text can be told from one whose text
// is empty.
void record (const RecordingDevice& device, const std::string& owner, std::vector<EngineProgram>& out)
{
    for (const auto& p : device.programs)
        out.push_back ({ owner, p.name, p.hasVertex, p.vertex, p.fragment, p.kits });
}

void recordSceneFile (const std::string& text, std::vector<EngineProgram>& out)
{
    // The text is parsed once, and the scenes of the three levels share the result.
    auto file = std::make_shared<ParsedSceneFile>();
    SceneParseError error;
    if (! parseSceneFile (text, *file, error))
    {
        ADD_FAILURE() << error.line << ":" << error.column << " " << error.message;
        return;
    }
    // The files read VEK_DETAIL, so each level is built and recorded by itself; the level ends the
    // label, as in file:kits:0.
    for (int level = 0; level <= 2; ++level)
    {
        PackLoadOptions options;
        options.requestedDetail = level;
        auto scene = makeFileScene (file, {}, options, {});
        RecordingDevice device;
        // Generous abilities keep a limit of the device from being the reason why createGpu fails.
        device.deviceCaps.halfFloatTargets = device.deviceCaps.floatTargets = true;
        device.deviceCaps.maxTextureSize = 8192;
        device.deviceCaps.maxDrawBuffers = 8;
        std::string message;
        // A scene that could not be made is caught before the call, in which case the message is
        // still empty. The next level is tried either way.
        if (scene == nullptr || ! scene->createGpu (device, message))
        {
            ADD_FAILURE() << file->key << " at level " << level << ": " << message;
            continue;
        }
        record (device, "file:" + file->key + ":" + std::to_string (level), out);
        // The scene was declared before the device and so outlives it; its GPU objects must be
        // given back while the device still exists.
        scene->releaseGpu (device);
    }
}
} // namespace

std::vector<EngineProgram> everyEngineProgram()
{
    std::vector<EngineProgram> out;

    SceneRegistry registry;
    registerBuiltInScenes (registry);
    for (const auto& entry : registry.allEntries())
    {
        // A scene can be listed without a class. Its factory is then empty, and calling it would
        // throw.
        if (! entry.factory)
            continue;
        auto scene = entry.factory();
        if (scene == nullptr)
        {
            ADD_FAILURE() << entry.descriptor.key << ": no scene made";
            continue;
        }
        RecordingDevice device;
        std::string error;
        // There is no continue here: programs recorded before the failure are still taken, and the
        // release still runs.
        if (! scene->createGpu (device, error))
            ADD_FAILURE() << entry.descriptor.key << ": " << error;
        record (device, "scene:" + entry.descriptor.key, out);
        scene->releaseGpu (device);
    }

    {
        // Each block has a device of its own, since record copies the device's whole list and a
        // shared one would repeat earlier programs under the wrong owner.
        RecordingDevice device;
        std::string error;
        PostChain chain;
        EXPECT_TRUE (chain.createPrograms (device, error)) << error;
        record (device, "post", out);
    }
    {
        RecordingDevice device;
        std::string error;
        FrostedGlass glass;
        EXPECT_TRUE (glass.createPrograms (device, error)) << error;
        record (device, "glass", out);
    }
    {
        RecordingDevice device;
        std::string error;
        LogoLayer logo;
        EXPECT_TRUE (logo.createPrograms (device, error)) << error;
        record (device, "logo", out);
    }

    // the trial measures the processor clock; here it stands still, so every level passes
    setFileSceneTrialClock (&stoppedClock);
    recordSceneFile (kitsFile, out);
    recordSceneFile (passesFile ("flat", "", "vec2"), out);
    recordSceneFile (passesFile ("deep", R"(,"space":"3d")", "vec3"), out);
    // The clock setting outlives this call, so it is cleared after the last scene file; otherwise
    // later trials would also run on the stopped clock.
    setFileSceneTrialClock (nullptr);
    return out;
}

// The description only borrows the character pointers, which is fine because program outlives the
// call and the result is a string of its own.
std::string assembledStage (const EngineProgram& program, int stage, bool isEs)
{
    render::ProgramDesc desc;
    desc.name = program.name.c_str();
    // Null, not an empty string, marks a program that brings no vertex text.
    desc.vertex = program.hasVertex ? program.vertex.c_str() : nullptr;
    desc.fragment = program.fragment.c_str();
    desc.kits = program.kits;
    return buildProgramText (desc, stage, isEs);
}

} // namespace vek::visual::v1::test
