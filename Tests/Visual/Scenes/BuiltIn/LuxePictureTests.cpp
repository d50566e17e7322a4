#include "PictureBeforeAfter.h"
#include "Tests/Visual/Scenes/BuiltIn/BioluminescenceBefore.glsl.h"
#include "Tests/Visual/Scenes/BuiltIn/LightCalligraphyBefore.glsl.h"
#include "Visual/Scenes/BuiltIn/Luxe/LuxScene.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace vek::visual::v1::test
{
namespace
{

// a luxe class beside its program text as it was before it was made faster: the same pictures at the conformance
// frames (a steady beat, wide and tall), after a drop, and with the class's shot preset after a lead-in
struct LuxeBefore
{
    const char* key;
    const char* preset;
    const char* sceneText;
};

void PrintTo (const LuxeBefore& row, std::ostream* out)
{
    *out << row.key;
}

class LuxePictures : public ::testing::TestWithParam<LuxeBefore>
{
};

TEST_P (LuxePictures, LookAsBeforeTheyWereMadeFaster)
{
    const auto& row = GetParam();
    const std::string text = scenes::lux::luxFragment (row.sceneText);
    const auto beat = tempoScript (120.0f, 10);
    for (const auto& [w, h] : { std::pair { 320, 180 }, std::pair { 180, 320 } })
    {
        PictureBeforeAfter rig (row.key, "");
        ASSERT_TRUE (rig.open (text, 3));
        const std::string size = std::to_string (w) + "x" + std::to_string (h);
        // the first strokes and blooms only begin here: these frames may be nearly black
        rig.expectSame (beat.frames[0], 1.0f / 60.0f, w, h, "beat0_" + size, 1.0 / 5000.0, 6, 0.0);
        for (size_t i = 1; i < 9; ++i)
            rig.step (beat.frames[i], 1.0f / 60.0f, w, h);
        rig.expectSame (beat.frames[9], 1.0f / 60.0f, w, h, "beat9_" + size, 1.0 / 5000.0, 6, 0.0);
    }
    {
        PictureBeforeAfter rig (row.key, "");
        ASSERT_TRUE (rig.open (text, 3));
        const auto drop = dropScript (40, 5);
        for (size_t i = 0; i < 30; ++i)
            rig.step (drop.frames[i], 1.0f / 30.0f, 320, 180);
        rig.expectSame (drop.frames[30], 1.0f / 30.0f, 320, 180, "drop");
    }
    {
        PictureBeforeAfter rig (row.key, row.preset);
        ASSERT_TRUE (rig.open (text, 3));
        const auto busy = busyFrame();
        const auto steady = tempoScript (128.0f, 150);
        for (size_t i = 0; i < 120; ++i)
            rig.step (i % 2 == 0 ? steady.frames[i] : busy, 1.0f / 60.0f, 320, 180);
        rig.expectSame (steady.frames[120], 1.0f / 60.0f, 320, 180, "preset");
    }
}

INSTANTIATE_TEST_SUITE_P (
    Scenes, LuxePictures,
    ::testing::Values (LuxeBefore { "bioluminescence", "count=6; size=1.5; tentacles=1.8; plankton=1.6; glow=2; hue=0.3",
                                    glsl::BioluminescenceBefore_glsl },
                      LuxeBefore { "light_calligraphy", "palette=2; lines=20; thickness=1.4; fine=1.5; linger=1.5; strokes=6",
                                   glsl::LightCalligraphyBefore_glsl }),
    [] (const auto& info) { return std::string (info.param.key); });

} // namespace
} // namespace vek::visual::v1::test
