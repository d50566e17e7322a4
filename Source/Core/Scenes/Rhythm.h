#pragma once

#include <cstdint>

namespace tavelin::core
{

/** The beat tracking the scene area reports to the main component. */
struct Rhythm
{
    bool valid = false; // locked on a tempo above 1 BPM
    float bpm = 0.0f;
    float beatPhase = 0.0f; // 0..1
    std::int64_t phraseIndex = 0;
    float phrasePhase = 0.0f; // 0..1
    int barsPerPhrase = 8;
    int beatsPerBar = 4;
    int drops = 0;
};

} // namespace tavelin::core
