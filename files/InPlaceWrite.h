#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "files/FileStamp.h"
#include "files/FormerBytes.h"

namespace morvella {

// New bytes set aside until they go over a file where it lies: the first size bytes of the file
// fd, or memory where fd is -1.
struct StagedBytes {
    int fd = -1;
    std::uint64_t size = 0;
    std::string_view memory;
};

// An unnamed file to set new bytes aside in while target is still being read: in target's
// folder, whose disk holds files of this size, else in the temporary folder. -1 where neither can
// have one.
int createStaging(const std::string& target);

// Writes bytes over target where it lies, for where a new file cannot take its place; path names
// it in the errors. The former bytes stay until there is room for the new ones, so a full disk
// leaves a regular file as it was (WriteError). FileCreateError where it cannot be opened,
// ChangedFileError where it is no longer the file expected describes; sync flushes it to disk.
// keeper, where given, is told before a regular file's bytes are written over; readable is a
// descriptor open for reading on the file, or -1. Returns the file as the write left it.
FileStamp writeInPlace(const std::string& path, const std::string& target, const StagedBytes& bytes,
                       const FileStamp* expected, bool sync, FormerBytesKeeper* keeper = nullptr,
                       int readable = -1);

} // namespace morvella
