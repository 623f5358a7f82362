/*
 * Moves bytes between descriptors. writeAll pushes a buffer out through write, and copyFromStart
 * reads from offset 0 of one descriptor, first through copy_file_range. Where the kernel refuses,
 * it continues with pread into a buffer handed to writeAll, resuming at the offset the kernel
 * reached.
 */
#include "files/FileBytes.h"

#include <algorithm>
#include <cerrno>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace morvella {

bool writeAll(int fd, std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, p, left);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (written == 0) {
            errno = ENOSPC;
            return false;
        }
        p += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
}

bool copyFromStart(int in, int out, std::optional<std::uint64_t> size) {
    constexpr std::uint64_t whole = std::uint64_t(1) << 62;
    const std::uint64_t length = size.value_or(whole);
    off_t at = 0;
    // The kernel copies between regular files without the bytes passing through here; it refuses
    // other files, files on two kinds of file system, and some file systems altogether.
    while (static_cast<std::uint64_t>(at) < length) {
        const std::uint64_t ask = std::min<std::uint64_t>(length - static_cast<std::uint64_t>(at), 1 << 30);
        // Passing &at lets the kernel advance the read offset; the null out offset writes at out's
        // file position and moves it. Each call asks for at most 2^30 bytes.
        const ssize_t copied = ::copy_file_range(in, &at, out, nullptr, static_cast<std::size_t>(ask), 0);
        if (copied > 0) {
            continue;
        }
        if (copied == 0) {
            if (size) {
                errno = EIO; // in is shorter than it should be
                return false;
            }
            return true;
        }
        // These errors mean the kernel will not copy this pair, so the buffer loop takes over from
        // at, after whatever was already copied.
        if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
            break;
        }
        if (errno != EINTR) {
            return false;
        }
    }
    constexpr std::uint64_t piece = std::uint64_t(1) << 20;
    // The buffer holds at most 1 MiB and no more than is left: a size of 100 gives a 100-byte
    // buffer.
    std::vector<char> buffer(
        static_cast<std::size_t>(std::min(piece, length - std::min(length, static_cast<std::uint64_t>(at)))));
    while (static_cast<std::uint64_t>(at) < length) {
        const ssize_t got = ::pread(in, buffer.data(), buffer.size(), at);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            if (got == 0 && !size) {
                return true;
            }
            if (got == 0) {
                errno = EIO;
            }
            return false;
        }
        if (!writeAll(out, std::string_view(buffer.data(), static_cast<std::size_t>(got)))) {
            return false;
        }
        at += got;
    }
    return true;
}

} // namespace morvella
