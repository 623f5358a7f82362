#pragma once

namespace morvella {

// Whether the processor has SSSE3, AVX2, and AVX-512 (F and BW) besides, and the environment lets
// them be used: MORVELLA_NO_SIMD=1 switches off all three, MORVELLA_NO_SIMD=avx2 AVX2 and AVX-512,
// MORVELLA_NO_SIMD=avx512 AVX-512 alone, so that the other paths can be tested on any machine. Read
// once.
bool cpuHasSsse3();
bool cpuHasAvx2();
bool cpuHasAvx512();

} // namespace morvella
