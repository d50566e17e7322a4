/*
 * Draws a laser stage: three fans of beams rising from the floor, with equalizer lines or side
 * pillars and, if switched on, an outline frame. A beat clock, pulled towards the rhythm tracker,
 * drives the sweep and opening phases, the kick wave and the choice of look, a set of nine values
 * drawn from phrase and seed. step() advances this clock first, because the fans, the kick and the
 * lines read the clock, levels or flares written before them. fillBlock() and picture() turn that
 * same state into numbers for the fragment program or into strokes on a CPU canvas.
 */
#include "LaserStage.h"

#include "Visual/Contract/CpuCanvas.h"
#include "Visual/Contract/FrameContext.h"
#include "Visual/Scenes/BuiltIn/Kit/BuiltInScene.h"
#include "Visual/Scenes/BuiltIn/Kit/CoolWarmColours.h"
#include "Visual/Scenes/BuiltIn/Kit/PatternScene.h"
#include "Visual/Scenes/BuiltIn/NeonRetro/LaserStage.frag.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <new>

namespace vek::visual::v1::scenes
{
namespace
{
// clang-format off
#define LASER_STAGE_PARAMETERS(row) \
    row (monoSwitch, "mono", 0.0f, 0.0f, 1.0f, "1 = one colour (\"light music\") instead of the rainbow") \
    row (colourR, "colour.r", 1.0f, 0.0f, 1.0f, "the one colour, linear red (red stays below the saturated-red share 0.8)") \
    row (colourG, "colour.g", 1.0f, 0.0f, 1.0f, "the one colour, linear green") \
    row (colourB, "colour.b", 1.0f, 0.0f, 1.0f, "the one colour, linear blue") \
    row (frameSwitch, "frame", 0.0f, 0.0f, 1.0f, "1 = the outline frame (truss / screen) behind the stage") \
    row (fullLines, "fullLines", 1.0f, 0.0f, 1.0f, "1 = vertical light lines across the whole scene; 0 = LED pillars at the sides only") \
    row (brightness, "brightness", 1.0f, 0.2f, 2.5f, "overall brightness") \
    row (beamWidth, "beamWidth", 0.85f, 0.3f, 3.0f, "beam half width in pixels at 1080 lines") \
    row (bass, "bass", 0.8f, 0.0f, 2.0f, "how much the bass brightens the beams") \
    row (sweep, "sweep", 1.0f, 0.0f, 2.0f, "how far the fans sweep left and right") \
    row (buildSpeed, "buildSpeed", 1.3f, 0.0f, 3.0f, "how much a build-up speeds the sweep") \
    row (dropSpread, "dropSpread", 2.55f, 0.5f, 2.9f, "fan opening (rad) a drop swells to") \
    row (pillars, "pillars", 1.0f, 0.0f, 2.5f, "brightness of the pillars / light lines") \
    row (hotSpots, "hotSpots", 1.0f, 0.0f, 2.5f, "brightness of the hot spots at the emitters") \
    row (eqLines, "eqLines", 12.0f, 4.0f, 16.0f, "equalizer lines per side (fullLines=1): one frequency band each, bass in the centre") \
    row (eqHeight, "eqHeight", 0.55f, 0.15f, 0.7f, "height of a fully lit equalizer line, as a share of the picture height") \
    row (eqGain, "eqGain", 1.0f, 0.2f, 3.0f, "how high the music lights the equalizer lines") \
    row (eqRelease, "eqRelease", 0.14f, 0.03f, 1.0f, "fall time of the equalizer lines (s); they rise at once") \
    row (eqPeakHold, "eqPeakHold", 0.35f, 0.0f, 2.0f, "how long a peak cap holds before it falls (s)") \
    row (eqTilt, "eqTilt", 0.35f, 0.0f, 1.0f, "lift of the treble lines against the bass") \
    row (eqKick, "eqKick", 1.0f, 0.0f, 2.0f, "beat kick: every beat flares and lifts the lines in a wave from the centre outward") \
    row (eqGlow, "eqGlow", 1.0f, 0.2f, 2.5f, "brightness and glow of the lit equalizer lines (dance-floor bright at 1)")
// clang-format on
TAVELIN_NAMED_SCENE_PARAMETERS (LaserStageParameters, LASER_STAGE_PARAMETERS);

constexpr float tau = 6.2831855f;
// Bounds the per-line arrays and the block layout. fillBlock() packs the lines four to a member,
// so this has to stay a multiple of four, matching its loop of four.
constexpr int maxLines = 16;
constexpr int maxBeams = 24;
constexpr int pillarCount = 7;
// The beat clock wraps here. 4096 is a multiple of the 2, 4 and 8 beat sweeps, of the 32 beat idle
// look and of the 4 beat chase, so none of them jumps at the wrap.
constexpr double beatPeriod = 4096.0;
/** The beats a look lasts without a tempo: 16 s of the 120-per-minute clock. */
constexpr double beatsPerIdleLook = 32.0;
// Longer than the 15 * 0.022 = 0.33 s the wave needs to reach the sixteenth line, so a kick gets
// there before the next one restarts the timer.
constexpr float kickGap = 0.38f; // seconds a kick keeps the next one off
constexpr float kickStep = 0.022f; // seconds the kick wave takes from one line to the next

/** The rainbow with its coral end, in the order the program blends it. */
constexpr std::array<Rgb, 6> rainbowColours { {
    { 1.00f, 0.15f, 0.12f }, // coral
    { 1.00f, 0.55f, 0.04f }, // amber
    { 0.04f, 1.00f, 0.10f }, // green
    { 0.03f, 0.85f, 1.00f }, // cyan
    { 0.03f, 0.28f, 1.00f }, // blue
    { 0.85f, 0.10f, 1.00f }, // magenta
} };

Rgb rainbow (float t) noexcept
{
    float x = std::fmod (t * 6.0f, 6.0f);
    // fmod keeps the sign, so negative positions are lifted into the ring. A tiny negative one can
    // round to exactly 6, which is why the index below is capped at 5; the blend then ends at
    // coral, as it should.
    if (x < 0.0f)
        x += 6.0f;
    const int i = std::min (5, (int) x);
    return mix (rainbowColours[(size_t) i], rainbowColours[(size_t) ((i + 1) % 6)],
                smoothStep (0.0f, 1.0f, x - (float) i));
}

constexpr Rgb white { 1.0f, 1.0f, 1.0f };

// Fractional part that also works below zero: -0.25 becomes 0.75.
float wrapUnit (float x) noexcept
{
    return x - std::floor (x);
}

// Ease curve with flat ends for inputs in 0..1; callers clamp or ease their value into that range
// first.
float smoothUnit (float e) noexcept
{
    return e * e * (3.0f - 2.0f * e);
}

/** The nine values of a look: beams, mirrored sweep, tilt, sweep amplitude, beats per sweep, beats per opening,
    middle fan lit, side-fan distance, hue. */
using Look = std::array<float, 9>;

// The same index and seed give the same look each time, so a look needs no storage. The nine draws
// use consecutive inputs of randU, in the order of the values.
Look lookOf (std::uint64_t index, std::uint64_t seed) noexcept
{
    const auto mixed = (std::uint32_t) (((index * 11400714819323198485ull) >> 13) ^ (seed >> 13));
    const std::uint32_t c = mixed * 2654435761u;
    std::array<float, 9> r {};
    for (std::uint32_t k = 0; k < 9; ++k)
        r[k] = randU (c + 1013904243u + k);
    static constexpr float beams[4] = { 12.0f, 16.0f, 20.0f, 24.0f };
    static constexpr float sweepBeats[3] = { 2.0f, 4.0f, 8.0f };
    // The factors 3.999 and 2.999 keep the index inside the table even for a draw of 1. A draw of
    // 0.5 gives 1.9995, hence entry 1 and 16 beams.
    return { beams[(int) (3.999f * r[0])],
             r[1] < 0.65f ? 1.0f : 0.0f,
             (r[2] - 0.5f) * 0.7f,
             0.25f + 0.35f * r[3],
             sweepBeats[(int) (2.999f * r[4])],
             r[5] < 0.5f ? 4.0f : 8.0f,
             r[6] < 0.35f ? 1.0f : 0.0f,
             r[7] < 0.6f ? 0.11f : 0.3f,
             r[8] };
}

// One fan as both outputs read it. Angles are in radians from straight up; beams may be fractional
// while the count eases from one look to the next.
struct Fan
{
    float x = 0.0f, angle = 0.0f, spread = 0.0f, beams = 12.0f, intensity = 0.0f, hue = 0.0f;
};

/** The phase advanced by its rate and, when locked, pulled towards the target the short way round. */
float advancePhase (float phase, float rate, bool locked, float target, float dt) noexcept
{
    // The free run comes first, so an unlocked phase still moves at its rate.
    phase += rate * dt;
    // Example: from phase 0.9 to target 0.1 the difference is -0.8, the floor term is -1, and the
    // pull is +0.2 across the wrap. The cap of 1 stops a long frame from overshooting the target.
    if (locked)
        phase += (target - phase - std::floor (target - phase + 0.5f)) * std::min (0.8f * dt, 1.0f);
    return wrapUnit (phase);
}

// The block holds 25 members of state, 3 mean fan colours, 16 line colours and 3 * 24 beam
// colours, four floats each. fillBlock() and fillColours() rely on this order.
class LaserStage final : public PatternScene<LaserStageParameters, 4 * (25 + 3 + maxLines + 3 * maxBeams)>
{
public:
    // Calling applied() here brings the derived switches, colour and line count in step with the
    // parameters from the start.
    LaserStage() : PatternScene ("nr_laser_stage", glsl::LaserStage_frag, 3) { applied(); }

private:
    void applied() noexcept override
    {
        mono = monoSwitch >= 0.5f;
        showFrame = frameSwitch >= 0.5f;
        fullLinesOn = fullLines >= 0.5f;
        colour = { colourR, colourG, colourB };
        // The clamp to 4..16 keeps the line indices inside the arrays and the divisions by the
        // line count valid.
        lineCount = std::clamp (roundedCount (eqLines), 4, maxLines);
        // The picture is two units high, from -1 to 1, so a share of its height doubles: 0.55
        // becomes 1.1.
        eqHeightScale = 2.0f * eqHeight;
    }

