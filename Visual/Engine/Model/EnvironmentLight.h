#pragma once

#include "Visual/Engine/Render/RenderDevice.h"

#include <array>
#include <cstdint>
#include <string>

namespace vek::visual::v1
{

/** Image-based light for the model layer: five equirectangular levels prefiltered for roughness 0, 0.25, 0.5,
    0.75 and 1 (256 x 128 down to 16 x 8) and a 32 x 16 irradiance map, made on the GPU from a built-in studio, a
    panorama or a flat picture wrapped around the viewer. Render thread only. */
class EnvironmentLight
{
public:
    static constexpr int levelCount = 5;
    static constexpr int level0Width = 256;
    static constexpr int level0Height = 128;
    static constexpr int irradianceWidth = 32;
    static constexpr int irradianceHeight = 16;

    EnvironmentLight() = default;
    EnvironmentLight (const EnvironmentLight&) = delete;
    EnvironmentLight& operator= (const EnvironmentLight&) = delete;

    /** Releases what was built, then makes the programs and targets; renders nothing. On a failure everything is
        released and the text holds the device's message or "no environment targets". */
    bool build (render::RenderDevice& device, std::string& error);

    /** The built-in studio into level 0, then the filter chain. Nothing unless built. */
    void fromStudio (render::RenderDevice& device, float gain);
    /** An equirectangular picture into level 0, then the filter chain. Nothing unless built or for texture 0. */
    void fromPanorama (render::RenderDevice& device, std::uint32_t sourceTexture, float gain);
    /** A flat picture wrapped around the viewer (mirrored behind) into level 0, then the filter chain. */
    void fromFrame (render::RenderDevice& device, std::uint32_t sourceTexture, float gain);

    void release (render::RenderDevice& device);

    bool isReady() const { return ready; }
    std::uint32_t generationCount() const { return generation; }
    bool isBuilt() const { return device != nullptr; }
    std::uint32_t levelTarget (int level) const
    {
        return level >= 0 && level < levelCount ? levels[static_cast<size_t> (level)] : 0;
    }
    std::uint32_t irradianceTarget() const { return irradiance; }

private:
    enum Program
    {
        wrapProgram = 0,
        studioProgram,
        copyProgram,
        prefilterProgram,
        irradianceProgram
    };

    void fromSource (render::RenderDevice& device, int program, std::uint32_t sourceTexture, float gain);
    void filterChain (render::RenderDevice& device);

    std::array<std::uint32_t, 5> programs {};
    std::array<std::uint32_t, levelCount> levels {};
    std::uint32_t irradiance = 0;
    render::RenderDevice* device = nullptr;
    bool ready = false;
    std::uint32_t generation = 0;
};

/** One full-screen pass: the program draws into the whole target with the texture on its first sampler and an
    optional 16-byte scene block. */
void renderPass (render::RenderDevice& device, std::uint32_t target, std::uint32_t program,
                 std::uint32_t sourceTexture, const float* block);

/** The 32 x 32 split-sum table (scale in red, bias in green), rendered once; an existing table is destroyed
    first. False with the device's text, or "no BRDF table target". */
bool buildBrdfTable (std::uint32_t& table, render::RenderDevice& device, std::string& error);
void releaseBrdfTable (std::uint32_t& table, render::RenderDevice& device);

} // namespace vek::visual::v1
