/*
 * Checks the test that tells whole MilkDrop presets from cut or broken ones before they are used.
 * Two small sample presets, one with shaders and one without, are cut at chosen places by cutAfter
 * and passed to milkPresetProblem, which returns an empty text for a usable preset and a
 * description otherwise. A second table covers milkPresetNamesTexture, which tells whether a
 * shader refers to a texture beyond the built-in ones. The last test runs the same check over the
 * installed stock presets, whole and shortened.
 */
#include "Source/Platform/Linux/ProjectM4/MilkPresetCheck.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using tavelin::platform::milkPresetProblem;

// a MilkDrop 2 preset in the shape MilkDrop writes: settings, equations, then the two shaders
const std::string md2 = "MILKDROP_PRESET_VERSION=201\r\n"
                        "PSVERSION=2\r\nPSVERSION_WARP=2\r\nPSVERSION_COMP=2\r\n"
                        "[preset00]\r\n"
                        "fDecay=0.980000\r\n"
                        "zoom=1.000000\r\n"
                        "per_frame_1=wave_r = 0.5 + 0.5*sin(time*1.13);\r\n"
                        "per_frame_2=zoom = zoom + 0.02*(bass -\r\n"
                        "per_frame_3=  1);\r\n"
                        "per_pixel_1=rot = rot + 0.01*rad;\r\n"
                        "warp_1=`shader_body\r\n"
                        "warp_2=`{\r\n"
                        "warp_3=`    ret = tex2D(sampler_main, uv).xyz; // keep (\r\n"
                        "warp_4=`}\r\n"
                        "comp_1=`shader_body\r\n"
                        "comp_2=`{\r\n"
                        "comp_3=`    /* the picture } */ ret = tex2D(sampler_main, uv).xyz * 1.1;\r\n"
                        "comp_4=`}\r\n";

// a MilkDrop 1 preset: no shaders
const std::string md1 = "[preset00]\n"
                        "fDecay=0.98\n"
                        "per_frame_1=wave_g = 0.5 + 0.4*cos(time);\n"
                        "per_frame_2=dx = dx + 0.01*bass;\n"
                        "per_pixel_1=zoom = zoom - 0.05*log(1.5 - rad);\n";

// Keeps the text up to and including the first place the marker occurs: with "0.4*cos(" the result
// ends on the open bracket. ASSERT cannot be used in a function that returns a value, so a marker
// that is not there is recorded as a failure by EXPECT.
std::string cutAfter (const std::string& text, const std::string& marker)
{
    const auto at = text.find (marker);
    EXPECT_NE (at, std::string::npos) << marker;
    return text.substr (0, at + marker.size());
}

TEST (MilkPresetCheck, TellsCutAndBrokenTextsFromUsableOnes)
{
    // A cut at a line end in md1 leaves a shorter but well-formed preset, so it counts as usable.
    // The same kind of cut in md2 does not, as its head sets PSVERSION_COMP=2 and the comp_ lines
    // are then gone. The binary case gives its length, 10 + 1 + 6 + 1 + 2 = 20, because a plain
    // literal would end at the zero byte.
    struct Case
    {
        const char* name;
        std::string text;
        bool usable;
    } cases[] = {
        { "whole MilkDrop 2", md2, true },
        { "whole MilkDrop 1", md1, true },
        { "without a last line end", md1.substr (0, md1.size() - 1), true },
        { "a line without = (MilkDrop skips it)", md1 + "per_frame_8\nfWarpScale=1.0\n", true },
        { "an empty equation line", md1 + "per_pixel_2=\n", true },
        { "cut at a line end", cutAfter (md1, "bass;\n"), true },
        { "upper-case section", "[PRESET00]\nzoom=1\n", true },
        { "empty", "", false },
        { "blank lines only", "\r\n \n", false },
        { "binary", std::string ("[preset00]\nzoom=1\n\0\x01", 20), false },
        { "no section", "zoom=1.0\nper_frame_1=x=1;\n", false },
        { "cut inside a name", cutAfter (md1, "per_pix"), false },
        { "cut after =", cutAfter (md1, "fDecay="), false },
        { "cut inside brackets", cutAfter (md1, "0.4*cos("), false },
        { "cut after an operator", cutAfter (md1, "dx + 0.01*"), false },
        { "an equation over two lines cut between them", cutAfter (md2, "(bass -\r\n"), false },
        { "cut inside the composite shader", cutAfter (md2, "comp_3=`    /* the picture } */ ret"), false },
        { "cut inside a shader comment", cutAfter (md2, "comp_3=`    /* the pic"), false },
        { "cut before the composite shader", cutAfter (md2, "warp_4=`}\r\n"), false },
        { "cut before the shader's opening brace", cutAfter (md2, "comp_1=`shader_body\r\n"), false },
        { "a closing bracket too many", md1 + "per_frame_3=q1 = 2);\n", false },
    };
    // The whole md2 also proves two finer points: the bracket opened in per_frame_2 is closed in
    // per_frame_3, so equations are judged joined, and the bracket and brace inside its shader
    // comments are not counted.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto problem = milkPresetProblem (c.text);
        EXPECT_EQ (problem.empty(), c.usable) << problem;
    }
}

