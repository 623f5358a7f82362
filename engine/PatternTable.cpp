#include "engine/PatternTable.h"

#include <algorithm>
#include <bit>

namespace morvella::scan {

PatternTable::PatternTable(const std::vector<std::string_view>& patterns) : m_patterns(patterns) {
    const bool wide = WideBucketScan::usable() && patterns.size() > bucketsWhole;
    if (patterns.size() >= superCharsFrom() || wide) {
        std::vector<std::uint32_t> all(patterns.size());
        for (std::uint32_t p = 0; p < patterns.size(); ++p) {
            all[p] = p;
        }
        if (patterns.size() >= superCharsFrom()) {
            m_superChars.emplace_back(patterns, all);
        } else {
            m_wide.emplace_back(patterns, all);
        }
        return;
    }
    std::array<std::size_t, 3> counts{};
    for (std::string_view p : patterns) {
        ++counts[groupOf(p)];
    }
    if (BucketScan::usable()) {
        // A short list goes to the bucket scans whole. Of a longer one, the patterns of one to three
        // bytes do, which the groups below would look for one place at a time; the rest stay here.
        std::vector<std::uint32_t> which;
        const bool whole = patterns.size() <= bucketsWhole;
        if (whole || (counts[0] + counts[1] != 0 && counts[0] + counts[1] <= bucketsShort)) {
            for (std::uint32_t p = 0; p < patterns.size(); ++p) {
                if (whole || groupOf(patterns[p]) < 2) {
                    which.push_back(p);
                }
            }
            // Alike patterns share a scan, as they share a bucket within it.
            std::sort(which.begin(), which.end(), [&](std::uint32_t a, std::uint32_t b) {
                const std::string_view ka = patterns[a].substr(0, 3), kb = patterns[b].substr(0, 3);
                return ka.size() != kb.size() ? ka.size() < kb.size() : ka < kb;
            });
            for (std::size_t from = 0; from < which.size(); from += bucketsPerScan) {
                const auto to = which.begin() +
                                static_cast<std::ptrdiff_t>(std::min(which.size(), from + bucketsPerScan));
                m_buckets.emplace_back(patterns, std::vector<std::uint32_t>(
                                                     which.begin() + static_cast<std::ptrdiff_t>(from), to));
            }
            m_bucketsAll = whole;
            if (whole) {
                return;
            }
            counts[0] = counts[1] = 0;
        }
    }
    // Patterns the groups hold.
    auto grouped = [&](std::string_view p) { return m_buckets.empty() || groupOf(p) == 2; };
    // About one key in 32 is taken, so that few places of a text need a closer look.
    m_hashShift = 32 - std::clamp<unsigned>(std::bit_width(counts[2] * 32), 12, 20);
    const std::array<std::size_t, 3> keys = {256, 65536, std::size_t(1) << (32 - m_hashShift)};
    for (std::size_t g = 0; g < 3; ++g) {
        Group& group = m_groups[g];
        if (counts[g] == 0) {
            continue;
        }
        group.bits.assign((keys[g] + 63) / 64, 0);
        group.from.assign(keys[g] + 1, 0);
    }
    for (std::string_view p : patterns) {
        if (grouped(p)) {
            ++m_groups[groupOf(p)].from[keyOf(p, groupOf(p)) + 1];
        }
    }
    for (Group& group : m_groups) {
        for (std::size_t k = 0; k + 1 < group.from.size(); ++k) {
            group.from[k + 1] += group.from[k];
        }
        group.patterns.resize(group.from.empty() ? 0 : group.from.back());
    }
    std::array<std::vector<std::uint32_t>, 3> fill;
    for (std::size_t g = 0; g < 3; ++g) {
        if (!m_groups[g].from.empty()) {
            fill[g].assign(m_groups[g].from.begin(), m_groups[g].from.end() - 1);
        }
    }
    for (std::size_t i = 0; i < patterns.size(); ++i) {
        if (!grouped(patterns[i])) {
            continue;
        }
        const std::size_t g = groupOf(patterns[i]);
        const std::uint32_t key = keyOf(patterns[i], g);
        m_groups[g].patterns[fill[g][key]++] = static_cast<std::uint32_t>(i);
        m_groups[g].bits[key >> 6] |= std::uint64_t(1) << (key & 63);
    }
    // The hashed keys again, a byte each, where that still fits the first-level cache. With more
    // than a few patterns, a byte holds a bit for each value of three further bits of the hash
    // that its patterns have, which passes over most places whose key is taken at a small cost.
    if (counts[2] != 0 && counts[2] <= filteredMost) {
        m_filtered = true;
        fillFilters();
    }
    if (keys[2] <= (std::size_t(1) << 15) && counts[2] != 0) {
        m_fingerprints = counts[2] >= 32;
        m_hashTaken.assign(keys[2], 0);
        for (std::string_view p : patterns) {
            if (groupOf(p) == 2) {
                std::uint32_t four;
                std::memcpy(&four, p.data(), 4);
                const std::uint32_t product = four * 0x9E3779B1u;
                const unsigned bit = m_fingerprints ? (product >> (m_hashShift - 3)) & 7 : 0;
                m_hashTaken[product >> m_hashShift] |= static_cast<std::uint8_t>(1u << bit);
            }
        }
    }
}

std::size_t PatternTable::superCharsFrom() {
    return haveAvx2 ? 128 : BucketScan::usable() ? bucketsWhole + 1 : 2;
}

// The filters, for a few patterns of four bytes or more.
void PatternTable::fillFilters() {
    for (std::string_view p : m_patterns) {
        if (groupOf(p) == 2) {
            std::uint32_t four;
            std::memcpy(&four, p.data(), 4);
            const std::uint32_t product = four * 0x9E3779B1u;
            m_filters[filterWordA(product)] |= std::uint32_t(1) << filterBitA(product);
            m_filters[32 + filterWordB(product)] |= std::uint32_t(1) << filterBitB(product);
        }
    }
}

std::size_t PatternTable::groupOf(std::string_view p) {
    return p.size() == 1 ? 0 : p.size() < 4 ? 1 : 2;
}

std::uint32_t PatternTable::keyOf(std::string_view p, std::size_t group) const {
    const auto* bytes = reinterpret_cast<const unsigned char*>(p.data());
    if (group == 0) {
        return bytes[0];
    }
    if (group == 1) {
        std::uint16_t two;
        std::memcpy(&two, bytes, 2);
        return two;
    }
    std::uint32_t four;
    std::memcpy(&four, bytes, 4);
    return (four * 0x9E3779B1u) >> m_hashShift;
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2,avx512f,avx512bw"))) std::size_t
PatternTable::filteredPlacesAvx512(const unsigned char* t, std::size_t n, std::size_t& i,
                                   const std::uint32_t* filters, std::size_t* places) {
    // Each 128-bit lane makes the four-byte windows of four places from the sixteen bytes it holds:
    // lanes 0 and 1 hold the bytes from i, lanes 2 and 3 those from i + 8.
    alignas(64) static constexpr unsigned char windowBytes[64] = {
        0, 1, 2, 3, 1, 2, 3, 4, 2, 3, 4, 5, 3, 4, 5, 6, 4, 5, 6, 7, 5, 6, 7, 8, 6, 7, 8, 9, 7, 8, 9, 10,
        0, 1, 2, 3, 1, 2, 3, 4, 2, 3, 4, 5, 3, 4, 5, 6, 4, 5, 6, 7, 5, 6, 7, 8, 6, 7, 8, 9, 7, 8, 9, 10};
    const __m512i windows = _mm512_load_si512(windowBytes);
    const __m512i golden = _mm512_set1_epi32(static_cast<int>(0x9E3779B1u));
    const __m512i filterA0 = _mm512_loadu_si512(filters);
    const __m512i filterA1 = _mm512_loadu_si512(filters + 16);
    const __m512i filterB0 = _mm512_loadu_si512(filters + 32);
    const __m512i filterB1 = _mm512_loadu_si512(filters + 48);
    const __m512i lowFive = _mm512_set1_epi32(31);
    const __m512i one = _mm512_set1_epi32(1);
    // GCC 12 takes the undefined lanes that the unmasked forms pass on for uninitialised values; the
    // zero-masked forms with every lane chosen are the same instructions without that.
    constexpr __mmask16 all = 0xFFFF;
    std::size_t count = 0;
    std::size_t at = i;
    for (; at + 24 <= n && count + 16 <= placesBatch; at += 16) {
        const __m256i low =
            _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t + at)));
        const __m256i high =
            _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t + at + 8)));
        const __m512i bytes = _mm512_maskz_inserti64x4(0xFF, _mm512_castsi256_si512(low), high, 1);
        const __m512i product = _mm512_mullo_epi32(_mm512_shuffle_epi8(bytes, windows), golden);
        // The word of each filter comes from the low five bits of the index (filterWordA, B).
        const __m512i wordA = _mm512_maskz_permutex2var_epi32(
            all, filterA0, _mm512_maskz_srli_epi32(all, product, 27), filterA1);
        const __m512i wordB = _mm512_maskz_permutex2var_epi32(
            all, filterB0, _mm512_maskz_srli_epi32(all, product, 17), filterB1);
        const __m512i bitA = _mm512_and_si512(_mm512_maskz_srli_epi32(all, product, 22), lowFive);
        const __m512i bitB = _mm512_and_si512(_mm512_maskz_srli_epi32(all, product, 12), lowFive);
        const __m512i both = _mm512_and_si512(_mm512_maskz_srlv_epi32(all, wordA, bitA),
                                              _mm512_maskz_srlv_epi32(all, wordB, bitB));
        for (unsigned mask = _mm512_test_epi32_mask(both, one); mask != 0; mask &= mask - 1) {
            places[count++] = at + static_cast<unsigned>(__builtin_ctz(mask));
        }
    }
    i = at;
    return count;
}

