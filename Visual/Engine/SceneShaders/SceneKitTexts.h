/*
 * Declares the kit texts as constants shared between source files. A const at namespace scope is
 * internal unless an extern declaration comes first, so a defining file must include this header.
 * The views own nothing: the characters behind them must outlive every use.
 */
#pragma once

#include <string_view>

// The kit texts, one source file each; SceneKits.cpp hands them out.
namespace vek::visual::v1::kits
{
extern const std::string_view luxBlock;
extern const std::string_view noiseKit;
extern const std::string_view boltKit;
extern const std::string_view energyKit;
extern const std::string_view waterKit;
extern const std::string_view waterOptics;
extern const std::string_view weatherKit;
extern const std::string_view fireKit;
extern const std::string_view natureKit;
extern const std::string_view lightKit;
extern const std::string_view lightMapBlock;
extern const std::string_view fogKit;
extern const std::string_view fogDensityBlock;
extern const std::string_view sdfKit;
extern const std::string_view sdfMapBlock;
extern const std::string_view eqKit;
extern const std::string_view matKit;
extern const std::string_view neonKit;
} // namespace vek::visual::v1::kits
