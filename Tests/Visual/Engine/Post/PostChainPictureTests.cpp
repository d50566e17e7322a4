// The chain's picture against the chain as it was before its passes were made cheaper: the previous up pass (a
// tent of nine taps) and the previous composite, limiter and final passes (the core kit's exact sRGB curves), run
// in the previous order by the reference below with the chain's own down and statistics passes.
#include "PostTestSupport.h"

#include "Tests/Visual/Engine/Post/CompositeBefore.frag.h"
#include "Tests/Visual/Engine/Post/FinalBefore.frag.h"
#include "Tests/Visual/Engine/Post/LimiterBefore.frag.h"
#include "Tests/Visual/Engine/Post/UpBefore.frag.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <string>

namespace tavelin::test
{
namespace
{
using Api = GlTestContext::Api;
using namespace vek::visual::v1;

/** The previous sequence of a frame: down, nine-tap up, composite, statistics, limiter, statistics, final. */
class PreviousChain
{
public:
    /** The composite with the lens code, or lens-free with the given tone curve. */
    PreviousChain (render::RenderDevice& d, const PostChain& c, int w, int h, int quality, bool lens, int tone)
        : device (d), chain (c), width (w), height (h)
    {
        namespace glsl = vek::visual::v1::test::glsl;
        // The constructor makes every program and target the reference needs, so run() only draws.
        // The two overloads of make() are told apart by their arguments: shader text with sampler
        // names gives a program, and a size with a format gives a target that is also noted for
        // the destructor.
        up9 = make (glsl::UpBefore_frag, { "uLow", "uHigh" });
        // The defines must stand in front of the shader text, because the preprocessor reads from
        // the top. With lens false and tone 2 the text starts with VEK_LENS_FREE and "VEK_TONE 2";
        // with lens true nothing is added, and the tone argument has no effect. The named string
        // keeps the pointer from c_str() valid during the call to make().
        const std::string compositeText = (lens ? std::string()
                                                : "#define VEK_LENS_FREE\n#define VEK_TONE " + std::to_string (tone) + "\n")
                                          + glsl::CompositeBefore_frag;
        compositeProgram = make (compositeText.c_str(), { "uHdr", "uBloom", "uBloomSoft" });
        limiterProgram = make (glsl::LimiterBefore_frag, { "uCur", "uPrev", "uStatsCur", "uStatsPrev" });
        const std::string finalText = std::string ("#define VEK_NO_TITLE\n") + glsl::FinalBefore_frag;
        finalProgram = make (finalText.c_str(), { "uSrc", "uTitle" });
        // bloomLevels() fills lw and lh and returns how many entries count. Entries from `levels`
        // on have no targets, so each loop over the pyramid must stop there and not at maxLevels.
        levels = PostChain::bloomLevels (w, h, quality, lw, lh);
        for (int k = 0; k < levels; ++k)
        {
            // The glow targets take the chain's own bloom format. Another format would round the
            // glow differently, and the comparison would then measure that and not the passes.
            // This is why the chain's targets must be prepared before this object is made.
            down[(size_t) k] = make (lw[(size_t) k], lh[(size_t) k], c.bloomFormat());
            up[(size_t) k] = make (lw[(size_t) k], lh[(size_t) k], c.bloomFormat());
        }
        composite = make (w, h, render::TextureFormat::Rgba8);
        statsDrawn = make (8, 8, render::TextureFormat::Rgba8);
        for (auto& t : limited)
            t = make (w, h, render::TextureFormat::Rgba8);
        for (auto& t : stats)
            t = make (8, 8, render::TextureFormat::Rgba8);
        finalOut = make (w, h, render::TextureFormat::Rgba8);
    }
    ~PreviousChain()
    {
        for (auto t : made)
            device.destroyTarget (t);
        for (auto p : { up9, compositeProgram, limiterProgram, finalProgram })
            device.destroyProgram (p);
    }

