#pragma once

namespace vek::fx
{

/** The host's transport as seen at the first sample of a process call. */
struct ProcessContext
{
    double tempo = 120.0; // beats per minute
    double position = 0.0; // in beats
    bool playing = false;
};

} // namespace vek::fx
