#include "files/Backup.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/FileBytes.h"
#include "files/FileCloser.h"

namespace morvella {

namespace {

std::string resolvedTarget(const std::string& path) {
    // The file exists (the run has just read it), so every link in its chain resolves.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) {
        return path;
    }
    std::string target(resolved);
    std::free(resolved);
    return target;
}

class TemporaryFile {
public:
    ~TemporaryFile() {
        if (!m_path.empty()) {
            ::unlink(m_path.c_str());
        }
    }
    // Creates a hidden file beside backup, readable by its owner only until its mode is set.
    int create(const std::string& backup) {
        constexpr std::size_t nameMax = 255;
        static constexpr char tag[] = ".morvella-XXXXXX";
        const std::size_t slash = backup.rfind('/');
        const std::string folder = slash == std::string::npos ? std::string() : backup.substr(0, slash + 1);
        std::string name = slash == std::string::npos ? backup : backup.substr(slash + 1);
        if (1 + name.size() + (sizeof tag - 1) > nameMax) {
            name.resize(nameMax - 1 - (sizeof tag - 1));
        }
        std::string path = folder + "." + name + tag;
        const int fd = ::mkostemp(path.data(), O_CLOEXEC);
        if (fd >= 0) {
            m_path = std::move(path);
        }
        return fd;
    }
    const std::string& path() const { return m_path; }
    void release() { m_path.clear(); }

private:
    std::string m_path;
};

} // namespace

BackupError::BackupError(const std::string& backup, int error)
    : StreamError("Unable to create backup file \"" + backup + "\": " + std::strerror(error), backup, error,
                  std::string("cannot write the backup: ") + std::strerror(error)) {}

std::string backupPath(const std::string& path, const std::string& suffix) {
    return resolvedTarget(path) + suffix;
}

void saveBackup(const std::string& path, const std::string& suffix) {
    const std::string target = resolvedTarget(path);
    const std::string backup = target + suffix;
    auto fail = [&backup](int error) { throw BackupError(backup, error); };

    const int in = ::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (in < 0) {
        fail(errno);
    }
    FileCloser inCloser(in);
    struct stat info {};
    if (::fstat(in, &info) != 0) {
        fail(errno);
    }
    if (!S_ISREG(info.st_mode)) {
        fail(EINVAL);
    }

    TemporaryFile temporary;
    const int out = temporary.create(backup);
    if (out < 0) {
        fail(errno);
    }
    FileCloser outCloser(out);
    if (!copyFromStart(in, out)) {
        fail(errno);
    }
    // Owner first: changing it may clear the set-id bits that the mode then restores. Where the owner
    // may not be given away, the group alone may still be kept.
    if ((info.st_uid != ::geteuid() || info.st_gid != ::getegid()) &&
        ::fchown(out, info.st_uid, info.st_gid) != 0) {
        [[maybe_unused]] const int ignored = ::fchown(out, static_cast<uid_t>(-1), info.st_gid);
    }
    if (::fchmod(out, info.st_mode & 07777) != 0) {
        fail(errno);
    }
    if (!outCloser.close()) {
        fail(errno);
    }
    if (::rename(temporary.path().c_str(), backup.c_str()) != 0) {
        fail(errno);
    }
    temporary.release();
}

} // namespace morvella
