/*
 * Defines the light, fog, sdf, eq, mat and neon constants; the included extern declarations give
 * them external linkage.
 */
#include "SceneKitTexts.h"

namespace vek::visual::v1::kits
{
const std::string_view lightKit = "";
const std::string_view lightMapBlock = "";
const std::string_view fogKit = "";
const std::string_view fogDensityBlock = "";
const std::string_view sdfKit = "";
const std::string_view sdfMapBlock = "";
const std::string_view eqKit = "";
const std::string_view matKit = "";
const std::string_view neonKit = "";
} // namespace vek::visual::v1::kits
