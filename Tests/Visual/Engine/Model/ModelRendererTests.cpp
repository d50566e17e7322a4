/*
 * Draws small models through the renderer into a 320 x 180 target and checks both the pixels read
 * back and the draw calls that the wrapping device recorded. A fixture case uploads a model,
 * renders a frame with the shadow map first, then looks up world points in the picture by
 * projecting them with the frame's own matrices. Brightness and colour are compared between
 * pictures or with the background, with margins, rather than with exact values. The fixture also
 * counts live GPU objects, so a renderer that leaves something behind fails the case that did it.
 * The last test repeats the skinned draw on an OpenGL ES 3.0 context of its own.
 */
#include "ModelFixtures.h"
#include "ModelGlSupport.h"

#include "Visual/Engine/Model/ModelRenderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace tavelin::test
{
namespace
{
using Api = GlTestContext::Api;
using model::ModelFrame;

constexpr int width = 320;
constexpr int height = 180;
constexpr float background[4] = { 0.35f, 0.38f, 0.42f, 1.0f };

class ModelRendererTest : public ModelGlTest
{
protected:
    // gl is null when the suite could not open a context. The assertion then ends the set-up
    // before a device exists, which is why TearDown, which GoogleTest still runs, returns early on
    // a null device.
    void SetUp() override
    {
        ASSERT_NE (gl, nullptr);
        openDevice (width, height);
        device->createDepthTarget (target, width, height, render::TextureFormat::Rgba8, 1, 0);
        ASSERT_NE (target, 0u);
        // Counted after the target is made, so the target belongs to the baseline and whatever
        // comes on top must be given back by the end of the case.
        baseline = device->liveObjectCount();
    }
    void TearDown() override
    {
        if (device == nullptr)
            return;
        // The order matters: the renderer lets go of its objects, the count is compared, and only
        // then does the target, part of the baseline, go too.
        renderer.release (*device);
        EXPECT_EQ (device->liveObjectCount(), baseline);
        device->destroyTarget (target);
        device->restoreHostState();
    }

    void upload (const model::Model& m)
    {
        std::string error;
        ASSERT_TRUE (renderer.upload (*device, m, error)) << error;
    }

    /** The camera in front, right and above; the key light from the upper left, so that the shadow falls to the
        right of the model on the ground in view. */
    static ModelFrame frame()
    {
        ModelFrame f;
        f.eye = { 2.4f, 1.9f, 3.4f };
        f.view = model::lookAtMatrix (f.eye, { 0.0f, 0.6f, 0.0f }, { 0.0f, 1.0f, 0.0f });
        f.projection = model::perspectiveMatrix (0.75f, static_cast<float> (width) / height, 0.1f, 20.0f);
        // The direction in which the light travels. A point at height 1 throws its shadow 0.6 to
        // the right and 0.3 away from the camera.
        f.lightDirection = { 0.6f, -1.0f, -0.3f };
        f.lightColour = { 2.5f, 2.5f, 2.5f };
        return f;
    }

    /** One frame as the model layer draws it: shadow map, then the model into the cleared target. */
    std::vector<std::uint8_t> render (const ModelFrame& f, const char* review = nullptr)
    {
        // Starting from an empty list lets the tests index the draws of this frame alone: shadow
        // draws first, then the ground, then the model's instances.
        device->draws.clear();
        renderer.renderShadowMap (*device, f);
        device->beginPass (target, background);
        renderer.drawModel (*device, f);
        device->reserved23();
        if (review != nullptr)
        {
            EXPECT_TRUE (saveTargetPng (*device, target, modelReviewFile (review)));
        }
        return readTarget (*device, target);
    }

    /** The pixel (top row first) where a world point lands. */
    static Rgba pixelOf (const std::vector<std::uint8_t>& pixels, const ModelFrame& f, model::Vector3 p)
    {
        // The matrix is stored by columns, so x comes from elements 0, 4, 8 and 12, and likewise
        // for y and w. Depth is not needed. The point must lie in front of the camera, where w is
        // positive.
        const auto vp = model::multiplyMatrices (f.projection, f.view);
        const float x = vp[0] * p[0] + vp[4] * p[1] + vp[8] * p[2] + vp[12];
        const float y = vp[1] * p[0] + vp[5] * p[1] + vp[9] * p[2] + vp[13];
        const float w = vp[3] * p[0] + vp[7] * p[1] + vp[11] * p[2] + vp[15];
        // After the division by w the view runs from -1 to 1, which is mapped to 0 to 320. The
        // clamp turns a point on or beyond the edge into a border pixel instead of an index
        // outside the picture.
        const int px = std::clamp (static_cast<int> ((x / w * 0.5f + 0.5f) * width), 0, width - 1);
        const int py = std::clamp (static_cast<int> ((y / w * 0.5f + 0.5f) * height), 0, height - 1);
        // The projected y grows upwards while the rows start at the top, hence the flip: y = 1
        // gives 180, clamped to 179, which is row 0.
        return pixelAt (pixels, width, px, height - 1 - py);
    }

    // Sums of three bytes, from 0 to 765; the margins in the tests are on that scale. Alpha is
    // left out.
    static int brightness (Rgba c) { return c[0] + c[1] + c[2]; }
    static int distance (Rgba a, Rgba b) { return std::abs (a[0] - b[0]) + std::abs (a[1] - b[1]) + std::abs (a[2] - b[2]); }

    /** Mean colour of the pixels that differ from the background. */
    static std::array<float, 3> modelColour (const std::vector<std::uint8_t>& pixels, const Rgba& clear)
    {
        std::array<float, 3> sum {};
        int count = 0;
        for (size_t i = 0; i < pixels.size(); i += 4)
        {
            const Rgba c { pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3] };
            // Pixels close to the background are skipped, so blended edges and faint tints do not
            // pull the mean towards grey.
            if (distance (c, clear) < 60)
                continue;
            for (size_t k = 0; k < 3; ++k)
                sum[k] += static_cast<float> (c[k]);
            ++count;
        }
        // With no differing pixel the divisor is 1 and the mean is zero, not a division by zero.
        for (auto& s : sum)
            s /= static_cast<float> (std::max (count, 1));
        return sum;
    }

    model::ModelRenderer renderer;
    std::uint32_t target = 0;
    std::uint32_t baseline = 0;
};

// where the cube's shadow lies on the ground, in view of the camera
constexpr model::Vector3 cubeShadow { 0.8f, 0.0f, -0.2f };

TEST_F (ModelRendererTest, ACubeStandsOnTheGroundWithADarkerPatchBesideIt)
{
    upload (cubeModel());
    auto f = frame();
    const auto pixels = render (f, "cube");
    EXPECT_TRUE (renderer.isShadowReady());
    // The count covers drawModel alone; the shadow draw that ran before it is not included.
    EXPECT_EQ (renderer.drawCount(), 2u); // ground and cube
    // The top left corner is covered by neither cube nor ground, so it gives the background as the
    // target stores it, rounding included.
    const auto clear = pixelAt (pixels, width, 0, 0);
    EXPECT_GT (distance (pixelOf (pixels, f, { 0.0f, 1.0f, 0.0f }), clear), 60);   // top face
    EXPECT_GT (distance (pixelOf (pixels, f, { 0.0f, 0.5f, 0.5f }), clear), 60);   // front face
    EXPECT_LT (pixelOf (pixels, f, { 0.0f, 0.5f, 0.5f })[2], pixelOf (pixels, f, { 0.0f, 0.5f, 0.5f })[0]); // red

    // With both strengths at zero nothing would show the shadow, so the map is skipped and the
    // ground is not drawn.
    f.groundStrength = 0.0f;
    f.shadowStrength = 0.0f;
    const auto bare = render (f);
    EXPECT_FALSE (renderer.isShadowReady());
    EXPECT_EQ (renderer.drawCount(), 1u);
    // Why this point is in shadow: going back along the light from (0.8, 0, -0.2) by half its
    // direction gives (0.5, 0.5, -0.05), which is on the cube's right face.
    EXPECT_LT (brightness (pixelOf (pixels, frame(), cubeShadow)) + 30, brightness (pixelOf (bare, f, cubeShadow)));
    // Without a ground the point shows the background, which proves that the cube itself does not
    // cover it.
    EXPECT_EQ (pixelOf (bare, f, cubeShadow), clear);
}

TEST_F (ModelRendererTest, ASkinnedBarBendsWithItsPoseAndCastsAPatch)
{
    const auto bar = barModel();
    upload (bar);
    model::SkeletonPose pose;
    model::SkeletonPose::evaluate (bar, 0, 1.0, pose); // bent 60 degrees at y = 1, towards -x
    auto f = frame();
    f.pose = &pose;
    const auto pixels = render (f, "bar_bent");
    ASSERT_EQ (device->draws.size(), 3u); // shadow, ground, bar
    EXPECT_EQ (device->draws[0].program, "model_shadow_skin");
    EXPECT_EQ (device->draws[2].program, "model_pbr_skin");
    // The block has a fixed size whatever the number of joints: 112 floats plus 128 matrices of 16
    // are 2160 floats, or 8640 bytes. This bar uses two joints.
    EXPECT_EQ (device->draws[2].block.size() * sizeof (float), 8640u);

    const float s = std::sin (60.0f * 3.14159265f / 180.0f), c = 0.5f;
    // A point 0.8 above the joint on the bar's axis, turned by 60 degrees about z: (0, 0.8)
    // becomes (-0.69, 0.4), so it lands at y = 1.4.
    const model::Vector3 bentTip { -0.8f * s, 1.0f + 0.8f * c, 0.0f };
    const auto clear = pixelAt (pixels, width, 0, 0);
    EXPECT_GT (distance (pixelOf (pixels, f, bentTip), clear), 60);
    // This point lies below y = 0.7, where the tip has no weight, so the bend does not move it.
    EXPECT_GT (distance (pixelOf (pixels, f, { 0.0f, 0.4f, 0.15f }), clear), 60);
    // the contact patch darkens the ground right beside the foot of the bar
    const model::Vector3 besideFoot { 0.35f, 0.0f, 0.35f };
    const auto patch = pixelOf (pixels, f, besideFoot);

    f.pose = nullptr; // the rest pose stands straight: nothing where the bent tip was
    f.groundStrength = 0.0f;
    const auto straight = render (f, "bar_rest");
    // Without a pose the renderer takes the unskinned program, although the mesh has skin data.
    EXPECT_EQ (device->draws.back().program, "model_pbr");
    EXPECT_LT (distance (pixelOf (straight, f, bentTip), clear), 10);
    EXPECT_LT (brightness (patch) + 20, brightness (pixelOf (straight, f, besideFoot)));
}

TEST_F (ModelRendererTest, GoldAndMattePresetsDiffer)
{
    upload (cubeModel());
    auto f = frame();
    f.groundStrength = 0.0f; // only the cube differs from the background
    f.preset = 1;
    const auto gold = render (f, "cube_gold");
    f.preset = 4;
    const auto matte = render (f, "cube_matte");
    const auto clear = pixelAt (gold, width, 0, 0);
    const auto g = modelColour (gold, clear), m = modelColour (matte, clear);
    // gold is yellow and darker where its faces mirror the dim studio floor; matte nearly grey and bright
    const auto values = ::testing::Message() << "gold " << g[0] << " " << g[1] << " " << g[2] << ", matte " << m[0]
                                             << " " << m[1] << " " << m[2];
    // The cube's own colour has eight times as much red as blue, so the near-equal red and blue
    // asked of matte can hold only if the preset replaces the material's colour.
    EXPECT_GT (g[0], 1.4f * g[2]) << values;
    EXPECT_LT (m[0], 1.25f * m[2]) << values;
    EXPECT_GT (std::abs (g[0] - m[0]) + std::abs (g[1] - m[1]) + std::abs (g[2] - m[2]), 60.0f) << values;
}

TEST_F (ModelRendererTest, AMirroredInstanceStillShowsItsOutside)
{
    auto cube = cubeModel();
    upload (cube);
    const auto f = frame();
    const auto plain = render (f);
    EXPECT_EQ (device->draws.back().cull, render::CullMode::backFaces);
    // The first upload is released before the second, as the changed instance reaches the renderer
    // only through a new upload.
    renderer.release (*device);

    // mirrored through x = 0 the cube covers the same space
    cube.instances[0].rest[0] = -1.0f;
    upload (cube);
    const auto mirrored = render (f, "cube_mirrored");
    // A negative scale on one axis reverses the winding on screen, so the renderer must cull the
    // other side to keep the outside visible.
    EXPECT_EQ (device->draws.back().cull, render::CullMode::frontFaces);
    long difference = 0;
    for (size_t i = 0; i < plain.size(); ++i)
        difference += std::abs (static_cast<int> (plain[i]) - static_cast<int> (mirrored[i]));
    // A mean per byte over 320 x 180 x 4 = 230,400 bytes. It leaves room for small rounding
    // differences along edges, while showing the inside of the cube would change whole faces.
    EXPECT_LT (static_cast<double> (difference) / static_cast<double> (plain.size()), 1.5);
}

TEST_F (ModelRendererTest, BlendItemsDrawAfterTheOpaqueOnesFarthestFirstAndGlassDrawsAllUnculled)
{
    auto pair = cubeModel();
    auto glassy = pair.materials[0];
    glassy.alphaMode = model::ModelMaterial::blend;
    glassy.baseColour[3] = 0.5f;
    pair.materials.push_back (glassy);
    pair.meshes.push_back (pair.meshes[0]);
    pair.meshes[1].material = 1;
    // near the camera the blended cube, farther the opaque one, farther still a second blended cube
    model::ModelInstance nearBlend, opaque, farBlend;
    nearBlend.mesh = 1;
    nearBlend.rest[12] = 0.9f;
    nearBlend.rest[14] = 0.9f;
    opaque.mesh = 0;
    farBlend.mesh = 1;
    farBlend.rest[12] = -0.9f;
    farBlend.rest[14] = -0.9f;
    // Listed nearest first with the opaque cube in between, so drawing in list order would fail
    // the checks below.
    pair.instances = { nearBlend, opaque, farBlend };
    // The bounds from cubeModel cover a single cube and must be fitted again for the three, which
    // now reach from -1.4 to 1.4 in x.
    fitBounds (pair);
    upload (pair);

    auto f = frame();
    render (f, "blend_order");
    // three shadow draws, then the ground, the opaque cube and the blended ones farthest first
    ASSERT_EQ (device->draws.size(), 7u);
    // Drops the three shadow draws, so that index 0 is the ground.
    device->draws.erase (device->draws.begin(), device->draws.begin() + 3);
    EXPECT_EQ (device->draws[0].program, "model_ground");
    EXPECT_EQ (device->draws[1].blend, render::BlendMode::off);
    EXPECT_EQ (device->draws[1].depthWrite, 1);
    // Translation x is element 12 of a matrix, so uModel starts at float 16 of the block. The
    // three cubes differ in this value, which tells them apart.
    EXPECT_FLOAT_EQ (device->draws[1].block[28], 0.0f); // uModel's translation x
    EXPECT_EQ (device->draws[2].blend, render::BlendMode::premultipliedAlpha);
    // Blended cubes leave depth alone, so that one does not hide another behind it.
    EXPECT_EQ (device->draws[2].depthWrite, 0);
    EXPECT_FLOAT_EQ (device->draws[2].block[28], -0.9f);
    EXPECT_FLOAT_EQ (device->draws[3].block[28], 0.9f);
    EXPECT_EQ (device->draws[3].cull, render::CullMode::backFaces);

    f.preset = 3;
    device->draws.clear();
    const auto glass = render (f, "glass");
    // The same seven draws, but here the list is not trimmed: the ground is at 3 and the cubes
    // start at 4.
    ASSERT_EQ (device->draws.size(), 3u + 4u);
    EXPECT_EQ (device->draws[3].program, "model_ground");
    // Under this preset the opaque cube is blended as well and takes its place by distance,
    // between the other two.
    const float order[3] = { -0.9f, 0.0f, 0.9f };
    for (size_t i = 0; i < 3; ++i)
    {
        const auto& d = device->draws[4 + i];
        EXPECT_EQ (d.blend, render::BlendMode::premultipliedAlpha) << i;
        EXPECT_EQ (d.cull, render::CullMode::off) << i;
        EXPECT_EQ (d.depthWrite, 0) << i;
        EXPECT_FLOAT_EQ (d.block[28], order[i]) << i;
    }
    // The margin is far smaller than for a solid cube because the background shows through.
    EXPECT_GT (distance (pixelOf (glass, f, { 0.0f, 1.0f, 0.0f }), pixelAt (glass, width, 0, 0)), 8);

    // a distance pass draws only the opaque items
    f.preset = 0;
    f.distancePass = true;
    device->draws.clear();
    // Called directly, without a new shadow map. The ground is left out along with the two blended
    // cubes.
    renderer.drawModel (*device, f);
    ASSERT_EQ (device->draws.size(), 1u);
    EXPECT_FLOAT_EQ (device->draws[0].block[28], 0.0f);
}

TEST_F (ModelRendererTest, NoShadowStrengthWithAGroundStillRendersTheShadowMap)
{
    upload (cubeModel());
    auto f = frame();
    // The ground's strength keeps its default here, and the ground needs the map for its own
    // shadow.
    f.shadowStrength = 0.0f;
    const auto pixels = render (f, "ground_shadow_only");
    EXPECT_TRUE (renderer.isShadowReady());
    EXPECT_EQ (device->draws[0].program, "model_shadow");
    // the cube itself draws without the shadow
    EXPECT_FLOAT_EQ (device->draws.back().block[98], 0.0f);

    // With the ground gone too, no use of the map is left.
    f.groundStrength = 0.0f;
    const auto bare = render (f);
    EXPECT_FALSE (renderer.isShadowReady());
    EXPECT_LT (brightness (pixelOf (pixels, f, cubeShadow)) + 30, brightness (pixelOf (bare, f, cubeShadow)));
}

TEST_F (ModelRendererTest, ASkinOfMoreThan128JointsUsesTheFirst128)
{
    const auto bar = barModel (128);
    // The root, the tip and 128 extra joints, two more than the shader's block can hold.
    ASSERT_EQ (bar.skins[0].joints.size(), 130u);
    upload (bar);
    model::SkeletonPose pose;
    // Animation -1 stands for none, so the joints come from the rest pose.
    model::SkeletonPose::evaluate (bar, -1, 0.0, pose);
    // Joints 0 and 1 carry the bar and must keep their matrices, or the pixel check at the end
    // would fail.
    for (size_t j = 2; j < pose.joints[0].size(); ++j)
        pose.joints[0][j][12] = static_cast<float> (j); // joints no vertex uses, told apart by their x
    auto f = frame();
    f.pose = &pose;
    const auto pixels = render (f);
    const auto& draw = device->draws.back();
    ASSERT_EQ (draw.program, "model_pbr_skin");
    ASSERT_EQ (draw.block.size(), 112u + 128u * 16u);
    // Joint matrices follow the first 112 floats. For joint 2 the translation x is at 112 + 32 +
    // 12 = 156, and for joint 127 at 2156, inside the 2160. Joints 128 and 129 are not passed on.
    for (size_t j = 2; j < 128; ++j)
        EXPECT_FLOAT_EQ (draw.block[112 + j * 16 + 12], static_cast<float> (j)) << j;
    EXPECT_GT (distance (pixelOf (pixels, f, { 0.0f, 1.5f, 0.15f }), pixelAt (pixels, width, 0, 0)), 60);
}

TEST_F (ModelRendererTest, PicturesAreHalvedToTheDeviceLimitWithTheirFirstSlotsOptions)
{
    auto cube = cubeModel();
    const auto picture = [] (int w, int h, size_t bytes) {
        model::ModelImage image;
        image.width = w;
        image.height = h;
        image.pixels.assign (bytes, 200);
        return image;
    };
    // The first is larger than the limit set below, the second has 10 bytes where 8 x 8 x 4 = 256
    // are needed, and the third has exactly its 64 but no slot uses it.
    cube.pictures = { picture (200, 100, 200 * 100 * 4), picture (8, 8, 10), picture (4, 4, 64) };
    cube.materials[0].slots[model::ModelMaterial::baseColourSlot].picture = 0;
    cube.materials[0].slots[model::ModelMaterial::baseColourSlot].mipmaps = false;
    cube.materials[0].slots[model::ModelMaterial::baseColourSlot].mirrored[0] = true;
    cube.materials[0].slots[model::ModelMaterial::emissiveSlot].picture = 1; // too few bytes: no texture
    // Set before the upload, during which the pictures are brought down to size.
    device->maxTextureSize = 64;
    device->textures.clear();
    upload (cube);
    // the two 1 x 1 textures, then one per usable picture; the unused one gets mipmaps and repeat
    ASSERT_EQ (device->textures.size(), 4u);
    // Both sides are halved together until they fit: 200 x 100, 100 x 50, 50 x 25. Fitting to 64
    // exactly would have given 64 x 32.
    EXPECT_EQ (device->textures[2].width, 50);
    EXPECT_EQ (device->textures[2].height, 25);
    // The options of the base colour slot: filter 1 because it asked for no mipmaps, where the
    // unused picture below gets 2, and wrap 2 for mirroring, where that one gets 1.
    EXPECT_EQ (device->textures[2].filter, 1);
    EXPECT_EQ (device->textures[2].wrap, 2);
    EXPECT_EQ (device->textures[3].width, 4);
    EXPECT_EQ (device->textures[3].filter, 2);
    EXPECT_EQ (device->textures[3].wrap, 1);
}

TEST_F (ModelRendererTest, AFrontFitPictureCoversTheModelFromLeftToRight)
{
    upload (cubeModel());
    // yellow on the left half, blue on the right
    std::vector<std::uint8_t> pixels;
    // The rows are all alike, so the test does not depend on which way up the picture is laid.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            pixels.insert (pixels.end(), { static_cast<std::uint8_t> (x < 8 ? 230 : 20), static_cast<std::uint8_t> (x < 8 ? 200 : 60),
                                           static_cast<std::uint8_t> (x < 8 ? 20 : 230), 255 });
    std::uint32_t picture = 0;
    device->createTexture (picture, 16, 16, render::TextureFormat::Rgba8, 0, 0, pixels.data());
    auto f = frame();
    f.pictureTexture = picture;
    f.frontFit = true;
    f.pictureEmission = 0.5f;
    f.preset = 3; // the picture overrides the preset: drawn opaque
    const auto shot = render (f, "picture_front");
    EXPECT_EQ (device->draws.back().blend, render::BlendMode::off);
    // Two points on the front face, equally far from the middle, where the colours meet, and well
    // away from that seam.
    const auto left = pixelOf (shot, f, { -0.3f, 0.5f, 0.5f }), right = pixelOf (shot, f, { 0.3f, 0.5f, 0.5f });
    EXPECT_GT (left[0], left[2] + 40);
    EXPECT_GT (right[2], right[0] + 40);
    // The picture belongs to the test, not to the renderer, and has to go before TearDown compares
    // the object count.
    device->destroyTexture (picture);
}

