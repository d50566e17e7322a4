#pragma once

#include "Source/Core/Eq/EqPreset.h"

#include <juce_core/juce_core.h>

#include <array>
#include <vector>

namespace tavelin
{

/** One preset that ships with the program: an English name and the gains of the ten bands on both channels. */
struct BuiltInPreset
{
    juce::String name;
    std::array<float, core::eqBandCount> gains {};
};

/** The fifteen presets in the order of the preset box (entry number = position + 1); built once, read-only. */
const std::vector<BuiltInPreset>& builtInPresets();

/** The first entry whose name equals the trimmed name, ignoring case; null when none does. */
const BuiltInPreset* findBuiltInPreset (const juce::String& name);

/** The name a setting shows: "Custom" and the built-in names translated, any other name as it is. */
juce::String presetDisplayName (const core::EqPreset& preset);

/** The name a deleted own preset leaves behind; no own preset may take it. */
inline constexpr const char* customPresetName = "Custom";

} // namespace tavelin
