#include "files/PlainTextFile.h"

#include <cerrno>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "files/FileCloser.h"
#include "text/PlainText.h"

namespace morvella {

bool isPlainTextFile(const std::string& path) {
    if (path.find('\0') != std::string::npos) {
        return false;
    }
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; such files are refused below.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    FileCloser closer(fd);
    struct stat info {};
    // Only regular files are candidates: a folder, device or pipe is never rewritten as text.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        return false;
    }
    char sample[plainTextSampleSize];
    ssize_t got;
    do {
        got = ::read(fd, sample, sizeof sample);
    } while (got < 0 && errno == EINTR);
    // A failed read counts as an empty file.
    const std::size_t n = got < 0 ? 0 : static_cast<std::size_t>(got);
    return isPlainTextSample(std::string_view(sample, n));
}

} // namespace morvella
