// Replacements of the global allocation functions for the test programs that link this file: they
// allocate with malloc as usual and count, for all threads and per thread, the allocations made
// while counting is switched on. Not inlined, so the compiler does not pair the malloc and free
// below with the new and delete of the callers.

#include "Support/VQAllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
std::atomic<bool> GCountAllocations{false};
std::atomic<int64> GAllocations{0};
thread_local bool bCounting = false;
thread_local int64 Count = 0;

void CountOne()
{
    if (GCountAllocations.load(std::memory_order_relaxed))
    {
        GAllocations.fetch_add(1, std::memory_order_relaxed);
    }
    if (bCounting)
    {
        ++Count;
    }
}

void* Allocate(std::size_t Size)
{
    CountOne();
    if (void* Memory = std::malloc(Size == 0 ? 1 : Size))
    {
        return Memory;
    }
    throw std::bad_alloc();
}

void* AllocateAligned(std::size_t Size, std::align_val_t Alignment)
{
    CountOne();
    const std::size_t Align = static_cast<std::size_t>(Alignment);
    // aligned_alloc wants a size that is a multiple of the alignment.
    const std::size_t Rounded = ((Size == 0 ? 1 : Size) + Align - 1) / Align * Align;
    if (void* Memory = std::aligned_alloc(Align, Rounded))
    {
        return Memory;
    }
    throw std::bad_alloc();
}
} // namespace

namespace VQTestAllocations
{
void StartCountingAllocations()
{
    GAllocations = 0;
    GCountAllocations = true;
}

int64 StopCountingAllocations()
{
    GCountAllocations = false;
    return GAllocations.load();
}

int64 ThreadAllocationCount()
{
    return Count;
}

void SetThreadCountingAllocations(bool bCount)
{
    bCounting = bCount;
}
} // namespace VQTestAllocations

[[gnu::noinline]] void* operator new(std::size_t Size)
{
    return Allocate(Size);
}
[[gnu::noinline]] void* operator new[](std::size_t Size)
{
    return Allocate(Size);
}
[[gnu::noinline]] void* operator new(std::size_t Size, const std::nothrow_t&) noexcept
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
[[gnu::noinline]] void* operator new[](std::size_t Size, const std::nothrow_t&) noexcept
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
[[gnu::noinline]] void* operator new(std::size_t Size, std::align_val_t Alignment)
{
    return AllocateAligned(Size, Alignment);
}
[[gnu::noinline]] void* operator new[](std::size_t Size, std::align_val_t Alignment)
{
    return AllocateAligned(Size, Alignment);
}
[[gnu::noinline]] void operator delete(void* Memory) noexcept
{
    std::free(Memory);
}
[[gnu::noinline]] void operator delete[](void* Memory) noexcept
{
    std::free(Memory);
}
[[gnu::noinline]] void operator delete(void* Memory, std::size_t) noexcept
{
    std::free(Memory);
}
[[gnu::noinline]] void operator delete[](void* Memory, std::size_t) noexcept
{
    std::free(Memory);
}
[[gnu::noinline]] void operator delete(void* Memory, std::align_val_t) noexcept
{
    std::free(Memory);
}
[[gnu::noinline]] void operator delete[](void* Memory, std::align_val_t) noexcept
{
    std::free(Memory);
}
[[gnu::noinline]] void operator delete(void* Memory, std::size_t, std::align_val_t) noexcept
{
    std::free(Memory);
}
[[gnu::noinline]] void operator delete[](void* Memory, std::size_t, std::align_val_t) noexcept
{
    std::free(Memory);
}
