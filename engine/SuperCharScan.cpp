#include "engine/SuperCharScan.h"

#include <algorithm>
#include <bit>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "engine/ByteSearch.h"

namespace morvella::scan {

namespace {

// The bit of the table's entries that rules bucket b out at offset j of a place.
constexpr std::uint64_t ruledOut(unsigned j, unsigned b) {
    return std::uint64_t(1) << (8 * (7 - j) + b);
}

inline std::uint32_t superChar(const unsigned char* t, std::size_t q) {
    return t[q] | std::uint32_t(t[q + 1]) << 8;
}

// Stores the places of a block of eight from at whose byte in state leaves a bucket open.
template <typename Candidate>
inline void emitOpen(std::uint64_t state, std::size_t at, Candidate* out, std::size_t& count) {
    for (std::uint64_t open = ~state; open != 0;) {
        const unsigned c = static_cast<unsigned>(__builtin_ctzll(open)) / 8;
        out[count++] = {at + c, static_cast<std::uint32_t>(open >> (8 * c)) & 0xFF};
        open &= ~(std::uint64_t(0xFF) << (8 * c));
    }
}

#if defined(__x86_64__) || defined(__i386__)
// The blocks of the scan below, the eight entries of a block loaded into one vector and moved to
// their offsets there, which leaves the other units free for the loads; while 16 bytes remain from i.
template <typename Candidate>
__attribute__((target("avx2,avx512f"))) std::size_t
blocksAvx512(const unsigned char* t, std::size_t n, std::size_t& i, std::uint64_t& carry, std::uint64_t dead,
             const std::uint64_t* table, Candidate* out, std::size_t batch) {
    // GCC 12 takes the undefined lanes that the unmasked forms pass on for uninitialised values; the
    // zero-masked forms with every lane chosen are the same instructions without that.
    constexpr __mmask8 all = 0xFF;
    const __m512i up = _mm512_setr_epi64(0, 8, 16, 24, 32, 40, 48, 56);
    const __m512i down = _mm512_setr_epi64(64, 56, 48, 40, 32, 24, 16, 8);
    std::size_t count = 0;
    std::size_t at = i;
    std::uint64_t from = carry;
    for (; at + 16 <= n && count + 8 <= batch; at += 8) {
        auto two = [&](std::size_t q) {
            const __m128i low = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(table + superChar(t, q)));
            return _mm_castpd_si128(_mm_loadh_pd(
                _mm_castsi128_pd(low), reinterpret_cast<const double*>(table + superChar(t, q + 1))));
        };
        const __m256i low = _mm256_set_m128i(two(at + 9), two(at + 7));
        const __m256i high = _mm256_set_m128i(two(at + 13), two(at + 11));
        const __m512i entries =
            _mm512_mask_broadcast_i64x4(_mm512_maskz_broadcast_i64x4(0x0F, low), 0xF0, high);
        const __m512i mine = _mm512_maskz_sllv_epi64(all, entries, up);
        const __m512i next = _mm512_maskz_srlv_epi64(all, entries, down);
        // Both ORed across their lanes at once: mine's in the low half of each pair, next's in the high.
        const __m512i pairwise = _mm512_or_si512(_mm512_maskz_unpacklo_epi64(all, mine, next),
                                                 _mm512_maskz_unpackhi_epi64(all, mine, next));
        const __m256i half = _mm256_or_si256(_mm512_maskz_extracti64x4_epi64(0xF, pairwise, 0),
                                             _mm512_maskz_extracti64x4_epi64(0xF, pairwise, 1));
        const __m128i both = _mm_or_si128(_mm256_castsi256_si128(half), _mm256_extracti128_si256(half, 1));
        const std::uint64_t state = static_cast<std::uint64_t>(_mm_cvtsi128_si64(both)) | from | dead;
        from = static_cast<std::uint64_t>(_mm_extract_epi64(both, 1));
        if (state != ~std::uint64_t(0)) {
            emitOpen(state, at, out, count);
        }
    }
    carry = from;
    i = at;
    return count;
}

// The same with AVX2: the eight entries in two vectors of four.
template <typename Candidate>
__attribute__((target("avx2"))) std::size_t
blocksAvx2(const unsigned char* t, std::size_t n, std::size_t& i, std::uint64_t& carry, std::uint64_t dead,
           const std::uint64_t* table, Candidate* out, std::size_t batch) {
    const __m256i upLow = _mm256_setr_epi64x(0, 8, 16, 24);
    const __m256i upHigh = _mm256_setr_epi64x(32, 40, 48, 56);
    const __m256i downLow = _mm256_setr_epi64x(64, 56, 48, 40);
    const __m256i downHigh = _mm256_setr_epi64x(32, 24, 16, 8);
    std::size_t count = 0;
    std::size_t at = i;
    std::uint64_t from = carry;
    for (; at + 16 <= n && count + 8 <= batch; at += 8) {
        auto two = [&](std::size_t q) {
            const __m128i low = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(table + superChar(t, q)));
            return _mm_castpd_si128(_mm_loadh_pd(
                _mm_castsi128_pd(low), reinterpret_cast<const double*>(table + superChar(t, q + 1))));
        };
        const __m256i low = _mm256_set_m128i(two(at + 9), two(at + 7));
        const __m256i high = _mm256_set_m128i(two(at + 13), two(at + 11));
        const __m256i mine = _mm256_or_si256(_mm256_sllv_epi64(low, upLow), _mm256_sllv_epi64(high, upHigh));
        const __m256i next =
            _mm256_or_si256(_mm256_srlv_epi64(low, downLow), _mm256_srlv_epi64(high, downHigh));
        const __m256i pairwise =
            _mm256_or_si256(_mm256_unpacklo_epi64(mine, next), _mm256_unpackhi_epi64(mine, next));
        const __m128i both =
            _mm_or_si128(_mm256_castsi256_si128(pairwise), _mm256_extracti128_si256(pairwise, 1));
        const std::uint64_t state = static_cast<std::uint64_t>(_mm_cvtsi128_si64(both)) | from | dead;
        from = static_cast<std::uint64_t>(_mm_extract_epi64(both, 1));
        if (state != ~std::uint64_t(0)) {
            emitOpen(state, at, out, count);
        }
    }
    carry = from;
    i = at;
    return count;
}
#endif

} // namespace

