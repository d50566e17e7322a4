/*
 * Drives a VisualSurface through time and checks what it shows: scene changes, rhythm events, the
 * caption, tilt, palette and cover tint. A test builds a surface over a registry of test scenes,
 * sends it requests, then steps it with update or frame and reads the outcome from the surface or
 * from the SceneLog its scenes write to. Scene and palette requests show up in a later step, so
 * the order of request, step and check matters. GridRig adds a timeline and a beat grid for tests
 * that need a tempo; plainSurface leaves both out, so its surface has no bar to wait for.
 */
#include "SurfaceTestSupport.h"

#include "Visual/Engine/Rhythm/TrackGrid.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <functional>
#include <utility>

namespace vek::visual::v1::test
{
namespace
{
// GridRig puts this key both in the grid and in the timeline frames, so the two describe the same
// track.
constexpr std::uint64_t trackKey = 4242;

/** A surface whose rhythm comes from a precomputed grid: a beat every 0.5 s, a bar every four beats, from 0.25 s. */
struct GridRig
{
    explicit GridRig (std::vector<SceneSpec> specs = standardScenes(), std::vector<double> drops = {})
    {
        // The surface reaches the timeline through this pointer into the rig, so a rig has to stay
        // where it was built while its surface runs.
        inputs.timeline = &timeline;
        SurfaceOptions options;
        // With these two options the surface takes its time from the caller instead of adding up
        // dt, so surface time and the track position published in runTo stay together.
        options.offline = 1;
        options.useCallerTime = 1;
        surface = std::make_unique<VisualSurface> (VisualSurface::create (makeRegistry (specs, log), inputs, options));

        auto grid = std::make_shared<TrackGrid>();
        grid->key = trackKey;
        // The 240 beats run from 0.25 s to 119.75 s, well past the 10 s that the longest run here
        // asks for.
        for (int i = 0; i < 240; ++i)
            grid->beats.push_back (0.25 + 0.5 * i);
        grid->drops = std::move (drops);
        surface->setExtraInput (grid);
    }

    /** Frames of dt up to the time t. */
    void runTo (double until, float dt = 0.05f, render::RenderDevice* device = nullptr)
    {
        // Stops before a step that would pass the target, so the run can end up to one dt short.
        // 0.05f is slightly more than 0.05, so runTo (1.0) from zero takes 19 steps and ends near
        // 0.95; a check should therefore not sit exactly on an event time.
        while (now + dt <= until + 1e-9)
        {
            now += dt;
            TimelineFrame tf;
            tf.valid = 1;
            tf.playing = 1;
            tf.trackKey = trackKey;
            // The position counts 48000 units per second, so 0.25 s becomes 12000. Rounding keeps
            // a product just below a whole number from losing a unit.
            tf.position = (std::uint64_t) std::llround (now * 48000.0);
            // Published before frame is called, so the surface finds the position that belongs to
            // the time it is about to draw.
            timeline.publish (tf);
            frame (*surface, dt, now, device);
        }
    }

