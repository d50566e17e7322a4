/*
 * Collects stereo samples into rings and, each time a hop fills, measures the latest window and
 * hands out one frame and one record. The path starts in prepare, which sizes the tables and
 * buffers; push then adds up per-sample sums and calls analyseHop, and deliver passes the results
 * to the sinks. The power spectrum from computeSpectrum feeds the bands, display bins, drum
 * detectors and chroma, so it comes before them. Pitch works on the unwindowed mono samples
 * instead, and loudness on energies filtered sample by sample in push. Onsets and drums compare
 * each hop with slowly learned statistics kept between hops.
 */
#include "AudioAnalyser.h"

#include "FeatureHub.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace vek::visual::v1
{

namespace
{
// The top edge comes from the factor 400 in buildTables (40 x 400 = 16000), and logPos has its own
// literal 40 and 16000, so changing this value alone would pull the bands and the centroid scale
// apart.
constexpr float bandLowHz = 40.0f;
constexpr float bandHighHz = 16000.0f;
constexpr int sinceCap = 1 << 20; // keeps the hop counters far from overflow

// Band and bin levels: 0 at -60 dB, 1 at 0 dB, of twice the band's power.
float levelOfPower (double energy) noexcept
{
    // The 1e-12 keeps the logarithm finite: zero power reads -120 dB, which clamps to 0. A power
    // of 0.5, a full-scale sine, gives 0 dB and level 1; a power of 0.0005 gives -30 dB and level
    // 0.5.
    const double db = 10.0 * std::log10 (2.0 * energy + 1e-12);
    return (float) std::clamp ((db + 60.0) / 60.0, 0.0, 1.0);
}

// Denormal-range and non-finite samples would poison the filters and statistics for good.
float cleanSample (float x) noexcept
{
    if (! std::isfinite (x) || std::abs (x) < 1e-30f)
        return 0.0f;

    return x;
}

// Rounds up, so 1000 becomes 1024 and 1024 stays. prepare clamps the argument to 65536 first,
// which keeps the shift far from overflow. The ring indexing depends on the result, since it wraps
// with a mask of size - 1.
int nextPowerOfTwo (int x) noexcept
{
    int p = 1;
    while (p < x)
        p <<= 1;
    return p;
}

// Turns summed filtered energy over a number of hops into a loudness between -70 and 3. A mean
// square of 0.01 gives -20 - 0.691 = -20.691.
float loudnessOf (double sum, int entries, int hop) noexcept
{
    const double mean = sum / ((double) entries * hop);

    // Written as a negation so that NaN also lands here, as does a sum that repeated subtraction
    // has left slightly below zero.
    if (! (mean > 1e-12))
        return -70.0f;

    const double lufs = 10.0 * std::log10 (mean) - 0.691;
    return lufs > -70.0 ? (float) std::min (lufs, 3.0) : -70.0f;
}
} // namespace

AudioAnalyser::AudioAnalyser() = default;

// The rate, sizes and light flag must be settled before buildTables, which derives every table and
// buffer length from them. The position returns to 0, so an owner with its own timeline sets it
// again afterwards. The onset count is carried across the frame reset, so it does not step
// backwards for a reader that compares counts.
void AudioAnalyser::prepare (double newSampleRate, int newFftSize, int newHop)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;

    // The extra 0.5 Hz lets a rate that is a hair above 48000 or 96000 keep the smaller window. At
    // 44100 or 48000 the choice is 2048 samples, which gives a default hop of 512.
    if (newFftSize <= 0)
        fftSize = sampleRate <= 48000.5 ? 2048 : (sampleRate <= 96000.5 ? 4096 : 8192);
    else
        fftSize = nextPowerOfTwo (std::clamp (newFftSize, 64, 65536));

    // A hop longer than a few windows would only leave samples unanalysed; the cap keeps the buffers sane.
    hop = newHop <= 0 ? fftSize / 4 : std::min (newHop, 4 * fftSize);
    // The request is taken over only here because the buffers are sized by it. If it changed
    // between hops, push could write into hop buffers that light mode has emptied.
    light = lightRequested;

    buildTables();
    clearRunningState();

    const auto onsets = frame.onsetCount;
    frame = AnalysisFrame::silent();
    frame.onsetCount = onsets;
    position = 0;
    prepared = true;
}

