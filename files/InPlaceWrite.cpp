#include "files/InPlaceWrite.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "text/Errors.h"
#include "files/FileBytes.h"
#include "files/FileCloser.h"
#include "files/PathResolution.h"

namespace morvella {

namespace {

// Copies the staged bytes to out from its current position; false with errno set where it fails.
bool copyStaged(int out, const StagedBytes& from) {
    return from.fd < 0 ? writeAll(out, from.memory) : copyFromStart(from.fd, out, from.size);
}

} // namespace

int createStaging(const std::string& target) {
    const char* temporaryFolder = std::getenv("TMPDIR");
    for (const std::string& folder :
         {folderOf(target), std::string(temporaryFolder && *temporaryFolder ? temporaryFolder : "/tmp")}) {
        const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd >= 0) {
            return fd;
        }
    }
    return -1;
}

FileStamp writeInPlace(const std::string& path, const std::string& target, const StagedBytes& bytes,
                       const FileStamp* expected, bool sync, FormerBytesKeeper* keeper, int readable) {
    // A pipe without a reader fails to open rather than waiting for one. A file that was read and
    // has gone since is not made anew.
    const int create = expected ? 0 : O_CREAT;
    const int fd = ::open(target.c_str(), O_WRONLY | create | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (fd < 0) {
        if (errno == ENOENT && expected) {
            throw ChangedFileError(path);
        }
        throw FileCreateError(path, errno);
    }
    FileCloser closer(fd);
    struct stat info {};
    const int flags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &info) != 0 || flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        throw FileCreateError(path, errno);
    }
    checkUnchanged(path, &info, expected);
    if (keeper && S_ISREG(info.st_mode)) {
        keeper->keepFormer(target, info, readable, false);
    }
    const auto size = static_cast<off_t>(bytes.size);
    if (S_ISREG(info.st_mode)) {
        // Where the file system cannot set room aside, the write below may still fail.
        if (size > 0 && ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, size) != 0 &&
            (errno == ENOSPC || errno == EDQUOT || errno == EFBIG)) {
            throw WriteError(path, errno);
        }
        if (!copyStaged(fd, bytes) || ::ftruncate(fd, size) != 0) {
            throw WriteError(path, errno);
        }
        if (sync && ::fsync(fd) != 0) {
            throw WriteError(path, errno);
        }
    } else if (!copyStaged(fd, bytes)) {
        throw WriteError(path, errno);
    }
    struct stat left {};
    if (::fstat(fd, &left) != 0 || !closer.close()) {
        throw WriteError(path, errno);
    }
    return FileStamp::of(left);
}

} // namespace morvella
