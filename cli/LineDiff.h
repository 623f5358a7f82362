#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

namespace morvella {

// Which lines an edit from before to after takes out of before (removed[i] != 0) and puts into
// after (added[j] != 0); every other line stays, and the lines that stay are the same in both, in
// the same order. The edit keeps as many lines as any could (the fewest changes), unless the texts
// differ so much that finding that would take long: the edit is then still right, only longer.
// Lines are compared whole, their line breaks included.
void diffLines(std::span<const std::string_view> before, std::span<const std::string_view> after,
               std::vector<char>& removed, std::vector<char>& added);

} // namespace morvella
