#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "run/PairScanner.h"

namespace morvella {

// applyPairs for a list used once, for the tests: a run keeps its scanner from file to file.
void applyPairs(std::span<const WordPairView> pairs, std::string& text,
                std::vector<std::uint64_t>& occurrences);

} // namespace morvella