// Besides the constant tables this resets the three drum detectors, which clearRunningState leaves
// alone.
void AudioAnalyser::buildTables()
{
    const int n = fftSize;
    const int half = n / 2;
    const double binHz = sampleRate / n;

    fft.prepare (n);

    window.resize ((size_t) n);
    windowSum = 0.0;

    for (int i = 0; i < n; ++i)
    {
        // Dividing by n, not n - 1, gives the periodic Hann window, whose sum is n / 2 (1024 for
        // 2048 samples). computeSpectrum uses that sum to make power independent of the window
        // size.
        window[(size_t) i] = (float) (0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * i / n));
        windowSum += window[(size_t) i];
    }

    if (! light)
    {
        halfTwiddles.resize ((size_t) n + 1);

        for (int j = 0; j <= n; ++j)
        {
            const double angle = -std::numbers::pi * j / n;
            halfTwiddles[(size_t) j] = { (float) std::cos (angle), (float) std::sin (angle) };
        }
    }
    else
    {
        halfTwiddles.clear();
    }

    // Band edges 40 x 400^(k/8) Hz, and the bins' frequencies, in single precision.
    std::array<float, 9> edges {};
    // The edges fall at about 40, 85, 179, 378, 800, 1692, 3577, 7564 and 16000 Hz. At 48 kHz with
    // 2048 samples a bin is 23.4 Hz wide, so the lowest band holds just bins 2 and 3.
    for (int k = 0; k <= 8; ++k)
        edges[(size_t) k] = bandLowHz * std::pow (400.0f, (float) k / 8.0f);

    bandOf.assign ((size_t) half, -1);
    logPos.assign ((size_t) half, 0.0f);
    const float binHzF = (float) sampleRate / (float) n;
    const double logSpan = std::log2 (16000.0) - std::log2 (40.0);

    for (int j = 1; j < half; ++j)
    {
        const float f = (float) j * binHzF;

        if (f >= edges[0] && f < edges[8])
            for (int k = 0; k < 8; ++k)
                if (f >= edges[(size_t) k] && f < edges[(size_t) k + 1])
                    bandOf[(size_t) j] = (std::int8_t) k;

        // Position on a logarithmic scale: 0 at 40 Hz, 0.5 at 800 Hz, 1 at 16 kHz. Bins outside
        // the bands get values beyond 0..1, but computeBands skips them.
        logPos[(size_t) j] = (float) ((std::log2 ((double) f) - std::log2 (40.0)) / logSpan);
    }

    // The 32 display bins split 30 Hz to 16 kHz into equal ratios of about 1.217. The first spans
    // 30 to 36.5 Hz, or 1.28 to 1.56 FFT bins at 48 kHz and 2048 samples. That is narrower than
    // one bin, so it is read by interpolating at its centre, 1.42: index 1, fraction 0.42.
    for (int k = 0; k < 32; ++k)
    {
        auto& bin = displayBins[(size_t) k];
        const float lowerHz = (float) (30.0 * std::pow (533.333, k / 32.0));
        const float upperHz = (float) (30.0 * std::pow (533.333, (k + 1) / 32.0));
        bin.lower = (float) (lowerHz / binHz);
        bin.upper = (float) (upperHz / binHz);

        if (bin.upper - bin.lower < 1.0f)
        {
            const float centre = 0.5f * (bin.lower + bin.upper);
            // The cap keeps index + 1, which computeDisplayBins also reads, inside the power
            // table.
            bin.index = std::min ((int) std::floor (centre), half - 1);
            bin.fraction = centre - (float) bin.index;
        }
        else
        {
            bin.index = -1;
            bin.fraction = 0.0f;
        }
    }

    // At least 60 ms between onsets, rounded up to whole hops: 48000 x 0.06 / 512 = 5.6 becomes 6.
    minOnsetGap = std::max (1, (int) std::ceil (sampleRate * 0.06 / hop));

    // Gives an inclusive bin range, widened outwards to whole bins and starting above DC. At 48
    // kHz and 2048 samples, 40 to 120 Hz becomes bins 1 to 6. When the lower frequency lies beyond
    // half the sample rate, lo ends up above hi, and bandPowerDb then sums nothing and reports
    // -120 dB.
    auto rangeOf = [&] (double f1, double f2) {
        BinRange r;
        r.lo = std::max (1, (int) std::floor (f1 / binHz));
        r.hi = std::min (half, std::max (r.lo, (int) std::ceil (f2 / binHz)));
        return r;
    };

    kickRange = rangeOf (40.0, 120.0);
    bodyRange = rangeOf (150.0, 250.0);
    crackRange = rangeOf (2000.0, 6000.0);
    airRange = rangeOf (7000.0, std::min (0.45 * sampleRate, 16000.0));

    const double hopSeconds = hop / sampleRate;
    // Minimum spacing of hits in hops: with a 10.67 ms hop, 90 ms becomes 9 hops and the hat's 45
    // ms becomes 5. The fall is 3 dB per second expressed per hop, about 0.032 dB.
    const int drumGap = std::max (1, (int) std::ceil (0.09 / hopSeconds));
    const int hatGap = std::max (1, (int) std::ceil (0.045 / hopSeconds));
    const auto fall = (float) (3.0 * hopSeconds);

    kick = {};
    kick.gap = drumGap;
    kick.offset = 6.0f;
    kick.fall = fall;
    // Copied after the kick's gap, offset and fall are set, so the snare shares all three; the hat
    // then overrides its gap and offset.
    snare = kick;
    hat = kick;
    hat.gap = hatGap;
    hat.offset = 3.0f;

    // K-weighting: the BS.1770 shelf and high-pass, derived for this rate the way libebur128 derives them.
    {
        const double f0 = 1681.974450955533;
        const double gainDb = 3.999843853973347;
        const double q = 0.7071752369554196;
        // The tangent compensates for the frequency warping of the bilinear transform, so the
        // shelf keeps its corner frequency at other sample rates.
        const double k = std::tan (std::numbers::pi * f0 / sampleRate);
        const double vh = std::pow (10.0, gainDb / 20.0);
        const double vb = std::pow (vh, 0.4996667741545416);
        const double a0 = 1.0 + k / q + k * k;
        shelf.b0 = (vh + vb * k / q + k * k) / a0;
        shelf.b1 = 2.0 * (k * k - vh) / a0;
        shelf.b2 = (vh - vb * k / q + k * k) / a0;
        shelf.a1 = 2.0 * (k * k - 1.0) / a0;
        shelf.a2 = (1.0 - k / q + k * k) / a0;
    }
    {
        const double f0 = 38.13547087602444;
        const double q = 0.5003270373238773;
        const double k = std::tan (std::numbers::pi * f0 / sampleRate);
        const double a0 = 1.0 + k / q + k * k;
        // The numerator sums to zero, which blocks DC. It is not divided by a0 as the shelf's is,
        // so the gain far above the corner equals a0, about 1.005 at 48 kHz.
        highPass.b0 = 1.0;
        highPass.b1 = -2.0;
        highPass.b2 = 1.0;
        highPass.a1 = 2.0 * (k * k - 1.0) / a0;
        highPass.a2 = (1.0 - k / q + k * k) / a0;
    }

    // Window lengths in hops: at 48 kHz and a hop of 512, 400 ms is 37.5 and rounds to 38, and 3 s
    // rounds to 281. The short-term length must not be below the momentary one, because
    // computeLoudness finds both windows in one circular table of the short-term length.
    momentaryLength = std::max (1, (int) std::lround (sampleRate * 0.4 / hop));
    shortTermLength = std::max (momentaryLength, (int) std::lround (sampleRate * 3.0 / hop));

    // Buffers
    ringLeft.assign ((size_t) n, 0.0f);
    ringRight.assign ((size_t) n, 0.0f);
    mono.assign ((size_t) n, 0.0f);
    spectrum.assign ((size_t) n, {});
    power.assign ((size_t) half + 2, 0.0f);
    cumulative.assign ((size_t) half + 3, 0.0);

    if (! light)
    {
        hopLeft.assign ((size_t) hop, 0.0f);
        hopRight.assign ((size_t) hop, 0.0f);
        hopEnergies.assign ((size_t) shortTermLength, 0.0);
        previousSpectrum.assign ((size_t) half + 1, {});
        pitchWork.assign ((size_t) n, {});
        autoPower.assign ((size_t) n + 1, 0.0f);
    }
    else
    {
        hopLeft.clear();
        hopRight.clear();
        hopEnergies.clear();
        previousSpectrum.clear();
        pitchWork.clear();
        autoPower.clear();
    }
}