namespace {

// Word index & 31 of a filter held in four registers of eight words: each register gives its word
// for the low three bits, and bits 3 and 4 (moved to the sign bit) choose between them.
__attribute__((target("avx2"))) inline __m256i filterWords(const __m256i (&filter)[4], __m256i index) {
    const __m256 bit3 = _mm256_castsi256_ps(_mm256_slli_epi32(index, 28));
    const __m256 bit4 = _mm256_castsi256_ps(_mm256_slli_epi32(index, 27));
    const __m256 word0 = _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(filter[0], index));
    const __m256 word1 = _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(filter[1], index));
    const __m256 word2 = _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(filter[2], index));
    const __m256 word3 = _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(filter[3], index));
    const __m256 low = _mm256_blendv_ps(word0, word1, bit3);
    const __m256 high = _mm256_blendv_ps(word2, word3, bit3);
    return _mm256_castps_si256(_mm256_blendv_ps(low, high, bit4));
}

} // namespace

__attribute__((target("avx2"))) std::size_t PatternTable::filteredPlacesAvx2(const unsigned char* t,
                                                                             std::size_t n, std::size_t& i,
                                                                             const std::uint32_t* filters,
                                                                             std::size_t* places) {
    // The four-byte windows of places i to i + 3 in the low lane, i + 4 to i + 7 in the high one.
    const __m256i windows = _mm256_setr_epi8(0, 1, 2, 3, 1, 2, 3, 4, 2, 3, 4, 5, 3, 4, 5, 6, //
                                             4, 5, 6, 7, 5, 6, 7, 8, 6, 7, 8, 9, 7, 8, 9, 10);
    const __m256i golden = _mm256_set1_epi32(static_cast<int>(0x9E3779B1u));
    const __m256i lowFive = _mm256_set1_epi32(31);
    __m256i filterA[4], filterB[4];
    for (int k = 0; k < 4; ++k) {
        filterA[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(filters + 8 * k));
        filterB[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(filters + 32 + 8 * k));
    }
    std::size_t count = 0;
    std::size_t at = i;
    for (; at + 24 <= n && count + 8 <= placesBatch; at += 8) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + at));
        const __m256i product =
            _mm256_mullo_epi32(_mm256_shuffle_epi8(_mm256_broadcastsi128_si256(bytes), windows), golden);
        const __m256i wordA = filterWords(filterA, _mm256_srli_epi32(product, 27));
        const __m256i wordB = filterWords(filterB, _mm256_srli_epi32(product, 17));
        const __m256i bitA = _mm256_and_si256(_mm256_srli_epi32(product, 22), lowFive);
        const __m256i bitB = _mm256_and_si256(_mm256_srli_epi32(product, 12), lowFive);
        // Each passing place has its filter bits moved to bit 0 of both words.
        const __m256i both = _mm256_and_si256(_mm256_srlv_epi32(wordA, bitA), _mm256_srlv_epi32(wordB, bitB));
        auto mask =
            static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_slli_epi32(both, 31))));
        for (; mask != 0; mask &= mask - 1) {
            places[count++] = at + static_cast<unsigned>(__builtin_ctz(mask));
        }
    }
    i = at;
    return count;
}
#endif

} // namespace morvella::scan
