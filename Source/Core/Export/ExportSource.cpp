/*
 * Decodes a track into stereo float samples at 44100 or 48000 Hz and lets the export read them by
 * frame position. Opening a source fixes the playable span, the downmix and the output length.
 * decodeStep then moves a block from the reader through the downmix and, where the rates differ,
 * the resampler into a ring. readRingFrames steps the decoder until the wanted frames are there
 * and copies them out, starting the decode again when they have left the ring. A separate function
 * sets up an output stage with an equalizer preset.
 */
#include "ExportSource.h"

#include "Source/Core/Audio/GaplessProbe.h"
#include "Source/Core/Audio/OutputStage.h"
#include "Source/Core/Audio/ReaderOpener.h"
#include "Source/Core/Audio/Resampler.h"
#include "Source/Core/Eq/EqPreset.h"
#include "Source/Core/Playback/Downmix.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace tavelin::core
{

struct ExportDecoder
{
    OpenedReader opened;
    int channels = 0;
    DownmixMatrix mix;
    // Start of the playable span in the file; readPos counts from here, in source frames, while
    // the positions in ExportSource count output frames.
    std::int64_t firstFrame = 0;
    std::int64_t frameCount = 0;
    std::int64_t readPos = 0;
    int pending = 0; // frames in converter.input not yet converted
    Resampler converter; // its input buffer holds the source frames, converting or not
    bool converting = false;
    // Set once the resampler has nothing left to give; from then on decodeStep writes silence up
    // to the length, until a restart.
    bool ended = false;
    juce::AudioBuffer<float> scratch { 8, ExportSource::stepFrames };
    std::vector<float> ringLeft = std::vector<float> (ExportSource::ringFrames);
    std::vector<float> ringRight = std::vector<float> (ExportSource::ringFrames);
};

// Defined after ExportDecoder, because the type must be complete where the member that owns it is
// destroyed.
ExportSource::ExportSource() = default;
ExportSource::~ExportSource() = default;

namespace
{
    // Masking stands in for a modulo, which holds only while ringFrames is a power of two.
    constexpr std::int64_t ringMask = ExportSource::ringFrames - 1;

    void clearSource (ExportSource& source)
    {
        source.decoder.reset();
        source.sourceRate = 0.0;
        source.sampleRate = 0.0;
        source.length = 0;
        source.oldest = 0;
        source.written = 0;
    }

    // Null channels write silence. The count must already be cut to the frames still missing from
    // length, as the callers here do; otherwise written would pass the end.
    void writeRing (ExportSource& source, const float* left, const float* right, std::int64_t count)
    {
        auto& d = *source.decoder;
        for (std::int64_t i = 0; i < count; ++i)
        {
            const auto at = (source.written + i) & ringMask;
            d.ringLeft[(std::size_t) at] = left != nullptr ? left[i] : 0.0f;
            d.ringRight[(std::size_t) at] = right != nullptr ? right[i] : 0.0f;
        }
        source.written += count;
        // Once the ring is full, the oldest readable frame follows ringFrames behind the write
        // position: with written 100 past ringFrames, oldest is 100.
        source.oldest = std::max (source.oldest, source.written - ExportSource::ringFrames);
    }

    void writeSilence (ExportSource& source)
    {
        writeRing (source, nullptr, nullptr, std::min<std::int64_t> (source.length - source.written,
                                                                      ExportSource::stepFrames));
    }

    // Appends n source frames behind the pending ones, mixed to stereo. n must fit both the rest
    // of the input buffer and scratch; decodeStep sees to that.
    void readSourceFrames (ExportDecoder& d, int n)
    {
        float* left = d.converter.input.getWritePointer (0, d.pending);
        float* right = d.converter.input.getWritePointer (1, d.pending);
        auto* reader = d.opened.reader.get();
        const std::int64_t from = d.firstFrame + d.readPos;

        if (d.mix.direct)
        {
            float* destinations[2] = { left, right };
            // A failed read becomes silence and still counts as read below, so the sound keeps its
            // timing and the decode reaches its end.
            if (! reader->read (destinations, 2, from, n))
            {
                juce::FloatVectorOperations::clear (left, n);
                juce::FloatVectorOperations::clear (right, n);
            }
        }
        else
        {
            const int channels = std::min (d.channels, 8);
            float* sources[8] {};
            for (int c = 0; c < channels; ++c)
                sources[c] = d.scratch.getWritePointer (c);
            const bool ok = reader->read (sources, channels, from, n);
            juce::FloatVectorOperations::clear (left, n);
            juce::FloatVectorOperations::clear (right, n);
            if (ok)
                for (int c = 0; c < channels; ++c)
                {
                    if (d.mix.left[c] != 0.0f)
                        juce::FloatVectorOperations::addWithMultiply (left, sources[c], d.mix.left[c], n);
                    if (d.mix.right[c] != 0.0f)
                        juce::FloatVectorOperations::addWithMultiply (right, sources[c], d.mix.right[c], n);
                }
        }

        if (d.channels == 1)
            juce::FloatVectorOperations::copy (right, left, n);

        for (float* channel : { left, right })
            for (int i = 0; i < n; ++i)
            {
                const float v = channel[i];
                // clamp lets NaN through, since comparisons with NaN are false, so isfinite has to
                // decide first.
                channel[i] = std::isfinite (v) ? std::clamp (v, -4.0f, 4.0f) : 0.0f;
            }

        d.pending += n;
        d.readPos += n;
    }

    // Goes back to the first frame with the same reader. The old ring contents need no clearing:
    // with written at 0 they are out of reach.
    void restart (ExportSource& source)
    {
        auto& d = *source.decoder;
        d.readPos = 0;
        d.pending = 0;
        d.ended = false;
        d.converter.reset();
        source.written = 0;
        source.oldest = 0;
        ++source.restarts;
    }
} // namespace

bool openExportSource (ExportSource& source, juce::AudioFormatManager& formats, const juce::File& file)
{
    clearSource (source);
    auto opened = openReader (formats, file);
    if (opened.reader == nullptr)
        return false;
    if (! opened.probes.has_value())
    {
        // a stand-in opener did not probe; ask the file as playback does
        ProbeResults probes;
        probes.gapless = readGaplessInfo (file, opened.codec, opened.reader->sampleRate);
        opened.probes = probes;
    }
    return openExportSource (source, std::move (opened));
}

bool openExportSource (ExportSource& source, OpenedReader opened)
{
    clearSource (source);
    auto* reader = opened.reader.get();
    // The rate test is a negated comparison so that NaN is refused too.
    if (reader == nullptr || ! (reader->sampleRate >= 1000.0) || reader->numChannels < 1 || reader->lengthInSamples < 1)
        return false;

    auto d = std::make_unique<ExportDecoder>();
    d->channels = (int) reader->numChannels;
    const juce::String codec = reader->metadataValues.getValue ("codec", {});
    d->mix = makeDownmix (d->channels, channelLayoutFamily (opened.formatName, codec));

    // the stretch playback plays: the gapless delay and length where the file states them
    const GaplessInfo gapless = opened.probes.has_value() ? opened.probes->gapless : GaplessInfo {};
    const auto span = playableSpan (reader->lengthInSamples, gapless, opened.codec);
    d->firstFrame = span.start;
    d->frameCount = span.length;
    if (d->frameCount < 1)
        return false;

    source.sourceRate = reader->sampleRate;
    source.sampleRate = std::llrint (source.sourceRate) == 44100 ? 44100.0 : 48000.0;
    d->converting = std::llrint (source.sourceRate) != std::llrint (source.sampleRate);
    source.length = d->frameCount;
    if (d->converting)
    {
        d->converter.setup (source.sourceRate, source.sampleRate);
        const std::int64_t up = d->converter.getUpFactor(), down = d->converter.getDownFactor();
        // Rounded up, so a last partial frame still counts: 1001 frames with up 3 and down 2 give
        // (3003 + 1) / 2 = 1502.
        source.length = (d->frameCount * up + down - 1) / down;
    }
    d->converter.input.clear();
    d->opened = std::move (opened);
    source.decoder = std::move (d);
    return source.length > 0;
}

// Advances by one block. False means no source or all of length written; true does not promise new
// frames, as the resampler may only take input.
bool decodeStep (ExportSource& source)
{
    if (source.decoder == nullptr || source.written >= source.length)
        return false;
    auto& d = *source.decoder;

    // The free input space, the scratch size and the unread source frames each limit the read; n
    // is 0 when the buffer is full or the source is read out.
    const auto n = (int) std::min<std::int64_t> ({ Resampler::inputCapacity - d.pending, ExportSource::stepFrames,
                                                   d.frameCount - d.readPos });
    if (n > 0)
        readSourceFrames (d, n);

    const float* inLeft = d.converter.input.getReadPointer (0);
    const float* inRight = d.converter.input.getReadPointer (1);
    if (! d.converting)
    {
        if (d.pending > 0)
            writeRing (source, inLeft, inRight, std::min<std::int64_t> (source.length - source.written, d.pending));
        else
            writeSilence (source); // the file ran out before its length
        d.pending = 0;
        return true;
    }

    if (d.ended)
    {
        writeSilence (source);
        return true;
    }

    float* outLeft = d.converter.output.getWritePointer (0);
    float* outRight = d.converter.output.getWritePointer (1);
    int consumed = 0;
    int produced = 0;
    if (d.pending > 0)
    {
        produced = d.converter.process (inLeft, inRight, d.pending, outLeft, outRight, Resampler::outputCapacity,
                                        consumed);
        consumed = std::clamp (consumed, 0, d.pending);
        d.converter.inputTotal += consumed;
        const int rest = d.pending - consumed;
        if (rest > 0 && consumed > 0)
            for (int c = 0; c < 2; ++c)
            {
                float* channel = d.converter.input.getWritePointer (c);
                // memmove, because the rest may overlap the place it moves to.
                std::memmove (channel, channel + consumed, sizeof (float) * (std::size_t) rest);
            }
        d.pending = rest;
        writeRing (source, outLeft, outRight, std::min<std::int64_t> (produced, source.length - source.written));
    }

    // The source is finished when it is read out and nothing waits, or when the resampler neither
    // takes the rest nor gives output. The rest is then dropped and the tail pulled, one buffer
    // per step, until a pull gives nothing.
    const bool exhausted = d.readPos >= d.frameCount && (d.pending == 0 || (consumed == 0 && produced == 0));
    if (exhausted && source.written < source.length)
    {
        d.pending = 0;
        const int flushed = d.converter.pull (outLeft, outRight, Resampler::outputCapacity);
        writeRing (source, outLeft, outRight, std::min<std::int64_t> (flushed, source.length - source.written));
        if (flushed <= 0)
            d.ended = true;
    }
    return true;
}

bool readRingFrames (ExportSource& source, std::int64_t start, std::int64_t count, float* left, float* right)
{
    // Compares with length - count, because start + count could overflow for a huge start.
    if (source.decoder == nullptr || start < 0 || count < 0 || count > ExportSource::maxReadFrames
        || start > source.length - count)
        return false;
    // Frames that have left the ring cost a decode from the beginning, so reading forward is the
    // cheap direction.
    if (start < source.oldest)
        restart (source);

    // a converter that neither takes nor gives would spin here for ever: give up after a run of idle steps
    int idleSteps = 0;
    while (source.written < start + count)
    {
        const auto before = source.written;
        const auto readBefore = source.decoder->readPos;
        const auto pendingBefore = source.decoder->pending;
        if (! decodeStep (source))
            return false;
        const bool idle = source.written == before && source.decoder->readPos == readBefore
                          && source.decoder->pending == pendingBefore;
        idleSteps = idle ? idleSteps + 1 : 0;
        if (idleSteps > 64)
            return false;
    }

    // Steps write whole blocks, so the loop may run past the wanted end far enough to overwrite
    // the wanted start.
    if (start < source.oldest)
        return false;
    const auto& d = *source.decoder;
    for (std::int64_t i = 0; i < count; ++i)
    {
        const auto at = (std::size_t) ((start + i) & ringMask);
        if (left != nullptr)
            left[i] = d.ringLeft[at];
        if (right != nullptr)
            right[i] = d.ringRight[at];
    }
    return true;
}

void prepareExportEqualizer (OutputStage& stage, const EqPreset& preset, double sampleRate)
{
    stage.setVolume (1.0f, false);
    stage.setEqEnabled (true);
    // The preset has to be applied before autoPreamp is asked; with the flag set, that result
    // replaces the preset's own preamp.
    stage.applyPreset (preset);
    if (preset.autoPreamp)
        stage.setPreamp (stage.autoPreamp());
    stage.prepare (sampleRate, 8192);
}

} // namespace tavelin::core
