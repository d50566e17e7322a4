/*
 * Checks the lighting tables against a real GL device by drawing them, reading the texels back as
 * floats and comparing them with values worked out from the geometry. An environment light is
 * first built, which makes its programs and targets, then filled from a studio, a panorama or a
 * frame, and read before release. The reflectance table is a separate target with its own build
 * and release calls. Object counts taken before a build are compared with later ones, so leaks
 * show up in success and failure paths alike.
 */
#include "ModelGlSupport.h"

#include "Visual/Engine/Model/EnvironmentLight.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace tavelin::test
{
namespace
{
namespace model = vek::visual::v1;
using Api = GlTestContext::Api;

constexpr float pi = 3.14159265f;

// GoogleTest skips the test body after a fatal failure in SetUp but still runs TearDown, so device
// can be null there and is tested before use.
class EnvironmentLightTest : public ModelGlTest
{
protected:
    void SetUp() override
    {
        ASSERT_NE (gl, nullptr);
        openDevice (16, 16);
    }
    void TearDown() override
    {
        if (device != nullptr)
            device->restoreHostState();
    }

    /** Level 0 or the irradiance map, read back. */
    std::vector<float> read (std::uint32_t target) { return readTargetFloats (*device, target); }

};

/** The texel of level 0 (256 x 128) nearest a longitude and latitude. */
std::array<float, 4> level0At (const std::vector<float>& floats, float lon, float lat)
{
    // Longitude 0 lands in the middle column and latitude 0 in the middle row. For -0.85 and 0.55
    // this gives x = 93 and y = 86. Longitude must stay below pi and latitude below pi / 2,
    // otherwise the index is one past the last texel.
    const int x = static_cast<int> ((0.5f + lon / (2.0f * pi)) * 256.0f);
    const int y = static_cast<int> ((0.5f + lat / pi) * 128.0f);
    return texelAt (floats, 256, x, y);
}

TEST_F (EnvironmentLightTest, BrdfTableScalesToOneAtSmoothHeadOnAndFallsWithRoughness)
{
    // Counts are compared relative to this value because the device may already own objects.
    const auto before = device->liveObjectCount();
    std::uint32_t table = 0;
    std::string error;
    ASSERT_TRUE (model::buildBrdfTable (table, *device, error)) << error;
    // the program is gone once the table is drawn
    EXPECT_EQ (device->liveObjectCount(), before + 2); // the target and its texture
    const auto floats = read (table);
    ASSERT_EQ (floats.size(), 32u * 32u * 4u);

    const auto headOn = texelAt (floats, 32, 31, 0); // nv near 1, roughness near 0
    EXPECT_GT (headOn[0], 0.95f);
    EXPECT_LT (headOn[1], 0.02f);

    for (const int column : { 12, 20, 31 })
    {
        // Starts far above any expected sum so that row 0 passes. The rows then step 0, 4, up to
        // 28, and each may exceed the last by 0.01 for sampling noise.
        float previous = 10.0f;
        for (int row = 0; row < 32; row += 4)
        {
            const auto t = texelAt (floats, 32, column, row);
            EXPECT_LE (t[0] + t[1], previous + 0.01f) << "column " << column << " row " << row;
            previous = t[0] + t[1];
        }
        const auto smooth = texelAt (floats, 32, column, 0), rough = texelAt (floats, 32, column, 31);
        // Seven steps with that tolerance could hide a rise of 0.07, so the ends must also differ
        // by a clear 0.1.
        EXPECT_LT (rough[0] + rough[1], smooth[0] + smooth[1] - 0.1f) << "column " << column;
    }

    model::releaseBrdfTable (table, *device);
    EXPECT_EQ (table, 0u);
    EXPECT_EQ (device->liveObjectCount(), before);
}

TEST_F (EnvironmentLightTest, StudioIrradianceIsBrightestTowardsTheKeyLight)
{
    model::EnvironmentLight light;
    std::string error;
    ASSERT_TRUE (light.build (*device, error)) << error;
    // Building only allocates. The light becomes ready, and the generation count moves, once a
    // source has been drawn into it.
    EXPECT_FALSE (light.isReady());
    light.fromStudio (*device, 1.0f);
    EXPECT_TRUE (light.isReady());
    EXPECT_EQ (light.generationCount(), 1u);

    const auto level0 = read (light.levelTarget (0));
    ASSERT_EQ (level0.size(), 256u * 128u * 4u);
    EXPECT_GT (level0At (level0, -0.85f, 0.55f)[0], 8.0f); // the float maps keep the key light whole

    const auto irradiance = read (light.irradianceTarget());
    ASSERT_EQ (irradiance.size(), 32u * 16u * 4u);
    int bestX = 0, bestY = 0;
    // Below any luminance, so the first texel is taken even if it is black. With the strict
    // comparison, the first of several equal texels wins.
    float best = -1.0f;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x)
        {
            const auto t = texelAt (irradiance, 32, x, y);
            const float luminance = 0.2126f * t[0] + 0.7152f * t[1] + 0.0722f * t[2];
            if (luminance > best)
            {
                best = luminance;
                bestX = x;
                bestY = y;
            }
        }
    // Reverses the mapping of level0At on the 32 x 16 grid, using texel centres. For example, x =
    // 11 and y = 10 give longitude -0.88 and latitude 0.49.
    const float lon = ((static_cast<float> (bestX) + 0.5f) / 32.0f - 0.5f) * 2.0f * pi;
    const float lat = ((static_cast<float> (bestY) + 0.5f) / 16.0f - 0.5f) * pi;
    const auto direction = [] (float lo, float la) {
        // Longitude 0 at latitude 0 looks along -z, positive longitude turns towards +x and
        // positive latitude towards +y. The vectors have unit length, so their dot product is the
        // cosine of the angle.
        return std::array<float, 3> { std::sin (lo) * std::cos (la), std::sin (la), -std::cos (lo) * std::cos (la) };
    };
    const auto a = direction (lon, lat), key = direction (-0.85f, 0.55f);
    // Rounding can push the dot product of two nearly equal directions just past 1, where acos
    // returns NaN and the comparison below would fail.
    const float angle = std::acos (std::clamp (a[0] * key[0] + a[1] * key[1] + a[2] * key[2], -1.0f, 1.0f));
    // 0.6 radians is about 34 degrees, or three texels of this map at the equator. Irradiance
    // gathers light over a hemisphere, so its peak is broad and may shift from the key light.
    EXPECT_LT (angle, 0.6f) << "brightest at longitude " << lon << ", latitude " << lat;
    light.release (*device);
}

TEST_F (EnvironmentLightTest, WithoutFloatTargetsTheKeyLightClipsAtOne)
{
    // Set before build, because that is where the targets are created.
    device->noFloatTargets = true;
    model::EnvironmentLight light;
    std::string error;
    ASSERT_TRUE (light.build (*device, error)) << error;
    light.fromStudio (*device, 1.0f);
    const auto level0 = read (light.levelTarget (0));
    ASSERT_FALSE (level0.empty());
    float largest = 0.0f;
    for (const float v : level0)
        largest = std::max (largest, v);
    EXPECT_LE (largest, 1.0f);
    // Together with the upper bound this tells clipping from scaling: the key light sits at the
    // limit and has not been dimmed below it.
    EXPECT_GE (level0At (level0, -0.85f, 0.55f)[0], 0.99f);

    std::uint32_t table = 0;
    ASSERT_TRUE (model::buildBrdfTable (table, *device, error)) << error;
    EXPECT_GT (texelAt (read (table), 32, 31, 0)[0], 0.9f); // the table fits 8 bits
    model::releaseBrdfTable (table, *device);
    light.release (*device);
}

/** A 2:1 picture whose red rises from 0 at the left edge to 1 at the right. */
std::uint32_t gradientPicture (render::RenderDevice& device)
{
    // Red equals the column, so texel x reads x / 255. Green is twice the row and ends at 254,
    // which keeps it inside a byte.
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 256; ++x)
            pixels.insert (pixels.end(), { static_cast<std::uint8_t> (x), static_cast<std::uint8_t> (y * 2), 40, 255 });
    std::uint32_t texture = 0;
    device.createTexture (texture, 256, 128, render::TextureFormat::Rgba8, 1, 0, pixels.data());
    return texture;
}

