#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/PairScanner.h"
#include "engine/PatternTable.h"

namespace morvella::scan {

// The pairs of one word list with their own copy of the words, indexed by their distinct patterns:
// which pairs share a pattern, and a table that finds all patterns in one pass. Built once per
// list; the few-matches replay, the many-matches sweep and quietCut read it. Stays where it was
// built, as the table refers to distinct.
struct PairIndex {
    explicit PairIndex(std::span<const WordPairView> list);
    PairIndex(const PairIndex&) = delete;
    PairIndex& operator=(const PairIndex&) = delete;

    std::vector<std::string> patterns;     // per pair
    std::vector<std::string> replacements; // per pair
    std::vector<int> patternOf;            // per pair: its distinct pattern, -1 when empty
    std::vector<std::string_view> distinct;
    std::vector<std::uint32_t>
        pairsFrom; // pairs of distinct pattern p: pairs[pairsFrom[p] .. pairsFrom[p+1])
    std::vector<std::uint32_t> pairs;
    std::size_t maxLength = 0;
    bool lineBreak = false;
    std::optional<PatternTable> table; // over distinct

    // Calls onMatch(p, end) for every occurrence of every distinct pattern p until it returns false.
    template <typename OnMatch> bool scan(std::string_view text, OnMatch& onMatch) const {
        return table->find(text, nullptr, onMatch);
    }
    // How far an edit's effects may reach: the longest pattern less one byte.
    std::size_t margin() const { return maxLength - 1; }
    // The first pair after pair `after` (or from the start for -1) with distinct pattern p, or -1.
    long nextPairWith(std::uint32_t p, long after) const {
        const auto begin = pairs.begin() + pairsFrom[p];
        const auto end = pairs.begin() + pairsFrom[p + 1];
        const auto it =
            std::upper_bound(begin, end, after, [](long a, std::uint32_t b) { return a < long(b); });
        return it == end ? -1 : long(*it);
    }
};

} // namespace morvella::scan
