#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vek::visual::v1
{

/** 4 x 4 floats, column-major (element column * 4 + row), applied to column vectors. */
using Matrix4 = std::array<float, 16>;

constexpr Matrix4 identityMatrix { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 };

/** One mesh, already unpacked: 12 floats a vertex (position, normal, uv, tangent with handedness in w), three
    32-bit indices a triangle, and for a skinned mesh 8 floats a vertex (four joint indices as floats, four
    weights). */
struct ModelMesh
{
    std::vector<float> vertices;
    std::vector<std::uint32_t> indices;
    /** Outside the material list: the default material. */
    std::int32_t material = -1;
    /** Minimum x, y, z, then maximum x, y, z of the positions. */
    std::array<float, 6> bounds {};
    std::vector<float> skin;
};

struct ModelInstance
{
    std::int32_t mesh = 0;
    Matrix4 rest = identityMatrix;
    std::int32_t node = -1;
    std::int32_t skin = -1;
};

/** Which picture a material reads for one of its five textures, and how. The flags are per axis, u then v; the
    renderer reads the u flags. */
struct TextureSlot
{
    std::int32_t picture = -1;
    std::array<bool, 2> repeat { true, true };
    std::array<bool, 2> mirrored { false, false };
    bool mipmaps = true;
};

/** Metallic-roughness material. A default-made one is the default material used for an out-of-range index. */
struct ModelMaterial
{
    enum Slot
    {
        baseColourSlot = 0,
        metallicRoughnessSlot = 1,
        normalSlot = 2,
        occlusionSlot = 3,
        emissiveSlot = 4
    };
    enum AlphaMode : std::int32_t
    {
        opaque = 0,
        mask = 1,
        blend = 2
    };

    std::string name;
    std::array<float, 4> baseColour { 1, 1, 1, 1 };
    float metallic = 1.0f;
    float roughness = 1.0f;
    std::array<float, 3> emissive { 0, 0, 0 };
    float normalScale = 1.0f;
    float occlusionStrength = 1.0f;
    std::array<TextureSlot, 5> slots {};
    std::int32_t alphaMode = opaque;
    float alphaCutoff = 0.5f;
    bool doubleSided = false;
};

/** 8-bit RGBA, width x height x 4 bytes, the first row at v = 0. */
struct ModelImage
{
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint8_t> pixels;
};

struct ModelNode
{
    std::string name;
    std::int32_t parent = -1;
    std::array<float, 3> translation { 0, 0, 0 };
    /** Unit quaternion x, y, z, w. */
    std::array<float, 4> rotation { 0, 0, 0, 1 };
    std::array<float, 3> scale { 1, 1, 1 };
    /** When set the matrix stands in for translation, rotation and scale. */
    bool hasMatrix = false;
    Matrix4 matrix = identityMatrix;
};

struct ModelSkin
{
    std::string name;
    std::vector<std::int32_t> joints;
    /** One per joint. */
    std::vector<Matrix4> inverseBind;
    /** Meshes drawn with this skin use its joint matrices. */
    bool skinned = true;
};

/** Key frames of one animated value. For cubic spline each key holds three groups: in-tangent, value,
    out-tangent. */
struct ModelSampler
{
    enum Interpolation : std::uint8_t
    {
        linear = 0,
        step = 1,
        cubicSpline = 2
    };

    std::vector<float> times;
    std::vector<float> values;
    /** 3 for translation and scale, 4 for rotation. */
    std::int32_t components = 3;
    std::uint8_t interpolation = linear;

    /** Writes `components` floats of the value at the time. False, with nothing written, for a sampler without
        keys, with too few values or with components outside 1 .. 4. */
    bool sample (float time, float* out) const;
};

struct ModelChannel
{
    enum Path : std::uint8_t
    {
        translation = 0,
        rotation = 1,
        scale = 2
    };

    std::int32_t node = -1;
    std::uint8_t path = translation;
    std::int32_t sampler = -1;
};

struct ModelAnimation
{
    std::string name;
    std::vector<ModelSampler> samplers;
    std::vector<ModelChannel> channels;
    float duration = 0.0f;
};

/** The immutable 3D model a host hands to the engine, laid out as glTF 2.0 lays out its data. */
struct Model
{
    std::vector<ModelMesh> meshes;
    std::vector<ModelInstance> instances;
    std::vector<ModelMaterial> materials;
    std::vector<ModelImage> pictures;
    /** Minimum x, y, z, then maximum x, y, z of the whole model at rest. */
    std::array<float, 6> bounds {};
    std::vector<ModelNode> nodes;
    std::vector<ModelSkin> skins;
    std::vector<ModelAnimation> animations;
};

/** What an out-of-range material index draws with. */
const ModelMaterial& defaultMaterial();

} // namespace vek::visual::v1
