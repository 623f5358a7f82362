/*
 * Finds the places in a text where a pattern might begin by testing the first one to three bytes
 * of each place against per-bucket tables of byte halves. The constructor spreads the patterns
 * over buckets with planBuckets. For each tested byte it sets one bit per bucket in a low-half and
 * a high-half table. It also keeps each pattern's leading bytes as an entry, and m_from ranges the
 * entries bucket by bucket. candidates fills a batch of places with the bucket bits they pass,
 * using SSSE3, AVX2 or AVX-512 shuffles where the CPU has them and a padded tail for the last
 * bytes. liveBuckets gives the live mask that drops buckets whose patterns are all skipped.
 */
#include "engine/BucketScan.h"

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "engine/BucketPlan.h"
#include "engine/ByteSearch.h"

namespace morvella::scan {

namespace {

// The most candidates one call of candidates writes, so out must hold this many; each vector loop
// stops before a whole block could overflow it.
constexpr std::size_t batchSize = 256;

// The bucket bits of the place at t[at], from the tables of its first width bytes; a byte past the
// end allows every bucket (a pattern that needs it fails the comparison that follows).
inline unsigned bucketsAt(const unsigned char* t, std::size_t n, std::size_t at, unsigned width,
                          const std::uint8_t* tables) {
    // All eight bucket bits start set; each byte of the place then clears the buckets whose tables
    // lack its low half or its high half.
    unsigned bits = 0xFF;
    for (unsigned k = 0; k < width && at + k < n; ++k) {
        const unsigned byte = t[at + k];
        // Place k owns 32 table bytes: 16 indexed by the low half, then 16 by the high half; byte
        // 0x61 reads entries 1 and 16+6.
        bits &= tables[32 * k + (byte & 15)] & tables[32 * k + 16 + (byte >> 4)];
    }
    return bits;
}

#if defined(__x86_64__) || defined(__i386__)

// Tests 16 places per step: pshufb looks up the halves of all 16 bytes at once, and the lookups
// ANDed together, starting from live, give each place its bucket bits. Moves i to the first place
// not tested and returns how many candidates it wrote.
template <typename Candidate, unsigned Width>
__attribute__((target("ssse3"))) std::size_t placesSsse3(const unsigned char* t, std::size_t n,
                                                         std::size_t& i, std::uint8_t live,
                                                         const std::uint8_t* tables, Candidate* out) {
    // The aligned loads need each 16-byte table row on a 16-byte boundary.
    __m128i low[Width], high[Width];
    for (unsigned k = 0; k < Width; ++k) {
        low[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(tables + 32 * k));
        high[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(tables + 32 * k + 16));
    }
    const __m128i nibble = _mm_set1_epi8(0x0F);
    const __m128i alive = _mm_set1_epi8(static_cast<char>(live));
    std::size_t count = 0;
    std::size_t at = i;
    // Runs only while the last byte a block reads, t[at+15+Width-1], lies before n, and while a
    // whole block of 16 candidates still fits in out.
    for (; at + 16 + Width - 1 <= n && count + 16 <= batchSize; at += 16) {
        __m128i acc = alive;
        for (unsigned k = 0; k < Width; ++k) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + at + k));
            acc = _mm_and_si128(acc, _mm_shuffle_epi8(low[k], _mm_and_si128(v, nibble)));
            // The 16-bit shift moves the low bits of the neighbouring byte into each byte's top
            // half; masking with 0x0F keeps only this byte's true high half.
            acc = _mm_and_si128(acc, _mm_shuffle_epi8(high[k], _mm_and_si128(_mm_srli_epi16(v, 4), nibble)));
        }
        // movemask of the compare marks the lanes whose bits are all zero; xor with 0xFFFF turns
        // that into the lanes that pass.
        auto mask =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(acc, _mm_setzero_si128()))) ^ 0xFFFFu;
        if (mask != 0) {
            alignas(16) std::uint8_t bits[16];
            _mm_store_si128(reinterpret_cast<__m128i*>(bits), acc);
            for (; mask != 0; mask &= mask - 1) {
                const unsigned j = static_cast<unsigned>(__builtin_ctz(mask));
                out[count++] = {at + j, bits[j]};
            }
        }
    }
    i = at;
    return count;
}

