#pragma once

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <string_view>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace morvella::scan {

// cpuHasSsse3(), cpuHasAvx2() and cpuHasAvx512() (text/CpuFeatures.h), read once at start: SSSE3 for
// the bucket scan's shuffles, AVX2 for the searches and rewrites of 32 bytes at a time, AVX-512 for
// the many-pattern scans' wider vectors.
extern const bool haveSsse3;
extern const bool haveAvx2;
extern const bool haveAvx512;

// The single-pattern search in use: "avx512", "avx2" or "portable".
const char* finderInUse();

inline bool sameBytes(const char* a, const char* b, std::size_t n) {
    if (n > 16) {
        return std::memcmp(a, b, n) == 0;
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) {
            return false;
        }
    }
    return true;
}

// Where a search goes on from: the next block and the first start allowed (past the last
// occurrence found).
struct SearchState {
    std::size_t pos = 0;
    std::size_t next = 0;
};

// Room a batch needs beyond what was asked for: a block is always finished.
constexpr std::size_t batchSlack = 64;

#if defined(__x86_64__) || defined(__i386__)
// Compares the bytes at two chosen offsets of the pattern over 32 positions at once and checks
// the whole pattern only where both agree; stays fast where the first byte is common. Stores
// the starts of the next occurrences (leftmost first, never overlapping) until about want of
// them are found; returns how many. Static and in this header, so that each file that searches
// gets a copy specialised for its own calls, as when all of the scanner was one file.
__attribute__((target("avx2"))) static inline std::size_t
findSomeAvx2(const char* text, std::size_t size, std::string_view pattern, std::size_t i1, std::size_t i2,
             SearchState& state, std::size_t* out, std::size_t want) {
    const std::size_t n = pattern.size();
    const __m256i b1 = _mm256_set1_epi8(pattern[i1]);
    const __m256i b2 = _mm256_set1_epi8(pattern[i2]);
    std::size_t next = state.next;
    std::size_t pos = std::max(state.pos, next);
    std::size_t found = 0;
    if (n == 1) {
        // Every byte that compares equal is an occurrence, and none can overlap another.
        for (; found < want && pos + 32 <= size; pos += 32) {
            auto mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(
                _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + pos)), b1)));
            for (; mask != 0; mask &= mask - 1) {
                out[found++] = pos + static_cast<std::size_t>(__builtin_ctz(mask));
            }
        }
        next = found != 0 ? out[found - 1] + 1 : next;
    }
    while (found < want && pos + 31 + n <= size) {
        const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + pos + i1));
        const __m256i v2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + pos + i2));
        auto mask = static_cast<std::uint32_t>(
            _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(v1, b1), _mm256_cmpeq_epi8(v2, b2))));
        while (mask != 0) {
            const std::size_t candidate = pos + static_cast<std::size_t>(__builtin_ctz(mask));
            mask &= mask - 1;
            if (candidate >= next && sameBytes(text + candidate, pattern.data(), n)) {
                out[found++] = candidate;
                next = candidate + n;
            }
        }
        pos = std::max(pos + 32, next);
    }
    if (found < want) {
        std::size_t candidate = std::max(pos, next);
        for (; candidate + n <= size && found < want;) {
            if (sameBytes(text + candidate, pattern.data(), n)) {
                out[found++] = candidate;
                candidate += n;
                next = candidate;
            } else {
                ++candidate;
            }
        }
        pos = candidate;
    }
    state.pos = pos;
    state.next = next;
    return found;
}

