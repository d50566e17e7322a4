#pragma once

#include "Source/Core/Audio/OpenedReader.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <memory>

namespace tavelin::core
{
class OutputStage;
struct EqPreset;
struct ExportDecoder;

/** One track opened for a video export: decoded ahead into a two-channel ring at 44,100 or 48,000 Hz and served
    by frame position. Owned by the export thread; nothing here locks. */
struct ExportSource
{
    static constexpr std::int64_t ringFrames = 1 << 20;
    static constexpr std::int64_t maxReadFrames = ringFrames / 2;
    static constexpr int stepFrames = 4096;

    std::unique_ptr<ExportDecoder> decoder; // none when not open
    double sourceRate = 0.0;
    double sampleRate = 0.0; // 44,100 when the file's rate rounds to it, else 48,000
    std::int64_t length = 0; // output frames of the gapless-trimmed track
    std::int64_t oldest = 0; // first output frame still in the ring
    std::int64_t written = 0; // output frames decoded so far
    int restarts = 0;

    ExportSource();
    ~ExportSource();
    ExportSource (const ExportSource&) = delete;
    ExportSource& operator= (const ExportSource&) = delete;
};

/** (Re)opens the source from a file; false when it does not open as audio or has no frames. */
bool openExportSource (ExportSource& source, juce::AudioFormatManager& formats, const juce::File& file);

/** The same over a reader opened elsewhere; its probes, when present, give the gapless stretch. */
bool openExportSource (ExportSource& source, OpenedReader opened);

/** Decodes one step ahead (at most 4096 source frames); false once the whole length is written. */
bool decodeStep (ExportSource& source);

/** Copies output frames [start, start + count) into left and right (either may be null); false past the
    length, for more than half the ring at once, or without a decoder. A stretch already overwritten restarts
    decoding from the top. */
bool readRingFrames (ExportSource& source, std::int64_t start, std::int64_t count, float* left, float* right);

/** The private stage of "Use my equalizer": volume 1, equalizer on with the preset, its automatic preamp when
    the preset asks for it, prepared for blocks of 8192 frames. */
void prepareExportEqualizer (OutputStage& stage, const EqPreset& preset, double sampleRate);

} // namespace tavelin::core
