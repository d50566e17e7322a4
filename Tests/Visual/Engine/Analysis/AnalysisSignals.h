#pragma once

#include "Visual/Engine/Analysis/AudioAnalyser.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

namespace vek::visual::v1::test
{

inline std::vector<float> sine (double frequency, double sampleRate, int count, float amplitude = 1.0f)
{
    std::vector<float> out ((size_t) count);
    for (int i = 0; i < count; ++i)
        out[(size_t) i] = amplitude * (float) std::sin (2.0 * std::numbers::pi * frequency * i / sampleRate);
    return out;
}

/** Pink noise by Paul Kellet's filter over seeded white noise: the same samples on every run. */
inline std::vector<float> pinkNoise (int count, std::uint32_t seed, float gain = 0.25f)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> white (-1.0f, 1.0f);
    float b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
    std::vector<float> out ((size_t) count);

    for (auto& s : out)
    {
        const float w = white (random);
        b0 = 0.99886f * b0 + w * 0.0555179f;
        b1 = 0.99332f * b1 + w * 0.0750759f;
        b2 = 0.96900f * b2 + w * 0.1538520f;
        b3 = 0.86650f * b3 + w * 0.3104856f;
        b4 = 0.55000f * b4 + w * 0.5329522f;
        b5 = -0.7616f * b5 - w * 0.0168980f;
        s = gain * 0.11f * (b0 + b1 + b2 + b3 + b4 + b5 + b6 + w * 0.5362f);
        b6 = w * 0.115926f;
    }

    return out;
}

/** An analyser wired to its own frame slot and record ring, as the video export wires its analysers. */
struct AnalyserRig
{
    explicit AnalyserRig (double rate, bool light = false)
    {
        analyser.setLightMode (light);
        analyser.setFrameSlot (&slot);
        analyser.setRecordRing (&ring);
        analyser.prepare (rate);
    }

    /** Pushes in blocks (mono when right is null) and returns the newest frame afterwards. */
    const AnalysisFrame& push (const std::vector<float>& left, const std::vector<float>* right = nullptr,
                               int block = 512)
    {
        for (size_t start = 0; start < left.size(); start += (size_t) block)
        {
            const int n = (int) std::min ((size_t) block, left.size() - start);
            analyser.push (left.data() + start, right != nullptr ? right->data() + start : nullptr, n);
        }

        return slot.take();
    }

    TripleSlot<AnalysisFrame> slot { AnalysisFrame::silent() };
    RecordRing ring;
    AudioAnalyser analyser;
};

} // namespace vek::visual::v1::test
