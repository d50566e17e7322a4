#pragma once

#include "Source/Core/Playback/AnalysisSink.h"

namespace tavelin::test
{

/** A sink that does nothing, for the allocation counts. */
class NullSink : public core::AnalysisSink
{
public:
    void prepare (double) override {}
    void pushPlayed (const float*, const float*, int, int64_t, bool, int64_t) override {}
    void pushLive (const float*, const float*, int, int64_t, double) override {}
};

} // namespace tavelin::test
