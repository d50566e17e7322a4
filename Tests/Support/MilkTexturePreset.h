#pragma once

#include <juce_graphics/juce_graphics.h>

namespace tavelin::test
{

/** Writes "swatch.milk" and the picture it shows, "tavelin_swatch.png" (64 x 64 of one colour), into a folder: a
    MilkDrop 2 preset whose composite shader draws nothing but that texture. Returns the preset, or an empty file
    when either could not be written. */
inline juce::File writeTexturePreset (const juce::File& folder, juce::Colour colour)
{
    juce::Image picture (juce::Image::RGB, 64, 64, false);
    picture.clear (picture.getBounds(), colour);
    {
        juce::FileOutputStream out (folder.getChildFile ("tavelin_swatch.png"));
        if (! out.openedOk() || ! juce::PNGImageFormat().writeImageToStream (picture, out))
            return {};
    }
    const auto preset = folder.getChildFile ("swatch.milk");
    const bool written = preset.replaceWithText ("MILKDROP_PRESET_VERSION=201\nPSVERSION=2\nPSVERSION_WARP=2\nPSVERSION_COMP=2\n"
                                                 "[preset00]\nfDecay=1.0\nfWaveAlpha=0.0\n"
                                                 "warp_1=`shader_body\nwarp_2=`{\nwarp_3=`    ret = tex2D(sampler_main, uv).xyz;\n"
                                                 "warp_4=`}\n"
                                                 "comp_1=`sampler sampler_tavelin_swatch;\ncomp_2=`shader_body\ncomp_3=`{\n"
                                                 "comp_4=`    ret = tex2D(sampler_tavelin_swatch, uv).xyz;\ncomp_5=`}\n");
    return written ? preset : juce::File();
}

} // namespace tavelin::test