// Restores the state of a stream that has only seen silence. previousSpectrum needs no wiping,
// because computeChroma does not read it until hasPreviousSpectrum is set again.
void AudioAnalyser::clearRunningState()
{
    std::fill (ringLeft.begin(), ringLeft.end(), 0.0f);
    std::fill (ringRight.begin(), ringRight.end(), 0.0f);
    writeIndex = 0;
    hopCounter = 0;
    sumLL = sumRR = sumLR = sumMM = sumSS = 0.0;
    maxMid = 0.0f;
    energyLeft = energyRight = 0.0;
    leftFilter = {};
    rightFilter = {};
    std::fill (hopEnergies.begin(), hopEnergies.end(), 0.0);
    energyIndex = 0;
    momentarySum = shortTermSum = 0.0;
    previousBands = {};
    fluxMean = fluxDev = 0.0f;
    // Starting well past the usual gap of a few hops lets the first strong rise count at once.
    sinceOnset = 1000;
    bodyHistory = { -120.0f, -120.0f, -120.0f };
    hasPreviousSpectrum = false;
}

// states points to two entries, the shelf's first and the high-pass's second. Each channel needs
// its own pair, and samples must arrive in order, one call per sample.
double AudioAnalyser::kWeight (double x, BiquadState* states) const noexcept
{
    // Transposed direct form II, shelf then high-pass.
    auto run = [] (const Biquad& f, BiquadState& s, double in) {
        const double out = f.b0 * in + s.z1;
        s.z1 = f.b1 * in - f.a1 * out + s.z2;
        s.z2 = f.b2 * in - f.a2 * out;
        return out;
    };

    return run (highPass, states[1], run (shelf, states[0], x));
}

// Blocks may have any length, since a partly filled hop carries over to the next call. With a hop
// of 512 and nothing pending, 1300 samples run two analyses and leave 276 waiting.
void AudioAnalyser::push (const float* left, const float* right, int count) noexcept
{
    // Before prepare the rings are empty, so the writes below would fall outside them.
    if (left == nullptr || count <= 0 || ! prepared)
        return;

    // Mono input is copied to both channels, which yields a width of 0 and a correlation of 1.
    const bool stereo = right != nullptr && right != left;
    const float* rightSamples = stereo ? right : left;
    const int mask = fftSize - 1;

    for (int i = 0; i < count; ++i)
    {
        const float l = cleanSample (left[i]);
        const float r = stereo ? cleanSample (rightSamples[i]) : l;

        ringLeft[(size_t) writeIndex] = l;
        ringRight[(size_t) writeIndex] = r;
        writeIndex = (writeIndex + 1) & mask;

        const float mid = 0.5f * (l + r);
        const float side = 0.5f * (l - r);
        sumLL += (double) l * l;
        sumRR += (double) r * r;
        sumLR += (double) l * r;
        sumMM += (double) mid * mid;
        sumSS += (double) side * side;
        maxMid = std::max (maxMid, std::abs (mid));

        if (! light)
        {
            hopLeft[(size_t) hopCounter] = l;
            hopRight[(size_t) hopCounter] = r;

            const double yl = kWeight (l, leftFilter.data());
            energyLeft += yl * yl;

            // Mono counts its energy once. The same signal passed as two separate buffers is
            // summed over both channels and reads about 3 dB louder.
            if (stereo)
            {
                const double yr = kWeight (r, rightFilter.data());
                energyRight += yr * yr;
            }
        }

        // Advanced before the hop check, so a frame carries the position just after its last
        // sample.
        ++position;

        if (++hopCounter >= hop)
        {
            // The sums may be cleared only after this call, which reads them.
            analyseHop();
            hopCounter = 0;
            sumLL = sumRR = sumLR = sumMM = sumSS = 0.0;
            maxMid = 0.0f;
            energyLeft = energyRight = 0.0;
        }
    }
}

