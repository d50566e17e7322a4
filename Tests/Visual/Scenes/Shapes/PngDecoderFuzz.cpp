// Feeds arbitrary bytes to the PNG decoder. Every input must either decode to a picture of the promised size
// or fail with a message, never crash, overrun or leak.
#include "Visual/Scenes/Shapes/PngDecoder.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    vek::visual::v1::DecodedPicture picture;
    std::string message;
    const bool ok = vek::visual::v1::decodePng ({ data, size }, picture, message);
    if (ok != message.empty())
        std::abort();
    if (ok
        && (picture.width < 1 || picture.height < 1 || picture.width > 2048 || picture.height > 2048
            || picture.pixels.size() != (size_t) picture.width * (size_t) picture.height * 4))
        std::abort();
    if (! ok && (picture.width != 0 || picture.height != 0 || ! picture.pixels.empty()))
        std::abort();
    return 0;
}
