// Replacements of the global allocation functions for the test programs that link this file: they
// allocate with malloc as usual and count, for all threads and per thread, the allocations made
// while counting is switched on. Not inlined, so the compiler does not pair the malloc and free
// below with the new and delete of the callers, and so that each knows who called it.
//
// The task pool's own allocations are not counted. It makes nearly all of them with malloc, which
// is not counted anyway; the one it makes with new is for starting one of its threads, which it
// does whenever it finds all its started threads busy, now and then long after the start.

#include "Support/VQAllocationCounter.h"

#include <link.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace
{
std::atomic<bool> GCountAllocations{false};
std::atomic<int64> GAllocations{0};
thread_local bool bCounting = false;
thread_local int64 Count = 0;

// Where the task pool's library's code lies in memory (nothing when no such library is loaded).
std::atomic<std::uintptr_t> GTaskPoolBegin{0};
std::atomic<std::uintptr_t> GTaskPoolEnd{0};
std::once_flag GTaskPoolFound;

int FindTaskPool(dl_phdr_info* Info, size_t, void*)
{
    if (Info->dlpi_name == nullptr || std::strstr(Info->dlpi_name, "/libtbb.so") == nullptr)
    {
        return 0;
    }
    for (int Segment = 0; Segment < Info->dlpi_phnum; ++Segment)
    {
        const ElfW(Phdr)& Header = Info->dlpi_phdr[Segment];
        if (Header.p_type == PT_LOAD && (Header.p_flags & PF_X) != 0)
        {
            const std::uintptr_t Begin = Info->dlpi_addr + Header.p_vaddr;
            GTaskPoolBegin.store(Begin, std::memory_order_relaxed);
            GTaskPoolEnd.store(Begin + Header.p_memsz, std::memory_order_relaxed);
        }
    }
    return 1;
}

// Found before counting starts, so that no allocation looks for it.
void FindTaskPoolOnce()
{
    std::call_once(GTaskPoolFound, [] { dl_iterate_phdr(FindTaskPool, nullptr); });
}

bool IsTaskPool(const void* Caller)
{
    const auto Address = reinterpret_cast<std::uintptr_t>(Caller);
    return Address >= GTaskPoolBegin.load(std::memory_order_relaxed) &&
           Address < GTaskPoolEnd.load(std::memory_order_relaxed);
}

void CountOne(const void* Caller)
{
    const bool bCountingAll = GCountAllocations.load(std::memory_order_relaxed);
    if ((!bCountingAll && !bCounting) || IsTaskPool(Caller))
    {
        return;
    }
    if (bCountingAll)
    {
        GAllocations.fetch_add(1, std::memory_order_relaxed);
    }
    if (bCounting)
    {
        ++Count;
    }
}

void* Allocate(std::size_t Size, const void* Caller)
{
    CountOne(Caller);
    if (void* Memory = std::malloc(Size == 0 ? 1 : Size))
    {
        return Memory;
    }
    throw std::bad_alloc();
}

void* AllocateAligned(std::size_t Size, std::align_val_t Alignment, const void* Caller)
{
    CountOne(Caller);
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
    FindTaskPoolOnce();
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
    FindTaskPoolOnce();
    bCounting = bCount;
}
} // namespace VQTestAllocations

[[gnu::noinline]] void* operator new(std::size_t Size)
{
    return Allocate(Size, __builtin_return_address(0));
}
[[gnu::noinline]] void* operator new[](std::size_t Size)
{
    return Allocate(Size, __builtin_return_address(0));
}
[[gnu::noinline]] void* operator new(std::size_t Size, const std::nothrow_t&) noexcept
{
    try
    {
        return Allocate(Size, __builtin_return_address(0));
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
        return Allocate(Size, __builtin_return_address(0));
    }
    catch (...)
    {
        return nullptr;
    }
}
[[gnu::noinline]] void* operator new(std::size_t Size, std::align_val_t Alignment)
{
    return AllocateAligned(Size, Alignment, __builtin_return_address(0));
}
[[gnu::noinline]] void* operator new[](std::size_t Size, std::align_val_t Alignment)
{
    return AllocateAligned(Size, Alignment, __builtin_return_address(0));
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
