#pragma once

namespace morvella {

// Whether the processor has AVX2, and AVX-512 (F and BW) besides, and the environment lets them be
// used: MORVELLA_NO_SIMD=1 switches off both, MORVELLA_NO_SIMD=avx512 AVX-512 alone, so that the
// other paths can be tested on any machine. Read once.
bool cpuHasAvx2();
bool cpuHasAvx512();

} // namespace morvella
