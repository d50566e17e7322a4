#include "SceneFactories.h"

#include "BuiltIn/CoreCollection/Attractor.h"
#include "BuiltIn/CoreCollection/AuroraRibbon.h"
#include "BuiltIn/CoreCollection/Cymatics.h"
#include "BuiltIn/CoreCollection/Ferro.h"
#include "BuiltIn/CoreCollection/Galaxy.h"
#include "BuiltIn/CoreCollection/Grid.h"
#include "BuiltIn/CoreCollection/MoonPulse.h"
#include "BuiltIn/CoreCollection/Nebula.h"
#include "BuiltIn/CoreCollection/Ocean.h"
#include "BuiltIn/CoreCollection/Particles.h"
#include "BuiltIn/CoreCollection/ProgressWave.h"
#include "BuiltIn/CoreCollection/Rings.h"
#include "BuiltIn/CoreCollection/Sparks.h"
#include "BuiltIn/CoreCollection/WaveBundle.h"
#include "BuiltIn/CoreCollection/Waves.h"
#include "BuiltIn/CoreCollection/WireMesh.h"
#include "BuiltIn/DeepSpace/CloudFlight.h"
#include "BuiltIn/DeepSpace/CloudVortex.h"
#include "BuiltIn/DeepSpace/LightLattice.h"
#include "BuiltIn/DeepSpace/MilkyWay.h"
#include "BuiltIn/DeepSpace/NebulaVeil.h"
#include "BuiltIn/DeepSpace/PrismMist.h"
#include "BuiltIn/DeepSpace/SolarSystem.h"
#include "BuiltIn/DeepSpace/StarDive.h"
#include "BuiltIn/DeepSpace/StardustDrift.h"
#include "BuiltIn/NeonRetro/NeonGate.h"
#include "BuiltIn/NeonRetro/SynthHorizon.h"

#include <new>

namespace vek::visual::v1
{
namespace
{
// A scene class fills its row with &make<scenes::ItsClass> and includes its header above.
template <typename SceneClass>
[[maybe_unused]] std::unique_ptr<Scene> make()
{
    return std::unique_ptr<Scene> (new (std::nothrow) SceneClass());
}

constexpr BuiltInFactoryRow rows[] = {
    // core
    { "galaxy", &scenes::createGalaxy },
    { "waves", &scenes::createWaves },
    { "particles", &scenes::createParticles },
    { "rings", &scenes::createRings },
    { "caustics", &scenes::createCaustics },
    { "nebula", &scenes::createNebula },
    { "grid", &scenes::createGrid },
    { "sparks", &scenes::createSparks },
    { "cymatics", &scenes::createCymatics },
    { "ferro", &scenes::createFerro },
    { "attractor", &scenes::createAttractor },
    { "aurora_ribbon", &scenes::createAuroraRibbon },
    { "wave_bundle", &scenes::createWaveBundle },
    { "wire_mesh", &scenes::createWireMesh },
    { "moon_pulse", &scenes::createMoonPulse },
    { "ocean", &scenes::createOcean },
    { "progress_wave", &scenes::createProgressWave },
    // deep_space
    { "cloud_flight", &scenes::createCloudFlight },
    { "cloud_vortex", &scenes::createCloudVortex },
    { "star_dive", &scenes::createStarDive },
    { "nebula_veil", &scenes::createNebulaVeil },
    { "light_lattice", &scenes::createLightLattice },
    { "stardust_drift", &scenes::createStardustDrift },
    { "prism_mist", &scenes::createPrismMist },
    { "solar_system", &scenes::createSolarSystem },
    { "milky_way", &scenes::createMilkyWay },
    // neon_retro
    { "synth_horizon", &scenes::createSynthHorizon },
    { "neon_gate", &scenes::createNeonGate },
    { "duct_beams", nullptr },
    { "neon_star", nullptr },
    { "laser_blobs", nullptr },
    { "plasma_bloom", nullptr },
    { "moire_waves", nullptr },
    { "laser_stage", nullptr },
    { "spectrum_glow", nullptr },
    { "op_torus", nullptr },
    // ocean_nights (harbor_lights is the skyline class)
    { "harbor_lights", nullptr },
    { "night_beach", nullptr },
    // tunnels
    { "neon_tube", nullptr },
    { "hex_tunnel", nullptr },
    { "warp_drive", nullptr },
    { "liquid_tunnel", nullptr },
    { "crystal_tunnel", nullptr },
    { "light_corridor", nullptr },
    { "cable_tunnel", nullptr },
    { "gyroid_flight", nullptr },
    // worlds
    { "aurora_lake", nullptr },
    { "alien_dawn", nullptr },
    { "corona", nullptr },
    { "lotus_bloom", nullptr },
    // fractals
    { "mandala_bloom", nullptr },
    { "fractal_spirals", nullptr },
    { "rainbow_vortex", nullptr },
    { "ember_flower", nullptr },
    { "peacock_eye", nullptr },
    // luxe
    { "liquid_gold", nullptr },
    { "black_pearl", nullptr },
    { "diamond_dust", nullptr },
    { "aurora_silk", nullptr },
    { "bioluminescence", nullptr },
    { "light_calligraphy", nullptr },
    { "nebula_bloom", nullptr },
    { "kaleido_glass", nullptr },
    { "liquid_paisley", nullptr },
    { "pigment_flow", nullptr },
};
} // namespace

std::span<const BuiltInFactoryRow> builtInFactories() noexcept
{
    return rows;
}

BuiltInFactory builtInFactory (std::string_view baseKey) noexcept
{
    for (const auto& row : rows)
        if (row.key == baseKey)
            return row.make;

    return nullptr;
}

} // namespace vek::visual::v1