TEST_F (ModelRendererTest, FailedUploadsLeaveNothingAlive)
{
    std::string error;
    // Refused buffers come back as 0, which the renderer has to notice, as createBuffer returns no
    // result.
    device->refuseBuffers = true;
    EXPECT_FALSE (renderer.upload (*device, cubeModel(), error));
    EXPECT_EQ (error, "the model does not fit in GPU memory");
    EXPECT_EQ (device->liveObjectCount(), baseline);
    EXPECT_FALSE (renderer.isUploaded());
    device->refuseBuffers = false;

    // The counter runs on from earlier uploads, so the target is relative to it: four programs of
    // the next upload are made and the fifth is refused.
    device->failProgramAt = device->programsMade + 4; // "model_ground"
    EXPECT_FALSE (renderer.upload (*device, cubeModel(), error));
    EXPECT_EQ (error, "model_ground: fragment: refused by the test");
    // The four programs made before the refusal must have been given back too.
    EXPECT_EQ (device->liveObjectCount(), baseline);

    // nothing uploaded: nothing drawn
    device->draws.clear();
    renderer.renderShadowMap (*device, frame());
    renderer.drawModel (*device, frame());
    EXPECT_TRUE (device->draws.empty());
    EXPECT_EQ (renderer.drawCount(), 0u);
}

} // namespace
} // namespace tavelin::test