// findSomeAvx2 over 64 positions a step, the two bytes compared into one mask.
__attribute__((target("avx512f,avx512bw"))) static inline std::size_t
findSomeAvx512(const char* text, std::size_t size, std::string_view pattern, std::size_t i1, std::size_t i2,
               SearchState& state, std::size_t* out, std::size_t want) {
    const std::size_t n = pattern.size();
    const __m512i b1 = _mm512_set1_epi8(pattern[i1]);
    const __m512i b2 = _mm512_set1_epi8(pattern[i2]);
    std::size_t next = state.next;
    std::size_t pos = std::max(state.pos, next);
    std::size_t found = 0;
    if (n == 1) {
        for (; found < want && pos + 64 <= size; pos += 64) {
            for (std::uint64_t mask = _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(text + pos), b1); mask != 0;
                 mask &= mask - 1) {
                out[found++] = pos + static_cast<std::size_t>(__builtin_ctzll(mask));
            }
        }
        next = found != 0 ? out[found - 1] + 1 : next;
    }
    while (found < want && pos + 63 + n <= size) {
        std::uint64_t mask =
            _mm512_mask_cmpeq_epi8_mask(_mm512_cmpeq_epi8_mask(_mm512_loadu_si512(text + pos + i1), b1),
                                        _mm512_loadu_si512(text + pos + i2), b2);
        while (mask != 0) {
            const std::size_t candidate = pos + static_cast<std::size_t>(__builtin_ctzll(mask));
            mask &= mask - 1;
            if (candidate >= next && sameBytes(text + candidate, pattern.data(), n)) {
                out[found++] = candidate;
                next = candidate + n;
            }
        }
        pos = std::max(pos + 64, next);
    }
    // The rest, fewer than 64 places, as the 32-byte search takes it.
    state.pos = pos;
    state.next = next;
    if (found < want) {
        found += findSomeAvx2(text, size, pattern, i1, i2, state, out + found, want - found);
    }
    return found;
}
#endif

// Finds one pattern, leftmost first.
class Finder {
public:
    explicit Finder(std::string_view pattern);

    // The starts of the next occurrences after state, leftmost first, never overlapping (the
    // pattern is not empty): about want of them, at most want + batchSlack; none at the end.
    // The text before the end of an occurrence returned may be rewritten between calls.
    std::size_t findSome(const char* text, std::size_t size, SearchState& state, std::size_t* out,
                         std::size_t want) const;

    // Calls onMatch with the start of each occurrence, leftmost first, never overlapping.
    template <typename OnMatch> void forEach(const char* text, std::size_t size, OnMatch&& onMatch) const {
        SearchState state;
        std::size_t batch[256 + batchSlack];
        while (const std::size_t found = findSome(text, size, state, batch, 256)) {
            for (std::size_t i = 0; i < found; ++i) {
                onMatch(batch[i]);
            }
        }
    }

private:
    std::uint8_t rankAt(std::size_t i) const;

    std::string_view m_pattern;
    std::size_t m_rare1 = 0;
    std::size_t m_rare2 = 0;
};

inline std::size_t Finder::findSome(const char* text, std::size_t size, SearchState& state, std::size_t* out,
                                    std::size_t want) const {
    const std::size_t n = m_pattern.size();
#if defined(__x86_64__) || defined(__i386__)
    if (haveAvx512) {
        return findSomeAvx512(text, size, m_pattern, m_rare1, m_rare2, state, out, want);
    }
    if (haveAvx2) {
        return findSomeAvx2(text, size, m_pattern, m_rare1, m_rare2, state, out, want);
    }
#endif
    std::size_t found = 0;
    while (found < want && state.next < size && size - state.next >= n) {
        const char* from = text + state.next;
        const void* hit = n == 1
                              ? std::memchr(from, static_cast<unsigned char>(m_pattern[0]), size - state.next)
                              : memmem(from, size - state.next, m_pattern.data(), n);
        if (hit == nullptr) {
            state.next = size;
            break;
        }
        out[found] = static_cast<std::size_t>(static_cast<const char*>(hit) - text);
        state.next = out[found++] + n;
    }
    return found;
}

#if defined(__x86_64__) || defined(__i386__)
// How many of the size bytes at data are byte. Needs AVX2.
std::uint64_t countByteAvx2(const char* data, std::size_t size, char byte);
#endif

} // namespace morvella::scan
