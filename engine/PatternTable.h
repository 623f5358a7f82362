#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "engine/BucketScan.h"
#include "engine/ByteSearch.h"
#include "engine/SuperCharScan.h"
#include "engine/WideBucketScan.h"

namespace morvella::scan {

// Finds every occurrence of many patterns in one pass: long lists by the super character scan; shorter
// ones by the wide bucket scan or the bucket scans where the processor has the shuffles, and a single
// pattern without them by a table. The table keeps patterns by their first byte (those of one byte),
// their first two bytes (two or three bytes long) or a hash of their first four bytes (the rest); each
// group has a bit per key, so that most places of a text are passed over after one test, and the
// patterns under a key are compared only where its bit is set.
class PatternTable {
public:
    // Keeps a reference to patterns, which must outlive the table; none of them is empty.
    explicit PatternTable(const std::vector<std::string_view>& patterns);

    // Calls onMatch(p, end) for each occurrence of a pattern p, overlapping ones included, end
    // being one past its last byte, until it returns false; returns false when it did. Patterns
    // marked in skip (when given) are not looked for. The groups are searched one after another,
    // so occurrences do not come in the order of the text. Always inlined, as it was while the
    // table and its callers shared one file: the scan loops then keep their callers' state in
    // registers.
    template <typename OnMatch>
    [[gnu::always_inline]] bool find(std::string_view text, const std::uint8_t* skip,
                                     OnMatch& onMatch) const {
        if (!m_superChars.empty()) {
            return m_superChars.front().find(text, skip, onMatch);
        }
        if (!m_wide.empty()) {
            return m_wide.front().find(text, skip, onMatch);
        }
        for (const BucketScan& buckets : m_buckets) {
            if (!buckets.find(text, skip, onMatch)) {
                return false;
            }
        }
        if (!m_buckets.empty()) {
            return true;
        }
        const auto* t = reinterpret_cast<const unsigned char*>(text.data());
        const std::size_t n = text.size();
        auto check = [&](const Group& group, std::uint32_t key, std::size_t i) {
            for (std::uint32_t k = group.from[key]; k < group.from[key + 1]; ++k) {
                const std::uint32_t p = group.patterns[k];
                const std::string_view pattern = m_patterns[p];
                if ((skip == nullptr || skip[p] == 0) && pattern.size() <= n - i &&
                    sameBytes(text.data() + i, pattern.data(), pattern.size()) &&
                    !onMatch(p, i + pattern.size())) {
                    return false;
                }
            }
            return true;
        };
        if (!m_groups[0].bits.empty() || !m_groups[1].bits.empty()) {
            // Patterns of one to three bytes, both groups in one pass: four places from one load of
            // eight bytes, one test for the four in the common case. An empty group's bits are zero.
            const std::uint64_t* one = m_groups[0].bits.empty() ? noKeys.data() : m_groups[0].bits.data();
            const std::uint64_t* two = m_groups[1].bits.empty() ? noKeys.data() : m_groups[1].bits.data();
            auto bit = [](const std::uint64_t* bits, std::uint32_t key) {
                return static_cast<unsigned>(bits[key >> 6] >> (key & 63)) & 1u;
            };
            // Place i's patterns, key1 its byte and key2 its two bytes (when two remain).
            auto place = [&](std::size_t i, std::uint32_t key1, std::uint32_t key2) {
                return (bit(one, key1) == 0 || check(m_groups[0], key1, i)) &&
                       (i + 1 >= n || bit(two, key2) == 0 || check(m_groups[1], key2, i));
            };
            std::size_t i = 0;
            for (; i + 8 <= n; i += 4) {
                std::uint64_t eight;
                std::memcpy(&eight, t + i, 8);
                const unsigned hits = bit(one, eight & 0xFF) | bit(one, (eight >> 8) & 0xFF) |
                                      bit(one, (eight >> 16) & 0xFF) | bit(one, (eight >> 24) & 0xFF) |
                                      bit(two, eight & 0xFFFF) | bit(two, (eight >> 8) & 0xFFFF) |
                                      bit(two, (eight >> 16) & 0xFFFF) | bit(two, (eight >> 24) & 0xFFFF);
                if (hits == 0) {
                    continue;
                }
                for (unsigned k = 0; k < 4; ++k) {
                    const auto bytes = static_cast<std::uint32_t>(eight >> (8 * k));
                    if (!place(i + k, bytes & 0xFF, bytes & 0xFFFF)) {
                        return false;
                    }
                }
            }
            for (; i < n; ++i) {
                const std::uint32_t key2 = i + 1 < n ? t[i] | std::uint32_t(t[i + 1]) << 8 : 0;
                if (!place(i, t[i], key2)) {
                    return false;
                }
            }
        }
        if (const Group& group = m_groups[2]; !group.bits.empty() && n >= 4) {
            const unsigned shift = m_hashShift;
            auto keyAt = [shift](std::uint64_t bytes) {
                return static_cast<std::uint32_t>((static_cast<std::uint32_t>(bytes) * 0x9E3779B1u) >> shift);
            };
            std::size_t i = 0;
            // Four places from one load of eight bytes, one test for the four in the common case.
            auto fourAtATime = [&](auto hit) {
                for (; i + 8 <= n; i += 4) {
                    std::uint64_t eight;
                    std::memcpy(&eight, t + i, 8);
                    const unsigned h0 = hit(eight);
                    const unsigned h1 = hit(eight >> 8);
                    const unsigned h2 = hit(eight >> 16);
                    const unsigned h3 = hit(eight >> 24);
                    if ((h0 | h1 | h2 | h3) == 0) {
                        continue;
                    }
                    if ((h0 != 0 && !check(group, keyAt(eight), i)) ||
                        (h1 != 0 && !check(group, keyAt(eight >> 8), i + 1)) ||
                        (h2 != 0 && !check(group, keyAt(eight >> 16), i + 2)) ||
                        (h3 != 0 && !check(group, keyAt(eight >> 24), i + 3))) {
                        return false;
                    }
                }
                return true;
            };
            const std::uint8_t* taken = m_hashTaken.data();
            if (m_hashTaken.empty()) {
                // Too many keys for a byte each; the bits below do it all.
            } else if (!m_fingerprints) {
                if (!fourAtATime([taken, shift](std::uint64_t bytes) {
                        return unsigned(taken[(static_cast<std::uint32_t>(bytes) * 0x9E3779B1u) >> shift]);
                    })) {
                    return false;
                }
            } else if (!fourAtATime([taken, shift](std::uint64_t bytes) {
                           const std::uint32_t product = static_cast<std::uint32_t>(bytes) * 0x9E3779B1u;
                           return (taken[product >> shift] >> ((product >> (shift - 3)) & 7)) & 1u;
                       })) {
                return false;
            }
            for (; i + 3 < n; ++i) {
                std::uint32_t four;
                std::memcpy(&four, t + i, 4);
                const std::uint32_t key = keyAt(four);
                if ((group.bits[key >> 6] >> (key & 63) & 1) != 0 && !check(group, key, i)) {
                    return false;
                }
            }
        }
        return true;
    }

private:
    // Up to this many patterns, the bucket scans pass over the places faster than the others, whatever
    // the patterns' lengths (measured on words of 7 to 12 letters)...
    static constexpr std::size_t bucketsWhole = 24;
    // ...with this many patterns a scan, two a bucket: more let too many places through, fewer make
    // too many passes over the text.
    static constexpr std::size_t bucketsPerScan = 16;