    void settle (const FrameContext& frame) noexcept override
    {
        const RhythmState& rhythm = rhythmOf (frame);
        // Starting on the tracker's position spares the clock a long pull at the beginning. look
        // and its target start equal, so nothing fades in the first frames.
        beatClock = hasTempo (rhythm) ? trackerPosition (rhythm) : 0.0;
        look = lookTarget = lookOf (0, frame.seed);
    }

    // Position in beats within the same 4096 beat period as beatClock, so the two can be compared
    // directly.
    static double trackerPosition (const RhythmState& rhythm) noexcept
    {
        return (double) (rhythm.beatIndex % 4096u) + (double) rhythm.beatPhase;
    }

    void step (const FrameContext& frame) noexcept override
    {
        const float dt = sceneStep (frame.dt);
        const SmoothedFeatures& features = featuresOf (frame);
        const RhythmState& rhythm = rhythmOf (frame);
        const bool tempo = hasTempo (rhythm);
        // Without a tempo the clock runs at 120 beats per minute.
        const double bps = tempo ? (double) rhythm.bpm / 60.0 : 2.0;

        // the beat clock runs on its own and is pulled onto the tracker; the look follows the phrase or 32 beats
        const double c = beatClock + bps * (double) dt;
        std::uint64_t index = 0;
        if (tempo)
        {
            double d = trackerPosition (rhythm) - c;
            // Takes the short way round the period: clock 4095.9 against tracker 0.1 gives
            // -4095.8, which becomes +0.2.
            d -= beatPeriod * std::floor (d / beatPeriod + 0.5);
            // Closes the gap gradually, about 2.5 % of it per frame at 60 frames a second, so a
            // tracker jump does not show as a jump in the picture. Adding the period before fmod
            // keeps the result from going negative.
            beatClock = std::fmod (c + d * std::min (1.5 * (double) dt, 1.0) + beatPeriod, beatPeriod);
            // The added 1 keeps phrase 0 apart from the 0 that lookIndex uses for "none yet".
            index = rhythm.phraseIndex + 1u;
        }
        else
        {
            beatClock = std::fmod (c + beatPeriod, beatPeriod);
            // Idle looks are numbered 1000 to 1127, apart from the first phrases, so losing the
            // tempo early in a piece also brings a new look.
            index = (std::uint64_t) std::floor (beatClock / beatsPerIdleLook) + 1000u;
        }
        // The first frame only records its index; the look chosen in settle() stays until the
        // index changes.
        if (index != lookIndex && lookIndex != 0)
            lookTarget = lookOf (index, frame.seed);
        lookIndex = index;

        // These values glide, including the two switches: the middle fan fades in or out, and the
        // left fan slides between parallel and mirrored sweep.
        for (const size_t k : { 1u, 2u, 3u, 6u, 7u })
            look[k] = easeToward (look[k], lookTarget[k], 0.9f, dt);
        look[0] = easeToward (look[0], lookTarget[0], 1.4f, dt);
        // The beat lengths switch at once because they only set the rate and target of a phase;
        // the phases themselves carry on from where they are.
        look[4] = lookTarget[4];
        look[5] = lookTarget[5];
        // Hue is circular, so it also takes the short way: from 0.95 to 0.05 the gap is +0.1, not
        // -0.9.
        const float hueGap = lookTarget[8] - look[8] - std::floor (lookTarget[8] - look[8] + 0.5f);
        look[8] = wrapUnit (look[8] + (1.0f - std::exp (-dt / 0.9f)) * hueGap);

        build = easeToward (build, std::clamp (rhythm.buildUp, 0.0f, 1.0f), 0.5f, dt);
        drop = easeAttackRelease (drop, std::clamp (frame.dropPulse, 0.0f, 1.0f), 0.35f, 0.6f, dt);
        const float u = smoothUnit (drop);
        bassLevel = easeAttackRelease (bassLevel, std::clamp (1.5f * features.bass, 0.0f, 1.0f), 0.07f, 0.3f, dt);
        onsetLevel = easeToward (onsetLevel, features.onsetPulse, 0.08f, dt);

        const auto beatsIn = [this] (float beats) { return (float) std::fmod (beatClock / (double) beats, 1.0); };
        // A build-up speeds the sweep beyond the beat, so the lock is released from a build of 0.1
        // on; otherwise the pull would work against the extra speed. At 2 beats a second and 4
        // beats per sweep, a full build raises 0.5 sweeps a second to 1.15 with the default
        // buildSpeed.
        sweepPhase = advancePhase (sweepPhase, (float) bps * (1.0f + build * buildSpeed) / look[4],
                                   tempo && build < 0.1f, beatsIn (look[4]), dt);
        openPhase = advancePhase (openPhase, (float) bps / look[5], tempo, beatsIn (look[5]), dt);
        hueDrift = wrapUnit (hueDrift + 0.015f * dt);

        stepFans (u);

        for (size_t i = 0; i < pillarCount; ++i)
            pillarLevel[i] = easeAttackRelease (pillarLevel[i],
                                                std::clamp ((features.bands[i] - 0.06f) * 1.5f, 0.0f, 1.0f), 0.05f,
                                                0.2f, dt);

        // The kick goes before the lines, which add this frame's flares to their targets.
        stepKick (features, rhythm, tempo, dt);
        stepLines (features, dt);

        // Runs from -0.5 up to 8.5 once every four beats, as 4 * 2.25 = 9.
        chase = (float) std::fmod (beatClock * 2.25, 9.0) - 0.5f;
        frameGlow = (0.9f + 0.1f * std::cos (tau * openPhase))
                    * (0.3f + 0.25f * u + 0.25f * std::clamp (features.intensity, 0.0f, 1.0f));
        // The wrap keeps the phase small enough for a float to resolve the little step of one
        // frame.
        hazePhase = std::fmod (hazePhase + dt * (0.6f + 0.6f * bassLevel), 4000.0f);
    }

