#pragma once

#include <string>
#include <sys/stat.h>

#include "text/Errors.h"

namespace morvella {

// Who a file is and when it last changed, as far as another program's save would show: a save
// that renames a new file over it changes the inode, one that writes where it lies changes the
// times, and even a change that restores the modification time moves the change time.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};

    static FileStamp of(const struct stat& info) {
        return {info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
    }

    friend bool operator==(const FileStamp& a, const FileStamp& b) {
        return a.device == b.device && a.inode == b.inode && a.size == b.size &&
               a.modified.tv_sec == b.modified.tv_sec && a.modified.tv_nsec == b.modified.tv_nsec &&
               a.changed.tv_sec == b.changed.tv_sec && a.changed.tv_nsec == b.changed.tv_nsec;
    }
};

// Throws ChangedFileError for path unless the file found there, info (null where there is none),
// is still the one expected, unchanged; no expected stamp accepts any. Another program may still
// replace the file between this check and the rename or write that follows: no system call closes
// that window, but it is a few system calls wide instead of the whole run.
inline void checkUnchanged(const std::string& path, const struct stat* info, const FileStamp* expected) {
    if (expected && (!info || !(FileStamp::of(*info) == *expected))) {
        throw ChangedFileError(path);
    }
}

} // namespace morvella
