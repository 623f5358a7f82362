#include "run/AcceptedFiles.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "files/FileCloser.h"
#include "text/PlainText.h"
#include "text/PlainTextReason.h"
#include "text/TextOps.h"

namespace morvella {

namespace {

FileVerdict unreadable(int error) {
    const char* reason = ::strerrordesc_np(error);
    return {FileRefusal::Unreadable, reason ? reason : "Unknown error " + std::to_string(error)};
}

} // namespace

FileVerdict examineFile(const std::string& path) {
    if (path.find('\0') != std::string::npos) {
        return unreadable(EINVAL);
    }
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; such files are refused below.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return unreadable(errno);
    }
    FileCloser closer(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return unreadable(errno);
    }
    if (S_ISDIR(info.st_mode)) {
        return unreadable(EISDIR);
    }
    // A device or pipe is never rewritten as text, and reading one could wait for ever.
    if (!S_ISREG(info.st_mode)) {
        return {FileRefusal::Unreadable, "not a regular file"};
    }
    char sample[plainTextSampleSize];
    ssize_t got;
    do {
        got = ::read(fd, sample, sizeof sample);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        return unreadable(errno);
    }
    std::string reason = plainTextRefusal(std::string_view(sample, static_cast<std::size_t>(got)));
    if (!reason.empty()) {
        return {FileRefusal::NotPlainText, std::move(reason)};
    }
    if (asciiLower(fileExtension(path)) == ".words") {
        return {FileRefusal::WordListFile, {}};
    }
    return {FileRefusal::None, {}, static_cast<std::uint64_t>(info.st_size)};
}

} // namespace morvella