template <typename Candidate, unsigned Width>
__attribute__((target("avx2"))) std::size_t placesAvx2(const unsigned char* t, std::size_t n, std::size_t& i,
                                                       std::uint8_t live, const std::uint8_t* tables,
                                                       Candidate* out) {
    __m256i low[Width], high[Width];
    for (unsigned k = 0; k < Width; ++k) {
        // The 256-bit shuffle looks up within each 128-bit lane, so each 16-entry table is copied
        // into both lanes.
        low[k] =
            _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(tables + 32 * k)));
        high[k] = _mm256_broadcastsi128_si256(
            _mm_load_si128(reinterpret_cast<const __m128i*>(tables + 32 * k + 16)));
    }
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i alive = _mm256_set1_epi8(static_cast<char>(live));
    std::size_t count = 0;
    std::size_t at = i;
    for (; at + 32 + Width - 1 <= n && count + 32 <= batchSize; at += 32) {
        __m256i acc = alive;
        for (unsigned k = 0; k < Width; ++k) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + at + k));
            acc = _mm256_and_si256(acc, _mm256_shuffle_epi8(low[k], _mm256_and_si256(v, nibble)));
            acc = _mm256_and_si256(
                acc, _mm256_shuffle_epi8(high[k], _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble)));
        }
        // Inverting the mask of zero lanes leaves one bit per passing place in the 32 low bits.
        auto mask =
            ~static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(acc, _mm256_setzero_si256())));
        if (mask != 0) {
            alignas(32) std::uint8_t bits[32];
            _mm256_store_si256(reinterpret_cast<__m256i*>(bits), acc);
            for (; mask != 0; mask &= mask - 1) {
                const unsigned j = static_cast<unsigned>(__builtin_ctz(mask));
                out[count++] = {at + j, bits[j]};
            }
        }
    }
    i = at;
    return count;
}

template <typename Candidate, unsigned Width>
__attribute__((target("avx2,avx512f,avx512bw"))) std::size_t
placesAvx512(const unsigned char* t, std::size_t n, std::size_t& i, std::uint8_t live,
             const std::uint8_t* tables, Candidate* out) {
    // GCC 12 takes the undefined lanes that the unmasked broadcast passes on for uninitialised values;
    // the zero-masked form with every lane chosen is the same instruction without that.
    constexpr __mmask16 all = 0xFFFF;
    __m512i low[Width], high[Width];
    for (unsigned k = 0; k < Width; ++k) {
        // The 512-bit shuffle also looks up within 128-bit lanes, so each table is repeated in all
        // four of them.
        low[k] = _mm512_maskz_broadcast_i32x4(
            all, _mm_load_si128(reinterpret_cast<const __m128i*>(tables + 32 * k)));
        high[k] = _mm512_maskz_broadcast_i32x4(
            all, _mm_load_si128(reinterpret_cast<const __m128i*>(tables + 32 * k + 16)));
    }
    const __m512i nibble = _mm512_set1_epi8(0x0F);
    const __m512i alive = _mm512_set1_epi8(static_cast<char>(live));
    std::size_t count = 0;
    std::size_t at = i;
    for (; at + 64 + Width - 1 <= n && count + 64 <= batchSize; at += 64) {
        __m512i acc = alive;
        for (unsigned k = 0; k < Width; ++k) {
            const __m512i v = _mm512_loadu_si512(t + at + k);
            acc = _mm512_and_si512(acc, _mm512_shuffle_epi8(low[k], _mm512_and_si512(v, nibble)));
            acc = _mm512_and_si512(
                acc, _mm512_shuffle_epi8(high[k], _mm512_and_si512(_mm512_srli_epi16(v, 4), nibble)));
        }
        // Testing acc against itself sets a mask bit for every non-zero lane, which marks exactly
        // the passing places.
        std::uint64_t mask = _mm512_test_epi8_mask(acc, acc);
        if (mask != 0) {
            alignas(64) std::uint8_t bits[64];
            _mm512_store_si512(bits, acc);
            for (; mask != 0; mask &= mask - 1) {
                const unsigned j = static_cast<unsigned>(__builtin_ctzll(mask));
                out[count++] = {at + j, bits[j]};
            }
        }
    }
    i = at;
    return count;
}

// Takes the widest path the CPU flags allow and falls back to SSSE3, the level usable reports.
template <typename Candidate, unsigned Width>
std::size_t vectorPlaces(const unsigned char* t, std::size_t n, std::size_t& i, std::uint8_t live,
                         const std::uint8_t* tables, Candidate* out) {
    if (haveAvx512) {
        return placesAvx512<Candidate, Width>(t, n, i, live, tables, out);
    }
    if (haveAvx2) {
        return placesAvx2<Candidate, Width>(t, n, i, live, tables, out);
    }
    return placesSsse3<Candidate, Width>(t, n, i, live, tables, out);
}

#endif

} // namespace

