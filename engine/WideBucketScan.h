#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "engine/ScanPlace.h"

namespace morvella::scan {

// Finds every occurrence of a few dozen to a hundred-odd patterns, short and long, in one pass. The
// patterns are spread over sixteen buckets; for each of a place's first four bytes, a table of 256
// entries says which buckets hold a pattern with that byte there. With AVX-512 and its byte
// permutes, 64 places are looked up in all tables at once, whole bytes rather than their halves, so
// that far fewer places survive than with the bucket scan's nibble tables; only places whose bucket
// bits survive are compared with the patterns of their buckets. With AVX2 alone, 32 places at a
// time in tables of half bytes, as the bucket scan does.
class WideBucketScan {
public:
    // Looks for the patterns numbered in which. Keeps a reference to patterns, which must outlive
    // the scan; none of them is empty.
    WideBucketScan(const std::vector<std::string_view>& patterns, const std::vector<std::uint32_t>& which);

    // Whether the processor (AVX-512 with byte permutes, or AVX2) and the environment allow it.
    static bool usable();

    // As PatternTable::find: onMatch(p, end) for each occurrence of a pattern p not marked in skip,
    // until it returns false; returns false when it did. Occurrences come in the order of their starts.
    template <typename OnMatch>
    [[gnu::always_inline]] bool find(std::string_view text, const std::uint8_t* skip,
                                     OnMatch& onMatch) const {
        const auto* t = reinterpret_cast<const unsigned char*>(text.data());
        const std::size_t n = text.size();
        std::uint32_t live = liveBuckets(skip);
        Candidate batch[batchSize];
        std::size_t i = 0;
        while (live != 0 && i < n) {
            const std::size_t count = candidates(t, n, i, live, batch);
            for (std::size_t c = 0; c < count; ++c) {
                const std::size_t at = batch[c].at;
                const std::uint64_t head = headAt(t, n, at);
                for (std::uint32_t bits = batch[c].buckets & live; bits != 0; bits &= bits - 1) {
                    const unsigned b = static_cast<unsigned>(__builtin_ctz(bits));
                    for (std::uint32_t k = m_from[b]; k < m_from[b + 1]; ++k) {
                        const Entry& e = m_entries[k];
                        if ((head & e.mask) != e.head || e.size > n - at ||
                            (skip != nullptr && skip[e.pattern] != 0) ||
                            (e.size > 8 &&
                             std::memcmp(t + at + 8, m_patterns[e.pattern].data() + 8, e.size - 8) != 0)) {
                            continue;
                        }
                        if (!onMatch(e.pattern, at + e.size)) {
                            return false;
                        }
                        if (skip != nullptr && skip[e.pattern] != 0) {
                            live = liveBuckets(skip, b, live);
                        }
                    }
                }
            }
        }
        return true;
    }

private:
    static constexpr std::size_t batchSize = 256;
    static constexpr unsigned buckets = 16;
    static constexpr unsigned width = 4; // bytes of a place the tables look at

    using Candidate = ScanCandidate;
    using Entry = ScanEntry;

    // The next places from i on whose bucket bits in live survive the tables, up to batchSize of them;
    // moves i past the places looked at and returns how many it stored.
    std::size_t candidates(const unsigned char* t, std::size_t n, std::size_t& i, std::uint32_t live,
                           Candidate* out) const;
    // The buckets with a pattern not marked in skip; with bucket given, live with that one checked again.
    std::uint32_t liveBuckets(const std::uint8_t* skip) const;
    std::uint32_t liveBuckets(const std::uint8_t* skip, unsigned bucket, std::uint32_t live) const;

    const std::vector<std::string_view>& m_patterns;
    // For byte k of a place and each byte value, the buckets allowed there.
    std::array<std::array<std::uint16_t, 256>, width> m_allowed{};
    // The same for the vectors, split into buckets 0-7 and 8-15: byte 0's tables whole (256 bytes
    // each), then for bytes 1 to 3 tables of 128, each entry for a value with the top bit and without,
    // since the permutes look at seven bits only.
    alignas(64) std::array<std::uint8_t, 2 * 256 + 3 * 2 * 128> m_vectorTables{};
    // Without the byte permutes (AVX2): for byte k of a place, buckets 0-7 then 8-15, the buckets
    // allowed by its low half (16 entries), then by its high half.
    alignas(32) std::array<std::uint8_t, width * 2 * 32> m_nibbleTables{};
    std::array<std::uint32_t, buckets + 1>
        m_from{}; // bucket b's entries: m_entries[m_from[b], m_from[b + 1])
    std::vector<Entry> m_entries;
};

} // namespace morvella::scan