    void stepFans (float u) noexcept
    {
        // The opening swings between 0.45 rad at phase 0 and 1.5 rad at phase 0.5, and a full
        // build halves it. The next line blends it towards dropSpread by the strength of the drop.
        float D = (1.0f - 0.5f * build) * (0.45f + 1.05f * (0.5f - 0.5f * std::cos (tau * openPhase)));
        D += u * (dropSpread - D);
        // During a drop the sweep shrinks to 30 % and the tilt disappears, so the fans stand
        // nearly upright while they open wide.
        const float a = sweep * look[3] * (1.0f - 0.7f * u);
        const float b = (1.0f - u) * look[2];
        const float w = a * std::sin (tau * sweepPhase);
        const float I = bass * bassLevel + 0.5f + 0.15f * u;
        // With look[1] at 1 the left angle is -w - b, the mirror of the right one; at 0 both fans
        // sway the same way. The middle fan runs a quarter sweep ahead at 70 % of the swing.
        const float angles[3] = { w * (1.0f - 2.0f * look[1]) - b, b + w,
                                  0.7f * a * std::sin (tau * (sweepPhase + 0.25f)) };
        const float xs[3] = { -look[7], look[7], 0.0f };
        for (size_t f = 0; f < 3; ++f)
        {
            Fan& fan = fans[f];
            const float e = angles[f];
            // a fan tilted far has less room to open
            const float room = 2.0f * (1.45f - std::min (std::fabs (e), 1.2f));
            fan.x = xs[f];
            fan.angle = std::clamp (e, -1.2f, 1.2f);
            // room falls from 2.9 rad for an upright fan to 0.5 at a tilt of 1.2. Tilt plus half
            // the spread thus stays within 1.45 rad, and the outer beam remains just above the
            // horizontal.
            fan.spread = std::min (f == 2 ? 0.8f * D : D, room);
            fan.beams = look[0];
            fan.intensity = f == 2 ? I * look[6] : I;
            fan.hue = mono ? 0.0f : hueDrift + look[8] + 0.17f * (float) f;
        }
    }

