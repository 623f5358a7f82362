#pragma once

#include <string_view>
#include <vector>

#include "run/FileDiff.h"

namespace morvella {

// The words of two forms of a line that differ: the line is cut into words (runs of letters,
// digits, '_' and bytes of 80 hex and above) and single other bytes, the fewest words are taken as
// changed, and neighbouring changed words join into one range. Each range is in its own line.
void replacedWords(std::string_view before, std::string_view after, std::vector<ByteRange>& beforeWords,
                   std::vector<ByteRange>& afterWords);

} // namespace morvella