    /** One frame with the frame block already uploaded; returns the final target. */
    std::uint32_t run (const PostSettings& s)
    {
        // Level 0 reads the scene, and each later level reads the one before it, so the order must
        // run from large to small. The block starts with the size of one source texel: for a scene
        // 320 wide, level 0 gets 1/320 and level 1, reading a picture 160 wide, gets 1/160.
        for (int k = 0; k < levels; ++k)
        {
            const bool first = k == 0;
            const float block[4] = { 1.0f / (float) (first ? width : lw[(size_t) k - 1]),
                                     1.0f / (float) (first ? height : lh[(size_t) k - 1]),
                                     first ? (s.steady != 0 ? 2.0f : 1.0f) : 0.0f, s.bloomThreshold };
            const std::uint32_t source = first ? s.scenePicture : texture (down[(size_t) k - 1]);
            // The threshold or the steady average applies only to the first step down; later steps
            // use the plain program. The third value in the block (2 steady, 1 threshold, 0 plain)
            // must agree with the program picked here.
            const int way = ! first ? postDownPlain : (s.steady != 0 ? postDownSteady : postDownThreshold);
            fullScreenPass (device, chain.program (way), down[(size_t) k], &source, 1, block, sizeof (block));
        }
        // The way up starts from the smallest down level and adds one larger level at a time. With
        // six levels k runs from 4 to 0, and up[5] is never drawn. `low` carries the result from
        // step to step, so up[0] ends with the glow of all levels.
        std::uint32_t low = down[(size_t) levels - 1];
        for (int k = levels - 2; k >= 0; --k)
        {
            const float block[4] = { 1.0f / (float) lw[(size_t) k + 1], 1.0f / (float) lh[(size_t) k + 1], 1.0f, 1.0f };
            const std::uint32_t textures[2] = { texture (low), texture (down[(size_t) k]) };
            fullScreenPass (device, up9, up[(size_t) k], textures, 2, block, sizeof (block));
            low = up[(size_t) k];
        }
        // The two limited pictures and their statistics swap roles at each frame: `old` is what
        // the last frame wrote, `ping` is where this one writes. Reading and writing one index
        // would make a pass sample its own target.
        const int old = ping;
        ping = 1 - ping;
        const float aspect = (float) width / (float) height;
        const float block[24] = { s.exposure, s.bloomStrength, (float) s.toneMode, s.aberration, s.huePreserve,
                                  s.vibrance, s.oled != 0 ? 1.0f : 0.0f, 0.0f, (float) s.incomingToneMode,
                                  s.toneBlend, 0.0f, 0.0f, s.ghosts, s.halo, s.streaks, s.star, s.dirt, s.halation,
                                  s.rays, aspect, s.lightX, s.lightY, 0.0f, 0.0f };
        // The soft glow comes from up[2], or from the coarsest up level there is when the pyramid
        // is shorter. With two levels min(0, 2) gives up[0], so both glow inputs are then the same
        // picture.
        const std::uint32_t inputs[3] = { s.scenePicture, texture (up[0]),
                                          texture (up[(size_t) std::min (levels - 2, 2)]) };
        fullScreenPass (device, compositeProgram, composite, inputs, 3, block, sizeof (block));
        const auto c = texture (composite);
        // The limiter compares this frame's statistics with the last frame's, so the composite
        // must be measured before it. The limited picture is measured again afterwards, and that
        // second result is what the next frame is compared with.
        fullScreenPass (device, chain.program (postStats), statsDrawn, &c, 1, nullptr, 0);
        // The limiter stays off until one frame has been run, because limited[old] and stats[old]
        // hold nothing drawn before that.
        const float lim[4] = { s.limiterActive != 0 && previous ? 1.0f : 0.0f, s.limiterStep, 0.0f, 0.0f };
        const std::uint32_t limiterInputs[4] = { c, texture (limited[(size_t) old]), texture (statsDrawn),
                                                 texture (stats[(size_t) old]) };
        fullScreenPass (device, limiterProgram, limited[(size_t) ping], limiterInputs, 4, lim, sizeof (lim));
        const auto l = texture (limited[(size_t) ping]);
        fullScreenPass (device, chain.program (postStats), stats[(size_t) ping], &l, 1, nullptr, 0);
        previous = true;
        // The ten zeros stand where no title is wanted, and the second texture is 0 for the same
        // reason: the final program was built with VEK_NO_TITLE.
        const float fin[16] = { 0.0f, s.vignette, aspect, s.displayScale, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                s.oled != 0 ? 1.0f : 0.0f, 0.0f };
        const std::uint32_t finalInputs[2] = { l, 0 };
        fullScreenPass (device, finalProgram, finalOut, finalInputs, 2, fin, sizeof (fin));
        return finalOut;
    }
    // Valid after run(), when ping names the frame just drawn. The next run() moves it to the
    // other target, so a caller must ask again after each frame.
    std::uint32_t limitedStats() const { return stats[(size_t) ping]; }
    std::uint32_t drawnStats() const { return statsDrawn; }

private:
    // Called from the constructor, where a fatal assertion cannot be used, so a shader that does
    // not build is reported with its compile error and the test goes on. The sampler names must be
    // in the order in which run() passes its textures.
    std::uint32_t make (const char* fragment, std::initializer_list<const char*> samplers)
    {
        render::ProgramDesc desc;
        desc.name = "before";
        desc.fragment = fragment;
        for (const char* name : samplers)
            desc.samplers[desc.samplerCount++] = name;
        std::uint32_t program = 0;
        std::string error;
        EXPECT_TRUE (device.createProgram (desc, program, error)) << error;
        return program;
    }
    // Noting each target in `made` is what lets the destructor free them without listing the
    // arrays, whose unused entries stay 0.
    std::uint32_t make (int w, int h, render::TextureFormat f)
    {
        std::uint32_t t = 0;
        device.createTarget (t, w, h, f, 1, 0);
        EXPECT_NE (t, 0u);
        made.push_back (t);
        return t;
    }
    std::uint32_t texture (std::uint32_t target)
    {
        std::uint32_t t = 0;
        device.targetTexture (t, target);
        return t;
    }