    void stepKick (const SmoothedFeatures& features, const RhythmState& rhythm, bool tempo, float dt) noexcept
    {
        // Gates the kick by loudness: nothing at an intensity of 0.03 or less, fully open from
        // 0.12 on.
        const float g = std::clamp ((features.intensity - 0.03f) / 0.09f, 0.0f, 1.0f);
        kickLevel = easeToward (kickLevel, eqKick * smoothUnit (g) * std::clamp (0.95f * bassLevel + 0.25f, 0.0f, 1.0f),
                                0.25f, dt);
        // The cap stops the timer growing without end; after 10 s a flare has long decayed to
        // nothing.
        kickTimer = std::min (10.0f, kickTimer + dt);
        bool beat = false;
        float strength = 0.0f;
        if (tempo)
        {
            // A beat is a change in the whole part of the clock. The fourth beats flare fully, the
            // others at 0.72.
            const auto whole = (std::int64_t) std::floor (beatClock);
            if (whole != lastBeatNumber)
            {
                lastBeatNumber = whole;
                beat = true;
                strength = whole % 4 == 0 ? 1.0f : 0.72f;
            }
        }
        else if (features.onsetPulse > 0.5f && lastOnsetPulse <= 0.5f)
        {
            beat = true;
            strength = 0.85f;
        }
        // Stored whether or not there is a tempo, so the test for a rise through 0.5 has a current
        // value when the tempo goes away.
        lastOnsetPulse = features.onsetPulse;
        // Beats inside the gap are dropped, not postponed. At 174 beats per minute they come 0.345
        // s apart, so every second one starts a wave.
        if (beat && kickTimer >= kickGap)
        {
            kickStrength = strength;
            kickTimer = 0.0f;
        }

        const float last = (float) std::max (1, lineCount - 1);
        for (int i = 0; i < maxLines; ++i)
        {
            const float x = kickTimer - kickStep * (float) i;
            const float flare = x < 0.0f ? 0.0f : std::min (1.0f, x / 0.015f) * kickStrength * std::exp (-x / 0.2f);
            // The flare weakens to 60 % at the outermost line. For slots past the line count the
            // factor can turn negative, and the clamp makes that 0.
            eqFlare[(size_t) i] = std::clamp (flare * kickLevel * (1.0f - 0.4f * (float) i / last), 0.0f, 1.0f);
        }
    }