// The order matters: computeSpectrum supplies the power table, computeBands the rises and total
// power that the onset and drum steps need, and deliver runs last, once the frame and record are
// complete.
void AudioAnalyser::analyseHop() noexcept
{
    // Levels and stereo image
    const double meanMidSquare = sumMM / hop;
    frame.level = (float) std::sqrt (meanMidSquare);
    frame.peak = maxMid;
    frame.left = (float) std::sqrt (sumLL / hop);
    frame.right = (float) std::sqrt (sumRR / hop);

    const double sideRms = std::sqrt (sumSS / hop);
    const double midRms = std::sqrt (meanMidSquare);
    // The side signal's share of the total: 0 for mono, 0.5 when side and mid are equal, 1 for
    // channels in opposite phase. Near silence it is 0, which avoids dividing zero by zero.
    frame.width = sideRms + midRms > 1e-7 ? (float) (sideRms / (sideRms + midRms)) : 0.0f;

    const double root = std::sqrt (sumLL * sumRR);
    // A silent channel makes the product zero, and the correlation then counts as 1. The clamp
    // absorbs rounding just outside -1..1.
    frame.correlation = root > 1e-12 ? (float) std::clamp (sumLR / root, -1.0, 1.0) : 1.0f;

    computeSpectrum();

    std::array<float, 8> rises {};
    double totalPower = 0.0;
    double centroidSum = 0.0;
    computeBands (rises, totalPower, centroidSum);

    const float flux = rises[0] + rises[1] + rises[2] + rises[3] + rises[4] + rises[5] + rises[6] + rises[7];
    frame.lowFlux = rises[0] + rises[1];
    frame.highFlux = rises[5] + rises[6] + rises[7];

    computeDisplayBins();
    frame.centroid = totalPower > 1e-12 ? (float) (centroidSum / totalPower) : 0.0f;
    computeOnsets (flux);
    computeDrums (totalPower);

    if (! light)
    {
        computePitch();
        computeChroma (meanMidSquare);
        computeLoudness();
        computeWaveform();

        // Copied only after computeChroma has compared the two spectra; any earlier, each phase
        // change would come out as zero.
        for (size_t k = 0; k < previousSpectrum.size(); ++k)
            previousSpectrum[k] = spectrum[k];

        hasPreviousSpectrum = true;
    }

    // No note source in this program: the note feed stays silent.
    frame.noteCount = 0;
    frame.noteVelocity = 0.0f;
    frame.noteNumber = -1;
    frame.heldNotes = 0;
    frame.frameIndex += 1;
    frame.position = position;

    record.index = frame.frameIndex;
    record.position = position;
    record.flux = flux;
    record.lowFlux = frame.lowFlux;
    record.highFlux = frame.highFlux;
    // 0.7071 is the RMS of a full-scale sine, which therefore reads 0 dB; a level of 0.07071 reads
    // -20 dB.
    record.levelDb =
        frame.level > 1e-6f ? std::clamp (20.0f * std::log10 (frame.level / 0.7071f), -60.0f, 0.0f) : -60.0f;
    // Maps the mean band level back to decibels, so 0.5 becomes -30. The next line does the same
    // for three bands, as 20 is 60 / 3. Both average decibel values, not powers.
    record.lowDb = (frame.bands[0] + frame.bands[1]) * 0.5f * 60.0f - 60.0f;
    record.highDb = (frame.bands[5] + frame.bands[6] + frame.bands[7]) * 20.0f - 60.0f;
    record.centroid = frame.centroid;
    record.sampleRate = (float) sampleRate;
    record.hop = hop;

    deliver();
}

void AudioAnalyser::computeSpectrum() noexcept
{
    const int n = fftSize;
    const int mask = n - 1;

    // The ring's write index is its oldest sample.
    for (int i = 0; i < n; ++i)
    {
        // The whole window is read, not only the new hop, so successive spectra overlap whenever
        // the hop is shorter. Until the ring has filled once, its older part is zeros.
        const auto idx = (size_t) ((writeIndex + i) & mask);
        const float m = 0.5f * (ringLeft[idx] + ringRight[idx]);
        // The unwindowed samples stay in mono for computePitch; only the transform input is
        // windowed.
        mono[(size_t) i] = m;
        spectrum[(size_t) i] = { m * window[(size_t) i], 0.0f };
    }

    fft.transform (spectrum.data(), false);

    // Scaled so that a full-scale sine's band sums to a mean square of 0.5 (1.5: the Hann window's power).
    const double scale = (2.0 / (windowSum * windowSum)) / 1.5;
    const int half = n / 2;
    power[0] = 0.0f;

    for (int k = 1; k <= half; ++k)
        power[(size_t) k] = (float) (scale * std::norm (spectrum[(size_t) k]));

    power[(size_t) half + 1] = 0.0f;
}

