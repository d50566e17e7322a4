/*
 * Runs a parsed scene file as a Scene: audio features, rhythm and user parameters become one float
 * block that the file's shader programs read. Each frame advances the audio-driven state, uploads
 * changed logo and text shapes, then fills the block. For a version 2 file simulate() does this
 * and goes on to buffer passes and particles, while draw() finishes with the main program.
 * createGpu() compiles the programs and accepts them after a timed trial, with a lighter level as
 * fallback. A GPU handle of 0 means absent, and restartPending makes the next simulate() build the
 * simulation content anew.
 */
#include "FileScene.h"

#include "SceneText.h"
#include "Source/Common/CheckedMutex.h"
#include "Visual/Contract/ParameterValues.h"
#include "Visual/Contract/ThreadFrameValues.h"
#include "Visual/Engine/Render/RenderDevice.h"
#include "Visual/Engine/SceneShaders/SceneFileSource.h"
#include "Visual/Engine/SceneShaders/SceneShaderAssembly.h"
#include "Visual/Scenes/BuiltIn/Kit/LuxDrive.h"
#include "Visual/Scenes/Shapes/StrokeFont.h"
#include "Visual/Scenes/Shapes/TextShape.h"
#include "Visual/Contract/FrameContext.h"
#include "Visual/Engine/Render/DrawCall.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <new>
#include <set>

namespace vek::visual::v1
{
namespace
{
// This is 2^24 - 1. A float holds every whole number up to there exactly, so a packed text value
// passes through a float parameter without losing a bit.
constexpr float maxPackedText = 16777215.0f;
// The action kind whose value climbs to 1 and rests there. The constructor starts such inputs at
// 1, and runEvents() handles the kind as case 3.
constexpr std::uint8_t riseAction = 3;
// The order is shared: it names the seven rows of a react input, indexes its weights, and must
// match the sources array in updateReact().
constexpr const char* reactSources[7] = { "bass", "mid", "treble", "level", "beat", "drop", "bar" };

int textLimit (const SceneInput& input)
{
    // The lower limit of 1 keeps the glyph table and the packed rows from becoming empty, and the
    // upper limit of 16 bounds the block size.
    return std::clamp (static_cast<int> (input.textMax), 1, 16);
}

int packedCount (const SceneInput& input)
{
    // Three characters share one value, rounded up: a limit of 16 gives 18 / 3 = 6 values, a limit
    // of 4 gives 2, a limit of 1 gives 1.
    return (textLimit (input) + 2) / 3;
}

/** Buffer limits by device kind: the reference size and the light and full budgets in bytes. */
struct BufferBudget
{
    int width;
    int height;
    std::uint64_t light;
    std::uint64_t full;
};

// In units of 1048576 bytes this is 96 for the light level and 160 for the others.
constexpr BufferBudget desktopBudget { 3840, 2160, 100663296ull, 167772160ull };
// In units of 1048576 bytes this is 16 for the light level and 32 for the others.
constexpr BufferBudget esBudget { 2400, 1080, 16777216ull, 33554432ull };

/** Up to 16 names of a list, as the device takes them. */
struct SamplerNames
{
    // Keeps pointers into the caller's strings, so the list must outlive this object and must not
    // grow or change while it is in use. Names past the device's limit are dropped.
    explicit SamplerNames (const std::vector<std::string>& names)
    {
        count = static_cast<int> (std::min<size_t> (names.size(), render::ProgramDesc::maxSamplers));
        for (int i = 0; i < count; ++i)
            pointers[static_cast<size_t> (i)] = names[static_cast<size_t> (i)].c_str();
    }

    void fill (render::ProgramDesc& desc) const
    {
        // The description receives the same borrowed pointers, so the name list has to live until
        // createProgram() has returned.
        for (int i = 0; i < count; ++i)
            desc.samplers[i] = pointers[static_cast<size_t> (i)];
        desc.samplerCount = count;
    }

    std::array<const char*, render::ProgramDesc::maxSamplers> pointers {};
    int count = 0;
};

// Null selects the steady clock. Relaxed order is enough because the pointer is the one thing
// handed over; no other data is published with it.
std::atomic<FileSceneTrialClock> trialClock { nullptr };

/** Milliseconds on the trial's clock. */
double trialNow()
{
    // The pointer is loaded once into a local, so a change by another thread between the test and
    // the call cannot turn it into a null call.
    if (const auto clock = trialClock.load (std::memory_order_relaxed))
        return clock();
    using namespace std::chrono;
    return duration<double, std::milli> (steady_clock::now().time_since_epoch()).count();
}

void destroyProgram (render::RenderDevice& device, std::uint32_t& program)
{
    if (program != 0)
        device.destroyProgram (program);
    // Clearing the caller's handle makes a second release do nothing, which lets the release
    // methods run on partly built scenes.
    program = 0;
}

void destroyTarget (render::RenderDevice& device, std::uint32_t& target)
{
    if (target != 0)
        device.destroyTarget (target);
    // As with programs, the cleared handle marks the target as absent, and the draws skip targets
    // that are 0.
    target = 0;
}

// CPU state (parameter values, envelopes, events, phase) lives as long as the object. Programs,
// targets and textures come and go with createGpu() and releaseGpu(). Vectors such as
// inputPictures, textLayouts, reactValues, accumulators and eventValues run parallel to
// file->inputs, while shapeSlots is indexed by an input's shapeIndex and the buffer vectors by the
// file's buffer number.
class FileScene final : public Scene
{
public:
    FileScene (std::shared_ptr<const ParsedSceneFile> parsed, SceneFactory fallback, PackLoadOptions loadOptions,
               std::vector<std::shared_ptr<const PreparedShape>> pictures)
        : file (std::move (parsed))
        , fallbackFactory (std::move (fallback))
        , options (std::move (loadOptions))
        , inputPictures (std::move (pictures))
    {
        const auto& inputs = file->inputs;
        const size_t n = inputs.size();

        // Logo pictures are looked up by input number, so a shorter list from the caller is filled
        // up with null entries.
        inputPictures.resize (n);
        textShapes.resize (n);
        // The count is limited to 0 before the cast, since a negative int would turn into a huge
        // size. The same guard protects the slot values below.
        shapeSlots.resize (static_cast<size_t> (std::max (file->shapeCount, 0)));

        for (const auto& input : inputs)
            addRows (input);

        // Every slot is four floats wide, even for an input that uses one of them, which matches
        // the vec4 layout of the scene block.
        inputValues.assign (static_cast<size_t> (std::max (file->slotCount, 0)) * 4, 0.0f);
        for (const auto& input : inputs)
            if (float* slot = slotOf (input))
                std::copy (input.defaultValue.begin(), input.defaultValue.end(), slot);

        // Must be sized before the loop below, because layoutText() writes straight into the entry
        // of its input.
        textLayouts.resize (n);
        reactWeights.assign (n * 7, 0.0f);
        reactValues.assign (n, 0.0f);
        for (size_t i = 0; i < n; ++i)
        {
            const auto& input = inputs[i];
            if (input.type == typeText)
                layoutText (i, normalizeTextInput (utf8ToUtf32 (input.stringValue), textLimit (input)));
            else if (input.type == typeReact)
                std::copy (input.reactAmounts.begin(), input.reactAmounts.end(),
                           reactWeights.begin() + static_cast<long> (i * 7));
        }

        accumulators.assign (n, 0.0f);
        eventValues.assign (n, 0.0f);
        // A rising value rests at 1 and an event restarts it from 0. Started at 0, it would climb
        // once at the beginning with no event behind it.
        for (const auto& handler : file->events)
            for (const auto& action : handler.actions)
                if (action.kind == riseAction && action.input >= 0 && static_cast<size_t> (action.input) < n)
                    eventValues[static_cast<size_t> (action.input)] = 1.0f;

        // The block has 19 fixed vec4 units (12 header floats, 32 levels and 32 peaks make 76
        // floats), then the input slots, then the glyph tables. With 3 slots and no glyphs that is
        // 4 x 22 = 88 floats; with neither, one spare unit keeps the block at 80.
        const int units = file->slotCount + file->glyphUnits;
        size_t blockFloats = 4 * static_cast<size_t> (units >= 1 ? 19 + units : 20);
        // Version 2 programs get eight more floats at the very end, holding the pass size and
        // simulation values. simTail() finds them by counting back from the end.
        if (file->version == 2)
            blockFloats += 8;
        sceneBlock.assign (blockFloats, 0.0f);

        // Has to come after the default values are in inputValues, since the master values are
        // read from there.
        takeMasterValues();
    }

    ~FileScene() override = default;

    bool createGpu (render::RenderDevice& device, std::string& error) override
    {
        if (options.trialCallback && ! trialStartSent)
        {
            // The flag keeps the start message to one per scene, even when createGpu() runs again
            // after releaseGpu(). It goes out before any compile or draw, so the receiver has it
            // even if one of those does not return.
            trialStartSent = true;
            options.trialCallback (file->key, file->sha256, false);
        }

        const int requested = options.requestedDetail;
        const bool forced = requested >= 0 && requested <= 2;
        // Level 0 is light, 1 the default and 2 the highest. A request for 2 is taken as it is,
        // while 0 or 1 counts only for a file that uses detail: request 0 on a file without detail
        // still gives 1. A forced level switches off the fallbacks to light.
        int level = 1;
        if (forced)
            level = requested == 2 ? 2 : (file->usesDetail ? requested : 1);

        // Checked before compiling because it may lower level from 1 to 0, and the program texts
        // depend on the level.
        if (file->version == 2 && ! checkBufferBudget (device, level, forced, error))
            return false;

        if (! compileScenePrograms (device, level, error))
            return false;

        std::string message;
        if (! runTrial (device, level, message))
        {
            // A second attempt at the light level makes sense only when the file differs between
            // levels and the user did not choose the level.
            if (level == 1 && file->usesDetail && ! forced)
            {
                // The light programs are written into the same handles, so the slow ones must be
                // destroyed first or they would leak.
                releasePrograms (device);
                if (! compileScenePrograms (device, 0, error))
                    return false;
                std::string second;
                if (! runTrial (device, 0, second))
                {
                    // Both results are reported. The second loses its leading "tooSlow:" so that
                    // the combined message carries one kind, at its start.
                    error = message + "; light level: " + withoutKind (second);
                    releasePrograms (device);
                    return false;
                }
                level = 0;
            }
            else
            {
                error = message;
                releasePrograms (device);
                return false;
            }
        }

        if (options.levelCallback)
            options.levelCallback (file->key, level);
        // For version 2 the level was already set for the trial. For version 1 this is the place
        // where it becomes known.
        detailLevel = level;
        return true;
    }

    void releaseGpu (render::RenderDevice& device) override
    {
        releasePrograms (device);
        releaseTargets (device);
        // The content of buffers and particle states is gone with the targets, so the next
        // simulate() must run the start passes, the particle setup and the preroll again.
        restartPending = true;
        for (auto& slot : shapeSlots)
        {
            if (slot.pictureTexture != 0)
                device.destroyTexture (slot.pictureTexture);
            if (slot.targetTexture != 0)
                device.destroyTexture (slot.targetTexture);
            // Resetting the slot also sets its serial back, which makes preparePictures() see a
            // difference and upload the shape again on the new device.
            slot = ShapeSlot {};
        }
    }

    // ---- frame update ----

    static float approach (float value, float target, float attackMs, float releaseMs, float dt)
    {
        // Rising values use the attack time and falling ones the release time, both given in
        // milliseconds.
        const float t = (target > value ? attackMs : releaseMs) / 1000.0f;
        // The exponential makes the result independent of the frame rate: for a constant target,
        // two steps of 8 ms end where one of 16 ms does. With dt 0.016 and a time of 160 ms, c is
        // 1 - exp(-0.1), about 0.095. A time of 0 or less jumps to the target and avoids the
        // division.
        const float c = t <= 0.0f ? 1.0f : 1.0f - std::exp (-dt / t);
        return value + (target - value) * c;
    }

    static float approachSeconds (float value, float target, float seconds, float dt)
    {
        // Same curve as approach(), but with the time in seconds and no test for 0, so seconds
        // must be above 0. The meter passes constants.
        return value + (target - value) * (1.0f - std::exp (-dt / seconds));
    }

    static float stemLevel (const FrameContext& frame, int stem)
    {
        if (frame.stems == nullptr || stem < 0 || stem > 3)
            return 0.0f;
        const float l = frame.stems->stems[static_cast<size_t> (stem)].level;
        // Written as a negated comparison so that NaN ends here too, as well as 0 and negative
        // levels, for which the logarithm has no usable value.
        if (! (l > 1.0e-6f))
            return 0.0f;
        // Maps -60 dB to 0 and 0 dB to 1. A level of 0.1 is -20 dB and gives 40 / 60, about 0.67.
        return std::clamp ((20.0f * std::log10 (l) + 60.0f) / 60.0f, 0.0f, 1.0f);
    }

    /** group 0 low, 1 mid, 2 high, 3 bright. The stem record carries one value per group, each standing for
        60 x v - 60 dB as a band value does. */
    static float stemBandLevel (const FrameContext& frame, int stem, int group)
    {
        if (frame.stems == nullptr || stem < 0 || stem > 3)
            return 0.0f;
        const auto& s = frame.stems->stems[static_cast<size_t> (stem)];
        // Brightness is already a 0 to 1 value and skips the decibel conversion that the other
        // groups go through.
        if (group == 3)
            return std::clamp (s.brightness, 0.0f, 1.0f);
        const float c = group == 0 ? s.low : (group == 1 ? s.mid : s.high);
        double sum = 0.0;
        // Turns the value into power: c = 0.5 stands for -30 dB, which is 0.001. The return line
        // maps that back to 0.5, so a value inside the range comes out as it went in.
        if (c > 0.0f)
            sum += std::pow (10.0, (60.0 * static_cast<double> (c) - 60.0) / 10.0);
        // A power of 1.0e-6 is -60 dB, the bottom of the scale. Stopping here also keeps 0 away
        // from the logarithm.
        if (sum <= 1.0e-6)
            return 0.0f;
        return static_cast<float> (std::clamp ((10.0 * std::log10 (sum) + 60.0) / 60.0, 0.0, 1.0));
    }