    // Both are references, so the device and the chain must outlive this object. run() also asks
    // the chain for its down and statistics programs at each frame, so they must not be released
    // in between.
    render::RenderDevice& device;
    const PostChain& chain;
    int width, height, levels = 0, ping = 0;
    bool previous = false;
    std::uint32_t up9 = 0, compositeProgram = 0, limiterProgram = 0, finalProgram = 0;
    std::array<int, PostChain::maxLevels> lw {}, lh {};
    std::array<std::uint32_t, PostChain::maxLevels> down {}, up {};
    std::uint32_t composite = 0, statsDrawn = 0, finalOut = 0;
    std::array<std::uint32_t, 2> limited {}, stats {};
    std::vector<std::uint32_t> made;
};

/** A lit disc that moves across a dim ramp, with every other frame a bright flash over the left half. */
FloatPicture flashingFrame (int w, int h, int frame)
{
    // For a 320 x 180 picture the disc has a radius of 21.6 pixels and its centre moves from x =
    // 64 in frame 0 to x = 115.2 in frame 4. Frames 1 and 3 add 2.5 to all channels left of x =
    // 160, so red inside the disc goes above 6.5 there.
    FloatPicture p (w, h);
    const float cx = (0.2f + 0.04f * (float) frame) * (float) w, cy = 0.5f * (float) h;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const float ramp = 0.3f * (float) x / (float) w;
            const float r = std::hypot ((float) x - cx, (float) y - cy);
            const float disc = r < 0.12f * (float) h ? 4.0f : 0.0f;
            const float flash = frame % 2 == 1 && x < w / 2 ? 2.5f : 0.0f;
            p.set (x, y, ramp + disc + flash, 0.5f * ramp + 0.6f * disc + flash, 0.2f + 0.3f * disc + flash);
        }
    return p;
}

// Each test runs once per graphics interface with a fresh context and a fresh chain. TearDown
// releases the chain while the device still exists, and only then asks for errors, so an error
// during the release also fails the test.
class PostChainPicture : public ::testing::TestWithParam<Api>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (gl.open (GetParam()));
        std::string error;
        ASSERT_TRUE (chain.createPrograms (*gl.device, error)) << error;
    }
    void TearDown() override
    {
        chain.release (*gl.device);
        EXPECT_EQ (gl.device->hadErrors(), 0u);
    }

    GlDeviceFixture gl;
    PostChain chain;
};

