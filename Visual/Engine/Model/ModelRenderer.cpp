/*
 * Draws one uploaded model with physically based materials, a shadow map and an optional ground.
 * upload builds the programs, textures and buffers and copies the instance and material data; for
 * each frame renderShadowMap then comes before drawModel, because it sets the light matrix and the
 * shadowReady flag that the ground and the items read. drawModel draws the ground, then the opaque
 * items, then the blended ones from far to near. Each draw packs its uniforms into a float block
 * whose layout is fixed by the offsets below. release returns everything to the empty state, in
 * which both passes do nothing.
 */
#include "ModelRenderer.h"

#include "ModelMatrix.h"

#include "Visual/Engine/Model/ModelBlock.glsl.h"
#include "Visual/Engine/Model/ModelGround.frag.h"
#include "Visual/Engine/Model/ModelGround.vert.h"
#include "Visual/Engine/Model/ModelPbr.frag.h"
#include "Visual/Engine/Model/ModelPbr.vert.h"
#include "Visual/Engine/Model/ModelShadow.vert.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

namespace vek::visual::v1
{
namespace
{
constexpr const char* skinDefine = "#define VEK_SKIN 1\n";
constexpr const char* shadowFragment = "void main() { vek_FragColor = vec4(1.0); }\n";
// The position in this list is the texture unit: the five material slots in the order of
// ModelMaterial::Slot, then five environment levels, irradiance, the BRDF table and the shadow.
// The unit constants below must follow any change of order.
constexpr const char* pbrSamplers[] = { "uBaseTex", "uMrTex", "uNorTex", "uOccTex", "uEmisTex", "uEnv0", "uEnv1",
                                        "uEnv2",    "uEnv3", "uEnv4",   "uIrr",    "uBrdf",    "uShadow" };
constexpr int environmentUnit = 5;
constexpr int irradianceUnit = 10;
constexpr int brdfUnit = 11;
constexpr int shadowUnit = 12;

// float offsets in the "model_pbr" block
constexpr size_t mvpAt = 0, modelAt = 16, normalAt = 32, lightAt = 48, baseAt = 64, matAt = 68, emisAt = 72,
                 lightDirAt = 76, lightColAt = 80, flagsAt = 84, flags2At = 88, eyeAt = 92, shadowAt = 96,
                 presetAt = 100, fitAt = 104, tintAt = 108, jointsAt = 112;
// Equal to jointsAt: the joint matrices directly follow the fixed part, so an unskinned draw can
// send just these floats.
constexpr size_t pbrFloats = 112;
constexpr size_t jointFloats = static_cast<size_t> (ModelRenderer::maxJoints) * 16;
constexpr float shadowBias = 0.0015f;
constexpr float glassAlphaFloor = 0.06f;

constexpr std::uint8_t nearestFilter = 0;
constexpr std::uint8_t linearFilter = 1;
constexpr std::uint8_t mipmapFilter = 2;

void put (std::vector<float>& block, size_t at, const Matrix4& m)
{
    std::copy (m.begin(), m.end(), block.begin() + static_cast<std::ptrdiff_t> (at));
}

void put (std::vector<float>& block, size_t at, float x, float y, float z, float w)
{
    block[at] = x;
    block[at + 1] = y;
    block[at + 2] = z;
    block[at + 3] = w;
}

float clamp01 (float v)
{
    // Infinity and NaN become 0, so a broken strength switches its effect off instead of turning
    // it fully on.
    return std::isfinite (v) ? std::clamp (v, 0.0f, 1.0f) : 0.0f;
}

bool makeProgram (render::RenderDevice& device, const char* name, const std::string& vertex,
                  const std::string& fragment, const char* const* samplers, int samplerCount,
                  std::uint32_t& program, std::string& error)
{
    render::ProgramDesc desc;
    desc.name = name;
    // The descriptor borrows the characters of both strings, which the caller keeps alive until
    // this function returns.
    desc.vertex = vertex.c_str();
    desc.fragment = fragment.c_str();
    for (int i = 0; i < samplerCount; ++i)
        desc.samplers[i] = samplers[i];
    desc.samplerCount = samplerCount;
    return device.createProgram (desc, program, error);
}

std::uint32_t colourOf (render::RenderDevice& device, std::uint32_t target)
{
    // Starts at 0 so that the result is defined even if the device writes nothing.
    std::uint32_t texture = 0;
    device.targetTexture (texture, target);
    return texture;
}

render::VertexLayout meshLayout()
{
    render::VertexLayout layout;
    // 48 bytes are the 12 floats of a ModelMesh vertex. Each attribute gives its float count and
    // byte offset: position at 0, normal at 12, uv at 24 and tangent at 32.
    layout.stride = 48;
    layout.count = 4;
    layout.attributes[0] = { 3, 0 };
    layout.attributes[1] = { 3, 12 };
    layout.attributes[2] = { 2, 24 };
    layout.attributes[3] = { 4, 32 };
    return layout;
}

render::VertexLayout skinLayout()
{
    render::VertexLayout layout;
    // 32 bytes are 8 floats: four joint indices, then four weights from byte 16.
    layout.stride = 32;
    layout.count = 2;
    layout.attributes[0] = { 4, 0 };
    layout.attributes[1] = { 4, 16 };
    return layout;
}

// a mesh's draw with its vertex layout, and the skin as per-vertex instance data when it is skinned
template <class Mesh>
render::DrawCall meshDrawCall (const Mesh& mesh, std::uint32_t program, bool skinned)
{
    // Holds what the shadow pass and the colour pass have in common. Each caller adds its own
    // blend, depth and cull state and its uniform block.
    render::DrawCall call;
    call.program = program;
    call.vertexBuffer = mesh.vertices;
    call.vertexLayout = meshLayout();
    if (skinned)
    {
        call.instanceBuffer = mesh.skin;
        call.instanceLayout = skinLayout();
        call.perVertexInstances = 1;
    }
    call.indexBuffer = mesh.indices;
    call.first = 0;
    call.count = mesh.indexCount;
    return call;
}

bool meshIsSound (const ModelMesh& mesh)
{
    // indices past the vertices would make the GPU read outside the buffer
    if (mesh.vertices.size() % 12 != 0)
        return false;
    // A mesh without vertices passes only if it has no indices either.
    const auto vertexCount = mesh.vertices.size() / 12;
    return std::all_of (mesh.indices.begin(), mesh.indices.end(),
                        [vertexCount] (std::uint32_t i) { return i < vertexCount; });
}
} // namespace

//==============================================================================
void ModelRenderer::fittedSize (int width, int height, int deviceLimit, int& fittedWidth, int& fittedHeight)
{
    // A device limit of 0 or less counts as unknown and leaves largestPicture as the limit.
    const int limit = deviceLimit > 0 ? std::min (deviceLimit, largestPicture) : largestPicture;
    // Both sides are halved together, which roughly keeps the aspect. With a limit of 2048, 5000 x
    // 300 goes through 2500 x 150 to 1250 x 75. The steps must match those of halved, because
    // uploadPictures repeats halved until it reaches this size.
    while (width > limit || height > limit)
    {
        width = std::max (1, width / 2);
        height = std::max (1, height / 2);
    }
    fittedWidth = width;
    fittedHeight = height;
}

ModelImage ModelRenderer::halved (const ModelImage& picture)
{
    // Each output pixel is the mean of a 2 x 2 block, channel by channel. The pixel vector must
    // hold width x height x 4 bytes, which uploadPictures checks before calling.
    ModelImage out;
    out.width = std::max (1, picture.width / 2);
    out.height = std::max (1, picture.height / 2);
    out.pixels.resize (static_cast<size_t> (out.width) * static_cast<size_t> (out.height) * 4);
    const auto w = static_cast<size_t> (picture.width);
    const auto at = [&] (int x, int y, int c) {
        return static_cast<unsigned> (picture.pixels[(static_cast<size_t> (y) * w + static_cast<size_t> (x)) * 4
                                                     + static_cast<size_t> (c)]);
    };
    for (int y = 0; y < out.height; ++y)
    {
        // The clamp matters for a side of 1, where both samples fall on the same row or column. An
        // odd side above 1 leaves its last row or column out: a width of 5 gives 2 pixels, read
        // from columns 0 to 3.
        const int y0 = std::min (2 * y, picture.height - 1), y1 = std::min (2 * y + 1, picture.height - 1);
        for (int x = 0; x < out.width; ++x)
        {
            const int x0 = std::min (2 * x, picture.width - 1), x1 = std::min (2 * x + 1, picture.width - 1);
            auto* p = out.pixels.data()
                      + (static_cast<size_t> (y) * static_cast<size_t> (out.width) + static_cast<size_t> (x)) * 4;
            // Adding 2 before the division rounds to nearest: 10, 11, 11 and 11 sum to 43, and 45
            // / 4 gives 11 where 43 / 4 would give 10.
            for (int c = 0; c < 4; ++c)
                p[c] = static_cast<std::uint8_t> ((at (x0, y0, c) + at (x1, y0, c) + at (x0, y1, c) + at (x1, y1, c)
                                                   + 2)
                                                  / 4);
        }
    }
    return out;
}

//==============================================================================
bool ModelRenderer::makePrograms (render::RenderDevice& device, std::string& error)
{
    const std::string blockText (shaders::ModelBlock_glsl);
    // The shared block text goes in front of both stages, so they declare the same uniform layout.
    // For the skinned variants the define comes before it and is visible to the block text as
    // well.
    const std::string pbrVertex = blockText + shaders::ModelPbr_vert;
    const std::string pbrFragment = blockText + shaders::ModelPbr_frag;
    const std::string skin (skinDefine);
    const std::string shadowVertex (shaders::ModelShadow_vert);
    const std::string shadowText (shadowFragment);

    // The chain stops at the first failure, with the programs after it not created. upload then
    // calls release, which frees the ones already made.
    return makeProgram (device, "model_pbr", pbrVertex, pbrFragment, pbrSamplers, 13, programs[pbrProgram], error)
           && makeProgram (device, "model_pbr_skin", skin + pbrVertex, skin + pbrFragment, pbrSamplers, 13,
                           programs[pbrSkinProgram], error)
           && makeProgram (device, "model_shadow_skin", skin + shadowVertex, shadowText, nullptr, 0,
                           programs[shadowSkinProgram], error)
           && makeProgram (device, "model_shadow", shadowVertex, shadowText, nullptr, 0, programs[shadowProgram],
                           error)
           && makeProgram (device, "model_ground", shaders::ModelGround_vert, shaders::ModelGround_frag,
                           &pbrSamplers[shadowUnit], 1, programs[groundProgram], error);
}

bool ModelRenderer::upload (render::RenderDevice& device, const Model& model, std::string& error)
{
    // Makes a repeated upload start from nothing, so handles of the previous model are not
    // overwritten while still in use.
    release (device);

    if (! makePrograms (device, error) || ! buildBrdfTable (brdfTable, device, error)
        || ! environment.build (device, error))
    {
        release (device);
        return false;
    }

    // The built-in light, used by drawItem whenever the frame brings no ready environment of its
    // own.
    environment.fromStudio (device, 1.0f);
    const std::uint8_t white[4] = { 255, 255, 255, 255 };
    // 128, 128, 255 decodes to a normal of about (0, 0, 1), which leaves the surface direction as
    // it is. Items without a normal picture bind this texture.
    const std::uint8_t flat[4] = { 128, 128, 255, 255 };
    device.createTexture (whiteTexture, 1, 1, render::TextureFormat::Rgba8, nearestFilter, 0, white);
    device.createTexture (flatNormalTexture, 1, 1, render::TextureFormat::Rgba8, nearestFilter, 0, flat);
    // Two triangles with x and y per corner, six vertices of 8 bytes, matching the stride and
    // count in drawGround.
    const float square[12] = { -1, -1, 1, -1, 1, 1, -1, -1, 1, 1, -1, 1 };
    device.createBuffer (groundBuffer, 0, sizeof (square), square, false);
    device.createDepthTarget (shadowTarget, shadowSize, shadowSize, render::TextureFormat::Rgba8, nearestFilter, 0);

    uploadPictures (device, model);

    // The list gets its full length before any buffer exists, so release can find the buffers made
    // so far if a later mesh fails.
    meshes.assign (model.meshes.size(), MeshBuffers {});
    meshMaterials.assign (model.meshes.size(), -1);
    for (size_t i = 0; i < model.meshes.size(); ++i)
    {
        const auto& mesh = model.meshes[i];
        auto& buffers = meshes[i];
        meshMaterials[i] = mesh.material;
        const bool sound = meshIsSound (mesh);
        device.createBuffer (buffers.vertices, 0, mesh.vertices.size() * sizeof (float), mesh.vertices.data(), false);
        device.createBuffer (buffers.indices, 2, mesh.indices.size() * sizeof (std::uint32_t), mesh.indices.data(),
                             false);
        if (buffers.vertices == 0 || buffers.indices == 0)
        {
            error = "the model does not fit in GPU memory";
            release (device);
            return false;
        }
        // An unsound mesh keeps its place with nothing to draw, so the mesh indices of the
        // instances stay valid.
        buffers.indexCount = sound ? static_cast<std::int32_t> (mesh.indices.size()) : 0;
        // skin data that does not match the vertices draws the mesh rigid
        if (! mesh.skin.empty() && mesh.skin.size() / 8 == mesh.vertices.size() / 12 && mesh.skin.size() % 8 == 0)
            device.createBuffer (buffers.skin, 0, mesh.skin.size() * sizeof (float), mesh.skin.data(), false);
    }

    // From here on, the data the draws need on the CPU side is copied, so no pointer into the
    // model is kept after upload.
    materials = model.materials;
    items.clear();
    items.reserve (model.instances.size());
    for (const auto& instance : model.instances)
    {
        DrawItem item;
        item.mesh = instance.mesh;
        item.rest = instance.rest;
        item.node = instance.node;
        item.skin = instance.skin;
        if (instance.mesh >= 0 && static_cast<size_t> (instance.mesh) < model.meshes.size())
        {
            const auto& b = model.meshes[static_cast<size_t> (instance.mesh)].bounds;
            // The middle of the mesh's box, taken through the rest matrix into model space.
            // drawModel sorts blended items by it.
            item.centre =
                transformPoint (instance.rest, { 0.5f * (b[0] + b[3]), 0.5f * (b[1] + b[4]), 0.5f * (b[2] + b[5]) });
        }
        // An instance with a mesh index out of range is stored too; both passes skip it by
        // checking the index again.
        items.push_back (item);
    }
    bounds = model.bounds;
    skinnedFlags.clear();
    for (const auto& skin : model.skins)
        skinnedFlags.push_back (skin.skinned);
    return true;
}

void ModelRenderer::uploadPictures (render::RenderDevice& device, const Model& model)
{
    // A handle of 0 means no picture. One that is skipped below keeps it, and textureOf then
    // reports the slot as empty.
    pictures.assign (model.pictures.size(), 0);
    for (size_t i = 0; i < model.pictures.size(); ++i)
    {
        const auto& picture = model.pictures[i];
        // The product is formed in 64 bits because width x height x 4 can exceed 32 bits. The
        // pixel count must match exactly, as halved and the texture upload read that many bytes.
        if (picture.width <= 0 || picture.height <= 0
            || picture.pixels.size()
                   != static_cast<std::uint64_t> (picture.width) * static_cast<std::uint64_t> (picture.height) * 4)
            continue;

        // the first slot of any material that uses the picture sets its options
        const TextureSlot* slot = nullptr;
        for (const auto& material : model.materials)
        {
            for (const auto& s : material.slots)
                if (s.picture == static_cast<std::int32_t> (i))
                {
                    slot = &s;
                    break;
                }
            if (slot != nullptr)
                break;
        }
        const std::uint8_t filter = slot == nullptr || slot->mipmaps ? mipmapFilter : linearFilter;
        // 2 is mirrored, 1 is repeat and 0 is neither. Mirroring wins when both flags are set, and
        // a picture that no material uses gets repeat.
        const std::uint8_t wrap =
            slot == nullptr ? 1 : (slot->mirrored[0] ? 2 : (slot->repeat[0] ? 1 : 0));

        int fittedWidth = 0, fittedHeight = 0;
        fittedSize (picture.width, picture.height, device.caps().maxTextureSize, fittedWidth, fittedHeight);
        if (fittedWidth == picture.width && fittedHeight == picture.height)
        {
            device.createTexture (pictures[i], picture.width, picture.height, render::TextureFormat::Rgba8, filter,
                                  wrap, picture.pixels.data());
            continue;
        }
        // At least one halving is due here because the sizes differ. The loop goes on until the
        // fitted size is met, and its second condition ends it at 1 x 1 in any case.
        ModelImage smaller = halved (picture);
        while ((smaller.width != fittedWidth || smaller.height != fittedHeight) && smaller.width * smaller.height > 1)
            smaller = halved (smaller);
        device.createTexture (pictures[i], smaller.width, smaller.height, render::TextureFormat::Rgba8, filter, wrap,
                              smaller.pixels.data());
    }
}

void ModelRenderer::release (render::RenderDevice& device)
{
    // Handles are set to 0 as they go, which lets upload call this at its start and again on
    // failure. The device must be the one the handles came from.
    for (auto& program : programs)
    {
        if (program != 0)
            device.destroyProgram (program);
        program = 0;
    }
    releaseHandle (device, whiteTexture);
    releaseHandle (device, flatNormalTexture);
    device.destroyBuffer (groundBuffer);
    groundBuffer = 0;
    if (shadowTarget != 0)
        device.destroyTarget (shadowTarget);
    shadowTarget = 0;
    for (auto& mesh : meshes)
    {
        device.destroyBuffer (mesh.vertices);
        device.destroyBuffer (mesh.indices);
        device.destroyBuffer (mesh.skin);
    }
    meshes.clear();
    for (auto& picture : pictures)
        releaseHandle (device, picture);
    pictures.clear();
    environment.release (device);
    releaseBrdfTable (brdfTable, device);
    items.clear();
    materials.clear();
    meshMaterials.clear();
    skinnedFlags.clear();
    // Without this a later drawModel could take the depth of a destroyed target for a usable
    // shadow map.
    shadowReady = false;
}

//==============================================================================
bool ModelRenderer::itemSkinned (const DrawItem& item, const ModelFrame& frame) const
{
    // Decides the program, the block size and the matrix of an item, so both passes and itemMatrix
    // must ask here and nowhere else. A true result also guarantees what fillJoints needs: a pose
    // and a valid skin index.
    if (frame.pose == nullptr || item.skin < 0 || item.mesh < 0 || static_cast<size_t> (item.mesh) >= meshes.size())
        return false;
    const auto skin = static_cast<size_t> (item.skin);
    return skin < frame.pose->joints.size() && skin < skinnedFlags.size() && skinnedFlags[skin]
           && meshes[static_cast<size_t> (item.mesh)].skin != 0;
}

Matrix4 ModelRenderer::itemMatrix (const DrawItem& item, const ModelFrame& frame) const
{
    if (itemSkinned (item, frame))
        return identityMatrix; // the joint matrices place the vertices
    // A pose replaces the rest matrix only for items whose node it covers; the others stay where
    // the model put them.
    if (frame.pose != nullptr && item.node >= 0 && static_cast<size_t> (item.node) < frame.pose->world.size())
        return frame.pose->world[static_cast<size_t> (item.node)];
    return item.rest;
}

void ModelRenderer::fillJoints (const DrawItem& item, const ModelFrame& frame, float* joints) const
{
    const auto& list = frame.pose->joints[static_cast<size_t> (item.skin)];
    // Writes all maxJoints matrices, filling up with identity. The shadow pass reuses one block
    // for its items, so a shorter list would otherwise leave the previous item's joints behind.
    // Joints past maxJoints are dropped.
    for (size_t j = 0; j < static_cast<size_t> (maxJoints); ++j)
    {
        const auto& m = j < list.size() ? list[j] : identityMatrix;
        std::copy (m.begin(), m.end(), joints + j * 16);
    }
}

std::uint32_t ModelRenderer::textureOf (const ModelMaterial& material, int slot) const
{
    const auto picture = material.slots[static_cast<size_t> (slot)].picture;
    if (picture < 0 || static_cast<size_t> (picture) >= pictures.size())
        return 0;
    return pictures[static_cast<size_t> (picture)];
}

ModelRenderer::DrawMaterial ModelRenderer::materialOf (const DrawItem& item, const ModelFrame& frame) const
{
    DrawMaterial out;
    std::int32_t index = -1;
    if (item.mesh >= 0 && static_cast<size_t> (item.mesh) < meshMaterials.size())
        index = meshMaterials[static_cast<size_t> (item.mesh)];
    // Copied by value, since the presets and the frame's picture change it below without touching
    // the stored material.
    out.material =
        index >= 0 && static_cast<size_t> (index) < materials.size() ? materials[static_cast<size_t> (index)]
                                                                    : defaultMaterial();
    auto& m = out.material;

    const float t = clamp01 (frame.tintAmount);
    std::array<float, 3> c {};
    // Moves from the preset colour to the tint by t: 0.2 and 0.8 with t = 0.5 give 0.5. Presets 3
    // and 5 use the result.
    for (size_t i = 0; i < 3; ++i)
        c[i] = frame.presetColour[i] + (frame.tintColour[i] - frame.presetColour[i]) * t;

    // A preset above 5 is treated as 0, which leaves the loaded material as it is.
    const int preset = frame.preset <= 5 ? frame.preset : 0;
    const auto setOpaque = [&m] (float r, float g, float b, float metallic, float roughness) {
        m.baseColour = { r, g, b, 1.0f };
        m.metallic = metallic;
        m.roughness = roughness;
        m.alphaMode = ModelMaterial::opaque;
    };
    switch (preset)
    {
        case 1: setOpaque (1.0f, 0.71f, 0.29f, 1.0f, 0.22f); break;
        case 2: setOpaque (0.96f, 0.96f, 0.97f, 1.0f, 0.06f); break;
        case 3:
            // Keeps the colour light: a channel of 0 becomes 0.6 and a channel of 1 stays 1.
            m.baseColour = { 0.6f + 0.4f * c[0], 0.6f + 0.4f * c[1], 0.6f + 0.4f * c[2], 1.0f };
            m.metallic = 0.0f;
            m.roughness = 0.03f;
            m.alphaMode = ModelMaterial::blend;
            out.glassFloor = glassAlphaFloor;
            break;
        case 4: setOpaque (0.72f, 0.70f, 0.67f, 0.0f, 0.85f); break;
        case 5:
            setOpaque (0.02f, 0.02f, 0.02f, 0.0f, 0.35f);
            m.emissive = { 1.6f * c[0], 1.6f * c[1], 1.6f * c[2] };
            // Empties the slot, so the loaded emissive picture is not bound along with the new
            // emissive colour.
            m.slots[ModelMaterial::emissiveSlot].picture = -1;
            break;
        default: break;
    }
    out.presetKind = static_cast<float> (preset);

    // Comes after the presets because a picture from the frame overrides them: the item turns
    // opaque and presetKind and glassFloor go back to 0. With emission the base colour drops to
    // 0.25 and the picture also feeds the emissive slot in drawItem.
    if (frame.pictureTexture != 0)
    {
        const float k = std::isfinite (frame.pictureEmission) ? frame.pictureEmission : 0.0f;
        const float grey = k > 0.0f ? 0.25f : 1.0f;
        m.baseColour = { grey, grey, grey, 1.0f };
        m.metallic = 0.0f;
        m.roughness = k > 0.0f ? 0.18f : 0.45f;
        m.alphaMode = ModelMaterial::opaque;
        m.emissive = { k, k, k };
        out.usePicture = true;
        out.presetKind = 0.0f;
        out.glassFloor = 0.0f;
    }
    out.blend = m.alphaMode == ModelMaterial::blend;
    // Preset 3 shows both sides of its surface. The local preset keeps its value when a picture
    // takes over, so usePicture has to be tested as well.
    out.culled = ! m.doubleSided && ! (preset == 3 && ! out.usePicture);
    return out;
}

void ModelRenderer::worldBounds (const ModelFrame& frame, std::array<float, 3>& centre, float& radius,
                                 float& lowest) const
{
    std::array<float, 3> lo { 1e30f, 1e30f, 1e30f }, hi { -1e30f, -1e30f, -1e30f };
    // The three bits of corner choose minimum or maximum per axis: corner 5 is binary 101 and
    // takes maximum x, minimum y and maximum z. All eight corners are needed because a rotation
    // can make any of them the extreme.
    for (int corner = 0; corner < 8; ++corner)
    {
        const Vector3 p { bounds[(corner & 1) != 0 ? 3 : 0], bounds[(corner & 2) != 0 ? 4 : 1],
                          bounds[(corner & 4) != 0 ? 5 : 2] };
        const auto w = transformPoint (frame.model, p);
        for (size_t i = 0; i < 3; ++i)
        {
            lo[i] = std::min (lo[i], w[i]);
            hi[i] = std::max (hi[i], w[i]);
        }
    }
    float squared = 0.0f;
    for (size_t i = 0; i < 3; ++i)
    {
        centre[i] = 0.5f * (lo[i] + hi[i]);
        squared += (hi[i] - lo[i]) * (hi[i] - lo[i]);
    }
    // Half the diagonal of the world box, so a sphere of this radius about the centre holds the
    // whole box. A box of side 2 gives 0.5 x sqrt (12) = 1.73. The floor keeps the light's
    // projection from collapsing for a model without extent.
    radius = std::max (0.5f * std::sqrt (squared), 1.0e-4f);
    // If the matrix is all NaN, lo and hi keep their starting values of 1e30 and -1e30. Their
    // squared difference overflows to infinity, and the radius becomes 1.
    if (! std::isfinite (radius))
        radius = 1.0f;
    lowest = lo[1];
}

//==============================================================================
void ModelRenderer::renderShadowMap (render::RenderDevice& device, const ModelFrame& frame)
{
    // Cleared before the early return, so a frame without shadows does not use the map of an
    // earlier one.
    shadowReady = false;
    if (programs[pbrProgram] == 0 || shadowTarget == 0
        || (! (frame.shadowStrength > 0.0f) && ! (frame.groundStrength > 0.0f)))
        return;

    std::array<float, 3> centre {};
    float r = 1.0f, lowest = 0.0f;
    worldBounds (frame, centre, r, lowest);
    // The ground reaches beyond the model, so the light's view widens by the same 1.6 that
    // drawGround sends as its size.
    const float e = frame.groundStrength > 0.0f ? std::max (r, 1.6f * r) : r;
    Vector3 light = frame.lightDirection;
    const float length = std::sqrt (light[0] * light[0] + light[1] * light[1] + light[2] * light[2]);
    // A zero or non-finite direction is replaced by light from straight above.
    if (length > 0.0f && std::isfinite (length))
        light = { light[0] / length, light[1] / length, light[2] / length };
    else
        light = { 0.0f, -1.0f, 0.0f };
    // The light's eye stands 2.5 e before the centre, against the direction of the light. The
    // planes at 0.5 e and 4.5 e then leave 2 e on either side of the centre, more than the radius
    // needs.
    const Vector3 eye { centre[0] - 2.5f * e * light[0], centre[1] - 2.5f * e * light[1],
                        centre[2] - 2.5f * e * light[2] };
    // An up vector almost parallel to the light would make the side vector in lookAtMatrix vanish,
    // so x takes over for steep light.
    const Vector3 up = std::abs (light[1]) > 0.95f ? Vector3 { 1, 0, 0 } : Vector3 { 0, 1, 0 };
    lightViewProjection = multiplyMatrices (orthographicMatrix (-e, e, -e, e, 0.5f * e, 4.5f * e),
                                            lookAtMatrix (eye, { centre[0], centre[1], centre[2] }, up));

    const float clear[4] = { 1, 1, 1, 1 };
    device.beginPass (shadowTarget, clear);
    // Layout of the shadow block: light matrix at 0, model matrix at 16, joints from 32. It is
    // sized once for the skinned case.
    block.assign (32 + jointFloats, 0.0f);
    for (const auto& item : items)
    {
        if (item.mesh < 0 || static_cast<size_t> (item.mesh) >= meshes.size())
            continue;
        const auto& mesh = meshes[static_cast<size_t> (item.mesh)];
        const bool skinned = itemSkinned (item, frame);
        put (block, 0, lightViewProjection);
        // For a skinned item itemMatrix is the identity, so this is the frame's model matrix and
        // the joints do the rest.
        put (block, 16, multiplyMatrices (frame.model, itemMatrix (item, frame)));
        if (skinned)
            fillJoints (item, frame, block.data() + 32);

        auto call = meshDrawCall (mesh, programs[skinned ? shadowSkinProgram : shadowProgram], skinned);
        call.blend = render::BlendMode::off;
        call.depthTest = render::DepthTest::less;
        call.depthWrite = 1;
        // Both sides of a surface go into the map. Materials are not looked at in this loop, so
        // blended items cast a shadow too.
        call.cull = render::CullMode::off;
        call.sceneBlock = block.data();
        // Unskinned items send only the first 32 floats, although the block behind them is longer.
        call.sceneBlockSize = static_cast<std::uint32_t> ((skinned ? 32 + jointFloats : 32) * sizeof (float));
        device.draw (call);
    }
    device.reserved23();
    // Set after the last item, so the flag stands for a finished map. It holds until the next call
    // of this method or a release.
    shadowReady = true;
}

void ModelRenderer::drawGround (render::RenderDevice& device, const ModelFrame& frame)
{
    std::array<float, 3> centre {};
    float r = 1.0f, lowest = 0.0f;
    worldBounds (frame, centre, r, lowest);
    std::vector<float> groundBlock (40, 0.0f);
    put (groundBlock, 0, multiplyMatrices (frame.projection, frame.view));
    put (groundBlock, 16, lightViewProjection);
    // Places the square under the middle of the model, at the height of its lowest corner.
    put (groundBlock, 32, centre[0], lowest, centre[2], 1.6f * r);
    // 1 / shadowSize is the width of one texel of the shadow map.
    put (groundBlock, 36, clamp01 (frame.groundStrength), 1.0f / shadowSize, shadowReady ? 1.0f : 0.0f, 0.75f);

    std::uint32_t depth = 0;
    device.targetDepthTexture (depth, shadowTarget);
    render::DrawCall call;
    call.program = programs[groundProgram];
    call.vertexBuffer = groundBuffer;
    call.vertexLayout.stride = 8;
    call.vertexLayout.count = 1;
    call.vertexLayout.attributes[0] = { 2, 0 };
    call.count = 6;
    call.blend = render::BlendMode::premultipliedAlpha;
    call.depthTest = render::DepthTest::less;
    // The ground is drawn before the items and writes no depth, so it cannot hide anything drawn
    // after it.
    call.depthWrite = 0;
    call.cull = render::CullMode::off;
    // The ground program has a single sampler, so the shadow sits on unit 0 here and not on
    // shadowUnit. White takes its place when there is no map.
    call.textures[0] = shadowReady && depth != 0 ? depth : whiteTexture;
    call.sceneBlock = groundBlock.data();
    call.sceneBlockSize = static_cast<std::uint32_t> (groundBlock.size() * sizeof (float));
    device.draw (call);
    ++draws;
}

void ModelRenderer::drawItem (render::RenderDevice& device, const DrawItem& item, const ModelFrame& frame,
                              bool blendPass)
{
    // The mesh index is not checked here; drawModel passes only items it has found drawable.
    const auto& mesh = meshes[static_cast<size_t> (item.mesh)];
    const bool skinned = itemSkinned (item, frame);
    const auto drawMaterial = materialOf (item, frame);
    const auto& m = drawMaterial.material;

    const auto model = multiplyMatrices (frame.model, itemMatrix (item, frame));
    Matrix4 inverse {};
    // Normals need the inverse transpose to stay perpendicular under uneven scale: a scale of 2
    // along x becomes 0.5 for the normal. A model matrix that cannot be inverted falls back to the
    // identity.
    const auto normal = invertMatrix (model, inverse) ? transposeMatrix (inverse) : identityMatrix;

    // The block is cleared for each item, so the fit and tint entries that are written
    // conditionally below read as 0 when they are skipped.
    block.assign (pbrFloats + (skinned ? jointFloats : 0), 0.0f);
    put (block, mvpAt, multiplyMatrices (frame.projection, multiplyMatrices (frame.view, model)));
    put (block, modelAt, model);
    put (block, normalAt, normal);
    put (block, lightAt, lightViewProjection);
    put (block, baseAt, m.baseColour[0], m.baseColour[1], m.baseColour[2], m.baseColour[3]);
    const bool preset0 = drawMaterial.presetKind == 0.0f;
    const bool mask = preset0 && ! drawMaterial.usePicture && m.alphaMode == ModelMaterial::mask;
    // The cutoff applies only to a masked material shown as loaded. Otherwise -1 is sent, which
    // lies below the range of alpha.
    put (block, matAt, m.metallic, m.roughness, mask ? m.alphaCutoff : -1.0f, m.occlusionStrength);
    put (block, emisAt, m.emissive[0], m.emissive[1], m.emissive[2], frame.glow);
    // The map can exist for the ground alone, so a finished map is not enough to shadow the items.
    const bool shadowOn = shadowReady && frame.shadowStrength > 0.0f;
    put (block, lightDirAt, frame.lightDirection[0], frame.lightDirection[1], frame.lightDirection[2],
         clamp01 (frame.shadowStrength));
    put (block, lightColAt, frame.lightColour[0], frame.lightColour[1], frame.lightColour[2], frame.exposure);

    std::uint32_t textures[5] {};
    if (drawMaterial.usePicture)
    {
        // The frame's picture replaces the base colour, while the surface's own normal and
        // occlusion pictures stay. The metallic-roughness slot is left empty because materialOf
        // has set those values.
        textures[ModelMaterial::baseColourSlot] = frame.pictureTexture;
        textures[ModelMaterial::normalSlot] = textureOf (m, ModelMaterial::normalSlot);
        textures[ModelMaterial::occlusionSlot] = textureOf (m, ModelMaterial::occlusionSlot);
        if (frame.pictureEmission > 0.0f)
            textures[ModelMaterial::emissiveSlot] = frame.pictureTexture;
    }
    else
    {
        for (int slot = 0; slot < 5; ++slot)
            textures[slot] = textureOf (m, slot);
    }
    // A substitute texture is bound for each empty slot further down, so these flags are what
    // tells the shader which pictures are real.
    put (block, flagsAt, textures[0] != 0 ? 1.0f : 0.0f, textures[1] != 0 ? 1.0f : 0.0f,
         textures[2] != 0 ? 1.0f : 0.0f, textures[3] != 0 ? 1.0f : 0.0f);
    put (block, flags2At, textures[4] != 0 ? 1.0f : 0.0f, frame.srgbOutput ? 1.0f : 0.0f, m.normalScale,
         frame.environmentStrength);
    put (block, eyeAt, frame.eye[0], frame.eye[1], frame.eye[2], frame.environmentYaw);
    put (block, shadowAt, 1.0f / shadowSize, shadowBias, shadowOn ? 1.0f : 0.0f, blendPass ? 1.0f : 0.0f);
    put (block, presetAt, drawMaterial.presetKind, drawMaterial.glassFloor, frame.distancePass ? 1.0f : 0.0f,
         frame.distanceScale);
    const float width = bounds[3] - bounds[0], height = bounds[4] - bounds[1];
    // Stores the lower corner and the inverse size of the front face. For x from -2 to 2 that is
    // -2 and 0.25. The size test prevents a division by zero on a flat model.
    if (drawMaterial.usePicture && frame.frontFit && width > 0.0f && height > 0.0f)
        put (block, fitAt, bounds[0], bounds[1], 1.0f / width, 1.0f / height);
    const int preset = static_cast<int> (drawMaterial.presetKind);
    // Presets 3 and 5 have already mixed the tint into their colours in materialOf; sending it
    // here would tint them twice.
    if (! drawMaterial.usePicture && preset != 3 && preset != 5 && frame.tintAmount > 0.0f)
        put (block, tintAt, clamp01 (frame.tintColour[0]), clamp01 (frame.tintColour[1]),
             clamp01 (frame.tintColour[2]), clamp01 (frame.tintAmount));
    if (skinned)
        fillJoints (item, frame, block.data() + jointsAt);

    auto call = meshDrawCall (mesh, programs[skinned ? pbrSkinProgram : pbrProgram], skinned);

    // Fills the slots without a picture, so each of the five units has a texture bound.
    for (int slot = 0; slot < 5; ++slot)
        call.textures[slot] =
            textures[slot] != 0 ? textures[slot] : (slot == ModelMaterial::normalSlot ? flatNormalTexture : whiteTexture);
    // A frame's environment counts only once it is ready; until then the studio light from upload
    // stands in.
    const auto* light = frame.environment != nullptr && frame.environment->isReady() ? frame.environment : &environment;
    for (int k = 0; k < EnvironmentLight::levelCount; ++k)
        call.textures[environmentUnit + k] = colourOf (device, light->levelTarget (k));
    call.textures[irradianceUnit] = colourOf (device, light->irradianceTarget());
    call.textures[brdfUnit] = colourOf (device, brdfTable);
    std::uint32_t depth = 0;
    device.targetDepthTexture (depth, shadowTarget);
    call.textures[shadowUnit] = shadowReady && depth != 0 ? depth : whiteTexture;

    if (! drawMaterial.culled)
        call.cull = render::CullMode::off;
    else
        call.cull = upperDeterminant (model) < 0.0f ? render::CullMode::frontFaces : render::CullMode::backFaces;
    call.depthTest = render::DepthTest::less;
    // Blended items test depth against the opaque ones but do not write it, so one blended surface
    // does not cut out another behind it.
    call.depthWrite = blendPass ? 0 : 1;
    call.blend = blendPass ? render::BlendMode::premultipliedAlpha : render::BlendMode::off;
    call.sceneBlock = block.data();
    // The call points into the block member, which must not be resized until the draw has been
    // issued.
    call.sceneBlockSize = static_cast<std::uint32_t> (block.size() * sizeof (float));
    device.draw (call);
    ++draws;
}

void ModelRenderer::drawModel (render::RenderDevice& device, const ModelFrame& frame)
{
    // Reset even when nothing is uploaded. The count covers the ground and the items, not the
    // draws of the shadow pass.
    draws = 0;
    if (programs[pbrProgram] == 0)
        return;

    const auto drawable = [this] (const DrawItem& item) {
        return item.mesh >= 0 && static_cast<size_t> (item.mesh) < meshes.size();
    };

    if (! frame.distancePass && frame.groundStrength > 0.0f)
        drawGround (device, frame);

    // Opaque items come first so that their depth is in place when the blended ones are tested
    // against it.
    for (const auto& item : items)
        if (drawable (item) && ! materialOf (item, frame).blend)
            drawItem (device, item, frame, false);
    // A distance pass leaves out the blended items as well as the ground.
    if (frame.distancePass)
        return;

    std::vector<std::pair<float, size_t>> order;
    // Item centres are in model space, so the frame's model matrix is applied before the view.
    const auto toView = multiplyMatrices (frame.view, frame.model);
    for (size_t i = 0; i < items.size(); ++i)
        if (drawable (items[i]) && materialOf (items[i], frame).blend)
            order.emplace_back (transformPoint (toView, items[i].centre)[2], i);
    // farthest first: view space looks along -z
    std::stable_sort (order.begin(), order.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& entry : order)
        drawItem (device, items[entry.second], frame, true);
}

} // namespace vek::visual::v1
