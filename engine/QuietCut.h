#pragma once

#include <cstddef>
#include <string_view>

#include "engine/PairIndex.h"

namespace morvella::scan {

// quietCut (engine/PairScanner.h) over the index of a scanner's pairs.
std::size_t quietCut(const PairIndex& index, std::string_view text);

} // namespace morvella::scan
