/*
 * Builds WideBucketScan's tables from a bucket plan and fills batches of candidate places from
 * them, by AVX-512 byte permutes, AVX2 half-byte shuffles or a byte-by-byte loop. The constructor
 * turns each pattern's first four bytes into per-position masks of allowed buckets, derives the
 * permute and half-byte tables from those masks, and lays the entries out bucket by bucket with
 * m_from as prefix offsets. find in the header calls candidates again and again, each call moving
 * i forward, and compares each place with the entries of its surviving buckets.
 */
#include "engine/WideBucketScan.h"

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "engine/BucketPlan.h"
#include "engine/ByteSearch.h"
#include "text/CpuFeatures.h"

namespace morvella::scan {

namespace {

// Must equal WideBucketScan::batchSize, which candidates checks with a static_assert.
constexpr std::size_t batchSize = 256;

#if defined(__x86_64__) || defined(__i386__)

// Asked of the processor here rather than read from haveAvx512, whose value other files' start-up
// may not have set yet.
bool cpuHasVbmi() {
    // Runs during static initialization, before main, so the processor data must be set up here
    // before __builtin_cpu_supports can be asked.
    __builtin_cpu_init();
    return cpuHasAvx512() && __builtin_cpu_supports("avx512vbmi");
}

// Read once at start-up; it picks both the bucket plan (whole bytes or half bytes) and the vector
// routine, so the two always agree.
const bool haveVbmi = cpuHasVbmi();

// Looks at 64 places per step and returns how many candidates it stored. Only byte 0 is looked up
// with all eight bits; bytes 1 to 3 use tables folded over the top bit, so a few more places may
// pass, and the head comparison in find rejects them.
template <typename Candidate>
__attribute__((target("avx2,avx512f,avx512bw,avx512vbmi"))) std::size_t
placesVbmi(const unsigned char* t, std::size_t n, std::size_t& i, std::uint32_t live,
           const std::uint8_t* tables, Candidate* out) {
    // Byte 0's tables of 256 for buckets 0-7 and 8-15, in four registers each; bytes 1 to 3's
    // tables of 128, in two registers each.
    __m512i first[2][4];
    for (unsigned h = 0; h < 2; ++h) {
        for (unsigned r = 0; r < 4; ++r) {
            first[h][r] = _mm512_load_si512(tables + 256 * h + 64 * r);
        }
    }
    __m512i rest[3][2][2];
    for (unsigned k = 0; k < 3; ++k) {
        for (unsigned h = 0; h < 2; ++h) {
            for (unsigned r = 0; r < 2; ++r) {
                rest[k][h][r] = _mm512_load_si512(tables + 512 + 256 * k + 128 * h + 64 * r);
            }
        }
    }
    const __m512i aliveLow = _mm512_set1_epi8(static_cast<char>(live & 0xFF));
    const __m512i aliveHigh = _mm512_set1_epi8(static_cast<char>(live >> 8));
    std::size_t count = 0;
    std::size_t at = i;
    // The loads at at+1 to at+3 need three bytes past the 64. A step is taken only while the batch
    // still has room for all 64 places.
    for (; at + 64 + 3 <= n && count + 64 <= batchSize; at += 64) {
        const __m512i v = _mm512_loadu_si512(t + at);
        // A permute sees only seven bits of each index, so the top bit picks between the tables
        // for values 0-127 and 128-255.
        const __mmask64 top = _mm512_movepi8_mask(v);
        __m512i low = _mm512_and_si512(
            aliveLow, _mm512_mask_blend_epi8(top, _mm512_permutex2var_epi8(first[0][0], v, first[0][1]),
                                             _mm512_permutex2var_epi8(first[0][2], v, first[0][3])));
        __m512i high = _mm512_and_si512(
            aliveHigh, _mm512_mask_blend_epi8(top, _mm512_permutex2var_epi8(first[1][0], v, first[1][1]),
                                              _mm512_permutex2var_epi8(first[1][2], v, first[1][3])));
        // Byte k+1 of each place comes from a load shifted by k+1, so lane j of every vector still
        // belongs to place at+j.
        for (unsigned k = 0; k < 3; ++k) {
            const __m512i w = _mm512_loadu_si512(t + at + k + 1);
            low = _mm512_and_si512(low, _mm512_permutex2var_epi8(rest[k][0][0], w, rest[k][0][1]));
            high = _mm512_and_si512(high, _mm512_permutex2var_epi8(rest[k][1][0], w, rest[k][1][1]));
        }
        // Lanes where either half has a bucket bit left; each bit of the mask is one candidate
        // place.
        std::uint64_t mask = _mm512_test_epi8_mask(_mm512_or_si512(low, high), _mm512_or_si512(low, high));
        if (mask != 0) {
            alignas(64) std::uint8_t lowBits[64], highBits[64];
            _mm512_store_si512(lowBits, low);
            _mm512_store_si512(highBits, high);
            for (; mask != 0; mask &= mask - 1) {
                const unsigned j = static_cast<unsigned>(__builtin_ctzll(mask));
                // Packs the two halves back into sixteen bucket bits, with buckets 8-15 in the
                // high byte.
                out[count++] = {at + j, lowBits[j] | std::uint32_t(highBits[j]) << 8};
            }
        }
    }
    // Left at the first place not yet looked at, so the tail or the next call resumes there.
    i = at;
    return count;
}

// Looks at 32 places per step using half-byte tables. Places that survive are then checked against
// the full per-byte masks, so every candidate it stores has passed all four whole bytes.
template <typename Candidate>
__attribute__((target("avx2"))) std::size_t
placesAvx2(const unsigned char* t, std::size_t n, std::size_t& i, std::uint32_t live,
           const std::uint8_t* tables, const std::array<std::uint16_t, 256>* allowed, Candidate* out) {
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i aliveLow = _mm256_set1_epi8(static_cast<char>(live & 0xFF));
    const __m256i aliveHigh = _mm256_set1_epi8(static_cast<char>(live >> 8));
    // For byte k and buckets 0-7 or 8-15 (h): the low halves' table, then the high halves'.
    __m256i table[4][2][2];
    for (unsigned k = 0; k < 4; ++k) {
        for (unsigned h = 0; h < 2; ++h) {
            for (unsigned half = 0; half < 2; ++half) {
                // The same 16 entries go into both 128-bit lanes, because the byte shuffle only
                // indexes within its own lane.
                table[k][h][half] = _mm256_broadcastsi128_si256(
                    _mm_load_si128(reinterpret_cast<const __m128i*>(tables + 32 * (2 * k + h) + 16 * half)));
            }
        }
    }
    std::size_t count = 0;
    std::size_t at = i;
    for (; at + 32 + 3 <= n && count + 32 <= batchSize; at += 32) {
        __m256i low = aliveLow;
        __m256i high = aliveHigh;
        for (unsigned k = 0; k < 4; ++k) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + at + k));
            const __m256i lowHalves = _mm256_and_si256(v, nibble);
            // A 16-bit shift carries bits in from the neighbouring byte, but the mask keeps only
            // the byte's own high half.
            const __m256i highHalves = _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble);
            low = _mm256_and_si256(low, _mm256_and_si256(_mm256_shuffle_epi8(table[k][0][0], lowHalves),
                                                         _mm256_shuffle_epi8(table[k][0][1], highHalves)));
            high = _mm256_and_si256(high, _mm256_and_si256(_mm256_shuffle_epi8(table[k][1][0], lowHalves),
                                                           _mm256_shuffle_epi8(table[k][1][1], highHalves)));
        }
        // movemask of the equality with zero marks the empty lanes; inverting it marks the places
        // that survived.
        auto mask = ~static_cast<std::uint32_t>(
            _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_or_si256(low, high), _mm256_setzero_si256())));
        if (mask != 0) {
            alignas(32) std::uint8_t lowBits[32], highBits[32];
            _mm256_store_si256(reinterpret_cast<__m256i*>(lowBits), low);
            _mm256_store_si256(reinterpret_cast<__m256i*>(highBits), high);
            // The half-byte tables let through several times the places the whole bytes would; the
            // whole bytes, looked up here, spare most of them the comparisons with their buckets.
            for (; mask != 0; mask &= mask - 1) {
                const std::size_t j = static_cast<unsigned>(__builtin_ctz(mask));
                // at+j+3 stays below n, because the loop condition left three bytes past the
                // vector.
                const std::uint32_t bits = (lowBits[j] | std::uint32_t(highBits[j]) << 8) &
                                           allowed[0][t[at + j]] & allowed[1][t[at + j + 1]] &
                                           allowed[2][t[at + j + 2]] & allowed[3][t[at + j + 3]];
                if (bits != 0) {
                    out[count++] = {at + j, bits};
                }
            }
        }
    }
    i = at;
    return count;
}

