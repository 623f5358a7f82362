#pragma once

#include <cstddef>
#include <string_view>

namespace morvella {

// How many of a file's first bytes decide whether it is plain text.
constexpr std::size_t plainTextSampleSize = 1024;

// Whether a file whose first bytes are sample (all of them, when fewer than plainTextSampleSize)
// is plain text.
bool isPlainTextSample(std::string_view sample);

} // namespace morvella
