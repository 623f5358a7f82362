/*
 * Answers whether each instruction set may be used: the processor must support it and
 * MORVELLA_NO_SIMD must not switch it off. Each answer is worked out on the first call and held in
 * a function-local static, which the language initialises once even when first calls overlap.
 */
#include "text/CpuFeatures.h"

#include <cstdlib>
#include <cstring>

namespace morvella {

namespace {

// The value 1 matches every feature; any other value matches only the feature named exactly.
bool switchedOff(const char* what) {
    const char* off = std::getenv("MORVELLA_NO_SIMD");
    return off != nullptr && (std::strcmp(off, "1") == 0 || std::strcmp(off, what) == 0);
}

} // namespace

bool cpuHasSsse3() {
    static const bool has = [] {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_cpu_init();
        // Passing "1" means only the value 1 switches SSSE3 off.
        return !switchedOff("1") && __builtin_cpu_supports("ssse3") != 0;
#else
        return false;
#endif
    }();
    return has;
}

bool cpuHasAvx2() {
    static const bool has = [] {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_cpu_init();
        return !switchedOff("avx2") && __builtin_cpu_supports("avx2") != 0;
#else
        return false;
#endif
    }();
    return has;
}

bool cpuHasAvx512() {
    static const bool has = [] {
#if defined(__x86_64__) || defined(__i386__)
        // Asking cpuHasAvx2 first makes any switch that disables AVX2 disable AVX-512 too, and it
        // has already run __builtin_cpu_init before the support checks here.
        return cpuHasAvx2() && !switchedOff("avx512") && __builtin_cpu_supports("avx512f") != 0 &&
               __builtin_cpu_supports("avx512bw") != 0;
#else
        return false;
#endif
    }();
    return has;
}

} // namespace morvella
