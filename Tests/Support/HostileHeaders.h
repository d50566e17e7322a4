#pragma once

#include <cstdint>
#include <vector>

namespace tavelin::test
{

/** A file of 12 to 64 bytes whose header declares far more than it holds (chunk, box, block, page or tag sizes
    up to the largest their fields take), named so that its extension matches what it pretends to be. */
struct HostileHeader
{
    const char* name;
    std::vector<uint8_t> bytes;
    /** What openReader with the player's own formats makes of it: the length of the reader, 0 when refused. */
    int64_t length = 0;
};
std::vector<HostileHeader> hostileHeaders();

} // namespace tavelin::test
