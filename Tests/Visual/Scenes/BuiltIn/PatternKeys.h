#pragma once

namespace vek::visual::v1::test
{

/** The built-in scenes on the shared pattern, which the pattern checks and the full-size shot rows go over; each
    collection adds its keys here. */
inline constexpr const char* patternSceneKeys[] = {
    "duct_beams", "neon_star", "laser_blobs", "plasma_bloom", "moire_waves", "laser_stage", "spectrum_glow",
    "op_torus", "harbor_lights", "night_beach", "neon_tube", "hex_tunnel", "warp_drive", "liquid_tunnel",
    "crystal_tunnel", "light_corridor", "cable_tunnel", "gyroid_flight", "liquid_gold", "black_pearl",
    "kaleido_glass", "diamond_dust", "aurora_silk", "light_calligraphy", "liquid_paisley", "bioluminescence",
    "nebula_bloom", "pigment_flow", "aurora_lake", "alien_dawn", "corona", "lotus_bloom", "mandala_bloom",
    "fractal_spirals", "rainbow_vortex", "ember_flower", "peacock_eye"
};

} // namespace vek::visual::v1::test
