#include "files/SafeSave.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <linux/fs.h>
#include <optional>
#include <random>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#include "text/Errors.h"
#include "files/FileBytes.h"
#include "files/FileCloser.h"

namespace morvella {

namespace {

bool hasNul(const std::string& path) {
    return path.find('\0') != std::string::npos;
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follows symbolic links to the entry that will really be written; that entry may not exist yet.
// Where it does, exists is set and info describes it. Returns false, with errno set, when the
// links loop or cannot be read.
bool resolveLinks(const std::string& path, std::string& resolved, struct stat& info, bool& exists) {
    resolved = path;
    for (int hops = 0; hops < 40; ++hops) {
        exists = ::lstat(resolved.c_str(), &info) == 0;
        if (!exists || !S_ISLNK(info.st_mode)) {
            return true;
        }
        std::string target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : PATH_MAX), '\0');
        for (;;) {
            const ssize_t length = ::readlink(resolved.c_str(), target.data(), target.size());
            if (length < 0) {
                return false;
            }
            if (static_cast<std::size_t>(length) < target.size()) {
                target.resize(static_cast<std::size_t>(length));
                break;
            }
            target.resize(target.size() * 2);
        }
        if (!target.empty() && target[0] != '/') {
            const std::size_t slash = resolved.rfind('/');
            if (slash != std::string::npos) {
                target = resolved.substr(0, slash + 1) + target;
            }
        }
        resolved = std::move(target);
    }
    errno = ELOOP;
    return false;
}

std::string randomSuffix() {
    thread_local std::mt19937_64 generator{std::random_device{}()};
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string suffix(6, '\0');
    std::uint64_t bits = generator();
    for (char& c : suffix) {
        c = alphabet[bits % (sizeof alphabet - 1)];
        bits /= sizeof alphabet - 1;
    }
    return suffix;
}

// Creates the hidden temporary file beside target; returns its descriptor or -1 with errno set.
int createTemporary(const std::string& target, mode_t mode, std::string& temporary) {
    constexpr std::size_t nameMax = 255;
    static constexpr char tag[] = ".morvella-";
    std::string name = nameOf(target);
    const std::size_t extra = 1 + (sizeof tag - 1) + 6;
    if (name.size() + extra > nameMax) {
        name.resize(nameMax - extra);
    }
    const std::string folder = folderOf(target);
    const std::string prefix = (folder == "/" ? "/" : folder + "/") + "." + name + tag;
    // Open for reading too: where the file cannot take the target's place after all, its bytes are
    // read back.
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = prefix + randomSuffix();
        const int fd = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) {
            return fd;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    const int error = errno;
    temporary.clear();
    errno = error;
    return -1;
}

// Fails unless target is still the file that was read, unchanged. Another program may still
// replace it between this check and the rename or write that follows: no system call closes that
// window, but it is a few system calls wide instead of the whole run.
void checkUnchanged(const std::string& path, const struct stat* info, const FileStamp* expected) {
    if (expected && (!info || !(FileStamp::of(*info) == *expected))) {
        throw ChangedFileError(path);
    }
}

// The new bytes, set aside until they go over the target: the first size bytes of a file, or in
// memory where fd is -1.
struct Staged {
    int fd = -1;
    std::uint64_t size = 0;
    std::string_view memory;
};

// Copies the staged bytes to out from its current position; false with errno set where it fails.
bool copyStaged(int out, const Staged& from) {
    return from.fd < 0 ? writeAll(out, from.memory) : copyFromStart(from.fd, out, from.size);
}

// Writes over the target where it is: used where a new file cannot take the target's place.
void writeInPlace(const std::string& path, const std::string& target, const Staged& bytes,
                  const FileStamp* expected, bool sync) {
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
    const auto size = static_cast<off_t>(bytes.size);
    if (S_ISREG(info.st_mode)) {
        // The former bytes stay until there is room for the new ones, so a full disk leaves the file
        // as it was. Where the file system cannot set room aside, the write below may still fail.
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
    if (!closer.close()) {
        throw WriteError(path, errno);
    }
}

// An unnamed file to set the new bytes aside in while the target is still being read: in the
// target's folder, whose disk holds files of this size, else in the temporary folder. -1 where
// neither can have one.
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

// The inode flags that a new file does not inherit but may be given; immutable and append-only
// files never get this far.
constexpr int carriedFlags = FS_SECRM_FL | FS_UNRM_FL | FS_COMPR_FL | FS_SYNC_FL | FS_NODUMP_FL |
                             FS_NOATIME_FL | FS_NOCOMP_FL | FS_NOCOW_FL | FS_JOURNAL_DATA_FL;

// Gives the new, still empty file the target's flags, read from source where that is open on it;
// false where it cannot. A file system without flags has nothing to carry.
bool carryFlags(const std::string& target, int source, int fd) {
    int wanted = 0;
    bool known = false;
    if (source >= 0) {
        known = ::ioctl(source, FS_IOC_GETFLAGS, &wanted) == 0;
    } else {
        const int targetFd = ::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (targetFd < 0) {
            return true;
        }
        known = ::ioctl(targetFd, FS_IOC_GETFLAGS, &wanted) == 0;
        ::close(targetFd);
    }
    int flags = 0;
    if (!known || (wanted & carriedFlags) == 0 || ::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
        return true;
    }
    if ((flags & carriedFlags) == (wanted & carriedFlags)) {
        return true;
    }
    flags = (flags & ~carriedFlags) | (wanted & carriedFlags);
    return ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
}

// The names of the extended attributes of a file (by path) or of a descriptor; empty where the
// file system has none. False where they cannot be listed.
bool attributeNames(const std::string* path, int fd, std::vector<std::string>& names) {
    names.clear();
    std::vector<char> list;
    for (;;) {
        const ssize_t size = path ? ::listxattr(path->c_str(), nullptr, 0) : ::flistxattr(fd, nullptr, 0);
        if (size < 0) {
            return errno == ENOTSUP;
        }
        if (size == 0) {
            return true;
        }
        list.resize(static_cast<std::size_t>(size));
        const ssize_t got = path ? ::listxattr(path->c_str(), list.data(), list.size())
                                 : ::flistxattr(fd, list.data(), list.size());
        if (got >= 0) {
            list.resize(static_cast<std::size_t>(got));
            break;
        }
        if (errno != ERANGE) {
            return errno == ENOTSUP;
        }
    }
    for (std::size_t at = 0; at < list.size();) {
        const std::string name(list.data() + at);
        at += name.size() + 1;
        if (!name.empty()) {
            names.push_back(name);
        }
    }
    return true;
}

// Gives the new file every extended attribute of the target that this process can see: POSIX
// ACLs (system.posix_acl_*), user.*, security.* and, for root, trusted.*. One it inherited from
// its folder (a default ACL) and the target lacks is taken off again. False where an attribute
// cannot be read or set: rather than lose it, the caller writes the target where it lies.
bool carryAttributes(const std::string& target, int fd) {
    std::vector<std::string> names;
    if (!attributeNames(&target, -1, names)) {
        return false;
    }
    std::vector<char> value;
    for (const std::string& name : names) {
        ssize_t size = 0;
        for (;;) {
            size = ::getxattr(target.c_str(), name.c_str(), nullptr, 0);
            if (size < 0) {
                break;
            }
            value.resize(static_cast<std::size_t>(size));
            size = ::getxattr(target.c_str(), name.c_str(), value.data(), value.size());
            if (size >= 0 || errno != ERANGE) {
                break;
            }
        }
        if (size < 0) {
            if (errno == ENODATA) {
                continue; // taken off since it was listed
            }
            return false;
        }
        if (::fsetxattr(fd, name.c_str(), value.data(), static_cast<std::size_t>(size), 0) != 0) {
            return false;
        }
    }
    std::vector<std::string> inherited;
    if (attributeNames(nullptr, fd, inherited)) {
        for (const std::string& name : inherited) {
            if (std::find(names.begin(), names.end(), name) == names.end()) {
                ::fremovexattr(fd, name.c_str());
            }
        }
    }
    return true;
}

// Flushes the folder's entries, so that a rename in it survives a power cut. File systems that
// have nothing to flush for a folder refuse with EINVAL.
void syncFolder(const std::string& path, const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        throw WriteError(path, errno);
    }
    FileCloser closer(fd);
    if (::fsync(fd) != 0 && errno != EINVAL) {
        throw WriteError(path, errno);
    }
}

} // namespace

