#pragma once

#include "Visual/Contract/FrameContext.h"
#include "Visual/Contract/Scene.h"
#include "Visual/Engine/Render/RenderDevice.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

/** What every built-in scene shares: stepping, easing, clocks, the random stream, portrait framing, the quad
    buffer and the parameter-table rules. */
namespace vek::visual::v1::scenes
{

/** The frame's features, or all zeros outside a running engine. */
inline const SmoothedFeatures& featuresOf (const FrameContext& frame) noexcept
{
    static const SmoothedFeatures none {};
    return frame.features != nullptr ? *frame.features : none;
}

/** A scene's step: dt clamped to 0 .. 0.1 s (anything not finite counts as 0). */
inline float sceneStep (float dt) noexcept
{
    return std::isfinite (dt) ? std::fmin (std::fmax (dt, 0.0f), 0.1f) : 0.0f;
}

/** One step of x toward y with time constant tau seconds. */
inline float easeToward (float x, float y, float tau, float dt) noexcept
{
    return x + (1.0f - std::exp (-dt / tau)) * (y - x);
}

/** As easeToward, with the attack time constant while y is above x and the release one otherwise. */
inline float easeAttackRelease (float x, float y, float attack, float release, float dt) noexcept
{
    return easeToward (x, y, y > x ? attack : release, dt);
}

/** A free-running clock or angle after adding its step: a value that passed +period or -period moves back by
    one period, so float precision holds for hours whichever way it turns. */
inline float wrapClock (float value, float period) noexcept
{
    if (value > period)
        return value - period;
    if (value < -period)
        return value + period;
    return value;
}

/** The turning period of angles: 1000 turns. */
inline constexpr float anglePeriod = 6283.1855f;

/** Lets a scene's state move once per engine frame, whichever of draw and drawCpu runs first. */
struct AdvanceGuard
{
    std::uint64_t serial = 0;
    bool advanced = false;

    /** True (and the serial noted) when this frame's serial has not advanced the state yet. */
    bool begin (std::uint64_t frameSerial) noexcept
    {
        if (advanced && serial == frameSerial)
            return false;
        serial = frameSerial;
        advanced = true;
        return true;
    }
};

/** PCG32 with the XSH RR output, the fixed increment of the built-in scenes and the standard seeding. */
class Pcg32
{
public:
    static constexpr std::uint64_t multiplier = 6364136223846793005ull;
    static constexpr std::uint64_t increment = 0xb47c73972972b7b7ull;

    explicit Pcg32 (std::uint64_t seed) noexcept
    {
        step();
        state += seed;
        step();
    }

    std::uint32_t next() noexcept
    {
        const std::uint64_t old = state;
        step();
        const auto xorShifted = static_cast<std::uint32_t> (((old >> 18u) ^ old) >> 27u);
        const auto rot = static_cast<std::uint32_t> (old >> 59u);
        return (xorShifted >> rot) | (xorShifted << ((32u - rot) & 31u));
    }

    /** [0, 1) in steps of 2^-24. */
    float uniform() noexcept { return static_cast<float> (next() >> 8u) * (1.0f / 16777216.0f); }

    /** A standard normal value from two uniforms, the first given. */
    static float normalFrom (float u1, float u2) noexcept
    {
        return std::sqrt (-2.0f * std::log (std::fmax (u1, 0.000001f))) * std::cos (6.2831853f * u2);
    }

    float normal() noexcept
    {
        const float u1 = uniform();
        return normalFrom (u1, uniform());
    }

private:
    void step() noexcept { state = state * multiplier + increment; }

    std::uint64_t state = 0;
};

/** 0 for a square or wider frame, 1 at 9:16 or taller; a frame without height counts as square. */
float tallness (const DrawArea& area) noexcept;

/** The same from a target size; 0 when the height is below 1. */
float tallness (std::int32_t width, std::int32_t height) noexcept;

struct CanvasPoint
{
    float x = 0.0f;
    float y = 0.0f;
};

/** The canvas point of the scene point (sx, sy): y up, -1..1 vertically. In a portrait frame fit 0 keeps the
    height unit (the sides are cut off) and fit 1 makes the width span -1..1. */
CanvasPoint toPixel (const DrawArea& area, float sx, float sy, float fit) noexcept;

/** Four corners (-1, -1), (1, -1), (-1, 1), (1, 1) for a triangle strip; attribute location 0. */
inline constexpr float quadCorners[8] = { -1.0f, -1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f };

/** Makes the static quad buffer (32 bytes). */
void createQuadBuffer (render::RenderDevice& device, std::uint32_t& buffer);

/** A sprite draw over the quad buffer: a strip of 4 vertices, location 0 reading two floats. */
render::DrawCall spriteCall (std::uint32_t program, std::uint32_t quadBuffer) noexcept;

/** A sprite draw of one quad per record of the instance buffer, a record being two vec4 (32 bytes), additive,
    with the scene block when one is given. */
render::DrawCall recordSpriteCall (std::uint32_t program, std::uint32_t quadBuffer, std::uint32_t records,
                                  std::int32_t instances, const void* block = nullptr,
                                  std::uint32_t blockBytes = 0) noexcept;

template <std::size_t floats>
render::DrawCall recordSpriteCall (std::uint32_t program, std::uint32_t quadBuffer, std::uint32_t records,
                                  std::int32_t instances, const std::array<float, floats>& block) noexcept
{
    return recordSpriteCall (program, quadBuffer, records, instances, block.data(), (std::uint32_t) sizeof (block));
}

/** Creates a program from its two stages (a null vertex stage: the engine's full-screen triangle) with the
    samplers on units 0, 1 ... */
bool makeProgram (render::RenderDevice& device, const char* name, const char* vertex, const char* fragment,
                  std::uint8_t kits, std::uint32_t& program, std::string& error,
                  std::initializer_list<const char*> samplers = {});

/** Appends the table's rows, in order. */
void describeTable (std::span<const SceneParameter> table, std::vector<SceneParameter>& rows);

/** Palette colour i (0 background, 1 deep shade, 2 primary, 3 secondary, 4 highlight) of the frame. */
struct Rgb
{
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
};

inline Rgb paletteColour (const FrameContext& frame, int i) noexcept
{
    const auto k = static_cast<std::size_t> (i < 0 ? 0 : (i > 4 ? 4 : i)) * 3;
    return { frame.palette[k], frame.palette[k + 1], frame.palette[k + 2] };
}

inline Rgb mix (Rgb a, Rgb b, float t) noexcept
{
    return { a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t };
}

inline Rgb operator* (Rgb a, float s) noexcept
{
    return { a.r * s, a.g * s, a.b * s };
}

inline CpuCanvas::Colour withAlpha (Rgb c, float alpha) noexcept
{
    return { c.r, c.g, c.b, alpha };
}

} // namespace vek::visual::v1::scenes