TEST (MilkPresetCheck, SeesTexturesOfAPresetsOwn)
{
    struct Case
    {
        const char* text;
        // True when the shader names a sampler that is not built in. Prefixes such as fc_ and pw_
        // are set aside first: sampler_fc_main is still the main picture, while sampler_pw_Lichen
        // needs a file.
        bool names;
    } cases[] = {
        { "comp_1=`sampler sampler_clouds;", true },
        { "comp_3=`ret = tex2D(sampler_pw_Lichen, uv).xyz;", true }, // a wrap prefix and capitals
        { "comp_1=`sampler sampler_rand00_smalltiled;", true },
        { "warp_3=`ret = tex2D(sampler_fc_main, uv).xyz + GetBlur1(uv) * tex2D(sampler_noise_lq, uv).x;", false },
        { "comp_3=`ret = tex3D(sampler_noisevol_hq, uvw).xyz * tex2D(sampler_blur3, uv).xyz;", false },
        { "comp_3=`float mysampler_sky = 1;", false }, // part of another name
        { "comp_3=`ret = sampler_ ;", false },
        { "", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (tavelin::platform::milkPresetNamesTexture (c.text), c.names) << c.text;
    EXPECT_FALSE (tavelin::platform::milkPresetNamesTexture (md2));
}

// the check must pass every preset projectM ships, and see the cut in every MilkDrop 2 one of them
TEST (MilkPresetCheck, PassesTheStockPresetsAndSeesMilkDrop2OnesCut)
{
    const juce::File stock ("/usr/share/projectM/presets");
    ASSERT_TRUE (stock.isDirectory()) << "projectM's stock presets (projectm-data) are not installed";
    const auto files = stock.findChildFiles (juce::File::findFiles, true, "*.milk");
    // A lower bound, so that an almost empty folder cannot let the loop pass without checking
    // much.
    ASSERT_GT (files.size(), 1000);
    int milkdrop2 = 0;
    for (const auto& f : files)
    {
        const auto bytes = tavelin::test::readBytes (f);
        const std::string text (static_cast<const char*> (bytes.getData()), bytes.getSize());
        EXPECT_EQ (milkPresetProblem (text), "") << f.getFullPathName();
        // Presets without a version 2 or 3 composite shader are checked whole but not cut, since a
        // cut between two of their lines may leave a usable preset.
        if (text.find ("PSVERSION_COMP=2") == std::string::npos && text.find ("PSVERSION_COMP=3") == std::string::npos)
            continue;
        ++milkdrop2;
        // The product is rounded down to whole bytes: 0.99 of a 1001-byte preset keeps 990. Even
        // that late cut must be seen, as it falls in the shader text at the end.
        for (double share : { 0.25, 0.5, 0.75, 0.9, 0.99 })
            EXPECT_NE (milkPresetProblem (text.substr (0, static_cast<size_t> (text.size() * share))), "")
                << f.getFullPathName() << " cut at " << share;
    }
    // Guards the cut checks above against being skipped for nearly the whole collection.
    EXPECT_GT (milkdrop2, 100);
}

} // namespace
