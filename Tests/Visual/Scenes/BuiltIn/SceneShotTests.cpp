/*
 * Checks the music fixture's analysis, then the galaxy scene's pictures made from it and the
 * options a shot accepts. The shots go through sceneShot, and their files are compared in pairs to
 * show that sound, the drop and the quality settings change what is drawn. One analysed script
 * serves the music shots, so no test may alter it. The comparison functions return -1 for a
 * picture that is missing or of another size, so the checks for more than 0 pixels fail on those
 * as well.
 */
#include "MusicShots.h"
#include "SceneShot.h"

#include <gtest/gtest.h>

namespace vek::visual::v1::test
{
namespace
{

const FrameScript& musicScript()
{
    // Built at the first call and kept until the process ends, so the music is analysed once for
    // all the shots that use it.
    static const FrameScript script = analysedMusic();
    return script;
}

TEST (SceneShot, MusicFixtureHasBeatAndOneDropNearForty)
{
    // analysed afresh, not from the kept copy the shots share
    const auto script = analyseStereo (musicFixture());
    ASSERT_GE (script.frames.size(), 2870u);
    // A negative frame means no drop was found; it must stop the test here, before it is turned
    // into a time.
    const int drop = script.dropFrame();
    ASSERT_GE (drop, 0) << "the tracker heard no drop";
    EXPECT_NEAR (drop / script.fps, 40.0, 1.0);
    const auto& mid = script.frames[(size_t) script.frameAt (20.0)];
    EXPECT_NEAR (mid.rhythm.bpm, 120.0f, 2.0f);
    EXPECT_GT (mid.features.level, 0.01f);
    EXPECT_GT (mid.features.width, 0.0f) << "the pad is wider in stereo";
    EXPECT_GT (script.frames.back().features.bass, mid.features.bass) << "the bass jumped";
}

struct ShotShape
{
    int width, height;
    const char* orientation;
};

// one test per orientation: each runs the music twice over and draws three kinds of frame
class GalaxyShots : public ::testing::TestWithParam<ShotShape>
{
};

TEST_P (GalaxyShots, FromTheMusic)
{
    const auto& script = musicScript();
    const int drop = script.dropFrame();
    ASSERT_GE (drop, 0);
    const int fps = (int) script.fps;
    // With 60 frames a second and a drop at 2400 these are 360, 2399, 2400, 2418 and 2580. The
    // pair around the drop is one frame apart, so a difference there shows the scene answering at
    // once.
    const std::vector<int> frames = { 6 * fps, drop - 1, drop, drop + (int) (0.3 * fps), drop + 3 * fps };

    {
        const auto [w, h, orientation] = GetParam();
        ShotOptions options;
        options.width = w;
        options.height = h;
        // one run per group of shots, each made 4 s before its first shot
        std::vector<ShotFiles> early, music, silent;
        std::string error;
        // The 6 s shot has a run of its own; together with the others, the run would have to cover
        // every frame from 2 s to past the drop.
        ASSERT_TRUE (sceneShot (script, { frames[0] }, options, std::string ("galaxy_music_") + orientation, early,
                                error))
            << error;
        ASSERT_TRUE (sceneShot (script, { frames.begin() + 1, frames.end() }, options,
                                std::string ("galaxy_music_") + orientation, music, error))
            << error;
        // Puts the early shot in front, so music has the same order as frames and music[3] is the
        // shot 0.3 s after the drop.
        music.insert (music.begin(), early[0]);
        ASSERT_TRUE (sceneShot (silenceScript ((int) script.frames.size()), { 6 * fps }, options,
                                std::string ("galaxy_silence_") + orientation, silent, error))
            << error;
        std::vector<ShotFiles> silentLate;
        // Silence is shot at the same frame number as the loud picture, so the two differ in sound
        // and not in how far the script has run.
        ASSERT_TRUE (sceneShot (silenceScript ((int) script.frames.size()), { frames[3] }, options,
                                std::string ("galaxy_silence_") + orientation, silentLate, error))
            << error;
        for (const auto& f : music)
        {
            EXPECT_TRUE (f.drawAlone.existsAsFile());
            EXPECT_TRUE (f.processor.existsAsFile());
            EXPECT_TRUE (f.engine.existsAsFile());
        }
        EXPECT_GT (differingPixels (music[0].engine, silent[0].engine), 0) << "music against silence, engine";
        EXPECT_GT (differingPixels (music[1].engine, music[2].engine), 0) << "the drop frame, engine";

        EXPECT_GT (differingPixels (music[0].drawAlone, silent[0].drawAlone), 0) << "music against silence, GPU";
        EXPECT_GT (differingPixels (music[0].processor, silent[0].processor), 0) << "music against silence, processor";
        EXPECT_GT (differingPixels (music[1].drawAlone, music[2].drawAlone), 0) << "the drop frame, GPU";
        EXPECT_GT (differingPixels (music[1].processor, music[2].processor), 0) << "the drop frame, processor";
        // Pointers to members let one check run over all three kinds of picture. The mean must
        // pass a threshold, which asks more than the single differing pixel that is enough above.
        for (const auto& kind : { &ShotFiles::drawAlone, &ShotFiles::processor, &ShotFiles::engine })
            EXPECT_GT (meanBrightnessDifference (music[3].*kind, silentLate[0].*kind), loudAgainstSilence)
                << "the loud frame after the drop against the same frame in silence";
    }
}

INSTANTIATE_TEST_SUITE_P (Orientations, GalaxyShots,
                          ::testing::Values (ShotShape { 320, 180, "wide" }, ShotShape { 180, 320, "tall" }),
                          [] (const auto& info) { return std::string (info.param.orientation); });

TEST (SceneShot, GalaxyShotWithAPreset)
{
    const auto& script = musicScript();
    const int drop = script.dropFrame();
    ASSERT_GE (drop, 0);
    ShotOptions preset;
    // All three kinds are on by default, so this text must be accepted by the scene's own registry
    // entry and again by the engine's.
    preset.preset = "trail=0; stars=0.3; drop=2";
    std::vector<ShotFiles> files;
    std::string error;
    ASSERT_TRUE (sceneShot (script, { drop + (int) (0.3 * script.fps) }, preset, "galaxy_preset", files, error))
        << error;
    EXPECT_TRUE (files[0].drawAlone.existsAsFile());
}

TEST (SceneShot, QualityRowAndPaletteOptions)
{
    const auto script = tempoScript (120.0f, 300);
    ShotOptions low;
    low.renderScale = 0.5f;
    low.detail = 0.45f;
    low.palette = "neon_synth";
    low.leadIn = 1.0;
    std::vector<ShotFiles> lowFiles, fullFiles;
    std::string error;
    ASSERT_TRUE (sceneShot (script, { 200 }, low, "galaxy_quality0", lowFiles, error)) << error;
    // A copy of low, so palette and lead-in stay equal and only scale and detail can cause the
    // difference. For the engine's picture, detail 0.45 picks quality mode 0 and 1.0 picks mode 2.
    ShotOptions full = low;
    full.renderScale = 1.0f;
    full.detail = 1.0f;
    ASSERT_TRUE (sceneShot (script, { 200 }, full, "galaxy_quality2", fullFiles, error)) << error;
    EXPECT_GT (differingPixels (lowFiles[0].drawAlone, fullFiles[0].drawAlone), 0) << "fewer stars at quality 0";

    // Each refusal has one wrong field, with the options reset in between. sceneShot finds all
    // three before it makes a GL context, so they cost no rendering.
    ShotOptions unknown;
    unknown.palette = "no_such_palette";
    EXPECT_FALSE (sceneShot (script, { 200 }, unknown, "x", lowFiles, error));
    unknown = {};
    unknown.preset = "trail=";
    EXPECT_FALSE (sceneShot (script, { 200 }, unknown, "x", lowFiles, error));
    unknown = {};
    unknown.key = "no_such_scene";
    EXPECT_FALSE (sceneShot (script, { 200 }, unknown, "x", lowFiles, error));
}

} // namespace
} // namespace vek::visual::v1::test