    std::shared_ptr<SceneLog> log = std::make_shared<SceneLog>();
    tavelin::common::TripleSlot<TimelineFrame> timeline;
    FeatureInputs inputs;
    // Declared after the timeline and the inputs, so it is destroyed before them and its pointer
    // to the timeline stays valid for its whole life.
    std::unique_ptr<VisualSurface> surface;
    // Kept between calls of runTo, which take absolute times: runTo (2.2) followed by runTo (2.35)
    // continues the same track.
    double now = 0.0;
};

// With start 0 the change begins in the next frame; the bar test passes 2, which waits for the
// next bar while the rhythm is locked. The fields not set here keep the defaults of
// SceneTransition.
SceneTransition crossfade (float seconds, std::uint8_t start = 0, std::uint8_t style = 1)
{
    SceneTransition t;
    t.style = style;
    t.seconds = seconds;
    t.start = start;
    return t;
}

// The empty inputs mean no timeline. Unless options say otherwise, the surface runs on the sum of
// its dt steps and ignores the caller's time.
VisualSurface plainSurface (const std::vector<SceneSpec>& specs, std::shared_ptr<SceneLog> log,
                            SurfaceOptions options = {})
{
    return VisualSurface::create (makeRegistry (specs, log), {}, options);
}

TEST (SurfaceLifecycle, TimeSteps)
{
    auto log = std::make_shared<SceneLog>();
    auto s = plainSurface (standardScenes(), log);
    // The caller's time of 5.0 has no effect here: dt 1.0 is cut to 0.25 and added. The step of
    // -1.0 below adds nothing, yet still counts as a frame, hence serial 2.
    s.update (1.0f, 5.0);
    EXPECT_FLOAT_EQ (s.frameValues().time, 0.25f) << "a step is at most 0.25 s";
    s.update (-1.0f, 6.0);
    EXPECT_FLOAT_EQ (s.frameValues().time, 0.25f);
    EXPECT_EQ (s.frameValues().frameSerial, 2u);

    SurfaceOptions offline;
    offline.offline = 1;
    offline.useCallerTime = 1;
    auto e = plainSurface (standardScenes(), log, offline);
    // Here dt plays no part in the time: 12.5 is taken as it is, without the 0.25 s limit, and a
    // negative caller time reads as 0.
    e.update (0.01f, 12.5);
    EXPECT_FLOAT_EQ (e.frameValues().time, 12.5f) << "an export runs on the caller's time";
    e.update (0.01f, -3.0);
    EXPECT_FLOAT_EQ (e.frameValues().time, 0.0f);
}

TEST (SurfaceLifecycle, FirstSceneCutsInAndRequestsCrossfade)
{
    auto log = std::make_shared<SceneLog>();
    auto s = plainSurface (standardScenes(), log);
    frame (s, 0.05f, 0.05);
    auto v = s.scenes();
    EXPECT_EQ (v.current, "galaxy") << "the first request cuts in whatever its transition";
    EXPECT_FALSE (v.transitionActive);

    // asking for the scene that is shown starts nothing
    s.setScene ("galaxy", crossfade (1.0f));
    frame (s, 0.05f, 0.1);
    EXPECT_FALSE (s.scenes().transitionActive);
    // The log gets an entry when a scene is built, so a size of 1 shows that asking again did not
    // build galaxy a second time.
    EXPECT_EQ (log->made.size(), 1u);

    s.setScene ("aurora", crossfade (1.0f));
    // The transition advances in the frame that starts it: 0.25 s of a 1 s fade gives 0.25. The
    // three quarter-second frames that follow take it to 0.5, 0.75 and 1.
    frame (s, 0.25f, 0.35);
    v = s.scenes();
    EXPECT_TRUE (v.transitionActive);
    EXPECT_EQ (v.incoming, "aurora");
    EXPECT_FLOAT_EQ (v.progress, 0.25f);

    // a request during the transition waits for its end; of two waiting requests the newer one runs
    s.setScene ("tunnel", crossfade (1.0f));
    frame (s, 0.25f, 0.6);
    s.setScene ("particles", crossfade (1.0f));
    frame (s, 0.25f, 0.85);
    EXPECT_EQ (s.scenes().incoming, "aurora");
    frame (s, 0.25f, 1.1); // progress reaches 1
    v = s.scenes();
    EXPECT_EQ (v.current, "aurora");
    EXPECT_FALSE (v.transitionActive);
    // The waiting request is taken up in the frame after the one that finished the old transition,
    // so one more step is needed before particles is incoming.
    frame (s, 0.05f, 1.15);
    v = s.scenes();
    EXPECT_EQ (v.incoming, "particles");
    // tunnel was replaced while it waited and was not even built, so a superseded request costs no
    // scene construction.
    EXPECT_EQ (std::count (log->made.begin(), log->made.end(), "tunnel"), 0);
}

TEST (SurfaceLifecycle, StartOnABarWaitsWhileLockedAndNotWhenUnlocked)
{
    GridRig rig;
    rig.runTo (1.0); // beats at 0.25, 0.75; the next bar begins at 2.25
    ASSERT_EQ (rig.surface->scenes().current, "galaxy");
    rig.surface->poll();
    // The rest depends on this lock: without it the bar start would begin at once, as the second
    // half shows.
    ASSERT_EQ (rig.surface->stats().locked, 1);

    rig.surface->setScene ("aurora", crossfade (1.0f, 2));
    // The fifth beat, at 0.25 + 4 * 0.5 = 2.25 s, opens the second bar. The two runs end on either
    // side of it, so the request is seen waiting first and then running.
    rig.runTo (2.2);
    EXPECT_TRUE (rig.surface->scenes().waiting);
    EXPECT_FALSE (rig.surface->scenes().transitionActive);
    rig.runTo (2.35);
    EXPECT_TRUE (rig.surface->scenes().transitionActive);
    EXPECT_EQ (rig.surface->scenes().incoming, "aurora");

    // no tempo: the same request starts at once
    auto log = std::make_shared<SceneLog>();
    // This surface has no timeline and no grid, so it cannot lock and there is no bar to wait for.
    auto s = plainSurface (standardScenes(), log);
    frame (s, 0.05f, 0.05);
    s.setScene ("aurora", crossfade (1.0f, 2));
    frame (s, 0.05f, 0.1);
    EXPECT_TRUE (s.scenes().transitionActive);
    EXPECT_FALSE (s.scenes().waiting);
}

TEST (SurfaceLifecycle, RhythmEventsReachScenesAndTheRing)
{
    GridRig rig (standardScenes(), { 3.0, 9.0 });
    // Ends after the drop at 3 s and before the one at 9 s, so one drop is expected in the log.
    rig.runTo (4.0);
    int beats = 0, bars = 0, drops = 0;
    for (const auto& [name, e] : rig.log->events)
    {
        beats += e.kind == RhythmEvent::beat;
        bars += e.kind == RhythmEvent::bar;
        drops += e.kind == RhythmEvent::drop;
    }
    EXPECT_EQ (beats, 8); // 0.25 .. 3.75
    // With four beats to a bar, the beats at 0.25 s and 2.25 s open bars; the next would be at
    // 4.25 s, after this run.
    EXPECT_EQ (bars, 2);
    EXPECT_EQ (drops, 1);

    // every event goes to the ring as well; the new track's event came in the first frame, before any scene
    SurfaceEvent e;
    ASSERT_TRUE (rig.surface->popEvent (e));
    EXPECT_EQ (e.kind, RhythmEvent::track);
    int popped = 0;
    // The track event is already out of the ring, so what remains must match the events that the
    // scenes logged, one for one.
    while (rig.surface->popEvent (e))
        ++popped;
    EXPECT_EQ (popped, (int) rig.log->events.size());

    // the new track started the caption at the first frame; the first drop restarts it at 3 s
    rig.runTo (7.5);
    // About 4.5 s after the drop the card is fully open. Counted from the first frame it would be
    // over 7 s old and already fading, so full opacity proves the restart.
    EXPECT_NEAR (rig.surface->captionOpacity(), 1.0f, 1e-6f);
    // the second drop at 9 s does not: 7 s after the first the card is fading
    rig.runTo (10.0);
    // At 7.05 s of age the opacity is 0.5, as the next test shows. The card is close to that age
    // here, and the bounds leave room for the step size.
    EXPECT_LT (rig.surface->captionOpacity(), 0.7f);
    EXPECT_GT (rig.surface->captionOpacity(), 0.4f);
}

TEST (SurfaceLifecycle, CaptionOpacityRisesHoldsAndFades)
{
    auto log = std::make_shared<SceneLog>();
    auto s = plainSurface (standardScenes(), log);
    EXPECT_EQ (s.captionOpacity(), 0.0f) << "before the first restart";
    s.update (0.0f, 0.0);
    s.replayCaption();
    // A step of zero length lets the restart take effect at time 0, so the case times below are
    // also the age of the caption.
    s.update (0.0f, 0.0);

    struct Case
    {
        double time;
        float opacity;
    };
    double now = 0.0;
    // The cases share one surface and one clock and must stay in rising order. They sample the
    // rise at half height, the hold, the fade at half height and the end.
    for (const auto& c : { Case { 0.3, 0.5f }, Case { 3.0, 1.0f }, Case { 7.05, 0.5f }, Case { 8.0, 0.0f } })
    {
        // Small steps are needed because a step is cut to 0.25 s: one update of 3 s would age the
        // caption by a quarter of a second.
        while (now + 0.05 <= c.time + 1e-9)
        {
            s.update (0.05f, now);
            now += 0.05;
        }
        if (c.time - now > 1e-9)
        {
            s.update ((float) (c.time - now), c.time);
            now = c.time;
        }
        EXPECT_NEAR (s.captionOpacity(), c.opacity, 1e-3f) << "at " << c.time << " s";
    }
}

TEST (SurfaceLifecycle, ProfileChangesWhileIdleFallBack)
{
    auto log = std::make_shared<SceneLog>();
    auto s = plainSurface (standardScenes(), log);
    frame (s, 0.05f, 0.05);
    ASSERT_EQ (s.scenes().current, "galaxy");

    const std::string_view allowed[] = { "particles", "aurora" };
    auto narrow = profileWith ([&] (CapabilityProfile& p) {
        p.allScenes = false;
        p.setScenes (allowed, 2);
        // Bit n permits style n, so this mask leaves the cut (0) and the crossfade (1).
        p.transitionStyles = 0b11;
    });
    s.setCapabilities (narrow);
    // The status changes with the call itself, before a frame has run; the picture follows in the
    // next frame.
    EXPECT_EQ (s.sceneStatus(), sceneNotAllowed);
    frame (s, 0.05f, 0.1);
    auto v = s.scenes();
    EXPECT_TRUE (v.transitionActive);
    EXPECT_EQ (v.incoming, "particles");
    EXPECT_FLOAT_EQ (v.seconds, 0.5f);
    EXPECT_EQ (v.style, 1);
    // The status still describes the scene that was asked for, not the fallback that is coming in.
    EXPECT_EQ (s.sceneStatus(), sceneNotAllowed);

    // style 7 under a mask of styles 0 and 1 runs as a crossfade; without crossfades it cuts
    frame (s, 0.5f, 0.6);
    s.setScene ("aurora", crossfade (2.0f, 0, 7));
    frame (s, 0.05f, 0.65);
    EXPECT_EQ (s.scenes().style, 1);
    EXPECT_TRUE (s.scenes().transitionActive);

    auto cutsOnly = profileWith ([&] (CapabilityProfile& p) { p.transitionStyles = 0b1; });
    auto t = plainSurface (standardScenes(), log);
    t.setCapabilities (cutsOnly);
    frame (t, 0.05f, 0.05);
    // Neither style 7 nor the crossfade is in the mask 0b1, so the 2 s are dropped and aurora is
    // current after a single frame.
    t.setScene ("aurora", crossfade (2.0f, 0, 7));
    frame (t, 0.05f, 0.1);
    EXPECT_FALSE (t.scenes().transitionActive);
    EXPECT_EQ (t.scenes().current, "aurora");
}

TEST (SurfaceLifecycle, MissingRefusedAndForbiddenScenesShowAFallback)
{
    struct Case
    {
        const char* name;
        std::vector<SceneSpec> scenes;
        const char* asked;
        std::shared_ptr<const CapabilityProfile> profile;
        // The status tells what became of the request, while shown names the scene that took its
        // place, so the two are checked apart.
        std::int32_t status;
        const char* shown;
    };
    const std::string_view auroraOnly[] = { "aurora" };
    auto noFallback = profileWith ([&] (CapabilityProfile& p) {
        p.allScenes = false;
        p.setScenes (auroraOnly, 1);
        // No registry here has a scene called gone, so the choice passes to the allowed list. In
        // the last case tunnel stands first in the registry but is not allowed, which leaves
        // aurora.
        std::snprintf (p.defaultScene, sizeof (p.defaultScene), "%s", "gone");
    });
    const Case cases[] = {
        { "missing scene: the fallback", standardScenes(), "nothing", nullptr, sceneMissing, "particles" },
        { "refused scene", { { "galaxy" }, { "particles" }, { "off", {}, true } }, "off", nullptr, sceneRefused,
          "particles" },
        { "fallback missing too: the first allowed entry", { { "tunnel" }, { "aurora" } }, "nothing", noFallback,
          sceneMissing, "aurora" },
    };

    for (const auto& c : cases)
    {
        auto log = std::make_shared<SceneLog>();
        auto s = plainSurface (c.scenes, log);
        // A null profile means that the case runs with the profile a new surface starts with.
        if (c.profile != nullptr)
            s.setCapabilities (c.profile);
        s.setScene (c.asked, SceneTransition { 0 });
        frame (s, 0.05f, 0.05);
        EXPECT_EQ (s.sceneStatus(), c.status) << c.name;
        EXPECT_EQ (s.scenes().current, c.shown) << c.name;
    }
}

TEST (SurfaceLifecycle, GpuFailuresFallBackOrMoveToTheProcessor)
{
    const TestScene::Look broken { {}, false, "shader did not compile" };
    // The status depends on how the error text begins: with the tooSlow prefix the scene counts as
    // sceneTooSlow, with other text as sceneGpuFailed.
    const TestScene::Look slow { {}, false, "tooSlow: needs more" };
    struct Case
    {
        const char* name;
        std::vector<SceneSpec> scenes;
        std::uint8_t offline;
        std::int32_t sceneStatus, statusCode, mode;
        const char* shown;
        const char* text;
    };
    // In the third case bad fails, then its fallback particles fails, so galaxy stays on screen
    // and the text names the later failure. An online surface then leaves the GPU; the fourth case
    // has the same scenes with offline set and keeps renderGpu.
    const Case cases[] = {
        { "scene fails, fallback works", { { "galaxy" }, { "particles" }, { "bad", broken } }, 0, sceneGpuFailed,
          statusGpuObjects, renderGpu, "particles",
          "bad: shader did not compile" },
        { "too slow", { { "galaxy" }, { "particles" }, { "bad", slow } }, 0, sceneTooSlow, statusGpuObjects, renderGpu,
          "particles", "bad: tooSlow: needs more" },
        { "scene and fallback fail", { { "galaxy" }, { "particles", broken }, { "bad", broken } }, 0, sceneGpuFailed,
          statusGpuObjects, renderProcessor, "galaxy", "particles: shader did not compile" },
        { "offline never moves to the processor", { { "galaxy" }, { "particles", broken }, { "bad", broken } }, 1,
          sceneGpuFailed, statusGpuObjects, renderGpu, "galaxy", "particles: shader did not compile" },
    };

    for (const auto& c : cases)
    {
        auto log = std::make_shared<SceneLog>();
        SurfaceOptions options;
        options.offline = c.offline;
        auto s = plainSurface (c.scenes, log, options);
        StubDevice device;
        // Brings galaxy up on the device before the failing request, which gives the last two
        // cases a working scene to stay on.
        frame (s, 0.05f, 0.05, &device);
        // Style 0 is a cut, so a single frame is enough to try the scene, meet the error and
        // settle on the replacement.
        s.setScene ("bad", SceneTransition { 0 });
        frame (s, 0.05f, 0.1, &device);
        s.poll();
        EXPECT_EQ (s.sceneStatus(), c.sceneStatus) << c.name;
        EXPECT_EQ (s.statusCode(), c.statusCode) << c.name;
        EXPECT_EQ (s.renderMode(), c.mode) << c.name;
        EXPECT_EQ (s.scenes().current, c.shown) << c.name;
        EXPECT_EQ (s.statusText(), c.text) << c.name;
    }
}

/** The seed the galaxy scene receives in a fresh process for a track key. */
float seedInChild (std::uint64_t key)
{
    // The child sends its seed back through this pipe. A result of -1 means that the pipe could
    // not be made or no seed was logged, and -2 that nothing arrived; a real seed is not negative.
    int fds[2];
    if (pipe (fds) != 0)
        return -1.0f;
    const pid_t pid = fork();
    if (pid == 0)
    {
        close (fds[0]);
        auto log = std::make_shared<SceneLog>();
        tavelin::common::TripleSlot<TimelineFrame> timeline;
        TimelineFrame tf;
        tf.valid = 1;
        tf.trackKey = key;
        // The key is in the slot before the first frame, because that frame builds galaxy and
        // gives it its seed.
        timeline.publish (tf);
        FeatureInputs inputs;
        inputs.timeline = &timeline;
        auto s = VisualSurface::create (makeRegistry (standardScenes(), log), inputs, {});
        frame (s, 0.05f, 0.05);
        const float seed = log->seeds.empty() ? -1.0f : log->seeds.front().second;
        [[maybe_unused]] auto written = write (fds[1], &seed, sizeof seed);
        close (fds[1]);
        // Ends the child here, so that it neither returns into the test runner nor flushes output
        // buffers copied from the parent.
        _exit (0);
    }
    // The parent must close its own writing end: while one is open, read would block forever if
    // the child ended without writing.
    close (fds[1]);
    float seed = -2.0f;
    [[maybe_unused]] auto got = read (fds[0], &seed, sizeof seed);
    close (fds[0]);
    int status = 0;
    // Collects the finished child, so that repeated calls leave no zombie processes behind.
    waitpid (pid, &status, 0);
    return seed;
}

TEST (SurfaceLifecycle, SeedsDependOnSceneAndTrackOnly)
{
    const float first = seedInChild (1234);
    const float again = seedInChild (1234);
    const float other = seedInChild (98765);
    // The lower bound also rejects the -1 and -2 of seedInChild; otherwise two failed children
    // would pass the equality check below.
    EXPECT_GE (first, 0.0f);
    EXPECT_LT (first, 65536.0f);
    EXPECT_EQ (first, again) << "the same scene on the same track in two processes";
    EXPECT_NE (first, other) << "another track";
}

TEST (SurfaceLifecycle, TiltEasesAndReturnsWithoutInput)
{
    auto log = std::make_shared<SceneLog>();
    auto s = plainSurface (standardScenes(), log);
    s.setDeviceTilt (0.8f, -2.0f);
    double now = 0.0;
    // Thirty steps are half a second, which is enough for the eased value to come within 0.01 of
    // its target.
    for (int i = 0; i < 30; ++i)
        s.update (1.0f / 60.0f, now += 1.0 / 60.0);
    EXPECT_NEAR (s.frameValues().tiltX, 0.8f, 0.01f);
    EXPECT_NEAR (s.frameValues().tiltY, -1.0f, 0.01f) << "clamped to -1 .. 1";

    for (int i = 0; i < 200; ++i) // over 3 s without input
        s.update (1.0f / 60.0f, now += 1.0 / 60.0);
    // Compared exactly: the return has to end on 0 and not merely come close to it.
    EXPECT_EQ (s.frameValues().tiltX, 0.0f);
    EXPECT_EQ (s.frameValues().tiltY, 0.0f);

    s.setTiltEnabled (false);
    // The tilt is 0 at this point, so a value other than 0 after the next half second would mean
    // that the input got through.
    s.setDeviceTilt (0.5f, 0.5f); // ignored
    for (int i = 0; i < 30; ++i)
        s.update (1.0f / 60.0f, now += 1.0 / 60.0);
    EXPECT_EQ (s.frameValues().tiltX, 0.0f);
}

TEST (SurfaceLifecycle, PaletteFadesToEachNewRequest)
{
    auto log = std::make_shared<SceneLog>();
    auto s = plainSurface (standardScenes(), log);
    s.update (0.1f, 0.1); // the first palette fades from the standard one to itself
    Palette target = Palette::standard();
    target.background = { 1.0f, 0.0f, 0.0f };
    s.setPaletteFade (1.0f);
    s.setPaletteColours (target);
    // dt is cut to 0.25 s, so about a quarter of the 1 s fade has passed. The checks ask for a
    // value strictly between the two palettes and so do not depend on the shape of the fade.
    s.update (0.5f, 0.35);
    const auto mid = s.frameValues().palette.background;
    EXPECT_GT (mid.r, Palette::standard().background.r);
    EXPECT_LT (mid.r, 1.0f);
    // Five steps of 0.25 s add 1.25 s, which is more than the part of the fade that remains.
    for (int i = 0; i < 5; ++i)
        s.update (0.25f, 1.0 + i);
    EXPECT_NEAR (s.frameValues().palette.background.r, 1.0f, 1e-3f);
    // vek_Pal order in the scenes' frame: background first
    EXPECT_NEAR (s.frameContext().palette[0], 1.0f, 1e-3f);

    s.setPaletteFade (0.0f);
    s.setPaletteColours (Palette::standard());
    s.update (0.01f, 7.0);
    EXPECT_NEAR (s.frameValues().palette.background.r, Palette::standard().background.r, 1e-6f) << "no fade: at once";
}

TEST (SurfaceLifecycle, CoverColoursTintThePostedPalette)
{
    // A mid-grey deep shade and a vivid blue cover: any tint moves the deep shade and the lights.
    Palette base = Palette::standard();
    base.deep = { 0.2f, 0.2f, 0.2f };
    Palette other = base;
    other.primary = { 0.1f, 0.8f, 0.2f };

    CoverColours blue;
    blue.count = 1;
    blue.swatches[0] = { { 0.05f, 0.1f, 0.9f }, 1.0f, 1.0f, CoverSwatch::vivid };
    // grey and empty are copies of blue with one field changed, so that field alone accounts for
    // the missing tint.
    CoverColours grey = blue;
    grey.grey = true;
    CoverColours empty = blue;
    empty.count = 0;

    using Step = std::function<void (VisualSurface&)>;
    struct Case
    {
        const char* name;
        Step act;
        // The amount that looks() reports after clamping. It is kept even when the colours cause
        // no tint.
        float storedAmount;
        // Computed with tintPalette itself, so the cases check which base, colours and amount the
        // surface uses, not the tint formula.
        Palette expected;
    };
    const Case cases[] = {
        { "amount 0.5", [&] (VisualSurface& s) { s.setCoverColours (blue, 0.5f); }, 0.5f,
          tintPalette (base, blue, 0.5f) },
        { "amount 3 clamps to 1", [&] (VisualSurface& s) { s.setCoverColours (blue, 3.0f); }, 1.0f,
          tintPalette (base, blue, 1.0f) },
        { "amount -1 clamps to 0", [&] (VisualSurface& s) { s.setCoverColours (blue, -1.0f); }, 0.0f,
          tintPalette (base, blue, 0.0f) },
        { "no colour: base", [&] (VisualSurface& s) { s.setCoverColours (empty, 0.5f); }, 0.5f, base },
        { "grey flag: base", [&] (VisualSurface& s) { s.setCoverColours (grey, 0.5f); }, 0.5f, base },
        { "clear: base",
          [&] (VisualSurface& s) {
              // Clearing removes the colours but leaves the amount: the palette returns to base
              // while 0.8 stays stored.
              s.setCoverColours (blue, 0.8f);
              s.clearCoverColours();
          },
          0.8f, base },
        { "a new base palette is tinted too",
          [&] (VisualSurface& s) {
              // The cover comes first and the palette second, so the stored colours must be
              // applied again when the base changes.
              s.setCoverColours (blue, 0.6f);
              s.setPaletteColours (other);
          },
          0.6f, tintPalette (other, blue, 0.6f) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto s = plainSurface (standardScenes(), std::make_shared<SceneLog>());
        // Without a fade the next update shows the final palette; with one, the comparison would
        // meet a mixture of old and new.
        s.setPaletteFade (0.0f);
        s.setPaletteColours (base);
        s.update (0.01f, 0.01);
        c.act (s);
        s.update (0.01f, 0.02);

        EXPECT_FLOAT_EQ (s.looks().coverAmount, c.storedAmount);
        const auto& got = s.frameValues().palette;
        const std::pair<LinearColour, LinearColour> colours[] = { { got.deep, c.expected.deep },
                                                                  { got.background, c.expected.background },
                                                                  { got.primary, c.expected.primary },
                                                                  { got.secondary, c.expected.secondary },
                                                                  { got.highlight, c.expected.highlight } };
        for (const auto& [g, e] : colours)
        {
            EXPECT_NEAR (g.r, e.r, 1e-6f);
            EXPECT_NEAR (g.g, e.g, 1e-6f);
            EXPECT_NEAR (g.b, e.b, 1e-6f);
        }
    }

    // The fixture must make the tint visible, or the base cases above prove nothing.
    const auto tinted = tintPalette (base, blue, 0.5f);
    EXPECT_GT (std::abs (tinted.deep.r - base.deep.r) + std::abs (tinted.primary.b - base.primary.b), 0.05f);
}

} // namespace
} // namespace vek::visual::v1::test
