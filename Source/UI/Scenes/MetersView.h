#pragma once

#include "Source/Core/Playback/MeterTap.h"
#include "Source/UI/Scenes/MeterMeasurements.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace tavelin
{

/** The played sound measured in place of the scene: a 48-band spectrum, two VU needles with peak hold, or
    momentary and short-term loudness with a 30 s history.

    Reads the meter tap at every vertical blank of the display while it is visible with a mode other than none;
    otherwise the tap records nothing and no callback runs. Opaque. Message thread only. */
class MetersView : public juce::Component
{
public:
    enum Mode : int
    {
        none = 0,
        spectrum = 1,
        vu = 2,
        loudness = 3
    };

    static constexpr int readFrames = 8192;
    static constexpr int historyLength = 120;
    static constexpr double historySeconds = 0.25;
    static constexpr double longestStep = 0.5;

    /** tap: the player's meter tap; it must outlive the view. */
    explicit MetersView (core::MeterTap& tap);
    ~MetersView() override;

    /** On a change: stores the mode, starts or stops reading the tap, resets the measurements and repaints. */
    void setMode (int newMode);
    int getMode() const noexcept { return mode; }

    /** The two lines of the band under the face; repaints only when either changed. */
    void setTexts (const juce::String& title, const juce::String& second);
    const juce::String& titleText() const noexcept { return titleLine; }
    const juce::String& secondText() const noexcept { return secondLine; }

    /** Forgets peaks, reference, loudness and history, so that they belong to the track that starts. */
    void reset();

    /** Readies every measurement for the rate (48000 when not above 0). */
    void prepare (double sampleRate);

    /** One vertical blank at `seconds` (any steady clock): drains the tap into the measurements of the mode and
        repaints when on screen. */
    void update (double seconds);

    /** Where 0 VU sits: set means -18 dBFS, clear means by the track. Written directly; repaint afterwards. */
    bool& studioReference;

    /** Called on a double click when set. */
    std::function<void()> onDoubleClick;

    void mouseDoubleClick (const juce::MouseEvent&) override;
    void visibilityChanged() override;
    void paint (juce::Graphics&) override;

    // What the view shows, read by its painter and its tests.
    bool isActive() const noexcept { return active; }
    bool hasBlankCallback() const noexcept { return blank != nullptr; }
    double meterRate() const noexcept { return rate; }
    /** The step handed to the spectrum at the last blank, seconds. */
    double lastStep() const noexcept { return step; }
    const SpectrumAnalyser& spectrumAnalyser() const noexcept { return spectrumMeter; }
    const VuNeedleState& needle (int channel) const noexcept { return needles[channel != 0 ? 1 : 0]; }
    const PeakHold& peakHold (int channel) const noexcept { return peaks[channel != 0 ? 1 : 0]; }
    PeakHold& peakHold (int channel) noexcept { return peaks[channel != 0 ? 1 : 0]; }
    const VuReference& vuReferenceState() const noexcept { return reference; }
    const LoudnessMeter& loudnessMeter() const noexcept { return loudnessState; }
    /** Short-term loudness per 0.25 s of audio; `historyIndex` is the oldest entry. */
    const std::array<float, historyLength>& history() const noexcept { return shortTermHistory; }
    std::array<float, historyLength>& history() noexcept { return shortTermHistory; }
    int historyIndex() const noexcept { return historyWrite; }

    /** The face and the title band (empty without title lines) in a view of that size. */
    struct Layout
    {
        juce::Rectangle<float> face;
        juce::Rectangle<float> titleBand;
    };
    static Layout layoutFor (float width, float height, bool hasTexts);

    /** The scale caption of the left VU face. */
    juce::String referenceText() const;

    /** The marks of a VU dial that carry a number, for a dial of that radius. */
    static std::vector<int> labelledVuMarks (float radius);

    /** Colour of the peak-hold readout for a held level in dBFS. */
    static juce::Colour peakHoldColour (float heldDb);

    /** Momentary, short-term and true-peak texts as the loudness face writes them. */
    std::array<juce::String, 3> loudnessTexts() const;

    /** The value font size for three readouts of that face size: shrinks until every text fits its third. */
    static float readoutValueSize (float width, float height, const std::array<juce::String, 3>& texts);

    /** The history curve over the graph, oldest left; values at or below -70 break it. */
    juce::Path historyCurve (juce::Rectangle<float> graph) const;

    /** -20 dB at 0, +3 dB at 1, linear in amplitude. */
    static double vuScalePosition (double db) noexcept;
    /** A point on the dial at radius q for scale position p. */
    static juce::Point<float> vuDialPoint (juce::Point<float> pivot, double position, float radius) noexcept;
    /** One decimal, or "-∞" at or below the floor. */
    static juce::String formatPeakDb (double db, double floor);
    /** One decimal when finite and above -70, else "-∞". */
    static juce::String formatLoudness (double lufs);

private:
    void updateActivity();
    void paintTexts (juce::Graphics&, juce::Rectangle<float> band);
    void paintSpectrum (juce::Graphics&, juce::Rectangle<float> area);
    void paintVu (juce::Graphics&, juce::Rectangle<float> area);
    void paintVuFace (juce::Graphics&, juce::Rectangle<float> face, int channel);
    void paintLoudness (juce::Graphics&, juce::Rectangle<float> area);
    void onBlank();

    core::MeterTap& tap;
    int mode = none;
    bool active = false;
    std::vector<float> leftBuffer;
    std::vector<float> rightBuffer;
    SpectrumAnalyser spectrumMeter;
    std::array<VuNeedleState, 2> needles {};
    std::array<PeakHold, 2> peaks {};
    VuReference reference {};
    LoudnessMeter loudnessState;
    std::array<float, historyLength> shortTermHistory {};
    int historyWrite = 0;
    double historyTime = 0.0;
    double rate = 48000.0;
    double lastBlank = -1.0;
    double step = 0.0;
    juce::String titleLine;
    juce::String secondLine;
    std::unique_ptr<juce::VBlankAttachment> blank;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MetersView)
};

} // namespace tavelin
