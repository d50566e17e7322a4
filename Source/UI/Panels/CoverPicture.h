#pragma once

#include <juce_graphics/juce_graphics.h>

namespace tavelin
{

/** Decodes a picture that comes from outside the program (a tag's cover bytes, a picture file). Every cover decode
    goes through here: the declared size is read from the header first, and a picture that is no PNG, JPEG or WebP or
    declares more than core::maxPicturePixels gives a null image without reaching the decoder. Any bytes give a
    picture or none. Any thread. */
juce::Image decodeCoverPicture (const void* data, size_t size);

/** Reads a picture file of at most maxBytes and decodes it with decodeCoverPicture; a missing, unreadable or
    larger file gives a null image. Any thread. */
juce::Image loadCoverPictureFile (const juce::File& file, juce::int64 maxBytes);

} // namespace tavelin
