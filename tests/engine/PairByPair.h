#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/PairScanner.h"
#include "text/TextOps.h"

// The rule every way of scanning must match, shared by the scanner's tests: replaceAll with each
// pair, in list order, each on the text the pairs before it left.
namespace morvella::pairrule {

struct Pair {
    std::string pattern;
    std::string replacement;
};

inline std::vector<WordPairView> views(const std::vector<Pair>& pairs) {
    std::vector<WordPairView> result;
    for (const Pair& p : pairs) {
        result.push_back({p.pattern, p.replacement});
    }
    return result;
}

inline std::string pairByPair(std::string text, const std::vector<Pair>& pairs,
                              std::vector<std::uint64_t>& counts) {
    counts.clear();
    for (const Pair& p : pairs) {
        std::uint64_t count = 0;
        text = replaceAll(text, p.pattern, p.replacement, count);
        counts.push_back(count);
    }
    return text;
}

} // namespace morvella::pairrule
