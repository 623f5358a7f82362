#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

namespace morvella {

// Which items an edit from before to after takes out of before (removed[i] != 0) and puts into
// after (added[j] != 0); every other item stays, and the items that stay are the same in both, in
// the same order. The edit keeps as many items as any could (the fewest changes), unless the
// sequences differ so much that finding that would take long: the edit is then still right, only
// longer. Items are compared whole, byte for byte (the words of a line, say).
void diffSequences(std::span<const std::string_view> before, std::span<const std::string_view> after,
                   std::vector<char>& removed, std::vector<char>& added);

} // namespace morvella
