#pragma once

#include <string>
#include <string_view>

#include "text/FileStamp.h"

namespace morvella {

struct SaveOptions {
    // The file as it was read. A file that is no longer that one, or has changed since, is left as
    // it is and the save fails with ChangedFileError.
    const FileStamp* expected = nullptr;
    // Flushes the new bytes to the disk before they take the file's place, and the folder after.
    bool sync = false;
};

// Writes bytes to path, never leaving a half-written file: a new file beside the target takes its
// place, keeping its mode, owner, ACLs, extended attributes and inode flags, and symbolic links
// are followed. Where a new file cannot take its place (hard links, a device, a folder that may
// not be written, an attribute that cannot be set on a new file), the bytes are written over the
// file where it lies, after room for them was set aside. FileCreateError when the file cannot be
// written, WriteError when writing fails; both carry the system's reason.
void saveBytes(const std::string& path, std::string_view bytes, const SaveOptions& options = {});

} // namespace morvella
