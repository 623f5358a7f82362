#pragma once

#include <string>
#include <sys/stat.h>

namespace morvella {

// Follows symbolic links from path to the entry that writing it really writes; that entry may not
// exist yet. Where it does, exists is set and info describes it. False, with errno set, where the
// links loop or cannot be read.
bool resolveLinks(const std::string& path, std::string& resolved, struct stat& info, bool& exists);

// The folder that holds path: "." for a bare name, "/" for an entry of the root.
std::string folderOf(const std::string& path);
// The last part of path, after its last '/'.
std::string nameOf(const std::string& path);

} // namespace morvella
