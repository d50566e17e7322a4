/*
 * Converts an equalizer preset to and from JSON and the application settings, and computes its
 * frequency response. Everything read from JSON passes through fromVar, which replaces unusable
 * values with defaults and limits numbers to their ranges. The settings hold a preset twice, as
 * plain fields and as the full JSON object, and fromSettings lets the plain fields win.
 * peakResponse sweeps responseAt over frequency to find the highest boost.
 */
#include "EqPreset.h"

#include "Source/Core/Settings/AppSettings.h"
#include "Source/Core/Files/JsonDocument.h"

#include <algorithm>
#include <cmath>

namespace tavelin::core
{

namespace
{
/** A JSON number limited to lo..hi; the default for anything else and for values that are not finite. */
double number (const juce::var& v, double fallback, double lo, double hi)
{
    double d = 0.0;
    if (! readJsonDouble (v, d))
        return fallback;
    // For example, a filter gain of 30 with limits of -24 and 24 becomes 24.
    return d < lo ? lo : std::min (d, hi);
}

void readGains (const juce::var& v, std::array<float, eqBandCount>& gains)
{
    // Zeroing first means a missing or short array leaves the remaining bands flat; entries beyond
    // the tenth are ignored.
    gains.fill (0.0f);
    const auto* array = v.getArray();
    if (array == nullptr)
        return;
    for (int i = 0; i < std::min (array->size(), eqBandCount); ++i)
        gains[(size_t) i] =
            (float) number (array->getReference (i), 0.0, -EqPreset::maxBandGainDb, EqPreset::maxBandGainDb);
}

juce::var gainsVar (const std::array<float, eqBandCount>& gains)
{
    juce::Array<juce::var> out;
    for (auto g : gains)
        out.add ((double) g);
    return out;
}

const char* typeName (int type)
{
    // Any other number is written as a peak, in line with EqFilter::effectiveType, so a type of 7
    // comes back as 1.
    return type == 0 ? "LSC" : (type == 2 ? "HSC" : "PK");
}

// The match is exact, including case; every other name becomes a peak.
int typeFromName (const juce::String& name)
{
    if (name == "LSC")
        return 0;
    if (name == "HSC")
        return 2;
    return 1;
}

// Rounds to single precision while keeping the double type, so a filter read from text compares
// equal to one stored through floats: 0.1 becomes about 0.1000000015.
double asFloat (double d)
{
    return (double) (float) d;
}
} // namespace

juce::var EqPreset::toVar() const
{
    auto* o = new juce::DynamicObject();
    juce::var result (o);
    o->setProperty ("name", name);
    o->setProperty ("left", gainsVar (left));
    // While linked, the left gains are written for both sides, so a differing right curve is not
    // stored.
    o->setProperty ("right", gainsVar (linked ? left : right));
    o->setProperty ("linked", linked);
    o->setProperty ("balance", (double) balance);
    o->setProperty ("preamp", (double) preamp);
    o->setProperty ("autoPreamp", autoPreamp);
    o->setProperty ("parametric", parametric);
    juce::Array<juce::var> list;
    // Filters are written even when parametric is off, so switching modes does not lose them.
    for (const auto& f : filters)
    {
        auto* fo = new juce::DynamicObject();
        fo->setProperty ("type", typeName (f.type));
        fo->setProperty ("hz", f.hz);
        fo->setProperty ("gain", f.gain);
        fo->setProperty ("q", f.q);
        list.add (juce::var (fo));
    }
    o->setProperty ("filters", list);
    o->setProperty ("source", source);
    return result;
}

EqPreset EqPreset::fromVar (const juce::var& v)
{
    EqPreset p;
    const auto* o = v.getDynamicObject();
    if (o == nullptr || v.isArray())
        return p;

    if (const auto& n = o->getProperty ("name"); n.isString() && n.toString().trim().isNotEmpty())
        p.name = n.toString().trim().substring (0, maxNameLength);

    // Must be read before the gains, because it decides whether the right side is copied from the
    // left or read from its own array.
    if (const auto& l = o->getProperty ("linked"); l.isBool())
        p.linked = (bool) l;
    readGains (o->getProperty ("left"), p.left);
    if (p.linked)
        p.right = p.left;
    else
        readGains (o->getProperty ("right"), p.right);

    p.balance = (float) number (o->getProperty ("balance"), 0.0, -1.0, 1.0);
    p.preamp = (float) number (o->getProperty ("preamp"), 0.0, minPreampDb, maxPreampDb);
    if (const auto& a = o->getProperty ("autoPreamp"); a.isBool())
        p.autoPreamp = (bool) a;

    if (const auto* list = o->getProperty ("filters").getArray())
    {
        for (const auto& element : *list)
        {
            // Only accepted filters count towards the limit; elements that are not objects are
            // skipped without using a place.
            if ((int) p.filters.size() >= maxFilters)
                break;
            const auto* fo = element.getDynamicObject();
            if (fo == nullptr || element.isArray())
                continue;
            // Each field falls back separately, so an empty object still gives a filter: a peak at
            // 1000 Hz with 0 dB and a Q of 1.
            EqFilter f;
            const auto& type = fo->getProperty ("type");
            f.type = type.isString() ? typeFromName (type.toString()) : 1;
            f.hz = asFloat (number (fo->getProperty ("hz"), 1000.0, EqFilter::minHz, EqFilter::maxHz));
            f.gain = asFloat (number (fo->getProperty ("gain"), 0.0, -EqFilter::maxGainDb, EqFilter::maxGainDb));
            f.q = asFloat (number (fo->getProperty ("q"), 1.0, EqFilter::minQ, EqFilter::maxQ));
            p.filters.push_back (f);
        }
    }
    const auto& parametric = o->getProperty ("parametric");
    // Parametric mode needs at least one accepted filter; without one the preset falls back to the
    // graphic bands.
    p.parametric = parametric.isBool() && (bool) parametric && ! p.filters.empty();
    p.source = jsonAnyText (o->getProperty ("source")).substring (0, maxSourceLength);
    return p;
}

EqPreset EqPreset::fromSettings (const AppSettings& s)
{
    // Balance, linking, the right gains, the filters, the parametric switch and the source come
    // from the JSON object; the assignments below replace the rest.
    auto p = fromVar (s.eqExtras);
    p.name = s.eqPreset;
    for (size_t i = 0; i < (size_t) eqBandCount; ++i)
        p.left[i] = s.eqGains[i];
    // fromVar copied the left gains of the JSON object, which have just been replaced, so a linked
    // right side has to be copied again.
    if (p.linked)
        p.right = p.left;
    p.preamp = s.eqPreamp;
    p.autoPreamp = s.eqAutoPreamp;
    return p;
}

void EqPreset::toSettings (AppSettings& s) const
{
    s.eqPreset = name;
    for (size_t i = 0; i < (size_t) eqBandCount; ++i)
        s.eqGains[i] = left[i];
    s.eqPreamp = preamp;
    s.eqAutoPreamp = autoPreamp;
    // Stores the whole preset, including the values already written above, so the fields without a
    // setting of their own survive until fromSettings.
    s.eqExtras = toVar();
}

// The filters act one after another, so their linear gains multiply and their dB values add: 3 dB
// and 2 dB at one frequency give 5 dB. Preamp and balance are not included.
double EqPreset::responseAt (int channel, double frequency, double sampleRate) const
{
    double sum = 0.0;
    if (usesFilters())
    {
        for (const auto& f : filters)
            sum += f.magnitudeAt (frequency, sampleRate);
        return sum;
    }
    // Only channel 1 of an unlinked preset uses the right gains; any other channel number reads
    // the left.
    const auto& gains = channel == 1 && ! linked ? right : left;
    for (int i = 0; i < eqBandCount; ++i)
        sum += bandFilter (i, gains[(size_t) i]).magnitudeAt (frequency, sampleRate);
    return sum;
}

double EqPreset::peakResponse (double sampleRate) const
{
    // Starting at 0 dB means the result is never negative: a curve that only cuts gives 0. The
    // peak is the highest value at the swept frequencies, so one between two of them can be
    // slightly higher.
    double largest = 0.0;
    // Linked gains and parametric filters are the same for both channels, so a second evaluation
    // per frequency would add nothing.
    const bool bothChannels = ! parametric && ! linked;
    forEachSweepFrequency ([&] (double f) {
        largest = std::max (largest, responseAt (0, f, sampleRate));
        if (bothChannels)
            largest = std::max (largest, responseAt (1, f, sampleRate));
    });
    return largest;
}

} // namespace tavelin::core
