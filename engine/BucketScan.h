#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "engine/ScanPlace.h"

namespace morvella::scan {

// Finds every occurrence of a few dozen to a few hundred patterns with vector shuffles. The patterns
// are spread over eight buckets; for each of the first few bytes of a place, two tables of sixteen
// entries (one for the byte's low half, one for its high half) say which buckets hold a pattern with
// that half there. A vector of places is looked up in all tables at once (PSHUFB), and only places
// whose bucket bits survive are compared with the patterns of their buckets. SSSE3, AVX2 or AVX-512,
// whichever the processor has and the environment allows; none without them (see usable()).
class BucketScan {
public:
    // Looks for the patterns numbered in which (a few hundred at most). Keeps a reference to
    // patterns, which must outlive the scan; none of them is empty.
    BucketScan(const std::vector<std::string_view>& patterns, const std::vector<std::uint32_t>& which);

    // Whether the processor and the environment allow the vector shuffles.
    static bool usable();

    // As PatternTable::find: onMatch(p, end) for each occurrence of a pattern p not marked in skip,
    // until it returns false; returns false when it did. Occurrences come in the order of their starts.
    template <typename OnMatch>
    [[gnu::always_inline]] bool find(std::string_view text, const std::uint8_t* skip,
                                     OnMatch& onMatch) const {
        const auto* t = reinterpret_cast<const unsigned char*>(text.data());
        const std::size_t n = text.size();
        std::uint8_t live = liveBuckets(skip);
        Candidate batch[batchSize];
        std::size_t i = 0;
        while (live != 0 && i < n) {
            const std::size_t count = candidates(t, n, i, live, batch);
            for (std::size_t c = 0; c < count; ++c) {
                const std::size_t at = batch[c].at;
                const std::uint64_t head = headAt(t, n, at);
                for (unsigned bits = batch[c].buckets & live; bits != 0; bits &= bits - 1) {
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
    static constexpr std::size_t buckets = 8;

    using Candidate = ScanCandidate;
    using Entry = ScanEntry;

    // The next places from i on whose bucket bits in live survive the tables, up to batchSize of them;
    // moves i past the places looked at and returns how many it stored.
    std::size_t candidates(const unsigned char* t, std::size_t n, std::size_t& i, std::uint8_t live,
                           Candidate* out) const;
    // The buckets with a pattern not marked in skip; with bucket given, live with that one checked again.
    std::uint8_t liveBuckets(const std::uint8_t* skip) const;
    std::uint8_t liveBuckets(const std::uint8_t* skip, unsigned bucket, std::uint8_t live) const;

    const std::vector<std::string_view>& m_patterns;
    unsigned m_width = 1; // bytes of a place the tables look at, one to three
    // For byte k of a place: the buckets allowed by its low half (16 entries), then by its high half.
    alignas(16) std::array<std::uint8_t, 32 * 3> m_tables{};
    std::array<std::uint32_t, buckets + 1>
        m_from{}; // bucket b's entries: m_entries[m_from[b], m_from[b + 1])
    std::vector<Entry> m_entries;
};

} // namespace morvella::scan
