#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace morvella {

// The line breaks of a 16-bit text (see text/Utf16Text.h) that are not the units CR LF (each gains
// one unit in the text form), and whether a final CR LF is missing.
struct BreakCount16 {
    std::size_t lone = 0;
    bool needsFinal = false;

    bool changes() const { return lone > 0 || needsFinal; }
};

BreakCount16 countBreaks16(std::string_view text, bool bigEndian);

// prefix, then the text form of text, whose breaks countBreaks16 gave as count, in one allocation of
// the exact length.
std::string normaliseAfter16(std::string_view prefix, std::string_view text, bool bigEndian,
                             const BreakCount16& count);

// The text form of a 16-bit text: every line break (the units CR LF, a lone CR or a lone LF) as the
// units CR LF, and CR LF after a last line that has none. Units that merely hold a 0D or 0A byte are
// not line breaks. A text that ends in an odd byte gains no final CR LF: the byte ends the last line,
// and units after it would sit at odd offsets.
std::string normaliseLineBreaks16(std::string_view text, bool bigEndian);

} // namespace morvella
