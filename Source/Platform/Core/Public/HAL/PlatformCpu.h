#pragma once

// What the processor the program runs on can do, for code with a wide path beside a plain one.

struct FPlatformCpu
{
    // Whether the processor runs AVX. Asked once; safe to call from static initialisers, which may
    // run before the runtime's own detection.
    static bool HasAvx()
    {
#if defined(__x86_64__) || defined(__i386__)
        static const bool bAvx = []
        {
            __builtin_cpu_init();
            return __builtin_cpu_supports("avx") != 0;
        }();
        return bAvx;
#else
        return false;
#endif
    }
};
