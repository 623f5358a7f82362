#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "text/HugePages.h"

namespace morvella::scan {

// replaceAll of one pair over the whole text, in place where the result fits (spare as for
// applyEdits). Notes where each replacement landed in the new text while there are at most cap of
// them. Returns the occurrences replaced.
std::uint64_t replaceWhole(std::string& text, std::string_view pattern, std::string_view replacement,
                           BigVector<std::size_t>& landed, std::size_t cap, std::string& spare);

} // namespace morvella::scan