/** The largest difference of two pictures' bytes in the first `channels` channels of each pixel. */
int farthestApart (const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, size_t channels = 4)
{
    // 256 is more than two bytes can differ, so a failed read-back or a wrong size fails any bound
    // a test sets instead of passing as "no difference".
    if (a.size() != b.size() || a.empty())
        return 256;
    int most = 0;
    // The bytes come as four channels per pixel, so i % 4 is the channel; with channels = 2 the
    // third and fourth byte of each pixel are skipped.
    for (size_t i = 0; i < a.size(); ++i)
        if (i % 4 < channels)
            most = std::max (most, std::abs ((int) a[i] - (int) b[i]));
    return most;
}

// The limiter acts from the second frame on, against flashes; the final pictures and the limited statistics
// the flash detector reads stay within 1 of 255 of the previous chain's, frame by frame.
TEST_P (PostChainPicture, FramesWithFlashesMatchThePreviousChain)
{
    // Five frames contain two flashes, in frames 1 and 3, and the quiet frames around them, so the
    // limiter meets changes in both directions.
    constexpr int frames = 5;
    struct Case
    {
        const char* name;
        int w, h;
        float ghosts;
        std::uint8_t steady, tone;
        bool floatScene = true; // else the glow is in 8-bit sRGB targets
    };
    // the last frame's glow levels are 25 x 13 and 12 x 6, where most of the up pass's taps reach past an edge
    for (const Case c : { Case { "lens and glow", 320, 180, 0.4f, 0, 0 },
                          Case { "steady glow, aces", 320, 180, 0.0f, 1, 2 },
                          Case { "small odd frame", 50, 27, 0.0f, 0, 0 },
                          Case { "8-bit glow", 320, 180, 0.4f, 0, 1, false } })
    {
        SCOPED_TRACE (c.name);
        const int w = c.w, h = c.h;
        ASSERT_TRUE (chain.prepareTargets (*gl.device, w, h, 2, c.floatScene));
        // Made after prepareTargets(), since it copies the chain's bloom format. The lens argument
        // follows the ghosts value, so the reference takes the lens code for the cases in which
        // the chain's lens values are above 0.
        PreviousChain before (*gl.device, chain, w, h, 2, c.ghosts > 0.0f, c.tone);
        PostSettings s;
        s.bloomStrength = 0.6f;
        s.bloomThreshold = 0.75f;
        s.ghosts = s.halo = c.ghosts;
        s.steady = c.steady;
        s.toneMode = s.incomingToneMode = c.tone;
        s.aberration = 0.002f;
        s.vibrance = 0.7f;
        s.huePreserve = 0.75f;
        s.limiterActive = 1;
        s.sameSize = 1;
        // A rate of 0.3 per second at 60 frames a second is 0.005 per frame, or about 1.3 steps of
        // 255.
        s.limiterStep = 0.3f / 60.0f;
        for (int frame = 0; frame < frames; ++frame)
        {
            const auto picture = flashingFrame (w, h, frame).upload (*gl.device);
            s.scenePicture = picture;
            // One frame block serves both runs, so whatever the shaders take from it is the same
            // for both and cannot account for a difference.
            const auto block = blackFloorBlock (w, h, (std::uint64_t) frame);
            gl.device->saveHostState (w, h);
            gl.device->uploadBlock (block.bytes(), FrameBlock::byteSize);
            const auto now = chain.run (*gl.device, s);
            const auto then = before.run (s);
            gl.device->restoreHostState();
            // Compared at each frame and not only at the end, because the limiter feeds a frame's
            // result into the next: a small deviation could grow, and the frame number tells where
            // it began.
            EXPECT_LE (farthestApart (readTarget (*gl.device, now), readTarget (*gl.device, then)), 1)
                << "frame " << frame;
            EXPECT_LE (farthestApart (readTarget (*gl.device, chain.drawnStatsTarget()),
                                      readTarget (*gl.device, before.drawnStats()), 2),
                       1)
                << "frame " << frame;
            EXPECT_LE (farthestApart (readTarget (*gl.device, chain.limitedStatsTarget()),
                                          readTarget (*gl.device, before.limitedStats())),
                       1)
                << "frame " << frame;
            gl.device->destroyTexture (picture);
        }
        // Releasing the targets makes the next case start without a previous frame, like the new
        // PreviousChain beside it. A mere change of size would carry the last shown frame over,
        // and the first pictures would differ.
        chain.releaseTargets (*gl.device);
    }
}