TEST_F (EnvironmentLightTest, APanoramaFillsTheSphereOnceAndAFrameIsMirroredFrontAndBack)
{
    model::EnvironmentLight light;
    std::string error;
    ASSERT_TRUE (light.build (*device, error)) << error;
    const auto picture = gradientPicture (*device);

    // The picture spans the full circle once, starting at longitude -pi. Column 64 should
    // therefore read 64.5 / 256 = 0.252, close to the 64 / 255 = 0.251 stored there.
    light.fromPanorama (*device, picture, 1.0f);
    const auto panorama = read (light.levelTarget (0));
    // texel x of level 0 and texel 383 - x look at longitudes lon and pi - lon
    for (const int x : { 8, 64, 128, 200, 248 })
        EXPECT_NEAR (texelAt (panorama, 256, x, 64)[0], (static_cast<float> (x) + 0.5f) / 256.0f, 0.02f) << x;

    light.fromFrame (*device, picture, 1.0f);
    EXPECT_EQ (light.generationCount(), 2u);
    const auto frame = read (light.levelTarget (0));
    for (const int x : { 140, 150, 165 })
    {
        const float lon = ((static_cast<float> (x) + 0.5f) / 256.0f - 0.5f) * 2.0f * pi;
        // The frame is laid out by the sine of the longitude. Column 150 is at longitude 0.552,
        // where red should be 0.5 + 0.5 * 0.525 = 0.762; its partner, column 233, is at 2.589 and
        // has the same sine.
        EXPECT_NEAR (texelAt (frame, 256, x, 64)[0], 0.5f + 0.5f * std::sin (lon), 0.03f) << x;
        EXPECT_NEAR (texelAt (frame, 256, x, 64)[0], texelAt (frame, 256, 383 - x, 64)[0], 0.02f) << x;
        // The panorama must differ at the same pair of columns, which shows that the symmetry
        // comes from the frame mapping and not from the picture.
        EXPECT_GT (std::abs (texelAt (panorama, 256, x, 64)[0] - texelAt (panorama, 256, 383 - x, 64)[0]), 0.1f);
    }

    // a zero source changes nothing
    light.fromFrame (*device, 0, 1.0f);
    EXPECT_EQ (light.generationCount(), 2u);
    // The caller still owns the picture after lending it to the light, so the test destroys it
    // itself.
    device->destroyTexture (picture);
    light.release (*device);
}

