#include "PatternRun.h"
#include "Visual/Scenes/BuiltIn/Kit/LuxDrive.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vek::visual::v1::test
{
namespace
{
namespace mandala
{
// block members: uA = drive clock x speed, bass, since the beat, treble; uB = drop, section, hue offset, gain;
// uC = sectors, open, scales, rim; uD = beat
enum : size_t
{
    clock = 0,
    sinceBeat = 2,
    hueOffset = 6,
    sectors = 8
};
} // namespace mandala

TEST (MandalaBloom, SectorsHueFlowBeatRingAndProcessorTurn)
{
    using namespace mandala;
    constexpr float dt = 1.0f / 60.0f;

    // "petals" rounds to the program's sectors, 5 to 16 of them; the processor draws that many discs a ring
    struct Petals
    {
        const char* preset;
        float sectors;
    };
    for (const Petals c : { Petals { "petals=7.5", 8 }, Petals { "petals=7.4", 7 }, Petals { "petals=5", 5 },
                            Petals { "petals=16", 16 }, Petals { "petals=2", 5 }, Petals { "petals=30", 16 } })
    {
        PatternRun run ("mandala_bloom", c.preset);
        EXPECT_EQ (run.frame()[sectors], c.sectors) << c.preset;
        EXPECT_EQ (run.picture().ofKind (RecordingCanvas::circleCall).size(), (size_t) (5 * c.sectors + 1)) << c.preset;
    }

    // draw and drawCpu of one frame move the colours once: the hue flows 0.012 x "hueSpeed" per drive second,
    // from "hue" on
    struct Flow
    {
        const char* preset;
        float hue, hueSpeed;
    };
    for (const Flow c : { Flow { "", 0.0f, 1.0f }, Flow { "hue=0.55; hueSpeed=4", 0.55f, 4.0f } })
    {
        PatternRun run ("mandala_bloom", c.preset);
        LuxDrive twin;
        RecordingCanvas canvas (320, 180);
        for (int i = 0; i < 600; ++i)
        {
            const FrameContext frame = run.next ({}, dt);
            run.scene->drawCpu (canvas, { 0, 0, 320, 180 }, frame);
            run.scene->draw (run.device, frame);
            twin.update (frame, 1.0f);
        }
        const auto block = run.device.lastBlock();
        EXPECT_NEAR (block[hueOffset], std::fmod ((float) twin.clock * 0.012f * c.hueSpeed + c.hue, 1.0f), 1e-4f)
            << c.preset;
        EXPECT_FLOAT_EQ (block[clock], (float) twin.clock) << c.preset;
    }

    // a beat (here an onset, without a tempo) starts the ring: one second later it stands at 1.3 x 1 s
    {
        PatternRun run ("mandala_bloom");
        ScriptFrame f;
        run.frames (3, f, dt);
        f.features.onsetCountSeen = 1;
        EXPECT_EQ (run.frame (f, dt)[sinceBeat], 0.0f);
        EXPECT_NEAR (run.frames (60, f, dt)[sinceBeat], 1.0f, 1e-4f);
    }

    // "speed" turns the program's rings only; the processor's turn with the drive clock alone
    {
        PatternRun slow ("mandala_bloom"), fast ("mandala_bloom", "speed=3");
        const auto a = slow.frames (120, {}, dt), b = fast.frames (120, {}, dt);
        EXPECT_FLOAT_EQ (b[clock], 3.0f * a[clock]);
        const auto ca = slow.picture ({}, dt), cb = fast.picture ({}, dt);
        const auto pa = ca.ofKind (RecordingCanvas::circleCall), pb = cb.ofKind (RecordingCanvas::circleCall);
        ASSERT_EQ (pa.size(), pb.size());
        for (size_t i = 0; i < pa.size(); ++i)
            ASSERT_EQ (pa[i]->points, pb[i]->points) << i;
    }
}

} // namespace
} // namespace vek::visual::v1::test
