/*
 * Picks, for each single-pattern search, the two offsets whose bytes rank rarest in a fixed table
 * built at compile time, so the vector searches in the header test those two bytes first. Also
 * reads the processor features once at start and counts one byte with AVX2.
 */
#include "engine/ByteSearch.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "text/CpuFeatures.h"

namespace morvella::scan {

namespace {

// How common a byte is in text files, higher is more common; the search tests the two rarest
// bytes of a pattern first.
constexpr std::array<std::uint8_t, 256> makeByteRank() {
    std::array<std::uint8_t, 256> rank{};
    const char common[] =
        " etaoinsrhldcumfpgwybv,.\r\nkTSAIx-CM0ED1P2BWRHNFLOj\"'(q)z_:/3=G94|5*86U7VK;Y>J<X!?Q["
        "]Z{}#@$%&+^`~\\\t";
    // The string's terminating zero is not a ranked byte, so it is left out; the first listed byte
    // gets 255, the tenth gets 246.
    constexpr std::size_t count = sizeof common - 1;
    for (std::size_t i = 0; i < count; ++i) {
        // Bytes not listed keep rank 0 and so count as rarer than any listed byte.
        rank[static_cast<unsigned char>(common[i])] = static_cast<std::uint8_t>(255 - i);
    }
    return rank;
}
constexpr std::array<std::uint8_t, 256> byteRank = makeByteRank();

} // namespace

const bool haveSsse3 = cpuHasSsse3();
const bool haveAvx2 = cpuHasAvx2();
const bool haveAvx512 = cpuHasAvx512();

const char* finderInUse() {
    return haveAvx512 ? "avx512" : haveAvx2 ? "avx2" : "portable";
}

Finder::Finder(std::string_view pattern) : m_pattern(pattern) {
    if (pattern.size() < 2) {
        return;
    }
    // Strict less-than keeps the earliest offset among equally rare bytes; patterns shorter than
    // two leave both offsets at 0.
    for (std::size_t i = 1; i < pattern.size(); ++i) {
        if (rankAt(i) < rankAt(m_rare1)) {
            m_rare1 = i;
        }
    }
    m_rare2 = m_rare1 == 0 ? 1 : 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (i == m_rare1) {
            continue;
        }
        // A second byte equal to the first tells little, so a different one wins a tie.
        const bool sameAsBest = pattern[m_rare2] == pattern[m_rare1];
        const bool same = pattern[i] == pattern[m_rare1];
        // Example: with the rarest byte at offset 2 and the same byte at offset 0, m_rare2 starts
        // at 0, and offset 1 takes over whatever its rank, because its byte differs.
        if ((same == sameAsBest && rankAt(i) < rankAt(m_rare2)) || (sameAsBest && !same)) {
            m_rare2 = i;
        }
    }
}

std::uint8_t Finder::rankAt(std::size_t i) const {
    return byteRank[static_cast<unsigned char>(m_pattern[i])];
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) std::uint64_t countByteAvx2(const char* data, std::size_t size, char byte) {
    const __m256i wanted = _mm256_set1_epi8(byte);
    std::uint64_t count = 0;
    std::size_t pos = 0;
    for (; pos + 32 <= size; pos += 32) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + pos));
        // movemask gives one bit per equal byte, so popcount adds that block's matches; a 70-byte
        // input takes two blocks and then six single bytes.
        count += static_cast<std::uint64_t>(__builtin_popcount(
            static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, wanted)))));
    }
    for (; pos < size; ++pos) {
        count += data[pos] == byte ? 1 : 0;
    }
    return count;
}
#endif

} // namespace morvella::scan
