// Replacements of the global allocation functions for this test executable: they allocate with
// malloc as usual and count, per thread, the allocations made while counting is switched on.

#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
// Each thread has its own switch and total, so allocations made on other threads never show up in
// a measurement.
thread_local bool bCounting = false;
// Only ever incremented: switching counting on or off does not reset it, so a measurement is the
// difference of two readings.
thread_local int64 Count = 0;

// Counts the request before trying it, so a failed allocation is counted too.
void* Allocate(std::size_t Size)
{
    if (bCounting)
    {
        ++Count;
    }
    // malloc(0) may return null, which would look like a failure here, so an empty request takes
    // one byte.
    if (void* Memory = std::malloc(Size == 0 ? 1 : Size))
    {
        return Memory;
    }
    throw std::bad_alloc();
}

void* AllocateAligned(std::size_t Size, std::align_val_t Alignment)
{
    if (bCounting)
    {
        ++Count;
    }
    const std::size_t Align = static_cast<std::size_t>(Alignment);
    // aligned_alloc wants a size that is a multiple of the alignment.
    const std::size_t Rounded = ((Size == 0 ? 1 : Size) + Align - 1) / Align * Align;
    // For example, 100 bytes at alignment 64 give 163 / 64 * 64 = 128, and 0 bytes give 64.
    if (void* Memory = std::aligned_alloc(Align, Rounded))
    {
        return Memory;
    }
    throw std::bad_alloc();
}
} // namespace

namespace VQSolverTest
{
int64 ThreadAllocationCount()
{
    return Count;
}

// Affects the calling thread only.
void SetThreadCountingAllocations(bool bCount)
{
    bCounting = bCount;
}
} // namespace VQSolverTest

void* operator new(std::size_t Size)
{
    return Allocate(Size);
}
void* operator new[](std::size_t Size)
{
    return Allocate(Size);
}
void* operator new(std::size_t Size, const std::nothrow_t&) noexcept
{
    // An exception leaving a noexcept function would end the program, so failure becomes the null
    // that nothrow callers test for.
    try
    {
        return Allocate(Size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[](std::size_t Size, const std::nothrow_t&) noexcept
{
    try
    {
        return Allocate(Size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new(std::size_t Size, std::align_val_t Alignment)
{
    return AllocateAligned(Size, Alignment);
}
void* operator new[](std::size_t Size, std::align_val_t Alignment)
{
    return AllocateAligned(Size, Alignment);
}
void operator delete(void* Memory) noexcept
{
    std::free(Memory);
}
void operator delete[](void* Memory) noexcept
{
    std::free(Memory);
}
void operator delete(void* Memory, std::size_t) noexcept
{
    std::free(Memory);
}
void operator delete[](void* Memory, std::size_t) noexcept
{
    std::free(Memory);
}
// Memory from aligned_alloc is released with plain free, so the alignment is not needed.
void operator delete(void* Memory, std::align_val_t) noexcept
{
    std::free(Memory);
}
void operator delete[](void* Memory, std::align_val_t) noexcept
{
    std::free(Memory);
}
void operator delete(void* Memory, std::size_t, std::align_val_t) noexcept
{
    std::free(Memory);
}
void operator delete[](void* Memory, std::size_t, std::align_val_t) noexcept
{
    std::free(Memory);
}