// Adds to totalPower and centroidSum, so the caller must pass them in as zero. Only bins inside a
// band count towards either.
void AudioAnalyser::computeBands (std::array<float, 8>& rises, double& totalPower, double& centroidSum) noexcept
{
    std::array<double, 8> energy {};
    const int half = fftSize / 2;

    for (int k = 1; k < half; ++k)
    {
        const int band = bandOf[(size_t) k];

        if (band >= 0)
        {
            const double p = power[(size_t) k];
            energy[(size_t) band] += p;
            totalPower += p;
            centroidSum += logPos[(size_t) k] * p;
        }
    }

    for (size_t b = 0; b < 8; ++b)
    {
        const float level = levelOfPower (energy[b]);
        frame.bands[b] = level;
        // Only increases count: 0.4 to 0.55 gives 0.15, and a drop gives 0. After a prepare the
        // previous levels are 0, so the first hop's rise is its whole level.
        rises[b] = std::max (0.0f, level - previousBands[b]);
        previousBands[b] = level;
    }
}

void AudioAnalyser::computeDisplayBins() noexcept
{
    const int half = fftSize / 2;
    cumulative[0] = 0.0;

    // Entry k + 1 holds the power of bins 0 to k, so the energy of a wide display bin is one
    // subtraction.
    for (int k = 0; k <= half + 1; ++k)
        cumulative[(size_t) k + 1] = cumulative[(size_t) k] + power[(size_t) k];

    // Piecewise-linear energy below fractional bin x.
    auto energyBelow = [&] (double x) {
        if (x <= 0.0)
            return 0.0;

        // A display bin wholly above half the sample rate gets the same total at both ends, hence
        // zero energy.
        if (x >= half + 1)
            return cumulative[(size_t) half + 1];

        const auto whole = (int) std::floor (x);
        return cumulative[(size_t) whole] + (x - whole) * power[(size_t) whole];
    };

    for (size_t k = 0; k < 32; ++k)
    {
        const auto& bin = displayBins[k];
        double e;

        // In the wide case the 0.5 centres each bin's power on its own number. Edges 10 and 12
        // then take half of bin 10, all of bin 11 and half of bin 12.
        if (bin.index >= 0)
            e = (1.0 - bin.fraction) * power[(size_t) bin.index] + bin.fraction * power[(size_t) bin.index + 1];
        else
            e = energyBelow (bin.upper + 0.5) - energyBelow (bin.lower + 0.5);

        frame.spectrum[k] = levelOfPower (std::max (0.0, e));
    }
}

void AudioAnalyser::computeOnsets (float flux) noexcept
{
    // The deviation is an average of absolute values, so the threshold lies at least 0.04 above
    // the mean and the division below cannot hit zero. With mean 0.1 and deviation 0.04 the
    // threshold is 0.2; a flux of 0.2 has strength 0.5, and 0.3 reaches 1.
    const float threshold = fluxMean + 1.5f * fluxDev + 0.04f;
    frame.onsetStrength = std::clamp ((flux - fluxMean) / (2.0f * (threshold - fluxMean)), 0.0f, 1.0f);

    sinceOnset = std::min (sinceOnset + 1, sinceCap);

    if (flux > threshold && flux > 0.08f && sinceOnset >= minOnsetGap)
    {
        frame.onsetCount += 1;
        sinceOnset = 0;
    }

    // The statistics learn after the test, so a peak does not raise the threshold it is judged by.
    // The deviation is taken from the mean before its update.
    const float oldMean = fluxMean;
    fluxMean += 0.08f * (flux - fluxMean);
    fluxDev += 0.08f * (std::abs (flux - oldMean) - fluxDev);
}

float AudioAnalyser::bandPowerDb (const BinRange& range) const noexcept
{
    double sum = 0.0;

    for (int k = range.lo; k <= range.hi; ++k)
        sum += power[(size_t) k];

    return (float) (10.0 * std::log10 (2.0 * sum + 1e-12));
}

// Measures against the lowest of the last three hops, so an attack spread over several hops still
// shows its full height. The -90 dB floor limits jumps out of silence: a level of -30 after -120
// is a rise of 60, not 90. It also shifts the history, so it must run exactly once per hop for
// each one.
float AudioAnalyser::riseFrom (std::array<float, 3>& history, float level) noexcept
{
    const float reference = std::max (-90.0f, std::min ({ history[0], history[1], history[2] }));
    history = { history[1], history[2], level };
    return std::max (0.0f, level - reference);
}

// Writes strength only when it returns true. A value above the threshold but inside the gap
// neither hits nor updates the statistics. Strength starts at 0.35 just over the threshold, is
// 0.85 at 9 dB over, and reaches 1 near 11.7 dB.
bool AudioAnalyser::fires (DrumDetector& d, float value, float bonus, float& strength) noexcept
{
    const float threshold = d.mean + d.dev + d.offset + bonus;
    d.sinceHit = std::min (d.sinceHit + 1, sinceCap);

    if (value > threshold)
    {
        if (d.sinceHit < d.gap)
            return false;

        d.sinceHit = 0;
        strength = std::clamp ((value - threshold) / 18.0f + 0.35f, 0.0f, 1.0f);
        return true;
    }

    // Only values below the threshold teach the statistics, so a run of hits does not raise the bar.
    const float oldMean = d.mean;
    d.mean += 0.02f * (value - d.mean);
    d.dev += 0.02f * (std::abs (value - oldMean) - d.dev);
    return false;
}