#endif

} // namespace

WideBucketScan::WideBucketScan(const std::vector<std::string_view>& patterns,
                               const std::vector<std::uint32_t>& which)
    : m_patterns(patterns) {
    // Without the byte permutes the tables see half bytes, and the buckets are planned for them.
    const BucketPlan plan = planBuckets(patterns, which, buckets, width, !haveVbmi);
    const std::vector<std::uint32_t>& order = plan.order;
    const std::vector<std::uint8_t>& bucketOf = plan.bucketOf;
    m_entries.resize(order.size());
    for (std::size_t k = 0; k < order.size(); ++k) {
        const std::string_view pattern = patterns[order[k]];
        const auto bit = static_cast<std::uint16_t>(1u << bucketOf[k]);
        const auto* bytes = reinterpret_cast<const unsigned char*>(pattern.data());
        for (unsigned w = 0; w < width; ++w) {
            if (w < pattern.size()) {
                m_allowed[w][bytes[w]] |= bit;
            } else {
                // Where the pattern is shorter than the position, any byte may stand there. For
                // example, a two-byte pattern allows its bucket for every value at positions 2 and
                // 3.
                for (std::uint16_t& allowed : m_allowed[w]) {
                    allowed |= bit;
                }
            }
        }
        // Buckets are runs of order, so the entries stay in order too.
        ++m_from[bucketOf[k] + 1];
        const std::size_t head = std::min<std::size_t>(8, pattern.size());
        Entry& e = m_entries[k];
        // The mask keeps the low head bytes. For a three-byte pattern it is (1 << 24) - 1, so only
        // three bytes of the text's head are compared.
        e = {0, head == 8 ? ~std::uint64_t(0) : (std::uint64_t(1) << (8 * head)) - 1, order[k],
             static_cast<std::uint32_t>(pattern.size())};
        std::memcpy(&e.head, pattern.data(), head);
    }
    // For example, bucket sizes 2, 0, 3 turn into m_from 0, 2, 2, 5, so bucket 1 gets the empty
    // range [2, 2).
    for (std::size_t b = 0; b < buckets; ++b) {
        m_from[b + 1] += m_from[b];
    }
    for (unsigned w = 0; w < width; ++w) {
        for (unsigned v = 0; v < 256; ++v) {
            for (unsigned h = 0; h < 2; ++h) {
                const auto bits = static_cast<std::uint8_t>(m_allowed[w][v] >> (8 * h));
                // A value's buckets are OR'd under both of its half bytes. ANDing the two lookups
                // therefore gives a superset of the true buckets, and placesAvx2 narrows it again
                // with m_allowed.
                m_nibbleTables[32 * (2 * w + h) + (v & 15)] |= bits;
                m_nibbleTables[32 * (2 * w + h) + 16 + (v >> 4)] |= bits;
            }
        }
    }
    for (unsigned h = 0; h < 2; ++h) {
        for (unsigned v = 0; v < 256; ++v) {
            m_vectorTables[256 * h + v] = static_cast<std::uint8_t>(m_allowed[0][v] >> (8 * h));
        }
        for (unsigned w = 1; w < width; ++w) {
            for (unsigned v = 0; v < 128; ++v) {
                // The permutes ignore the top bit, so the entry for v must allow what both v and
                // v|128 allow.
                const unsigned both = m_allowed[w][v] | m_allowed[w][v | 128];
                m_vectorTables[512 + 256 * (w - 1) + 128 * h + v] =
                    static_cast<std::uint8_t>(both >> (8 * h));
            }
        }
    }
}

