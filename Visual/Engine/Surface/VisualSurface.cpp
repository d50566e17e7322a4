/*
 * Holds the message-thread side of a surface, plus thin forwards for the render thread's calls.
 * Setters clamp what they get, then store single values in atomics or wrap larger records in
 * shared objects and post them to slots. Alongside the posted records the message thread keeps its
 * own registry, profile, scene id and base palette, so it can work out scene status and re-tint
 * colours without asking the render thread. Results come back the other way: status text and stats
 * through buffers that poll fetches, rhythm events through a ring that popEvent drains. A count
 * shared by the whole process lowers the preferred frame rate when several surfaces are active.
 */
#include "SurfaceImpl.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vek::visual::v1
{
namespace
{
std::atomic<int> activeCount { 0 };

// A NaN would pass straight through std::clamp, because its comparisons are all false, so
// non-finite input becomes 0 first.
float clamp01 (float v) noexcept
{
    return std::isfinite (v) ? std::clamp (v, 0.0f, 1.0f) : 0.0f;
}

CapabilityProfile makeFullProfile() noexcept
{
    return CapabilityProfile::full();
}

// Stands in wherever no profile has been posted. The static is built once, on first use, and lives
// until the process ends, so callers may keep the reference.
const CapabilityProfile& fullProfile() noexcept
{
    static const CapabilityProfile profile = makeFullProfile();
    return profile;
}
} // namespace

// Only 0 and 1 have rows of their own; every other value, negative ones included, gets the last
// row.
QualityRow qualityRow (int mode) noexcept
{
    if (mode == 0)
        return { 0.5f, 0.35f, 30, 0.45f };
    if (mode == 1)
        return { 0.75f, 0.5f, 60, 0.7f };
    return { 1.0f, 0.5f, 60, 1.0f };
}

VisualSurface::Impl::Impl (const FeatureInputs& in, const SurfaceOptions& opts) : inputs (in), options (opts)
{
    options.latency = std::isfinite (options.latency) ? std::clamp (options.latency, 0.0f, 0.5f) : 0.0f;
    for (auto& m : macros)
        m.store (0.5f);
    // An offline surface starts with the limiter on whatever the option says; setFlashLimiter
    // keeps the same rule later.
    flashLimiter.store (options.flashLimiter != 0 || options.offline != 0);
    appliedFps.store (fullProfile().maxFps);

    tracker = RhythmTracker::create();
    if (tracker != nullptr)
        tracker->configure (48000.0, 512, RhythmConfig {});
    gpuFlash.reset (1);
    cpuFlash.reset (0);
    paletteRamp (palette, ramp);
}

const CapabilityProfile& VisualSurface::Impl::currentProfile() const noexcept
{
    return profile != nullptr ? *profile : fullProfile();
}

void VisualSurface::Impl::publishStatus (std::string_view text, bool withCode, std::int32_t code)
{
    // the critical part is one copy of at most 1 KB; the other writer is the message thread's watchdog
    bool expected = false;
    // A failed exchange writes the value it saw into expected. Without the reset to false the next
    // try would match true and let a second writer in while the first is still copying.
    while (! statusWriting.compare_exchange_weak (expected, true, std::memory_order_acquire))
        expected = false;

    handoff::StatusText record;
    // Longer text is cut at the capacity, which leaves the index n free for the terminating zero
    // that poll relies on when it reads the text as a C string.
    const auto n = std::min<size_t> (text.size(), handoff::StatusText::capacity);
    std::memcpy (record.text, text.data(), n);
    record.text[n] = 0;
    // The number rises with each post, so poll notices a new message even when its text equals the
    // last one.
    record.serial = ++statusPosts;
    statusBuffer.publish (record);
    if (withCode)
        statusCode.store (code);

    statusWriting.store (false, std::memory_order_release);
}

// Producer end of the event ring. Both counters only count up and are reduced modulo the ring size
// when a slot is addressed, so their difference is the number of waiting events: 10 written and 4
// read leaves 6.
void VisualSurface::Impl::pushEvent (const RhythmEvent& e) noexcept
{
    const auto w = eventsWritten.load (std::memory_order_relaxed);
    if (w - eventsRead.load (std::memory_order_acquire) >= events.size())
    {
        // When the ring is full the new event is dropped and counted; the waiting ones stay
        // untouched, because popEvent may be copying one of them.
        eventsLost.fetch_add (1);
        return;
    }

    auto& slot = events[w % events.size()];
    slot.kind = e.kind;
    slot.index = e.index;
    slot.time = e.time;
    slot.position = static_cast<std::uint64_t> (e.position);
    slot.strength = e.value;
    // Released only after the slot is filled, so a reader that sees the new count also sees the
    // whole event.
    eventsWritten.store (w + 1, std::memory_order_release);
}

// Judges the last requested scene from the message thread's own registry and profile. The first
// reason that applies wins: missing, then disabled, then not allowed by the profile. The result
// overwrites the stored status.
void VisualSurface::Impl::refreshSceneStatus()
{
    const SceneRegistry::Entry* entry = messageRegistry != nullptr ? messageRegistry->find (messageSceneId) : nullptr;
    std::int32_t status = sceneShown;
    if (entry == nullptr)
        status = sceneMissing;
    else if (entry->descriptor.disabled)
        status = sceneRefused;
    else
    {
        const auto& p = messageProfile != nullptr ? *messageProfile : fullProfile();
        if (! p.allowsCollection (entry->descriptor.collection) || ! p.allowsScene (messageSceneId))
            status = sceneNotAllowed;
    }
    sceneStatus.store (status);
}

void VisualSurface::Impl::postPalette (const Palette& base, float fade)
{
    auto request = std::make_shared<PaletteRequest>();
    // The tint is applied to a copy on its way out, so the base palette stays clean and a later
    // cover change starts from it again instead of tinting twice.
    request->palette = coverApplies ? tintPalette (base, cover, coverAmount) : base;
    request->fadeSeconds = fade;
    request->serial = ++paletteSerial;
    paletteSlot.post (std::move (request));
}

// ---------------------------------------------------------------------------------------------------------------

VisualSurface::VisualSurface (Impl* implementation) noexcept : impl (implementation) {}
// The source is left with a null implementation, which is why setActive and the destructor test
// for it. The active flag moves along inside the implementation, so the process count needs no
// change.
VisualSurface::VisualSurface (VisualSurface&& other) noexcept = default;

VisualSurface& VisualSurface::operator= (VisualSurface&& other) noexcept
{
    if (this != &other)
    {
        // Must come before the assignment, which deletes the old implementation; otherwise an
        // active surface would vanish while still being counted.
        setActive (false);
        impl = std::move (other.impl);
    }
    return *this;
}

VisualSurface::~VisualSurface()
{
    if (impl != nullptr)
        setActive (false);
}

// Defined here because the header only declares Impl, and delete needs the complete type.
void VisualSurface::Deleter::operator() (Impl* p) const noexcept
{
    delete p;
}

VisualSurface VisualSurface::create (std::shared_ptr<const RegistrySnapshot> registry, const FeatureInputs& inputs,
                                     const SurfaceOptions& options)
{
    VisualSurface surface (new Impl (inputs, options));
    auto& d = *surface.impl;

    if (registry != nullptr)
    {
        // The message thread's copy is taken before the pointer is moved into the slot. It also
        // has to be there before setScene below, which looks the scene up in it.
        d.messageRegistry = registry;
        d.registrySlot.post (std::move (registry));
    }

    d.postPalette (d.basePalette, 1.5f);

    SceneTransition first;
    first.style = 1;
    first.seconds = 0.8f;
    surface.setScene ("galaxy", first);
    return surface;
}

void VisualSurface::setActive (bool on)
{
    // Only a real change reaches the counter, so repeated calls with the same value cannot count a
    // surface twice.
    if (impl == nullptr || impl->active == on)
        return;
    impl->active = on;
    activeCount.fetch_add (on ? 1 : -1);
}

int VisualSurface::activeSurfaces() noexcept
{
    return activeCount.load();
}

bool VisualSurface::attach()
{
    auto& d = *impl;
    if (d.claimed)
        return true;
    d.claimed = true;

    // in order, stopping at the first refusal; a refused surface reads none of the feeds it did not claim
    auto claimOne = [] (auto* feed, bool& held) {
        // An absent feed counts as success but leaves its held flag false, so detach will not
        // touch the null pointer.
        if (feed == nullptr)
            return true;
        held = feed->reader.claim();
        return held;
    };
    if (claimOne (d.inputs.frames, d.claimedFrames) && claimOne (d.inputs.playedHistory, d.claimedPlayed)
        && claimOne (d.inputs.liveHistory, d.claimedLive))
        return true;

    // Feeds claimed before the refusal keep their flags and stay held until detach releases them.
    d.claimRefused = true;
    d.statusCode.store (statusFeedsTaken);
    return false;
}

// Gives back exactly the feeds whose flag is set, then clears the flags so that a later attach
// claims afresh.
void VisualSurface::detach()
{
    auto& d = *impl;
    if (d.claimedFrames)
        d.inputs.frames->reader.release();
    if (d.claimedPlayed)
        d.inputs.playedHistory->reader.release();
    if (d.claimedLive)
        d.inputs.liveHistory->reader.release();
    d.claimedFrames = d.claimedPlayed = d.claimedLive = false;
    d.claimed = false;
    d.claimRefused = false;
}

void VisualSurface::reportFailure (std::int32_t code, std::string_view text)
{
    // The code and text go out before the mode changes. The wished mode is left alone, so the host
    // can still tell its own choice from this fallback.
    impl->publishStatus (text, true, code);
    impl->renderMode.store (renderProcessor);
}

void VisualSurface::update (float dt, double hostTime)
{
    impl->update (dt, hostTime);
}

void VisualSurface::stepScenes (render::RenderDevice* device, float dt)
{
    impl->stepScenes (device, dt);
}

float VisualSurface::captionOpacity() const noexcept
{
    return impl->captionOpacity();
}

const FrameValues& VisualSurface::frameValues() const noexcept
{
    return impl->values;
}

const FrameContext& VisualSurface::frameContext() const noexcept
{
    return impl->context;
}

VisualSurface::SceneView VisualSurface::scenes() const
{
    const auto& d = *impl;
    SceneView v;
    v.current = d.current.id;
    v.incoming = d.incoming.id;
    v.transitionActive = d.transition.active;
    v.style = d.transition.style;
    v.seconds = d.transition.seconds;
    v.progress = d.transition.progress;
    v.variant = d.transition.variant;
    v.impactX = d.transition.impactX;
    v.impactY = d.transition.impactY;
    v.density = d.transition.density;
    v.crack = d.transition.crack;
    v.flash = d.transition.flash;
    v.currentSeed = d.current.seed;
    // The waiting flag counts only while a request is pending, so a leftover value is not
    // reported.
    v.waiting = d.pending != nullptr && d.waiting;
    return v;
}

void VisualSurface::drawCpu (FrameResult& result, CpuCanvas& canvas, float dt, double hostTime)
{
    impl->drawCpu (result, canvas, dt, hostTime);
}

// -- setters ------------------------------------------------------------------------------------------------------

void VisualSurface::setScene (std::string_view id, const SceneTransition& transition)
{
    auto& d = *impl;
    auto request = std::make_shared<SceneRequest>();
    request->id = std::string (id);
    request->transition = transition;
    request->serial = ++d.sceneSerial;
    d.sceneSlot.post (std::move (request));
    d.messageSceneId = std::string (id);
    d.sceneRequested = true;

    // When following is on and the scene names a known palette, that palette replaces the base, so
    // later cover changes tint the scene's colours.
    if (d.followScenePalette && d.messageRegistry != nullptr)
        if (const auto* entry = d.messageRegistry->find (id))
        {
            Palette p;
            if (Palette::byKey (entry->descriptor.palette, p))
            {
                d.basePalette = p;
                const float seconds = std::isfinite (transition.seconds) ? transition.seconds : 0.0f;
                // Colours fade along with the scene but for 5 s at most: a cut switches them at
                // once, 0.8 s stays 0.8 s, an 8 s transition fades them in 5 s, and a negative
                // length gives 0.
                d.postPalette (p, transition.style == 0 ? 0.0f : std::clamp (seconds, 0.0f, 5.0f));
            }
        }

    d.refreshSceneStatus();
}

void VisualSurface::setRegistry (std::shared_ptr<const RegistrySnapshot> registry)
{
    impl->messageRegistry = registry;
    impl->registrySlot.post (std::move (registry));
    impl->refreshSceneStatus();
}

void VisualSurface::setCapabilities (std::shared_ptr<const CapabilityProfile> profile)
{
    impl->messageProfile = profile;
    impl->profileSlot.post (std::move (profile));
    // A new profile can allow or forbid the scene already asked for, so its status is worked out
    // again.
    if (impl->sceneRequested)
        impl->refreshSceneStatus();
}

bool VisualSurface::setPalette (std::string_view key)
{
    Palette p;
    if (! Palette::byKey (key, p))
        return false;
    setPaletteColours (p);
    return true;
}

void VisualSurface::setPaletteColours (const Palette& palette)
{
    impl->basePalette = palette;
    impl->postPalette (palette, impl->paletteFade);
}

void VisualSurface::setCoverColours (const CoverColours& colours, float amount)
{
    auto& d = *impl;
    d.cover = colours;
    // A non-finite amount falls back to 0.35 here, not to 0 as in most setters.
    d.coverAmount = std::isfinite (amount) ? std::clamp (amount, 0.0f, 1.0f) : 0.35f;
    d.coverApplies = colours.count > 0 && ! colours.grey;
    d.postPalette (d.basePalette, d.paletteFade);
}

void VisualSurface::clearCoverColours()
{
    auto& d = *impl;
    d.cover = {};
    d.coverApplies = false;
    d.postPalette (d.basePalette, d.paletteFade);
}

void VisualSurface::setPaletteFade (float seconds)
{
    // Takes effect with the next palette posted; a fade already sent keeps its length.
    impl->paletteFade = std::isfinite (seconds) ? std::clamp (seconds, 0.0f, 5.0f) : 0.0f;
}

void VisualSurface::setFollowScenePalette (bool follow)
{
    impl->followScenePalette = follow;
}

void VisualSurface::setFrosted (std::vector<FrostedPane> panes)
{
    auto set = std::make_shared<FrostedSet>();
    set->panes = std::move (panes);
    impl->frostedSlot.post (std::move (set));
}

void VisualSurface::setLogoImage (std::shared_ptr<const HostImage> image)
{
    impl->logoSlot.post (std::move (image));
}

void VisualSurface::setCaptionImage (std::shared_ptr<const HostImage> image)
{
    impl->captionSlot.post (std::move (image));
}

void VisualSurface::setLogoStyle (const LogoStyle& style)
{
    auto s = std::make_shared<LogoStyle> (style);
    s->height = std::isfinite (s->height) ? std::clamp (s->height, 0.02f, 0.8f) : 0.2f;
    s->opacity = clamp01 (s->opacity);
    s->glow = std::isfinite (s->glow) ? std::clamp (s->glow, 0.0f, 2.0f) : 0.0f;
    s->pulse = clamp01 (s->pulse);
    s->shade = clamp01 (s->shade);
    impl->logoStyleSlot.post (std::move (s));
}

void VisualSurface::setExtraInput (std::shared_ptr<const TrackGrid> timeline)
{
    impl->timelineSlot.post (std::move (timeline));
}

void VisualSurface::replayCaption()
{
    impl->captionCounter.fetch_add (1);
}

void VisualSurface::setMacro (int index, float value)
{
    if (index < 0 || index > 3)
        return;
    impl->macros[(size_t) index].store (clamp01 (value));
}

void VisualSurface::setIntensity (float value)
{
    impl->intensity.store (clamp01 (value));
}

void VisualSurface::setHuePreserve (float value)
{
    impl->huePreserve.store (clamp01 (value));
}

void VisualSurface::setVibrance (float value)
{
    impl->vibrance.store (clamp01 (value));
}

void VisualSurface::setOled (bool on)
{
    impl->oled.store (on);
}

void VisualSurface::setFlashLimiter (bool on)
{
    impl->flashLimiter.store (on || impl->options.offline != 0);
}

void VisualSurface::setTiltEnabled (bool on)
{
    impl->tiltEnabled.store (on);
}

void VisualSurface::setHdr (bool on, float peakNits)
{
    impl->hdr.store (on);
    // A peak below 400, a NaN, or HDR switched off all store 0; 12000 is stored as 10000.
    impl->peakNits.store (on && peakNits >= 400.0f ? std::min (peakNits, 10000.0f) : 0.0f);
}

void VisualSurface::setDeviceTilt (float x, float y)
{
    if (! impl->tiltEnabled.load())
        return;
    impl->tiltX.store (x);
    impl->tiltY.store (y);
    // Raised after both axes are stored, so whoever sees the new number can also read the new
    // tilt.
    impl->tiltSerial.fetch_add (1);
}

void VisualSurface::setQualityMode (int mode)
{
    impl->qualityMode.store (mode);
}

void VisualSurface::setOverlayFlags (std::uint32_t bits)
{
    impl->overlayFlags.store (bits);
}

void VisualSurface::setRenderMode (std::int32_t mode)
{
    // Out-of-range modes go to the nearest end: -1 becomes GPU drawing, 7 becomes hidden.
    mode = std::clamp (mode, 0, 2);
    impl->wishedMode.store (mode);
    impl->renderMode.store (mode);
    if (mode == renderProcessor)
        impl->statusCode.store (statusHostChoseProcessor);
}

void VisualSurface::setWallpaper (const WallpaperMode& mode)
{
    impl->wallpaperOn.store (mode.on != 0);
    impl->wallpaperFollows.store (mode.followsMusic != 0);
    impl->wallpaperCap.store (std::clamp (mode.frameRateCap, 1, 60));
    impl->wallpaperDamping.store (clamp01 (mode.damping));
}

// -- queries ------------------------------------------------------------------------------------------------------

void VisualSurface::poll()
{
    auto& d = *impl;
    // Records the render thread has finished with are freed here, on the message thread, since the
    // render thread never destroys them.
    d.registrySlot.reclaim();
    d.profileSlot.reclaim();
    d.timelineSlot.reclaim();
    d.captionSlot.reclaim();
    d.logoSlot.reclaim();
    d.logoStyleSlot.reclaim();
    d.sceneSlot.reclaim();
    d.paletteSlot.reclaim();
    d.frostedSlot.reclaim();

    const auto& status = d.statusBuffer.fetch();
    // The string is rebuilt only when the serial has changed, so a tick without news costs no copy
    // of the text.
    if (status.serial != d.messageStatusSerial)
    {
        d.messageStatusSerial = status.serial;
        d.messageStatus = status.text;
    }
    d.messageStats = d.statsBuffer.fetch();
}

std::string VisualSurface::statusText() const
{
    return impl->messageStatus;
}

std::uint32_t VisualSurface::statusSerial() const
{
    return impl->messageStatusSerial;
}

FrameStats VisualSurface::stats() const
{
    return impl->messageStats;
}

std::int32_t VisualSurface::statusCode() const noexcept
{
    return impl->statusCode.load();
}

std::int32_t VisualSurface::renderMode() const noexcept
{
    return impl->renderMode.load();
}

std::int32_t VisualSurface::wishedRenderMode() const noexcept
{
    return impl->wishedMode.load();
}

std::int32_t VisualSurface::sceneStatus() const noexcept
{
    return impl->sceneStatus.load();
}

bool VisualSurface::isDegraded() const noexcept
{
    return impl->degraded.load();
}

bool VisualSurface::popEvent (SurfaceEvent& event)
{
    auto& d = *impl;
    const auto r = d.eventsRead.load (std::memory_order_relaxed);
    if (r == d.eventsWritten.load (std::memory_order_acquire))
        return false;
    // The copy must be finished before the read counter advances, because that store hands the
    // slot back to pushEvent for overwriting.
    event = d.events[r % d.events.size()];
    d.eventsRead.store (r + 1, std::memory_order_release);
    return true;
}

std::uint32_t VisualSurface::lostEvents() const noexcept
{
    return impl->eventsLost.load();
}

// Hidden gives 0 and processor drawing a fixed 30, or 15 once three surfaces are active in the
// process. On the GPU the lowest limit wins: an applied rate of 60 with a wallpaper cap of 24
// gives 24, and with quality mode 0 and no wallpaper 30.
int VisualSurface::preferredFrameRate() const noexcept
{
    const auto& d = *impl;
    const int mode = d.renderMode.load();
    const bool crowded = activeCount.load() >= 3;
    if (mode == renderHidden)
        return 0;
    if (mode == renderProcessor)
        return crowded ? 15 : 30;

    int fps = d.appliedFps.load();
    if (d.qualityMode.load() == 0 || crowded)
        fps = std::min (fps, 30);
    if (d.wallpaperOn.load())
        fps = std::min (fps, d.wallpaperCap.load());
    // Keeps 0 reserved for the hidden mode.
    return std::max (fps, 1);
}

// Values are loaded one by one, not as one snapshot. The fade, cover amount and follow flag are
// read without atomic loads, which fits the message thread that sets them.
VisualSurface::Looks VisualSurface::looks() const noexcept
{
    const auto& d = *impl;
    Looks l;
    for (size_t i = 0; i < 4; ++i)
        l.macros[i] = d.macros[i].load();
    l.intensity = d.intensity.load();
    l.huePreserve = d.huePreserve.load();
    l.vibrance = d.vibrance.load();
    l.oled = d.oled.load();
    l.hdr = d.hdr.load();
    l.peakNits = d.peakNits.load();
    l.flashLimiter = d.flashLimiter.load();
    l.tilt = d.tiltEnabled.load();
    l.qualityMode = d.qualityMode.load();
    l.overlayFlags = d.overlayFlags.load();
    l.paletteFade = d.paletteFade;
    l.coverAmount = d.coverAmount;
    l.followScenePalette = d.followScenePalette;
    l.wallpaper.on = d.wallpaperOn.load() ? 1 : 0;
    l.wallpaper.followsMusic = d.wallpaperFollows.load() ? 1 : 0;
    l.wallpaper.frameRateCap = d.wallpaperCap.load();
    l.wallpaper.damping = d.wallpaperDamping.load();
    return l;
}

} // namespace vek::visual::v1