// The kick is decided first, then the snare, then the hat, because each result affects the next
// detector. All rises are taken before any gate, so the histories advance even on hops where a
// detector is held back.
void AudioAnalyser::computeDrums (double totalPower) noexcept
{
    const float kickLevel = bandPowerDb (kickRange);
    const float bodyLevel = bandPowerDb (bodyRange);
    const float crackLevel = bandPowerDb (crackRange);
    const float airLevel = bandPowerDb (airRange);

    const float kickRise = riseFrom (kick.history, kickLevel);
    const float crackRise = riseFrom (snare.history, crackLevel);
    const float airRise = riseFrom (hat.history, airLevel);
    const float bodyRise = riseFrom (bodyHistory, bodyLevel);

    kick.envelope = std::max (kick.envelope - kick.fall, kickLevel);
    snare.envelope = std::max (snare.envelope - snare.fall, crackLevel);
    hat.envelope = std::max (hat.envelope - hat.fall, airLevel);

    // The level must be above -66 dB and within 10 dB of the slowly falling peak, so small rises
    // in a decaying tail do not count. A blocked hop still passes 0 to fires, which pulls the mean
    // down.
    const float kickValue = (kickLevel > -66.0f && kickLevel >= kick.envelope - 10.0f) ? kickRise : 0.0f;

    float strength = 0.0f;
    const bool kickFired = fires (kick, kickValue, 0.0f, strength);

    if (kickFired)
    {
        frame.kickCount += 1;
        frame.kickStrength = strength;
    }

    const auto totalDb = (float) (10.0 * std::log10 (2.0 * totalPower + 1e-12));
    // The 2 to 6 kHz range may lie at most 9 dB below the air range and 24 dB below the total,
    // which rejects sounds made up mainly of air or bass.
    const bool crackHolds = crackLevel > -66.0f && crackLevel > airLevel - 9.0f && crackLevel > totalDb - 24.0f;
    const float snareValue = (crackHolds && bodyRise > 3.0f) ? bodyRise * 0.5f + crackRise : 0.0f;
    // A kick in the same hop raises the snare's threshold by 6 dB, since a kick can lift the 150
    // to 250 Hz range too.
    const bool snareFired = fires (snare, snareValue, kickFired ? 6.0f : 0.0f, strength);

    if (snareFired)
    {
        frame.snareCount += 1;
        frame.snareStrength = strength;
    }

    float hatValue = airRise;

    // Snares also carry energy above 7 kHz. Hats are therefore blocked on a snare's hop, on the
    // four hops after it, and on any strong crack rise even if no snare fired.
    if (airLevel <= -66.0f || snareFired || snare.sinceHit < 5 || (crackHolds && crackRise > 6.0f))
        hatValue = 0.0f;

    if (fires (hat, hatValue, 0.0f, strength))
    {
        frame.hatCount += 1;
        frame.hatStrength = strength;
    }
}

// Valid only after computePitch has run its inverse transform. Lag 5, for example, is the
// imaginary part of entry 2. The 2 in the divisor cancels the sums there, which are left unhalved.
float AudioAnalyser::autocorrelation (int tau) const noexcept
{
    // The inverse transform holds r(2m) in the real and r(2m + 1) in the imaginary part of entry m.
    const auto& v = pitchWork[(size_t) (tau / 2)];
    const float value = (tau & 1) == 0 ? v.real() : v.imag();
    return value / (2.0f * (float) fftSize);
}

// Recomputes the normaliser from scratch for one lag. computePitch needs this for the two
// neighbours of its chosen lag, because its own normaliser has already moved on.
float AudioAnalyser::nsdfDirect (int tau) const noexcept
{
    const int n = fftSize;
    double m = 0.0;

    for (int j = 0; j + tau < n; ++j)
        m +=
            (double) mono[(size_t) j] * mono[(size_t) j] + (double) mono[(size_t) (j + tau)] * mono[(size_t) (j + tau)];

    return m > 1e-12 ? (float) (2.0 * autocorrelation (tau) / m) : 0.0f;
}

