#pragma once

namespace tavelin::core
{

/** One parametric equalizer filter; the ten graphic bands are evaluated through the same record. Every place
    that clamps a filter stores float values, so the doubles always hold single-precision numbers.
    A plain value; any thread. */
struct EqFilter
{
    static constexpr double minHz = 20.0, maxHz = 20000.0;
    static constexpr double maxGainDb = 24.0;
    static constexpr double minQ = 0.1, maxQ = 18.0;

    int type = 1; ///< 0 low shelf, 1 peak, 2 high shelf; anything else counts as a peak
    double hz = 1000.0;
    double gain = 0.0; ///< dB
    double q = 1.0;

    /** The type as the equaliser runs it: 0, 1 or 2. */
    int effectiveType() const { return type == 0 || type == 2 ? type : 1; }

    /** The exact dB response of the digital filter at a frequency, floored at -240 dB. */
    double magnitudeAt (double frequency, double sampleRate) const;

    bool operator== (const EqFilter&) const = default;
};

/** Number of graphic bands. */
constexpr int eqBandCount = 10;

/** The filter of graphic band `index` (clamped to 0..9): a low shelf at 31 Hz, peaks from 62 Hz to 8 kHz and a
    high shelf at 16 kHz, with the given gain. */
EqFilter bandFilter (int index, double gainDb);

/** The linear gain balance gives a channel (0 left, 1 right): it only ever lowers one side. A balance that is
    not finite counts as centred. */
float channelBalanceGain (float balance, int channel);

} // namespace tavelin::core
