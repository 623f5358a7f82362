#pragma once

#include <string>

namespace morvella {

// Decides from at most the first 1024 bytes whether the file is plain text. Never fails.
bool isPlainTextFile(const std::string& path);

} // namespace morvella
