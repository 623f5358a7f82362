/*
 * Copies the words and notes any CR or LF. Numbers the distinct non-empty patterns, groups the
 * pair indices by pattern with a counting sort, and then builds the table over distinct.
 */
#include "engine/PairIndex.h"

#include <unordered_map>

namespace morvella::scan {

PairIndex::PairIndex(std::span<const WordPairView> list) {
    // Reserving keeps the strings from moving, since the views in index and distinct point into
    // them.
    patterns.reserve(list.size());
    replacements.reserve(list.size());
    for (const WordPairView& pair : list) {
        patterns.emplace_back(pair.pattern);
        replacements.emplace_back(pair.replacement);
        for (std::string_view word : {pair.pattern, pair.replacement}) {
            if (word.find_first_of("\r\n") != std::string_view::npos) {
                lineBreak = true;
            }
        }
    }
    std::unordered_map<std::string_view, int> index;
    patternOf.assign(list.size(), -1);
    std::vector<std::uint32_t> countOf;
    for (std::size_t j = 0; j < patterns.size(); ++j) {
        const std::string_view pattern(patterns[j]);
        if (pattern.empty()) {
            continue;
        }
        // A repeated pattern takes the number given at its first pair.
        const auto [it, added] = index.emplace(pattern, static_cast<int>(distinct.size()));
        if (added) {
            distinct.push_back(pattern);
            countOf.push_back(0);
            maxLength = std::max(maxLength, pattern.size());
        }
        patternOf[j] = it->second;
        ++countOf[static_cast<std::size_t>(it->second)];
    }
    pairsFrom.assign(distinct.size() + 1, 0);
    for (std::size_t p = 0; p < distinct.size(); ++p) {
        pairsFrom[p + 1] = pairsFrom[p] + countOf[p];
    }
    pairs.resize(pairsFrom.back());
    // Pairs are placed in list order, so each pattern's run is ascending, as the binary search in
    // nextPairWith needs. Patterns a, b, a give pairsFrom 0, 2, 3 and pairs 0, 2, 1.
    std::vector<std::uint32_t> fill(pairsFrom.begin(), pairsFrom.end() - 1);
    for (std::size_t j = 0; j < patternOf.size(); ++j) {
        if (patternOf[j] >= 0) {
            pairs[fill[static_cast<std::size_t>(patternOf[j])]++] = static_cast<std::uint32_t>(j);
        }
    }
    table.emplace(distinct);
}

} // namespace morvella::scan
