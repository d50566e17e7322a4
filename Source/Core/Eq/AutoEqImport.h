#pragma once

#include "EqPreset.h"

#include <juce_core/juce_core.h>

#include <array>
#include <vector>

namespace tavelin::core
{

/** What a parametric Equalizer APO text held. */
struct AutoEqParametric
{
    bool ok = false; ///< a preamp was read or at least one filter kept
    bool preampGiven = false;
    double preamp = 0.0; ///< dB, -24..12
    std::vector<EqFilter> filters;
    juce::StringArray skippedTypes; ///< filter types the equalizer does not run, each once
    int switchedOff = 0;
    int leftOut = 0; ///< usable filters beyond the tenth
    int unreadable = 0;
};

struct AutoEqPoint
{
    double hz = 0.0, gainDb = 0.0;
};

/** The points of a "GraphicEQ:" line, sorted by frequency. */
struct AutoEqGraphic
{
    bool ok = false; ///< at least two points
    std::vector<AutoEqPoint> points;
    int unreadable = 0;
};

/** The ten band gains fitted to a graphic curve. */
struct AutoEqFit
{
    std::array<float, eqBandCount> gains {};
    float level = 0.0f; ///< dB, -24..12
    double rms = 0.0; ///< dB
    double maxDeviation = 0.0; ///< dB
};

struct AutoEqImport
{
    bool ok = false;
    EqPreset preset;
    bool graphic = false;
    bool parametricOk = false;
    bool preampGiven = false;
    double preamp = 0.0;
    std::vector<EqFilter> filters;
    juce::StringArray skippedTypes;
    int switchedOff = 0;
    int leftOut = 0;
    int unreadable = 0;
    AutoEqFit fit;
    bool preampLowered = false;
};

/** Turns the text of an AutoEQ correction file (ParametricEQ.txt or GraphicEQ.txt) into a preset with headroom.
    Pure; message thread or any other. Nothing usable gives ok = false with only name and source set. */
AutoEqImport importAutoEq (const juce::String& text, const juce::String& fileName, double sampleRate);

AutoEqGraphic readGraphicEq (const juce::String& text);
AutoEqParametric readParametricEq (const juce::String& text);
AutoEqFit fitGraphicEq (const std::vector<AutoEqPoint>& points, double sampleRate);

/** A number as correction files write it: a typographic minus, a decimal comma and a unit after it are fine. */
bool parseNumber (juce::String token, double& value);

/** The lines the equalizer panel shows about an import, translated and joined by line feeds. */
juce::String autoEqReport (const AutoEqImport& result);

/** Where the correction files are published; named in the report of a file that held nothing. */
constexpr const char* autoEqSiteHost = "autoeq.app";

} // namespace tavelin::core