    /** The line's spectrum value: over the bins its span overlaps, 0.4 of the largest and 0.6 of the mean
        weighted by the overlap. */
    float lineValue (const std::array<float, 32>& bins, int i) const noexcept
    {
        const float lo = 32.0f * (float) i / (float) lineCount, hi = 32.0f * (float) (i + 1) / (float) lineCount;
        float largest = 0.0f, sum = 0.0f, weights = 0.0f;
        for (int b = std::max (0, (int) std::floor (lo)); b < std::min (32, (int) std::ceil (hi)); ++b)
        {
            const float overlap = std::min ((float) b + 1.0f, hi) - std::max ((float) b, lo);
            if (overlap <= 0.0f)
                continue;
            const float v = bins[(size_t) b];
            largest = weights > 0.0f ? std::max (largest, v) : v;
            sum += overlap * v;
            weights += overlap;
        }
        return weights > 0.0f ? 0.4f * largest + 0.6f * sum / weights : 0.0f;
    }

    void stepLines (const SmoothedFeatures& features, float dt) noexcept
    {
        const float last = (float) std::max (1, lineCount - 1);
        // Covers all 16 slots: those past the line count get a target of 0, so lines that were
        // switched off sink instead of freezing.
        for (int i = 0; i < maxLines; ++i)
        {
            const auto k = (size_t) i;
            float target = 0.0f;
            if (i < lineCount)
            {
                const float v = lineValue (features.spectrum, i);
                // An average of 0 means "not set yet" and takes the first value directly. Easing
                // up from 0 would make every line look far above its average at the start.
                eqMean[k] = eqMean[k] == 0.0f ? v : easeToward (eqMean[k], v, 4.0f, dt);
                const float s = std::clamp ((v - 0.12f) / 0.16f, 0.0f, 1.0f); // quiet bands stay down
                const float lift = (0.7f * (0.4f + 4.5f * (v - eqMean[k]))
                                    + 0.54f * (v + 0.25f * eqTilt * (float) i / last - 0.3f))
                                   * eqGain;
                target = std::clamp (0.4f * eqFlare[k] + std::clamp (lift, 0.0f, 1.0f) * smoothUnit (s), 0.0f, 1.0f);
            }
            eqLevel[k] = easeAttackRelease (eqLevel[k], target, 0.025f, eqRelease, dt);

            // The cap rides up with the level and restarts its hold time. Once the hold is over it
            // falls with growing speed, and the max() stops it from sinking below the level.
            if (eqLevel[k] >= eqPeak[k])
            {
                eqPeak[k] = eqLevel[k];
                eqHold[k] = eqPeakHold;
                eqFall[k] = 0.0f;
            }
            else if (eqHold[k] > 0.0f)
                eqHold[k] -= dt;
            else
            {
                eqFall[k] += 1.1f * dt;
                eqPeak[k] = std::max (eqLevel[k], eqPeak[k] - eqFall[k] * dt);
            }
        }
    }