bool WideBucketScan::usable() {
#if defined(__x86_64__) || defined(__i386__)
    return haveVbmi || haveAvx2;
#else
    return false;
#endif
}

// A bucket is live only when it has at least one entry not marked in skip; empty buckets are never
// live.
std::uint32_t WideBucketScan::liveBuckets(const std::uint8_t* skip) const {
    std::uint32_t live = 0;
    for (unsigned b = 0; b < buckets; ++b) {
        live = liveBuckets(skip, b, live | (1u << b));
    }
    return live;
}

std::uint32_t WideBucketScan::liveBuckets(const std::uint8_t* skip, unsigned bucket,
                                          std::uint32_t live) const {
    // Any single unskipped entry keeps the bucket live; the entry-by-entry check is only run again
    // for the bucket whose pattern was just skipped.
    for (std::uint32_t k = m_from[bucket]; k < m_from[bucket + 1]; ++k) {
        if (skip == nullptr || skip[m_entries[k].pattern] == 0) {
            return live;
        }
    }
    return live & ~(1u << bucket);
}

std::size_t WideBucketScan::candidates(const unsigned char* t, std::size_t n, std::size_t& i,
                                       std::uint32_t live, Candidate* out) const {
    // Keeps the batch array in find and the routines here the same size.
    static_assert(batchSize == WideBucketScan::batchSize);
    std::size_t count = 0;
#if defined(__x86_64__) || defined(__i386__)
    if (haveVbmi || haveAvx2) {
        auto places = [&](const unsigned char* text, std::size_t size, std::size_t& at, Candidate* into) {
            return haveVbmi ? placesVbmi(text, size, at, live, m_vectorTables.data(), into)
                            : placesAvx2(text, size, at, live, m_nibbleTables.data(), m_allowed.data(), into);
        };
        const std::size_t vector = haveVbmi ? 64 : 32;
        // A vector step needs 64+3 or 32+3 bytes from i; shorter texts go straight to the tail.
        if (n - i >= vector + width - 1) {
            count = places(t, n, i, out);
        }
        // Returns if vector places remain, which happens only when the batch filled up. It also
        // returns if the tail might not fit, for example with 64-byte vectors once more than 128
        // are stored. find calls again while i < n.
        if (n - i >= vector + width - 1 || count + 2 * vector > batchSize) {
            return count; // the batch is full
        }
        // paddedTail handles the last places, fewer than a vector plus three bytes, using the same
        // routine.
        if (i < n) {
            count += paddedTail(t, n, i, vector, width - 1, out + count, places);
        }
        return count;
    }
#endif
    // The last places, fewer than a vector holds; a byte past the end allows every bucket (a pattern
    // that needs it fails the comparison that follows).
    for (; i < n && count < batchSize; ++i) {
        std::uint32_t bits = live;
        // Positions past the end are left out of the AND, so they allow every bucket.
        for (unsigned k = 0; k < width && i + k < n; ++k) {
            bits &= m_allowed[k][t[i + k]];
        }
        if (bits != 0) {
            out[count++] = {i, bits};
        }
    }
    return count;
}

} // namespace morvella::scan