    static int stemOf (std::string_view name, std::string_view& rest)
    {
        // The position in this list is the index into the stem record. "bassStem" is spelled out
        // so that the plain "bass" source is not taken for a stem.
        static constexpr std::string_view stems[4] = { "drums", "bassStem", "vocals", "other" };
        for (int i = 0; i < 4; ++i)
            if (name.starts_with (stems[i]))
            {
                // The remainder picks the group: "vocalsHigh" gives stem 2 and "High". It stays
                // untouched when no name fits, so callers must look at the result first.
                rest = name.substr (stems[i].size());
                return i;
            }
        return -1;
    }

public:
    float sourceValue (const SceneBind& source, const FrameContext& frame) const
    {
        // Empty records stand in for missing features or rhythm, so the lookups below need no null
        // tests and read the records' default values.
        static const SmoothedFeatures noFeatures {};
        static const RhythmState noRhythm {};
        const SmoothedFeatures& f = frame.features != nullptr ? *frame.features : noFeatures;
        const RhythmState& r = frame.rhythm != nullptr ? *frame.rhythm : noRhythm;
        const std::string_view name = source.sourceName;
        const int index = source.sourceIndex;

        // Binds and mappings both resolve their source here. Values from drive are those of the
        // latest advanceFrame(), so the drive must be updated before this is called for a frame.
        if (name == "level") return drive.level;
        if (name == "bass") return drive.bass;
        if (name == "mid") return f.mid;
        if (name == "treble") return drive.treble;
        if (name == "beat") return drive.beat;
        if (name == "drop") return drive.drop;
        if (name == "section") return drive.section;
        if (name == "intensity") return f.intensity;
        if (name == "loudness") return f.loudness;
        if (name == "onsetPulse") return f.onsetPulse;
        if (name == "beatPulse") return frame.beatPulse;
        if (name == "beatPhase") return r.beatPhase;
        if (name == "barPhase") return r.barPhase;
        if (name == "phrasePhase") return r.phrasePhase;
        if (name == "buildUp") return r.buildUp;
        if (name == "tempo") return driveRate;
        if (name == "time") return frame.time;
        if (name == "pitch") return f.pitch;
        if (name == "centroid") return f.centroid;
        if (name == "width") return f.width;
        if (name == "kick") return f.kick;
        if (name == "snare") return f.snare;
        if (name == "hat") return f.hat;
        // An index outside the eight bands reads 0 instead of running past the array; the spectrum
        // and macro sources follow the same rule.
        if (name == "band")
            return index >= 0 && index < 8 ? f.bands[static_cast<size_t> (index)] : 0.0f;
        if (name == "spectrum")
            return index >= 0 && index < 32 ? f.spectrum[static_cast<size_t> (index)] : 0.0f;
        if (name == "macro")
            return index >= 0 && index < 4 ? frame.macros[static_cast<size_t> (index)] : 0.0f;
        // Hit names must be matched before the prefix search below. There "drumsHit" would leave
        // the rest "Hit", which fits no group and would read 0.
        if (name == "drumsHit") return stemHits[0];
        if (name == "bassHit") return stemHits[1];
        if (name == "vocalsHit") return stemHits[2];
        if (name == "otherHit") return stemHits[3];

        std::string_view rest;
        const int stem = stemOf (name, rest);
        if (stem >= 0)
        {
            if (rest.empty()) return stemLevel (frame, stem);
            if (rest == "Low") return stemBandLevel (frame, stem, 0);
            if (rest == "Mid") return stemBandLevel (frame, stem, 1);
            if (rest == "High") return stemBandLevel (frame, stem, 2);
            if (rest == "Bright") return stemBandLevel (frame, stem, 3);
        }
        // The voice sources (voicePitch, voiceOn, ...) read 0: no component supplies a voice record.
        return 0.0f;
    }

    // Turns the 32 spectrum bands into meter levels with held peaks. A band counts for its
    // closeness to the loudest one and for its rise above its own floor. Levels, peaks, holds,
    // floors and the reference carry over from frame to frame.
    void stepEqMeter (const SmoothedFeatures& features, float frameDt)
    {
        const float dt = std::clamp (frameDt, 0.0f, 0.1f);
        std::array<float, 32> raw {};
        float m = 0.0f;
        for (size_t k = 0; k < 32; ++k)
        {
            // Adds a tilt that grows with the band number, from 0 at the first band to 0.12 at the
            // last.
            raw[k] = std::clamp (features.spectrum[k], 0.0f, 1.0f) + 0.12f * static_cast<float> (k) / 31.0f;
            // The floor drops quickly (0.3 s) and rises slowly (3 s), so it follows the quiet
            // level of a band and lets short hits stand out above it.
            eqFloors[k] = approachSeconds (eqFloors[k], raw[k], raw[k] < eqFloors[k] ? 0.3f : 3.0f, dt);
            m = std::max (m, raw[k]);
        }
        // The reference jumps up with the loudest band but sinks by just 0.03 per second. The
        // lower limit of 0.15 keeps near silence from being stretched to a full meter.
        eqReference = std::max ({ m, eqReference - 0.03f * dt, 0.15f });
        for (size_t k = 0; k < 32; ++k)
        {
            // Nearness to the reference: 0 for a band 0.34 or more below it, 1 for a band that
            // reaches it.
            const float a = std::clamp ((raw[k] - (eqReference - 0.34f)) / 0.34f, 0.0f, 1.0f);
            // Height above the band's own floor, full at 0.12.
            const float b = std::clamp ((raw[k] - eqFloors[k]) / 0.12f, 0.0f, 1.0f);
            // Both parts contain a, so a band far below the reference stays dark however much it
            // moves. With a = 1, a steady band whose floor has caught up (b = 0) shows 0.55, and a
            // fresh hit (b = 1) shows 1.
            const float target = std::clamp (0.55f * a * a + 0.45f * a * b, 0.0f, 1.0f);
            eqLevels[k] = approachSeconds (eqLevels[k], target, target > eqLevels[k] ? 0.055f : 0.22f, dt);
            if (eqLevels[k] >= eqPeaks[k])
            {
                // A new high restarts the hold. The peak then stands for 0.35 s and afterwards
                // falls by 0.8 per second, but not below the current level.
                eqPeaks[k] = eqLevels[k];
                eqHolds[k] = 0.35f;
            }
            else if (eqHolds[k] > 0.0f)
                eqHolds[k] -= dt;
            else
                eqPeaks[k] = std::max (eqLevels[k], eqPeaks[k] - 0.8f * dt);
        }
    }

    // The per-frame CPU step, reached from simulate(), draw(), drawCpu() and advanceFileScene().
    // It has to run once per frame: a second call would move the phase, envelopes and events
    // twice. draw() therefore skips it when simulate() has already prepared the frame.
    void advanceFrame (const FrameContext& frame)
    {
        const float hitDecay = std::exp (-frame.dt / 0.15f);
        for (size_t i = 0; i < 4; ++i)
        {
            stemHits[i] *= hitDecay;
            // The stem record carries no onset serial: the serial reads 0, so a hit fires only on a change.
            const std::uint32_t serial = 0;
            if (frame.stems != nullptr && hitsPrimed && serial != stemSerials[i])
                stemHits[i] = 1.0f;
            stemSerials[i] = serial;
        }
        hitsPrimed = true;

        // Taken before the update so that the clock's own advance, speed included, can be measured
        // afterwards.
        const double clockBefore = drive.clock;
        // A mapping on the "speed" input leaves its result in speedOverride while the block is
        // filled, so it takes effect one frame later. Negative means no override. If the drive
        // reports no update, everything below keeps its last values.
        if (! drive.update (frame, speedOverride >= 0.0f ? speedOverride : speed))
            return;

        const float dt = std::clamp (frame.dt, 0.0f, 0.1f);
        // A clock that was set back counts as no advance, so the phase does not jump backwards.
        const double advance = std::max (0.0, drive.clock - clockBefore);
        // Clock seconds per real second: an advance of 0.032 in a 0.016 s frame gives 2. With no
        // elapsed time it reads 1 and the division is avoided.
        driveRate = dt > 0.0f ? static_cast<float> (advance / static_cast<double> (dt)) : 1.0f;
        // Wraps at 200 pi, a hundred full turns, so the sine of the phase runs on smoothly across
        // the wrap. Keeping the number small preserves precision once it is stored as a float.
        phase = std::fmod (phase + advance, 628.3185307179587);

        if (file->kitEq)
        {
            static const SmoothedFeatures noFeatures {};
            stepEqMeter (frame.features != nullptr ? *frame.features : noFeatures, frame.dt);
        }

        // The order matters from here on: the bar event sets barPulse, and updateReact() reads
        // barPulse as one of its sources in the same frame.
        const bool barHappened = runEvents (frame, dt);
        evaluateBinds (frame, dt);
        // Jumps to 1 on a bar and fades with a time constant of 0.3 s; after 0.3 s it is at about
        // 0.37.
        barPulse = barHappened ? 1.0f : barPulse * std::exp (-dt / 0.3f);
        updateReact (frame, dt);
        updateMappings (frame, dt);
    }

private:
    /** Detects the events, decays and fires the actions; true when the bar event happened. */
    bool runEvents (const FrameContext& frame, float dt)
    {
        static const SmoothedFeatures noFeatures {};
        static const RhythmState noRhythm {};
        const SmoothedFeatures& f = frame.features != nullptr ? *frame.features : noFeatures;
        const RhythmState& r = frame.rhythm != nullptr ? *frame.rhythm : noRhythm;
        // On the first call the stored counters are still 0. Comparing against them would report
        // changes that did not happen, so the counter events wait until one frame has been seen.
        const bool primed = eventsPrimed;

        std::array<bool, 13> happened {};
        // The timer counts up and falls back at a beat, so a smaller value than last time means a
        // beat: 0.48 followed by 0.01 fires. The drop event below works the same way.
        happened[0] = drive.sinceBeat < sinceBeat;
        happened[1] = primed && r.barIndex != previousBar;
        happened[2] = primed && f.onsetCountSeen != previousOnsets;
        happened[3] = r.sinceDrop < sinceDrop;
        // True on the first call alone, which makes this the start event.
        happened[4] = ! primed;
        happened[5] = primed && r.sectionIndex != previousSection;
        happened[6] = primed && f.kickCountSeen != previousKicks;
        happened[7] = primed && f.snareCountSeen != previousSnares;
        happened[8] = primed && f.hatCountSeen != previousHats;
        // 9..12 (note, consonant, breath, peak): without a voice record the counts stay 0 and never grow.

        sinceBeat = drive.sinceBeat;
        // The previous values are replaced after all comparisons are done; any earlier and the
        // changes would be lost.
        sinceDrop = r.sinceDrop;
        previousBar = r.barIndex;
        previousOnsets = f.onsetCountSeen;
        previousSection = r.sectionIndex;
        previousKicks = f.kickCountSeen;
        previousSnares = f.snareCountSeen;
        previousHats = f.hatCountSeen;
        eventsPrimed = true;

        const size_t n = eventValues.size();
        // Running values are stepped before the new events are applied, so a value set by an event
        // this frame reaches the shader at its full height.
        for (const auto& handler : file->events)
            for (const auto& action : handler.actions)
            {
                if (action.input < 0 || static_cast<size_t> (action.input) >= n)
                    continue;
                float& value = eventValues[static_cast<size_t> (action.input)];
                switch (action.kind)
                {
                    // Kind 0 fades exponentially with seconds as its time constant.
                    case 0: value *= std::exp (-dt / action.seconds); break;
                    // Kind 2 falls in a straight line and gets from 1 to 0 in the given seconds.
                    case 2: value = std::max (0.0f, value - dt / action.seconds); break;
                    // Kind 3 is the mirror image and climbs from 0 to 1 in the given seconds. Kind
                    // 1 holds its value between events.
                    case 3: value = std::min (1.0f, value + dt / action.seconds); break;
                    default: break;
                }
            }

        for (const auto& handler : file->events)
        {
            // Event numbers outside the table are ignored. Several handlers may listen to the same
            // event and run in file order.
            if (handler.event >= happened.size() || ! happened[handler.event])
                continue;
            for (const auto& action : handler.actions)
            {
                // Reseeding concerns the whole scene and needs no input, so it comes before the
                // input check. The new count changes the seed value in the block and makes
                // simulate() restart.
                if (action.kind == 4)
                {
                    ++reseedCount;
                    continue;
                }
                if (action.input < 0 || static_cast<size_t> (action.input) >= n)
                    continue;
                float& value = eventValues[static_cast<size_t> (action.input)];
                switch (action.kind)
                {
                    // Taking the larger value keeps a weak hit from cutting short a stronger one
                    // that is still fading.
                    case 0: value = std::max (value, action.amount); break;
                    case 1:
                        // Steps a counter. With amount 1 and wrap 4, a value of 3 becomes 4 and
                        // wraps to 0; a wrap of 0 or less lets it grow on.
                        value += action.amount;
                        if (action.wrap > 0.0f)
                            value = std::fmod (value, action.wrap);
                        break;
                    case 2:
                        // Starts again only after the last run has reached 0, so events that
                        // arrive during a run are ignored.
                        if (value <= 0.0f)
                            value = 1.0f;
                        break;
                    case 3:
                        // The same rule for the rising kind, whose finished state is 1.
                        if (value >= 1.0f)
                            value = 0.0f;
                        break;
                    default: break;
                }
            }
        }
        // The caller needs the bar event for barPulse.
        return happened[1];
    }

    float modifierArgument (const SceneModifier& modifier) const
    {
        // A modifier takes its number from an input when it names a valid one, otherwise from the
        // file's constant. The input's parameter value is read, not the block entry, so binds and
        // mappings on that input do not feed back into this one.
        if (modifier.input < 0 || static_cast<size_t> (modifier.input) >= file->inputs.size())
            return modifier.value;
        const int slot = file->inputs[static_cast<size_t> (modifier.input)].slot;
        if (slot < 0 || static_cast<size_t> (slot) * 4 >= inputValues.size())
            return modifier.value;
        return inputValues[static_cast<size_t> (slot) * 4];
    }

