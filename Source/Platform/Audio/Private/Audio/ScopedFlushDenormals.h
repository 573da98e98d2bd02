#pragma once

// Flushes denormal floats to zero on the current thread while it lives, and restores the previous
// mode after. A decaying filter or delay line creeps through denormal values for a long time, and
// each of those operations costs a hundred times a normal one; the audio thread must never stall so.

#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

class FScopedFlushDenormals
{
public:
    FScopedFlushDenormals()
    {
#if defined(__x86_64__) || defined(__i386__)
        Saved = _mm_getcsr();
        // Flush-to-zero (bit 15) for results, denormals-are-zero (bit 6) for inputs.
        _mm_setcsr(Saved | 0x8040u);
#elif defined(__aarch64__)
        uint64_t Fpcr;
        __asm__ __volatile__("mrs %0, fpcr" : "=r"(Fpcr));
        Saved = Fpcr;
        __asm__ __volatile__("msr fpcr, %0" : : "r"(Fpcr | (uint64_t(1) << 24)));
#endif
    }
    ~FScopedFlushDenormals()
    {
#if defined(__x86_64__) || defined(__i386__)
        _mm_setcsr(static_cast<unsigned int>(Saved));
#elif defined(__aarch64__)
        __asm__ __volatile__("msr fpcr, %0" : : "r"(Saved));
#endif
    }
    FScopedFlushDenormals(const FScopedFlushDenormals&) = delete;
    FScopedFlushDenormals& operator=(const FScopedFlushDenormals&) = delete;

private:
    uint64_t Saved = 0;
};
