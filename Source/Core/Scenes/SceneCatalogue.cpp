#include "Source/Core/Scenes/SceneCatalogue.h"

#include <atomic>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>

namespace tavelin::core
{
namespace
{
// The browse order, which is also the order of the next and previous scene keys.
constexpr SceneCatalogue::Entry builtInRows[] = {
    { "galaxy", "Galaxy", "core", "Core" },
    { "waves", "Wave Lines", "core", "Core" },
    { "particles", "Particle Cloud", "core", "Core" },
    { "rings", "Rings Tunnel", "core", "Core" },
    { "caustics", "Light Caustics", "core", "Core" },
    { "nebula", "Nebula", "core", "Core" },
    { "grid", "Grid Terrain", "core", "Core" },
    { "sparks", "Spark Swarm", "core", "Core" },
    { "cymatics", "Cymatics", "core", "Core" },
    { "ferro", "Ferrofluid", "core", "Core" },
    { "attractor", "Strange Attractor", "core", "Core" },
    { "aurora_ribbon", "Aurora Ribbon", "core", "Core" },
    { "wave_bundle", "Wave Bundle", "core", "Core" },
    { "wire_mesh", "Wire Mesh", "core", "Core" },
    { "moon_pulse", "Moon Pulse", "core", "Core" },
    { "ocean", "Ocean", "core", "Core" },
    { "cloud_flight", "Cloud Flight", "deep_space", "Deep Space" },
    { "milky_way", "Milky Way", "deep_space", "Deep Space" },
    { "cloud_vortex", "Cloud Vortex", "deep_space", "Deep Space" },
    { "star_dive", "Star Dive", "deep_space", "Deep Space" },
    { "nebula_veil", "Nebula Veil", "deep_space", "Deep Space" },
    { "light_lattice", "Light Lattice", "deep_space", "Deep Space" },
    { "stardust_drift", "Stardust Drift", "deep_space", "Deep Space" },
    { "prism_mist", "Prism Mist", "deep_space", "Deep Space" },
    { "solar_system", "Solar System", "deep_space", "Deep Space" },
    { "synth_horizon", "Synth Horizon", "neon_retro", "Neon Retro" },
    { "neon_gate", "Neon Gate", "neon_retro", "Neon Retro" },
    { "duct_beams", "Duct Beams", "neon_retro", "Neon Retro" },
    { "neon_star", "Neon Star", "neon_retro", "Neon Retro" },
    { "laser_blobs", "Laser Blobs", "neon_retro", "Neon Retro" },
    { "plasma_bloom", "Plasma Bloom", "neon_retro", "Neon Retro" },
    { "moire_waves", "Moire Waves", "neon_retro", "Neon Retro" },
    { "moire_drift", "Moire Drift", "neon_retro", "Neon Retro" },
    { "laser_green", "Laser Green", "neon_retro", "Neon Retro" },
    { "laser_red", "Laser Red", "neon_retro", "Neon Retro" },
    { "laser_blue", "Laser Blue", "neon_retro", "Neon Retro" },
    { "laser_rgb", "Laser RGB", "neon_retro", "Neon Retro" },
    { "laser_stage", "Laser Stage", "neon_retro", "Neon Retro" },
    { "laser_stage_frame", "Laser Stage Frame", "neon_retro", "Neon Retro" },
    { "laser_stage_green", "Laser Stage Green", "neon_retro", "Neon Retro" },
    { "laser_stage_blue", "Laser Stage Blue", "neon_retro", "Neon Retro" },
    { "laser_stage_red", "Laser Stage Red", "neon_retro", "Neon Retro" },
    { "spectrum_glow", "Spectrum Glow", "neon_retro", "Neon Retro" },
    { "op_torus", "Op Torus", "neon_retro", "Neon Retro" },
    { "harbor_lights", "Harbor Lights", "ocean_nights", "Ocean Nights" },
    { "neon_skyline", "Neon Skyline", "ocean_nights", "Ocean Nights" },
    { "night_beach", "Night Beach", "ocean_nights", "Ocean Nights" },
    { "light_corridor", "Light Corridor", "tunnels", "Tunnels" },
    { "neon_tube", "Neon Tube", "tunnels", "Tunnels" },
    { "hex_tunnel", "Hex Tunnel", "tunnels", "Tunnels" },
    { "warp_drive", "Warp Drive", "tunnels", "Tunnels" },
    { "liquid_tunnel", "Liquid Tunnel", "tunnels", "Tunnels" },
    { "crystal_tunnel", "Crystal Tunnel", "tunnels", "Tunnels" },
    { "cable_tunnel", "Cable Tunnel", "tunnels", "Tunnels" },
    { "gyroid_flight", "Gyroid Flight", "tunnels", "Tunnels" },
    { "gyroid_flight_gold", "Gyroid Flight Gold", "tunnels", "Tunnels" },
    { "aurora_lake", "Aurora Lake", "worlds", "Other Worlds" },
    { "alien_dawn", "Alien Dawn", "worlds", "Other Worlds" },
    { "corona", "Corona", "worlds", "Other Worlds" },
    { "lotus_bloom", "Lotus Bloom", "worlds", "Other Worlds" },
    { "mandala_bloom", "Mandala Bloom", "fractals", "Fractals & Mandalas" },
    { "fractal_spirals", "Fractal Spirals", "fractals", "Fractals & Mandalas" },
    { "rainbow_vortex", "Rainbow Vortex", "fractals", "Fractals & Mandalas" },
    { "ember_flower", "Ember Flower", "fractals", "Fractals & Mandalas" },
    { "peacock_eye", "Peacock Eye", "fractals", "Fractals & Mandalas" },
    { "mandala_lotus", "Mandala Lotus", "fractals", "Fractals & Mandalas" },
    { "mandala_star", "Mandala Star", "fractals", "Fractals & Mandalas" },
    { "psychedelic_spirals", "Psychedelic Spirals", "fractals", "Fractals & Mandalas" },
    { "deep_spirals", "Deep Spirals", "fractals", "Fractals & Mandalas" },
    { "hyper_vortex", "Hyper Vortex", "fractals", "Fractals & Mandalas" },
    { "silk_vortex", "Silk Vortex", "fractals", "Fractals & Mandalas" },
    { "ice_flower", "Ice Flower", "fractals", "Fractals & Mandalas" },
    { "golden_plume", "Golden Plume", "fractals", "Fractals & Mandalas" },
    { "liquid_gold", "Liquid Gold", "luxe", "OLED Luxe" },
    { "gold_contours", "Gold Contours", "luxe", "OLED Luxe" },
    { "black_pearl", "Black Pearl", "luxe", "OLED Luxe" },
    { "black_mercury", "Black Mercury", "luxe", "OLED Luxe" },
    { "diamond_dust", "Diamond Dust", "luxe", "OLED Luxe" },
    { "diamond_dust_rose", "Diamond Dust Rose", "luxe", "OLED Luxe" },
    { "aurora_silk", "Aurora Silk", "luxe", "OLED Luxe" },
    { "aurora_veil", "Aurora Veil", "luxe", "OLED Luxe" },
    { "bioluminescence", "Bioluminescence", "luxe", "OLED Luxe" },
    { "bio_swarm", "Bioluminescence Swarm", "luxe", "OLED Luxe" },
    { "light_calligraphy", "Light Calligraphy", "luxe", "OLED Luxe" },
    { "calligraphy_gold", "Gold Calligraphy", "luxe", "OLED Luxe" },
    { "nebula_bloom", "Nebula Bloom", "luxe", "OLED Luxe" },
    { "nebula_deep", "Deep Nebula", "luxe", "OLED Luxe" },
    { "kaleido_glass", "Kaleido Glass", "luxe", "OLED Luxe" },
    { "kaleido_twelve", "Kaleido Twelve", "luxe", "OLED Luxe" },
    { "liquid_paisley", "Liquid Paisley", "luxe", "OLED Luxe" },
    { "paisley_teal", "Teal Paisley", "luxe", "OLED Luxe" },
    { "pigment_flow", "Pigment Flow", "luxe", "OLED Luxe" },
    { "pigment_ink", "Pigment Ink", "luxe", "OLED Luxe" },
};

struct Store
{
    std::mutex lock; // held only while a list is published
    std::atomic<const SceneCatalogue::List*> current { nullptr };
    // Published lists and interned texts only grow: readers may hold pointers into them for ever.
    std::deque<std::unique_ptr<const SceneCatalogue::List>> lists;
    std::deque<std::unique_ptr<char[]>> texts;
    std::mutex textLock;
};

Store& store()
{
    // never destroyed, so rows stay readable from threads that outlive static destruction
    static Store* s = new Store();
    return *s;
}
} // namespace

const SceneCatalogue::List& SceneCatalogue::instance()
{
    static const List* list = new List (std::begin (builtInRows), std::end (builtInRows));
    return *list;
}

const SceneCatalogue::List& SceneCatalogue::current()
{
    if (const auto* list = store().current.load (std::memory_order_acquire))
        return *list;
    return instance();
}

const SceneCatalogue::Entry* SceneCatalogue::find (const char* key) noexcept
{
    if (key == nullptr)
        return nullptr;
    for (const auto& entry : current())
        if (std::strcmp (entry.key, key) == 0)
            return &entry;
    return nullptr;
}

const SceneCatalogue::Entry* SceneCatalogue::find (const juce::String& key) noexcept
{
    return find (key.toRawUTF8());
}

bool SceneCatalogue::isKnownScene (const juce::String& key) noexcept
{
    return key == MILKDROP_SCENE || find (key) != nullptr;
}

juce::StringArray SceneCatalogue::collections()
{
    juce::StringArray keys;
    const char* previous = nullptr;
    for (const auto& entry : current())
    {
        if (previous == nullptr || std::strcmp (previous, entry.collectionKey) != 0)
            keys.add (juce::String::fromUTF8 (entry.collectionKey));
        previous = entry.collectionKey;
    }
    return keys;
}

void SceneCatalogue::publishPackScenes (const std::vector<PackSceneRow>& rows)
{
    auto& s = store();
    const std::lock_guard<std::mutex> guard (s.lock);

    // always from the built-in rows: pack rows of an earlier publication go
    auto list = std::make_unique<List> (instance());
    list->reserve (list->size() + rows.size());
    for (const auto& row : rows)
        list->push_back ({ internText (row.key), internText (row.name), internText (row.collectionKey),
                           internText (row.collectionName) });

    const List* published = list.get();
    s.lists.push_back (std::move (list));
    s.current.exchange (published, std::memory_order_seq_cst);
}

const char* SceneCatalogue::internText (const juce::String& text)
{
    auto& s = store();
    const auto* utf8 = text.toRawUTF8();
    const auto length = std::strlen (utf8);
    auto copy = std::make_unique<char[]> (length + 1);
    std::memcpy (copy.get(), utf8, length + 1);

    const std::lock_guard<std::mutex> guard (s.textLock);
    s.texts.push_back (std::move (copy));
    return s.texts.back().get();
}

} // namespace tavelin::core