// Finds the period as the lag at which the signal best matches itself, using an autocorrelation
// normalised to about -1..1. Pitch and clarity are zeroed first, so each early return reports no
// pitch.
void AudioAnalyser::computePitch() noexcept
{
    const int n = fftSize;
    double e = 0.0;

    for (int i = 0; i < n; ++i)
        e += (double) mono[(size_t) i] * mono[(size_t) i];

    frame.pitch = 0.0f;
    frame.pitchClarity = 0.0f;

    if (e / n < 1e-8)
        return;

    // Linear autocorrelation through a zero-padded 2N-point real transform done as an N-point complex one:
    // the samples are packed in pairs into the first half, the second half is zero.
    const int half = n / 2;

    for (int k = 0; k < half; ++k)
        pitchWork[(size_t) k] = { mono[(size_t) (2 * k)], mono[(size_t) (2 * k + 1)] };

    for (int k = half; k < n; ++k)
        pitchWork[(size_t) k] = {};

    fft.transform (pitchWork.data(), false);

    for (int j = 0; j <= n; ++j)
    {
        // The wrap makes entries 0 and n the same, as the packed transform is periodic. Splitting
        // it into even and odd samples and rejoining them with the half-step twiddles gives the
        // spectrum of the zero-padded real signal.
        const auto z = pitchWork[(size_t) (j % n)];
        const auto zc = std::conj (pitchWork[(size_t) ((n - j) % n)]);
        const auto even = 0.5f * (z + zc);
        const auto diff = 0.5f * (z - zc);
        const std::complex<float> odd { diff.imag(), -diff.real() }; // diff / i
        const auto h = halfTwiddles[(size_t) j];
        const std::complex<float> x { even.real() + h.real() * odd.real() - h.imag() * odd.imag(),
                                      even.imag() + h.real() * odd.imag() + h.imag() * odd.real() };
        autoPower[(size_t) j] = std::norm (x);
    }

    // Back to the time domain: the power spectrum is real and even, so the packed inverse needs only S[0..N].
    for (int k = 0; k < n; ++k)
    {
        const float a = autoPower[(size_t) k];
        const float b = autoPower[(size_t) (n - k)];
        const float sum = a + b;
        const float difference = a - b;
        const auto h = std::conj (halfTwiddles[(size_t) k]);
        // sum + i * h * difference
        pitchWork[(size_t) k] = { sum - h.imag() * difference, h.real() * difference };
    }

    fft.transform (pitchWork.data(), true);

    // Lags cover 40 to 2000 Hz, but no more than half the window. At 48 kHz and 2048 samples the
    // limit is 1024, not 1200, so the lowest pitch is about 47 Hz. A minimum of 2 keeps the lag
    // before the chosen one at 1 or more.
    const int maxTau = std::min ((int) std::floor (sampleRate / 40.0), half);
    const int minTau = std::max (2, (int) std::floor (sampleRate / 2000.0));

    struct KeyMaximum
    {
        float value;
        int tau;
    };

    std::array<KeyMaximum, 32> maxima {};
    int maximumCount = 0;
    bool seenNegative = false;
    bool inRun = false;
    float runValue = 0.0f;
    int runTau = 0;

    auto closeRun = [&] {
        // runTau is still 0 when a positive run ended before minTau, and such a run is dropped.
        // Peaks beyond the 32nd are ignored.
        if (runTau > 0 && maximumCount < (int) maxima.size())
            maxima[(size_t) maximumCount++] = { runValue, runTau };

        inRun = false;
    };

    // The normaliser starts at its lag-0 value. Each further lag removes the two samples that no
    // longer overlap, which saves a full sum per lag.
    double m = 2.0 * e;

    for (int tau = 1; tau <= maxTau; ++tau)
    {
        m -= (double) mono[(size_t) (tau - 1)] * mono[(size_t) (tau - 1)]
            + (double) mono[(size_t) (n - tau)] * mono[(size_t) (n - tau)];
        const float value = m > 1e-12 ? (float) (2.0 * autocorrelation (tau) / m) : 0.0f;

        // Around lag 0 a signal matches itself almost perfectly. Waiting for the first negative
        // value keeps that lobe from being taken for a period.
        if (! seenNegative)
        {
            seenNegative = value < 0.0f;
            continue;
        }

        if (value > 0.0f)
        {
            if (! inRun)
            {
                inRun = true;
                runValue = 0.0f;
                runTau = 0;
            }

            if (tau >= minTau && (runTau == 0 || value > runValue))
            {
                runValue = value;
                runTau = tau;
            }
        }
        else if (inRun)
        {
            closeRun();
        }
    }

    if (inRun)
        closeRun();

    if (maximumCount == 0)
        return;

    float highest = maxima[0].value;
    for (int i = 1; i < maximumCount; ++i)
        highest = std::max (highest, maxima[(size_t) i].value);

    // Takes the first peak within 90 percent of the highest, as multiples of the period match
    // about equally well. With 0.95 at lag 100 and 0.98 at lag 200 the limit is 0.882, so lag 100
    // wins and the pitch is not an octave too low.
    const KeyMaximum* chosen = nullptr;
    for (int i = 0; i < maximumCount && chosen == nullptr; ++i)
        if (maxima[(size_t) i].value >= 0.9f * highest)
            chosen = &maxima[(size_t) i];

    if (chosen == nullptr || chosen->value < 0.5f)
        return;

    const int tau = chosen->tau;
    const float centre = chosen->value;
    const float before = nsdfDirect (tau - 1);
    const float after = nsdfDirect (tau + 1);
    const float denominator = before - 2.0f * centre + after;
    float delta = 0.0f;

    // Fits a parabola through three points. Values 0.90, 0.95 and 0.92 around lag 109 give -0.02 /
    // -0.16 = 0.125, hence 48000 / 109.125 = 439.9 Hz.
    if (std::abs (denominator) > 1e-12f)
        delta = std::clamp ((before - after) / (2.0f * denominator), -0.5f, 0.5f);

    frame.pitch = (float) (sampleRate / (tau + delta));
    frame.pitchClarity = std::clamp (centre, 0.0f, 1.0f);
}

