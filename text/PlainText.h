#pragma once

#include <string>

namespace morvella {

// Decides from at most the first 1024 bytes whether the file is plain text. Never fails.
bool IsPlainTextFile(const std::string& path);

} // namespace morvella