    void evaluateBinds (const FrameContext& frame, float dt)
    {
        const size_t n = file->inputs.size();
        // Sums and flags start empty every frame because several binds may add to one input.
        // Envelopes and accumulators live elsewhere and carry on.
        bindSums.assign (n, 0.0f);
        boundFlags.assign (n, 0);
        for (size_t b = 0; b < file->binds.size(); ++b)
        {
            const auto& bind = file->binds[b];
            float v = sourceValue (bind, frame);
            float rate = 0.0f;
            float wrap = 0.0f;
            bool accumulating = false;
            // Modifiers act in the order of the file: 0.5 scaled by 2 and then offset by 1 is 2,
            // while the reverse order gives 3.
            for (const auto& m : bind.modifiers)
            {
                const std::string_view name = m.name;
                if (name == "scale")
                    v *= modifierArgument (m);
                else if (name == "offset")
                    v += modifierArgument (m);
                else if (name == "clamp")
                    v = std::clamp (v, std::min (m.value, m.value2), std::max (m.value, m.value2));
                else if (name == "curve")
                {
                    // A positive k lifts low values and a negative k presses them down: x = 0.25
                    // becomes 0.5 at k = 0.5 and about 0.13 at k = -0.5. Staying short of 1 keeps
                    // the exponent above 0, where the curve would collapse into a step.
                    const float k = std::clamp (m.value, -0.99f, 0.99f);
                    const float x = std::clamp (v, 0.0f, 1.0f);
                    v = k >= 0.0f ? std::pow (x, 1.0f - k) : 1.0f - std::pow (1.0f - x, 1.0f + k);
                }
                else if (name == "threshold")
                    v = v >= m.value ? v : 0.0f;
                else if (name == "quantize")
                {
                    // With value 4, an input of 0.6 becomes round(2.4) / 4 = 0.5. A step count of
                    // 0 or less leaves v alone and avoids the division.
                    if (m.value > 0.0f)
                        v = std::round (v * m.value) / m.value;
                }
                else if (name == "envelope")
                {
                    // The state is keyed by the bind's number and starts at 0 on first use. Two
                    // envelope modifiers in one bind therefore share a single state.
                    float& s = bindEnvelopes[static_cast<int> (b)];
                    s = approach (s, v, m.value, m.value2, dt);
                    v = s;
                }
                else if (name == "accumulate")
                {
                    // Just notes the rate. The sum is formed after the loop, so modifiers that
                    // follow in the list still shape the value that gets accumulated.
                    accumulating = true;
                    rate = modifierArgument (m);
                }
                else if (name == "wrap")
                    wrap = m.value;
            }
            // A bind without a valid input is dropped only here, after its modifiers have run.
            if (bind.input < 0 || static_cast<size_t> (bind.input) >= n)
                continue;
            const auto i = static_cast<size_t> (bind.input);
            if (accumulating || bind.accumulate)
            {
                // The rate is per second: rate 0.5 with v = 1 over 0.02 s adds 0.01. The total is
                // kept between frames and added on top of the slot in fillSceneBlock().
                accumulators[i] += rate * v * dt;
                if (wrap > 0.0f)
                    accumulators[i] = std::fmod (accumulators[i], wrap);
            }
            else
            {
                // The flag tells fillSceneBlock() that the sum replaces the parameter value;
                // without it a sum of 0 could not be told from an input that has no bind.
                bindSums[i] += v;
                boundFlags[i] = 1;
            }
        }
    }

    void updateReact (const FrameContext& frame, float dt)
    {
        // The event strength damps the beat, drop and bar sources but leaves the continuous ones
        // as they are.
        const float s = std::clamp (frame.eventStrength, 0.0f, 1.0f);
        const float mid = frame.features != nullptr ? frame.features->mid : 0.0f;
        const std::array<float, 7> sources { drive.bass, mid, drive.treble, drive.level,
                                             s * drive.beat, s * drive.drop, s * barPulse };
        for (size_t k = 0; k < file->inputs.size(); ++k)
        {
            const auto& input = file->inputs[k];
            if (input.type != typeReact)
                continue;
            float sum = 0.0f;
            // Each source is limited to 0..1 before weighting. Bass 0.8 at weight 0.5 and a full
            // beat at weight 0.5 give 0.9; larger sums are cut to 1 below.
            for (size_t j = 0; j < 7; ++j)
                sum += std::clamp (sources[j], 0.0f, 1.0f) * reactWeights[k * 7 + j];
            // A sum that is not finite must be stopped here: once NaN gets into the smoothed
            // value, approach() would return NaN on every later frame.
            sum = std::isfinite (sum) ? std::clamp (sum, 0.0f, 1.0f) : 0.0f;
            reactValues[k] = approach (reactValues[k], sum, input.attackMs, input.releaseMs, dt);
        }
    }

    void updateMappings (const FrameContext& frame, float dt)
    {
        // The resize changes something on the first frame only; later the smoothed values stay in
        // place.
        mapValues.resize (file->mappings.size(), 0.0f);
        for (size_t k = 0; k < file->mappings.size(); ++k)
        {
            const auto& mapping = file->mappings[k];
            const float value = sourceValue (mapping.source, frame);
            // NaN is replaced because it would stay in the smoothed value for good. Sources with a
            // wider range, such as time, are cut to 0..1.
            float x = std::isnan (value) ? 0.0f : std::clamp (value, 0.0f, 1.0f);
            // Inversion comes before the curve: 0.25 turns into 0.75 and squares to 0.5625, not to
            // 1 - 0.0625.
            if (mapping.invert)
                x = 1.0f - x;
            // For x = 0.25, curve 1 (smoothstep) gives about 0.156, curve 2 gives 0.5 and curve 3
            // gives 0.0625. Other numbers stay linear.
            switch (mapping.curve)
            {
                case 1: x = x * x * (3.0f - 2.0f * x); break;
                case 2: x = std::sqrt (x); break;
                case 3: x = x * x; break;
                default: break;
            }
            mapValues[k] = approach (mapValues[k], x, mapping.attackMs, mapping.releaseMs, dt);
        }
    }

public:
    // ---- scene block ----

    void fillSceneBlock (const FrameContext& frame)
    {
        // Rebuilds the block from the parameter values on every call, then lays binds, events,
        // text, shapes and mappings over it in that order, so changes of one frame do not pile up
        // in the next. advanceFrame() and preparePictures() have to run first, since their results
        // are copied here.
        blockFilled = true;
        float* block = sceneBlock.data();
        block[0] = static_cast<float> (phase);
        block[1] = drive.bass;
        block[2] = drive.beat * beat;
        block[3] = drive.treble;
        block[4] = drive.drop;
        block[5] = drive.section;
        block[6] = hue;
        // The section raises the brightness from 0.85 at 0 to 1.10 at 1, before the user's factor.
        block[7] = (drive.section * 0.25f + 0.85f) * brightness;
        // Wrapped every hour to keep the fraction precise in a float.
        block[8] = std::fmod (frame.time, 3600.0f);
        // The frame's own step is passed on unclamped, unlike the dt that advanceFrame() limits to
        // 0.1 s.
        block[9] = frame.dt;
        // Gives a seed between 0 and 0.999 that moves with every reseed: seed 5 gives 0.005, and
        // after one reseed 7924 % 1000 makes 0.924. The product is formed in 64 bits so that a
        // large count cannot overflow.
        block[10] = static_cast<float> (frame.frameNumber % 65536u);
        block[11] = static_cast<float> ((static_cast<std::uint64_t> (reseedCount) * 7919u + frame.seed) % 1000u)
                  / 1000.0f;
        // The levels fill floats 12 to 43 and the peaks 44 to 75, right up to the first input
        // slot.
        std::copy (eqLevels.begin(), eqLevels.end(), block + 12);
        std::copy (eqPeaks.begin(), eqPeaks.end(), block + 44);

        // Equals the 19 fixed units counted in the constructor. blockSlotValue() uses the same
        // number, so all three must change together.
        constexpr size_t base = 76;
        const size_t slotFloats = std::min (inputValues.size(), sceneBlock.size() - base);
        std::copy_n (inputValues.begin(), slotFloats, block + base);
        const auto slotAt = [this] (int slot) -> float* {
            // Returns null unless all four floats of the slot lie inside the block, and callers
            // skip the input in that case.
            if (slot < 0 || base + static_cast<size_t> (slot) * 4 + 4 > sceneBlock.size())
                return nullptr;
            return sceneBlock.data() + base + static_cast<size_t> (slot) * 4;
        };

        const auto& inputs = file->inputs;
        for (size_t i = 0; i < inputs.size(); ++i)
        {
            const auto& input = inputs[i];
            float* slot = slotAt (input.slot);
            if (slot == nullptr)
                continue;
            if (input.type == typeFloat || input.type == typeEvent)
            {
                // The flags are empty until the first evaluateBinds(), hence the size test. A
                // bound input shows its bind sum in place of the parameter value.
                if (i < boundFlags.size() && boundFlags[i] == 1)
                    slot[0] = bindSums[i];
                // Accumulators and events are added in both cases: a bind sum of 0.4 with an event
                // value of 0.5 gives 0.9.
                slot[0] += accumulators[i] + eventValues[i];
            }
            else if (input.type == typeReact)
                slot[0] = reactValues[i];
            else if (input.type == typeText)
            {
                const auto& layout = textLayouts[i];
                // The shader gets the character count and the text width here, and the strokes
                // from the glyph table further back in the block.
                slot[0] = static_cast<float> (layout.text.size());
                slot[1] = layout.width;
                slot[2] = 0.0f;
                slot[3] = 0.0f;
                // Glyph tables follow the last input slot, and glyphBase counts vec4 units from
                // there. The copy is cut off at the end of the block.
                const size_t at = base + 4 * static_cast<size_t> (std::max (0, file->slotCount + input.glyphBase));
                if (at < sceneBlock.size())
                    std::copy_n (layout.glyphs.begin(), std::min (layout.glyphs.size(), sceneBlock.size() - at),
                                 block + at);
            }
        }

        // A shape input describes its picture in two neighbouring slots, and both must fit or
        // neither is written.
        for (const auto& input : inputs)
        {
            if (input.shapeIndex < 0 || static_cast<size_t> (input.shapeIndex) >= shapeSlots.size())
                continue;
            float* first = slotAt (input.shapeSlot);
            float* second = slotAt (input.shapeSlot + 1);
            if (first == nullptr || second == nullptr)
                continue;
            const auto& shape = shapeSlots[static_cast<size_t> (input.shapeIndex)];
            first[0] = shape.aspect;
            first[1] = shape.valid ? 1.0f : 0.0f;
            first[2] = static_cast<float> (shape.targetCount);
            first[3] = shape.nominalHeight;
            second[0] = shape.inverseWidth;
            second[1] = shape.inverseHeight;
            second[2] = 0.0f;
            second[3] = 0.0f;
        }

        // Mappings come last because they act on the finished slot values. Two mappings on one
        // input therefore build on each other.
        for (size_t k = 0; k < file->mappings.size() && k < mapValues.size(); ++k)
        {
            const auto& mapping = file->mappings[k];
            if (mapping.input < 0 || static_cast<size_t> (mapping.input) >= inputs.size())
                continue;
            const auto& input = inputs[static_cast<size_t> (mapping.input)];
            float* slot = slotAt (input.slot);
            if (slot == nullptr)
                continue;
            const float h = mapValues[k];
            const float a = mapping.amount;
            if (input.type == typeFloat)
            {
                const float low = input.minValue[0], high = input.maxValue[0];
                // The amount is a share of the input's range: for 0..2 with amount 0.5 and a full
                // source, 1 is added. The result stays within the input's limits, whichever way
                // round they are given.
                const float x = std::clamp (slot[0] + (high - low) * a * h, std::min (low, high), std::max (low, high));
                slot[0] = x;
                // The header entries were computed from the master values above, so a mapped
                // master input has to rewrite its own entry. Speed has no entry; its value is kept
                // for the drive's next update.
                if (input.name == "brightness")
                    block[7] = (drive.section * 0.25f + 0.85f) * x;
                else if (input.name == "hue")
                    block[6] = x;
                else if (input.name == "beat")
                    block[2] = x * drive.beat;
                else if (input.name == "speed")
                    speedOverride = x;
            }
            else if (input.type == typeColor && mapping.mode == 2)
            {
                // Mode 2 scales the brightness of the colour. The lower limit of 0 prevents
                // negative colours: with amount -1 and a full source the colour turns black.
                const float f = std::max (0.0f, 1.0f + h * a);
                for (size_t c = 0; c < 3; ++c)
                    slot[c] = clampComponent (slot[c] * f, input, c);
            }
            else if (input.type == typeColor && mapping.mode == 1)
            {
                // Mode 1 turns the hue by rotating the colour around the grey axis; amount 1 with
                // a full source is one complete turn. A grey stays as it is, since the differences
                // vanish and r * cs + r * (1 - cs) is r.
                const float theta = 6.283185307179586f * h * a;
                const float cs = std::cos (theta), sn = std::sin (theta);
                // The components are copied first because the three results are written over the
                // slot they are computed from.
                const float r = slot[0], g = slot[1], b = slot[2];
                const float m = (r + g + b) / 3.0f * (1.0f - cs);
                // This is 1 / sqrt(3), the component of the unit vector along the grey axis.
                constexpr float k3 = 0.57735026f;
                slot[0] = clampComponent (r * cs + k3 * sn * (b - g) + m, input, 0);
                slot[1] = clampComponent (g * cs + k3 * sn * (r - b) + m, input, 1);
                slot[2] = clampComponent (b * cs + k3 * sn * (g - r) + m, input, 2);
            }
        }
    }

