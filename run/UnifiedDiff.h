#pragma once

#include <string>
#include <string_view>

#include "run/FileDiff.h"

namespace morvella {

// bytes as a terminal may show them: valid UTF-8 stays, a tab stays, CR becomes \r and every other
// control byte (C0, DEL, C1) and every byte that is not part of valid UTF-8 becomes \xhh.
std::string terminalSafe(std::string_view bytes);

// A file's diff as `diff -u` prints it, with the headers "--- a/PATH" and "+++ b/PATH"; empty when
// it has no hunks. Lines are shown without their line break and through terminalSafe; a line
// shown cut is followed by a note that says so. With colour, headers are bold, hunk headers cyan,
// removed lines red and added lines green.
std::string unifiedDiff(const FileDiff& diff, const std::string& path, bool colour);

} // namespace morvella
