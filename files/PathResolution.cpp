/*
 * Works on path strings: resolveLinks follows a chain of symbolic links step by step with lstat
 * and readlink, and folderOf and nameOf split a path at its last slash.
 */
#include "files/PathResolution.h"

#include <cerrno>
#include <climits>
#include <unistd.h>

namespace morvella {

bool resolveLinks(const std::string& path, std::string& resolved, struct stat& info, bool& exists) {
    resolved = path;
    for (int hops = 0; hops < 40; ++hops) {
        exists = ::lstat(resolved.c_str(), &info) == 0;
        // A missing name ends the chain with true and exists false, so a link to a file not yet
        // made resolves to that name.
        if (!exists || !S_ISLNK(info.st_mode)) {
            return true;
        }
        // Where st_size is 0, PATH_MAX is tried. A read that fills the buffer may be cut short, so
        // the buffer is doubled and read again.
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
        // A relative target is joined onto the link's folder as text: "dir/link" pointing to
        // "../x" becomes "dir/../x".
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

} // namespace morvella
