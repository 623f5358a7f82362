#pragma once

#include <string>
#include <string_view>

namespace morvella {

// bytes as a terminal may show them: valid UTF-8 stays, a tab stays, CR becomes \r and every other
// control byte (C0, DEL, C1) and every byte that is not part of valid UTF-8 becomes \xhh.
std::string terminalSafe(std::string_view bytes);

// The unified diff of before and after as `diff -u` prints it, with 3 lines of context and the
// headers "--- a/PATH" and "+++ b/PATH"; empty when they are equal. Lines are shown without their
// line break and through terminalSafe. With colour, headers are bold, hunk headers cyan, removed
// lines red and added lines green.
std::string unifiedDiff(std::string_view before, std::string_view after, const std::string& path,
                        bool colour);

} // namespace morvella