// Finds spectral peaks, refines each to a fraction of a bin and adds its power to one of twelve
// pitch classes, where class 0 is C. The result is scaled so the strongest class is 1; a hop with
// an RMS below 0.001 gives all zeros.
void AudioAnalyser::computeChroma (double meanMidSquare) noexcept
{
    std::array<double, 12> classes {};

    if (meanMidSquare >= 1e-6)
    {
        const int n = fftSize;
        const double binHz = sampleRate / n;
        const int first = std::max (2, (int) std::ceil (100.0 / binHz));
        const int last = std::min ((int) std::floor (5000.0 / binHz), n / 2 - 2);
        const double expectedAdvance = 2.0 * std::numbers::pi * hop / n; // phase turn per bin per hop

        for (int j = first; j <= last; ++j)
        {
            const float p = power[(size_t) j];

            // Strict on the left and not on the right, so two equal neighbouring bins count as one
            // peak.
            if (! (power[(size_t) j - 1] < p && p >= power[(size_t) j + 1] && p >= 1e-20f))
                continue;

            const double a = 0.5 * std::log (std::max ((double) power[(size_t) j - 1], 1e-30));
            const double b = 0.5 * std::log (std::max ((double) p, 1e-30));
            const double c = 0.5 * std::log (std::max ((double) power[(size_t) j + 1], 1e-30));
            const double curvature = a - 2.0 * b + c;
            double delta = 0.0;

            // The parabola through the log magnitudes is the fallback for a first hop or an
            // unusable phase.
            if (curvature < -1e-12)
                delta = std::clamp (0.5 * (a - c) / curvature, -0.5, 0.5);

            if (hasPreviousSpectrum)
            {
                const std::complex<double> now { spectrum[(size_t) j].real(), spectrum[(size_t) j].imag() };
                const std::complex<double> before { previousSpectrum[(size_t) j].real(),
                                                    previousSpectrum[(size_t) j].imag() };
                const auto cross = now * std::conj (before);

                if (std::abs (cross) > 1e-30)
                {
                    // Compares the measured phase turn with that of a sine exactly on bin j. With
                    // a hop of n / 4, a sine a quarter bin higher turns an extra pi / 8, which the
                    // next lines convert back to 0.25. Deviations beyond 0.75 bins are not used.
                    double change = std::arg (cross) - expectedAdvance * j;
                    change = std::remainder (change, 2.0 * std::numbers::pi); // wrap to -pi..pi
                    const double deviation = change * n / (2.0 * std::numbers::pi * hop);

                    if (std::abs (deviation) <= 0.75)
                        delta = deviation;
                }
            }

            delta = std::clamp (delta, -0.5, 0.5);

            // Undo the Hann window's main-lobe loss at this offset from the bin centre.
            const double x = std::numbers::pi * delta;
            // The clamp to half a bin keeps the divisor at 0.75 or more. At an offset of 0.5, g is
            // about 0.849, so the power is raised by about 1.39.
            const double g = std::abs (x) < 1e-9 ? 1.0 : (std::sin (x) / x) / (1.0 - delta * delta);
            const double corrected = p / (g * g);
            const double f = (j + delta) * binHz;
            const auto note = (int) std::lround (12.0 * std::log2 (f / 440.0) + 69.0);
            const int pitchClass = ((note % 12) + 12) % 12;
            // Peaks below 200 Hz count half, so bass notes weigh less in the result.
            classes[(size_t) pitchClass] += f < 200.0 ? 0.5 * corrected : corrected;
        }
    }

    const double largest = *std::max_element (classes.begin(), classes.end());

    for (size_t k = 0; k < 12; ++k)
        frame.chroma[k] = largest > 0.0 ? (float) (classes[k] / largest) : 0.0f;
}

// energyIndex points at the oldest entry of the circular table. With lengths 281 and 38 and index
// 10, the hop leaving the momentary window is entry 253. Both leaving entries must be read before
// the new energy overwrites the oldest.
void AudioAnalyser::computeLoudness() noexcept
{
    const double hopEnergy = energyLeft + energyRight;
    const int s = shortTermLength;
    const auto leavingMomentary = (size_t) ((energyIndex - momentaryLength + s) % s);

    momentarySum += hopEnergy - hopEnergies[leavingMomentary];
    shortTermSum += hopEnergy - hopEnergies[(size_t) energyIndex];
    hopEnergies[(size_t) energyIndex] = hopEnergy;
    energyIndex = (energyIndex + 1) % s;

    if (energyIndex == 0)
    {
        // Running sums drift; recompute them exactly once per lap.
        shortTermSum = 0.0;
        for (const auto v : hopEnergies)
            shortTermSum += v;

        momentarySum = 0.0;
        for (int k = 1; k <= momentaryLength; ++k)
            momentarySum += hopEnergies[(size_t) ((s - k) % s)];
    }

    // Hops not yet heard count as silence: after one second of a steady signal the short-term
    // value is still about 4.8 dB low.
    frame.momentaryLoudness = loudnessOf (momentarySum, momentaryLength, hop);
    frame.shortTermLoudness = loudnessOf (shortTermSum, shortTermLength, hop);

    // Filter states decaying towards zero would reach the denormal range, where arithmetic can be
    // very slow.
    for (auto* states : { &leftFilter, &rightFilter })
        for (auto& st : *states)
        {
            if (std::abs (st.z1) < 1e-20)
                st.z1 = 0.0;
            if (std::abs (st.z2) < 1e-20)
                st.z2 = 0.0;
        }
}

void AudioAnalyser::computeWaveform() noexcept
{
    for (int i = 0; i < 256; ++i)
    {
        // Each of the 256 points averages its share of the hop, two samples for a hop of 512. For
        // hops under 256 the minimum of one sample avoids dividing by zero, and samples repeat: a
        // hop of 64 shows each one four times.
        const int start = i * hop / 256;
        const int end = std::max ((i + 1) * hop / 256, start + 1);
        float sumLeft = 0.0f;
        float sumRight = 0.0f;

        for (int k = start; k < end; ++k)
        {
            sumLeft += hopLeft[(size_t) k];
            sumRight += hopRight[(size_t) k];
        }

        const auto count = (float) (end - start);
        frame.waveLeft[(size_t) i] = sumLeft / count;
        frame.waveRight[(size_t) i] = sumRight / count;
    }
}

// Runs inside push, on the feeding thread. The slot, ring and hub are independent, so one hop can
// go to several sinks.
void AudioAnalyser::deliver() noexcept
{
    if (frameSlot != nullptr)
        frameSlot->publish (frame);

    if (recordRing != nullptr)
        recordRing->append (record);

    if (hub != nullptr)
    {
        if (liveRole)
        {
            hub->pushLiveRecord (record);
        }
        else
        {
            hub->pushFrame (frame);
            hub->pushPlayedRecord (record);
        }
    }
}

} // namespace vek::visual::v1
