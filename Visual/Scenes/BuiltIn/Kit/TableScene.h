#pragma once

#include "Visual/Contract/FrameContext.h"
#include "Visual/Contract/ParameterValues.h"
#include "Visual/Contract/Scene.h"
#include "Visual/Engine/Render/RenderDevice.h"
#include "Visual/Scenes/BuiltIn/Kit/BuiltInScene.h"
#include "Visual/Scenes/BuiltIn/Kit/FullScreenScene.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

/** The frame every built-in scene is written on: its parameters bound by name, the table slots, the once-per-frame
    step and the release of its device handles. A class then holds its physics, its block and its look. */
namespace vek::visual::v1::scenes
{

/** A parameter's value from the values: the default when the name is missing, raised to the minimum, then
    lowered to the maximum. */
inline float tableValue (const ParameterValues& values, const char* name, float fallback, float minimum,
                         float maximum) noexcept
{
    float v = values.get (name, fallback);
    if (v < minimum)
        v = minimum;
    if (v > maximum)
        v = maximum;
    return v;
}

// A class's parameters are one list, written once: LIST(row) expands row (field, default, minimum, maximum,
// "description") for each parameter in the order the settings card shows them. TAVELIN_SCENE_PARAMETERS (Name,
// LIST) makes the struct Name with one float per row (holding its default), its rows in the list's order, and
// applyValues, which reads every field by its own name, so reordering the list rebinds nothing.
#define TAVELIN_PARAMETER_FIELD(field, value, minimum, maximum, text) float field = value;
#define TAVELIN_PARAMETER_ROW(field, value, minimum, maximum, text) \
    ::vek::visual::v1::SceneParameter { #field, value, minimum, maximum, 0.0f, text },
#define TAVELIN_PARAMETER_APPLY(field, value, minimum, maximum, text) \
    field = ::vek::visual::v1::scenes::tableValue (values, #field, value, minimum, maximum);

#define TAVELIN_SCENE_PARAMETERS(Name, LIST)                                                               \
    struct Name                                                                                            \
    {                                                                                                      \
        LIST (TAVELIN_PARAMETER_FIELD)                                                                     \
        static constexpr ::vek::visual::v1::SceneParameter parameterRows[] = { LIST (TAVELIN_PARAMETER_ROW) }; \
        void applyValues (const ::vek::visual::v1::ParameterValues& values) noexcept                       \
        {                                                                                                  \
            LIST (TAVELIN_PARAMETER_APPLY)                                                                 \
        }                                                                                                  \
    }

// The same for a list whose parameter names are not C++ names (such as "colour.r"): its rows are
// row (field, "name", default, minimum, maximum, "description").
#define TAVELIN_NAMED_PARAMETER_FIELD(field, name, value, minimum, maximum, text) float field = value;
#define TAVELIN_NAMED_PARAMETER_ROW(field, name, value, minimum, maximum, text) \
    ::vek::visual::v1::SceneParameter { name, value, minimum, maximum, 0.0f, text },
#define TAVELIN_NAMED_PARAMETER_APPLY(field, name, value, minimum, maximum, text) \
    field = ::vek::visual::v1::scenes::tableValue (values, name, value, minimum, maximum);

#define TAVELIN_NAMED_SCENE_PARAMETERS(Name, LIST)                                                         \
    struct Name                                                                                            \
    {                                                                                                      \
        LIST (TAVELIN_NAMED_PARAMETER_FIELD)                                                               \
        static constexpr ::vek::visual::v1::SceneParameter parameterRows[] = { LIST (TAVELIN_NAMED_PARAMETER_ROW) }; \
        void applyValues (const ::vek::visual::v1::ParameterValues& values) noexcept                       \
        {                                                                                                  \
            LIST (TAVELIN_NAMED_PARAMETER_APPLY)                                                           \
        }                                                                                                  \
    }

/** The parameters of a scene whose table belongs to a state it owns; the scene describes and applies them itself. */
struct NoParameters
{
    static constexpr std::span<const SceneParameter> parameterRows {};
    void applyValues (const ParameterValues&) noexcept {}
};

/** The device handles a scene made; releaseGpu destroys the non-zero ones (programs, then buffers, then
    textures, each in the listed order) and zeroes them. */
struct GpuHandles
{
    // a scene drawn in parts may build a program per part and way (the milky way: nine)
    std::array<std::uint32_t*, 9> programs {};
    std::array<std::uint32_t*, 4> buffers {};
    std::array<std::uint32_t*, 4> textures {};
};

void releaseHandles (render::RenderDevice& device, const GpuHandles& handles) noexcept;

/** A scene with the parameter struct Params (made by TAVELIN_SCENE_PARAMETERS): its fields are the class's own
    members by name. The class overrides step for its state (advance runs it once per frame serial, whichever of
    draw and drawCpu comes first), applied for settings derived from the parameters, and handles for what it made
    on the device. */
template <class Params>
class TableScene : public Scene, protected Params
{
public:
    void releaseGpu (render::RenderDevice& device) override { releaseHandles (device, handles()); }

    void describeParameters (std::vector<SceneParameter>& rows) override { describeTable (Params::parameterRows, rows); }

    void applyParameters (const ParameterValues& values) override
    {
        Params::applyValues (values);
        applied();
    }

protected:
    /** Runs after every parameter change. Default: nothing. */
    virtual void applied() noexcept {}

    /** Moves the state by one frame. Default: nothing. */
    virtual void step (const FrameContext&) noexcept {}

    /** Steps the state unless this frame serial already did. */
    void advance (const FrameContext& frame) noexcept
    {
        if (guard.begin (frame.frameNumber))
            step (frame);
    }

    /** What releaseGpu frees. Default: nothing. */
    virtual GpuHandles handles() noexcept { return {}; }

    AdvanceGuard guard;
};

/** The one-program form: a fragment program on the engine's full-screen triangle and one draw a frame with the
    block of blockFloats floats, which fillBlock writes after the frame's step (or applied, for a block that only
    the parameters change). */
template <class Params, std::size_t blockFloats>
class FullScreenScene : public TableScene<Params>
{
public:
    FullScreenScene (const char* givenName, std::string fragmentText, std::uint8_t kitMask)
        : name (givenName), fragment (std::move (fragmentText)), kits (kitMask)
    {
    }

    bool createGpu (render::RenderDevice& device, std::string& error) override
    {
        return makeFullScreenProgram (device, programName(), fragment.c_str(), kits, program, error);
    }

    void draw (render::RenderDevice& device, const FrameContext& frame) override
    {
        this->advance (frame);
        fillBlock (frame);
        drawFullScreen (device, program, block.data(), (std::uint32_t) sizeof (block));
    }

protected:
    /** Writes the frame's block. Default: nothing. */
    virtual void fillBlock (const FrameContext&) noexcept {}

    /** The program's name, asked at every createGpu, so that a parameter may choose the program. Default: the
        name the scene was made with. */
    virtual const char* programName() const noexcept { return name; }

    GpuHandles handles() noexcept override { return { { &program } }; }

    /** Writes the block's vec4 member. */
    void setMember (std::size_t member, float x, float y, float z, float w) noexcept
    {
        block[member * 4] = x;
        block[member * 4 + 1] = y;
        block[member * 4 + 2] = z;
        block[member * 4 + 3] = w;
    }

    /** Writes the block's vec4 member: a colour and w. */
    void setMember (std::size_t member, Rgb c, float w) noexcept { setMember (member, c.r, c.g, c.b, w); }

    std::array<float, blockFloats> block {};
    std::uint32_t program = 0;

private:
    const char* name;
    std::string fragment;
    std::uint8_t kits;
};

} // namespace vek::visual::v1::scenes
