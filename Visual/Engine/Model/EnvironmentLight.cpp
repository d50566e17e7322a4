/*
 * Makes image-based light on the GPU by drawing a picture into level 0, blurring each further
 * level from the one before it and drawing a small irradiance map from level 3. A successful build
 * has to come first, because the three source methods do nothing without its programs. Each of
 * them fills level 0 and then runs the same filter chain, which marks the light ready and counts a
 * new generation. The BRDF table is independent of the class: its caller owns the target, and the
 * program lives only for the one draw.
 */
#include "EnvironmentLight.h"

#include "Visual/Engine/Model/BrdfTable.frag.h"
#include "Visual/Engine/Model/EnvCommon.glsl.h"
#include "Visual/Engine/Model/EnvCopy.frag.h"
#include "Visual/Engine/Model/EnvIrradiance.frag.h"
#include "Visual/Engine/Model/EnvPrefilter.frag.h"
#include "Visual/Engine/Model/EnvStudio.frag.h"
#include "Visual/Engine/Model/EnvWrap.frag.h"

#include <algorithm>
#include <cmath>

namespace vek::visual::v1
{
namespace
{
constexpr std::uint8_t linearFilter = 1;
constexpr std::uint8_t clampWrap = 0;
constexpr std::uint8_t repeatWrap = 1;
constexpr int brdfSide = 32;

bool makeProgram (render::RenderDevice& device, const char* name, const char* body, bool withSource,
                  std::uint32_t& program, std::string& error)
{
    const std::string text = std::string (shaders::EnvCommon_glsl) + body;
    render::ProgramDesc desc;
    desc.name = name;
    // The description keeps a bare pointer into text, so text must outlive the createProgram call.
    desc.fragment = text.c_str();
    if (withSource)
    {
        desc.samplers[0] = "uSrc";
        desc.samplerCount = 1;
    }
    return device.createProgram (desc, program, error);
}

void destroyTarget (render::RenderDevice& device, std::uint32_t& target)
{
    if (target != 0)
        device.destroyTarget (target);
    // Zero means no target, so clearing the handle makes a second release harmless.
    target = 0;
}

render::TextureFormat mapFormat (const render::RenderDevice& device)
{
    // Half floats keep light values above 1, which Rgba8 would clamp.
    return device.caps().floatTargets ? render::TextureFormat::Rgba16f : render::TextureFormat::Rgba8;
}

std::uint32_t colourOf (render::RenderDevice& device, std::uint32_t target)
{
    std::uint32_t texture = 0;
    device.targetTexture (texture, target);
    return texture;
}
} // namespace

void renderPass (render::RenderDevice& device, std::uint32_t target, std::uint32_t program,
                 std::uint32_t sourceTexture, const float* block)
{
    device.beginPass (target, nullptr);
    render::DrawCall call;
    call.program = program;
    call.blend = render::BlendMode::off;
    call.textures[0] = sourceTexture;
    if (block != nullptr)
    {
        // The device is told 16 bytes, so a block must point at four floats.
        call.sceneBlock = block;
        call.sceneBlockSize = 16;
    }
    device.draw (call);
    device.reserved23();
}

bool EnvironmentLight::build (render::RenderDevice& d, std::string& error)
{
    // The old handles belong to the device that made them, so they are released there before the
    // new one is stored.
    if (device != nullptr)
        release (*device);
    // Set before anything can fail; release clears it again on every failure path, so after build
    // isBuilt tells whether it succeeded.
    device = &d;

    // The rows must stay in the order of the Program enum, because row i is compiled into
    // programs[i] and the passes look programs up by the enum.
    const struct
    {
        const char* name;
        const char* body;
        bool source;
    } table[] = { { "env_wrap", shaders::EnvWrap_frag, true },
                  { "env_studio", shaders::EnvStudio_frag, false },
                  { "env_copy", shaders::EnvCopy_frag, true },
                  { "env_prefilter", shaders::EnvPrefilter_frag, true },
                  { "env_irradiance", shaders::EnvIrradiance_frag, true } };
    for (size_t i = 0; i < programs.size(); ++i)
    {
        if (! makeProgram (d, table[i].name, table[i].body, table[i].source, programs[i], error))
        {
            release (d);
            return false;
        }
    }

    const auto format = mapFormat (d);
    bool complete = true;
    for (int k = 0; k < levelCount; ++k)
    {
        // Each level halves the one before, from 256 x 128 to 16 x 8 at k = 4. The horizontal axis
        // is longitude, so wrapping lets filtering run across the seam between the left and right
        // edges.
        d.createTarget (levels[static_cast<size_t> (k)], level0Width >> k, level0Height >> k, format, linearFilter,
                        repeatWrap);
        complete = complete && levels[static_cast<size_t> (k)] != 0;
    }
    d.createTarget (irradiance, irradianceWidth, irradianceHeight, format, linearFilter, repeatWrap);
    if (! complete || irradiance == 0)
    {
        error = "no environment targets";
        release (d);
        return false;
    }
    return true;
}

void EnvironmentLight::fromStudio (render::RenderDevice& d, float gain)
{
    // A failed build or a release zeroes all programs, so testing one of them stands for the whole
    // set.
    if (programs[wrapProgram] == 0)
        return;
    const float block[4] = { gain, 0.0f, 0.0f, 0.0f };
    renderPass (d, levels[0], programs[studioProgram], 0, block);
    filterChain (d);
}

void EnvironmentLight::fromPanorama (render::RenderDevice& d, std::uint32_t sourceTexture, float gain)
{
    fromSource (d, copyProgram, sourceTexture, gain);
}

void EnvironmentLight::fromFrame (render::RenderDevice& d, std::uint32_t sourceTexture, float gain)
{
    fromSource (d, wrapProgram, sourceTexture, gain);
}

void EnvironmentLight::fromSource (render::RenderDevice& d, int program, std::uint32_t sourceTexture, float gain)
{
    if (programs[wrapProgram] == 0 || sourceTexture == 0)
        return;
    // Besides the gain, the shader gets the size of one level 0 texel, 1/256 by 1/128.
    const float block[4] = { gain, 1.0f / level0Width, 1.0f / level0Height, 0.0f };
    renderPass (d, levels[0], programs[static_cast<size_t> (program)], sourceTexture, block);
    filterChain (d);
}

// Blurs level by level, so the order matters: each pass reads the target that the previous pass
// has just filled.
void EnvironmentLight::filterChain (render::RenderDevice& d)
{
    for (int k = 1; k < levelCount; ++k)
    {
        // each step adds the blur that brings the total to roughness k / 4
        const float now = std::pow (static_cast<float> (k) / 4.0f, 4.0f);
        const float before = std::pow (static_cast<float> (k - 1) / 4.0f, 4.0f);
        // Blur widths add up as squares, so the step is the root of the difference. For k = 2 that
        // is sqrt (0.0625 - 0.0039), about 0.242, on top of the 0.0625 from level 1.
        const float block[4] = { std::sqrt (std::max (0.0f, now - before)), 0.0f, 0.0f, 0.0f };
        renderPass (d, levels[static_cast<size_t> (k)], programs[prefilterProgram],
                    colourOf (d, levels[static_cast<size_t> (k - 1)]), block);
    }
    // Level 3 is already heavily blurred and has the irradiance map's own 32 x 16 size, so few
    // source texels need reading.
    renderPass (d, irradiance, programs[irradianceProgram], colourOf (d, levels[3]), nullptr);
    // The target handles stay the same when the light is redrawn, so this count is what shows that
    // their contents changed. Release does not reset it.
    ++generation;
    ready = true;
}

void EnvironmentLight::release (render::RenderDevice& d)
{
    for (auto& program : programs)
    {
        if (program != 0)
            d.destroyProgram (program);
        program = 0;
    }
    for (auto& level : levels)
        destroyTarget (d, level);
    destroyTarget (d, irradiance);
    ready = false;
    device = nullptr;
}

bool buildBrdfTable (std::uint32_t& table, render::RenderDevice& device, std::string& error)
{
    // Runs before the first possible failure, so table is 0 whenever this function returns false.
    releaseBrdfTable (table, device);
    std::uint32_t program = 0;
    if (! makeProgram (device, "brdf_table", shaders::BrdfTable_frag, false, program, error))
        return false;
    const auto format = device.caps().floatTargets ? render::TextureFormat::Rg16f : render::TextureFormat::Rgba8;
    device.createTarget (table, brdfSide, brdfSide, format, linearFilter, clampWrap);
    if (table == 0)
    {
        device.destroyProgram (program);
        error = "no BRDF table target";
        return false;
    }
    renderPass (device, table, program, 0, nullptr);
    device.destroyProgram (program);
    return true;
}

void releaseBrdfTable (std::uint32_t& table, render::RenderDevice& device)
{
    destroyTarget (device, table);
}

} // namespace vek::visual::v1