    void fillBlock (const FrameContext& frame) noexcept override
    {
        for (size_t f = 0; f < 3; ++f)
        {
            const Fan& fan = fans[f];
            // Each fan takes two members. Its origin is sent at -0.3, the floor height picture()
            // uses for a landscape area.
            setMember (2 * f, fan.x, -0.3f, fan.angle, fan.spread);
            setMember (2 * f + 1, fan.beams, fan.intensity, fan.hue, 0.0f);
        }
        // Kept in a field because fillColours() needs the same value for the line brightness; it
        // has to be set before that call.
        section = featuresOf (frame).intensity;
        setMember (6, std::max (0.75f, frame.scaleDpi * beamWidth * (float) frame.height / 1080.0f), hazePhase,
                   showFrame ? frameGlow : 0.0f, outputGain (brightness, frame.userIntensity, 0.62f, 0.38f));
        setMember (7, (0.55f + 0.45f * onsetLevel) * hotSpots, 1.0f + 0.8f * drop, chase,
                   (0.8f + 0.25f * section) * pillars);
        setMember (8, colour, mono ? 1.0f : 0.0f);
        setMember (9, pillarLevel[0], pillarLevel[1], pillarLevel[2], pillarLevel[3]);
        setMember (10, pillarLevel[4], pillarLevel[5], pillarLevel[6], 0.0f);
        // The line count goes over too, since the following members always carry all 16 slots.
        setMember (11, fullLinesOn ? 1.0f : 0.0f, (float) lineCount, eqHeightScale, 26.0f * eqHeightScale);
        for (size_t m = 0; m < 4; ++m)
        {
            const size_t i = 4 * m;
            setMember (12 + m, eqLevel[i], eqLevel[i + 1], eqLevel[i + 2], eqLevel[i + 3]);
            setMember (16 + m, eqPeak[i], eqPeak[i + 1], eqPeak[i + 2], eqPeak[i + 3]);
            setMember (20 + m, eqFlare[i], eqFlare[i + 1], eqFlare[i + 2], eqFlare[i + 3]);
        }
        setMember (24, eqGlow, 0.0f, 0.0f, 0.0f);
        fillColours();
    }

    /** The colours the same for every pixel of a frame, worked out here rather than at each pixel: each fan's
        beams and their mean, each band's peak cap and line brightness. */
    void fillColours() noexcept
    {
        const float monoShare = mono ? 1.0f : 0.0f;
        for (size_t f = 0; f < 3; ++f)
        {
            const Fan& fan = fans[f];
            const auto beamColour = [&] (float j)
            {
                // A fan covers 0.92 of the rainbow, so its last beam does not repeat the colour of
                // the first. The inner max() avoids a division by zero for a single beam.
                const Rgb rb = rainbow (fan.hue + 0.92f * j / std::max (fan.beams - 1.0f, 1.0f));
                // In one colour the beams differ by brightness and a touch of white instead of
                // hue.
                const Rgb one = mix (colour * (0.78f + 0.22f * std::cos (2.39996f * j)), mix (colour, white, 0.18f),
                                     0.5f + 0.5f * std::sin (1.7f * j));
                return mix (rb, one, monoShare);
            };
            // Fills all 24 slots of a fan whatever its beam count, so the places of the following
            // colours never shift.
            for (int j = 0; j < maxBeams; ++j)
                setMember (28 + maxLines + (size_t) maxBeams * f + (size_t) j, beamColour ((float) j), 0.0f);
            // the mean from three of the beams
            const float last = std::ceil (fan.beams - 0.001f) - 1.0f;
            // Samples near 17 %, 50 % and 83 % of the fan; with 24 beams these are beams 4, 12 and
            // 19.
            const Rgb a = beamColour (std::floor (0.17f * last + 0.5f)), b = beamColour (std::floor (0.5f * last + 0.5f)),
                      c = beamColour (std::floor (0.83f * last + 0.5f));
            setMember (25 + f, (a.r + b.r + c.r) / 3.0f, (a.g + b.g + c.g) / 3.0f, (a.b + b.b + c.b) / 3.0f, 0.0f);
        }
        const float lineWeight = (0.8f + 0.25f * section) * pillars;
        for (int band = 0; band < maxLines; ++band)
        {
            const float pk = eqPeak[(size_t) band];
            const Rgb eq = mix (rainbow (0.50f - 0.48f * pk), mix (colour * (0.60f + 0.40f * pk), white, 0.12f * pk),
                                monoShare);
            const float k = lineWeight
                            * (0.85f + 0.15f * std::cos (3.0f * (float) band / std::max ((float) (lineCount - 1), 1.0f)));
            setMember (28 + (size_t) band, mix (eq, white, 0.40f), k);
        }
    }

