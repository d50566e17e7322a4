#include "BuiltInScenes.h"

#include "Visual/Contract/SceneRegistry.h"

#include <algorithm>
#include <string>

namespace vek::visual::v1
{
namespace
{
struct CoreRow
{
    std::string_view key;
    std::string_view name;
    std::uint8_t kind;
    std::string_view palette;
};

// kind 3 keeps the progress wave from being picked as a substitute scene
constexpr CoreRow coreRows[] = {
    { "galaxy", "Galaxy", 0, "black_gold" },
    { "waves", "Wave Lines", 0, "black_gold" },
    { "particles", "Particle Cloud", 0, "black_gold" },
    { "rings", "Rings Tunnel", 0, "black_gold" },
    { "caustics", "Light Caustics", 0, "black_gold" },
    { "nebula", "Nebula", 0, "black_gold" },
    { "grid", "Grid Terrain", 0, "black_gold" },
    { "sparks", "Spark Swarm", 0, "black_gold" },
    { "cymatics", "Cymatics", 0, "black_gold" },
    { "ferro", "Ferrofluid", 0, "black_gold" },
    { "attractor", "Strange Attractor", 0, "black_gold" },
    { "aurora_ribbon", "Aurora Ribbon", 0, "black_gold" },
    { "wave_bundle", "Wave Bundle", 0, "black_gold" },
    { "wire_mesh", "Wire Mesh", 0, "night_gold" },
    { "moon_pulse", "Moon Pulse", 0, "black_gold" },
    { "ocean", "Ocean", 0, "night_gold" },
    { "progress_wave", "Progress Wave", 3, "black_gold" },
};

struct CollectionRow
{
    std::string_view collection;
    std::string_view collectionName;
    std::string_view key;
    std::string_view name;
    std::string_view variantOf; // empty for a base scene
    std::string_view presets;
    std::string_view origin = "own";
};

constexpr std::string_view deepSpace = "deep_space", deepSpaceName = "Deep Space";
constexpr std::string_view neonRetro = "neon_retro", neonRetroName = "Neon Retro";
constexpr std::string_view oceanNights = "ocean_nights", oceanNightsName = "Ocean Nights";
constexpr std::string_view tunnels = "tunnels", tunnelsName = "Tunnels";
constexpr std::string_view worlds = "worlds", worldsName = "Other Worlds";
constexpr std::string_view fractals = "fractals", fractalsName = "Fractals & Mandalas";
constexpr std::string_view luxe = "luxe", luxeName = "OLED Luxe";

constexpr CollectionRow collectionRows[] = {
    { deepSpace, deepSpaceName, "cloud_flight", "Cloud Flight", {}, {} },
    { deepSpace, deepSpaceName, "cloud_vortex", "Cloud Vortex", {}, {} },
    { deepSpace, deepSpaceName, "star_dive", "Star Dive", {}, {} },
    { deepSpace, deepSpaceName, "nebula_veil", "Nebula Veil", {}, {} },
    { deepSpace, deepSpaceName, "light_lattice", "Light Lattice", {}, {} },
    { deepSpace, deepSpaceName, "stardust_drift", "Stardust Drift", {}, {} },
    { deepSpace, deepSpaceName, "prism_mist", "Prism Mist", {}, {} },
    { deepSpace, deepSpaceName, "solar_system", "Solar System", {}, {} },
    { deepSpace, deepSpaceName, "milky_way", "Milky Way", {}, {} },

    { neonRetro, neonRetroName, "synth_horizon", "Synth Horizon", {}, {} },
    { neonRetro, neonRetroName, "neon_gate", "Neon Gate", {}, {} },
    { neonRetro, neonRetroName, "duct_beams", "Duct Beams", {}, {} },
    { neonRetro, neonRetroName, "neon_star", "Neon Star", {}, {} },
    { neonRetro, neonRetroName, "laser_blobs", "Laser Blobs", {}, {} },
    { neonRetro, neonRetroName, "plasma_bloom", "Plasma Bloom", {}, {} },
    { neonRetro, neonRetroName, "moire_waves", "Moire Waves", {}, {} },
    { neonRetro, neonRetroName, "moire_drift", "Moire Drift", "moire_waves", "density=0.42; lineWidth=1.35" },
    { neonRetro, neonRetroName, "laser_green", "Laser Green", "laser_blobs", "mono=1; colour=0.04,1,0.1" },
    { neonRetro, neonRetroName, "laser_red", "Laser Red", "laser_blobs", "mono=1; colour=1,0.15,0.12" },
    { neonRetro, neonRetroName, "laser_blue", "Laser Blue", "laser_blobs", "mono=1; colour=0.03,0.28,1" },
    { neonRetro, neonRetroName, "laser_rgb", "Laser RGB", "laser_blobs", "rgb3=1; colour=0.9,0.9,0.95" },
    { neonRetro, neonRetroName, "laser_stage", "Laser Stage", {}, {} },
    { neonRetro, neonRetroName, "laser_stage_frame", "Laser Stage Frame", "laser_stage", "frame=1; fullLines=0" },
    { neonRetro, neonRetroName, "laser_stage_green", "Laser Stage Green", "laser_stage",
      "mono=1; colour=0.04,1,0.1" },
    { neonRetro, neonRetroName, "laser_stage_blue", "Laser Stage Blue", "laser_stage",
      "mono=1; colour=0.03,0.28,1" },
    { neonRetro, neonRetroName, "laser_stage_red", "Laser Stage Red", "laser_stage",
      "mono=1; colour=1,0.15,0.12" },
    { neonRetro, neonRetroName, "spectrum_glow", "Spectrum Glow", {}, {} },
    { neonRetro, neonRetroName, "op_torus", "Op Torus", {}, {} },

    { oceanNights, oceanNightsName, "harbor_lights", "Harbor Lights", {}, {}, "own (skyline class)" },
    { oceanNights, oceanNightsName, "neon_skyline", "Neon Skyline", "harbor_lights", "neon=1" },
    { oceanNights, oceanNightsName, "night_beach", "Night Beach", {}, {} },

    { tunnels, tunnelsName, "neon_tube", "Neon Tube", {}, {} },
    { tunnels, tunnelsName, "hex_tunnel", "Hex Tunnel", {}, {} },
    { tunnels, tunnelsName, "warp_drive", "Warp Drive", {}, {} },
    { tunnels, tunnelsName, "liquid_tunnel", "Liquid Tunnel", {}, {} },
    { tunnels, tunnelsName, "crystal_tunnel", "Crystal Tunnel", {}, {} },
    { tunnels, tunnelsName, "light_corridor", "Light Corridor", {}, {} },
    { tunnels, tunnelsName, "cable_tunnel", "Cable Tunnel", {}, {} },
    { tunnels, tunnelsName, "gyroid_flight", "Gyroid Flight", {}, {} },
    { tunnels, tunnelsName, "gyroid_flight_gold", "Gyroid Flight Gold", "gyroid_flight", "rgb=0" },

    { worlds, worldsName, "aurora_lake", "Aurora Lake", {}, {} },
    { worlds, worldsName, "alien_dawn", "Alien Dawn", {}, {} },
    { worlds, worldsName, "corona", "Corona", {}, {} },
    { worlds, worldsName, "lotus_bloom", "Lotus Bloom", {}, {} },

    { fractals, fractalsName, "mandala_bloom", "Mandala Bloom", {}, {} },
    { fractals, fractalsName, "fractal_spirals", "Fractal Spirals", {}, {} },
    { fractals, fractalsName, "rainbow_vortex", "Rainbow Vortex", {}, {} },
    { fractals, fractalsName, "ember_flower", "Ember Flower", {}, {} },
    { fractals, fractalsName, "peacock_eye", "Peacock Eye", {}, {} },
    { fractals, fractalsName, "mandala_lotus", "Mandala Lotus", "mandala_bloom",
      "petals=6; hue=0.55; scales=0.6; open=1.4" },
    { fractals, fractalsName, "mandala_star", "Mandala Star", "mandala_bloom",
      "petals=14; speed=1.6; hue=0.15; rim=1.4" },
    { fractals, fractalsName, "psychedelic_spirals", "Psychedelic Spirals", "fractal_spirals",
      "density=2.4; flow=2.5; glow=1.4" },
    { fractals, fractalsName, "deep_spirals", "Deep Spirals", "fractal_spirals",
      "density=0.6; flow=0.5; speed=0.6; hue=0.6" },
    { fractals, fractalsName, "hyper_vortex", "Hyper Vortex", "rainbow_vortex", "arms=5; twist=3.0; speed=1.6" },
    { fractals, fractalsName, "silk_vortex", "Silk Vortex", "rainbow_vortex",
      "arms=2; twist=0.8; threads=1.6; warp=0.4" },
    { fractals, fractalsName, "ice_flower", "Ice Flower", "ember_flower", "hue=0.5; petals=12" },
    { fractals, fractalsName, "golden_plume", "Golden Plume", "peacock_eye", "hue=0.45; feathers=22; curl=1.6" },

    { luxe, luxeName, "liquid_gold", "Liquid Gold", {}, {} },
    { luxe, luxeName, "gold_contours", "Gold Contours", "liquid_gold", "lines=4; width=0.8; flow=0.7" },
    { luxe, luxeName, "black_pearl", "Black Pearl", {}, {} },
    { luxe, luxeName, "black_mercury", "Black Mercury", "black_pearl",
      "iridescence=0.3; chrome=1.4; droplets=4; morph=1.4; rim=0.5; hue=0.5" },
    { luxe, luxeName, "diamond_dust", "Diamond Dust", {}, {} },
    { luxe, luxeName, "diamond_dust_rose", "Diamond Dust Rose", "diamond_dust",
      "hue=0.45; width=0.7; density=1.5; scale=1.4; glow=0.5; flow=0.6" },
    { luxe, luxeName, "aurora_silk", "Aurora Silk", {}, {} },
    { luxe, luxeName, "aurora_veil", "Aurora Veil", "aurora_silk",
      "ribbons=2; threads=64; width=1.5; waves=1.5; twist=0.6; hue=0.3; sheen=1.5" },
    { luxe, luxeName, "bioluminescence", "Bioluminescence", {}, {} },
    { luxe, luxeName, "bio_swarm", "Bioluminescence Swarm", "bioluminescence",
      "count=5; size=0.7; tentacles=1.5; plankton=1.6; hue=0.3" },
    { luxe, luxeName, "light_calligraphy", "Light Calligraphy", {}, {} },
    { luxe, luxeName, "calligraphy_gold", "Gold Calligraphy", "light_calligraphy",
      "palette=1; lines=20; thickness=0.8; fine=1.5; linger=1.5; strokes=4" },
    { luxe, luxeName, "nebula_bloom", "Nebula Bloom", {}, {} },
    { luxe, luxeName, "nebula_deep", "Deep Nebula", "nebula_bloom",
      "density=0.7; scale=0.7; filaments=1.5; stars=1.5; hue=0.5" },
    { luxe, luxeName, "kaleido_glass", "Kaleido Glass", {}, {} },
    { luxe, luxeName, "kaleido_twelve", "Kaleido Twelve", "kaleido_glass",
      "folds=12; panels=1.4; curve=1.4; glass=0.8; hue=0.4" },
    { luxe, luxeName, "liquid_paisley", "Liquid Paisley", {}, {} },
    { luxe, luxeName, "paisley_teal", "Teal Paisley", "liquid_paisley",
      "teal=1.0; hue=0.3; scale=1.5; nest=3; curl=1.4; iridescence=1.5" },
    { luxe, luxeName, "pigment_flow", "Pigment Flow", {}, {} },
    { luxe, luxeName, "pigment_ink", "Pigment Ink", "pigment_flow",
      "folds=0.7; flow=1.4; grain=1.6; crests=0.5; hue=0.55" },
};

constexpr std::string_view calmKeys[] = {
    "waves", "caustics", "nebula", "aurora_ribbon", "moon_pulse", "ocean", "progress_wave", "cloud_flight",
    "nebula_veil", "stardust_drift", "milky_way", "solar_system", "harbor_lights", "night_beach", "aurora_lake",
    "lotus_bloom", "alien_dawn", "corona", "deep_spirals", "silk_vortex", "ice_flower", "mandala_lotus",
    "gyroid_flight_gold", "black_pearl", "black_mercury", "diamond_dust", "diamond_dust_rose", "aurora_veil",
    "bioluminescence", "bio_swarm", "nebula_bloom", "nebula_deep",
};

constexpr std::string_view energeticKeys[] = {
    "sparks", "neon_star", "plasma_bloom", "duct_beams", "star_dive", "laser_blobs", "laser_green", "laser_red",
    "laser_blue", "laser_rgb", "laser_stage", "laser_stage_frame", "laser_stage_green", "laser_stage_blue",
    "laser_stage_red", "spectrum_glow", "neon_tube", "warp_drive", "light_corridor", "cable_tunnel",
    "hyper_vortex", "psychedelic_spirals", "rings",
};

constexpr std::string_view lightKeys[] = {
    "waves", "rings", "progress_wave", "stardust_drift", "laser_blobs", "plasma_bloom", "moire_waves",
    "moire_drift", "laser_green", "laser_red", "laser_blue", "laser_rgb", "spectrum_glow",
};

constexpr std::string_view heavyKeys[] = { "ferro", "fractal_spirals", "psychedelic_spirals", "deep_spirals" };

template <size_t n>
bool listed (const std::string_view (&list)[n], std::string_view key) noexcept
{
    return std::find (std::begin (list), std::end (list), key) != std::end (list);
}

std::string_view collectionPalette (const CollectionRow& row) noexcept
{
    std::string_view palette = "black_gold";
    if (row.collection == neonRetro || row.key == "neon_skyline")
        palette = "neon_synth";
    else if (row.collection == oceanNights)
        palette = "night_gold";

    if (row.collection == tunnels)
        palette = tunnelPalette (row.key);
    if (row.collection == fractals)
        palette = "neon_synth";
    if (row.collection == luxe)
        palette = "black_gold";

    if (const auto own = scenePaletteOverride (row.key); ! own.empty())
        palette = own;

    return palette;
}

SceneFactory factoryFor (const BuiltInFactoryLookup& lookup, std::string_view baseKey)
{
    const BuiltInFactory make = lookup ? lookup (baseKey) : nullptr;
    if (make == nullptr)
        return {};

    return [make] { return make(); };
}
} // namespace

std::uint8_t moodOfScene (std::string_view key) noexcept
{
    if (listed (calmKeys, key))
        return SceneDescriptor::moodCalm;
    if (listed (energeticKeys, key))
        return SceneDescriptor::moodEnergetic;
    return SceneDescriptor::moodNeutral;
}

std::string_view tunnelPalette (std::string_view key) noexcept
{
    if (key == "neon_tube" || key == "light_corridor" || key == "cable_tunnel")
        return "neon_synth";
    if (key == "hex_tunnel" || key == "liquid_tunnel")
        return "night_gold";
    if (key == "warp_drive")
        return "aether";
    return "black_gold";
}

std::string_view scenePaletteOverride (std::string_view key) noexcept
{
    struct Own
    {
        std::string_view key, palette;
    };
    static constexpr Own owns[] = {
        { "aurora_lake", "aether" },       { "alien_dawn", "night_gold" },    { "corona", "black_gold" },
        { "lotus_bloom", "rose" },         { "prism_mist", "neon_synth" },    { "solar_system", "night_gold" },
        { "milky_way", "night_gold" },     { "mandala_bloom", "neon_synth" }, { "fractal_spirals", "neon_synth" },
        { "rainbow_vortex", "neon_synth" }, { "ember_flower", "neon_synth" }, { "peacock_eye", "neon_synth" },
    };

    for (const auto& own : owns)
        if (own.key == key)
            return own.palette;

    return {};
}

std::uint8_t builtInSceneCost (std::string_view key) noexcept
{
    if (listed (lightKeys, key))
        return SceneDescriptor::costLight;
    if (listed (heavyKeys, key))
        return SceneDescriptor::costHeavy;
    return SceneDescriptor::costMedium;
}

void registerBuiltInScenes (SceneRegistry& registry)
{
    registerBuiltInScenes (registry, [] (std::string_view baseKey) { return builtInFactory (baseKey); });
}

void registerBuiltInScenes (SceneRegistry& registry, const BuiltInFactoryLookup& lookup)
{
    for (const auto& row : coreRows)
    {
        SceneDescriptor d;
        d.key = row.key;
        d.name = row.name;
        d.kind = row.kind;
        d.cost = builtInSceneCost (row.key);
        d.palette = row.palette;
        d.origin = "own";
        d.mood = moodOfScene (row.key);
        registry.add (std::move (d), factoryFor (lookup, row.key));
    }

    for (const auto& row : collectionRows)
    {
        SceneDescriptor d;
        d.key = row.key;
        d.name = row.name;
        d.cost = builtInSceneCost (row.key);
        d.palette = collectionPalette (row);
        d.origin = row.origin;
        d.collection = row.collection;
        d.collectionName = row.collectionName;
        d.variantOf = row.variantOf;
        d.presets = row.presets;
        d.mood = moodOfScene (row.key);
        registry.add (std::move (d), factoryFor (lookup, row.variantOf.empty() ? row.key : row.variantOf));
    }
}

} // namespace vek::visual::v1
