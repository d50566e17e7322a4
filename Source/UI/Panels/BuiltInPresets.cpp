/*
 * Keeps the fixed table of equalizer presets, finds entries by name and turns a preset's name into
 * the text to show. The display name goes through the same lookup, so a name found in the table is
 * translated and an unknown one passes through unchanged.
 */
#include "BuiltInPresets.h"

#include "Source/Core/Settings/Translation.h"

namespace tavelin
{

const std::vector<BuiltInPreset>& builtInPresets()
{
    // a function-local static is built once even when two threads ask first at the same time
    static const std::vector<BuiltInPreset> table {
        { "Flat", { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
        { "Bass", { 5, 4.5f, 3.5f, 2, 0.5f, 0, 0, 0, 0, 0 } },
        { "Treble", { 0, 0, 0, 0, 0, 0.5f, 1.5f, 3, 4, 4.5f } },
        { "Loudness", { 4.5f, 3.5f, 1.5f, 0, -0.5f, -1, 0, 1, 2.5f, 3.5f } },
        { "Vocal", { -2, -1.5f, -1, 0.5f, 2, 3, 2.5f, 1, 0, -1 } },
        { "Spoken word", { -6, -4, -1.5f, 0.5f, 2, 3, 3, 1.5f, -1, -3 } },
        { "Electronic", { 4, 3.5f, 1, 0, -1.5f, 0, 0.5f, 1.5f, 3, 3.5f } },
        { "Rock", { 3, 2.5f, 1, -1, -1.5f, -0.5f, 1, 2.5f, 3, 3 } },
        { "Hip-hop", { 4.5f, 4, 2, 1, -0.5f, -0.5f, 0.5f, 0.5f, 1.5f, 2 } },
        { "Jazz", { 2, 1.5f, 0.5f, 1, -0.5f, -0.5f, 0, 1, 2, 2.5f } },
        { "Classical", { 2, 1.5f, 1, 0.5f, 0, 0, 0, 0.5f, 1.5f, 2 } },
        { "Acoustic", { 2, 1.5f, 1, 0.5f, 1, 1, 1.5f, 2, 1.5f, 1 } },
        { "Night", { -3, -2.5f, -1.5f, 0, 1, 1.5f, 1, 0, -1, -2 } },
        { "Headphones", { 2.5f, 2, 1, 0, -0.5f, 0, 1, 0.5f, -1, -1.5f } },
        { "Small speakers", { -4, -2, 1.5f, 2.5f, 1.5f, 0.5f, 0.5f, 1, 1.5f, 1 } },
    };
    return table;
}

const BuiltInPreset* findBuiltInPreset (const juce::String& name)
{
    const auto wanted = name.trim();
    // Taken by reference, as the returned address must point into the static table, which lasts
    // until the program ends.
    for (const auto& p : builtInPresets())
        if (p.name.equalsIgnoreCase (wanted))
            return &p;
    return nullptr;
}

juce::String presetDisplayName (const core::EqPreset& preset)
{
    if (preset.name == customPresetName)
        return translate (customPresetName);
    // The table's spelling is the translation key, so a preset stored as "hip-hop" is looked up as
    // "Hip-hop" and gets the same translation.
    if (const auto* p = findBuiltInPreset (preset.name))
        return translate (p->name);
    return preset.name;
}

} // namespace tavelin