struct SaveStream::State {
    std::string path;   // as the caller gave it, for the errors
    std::string target; // the entry really written, symbolic links followed
    std::optional<FileStamp> expected;
    bool sync = false;
    bool exists = false;
    struct stat info {}; // the target when the stream was opened, where it existed
    bool inPlace = false;
    // The hidden file beside the target, or where inPlace the staging file; -1 where the bytes
    // are staged in memory.
    int fd = -1;
    std::string temporary; // the hidden file's name while it exists
    std::string memory;
    std::uint64_t written = 0;
    bool spent = false;

    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State() { discard(); }

    const FileStamp* expectedStamp() const { return expected ? &*expected : nullptr; }

    void discard() noexcept {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
        if (!temporary.empty()) {
            ::unlink(temporary.c_str());
            temporary.clear();
        }
        std::string().swap(memory);
    }

    void open(int source);
    void stageInPlace();
    void commit();
    void commitInPlace();
    void replaceFromTemporary();
};

void SaveStream::State::open(int source) {
    if (hasNul(path)) {
        throw FileCreateError(path, EINVAL);
    }
    if (!resolveLinks(path, target, info, exists)) {
        throw FileCreateError(path, errno);
    }
    if (exists && S_ISDIR(info.st_mode)) {
        throw FileCreateError(path, EISDIR);
    }
    // A file that may not be written stays as it is, although a new file could take its place.
    if (exists && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
        throw FileCreateError(path, errno);
    }
    // Renaming would cut the other hard links off the new bytes and would replace a device or pipe
    // by a plain file: those are written where they are.
    if (exists && (!S_ISREG(info.st_mode) || info.st_nlink > 1)) {
        stageInPlace();
        return;
    }

    // A new target gets the usual 0666 less the umask straight from open; an existing one gets its
    // own mode at commit.
    fd = createTemporary(target, exists ? 0600 : 0666, temporary);
    if (fd < 0) {
        const int error = errno;
        if (exists && (error == EACCES || error == EPERM || error == EROFS)) {
            stageInPlace();
            return;
        }
        throw FileCreateError(path, error);
    }
    // Some flags must be set while the file is empty.
    if (exists && !carryFlags(target, source, fd)) {
        discard();
        stageInPlace();
    }
}

