/*
 * Turns the text of an equaliser file into a preset and a short report for the user. importAutoEq
 * first looks for a GraphicEQ curve, which fitGraphicEq approximates with the fixed bands; without
 * a usable curve it reads the text as a list of parametric filters. Both routes then meet in one
 * preamp calculation that keeps headroom for the preset's peak. Lines that cannot be used are
 * counted rather than ending the import, and autoEqReport turns those counts into sentences.
 */
#include "AutoEqImport.h"

#include "Source/Core/Settings/Translation.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace tavelin::core
{

namespace
{
constexpr int maxTextChars = 1 << 20;
constexpr int maxGraphicPoints = 4096;
constexpr int gridSize = 160;
constexpr int fitRounds = 12;
constexpr int unknowns = eqBandCount + 1; // the ten gains and the overall offset
// headroom differences this small are rounding, not a preamp that clips
constexpr double headroomSlackDb = 0.05;

juce::StringArray linesOf (const juce::String& text)
{
    // CR LF pairs are replaced before lone CRs; the other way round each pair would become two
    // line breaks. Text beyond the first 1,048,576 characters is ignored.
    const auto limited = text.substring (0, maxTextChars).replace ("\r\n", "\n").replaceCharacter ('\r', '\n');
    juce::StringArray lines;
    lines.addTokens (limited, "\n", {});
    return lines;
}

juce::StringArray tokensOf (const juce::String& text)
{
    juce::StringArray tokens;
    tokens.addTokens (text, " \t", {});
    tokens.removeEmptyStrings();
    tokens.trim();
    return tokens;
}

// Rounds to float precision and back. The filters and fitted gains are kept at that precision, so
// the fit evaluates the bands with the values the preset will hold.
double asFloat (double d)
{
    return (double) (float) d;
}

int findToken (const juce::StringArray& tokens, const char* name)
{
    for (int i = 0; i < tokens.size(); ++i)
        if (tokens[i].equalsIgnoreCase (name))
            return i;
    return -1;
}

/** The number after the first token called `name`. */
bool valueAfter (const juce::StringArray& tokens, const char* name, double& value)
{
    const int i = findToken (tokens, name);
    // value is written only when the whole test succeeds. In "Fc 105 Hz Gain -3.2 dB", the name
    // Gain yields -3.2; a name at the end of the line yields false.
    return i >= 0 && i + 1 < tokens.size() && parseNumber (tokens[i + 1], value);
}

bool isTypeWord (const juce::String& type)
{
    // Tells a plausible but unsupported filter type from garbage. The caller passes upper case, so
    // "NOTCH" counts as a type, while "12" or a word of seven letters does not.
    return type.length() <= 6 && type.containsOnly ("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
}

double bandSum (const std::array<double, eqBandCount>& gains, double frequency, double sampleRate)
{
    double sum = 0.0;
    // The bands run one after another, so their responses in dB add up.
    for (int i = 0; i < eqBandCount; ++i)
        sum += bandFilter (i, asFloat (gains[(size_t) i])).magnitudeAt (frequency, sampleRate);
    return sum;
}

/** Solves a x = b in place by Gaussian elimination with partial pivoting; false for a singular system. */
bool solve (std::array<std::array<double, unknowns>, unknowns>& a, std::array<double, unknowns>& b)
{
    for (int col = 0; col < unknowns; ++col)
    {
        int pivot = col;
        for (int row = col + 1; row < unknowns; ++row)
            if (std::abs (a[(size_t) row][(size_t) col]) > std::abs (a[(size_t) pivot][(size_t) col]))
                pivot = row;
        // No row left has a usable entry in this column, so the unknown cannot be determined. a
        // and b are already partly changed by then and must not be used.
        if (std::abs (a[(size_t) pivot][(size_t) col]) < 1e-12)
            return false;
        // Bringing the largest entry to the diagonal keeps the factors below at 1 or less in size,
        // which limits the growth of rounding errors.
        std::swap (a[(size_t) pivot], a[(size_t) col]);
        std::swap (b[(size_t) pivot], b[(size_t) col]);
        for (int row = col + 1; row < unknowns; ++row)
        {
            const double factor = a[(size_t) row][(size_t) col] / a[(size_t) col][(size_t) col];
            for (int k = col; k < unknowns; ++k)
                a[(size_t) row][(size_t) k] -= factor * a[(size_t) col][(size_t) k];
            b[(size_t) row] -= factor * b[(size_t) col];
        }
    }
    // Back substitution from the last row up: the entries of b below this row already hold solved
    // unknowns. At the end b is the solution x.
    for (int row = unknowns - 1; row >= 0; --row)
    {
        double sum = b[(size_t) row];
        for (int k = row + 1; k < unknowns; ++k)
            sum -= a[(size_t) row][(size_t) k] * b[(size_t) k];
        b[(size_t) row] = sum / a[(size_t) row][(size_t) row];
    }
    return true;
}

juce::String oneDecimal (double value, bool plusSign)
{
    // Rounding comes first so that small negative values lose their sign: -0.04 rounds to negative
    // zero, which equals 0.0 and prints as "0.0", not "-0.0".
    const double rounded = std::round (value * 10.0) / 10.0;
    if (rounded == 0.0)
        return "0.0";
    return (plusSign && rounded > 0.0 ? "+" : "") + juce::String (rounded, 1);
}
} // namespace

bool parseNumber (juce::String token, double& value)
{
    // Accepts the typographic minus sign (U+2212) and a decimal comma, so "−3,5" is read as -3.5.
    token =
        token.trim().replace (juce::String::charToString ((juce::juce_wchar) 0x2212), "-").replaceCharacter (',', '.');
    // Drops a unit written against the number: "-6.2dB" becomes "-6.2" and "105Hz" becomes "105".
    // A token of letters alone ends up empty and is refused below.
    while (token.isNotEmpty() && juce::CharacterFunctions::isLetter (token.getLastCharacter()))
        token = token.dropLastCharacters (1);
    if (token.isEmpty() || ! token.containsOnly ("+-0123456789.") || ! token.containsAnyOf ("0123456789"))
        return false;

    // from_chars reads no leading plus and ignores the locale, which a decimal point must not depend on
    const std::string s = token.toStdString();
    const char* first = s.data();
    const char* last = s.data() + s.size();
    if (*first == '+')
        ++first;
    double parsed = 0.0;
    const auto [end, error] = std::from_chars (first, last, parsed);
    // The whole token must be used up: "1.2.3" stops at the second point and is refused. value
    // keeps its old content on every failure.
    if (error != std::errc() || end != last || ! std::isfinite (parsed))
        return false;
    value = parsed;
    return true;
}

// Reads the first GraphicEQ line, for example "GraphicEQ: 20 -1.5; 25 -1.2", into points sorted by
// frequency with no frequency twice. Later GraphicEQ lines are not looked at.
AutoEqGraphic readGraphicEq (const juce::String& text)
{
    AutoEqGraphic result;
    for (const auto& line : linesOf (text))
    {
        const auto trimmed = line.trim();
        if (! trimmed.startsWithIgnoreCase ("GraphicEQ") || ! trimmed.containsChar (':'))
            continue;

        juce::StringArray parts;
        parts.addTokens (trimmed.fromFirstOccurrenceOf (":", false, false), ";", {});
        for (const auto& part : parts)
        {
            // A semicolon at the end of the line leaves an empty part, which is not an error and
            // is not counted.
            if (part.trim().isEmpty())
                continue;
            const auto tokens = tokensOf (part);
            double hz = 0.0, gain = 0.0;
            // Frequencies must be above zero because the fit takes logarithms of their ratios.
            // Points beyond the limit of 4,096 are counted as unreadable too.
            if (tokens.size() == 2 && parseNumber (tokens[0], hz) && parseNumber (tokens[1], gain) && hz > 0.0
                && (int) result.points.size() < maxGraphicPoints)
                result.points.push_back ({ hz, std::clamp (gain, -60.0, 60.0) });
            else
                ++result.unreadable;
        }
        break;
    }

    // unique removes only neighbours, so the sort must come first. Because the sort is stable, the
    // point given first in the file wins when a frequency is repeated.
    std::stable_sort (result.points.begin(), result.points.end(),
                      [] (const AutoEqPoint& a, const AutoEqPoint& b) { return a.hz < b.hz; });
    result.points.erase (std::unique (result.points.begin(), result.points.end(),
                                      [] (const AutoEqPoint& a, const AutoEqPoint& b) { return a.hz == b.hz; }),
                         result.points.end());
    result.ok = result.points.size() >= 2;
    return result;
}

// Reads lines such as "Preamp: -6.2 dB" and "Filter 1: ON PK Fc 105 Hz Gain -3.2 dB Q 0.70". Lines
// with other keys are passed over without being counted.
AutoEqParametric readParametricEq (const juce::String& text)
{
    AutoEqParametric result;
    const auto skip = [&result] (const juce::String& type) { result.skippedTypes.addIfNotAlreadyThere (type); };

    for (const auto& line : linesOf (text))
    {
        const auto trimmed = line.trim();
        if (trimmed.isEmpty() || trimmed.startsWithChar ('#'))
            continue;
        const bool hasColon = trimmed.containsChar (':');
        // Without a colon the key is the whole trimmed line, so a line that starts with "filter"
        // but has no colon still reaches the filter branch and is counted as unreadable there.
        const auto key = trimmed.upToFirstOccurrenceOf (":", false, false).trim().toLowerCase();
        const auto tokens =
            hasColon ? tokensOf (trimmed.fromFirstOccurrenceOf (":", false, false)) : juce::StringArray();

        if (key == "preamp")
        {
            double value = 0.0;
            if (tokens.isEmpty() || ! parseNumber (tokens[0], value))
            {
                ++result.unreadable;
                continue;
            }
            // When several preamp lines can be read, the last one wins.
            result.preampGiven = true;
            result.preamp = std::clamp (value, -24.0, 12.0);
            continue;
        }
        if (! key.startsWith ("filter"))
            continue;

        if (! hasColon || tokens.isEmpty())
        {
            ++result.unreadable;
            continue;
        }
        // Checked before the type, so a filter that is switched off counts as switched off even
        // when its type is not supported.
        if (tokens[0].equalsIgnoreCase ("OFF"))
        {
            ++result.switchedOff;
            continue;
        }
        // The ON word may be missing; the type is then the first token after the colon.
        const int typeIndex = tokens[0].equalsIgnoreCase ("ON") ? 1 : 0;
        if (typeIndex >= tokens.size())
        {
            ++result.unreadable;
            continue;
        }
        const auto typeText = tokens[typeIndex].toUpperCase();
        int type = -1;
        if (typeText == "PK")
            type = 1;
        else if (typeText == "LSC")
            type = 0;
        else if (typeText == "HSC")
            type = 2;
        else
        {
            if (isTypeWord (typeText))
                skip (typeText);
            else
                ++result.unreadable;
            continue;
        }

        double hz = 0.0, gain = 0.0, q = 0.0;
        const bool haveHz = valueAfter (tokens, "Fc", hz);
        const bool haveGain = valueAfter (tokens, "Gain", gain);
        bool haveQ = valueAfter (tokens, "Q", q);
        if (type == 1 && ! haveQ)
        {
            // A peak filter may give its width as "BW Oct 1.0" instead of Q. The conversion is Q =
            // sqrt(2^N) / (2^N - 1) for N octaves, so one octave gives 1.414 and two give 0.667.
            const int bw = findToken (tokens, "BW");
            double octaves = 0.0;
            if (bw >= 0 && bw + 2 < tokens.size() && tokens[bw + 1].equalsIgnoreCase ("Oct")
                && parseNumber (tokens[bw + 2], octaves) && octaves > 0.0)
            {
                const double p = std::pow (2.0, octaves);
                q = std::sqrt (p) / (p - 1.0);
                // A huge width makes p infinite and the quotient not a number; the filter then
                // counts as having no Q.
                haveQ = std::isfinite (q);
            }
        }

        if (! haveHz || ! haveGain)
        {
            ++result.unreadable;
            continue;
        }
        if (haveQ && hz > 0.0 && q > 0.0)
        {
            // Only filters that were otherwise usable count towards leftOut. Values out of range
            // are clamped to the limits of EqFilter, not refused.
            if ((int) result.filters.size() >= EqPreset::maxFilters)
                ++result.leftOut;
            else
                result.filters.push_back ({ type, asFloat (std::clamp (hz, EqFilter::minHz, EqFilter::maxHz)),
                                            asFloat (std::clamp (gain, -EqFilter::maxGainDb, EqFilter::maxGainDb)),
                                            asFloat (std::clamp (q, EqFilter::minQ, EqFilter::maxQ)) });
        }
        else if (type == 1)
        {
            ++result.unreadable;
        }
        else
        {
            // a shelf given by its slope in dB rather than by Q
            skip (typeText + " dB");
        }
    }
    // A file with only a preamp is ok here, yet importAutoEq still stops on it because there are
    // no filters to load.
    result.ok = result.preampGiven || ! result.filters.empty();
    return result;
}

// Fits the ten band gains and one overall offset to the curve by repeated linearised least squares
// (Gauss-Newton). The points must be sorted, with distinct frequencies above zero, as
// readGraphicEq delivers them.
AutoEqFit fitGraphicEq (const std::vector<AutoEqPoint>& points, double sampleRate)
{
    AutoEqFit fit;
    if (points.empty())
        return fit;

    std::array<double, gridSize> grid {}, target {};
    for (int k = 0; k < gridSize; ++k)
    {
        // The grid is spaced evenly in log frequency from 20 Hz (k = 0) to 20 kHz (k = 159), so
        // each octave carries about the same weight in the fit.
        const double f = 20.0 * std::pow (1000.0, (double) k / (gridSize - 1));
        grid[(size_t) k] = f;
        const auto above =
            std::find_if (points.begin(), points.end(), [f] (const AutoEqPoint& p) { return p.hz >= f; });
        // Outside the given points the curve is held flat at the nearest end's gain.
        if (above == points.begin())
            target[(size_t) k] = points.front().gainDb;
        else if (above == points.end())
            target[(size_t) k] = points.back().gainDb;
        else
        {
            const auto& b = *above;
            const auto& a = *(above - 1);
            // Interpolates along log frequency: between 100 Hz at 0 dB and 400 Hz at 4 dB, f = 200
            // gives t = 0.5 and 2 dB.
            const double t = std::log (f / a.hz) / std::log (b.hz / a.hz);
            target[(size_t) k] = a.gainDb + t * (b.gainDb - a.gainDb);
        }
    }

    std::array<double, eqBandCount> gains {};
    double offset = 0.0;
    for (int round = 0; round < fitRounds; ++round)
    {
        // Each round builds the normal equations for corrections to the present gains and offset;
        // it does not solve for the gains themselves.
        std::array<std::array<double, unknowns>, unknowns> normal {};
        std::array<double, unknowns> rhs {};
        for (int k = 0; k < gridSize; ++k)
        {
            const double f = grid[(size_t) k];
            std::array<double, unknowns> row {};
            double model = offset;
            for (int i = 0; i < eqBandCount; ++i)
            {
                const double g = asFloat (gains[(size_t) i]);
                // The trial step goes towards zero gain (or up from 0), so the moved gain stays
                // inside the ±12 dB range: 12 is compared with 11.75, and -12 with -11.75.
                const double s = g > 0.0 ? -0.25 : 0.25;
                const double here = bandFilter (i, g).magnitudeAt (f, sampleRate);
                const double moved = bandFilter (i, asFloat (g + s)).magnitudeAt (f, sampleRate);
                // The slope of the band's response at f, in dB per dB of gain. It changes with the
                // gain, which is why it is measured again every round.
                row[(size_t) i] = (moved - here) / s;
                model += here;
            }
            // Raising the offset by 1 dB raises the model by 1 dB at every frequency, so its slope
            // is 1.
            row[eqBandCount] = 1.0;
            const double residual = target[(size_t) k] - model;
            for (int i = 0; i < unknowns; ++i)
            {
                rhs[(size_t) i] += row[(size_t) i] * residual;
                for (int j = 0; j < unknowns; ++j)
                    normal[(size_t) i][(size_t) j] += row[(size_t) i] * row[(size_t) j];
            }
        }
        // A tiny weight on the diagonal keeps the system solvable when a band hardly affects the
        // grid; it is too small to shift the result noticeably.
        for (int i = 0; i < unknowns; ++i)
            normal[(size_t) i][(size_t) i] += 1e-6;
        // A failed solve leaves rhs half worked, so the fit ends with the gains of the round
        // before.
        if (! solve (normal, rhs))
            break;

        double largestChange = 0.0;
        for (int i = 0; i < eqBandCount; ++i)
        {
            // rhs holds changes by now, so they are added to the gains and the sum is limited to
            // the band range.
            const double updated = std::clamp (gains[(size_t) i] + rhs[(size_t) i], -12.0, 12.0);
            largestChange = std::max (largestChange, std::abs (updated - gains[(size_t) i]));
            gains[(size_t) i] = updated;
        }
        offset += rhs[eqBandCount];
        if (largestChange < 1e-4)
            break;
    }

    // From here on the gains are multiples of 0.1 dB. The offset of the loop no longer matches
    // them exactly, so the level is worked out afresh below.
    for (auto& g : gains)
        g = std::round (g * 10.0) / 10.0;

    std::array<double, gridSize> summed {};
    double mean = 0.0;
    for (int k = 0; k < gridSize; ++k)
    {
        summed[(size_t) k] = bandSum (gains, grid[(size_t) k], sampleRate);
        // For fixed gains, the mean difference between target and bands is the offset with the
        // smallest squared error.
        mean += target[(size_t) k] - summed[(size_t) k];
    }
    mean /= gridSize;

    double squares = 0.0;
    for (int k = 0; k < gridSize; ++k)
    {
        const double deviation = mean + summed[(size_t) k] - target[(size_t) k];
        fit.maxDeviation = std::max (fit.maxDeviation, std::abs (deviation));
        squares += deviation * deviation;
    }
    fit.rms = std::sqrt (squares / gridSize);
    fit.level = (float) std::clamp (mean, -24.0, 12.0);
    for (int i = 0; i < eqBandCount; ++i)
        fit.gains[(size_t) i] = (float) gains[(size_t) i];
    return fit;
}

AutoEqImport importAutoEq (const juce::String& text, const juce::String& fileName, double sampleRate)
{
    AutoEqImport result;
    auto& preset = result.preset;

    auto base = juce::File::createLegalFileName (fileName);
    if (base.containsChar ('.'))
        base = base.upToLastOccurrenceOf (".", false, false);
    base = base.substring (0, 48);
    // A name such as ".txt" has nothing in front of its last point, so the full file name is used
    // instead.
    if (base.isEmpty())
        base = fileName;
    preset.name = ("AutoEQ: " + base).substring (0, EqPreset::maxNameLength);
    preset.source = fileName.substring (0, EqPreset::maxSourceLength);
    preset.linked = true;
    preset.balance = 0.0f;

    double level = 0.0;
    bool levelGiven = false;
    const auto graphic = readGraphicEq (text);
    // A usable curve takes priority: filter lines in the same text are then not read.
    if (graphic.ok)
    {
        result.graphic = true;
        result.fit = fitGraphicEq (graphic.points, sampleRate);
        preset.left = preset.right = result.fit.gains;
        preset.parametric = false;
        level = result.fit.level;
        levelGiven = true;
    }
    else
    {
        const auto parsed = readParametricEq (text);
        result.parametricOk = parsed.ok;
        result.preampGiven = parsed.preampGiven;
        result.preamp = parsed.preamp;
        result.filters = parsed.filters;
        result.skippedTypes = parsed.skippedTypes;
        result.switchedOff = parsed.switchedOff;
        result.leftOut = parsed.leftOut;
        result.unreadable = parsed.unreadable;
        // Returns before ok is set, but after the counts and the preamp have been copied for the
        // caller.
        if (parsed.filters.empty())
            return result;
        preset.parametric = true;
        preset.filters = parsed.filters;
        level = parsed.preamp;
        levelGiven = parsed.preampGiven;
    }

    // The preamp that brings the preset's peak to 0 dB: a peak of +6.2 dB needs -6.2. The gains or
    // filters must already be in the preset at this point.
    const double needed = -preset.peakResponse (sampleRate);
    // A fitted level below -12 dB is raised to -12, or to the needed preamp if that is lower: -15
    // with -4 needed becomes -12, with -13 needed it becomes -13.
    if (result.graphic && level < -12.0)
        level = std::min (-12.0, needed);

    double preamp = needed;
    // A level of -3 with -6.2 needed would clip, so -6.2 is used and the change is reported. A
    // level of -6.16 lies within the slack: -6.2 is used as well, but without a report.
    if (levelGiven && level > needed + headroomSlackDb)
    {
        result.preampLowered = true;
        preset.autoPreamp = false;
    }
    else
    {
        preset.autoPreamp = ! levelGiven;
        // A level lower than needed is kept, so -8 with -6.2 needed stays -8. Without a given
        // level the needed preamp stands and autoPreamp is on.
        if (levelGiven)
            preamp = std::min (level, needed);
    }
    preset.preamp = (float) std::clamp (preamp, (double) EqPreset::minPreampDb, (double) EqPreset::maxPreampDb);
    result.ok = true;
    return result;
}

// Builds one sentence per line: first what was loaded, then only those remarks that apply. A
// failed import gives a single line, whatever was counted on the way.
juce::String autoEqReport (const AutoEqImport& r)
{
    juce::StringArray lines;
    if (! r.ok)
    {
        lines.add (translateWith ("No filters found. TAVELIN reads Equalizer APO files: ParametricEQ.txt or "
                                  "GraphicEQ.txt from {host}.",
                                  { { "host", autoEqSiteHost } }));
        return lines.joinIntoString ("\n");
    }
    if (r.graphic)
        lines.add (translateWith ("Fitted to the 10 bands. The curve differs from the file by {db} dB at most.",
                                  { { "db", oneDecimal (r.fit.maxDeviation, false) } }));
    else
        lines.add (translateWith (
            "{n} filters loaded, preamp {db} dB.",
            { { "n", juce::String ((int) r.preset.filters.size()) }, { "db", oneDecimal (r.preset.preamp, true) } }));
    if (r.preampLowered)
        lines.add (translate ("The preamp was lowered so the curve keeps its headroom."));
    if (! r.skippedTypes.isEmpty())
        lines.add (translateWith ("Filter types TAVELIN does not run were left out: {types}.",
                                  { { "types", r.skippedTypes.joinIntoString (", ") } }));
    if (r.switchedOff > 0)
        lines.add (translateWith ("Filters switched off in the file: {n}.", { { "n", juce::String (r.switchedOff) } }));
    if (r.leftOut > 0)
        lines.add (translateWith ("Filters left out (TAVELIN runs 10): {n}.", { { "n", juce::String (r.leftOut) } }));
    if (r.unreadable > 0 && ! r.graphic)
        lines.add (translateWith ("Lines that could not be read: {n}.", { { "n", juce::String (r.unreadable) } }));
    return lines.joinIntoString ("\n");
}

} // namespace tavelin::core
