#pragma once

#include "Visual/Contract/CpuCanvas.h"
#include "Visual/Contract/FrameContext.h"
#include "Visual/Scenes/BuiltIn/Kit/BuiltInScene.h"
#include "Visual/Scenes/BuiltIn/Kit/LuxDrive.h"
#include "Visual/Scenes/BuiltIn/Kit/PatternScene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>

/** The luxe family for black screens: one music drive, one full-screen pass of a program made of the lux block,
    the class's lux_scene and a common main, and five glowing rings on the processor. */
namespace vek::visual::v1::scenes::lux
{

// The four rows every luxe class starts with, in this order.
// clang-format off
#define TAVELIN_LUX_SHARED_PARAMETERS(row) \
    row (speed, 1.0f, 0.0f, 3.0f, "speed of the motion (the tempo and the section add to it)") \
    row (brightness, 1.0f, 0.3f, 2.0f, "overall brightness") \
    row (hue, 0.0f, 0.0f, 1.0f, "turns the colours") \
    row (beat, 1.0f, 0.0f, 2.5f, "how strongly a beat pulses")
// clang-format on

/** 200 pi: the phase wraps here, so every lux_orbit with a whole-number rate turns on without a jump. */
inline constexpr double phasePeriod = 628.3185307179587;

/** The block of every luxe program: uD0, uD1 and uS[4], 96 bytes. */
inline constexpr std::size_t blockFloats = 24;

/** The program text: the head (vUv and the block), the lux block, the class's lux_scene, the common main.
    moreMembers: declarations the block carries after uS, for a class with more values per frame. */
std::string luxFragment (std::string_view sceneText, std::string_view moreMembers = {});

/** The ring colour of Liquid Gold and Kaleido Glass. */
inline constexpr Rgb goldRing { 1.0f, 0.71f, 0.29f };

/** The output gain: (0.85 + 0.25 x section) x brightness. */
inline float outputGain (float section, float brightness) noexcept
{
    return (0.85f + 0.25f * section) * brightness;
}

/** The five processor rings of a frame: radius i / 5 of the base (half the height, or half the width in a
    portrait frame at fit 1) x (0.9 + 0.15 bass), 2 pixels wide, additive. */
void drawLuxRings (CpuCanvas& canvas, const DrawArea& area, float fit, float bass, Rgb colour, float opacity);

/** An envelope that follows the drop (target 1 while the drive's drop is above 0.05) at rate `rise` up and `fall`
    down per second. */
inline float followDrop (float envelope, float drop, float rise, float fall, float dt) noexcept
{
    const float target = drop > 0.05f ? 1.0f : 0.0f;
    return envelope + std::fmin (1.0f, (target > envelope ? rise : fall) * dt) * (target - envelope);
}

/** The golden angle in radians: each new bloom or run turns by it. */
inline constexpr float goldenAngle = 2.399963f;

/** A bright wave that a beat runs once along the picture; beats while it runs are ignored. Progress 1: none runs. */
struct BeatWave
{
    float progress = 1.0f;

    /** Grows a running wave by rate x dt up to 1, then starts one on a beat when none runs. */
    void advance (float dt, float rate, bool beat) noexcept
    {
        if (progress < 1.0f)
            progress = std::fmin (1.0f, progress + rate * dt);
        if (beat && progress == 1.0f)
            progress = 0.0f;
    }

    /** Where the wave stands: from -reach to reach. */
    float position (float reach) const noexcept { return 2.0f * reach * progress - reach; }

    /** Its strength while it runs, 0 otherwise. */
    float pulse (float strength) const noexcept { return progress < 1.0f ? strength : 0.0f; }
};

/** A luxe class of N parameters (Params: the shared four rows, then its own). The drive is the only frame-serial
    guard: a frame that draws on both paths steps once. A class with moreFloats > 0 declares them after uS
    (moreMembers) and fills them in fillMoreValues. */
template <std::size_t N, class Params, std::size_t moreFloats = 0>
class LuxScene : public PatternScene<Params, blockFloats + moreFloats>
{
    static_assert (std::size (Params::parameterRows) == N, "the table has N rows");
    static_assert (moreFloats % 4 == 0, "whole vec4s");

public:
    LuxScene (const char* programName, std::string_view sceneText, std::string_view moreMembers = {})
        : PatternScene<Params, blockFloats + moreFloats> (programName, luxFragment (sceneText, moreMembers), 3)
    {}

protected:
    /** Moves the class's state: dt already limited to 0..0.1 s, the drive clock's step at least 0. */
    virtual void advance (float dt, float clockStep) noexcept = 0;

    /** The sixteen values uS[0..3], all 0 on entry. */
    virtual void fillSceneValues (std::array<float, 16>& values) const noexcept = 0;

    /** The moreFloats values after uS, all 0 on entry. */
    virtual void fillMoreValues (float*) const noexcept {}

    /** The colour of the processor rings. */
    virtual Rgb baseColour() const noexcept = 0;

    /** How far a portrait frame fits its width: 1 in every luxe class. */
    virtual float portraitFit() const noexcept { return 1.0f; }

    virtual void drawRings (CpuCanvas& canvas, const DrawArea& area)
    {
        drawLuxRings (canvas, area, portraitFit(), drive.bass, baseColour(), 0.1f + 0.12f * beatPulse());
    }

    /** A new beat: the drive's time since the last one fell below the value the class noted last time. */
    bool newBeat (float& noted) const noexcept
    {
        const bool fell = drive.sinceBeat < noted;
        noted = drive.sinceBeat;
        return fell;
    }

    /** The drive's beat times the "beat" parameter, as L_BEAT carries it. */
    float beatPulse() const noexcept { return drive.beat * this->beat; }

    LuxDrive drive;
    double phase = 0.0;

private:
    bool beginStep (const FrameContext& frame) noexcept override
    {
        clockBefore = drive.clock;
        return drive.update (frame, this->speed);
    }

    void step (const FrameContext& frame) noexcept override
    {
        // the drive clock wraps at 100000: that step counts as 0, never as a jump back
        const double clockStep = std::max (0.0, drive.clock - clockBefore);
        phase = std::fmod (phase + clockStep, phasePeriod);
        advance (sceneStep (frame.dt), (float) clockStep);
    }

    void fillBlock (const FrameContext&) noexcept override
    {
        this->setMember (0, (float) phase, drive.bass, beatPulse(), drive.treble);
        this->setMember (1, drive.drop, drive.section, this->hue, outputGain (drive.section, this->brightness));
        std::array<float, 16> values {};
        fillSceneValues (values);
        std::copy (values.begin(), values.end(), this->block.begin() + 8);
        if constexpr (moreFloats > 0)
        {
            std::fill (this->block.begin() + blockFloats, this->block.end(), 0.0f);
            fillMoreValues (this->block.data() + blockFloats);
        }
    }

    void picture (CpuCanvas& canvas, const DrawArea& area, const FrameContext&) override { drawRings (canvas, area); }

    double clockBefore = 0.0;
};

} // namespace vek::visual::v1::scenes::lux
