#pragma once

#include <string>

namespace tavelin::test
{
/** Decodes a whole file with libavformat and libavcodec's default decoder for its best audio stream, keeping the
    output in the decoder's own sample format: the reference the decode benchmarks stand beside. Returns the
    seconds of audio decoded, or a negative value with the reason in `error`. */
double decodeWithLibavcodec (const std::string& path, std::string& error);
} // namespace tavelin::test
