/*
 * Carries a file's owner, extended attributes, mode and chosen inode flags onto a newly created
 * file. carryExtendedAttributes lists names twice through attributeNames: once from the source by
 * path, and once from the new file by descriptor to strip what it inherited. SaveFacts, where
 * given, remembers per folder whether new files arrive bare, so that second listing can be
 * skipped. readInodeFlags and carryInodeFlags are a separate read-then-apply pair.
 */
#include "files/CarryAttributes.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#include "files/PathResolution.h"
#include "files/SaveFacts.h"

namespace morvella {

namespace {

// Only these bits are copied by carryInodeFlags; every other bit of the new file's flags is left
// as it is.
constexpr int carriedFlags = FS_SECRM_FL | FS_UNRM_FL | FS_COMPR_FL | FS_SYNC_FL | FS_NODUMP_FL |
                             FS_NOATIME_FL | FS_NOCOMP_FL | FS_NOCOW_FL | FS_JOURNAL_DATA_FL;

// The names of the extended attributes of a file (by path) or of a descriptor; empty where the
// file system has none. False where they cannot be listed.
bool attributeNames(const std::string* path, int fd, std::vector<std::string>& names) {
    names.clear();
    std::vector<char> list;
    for (;;) {
        // A size query comes first. A filled call that then fails with ERANGE means names were
        // added in between, so the loop asks again. ENOTSUP counts as an empty list.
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
    // The list is NUL-separated: for "user.a\0security.b\0" the names are user.a and security.b,
    // and each step skips a name and its terminator.
    for (std::size_t at = 0; at < list.size();) {
        const std::string name(list.data() + at);
        at += name.size() + 1;
        if (!name.empty()) {
            names.push_back(name);
        }
    }
    return true;
}

} // namespace

CarryOutcome carryAttributes(int fd, const struct stat& info, const std::string* attributesOf,
                             SaveFacts* facts) {
    // The program never changes its own ids: asked once, not for every file.
    static const uid_t user = ::geteuid();
    static const gid_t group = ::getegid();
    // fchown runs only where the source's ids differ from this process's. If giving away the owner
    // fails, passing -1 as the uid changes the group alone, and that result is ignored.
    if ((info.st_uid != user || info.st_gid != group) && ::fchown(fd, info.st_uid, info.st_gid) != 0) {
        [[maybe_unused]] const int ignored = ::fchown(fd, static_cast<uid_t>(-1), info.st_gid);
    }
    if (attributesOf && !carryExtendedAttributes(*attributesOf, fd, facts)) {
        return CarryOutcome::AttributeRefused;
    }
    if (::fchmod(fd, info.st_mode & 07777) != 0) {
        return CarryOutcome::ModeRefused;
    }
    return CarryOutcome::Carried;
}

bool carryExtendedAttributes(const std::string& path, int fd, SaveFacts* facts) {
    std::vector<std::string> names;
    if (!attributeNames(&path, -1, names)) {
        return false;
    }
    const std::string folder = facts ? folderOf(path) : std::string();
    if (names.empty() && facts && facts->newFilesBare(folder)) {
        return true;
    }
    std::vector<char> value;
    for (const std::string& name : names) {
        ssize_t size = 0;
        for (;;) {
            size = ::getxattr(path.c_str(), name.c_str(), nullptr, 0);
            if (size < 0) {
                break;
            }
            value.resize(static_cast<std::size_t>(size));
            size = ::getxattr(path.c_str(), name.c_str(), value.data(), value.size());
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
        bool bare = true;
        for (const std::string& name : inherited) {
            // Any name the new file has that the source lacks came with it, such as a default ACL,
            // and is removed; bare ends false where one was.
            if (std::find(names.begin(), names.end(), name) == names.end()) {
                ::fremovexattr(fd, name.c_str());
                bare = false;
            }
        }
        // With none carried, what the new file has it came with; otherwise one it came with may
        // have been set over.
        if (facts && (names.empty() || !bare)) {
            facts->noteNewFile(folder, bare);
        }
    }
    return true;
}

InodeFlags readInodeFlags(const std::string& path, int source) {
    InodeFlags flags;
    if (source >= 0) {
        // With source open, the flags are read from it; otherwise the path is opened just for the
        // ioctl. known stays false where either fails.
        flags.known = ::ioctl(source, FS_IOC_GETFLAGS, &flags.value) == 0;
        return flags;
    }
    const int pathFd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (pathFd >= 0) {
        flags.known = ::ioctl(pathFd, FS_IOC_GETFLAGS, &flags.value) == 0;
        ::close(pathFd);
    }
    return flags;
}

bool carryInodeFlags(const InodeFlags& wanted, int fd) {
    int flags = 0;
    // True, with nothing done, where the wanted flags are unknown, hold no carried bit, or the new
    // file's flags cannot be read.
    if (!wanted.known || (wanted.value & carriedFlags) == 0 || ::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
        return true;
    }
    if ((flags & carriedFlags) == (wanted.value & carriedFlags)) {
        return true;
    }
    // For example, wanting NOCOW where the new file has only NODUMP keeps its bits outside the
    // mask, sets NOCOW and clears NODUMP.
    flags = (flags & ~carriedFlags) | (wanted.value & carriedFlags);
    return ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
}

} // namespace morvella
