// The station stream's rules that need no server: the pauses after a loss and when another rate is converted.

#include "Source/Core/Radio/RadioStream.h"

#include <gtest/gtest.h>

using tavelin::core::RadioStream;

// Checks the static rules of RadioStream and the defaults of its Config directly, without starting
// a stream.
TEST (RadioStreamRules, PausesAfterALossGrowToThirtySeconds)
{
    const RadioStream::Config config;
    std::vector<int> pauses;
    // One pause for each allowed failure, so the eight expected values also fix maxFailedAttempts
    // at 8.
    for (int i = 0; i < config.maxFailedAttempts; ++i)
        pauses.push_back (RadioStream::retryPause (config.retryDelaysMs, i));
    EXPECT_EQ (pauses, (std::vector<int> { 1000, 2000, 4000, 8000, 15000, 30000, 30000, 30000 }));
    // With no delays given, the pause is one second whatever the attempt.
    EXPECT_EQ (RadioStream::retryPause ({}, 0), 1000);
    EXPECT_EQ (RadioStream::retryPause ({}, 5), 1000);

    EXPECT_EQ (config.connectTimeoutMs, 8000);
    EXPECT_EQ (config.stallTimeoutMs, 15000);
    EXPECT_EQ (config.bufferMs, 8000);
    EXPECT_EQ (config.prefillMs, 700);
    EXPECT_TRUE (config.name.isEmpty());
}

TEST (RadioStreamRules, OnlyRatesMoreThanHalfAHertzApartAreConverted)
{
    struct Case
    {
        double decoder, stream;
        bool converted;
    };
    // The limit itself is not converted: 44,099.5 is exactly 0.5 Hz away, and a double holds it
    // without rounding.
    for (const auto& c :
         { Case { 44100.0, 44100.0, false }, Case { 44100.4, 44100.0, false }, Case { 44099.5, 44100.0, false },
           Case { 44100.6, 44100.0, true }, Case { 48000.0, 44100.0, true }, Case { 22050.0, 44100.0, true } })
        EXPECT_EQ (RadioStream::needsConversion (c.decoder, c.stream), c.converted) << c.decoder;
}
