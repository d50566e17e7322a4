#pragma once

#include "Visual/Scenes/Files/FileScene.h"

namespace tavelin::test
{

/** llvmpipe on a busy machine is far slower than any graphics card: tests about what a file scene draws give its
    trial a clock that stands still, so that it passes every scene, for as long as this lives. */
struct StoppedTrialClock
{
    StoppedTrialClock() { vek::visual::v1::setFileSceneTrialClock (+[] { return 0.0; }); }
    ~StoppedTrialClock() { vek::visual::v1::setFileSceneTrialClock (nullptr); }
    StoppedTrialClock (const StoppedTrialClock&) = delete;
    StoppedTrialClock& operator= (const StoppedTrialClock&) = delete;
};

} // namespace tavelin::test
