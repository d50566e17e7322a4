#pragma once

#include "Visual/Contract/FrameContext.h"
#include "Visual/Engine/Frame/FrameBlock.h"
#include "Visual/Engine/Render/RenderDevice.h"
#include "Visual/Engine/Surface/SurfaceTypes.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace vek::visual::v1
{

class PostChain;

/** The host's picture (a logo, the overlay with title and artist) laid over the frame before the post chain, so
    that it takes part in bloom, tone mapping and the flash limiter. One per engine object, render thread only.

    The program is made once. A failure cleans up after itself and leaves the layer off, without trying again,
    until release (a new context); frames then pass through untouched. */
class LogoLayer
{
public:
    LogoLayer() = default;
    ~LogoLayer() = default;

    /** Makes the program "logo_layer" and the four-corner buffer; false with the device's text on failure, after
        which the layer is off until release. */
    bool createPrograms (render::RenderDevice& device, std::string& error);

    /** Makes the program on the first call; true when the layer can draw. A failure writes its text only on the
        call that tried, so a caller reporting every non-empty error reports it once. */
    bool ensurePrograms (render::RenderDevice& device, std::string& error);

    /** Follows the posted picture: when it is another object than the current one, the old texture goes and a
        picture of at least 1 x 1 with enough bytes becomes the logo texture. None removes the logo. */
    void setPicture (render::RenderDevice& device, std::shared_ptr<const HostImage> picture);

    /** The newest posted style, copied each frame. Fields in order: visible, x, y, size, opacity, brightness,
        react, halo, spin. */
    void setStyle (const LogoStyle& style) { currentStyle = style; }

    /** Returns the frame texture itself when there is nothing to draw (off, no picture, not visible, opacity not
        above 0); else copies the frame into the layer target with the chain's copy program, draws the picture on
        it and returns that target's texture. The frame block is uploaded before the logo is drawn. */
    std::uint32_t draw (render::RenderDevice& device, PostChain& chain, std::uint32_t frameTexture,
                        render::TextureFormat format, int width, int height, const FrameContext& context,
                        const FrameBlock& block);

    /** Destroys the program, buffer, texture and target and forgets the picture and a program failure. */
    void release (render::RenderDevice& device);
    /** Forgets every handle without calling the device (the context is gone), and a program failure. */
    void forget();

    bool ready() const { return program != 0; }
    bool isOff() const { return failed; }
    bool hasLogo() const { return logoTexture != 0; }
    double clock() const { return logoClock; }
    std::uint32_t layerTarget() const { return target; }
    const LogoStyle& style() const { return currentStyle; }

    /** The placement of one draw: `uRect` (centre x, centre y, half width, half height in pixels, origin top
        left) and `uL` (angle, brightness, opacity, halo), from the style, the picture's size and the music. */
    struct Placement
    {
        std::array<float, 4> rect {};
        std::array<float, 4> look {};
    };
    static Placement place (const LogoStyle& style, int pictureWidth, int pictureHeight, int width, int height,
                            float bass, float beat, double clock);

private:
    std::uint32_t program = 0;
    std::uint32_t corners = 0;
    std::uint32_t logoTexture = 0;
    int logoWidth = 0;
    int logoHeight = 0;
    std::shared_ptr<const HostImage> picture;
    std::uint32_t target = 0;
    int targetWidth = 0;
    int targetHeight = 0;
    render::TextureFormat targetFormat = render::TextureFormat::Rgba8;
    double logoClock = 0.0;
    LogoStyle currentStyle;
    bool failed = false;

    LogoLayer (const LogoLayer&) = delete;
    LogoLayer& operator= (const LogoLayer&) = delete;
};

} // namespace vek::visual::v1
