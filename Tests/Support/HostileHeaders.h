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
};
std::vector<HostileHeader> hostileHeaders();

} // namespace tavelin::test
