#pragma once

#include "Visual/Contract/Palette.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <span>

namespace vek::visual::v1
{

struct SmoothedFeatures;
struct StemFrame;

/** What the engine knows of one frame, as the frame block is filled from it. Pointers may be null: the members
    they feed are then zero (waveforms, features) or left as they were. */
struct FrameValues
{
    int width = 16;
    int height = 16;
    float time = 0.0f;
    float dt = 0.0f;
    float phase = 0.0f;
    std::uint64_t frameSerial = 0;
    std::array<float, 4> macros {};
    Palette palette = Palette::standard();
    float userIntensity = 1.0f;
    float renderScale = 1.0f;
    float detail = 1.0f;
    float scaleDpi = 1.0f;
    /** How many items (particles, instances) a scene may draw this frame; see scaledCountBudget. */
    int countBudget = 24;
    std::array<float, 4> onsetAges {};
    float beatPulse = 0.0f;
    float dropPulse = 0.0f;
    float beatPhase = 0.0f;
    float barPhase = 0.0f;
    float phrasePhase = 0.0f;
    float buildUp = 0.0f;
    int sectionKind = 0;
    int sectionIndex = 0;
    int barIndex = 0;
    const SmoothedFeatures* features = nullptr;
    /** 256 points each; shorter spans fill the first points. */
    std::span<const float> waveLeft;
    std::span<const float> waveRight;
    const StemFrame* stems = nullptr;
    std::uint64_t seed = 0;
    /** Local date, or the export clock's; year 0 means "no clock" (an offline render). */
    int year = 0;
    int month = 1;
    int day = 1;
    double secondsOfDay = 0.0;
    float tiltX = 0.0f;
    float tiltY = 0.0f;
    bool wallpaper = false;
    float wallpaperDamping = 1.0f;
};

/** A profile's count budget at a render scale: smaller frames draw fewer items, but never under 24. */
inline int scaledCountBudget (std::int32_t profileCount, float renderScale) noexcept
{
    constexpr int minimum = 24;
    const double scaled = (double) profileCount * (std::isfinite (renderScale) ? (double) renderScale : 0.0);
    // nearest: a float scale such as 0.35 sits just under its decimal value
    return scaled > (double) minimum ? (int) std::min (std::floor (scaled + 0.5), 2147483647.0) : minimum;
}

/** Where the engine draws in dome or 360 form; angles in degrees as the host gives them. */
struct ProjectionValues
{
    int mode = 0;
    float apertureDegrees = 180.0f;
    float tiltDegrees = 0.0f;
    float yawDegrees = 0.0f;
    bool frontAtBottom = true;
    float eyeDistance = 0.064f;
    float lensDegrees = 120.0f;
    float planetZoom = 1.0f;
    float opening = 1.0f;
    float openingZoom = 1.0f;
};

/** The CPU image of the "VekFrame" uniform block: 170 vec4 in std140 order, uploaded whole with uploadBlock.
    Members the engine does not rewrite keep their last values, and the section age runs on from the last fill. */
class FrameBlock
{
public:
    static constexpr std::uint32_t byteSize = 2720;

    // Byte offsets of the members, as the prelude declares them.
    static constexpr std::uint32_t res = 0, time = 16, level = 32, groups = 48, pulse = 64, pitch = 80, grid = 96,
                                   macro = 112, synth = 128, onsetAge = 144, misc = 160, seed = 176, bands = 192,
                                   spectrum = 224, chroma = 352, pal = 400, waveL = 480, waveR = 1504, drums = 2528,
                                   proj = 2544, proj2 = 2560, song = 2576, open = 2592, stems = 2608, date = 2688,
                                   tilt = 2704;

    /** Writes every per-frame member from the values (not the projection members). */
    void fill (const FrameValues& values);

    /** Only vek_Res, for a pass whose target differs from the frame's. */
    void setResolution (int width, int height);

    /** The projection members for a scene that draws natively in the given form; mode 0 (flat) otherwise.
        The tilt is written only in modes 1 and 5; domeTiltDegrees replaces it in mode 1 when the scene has one. */
    void setProjection (const ProjectionValues& projection, bool nativeScene, const float* domeTiltDegrees = nullptr);

    /** Back to flat after a scene's pass. */
    void clearProjectionMode();

    const void* bytes() const { return values.data(); }
    float component (std::uint32_t offset, int index) const
    {
        return values[offset / 4 + static_cast<std::uint32_t> (index)];
    }

private:
    void set (std::uint32_t offset, float x, float y, float z, float w);

    std::array<float, byteSize / 4> values {};
    bool filledBefore = false;
    int lastSectionIndex = 0;
};

static_assert (sizeof (float) == 4);

/** The one mapping of a palette onto vek_Pal: [0] background, [1] deep shade, [2] primary, [3] secondary,
    [4] highlight, linear RGB with w = 1. Every writer of palette colours into a block goes through this. */
void writePaletteMember (const Palette& palette, std::span<float, 20> out) noexcept;

/** Four uniform numbers 0..1 from the scene's 64-bit seed (PCG32, XSH RR). */
std::array<float, 4> seedValues (std::uint64_t seed) noexcept;

} // namespace vek::visual::v1
