#include "PreparedShape.h"

#include <atomic>

namespace vek::visual::v1
{

namespace
{
// Shapes are built on several threads (pack loading, render threads), so the counter is the one shared word.
std::atomic<uint64_t> shapeSerials { 0 };
} // namespace

uint64_t PreparedShape::nextSerial()
{
    return shapeSerials.fetch_add (1, std::memory_order_relaxed) + 1;
}

} // namespace vek::visual::v1
