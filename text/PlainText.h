#pragma once

#include <cstddef>
#include <string_view>

namespace morvella {

// How many of a file's first bytes decide whether it is plain text.
constexpr std::size_t plainTextSampleSize = 1024;

// Whether a file whose first bytes are sample (all of them, when fewer than plainTextSampleSize)
// is plain text: no control character other than tab, line feed, form feed, carriage return and
// 0x1A, and a line break unless the file is shorter than the sample. The characters are bytes, or
// 16-bit units after a UTF-16 mark (FF FE or FE FF); an odd last byte after such a mark is not
// tested. NUL is a control character in both.
bool isPlainTextSample(std::string_view sample);

} // namespace morvella
