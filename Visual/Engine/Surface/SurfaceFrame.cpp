/*
 * Advances the state that a frame's drawing reads, without drawing. update moves the clock, takes
 * the newest records and feeds, runs the tracker and turns its events into pulses, caption times
 * and the release of a waiting scene request; it ends by filling values and context. stepScenes
 * follows it, since it relies on the registry, profile and lock state taken there. A change builds
 * the new scene in a separate slot, which replaces current at once or sits in incoming until the
 * transition ends. With a null device no GPU objects are made or released.
 */
#include "SurfaceImpl.h"

#include "Visual/Engine/Render/RenderDevice.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace vek::visual::v1
{
namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr float tiltRate = 18.976f; // per second: settles in about a quarter of a second without overshoot

float finiteOr (float v, float fallback) noexcept
{
    return std::isfinite (v) ? v : fallback;
}

// Uses the exact solution of a critically damped spring over s seconds, so apart from the clamp
// and the snap the path does not depend on the frame rate. From rest, a distance of 1 shrinks to
// about 0.05 in 0.25 s.
void easeAxis (float& position, float& velocity, float target, float s) noexcept
{
    const float w = tiltRate;
    const float d = position - target;
    const float g = d * w + velocity;
    const float e = std::exp (-w * s);
    position = (g * s + d) * e + target;
    velocity = (velocity - g * w * s) * e;
    position = std::clamp (position, -1.0f, 1.0f);
    // Ends the exponential tail. Both values must be small, or a fast pass through the target
    // would be stopped there.
    if (std::abs (position - target) < 0.00001f && std::abs (velocity) < 0.0001f)
    {
        position = target;
        velocity = 0.0f;
    }
}

std::uint64_t fnv1a (const std::string& text) noexcept
{
    std::uint64_t h = 0xcbf29ce484222325ull;
    // Reading bytes as unsigned gives the same hash for non-ASCII ids whether or not plain char is
    // signed.
    for (const unsigned char c : text)
    {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    return h;
}

// Start 4 accepts a phrase or a drop, whichever comes first; a value outside 1 to 4 matches no
// event.
bool releasedBy (std::uint8_t start, std::uint8_t kind) noexcept
{
    switch (start)
    {
        case 1: return kind == RhythmEvent::beat;
        case 2: return kind == RhythmEvent::bar;
        case 3: return kind == RhythmEvent::phrase;
        case 4: return kind == RhythmEvent::phrase || kind == RhythmEvent::drop;
        default: return false;
    }
}
} // namespace

void VisualSurface::Impl::easeTilt (float step)
{
    if (tiltEnabled.load())
    {
        const auto serial = tiltSerial.load();
        // The serial tells a new reading from an old one even when its values are equal, so a
        // device held still keeps its tilt. A non-finite axis keeps its earlier target.
        if (serial != tiltSeen)
        {
            tiltSeen = serial;
            const float x = tiltX.load(), y = tiltY.load();
            if (std::isfinite (x))
                tiltTargetX = std::clamp (x, -1.0f, 1.0f);
            if (std::isfinite (y))
                tiltTargetY = std::clamp (y, -1.0f, 1.0f);
            sinceTilt = 0.0;
        }
    }
    else
    {
        tiltTargetX = tiltTargetY = 0.0f;
        // Already past the 2 s limit below, so after tilt is enabled again the target stays level
        // until an unseen reading is found.
        sinceTilt = 3.0;
    }

    const float s = std::min (step, 1.0f);
    if (! (s > 0.0f))
        return;

    sinceTilt = std::min (sinceTilt + s, 1000000.0);
    if (sinceTilt > 2.0)
        tiltTargetX = tiltTargetY = 0.0f;
    easeAxis (tiltPosX, tiltVelX, tiltTargetX, s);
    easeAxis (tiltPosY, tiltVelY, tiltTargetY, s);
}

void VisualSurface::Impl::notePictureTaken() noexcept
{
    if (options.offline != 0 || inputs.pictureSeconds == nullptr)
        return;
    const double now = std::chrono::duration<double> (std::chrono::steady_clock::now().time_since_epoch()).count();
    // Relaxed order is enough for a lone number that guards no other data.
    inputs.pictureSeconds->store (pictureTiming.frameTaken (now), std::memory_order_relaxed);
}

void VisualSurface::Impl::update (float dt, double hostTime)
{
    // 1. time
    const float step = std::clamp (finiteOr (dt, 0.0f), 0.0f, 0.25f);
    if (options.offline != 0 && options.useCallerTime != 0)
        time = std::isfinite (hostTime) && hostTime > 0.0 ? hostTime : 0.0;
    else
        time += step;
    ++frameCounter;

    // 2. tilt
    easeTilt (step);

    // 3. records
    registry = registrySlot.take();
    // A null record keeps the profile in force, and comparing pointers limits the frame rate store
    // to a changed record.
    if (const auto* p = profileSlot.take(); p != profile && p != nullptr)
    {
        profile = p;
        appliedFps.store (p->maxFps);
    }
    if (tracker != nullptr)
        tracker->setTrackGrid (timelineSlot.take());

    // 4. silence
    const bool wallpaper = wallpaperOn.load();
    silent = wallpaper && ! wallpaperFollows.load();
    // A refused claim leaves the silent frame in place and withholds both histories from the
    // tracker; the timeline is still read.
    const bool feeds = ! claimRefused;

    // 5. analysis frame
    frame = &silentFrame;
    if (! silent && feeds && inputs.frames != nullptr)
        frame = &inputs.frames->take();

    // 6. timeline frame
    bool timelineNew = false;
    if (silent)
    {
        timelineCopy = TimelineFrame {};
        timelineCopy.sampleRate = 48000.0;
    }
    else if (inputs.timeline != nullptr)
    {
        timelineCopy = inputs.timeline->take();
        const auto count = inputs.timeline->publishedCount();
        // take may return the same frame again, so the published count decides whether the tracker
        // is told of a new one.
        timelineNew = count != timelineSeen;
        timelineSeen = count;
    }
    haveTrack = timelineCopy.valid != 0;

    // 7. features
    const SmoothedFeatures& features = smoother.update (*frame, step);

    // 8. rhythm
    if (silent || tracker == nullptr)
        trackerState = FrameStats {};
    else
    {
        RhythmInput input;
        input.playedRing = feeds ? inputs.playedHistory : nullptr;
        input.liveRing = feeds ? inputs.liveHistory : nullptr;
        input.timeline = haveTrack ? &timelineCopy : nullptr;
        input.newTimeline = timelineNew ? 1 : 0;
        input.time = options.offline != 0 ? time : hostTime;
        input.offline = options.offline;
        input.latency = options.latency;
        input.intensity = features.intensity;
        trackerState.rhythm = tracker->advance (input);
        trackerState.locked = (tracker->isLocked() || trackerState.rhythm.mode == 3) ? 1 : 0;
    }

    // 9. envelopes
    beatPulse *= std::exp (-step / 0.15f);
    const auto& rhythm = trackerState.rhythm;
    const float barSeconds =
        rhythm.bpm > 1.0f ? (float) std::max (rhythm.beatsPerBar, 1) * 2.0f * 60.0f / rhythm.bpm : 2.0f;
    dropEnvelope *= std::exp (-step / std::max (0.1f, barSeconds / 3.0f));

    // 10. events
    if (! silent && tracker != nullptr)
    {
        RhythmEvent e;
        while (tracker->popEvent (e))
        {
            if (e.kind == RhythmEvent::beat)
                beatPulse = 1.0f;
            else if (e.kind == RhythmEvent::drop)
            {
                dropEnvelope = 1.0f;
                // Later drops do not restart the caption until a track event clears the flag.
                if (! dropFlag)
                {
                    dropFlag = true;
                    captionStart = time;
                }
            }
            else if (e.kind == RhythmEvent::track)
            {
                dropFlag = false;
                captionStart = time;
            }

            // In wallpaper mode a drop is kept from the scenes, yet it still goes to pushEvent and
            // can release a waiting request.
            if (! (e.kind == RhythmEvent::drop && wallpaper))
            {
                if (current.scene != nullptr)
                    current.scene->onRhythmEvent (e);
                if (incoming.scene != nullptr)
                    incoming.scene->onRhythmEvent (e);
            }
            pushEvent (e);

            if (pending != nullptr && waiting && releasedBy (pending->transition.start, e.kind))
                waiting = false;
        }
        // Without a lock the awaited event may never come, so the request stops waiting.
        if (pending != nullptr && waiting && trackerState.locked == 0)
            waiting = false;
    }

    // 11. statistics
    statsBuffer.publish (trackerState);

    // 12. caption
    if (const auto c = captionCounter.load(); c != captionSeen)
    {
        captionSeen = c;
        captionStart = time;
    }

    // 13. onset ages
    for (auto& age : onsetAges)
        age += step;
    // The first frame only records the count, having nothing to compare it with. Several onsets
    // between two frames enter as one.
    if (haveOnsetCount && frame->onsetCount != lastOnsetCount)
    {
        // Shifting from the end copies each age before it is overwritten; the oldest drops out.
        for (size_t i = onsetAges.size() - 1; i > 0; --i)
            onsetAges[i] = onsetAges[i - 1];
        onsetAges[0] = 0.0f;
    }
    lastOnsetCount = frame->onsetCount;
    haveOnsetCount = true;

    // 14. music clock
    musicClock += (0.8f * features.levelSlow + 0.4f + 0.4f * features.level) * (1.5f * macros[1].load() + 0.25f) * step;
    if (musicClock > 3600.0f)
        musicClock -= 3600.0f;

    // 15. palette
    if (const auto* request = paletteSlot.take(); request != nullptr && request->serial != paletteTaken)
    {
        paletteTaken = request->serial;
        // Fading from the palette as it stands now lets a request that arrives in mid-fade take
        // over without a jump.
        fadeFrom = palette;
        fadeTo = request->palette;
        fadeTime = finiteOr (request->fadeSeconds, 0.0f);
        fadeProgress = 0.0f;
        if (! (fadeTime > 0.0f))
        {
            palette = fadeTo;
            fadeProgress = 1.0f;
            paletteChanged = true;
        }
    }
    if (fadeProgress < 1.0f)
    {
        fadeProgress = std::min (1.0f, fadeProgress + step / std::max (0.001f, fadeTime));
        palette = mixPalettes (fadeFrom, fadeTo, fadeProgress);
        paletteChanged = true;
    }
    if (paletteChanged)
    {
        paletteRamp (palette, ramp);
        rampDirty = true;
        paletteChanged = false;
    }

    // 16. frame values
    const float damping = wallpaperDamping.load();
    curve = nullptr;
    if (! silent && inputs.curves != nullptr)
        if (const auto& c = inputs.curves->take(); c.count > 1)
            curve = &c;
    stems = nullptr;
    if (! silent && inputs.stems != nullptr && currentProfile().allowStems)
        stems = &inputs.stems->take();

    auto& v = values;
    // The remainder is taken in double before the cast, since an ever larger float would lose the
    // small steps between frames.
    v.time = (float) std::fmod (time, 3600.0);
    v.dt = step;
    v.phase = musicClock;
    v.frameSerial = frameCounter;
    for (size_t i = 0; i < 4; ++i)
        v.macros[i] = macros[i].load();
    v.palette = palette;
    v.userIntensity = intensity.load();
    v.detail = qualityRow (qualityMode.load()).detail;
    v.onsetAges = onsetAges;
    v.beatPulse = wallpaper ? beatPulse * damping : beatPulse;
    v.dropPulse = wallpaper ? dropEnvelope * damping : dropEnvelope;
    v.beatPhase = rhythm.beatPhase;
    v.barPhase = rhythm.barPhase;
    v.phrasePhase = rhythm.phrasePhase;
    v.buildUp = rhythm.buildUp;
    v.sectionKind = rhythm.sectionKind;
    v.sectionIndex = rhythm.sectionIndex;
    v.barIndex = (int) rhythm.barIndex;
    v.features = &features;
    v.waveLeft = frame->waveLeft;
    v.waveRight = frame->waveRight;
    v.stems = stems;
    v.seed = current.seed;
    v.tiltX = tiltPosX;
    v.tiltY = tiltPosY;
    v.wallpaper = wallpaper;
    v.wallpaperDamping = silent ? 0.0f : (wallpaper ? damping : 1.0f);

    auto& c = context;
    c.features = &features;
    c.analysis = frame;
    c.rhythm = &trackerState.rhythm;
    c.time = v.time;
    c.dt = step;
    c.phase = v.phase;
    c.macros = v.macros;
    std::array<float, 20> pal {};
    writePaletteMember (palette, pal);
    // Drops the fourth float of each colour: the green of colour 2 moves from pal[9] to
    // palette[7].
    for (size_t i = 0; i < 5; ++i)
        for (size_t k = 0; k < 3; ++k)
            c.palette[i * 3 + k] = pal[i * 4 + k];
    c.userIntensity = v.userIntensity;
    c.detail = v.detail;
    c.onsetAges = v.onsetAges;
    c.dropPulse = v.dropPulse;
    c.beatPulse = v.beatPulse;
    c.eventStrength = v.wallpaperDamping;
    c.stems = stems;
    c.seed = current.seed;
    c.frameNumber = frameCounter;
}

// Has to run once values holds the target's size and budget, and before a scene draws with the
// context.
void VisualSurface::Impl::sizeSceneContext() noexcept
{
    context.width = values.width;
    context.height = values.height;
    context.renderScale = values.renderScale;
    context.scaleDpi = values.scaleDpi;
    context.lineCount = std::max (24, values.countBudget);
}

// -- scenes -------------------------------------------------------------------------------------------------------

void VisualSurface::Impl::stepScenes (render::RenderDevice* device, float dt)
{
    const float step = std::clamp (finiteOr (dt, 0.0f), 0.0f, 0.25f);

    // 1. the newest request
    if (const auto* request = sceneSlot.take(); request != nullptr && request->serial != lastSceneSerial)
    {
        lastSceneSerial = request->serial;
        // A newer request replaces one that has not started. It waits only if it names a start,
        // the tracker is locked and there is a scene to show meanwhile.
        pending = request;
        waiting = request->transition.start != 0 && trackerState.locked != 0 && current.scene != nullptr;
    }

    // 2. a profile change while idle
    if (pending == nullptr && current.scene != nullptr && ! transition.active && profile != profileSeenIdle)
    {
        // Marked before resolving, so an unsuitable result is not looked up again until the
        // profile changes once more.
        profileSeenIdle = profile;
        auto [id, status] = resolveScene (requestedId);
        sceneStatus.store (status);
        if (! id.empty() && id != current.id)
        {
            // The scene has already failed to make its GPU objects, so a profile change alone does
            // not retry it; the failure code replaces the status stored above.
            if (id == failedId)
                sceneStatus.store (failedCode);
            else
            {
                SceneTransition fade;
                fade.style = 1;
                fade.seconds = 0.5f;
                startChange (device, id, fade);
            }
        }
    }

    // a surface that had no registry (or no scene in it) shows the requested scene once one arrives
    if (pending == nullptr && current.scene == nullptr && ! transition.active && ! requestedId.empty()
        && registry != registrySeenEmpty)
    {
        // Limits this to one attempt per registry, or a failing scene would be built again in each
        // frame.
        registrySeenEmpty = registry;
        auto [id, status] = resolveScene (requestedId);
        sceneStatus.store (status);
        if (! id.empty())
            startChange (device, id, SceneTransition { 0 });
    }

    // 3. a request that may start
    if (pending != nullptr && ! waiting && ! transition.active)
    {
        // A request for a scene that failed before is tried afresh, since startChange clears
        // failedId. An id equal to the current one changes nothing but the status.
        const auto* request = pending;
        pending = nullptr;
        requestedId = request->id;
        registrySeenEmpty = registry;
        auto [id, status] = resolveScene (request->id);
        sceneStatus.store (status);
        if (! id.empty() && id != current.id)
            startChange (device, id, request->transition);
    }

    // 4. the running transition
    if (transition.active)
    {
        // A transition started above already moves in this call. At 60 frames per second, one of
        // 0.5 s gains about 0.033 per frame.
        transition.progress += step / std::max (0.001f, transition.seconds);
        if (transition.progress >= 1.0f)
            finishTransition (device);
    }
}

std::pair<std::string, std::int32_t> VisualSurface::Impl::resolveScene (const std::string& id) const
{
    const auto& p = currentProfile();
    auto allowed = [&p] (const SceneRegistry::Entry& e) {
        return p.allowsCollection (e.descriptor.collection) && p.allowsScene (e.descriptor.key);
    };

    std::int32_t status = sceneShown;
    const SceneRegistry::Entry* entry = registry != nullptr ? registry->find (id) : nullptr;
    if (entry == nullptr)
        status = sceneMissing;
    else if (entry->descriptor.disabled)
        status = sceneRefused;
    else if (! allowed (*entry))
        status = sceneNotAllowed;

    if (status == sceneShown)
        return { id, status };

    // an entry listed without a factory (a class not built) cannot stand in: the surface would stay empty
    std::string resolved (CapabilityProfile::keyIn (p.defaultScene));
    const auto* fallback = registry != nullptr ? registry->find (resolved) : nullptr;
    if (fallback == nullptr || ! fallback->factory)
    {
        resolved.clear();
        // The first suitable entry in registry order wins, so that order matters.
        if (registry != nullptr)
            for (const auto& e : registry->entries)
                if (e.descriptor.kind == 0 && ! e.descriptor.disabled && e.factory && allowed (e))
                {
                    resolved = e.descriptor.key;
                    break;
                }
    }
    return { resolved, status };
}

bool VisualSurface::Impl::instantiate (SceneSlot& slot, const std::string& id)
{
    slot.reset();
    const SceneRegistry::Entry* entry = registry != nullptr ? registry->find (id) : nullptr;
    if (entry == nullptr || ! entry->factory)
        return false;

    auto scene = entry->factory();
    if (scene == nullptr)
        return false;

    slot.scene = std::move (scene);
    slot.id = id;
    slot.tone = entry->descriptor.tone == SceneDescriptor::engineTone ? -1 : (std::int32_t) entry->descriptor.tone;
    slot.look = entry->descriptor.look;
    // The same id, track key and option seed give the same look again; a track key of 0 adds
    // nothing to the mix.
    slot.seed = fnv1a (id) ^ (timelineCopy.trackKey * 0x9e3779b97f4a7c15ull) ^ options.seed;
    // The low 16 bits, 0 to 65535, fit a float exactly.
    slot.scene->setValue ("seed", (float) (slot.seed & 0xffffu));
    return true;
}

// Creation is tried once per slot: either flag settles later calls, so a failure is neither
// repeated nor reported again.
bool VisualSurface::Impl::ensureGpu (render::RenderDevice& device, SceneSlot& slot)
{
    if (slot.gpuReady)
        return true;
    if (slot.gpuFailed || slot.scene == nullptr)
        return false;

    std::string error;
    if (slot.scene->createGpu (device, error))
    {
        slot.gpuReady = true;
        return true;
    }

    slot.gpuFailed = true;
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    slot.tooSlow = error.rfind ("tooSlow", 0) == 0;
    publishStatus (slot.id + ": " + error, true, statusGpuObjects);
    return false;
}

// Must run before a slot that holds GPU objects is overwritten, because releasing them needs the
// device. Cleared flags and zeroed handles make a second call harmless for the scene and its
// targets.
void VisualSurface::Impl::releaseSlot (render::RenderDevice* device, SceneSlot& slot)
{
    if (device == nullptr)
        return;
    if (slot.scene != nullptr && slot.gpuReady)
        slot.scene->releaseGpu (*device);
    slot.gpuReady = false;
    slot.pass.release (*device);
    slot.pass = SceneSurface {};
    for (auto& t : slot.targets)
    {
        if (t != 0)
            device->destroyTarget (t);
        t = 0;
    }
}

void VisualSurface::Impl::startChange (render::RenderDevice* device, const std::string& id,
                                       const SceneTransition& request)
{
    // 1.
    if (transition.active)
        finishTransition (device);

    // 2.
    SceneSlot fresh;
    if (! instantiate (fresh, id))
    {
        sceneStatus.store (sceneMissing);
        return;
    }

    // 3.
    failedId.clear();
    failedCode = 0;
    if (device != nullptr && ! ensureGpu (*device, fresh))
    {
        // The reason stays in sceneStatus even when the default scene then takes over, so the host
        // learns that its own choice failed.
        failedCode = fresh.tooSlow ? sceneTooSlow : sceneGpuFailed;
        failedId = id;
        sceneStatus.store (failedCode);

        const std::string fallback (CapabilityProfile::keyIn (currentProfile().defaultScene));
        // Trying the default is pointless when it is the very scene that just failed. Its own
        // failure leaves current in place and, unless offline, switches the render mode to
        // renderProcessor.
        const bool fallbackMade = fallback != id && instantiate (fresh, fallback) && ensureGpu (*device, fresh);
        if (! fallbackMade)
        {
            statusCode.store (statusGpuObjects);
            if (options.offline == 0)
                renderMode.store (renderProcessor);
            return;
        }
    }

    // 4.
    const auto& p = currentProfile();
    std::uint8_t style = request.style;
    // Bit n of the mask permits style n, and the bound keeps the shift within the int. Style 3
    // needs the bit of value 8; if that is clear, style 1 is used where its bit is set, else 0.
    const bool styleAllowed = style < 32 && (p.transitionStyles & (1 << style)) != 0;
    if (! styleAllowed)
        style = (p.transitionStyles & 2) != 0 ? 1 : 0;

    // 5.
    const float seconds = finiteOr (request.seconds, 0.0f);
    // With no old scene to blend from, style 0 or no positive duration, the new scene takes over
    // at once.
    if (current.scene == nullptr || style == 0 || ! (seconds > 0.0f))
    {
        releaseSlot (device, current);
        current = std::move (fresh);
        return;
    }

    incoming = std::move (fresh);
    transition.active = true;
    transition.style = style;
    // The request is outside data, so its numbers are brought into range here once and drawing can
    // use them as they are.
    transition.seconds = std::clamp (seconds, 0.1f, 8.0f);
    transition.variant = (float) std::clamp (request.variant, 0, 6);
    transition.impactX = std::clamp (finiteOr (request.impactX, 0.5f), 0.0f, 1.0f);
    transition.impactY = std::clamp (finiteOr (request.impactY, 0.55f), 0.0f, 1.0f);
    transition.seed = request.seed;
    transition.density = std::clamp (finiteOr (request.density, 1.0f), 0.3f, 2.0f);
    transition.crack = std::clamp (finiteOr (request.crack, 0.15f), 0.05f, 0.8f);
    transition.flash = std::clamp (finiteOr (request.flash, 1.0f), 0.0f, 2.0f);
    transition.progress = 0.0f;
}

void VisualSurface::Impl::finishTransition (render::RenderDevice* device)
{
    // The old scene's GPU objects go first, while its slot still holds them; the move then
    // overwrites it.
    releaseSlot (device, current);
    current = std::move (incoming);
    incoming.reset();
    transition.progress = 0.0f;
    transition.active = false;
}

// A negative start means no caption has begun. The card fades in over 0.6 s, holds for 6 s and
// fades out over 0.9 s, so at 7.05 s it is at 0.5.
float VisualSurface::Impl::captionOpacity() const noexcept
{
    if (captionStart < 0.0)
        return 0.0f;
    const double t = time - captionStart;
    if (t < 0.6)
        return (float) std::max (0.0, t / 0.6);
    if (t < 6.6)
        return 1.0f;
    if (t < 7.5)
        return (float) (1.0 - (t - 6.6) / 0.9);
    return 0.0f;
}

} // namespace vek::visual::v1
