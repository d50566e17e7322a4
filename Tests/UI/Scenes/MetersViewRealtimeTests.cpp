#include "Source/UI/Scenes/MetersView.h"
#include "Tests/Support/AllocationCounter.h"
#include "Tests/UI/Scenes/MetersViewRig.h"

#include <gtest/gtest.h>

namespace tavelin
{
namespace
{
// Every mode at its blank: reads of 8192 frames and more than one per blank, the spectrum's FFT, the needles,
// peaks, loudness and history. The view is off screen, so no repaint is asked for.
TEST (MetersViewRealtime, UpdateAllocatesNothing)
{
    const auto tone = test::sine (1000.0, 0.5, 20000);
    for (int mode : { 0, 1, 2, 3 })
    {
        test::MetersRig rig;
        rig.view.setVisible (true);
        rig.view.setMode (mode);
        rig.tap.enabled.store (true);
        rig.push (tone);
        rig.update (1.0); // the first blank after the mode was set up

        const test::AllocationCount count;
        double at = 1.0;
        for (int i = 0; i < 20; ++i)
        {
            rig.push (tone);
            rig.update (at += 0.4);
        }
        EXPECT_EQ (count(), 0) << "mode " << mode;
        EXPECT_EQ (rig.tap.read (nullptr, nullptr, 100000), 0) << "mode " << mode;
    }
}

} // namespace
} // namespace tavelin
