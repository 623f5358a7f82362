#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/PairIndex.h"
#include "engine/PairScanner.h"
#include "text/HugePages.h"

namespace morvella::scan {

// applyPairs where matches are many: the pairs are applied one by one to the whole text, skipping
// every pair whose pattern is absent. After a pair has replaced something, the text around each
// replacement (or all of it, when replacements are many) is searched again for the patterns still
// to come. Keeps its working memory from text to text.
class ManyMatchesSweep {
public:
    explicit ManyMatchesSweep(const PairIndex& index) : m_index(index) {}

    // As applyPairs, setting the occurrences of the pairs it applies; spare as for applyEdits.
    void apply(std::string& text, std::vector<std::uint64_t>& occurrences, EdgeTouch* touch,
               std::string& spare);

private:
    const PairIndex& m_index;
    BigVector<std::size_t> m_landed; // where the last pair's replacements landed
};

} // namespace morvella::scan
