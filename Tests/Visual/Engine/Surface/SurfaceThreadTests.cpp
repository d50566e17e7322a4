/*
 * Drives one surface from two threads at once, with scene, palette, caption and macro commands on
 * one and processor drawing on the other, so that a data race shows under ThreadSanitizer.
 */
#include "SurfaceTestSupport.h"

#include "Visual/Engine/Canvas/RasterCanvas.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace vek::visual::v1::test
{
namespace
{
TEST (SurfaceThreads, CommandsWhileARenderThreadDraws)
{
    // the message thread commands while a render thread draws: ThreadSanitizer checks the hand-over
    auto log = std::make_shared<SceneLog>();
    auto s = VisualSurface::create (makeRegistry (standardScenes(), log), {}, {});
    s.setRenderMode (renderProcessor);
    std::atomic<bool> done { false };
    std::thread render ([&] {
        RasterCanvas canvas (32, 18);
        FrameResult result;
        double now = 0.0;
        // one frame after the last command at least, however the threads are scheduled
        for (bool last = false; ! last;)
        {
            // Read after the draw instead, the flag could end the loop on a frame begun before the
            // last command.
            last = done.load();
            s.drawCpu (result, canvas, 0.01f, now += 0.01);
        }
    });

    const char* ids[] = { "galaxy", "aurora", "tunnel", "particles" };
    for (int i = 0; i < 2000; ++i)
    {
        SceneTransition t;
        t.seconds = 0.05f;
        s.setScene (ids[i % 4], t);
        Palette p = Palette::standard();
        p.primary.r = (float) (i % 100) / 100.0f;
        s.setPaletteColours (p);
        auto picture = std::make_shared<HostImage>();
        picture->width = picture->height = 2;
        // 2 x 2 pixels of 4 bytes make 16. Each pass fills a new image, so pixels already handed
        // over are not written again.
        picture->pixels.assign (16, (std::uint8_t) i);
        s.setCaptionImage (picture);
        s.setMacro (i % 4, 0.3f);
        s.poll();
        SurfaceEvent e;
        while (s.popEvent (e)) {}
    }
    done = true;
    // Joining first keeps the last poll and the look at the scenes from overlapping a draw.
    render.join();
    s.poll();
    EXPECT_FALSE (s.scenes().current.empty());
}

} // namespace
} // namespace vek::visual::v1::test
