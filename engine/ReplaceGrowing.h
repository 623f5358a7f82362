#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/ByteSearch.h"
#include "text/HugePages.h"

namespace morvella::scan {

// replaceWhole (engine/ReplaceWhole.h) for a replacement longer than its pattern, finder being the
// pattern's: counts first, keeping the places while there are few, then grows the text, in its own
// buffer where it fits, else into spare, which then becomes the text. lastEnd as for replaceWhole.
std::uint64_t replaceGrowing(std::string& text, const Finder& finder, std::string_view pattern,
                             std::string_view replacement, BigVector<std::size_t>& landed, std::size_t cap,
                             std::string& spare, std::size_t& lastEnd);

} // namespace morvella::scan
