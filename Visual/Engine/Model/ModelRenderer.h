#pragma once

#include "EnvironmentLight.h"
#include "ModelRecord.h"
#include "SkeletonPose.h"

#include "Visual/Engine/Render/RenderDevice.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vek::visual::v1
{

/** What the model layer hands the renderer each frame. */
struct ModelFrame
{
    Matrix4 view = identityMatrix;
    Matrix4 projection = identityMatrix;
    /** Placement of the whole model. */
    Matrix4 model = identityMatrix;
    std::array<float, 3> eye { 0, 0, 3 };
    /** The direction in which the light travels. */
    std::array<float, 3> lightDirection { -0.4f, -1.0f, -0.3f };
    std::array<float, 3> lightColour { 3, 3, 3 };
    float exposure = 1.0f;
    bool srgbOutput = true;
    /** Used while ready; else the renderer's own studio light. */
    const EnvironmentLight* environment = nullptr;
    float environmentStrength = 1.0f;
    /** Radians about y. */
    float environmentYaw = 0.0f;
    /** 0 .. 1. */
    float shadowStrength = 1.0f;
    float groundStrength = 1.0f;
    /** 0 the model's own materials, 1 gold, 2 chrome, 3 glass, 4 matte, 5 glow. */
    std::uint8_t preset = 0;
    std::array<float, 3> presetColour { 1, 1, 1 };
    std::array<float, 3> tintColour { 1, 1, 1 };
    float tintAmount = 0.0f;
    float glow = 1.0f;
    /** Null draws the rest matrices. */
    const SkeletonPose* pose = nullptr;
    /** A picture that covers the model; 0 for none. */
    std::uint32_t pictureTexture = 0;
    float pictureEmission = 0.0f;
    /** The picture spans the model's bounds seen from the front. */
    bool frontFit = false;
    /** Writes the distance from the eye times the scale instead of colour, opaque items only. */
    bool distancePass = false;
    float distanceScale = 1.0f;
};

/** Puts one model on the GPU and draws it with metallic-roughness shading, image-based light, one shadowed key
    light, up to 128 joints per skinned draw, a soft ground shadow, six material presets, a tint and an optional
    picture. Render thread only; the model is read, never changed. */
class ModelRenderer
{
public:
    static constexpr int maxJoints = 128;
    static constexpr int shadowSize = 2048;
    static constexpr int largestPicture = 8192;

    ModelRenderer() = default;
    ModelRenderer (const ModelRenderer&) = delete;
    ModelRenderer& operator= (const ModelRenderer&) = delete;

    /** Releases the previous model, then makes the programs, tables, textures and buffers. False, with nothing
        left alive, with the device's text, "no BRDF table target", "no environment targets" or "the model does
        not fit in GPU memory". */
    bool upload (render::RenderDevice& device, const Model& model, std::string& error);
    void release (render::RenderDevice& device);

    /** Fills the shadow map and the light matrix, or leaves the shadow not ready. Call outside a pass. */
    void renderShadowMap (render::RenderDevice& device, const ModelFrame& frame);
    /** Draws into the caller's current pass: the ground, the opaque items, then the blended items farthest
        first. */
    void drawModel (render::RenderDevice& device, const ModelFrame& frame);

    std::uint32_t drawCount() const { return draws; }
    bool isShadowReady() const { return shadowReady; }
    bool isUploaded() const { return programs[pbrProgram] != 0; }
    const Matrix4& lightMatrix() const { return lightViewProjection; }
    const EnvironmentLight& ownEnvironment() const { return environment; }
    std::uint32_t shadowMapTarget() const { return shadowTarget; }

    /** The size a picture is halved to until neither side exceeds the device's largest texture side, and never
        more than 8192 (a device limit of 0 or less counts as 8192). */
    static void fittedSize (int width, int height, int deviceLimit, int& fittedWidth, int& fittedHeight);
    /** One halving: each texel the mean (sum + 2) / 4 of a 2 x 2 block, edges clamped. */
    static ModelImage halved (const ModelImage& picture);

private:
    enum Program
    {
        pbrProgram = 0,
        shadowProgram,
        groundProgram,
        pbrSkinProgram,
        shadowSkinProgram
    };

    struct MeshBuffers
    {
        std::uint32_t vertices = 0;
        std::uint32_t indices = 0;
        std::uint32_t skin = 0;
        std::int32_t indexCount = 0;
    };

    struct DrawItem
    {
        std::int32_t mesh = 0;
        Matrix4 rest = identityMatrix;
        std::array<float, 3> centre {};
        std::int32_t node = -1;
        std::int32_t skin = -1;
    };

    /** The material of one draw after the preset and the picture. */
    struct DrawMaterial
    {
        ModelMaterial material;
        bool blend = false;
        bool culled = true;
        bool usePicture = false;
        float presetKind = 0.0f;
        float glassFloor = 0.0f;
    };

    bool makePrograms (render::RenderDevice& device, std::string& error);
    void uploadPictures (render::RenderDevice& device, const Model& model);
    bool itemSkinned (const DrawItem& item, const ModelFrame& frame) const;
    Matrix4 itemMatrix (const DrawItem& item, const ModelFrame& frame) const;
    DrawMaterial materialOf (const DrawItem& item, const ModelFrame& frame) const;
    void fillJoints (const DrawItem& item, const ModelFrame& frame, float* joints) const;
    void drawItem (render::RenderDevice& device, const DrawItem& item, const ModelFrame& frame, bool blendPass);
    void drawGround (render::RenderDevice& device, const ModelFrame& frame);
    void worldBounds (const ModelFrame& frame, std::array<float, 3>& centre, float& radius, float& lowest) const;
    std::uint32_t textureOf (const ModelMaterial& material, int slot) const;

    std::array<std::uint32_t, 5> programs {};
    std::vector<bool> skinnedFlags;
    std::uint32_t whiteTexture = 0;
    std::uint32_t flatNormalTexture = 0;
    std::uint32_t groundBuffer = 0;
    std::vector<MeshBuffers> meshes;
    std::vector<std::uint32_t> pictures;
    std::vector<DrawItem> items;
    std::vector<ModelMaterial> materials;
    std::vector<std::int32_t> meshMaterials;
    std::array<float, 6> bounds {};
    EnvironmentLight environment;
    std::uint32_t brdfTable = 0;
    std::uint32_t shadowTarget = 0;
    Matrix4 lightViewProjection = identityMatrix;
    bool shadowReady = false;
    std::uint32_t draws = 0;

    std::vector<float> block; // scene block of one draw, reused
};

} // namespace vek::visual::v1
