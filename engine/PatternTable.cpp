/*
 * Builds the finder once, choosing by list size and processor. The choices are one super character
 * or wide bucket scan over all patterns, bucket scans of up to 16 patterns each, or three keyed
 * groups filled by counting sort, where the hashed group also gets a byte table.
 */
#include "engine/PatternTable.h"

#include <algorithm>
#include <bit>

namespace morvella::scan {

PatternTable::PatternTable(const std::vector<std::string_view>& patterns) : m_patterns(patterns) {
    // The wide scan takes only lists too long for the bucket scans whole, and only where the super
    // character scan does not take them.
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
    if (BucketScan::usable() && patterns.size() <= bucketsWhole) {
        // Alike patterns share a scan, as they share a bucket within it.
        std::vector<std::uint32_t> which(patterns.size());
        for (std::uint32_t p = 0; p < patterns.size(); ++p) {
            which[p] = p;
        }
        // Sorts shorter prefixes first and then by bytes, so neighbours within a scan share their
        // first bytes. For example, 20 patterns make scans of 16 and 4.
        std::sort(which.begin(), which.end(), [&](std::uint32_t a, std::uint32_t b) {
            const std::string_view ka = patterns[a].substr(0, 3), kb = patterns[b].substr(0, 3);
            return ka.size() != kb.size() ? ka.size() < kb.size() : ka < kb;
        });
        for (std::size_t from = 0; from < which.size(); from += bucketsPerScan) {
            const auto to =
                which.begin() + static_cast<std::ptrdiff_t>(std::min(which.size(), from + bucketsPerScan));
            m_buckets.emplace_back(
                patterns, std::vector<std::uint32_t>(which.begin() + static_cast<std::ptrdiff_t>(from), to));
        }
        return;
    }
    std::array<std::size_t, 3> counts{};
    for (std::string_view p : patterns) {
        ++counts[groupOf(p)];
    }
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
        // Counts each key at from[key + 1], and the prefix sums below turn these counts into
        // starts.
        ++m_groups[groupOf(p)].from[keyOf(p, groupOf(p)) + 1];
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
        const std::size_t g = groupOf(patterns[i]);
        const std::uint32_t key = keyOf(patterns[i], g);
        m_groups[g].patterns[fill[g][key]++] = static_cast<std::uint32_t>(i);
        m_groups[g].bits[key >> 6] |= std::uint64_t(1) << (key & 63);
    }
    // The hashed keys again, a byte each, where that still fits the first-level cache. With more
    // than a few patterns, a byte holds a bit for each value of three further bits of the hash
    // that its patterns have, which passes over most places whose key is taken at a small cost.
    if (keys[2] <= (std::size_t(1) << 15) && counts[2] != 0) {
        // Reached only with at most 32768 hashed keys, meaning fewer than 1024 hashed patterns.
        // Without fingerprints, each taken byte is just 1.
        m_fingerprints = counts[2] >= 32;
        m_hashTaken.assign(keys[2], 0);
        for (std::string_view p : patterns) {
            if (groupOf(p) == 2) {
                std::uint32_t four;
                std::memcpy(&four, p.data(), 4);
                const std::uint32_t product = four * 0x9E3779B1u;
                // The fingerprint is the three product bits just below the key, read the same way
                // in find.
                const unsigned bit = m_fingerprints ? (product >> (m_hashShift - 3)) & 7 : 0;
                m_hashTaken[product >> m_hashShift] |= static_cast<std::uint8_t>(1u << bit);
            }
        }
    }
}

std::size_t PatternTable::superCharsFrom() {
    // The threshold is 128 where haveAvx2 holds, or 25 with the bucket scans, just past what they
    // take whole. Otherwise it is 2, so the groups serve a single pattern only.
    return haveAvx2 ? 128 : BucketScan::usable() ? bucketsWhole + 1 : 2;
}

std::size_t PatternTable::groupOf(std::string_view p) {
    // The groups are one byte, two or three bytes, and four or more. An empty pattern is not
    // allowed here.
    return p.size() == 1 ? 0 : p.size() < 4 ? 1 : 2;
}

std::uint32_t PatternTable::keyOf(std::string_view p, std::size_t group) const {
    const auto* bytes = reinterpret_cast<const unsigned char*>(p.data());
    if (group == 0) {
        return bytes[0];
    }
    if (group == 1) {
        std::uint16_t two;
        // memcpy loads in the machine's byte order, as the eight-byte loads in find do.
        std::memcpy(&two, bytes, 2);
        return two;
    }
    std::uint32_t four;
    std::memcpy(&four, bytes, 4);
    // Must match keyAt in find, with the same multiplier and shift.
    return (four * 0x9E3779B1u) >> m_hashShift;
}

} // namespace morvella::scan