TEST_F (EnvironmentLightTest, BuildTwiceLeavesOneSetAndFailuresLeaveNothing)
{
    const auto before = device->liveObjectCount();
    model::EnvironmentLight light;
    std::string error;
    ASSERT_TRUE (light.build (*device, error)) << error;
    const auto built = device->liveObjectCount();
    EXPECT_EQ (built, before + 5 + 6 * 2); // programs, targets with their textures
    ASSERT_TRUE (light.build (*device, error)) << error;
    // A second build may not add to the 17 objects of the first: 5 programs plus 6 targets with a
    // texture each.
    EXPECT_EQ (device->liveObjectCount(), built);
    light.release (*device);
    EXPECT_EQ (device->liveObjectCount(), before);
    EXPECT_FALSE (light.isBuilt());

    // The counter keeps running across builds, so the failing target is given relative to it.
    // Targets made before the failure must be freed again.
    device->failTargetAt = device->targetsMade + 3;
    EXPECT_FALSE (light.build (*device, error));
    EXPECT_EQ (error, "no environment targets");
    EXPECT_EQ (device->liveObjectCount(), before);

    device->failProgramAt = device->programsMade + 2;
    EXPECT_FALSE (light.build (*device, error));
    EXPECT_EQ (error, "env_copy: fragment: refused by the test");
    EXPECT_EQ (device->liveObjectCount(), before);
    light.fromStudio (*device, 1.0f); // nothing built: nothing happens
    EXPECT_FALSE (light.isReady());

    // This switch stays on, so the case comes last: no later step could get a target.
    device->refuseAllTargets = true;
    std::uint32_t table = 0;
    EXPECT_FALSE (model::buildBrdfTable (table, *device, error));
    EXPECT_EQ (error, "no BRDF table target");
    EXPECT_EQ (device->liveObjectCount(), before);
}

} // namespace
} // namespace tavelin::test