// On a frame it limits the chain takes the composite's statistics from the composite drawn at their sample points
// only: they must be exactly those of the full-size composite a frame it leaves alone stores. Thin stripes of
// every width and a hard edge show a footprint one texel off; odd sizes put the points between texels.
TEST_P (PostChainPicture, LimitedFramesTakeTheStatisticsOfTheWholeComposite)
{
    struct Case
    {
        const char* name;
        int w, h;
        float ghosts;
    };
    // 17 x 16 is barely two texels for each of the 8 x 8 statistics cells, and 50 x 27 does not
    // divide evenly by 8.
    for (const Case c : { Case { "lens", 320, 180, 0.4f }, Case { "odd", 50, 27, 0.0f }, Case { "small", 17, 16, 0.0f } })
    {
        SCOPED_TRACE (c.name);
        FloatPicture p (c.w, c.h);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
            {
                // The comparison of the two conditions inverts the pattern in each fifth row: at x
                // = 3 the pixel is bright in row 0 and dark in row 1. Detail this fine changes the
                // statistics when a sample lands on a neighbouring texel.
                const bool stripe = (x % 3 == 0) != (y % 5 == 1);
                const float edge = x < c.w / 3 ? 3.0f : 0.0f;
                p.set (x, y, stripe ? 0.9f : 0.05f, edge + 0.2f * (float) (x % 7), stripe ? 0.1f : 0.6f);
            }
        const auto picture = p.upload (*gl.device);
        // A second chain is needed because each chain keeps its own previous frame: `chain`
        // limits, `alone` does not, and both see the same picture and frame block.
        PostChain alone;
        std::string error;
        ASSERT_TRUE (alone.createPrograms (*gl.device, error)) << error;
        ASSERT_TRUE (chain.prepareTargets (*gl.device, c.w, c.h, 2, true));
        ASSERT_TRUE (alone.prepareTargets (*gl.device, c.w, c.h, 2, true));
        PostSettings s;
        s.scenePicture = picture;
        s.bloomStrength = 0.6f;
        s.ghosts = s.halo = c.ghosts;
        s.aberration = 0.002f;
        s.vibrance = 0.7f;
        s.sameSize = 1;
        s.limiterStep = 0.005f;
        // The copy must be taken before limiterActive is set on s, or both chains would limit and
        // the test would compare a way of drawing with itself.
        PostSettings off = s;
        s.limiterActive = 1;
        const auto block = blackFloorBlock (c.w, c.h);
        for (int frame = 0; frame < 2; ++frame) // the first frame has nothing to limit against
        {
            gl.device->saveHostState (c.w, c.h);
            gl.device->uploadBlock (block.bytes(), FrameBlock::byteSize);
            ASSERT_NE (chain.run (*gl.device, s), 0u);
            ASSERT_NE (alone.run (*gl.device, off), 0u);
            gl.device->restoreHostState();
        }
        // No tolerance here: the second frame's statistics must agree to the byte in the two
        // channels compared.
        EXPECT_EQ (farthestApart (readTarget (*gl.device, chain.drawnStatsTarget()),
                                  readTarget (*gl.device, alone.drawnStatsTarget()), 2),
                   0);
        alone.release (*gl.device);
        chain.releaseTargets (*gl.device);
        gl.device->destroyTexture (picture);
    }
}

// Runs both tests on desktop33 and on es30, with the interface's name as the suffix of the test
// name so that a failure shows which one it was.
INSTANTIATE_TEST_SUITE_P (Contexts, PostChainPicture, ::testing::Values (Api::desktop33, Api::es30),
                          [] (const auto& info) { return std::string (GlTestContext::nameOf (info.param)); });
} // namespace
} // namespace tavelin::test
