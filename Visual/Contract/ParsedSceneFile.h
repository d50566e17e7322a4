#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vek::visual::v1
{

/** The codes of SceneInput::type; 8 is not assigned. */
enum SceneInputType : std::uint8_t
{
    typeFloat = 0,
    typeLong = 1,
    typeBool = 2,
    typeColor = 3,
    typePoint = 4,
    typeEvent = 5,
    typeText = 6,
    typeReact = 7,
    typeLogo = 9
};

/** One entry of a scene file's INPUTS, typed by SceneInputType. */
struct SceneInput
{
    std::string name;
    std::uint8_t type = 0;
    std::array<float, 4> defaultValue { 0.0f, 0.0f, 0.0f, 0.0f };
    std::array<float, 4> minValue { 0.0f, 0.0f, 0.0f, 0.0f };
    std::array<float, 4> maxValue { 1.0f, 1.0f, 1.0f, 1.0f };
    std::string label;
    std::string group;
    std::string role;
    std::int32_t slot = 0;
    std::string stringValue; // a logo's PNG file name, or a text input's text
    std::int32_t textMax = 0;
    std::int32_t glyphBase = 0;
    std::array<float, 7> reactAmounts {}; // bass, mid, treble, level, beat, drop, bar
    float attackMs = 15.0f;
    float releaseMs = 220.0f;
    std::int32_t shapeIndex = -1;
    std::int32_t shapeSlot = -1;
};

/** One word of a binding's modifier list. */
struct SceneModifier
{
    std::string name;
    float value = 0.0f;
    float value2 = 0.0f; // clamp and envelope only
    std::int32_t input = -1; // input that gives the first value instead of a number
};

/** One entry of VEK.bind: an audio source driving a float input. */
struct SceneBind
{
    std::int32_t input = -1;
    std::string sourceName; // "band", "spectrum" and "macro" without their index
    std::int32_t sourceIndex = 0;
    std::vector<SceneModifier> modifiers;
    bool accumulate = false;
};

/** One action of an event handler: 0 pulse, 1 step, 2 sweep, 3 rise, 4 reseed. */
struct SceneAction
{
    std::uint8_t kind = 0;
    std::int32_t input = -1;
    float amount = 1.0f;
    float seconds = 0.15f;
    float wrap = 0.0f; // step modulus; 0 means none
};

/** One member of VEK.events. Events: 0 beat, 1 bar, 2 onset, 3 drop, 4 trackStart, 5 section, 6 kick,
    7 snare, 8 hat, 9 note, 10 consonant, 11 breath, 12 peak. */
struct SceneEventHandler
{
    std::uint8_t event = 0;
    std::vector<SceneAction> actions;
};

/** One entry of VEK.map. Only the source's name and index are used. */
struct SceneMapping
{
    std::int32_t input = -1;
    SceneBind source;
    float amount = 0.5f;
    std::uint8_t curve = 0; // 0 linear, 1 smooth, 2 soft, 3 hard
    float attackMs = 20.0f;
    float releaseMs = 200.0f;
    bool invert = false;
    std::uint8_t mode = 0; // 0 add (float input), 1 hue, 2 bright (color input)
};

/** Size of an engine v2 buffer: 0 full, 1 half, 2 quarter, 3 fixed (width and height in pixels). */
struct BufferSize
{
    std::uint8_t kind = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

/** An engine v2 buffer. Formats: 0 rgba8, 1 rgba16f, 2 rg16f, 3 r16f, 4 rgba32f. */
struct SceneBuffer
{
    std::string name;
    std::uint8_t format = 1;
    BufferSize size;
    BufferSize lightSize;
    bool linear = true;
    bool repeat = false;
    bool persist = false;
};

/** An engine v2 pass. target -1 is the picture pass; when: 0 frame, 1 init, 2 step. */
struct ScenePass
{
    std::string name;
    std::int32_t target = -1;
    std::uint8_t when = 0;
    std::int32_t repeat = 1;
};

/** A particle system of VEK.particles. */
struct SceneParticleSystem
{
    std::string name;
    std::int32_t count = 65536;
    std::int32_t lightCount = 65536;
    std::int32_t stateTexels = 1;
    std::uint8_t draw = 0; // 0 point, 1 quad, 2 streak
    std::uint8_t blend = 0; // 0 add, 1 alpha, 2 screen
    std::uint8_t shape = 0; // 0 disc ... 13 jewels
    std::int32_t target = -1; // -1 the picture, else an index into buffers
    bool stepped = false;
    bool space3d = false;
    float focal = 1.5f;
};

/** Everything kept of one scene file after its parse.

    Written only while the file is parsed; afterwards it is shared as a pointer to const by every file
    scene made from it, so any thread may read it. Texts are UTF-8 bytes.
*/
struct ParsedSceneFile
{
    std::string key;
    std::string name;
    std::string description;
    std::string credit;
    std::string origin { "own" };
    std::uint8_t cost = 1; // 0 S, 1 M, 2 L
    std::uint8_t mood = 1; // 0 calm, 1 neutral, 2 energetic
    std::string palette;
    std::string fallback;
    std::string variantOf;

    bool kitLux = false;
    bool kitEq = false;
    bool kitMat = false;
    bool kitNeon = false;
    bool kitNoise = false;
    bool kitBolt = false;
    bool kitEnergy = false;
    bool kitWater = false;
    bool kitWeather = false;
    bool kitFire = false;
    bool kitNature = false;
    bool kitLight = false;
    bool kitFog = false;
    bool definesLtMap = false;
    bool definesFogDensity = false;
    bool kitSdf = false;
    bool definesSdfMap = false;

    std::string target { "player" };
    std::int32_t tone = -1; // -1 none, 0 soft_exp, 1 reinhard, 2 aces_fit, 3 agx
    std::int32_t dome = 0; // 0 wrap, 1 native, 2 no
    float domeTilt = -999.0f; // -999: not given
    float parallax = 0.5f;
    bool usesRay = false;

    bool hasLook = false;
    float bloomStrength = 1.0f;
    float bloomThreshold = 0.75f;
    bool bloomSteady = false;
    float lensGhosts = 0.0f;
    float lensHalo = 0.0f;
    float lensStreaks = 0.0f;
    float lensStar = 0.0f;
    float lensDirt = 0.0f;
    float lensHalation = 0.0f;
    float lensRays = 0.0f;
    float lensLightX = 0.5f;
    float lensLightY = 0.5f;
    float lensMusic = 0.5f;
    float lensAberration = 1.0f;

    std::vector<SceneInput> inputs;
    std::vector<SceneBind> binds;
    std::vector<SceneEventHandler> events;
    std::vector<SceneMapping> mappings;

    std::string code;
    std::int32_t codeFirstLine = 1;
    std::string sha256;
    std::int32_t slotCount = 0;
    std::int32_t glyphUnits = 0;
    std::int32_t shapeCount = 0;

    bool hasFeedback = false;
    bool feedbackSampler = false;
    std::array<float, 6> feedbackValues {
        0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f
    }; // decay, zoom, rotate, driftX, driftY, swirl
    std::array<std::int32_t, 6> feedbackInputs { -1, -1, -1, -1, -1, -1 };

    bool usesDetail = false;
    bool simEnabled = false;
    std::int32_t simRate = 60;
    std::int32_t simMaxSteps = 2;
    float simPreroll = 0.0f;
    std::vector<SceneParticleSystem> particles;
    std::int32_t version = 1;
    std::vector<SceneBuffer> buffers;
    std::int32_t depthBuffer = -1;
    std::vector<ScenePass> passes;

    /** Index of the first input whose name equals name byte for byte, or -1. */
    int findInput (std::string_view inputName) const;
};

} // namespace vek::visual::v1
