// A player view over a pack's registry on screen: the pack's scene file draws in the window.

#include "WindowTestSupport.h"
#include "Source/UI/Scenes/PlayerView.h"
#include "Tests/Support/TestSupport.h"
#include "Tests/Visual/Scenes/Files/StoppedTrialClock.h"
#include "Visual/Engine/Analysis/FeatureHub.h"
#include "Visual/Scenes/Files/FileScene.h"
#include "Visual/Scenes/Files/PackLoader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <optional>

namespace vek::visual::v1
{
namespace
{
using tavelin::test::pumpUntil;
using tavelin::test::screenshot;

// a horizontal ramp from dark to bright orange, so the screenshot shows the file's own picture
std::shared_ptr<const RegistrySnapshot> rampPack()
{
    const std::string text = "/*{\"INPUTS\":[],\"VEK\":{\"key\":\"pack_ramp\",\"name\":\"Ramp\"}}*/\n"
                             "void main() { gl_FragColor = vec4(vUv.x, 0.5 * vUv.x, 0.1, 1.0); }\n";
    SceneRegistry registry;
    const auto results = loadPackScenes (registry, { "view_pack", "View pack" }, { { "ramp.scene", text } }, {});
    EXPECT_EQ (results.at (0).code, 0) << results[0].message;
    return registry.snapshot();
}

void show (PlayerView& view)
{
    // the engine's default profile allows only the core scenes; a host posts its own with the packs in it
    view.surface().setCapabilities (std::make_shared<const CapabilityProfile> (CapabilityProfile::full()));
    view.setScene ("pack_ramp", SceneTransition { 0 });
    view.setBounds (40, 40, 640, 360);
    view.addToDesktop (0);
    view.setVisible (true);
    view.toFront (false);
}

// The first OpenGL context of the process (llvmpipe starting, programs compiled under the sanitizers) is slow: one
// view draws a few frames before the test.
class FirstContextWarmUp : public ::testing::Environment
{
public:
    void SetUp() override
    {
        FeatureHub hub;
        PlayerView view (&hub, rampPack(), {});
        show (view);
        pumpUntil ([&] { return view.visualView().lastGpuFrameTime() > 0.0; }, 30000);
        pumpUntil ([] { return false; }, 1000);
    }
};

[[maybe_unused]] auto* const warmUp = ::testing::AddGlobalTestEnvironment (new FirstContextWarmUp);

TEST (PackPlayerView, ShowsThePacksVersionOneScene)
{
    FeatureHub hub;
    PlayerView view (&hub, rampPack(), {});
    show (view);
    // the first frame builds the scene's program, which under the sanitizers on a busy machine takes a while
    ASSERT_TRUE (pumpUntil ([&] { return view.surface().scenes().current == "pack_ramp"; }, 60000))
        << view.surface().statusText() << " status " << view.surface().sceneStatus();
    pumpUntil ([] { return false; }, 4000);

    EXPECT_EQ (view.surface().renderMode(), renderGpu) << view.surface().statusText();
    EXPECT_TRUE (view.visualView().isGlAttached());
    EXPECT_GT (view.visualView().lastGpuFrameTime(), 0.0);
    EXPECT_EQ (view.surface().scenes().current, "pack_ramp")
        << view.surface().statusText() << " status " << view.surface().sceneStatus();
    const auto image = screenshot (view, "pack_player_view");
    ASSERT_TRUE (image.isValid());
    // left dark, right bright, as the ramp runs (the tone mapping may bend it, not reverse it)
    const auto brightness = [&image] (int x) {
        const auto c = image.getPixelAt (x, image.getHeight() / 2);
        return c.getRed() + c.getGreen() + c.getBlue();
    };
    EXPECT_LT (brightness (20), brightness (image.getWidth() - 20));
    EXPECT_GT (brightness (image.getWidth() - 20), 150);
}

// A pack with a version 1 ramp, a light version 2 scene (a quarter-size trail and 1,024 discs) and a scene
// whose 1,024 noise runs per pixel no device draws in time, loaded as the player loads packs.
struct TrialPack
{
    std::mutex lock;
    std::vector<std::pair<std::string, bool>> reports;
    std::shared_ptr<const RegistrySnapshot> snapshot;

