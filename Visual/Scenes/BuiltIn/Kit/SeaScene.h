#pragma once

#include "Visual/Contract/FrameContext.h"
#include "Visual/Scenes/BuiltIn/Kit/PatternScene.h"
#include "Visual/Scenes/BuiltIn/Kit/SeaState.h"
#include "Visual/Scenes/BuiltIn/Kit/SeaWaves.glsl.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

/** The scenes over the sea state: what they share beyond the pattern scene. Their parameters hold a field calm,
    the sea's height factor. */
namespace vek::visual::v1::scenes
{

/** A pattern scene on the sea state: the sea steps first and its own frame guard is the scene's. The program is the
    class's block text, the sea's wave sum, then the class's program; the block begins with the sea's 16 wave rows
    and its clock row. */
template <class Params, std::size_t blockFloats>
class SeaScene : public PatternScene<Params, blockFloats>
{
public:
    SeaScene (const char* name, const char* blockText, const char* program, std::uint8_t kits)
        : PatternScene<Params, blockFloats> (name, std::string (blockText) + glsl::SeaWaves_glsl + program, kits)
    {
        sea.scale = this->calm;
    }

protected:
    void applied() noexcept override { sea.scale = this->calm; }

    bool beginStep (const FrameContext& frame) noexcept override { return sea.update (frame); }

    /** Members 0 to 15: each wave train's direction (sin, cos), 2 pi / wavelength and height; member 16: the sea's
        clock, swell front, swell height and build-up. */
    void fillSea() noexcept
    {
        for (std::size_t i = 0; i < waveTrains.size(); ++i)
        {
            const WaveTrain& w = waveTrains[i];
            this->setMember (i, std::sin (w.theta), std::cos (w.theta), 6.2831855f / w.wavelength, sea.amplitude[i]);
        }
        this->setMember (16, sea.clock, sea.swellPosition, sea.swellHeight, sea.buildUp);
    }

    SeaState sea;
};

} // namespace vek::visual::v1::scenes
