#pragma once

#include "AnalysisRecord.h"

#include "Source/Common/SpscRing.h"
#include "Source/Common/TripleExchange.h"

namespace vek::visual::v1
{

/** The ordered feed of the feature hub: a single-producer, single-consumer ring of 1024 AnalysisRecords with a
    drop counter, every place starting as AnalysisRecord::initial(). The reader sees every record in order; when
    the ring is full the writer discards the new record and counts it. */
class RecordRing : public tavelin::common::SpscRing<AnalysisRecord, 1024>
{
public:
    RecordRing() noexcept { reset(); }

    /** Fills every place with the initial record and zeroes the counters. Only while no thread uses the ring. */
    void reset() noexcept { SpscRing::reset (AnalysisRecord::initial()); }

    /** Set by the one engine object that reads this ring. */
    tavelin::common::ReaderClaim reader;
};

} // namespace vek::visual::v1