BucketScan::BucketScan(const std::vector<std::string_view>& patterns, const std::vector<std::uint32_t>& which)
    : m_patterns(patterns) {
    std::size_t longest = 0;
    for (std::uint32_t p : which) {
        longest = std::max(longest, patterns[p].size());
    }
    // At most three bytes are tested per place; if the longest pattern has two bytes, only two are
    // tested.
    m_width = static_cast<unsigned>(std::min<std::size_t>(3, longest));
    // Halves is true because the tables admit a byte by its low half and its high half separately,
    // so the plan rates groups by the byte mixtures that lets through.
    const BucketPlan plan = planBuckets(patterns, which, buckets, m_width, true);
    const std::vector<std::uint32_t>& order = plan.order;
    const std::vector<std::uint8_t>& bucketOf = plan.bucketOf;
    m_entries.resize(order.size());
    for (std::size_t k = 0; k < order.size(); ++k) {
        const std::string_view pattern = patterns[order[k]];
        // The pattern's bucket, as one bit of the eight-bit table entries.
        const unsigned bit = 1u << bucketOf[k];
        const auto* bytes = reinterpret_cast<const unsigned char*>(pattern.data());
        for (unsigned w = 0; w < m_width; ++w) {
            std::uint8_t* table = m_tables.data() + 32 * w;
            if (w < pattern.size()) {
                // If 'a' (0x61) and 'r' (0x72) share a bucket at place 0, entries 1, 2, 16+6 and
                // 16+7 get its bit, so 'b' (0x62) and 'q' (0x71) pass as well.
                table[bytes[w] & 15] |= static_cast<std::uint8_t>(bit);
                table[16 + (bytes[w] >> 4)] |= static_cast<std::uint8_t>(bit);
            } else {
                // Places past a short pattern's end put no limit on it: every entry gets its bit,
                // so with width 3 the pattern "ab" lets any byte through at place 2.
                for (unsigned e = 0; e < 32; ++e) {
                    table[e] |= static_cast<std::uint8_t>(bit);
                }
            }
        }
        // Buckets are runs of order, so the entries stay in order too.
        ++m_from[bucketOf[k] + 1];
        // Keeps up to eight leading bytes with a mask of the bytes that count: length 3 gives
        // 0xFFFFFF, and length 8 or more takes all ones because shifting a 64-bit 1 by 64 is
        // undefined.
        const std::size_t head = std::min<std::size_t>(8, pattern.size());
        Entry& e = m_entries[k];
        e = {0, head == 8 ? ~std::uint64_t(0) : (std::uint64_t(1) << (8 * head)) - 1, order[k],
             static_cast<std::uint32_t>(pattern.size())};
        std::memcpy(&e.head, pattern.data(), head);
    }
    // Prefix sums turn the per-bucket counts held in m_from[b+1] into starts, so bucket b's
    // entries run from m_from[b] up to m_from[b+1].
    for (std::size_t b = 0; b < buckets; ++b) {
        m_from[b + 1] += m_from[b];
    }
}

// Reports haveSsse3, the least that the x86 vector paths need.
bool BucketScan::usable() {
    return haveSsse3;
}

// Offers each bucket's bit in turn and keeps it only where the bucket still has a pattern that
// skip does not mark; with a null skip, every bucket that has a pattern stays.
std::uint8_t BucketScan::liveBuckets(const std::uint8_t* skip) const {
    std::uint8_t live = 0;
    for (unsigned b = 0; b < buckets; ++b) {
        live = liveBuckets(skip, b, live | static_cast<std::uint8_t>(1u << b));
    }
    return live;
}

// Returns live unchanged at the first pattern of the bucket that is not skipped; a bucket whose
// patterns are all skipped, or that has none, loses its bit.
std::uint8_t BucketScan::liveBuckets(const std::uint8_t* skip, unsigned bucket, std::uint8_t live) const {
    for (std::uint32_t k = m_from[bucket]; k < m_from[bucket + 1]; ++k) {
        if (skip == nullptr || skip[m_entries[k].pattern] == 0) {
            return live;
        }
    }
    return static_cast<std::uint8_t>(live & ~(1u << bucket));
}

std::size_t BucketScan::candidates(const unsigned char* t, std::size_t n, std::size_t& i, std::uint8_t live,
                                   Candidate* out) const {
    // Ties this file's batch limit to the class's, which the size of out rests on.
    static_assert(batchSize == BucketScan::batchSize);
    std::size_t count = 0;
#if defined(__x86_64__) || defined(__i386__)
    auto places = [&](const unsigned char* text, std::size_t size, std::size_t& at, Candidate* into) {
        switch (m_width) {
        case 1:
            return vectorPlaces<Candidate, 1>(text, size, at, live, m_tables.data(), into);
        case 2:
            return vectorPlaces<Candidate, 2>(text, size, at, live, m_tables.data(), into);
        default:
            return vectorPlaces<Candidate, 3>(text, size, at, live, m_tables.data(), into);
        }
    };
    // The bytes per step of the path that vectorPlaces will take.
    const std::size_t vector = haveAvx512 ? 64 : haveAvx2 ? 32 : 16;
    // The vector loop needs a whole block plus the width-1 bytes that the block's last place reads
    // after it.
    if (n - i >= vector + m_width - 1) {
        count = places(t, n, i, out);
    }
    // If text for a whole block is still left, the loop stopped because the batch was full;
    // otherwise the tail runs only while two vectors of candidates still fit.
    if (n - i >= vector + m_width - 1 || count + 2 * vector > batchSize) {
        return count; // the batch is full
    }
    if (i < n) {
        // The places left go to paddedTail, with the vector size and the width-1 bytes each place
        // reads past itself.
        count += paddedTail(t, n, i, vector, m_width - 1, out + count, places);
    }
    return count;
#endif
    // The last places, fewer than a vector holds.
    for (; i < n && count < batchSize; ++i) {
        // Without the x86 paths, every place comes through here one at a time through bucketsAt,
        // which ANDs the tables the same way as the vector loops.
        if (const unsigned bits = bucketsAt(t, n, i, m_width, m_tables.data()) & live; bits != 0) {
            out[count++] = {i, bits};
        }
    }
    return count;
}

} // namespace morvella::scan
