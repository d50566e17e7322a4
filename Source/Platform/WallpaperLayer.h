#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace tavelin::platform
{

/** The live wallpaper's layer: a desktop-type window below every other, off the taskbar and pager, never
    focused and letting every click through to what lies below, with an image of its size that frames are
    drawn into. Made, shown, pumped and destroyed by the one thread that owns it (the wallpaper's), on that
    thread's own display connection. */
struct WallpaperLayer
{
    WallpaperLayer() = default;
    WallpaperLayer (const WallpaperLayer&) = delete;
    WallpaperLayer& operator= (const WallpaperLayer&) = delete;
    ~WallpaperLayer();

    void* connection = nullptr; ///< the owning thread's display (a Display*)
    unsigned long window = 0; ///< the layer window, 0 once gone
    void* image = nullptr; ///< the XImage that `pixels` belong to
    std::uint8_t* pixels = nullptr; ///< width x height x 4 bytes, B, G, R, X, top row first
    int width = 0;
    int height = 0;

    /** Sends the whole image to the window and waits until the server has it (so `pixels` may be written again
        and a window destroyed meanwhile shows here). False when the window is gone. */
    bool blit();

    /** Destroys the window and frees the image; nothing for an empty holder. */
    static void destroy (std::unique_ptr<WallpaperLayer>& layer);

    // the image's shared memory with the server (MIT-SHM), when offered; what scaled frames pass through
    void* sharedMemory = nullptr;
    void* graphics = nullptr;
    std::vector<std::uint16_t> scaleRows;
};

/** A new layer over `area` (physical screen pixels), its pixels cleared to 0; empty with lastWallpaperError
    set when it cannot be made. Clears lastWallpaperError first. */
std::unique_ptr<WallpaperLayer> liveWallpaperWindow (juce::Rectangle<int> area);

/** Why the last liveWallpaperWindow failed: "no wallpaper layer" (no display or an empty area), "no bitmap", or
    "the layer window could not be made: " and the X error code. */
juce::String lastWallpaperError();

/** The layer's window still exists. */
bool isWallpaperLayerValid (const WallpaperLayer* layer);

/** WallpaperLayer::destroy. */
void destroyWallpaperLayer (std::unique_ptr<WallpaperLayer>& layer);

/** Shows one frame (4 bytes a pixel in the layer's order, top row first): copied when it has the layer's size,
    else scaled to it (averaging boxes where it shrinks, bilinear where it grows). False for no pixels, a size of
    0 or less, or a layer without window. */
bool presentWallpaperFrame (WallpaperLayer* layer, const std::uint8_t* pixels, int width, int height);

/** Scales a frame of 4-byte pixels to another size as presentWallpaperFrame does; `rows` is working memory
    kept between calls. */
void scaleFrame (const std::uint8_t* source, int sourceWidth, int sourceHeight, std::uint8_t* target,
                 int targetWidth, int targetHeight, std::vector<std::uint16_t>& rows);

/** The window the layer sits in: the root window of the thread's display; 0 without a display. */
unsigned long desktopLayerWindow();

} // namespace tavelin::platform
