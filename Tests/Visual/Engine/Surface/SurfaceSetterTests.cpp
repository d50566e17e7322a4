/*
 * Checks what the setters of a VisualSurface store, clamp and report, and how surfaces share
 * things outside themselves. Many tests make a fresh surface, call a setter and read looks() or a
 * status straight away; settings that the render side applies, such as a transition or the frame
 * rate of a profile, need a frame in between. The later tests deal with shared state: the
 * process-wide count of active surfaces, failure reports from two threads, the single claim on a
 * feature channel and the event ring, which the caller has to drain.
 */
#include "SurfaceTestSupport.h"

#include "Visual/Engine/Analysis/FeatureChannel.h"
#include "Visual/Engine/Rhythm/TrackGrid.h"

#include <gtest/gtest.h>

#include <thread>

namespace vek::visual::v1::test
{
namespace
{
// With no arguments the surface has neither scenes nor feeds, which is enough for tests of stored
// values and modes.
VisualSurface makeSurface (std::shared_ptr<const RegistrySnapshot> registry = {}, FeatureInputs inputs = {},
                           SurfaceOptions options = {})
{
    return VisualSurface::create (std::move (registry), inputs, options);
}

TEST (SurfaceSetters, StartWithTheDefaultLooks)
{
    auto s = makeSurface();
    const auto l = s.looks();
    for (float m : l.macros)
        EXPECT_FLOAT_EQ (m, 0.5f);
    EXPECT_FLOAT_EQ (l.intensity, 0.7f);
    EXPECT_FLOAT_EQ (l.huePreserve, 0.7f);
    EXPECT_FLOAT_EQ (l.vibrance, 0.75f);
    EXPECT_EQ (l.qualityMode, 2);
    EXPECT_EQ (l.overlayFlags, 3u);
    EXPECT_TRUE (l.flashLimiter);
    EXPECT_TRUE (l.tilt);
    EXPECT_FALSE (l.oled);
    EXPECT_FLOAT_EQ (l.paletteFade, 1.5f);
    EXPECT_EQ (l.wallpaper.on, 0);
    EXPECT_EQ (l.wallpaper.frameRateCap, 30);
    EXPECT_FLOAT_EQ (l.wallpaper.damping, 0.15f);
    EXPECT_EQ (s.renderMode(), renderGpu);
    EXPECT_EQ (s.statusCode(), statusNone);

    // The option turns the limiter off for a live surface. Once offline is set as well, neither
    // the option nor the setter can turn it off.
    SurfaceOptions noLimiter;
    noLimiter.flashLimiter = 0;
    EXPECT_FALSE (makeSurface ({}, {}, noLimiter).looks().flashLimiter);
    noLimiter.offline = 1;
    auto offline = makeSurface ({}, {}, noLimiter);
    EXPECT_TRUE (offline.looks().flashLimiter);
    offline.setFlashLimiter (false); // an export always limits
    EXPECT_TRUE (offline.looks().flashLimiter);
}

TEST (SurfaceSetters, ClampAsListed)
{
    struct Case
    {
        const char* name;
        // Plain function pointers suffice because the lambdas in the table capture nothing; each
        // gets its surface or looks as an argument.
        void (*apply) (VisualSurface&);
        bool (*check) (const VisualSurface::Looks&);
    };
    // Low and high peaks are treated differently: 300 nits becomes 0 instead of rising to a
    // minimum, while 20000 is cut to 10000. As 400 is kept, the lower limit lies above 300 and no
    // higher than 400.
    const Case cases[] = {
        { "HDR on at 300 nits stores 0", [] (VisualSurface& s) { s.setHdr (true, 300.0f); },
          [] (const VisualSurface::Looks& l) { return l.peakNits == 0.0f && l.hdr; } },
        { "HDR on at 20000 nits stores 10000", [] (VisualSurface& s) { s.setHdr (true, 20000.0f); },
          [] (const VisualSurface::Looks& l) { return l.peakNits == 10000.0f; } },
        { "HDR on at 400 nits stores 400", [] (VisualSurface& s) { s.setHdr (true, 400.0f); },
          [] (const VisualSurface::Looks& l) { return l.peakNits == 400.0f; } },
        { "HDR off at 1000 nits stores 0", [] (VisualSurface& s) { s.setHdr (false, 1000.0f); },
          [] (const VisualSurface::Looks& l) { return l.peakNits == 0.0f && ! l.hdr; } },
        { "macro 4 is ignored", [] (VisualSurface& s) { s.setMacro (4, 0.9f); s.setMacro (-1, 0.9f); },
          [] (const VisualSurface::Looks& l) {
              // An index outside 0 to 3 is dropped and leaves the four macros at their default,
              // whereas a value out of range at a good index is clamped, as in the next case.
              return l.macros[0] == 0.5f && l.macros[1] == 0.5f && l.macros[2] == 0.5f && l.macros[3] == 0.5f;
          } },
        { "macro 3 is clamped", [] (VisualSurface& s) { s.setMacro (3, 2.0f); },
          [] (const VisualSurface::Looks& l) { return l.macros[3] == 1.0f; } },
        { "vibrance 1.5 stores 1", [] (VisualSurface& s) { s.setVibrance (1.5f); },
          [] (const VisualSurface::Looks& l) { return l.vibrance == 1.0f; } },
        { "intensity and hue preserve below 0 store 0",
          [] (VisualSurface& s) { s.setIntensity (-1.0f); s.setHuePreserve (-0.5f); },
          [] (const VisualSurface::Looks& l) { return l.intensity == 0.0f && l.huePreserve == 0.0f; } },
        { "wallpaper cap 0 stores 1", [] (VisualSurface& s) { s.setWallpaper ({ 1, 0, 0, 0.15f }); },
          [] (const VisualSurface::Looks& l) { return l.wallpaper.frameRateCap == 1; } },
        { "wallpaper cap 90 stores 60, damping 3 stores 1", [] (VisualSurface& s) { s.setWallpaper ({ 1, 1, 90, 3.0f }); },
          [] (const VisualSurface::Looks& l) { return l.wallpaper.frameRateCap == 60 && l.wallpaper.damping == 1.0f; } },
        { "palette fade 9 stores 5", [] (VisualSurface& s) { s.setPaletteFade (9.0f); },
          [] (const VisualSurface::Looks& l) { return l.paletteFade == 5.0f; } },
    };

    for (const auto& c : cases)
    {
        // A new surface per case, so that the checks see default values wherever the case did not
        // set one.
        auto s = makeSurface();
        c.apply (s);
        EXPECT_TRUE (c.check (s.looks())) << c.name;
    }
}

TEST (SurfaceSetters, TransitionValuesAreClampedWhenTheChangeStarts)
{
    struct Case
    {
        const char* name;
        SceneTransition transition;
        float seconds, variant, density, crack, flash;
    };
    // Arguments follow the order of the expected values in Case. Style 9 is used throughout, and
    // the default profile lets it run unchanged.
    auto t = [] (float seconds, int variant, float density, float crack, float flash) {
        SceneTransition tr;
        tr.style = 9;
        tr.seconds = seconds;
        tr.variant = variant;
        tr.density = density;
        tr.crack = crack;
        tr.flash = flash;
        return tr;
    };
    // Together the first two rows touch these limits: seconds 0.1 to 8, variant 0 to 6, density
    // 0.3 to 2, crack at least 0.05 and flash at most 2. The third row lies inside them and must
    // come through unchanged.
    const Case cases[] = {
        { "seconds 20, variant 9, density 0.1", t (20.0f, 9, 0.1f, 0.15f, 1.0f), 8.0f, 6.0f, 0.3f, 0.15f, 1.0f },
        { "seconds 0.01, variant -3, density 5", t (0.01f, -3, 5.0f, 0.0f, 3.0f), 0.1f, 0.0f, 2.0f, 0.05f, 2.0f },
        { "in range", t (2.0f, 3, 1.5f, 0.5f, 0.5f), 2.0f, 3.0f, 1.5f, 0.5f, 0.5f },
    };

    for (const auto& c : cases)
    {
        auto log = std::make_shared<SceneLog>();
        auto s = makeSurface (makeRegistry (standardScenes(), log));
        // Shows the first scene before aurora is requested, since a first scene cuts in and would
        // leave no transition to read. The zero dt here and below also matters: a real step could
        // finish the 0.1 s transition before it is checked.
        frame (s, 0.0f, 0.0);
        s.setScene ("aurora", c.transition);
        frame (s, 0.0f, 0.0);
        const auto v = s.scenes();
        ASSERT_TRUE (v.transitionActive) << c.name;
        EXPECT_EQ (v.style, 9) << c.name;
        EXPECT_FLOAT_EQ (v.seconds, c.seconds) << c.name;
        EXPECT_FLOAT_EQ (v.variant, c.variant) << c.name;
        EXPECT_FLOAT_EQ (v.density, c.density) << c.name;
        EXPECT_FLOAT_EQ (v.crack, c.crack) << c.name;
        EXPECT_FLOAT_EQ (v.flash, c.flash) << c.name;
    }
}

TEST (SurfaceSetters, SceneStatusOnTheMessageThread)
{
    auto log = std::make_shared<SceneLog>();
    auto none = makeSurface();
    EXPECT_EQ (none.sceneStatus(), sceneMissing); // no registry

    // without a registry nothing is shown until one arrives
    frame (none, 0.1f, 0.1);
    EXPECT_EQ (none.scenes().current, "");
    // The status improves with this call, while the scene itself appears through the frames that
    // follow.
    none.setRegistry (makeRegistry (standardScenes(), log));
    EXPECT_EQ (none.sceneStatus(), sceneShown);
    frame (none, 0.1f, 0.2);
    frame (none, 0.1f, 0.3);
    EXPECT_EQ (none.scenes().current, "galaxy");

    // off is a scene that refuses to be made, and odd belongs to the collection extra, which the
    // profile further down leaves out.
    auto s = makeSurface (makeRegistry ({ { "galaxy" }, { "particles" }, { "off", {}, true }, { "odd", {}, false, "extra" } }, log));
    const SceneTransition cut { 0 };
    struct Case
    {
        const char* id;
        std::int32_t status;
    };
    for (const auto& c : { Case { "galaxy", sceneShown }, Case { "nothing", sceneMissing }, Case { "off", sceneRefused } })
    {
        // No frame runs between request and check, so the status has to be settled inside
        // setScene.
        s.setScene (c.id, cut);
        EXPECT_EQ (s.sceneStatus(), c.status) << c.id;
    }

    const std::string_view core[] = { "core" };
    s.setScene ("odd", cut);
    EXPECT_EQ (s.sceneStatus(), sceneShown);
    // The request for odd stays as it was; narrowing the collections to core is what turns its
    // status from shown to not allowed.
    s.setCapabilities (profileWith ([&] (CapabilityProfile& p) { p.setCollections (core, 1); }));
    EXPECT_EQ (s.sceneStatus(), sceneNotAllowed);

    EXPECT_FALSE (s.setPalette ("no_such_palette"));
    EXPECT_TRUE (s.setPalette ("black_gold"));
}

TEST (SurfaceSetters, PreferredFrameRate)
{
    // The count is shared by the whole process, so a surface left active elsewhere would shift the
    // expected numbers in the table.
    ASSERT_EQ (VisualSurface::activeSurfaces(), 0);
    struct Case
    {
        const char* name;
        int quality;
        std::int32_t mode;
        int active; // surfaces marked active, this one included
        bool wallpaper;
        int expected; // -30 means at most 30
    };
    // The lowest limit wins: quality 0 holds a 144 fps profile to 30, and a wallpaper cap of 20
    // beats the same 144. In processor mode 30 drops to 15 once three surfaces are active, and a
    // hidden surface asks for 0.
    const Case cases[] = {
        { "quality 0 with a 144 fps profile", 0, renderGpu, 1, false, 30 },
        { "quality 2 with a 144 fps profile", 2, renderGpu, 1, false, 144 },
        { "three active surfaces in GPU mode", 2, renderGpu, 3, false, -30 },
        { "processor mode, one active", 2, renderProcessor, 1, false, 30 },
        { "processor mode, three active", 2, renderProcessor, 3, false, 15 },
        { "hidden", 2, renderHidden, 1, false, 0 },
        { "wallpaper cap 20", 2, renderGpu, 1, true, 20 },
    };

    for (const auto& c : cases)
    {
        auto s = makeSurface();
        s.setCapabilities (profileWith ([] (CapabilityProfile& p) { p.maxFps = 144; }));
        frame (s, 0.016f, 0.016); // the render thread applies the profile
        s.setQualityMode (c.quality);
        // A new surface is already in GPU mode, so the call is made for the other modes alone.
        if (c.mode != renderGpu)
            s.setRenderMode (c.mode);
        if (c.wallpaper)
            s.setWallpaper ({ 1, 1, 20, 0.15f });
        s.setActive (true);
        // Lives inside the loop body, so these surfaces and s are gone before the next case starts
        // counting from zero.
        std::vector<VisualSurface> others;
        for (int i = 1; i < c.active; ++i)
        {
            // Growing the vector relocates a surface that is already active; the count checked
            // below must come out right in spite of that.
            others.push_back (makeSurface());
            others.back().setActive (true);
        }
        EXPECT_EQ (VisualSurface::activeSurfaces(), c.active) << c.name;

        // A negative entry is an upper bound: -30 passes for 30 or less.
        if (c.expected < 0)
            EXPECT_LE (s.preferredFrameRate(), -c.expected) << c.name;
        else
            EXPECT_EQ (s.preferredFrameRate(), c.expected) << c.name;
    }
    EXPECT_EQ (VisualSurface::activeSurfaces(), 0) << "destroyed surfaces leave the count";
}

TEST (SurfaceSetters, RenderModesAndFailures)
{
    auto s = makeSurface();
    s.setRenderMode (renderProcessor);
    EXPECT_EQ (s.renderMode(), renderProcessor);
    EXPECT_EQ (s.statusCode(), statusHostChoseProcessor);
    s.setRenderMode (renderGpu);
    EXPECT_EQ (s.renderMode(), renderGpu);
    EXPECT_EQ (s.statusCode(), statusHostChoseProcessor) << "other modes leave the code";

    // the watchdog reports from the message thread, a render thread may report at the same time
    std::thread render ([&] {
        for (int i = 0; i < 200; ++i)
            s.reportFailure (statusNoDevice, "no device");
    });
    for (int i = 0; i < 200; ++i)
        s.reportFailure (statusNoFrames, "no GPU frame within 3 s");
    // Joined before poll, so that the reports of both threads are in when the results are read.
    render.join();
    s.poll();
    EXPECT_EQ (s.renderMode(), renderProcessor);
    // Two threads with 200 reports each give 400, so no report may be lost. The text depends on
    // which thread came last, so either one is accepted, but not a mixture of the two.
    EXPECT_EQ (s.statusSerial(), 400u);
    EXPECT_TRUE (s.statusText() == "no device" || s.statusText() == "no GPU frame within 3 s");
    // A failure moves the actual mode to the processor but leaves the host's last wish, GPU, as it
    // was.
    EXPECT_EQ (s.wishedRenderMode(), renderGpu);

    // A text of 3000 characters is cut to 1023 instead of being refused, and the code is still
    // updated.
    s.reportFailure (statusNoDevice, std::string (3000, 'x'));
    s.poll();
    EXPECT_EQ (s.statusText().size(), 1023u);
    EXPECT_EQ (s.statusCode(), statusNoDevice);
}

TEST (SurfaceSetters, AttachClaimsEachFeedOnce)
{
    FeatureChannel channel;
    FeatureInputs inputs;
    inputs.frames = &channel.frames;
    inputs.playedHistory = &channel.playedHistory;
    inputs.liveHistory = &channel.liveHistory;
    inputs.timeline = &channel.timeline;

    auto first = makeSurface ({}, inputs);
    auto second = makeSurface ({}, inputs);
    EXPECT_TRUE (first.attach());
    // The first surface holds the readers of this channel, so the second gets false and a status
    // that gives the reason.
    EXPECT_FALSE (second.attach());
    EXPECT_EQ (second.statusCode(), statusFeedsTaken);
    // True here does not mean that the second surface holds the feeds; the first one still has
    // them.
    EXPECT_TRUE (second.attach()) << "a second attach does not claim again";
    EXPECT_TRUE (channel.frames.reader.claimed());

    first.detach();
    EXPECT_FALSE (channel.frames.reader.claimed());
    EXPECT_FALSE (channel.playedHistory.reader.claimed());
    EXPECT_FALSE (channel.liveHistory.reader.claimed());
    // Only after its own detach does the second surface make a real claim again, and it succeeds
    // because the first has released the readers.
    second.detach();
    EXPECT_TRUE (second.attach());
    EXPECT_TRUE (channel.frames.reader.claimed());
    second.detach();
}

TEST (SurfaceSetters, EventRingKeepsTheOldestSixtyFour)
{
    // a precomputed grid of 100 beats in 10 s drives the tracker without audio
    tavelin::common::TripleSlot<TimelineFrame> timeline;
    FeatureInputs inputs;
    inputs.timeline = &timeline;
    SurfaceOptions options;
    options.offline = 1;
    options.useCallerTime = 1;
    auto s = makeSurface ({}, inputs, options);

    auto grid = std::make_shared<TrackGrid>();
    grid->key = 77;
    // Beats fall at 0.05, 0.15 and so on up to 9.95 s, halfway between the frame times, so a frame
    // of 0.1 s passes one beat at most.
    for (int i = 0; i < 100; ++i)
        grid->beats.push_back (0.05 + 0.1 * i);
    s.setExtraInput (grid);

    // The 120 frames reach 12 s, beyond the last beat. Nothing is popped in the meantime, so the
    // ring is left to fill up.
    for (int f = 1; f <= 120; ++f)
    {
        const double t = f / 10.0;
        TimelineFrame tf;
        tf.valid = 1;
        tf.playing = 1;
        tf.trackKey = 77;
        tf.position = (std::uint64_t) (t * 48000.0);
        timeline.publish (tf);
        frame (s, 0.1f, t);
    }

    // The 100 beats and the track event are more than the 64 places, so later events are counted
    // as lost while the early ones stay.
    EXPECT_GT (s.lostEvents(), 0u);
    SurfaceEvent e;
    int count = 0;
    ASSERT_TRUE (s.popEvent (e));
    ++count;
    EXPECT_EQ (e.kind, RhythmEvent::track) << "the oldest event comes first";
    while (s.popEvent (e))
        ++count;
    // The 64 include the track event popped first, which shows that a full ring turns away new
    // events instead of overwriting old ones.
    EXPECT_EQ (count, 64);
    EXPECT_FALSE (s.popEvent (e));
}

} // namespace
} // namespace vek::visual::v1::test
