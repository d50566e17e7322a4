#pragma once

#include "Source/Core/Playback/LiveSource.h"

#include <memory>

namespace tavelin::platform
{

/** "Sound of this PC": listens to the monitor of the sound server's default output and pushes what it hears
    (folded to stereo) to the analysis sink; while it runs it reports what the desktop's other players play.
    Kind 3. Never starts a sound server. */
std::unique_ptr<core::LiveSource> createSystemAudioSource();

/** The block's sample-format code (0 float, 1 16-bit, 2 packed 24-bit, 3 32-bit) for a sound server sample
    format (a pa_sample_format_t value), or -1 for a format the capture cannot read. */
int captureFormatCode (int pulseFormat) noexcept;

} // namespace tavelin::platform