    TrialPack()
    {
        const std::string one = "/*{\"INPUTS\":[],\"VEK\":{\"key\":\"trial_one\",\"name\":\"One\"}}*/\n"
                                "void main() { gl_FragColor = vec4(vUv.x, 0.5 * vUv.x, 0.1, 1.0); }\n";
        const std::string two =
            "/*{\"INPUTS\":[],\"VEK\":{\"key\":\"trial_two\",\"name\":\"Two\",\"version\":2,"
            "\"buffers\":[{\"name\":\"trail\",\"size\":\"quarter\",\"persist\":true}],"
            "\"passes\":[{\"name\":\"trail\",\"target\":\"trail\"},{\"name\":\"image\"}],"
            "\"particles\":[{\"name\":\"dots\",\"count\":1024}]}}*/\n"
            "vec4 dots_init(int id, int o) {\n"
            "    float a = float(id) * 2.39996;\n"
            "    float r = sqrt(float(id) / 1024.0) * 0.9;\n"
            "    return vec4(cos(a) * r, sin(a) * r, 0.0, 0.0);\n"
            "}\n"
            "vec4 dots_step(int id, int o, vec4 s0, vec4 s1) { return s0; }\n"
            "void dots_sprite(int id, vec4 s0, vec4 s1, inout vec2 pos, inout float sz, inout vec4 col,\n"
            "                 inout vec2 st) { pos = s0.xy; sz = 0.02; col = vec4(0.2, 0.6, 1.0, 1.0); }\n"
            "void main() {\n"
            "    if (PASSINDEX == 0) {\n"
            "        gl_FragColor = vek_buf_trail(vUv) * 0.9 + vec4(0.0, 0.05 * vUv.y, 0.1 * vUv.y, 1.0) * 0.1;\n"
            "    } else {\n"
            "        gl_FragColor = vec4(vek_buf_trail(vUv).rgb, 1.0);\n"
            "    }\n"
            "}\n";
        const std::string heavy =
            "/*{\"INPUTS\":[],\"VEK\":{\"key\":\"trial_heavy\",\"name\":\"Heavy\"}}*/\n"
            "float hash(vec2 p) { return fract(sin(dot(p, vec2(127.1, 311.7))) * 43758.5453); }\n"
            "float noise(vec2 p) {\n"
            "    vec2 i = floor(p); vec2 f = fract(p); vec2 u = f * f * (3.0 - 2.0 * f);\n"
            "    return mix(mix(hash(i), hash(i + vec2(1.0, 0.0)), u.x),\n"
            "               mix(hash(i + vec2(0.0, 1.0)), hash(i + vec2(1.0, 1.0)), u.x), u.y);\n"
            "}\n"
            "void main() {\n"
            "    float v = 0.0;\n"
            "    vec2 p = vUv * 8.0;\n"
            "    for (int i = 0; i < 1024; i++) {\n"
            "        v += noise(p + vec2(float(i) * 0.37, v)) * noise(p.yx * 1.7 + v);\n"
            "        p = p * 1.001 + vec2(sin(v), cos(v)) * 0.01;\n"
            "    }\n"
            "    gl_FragColor = vec4(fract(v), 0.2, 0.3, 1.0);\n"
            "}\n";
        PackLoadOptions options; // as the player loads packs
        options.trialFrames = 120;
        options.trialBudget = 66.8;
        options.requestedDetail = -1;
        options.trialCallback = [this] (const std::string& key, const std::string&, bool passed) {
            const std::lock_guard<std::mutex> guard (lock);
            reports.emplace_back (key, passed);
        };
        SceneRegistry registry;
        const auto results = loadPackScenes (registry, { "trial_pack", "Trial pack" },
                                             { { "one.scene", one }, { "two.scene", two }, { "heavy.scene", heavy } },
                                             options);
        for (const auto& r : results)
            EXPECT_EQ (r.code, 0) << r.file << ": " << r.message;
        snapshot = registry.snapshot();
    }

