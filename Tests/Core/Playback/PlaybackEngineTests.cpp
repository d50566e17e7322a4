#include "Source/Core/Playback/PlaybackEngine.h"
#include "Tests/Support/EngineEventRecorder.h"
#include "Tests/Support/FakeAudioDevice.h"

#include <gtest/gtest.h>

using namespace tavelin;

TEST (PlaybackEngine, ConstructsIdle)
{
    core::PlaybackEngine engine ([] (const juce::File&) { return core::OpenedReader(); });
    EXPECT_EQ (engine.currentEntry(), 0);
    EXPECT_FALSE (engine.isPlaying());
}
