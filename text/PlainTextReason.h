#pragma once

#include <string>
#include <string_view>

namespace morvella {

// Why a file whose first bytes are sample is not plain text by the rule of isPlainTextSample
// (text/PlainText.h): "control byte 0x01 at offset 17", "no line break in the first 1,024 bytes".
// Empty where the sample passes. Offsets count bytes from the start of the file.
std::string plainTextRefusal(std::string_view sample);

} // namespace morvella