    // Brings the textures of logo and text inputs in line with their shapes. Uploads happen only
    // when a shape's serial differs from the one in its slot, so an unchanged picture costs one
    // comparison per frame. The shape details stored here are what fillSceneBlock() copies into
    // the block.
    void preparePictures (render::RenderDevice& device)
    {
        const auto& inputs = file->inputs;
        for (size_t i = 0; i < inputs.size(); ++i)
        {
            const auto& input = inputs[i];
            if (input.shapeIndex < 0 || static_cast<size_t> (input.shapeIndex) >= shapeSlots.size())
                continue;
            std::shared_ptr<const PreparedShape> shape;
            if (input.type == typeLogo)
                shape = inputPictures[i];
            else if (input.type == typeText)
            {
                const auto& text = textLayouts[i].text;
                // Sized on the first text input that has a shape, so files without one do not pay
                // for it.
                if (textShapeTexts.size() < inputs.size())
                {
                    textShapeTexts.resize (inputs.size());
                    textShapeSources.resize (inputs.size());
                }
                // While there is no shape, an empty text asks for none. Afterwards any change,
                // including one to an empty text, makes a new layout.
                if (textShapes[i] == nullptr ? ! text.empty() : text != textShapeSources[i])
                {
                    textShapes[i] = layoutTextShape (text);
                    textShapeSources[i] = text;
                    textShapeTexts[i] = utf32ToUtf8 (text);
                }
                shape = textShapes[i];
            }

            auto& slot = shapeSlots[static_cast<size_t> (input.shapeIndex)];
            // Serial 0 stands for no shape and equals the state of a fresh slot, so an input
            // without a picture ends here.
            const std::uint64_t serial = shape != nullptr ? shape->serial : 0;
            if (serial == slot.serial)
                continue;
            if (slot.pictureTexture != 0)
                device.destroyTexture (slot.pictureTexture);
            if (slot.targetTexture != 0)
                device.destroyTexture (slot.targetTexture);
            slot = ShapeSlot {};
            // Recorded before the checks below, so a shape without a usable size is not tried
            // again on every frame.
            slot.serial = serial;
            if (shape == nullptr || shape->width <= 0 || shape->height <= 0)
                continue;
            const auto w = static_cast<size_t> (shape->width), h = static_cast<size_t> (shape->height);
            // The upload reads width x height x 4 bytes, so a pixel vector of another length
            // leaves the texture at 0.
            if (shape->pixels.size() == w * h * 4)
                device.createTexture (slot.pictureTexture, shape->width, shape->height, render::TextureFormat::Rgba8,
                                      1, 0, shape->pixels.data());
            // The point table is uploaded as a 256 x 256 texture, so the vector must hold at least
            // a whole table, even when pointCount is small.
            if (shape->pointCount > 0 && shape->points.size() >= static_cast<size_t> (PreparedShape::pointTableBytes))
            {
                device.createTexture (slot.targetTexture, 256, 256, render::TextureFormat::Rgba8, 0, 0,
                                      shape->points.data());
                slot.targetCount = shape->pointCount;
            }
            // Neither division can hit 0 here, because sizes of 0 or less have already left the
            // loop.
            slot.aspect = static_cast<float> (shape->width) / static_cast<float> (shape->height);
            slot.nominalHeight = shape->nominalHeight;
            slot.inverseWidth = 1.0f / static_cast<float> (shape->width);
            slot.inverseHeight = 1.0f / static_cast<float> (shape->height);
            slot.valid = true;
        }
    }

    /** The picture pass's texture units, at most 16, in the order of the main program's samplers. */
    int pictureUnits (std::uint32_t (&units)[render::DrawCall::maxTextures], const FrameContext& frame,
                      render::RenderDevice& device) const
    {
        return passUnits (units, frame.previousTexture, device, -1);
    }

    // ---- simulation, buffers and particles ----

    /** Milliseconds of GPU work summed by the trial: passes into fixed-size buffers, and the rest. */
    struct TimingSums
    {
        double fixed = 0.0;
        double scaled = 0.0;
    };

    int simRate() const
    {
        const int rate = file->simRate;
        // Only 30, 60 and 120 steps per second are supported; any other number in the file runs at
        // 60.
        return rate == 30 || rate == 120 ? rate : 60;
    }

    /** A step pass stands for this many frames' worth of steps at 60 frames per second. */
    double stepWeight() const { return std::max (1.0, simRate() / 60.0); }

    // Layout of the tail: 0 and 1 pass size, 2 and 3 its inverse, 4 step length, 5 step number, 6
    // simulation time, 7 repeat number. Only version 2 blocks have it; in a version 1 block these
    // floats belong to the slots.
    float* simTail() { return sceneBlock.data() + sceneBlock.size() - 8; }

    void setPassSize (int width, int height)
    {
        if (sceneBlock.size() < 8)
            return;
        // A size of 0 is raised to 1 so that the inverse values stay finite.
        const float w = static_cast<float> (std::max (1, width));
        const float h = static_cast<float> (std::max (1, height));
        float* tail = simTail();
        tail[0] = w;
        tail[1] = h;
        tail[2] = 1.0f / w;
        tail[3] = 1.0f / h;
    }

    void setSimValues (double time)
    {
        if (sceneBlock.size() < 8)
            return;
        float* tail = simTail();
        tail[4] = 1.0f / static_cast<float> (simRate());
        // Wrapped at 2^24, up to which a float holds every whole number exactly.
        tail[5] = static_cast<float> (stepCount % 16777216u);
        tail[6] = static_cast<float> (time);
    }

    std::uint32_t bufferTexture (render::RenderDevice& device, size_t b) const
    {
        if (b >= bufferTargets.size())
            return 0;
        // Picks the half of the pair that was written last. Buffers that do not persist have one
        // target and stay at 0.
        const int current = b < bufferCurrent.size() ? bufferCurrent[b] : 0;
        const std::uint32_t target = current == 1 ? bufferTargets[b].second : bufferTargets[b].first;
        std::uint32_t texture = 0;
        if (target != 0)
            device.targetTexture (texture, target);
        return texture;
    }

    /** The units every pass of the file shares: previous frame, shape textures, then the buffers; a buffer that
        is not persistent gives nothing to the pass that writes it (writes -1: every buffer readable). */
    int passUnits (std::uint32_t (&units)[render::DrawCall::maxTextures], std::uint32_t previous,
                   render::RenderDevice& device, int writes) const
    {
        // Units are matched to samplers by position. An absent texture is still entered as 0,
        // because leaving it out would move every later texture to the wrong sampler.
        int count = 0;
        constexpr int limit = render::DrawCall::maxTextures;
        if (file->feedbackSampler)
            units[count++] = previous;
        for (const auto& input : file->inputs)
        {
            if (input.shapeIndex < 0 || input.shapeIndex > 3 || input.shapeSlot < 0
                || static_cast<size_t> (input.shapeIndex) >= shapeSlots.size())
                continue;
            const auto& slot = shapeSlots[static_cast<size_t> (input.shapeIndex)];
            if (count < limit)
                units[count++] = slot.pictureTexture;
            if (count < limit)
                units[count++] = slot.targetTexture;
        }
        if (file->version == 2)
            for (size_t b = 0; b < file->buffers.size() && count < limit; ++b)
            {
                // A pass must not read the target it is drawing into, whose result graphics APIs
                // leave undefined. A persistent buffer has a second target and can offer its
                // previous content instead.
                const bool readable = static_cast<int> (b) != writes || file->buffers[b].persist;
                units[count++] = readable ? bufferTexture (device, b) : 0u;
            }
        return count;
    }

    static render::TextureFormat bufferFormat (std::uint8_t format)
    {
        switch (format)
        {
            case 0: return render::TextureFormat::Rgba8;
            case 2: return render::TextureFormat::Rg16f;
            case 3: return render::TextureFormat::R16f;
            case 4: return render::TextureFormat::Rgba32f;
            // Covers format 1 as well as any unknown number.
            default: return render::TextureFormat::Rgba16f;
        }
    }

    static bool fixedSize (const SceneBuffer& buffer, int detail)
    {
        // Kind 3 is a size that does not follow the output. The light level has its own size
        // entry; levels 1 and 2 share the other one.
        return (detail == 0 ? buffer.lightSize : buffer.size).kind == 3;
    }

    // Makes or resizes the buffer targets for the given output size and level. Called on every
    // frame, but it does real work only when a buffer's wanted size differs from the last one
    // tried.
    void ensureBuffers (render::RenderDevice& device, int width, int height, int detail)
    {
        const size_t n = file->buffers.size();
        bufferTargets.resize (n);
        bufferCurrent.resize (n);
        bufferSizes.resize (n);
        const bool es = device.caps().isEs;
        for (size_t i = 0; i < n; ++i)
        {
            const auto& buffer = file->buffers[i];
            const auto size = bufferSizeFor (*file, static_cast<int> (i), detail, width, height, es);
            const std::pair<int, int> wanted { size.width, size.height };
            // A size once tried is not tried again each frame, even when the device could not make it.
            const bool madeBefore = bufferSizes[i].first != 0;
            if (madeBefore && bufferSizes[i] == wanted)
                continue;

            const auto format = bufferFormat (buffer.format);
            const std::uint8_t filter = buffer.linear ? 1 : 0;
            const std::uint8_t wrap = buffer.repeat ? 1 : 0;
            std::pair<std::uint32_t, std::uint32_t> made {};
            // The new targets are made while the old ones still exist, so that the old content can
            // be copied over.
            device.createTarget (made.first, size.width, size.height, format, filter, wrap);
            if (buffer.persist)
                device.createTarget (made.second, size.width, size.height, format, filter, wrap);

            auto& old = bufferTargets[i];
            const bool hadContent = madeBefore && old.first != 0;
            // Only persistent buffers have content worth carrying over. A feedback simulation thus
            // survives a window resize, stretched to the new size.
            if (hadContent && buffer.persist && resampleProgram != 0)
            {
                const std::uint32_t oldTexture = bufferTexture (device, i);
                // Both halves get the old picture, since either may be read first after the
                // switch.
                for (const std::uint32_t target : { made.first, made.second })
                {
                    if (target == 0)
                        continue;
                    device.beginPass (target, nullptr);
                    render::DrawCall call;
                    call.program = resampleProgram;
                    call.blend = render::BlendMode::off;
                    call.textures[0] = oldTexture;
                    device.draw (call);
                }
            }
            // A new buffer needs its start passes, and so does a persistent one whose content
            // could not be copied. A resized buffer that does not persist needs no restart.
            if (! madeBefore || (buffer.persist && resampleProgram == 0))
                restartPending = true;

            // The old targets go last, because the copy above reads from them.
            destroyTarget (device, old.first);
            destroyTarget (device, old.second);
            old = made;
            bufferCurrent[i] = 0;
            bufferSizes[i] = wanted;
        }
    }

    void runPasses (render::RenderDevice& device, std::uint32_t previous, int when, bool timing, TimingSums& sums)
    {
        // The final pass is left out: it is the main program, which draw() renders to the output.
        // The when value is 0 for every frame, 1 for a restart and 2 for each simulation step.
        for (size_t p = 0; p + 1 < file->passes.size(); ++p)
            if (file->passes[p].when == when)
                runPass (device, p, previous, timing, sums);
    }

    void runPass (render::RenderDevice& device, size_t p, std::uint32_t previous, bool timing, TimingSums& sums)
    {
        const auto& pass = file->passes[p];
        const int d = pass.target;
        // A pass is skipped when its target number is not a buffer of the file or when its program
        // or target does not exist.
        if (d < 0 || static_cast<size_t> (d) >= bufferTargets.size() || p >= passPrograms.size())
            return;
        const auto b = static_cast<size_t> (d);
        auto& targets = bufferTargets[b];
        if (targets.first == 0 || passPrograms[p] == 0)
            return;
        // The shader must see the size of the buffer it writes, not that of the output.
        setPassSize (bufferSizes[b].first, bufferSizes[b].second);

        double start = 0.0;
        if (timing)
        {
            // Waits for work queued earlier, which would otherwise be charged to this pass.
            device.finish();
            start = trialNow();
        }
        const bool pingPong = file->buffers[b].persist && targets.second != 0;
        float* tail = simTail();
        for (int g = 0; g < std::max (1, pass.repeat); ++g)
        {
            tail[7] = static_cast<float> (g);
            // Persistent buffers alternate between their two targets, so every repeat reads the
            // result of the one before: with current 0, three repeats write second, first, second.
            const int next = pingPong ? 1 - bufferCurrent[b] : 0;
            device.beginPass (next == 1 ? targets.second : targets.first, nullptr);
            render::DrawCall call;
            call.program = passPrograms[p];
            call.blend = render::BlendMode::off;
            call.sceneBlock = sceneBlock.data();
            call.sceneBlockSize = static_cast<std::uint32_t> (sceneBlock.size() * sizeof (float));
            // The textures are collected before bufferCurrent changes; afterwards the pass would
            // be reading the target it writes.
            passUnits (call.textures, previous, device, d);
            device.draw (call);
            bufferCurrent[b] = next;
        }
        // Other passes and the main program expect a repeat number of 0.
        tail[7] = 0.0f;

        if (timing)
        {
            device.finish();
            double ms = trialNow() - start;
            // A step pass may run more than once per frame. At 120 steps per second its time
            // counts double, and at 30 or 60 once.
            if (pass.when == 2)
                ms *= stepWeight();
            (fixedSize (file->buffers[b], detailLevel) ? sums.fixed : sums.scaled) += ms;
        }
    }

    void prerollStep (render::RenderDevice& device, std::uint32_t previous)
    {
        // Same order as a live step in simulate(): step passes first, then the stepped particles.
        // Only stepCount moves on; stepsDone belongs to the real-time count that starts after the
        // preroll.
        TimingSums none;
        setSimValues (static_cast<double> (stepCount) / simRate());
        runPasses (device, previous, 2, false, none);
        stepParticles (device, true, previous);
        ++stepCount;
    }

