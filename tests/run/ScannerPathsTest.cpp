#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "run/ByteSearch.h"

namespace morvella {
namespace {

// MORVELLA_NO_SIMD=1 sends every search to the portable path; without it, AVX2 is used where the
// processor has it. Runs in both settings (see CMakeLists.txt).
TEST(SimdSwitch, ChoosesTheFinderInUse) {
    const char* off = std::getenv("MORVELLA_NO_SIMD");
    bool avx2 = false;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    avx2 = __builtin_cpu_supports("avx2") != 0;
#endif
    const bool switchedOff = off != nullptr && std::strcmp(off, "1") == 0;
    EXPECT_EQ(std::string(scan::finderInUse()), switchedOff || !avx2 ? "portable" : "avx2");
}

} // namespace
} // namespace morvella
