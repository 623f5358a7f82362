#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/PairScanner.h"
#include "engine/ReplaceWhole.h"
#include "text/HugePages.h"

namespace morvella {

// applyPairs for a list used once: a run keeps its scanner from file to file.
inline void applyPairs(std::span<const WordPairView> pairs, std::string& text,
                       std::vector<std::uint64_t>& occurrences) {
    PairScanner scanner(pairs);
    applyPairs(scanner, text, occurrences);
}

// One pair over the whole text, in place, as a one-pair stage applies it; returns the occurrences.
inline std::uint64_t replaceAllInPlace(std::string& text, std::string_view pattern,
                                       std::string_view replacement) {
    BigVector<std::size_t> landed;
    std::string spare;
    return scan::replaceWhole(text, pattern, replacement, landed, 0, spare);
}

} // namespace morvella
