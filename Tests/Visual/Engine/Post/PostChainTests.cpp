/*
 * Checks the post chain's level sizes, look settings, use of targets and drawn pixels against
 * fixed numbers, formulas computed on the processor, or a second draw of the same pass. A typical
 * test prepares the chain's targets, uploads a picture made in memory, runs the chain between
 * saving and restoring the host state, and reads one of its targets back as bytes. Devices wrapped
 * around the real one count what is made or record a draw, so that it can be repeated with another
 * program. The chain remembers the last frame between runs, so in the limiter tests the order of
 * the runs is part of the test.
 */
#include "PostTestSupport.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <limits>

namespace tavelin::test
{
namespace
{
using Api = GlTestContext::Api;
using namespace vek::visual::v1;

// Needs no graphics context, since bloomLevels() is a static calculation on plain sizes.
TEST (PostChainLevels, SizesFollowTheFrameAndTheQuality)
{
    struct Case
    {
        int width, height, quality;
        std::vector<std::pair<int, int>> sizes;
    };
    // Sizes halve and round down: 1080 gives 540, 270, 135, 67, 33 and 16. Quality 0 starts at a
    // quarter of the frame, so 1920 begins at 480. Full HD gets six, four and three levels for
    // qualities 2, 1 and 0. A 1 x 1 frame still gets two levels, and no side goes below 1.
    const Case cases[] = {
        { 20, 20, 2, { { 10, 10 }, { 5, 5 } } },
        { 20, 20, 0, { { 5, 5 }, { 2, 2 } } },
        { 1920, 1080, 2, { { 960, 540 }, { 480, 270 }, { 240, 135 }, { 120, 67 }, { 60, 33 }, { 30, 16 } } },
        { 1920, 1080, 1, { { 960, 540 }, { 480, 270 }, { 240, 135 }, { 120, 67 } } },
        { 1920, 1080, 0, { { 480, 270 }, { 240, 135 }, { 120, 67 } } },
        { 1, 1, 2, { { 1, 1 }, { 1, 1 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.width << "x" << c.height << " q" << c.quality);
        std::array<int, PostChain::maxLevels> w {}, h {};
        const int n = PostChain::bloomLevels (c.width, c.height, c.quality, w, h);
        // Fatal, because the loop below indexes c.sizes with n and would read past its end if
        // there were more levels than expected.
        ASSERT_EQ (n, static_cast<int> (c.sizes.size()));
        for (int k = 0; k < n; ++k)
        {
            EXPECT_EQ (w[static_cast<size_t> (k)], c.sizes[static_cast<size_t> (k)].first) << k;
            EXPECT_EQ (h[static_cast<size_t> (k)], c.sizes[static_cast<size_t> (k)].second) << k;
        }
    }
}

// Follows how applyLook() turns a scene's look and the music into chain settings. The look is the
// same in each row, so the differences come from loudness, onset, the two steady flags and
// quality.
TEST (PostLook, BloomStrengthLensResponseAndQualityZero)
{
    SceneLook look;
    look.bloomStrength = 2.0f;
    look.lensStreaks = 0.5f;
    look.lensStar = 0.5f;
    look.lensGhosts = 0.5f;
    look.lensHalation = 0.4f;
    look.lensMusic = 1.0f;
    look.lensAberration = 1.0f;

    struct Case
    {
        // steadyScene and steadyLook are separate flags: either sets the steady byte, but only a
        // steady scene also cuts the glow and the lens loose from the music.
        const char* what;
        bool steadyScene;
        bool steadyLook;
        float loudness;
        float onset;
        int quality;
        float strength; // expected bloom strength
        float m; // expected lens response
        std::uint8_t steadyByte;
    };
    // The factor 2 in each strength is the look's own bloomStrength. In the music rows the glow
    // runs from 0.7 x 0.6 at silence to 0.7 x 1.2 at full loudness, so 0.84 to 1.68, and a steady
    // scene stays at 1.26 however loud it is. The two rows at loudness 1 with onset 1 and 0 both
    // expect m = 1.4, so the onset has no part in m.
    const Case cases[] = {
        { "steady scene, quiet", true, false, 0.0f, 1.0f, 2, 0.63f * 2.0f, 1.0f, 1 },
        { "steady scene, loud", true, false, 1.0f, 1.0f, 2, 0.63f * 2.0f, 1.0f, 1 },
        { "music, loud", false, false, 1.0f, 1.0f, 2, 0.7f * 1.2f * 2.0f, 1.4f, 0 },
        { "music, quiet", false, false, 0.0f, 0.0f, 2, 0.7f * 0.6f * 2.0f, 0.5f, 0 },
        { "steady look keeps the music", false, true, 1.0f, 0.0f, 2, 0.7f * 1.2f * 2.0f, 1.4f, 1 },
        { "quality 0", false, false, 1.0f, 1.0f, 0, 0.7f * 1.2f * 2.0f, 1.4f, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        PostLookInputs in;
        in.look = look;
        in.look.bloomSteady = c.steadyLook;
        in.steadyBloom = c.steadyScene;
        in.loudness = c.loudness;
        in.onsetPulse = c.onset;
        in.qualityMode = c.quality;
        PostSettings s;
        applyLook (in, s);
        EXPECT_NEAR (s.bloomStrength, c.strength, 1e-5f);
        EXPECT_EQ (s.steady, c.steadyByte);
        // The look asks for ghosts of 0.5, so m = 1.4 expects 0.7 and m = 0.5 expects 0.25.
        // Halation, next, must come through as the look's 0.4 in each row.
        EXPECT_NEAR (s.ghosts, 0.5f * c.m, 1e-5f);
        EXPECT_NEAR (s.halation, 0.4f, 1e-6f) << "not scaled by the music";
        // A steady scene ignores the onset: its aberration stays at 0.0015 although the row passes
        // an onset of 1. The loud music row gets 0.0015 + 0.004 = 0.0055.
        const float onset = c.steadyScene ? 0.0f : c.onset;
        // Quality 0 switches off streaks, star and aberration, exactly to 0. Ghosts, halation and
        // the glow strength were checked above without regard to quality, so they must survive it.
        if (c.quality == 0)
        {
            EXPECT_EQ (s.streaks, 0.0f);
            EXPECT_EQ (s.star, 0.0f);
            EXPECT_EQ (s.aberration, 0.0f);
        }
        else
        {
            EXPECT_NEAR (s.streaks, 0.5f * c.m, 1e-5f);
            EXPECT_NEAR (s.aberration, 0.0015f + 0.004f * onset, 1e-6f);
        }
    }

    // During a transition the looks blend by the eased progress and the steady byte follows the incoming look
    // from the middle on.
    PostLookInputs in;
    // The incoming look differs in two things only, no glow and a steady flag, so each expected
    // value follows from the blend. At loudness 0 the outgoing glow is 0.7 x 0.6 x 2 = 0.84, and
    // it must shrink by the factor 1 - e.
    in.look = look;
    in.incomingLook = look;
    in.incomingLook.bloomStrength = 0.0f;
    in.incomingLook.bloomSteady = true;
    in.transition = true;
    in.loudness = 0.0f;
    for (const float t : { 0.25f, 0.5f, 0.75f })
    {
        in.progress = t;
        PostSettings s;
        applyLook (in, s);
        const float e = easedProgress (t);
        EXPECT_NEAR (s.bloomStrength, 0.7f * 0.6f * 2.0f * (1.0f - e), 1e-5f) << t;
        // The switch depends on the eased value e and not on the raw progress t. A byte cannot be
        // blended, so it changes over once, at e = 0.5.
        EXPECT_EQ (s.steady, e >= 0.5f ? 1 : 0) << t;
    }
}

// Gives each test a context, a chain with its programs made, and lists of what it must free. The
// targets are left to the test, because their size, quality and format are what the tests vary;
// run() needs them prepared first.
class PostChainTest : public ::testing::TestWithParam<Api>
{
protected:
    void SetUp() override
    {
        // Mesa's shader cache stays on: no case here counts compiles, and every case links the same programs
        ASSERT_TRUE (gl.open (GetParam()));
        std::string error;
        ASSERT_TRUE (chain.createPrograms (*gl.device, error)) << error;
    }

    void TearDown() override
    {
        // Cleaning up here and not in the tests means a failed ASSERT, which leaves a test early,
        // loses no object. The error count is read last so that it covers the destruction too.
        for (auto t : textures)
            gl.device->destroyTexture (t);
        for (auto t : targets)
            gl.device->destroyTarget (t);
        chain.release (*gl.device);
        EXPECT_EQ (gl.device->hadErrors(), 0u);
    }

    // Returns the id it was given, so that a call can be wrapped around an upload in place. The
    // texture then lives until TearDown, even when the test needs it for one run only.
    std::uint32_t keepTexture (std::uint32_t t)
    {
        textures.push_back (t);
        return t;
    }
    std::uint32_t keepTarget (int w, int h, render::TextureFormat f = render::TextureFormat::Rgba8)
    {
        const auto t = gl.target (w, h, f);
        targets.push_back (t);
        return t;
    }

    /** One run of the chain on the picture with the frame block uploaded; returns the final target. */
    std::uint32_t runOnce (PostSettings s, std::uint32_t picture, std::uint64_t serial = 0)
    {
        // The settings arrive by value, so setting the picture here does not change the caller's
        // copy. The frame block takes its size from the chain, which is why prepareTargets() must
        // have been called before.
        s.scenePicture = picture;
        const auto block = blackFloorBlock (chain.frameWidth(), chain.frameHeight(), serial);
        // The save comes before anything the chain changes, and the restore follows the run
        // directly, so the read-back in the tests happens outside the chain's state.
        gl.device->saveHostState (chain.frameWidth(), chain.frameHeight());
        gl.device->uploadBlock (block.bytes(), FrameBlock::byteSize);
        const auto out = chain.run (*gl.device, s);
        gl.device->restoreHostState();
        return out;
    }

    GlDeviceFixture gl;
    PostChain chain;
    std::vector<std::uint32_t> textures;
    std::vector<std::uint32_t> targets;
};

// Covers the program table and what createPrograms() does when one program cannot be built.
TEST_P (PostChainTest, EveryProgramIsMadeInOrderAndTheFirstFailureStops)
{
    for (int i = 0; i < postProgramCount; ++i)
        EXPECT_NE (chain.program (i), 0u) << postProgramDesc (i).name;
    // The order matters beyond the names: the code picks a program by index, for instance
    // postCompositeTone0 plus the tone mode. A name inserted in the middle shifts the ones behind
    // it.
    const char* names[] = { "post_warp",  "post_copy",    "post_mix",   "post_down",    "post_up",  "post_composite",
                            "post_stats", "post_limiter", "post_final", "post_present", "post_crop",
                            "post_composite_plain", "post_composite_tone0", "post_composite_tone1",
                            "post_composite_tone2", "post_composite_tone3", "post_warp_still",
                            "post_final_plain", "post_down_plain", "post_down_threshold", "post_down_steady",
                            "post_composite_limited", "post_composite_plain_limited",
                            "post_composite_tone0_limited", "post_composite_tone1_limited",
                            "post_composite_tone2_limited", "post_composite_tone3_limited", "post_stats_sampled" };
    // Fatal, since the next loop reads names[] up to postProgramCount.
    ASSERT_EQ (std::size (names), static_cast<size_t> (postProgramCount));
    for (int i = 0; i < postProgramCount; ++i)
        EXPECT_STREQ (postProgramDesc (i).name, names[i]);
    EXPECT_EQ (postProgramDesc (postWarp).kits, 2);
    EXPECT_EQ (postProgramDesc (postMix).kits, 2);
    EXPECT_EQ (postProgramDesc (postComposite).kits, 1);
    EXPECT_STREQ (postProgramDesc (postLimiter).samplers[3], "uStatsPrev");

    // the lens-free composite fails like any other post program
    for (const int failAt : { static_cast<int> (postDown), static_cast<int> (postCompositePlain) })
    {
        // The counting device passes calls on to the real one but refuses the program with the
        // given index, so the failure can be placed exactly without a broken shader.
        CountingDevice counting (*gl.device);
        counting.failProgramAt = failAt;
        PostChain other;
        std::string error;
        EXPECT_FALSE (other.createPrograms (counting, error));
        EXPECT_EQ (error, std::string (postProgramDesc (failAt).name) + ": fragment: refused by the test");
        // The refused program is counted as well. post_down is the fourth in the list, so a
        // failure there must leave the count at 4; a higher number would mean the chain went on
        // after the error.
        EXPECT_EQ (counting.programsMade, failAt + 1) << "stops at the first failure";
        EXPECT_FALSE (other.hasPrograms() && other.program (postCompositePlain) != 0);
        // Release must also work on a chain that holds just the programs made before the failure;
        // TearDown then checks that the device saw no errors.
        other.release (counting);
    }
}

// Making targets during playback would be costly, so this counts what the chain makes through its
// device: a full set on a change of size, quality or format, and none on an unchanged frame.
TEST_P (PostChainTest, TargetsAreMadeOnlyOnAChange)
{
    CountingDevice counting (*gl.device);
    PostChain counted;
    std::string error;
    ASSERT_TRUE (counted.createPrograms (counting, error)) << error;
    EXPECT_EQ (counting.programsMade, postProgramCount);

    ASSERT_TRUE (counted.prepareTargets (counting, 1920, 1080, 2, false));
    EXPECT_EQ (counted.levelCount(), 6);
    // Eleven targets are independent of the glow and each level adds two, so six levels make 23.
    EXPECT_EQ (counting.targetsMade, 11 + 2 * 6);
    int w = 0, h = 0;
    // The smallest level is the sixth halving: 1920 / 64 = 30 and 1080 / 64 = 16.9, rounded down
    // to 16.
    ASSERT_TRUE (counting.targetSize (counted.downTarget (5), w, h));
    EXPECT_EQ (w, 30);
    EXPECT_EQ (h, 16);
    // Without a float scene the glow is stored in eight bits, with sRGB encoding where the device
    // can draw to it. The expectation is read from the device's capabilities so that the test
    // holds on both interfaces.
    const auto expectedFormat =
        counting.caps().srgbTargets ? render::TextureFormat::Srgba8 : render::TextureFormat::Rgba8;
    EXPECT_EQ (counted.bloomFormat(), expectedFormat);
    counted.releaseTargets (counting);

    ASSERT_TRUE (counted.prepareTargets (counting, 64, 36, 1, false));
    // Each count is noted after the step that raises it. `presented` comes from the fixture and
    // not through `counting`, so it does not disturb the target count.
    const int made = counting.targetsMade;
    FloatPicture picture (64, 36);
    const auto texture = keepTexture (picture.upload (counting));
    const int texturesBefore = counting.texturesMade;
    const auto presented = keepTarget (64, 36);
    for (int frame = 0; frame < 4; ++frame)
    {
        // Called at each frame, as a caller would do; with unchanged arguments it must succeed and
        // make nothing.
        EXPECT_TRUE (counted.prepareTargets (counting, 64, 36, 1, false));
        PostSettings s;
        s.scenePicture = texture;
        s.sameSize = 1;
        counting.saveHostState (64, 36);
        EXPECT_NE (counted.run (counting, s), 0u);
        counted.present (counting, 64, 36, presented);
        counting.restoreHostState();
        EXPECT_TRUE (counted.hasPrevious());
    }
    EXPECT_EQ (counting.targetsMade, made);
    EXPECT_EQ (counting.programsMade, postProgramCount);
    EXPECT_EQ (counting.texturesMade, texturesBefore);

    // a new size, quality or format re-makes everything and forgets the previous frame
    ASSERT_TRUE (counted.prepareTargets (counting, 64, 32, 1, false));
    // The previous frame's pictures have the old size, so they no longer count as the chain's
    // previous frame after a change.
    EXPECT_FALSE (counted.hasPrevious());
    EXPECT_GT (counting.targetsMade, made);
    const int afterSize = counting.targetsMade;
    ASSERT_TRUE (counted.prepareTargets (counting, 64, 32, 0, false));
    EXPECT_GT (counting.targetsMade, afterSize);
    // The float format can be tested only where the device can draw to half-float targets.
    // Elsewhere the step is skipped and the rest of the test still runs.
    if (counting.caps().halfFloatTargets)
    {
        const int afterQuality = counting.targetsMade;
        ASSERT_TRUE (counted.prepareTargets (counting, 64, 32, 0, true));
        EXPECT_EQ (counted.bloomFormat(), render::TextureFormat::Rgba16f);
        EXPECT_GT (counting.targetsMade, afterQuality);
    }

    // a target that cannot be made fails the preparation, and the next frame tries again
    counting.failTargetAt = counting.targetsMade + 5;
    // The refusal comes when part of the new set already exists. The second call has the same
    // arguments as the failed one, so the chain must not have noted the size as prepared, or it
    // would return true with targets missing.
    EXPECT_FALSE (counted.prepareTargets (counting, 80, 40, 2, false));
    EXPECT_TRUE (counted.prepareTargets (counting, 80, 40, 2, false));
    EXPECT_EQ (counted.levelCount(), 2);
    counted.release (counting);
    // After the release the accessor must return 0 and not the id of a destroyed target.
    EXPECT_EQ (counted.compositeTarget(), 0u);
}

// A shader that lets NaN or infinity into the glow spreads it over each level that samples the
// pixel, so one bad pixel can darken or whiten a large square. The test compares a picture with
// two broken pixels with one where the same two pixels are 0.
TEST_P (PostChainTest, BrokenPixelsStayOneBlackPixelWithoutADarkSquareInTheGlow)
{
    constexpr int w = 320, h = 180;
    ASSERT_TRUE (chain.prepareTargets (*gl.device, w, h, 2, true));
    FloatPicture zeroed (w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            // A grey ramp from 0 at the left to 8 at the right. The broken pixels stand at x = 30
            // and x = 60, where it is about 0.75 and 1.5.
            const float v = 8.0f * static_cast<float> (x) / (w - 1);
            zeroed.set (x, y, v, v, v);
        }
    // where the ramp is not yet white, so a change of the glow would show
    const std::pair<int, int> broken[] = { { 30, 90 }, { 60, 40 } };
    FloatPicture bad = zeroed;
    for (const auto& [x, y] : broken)
        zeroed.set (x, y, 0.0f, 0.0f, 0.0f);
    // One pixel has NaN in red alone, with valid green and blue, and the other is infinite in all
    // three channels. In both cases the whole pixel must count as black.
    bad.set (30, 90, std::numeric_limits<float>::quiet_NaN(), 1.0f, 1.0f);
    const float inf = std::numeric_limits<float>::infinity();
    bad.set (60, 40, inf, inf, inf);

    PostSettings s;
    s.bloomStrength = 0.6f;
    s.bloomThreshold = 0.75f;
    const auto zeroedTexture = keepTexture (zeroed.upload (*gl.device));
    const auto badTexture = keepTexture (bad.upload (*gl.device));
    runOnce (s, zeroedTexture);
    const auto reference = readTarget (*gl.device, chain.compositeTarget());
    runOnce (s, badTexture);
    const auto pixels = readTarget (*gl.device, chain.compositeTarget());
    // Fatal, because the loops below use one position in both pictures.
    ASSERT_EQ (pixels.size(), reference.size());
    EXPECT_TRUE (saveTargetPng (*gl.device, chain.finalTarget(), reviewFile ("post_broken_pixels", GetParam())));

    int worstFar = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            // read-back rows run top to bottom
            const int row = h - 1 - y;
            // `near` marks the 3 x 3 pixels around each broken one. They are left out of the far
            // comparison, and the broken pixels themselves are compared separately below.
            bool near = false;
            for (const auto& [bx, by] : broken)
                near = near || (std::abs (x - bx) <= 1 && std::abs (y - by) <= 1);
            const auto a = pixelAt (pixels, w, x, row), b = pixelAt (reference, w, x, row);
            for (int c = 0; c < 3; ++c)
                if (! near)
                    worstFar = std::max (worstFar, std::abs (a[static_cast<size_t> (c)] - b[static_cast<size_t> (c)]));
        }
    EXPECT_LE (worstFar, 3) << "the glow around a broken pixel keeps its light";
    for (const auto& [x, y] : broken)
    {
        const auto a = pixelAt (pixels, w, x, h - 1 - y), b = pixelAt (reference, w, x, h - 1 - y);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR (a[static_cast<size_t> (c)], b[static_cast<size_t> (c)], 3) << "as black as a 0 pixel";
    }

    // without the glow a broken pixel is exactly black
    s.bloomStrength = 0.0f;
    // With no glow added, nothing can cover the broken pixel, so exact black is asked for. Its
    // left neighbour must still be bright, which shows that the black does not spread sideways.
    runOnce (s, badTexture);
    const auto plain = readTarget (*gl.device, chain.compositeTarget());
    for (const auto& [x, y] : broken)
    {
        EXPECT_EQ (pixelAt (plain, w, x, h - 1 - y), (Rgba { 0, 0, 0, 255 }));
        EXPECT_GT (pixelAt (plain, w, x - 1, h - 1 - y)[1], 100);
    }
}

// The tone curves evaluated on the processor, in double precision.
double curveOf (double c, int mode)
{
    // For c = 1 the curves give 0.5 (mode 1), about 0.80 (mode 2) and about 0.68 (default). Mode 3
    // must not come here: it works on three channels together and is handled by mappedOf(), so
    // here it would fall into the default curve.
    switch (mode)
    {
        case 1: return c / (1.0 + c);
        case 2: return std::clamp (c * (2.51 * c + 0.03) / (c * (2.43 * c + 0.59) + 0.14), 0.0, 1.0);
        default: return 1.0 - std::exp (-1.15 * c);
    }
}

// Takes linear light and returns linear light: a matrix, a logarithmic scale, a polynomial in
// place of the contrast curve, a second matrix and a power of 2.2.
std::array<double, 3> agx (std::array<double, 3> c)
{
    // Both matrices are written column by column, as in GLSL, so the loops below index them as
    // [k][r]. Swapping the two indices would transpose the matrix and tint even grey.
    const double inset[3][3] = { { 0.842479062253094, 0.0423282422610123, 0.0423756549057051 },
                                 { 0.0784335999999992, 0.878468636469772, 0.0784336 },
                                 { 0.0792237451477643, 0.0791661274605434, 0.879142973793104 } };
    const double outset[3][3] = { { 1.19687900512017, -0.0528968517574562, -0.0529716355144438 },
                                  { -0.0980208811401368, 1.15190312990417, -0.0980434501171241 },
                                  { -0.0990297440797205, -0.0989611768448433, 1.15107367264116 } };
    std::array<double, 3> x {}, y {};
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k)
            x[static_cast<size_t> (r)] += inset[k][r] * c[static_cast<size_t> (k)]; // columns
    for (auto& v : x)
    {
        // The lower limit of 1e-10 keeps zero and negative values out of the logarithm. The clamp
        // then cuts to a range 16.5 stops wide, and the next line scales it to 0..1: for 0.18 the
        // logarithm is -2.474, which becomes 10 / 16.5 = 0.606.
        v = std::clamp (std::log2 (std::max (v, 1e-10)), -12.47393, 4.026069);
        v = (v + 12.47393) / 16.499999;
        v = 15.5 * std::pow (v, 6) - 40.14 * std::pow (v, 5) + 31.96 * std::pow (v, 4) - 6.868 * std::pow (v, 3)
            + 0.4298 * v * v + 0.1191 * v - 0.00232;
    }
    for (int r = 0; r < 3; ++r)
    {
        for (int k = 0; k < 3; ++k)
            y[static_cast<size_t> (r)] += outset[k][r] * x[static_cast<size_t> (k)];
        // The polynomial gives -0.00232 at 0 and the second matrix has negative entries, so a
        // value can fall below 0. A negative base with the exponent 2.2 would be NaN, hence the
        // clamp before the power.
        y[static_cast<size_t> (r)] = std::pow (std::clamp (y[static_cast<size_t> (r)], 0.0, 1.0), 2.2);
    }
    return y;
}

// Mixes two ways of applying a curve: to each channel alone, which shifts the hue of bright
// colours, and to the largest channel with the others scaled along, which keeps their ratio. AgX
// returns early, so huePreserve has no effect on it.
std::array<double, 3> mappedOf (std::array<double, 3> c, int mode, double huePreserve)
{
    if (mode == 3)
        return agx (c);
    const double m = std::max ({ c[0], c[1], c[2] });
    // The share of the hue-keeping way fades with brightness. Up to m = 2.5 it is the whole
    // huePreserve, at 5.25 it is half, and from 8 on it is 0, so very bright colours may run
    // towards white.
    const double t = std::clamp ((m - 2.5) / 5.5, 0.0, 1.0);
    const double share = huePreserve * (1.0 - t * t * (3.0 - 2.0 * t));
    std::array<double, 3> out {};
    for (size_t i = 0; i < 3; ++i)
    {
        const double per = curveOf (c[i], mode);
        // Near black the division by m would blow up, so `keep` is 0 there. For c = (1, 0.25,
        // 0.05) in mode 1, `per` is (0.5, 0.2, 0.048) and `keep` is (0.5, 0.125, 0.025), which has
        // the input's ratios.
        const double keep = m <= 0.00001 ? 0.0 : c[i] * curveOf (m, mode) / m;
        out[i] = per + (keep - per) * share;
    }
    return out;
}

// Compares the composite pass with the functions above for four modes and for huePreserve at both
// ends, over a grey and a saturated ramp.
TEST_P (PostChainTest, ToneCurvesMatchTheirFormulas)
{
    constexpr int w = 256, h = 2;
    ASSERT_TRUE (chain.prepareTargets (*gl.device, w, h, 2, true));
    FloatPicture picture (w, h);
    // The ramp ends at 8, where the share of the hue-keeping way reaches 0, so the whole fade
    // between 2.5 and 8 is covered.
    const auto rampValue = [] (int x) { return 8.0 * x / (w - 1); };
    for (int x = 0; x < w; ++x)
    {
        const auto v = static_cast<float> (rampValue (x));
        picture.set (x, 0, v, v, v); // grey
        picture.set (x, 1, v, 0.25f * v, 0.05f * v); // saturated
    }
    const auto texture = keepTexture (picture.upload (*gl.device));

    for (int mode = 0; mode < 4; ++mode)
        for (const double hp : { 0.0, 1.0 })
        {
            SCOPED_TRACE (testing::Message() << "mode " << mode << " hue preserve " << hp);
            PostSettings s;
            // Both modes are set alike, so no blend between two curves can enter the result.
            s.toneMode = s.incomingToneMode = static_cast<std::uint8_t> (mode);
            s.huePreserve = static_cast<float> (hp);
            runOnce (s, texture);
            const auto pixels = readTarget (*gl.device, chain.compositeTarget());
            int worst = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                {
                    const double v = rampValue (x);
                    const std::array<double, 3> c =
                        y == 0 ? std::array<double, 3> { v, v, v } : std::array<double, 3> { v, 0.25 * v, 0.05 * v };
                    auto out = mappedOf (c, mode, hp);
                    // mx is at least 1, so results within range stay as they are; one above 1
                    // would scale the three channels together and keep their ratio.
                    const double mx = std::max ({ out[0], out[1], out[2], 1.0 });
                    const auto got = pixelAt (pixels, w, x, h - 1 - y);
                    for (size_t i = 0; i < 3; ++i)
                    {
                        const double expected = 255.0 * srgbEncode (std::clamp (out[i] / mx, 0.0, 1.0));
                        // Counts whole steps beyond the half step that rounding to a byte may
                        // cost: a distance of 0.4 counts as 0 and 1.2 as 1. The limit of 2 thus
                        // allows a distance of 2.5.
                        worst = std::max (worst, static_cast<int> (std::ceil (std::abs (got[i] - expected) - 0.5)));
                    }
                }
            EXPECT_LE (worst, 2);
        }

    // between two scenes' curves the pictures blend by the progress
    PostSettings from, to, half;
    from.toneMode = half.toneMode = 0;
    to.toneMode = half.incomingToneMode = 2;
    half.toneBlend = 0.5f;
    // Reads one pixel of the grey ramp: read-back row 1 of two is picture row 0, and x = 40 is a
    // value of about 1.25. It is decoded to linear light because the blend happens there, and
    // averaging encoded bytes would give another number.
    const auto decoded = [&] (const PostSettings& s) {
        runOnce (s, texture);
        const auto p = readTarget (*gl.device, chain.compositeTarget());
        return srgbDecode (pixelAt (p, w, 40, 1)[1] / 255.0);
    };
    // By the formulas the first curve gives about 0.76 and the second about 0.85 at this pixel, so
    // the half-way picture should lie near 0.81.
    EXPECT_NEAR (decoded (half), 0.5 * (decoded (from) + decoded (to)), 0.01);
}

// A single very bright pixel that flickers would make the whole glow flicker. Steady mode must
// weigh it down, and plain mode must still let it glow.
TEST_P (PostChainTest, SteadyGlowTamesASingleHotPixel)
{
    constexpr int w = 96, h = 54;
    ASSERT_TRUE (chain.prepareTargets (*gl.device, w, h, 2, true));
    FloatPicture picture (w, h);
    picture.set (48, 27, 2000.0f, 2000.0f, 2000.0f);
    const auto texture = keepTexture (picture.upload (*gl.device));
    const auto glowAround = [&] (std::uint8_t steady) {
        PostSettings s;
        s.bloomStrength = 0.6f;
        s.steady = steady;
        runOnce (s, texture);
        const auto p = readTarget (*gl.device, chain.compositeTarget());
        long sum = 0;
        // Sums the green of the composite outside the 3 x 3 pixels around the bright one, so the
        // pixel itself does not count. Read-back rows run from the top, so picture row 27 is row
        // 26 here. The rest of the picture is black, which leaves the glow as the light being
        // measured.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (std::abs (x - 48) > 1 || std::abs (y - (h - 1 - 27)) > 1)
                    sum += pixelAt (p, w, x, y)[1];
        return sum;
    };
    const long plain = glowAround (0), steady = glowAround (1);
    // The lower limit guards the next line: if the glow were missing altogether, a ratio of two
    // tiny sums would say nothing.
    EXPECT_GT (plain, 3000) << "a hot pixel glows";
    EXPECT_LT (steady * 4, plain) << "the Karis average keeps one pixel from lighting the frame";
}

// On an OLED screen a pixel at exactly 0 is off, so even one step of dither or floor would show.
// Each effect set below must leave black at 0.
TEST_P (PostChainTest, OledBlackStaysExactlyBlack)
{
    constexpr int w = 64, h = 36;
    ASSERT_TRUE (chain.prepareTargets (*gl.device, w, h, 2, true));
    FloatPicture black (w, h);
    const auto texture = keepTexture (black.upload (*gl.device));
    PostSettings s;
    s.oled = 1;
    s.vibrance = 0.2f;
    s.bloomStrength = 0.6f;
    s.rays = 0.5f;
    s.ghosts = 0.5f;
    s.steady = 1;
    // with the palette's own floor colour, which OLED mode leaves out
    vek::visual::v1::FrameValues values;
    // The block is filled by hand because runOnce() would upload the one with a black floor, and
    // then the floor could not fail the test.
    values.width = w;
    values.height = h;
    FrameBlock block;
    block.fill (values);
    s.scenePicture = texture;
    // Several frames are run, since the chain feeds its last frame back through the limiter's
    // targets and the first frame alone would not show what builds up.
    for (std::uint64_t frame = 0; frame < 3; ++frame)
    {
        gl.device->saveHostState (w, h);
        gl.device->uploadBlock (block.bytes(), FrameBlock::byteSize);
        chain.run (*gl.device, s);
        gl.device->restoreHostState();
        EXPECT_TRUE (allPixels (readTarget (*gl.device, chain.finalTarget()), { 0, 0, 0, 255 })) << frame;
    }
    // The counter-check: the same scene, settings and frame block with OLED mode off must show
    // something, or the exact black above would prove nothing.
    s.oled = 0;
    gl.device->saveHostState (w, h);
    chain.run (*gl.device, s);
    gl.device->restoreHostState();
    EXPECT_FALSE (allPixels (readTarget (*gl.device, chain.finalTarget()), { 0, 0, 0, 255 }))
        << "without OLED mode the floor and the dither show";
}

// Off OLED mode a black scene shows the palette's background as its floor, as if the scene had drawn it: every
// palette's but night gold's, whose sky blue (a colour its scenes scale down themselves) is held to a dark tint
TEST_P (PostChainTest, PaletteFloorTintsTheDarkWithoutWashingIt)
{
    constexpr int w = 16, h = 8;
    ASSERT_TRUE (chain.prepareTargets (*gl.device, w, h, 2, true));
    PostSettings s;
    s.vibrance = 0.7f;
    s.huePreserve = 0.75f;
    // Fills the whole scene with one colour, runs the chain under the given palette and returns
    // the middle pixel. The picture is uniform, so it makes no difference that read-back rows are
    // flipped.
    auto composite = [&] (const Palette& palette, LinearColour fill) {
        FloatPicture picture (w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                picture.set (x, y, fill.r, fill.g, fill.b);
        s.scenePicture = keepTexture (picture.upload (*gl.device));
        FrameValues values;
        values.width = w;
        values.height = h;
        values.palette = palette;
        FrameBlock block;
        block.fill (values);
        gl.device->saveHostState (w, h);
        gl.device->uploadBlock (block.bytes(), FrameBlock::byteSize);
        chain.run (*gl.device, s);
        gl.device->restoreHostState();
        return pixelAt (readTarget (*gl.device, chain.compositeTarget()), w, w / 2, h / 2);
    };
    for (int i = 0; i < paletteCount; ++i)
    {
        const std::string key (paletteKeyAt (i));
        SCOPED_TRACE (key);
        const Palette palette = paletteAt (i);
        // The same colour is brought in two ways: as the palette's background behind a black
        // scene, and as the scene itself under a palette with its background set to 0. Clearing
        // the background matters, or the second picture would carry the colour twice.
        const auto floor = composite (palette, {});
        Palette unlit = palette;
        unlit.background = {};
        const auto drawn = composite (unlit, palette.background);
        // The other palettes must match to within one step, and `continue` keeps them out of the
        // special checks below.
        if (key != "night_gold")
        {
            for (size_t k = 0; k < 3; ++k)
                EXPECT_NEAR (floor[k], drawn[k], 1) << k;
            continue;
        }
        // drawn as a scene its sky blue reaches 166 of 255; the other palettes' floors 97 at most (neon synth's
        // blue), and night gold's no more than they
        EXPECT_GT (drawn[2], 160);
        EXPECT_LE (std::max ({ floor[0], floor[1], floor[2] }), 97);
        EXPECT_GT (floor[2], floor[1]) << "still the palette's blue";
        EXPECT_GT (floor[1], floor[0]);
    }
}

// 1000 pixels shown on 1040 are 3.8 % too few and get plain filtering; 900 are 13.5 % too few and
// get the sharpening upscaler. The two are told apart by the overshoot that sharpening leaves at a
// hard edge.
TEST_P (PostChainTest, PresentUpscalesOnlyAPictureMoreThanFivePercentSmaller)
{
    struct Case
    {
        int render;
        bool upscaled;
    };
    for (const Case c : { Case { 1000, false }, Case { 900, true } })
    {
        SCOPED_TRACE (c.render);
        constexpr int h = 4, output = 1040;
        ASSERT_TRUE (chain.prepareTargets (*gl.device, c.render, h, 0, true));
        FloatPicture picture (c.render, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < c.render; ++x)
            {
                // One vertical step from 0.2 to 0.8 in the middle. The vignette is switched off
                // below, because it would darken the sides and widen the range of values.
                const float v = x < c.render / 2 ? 0.2f : 0.8f;
                picture.set (x, y, v, v, v);
            }
        PostSettings s;
        s.vignette = 0.0f;
        runOnce (s, keepTexture (picture.upload (*gl.device)));
        const auto source = readTarget (*gl.device, chain.finalTarget());
        const auto into = keepTarget (output, h);
        gl.device->saveHostState (output, h);
        chain.present (*gl.device, output, h, into);
        gl.device->restoreHostState();
        const auto shown = readTarget (*gl.device, into);
        // Reads the red byte of each pixel, which is enough for a grey picture.
        const auto range = [] (const std::vector<std::uint8_t>& p) {
            int lo = 255, hi = 0;
            for (size_t i = 0; i < p.size(); i += 4)
            {
                lo = std::min<int> (lo, p[i]);
                hi = std::max<int> (hi, p[i]);
            }
            return std::pair { lo, hi };
        };
        const auto [srcLo, srcHi] = range (source);
        const auto [lo, hi] = range (shown);
        // Plain filtering averages neighbours, so it cannot leave the source's range. Sharpening
        // does so on at least one side of the edge, and the margin of 2 keeps rounding from
        // passing for it.
        if (c.upscaled)
            EXPECT_TRUE (lo < srcLo - 2 || hi > srcHi + 2) << "the sharpened edge rings: " << lo << ".." << hi;
        else
        {
            EXPECT_GE (lo, srcLo);
            EXPECT_LE (hi, srcHi);
        }
    }
}

// Switches on one lens effect at a time and asks for more total light than the same frame with
// glow alone.
TEST_P (PostChainTest, EveryLensEffectAddsLight)
{
    constexpr int w = 320, h = 180;
    ASSERT_TRUE (chain.prepareTargets (*gl.device, w, h, 2, true));
    FloatPicture picture (w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            picture.set (x, y, 0.02f, 0.02f, 0.03f);
    // Three squares of 5 x 5 pixels, far brighter than the dim background and away from the
    // centre, give the effects something to work on.
    for (const auto& [cx, cy] : { std::pair { 80, 130 }, std::pair { 240, 60 }, std::pair { 170, 95 } })
        for (int y = cy - 2; y <= cy + 2; ++y)
            for (int x = cx - 2; x <= cx + 2; ++x)
                picture.set (x, y, 40.0f, 30.0f, 20.0f);
    const auto texture = keepTexture (picture.upload (*gl.device));
    // Adds red, green and blue and leaves alpha out, which would add the same amount to each
    // picture.
    const auto total = [] (const std::vector<std::uint8_t>& p) {
        long sum = 0;
        for (size_t i = 0; i < p.size(); i += 4)
            sum += p[i] + p[i + 1] + p[i + 2];
        return sum;
    };
    PostSettings plain;
    plain.bloomStrength = 0.6f;
    plain.vignette = 0.0f;
    runOnce (plain, texture);
    const long base = total (readTarget (*gl.device, chain.compositeTarget()));
    EXPECT_TRUE (saveTargetPng (*gl.device, chain.finalTarget(), reviewFile ("post_lens_none", GetParam())));

    struct Effect
    {
        const char* name;
        // A pointer to a member lets one loop set a different field each time. Each round starts
        // from a copy of `plain`, so no effect is left on from the round before.
        float PostSettings::*value;
    };
    const Effect effects[] = { { "ghosts", &PostSettings::ghosts },   { "halo", &PostSettings::halo },
                               { "streaks", &PostSettings::streaks }, { "star", &PostSettings::star },
                               { "dirt", &PostSettings::dirt },       { "halation", &PostSettings::halation },
                               { "rays", &PostSettings::rays } };
    for (const auto& e : effects)
    {
        SCOPED_TRACE (e.name);
        PostSettings s = plain;
        s.*(e.value) = 1.0f;
        runOnce (s, texture);
        // The margin of 200 over a sum of 172,800 bytes asks for more than stray rounding, yet
        // lets a faint effect pass.
        EXPECT_GT (total (readTarget (*gl.device, chain.compositeTarget())), base + 200);
        EXPECT_TRUE (saveTargetPng (*gl.device, chain.finalTarget(),
                                    reviewFile (juce::String ("post_lens_") + e.name, GetParam())));
    }
}

/** Keeps a copy of the last draw of one of a few programs: by default whichever composite program it used. */
class CompositeRecorder : public CountingDevice
{
public:
    // The default list holds the composites without the built-in limiter; a frame drawn with a
    // limited one would leave the record empty. Another list makes the class record other passes,
    // as the warp and title tests do.
    CompositeRecorder (render::RenderDevice& inner, const PostChain& c,
                       std::vector<int> kept = { postComposite, postCompositePlain, postCompositeTone0,
                                                 postCompositeTone1, postCompositeTone2, postCompositeTone3 })
        : CountingDevice (inner), chain (c), programs (std::move (kept))
    {
    }

    // A later matching draw overwrites an earlier one, so the record is the last. The block is
    // copied byte by byte because the call holds just a pointer to it. The draw is then passed on,
    // so the picture comes out as it would without the recorder.
    void draw (const render::DrawCall& call) override
    {
        if (std::any_of (programs.begin(), programs.end(), [&] (int p) { return call.program == chain.program (p); }))
        {
            program = call.program;
            std::copy (call.textures, call.textures + 3, textures);
            const auto* bytes = static_cast<const std::uint8_t*> (call.sceneBlock);
            block.assign (bytes, bytes + call.sceneBlockSize);
        }
        CountingDevice::draw (call);
    }

    std::uint32_t program = 0;
    std::uint32_t textures[3] {};
    std::vector<std::uint8_t> block;

private:
    const PostChain& chain;
    std::vector<int> programs;
};

// The chain picks a cheaper program when no lens value is above 0. This checks the choice for each
// kind of setting, then redraws the recorded pass with other programs and asks for identical
// bytes, so the choice can never be seen.
TEST_P (PostChainTest, LensFreeCompositeRunsOnlyWhileNoLensValueIsOnAndDrawsTheSamePicture)
{
    constexpr int w = 320, h = 180;
    ASSERT_TRUE (chain.prepareTargets (*gl.device, w, h, 2, true));
    FloatPicture picture (w, h);
    // Two ramps and a fine pattern in blue give many different values, so a program that treats
    // some of them differently is likely to show it. The three bright squares feed the lens
    // effects.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            picture.set (x, y, 0.5f * x / w, 0.3f * y / h, 0.05f + 0.1f * ((x + y) % 7) / 7.0f);
    for (const auto& [cx, cy] : { std::pair { 80, 130 }, std::pair { 240, 60 }, std::pair { 170, 95 } })
        for (int y = cy - 2; y <= cy + 2; ++y)
            for (int x = cx - 2; x <= cx + 2; ++x)
                picture.set (x, y, 40.0f, 30.0f, 20.0f);
    const auto texture = keepTexture (picture.upload (*gl.device));
    const auto replay = keepTarget (w, h);

    struct Case
    {
        const char* name;
        // The lambdas below capture nothing, so they convert to a plain function pointer.
        void (*change) (PostSettings&);
        bool lensOn;
        // By default a lens value that is on must also be visible. The last case sets this to
        // false: a star of 1e-6 has to pick the full program, though it is too small for the
        // picture to be held to differ.
        bool shows = lensOn; // the lens value is big enough to change an eight-bit pixel
    };
    const Case cases[] = {
        { "defaults", [] (PostSettings&) {}, false },
        { "reinhard, hue kept", [] (PostSettings& s) { s.toneMode = 1, s.huePreserve = 0.7f; }, false },
        { "aces to agx halfway", [] (PostSettings& s) { s.toneMode = 2, s.incomingToneMode = 3, s.toneBlend = 0.5f; },
          false },
        { "aces", [] (PostSettings& s) { s.toneMode = 2; }, false },
        { "reinhard blended with itself", [] (PostSettings& s) { s.toneMode = 1, s.incomingToneMode = 1, s.toneBlend = 0.5f; },
          false },
        { "agx, blend not started", [] (PostSettings& s) { s.toneMode = 3, s.incomingToneMode = 0; }, false },
        { "unknown curve", [] (PostSettings& s) { s.toneMode = 7; }, false },
        { "agx, vibrance, aberration",
          [] (PostSettings& s) { s.toneMode = 3, s.vibrance = 0.8f, s.aberration = 0.006f; }, false },
        { "oled, light point moved", [] (PostSettings& s) { s.oled = 1, s.lightX = 0.1f, s.lightY = 0.9f; }, false },
        { "negative lens values", [] (PostSettings& s) { s.ghosts = -1.0f, s.rays = -0.5f, s.halation = -0.1f; },
          false },
        { "ghosts", [] (PostSettings& s) { s.ghosts = 0.4f; }, true },
        { "halo", [] (PostSettings& s) { s.halo = 0.4f; }, true },
        { "streaks", [] (PostSettings& s) { s.streaks = 0.4f; }, true },
        { "star", [] (PostSettings& s) { s.star = 0.4f; }, true },
        { "dirt", [] (PostSettings& s) { s.dirt = 0.4f; }, true },
        { "halation", [] (PostSettings& s) { s.halation = 0.4f; }, true },
        { "rays", [] (PostSettings& s) { s.rays = 0.4f; }, true },
        { "star, tiny", [] (PostSettings& s) { s.star = 1e-6f; }, true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PostSettings s;
        s.bloomStrength = 0.6f;
        s.scenePicture = texture;
        c.change (s);

        CompositeRecorder recorder (*gl.device, chain);
        const auto frame = blackFloorBlock (w, h);
        // The state stays saved until all redraws are done, because they need the frame block
        // uploaded here. Restoring earlier would let them run under the host's state.
        gl.device->saveHostState (w, h);
        gl.device->uploadBlock (frame.bytes(), FrameBlock::byteSize);
        chain.run (recorder, s);
        // 96 bytes are 24 floats. A check here catches a run in which no composite program was
        // recorded, before the empty block is used below.
        ASSERT_EQ (recorder.block.size(), 96u);
        // without lens values and without a blend of two curves, the composite with the one curve built in
        const bool ownCurve = ! c.lensOn && s.toneMode <= 3 && ! (s.toneBlend > 0.0f && s.incomingToneMode != s.toneMode);
        // A blend counts only when it has started and leads to another curve. Reinhard blended
        // with itself therefore still uses its own program, as does AgX with a blend of 0. Mode 7
        // has no built-in program and falls to the general lens-free one.
        const int expected =
            c.lensOn ? postComposite : (ownCurve ? postCompositeTone0 + s.toneMode : postCompositePlain);
        EXPECT_EQ (recorder.program, chain.program (expected));
        const auto drawn = readTarget (*gl.device, chain.compositeTarget());

        // the same pass again with the full program, then with the lens-free one
        const auto redraw = [&] (int which) {
            // The recorded textures are still the chain's own glow and scene, and the target is a
            // separate one, so the composite the chain drew is left untouched.
            fullScreenPass (*gl.device, chain.program (which), replay, recorder.textures, 3, recorder.block.data(),
                            static_cast<std::uint32_t> (recorder.block.size()));
            return readTarget (*gl.device, replay);
        };
        const auto full = redraw (postComposite);
        const auto plain = redraw (postCompositePlain);
        if (ownCurve)
            EXPECT_TRUE (redraw (expected) == full) << "the built-in curve draws the same picture";
        gl.device->restoreHostState();

        ASSERT_EQ (drawn.size(), static_cast<size_t> (w * h * 4));
        EXPECT_TRUE (drawn == full) << "the chain's picture is the full program's, bit for bit";
        // The tiny star meets neither branch: its lens is on, so equality is not demanded, and it
        // is too small to demand a difference.
        if (c.shows)
            EXPECT_FALSE (plain == full) << "the lens value shows only in the full program";
        else if (! c.lensOn)
            EXPECT_TRUE (plain == full);
    }
}

// Checks the strength of the feedback in frame steps of 1/60 s. It uses uniform pictures, so that
// moving the picture does not change the middle pixel and only the fade is measured.
TEST_P (PostChainTest, WarpFadesByFrameStepsAndDecayZeroDrawsNothing)
{
    constexpr int w = 32, h = 16;
    const auto source = keepTarget (w, h);
    const auto into = keepTarget (w, h);
    std::uint32_t sourceTexture = 0;
    gl.device->targetTexture (sourceTexture, source);
    const auto block = blackFloorBlock (w, h);
    // Clearing does the drawing here: the source gets the test colour and the output a grey of
    // 0.25, which is byte 64. If the warp draws no pass, that 64 is still there afterwards.
    const auto warp = [&] (float dt, FeedbackHint hint, std::array<float, 4> sourceColour) {
        gl.device->saveHostState (w, h);
        gl.device->uploadBlock (block.bytes(), FrameBlock::byteSize);
        gl.device->beginPass (source, sourceColour.data());
        const float grey[4] = { 0.25f, 0.25f, 0.25f, 1.0f };
        gl.device->beginPass (into, grey);
        chain.feedbackWarp (*gl.device, sourceTexture, into, dt, hint, 0.0f);
        gl.device->restoreHostState();
        return pixelAt (readTarget (*gl.device, into), w, w / 2, h / 2)[0];
    };

    FeedbackHint hold;
    hold.decay = 1.0f;
    FeedbackHint half;
    half.decay = 0.5f;
    FeedbackHint moving = half;
    moving.zoom = 1.3f;
    moving.rotate = 0.4f;
    moving.driftX = 0.1f;
    moving.swirl = 0.5f;

    // 8-bit bloom format: the extra fade of 1/170 per frame step
    ASSERT_TRUE (chain.prepareTargets (*gl.device, w, h, 2, false));
    EXPECT_EQ (warp (1.0f / 60.0f, FeedbackHint {}, { 1, 1, 1, 1 }), 64) << "decay 0: no pass";
    // Without the extra fade 0.5 would stay at byte 128. In eight bits a slow decay could get
    // stuck on rounding, so the format without float must lose a little at each step.
    const int faded = warp (1.0f / 60.0f, hold, { 0.5f, 0.5f, 0.5f, 1 });
    EXPECT_GE (faded, 126);
    EXPECT_LE (faded, 127);
    // With no time passed, even a hint with zoom, rotation and a decay of 0.5 must leave the
    // picture alone.
    EXPECT_EQ (warp (0.0f, moving, { 0.5f, 0.5f, 0.5f, 1 }), 128) << "dt 0 is the identity";

    if (gl.device->caps().halfFloatTargets)
    {
        ASSERT_TRUE (chain.prepareTargets (*gl.device, w, h, 2, true));
        EXPECT_EQ (warp (1.0f / 60.0f, hold, { 0.5f, 0.5f, 0.5f, 1 }), 128) << "no extra fade in float";
        EXPECT_NEAR (warp (1.0f / 60.0f, half, { 1, 1, 1, 1 }), 128, 1);
        // 0.1 s would be six steps, which would leave 255 / 64 = 4. The limit of four steps gives
        // 255 / 16 = 16, the same as the 1/15 s on the next line.
        EXPECT_NEAR (warp (0.1f, half, { 1, 1, 1, 1 }), 16, 1) << "at most four steps";
        EXPECT_NEAR (warp (1.0f / 15.0f, half, { 1, 1, 1, 1 }), 16, 1);
    }
}

// Swirl is the one value that needs the noise, so a hint without it may use the shorter program.
// The result must match the full program with the same inputs.
TEST_P (PostChainTest, WarpWithoutSwirlLeavesTheNoiseOutAndDrawsTheSamePicture)
{
    constexpr int w = 64, h = 36;
    ASSERT_TRUE (chain.prepareTargets (*gl.device, w, h, 2, true));
    FloatPicture picture (w, h);
    // A ramp in red and squares of four pixels in green make each shift of a sample visible; a
    // uniform picture would match under any warp.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            picture.set (x, y, static_cast<float> (x) / w, (x / 4 + y / 4) % 2 != 0 ? 1.0f : 0.1f, 0.3f);
    const auto source = keepTexture (picture.upload (*gl.device));
    const auto into = keepTarget (w, h, render::TextureFormat::Rgba16f);
    const auto replay = keepTarget (w, h, render::TextureFormat::Rgba16f);
    const auto block = blackFloorBlock (w, h, 90);
    FeedbackHint hint;
    hint.decay = 0.9f;
    hint.zoom = 1.1f;
    hint.rotate = 0.3f;
    hint.driftY = 0.05f;

    for (const float swirl : { 0.0f, 0.5f })
    {
        SCOPED_TRACE (swirl);
        hint.swirl = swirl;
        // The recorder is given the two warp programs in place of its default list of composites.
        CompositeRecorder recorder (*gl.device, chain, { postWarp, postWarpStill });
        gl.device->saveHostState (w, h);
        gl.device->uploadBlock (block.bytes(), FrameBlock::byteSize);
        chain.feedbackWarp (recorder, source, into, 1.0f / 60.0f, hint, 0.0f);
        EXPECT_EQ (recorder.program, chain.program (swirl == 0.0f ? postWarpStill : postWarp));
        // The redraw passes one texture, since the warp reads the source alone, and the recorded
        // block, so the program is the one thing that differs.
        fullScreenPass (*gl.device, chain.program (postWarp), replay, recorder.textures, 1, recorder.block.data(),
                        static_cast<std::uint32_t> (recorder.block.size()));
        gl.device->restoreHostState();
        const auto drawn = readTarget (*gl.device, into);
        // Two black pictures would also be equal, so this makes sure that something was drawn
        // before the comparison counts.
        EXPECT_FALSE (allPixels (drawn, { 0, 0, 0, 255 }));
        EXPECT_TRUE (drawn == readTarget (*gl.device, replay)) << "the full program's picture";
    }
}

// Follows the limiter over a sequence of frames, each step of which starts from the result of the
// one before. Inserting or moving a run changes what the later expectations mean.
TEST_P (PostChainTest, LimiterHoldsEveryCellToItsRate)
{
    constexpr int w = 64, h = 64;
    ASSERT_TRUE (chain.prepareTargets (*gl.device, w, h, 1, true));
    FloatPicture white (w, h), black (w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            white.set (x, y, 1.0f, 1.0f, 1.0f);
    const auto whiteTexture = keepTexture (white.upload (*gl.device));
    const auto blackTexture = keepTexture (black.upload (*gl.device));
    // Reads the first channel of each of the 8 x 8 cells of the limited picture's statistics.
    const auto cells = [&] {
        const auto p = readTarget (*gl.device, chain.limitedStatsTarget());
        std::vector<int> y;
        for (size_t i = 0; i < p.size(); i += 4)
            y.push_back (p[i]);
        return y;
    };
    PostSettings s;
    s.limiterActive = 1;
    s.limiterStep = 0.3f / 60.0f;
    s.sameSize = 1;

    runOnce (s, whiteTexture, 0);
    auto last = cells();
    ASSERT_EQ (last.size(), 64u);
    const int whiteLevel = last[0];
    EXPECT_GT (whiteLevel, 120) << "the first frame after the targets were made is not limited";
    // The step of 0.005 is 1.275 in bytes, and one more is allowed for rounding. That makes 2.275,
    // so in whole bytes a cell may move by 2 per frame.
    const double allowed = (0.3 / 60.0 + 1.0 / 255.0) * 255.0;
    // Odd frames are black and even ones white, the harshest flicker there is. Without the limiter
    // each cell would jump by its whole white level from frame to frame.
    for (int frame = 1; frame <= 12; ++frame)
    {
        runOnce (s, frame % 2 != 0 ? blackTexture : whiteTexture, static_cast<std::uint64_t> (frame));
        const auto now = cells();
        for (size_t c = 0; c < now.size(); ++c)
            ASSERT_LE (std::abs (now[c] - last[c]), allowed) << "frame " << frame << " cell " << c;
        last = now;
    }
    EXPECT_GT (last[0], whiteLevel - 12) << "the picture stays near white";

    // The first frame after the targets change is limited against the last one shown before: a new size, then a
    // new bloom quality and another size before any run. The carried frame is gone after that run.
    const auto live = gl.device->liveObjectCount();
    // Checks one change of targets: before the run the chain must hold the carried frame, after it
    // the frame must be gone, and the cells may not have moved further than in any other frame.
    // `last` is updated so that the next change is measured from here.
    const auto heldAcrossTheChange = [&] (const char* change, std::uint64_t serial) {
        SCOPED_TRACE (change);
        EXPECT_TRUE (chain.carriesPrevious());
        runOnce (s, blackTexture, serial);
        EXPECT_FALSE (chain.carriesPrevious());
        const auto now = cells();
        for (size_t c = 0; c < now.size(); ++c)
            ASSERT_LE (std::abs (now[c] - last[c]), allowed) << "cell " << c;
        last = now;
    };
    ASSERT_TRUE (chain.prepareTargets (*gl.device, 48, 48, 1, true));
    s.sameSize = 0;
    heldAcrossTheChange ("size", 13);
    s.sameSize = 1;
    // Two changes without a run between them: the second must pass on the frame carried by the
    // first and not replace it with targets that were never drawn.
    ASSERT_TRUE (chain.prepareTargets (*gl.device, 48, 48, 0, true));
    ASSERT_TRUE (chain.prepareTargets (*gl.device, 40, 40, 0, true));
    heldAcrossTheChange ("quality and size", 14);
    EXPECT_GT (last[0], whiteLevel - 12);
    // Goes back to the first size and quality, since the number of live objects can be compared
    // only for an equal set. The run uses up the carried frame, so its targets should be gone by
    // the count.
    ASSERT_TRUE (chain.prepareTargets (*gl.device, w, h, 1, true));
    runOnce (s, whiteTexture, 15);
    EXPECT_EQ (gl.device->liveObjectCount(), live) << "the carried targets were destroyed";

    // only targets made from nothing have no previous frame
    chain.releaseTargets (*gl.device);
    // An explicit release drops the previous frame, unlike a change of size. The black frame is
    // therefore shown at once as 0, and the white one after it may rise by 2 at most.
    ASSERT_TRUE (chain.prepareTargets (*gl.device, 48, 48, 1, true));
    EXPECT_FALSE (chain.carriesPrevious());
    runOnce (s, blackTexture, 16);
    EXPECT_EQ (cells()[0], 0) << "nothing was shown before targets made from nothing";
    runOnce (s, whiteTexture, 17);
    EXPECT_LE (cells()[0], allowed);
    runOnce (s, whiteTexture, 18);

    // switched off after a lit frame, the limiter hands the black composite on unchanged
    s.limiterActive = 0;
    runOnce (s, blackTexture, 19);
    // With the limiter off both targets must read the same, whichever way the chain gets there.
    EXPECT_TRUE (readTarget (*gl.device, chain.limitedTarget()) == readTarget (*gl.device, chain.compositeTarget()));
    EXPECT_EQ (cells()[0], 0);

    // switched on again, it starts from the frame it left alone, not from the last one it limited
    runOnce (s, blackTexture, 20);
    // The last frame shown was black, so the white one may rise just a little from 0. A high value
    // would mean that the chain had kept the statistics from before the limiter was switched off.
    s.limiterActive = 1;
    runOnce (s, whiteTexture, 21);
    EXPECT_LE (cells()[0], allowed);
    EXPECT_GT (cells()[0], 0);
}

/** Counts the passes begun on each target and the draws of one program. */
class PassCounter : public CountingDevice
{
public:
    // The program to count is given by its id in the chain, so the chain must have made its
    // programs first. A program of 0 is used where only the passes matter.
    PassCounter (render::RenderDevice& wrapped, std::uint32_t counted) : CountingDevice (wrapped), program (counted) {}
    void beginPass (std::uint32_t target, const float* clear) override
    {
        ++passes[target];
        CountingDevice::beginPass (target, clear);
    }
    void draw (const render::DrawCall& call) override
    {
        draws += call.program == program ? 1 : 0;
        CountingDevice::draw (call);
    }
    // Reading an unknown target with [] gives 0, so a target without a pass needs no special case
    // in the tests.
    std::map<std::uint32_t, int> passes;
    int draws = 0;

private:
    std::uint32_t program;
};

// The limited composite must be drawn for frames that are limited and for no others, so a chain
// with the limiter off does not pay for it.
TEST_P (PostChainTest, LimiterPassRunsOnlyOnFramesItLimits)
{
    constexpr int w = 64, h = 32;
    ASSERT_TRUE (chain.prepareTargets (*gl.device, w, h, 1, false));
    FloatPicture grey (w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            grey.set (x, y, 0.4f, 0.4f, 0.4f);
    const auto texture = keepTexture (grey.upload (*gl.device));
    struct Case
    {
        std::uint8_t active, sameSize;
        // Of the three frames run below, two can be limited. sameSize does not change that, as the
        // second and third case show.
        int draws; // the first frame after the targets were made from nothing is never limited
    };
    for (const Case c : { Case { 0, 1, 0 }, Case { 1, 0, 2 }, Case { 1, 1, 2 } })
    {
        SCOPED_TRACE (testing::Message() << int (c.active) << " " << int (c.sameSize));
        // made from nothing, so every case starts without a previous frame
        chain.releaseTargets (*gl.device);
        ASSERT_TRUE (chain.prepareTargets (*gl.device, w, h, 1, false));
        // the grey frame's composite has no lens and one curve: the limiter runs inside that composite's own way
        PassCounter counter (*gl.device, chain.program (postCompositeTone0Limited));
        PostSettings s;
        s.scenePicture = texture;
        s.limiterActive = c.active;
        s.sameSize = c.sameSize;
        s.limiterStep = 0.005f;
        const auto block = blackFloorBlock (w, h);
        // The counter stands between the chain and the device for the whole frame, so saving,
        // uploading and restoring go through it as well.
        for (int frame = 0; frame < 3; ++frame)
        {
            counter.saveHostState (w, h);
            counter.uploadBlock (block.bytes(), FrameBlock::byteSize);
            ASSERT_NE (chain.run (counter, s), 0u);
            counter.restoreHostState();
        }
        EXPECT_EQ (counter.draws, c.draws);
        // The frames that skip the limiter must still leave the picture where readers of the
        // limited target look for it.
        if (c.draws == 0)
            EXPECT_TRUE (readTarget (*gl.device, chain.limitedTarget())
                         == readTarget (*gl.device, chain.compositeTarget()));
    }
}

// runInto() may draw the final pass straight into the output when the sizes agree, which saves a
// pass. This compares it with run() followed by present() for sizes that take the different ways.
TEST_P (PostChainTest, RunIntoShowsWhatRunAndPresentShow)
{
    constexpr int w = 96, h = 54;
    FloatPicture picture (w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            picture.set (x, y, 2.0f * x / w, 0.5f * y / h, (x / 6 + y / 6) % 2 != 0 ? 0.8f : 0.05f);
    const auto texture = keepTexture (picture.upload (*gl.device));
    const std::vector<std::uint8_t> caption (4 * 4 * 4, 200);
    const auto title = keepTexture (byteTexture (*gl.device, 4, 4, caption));

    struct Case
    {
        const char* name;
        int outputWidth, outputHeight;
        bool keepFinal;
        bool direct; // the final pass draws into the output
    };
    // The direct way needs both an equal size and no wish to keep the final target. 100 x 56 is
    // about 4 % larger than 96 x 54 and 192 x 108 twice as large, so the last two cases take the
    // two ways of present().
    const Case cases[] = {
        { "the frame's size", w, h, false, true },
        { "the frame's size, final target kept", w, h, true, false },
        { "up to 5 % larger", w + 4, h + 2, false, false },
        { "upscaled", 2 * w, 2 * h, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (chain.prepareTargets (*gl.device, w, h, 2, true));
        PostSettings s;
        s.scenePicture = texture;
        s.bloomStrength = 0.5f;
        s.titlePicture = title;
        s.titleRect = { 0.3f, 0.3f, 0.6f, 0.5f };
        s.titleAlpha = 0.7f;
        const auto expected = keepTarget (c.outputWidth, c.outputHeight);
        const auto shown = keepTarget (c.outputWidth, c.outputHeight);
        const auto block = blackFloorBlock (w, h, 5);
        gl.device->saveHostState (c.outputWidth, c.outputHeight);
        gl.device->uploadBlock (block.bytes(), FrameBlock::byteSize);
        // The frame is drawn twice with the same settings and the same frame block, first the long
        // way for the expected picture and then through runInto().
        ASSERT_NE (chain.run (*gl.device, s), 0u);
        chain.present (*gl.device, c.outputWidth, c.outputHeight, expected);
        const auto finalBefore = readTarget (*gl.device, chain.finalTarget());

        PassCounter counter (*gl.device, 0);
        ASSERT_TRUE (chain.runInto (counter, s, c.outputWidth, c.outputHeight, shown, c.keepFinal));
        gl.device->restoreHostState();
        // A direct draw must not touch the final target, while any other way draws it exactly
        // once. The output gets one pass in either case.
        EXPECT_EQ (counter.passes[chain.finalTarget()], c.direct ? 0 : 1);
        EXPECT_EQ (counter.passes[shown], 1);
        const auto picture = readTarget (*gl.device, shown);
        EXPECT_TRUE (picture == readTarget (*gl.device, expected)) << "byte for byte";
        EXPECT_FALSE (allPixels (picture, { 0, 0, 0, 255 }));
        // Asking to keep the final target must leave this frame in it, since a later reader takes
        // it from there.
        if (c.keepFinal)
            EXPECT_TRUE (readTarget (*gl.device, chain.finalTarget()) == finalBefore) << "the frame the frost reads";
    }

    // A chain without programs or targets must return false and not try to draw.
    PostChain empty;
    EXPECT_FALSE (empty.runInto (*gl.device, PostSettings {}, w, h, keepTarget (w, h)))
        << "no targets, nothing drawn";
}

// Both passes move pixels without the tone curves, so the expected bytes follow directly from the
// picture.
TEST_P (PostChainTest, CopyAndCropTakeTheirWindowAndNeutraliseBrokenPixels)
{
    constexpr int w = 64, h = 32;
    FloatPicture picture (w, h);
    // Red rises with x and green with y, so each pixel carries its own position and a shift or a
    // flip shows in the bytes.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            picture.set (x, y, static_cast<float> (x) / 63.0f, static_cast<float> (y) / 31.0f, 0.5f);
    picture.set (40, 10, std::numeric_limits<float>::quiet_NaN(), 0.5f, 0.5f);
    const auto texture = keepTexture (picture.upload (*gl.device));
    const auto whole = keepTarget (w, h);
    const auto half = keepTarget (w / 2, h);
    gl.device->saveHostState (w, h);
    chain.copy (*gl.device, texture, whole);
    // The window starts at half the width and is half as wide. Drawn into a target of 32 pixels it
    // keeps the scale of 1:1, so pixel x of the crop is pixel x + 32 of the copy.
    chain.crop (*gl.device, texture, half, 0.5f, 0.0f, 0.5f, 1.0f);
    gl.device->restoreHostState();
    const auto copied = readTarget (*gl.device, whole);
    const auto cropped = readTarget (*gl.device, half);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const auto c = pixelAt (copied, w, x, h - 1 - y);
            // A NaN in red alone must turn the whole pixel black. `continue` then skips the ramp
            // checks, which cannot hold there.
            if (x == 40 && y == 10)
            {
                EXPECT_EQ (c, (Rgba { 0, 0, 0, 255 }));
                continue;
            }
            ASSERT_NEAR (c[0], std::lround (255.0 * x / 63.0), 1) << x << "," << y;
            ASSERT_NEAR (c[1], std::lround (255.0 * y / 31.0), 1) << x << "," << y;
            EXPECT_EQ (c[3], 255);
            if (x >= w / 2)
            {
                // Exact equality is possible because both passes sample the same texel centres; a
                // window half a texel off would mix neighbours.
                ASSERT_EQ (pixelAt (cropped, w / 2, x - w / 2, h - 1 - y), c) << x << "," << y;
            }
        }
}

// Covers the position, direction and mixing of the title, and then the choice of the shorter final
// program when there is no title to draw.
TEST_P (PostChainTest, TitleCardIsDrawnUprightInItsRectangle)
{
    constexpr int w = 64, h = 32;
    ASSERT_TRUE (chain.prepareTargets (*gl.device, w, h, 2, true));
    FloatPicture black (w, h);
    const auto scene = keepTexture (black.upload (*gl.device));
    // two rows, the first one (the top of the caption) red, the second blue
    const std::vector<std::uint8_t> caption = { 255, 0, 0, 255, 255, 0, 0, 255, 0, 0, 255, 255, 0, 0, 255, 255 };
    const auto title = keepTexture (byteTexture (*gl.device, 2, 2, caption));
    PostSettings s;
    s.oled = 1;
    s.vignette = 0.0f;
    s.titlePicture = title;
    // On 64 x 32 pixels the rectangle covers columns 16 to 47 and rows 8 to 23, with the border
    // between red and blue at row 16.
    s.titleRect = { 0.25f, 0.25f, 0.75f, 0.75f };
    s.titleAlpha = 1.0f;
    runOnce (s, scene);
    auto shown = readTarget (*gl.device, chain.finalTarget());
    // Row 10 lies in the upper half of the card and row 21 in the lower. The red caption row came
    // first in memory, so red must be at the top; a flipped card would swap the two.
    const auto upper = pixelAt (shown, w, 32, 10), lower = pixelAt (shown, w, 32, 21);
    EXPECT_GT (upper[0], 200);
    EXPECT_LT (upper[2], 40);
    EXPECT_GT (lower[2], 200);
    EXPECT_LT (lower[0], 40);
    EXPECT_EQ (pixelAt (shown, w, 4, 4), (Rgba { 0, 0, 0, 255 })) << "outside the rectangle";

    s.titleAlpha = 0.5f;
    runOnce (s, scene);
    shown = readTarget (*gl.device, chain.finalTarget());
    // Half of full red over black is 0.5 in linear light, which is byte 188 after encoding. Mixing
    // the encoded values would give 128.
    EXPECT_NEAR (pixelAt (shown, w, 32, 10)[0], 255.0 * srgbEncode (0.5), 2) << "mixed in linear light";
    // The alpha is still 0.5 here, so the missing picture alone has to keep the title away.
    s.titlePicture = 0;
    runOnce (s, scene);
    EXPECT_TRUE (allPixels (readTarget (*gl.device, chain.finalTarget()), { 0, 0, 0, 255 })) << "no picture, no title";

    // frames without a card leave the title code out and draw what the full pass draws
    FloatPicture ramp (w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            ramp.set (x, y, static_cast<float> (x) / w, 0.5f, static_cast<float> (y) / h);
    const auto replay = keepTarget (w, h);
    // An alpha of 0 or below means no card although a picture is set, so only 1.0 may pick the
    // program with the title code.
    for (const float alpha : { 1.0f, 0.0f, -1.0f })
    {
        SCOPED_TRACE (alpha);
        s.titlePicture = title;
        s.titleAlpha = alpha;
        s.vignette = 0.35f;
        s.scenePicture = keepTexture (ramp.upload (*gl.device));
        // The recorder watches the two final programs, and the redraw with the full one must give
        // the same bytes for an invisible title as the shorter one.
        CompositeRecorder recorder (*gl.device, chain, { postFinal, postFinalPlain });
        const auto block = blackFloorBlock (w, h, 3);
        gl.device->saveHostState (w, h);
        gl.device->uploadBlock (block.bytes(), FrameBlock::byteSize);
        chain.run (recorder, s);
        EXPECT_EQ (recorder.program, chain.program (alpha > 0.0f ? postFinal : postFinalPlain));
        fullScreenPass (*gl.device, chain.program (postFinal), replay, recorder.textures, 2, recorder.block.data(),
                        static_cast<std::uint32_t> (recorder.block.size()));
        gl.device->restoreHostState();
        EXPECT_TRUE (readTarget (*gl.device, chain.finalTarget()) == readTarget (*gl.device, replay));
    }
}

// Only the tests that draw are run per interface; the two TESTs on sizes and looks need no context
// and run once.
INSTANTIATE_TEST_SUITE_P (Contexts, PostChainTest, ::testing::Values (Api::desktop33, Api::es30),
                          [] (const auto& info) { return std::string (GlTestContext::nameOf (info.param)); });

} // namespace
} // namespace tavelin::test
