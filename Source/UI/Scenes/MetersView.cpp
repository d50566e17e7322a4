/*
 * Shows one of three meter faces and feeds it from the audio tap. On each display blank, update()
 * drains the tap, passes the samples to the measurements of the current mode and asks for a
 * repaint; paint() then draws from the stored results without measuring. The blank callback and
 * the tap run only while the component is visible and a face is chosen, which updateActivity()
 * decides. A change of mode clears the measurements, and a change of the tap's rate prepares them
 * anew. The static helpers at the end hold the scale, text and layout rules that the painting
 * shares.
 */
#include "Source/UI/Scenes/MetersView.h"

#include "Source/Core/Settings/Translation.h"
#include "Source/UI/Theme/Theme.h"
#include "Source/UI/Theme/ThemeFonts.h"

#include <algorithm>
#include <cmath>

namespace tavelin
{
namespace
{
constexpr double defaultRate = 48000.0;

// the faces' own colours, beside the eased theme palette
const juce::Colour gridColour { 0xFF24304D };
const juce::Colour labelColour { 0xFF6B7DA0 };
const juce::Colour captionColour { 0xFF8497B8 };
const juce::Colour brightColour { 0xFFEEF2F8 };
const juce::Colour calmColour { 0xFFB4C0D6 };
const juce::Colour overColour { 0xFFFF7A7A };
const juce::Colour cyanColour { 0xFF4CC9F0 };
const juce::Colour barBaseColour { 0xFF3F6FA8 };
const juce::Colour targetColour { 0xFF6FD6A0 };

// The marks stay within -20 to 3, the range vuScalePosition() can tell apart.
constexpr int vuMarks[] = { -20, -10, -7, -5, -3, -2, -1, 0, 1, 2, 3 };

juce::String minusInfinity()
{
    // The bytes are wrapped as UTF-8 because a juce::String made from a plain char pointer expects
    // ASCII.
    return juce::String (juce::CharPointer_UTF8 ("-\xe2\x88\x9e"));
}

// Keeps the layout sums valid in a tiny component, where margins can exceed the space and a width
// would turn negative.
juce::Rectangle<float> nonNegative (float x, float y, float w, float h)
{
    return { x, y, std::max (w, 0.0f), std::max (h, 0.0f) };
}

void drawLeft (juce::Graphics& g, const juce::String& s, juce::Rectangle<float> box)
{
    g.drawText (s, box, juce::Justification::centredLeft, false);
}
} // namespace

MetersView::MetersView (core::MeterTap& meterTap)
    : studioReference (reference.studio), tap (meterTap), leftBuffer ((size_t) readFrames, 0.0f),
      rightBuffer ((size_t) readFrames, 0.0f)
{
    // An opaque component must cover its whole area, which paint() does by filling the background
    // first.
    setOpaque (true);
    shortTermHistory.fill (-100.0f);
    prepare (tap.sampleRate.load());
}

MetersView::~MetersView()
{
    // Stops the blank callback before anything else, so no update() can run on a view that is
    // being taken down. The tap is then told that nobody reads it.
    blank.reset();
    tap.enabled.store (false);
    loudnessState.close();
}

void MetersView::setMode (int newMode)
{
    // a value from an old or edited setting that names no face shows none
    if (newMode < none || newMode > loudness)
        newMode = none;
    if (newMode == mode)
        return;
    // The order matters: updateActivity() reads mode and drains the tap, so the samples left from
    // the earlier face are gone before reset() clears the measurements. update() feeds just the
    // chosen face, so old values would otherwise show up again as stale readings.
    mode = newMode;
    updateActivity();
    reset();
    repaint();
}

void MetersView::setTexts (const juce::String& title, const juce::String& second)
{
    if (title == titleLine && second == secondLine)
        return;
    titleLine = title;
    secondLine = second;
    repaint();
}

void MetersView::reset()
{
    spectrumMeter.reset();
    // Clears the stages but keeps the coefficient, which belongs to the sample rate and is set in
    // prepare().
    for (auto& n : needles)
        n.stage1 = n.stage2 = 0.0;
    for (auto& p : peaks)
        p.reset();
    // The studio flag is a choice, not a measurement, so it survives a reset.
    reference.meanPower = 0.0;
    reference.seconds = 0.0;
    if (loudnessState.isOpen())
        loudnessState.reset();
    // historyWrite may stay where it is: with every entry equal, the place where the ring starts
    // makes no difference.
    shortTermHistory.fill (-100.0f);
    historyTime = 0.0;
}

void MetersView::prepare (double sampleRate)
{
    // Everything that depends on the rate is set up again here: FFT bin width, needle coefficient
    // and loudness filters. The learned VU reference is kept, as it is a level and not tied to a
    // rate.
    rate = sampleRate > 0.0 ? sampleRate : defaultRate;
    spectrumMeter.setSampleRate (rate);
    for (auto& n : needles)
        prepareVuNeedle (n, rate);
    for (auto& p : peaks)
        p.reset();
    loudnessState.open (rate, 2);
    shortTermHistory.fill (-100.0f);
    historyWrite = 0;
    historyTime = 0.0;
}

void MetersView::visibilityChanged()
{
    updateActivity();
}

void MetersView::updateActivity()
{
    active = isVisible() && mode != none;
    tap.enabled.store (active);
    // what waited in the tap belongs to an earlier showing
    tap.read (nullptr, nullptr, core::MeterTap::capacity);
    // Marks that there is no earlier blank, so the first update() after a pause uses a step of 0
    // and not the length of the pause.
    lastBlank = -1.0;

    // The attachment exists just while the view is active, so a hidden view or one without a face
    // costs no callbacks. An attachment that is already there is kept.
    if (active && blank == nullptr)
        blank = std::make_unique<juce::VBlankAttachment> (this, [this] { onBlank(); });
    else if (! active)
        blank.reset();
}

void MetersView::onBlank()
{
    // the framework's blank carries no time of its own
    update (juce::Time::getMillisecondCounterHiRes() / 1000.0);
}

void MetersView::update (double seconds)
{
    // Checked before the tap is read, so the samples below are measured with coefficients for the
    // current rate. Differences up to 0.5 Hz do not clear the meters.
    const double tapRate = tap.sampleRate.load();
    if (std::abs (tapRate - rate) > 0.5)
        prepare (tapRate);

    // The cap keeps a stalled display from making bars and peaks drop by a long pause all at once,
    // and a clock that goes back counts as 0.
    step = (lastBlank < 0.0 || seconds < lastBlank) ? 0.0 : std::min (seconds - lastBlank, longestStep);
    lastBlank = seconds;

    float* left = leftBuffer.data();
    float* right = rightBuffer.data();
    // Reads until the tap is empty, since more than one buffer can have gathered since the last
    // blank.
    for (int n = tap.read (left, right, readFrames); n > 0; n = tap.read (left, right, readFrames))
    {
        if (mode == spectrum)
        {
            // The spectrum shows the mean of both channels, so equal channels keep their level and
            // opposite ones cancel.
            for (int i = 0; i < n; ++i)
                spectrumMeter.push ((left[i] + right[i]) * 0.5f);
        }
        else if (mode == vu)
        {
            // The length of the audio in the block, not of the display frame: 480 samples at 48
            // kHz count 0.01 s. Peak hold and reference therefore follow the music even when
            // several blocks arrive in one blank.
            const double t = n / rate;
            vuNeedle (needles[0], left, n);
            vuNeedle (needles[1], right, n);
            const float* channels[] = { left, right };
            for (int c = 0; c < 2; ++c)
            {
                // The larger distance from zero is the block's peak: a range of -0.8 to 0.5 gives
                // 0.8.
                const auto range = juce::FloatVectorOperations::findMinAndMax (channels[c], n);
                peaks[(size_t) c].update (std::max (std::abs (range.getStart()), std::abs (range.getEnd())), t);
            }
            // Fed first, so the reference learns from a short-term value that already includes
            // this block.
            loudnessState.feed (left, right, n);
            updateVuReference (reference, loudnessState.shortTerm(), t);
        }
        else if (mode == loudness)
        {
            loudnessState.feed (left, right, n);
            historyTime += n / rate;
            // A loop, because one block can span more than one history interval. The rest is
            // carried over: 2.5 intervals write two points with the same reading and leave half an
            // interval for the next block.
            while (historyTime >= historySeconds)
            {
                historyTime -= historySeconds;
                const double s = loudnessState.shortTerm();
                // Before there is any loudness the reading is minus infinity; it is stored as
                // -100, which historyCurve() treats as a gap.
                shortTermHistory[(size_t) historyWrite] = std::isfinite (s) ? (float) s : -100.0f;
                historyWrite = (historyWrite + 1) % historyLength;
            }
        }
    }

    // Runs once after all blocks are pushed, because the fall of bars and peaks is timed by the
    // display step and one transform per frame is enough.
    if (mode == spectrum)
        spectrumMeter.compute (step);

    // isShowing() also takes the parents into account, unlike the isVisible() that controls the
    // tap. Under a hidden parent the measuring goes on without repaints.
    if (isShowing())
        repaint();
}

void MetersView::mouseDoubleClick (const juce::MouseEvent&)
{
    if (onDoubleClick)
        onDoubleClick();
}

//==============================================================================
MetersView::Layout MetersView::layoutFor (float width, float height, bool hasTexts)
{
    // Margins are a share of the size with a lower limit. For 400 x 300 they are 16 and 15,
    // leaving 368 x 270; with texts, 18 % of that height, 48.6, goes to the title band and 221.4
    // to the face.
    const float mx = std::max (0.04f * width, 10.0f);
    const float my = std::max (0.05f * height, 8.0f);
    auto inner = nonNegative (mx, my, width - 2.0f * mx, height - 2.0f * my);
    Layout layout;
    if (hasTexts)
    {
        // The outer minimum matters below 36 pixels of height, where the band takes all that is
        // left and the face becomes empty.
        const float b = std::min (inner.getHeight(), std::clamp (0.18f * inner.getHeight(), 36.0f, 90.0f));
        layout.titleBand = inner.removeFromBottom (b);
    }
    layout.face = inner;
    return layout;
}

void MetersView::paint (juce::Graphics& g)
{
    g.fillAll (shownBackground());
    // One line of text is enough to reserve the band; with both empty the face gets the full
    // height.
    const auto layout = layoutFor ((float) getWidth(), (float) getHeight(),
                                   titleLine.isNotEmpty() || secondLine.isNotEmpty());
    switch (mode)
    {
        case spectrum: paintSpectrum (g, layout.face); break;
        case vu: paintVu (g, layout.face); break;
        case loudness: paintLoudness (g, layout.face); break;
        default: break;
    }
    if (! layout.titleBand.isEmpty())
        paintTexts (g, layout.titleBand);
}

void MetersView::paintTexts (juce::Graphics& g, juce::Rectangle<float> band)
{
    const float b = band.getHeight();
    // A band 50 high gives a title size of 18 and 14.4 for the second line. The upper 56 % belongs
    // to the title, and what removeFromTop() leaves goes to the second line.
    const float s = std::clamp (0.36f * b, 13.0f, 30.0f);
    const auto top = band.removeFromTop (std::min (b, 0.56f * b));

    g.setColour (brightColour);
    g.setFont (themeFont (s, ThemeFont::medium));
    g.drawFittedText (titleLine, top.toNearestInt(), juce::Justification::centred, 1, 0.8f);

    g.setColour (calmColour.withAlpha ((juce::uint8) 0x8C));
    g.setFont (themeFont (0.8f * s, ThemeFont::regular));
    g.drawFittedText (secondLine, band.toNearestInt(), juce::Justification::centred, 1, 0.8f);
}

void MetersView::paintSpectrum (juce::Graphics& g, juce::Rectangle<float> area)
{
    const float x = area.getX();
    const float w = area.getWidth();
    // Cut off before plot is copied, so the bars end above the frequency labels.
    const auto labels = area.removeFromBottom (std::min (area.getHeight(), 16.0f));
    const auto plot = area;
    const float p = plot.getHeight();
    const float bottom = plot.getBottom();
    // Linear from -90 dB at the bottom to 0 at the top, so -45 lies halfway. The analyser's floor
    // of -100 is clamped to the bottom edge and a silent band has no height.
    const auto yOf = [&] (float v) { return bottom - (std::clamp (v, -90.0f, 0.0f) + 90.0f) * p / 90.0f; };

    g.setFont (themeFont (11.0f, ThemeFont::regular));
    for (int db : { 0, -20, -40, -60, -80 })
    {
        const float ly = yOf ((float) db);
        g.setColour (gridColour.withAlpha ((juce::uint8) 0x99));
        g.fillRect (x, ly, w, 1.0f);
        g.setColour (labelColour);
        drawLeft (g, juce::String (db), { x, ly - 13.0f, 40.0f, 12.0f });
    }

    const float band = w / (float) SpectrumAnalyser::bandCount;
    const auto accent = shownAccent();
    for (int i = 0; i < SpectrumAnalyser::bandCount; ++i)
    {
        // A bar fills 76 % of its slot, with 12 % free on either side.
        const float bx = x + (float) i * band + 0.12f * band;
        const float bw = 0.76f * band;
        const float top = yOf (spectrumMeter.levels[(size_t) i]);
        // An empty bar is skipped, since its gradient would start and end at the same point.
        if (bottom - top > 0.0f)
        {
            // The colour runs from cyan at band 0 to the accent at band 47, the last one.
            const auto topColour = cyanColour.interpolatedWith (accent, (float) i / 47.0f).withAlpha ((juce::uint8) 0xF2);
            g.setGradientFill (juce::ColourGradient (topColour, bx, top, barBaseColour.withAlpha ((juce::uint8) 0x8C),
                                                     bx, bottom, false));
            g.fillRect (bx, top, bw, bottom - top);
        }
        g.setColour (brightColour.withAlpha ((juce::uint8) 0xCC));
        const float peak = yOf (spectrumMeter.peaks[(size_t) i]);
        g.fillRect (bx, peak - 1.5f, bw, 1.5f);
    }

    g.setColour (labelColour);
    const std::pair<double, const char*> frequencies[] = { { 50.0, "50" },   { 100.0, "100" }, { 500.0, "500" },
                                                           { 1000.0, "1k" }, { 5000.0, "5k" }, { 10000.0, "10k" } };
    for (const auto& [f, text] : frequencies)
    {
        // The inverse of SpectrumAnalyser::bandEdge(), as a share of the width, so labels line up
        // with the bars. 1 kHz lands at log(50) / log(1000), about 0.57. The two must change
        // together.
        const float cx = x + (float) (std::log (f / 20.0) / std::log (1000.0)) * w;
        g.drawText (text, juce::Rectangle<float> (cx - 20.0f, labels.getY(), 40.0f, 14.0f),
                    juce::Justification::centred, false);
    }

    g.setColour (captionColour);
    g.drawText (translate ("Spectrum") + "   dBFS", plot.withHeight (std::min (p, 16.0f)),
                juce::Justification::topRight, false);
}

void MetersView::paintVu (juce::Graphics& g, juce::Rectangle<float> area)
{
    const float x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    const float gap = std::max (0.04f * w, 8.0f);
    // Clearly wide areas put the dials side by side, others stack them. At a width of 400 the gap
    // is 16 and each dial gets 192.
    if (w > 1.2f * h)
    {
        const float fw = std::max (std::min (w, (w - gap) / 2.0f), 0.0f);
        paintVuFace (g, nonNegative (x, y, fw, h), 0);
        // The second dial takes what the first and the gap leave over, with nonNegative() catching
        // the case where that is less than nothing.
        paintVuFace (g, nonNegative (x + fw + gap, y, w - fw - gap, h), 1);
    }
    else
    {
        const float fh = std::max (std::min (h, (h - gap) / 2.0f), 0.0f);
        paintVuFace (g, nonNegative (x, y, w, fh), 0);
        paintVuFace (g, nonNegative (x, y + fh + gap, w, h - fh - gap), 1);
    }
}

void MetersView::paintVuFace (juce::Graphics& g, juce::Rectangle<float> face, int channel)
{
    const float fx = face.getX(), fy = face.getY(), fw = face.getWidth(), fh = face.getHeight();
    g.setColour (shownSurface());
    g.fillRoundedRectangle (face, 10.0f);
    g.setColour (gridColour);
    g.drawRoundedRectangle (face, 10.0f, 1.0f);

    const float strip = std::min (fh, std::clamp (0.16f * fh, 16.0f, 26.0f));
    const auto dial = nonNegative (fx + 10.0f, fy + 6.0f, fw - 20.0f, fh - strip - 12.0f);
    // The scale swings 0.85 rad to either side, so the outermost numbers, at 1.03 r, are about
    // 1.55 r apart. With r at 0.62 of the width that is 96 % of the dial; the second limit does
    // the same for the height.
    const float r = std::min (0.62f * dial.getWidth(), 0.95f * dial.getHeight());
    // The pivot sits just over one radius below the top, and half of the unused height is added to
    // centre the dial.
    const juce::Point<float> pivot { dial.getCentreX(), dial.getY() + 1.02f * r + (dial.getHeight() - r) / 2.0f };

    const auto labelled = labelledVuMarks (r);
    g.setFont (themeFont (std::clamp (0.09f * r, 9.0f, 14.0f), ThemeFont::regular));
    for (int v : vuMarks)
    {
        const double p = vuScalePosition (v);
        g.setColour (v > 0 ? overColour : calmColour);
        g.drawLine ({ vuDialPoint (pivot, p, 0.86f * r), vuDialPoint (pivot, p, 0.95f * r) }, 1.5f);
        // Every mark gets a tick, but on a small dial just a few get a number.
        if (std::find (labelled.begin(), labelled.end(), v) != labelled.end())
        {
            const auto at = vuDialPoint (pivot, p, 1.03f * r).translated (0.0f, -4.0f);
            // Numbers are written without their sign; the colour sets the marks above 0 apart.
            g.drawText (juce::String (std::abs (v)), juce::Rectangle<float> (28.0f, 14.0f).withCentre (at),
                        juce::Justification::centred, false);
        }
    }

    // The same mapping as in vuDialPoint(). JUCE also measures arc angles clockwise from twelve
    // o'clock, so the zone meets the ticks: 0 dB is at about 0.32 rad and 3 dB at 0.85.
    const auto angle = [] (double db) { return (float) (1.7 * vuScalePosition (db) - 0.85); };
    juce::Path zone;
    zone.addCentredArc (pivot.x, pivot.y, 0.9f * r, 0.9f * r, 0.0f, angle (0.0), angle (3.0), true);
    g.setColour (overColour.withAlpha ((juce::uint8) 0xCC));
    g.strokePath (zone, juce::PathStrokeType (3.0f));

    // vuScalePosition() limits the reading to the scale, so in silence the needle rests on the -20
    // mark and a loud signal holds it at 3.
    const double p = std::clamp (vuScalePosition (vuLevel (needles[(size_t) channel], reference)), -0.03, 1.03);
    const auto inner = vuDialPoint (pivot, p, 0.12f * r);
    juce::Path needlePath;
    needlePath.startNewSubPath (inner);
    needlePath.lineTo (vuDialPoint (pivot, p, 0.97f * r));
    g.setColour (shownAccent());
    g.strokePath (needlePath, juce::PathStrokeType (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    g.fillEllipse (juce::Rectangle<float> (8.0f, 8.0f).withCentre (inner));

    const auto row = nonNegative (fx + 10.0f, fy + 6.0f, dial.getWidth(), std::min (16.0f, dial.getHeight()));
    g.setColour (captionColour);
    g.setFont (themeFont (12.0f, ThemeFont::medium));
    g.drawText (channel == 0 ? "L   VU" : "R   VU", row, juce::Justification::topLeft, false);
    // Both needles share one reference, so it is written on the left dial alone.
    if (channel == 0)
    {
        g.setFont (themeFont (11.0f, ThemeFont::regular));
        g.drawText (referenceText(), row, juce::Justification::topRight, false);
    }

    const float held = peaks[(size_t) channel].level;
    g.setColour (peakHoldColour (held));
    g.setFont (themeFont (std::clamp (0.6f * strip, 11.0f, 14.0f), ThemeFont::regular));
    g.drawText (translate ("Peak hold") + "  " + formatPeakDb (held, -100.0) + " dBFS",
                nonNegative (fx, fy + fh - strip, fw, strip), juce::Justification::centred, false);
}

void MetersView::paintLoudness (juce::Graphics& g, juce::Rectangle<float> area)
{
    const float x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    const auto texts = loudnessTexts();
    // One size for all three readouts, set by the widest text, so they stay on one line and look
    // alike.
    const float size = readoutValueSize (w, h, texts);
    const float small = std::clamp (0.28f * size, 10.0f, 14.0f);
    const float peak = loudnessState.truePeakMax();

    const juce::String captions[] = { translate ("Momentary"), translate ("Short-term"), translate ("True peak max") };
    const char* units[] = { "LUFS", "LUFS", "dBTP" };
    const juce::Colour colours[] = { shownAccent(), brightColour, peak > -1.0f ? overColour : cyanColour };
    const float third = w / 3.0f;
    for (int i = 0; i < 3; ++i)
    {
        auto block = juce::Rectangle<float> (x + (float) i * third, y, third, h / 2.0f);
        // Each row is cut from what the row before left and is limited to the remaining height, so
        // in a low view the last rows shrink to nothing instead of running into the graph.
        const auto captionRow = block.removeFromTop (std::min (block.getHeight(), std::max (0.45f * size, 16.0f)));
        g.setColour (captionColour);
        g.setFont (themeFont (small, ThemeFont::regular));
        g.drawFittedText (captions[i], captionRow.toNearestInt(), juce::Justification::centred, 1, 0.75f);

        const auto valueRow = block.removeFromTop (std::min (block.getHeight(), 1.1f * size));
        g.setColour (colours[i]);
        g.setFont (themeFont (size, ThemeFont::semiBold));
        g.drawText (texts[(size_t) i], valueRow, juce::Justification::centred, true);

        const auto unitRow = block.removeFromTop (std::min (block.getHeight(), 0.4f * size));
        g.setColour (labelColour);
        g.setFont (themeFont (small, ThemeFont::regular));
        g.drawText (units[i], unitRow, juce::Justification::centredTop, false);
    }

    auto lower = juce::Rectangle<float> (x, y + h / 2.0f, w, h / 2.0f);
    lower.removeFromTop (std::min (h / 2.0f, 8.0f));
    const auto graph = lower;
    g.setColour (shownSurface());
    g.fillRoundedRectangle (graph, 8.0f);

    // Must match the scale in historyCurve(), or the curve would no longer fit the lines. The
    // range is -50 to 0, so -23 lies at 54 % of the height.
    const auto yOf = [&] (float v) {
        return graph.getBottom() - (std::clamp (v, -50.0f, 0.0f) + 50.0f) * graph.getHeight() / 50.0f;
    };
    g.setFont (themeFont (10.5f, ThemeFont::regular));
    for (int v : { -10, -23, -40 })
    {
        const float ly = yOf ((float) v);
        // -23 LUFS is the programme target of EBU R128 and gets its own colour.
        g.setColour (v == -23 ? targetColour.withAlpha ((juce::uint8) 0xB2) : gridColour);
        g.fillRect (graph.getX(), ly, graph.getWidth(), 1.0f);
        g.setColour (labelColour);
        drawLeft (g, juce::String (v), { x + 4.0f, ly - 13.0f, 40.0f, 12.0f });
    }

    const auto curve = historyCurve (graph);
    if (! curve.isEmpty())
    {
        g.setColour (shownAccentSoft());
        g.strokePath (curve, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
    }

    g.setColour (captionColour);
    g.drawText (translate ("Short-term, last 30 s") + "   EBU R128 -23", graph.reduced (8.0f, 4.0f),
                juce::Justification::topRight, false);
}

//==============================================================================
juce::String MetersView::referenceText() const
{
    const auto text = reference.studio ? translate ("0 VU = {ref} dBFS, studio")
                                       : translate ("0 VU = {ref} dBFS, by the track");
    // The number is put in after the translation, so a language can place {ref} where its sentence
    // needs it. The reference is shown in whole dB.
    return text.replace ("{ref}", juce::String (juce::roundToInt (vuReference (reference))));
}

std::vector<int> MetersView::labelledVuMarks (float radius)
{
    // These values must also be in vuMarks, because paintVuFace() looks them up while going
    // through that list.
    if (radius <= 60.0f)
        return { -20, -10, 0, 3 };
    return { std::begin (vuMarks), std::end (vuMarks) };
}

juce::Colour MetersView::peakHoldColour (float heldDb)
{
    // Turns red just short of full scale: a held peak of -0.05 dB is marked, one of -0.1 is not.
    return heldDb > -0.1f ? overColour : calmColour;
}

std::array<juce::String, 3> MetersView::loudnessTexts() const
{
    return { formatLoudness (loudnessState.momentary()), formatLoudness (loudnessState.shortTerm()),
             formatPeakDb (loudnessState.truePeakMax(), -100.0) };
}

float MetersView::readoutValueSize (float width, float height, const std::array<juce::String, 3>& texts)
{
    // Starts at 42 % of the upper half, so a height of 200 gives 42, and then shrinks by one pixel
    // at a time until every text fits a third of the width less 6 pixels. It stops at 14 even if a
    // text is still too wide; paintLoudness() then lets it end in an ellipsis.
    float size = std::clamp (0.42f * height / 2.0f, 18.0f, 64.0f);
    const float room = width / 3.0f - 6.0f;
    const auto tooWide = [&] {
        const auto font = themeFont (size, ThemeFont::semiBold);
        return std::any_of (texts.begin(), texts.end(),
                            [&] (const juce::String& t) { return font.getStringWidthFloat (t) > room; });
    };
    while (size > 14.0f && tooWide())
        size = std::max (size - 1.0f, 14.0f);
    return size;
}

juce::Path MetersView::historyCurve (juce::Rectangle<float> graph) const
{
    juce::Path path;
    const auto yOf = [&] (float v) {
        return graph.getBottom() - (std::clamp (v, -50.0f, 0.0f) + 50.0f) * graph.getHeight() / 50.0f;
    };
    bool inRun = false;
    bool pending = false;
    juce::Point<float> start;
    for (int i = 0; i < historyLength; ++i)
    {
        // historyWrite is the next entry to be overwritten and so the oldest; starting there puts
        // the oldest value at the left edge and the newest at the right.
        const float v = shortTermHistory[(size_t) ((historyWrite + i) % historyLength)];
        // Silence and entries not yet filled, stored as -100, break the curve rather than pulling
        // it down to the bottom.
        if (v <= -70.0f)
        {
            inRun = pending = false;
            continue;
        }
        const juce::Point<float> point { graph.getX() + (float) i * graph.getWidth() / (float) (historyLength - 1),
                                         yOf (v) };
        if (inRun)
        {
            path.lineTo (point);
        }
        else if (pending)
        {
            // a run starts only once it has a segment: a lone value draws nothing
            path.startNewSubPath (start);
            path.lineTo (point);
            inRun = true;
        }
        else
        {
            // Remembers the first value of a possible run. For -100, -20, -100, -22, -21 the path
            // gets a single segment, from the fourth value to the fifth; the -20 is dropped at the
            // next gap.
            start = point;
            pending = true;
        }
    }
    return path;
}

double MetersView::vuScalePosition (double db) noexcept
{
    // The scale is linear in amplitude, as on a needle instrument, so the marks crowd together
    // towards -20. That mark, amplitude 0.1, is position 0; 3 dB, amplitude 1.41, is 1; and 0 dB
    // lands at about 0.69.
    return (std::pow (10.0, std::clamp (db, -20.0, 3.0) / 20.0) - 0.1) / (std::pow (10.0, 0.15) - 0.1);
}

juce::Point<float> MetersView::vuDialPoint (juce::Point<float> pivot, double position, float radius) noexcept
{
    // Position 0 leans 0.85 rad to the left, 0.5 points straight up and 1 leans the same amount to
    // the right. The cosine is subtracted because y grows downwards on the screen.
    const double a = 1.7 * position - 0.85;
    return { pivot.x + radius * (float) std::sin (a), pivot.y - radius * (float) std::cos (a) };
}

juce::String MetersView::formatPeakDb (double db, double floor)
{
    // A value at the floor means that nothing was measured, since the meters start there, so it is
    // not shown as a number.
    if (! std::isfinite (db) || db <= floor)
        return minusInfinity();
    return juce::String (db, 1);
}

juce::String MetersView::formatLoudness (double lufs)
{
    // -70 LUFS is the absolute gate of the loudness standard; historyCurve() breaks its line at
    // the same value.
    if (! std::isfinite (lufs) || lufs <= -70.0)
        return minusInfinity();
    return juce::String (lufs, 1);
}

} // namespace tavelin