    struct Group {
        std::vector<std::uint64_t> bits;
        std::vector<std::uint32_t> from; // the patterns of key k: patterns[from[k] .. from[k + 1])
        std::vector<std::uint32_t> patterns;
    };

    static std::size_t groupOf(std::string_view p);
    // The key of the bytes at the start of p, which holds at least the group's bytes.
    std::uint32_t keyOf(std::string_view p, std::size_t group) const;

    const std::vector<std::string_view>& m_patterns;
    std::array<Group, 3> m_groups;
    unsigned m_hashShift = 16;
    std::vector<std::uint8_t> m_hashTaken; // see the constructor
    bool m_fingerprints = false;
    std::vector<BucketScan> m_buckets; // in place of all of the above
    // The bits of a group without patterns, as many as the largest of the short groups has.
    static constexpr std::array<std::uint64_t, 1024> noKeys{};
    // From this many patterns on, the super character scan holds them all in place of the above: it
    // passes over prose in about the same time whatever the list, where the above slow down with
    // more patterns. Measured on 64 MiB of prose: with AVX2, the bucket scans and the wide one stay
    // faster up to some hundred patterns; with SSSE3 alone, up to two dozen (the bucket scans whole);
    // without either, the groups lose to it from a few patterns on.
    static std::size_t superCharsFrom();
    std::vector<SuperCharScan> m_superChars; // one or none
    // Between the bucket scan's lists and the super character scan's, with AVX2 or more: it holds
    // them all, in place of the bucket scans and the groups. Measured on 64 MiB of prose with a
    // hundred patterns, it takes a third of their time with AVX-512, half or less with AVX2.
    std::vector<WideBucketScan> m_wide; // one or none
};

} // namespace morvella::scan
