#pragma once

#include "Render/ProgramDesc.h"

#include <string>
#include <string_view>

namespace vek::visual::v1
{

/** Turns one stage of a program description into the complete GLSL text the device compiles: the version
    header for desktop 3.3 core or OpenGL ES 3.0, the engine's defines, the frame prelude, the kits the
    description asks for, the fragment output (fragment stage only), then the stage's own code or its default
    (the full-screen triangle, or opaque magenta). Stage 0 is the vertex stage, 1 the fragment stage. The same
    arguments always give byte-identical text, which the binary cache relies on. Pure; cannot fail. */
std::string buildProgramText (const render::ProgramDesc& desc, int stage, bool isEs);

/** The core helpers (hashes, rotation, sRGB transfer, vek_finite, palette, line glow). */
std::string_view coreKitText();
/** The noise helpers; they call the core kit. */
std::string_view noiseKitText();

} // namespace vek::visual::v1
