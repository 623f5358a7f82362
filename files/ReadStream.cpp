#include "files/ReadStream.h"

#include <cerrno>
#include <fcntl.h>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>

#include "text/Errors.h"
#include "files/FileCloser.h"

namespace morvella {

ReadStream::ReadStream(const std::string& path, const TextReadOptions& options) : m_path(path) {
    if (path.find('\0') != std::string::npos) {
        throw FileOpenError(path, EINVAL);
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        throw FileOpenError(path, errno);
    }
    FileCloser closer(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        throw FileOpenError(path, errno);
    }
    if (S_ISDIR(info.st_mode)) {
        throw FileOpenError(path, EISDIR);
    }
    if (options.regularOnly && !S_ISREG(info.st_mode)) {
        throw FileOpenError(path, 0, "not a regular file");
    }
    // Reading a regular file never waits, with or without O_NONBLOCK; anything else waits as usual
    // from here on.
    if (!S_ISREG(info.st_mode)) {
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
            throw FileOpenError(path, errno);
        }
    }
    m_stamp = FileStamp::of(info);
    m_sizeHint = info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
    m_regular = S_ISREG(info.st_mode);
    m_fd = closer.release();
}

ReadStream::ReadStream(ReadStream&& other) noexcept
    : m_path(std::move(other.m_path)), m_fd(std::exchange(other.m_fd, -1)), m_stamp(other.m_stamp),
      m_sizeHint(other.m_sizeHint), m_offset(other.m_offset), m_regular(other.m_regular),
      m_ended(other.m_ended) {}

ReadStream& ReadStream::operator=(ReadStream&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_path = std::move(other.m_path);
        m_fd = std::exchange(other.m_fd, -1);
        m_stamp = other.m_stamp;
        m_sizeHint = other.m_sizeHint;
        m_offset = other.m_offset;
        m_regular = other.m_regular;
        m_ended = other.m_ended;
    }
    return *this;
}

ReadStream::~ReadStream() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

std::size_t ReadStream::read(char* into, std::size_t size) {
    if (m_ended) {
        return 0;
    }
    for (;;) {
        const ssize_t got = ::read(m_fd, into, size);
        if (got >= 0) {
            m_offset += static_cast<std::uint64_t>(got);
            // A regular file that gave fewer bytes than asked for, all it had when opened, has
            // ended: one read less per file. Should it have grown in between, the save that
            // follows finds it changed.
            m_ended = m_regular && static_cast<std::size_t>(got) < size && m_offset == m_sizeHint;
            return static_cast<std::size_t>(got);
        }
        if (errno != EINTR) {
            throw ReadError(m_path, errno);
        }
    }
}

void ReadStream::rewind() {
    // Only reads move the descriptor: where nothing was read, it is still at the start.
    if (m_offset != 0 && ::lseek(m_fd, 0, SEEK_SET) != 0) {
        throw ReadError(m_path, errno);
    }
    m_offset = 0;
    m_ended = false;
}

} // namespace morvella
