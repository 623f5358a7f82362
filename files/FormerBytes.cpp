#include "files/FormerBytes.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "files/FileBytes.h"
#include "files/FileCloser.h"

namespace morvella {

bool linkFormer(const std::string& target, const struct stat& info, const std::string& to, int readable) {
    // Through the descriptor, the link is to the file read, whatever another program has put in
    // target's place since: nothing is left to check. Kernels before 6.10 allow that only to a
    // process that may read any folder; refused once, it is not asked again.
    static std::atomic<bool> byDescriptor{true};
    if (readable >= 0 && byDescriptor.load(std::memory_order_relaxed)) {
        if (::linkat(readable, "", AT_FDCWD, to.c_str(), AT_EMPTY_PATH) == 0) {
            return true;
        }
        if (errno != ENOENT && errno != EPERM) {
            return false;
        }
        byDescriptor.store(false, std::memory_order_relaxed);
    }
    if (::link(target.c_str(), to.c_str()) != 0) {
        return false;
    }
    // Another program may have put a file of its own in target's place since info was taken.
    struct stat linked {};
    if (::lstat(to.c_str(), &linked) != 0 || linked.st_dev != info.st_dev || linked.st_ino != info.st_ino) {
        ::unlink(to.c_str());
        errno = ESTALE;
        return false;
    }
    return true;
}

bool copyFormer(int from, const std::string& to) {
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
    if (out < 0) {
        return false;
    }
    FileCloser closer(out);
    const bool copied = ::ioctl(out, FICLONE, from) == 0 || copyFromStart(from, out);
    if (!copied || !closer.close()) {
        const int error = errno;
        ::unlink(to.c_str());
        errno = error;
        return false;
    }
    return true;
}

} // namespace morvella
