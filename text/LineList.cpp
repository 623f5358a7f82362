#include "text/LineList.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "text/Errors.h"
#include "text/FileCloser.h"
#include "text/LineBreaks.h"
#include "text/TextFileReader.h"

namespace morvella {

namespace {

bool hasNul(const std::string& path) {
    return path.find('\0') != std::string::npos;
}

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
            return false;
        }
        p += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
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
// Returns false when the links loop or cannot be read.
bool resolveLinks(const std::string& path, std::string& resolved) {
    resolved = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info {};
        if (::lstat(resolved.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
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
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = prefix + randomSuffix();
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    errno = EEXIST;
    return -1;
}

// Writes over the target where it is: used where a new file cannot take the target's place.
void saveInPlace(const std::string& path, const std::string& target, std::string_view bytes) {
    // A pipe without a reader fails to open rather than waiting for one.
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (fd < 0) {
        throw FileCreateError(path);
    }
    FileCloser closer(fd);
    struct stat info {};
    const int flags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &info) != 0 || flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        throw FileCreateError(path);
    }
    if (S_ISREG(info.st_mode)) {
        // The former bytes stay until there is room for the new ones, so a full disk leaves the file
        // as it was. Where the file system cannot set room aside, the write below may still fail.
        if (!bytes.empty() &&
            ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes.size())) != 0 &&
            (errno == ENOSPC || errno == EDQUOT || errno == EFBIG)) {
            throw WriteError();
        }
        if (!writeAll(fd, bytes) || ::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) {
            throw WriteError();
        }
    } else if (!writeAll(fd, bytes)) {
        throw WriteError();
    }
    if (!closer.close()) {
        throw WriteError();
    }
}

class TemporaryRemover {
public:
    explicit TemporaryRemover(const std::string& path) : m_path(path) {}
    ~TemporaryRemover() {
        if (m_armed) {
            ::unlink(m_path.c_str());
        }
    }
    TemporaryRemover(const TemporaryRemover&) = delete;
    TemporaryRemover& operator=(const TemporaryRemover&) = delete;
    void release() { m_armed = false; }

private:
    const std::string& m_path;
    bool m_armed = true;
};

} // namespace

std::string normaliseLineBreaks(std::string_view text) {
    std::string result(text);
    normaliseLineBreaksInPlace(result);
    return result;
}

void saveBytes(const std::string& path, std::string_view bytes) {
    std::string target;
    if (hasNul(path) || !resolveLinks(path, target)) {
        throw FileCreateError(path);
    }
    struct stat info {};
    const bool exists = ::stat(target.c_str(), &info) == 0;
    if (exists && S_ISDIR(info.st_mode)) {
        throw FileCreateError(path);
    }
    // A file that may not be written stays as it is, although a new file could take its place.
    if (exists && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
        throw FileCreateError(path);
    }
    // Renaming would cut the other hard links off the new bytes and would replace a device or pipe
    // by a plain file: those are written where they are.
    if (exists && (!S_ISREG(info.st_mode) || info.st_nlink > 1)) {
        saveInPlace(path, target, bytes);
        return;
    }

    // A new target gets the usual 0666 less the umask straight from open; an existing one gets its
    // own mode once the bytes are in.
    std::string temporary;
    const int fd = createTemporary(target, exists ? 0600 : 0666, temporary);
    if (fd < 0) {
        const int error = errno;
        if (exists && (error == EACCES || error == EPERM || error == EROFS)) {
            saveInPlace(path, target, bytes);
            return;
        }
        throw FileCreateError(path);
    }
    TemporaryRemover remover(temporary);
    FileCloser closer(fd);
    if (!writeAll(fd, bytes)) {
        throw WriteError();
    }
    if (exists) {
        // Owner first: changing it may clear the set-id bits that the mode then restores.
        // Where the owner may not be given away, the group alone may still be kept.
        if ((info.st_uid != ::geteuid() || info.st_gid != ::getegid()) &&
            ::fchown(fd, info.st_uid, info.st_gid) != 0) {
            [[maybe_unused]] const int ignored = ::fchown(fd, static_cast<uid_t>(-1), info.st_gid);
        }
        if (::fchmod(fd, info.st_mode & 07777) != 0) {
            throw FileCreateError(path);
        }
    }
    if (!closer.close()) {
        throw WriteError();
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        const int error = errno;
        // A sticky folder may let us create files but not replace another user's file.
        if (exists && (error == EACCES || error == EPERM)) {
            ::unlink(temporary.c_str());
            remover.release();
            saveInPlace(path, target, bytes);
            return;
        }
        throw FileCreateError(path);
    }
    remover.release();
}

std::size_t LineList::size() const {
    ensureIndex();
    return m_starts.size();
}

std::string LineList::at(long long i) const {
    ensureIndex();
    if (i < 0 || static_cast<unsigned long long>(i) >= m_starts.size()) {
        throw LineIndexError(i);
    }
    const auto index = static_cast<std::size_t>(i);
    const std::size_t start = m_starts[index];
    const std::size_t next = index + 1 < m_starts.size() ? m_starts[index + 1] : m_text.size();
    return m_text.substr(start, next - start - 2);
}

std::size_t LineList::append(std::string_view s) {
    ensureIndex();
    const std::size_t index = m_starts.size();
    m_starts.push_back(m_text.size());
    m_text.append(s);
    m_text.append("\r\n", 2);
    return index;
}

void LineList::clear() {
    m_text.clear();
    m_starts.clear();
    m_indexed = true;
}

std::string LineList::text() const {
    return m_text;
}

void LineList::setText(std::string_view text) {
    std::string normal = normaliseLineBreaks(text);
    m_text = std::move(normal);
    m_starts.clear();
    m_indexed = m_text.empty();
}

void LineList::setText(const char* text) {
    setText(std::string_view(text));
}

void LineList::setText(std::string&& text) {
    normaliseLineBreaksInPlace(text);
    m_text = std::move(text);
    m_starts.clear();
    m_indexed = m_text.empty();
}

std::string LineList::takeText() {
    std::string text = std::move(m_text);
    clear();
    return text;
}

void LineList::load(const std::string& path) {
    std::string text;
    TextFileReader().read(path, text);
    m_text.swap(text);
    m_starts.clear();
    m_indexed = m_text.empty();
}

void LineList::save(const std::string& path) const {
    saveBytes(path, m_text);
}

void LineList::splitStrict(std::string_view text) {
    clear();
    if (text.empty()) {
        return;
    }
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == m_delimiter || text[i] == '\0') {
            append(text.substr(start, i - start));
            start = i + 1;
        }
    }
    append(text.substr(start));
}

void LineList::ensureIndex() const {
    if (m_indexed) {
        return;
    }
    // Set from a text, so every line ends at its first CR LF and no line holds CR or LF.
    m_starts.clear();
    const char* begin = m_text.data();
    const char* end = begin + m_text.size();
    const char* p = begin;
    while (p < end) {
        m_starts.push_back(static_cast<std::size_t>(p - begin));
        const void* lf = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
        p = lf ? static_cast<const char*>(lf) + 1 : end;
    }
    m_indexed = true;
}

} // namespace morvella