    // Stroke between two scene points. Opacity is clamped here, so callers may pass products of
    // gains that exceed 1.
    void line (CpuCanvas& canvas, const DrawArea& area, float x0, float y0, float x1, float y1, float width, Rgb c,
               float opacity) const
    {
        const CanvasPoint a = toPixel (area, x0, y0, 1.0f), b = toPixel (area, x1, y1, 1.0f);
        const float points[4] = { a.x, a.y, b.x, b.y };
        canvas.polyline (points, 2, width, withAlpha (c, std::clamp (opacity, 0.0f, 1.0f)), true);
    }

    void picture (CpuCanvas& canvas, const DrawArea& area, const FrameContext& frame) override
    {
        const float w = area.width, h = area.height;
        // An empty area ends here, before the divisions by width and height.
        if (w <= 0.0f || h <= 0.0f)
            return;
        const float A = outputGain (brightness, frame.userIntensity, 0.62f, 0.38f);
        const float tall = tallness (area);
        // 1 / e is half the picture height and ws half its width, both in units of half the
        // shorter side. At 16:9 that gives 1 and 1.78, at 9:16 it gives 1.78 and 1.
        const float e = std::min (1.0f, w / h);
        const float l = std::max (1.0f, h / 540.0f);
        const float ws = (w / h) / e;
        const float floorY = (-0.3f - 0.16f * tall) / e;
        const float top = 0.13f / e;

        if (showFrame)
        {
            const float hx = 0.8f + (0.9f * ws - 0.8f) * tall;
            const Rgb c = mono ? colour : mix ({ 0.55f, 0.95f, 0.1f }, paletteColour (frame, 2), 0.25f);
            // The first corner is repeated to close the outline.
            const float corners[5][2] = { { -hx, floorY }, { hx, floorY }, { hx, top }, { -hx, top }, { -hx, floorY } };
            std::array<float, 10> points {};
            for (size_t i = 0; i < 5; ++i)
            {
                const CanvasPoint p = toPixel (area, corners[i][0], corners[i][1], 1.0f);
                points[2 * i] = p.x;
                points[2 * i + 1] = p.y;
            }
            canvas.polyline (points.data(), 5, l, withAlpha (c, std::clamp (0.8f * frameGlow * A, 0.0f, 1.0f)), true);
        }

        if (fullLinesOn)
        {
            const float H = eqHeightScale / e;
            const float lit = 0.62f * pillars * A;
            for (int j = -lineCount; j < lineCount; ++j)
            {
                const auto b = (size_t) (j >= 0 ? j : -1 - j);
                const float x = ((float) j + 0.5f) * 0.955f / (float) lineCount * ws;
                // A faint line at full height marks the unlit part; the lit part is drawn over it.
                line (canvas, area, x, floorY, x, floorY + H, l, mono ? colour * 0.72f : rainbow (0.356f), 0.06f * lit);
                const float level = eqLevel[b];
                if (level >= 0.01f)
                {
                    for (int k = 0; k < 3; ++k)
                    {
                        // Three pieces imitate a gradient. The colour depends on height on the
                        // scale, not on the share of the line, so a low line stays cyan and only a
                        // tall one reaches coral.
                        const float mid = level * ((float) k + 0.5f) / 3.0f;
                        line (canvas, area, x, floorY + H * level * (float) k / 3.0f, x,
                              floorY + H * level * (float) (k + 1) / 3.0f, 2.2f * l,
                              mono ? colour * (0.6f + 0.4f * mid) : rainbow (0.5f - 0.48f * mid),
                              0.95f * lit * eqGlow * (1.0f + eqFlare[b]));
                    }
                }
                if (const float peak = eqPeak[b]; peak > 0.015f)
                {
                    const CanvasPoint p = toPixel (area, x, floorY + H * peak, 1.0f);
                    const float points[4] = { p.x - 2.0f * l, p.y, p.x + 2.0f * l, p.y };
                    const Rgb c = mono ? colour : rainbow (0.5f - 0.48f * peak);
                    canvas.polyline (points, 2, 1.5f * l, withAlpha (mix (c, white, 0.35f), std::min (1.0f, 0.8f * lit)),
                                     true);
                }
                // A dim reflection below the floor, reaching 12 % of the full line height once the
                // level is 0.5 or more.
                if (level > 0.01f)
                    line (canvas, area, x, floorY, x, floorY - std::min (1.0f, 2.0f * level) * 0.12f * eqHeightScale / e,
                          2.5f * l, mono ? colour * 0.6f : rainbow (0.5f), 0.12f * lit);
            }
        }
        else
        {
            // Both sides show the same seven bands, lowest innermost; each pillar fills from its
            // foot upward.
            for (const float side : { -1.0f, 1.0f })
                for (size_t i = 0; i < pillarCount; ++i)
                {
                    const auto n = (float) i;
                    const float x = side * (0.53f + 0.068f * n + 0.018f * std::sin (5.3f * n)) * ws;
                    const float bottom = floorY - (0.03f + 0.1f * n / 6.0f) / e;
                    const Rgb c = mono ? colour : rainbow (0.34f + 0.05f * n);
                    line (canvas, area, x, bottom, x, top, l, c, 0.1f * A);
                    if (pillarLevel[i] > 0.02f)
                        line (canvas, area, x, bottom, x, bottom + pillarLevel[i] * (top - bottom), 1.3f * l, c, 0.85f * A);
                }
        }

        for (const Fan& fan : fans)
        {
            // Skips a fan that is dark, such as the middle one in looks that leave it out.
            if (fan.intensity < 0.01f)
                continue;
            // The 0.001 keeps an easing remainder such as 12.0004 from adding an invisible
            // thirteenth beam.
            const int count = (int) std::ceil (fan.beams - 0.001f);
            const float last = std::max (1.0f, fan.beams - 1.0f);
            for (int k = 0; k < count; ++k)
            {
                // While the count changes, the last beam fades: with 12.4 beams, 13 are drawn and
                // the last has a weight of 0.4.
                const float weight = std::min (1.0f, fan.beams - (float) k);
                // Centres the beams on the fan's angle: with 12 beams the first lies at -5.5 / 11,
                // which is minus half the spread. Tall pictures narrow the fan by up to 38 %.
                const float a = fan.angle
                                + ((float) k - (fan.beams - 1.0f) / 2.0f) * fan.spread / last * (1.0f - 0.38f * tall);
                const float dx = std::sin (a), dy = std::cos (a);
                const Rgb c = mono ? colour * (0.78f + 0.22f * std::cos (2.4f * (float) k))
                                   : rainbow (fan.hue + 0.92f * (float) k / last);
                // Two strokes stand in for the fading light: a bright one near the emitter and a
                // dimmer, longer one beyond it.
                line (canvas, area, fan.x, floorY, fan.x + 0.6f * dx, floorY + 0.6f * dy, l, c,
                      0.75f * fan.intensity * weight * A);
                line (canvas, area, fan.x + 0.6f * dx, floorY + 0.6f * dy, fan.x + 2.6f * dx, floorY + 2.6f * dy, l, c,
                      0.3f * fan.intensity * weight * A);
            }
            const CanvasPoint p = toPixel (area, fan.x, floorY, 1.0f);
            canvas.circle (p.x, p.y, 2.5f * l,
                           withAlpha ({ 1.0f, 0.95f, 0.9f }, std::clamp (0.6f * fan.intensity * A, 0.0f, 1.0f)), true, 0.0f,
                           true);
        }
    }

