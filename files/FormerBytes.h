#pragma once

#include <string>
#include <sys/stat.h>

namespace morvella {

// Told by a save just before it replaces a file's bytes, so that the former ones can be kept (the
// run journal). Called on the thread that commits the save.
class FormerBytesKeeper {
public:
    virtual ~FormerBytesKeeper() = default;

    // target is the file about to get new bytes, info the file as it is now. byRename: a new file is
    // about to take its place, so the former one lives on under any other name linked to it;
    // otherwise its bytes are about to be written over. readable is a descriptor open for reading
    // on it, or -1. Throwing leaves the file as it is and fails the save with that error.
    virtual void keepFormer(const std::string& target, const struct stat& info, int readable,
                            bool byRename) = 0;
};

// Makes to a new hard link to the file target, which info describes; false, with errno set, where
// it cannot (another file system: EXDEV) or target is no longer that file (ESTALE, no link left).
// readable, where not -1, is a descriptor open on that very file: the link is then made to it.
bool linkFormer(const std::string& target, const struct stat& info, const std::string& to, int readable = -1);

// Copies the bytes of the file open for reading as from into a new file to (mode 0600): shares its
// blocks where the file system can (a reflink), else by the kernel's copy, else through a buffer.
// False, with errno set and no file to left, where it fails.
bool copyFormer(int from, const std::string& to);

} // namespace morvella
