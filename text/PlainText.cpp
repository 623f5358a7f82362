#include "text/PlainText.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "text/FileCloser.h"

namespace morvella {

namespace {

constexpr std::size_t sampleSize = 1024;

enum class ByteClass : unsigned char { Accepted, LineBreak, Rejecting, Nul };

constexpr ByteClass classOf(unsigned char c) {
    if (c == 0x00) {
        return ByteClass::Nul;
    }
    if (c == 0x0A || c == 0x0D) {
        return ByteClass::LineBreak;
    }
    if (c == 0x09 || c == 0x0C || c == 0x1A || c >= 0x20) {
        return ByteClass::Accepted;
    }
    return ByteClass::Rejecting;
}

bool isPlainSample(const unsigned char* bytes, std::size_t n) {
    if (n == 0) {
        return true;
    }
    std::size_t start = 0;
    bool nulAllowed = false;
    if (n >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        start = 3;
    } else if (n >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF))) {
        start = 2;
        nulAllowed = true;
    }
    bool lineBreak = false;
    for (std::size_t i = start; i < n; ++i) {
        switch (classOf(bytes[i])) {
        case ByteClass::Accepted:
            break;
        case ByteClass::LineBreak:
            lineBreak = true;
            break;
        case ByteClass::Nul:
            if (!nulAllowed) {
                return false;
            }
            break;
        case ByteClass::Rejecting:
            return false;
        }
    }
    return lineBreak || n < sampleSize;
}

} // namespace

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
    unsigned char sample[sampleSize];
    ssize_t got;
    do {
        got = ::read(fd, sample, sampleSize);
    } while (got < 0 && errno == EINTR);
    // A failed read counts as an empty file.
    const std::size_t n = got < 0 ? 0 : static_cast<std::size_t>(got);
    return isPlainSample(sample, n);
}

} // namespace morvella