// The target is read while the new bytes come, so they cannot go over it before commit.
void SaveStream::State::stageInPlace() {
    inPlace = true;
    fd = createStaging(target);
}

void SaveStream::State::commit() {
    if (inPlace) {
        writeInPlace(path, target, Staged{fd, written, memory}, expectedStamp(), sync);
        discard();
        return;
    }
    if (exists) {
        // Owner first: changing it may clear the set-id bits and file capabilities that the mode
        // and the attributes then restore. Where the owner may not be given away, the group alone
        // may still be kept.
        if ((info.st_uid != ::geteuid() || info.st_gid != ::getegid()) &&
            ::fchown(fd, info.st_uid, info.st_gid) != 0) {
            [[maybe_unused]] const int ignored = ::fchown(fd, static_cast<uid_t>(-1), info.st_gid);
        }
        if (!carryAttributes(target, fd)) {
            replaceFromTemporary();
            return;
        }
        // Last, as setting an ACL sets the group bits too.
        if (::fchmod(fd, info.st_mode & 07777) != 0) {
            throw FileCreateError(path, errno);
        }
    }
    if (sync && ::fsync(fd) != 0) {
        throw WriteError(path, errno);
    }
    // Some file systems report a failed write only when the file is closed, and do so for every
    // descriptor: a copy is closed, so that this one can still read the bytes back should the
    // rename be refused.
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0 || ::close(copy) != 0) {
        throw WriteError(path, errno);
    }
    if (expected) {
        struct stat now {};
        checkUnchanged(path, ::stat(target.c_str(), &now) == 0 ? &now : nullptr, expectedStamp());
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        const int error = errno;
        // A sticky folder may let us create files but not replace another user's file.
        if (exists && (error == EACCES || error == EPERM)) {
            replaceFromTemporary();
            return;
        }
        throw FileCreateError(path, error);
    }
    temporary.clear();
    discard();
    if (sync) {
        syncFolder(path, folderOf(target));
    }
}

// The bytes are already in the hidden file when it turns out that it cannot take the target's
// place: they go from it over the target where it lies, and it is removed afterwards.
void SaveStream::State::replaceFromTemporary() {
    writeInPlace(path, target, Staged{fd, written, {}}, expectedStamp(), sync);
    discard();
}

SaveStream::SaveStream(const std::string& path, const SaveOptions& options)
    : m_state(std::make_unique<State>()) {
    m_state->path = path;
    if (options.expected) {
        m_state->expected = *options.expected;
    }
    m_state->sync = options.sync;
    m_state->open(options.expected ? options.source : -1);
}

SaveStream::~SaveStream() = default;
SaveStream::SaveStream(SaveStream&&) noexcept = default;
SaveStream& SaveStream::operator=(SaveStream&&) noexcept = default;

void SaveStream::write(std::string_view bytes) {
    if (!m_state || m_state->spent) {
        throw std::logic_error("write to a save stream that is spent");
    }
    State& state = *m_state;
    if (state.fd < 0) {
        state.memory.append(bytes);
    } else if (!writeAll(state.fd, bytes)) {
        const int error = errno;
        state.spent = true;
        state.discard();
        throw WriteError(state.path, error);
    }
    state.written += bytes.size();
}

void SaveStream::commit() {
    if (!m_state || m_state->spent) {
        throw std::logic_error("commit of a save stream that is spent");
    }
    m_state->spent = true;
    try {
        m_state->commit();
    } catch (...) {
        m_state->discard();
        throw;
    }
}

std::uint64_t SaveStream::bytesWritten() const {
    return m_state ? m_state->written : 0;
}

void saveBytes(const std::string& path, std::string_view bytes, const SaveOptions& options) {
    SaveStream stream(path, options);
    stream.write(bytes);
    stream.commit();
}

} // namespace morvella
