#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "text/HugePages.h"

namespace morvella::scan {

// replaceAll of one pair over the whole text, in place where the result fits (spare as for
// applyEdits). Notes where each replacement landed in the new text while there are at most cap of
// them. Returns the occurrences replaced. With lastEnd, also sets it to where the last occurrence
// ended in the text as it was (0 when there was none).
std::uint64_t replaceWhole(std::string& text, std::string_view pattern, std::string_view replacement,
                           BigVector<std::size_t>& landed, std::size_t cap, std::string& spare,
                           std::size_t* lastEnd = nullptr);

} // namespace morvella::scan