namespace tavelin::test
{
namespace
{
// The programs are written once for both kinds of context.
TEST (ModelRendererEs, TheSkinnedBarDrawsOnAnEs30Context)
{
    GlTestContext::disableMesaShaderCache();
    GlDeviceFixture gl;
    ASSERT_TRUE (gl.open (GlTestContext::Api::es30));
    auto& device = *gl.device;
    device.saveHostState (width, height);
    std::uint32_t target = 0;
    device.createDepthTarget (target, width, height, render::TextureFormat::Rgba8, 1, 0);
    // Taken after the target is made, as in the fixture, so that only the renderer's objects are
    // measured.
    const auto before = device.liveObjectCount();

    const auto bar = barModel();
    model::ModelRenderer renderer;
    std::string error;
    ASSERT_TRUE (renderer.upload (device, bar, error)) << error;
    model::SkeletonPose pose;
    model::SkeletonPose::evaluate (bar, 0, 1.0, pose);
    ModelFrame f;
    f.eye = { 2.4f, 1.9f, 3.4f };
    f.view = model::lookAtMatrix (f.eye, { 0.0f, 0.6f, 0.0f }, { 0.0f, 1.0f, 0.0f });
    f.projection = model::perspectiveMatrix (0.75f, static_cast<float> (width) / height, 0.1f, 20.0f);
    f.pose = &pose;
    renderer.renderShadowMap (device, f);
    device.beginPass (target, background);
    renderer.drawModel (device, f);
    device.reserved23();
    // The ground and the bar; the shadow draw is not counted.
    EXPECT_EQ (renderer.drawCount(), 2u);
    EXPECT_TRUE (saveTargetPng (device, target, modelReviewFile ("bar_es30")));
    const auto pixels = readTarget (device, target);
    ASSERT_FALSE (pixels.empty());
    int differing = 0;
    const auto clear = pixelAt (pixels, width, 0, 0);
    // A pixel counts as drawn when its red and blue together are more than 40 away from the
    // corner's. Green is left out. More than 500 of the 57,600 pixels must differ, which shows
    // that something was drawn without fixing its shape.
    for (size_t i = 0; i < pixels.size(); i += 4)
        differing += std::abs (pixels[i] - clear[0]) + std::abs (pixels[i + 2] - clear[2]) > 40 ? 1 : 0;
    EXPECT_GT (differing, 500);
    EXPECT_EQ (device.hadErrors(), 0u);

    // Without the fixture the test tidies up itself, in the same order: renderer, count, target,
    // host state.
    renderer.release (device);
    EXPECT_EQ (device.liveObjectCount(), before);
    device.destroyTarget (target);
    device.restoreHostState();
}
} // namespace
} // namespace tavelin::test
