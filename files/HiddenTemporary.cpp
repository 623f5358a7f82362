/*
 * Creates an exclusive hidden file beside a target under a random name, then either renames it
 * over the target or unlinks it. m_path names the file until one of those clears it.
 */
#include "files/HiddenTemporary.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <random>
#include <unistd.h>

#include "files/PathResolution.h"

namespace morvella {

namespace {

std::string randomSuffix() {
    thread_local std::mt19937_64 generator{std::random_device{}()};
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string suffix(6, '\0');
    // One 64-bit draw gives all six characters, each the next base-62 digit of bits.
    std::uint64_t bits = generator();
    for (char& c : suffix) {
        c = alphabet[bits % (sizeof alphabet - 1)];
        bits /= sizeof alphabet - 1;
    }
    return suffix;
}

} // namespace

int HiddenTemporary::create(const std::string& target, mode_t mode) {
    remove();
    constexpr std::size_t nameMax = 255;
    static constexpr char tag[] = ".morvella-";
    std::string name = nameOf(target);
    const std::size_t extra = 1 + (sizeof tag - 1) + 6;
    // extra is the dot, the 10-character tag and six random characters, 17 in all, so a longer
    // name is cut to 238 bytes.
    if (name.size() + extra > nameMax) {
        name.resize(nameMax - extra);
    }
    const std::string folder = folderOf(target);
    const std::string prefix = (folder == "/" ? "/" : folder + "/") + "." + name + tag;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string path = prefix + randomSuffix();
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) {
            m_path = std::move(path);
            return fd;
        }
        // Only a name clash is retried, up to 100 times; any other error ends the loop with open's
        // errno.
        if (errno != EEXIST) {
            break;
        }
    }
    return -1;
}

bool HiddenTemporary::renameOver(const std::string& target) {
    if (::rename(m_path.c_str(), target.c_str()) != 0) {
        return false;
    }
    // After the rename, m_path would name the target, so it is cleared to keep remove from
    // unlinking it.
    m_path.clear();
    return true;
}

void HiddenTemporary::remove() noexcept {
    if (!m_path.empty()) {
        ::unlink(m_path.c_str());
        m_path.clear();
    }
}

} // namespace morvella
