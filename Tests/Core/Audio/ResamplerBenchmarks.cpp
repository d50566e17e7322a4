// Sample-rate conversion speed in multiples of real time for stereo float audio, ours beside libsoxr at its
// high and very high qualities (single-threaded, split channels like ours), converting a continuous stream in
// blocks of 4096 frames. Each row also carries the converter's quality, measured the same way for all three:
// "1k dB" is what is left of a 1 kHz tone at -1 dBFS after removing the best-fitting sine, "flat dB" the largest
// gain error of tones from 20 Hz to 20 kHz, "alias dB" the level of a tone 1 kHz above the new Nyquist frequency
// when converting down (the residual of a 20 kHz tone, its images, when converting up).

#include "Source/Core/Audio/Resampler.h"
#include "SignalFit.h"

#include <benchmark/benchmark.h>
#include <soxr.h>

#include <cmath>
#include <functional>
#include <vector>

namespace
{
constexpr int blockFrames = 4096;
constexpr double pi = 3.14159265358979323846;

// Both channels are the same length. The loops that fill and read them take the count from left
// alone.
struct Signal
{
    std::vector<float> left, right;
};

// The tones have whole-number frequencies, so at the integer rates used here each completes whole
// cycles in the buffer. The benchmarks can therefore replay it end to end as a continuous stream,
// with no jump at the seam. One second of material also makes an iteration worth one second of
// audio, which the "x realtime" counters rely on.
Signal oneSecond (double rate)
{
    Signal s { std::vector<float> ((size_t) rate), std::vector<float> ((size_t) rate) };
    for (size_t n = 0; n < s.left.size(); ++n)
    {
        s.left[n] = (float) (0.5 * std::sin (2.0 * pi * 997.0 * (double) n / rate));
        s.right[n] = (float) (0.5 * std::sin (2.0 * pi * 3001.0 * (double) n / rate));
    }
    return s;
}

std::vector<float> tone (double frequency, double rate, double amplitude)
{
    std::vector<float> out ((size_t) rate);
    for (size_t n = 0; n < out.size(); ++n)
        out[n] = (float) (amplitude * std::sin (2.0 * pi * frequency * (double) n / rate));
    return out;
}

/** Converts a whole mono signal (on both channels) and answers the left output. */
using Convert = std::function<std::vector<float> (const std::vector<float>&)>;

// Uses a new Resampler for each call, so one measured tone leaves nothing behind in the next.
// Blocks go through process first, then pull collects what is still held back.
std::vector<float> convertOurs (double source, double target, const std::vector<float>& in)
{
    tavelin::core::Resampler r;
    r.setup (source, target);
    std::vector<float> outLeft (8192), outRight (8192), result;
    int position = 0;
    while (position < (int) in.size())
    {
        int consumed = 0;
        const int count = std::min (blockFrames, (int) in.size() - position);
        const int produced = r.process (in.data() + position, in.data() + position, count, outLeft.data(),
                                        outRight.data(), (int) outLeft.size(), consumed);
        // Counts the frames actually taken rather than those offered, because process may stop
        // short of count. The rest of the block is offered again on the next pass.
        r.inputTotal += consumed;
        position += consumed;
        result.insert (result.end(), outLeft.begin(), outLeft.begin() + produced);
    }
    // The loop ends when pull returns 0, so a tail longer than the output buffers still comes out
    // in several pieces.
    while (const int produced = r.pull (outLeft.data(), outRight.data(), (int) outLeft.size()))
        result.insert (result.end(), outLeft.begin(), outLeft.begin() + produced);
    return result;
}

// Same contract as convertOurs, with a converter created and deleted per call. Both channels read
// the same input, and only the left output is kept.
std::vector<float> convertSoxr (double source, double target, unsigned long quality, const std::vector<float>& in)
{
    soxr_error_t error = nullptr;
    const auto io = soxr_io_spec (SOXR_FLOAT32_S, SOXR_FLOAT32_S);
    const auto q = soxr_quality_spec (quality, 0);
    const auto runtime = soxr_runtime_spec (1);
    soxr_t converter = soxr_create (source, target, 2, &error, &io, &q, &runtime);
    std::vector<float> outLeft (blockFrames * 8), outRight (outLeft.size()), result;
    size_t position = 0;
    for (;;)
    {
        // Once all input is taken, a null input pointer tells soxr that the stream has ended. The
        // loop then keeps calling until a flushing call yields nothing, since one call may not
        // empty the converter.
        const bool flushing = position >= in.size();
        const size_t count = flushing ? 0 : std::min<size_t> (blockFrames, in.size() - position);
        const float* input[] = { in.data() + position, in.data() + position };
        float* out[] = { outLeft.data(), outRight.data() };
        size_t done = 0, produced = 0;
        soxr_process (converter, flushing ? nullptr : input, count, &done, out, outLeft.size(), &produced);
        position += done;
        result.insert (result.end(), outLeft.begin(), outLeft.begin() + (long) produced);
        if (flushing && produced == 0)
            break;
    }
    soxr_delete (converter);
    return result;
}

// Runs convert once per test tone. Both callers do this after their timed loop, so none of this
// work counts towards the speed figure.
void addQuality (benchmark::State& state, double source, double target, const Convert& convert)
{
    // Counted in output frames and dropped at each end, where the filter runs over the start and
    // stop of the tone. A 44100-frame result leaves 36100 frames to measure.
    const int skip = 4000; // away from both ends
    const auto fit = [&] (double frequency, double amplitude) {
        const auto out = convert (tone (frequency, source, amplitude));
        // The fit takes cycles per output sample, hence the division by target: 1000 Hz at 48000
        // is about 0.0208.
        return tavelin::test::fitSine (out.data() + skip, (int) out.size() - 2 * skip, frequency / target);
    };

    state.counters["1k dB"] = fit (1000.0, std::pow (10.0, -1.0 / 20.0)).residualDb;

    double worst = 0.0;
    // Takes the absolute value, so a boost counts like a loss. A fitted amplitude of 0.495 against
    // 0.5 gives about 0.087 dB. Tones at or above the lower Nyquist frequency are left out because
    // they are not meant to pass.
    for (const double f : { 20.0, 100.0, 1000.0, 5000.0, 10000.0, 15000.0, 18000.0, 19000.0, 20000.0 })
        if (f < 0.5 * std::min (source, target))
            worst = std::max (worst, std::abs (20.0 * std::log10 (fit (f, 0.5).amplitude / 0.5)));
    state.counters["flat dB"] = worst;

    if (target < source)
    {
        // From 48000 to 44100 this is 23050 Hz, still below the source's own limit of 24000 Hz. A
        // new rate pair must keep that margin, or the test tone itself would already be aliased.
        const auto out = convert (tone (0.5 * target + 1000.0, source, 1.0));
        double power = 0.0;
        // Written as n + skip so that the unsigned size is never reduced below zero.
        for (size_t n = skip; n + skip < out.size(); ++n)
            power += (double) out[n] * out[n];
        power /= (double) (out.size() - 2 * skip);
        // A full-scale sine has a mean power of 0.5, so 0 dB means the tone came through
        // unweakened. The floor keeps log10 away from zero and limits the result to about -297 dB.
        state.counters["alias dB"] = 10.0 * std::log10 (std::max (power, 1e-30) / 0.5);
    }
    else
    {
        state.counters["alias dB"] = fit (20000.0, 0.5).residualDb;
    }
}

// Setup happens once, outside the timing, and the converter keeps its state between iterations.
// The timed loop never drains it, so the cost measured is that of a running stream.
void ours (benchmark::State& state)
{
    const double source = (double) state.range (0), target = (double) state.range (1);
    const auto signal = oneSecond (source);
    tavelin::core::Resampler r;
    r.setup (source, target);
    std::vector<float> outLeft (tavelin::core::Resampler::outputCapacity), outRight (outLeft.size());

    for (auto _ : state)
    {
        int position = 0;
        const int total = (int) signal.left.size();
        while (position < total)
        {
            int consumed = 0;
            const int count = std::min (blockFrames, total - position);
            const int produced = r.process (signal.left.data() + position, signal.right.data() + position, count,
                                            outLeft.data(), outRight.data(), (int) outLeft.size(), consumed);
            // Together with ClobberMemory below, this keeps the compiler from discarding
            // conversions whose output nobody reads.
            benchmark::DoNotOptimize (produced);
            position += consumed;
        }
        benchmark::ClobberMemory();
    }
    // Iterations divided by measured time. As each iteration converts one second of audio, 200
    // iterations in 0.5 s read as 400 times real time.
    state.counters["x realtime"] = benchmark::Counter ((double) state.iterations(), benchmark::Counter::kIsRate);
    // the filter lengths that ran: the fractional stage and the 2:1 stage in front of it
    state.counters["taps"] = r.getRunningTaps();
    state.counters["2:1 taps"] = r.getDecimatorTaps();
    addQuality (state, source, target, [&] (const std::vector<float>& in) { return convertOurs (source, target, in); });
}

void soxr (benchmark::State& state, unsigned long quality)
{
    const double source = (double) state.range (0), target = (double) state.range (1);
    const auto signal = oneSecond (source);
    soxr_error_t error = nullptr;
    const auto io = soxr_io_spec (SOXR_FLOAT32_S, SOXR_FLOAT32_S);
    const auto q = soxr_quality_spec (quality, 0);
    const auto runtime = soxr_runtime_spec (1);
    soxr_t converter = soxr_create (source, target, 2, &error, &io, &q, &runtime);
    // Leaves before the timed loop, so the row is reported as an error instead of a speed.
    if (error != nullptr)
    {
        state.SkipWithError (error);
        return;
    }
    std::vector<float> outLeft (blockFrames * 8), outRight (outLeft.size());

    for (auto _ : state)
    {
        size_t position = 0;
        // Input is never null here, so the converter is not told of an end and can carry on into
        // the next iteration.
        while (position < signal.left.size())
        {
            const size_t count = std::min<size_t> (blockFrames, signal.left.size() - position);
            const float* in[] = { signal.left.data() + position, signal.right.data() + position };
            float* out[] = { outLeft.data(), outRight.data() };
            size_t done = 0, produced = 0;
            soxr_process (converter, in, count, &done, out, outLeft.size(), &produced);
            benchmark::DoNotOptimize (produced);
            position += done;
        }
        benchmark::ClobberMemory();
    }
    soxr_delete (converter);
    state.counters["x realtime"] = benchmark::Counter ((double) state.iterations(), benchmark::Counter::kIsRate);
    addQuality (state, source, target,
                [&] (const std::vector<float>& in) { return convertSoxr (source, target, quality, in); });
}

// BENCHMARK registers functions that take only the state, so this and the next one fix the quality
// argument.
void soxrHq (benchmark::State& state)
{
    soxr (state, SOXR_HQ);
}
void soxrVhq (benchmark::State& state)
{
    soxr (state, SOXR_VHQ);
}

// The order within each pair matters: range (0) is read as the source rate and range (1) as the
// target. Only the first pair converts up and so takes the other branch for "alias dB".
void rates (benchmark::internal::Benchmark* b)
{
    b->ArgNames ({ "from", "to" });
    b->Args ({ 44100, 48000 })->Args ({ 48000, 44100 })->Args ({ 96000, 48000 })->Args ({ 192000, 44100 });
    b->Unit (benchmark::kMillisecond);
}
} // namespace

BENCHMARK (ours)->Apply (rates);
BENCHMARK (soxrHq)->Apply (rates);
BENCHMARK (soxrVhq)->Apply (rates);

BENCHMARK_MAIN();