    void simulate (render::RenderDevice& device, const FrameContext& frame) override
    {
        // Version 1 files have nothing to simulate, and draw() prepares their frame itself.
        if (file->version != 2 || mainProgram == 0)
            return;
        advanceFrame (frame);
        preparePictures (device);
        fillSceneBlock (frame);
        // Tells draw() that this frame has been advanced and its block filled, so that it does not
        // step everything a second time.
        prepared = true;

        // Both ensure calls may set restartPending, so they have to come before it is tested
        // below.
        ensureBuffers (device, frame.width, frame.height, detailLevel);
        ensureParticleTargets (device, detailLevel);
        aspect = static_cast<float> (std::max (1, frame.width)) / static_cast<float> (std::max (1, frame.height));
        // A reseed event becomes a full restart of the simulation.
        if (reseedCount != lastReseed)
        {
            lastReseed = reseedCount;
            restartPending = true;
        }

        const std::uint32_t previous = frame.previousTexture;
        const int rate = simRate();
        TimingSums none;
        // Counters go back to 0, the restart passes fill the buffers, the particles are set up,
        // and the preroll then runs the simulation ahead before its first visible frame.
        if (restartPending)
        {
            restartPending = false;
            simTime = 0.0;
            stepsDone = 0;
            stepCount = 0;
            setSimValues (0.0);
            runPasses (device, previous, 1, false, none);
            initParticles (device);
            if (file->simEnabled)
            {
                const double preroll = std::clamp (static_cast<double> (file->simPreroll), 0.0, 4.0);
                // A preroll of 1.5 s at 60 steps per second runs 90 steps at once. The limit of 4
                // s caps this at 480 steps for the highest rate.
                const long steps = std::lround (rate * preroll);
                for (long i = 0; i < steps; ++i)
                    prerollStep (device, previous);
            }
        }

        if (file->simEnabled)
        {
            // A long pause counts as a quarter of a second at most.
            simTime += std::clamp (static_cast<double> (frame.dt), 0.0, 0.25);
            // The small addition keeps a step from slipping to the next frame when rounding leaves
            // a product such as 2.9999999 in place of 3.
            const auto due = static_cast<std::uint64_t> (std::floor (rate * simTime + 0.0001));
            std::uint64_t n = due > stepsDone ? due - stepsDone : 0;
            const auto maxSteps = static_cast<std::uint64_t> (std::clamp (file->simMaxSteps, 1, 4));
            // Steps beyond the limit are dropped, not caught up later: if 15 are due and 4
            // allowed, stepsDone moves to 11 and the loop brings it to 15. Otherwise a slow device
            // would fall further behind with each frame.
            if (n > maxSteps)
            {
                stepsDone = due - maxSteps;
                n = maxSteps;
            }
            for (std::uint64_t i = 0; i < n; ++i)
            {
                // The time comes from the step number, not from the clock, so it grows evenly. It
                // includes the preroll steps, which stepsDone leaves out.
                setSimValues (static_cast<double> (stepCount) / rate);
                runPasses (device, previous, 2, false, none);
                stepParticles (device, true, previous);
                ++stepsDone;
                ++stepCount;
            }
        }

        // Systems that are not tied to the fixed rate move once per frame. Their sprites are then
        // derived and drawn into the buffers before the every-frame passes run, so those passes
        // can read them.
        stepParticles (device, false, previous);
        deriveParticles (device, previous);
        for (size_t i = 0; i < bufferTargets.size(); ++i)
            if (bufferTargets[i].first != 0)
                drawParticles (device, static_cast<int> (i), aspect, 1.0f,
                               2.0f / static_cast<float> (std::max (1, bufferSizes[i].second)));
        // The height of one pixel in clip space, which spans 2 units: about 0.00185 for 1080
        // lines. draw() uses it for the particles on the output.
        pixelSize = 2.0f / static_cast<float> (std::max (1, frame.height));
        runPasses (device, previous, 0, false, none);
    }

    void ensureParticleTargets (render::RenderDevice& device, int detail)
    {
        if (file->particles.empty())
            return;
        const auto& caps = device.caps();
        // Particle state gets 32-bit floats where the desktop device can render to them, and
        // 16-bit floats elsewhere.
        const auto stateFormat =
            caps.floatTargets && ! caps.isEs ? render::TextureFormat::Rgba32f : render::TextureFormat::Rgba16f;
        particleSystemsGpu.resize (file->particles.size());
        for (size_t s = 0; s < file->particles.size(); ++s)
        {
            const auto& system = file->particles[s];
            auto& gpu = particleSystemsGpu[s];
            const auto grid = particleGridFor (*file, static_cast<int> (s), detail, caps.isEs);
            // The targets are kept while the grid stays the same; a new grid throws the particles
            // away and starts over.
            if (gpu.width != 0 && gpu.count == grid.count && gpu.width == grid.width && gpu.height == grid.height)
                continue;
            for (auto& pair : gpu.stateTargets)
                for (auto& target : pair)
                    destroyTarget (device, target);
            for (auto& target : gpu.spriteTargets)
                destroyTarget (device, target);

            // A system uses one or two state texels per particle. Each has two targets, one to
            // read and one to write.
            const int states = std::clamp (static_cast<int> (system.stateTexels), 1, 2);
            for (int j = 0; j < states; ++j)
                for (auto& target : gpu.stateTargets[j])
                    device.createTarget (target, grid.width, grid.height, stateFormat, 0, 0);
            device.createTarget (gpu.spriteTargets[0], grid.width, grid.height, stateFormat, 0, 0);
            device.createTarget (gpu.spriteTargets[1], grid.width, grid.height, render::TextureFormat::Rgba16f, 0, 0);
            // The third sprite target needs a single channel for flat systems and a full texel for
            // those in 3D space.
            device.createTarget (gpu.spriteTargets[2], grid.width, grid.height,
                                 system.space3d ? stateFormat : render::TextureFormat::R16f, 0, 0);
            gpu.count = grid.count;
            gpu.width = grid.width;
            gpu.height = grid.height;
            gpu.stateCurrent[0] = gpu.stateCurrent[1] = 0;
            // The new targets have no content until initParticles() has run.
            restartPending = true;
        }
    }

    int stateTexels (size_t s) const { return std::clamp (static_cast<int> (file->particles[s].stateTexels), 1, 2); }

    /** A full-screen particle draw: no blending, the pass units with every buffer readable, then the state. */
    void particleDraw (render::RenderDevice& device, std::uint32_t target, std::uint32_t program,
                       std::uint32_t previous, const std::uint32_t (&state)[2])
    {
        if (target == 0 || program == 0)
            return;
        device.beginPass (target, nullptr);
        render::DrawCall call;
        call.program = program;
        call.blend = render::BlendMode::off;
        call.sceneBlock = sceneBlock.data();
        call.sceneBlockSize = static_cast<std::uint32_t> (sceneBlock.size() * sizeof (float));
        // The state textures follow the shared units. compileParticlePrograms() appends their two
        // sampler names in the same place, and the two must stay in step.
        int count = passUnits (call.textures, previous, device, -1);
        for (const std::uint32_t texture : state)
            if (count < render::DrawCall::maxTextures)
                call.textures[count++] = texture;
        device.draw (call);
    }

    void stateTextures (render::RenderDevice& device, const ParticleSystemGpu& gpu, int states,
                        std::uint32_t (&out)[2]) const
    {
        // A system with one state texel gets 0 for the second, which still takes up its unit.
        for (int j = 0; j < 2; ++j)
        {
            out[j] = 0;
            if (j < states)
                device.targetTexture (out[j], gpu.stateTargets[j][gpu.stateCurrent[j]]);
        }
    }

    void initParticles (render::RenderDevice& device)
    {
        const std::uint32_t none[2] {};
        for (size_t s = 0; s < particleSystemsGpu.size() && s < file->particles.size(); ++s)
        {
            auto& gpu = particleSystemsGpu[s];
            // In programs, entries 0 and 1 set the state up, 2 and 3 step it, and 4 to 6 derive
            // the three sprite textures. A system whose first target is missing is skipped here
            // and in the later stages.
            if (gpu.stateTargets[0][0] == 0)
                continue;
            setPassSize (gpu.width, gpu.height);
            for (int j = 0; j < stateTexels (s); ++j)
            {
                // Both halves receive the start state, so the first step finds valid data
                // whichever half it reads.
                for (const std::uint32_t target : gpu.stateTargets[j])
                    particleDraw (device, target, gpu.programs[j], 0, none);
                gpu.stateCurrent[j] = 0;
            }
        }
    }

    void stepParticles (render::RenderDevice& device, bool stepped, std::uint32_t previous)
    {
        for (size_t s = 0; s < particleSystemsGpu.size() && s < file->particles.size(); ++s)
        {
            auto& gpu = particleSystemsGpu[s];
            // Two callers share this method: the fixed-rate loop passes true and the per-frame
            // call false, so a system moves in one of them only.
            if (gpu.stateTargets[0][0] == 0 || file->particles[s].stepped != stepped)
                continue;
            const int states = stateTexels (s);
            std::uint32_t state[2];
            // The old state is looked up once for all draws. The second state texel is thus
            // computed from the same old values as the first, not from a half updated mix.
            stateTextures (device, gpu, states, state);
            setPassSize (gpu.width, gpu.height);
            for (int j = 0; j < states; ++j)
                particleDraw (device, gpu.stateTargets[j][1 - gpu.stateCurrent[j]], gpu.programs[2 + j], previous,
                              state);
            // Swapped only after every texel has been drawn, for the same reason.
            for (int j = 0; j < states; ++j)
                gpu.stateCurrent[j] = 1 - gpu.stateCurrent[j];
        }
    }

    void deriveParticles (render::RenderDevice& device, std::uint32_t previous)
    {
        // Turns the current state into position, colour and size textures for the sprite programs.
        // It must run after the steps of the frame, or the sprites would show the state before
        // them.
        for (size_t s = 0; s < particleSystemsGpu.size() && s < file->particles.size(); ++s)
        {
            auto& gpu = particleSystemsGpu[s];
            if (gpu.stateTargets[0][0] == 0)
                continue;
            std::uint32_t state[2];
            stateTextures (device, gpu, stateTexels (s), state);
            setPassSize (gpu.width, gpu.height);
            for (int j = 0; j < 3; ++j)
                particleDraw (device, gpu.spriteTargets[j], gpu.programs[4 + j], previous, state);
        }
    }

    // Draws the systems whose target number matches; -1 stands for the output. For a buffer it
    // opens the pass itself, while for the output it draws into the pass the caller has already
    // begun.
    void drawParticles (render::RenderDevice& device, int target, float frameAspect, float intensity, float pixel)
    {
        for (size_t s = 0; s < particleSystemsGpu.size() && s < file->particles.size(); ++s)
        {
            const auto& system = file->particles[s];
            const auto& gpu = particleSystemsGpu[s];
            if (system.target != target || gpu.count <= 0)
                continue;
            if (gpu.spriteTargets[0] == 0 || gpu.spriteTargets[1] == 0 || gpu.spriteTargets[2] == 0)
                continue;
            // Shape 0 uses the sprite programs and other shapes the shape programs, each in a flat
            // and a 3D variant. A variant that was not compiled is 0 and the system is skipped.
            const std::uint32_t program = system.shape == 0 ? (system.space3d ? sprite3dProgram : spriteProgram)
                                                            : (system.space3d ? shape3dProgram : shapeProgram);
            if (program == 0)
                continue;

            if (target >= 0)
            {
                const auto b = static_cast<size_t> (target);
                if (b >= bufferTargets.size() || bufferTargets[b].first == 0)
                    continue;
                const auto& pair = bufferTargets[b];
                // Particles go onto the half that holds the buffer's current content, so they are
                // added to what the last pass left there.
                const std::uint32_t into = bufferCurrent[b] == 1 ? pair.second : pair.first;
                static constexpr float black[4] {};
                device.beginPass (into, file->buffers[b].persist ? nullptr : black);
            }

            render::DrawCall call;
            call.program = program;
            // Six vertices make the two triangles of a sprite's quad.
            call.count = 6;
            call.instances = gpu.count * (system.space3d ? 4 : 1);
            call.blend = system.blend == 1   ? render::BlendMode::premultipliedAlpha
                       : system.blend == 2 ? render::BlendMode::screen
                                           : render::BlendMode::additive;
            // The order matches the sampler names set in compileParticlePrograms(): position,
            // colour, size.
            for (int j = 0; j < 3; ++j)
                device.targetTexture (call.textures[j], gpu.spriteTargets[j]);
            // Sprite programs take this small block in place of the scene block. The user's
            // intensity applies on the output alone; particles in a buffer are drawn at 1.
            const float block[12] { frameAspect,
                                    static_cast<float> (system.draw),
                                    pixel,
                                    static_cast<float> (system.shape),
                                    target < 0 ? intensity : 1.0f,
                                    target < 0 ? 1.0f : 0.0f,
                                    system.focal,
                                    detailLevel == 2 ? 18.0f : 0.0f,
                                    file->parallax,
                                    0.0f,
                                    0.0f,
                                    0.0f };
            call.sceneBlock = block;
            call.sceneBlockSize = sizeof (block);
            device.draw (call);
        }
    }

    // ---- trial run ----

    static void tooSlow (std::string& error, double ms, int width, int height)
    {
        char text[160];
        std::snprintf (text, sizeof (text), "tooSlow: %.1f ms for %dx%d in the trial run (spec 11.5 rule 3)", ms, width,
                       height);
        error = text;
    }

    /** How many times the trial's reference area the engine renders on this thread, with its size. */
    static double outputFactor (int& width, int& height)
    {
        // The reference area is 320 x 180 = 57600 pixels. An output of 1920 x 1080, which is also
        // assumed when the size is unknown, gives a factor of 36. Smaller outputs count as 1.
        const auto values = threadFrameValues();
        width = values.width;
        height = values.height;
        if (width <= 0 || height <= 0)
        {
            width = 1920;
            height = 1080;
        }
        return std::max (1.0, static_cast<double> (width) * static_cast<double> (height) / 57600.0);
    }

    /** The first 2576 bytes of the frame block: zero but the resolution and the misc entry. */
    static void fillTrialBlock (std::array<float, 644>& block, int width, int height)
    {
        block.fill (0.0f);
        block[0] = static_cast<float> (width);
        block[1] = static_cast<float> (height);
        block[2] = 1.0f / static_cast<float> (width);
        block[3] = 1.0f / static_cast<float> (height);
        block[40] = 0.7f;
        block[41] = block[42] = block[43] = 1.0f;
    }

