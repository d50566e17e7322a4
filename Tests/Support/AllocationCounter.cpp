/*
 * Replaces the global operator new and delete so that tests can count allocations and make them
 * fail. The new forms go through two helpers, one for plain and one for aligned requests, which
 * count first, then check the calling thread's failure flag, and only then ask the C library for
 * memory. The nothrow forms turn the helpers' exception into null. One counter is shared by the
 * whole process, while another and the failure flag belong to each thread.
 */
#include "AllocationCounter.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
std::atomic<long> allocations { 0 };
thread_local long threadAllocations = 0;
thread_local bool threadFails = false;

void* allocate (std::size_t size)
{
    // Relaxed order is enough, as the counter orders no other memory. A request that is then made
    // to fail has already been counted.
    allocations.fetch_add (1, std::memory_order_relaxed);
    ++threadAllocations;
    if (threadFails)
        throw std::bad_alloc();
    // malloc may answer null for size 0, which would look like a failure, so one byte is requested
    // instead.
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    allocations.fetch_add (1, std::memory_order_relaxed);
    ++threadAllocations;
    if (threadFails)
        throw std::bad_alloc();
    const auto a = std::max<std::size_t> ((std::size_t) alignment, sizeof (void*));
    // The size is rounded up to a multiple of the alignment, as aligned_alloc traditionally
    // requires: 100 bytes at alignment 64 become (100 + 63) / 64 * 64 = 128.
    if (void* p = std::aligned_alloc (a, (size + a - 1) / a * a))
        return p;
    throw std::bad_alloc();
}

} // namespace

void* operator new (std::size_t size)
{
    return allocate (size);
}
void* operator new[] (std::size_t size)
{
    return allocate (size);
}
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    // The function is noexcept, so an exception that got out would end the program.
    try
    {
        return allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new (std::size_t size, std::align_val_t a)
{
    return allocateAligned (size, a);
}
void* operator new[] (std::size_t size, std::align_val_t a)
{
    return allocateAligned (size, a);
}
void* operator new (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    try
    {
        return allocateAligned (size, a);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[] (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    try
    {
        return allocateAligned (size, a);
    }
    catch (...)
    {
        return nullptr;
    }
}
// Memory from malloc and from aligned_alloc is both given back with free, so the delete forms can
// ignore size and alignment.
void operator delete (void* p) noexcept
{
    std::free (p);
}
void operator delete[] (void* p) noexcept
{
    std::free (p);
}
void operator delete (void* p, std::size_t) noexcept
{
    std::free (p);
}
void operator delete[] (void* p, std::size_t) noexcept
{
    std::free (p);
}
void operator delete (void* p, std::align_val_t) noexcept
{
    std::free (p);
}
void operator delete[] (void* p, std::align_val_t) noexcept
{
    std::free (p);
}
void operator delete (void* p, std::size_t, std::align_val_t) noexcept
{
    std::free (p);
}
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept
{
    std::free (p);
}

long tavelin::test::allocationCount()
{
    return allocations.load (std::memory_order_relaxed);
}

long tavelin::test::threadAllocationCount()
{
    return threadAllocations;
}

tavelin::test::FailingAllocations::FailingAllocations() : before (threadFails)
{
    threadFails = true;
}

// Restoring the earlier value rather than false lets these objects nest: when an inner one ends,
// the outer one still makes allocations fail.
tavelin::test::FailingAllocations::~FailingAllocations()
{
    threadFails = before;
}