SuperCharScan::SuperCharScan(const std::vector<std::string_view>& patterns,
                             const std::vector<std::uint32_t>& which)
    : m_patterns(patterns) {
    // A bucket rules a place out only as well as its shortest pattern does (past that one's end, any
    // bytes may follow), so patterns of alike length share a bucket, and the shortest ones, which
    // would weaken a bucket the most, have buckets of their own.
    std::vector<std::uint32_t> order(which);
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return patterns[a].size() != patterns[b].size() ? patterns[a].size() < patterns[b].size()
                                                        : patterns[a] < patterns[b];
    });
    std::vector<std::uint8_t> bucketOf(order.size(), 0); // by place in order
    std::array<std::size_t, buckets> shortest{};
    unsigned bucket = 0;
    std::size_t inBucket = 0;
    std::size_t share = (order.size() + buckets - 1) / buckets;
    for (std::size_t k = 0; k < order.size(); ++k) {
        const std::size_t size = patterns[order[k]].size();
        if (inBucket != 0 && bucket + 1 < buckets &&
            (inBucket >= share || (shortest[bucket] < 5 && size > shortest[bucket]))) {
            ++bucket;
            inBucket = 0;
            share = (order.size() - k + (buckets - bucket) - 1) / (buckets - bucket);
        }
        if (inBucket == 0) {
            shortest[bucket] = size;
        }
        bucketOf[k] = static_cast<std::uint8_t>(bucket);
        ++inBucket;
    }
    const unsigned used = order.empty() ? 0 : bucket + 1;

    // Offsets a bucket's patterns all reach with two bytes; a pattern of one byte reaches offset 0 with
    // any byte after it.
    std::array<unsigned, buckets> reach{};
    std::uint64_t anyBytes = 0;
    for (unsigned b = 0; b < used; ++b) {
        reach[b] =
            shortest[b] == 1 ? 1 : static_cast<unsigned>(std::min<std::size_t>(shortest[b] - 1, offsets));
        for (unsigned j = reach[b]; j < offsets; ++j) {
            anyBytes |= ruledOut(j, b);
        }
        const std::size_t keyBytes = std::min<std::size_t>(shortest[b], 4);
        m_keyMask[b] = (std::uint64_t(1) << (8 * keyBytes)) - 1;
    }
    m_table.assign(65536, ~anyBytes);
    for (std::size_t k = 0; k < order.size(); ++k) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(patterns[order[k]].data());
        const unsigned b = bucketOf[k];
        if (patterns[order[k]].size() == 1) {
            for (std::uint32_t next = 0; next < 256; ++next) {
                m_table[bytes[0] | next << 8] &= ~ruledOut(0, b);
            }
            continue;
        }
        for (unsigned j = 0; j < reach[b]; ++j) {
            m_table[superChar(bytes, j)] &= ~ruledOut(j, b);
        }
    }

    // The hashed table that a candidate place is looked up in, about half full.
    const unsigned slotBits = std::max(6u, static_cast<unsigned>(std::bit_width(order.size() * 2)));
    m_slotShift = 64 - slotBits;
    const std::size_t slots = std::size_t(1) << slotBits;
    m_taken.assign(slots / 64, 0);
    m_from.assign(slots + 1, 0);
    std::vector<std::uint32_t> slotOfEntry(order.size());
    for (std::size_t k = 0; k < order.size(); ++k) {
        const std::string_view pattern = patterns[order[k]];
        std::uint64_t head = 0;
        std::memcpy(&head, pattern.data(), std::min<std::size_t>(8, pattern.size()));
        slotOfEntry[k] = slotOf(bucketOf[k], head & m_keyMask[bucketOf[k]]);
        ++m_from[slotOfEntry[k] + 1];
        m_taken[slotOfEntry[k] >> 6] |= std::uint64_t(1) << (slotOfEntry[k] & 63);
    }
    for (std::size_t s = 0; s < slots; ++s) {
        m_from[s + 1] += m_from[s];
    }
    m_entries.resize(order.size());
    std::vector<std::uint32_t> fill(m_from.begin(), m_from.end() - 1);
    for (std::size_t k = 0; k < order.size(); ++k) {
        const std::string_view pattern = patterns[order[k]];
        const std::size_t head = std::min<std::size_t>(8, pattern.size());
        Entry& e = m_entries[fill[slotOfEntry[k]]++];
        e = {0, head == 8 ? ~std::uint64_t(0) : (std::uint64_t(1) << (8 * head)) - 1, order[k],
             static_cast<std::uint32_t>(pattern.size()), bucketOf[k]};
        std::memcpy(&e.head, pattern.data(), head);
    }

    m_bucketPatterns = order; // buckets are runs of order
    for (std::size_t k = 0; k < order.size(); ++k) {
        ++m_bucketFrom[bucketOf[k] + 1];
    }
    for (unsigned b = 0; b < buckets; ++b) {
        m_bucketFrom[b + 1] += m_bucketFrom[b];
    }
}

