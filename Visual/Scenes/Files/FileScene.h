#pragma once

#include "PackLoadOptions.h"
#include "Visual/Contract/ParsedSceneFile.h"
#include "Visual/Contract/Scene.h"
#include "Visual/Contract/SceneRegistry.h"
#include "Visual/Scenes/BuiltIn/Kit/LuxDrive.h"
#include "Visual/Scenes/Shapes/PreparedShape.h"

#include <array>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vek::visual::v1
{

/** The glyph data of one text input: its text and, per character of its limit M, a header vec4 (x, advance,
    segment count, width) at 4j, and 12 segment vec4 (x0, y0, x1, y1) from vec4 M + 12j, all in glyph units. */
struct TextLayout
{
    std::u32string text;
    float width = 0.0f;
    std::vector<float> glyphs;
};

/** The GPU side of one shape of a scene file (a logo picture, or a text input's shape with targets). */
struct ShapeSlot
{
    std::uint32_t pictureTexture = 0;
    std::uint32_t targetTexture = 0;
    std::uint64_t serial = 0; // 0: no shape (shape serials begin at 1)
    float aspect = 1.0f;
    float nominalHeight = 1.0f;
    float inverseWidth = 0.0f;
    float inverseHeight = 0.0f;
    std::int32_t targetCount = 0;
    bool valid = false;
};

/** The targets and programs of one particle system of a scene file. */
struct ParticleSystemGpu
{
    std::int32_t count = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint32_t stateTargets[2][2] {}; // per state texel, the pair it ping-pongs between
    std::int32_t stateCurrent[2] {};
    std::uint32_t spriteTargets[3] {}; // position, colour, size
    std::uint32_t programs[7] {}; // init 0, init 1, step 0, step 1, sprite 0, sprite 1, sprite 2
};

/** Makes the scene that runs one parsed scene file. The pack loader's factory calls it with copies of what it
    captured; inputPictures holds one entry per input (a prepared picture at logo inputs). Does no GPU work. */
std::unique_ptr<Scene> makeFileScene (std::shared_ptr<const ParsedSceneFile> file, SceneFactory fallbackFactory,
                                      PackLoadOptions options,
                                      std::vector<std::shared_ptr<const PreparedShape>> inputPictures);

/** The text, interned in one program-wide set: equal texts give the same pointer, valid for the life of the
    program. Any thread. */
const char* internSceneText (std::string_view text);

/** A copy of a file scene's state for diagnostics and tests; none for a scene of another kind. */
struct FileSceneState
{
    std::vector<float> inputValues;
    std::vector<float> sceneBlock;
    std::vector<TextLayout> textLayouts;
    std::vector<float> reactWeights;
    std::vector<float> eventValues;
    std::size_t shapeSlots = 0;
    float speed = 1.0f;
    float brightness = 1.0f;
    float hue = 0.0f;
    float beat = 1.0f;
    int detailLevel = 1;
    /** How often a text input's layout was made since construction. */
    int layoutsMade = 0;
    std::uint32_t mainProgram = 0;
    std::vector<std::uint32_t> passPrograms;
    std::uint32_t resampleProgram = 0;
    std::uint32_t spriteProgram = 0;
    std::uint32_t shapeProgram = 0;
    std::uint32_t sprite3dProgram = 0;
    std::uint32_t shape3dProgram = 0;
    std::vector<ParticleSystemGpu> particleSystems;
    std::vector<float> accumulators;
    std::vector<float> bindSums;
    std::vector<float> mapValues;
    std::vector<float> reactValues;
    std::array<float, 32> eqLevels {};
    std::array<float, 32> eqPeaks {};
    float eqReference = 0.0f;
    std::array<float, 4> stemHits {};
    std::uint32_t reseedCount = 0;
    float driveRate = 1.0f;
    double phase = 0.0;
    float barPulse = 0.0f;
    float speedOverride = -1.0f;
    LuxDrive drive;
    std::uint32_t trialFramesDrawn = 0;
    bool fallbackSceneMade = false;
    /** Texture units the last picture-pass draw bound (at most 16). */
    int pictureUnits = 0;
    /** Per shape slot, the serial of the shape its textures were made from (0: none). */
    std::vector<std::uint64_t> shapeSerials;
    /** Per buffer its targets (the second only when persistent), the one holding the newest content, its size. */
    std::vector<std::pair<std::uint32_t, std::uint32_t>> bufferTargets;
    std::vector<int> bufferCurrent;
    std::vector<std::pair<int, int>> bufferSizes;
    double simTime = 0.0;
    std::uint64_t stepsDone = 0;
    std::uint64_t stepCount = 0;
    bool restartPending = true;
    float aspect = 1.0f;
    float pixelSize = 0.0f;
};

/** The clock a file scene's trial run reads, in milliseconds; nullptr (the start) is the steady clock. Tests
    script the trial's verdicts with it. Set it while no trial runs. */
using FileSceneTrialClock = double (*)();
void setFileSceneTrialClock (FileSceneTrialClock clock) noexcept;

std::optional<FileSceneState> fileSceneState (const Scene& scene);

/** A file scene's frame update on its own, as its drawing operations run it first; false for another kind. */
bool advanceFileScene (Scene& scene, const FrameContext& frame);

/** Writes a file scene's block for the frame from its current state; false for another kind. */
bool fillFileSceneBlock (Scene& scene, const FrameContext& frame);

/** The value a bind or mapping of a file scene reads from the source this frame; 0 for another kind. */
float fileSceneSourceValue (const Scene& scene, const SceneBind& source, const FrameContext& frame);

} // namespace vek::visual::v1
