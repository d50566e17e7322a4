#pragma once

#include "FakeAudioDevice.h"
#include "Source/Core/Playback/PlaybackEngine.h"

namespace tavelin::test
{

/** Fake-device options for pulling a playback engine as fast as possible: each block waits until the engine can
    render it without an underrun (no command pending, enough frames decoded ahead, or nothing more coming), so
    the collected output is the same on a loaded machine as on an idle one. */
inline FakeAudioDevice::Options engineDeviceOptions (core::PlaybackEngine& engine, double rate = 48000.0,
                                                     int block = 512, int channels = 2)
{
    FakeAudioDevice::Options options;
    options.sampleRate = rate;
    options.blockSize = block;
    options.channels = channels;
    options.pace = FakeAudioDevice::Pace::asFastAsPossible;
    options.readyCheck = [&engine] (int frames) { return engine.canRenderWithoutWaiting (frames); };
    options.readyTimeoutMs = 10000;
    return options;
}

} // namespace tavelin::test