std::uint8_t SuperCharScan::liveBuckets(const std::uint8_t* skip) const {
    std::uint8_t live = 0;
    for (unsigned b = 0; b < buckets; ++b) {
        if (m_bucketFrom[b] != m_bucketFrom[b + 1]) {
            live = liveBuckets(skip, b, live | static_cast<std::uint8_t>(1u << b));
        }
    }
    return live;
}

std::uint8_t SuperCharScan::liveBuckets(const std::uint8_t* skip, unsigned bucket, std::uint8_t live) const {
    for (std::uint32_t k = m_bucketFrom[bucket]; k < m_bucketFrom[bucket + 1]; ++k) {
        if (skip == nullptr || skip[m_bucketPatterns[k]] == 0) {
            return live;
        }
    }
    return static_cast<std::uint8_t>(live & ~(1u << bucket));
}

std::size_t SuperCharScan::candidates(const unsigned char* t, std::size_t n, std::size_t& i,
                                      std::uint8_t live, Candidate* out) const {
    std::size_t count = 0;
    if (i + 16 <= n) {
        count = blocks(t, n, i, live, out);
        if (i + 16 <= n) {
            return count; // the batch is full
        }
    }
    // The last places, fewer than 16 bytes from them to the end: past it, a byte reads as zero,
    // which rules out only buckets whose patterns do not fit in what is left of the text.
    if (i < n && count + 16 <= batchSize) {
        count += paddedTail(t, n, i, 8, 8, out + count,
                            [&](const unsigned char* text, std::size_t size, std::size_t& at,
                                Candidate* into) { return blocks(text, size, at, live, into); });
    }
    return count;
}

// The places from i on in blocks of eight, while 16 bytes remain from the block: the super
// characters at places i + 7 to i + 14 give their bits to the block's places (moved up) and to the
// next eight (moved down, kept in carry).
std::size_t SuperCharScan::blocks(const unsigned char* t, std::size_t n, std::size_t& i, std::uint8_t live,
                                  Candidate* out) const {
    const std::uint64_t* table = m_table.data();
    const std::uint64_t dead = 0x0101010101010101ull * static_cast<std::uint8_t>(~live);
    std::size_t count = 0;
    std::size_t at = i;
    std::uint64_t carry = 0;
    for (unsigned s = 0; s < 7; ++s) {
        carry |= table[superChar(t, at + s)] >> (8 * (7 - s));
    }
#if defined(__x86_64__) || defined(__i386__)
    if (haveAvx512) {
        count = blocksAvx512(t, n, at, carry, dead, table, out, batchSize);
    } else if (haveAvx2) {
        count = blocksAvx2(t, n, at, carry, dead, table, out, batchSize);
    }
#endif
    for (; at + 16 <= n && count + 8 <= batchSize; at += 8) {
        std::uint64_t w;
        std::memcpy(&w, t + at + 7, 8);
        const std::uint64_t v0 = table[w & 0xFFFF];
        const std::uint64_t v1 = table[(w >> 8) & 0xFFFF];
        const std::uint64_t v2 = table[(w >> 16) & 0xFFFF];
        const std::uint64_t v3 = table[(w >> 24) & 0xFFFF];
        const std::uint64_t v4 = table[(w >> 32) & 0xFFFF];
        const std::uint64_t v5 = table[(w >> 40) & 0xFFFF];
        const std::uint64_t v6 = table[(w >> 48) & 0xFFFF];
        const std::uint64_t v7 = table[superChar(t, at + 14)];
        const std::uint64_t state =
            carry | dead | v0 | v1 << 8 | v2 << 16 | v3 << 24 | v4 << 32 | v5 << 40 | v6 << 48 | v7 << 56;
        carry = v1 >> 56 | v2 >> 48 | v3 >> 40 | v4 >> 32 | v5 >> 24 | v6 >> 16 | v7 >> 8;
        if (state != ~std::uint64_t(0)) {
            emitOpen(state, at, out, count);
        }
    }
    i = at;
    return count;
}

} // namespace morvella::scan