    bool trialRun (render::RenderDevice& device, std::string& error)
    {
        return file->version == 2 ? trialRunV2 (device, error) : trialRunV1 (device, error);
    }

    // The first timed run, at the small size, is only held against the single-run limit. The three
    // at 320 x 180 supply the measurement.
    static constexpr int trialSizes[4][2] = { { 64, 36 }, { 320, 180 }, { 320, 180 }, { 320, 180 } };
    // Milliseconds for one run. Beyond this the trial ends at once, without scaling to the output
    // size.
    static constexpr double singleRunLimit = 50.0;
    /** Unmeasured runs at both sizes before the warm-up: drivers that compile a program's code at its first draw,
        or at its first draw into targets of a new size (Mesa's llvmpipe takes up to seconds for a file's
        programs), would otherwise fail the timed runs on that work alone. */
    static constexpr int primingRuns = 2;
    static constexpr int primingSizes[2][2] = { { 64, 36 }, { 320, 180 } };

    // Negative run numbers are the priming runs: -2 and -1 map to entries 0 and 1 of primingSizes.
    static const int* trialSize (int r) { return r < 0 ? primingSizes[r + primingRuns] : trialSizes[r]; }

    bool trialRunV1 (render::RenderDevice& device, std::string& error)
    {
        std::array<float, 644> block {};
        double best = 0.0;
        bool counted = false;
        // Each run makes its target, draws the main program once between two waits for the GPU and
        // destroys the target again.
        for (int r = -primingRuns; r < 4; ++r)
        {
            const int w = trialSize (r)[0], h = trialSize (r)[1];
            std::uint32_t target = 0;
            device.createTarget (target, w, h, render::TextureFormat::Rgba8, 0, 0);
            if (target == 0)
                break;
            device.finish();
            const double start = trialNow();
            static constexpr float black[4] {};
            device.beginPass (target, black);
            fillTrialBlock (block, w, h);
            device.uploadBlock (block.data(), static_cast<std::uint32_t> (block.size() * sizeof (float)));
            render::DrawCall call;
            call.program = mainProgram;
            call.blend = render::BlendMode::additive;
            call.sceneBlock = sceneBlock.data();
            call.sceneBlockSize = static_cast<std::uint32_t> (sceneBlock.size() * sizeof (float));
            device.draw (call);
            // Without this wait the clock would show only how long it took to queue the commands.
            device.finish();
            const double t = trialNow() - start;
            device.destroyTarget (target);
            // Priming runs are neither judged nor counted.
            if (r < 0)
                continue;
            if (t > singleRunLimit)
            {
                tooSlow (error, t, w, h);
                return false;
            }
            if (r > 0)
            {
                // The fastest of the larger runs is kept, since disturbances from outside can only
                // add time.
                best = counted ? std::min (best, t) : t;
                counted = true;
            }
        }
        int width = 0, height = 0;
        const double factor = outputFactor (width, height);
        // One millisecond is taken off before scaling, so small constant costs are not multiplied.
        // A best time of 1.5 ms at factor 36 counts as 0.5 x 36 = 18 ms against the budget.
        if ((best - 1.0) * factor > options.trialBudget)
        {
            tooSlow (error, factor * best, width, height);
            return false;
        }
        return true;
    }

    bool trialRunV2 (render::RenderDevice& device, std::string& error)
    {
        const int startDetail = detailLevel;
        // The trial uses the scene's real buffers at the trial size. They are released at both
        // exits, so the first real frame makes them at its own size and restarts the simulation.
        const auto finishTrial = [this, &device, startDetail] {
            releaseTargets (device);
            detailLevel = startDetail;
            restartPending = true;
        };
        std::array<float, 644> block {};
        double bestTotal = 0.0, bestFixed = 0.0;
        bool counted = false;
        for (int r = -primingRuns; r < 4; ++r)
        {
            const int w = trialSize (r)[0], h = trialSize (r)[1];
            std::uint32_t output = 0;
            device.createTarget (output, w, h, render::TextureFormat::Rgba8, 0, 0);
            if (output == 0)
                break;

            // Goes through the same method as a live frame, so the passes draw into buffers of the
            // file's own formats.
            ensureBuffers (device, w, h, detailLevel);
            fillTrialBlock (block, w, h);
            const auto blockBytes = static_cast<std::uint32_t> (block.size() * sizeof (float));
            device.uploadBlock (block.data(), blockBytes);
            setSimValues (0.0);
            TimingSums untimed, sums;
            // Restart passes have to run because the others may read their result, but their time
            // is not counted: they do not recur on every frame.
            runPasses (device, 0, 1, true, untimed);
            runPasses (device, 0, 2, true, sums);
            runPasses (device, 0, 0, true, sums);

            if (! file->particles.empty())
            {
                ensureParticleTargets (device, detailLevel);
                initParticles (device);
                device.finish();
                const double start = trialNow();
                stepParticles (device, true, 0);
                stepParticles (device, false, 0);
                deriveParticles (device, 0);
                device.finish();
                // The particle grid does not depend on the output size, so this work belongs to
                // the part that is not scaled.
                sums.fixed += (trialNow() - start) * stepWeight();
            }

            device.finish();
            const double start = trialNow();
            // The passes left the size of their own buffers in the block, and the main program
            // needs that of the output.
            setPassSize (w, h);
            static constexpr float black[4] {};
            device.beginPass (output, black);
            device.uploadBlock (block.data(), blockBytes);
            render::DrawCall call;
            call.program = mainProgram;
            call.blend = render::BlendMode::additive;
            call.sceneBlock = sceneBlock.data();
            call.sceneBlockSize = static_cast<std::uint32_t> (sceneBlock.size() * sizeof (float));
            passUnits (call.textures, 0, device, -1);
            device.draw (call);
            drawParticles (device, -1, static_cast<float> (w) / static_cast<float> (h), 1.0f,
                           2.0f / static_cast<float> (h));
            device.finish();
            const double scaled = trialNow() - start + sums.scaled;
            const double total = scaled + sums.fixed;
            device.destroyTarget (output);
            if (r < 0)
                continue;
            // The limit applies to the whole run, buffers and particles included.
            if (total > singleRunLimit)
            {
                finishTrial();
                tooSlow (error, total, w, h);
                return false;
            }
            if (r > 0 && (! counted || total < bestTotal))
            {
                bestTotal = total;
                // The fixed share is taken from the same run as the best total, so that the
                // subtraction below compares like with like.
                bestFixed = sums.fixed;
                counted = true;
            }
        }
        finishTrial();
        if (! counted)
            return true;
        int width = 0, height = 0;
        const double factor = outputFactor (width, height);
        // Only the part that depends on the output is scaled. A total of 3 ms with 1 ms fixed at
        // factor 36 gives 36 x (3 - 1 - 1) + 1 = 37 ms.
        const double estimate = factor * std::max (0.0, bestTotal - bestFixed - 1.0) + bestFixed;
        if (estimate > options.trialBudget)
        {
            tooSlow (error, estimate, width, height);
            return false;
        }
        return true;
    }

    FeedbackHint feedback (const FrameContext&) override
    {
        FeedbackHint hint;
        if (! file->hasFeedback)
            return hint;
        // One range per value, in the order decay, zoom, rotate, drift x, drift y, swirl, which
        // must match the assignments at the end.
        static constexpr float ranges[6][2] = { { 0.0f, 0.97f },   { 0.9f, 1.1f },    { -0.1f, 0.1f },
                                                { -0.05f, 0.05f }, { -0.05f, 0.05f }, { 0.0f, 0.05f } };
        std::array<float, 6> values {};
        for (size_t v = 0; v < 6; ++v)
        {
            float value = file->feedbackValues[v];
            const int input = file->feedbackInputs[v];
            // An input replaces the file's constant. Its value is taken from the block, so binds,
            // events and mappings have an effect on the feedback as well.
            if (input >= 0 && static_cast<size_t> (input) < file->inputs.size())
                value = blockSlotValue (file->inputs[static_cast<size_t> (input)]);
            // A value that is not finite becomes the lower end of its range; for the decay that is
            // 0.
            values[v] = std::isfinite (value) ? std::clamp (value, ranges[v][0], ranges[v][1]) : ranges[v][0];
        }
        hint.decay = values[0];
        hint.zoom = values[1];
        hint.rotate = values[2];
        hint.driftX = values[3];
        hint.driftY = values[4];
        hint.swirl = values[5];
        return hint;
    }

    void draw (render::RenderDevice& device, const FrameContext& frame) override
    {
        // True when simulate() did not prepare this frame, which holds for every version 1 file.
        if (! prepared)
        {
            advanceFrame (frame);
            preparePictures (device);
            fillSceneBlock (frame);
        }
        // Cleared so that the next frame is advanced again.
        prepared = false;

        // The buffer and particle passes overwrote the size entries with their own, so the
        // output's size is put back for the main program.
        if (file->version == 2 && sceneBlock.size() >= 8)
        {
            const float w = static_cast<float> (std::max (1, frame.width));
            const float h = static_cast<float> (std::max (1, frame.height));
            float* info = sceneBlock.data() + sceneBlock.size() - 8;
            info[0] = w;
            info[1] = h;
            info[2] = 1.0f / w;
            info[3] = 1.0f / h;
        }

        render::DrawCall call;
        call.program = mainProgram;
        // Three vertices form the single triangle that covers the output.
        call.count = 3;
        call.instances = 1;
        call.blend = render::BlendMode::additive;
        call.sceneBlock = sceneBlock.data();
        call.sceneBlockSize = static_cast<std::uint32_t> (sceneBlock.size() * sizeof (float));
        lastPictureUnits = pictureUnits (call.textures, frame, device);
        device.draw (call);
        // Drawn after the main program into the same pass, so the particles lie on top of the
        // picture.
        if (file->version == 2)
            drawParticles (device, -1, aspect, frame.userIntensity, pixelSize);

        // Reports success once, after the wanted number of frames has been drawn. The count rises
        // first, so a setting of 0 reports on the first frame.
        if (options.trialCallback && ! trialResultSent)
        {
            ++trialFramesDrawn;
            if (trialFramesDrawn >= static_cast<std::uint32_t> (std::max (0, options.trialFrames)))
            {
                trialResultSent = true;
                options.trialCallback (file->key, file->sha256, true);
            }
        }
    }

    void drawCpu (CpuCanvas& canvas, const DrawArea& area, const FrameContext& frame) override
    {
        // The audio state moves on here too, so the events and the phase stay current while no GPU
        // is in use.
        advanceFrame (frame);
        if (fallbackScene == nullptr && fallbackFactory)
        {
            // The factory is moved out and cleared before the call, so it is tried once only. If
            // memory runs out, later frames go straight to the rings below instead of trying
            // again.
            auto factory = std::move (fallbackFactory);
            fallbackFactory = nullptr;
            try
            {
                fallbackScene = factory();
            }
            catch (const std::bad_alloc&)
            {
                fallbackScene = nullptr;
            }
        }
        if (fallbackScene != nullptr)
        {
            fallbackScene->drawCpu (canvas, area, frame);
            return;
        }

        const float cx = area.x + area.width * 0.5f;
        const float cy = area.y + area.height * 0.5f;
        // The palette stores three floats per colour.
        const auto colour = [&frame] (size_t index) {
            return std::array<float, 3> { frame.palette[index * 3], frame.palette[index * 3 + 1],
                                          frame.palette[index * 3 + 2] };
        };
        const auto primary = colour (2), secondary = colour (3), highlight = colour (4);
        const auto mix = [] (const std::array<float, 3>& a, const std::array<float, 3>& b, float t) {
            return std::array<float, 3> { a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t };
        };
        const float alpha = drive.beat * 0.12f + 0.12f;
        // Without a fallback scene, five rings are drawn from the outside inwards. The outermost
        // has 0.9 of half the height, growing to 1.05 with full bass.
        for (int n = 5; n >= 1; --n)
        {
            const float e = static_cast<float> (n) / 5.0f;
            const float radius = (drive.bass * 0.15f + 0.9f) * e * (area.height / 2.0f);
            const float f = 2.0f * e;
            // The gradient has two halves: ring 2 (e = 0.4) is 0.8 of the way from primary to
            // highlight, and ring 3 (e = 0.6) is 0.2 of the way from highlight to secondary.
            const auto c = e < 0.5f ? mix (primary, highlight, f) : mix (highlight, secondary, f - 1.0f);
            canvas.circle (cx, cy, radius, CpuCanvas::Colour { c[0], c[1], c[2], alpha }, false, 2.0f, true);
        }
    }

private:
    static float clampComponent (float value, const SceneInput& input, size_t c)
    {
        const float low = input.minValue[c], high = input.maxValue[c];
        // std::clamp requires the lower limit first, so a file with swapped limits is put in order
        // here.
        return std::clamp (value, std::min (low, high), std::max (low, high));
    }

    /** The input's first value as last written to the block; its slot's value before the first fill. */
    float blockSlotValue (const SceneInput& input) const
    {
        if (input.slot < 0)
            return 0.0f;
        // Has to use the same start of the slots as fillSceneBlock().
        const size_t at = 76 + static_cast<size_t> (input.slot) * 4;
        if (blockFilled && at < sceneBlock.size())
            return sceneBlock[at];
        const size_t own = static_cast<size_t> (input.slot) * 4;
        return own < inputValues.size() ? inputValues[own] : 0.0f;
    }

public:

    bool reduceDetail (render::RenderDevice& device) override
    {
        const int requested = options.requestedDetail;
        // Refuses when there is no lighter variant, when it is already in use, or when the user
        // fixed the level.
        if (! file->usesDetail || detailLevel <= 0 || (requested >= 0 && requested <= 2))
            return false;

        const int previous = detailLevel;
        // The programs share their handles between levels, so the old ones go first. Buffers stay;
        // the next simulate() resizes those whose size differs at the light level.
        releasePrograms (device);
        std::string error;
        if (compileScenePrograms (device, 0, error))
        {
            detailLevel = 0;
            if (options.levelCallback)
                options.levelCallback (file->key, 0);
            return true;
        }
        // The light programs did not compile, so what exists of them is removed and the former
        // level is built again. For version 2 the failed attempt may have changed detailLevel,
        // which is why it is set back below.
        releasePrograms (device);
        compileScenePrograms (device, previous, error);
        detailLevel = previous;
        return false;
    }