    bool reported (const std::string& key, bool passed)
    {
        const std::lock_guard<std::mutex> guard (lock);
        return std::find (reports.begin(), reports.end(), std::make_pair (key, passed)) != reports.end();
    }
};

TEST (PackPlayerView, TrialsPassOneAfterTheOtherAndRefuseTheHeavyScene)
{
    FeatureHub hub;
    TrialPack pack;
    PlayerView view (&hub, pack.snapshot, {});
    view.surface().setCapabilities (std::make_shared<const CapabilityProfile> (CapabilityProfile::full()));
    view.setBounds (40, 40, 640, 360);
    view.addToDesktop (0);
    view.setVisible (true);
    view.toFront (false);

    // llvmpipe on the shared test machine times a 320x180 run of even these light scenes anywhere from 2 to 75 ms
    // (the first scene of a render thread counts it 36 times, for 1920x1080), so their trials read a clock that
    // stands still; the heavy scene after them runs on the real one.
    std::optional<tavelin::test::StoppedTrialClock> stoppedClock;
    stoppedClock.emplace();
    view.setScene ("trial_one", SceneTransition { 0 });
    ASSERT_TRUE (pumpUntil ([&] { return view.surface().scenes().current == "trial_one"; }, 60000))
        << view.surface().statusText();
    EXPECT_EQ (view.surface().sceneStatus(), sceneShown) << view.surface().statusText();
    EXPECT_TRUE (pack.reported ("trial_one", false));
    EXPECT_TRUE (pumpUntil ([&] { return pack.reported ("trial_one", true); }, 60000)) << "passed after 120 frames";
    ASSERT_TRUE (screenshot (view, "pack_trial_one").isValid());

    SceneTransition crossfade;
    crossfade.style = 1;
    crossfade.seconds = 0.8f;
    view.setScene ("trial_two", crossfade);
    ASSERT_TRUE (pumpUntil (
        [&] {
            const auto scenes = view.surface().scenes();
            return scenes.current == "trial_two" && ! scenes.transitionActive;
        },
        60000))
        << view.surface().statusText();
    EXPECT_EQ (view.surface().sceneStatus(), sceneShown) << view.surface().statusText();
    EXPECT_TRUE (pumpUntil ([&] { return pack.reported ("trial_two", true); }, 60000)) << "passed after 120 frames";
    const auto two = screenshot (view, "pack_trial_two");
    ASSERT_TRUE (two.isValid());
    // the discs light the middle; the trail's blue rises towards the top
    const auto centre = two.getPixelAt (two.getWidth() / 2, two.getHeight() / 2);
    EXPECT_GT (centre.getBlue(), 40);

    stoppedClock.reset();
    view.setScene ("trial_heavy", SceneTransition { 0 });
    // the status code is set at once, its text reaches the message thread at the surface's next poll
    ASSERT_TRUE (pumpUntil (
        [&] {
            return view.surface().sceneStatus() == sceneTooSlow
                && view.surface().statusText().find ("trial_heavy") != std::string::npos;
        },
        120000))
        << view.surface().statusText() << " status " << view.surface().sceneStatus();
    const auto status = view.surface().statusText();
    EXPECT_EQ (status.rfind ("trial_heavy: tooSlow: ", 0), 0u) << status;
    EXPECT_NE (status.find (" in the trial run (spec 11.5 rule 3)"), std::string::npos) << status;
    EXPECT_FALSE (pack.reported ("trial_heavy", true));
}

} // namespace
} // namespace vek::visual::v1
