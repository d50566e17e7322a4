/*  libFuzzer target over readTagsFromMemory: every input must give a record (or nothing) without a crash, a read
    outside the input, a hang or an unbounded allocation.

    Build and run (the seeds are the fixtures that the core_tags tests write into build-tests/fixtures/tags):
        cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVELIN_FUZZ=ON \
              -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
        cmake --build build-fuzz --target fuzz_tags
        mkdir -p build-fuzz/corpus-tags
        build-fuzz/Tests/Core/Tags/fuzz_tags -max_total_time=60 -timeout=10 -rss_limit_mb=2048 \
              build-fuzz/corpus-tags build-tests/fixtures/tags
*/
#include "Source/Core/Tags/TrackTags.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    tavelin::core::TrackTags tags;
    tavelin::core::readTagsFromMemory (data, size, tags);
    return 0;
}
