#pragma once

#include "Visual/Contract/CpuCanvas.h"
#include "Visual/Contract/FrameContext.h"
#include "Visual/Contract/RhythmState.h"
#include "Visual/Contract/Scene.h"
#include "Visual/Engine/Render/RenderDevice.h"
#include "Visual/Scenes/BuiltIn/Kit/BuiltInScene.h"
#include "Visual/Scenes/BuiltIn/Kit/FullScreenScene.h"
#include "Visual/Scenes/BuiltIn/Kit/TableScene.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

/** The one-pass scenes of the later collections: each a parameter table, a block, one fragment program and a
    processor picture, stepped once per frame serial. What they share beyond the table frame stands here. */
namespace vek::visual::v1::scenes
{

/** The frame's rhythm, or one with no tempo and every counter at 0 outside a running engine. */
inline const RhythmState& rhythmOf (const FrameContext& frame) noexcept
{
    static const RhythmState none {};
    return frame.rhythm != nullptr ? *frame.rhythm : none;
}

/** A tempo is known above 1 beat per minute. */
inline bool hasTempo (const RhythmState& rhythm) noexcept
{
    return rhythm.bpm > 1.0f;
}

/** A tempo that beats and cycles follow: a running tracker above 40 beats per minute. */
inline bool followsTempo (const RhythmState& rhythm) noexcept
{
    return rhythm.mode != 0 && rhythm.bpm > 40.0f;
}

/** The whole number nearest v, halves away from zero, as parameters that count are read. */
inline int roundedCount (float v) noexcept
{
    return (int) std::lround (v);
}

/** The output gain of a brightness parameter: (a + b x user intensity) x brightness. */
inline float outputGain (float brightness, float userIntensity, float a = 0.55f, float b = 0.45f) noexcept
{
    return (a + b * userIntensity) * brightness;
}

/** A line width in pixels at 1080 lines: scaled by the DPI and the height, at least 0.7 of it. */
inline float lineHalfWidth (float width, const FrameContext& frame) noexcept
{
    return width * frame.scaleDpi * std::fmax (0.7f, 1.5f * (float) frame.height / 1080.0f);
}

/** An endless clock kept in double precision, wrapped into [0, period): the offsets made from it keep their steps in
    float however long the scene runs. */
inline float wrapEndless (double clock, double period) noexcept
{
    const double wrapped = std::fmod (clock, period);
    return (float) (wrapped < 0.0 ? wrapped + period : wrapped);
}

/** The trail of a class with trails: its decay and zoom per frame, nothing turned or moved. */
inline FeedbackHint trailHint (float decay, float zoom) noexcept
{
    FeedbackHint hint;
    hint.decay = decay;
    hint.zoom = zoom;
    return hint;
}

/** One of the rhythm's counters as the last step saw it: the first look notes it, every later change is one
    event. */
template <class Counter>
struct CounterWatch
{
    Counter last {};
    bool seen = false;

    /** True when the counter differs from the one noted; never before the first note. */
    bool differs (Counter now) const noexcept { return seen && now != last; }

    void note (Counter now) noexcept
    {
        last = now;
        seen = true;
    }

    /** One event when the counter moved since the last look; it is noted either way. */
    bool changed (Counter now) noexcept
    {
        const bool moved = differs (now);
        note (now);
        return moved;
    }
};

/** A scene of one full-screen pass: its parameters (Params), a block of blockFloats floats, one program made from
    the fragment text and the prelude kits, and a picture on the processor. draw and drawCpu both step it first,
    once per frame serial; settle runs once, before the first step, for what the seed and the first counters
    choose. */
template <class Params, std::size_t blockFloats>
class PatternScene : public FullScreenScene<Params, blockFloats>
{
public:
    using FullScreenScene<Params, blockFloats>::FullScreenScene;

    void draw (render::RenderDevice& device, const FrameContext& frame) override
    {
        stepOnce (frame);
        this->fillBlock (frame);
        drawFullScreen (device, this->program, this->block.data(), (std::uint32_t) sizeof (this->block));
    }

    void drawCpu (CpuCanvas& canvas, const DrawArea& area, const FrameContext& frame) override
    {
        stepOnce (frame);
        picture (canvas, area, frame);
    }

protected:
    /** Once, before the first step. Default: nothing. */
    virtual void settle (const FrameContext&) noexcept {}

    /** Whether this frame serial steps the scene: once per serial on the scene's own guard. A class whose state
        steps itself first (a sea, a flight, the luxe drive) answers with that state's update. */
    virtual bool beginStep (const FrameContext& frame) noexcept { return this->guard.begin (frame.frameNumber); }

    /** The frame drawn on the processor, after its step. */
    virtual void picture (CpuCanvas& canvas, const DrawArea& area, const FrameContext& frame) = 0;

    /** The frame's step, once per frame serial: for a class that draws its frame in more than one call. */
    void stepOnce (const FrameContext& frame) noexcept
    {
        if (! beginStep (frame))
            return;
        if (! settled)
        {
            settled = true;
            settle (frame);
        }
        this->step (frame);
    }

private:
    bool settled = false;
};

} // namespace vek::visual::v1::scenes
