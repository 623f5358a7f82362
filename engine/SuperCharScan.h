#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "engine/ScanPlace.h"

namespace morvella::scan {

// Finds every occurrence of hundreds to a hundred thousand patterns in one pass, as a shift-or over
// "super characters": each place's two bytes. The patterns are spread over eight buckets by length;
// for each of the 65,536 values of two bytes, a table holds 64 bits, one for each bucket and each of
// the first eight places within a pattern, set where no pattern of the bucket has those two bytes
// there. ORing the entries of a place's next eight super characters, each moved to its offset, leaves
// a bucket's bit clear only where the bucket's patterns could start; those places are then looked up
// by the bucket and the pattern's first bytes in a hashed table and compared.
class SuperCharScan {
public:
    // Looks for the patterns numbered in which. Keeps a reference to patterns, which must outlive
    // the scan; none of them is empty.
    SuperCharScan(const std::vector<std::string_view>& patterns, const std::vector<std::uint32_t>& which);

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
                    const std::uint32_t slot = slotOf(b, head & m_keyMask[b]);
                    if ((m_taken[slot >> 6] >> (slot & 63) & 1) == 0) {
                        continue;
                    }
                    for (std::uint32_t k = m_from[slot]; k < m_from[slot + 1]; ++k) {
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
                            live = liveBuckets(skip, e.bucket, live);
                        }
                    }
                }
            }
        }
        return true;
    }

private:
    static constexpr std::size_t batchSize = 256;
    static constexpr unsigned buckets = 8;
    // Places within a pattern that the table knows: one byte of each entry for each.
    static constexpr unsigned offsets = 8;

    using Candidate = ScanCandidate;
    struct Entry {
        std::uint64_t head; // the pattern's first bytes, up to eight, as a little-endian word
        std::uint64_t mask; // the bytes of head that the pattern has
        std::uint32_t pattern;
        std::uint32_t size;
        std::uint32_t bucket;
    };

    // The next places from i on that some bucket in live may start at, up to batchSize of them; moves
    // i past the places looked at and returns how many it stored.
    std::size_t candidates(const unsigned char* t, std::size_t n, std::size_t& i, std::uint8_t live,
                           Candidate* out) const;
    // The same for the places from which 16 bytes remain, at least one block of them.
    std::size_t blocks(const unsigned char* t, std::size_t n, std::size_t& i, std::uint8_t live,
                       Candidate* out) const;
    // The buckets with a pattern not marked in skip; with bucket given, live with that one checked again.
    std::uint8_t liveBuckets(const std::uint8_t* skip) const;
    std::uint8_t liveBuckets(const std::uint8_t* skip, unsigned bucket, std::uint8_t live) const;

    std::uint32_t slotOf(unsigned bucket, std::uint64_t key) const {
        const std::uint64_t mixed = (key + bucket * 0x9E3779B97F4A7C15ull) * 0xBF58476D1CE4E5B9ull;
        return static_cast<std::uint32_t>(mixed >> m_slotShift);
    }

    const std::vector<std::string_view>& m_patterns;
    // Indexed by two bytes as a little-endian number: byte 7 - j says which buckets have no pattern
    // with those bytes at offset j.
    std::vector<std::uint64_t> m_table;
    // The bytes of a place that its bucket's patterns are hashed by: as many as the shortest has, up
    // to four.
    std::array<std::uint64_t, buckets> m_keyMask{};
    unsigned m_slotShift = 60;
    std::vector<std::uint64_t> m_taken; // a bit for each slot that holds a pattern
    std::vector<std::uint32_t> m_from;  // slot s's entries: m_entries[m_from[s], m_from[s + 1])
    std::vector<Entry> m_entries;
    // Each bucket's patterns, for the buckets still to look for when skip marks some.
    std::array<std::uint32_t, buckets + 1> m_bucketFrom{};
    std::vector<std::uint32_t> m_bucketPatterns;
};

} // namespace morvella::scan
