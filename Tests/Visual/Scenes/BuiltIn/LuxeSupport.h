#pragma once

#include "PatternRun.h"

#include <cstddef>
#include <cstdint>

namespace vek::visual::v1::test::luxe
{

// the 96-byte block of every luxe program: uD0, uD1, then the class's uS[0..3]
enum : size_t
{
    clock = 0,
    bass = 1,
    lBeat = 2,
    treble = 3,
    drop = 4,
    section = 5,
    hue = 6,
    gain = 7,
    scene = 8
};

/** A frame of a locked 120 bpm tracker whose beat counter stands at index: a new index is a new beat. */
inline ScriptFrame beatFrame (std::uint64_t index)
{
    ScriptFrame f;
    f.rhythm.mode = 1;
    f.rhythm.bpm = 120.0f;
    f.rhythm.confidence = 0.9f;
    f.rhythm.beatIndex = index;
    return f;
}

namespace gold
{
enum : size_t
{
    halfWidth = scene,
    lines,
    warp,
    scale,
    glints,
    glow,
    sweepAngle,
    sweep,
    pulse
};
} // namespace gold

namespace pearl
{
enum : size_t
{
    radius = scene,
    morph,
    droplets,
    iridescence,
    chrome,
    rim,
    sheenAngle,
    ripple,
    pulse,
    drop,
    trebleFilm
};
} // namespace pearl

namespace kaleido
{
enum : size_t
{
    folds = scene,
    panels,
    curve,
    leading,
    glass,
    sparkle,
    rotation,
    hit,
    pulse,
    zoom
};
} // namespace kaleido

// the wave of Diamond Dust and Aurora Silk: uS[1].w and uS[2].x
namespace wave
{
enum : size_t
{
    position = scene + 7,
    pulse = scene + 8
};
} // namespace wave

} // namespace vek::visual::v1::test::luxe
