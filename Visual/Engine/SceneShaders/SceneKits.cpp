#include "SceneKits.h"

#include "SceneKitTexts.h"

namespace vek::visual::v1
{

std::string_view sceneKitText (SceneKit kit)
{
    switch (kit)
    {
        case SceneKit::lux: return kits::luxBlock;
        case SceneKit::noise: return kits::noiseKit;
        case SceneKit::bolt: return kits::boltKit;
        case SceneKit::energy: return kits::energyKit;
        case SceneKit::water: return kits::waterKit;
        case SceneKit::weather: return kits::weatherKit;
        case SceneKit::fire: return kits::fireKit;
        case SceneKit::nature: return kits::natureKit;
        case SceneKit::waterOptics: return kits::waterOptics;
        case SceneKit::light: return kits::lightKit;
        case SceneKit::lightMap: return kits::lightMapBlock;
        case SceneKit::fog: return kits::fogKit;
        case SceneKit::fogDensity: return kits::fogDensityBlock;
        case SceneKit::sdf: return kits::sdfKit;
        case SceneKit::sdfMap: return kits::sdfMapBlock;
        case SceneKit::eq: return kits::eqKit;
        case SceneKit::mat: return kits::matKit;
        case SceneKit::neon: return kits::neonKit;
    }
    return {};
}

void appendSceneKits (const ParsedSceneFile& file, std::string& text)
{
    const struct
    {
        SceneKit kit;
        bool wanted;
    } order[] = {
        { SceneKit::lux, true },
        { SceneKit::noise, file.kitNoise },
        { SceneKit::bolt, file.kitBolt },
        { SceneKit::energy, file.kitEnergy },
        { SceneKit::water, file.kitWater },
        { SceneKit::weather, file.kitWeather },
        { SceneKit::fire, file.kitFire },
        { SceneKit::nature, file.kitNature },
        { SceneKit::waterOptics, file.kitWater },
        { SceneKit::light, file.kitLight },
        { SceneKit::lightMap, file.kitLight && file.definesLtMap },
        { SceneKit::fog, file.kitFog },
        { SceneKit::fogDensity, file.kitFog && file.definesFogDensity },
        { SceneKit::sdf, file.kitSdf },
        { SceneKit::sdfMap, file.kitSdf && file.definesSdfMap },
        { SceneKit::eq, file.kitEq },
        { SceneKit::mat, file.kitMat },
        { SceneKit::neon, file.kitNeon },
    };
    for (const auto& entry : order)
        if (entry.wanted)
            text += sceneKitText (entry.kit);
}

} // namespace vek::visual::v1