    void describeParameters (std::vector<SceneParameter>& rows) override
    {
        rows.insert (rows.end(), parameters.begin(), parameters.end());
    }

    void applyParameters (const ParameterValues& values) override
    {
        const auto& inputs = file->inputs;
        // Runs through parameters in step with the inputs. Each case must consume as many rows as
        // addRows() made for its type, or every later input would read its neighbour's values.
        size_t row = 0;
        for (size_t i = 0; i < inputs.size(); ++i)
        {
            const auto& input = inputs[i];
            const auto take = [&values, this] (size_t r, float low, float high) {
                // A value that is not supplied falls back to the row's default.
                const auto& p = parameters[r];
                return std::clamp (values.get (p.name, p.defaultValue), low, high);
            };
            switch (input.type)
            {
                case typeFloat:
                case typeLong:
                case typeBool:
                case typeColor:
                case typePoint:
                {
                    const int components = input.type == typeColor ? 3 : (input.type == typePoint ? 2 : 1);
                    float* slot = slotOf (input);
                    // The row number advances even when the input has no slot, since its rows
                    // exist all the same.
                    for (int c = 0; c < components; ++c, ++row)
                    {
                        const auto& p = parameters[row];
                        const float value = take (row, p.minimum, p.maximum);
                        if (slot != nullptr)
                            slot[c] = value;
                    }
                    break;
                }
                case typeText:
                {
                    const int count = packedCount (input);
                    std::vector<float> packed (static_cast<size_t> (count));
                    for (int c = 0; c < count; ++c, ++row)
                        packed[static_cast<size_t> (c)] = take (row, 0.0f, maxPackedText);
                    auto text = decodeTextInput (packed.data(), count);
                    // The packed values can hold more than the limit: 16 characters need 6 values,
                    // which have room for 18.
                    if (text.size() > static_cast<size_t> (textLimit (input)))
                        text.resize (static_cast<size_t> (textLimit (input)));
                    // Laying out the strokes again is worthwhile only when the text has changed.
                    if (text != textLayouts[i].text)
                        layoutText (i, text);
                    break;
                }
                case typeReact:
                    for (size_t j = 0; j < 7; ++j, ++row)
                        reactWeights[i * 7 + j] = take (row, 0.0f, 1.0f);
                    break;
                default: break;
            }
        }
        // Speed, brightness, hue and beat are copies of slot values and must be refreshed after
        // the slots.
        takeMasterValues();
    }

    bool steadyBloom() const override { return false; }

    std::uint32_t depthTexture (render::RenderDevice& device) override
    {
        // Follows the buffer's current half, as bufferTexture() does, and gives 0 when the file
        // names no depth buffer or it has not been made.
        const int d = file->depthBuffer;
        if (d < 0 || static_cast<size_t> (d) >= bufferTargets.size())
            return 0;
        const auto& pair = bufferTargets[static_cast<size_t> (d)];
        const int current = static_cast<size_t> (d) < bufferCurrent.size() ? bufferCurrent[static_cast<size_t> (d)] : 0;
        const std::uint32_t target = current == 1 ? pair.second : pair.first;
        std::uint32_t texture = 0;
        if (target != 0)
            device.targetTexture (texture, target);
        return texture;
    }

    FileSceneState state() const
    {
        // Everything is copied, so the snapshot stays valid while the scene runs on.
        FileSceneState s;
        s.inputValues = inputValues;
        s.sceneBlock = sceneBlock;
        s.textLayouts = textLayouts;
        s.reactWeights = reactWeights;
        s.eventValues = eventValues;
        s.shapeSlots = shapeSlots.size();
        s.speed = speed;
        s.brightness = brightness;
        s.hue = hue;
        s.beat = beat;
        s.detailLevel = detailLevel;
        s.layoutsMade = layoutsMade;
        s.mainProgram = mainProgram;
        s.passPrograms = passPrograms;
        s.resampleProgram = resampleProgram;
        s.spriteProgram = spriteProgram;
        s.shapeProgram = shapeProgram;
        s.sprite3dProgram = sprite3dProgram;
        s.shape3dProgram = shape3dProgram;
        s.particleSystems = particleSystemsGpu;
        s.accumulators = accumulators;
        s.bindSums = bindSums;
        s.mapValues = mapValues;
        s.reactValues = reactValues;
        s.eqLevels = eqLevels;
        s.eqPeaks = eqPeaks;
        s.eqReference = eqReference;
        s.stemHits = stemHits;
        s.reseedCount = reseedCount;
        s.driveRate = driveRate;
        s.phase = phase;
        s.barPulse = barPulse;
        s.speedOverride = speedOverride;
        s.drive = drive;
        s.trialFramesDrawn = trialFramesDrawn;
        s.fallbackSceneMade = fallbackScene != nullptr;
        s.pictureUnits = lastPictureUnits;
        for (const auto& slot : shapeSlots)
            s.shapeSerials.push_back (slot.serial);
        s.bufferTargets = bufferTargets;
        s.bufferCurrent = bufferCurrent;
        s.bufferSizes = bufferSizes;
        s.simTime = simTime;
        s.stepsDone = stepsDone;
        s.stepCount = stepCount;
        s.restartPending = restartPending;
        s.aspect = aspect;
        s.pixelSize = pixelSize;
        return s;
    }

private:
    float* slotOf (const SceneInput& input)
    {
        // Null unless all four floats of the slot exist, so callers may write up to four values
        // without a further test.
        if (input.slot < 0 || static_cast<size_t> (input.slot) * 4 + 4 > inputValues.size())
            return nullptr;
        return inputValues.data() + static_cast<size_t> (input.slot) * 4;
    }

    void addRow (const std::string& name, float value, float minimum, float maximum, const char* description)
    {
        SceneParameter row;
        // The row refers to an interned text, so the name does not depend on the life of this
        // scene or its file.
        row.name = internSceneText (name);
        row.defaultValue = value;
        row.minimum = minimum;
        row.maximum = maximum;
        row.reserved = 0.0f;
        row.description = description;
        parameters.push_back (row);
    }

    void addRows (const SceneInput& input)
    {
        const char* description = internSceneText (input.label.empty() ? input.name : input.label);
        const auto& d = input.defaultValue;
        const auto& lo = input.minValue;
        const auto& hi = input.maxValue;
        // The number and order of the rows made here is what applyParameters() relies on. Types
        // not listed get no row.
        switch (input.type)
        {
            case typeFloat:
            case typeLong:
            case typeBool: addRow (input.name, d[0], lo[0], hi[0], description); break;
            case typeColor:
                // Indexing the literal gives the component letter: "tint" becomes "tint.r",
                // "tint.g" and "tint.b".
                for (int c = 0; c < 3; ++c)
                    addRow (input.name + "." + "rgb"[c], d[static_cast<size_t> (c)], lo[static_cast<size_t> (c)],
                            hi[static_cast<size_t> (c)], description);
                break;
            case typePoint:
                for (int c = 0; c < 2; ++c)
                    addRow (input.name + "." + "xy"[c], d[static_cast<size_t> (c)], lo[static_cast<size_t> (c)],
                            hi[static_cast<size_t> (c)], description);
                break;
            case typeText:
            {
                const auto packed = encodeTextInput (utf8ToUtf32 (input.stringValue), textLimit (input));
                // The default text is split into packed values named ".t0", ".t1" and so on, so
                // that it can travel through the float-only parameters.
                for (size_t i = 0; i < packed.size(); ++i)
                    addRow (input.name + ".t" + std::to_string (i), packed[i], 0.0f, maxPackedText, description);
                break;
            }
            case typeReact:
                for (size_t j = 0; j < 7; ++j)
                    addRow (input.name + "." + reactSources[j], input.reactAmounts[j], 0.0f, 1.0f, description);
                break;
            default: break;
        }
    }

    void layoutText (size_t index, const std::u32string& text)
    {
        const int m = textLimit (file->inputs[index]);
        auto& layout = textLayouts[index];
        layout.text = text;
        // Each character takes 13 vec4 units, one header and 12 segments, which makes 52 floats.
        // Clearing them all removes the strokes of a longer text that stood here before.
        layout.glyphs.assign (static_cast<size_t> (52 * m), 0.0f);
        float x = 0.0f;
        float width = 0.0f;
        for (size_t j = 0; j < text.size() && j < static_cast<size_t> (m); ++j)
        {
            const StrokeGlyph glyph = glyphFor (text[j]);
            const int segments = std::min (glyph.segmentCount, StrokeGlyph::maxSegments);
            float* header = layout.glyphs.data() + 4 * j;
            header[0] = x;
            header[1] = glyph.advance;
            header[2] = static_cast<float> (segments);
            header[3] = glyph.width;
            for (int k = 0; k < segments; ++k)
            {
                float* segment =
                    layout.glyphs.data() + 4 * (static_cast<size_t> (m) + 12 * j + static_cast<size_t> (k));
                const auto& s = glyph.segments[static_cast<size_t> (k)];
                segment[0] = s.x0;
                segment[1] = s.y0;
                segment[2] = s.x1;
                segment[3] = s.y1;
            }
            // Measured before the pen moves on, so the width ends at the last glyph and leaves out
            // the gap after it: two glyphs of width 1.0 and advance 1.2 give 2.2.
            width = x + glyph.width;
            x += glyph.advance;
        }
        layout.width = width;
        ++layoutsMade;
    }

    float masterValue (std::string_view name, float fallback) const
    {
        // A master control is recognised by its exact name and the float type. A file without such
        // an input gets the fallback.
        for (const auto& input : file->inputs)
            if (input.name == name && input.type == typeFloat)
            {
                if (input.slot < 0 || static_cast<size_t> (input.slot) * 4 >= inputValues.size())
                    return fallback;
                return inputValues[static_cast<size_t> (input.slot) * 4];
            }
        return fallback;
    }

    void takeMasterValues()
    {
        speed = masterValue ("speed", 1.0f);
        brightness = masterValue ("brightness", 1.0f);
        hue = masterValue ("hue", 0.0f);
        beat = masterValue ("beat", 1.0f);
    }

    static std::string withoutKind (const std::string& message)
    {
        // "tooSlow: 12.0 ms" becomes "12.0 ms"; a message without a colon is returned whole.
        const auto colon = message.find (':');
        if (colon == std::string::npos)
            return message;
        auto rest = message.substr (colon + 1);
        if (! rest.empty() && rest[0] == ' ')
            rest.erase (0, 1);
        return rest;
    }

    /** The trial at the level the programs were just built for. */
    bool runTrial (render::RenderDevice& device, int level, std::string& error)
    {
        // The sizes of buffers and particle grids depend on the level, so a version 2 trial has to
        // measure with the one just compiled.
        if (file->version == 2)
            detailLevel = level;
        return trialRun (device, error);
    }

    bool checkBufferBudget (render::RenderDevice& device, int& level, bool forced, std::string& error)
    {
        const auto& caps = device.caps();
        // Format 0 is the one format that needs no float render target.
        const bool anyFloat = std::any_of (file->buffers.begin(), file->buffers.end(),
                                           [] (const SceneBuffer& b) { return b.format != 0; });
        const bool anyFloat32 = std::any_of (file->buffers.begin(), file->buffers.end(),
                                             [] (const SceneBuffer& b) { return b.format == 4; });
        if (anyFloat && ! caps.halfFloatTargets)
        {
            error = "unsupported: this graphics card has no float render targets (engine v2 buffers)";
            return false;
        }
        if (anyFloat32 && ! caps.floatTargets)
        {
            error = "unsupported: this graphics card has no 32-bit float render targets (rgba32f buffer)";
            return false;
        }

        const BufferBudget& budget = caps.isEs ? esBudget : desktopBudget;
        // The memory is worked out for the reference size of the device kind, not for the present
        // window, so a file is judged the same at any window size.
        const std::uint64_t bytes = bufferMemoryFor (*file, level, budget.width, budget.height, caps.isEs);
        const std::uint64_t limit = level == 0 ? budget.light : budget.full;
        if (bytes <= limit)
            return true;
        // An unforced level 1 may fall back to the light level here, before anything is compiled.
        // The caller sees the change through level.
        if (level == 1 && file->usesDetail && ! forced
            && bufferMemoryFor (*file, 0, budget.width, budget.height, caps.isEs) <= budget.light)
        {
            level = 0;
            return true;
        }
        char text[200];
        std::snprintf (text, sizeof (text),
                       "tooSlow: the buffers need %.0f MB of GPU memory at %dx%d, the limit is %.0f MB (engine v2)",
                       static_cast<double> (bytes) / 1048576.0, budget.width, budget.height,
                       static_cast<double> (limit) / 1048576.0);
        error = text;
        return false;
    }

    bool compileFileProgram (render::RenderDevice& device, const std::string& name, const std::string& text,
                             const SamplerNames& samplers, std::uint32_t& program, std::string& error)
    {
        // The description borrows the name, the text and the samplers; all of them live until
        // createProgram() has returned.
        render::ProgramDesc desc;
        desc.name = name.c_str();
        desc.fragment = text.c_str();
        samplers.fill (desc);
        desc.kits = 3;
        return device.createProgram (desc, program, error);
    }

