#pragma once

#include <string>

#include "text/LineList.h"

namespace morvella {

// Replaces the lines by those of the file's bytes. FileOpenError when it cannot be opened,
// ReadError when reading fails; the list is unchanged on failure.
void loadLineList(LineList& lines, const std::string& path);
// Writes the text form to path, never leaving a half-written file (see saveBytes).
// FileCreateError when the file cannot be written, WriteError on a short write.
void saveLineList(const LineList& lines, const std::string& path);

} // namespace morvella