    int lineCount = 12;
    float eqHeightScale = 1.1f;
    std::array<float, maxLines> eqLevel {}, eqPeak {}, eqHold {}, eqFall {}, eqMean {}, eqFlare {};
    float kickLevel = 0.0f;
    float kickTimer = 10.0f;
    float kickStrength = 0.0f;
    float lastOnsetPulse = 0.0f;
    // No beat has the number -1, so the first frame with a tempo counts as a beat.
    std::int64_t lastBeatNumber = -1;
    Rgb colour { 1.0f, 1.0f, 1.0f };
    bool mono = false, showFrame = false, fullLinesOn = true;
    std::array<Fan, 3> fans {};
    std::array<float, pillarCount> pillarLevel {};
    Look look {}, lookTarget {};
    double beatClock = 0.0;
    // 0 means that no frame has chosen a look yet.
    std::uint64_t lookIndex = 0;
    float sweepPhase = 0.0f, openPhase = 0.0f;
    float build = 0.0f;
    float drop = 0.0f;
    float bassLevel = 0.0f;
    float onsetLevel = 0.0f;
    float hueDrift = 0.0f;
    float chase = 0.0f;
    float frameGlow = 0.3f;
    float hazePhase = 0.0f;
    float section = 0.0f;
};
} // namespace

std::unique_ptr<Scene> createLaserStage()
{
    // Running out of memory yields an empty pointer instead of an exception; the caller has to
    // test for it.
    return std::unique_ptr<Scene> (new (std::nothrow) LaserStage());
}

} // namespace vek::visual::v1::scenes