    bool compileScenePrograms (render::RenderDevice& device, int level, std::string& error)
    {
        // In a file with passes the last one is the main program. Without passes the whole file is
        // a single program, as in version 1.
        const bool multiPass = file->version == 2 && ! file->passes.empty();
        const int lastPass = static_cast<int> (file->passes.size()) - 1;
        const std::string mainText =
            multiPass ? buildSceneMain (*file, level, lastPass) : assembleSceneFileSource (*file, level);
        const std::string suffix = sceneDetailSuffix (*file, level);
        const bool light = suffix == ":light";
        // Kept in a local of its own because SamplerNames only points into it.
        const auto samplerList = sceneSamplerNames (*file);
        const SamplerNames samplers (samplerList);

        if (! compileFileProgram (device, "file:" + file->key + suffix, mainText, samplers, mainProgram, error))
        {
            error += sceneFileLineNote;
            if (light)
                error += " (light level)";
            return false;
        }
        if (file->version != 2)
            return true;

        detailLevel = level;
        // One entry per pass except the last, so entry p belongs to file->passes[p].
        passPrograms.assign (multiPass ? file->passes.size() - 1 : 0, 0u);
        for (size_t p = 0; p < passPrograms.size(); ++p)
        {
            const auto& pass = file->passes[p];
            const auto text = buildSceneMain (*file, level, static_cast<int> (p));
            if (! compileFileProgram (device, "file:" + file->key + ":" + pass.name + suffix, text, samplers,
                                      passPrograms[p], error))
            {
                error += sceneFileLineNote;
                error += " (pass " + pass.name + (light ? ", light level)" : ")");
                return false;
            }
        }

        // Needed only when a persistent buffer can change with the output at one of the levels.
        // Without this program ensureBuffers() restarts the simulation instead of copying.
        const bool resample = std::any_of (file->buffers.begin(), file->buffers.end(), [] (const SceneBuffer& b) {
            return b.persist && (b.size.kind != 3 || b.lightSize.kind != 3);
        });
        if (resample)
        {
            render::ProgramDesc desc;
            desc.name = "file:v2:resample";
            desc.fragment = "in vec2 vUv;\n"
                            "uniform sampler2D uSrc;\n"
                            "void main() { vek_FragColor = texture(uSrc, vUv); }\n";
            desc.samplers[0] = "uSrc";
            desc.samplerCount = 1;
            desc.kits = 1;
            if (! device.createProgram (desc, resampleProgram, error))
                return false;
        }

        return compileParticlePrograms (device, level, samplerList, error);
    }

    // Takes the sampler list by value because it adds two names that the scene's own programs do
    // not have.
    bool compileParticlePrograms (render::RenderDevice& device, int level, std::vector<std::string> samplerList,
                                  std::string& error)
    {
        if (file->particles.empty())
            return true;
        samplerList.emplace_back ("vek_PS0");
        samplerList.emplace_back ("vek_PS1");
        // Made after both names have been added; growing the list later could move the strings and
        // leave the pointers dangling.
        const SamplerNames samplers (samplerList);

        // Existing entries survive the resize with their targets, so new programs can be compiled
        // without losing the particles.
        particleSystemsGpu.resize (file->particles.size());
        for (size_t s = 0; s < file->particles.size(); ++s)
        {
            auto& gpu = particleSystemsGpu[s];
            const int states = std::clamp (static_cast<int> (file->particles[s].stateTexels), 1, 2);
            for (int j = 0; j < states; ++j)
            {
                if (! compileParticleProgram (device, samplers, gpu.programs[j], static_cast<int> (s), 0, j, level,
                                              error))
                    return false;
                if (! compileParticleProgram (device, samplers, gpu.programs[2 + j], static_cast<int> (s), 1, j, level,
                                              error))
                    return false;
            }
            for (int j = 0; j < 3; ++j)
                if (! compileParticleProgram (device, samplers, gpu.programs[4 + j], static_cast<int> (s), 2, j, level,
                                              error))
                    return false;
        }

        const auto instanced = [&device, &error] (const char* name, const char* vertex, std::string_view fragment,
                                                  std::uint32_t& program) {
            render::ProgramDesc desc;
            desc.name = name;
            desc.vertex = vertex;
            // Passed on as a plain C string, so the view must end with a zero byte.
            desc.fragment = fragment.data();
            desc.samplers[0] = "vek_SpPos";
            desc.samplers[1] = "vek_SpCol";
            desc.samplers[2] = "vek_SpSize";
            desc.samplerCount = 3;
            desc.kits = 1;
            return device.createProgram (desc, program, error);
        };

        // The flat sprite program is made for any file with particles. The other three are
        // compiled only when a system needs them, and drawParticles() passes over a program that
        // is 0.
        if (! instanced ("file:v2:sprites", spriteVertexText (false).data(), spriteFragmentText(), spriteProgram))
            return false;

        bool shapes2d = false, sprites3d = false, shapes3d = false;
        for (const auto& system : file->particles)
        {
            shapes2d = shapes2d || (system.shape != 0 && ! system.space3d);
            sprites3d = sprites3d || (system.space3d && system.shape == 0);
            shapes3d = shapes3d || (system.space3d && system.shape != 0);
        }
        if (shapes2d
            && ! instanced ("file:v2:shapes", spriteVertexText (true).data(), shapeFragmentText(), shapeProgram))
            return false;
        if (sprites3d)
        {
            const char* vertex = buildSpriteProgram (false);
            if (vertex == nullptr || ! instanced ("file:v2:sprites3d", vertex, spriteFragmentText(), sprite3dProgram))
            {
                // When no vertex text could be built, the device was not asked and left no
                // message, so one is supplied here.
                if (error.empty())
                    error = "3d sprite shader";
                return false;
            }
        }
        if (shapes3d)
        {
            const char* vertex = buildSpriteProgram (true);
            if (vertex == nullptr || ! instanced ("file:v2:shapes3d", vertex, shapeFragmentText(), shape3dProgram))
            {
                if (error.empty())
                    error = "3d shape shader";
                return false;
            }
        }
        return true;
    }

    bool compileParticleProgram (render::RenderDevice& device, const SamplerNames& samplers, std::uint32_t& handle,
                                 int system, int kind, int index, int level, std::string& error)
    {
        static constexpr const char* kinds[3] = { "init", "step", "sprite" };
        const auto& ps = file->particles[static_cast<size_t> (system)];
        const auto text = buildParticleProgram (*file, level, system, kind, index);
        // Kind and index make the name unique: step program 1 of a system "dust" in a file "demo"
        // is "file:demo:dust:step1".
        const auto name = "file:" + file->key + ":" + ps.name + ":" + kinds[kind] + std::to_string (index);
        if (compileFileProgram (device, name, text, samplers, handle, error))
            return true;
        error += sceneFileLineNote;
        error += " (particles " + ps.name + ", " + kinds[kind] + ")";
        return false;
    }

    void releasePrograms (render::RenderDevice& device)
    {
        // Programs only: targets and textures stay, so reduceDetail() can change the level while
        // the simulation content remains. Runs on partly compiled scenes too, since handles of 0
        // are skipped.
        destroyProgram (device, mainProgram);
        for (auto& program : passPrograms)
            destroyProgram (device, program);
        passPrograms.clear();
        destroyProgram (device, resampleProgram);
        for (auto& system : particleSystemsGpu)
            for (auto& program : system.programs)
                destroyProgram (device, program);
        destroyProgram (device, spriteProgram);
        destroyProgram (device, shapeProgram);
        destroyProgram (device, sprite3dProgram);
        destroyProgram (device, shape3dProgram);
    }

    void releaseTargets (render::RenderDevice& device)
    {
        for (auto& pair : bufferTargets)
        {
            destroyTarget (device, pair.first);
            destroyTarget (device, pair.second);
        }
        // Empty lists make ensureBuffers() treat every buffer as new.
        bufferTargets.clear();
        bufferCurrent.clear();
        bufferSizes.clear();
        for (auto& system : particleSystemsGpu)
        {
            for (auto& pair : system.stateTargets)
                for (auto& target : pair)
                    destroyTarget (device, target);
            for (auto& target : system.spriteTargets)
                destroyTarget (device, target);
            // A width of 0 makes ensureParticleTargets() build the targets again. The entries
            // themselves stay because they also hold the programs.
            system.count = system.width = system.height = 0;
            system.stateCurrent[0] = system.stateCurrent[1] = 0;
        }
    }

    // Members in the order the other operations rely on; most are used by the frame update and the draws.
    std::vector<ParticleSystemGpu> particleSystemsGpu;
    std::uint32_t spriteProgram = 0, shapeProgram = 0, sprite3dProgram = 0, shape3dProgram = 0;
    float aspect = 16.0f / 9.0f;
    float pixelSize = 1.0f / 540.0f;
    std::vector<std::uint32_t> passPrograms;
    // The second handle of a pair is 0 for a buffer that does not persist.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> bufferTargets;
    // 0 when the first target of the pair holds the valid content, 1 when the second does.
    std::vector<int> bufferCurrent;
    // The size last tried for each buffer; a width of 0 means not tried yet.
    std::vector<std::pair<int, int>> bufferSizes;
    std::uint32_t resampleProgram = 0;
    int detailLevel = 1;
    bool prepared = false;
    // Starts true so that the first simulate() fills the buffers and sets up the particles.
    bool restartPending = true;
    std::uint64_t lastReseed = 0;
    double simTime = 0.0;
    // Steps counted against simTime since the last restart, with dropped steps included and the
    // preroll left out.
    std::uint64_t stepsDone = 0;
    // Steps actually run since the last restart, with the preroll included; this number gives the
    // shader its time.
    std::uint64_t stepCount = 0;
    std::array<float, 4> stemHits {};
    std::array<std::uint32_t, 4> voiceCounts {};
    std::array<std::uint32_t, 4> stemSerials {};
    bool hitsPrimed = false;
    std::vector<TextLayout> textLayouts;
    // Seven weights per input, at index x 7, for every input whatever its type, so that no second
    // index is needed.
    std::vector<float> reactWeights;
    std::vector<float> reactValues;
    float barPulse = 0.0f;
    std::vector<ShapeSlot> shapeSlots;
    std::vector<std::shared_ptr<const PreparedShape>> textShapes;
    std::vector<std::string> textShapeTexts;
    std::vector<std::u32string> textShapeSources; // the same texts, compared each frame without converting
    std::shared_ptr<const ParsedSceneFile> file;
    SceneFactory fallbackFactory;
    std::unique_ptr<Scene> fallbackScene;
    PackLoadOptions options;
    std::vector<std::shared_ptr<const PreparedShape>> inputPictures;
    std::vector<SceneParameter> parameters;
    std::vector<float> inputValues;
    std::vector<float> accumulators;
    std::vector<float> eventValues;
    // Holds a usable value only where boundFlags is 1.
    std::vector<float> bindSums;
    std::vector<float> sceneBlock;
    std::vector<int> boundFlags;
    std::map<int, float> bindEnvelopes;
    float speed = 1.0f;
    float brightness = 1.0f;
    float hue = 0.0f;
    float beat = 1.0f;
    float driveRate = 1.0f;
    std::array<float, 32> eqLevels {}, eqPeaks {}, eqHolds {}, eqFloors {};
    float eqReference = 0.001f;
    LuxDrive drive;
    double phase = 0.0;
    // Both timers start high, so a beat or drop already running at the first frame is noticed as a
    // fall.
    float sinceBeat = 10.0f;
    float sinceDrop = 1000000.0f;
    std::uint64_t previousBar = 0;
    std::int32_t previousSection = 0;
    std::int32_t previousOnsets = 0, previousKicks = 0, previousSnares = 0, previousHats = 0;
    bool blockFilled = false;
    int lastPictureUnits = 0;
    std::uint32_t reseedCount = 0;
    std::vector<float> mapValues;
    float speedOverride = -1.0f;
    bool eventsPrimed = false;
    bool trialStartSent = false;
    bool trialResultSent = false;
    std::uint32_t trialFramesDrawn = 0;
    std::uint32_t mainProgram = 0;
    int layoutsMade = 0;
};
} // namespace

void setFileSceneTrialClock (FileSceneTrialClock clock) noexcept
{
    // The clock applies to every file scene in the process, and null brings back the steady clock.
    trialClock.store (clock, std::memory_order_relaxed);
}

const char* internSceneText (std::string_view text)
{
    static tavelin::common::CheckedMutex mutex;
    // The nodes of a std::set do not move and nothing is removed, so a returned pointer stays
    // valid while further texts are added. std::less<> allows the search without building a string
    // first.
    static std::set<std::string, std::less<>> texts;
    // Scenes may be built on several threads, and both the search and the insertion use the shared
    // set.
    const std::lock_guard lock (mutex);
    auto found = texts.find (text);
    if (found == texts.end())
        found = texts.emplace (text).first;
    return found->c_str();
}

std::unique_ptr<Scene> makeFileScene (std::shared_ptr<const ParsedSceneFile> file, SceneFactory fallbackFactory,
                                      PackLoadOptions options,
                                      std::vector<std::shared_ptr<const PreparedShape>> inputPictures)
{
    // The file must not be null, since the constructor reads its inputs at once.
    return std::make_unique<FileScene> (std::move (file), std::move (fallbackFactory), std::move (options),
                                        std::move (inputPictures));
}

bool advanceFileScene (Scene& scene, const FrameContext& frame)
{
    // Any other kind of scene is left alone and answered with false.
    auto* fileScene = dynamic_cast<FileScene*> (&scene);
    if (fileScene == nullptr)
        return false;
    fileScene->advanceFrame (frame);
    return true;
}

bool fillFileSceneBlock (Scene& scene, const FrameContext& frame)
{
    auto* fileScene = dynamic_cast<FileScene*> (&scene);
    if (fileScene == nullptr)
        return false;
    // Writes what the last advanceFrame() left behind, so advanceFileScene() should come first for
    // a new frame.
    fileScene->fillSceneBlock (frame);
    return true;
}

float fileSceneSourceValue (const Scene& scene, const SceneBind& source, const FrameContext& frame)
{
    const auto* fileScene = dynamic_cast<const FileScene*> (&scene);
    // Reads without changing the scene. Another kind of scene gives 0, the same answer as an
    // unknown source name.
    return fileScene != nullptr ? fileScene->sourceValue (source, frame) : 0.0f;
}

std::optional<FileSceneState> fileSceneState (const Scene& scene)
{
    if (const auto* fileScene = dynamic_cast<const FileScene*> (&scene))
        return fileScene->state();
    return std::nullopt;
}

} // namespace vek::visual::v1
