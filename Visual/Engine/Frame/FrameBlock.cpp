/*
 * Turns one frame's values into the float array that is uploaded as the shaders' uniform block.
 * fill writes the per-frame members, while setProjection and clearProjectionMode handle the
 * projection form; the two sides share the vec4 at open, each writing its own half. The array is
 * also memory: the section age is read back from it on the next fill, so one block has to stay
 * with one run of frames.
 */
#include "FrameBlock.h"

#include "Visual/Contract/SmoothedFeatures.h"
#include "Visual/Contract/StemFrame.h"

#include <algorithm>
#include <cmath>

namespace vek::visual::v1
{
namespace
{
constexpr float degreesToRadians = 0.017453292519943295f;

float clamp01 (float v)
{
    return std::clamp (v, 0.0f, 1.0f);
}

// Copies up to 256 waveform points; the rest are zero.
void writeWave (std::span<float> out, std::span<const float> points)
{
    std::fill (out.begin(), out.end(), 0.0f);
    std::copy_n (points.begin(), std::min (points.size(), out.size()), out.begin());
}
} // namespace

void writePaletteMember (const Palette& palette, std::span<float, 20> out) noexcept
{
    const LinearColour* order[5] = { &palette.background, &palette.deep, &palette.primary, &palette.secondary,
                                     &palette.highlight };
    for (size_t i = 0; i < 5; ++i)
    {
        out[i * 4 + 0] = order[i]->r;
        out[i * 4 + 1] = order[i]->g;
        out[i * 4 + 2] = order[i]->b;
        out[i * 4 + 3] = 1.0f;
    }
}

std::array<float, 4> seedValues (std::uint64_t seed) noexcept
{
    // The arithmetic wraps at 64 bits, so a seed gives the same four numbers on each call and each
    // platform.
    constexpr std::uint64_t multiplier = 6364136223846793005ull;
    std::uint64_t state = seed * multiplier + 0xFC29A8339D43CBE2ull;
    std::array<float, 4> out {};
    for (auto& value : out)
    {
        const std::uint64_t old = state;
        state = old * multiplier + 0xB47C73972972B7B7ull;
        const auto xorShifted = static_cast<std::uint32_t> (((old >> 18u) ^ old) >> 27u);
        const auto rot = static_cast<std::uint32_t> (old >> 59u);
        // The top five bits choose a rotation of 0 to 31.
        const std::uint32_t output = (xorShifted >> rot) | (xorShifted << ((32u - rot) & 31u));
        // The mask keeps the left shift under 32, which would be undefined for a 32-bit value.
        // With rot 0 both shifts are 0 and the OR gives xorShifted unchanged.
        value = static_cast<float> (output >> 8u) * (1.0f / 16777216.0f);
    }
    return out;
}

void FrameBlock::set (std::uint32_t offset, float x, float y, float z, float w)
{
    // Offsets are in bytes and the array in floats: pulse at 64 starts at element 16. There is no
    // bounds check, so offset must leave room for four floats.
    auto* p = values.data() + offset / 4;
    p[0] = x;
    p[1] = y;
    p[2] = z;
    p[3] = w;
}

void FrameBlock::setResolution (int width, int height)
{
    // A size of zero or less counts as 1, which keeps the reciprocals finite.
    const float w = static_cast<float> (std::max (width, 1));
    const float h = static_cast<float> (std::max (height, 1));
    set (res, w, h, 1.0f / w, 1.0f / h);
}

void FrameBlock::fill (const FrameValues& v)
{
    setResolution (v.width, v.height);
    // The serial wraps to 0 at 65536, so it stays a whole number that a float holds exactly.
    set (time, v.time, v.dt, v.phase, static_cast<float> (v.frameSerial % 65536u));

    // Damping applies only to a wallpaper, and only to the onset, note and drum pulses; beatPulse
    // and dropPulse go in at full strength.
    const float damping = v.wallpaper ? clamp01 (v.wallpaperDamping) : 1.0f;
    const SmoothedFeatures none {};
    const SmoothedFeatures& f = v.features != nullptr ? *v.features : none;

    set (level, f.level, f.levelSlow, f.loudness, f.intensity);
    set (groups, f.bass, f.mid, f.treble, f.centroid);
    set (pulse, f.onsetPulse * damping, f.notePulse * damping, v.beatPulse, v.dropPulse);
    // Classes 0 to 11 become twelfths, 9 giving 0.75. Anything else becomes -1/12, since 0 is
    // itself a valid class.
    const float pitchClass =
        f.pitchClass >= 0 && f.pitchClass < 12 ? static_cast<float> (f.pitchClass) / 12.0f : -1.0f / 12.0f;
    set (pitch, f.pitch, f.pitchClarity, f.width, pitchClass);
    set (grid, v.beatPhase, v.barPhase, v.phrasePhase, v.buildUp);
    set (macro, v.macros[0], v.macros[1], v.macros[2], v.macros[3]);
    set (synth, f.synth[0], f.synth[1], f.synth[2], f.synth[3]);
    set (onsetAge, v.onsetAges[0], v.onsetAges[1], v.onsetAges[2], v.onsetAges[3]);
    set (misc, v.userIntensity, v.renderScale, v.detail, v.scaleDpi);
    const auto randoms = seedValues (v.seed);
    set (seed, randoms[0], randoms[1], randoms[2], randoms[3]);

    // These copies take the whole source array, so bands, spectrum and chroma must not exceed 8,
    // 32 and 12 floats, or they would run into the next member.
    std::copy (f.bands.begin(), f.bands.end(), values.begin() + bands / 4);
    std::copy (f.spectrum.begin(), f.spectrum.end(), values.begin() + spectrum / 4);
    std::copy (f.chroma.begin(), f.chroma.end(), values.begin() + chroma / 4);
    writePaletteMember (v.palette, std::span<float, 20> (values.data() + pal / 4, 20));
    writeWave (std::span<float> (values.data() + waveL / 4, 256), v.waveLeft);
    writeWave (std::span<float> (values.data() + waveR / 4, 256), v.waveRight);

    set (drums, f.kick * damping, f.snare * damping, f.hat * damping, std::min (f.sinceKick, 100.0f));

    // The section age runs on while the section stays, and starts again on a new one or the first frame.
    float sectionAge = 0.0f;
    // The old age is still in the song member here, so this has to come before the set below. An
    // age of 2.0 with dt 0.5 becomes 2.5; a negative dt adds nothing, and the age stops at 3600.
    if (filledBefore && v.sectionIndex == lastSectionIndex)
        sectionAge = std::min (component (song, 3) + std::max (v.dt, 0.0f), 3600.0f);
    filledBefore = true;
    lastSectionIndex = v.sectionIndex;
    set (song, static_cast<float> (v.sectionKind), static_cast<float> (v.sectionIndex),
         static_cast<float> (v.barIndex % 65536), sectionAge);

    // Written singly, because a set of all four would wipe the opening values that setProjection
    // puts in the first two.
    values[open / 4 + 2] = v.wallpaper ? 1.0f : 0.0f;
    values[open / 4 + 3] = 0.0f;

    for (int s = 0; s < 4; ++s)
    {
        // The layout is turned round: each vec4 holds one part for all four stems. The low part of
        // stem 2 lands at 652 + 4 + 2 = 658.
        const StemFrame::Stem stem = v.stems != nullptr ? v.stems->stems[static_cast<size_t> (s)] : StemFrame::Stem {};
        const float parts[5] = { stem.level, stem.low, stem.mid, stem.high, stem.brightness };
        for (std::uint32_t k = 0; k < 5; ++k)
            values[stems / 4 + k * 4 + static_cast<std::uint32_t> (s)] = clamp01 (parts[k]);
    }

    // Without a clock the date is fixed, so an offline render does not depend on the day it runs.
    if (v.year <= 0)
        set (date, 2026.0f, 1.0f, 1.0f, 0.0f);
    else
        set (date, static_cast<float> (v.year), static_cast<float> (v.month), static_cast<float> (v.day),
             static_cast<float> (v.secondsOfDay));
    set (tilt, v.tiltX, v.tiltY, 0.0f, 0.0f);
}

void FrameBlock::setProjection (const ProjectionValues& p, bool nativeScene, const float* domeTiltDegrees)
{
    // A scene that cannot draw natively gets mode 0, though its angles and opening are still
    // written below.
    const int mode = nativeScene ? std::clamp (p.mode, 0, 7) : 0;
    float tiltDegrees = 0.0f;
    if (mode == 1)
        tiltDegrees = domeTiltDegrees != nullptr ? *domeTiltDegrees : p.tiltDegrees;
    else if (mode == 5)
        tiltDegrees = p.tiltDegrees;
    set (proj, static_cast<float> (mode), p.apertureDegrees * degreesToRadians, tiltDegrees * degreesToRadians,
         p.yawDegrees * degreesToRadians);
    set (proj2, p.frontAtBottom ? 1.0f : 0.0f, p.eyeDistance, p.lensDegrees * degreesToRadians, p.planetZoom);
    values[open / 4 + 0] = clamp01 (p.opening);
    values[open / 4 + 1] = p.openingZoom;
}

void FrameBlock::clearProjectionMode()
{
    // Only the mode is reset; the angles stay until the next setProjection.
    values[proj / 4] = 0.0f;
}

} // namespace vek::visual::v1
