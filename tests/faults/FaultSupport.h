#pragma once

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cli/BatchProcess.h"
#include "tests/run/TempFiles.h"

// Running the real command and checking what a fault left on disk.
namespace morvella::faults {

using batchprocess::BecomeNobody;
using batchprocess::Capture;
using batchprocess::Launch;
using batchprocess::Result;
using batchprocess::RunBatch;
using batchprocess::StartTracedBatch;
using batchprocess::SyscallTrace;
using batchprocess::WaitBatch;
using tempfiles::TempFolder;
using tempfiles::WriteBytes;
using Strings = std::vector<std::string>;
using Pairs = std::vector<std::pair<std::string, std::string>>;

using testfiles::Leftovers;
using testfiles::nobodyId;

// The whole file, read in large pieces: tests compare many MiB.
inline std::string ReadBytes(const std::string& path) {
    std::string bytes;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return bytes;
    }
    struct stat info {};
    std::size_t length = 0;
    bytes.resize(::fstat(fd, &info) == 0 && info.st_size > 0 ? static_cast<std::size_t>(info.st_size) + 1
                                                             : 65536);
    for (;;) {
        if (length == bytes.size()) {
            bytes.resize(bytes.size() * 2);
        }
        const ssize_t got = ::read(fd, bytes.data() + length, bytes.size() - length);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        length += static_cast<std::size_t>(got);
    }
    ::close(fd);
    bytes.resize(length);
    return bytes;
}

// The rewrite as plainly as it can be written, apart from the engine: the text is cut into lines
// and joined with CR LF before the first pair and again after every pair.
inline std::string PlainLines(std::string_view text) {
    std::string joined;
    joined.reserve(text.size() + text.size() / 8 + 2);
    const char* p = text.data();
    const char* end = p + text.size();
    auto next = [end](const char* from, char c) {
        const void* hit = std::memchr(from, c, static_cast<std::size_t>(end - from));
        return hit ? static_cast<const char*>(hit) : end;
    };
    const char* cr = next(p, '\r');
    const char* lf = next(p, '\n');
    while (p < end) {
        cr = cr < p ? next(p, '\r') : cr;
        lf = lf < p ? next(p, '\n') : lf;
        const char* stop = std::min(cr, lf);
        joined.append(p, static_cast<std::size_t>(stop - p));
        joined += "\r\n";
        p = stop;
        if (p < end && *p == '\r') {
            ++p;
        }
        if (p < end && *p == '\n') {
            ++p;
        }
    }
    return joined;
}

inline std::string PlainReplace(const std::string& text, const std::string& pattern,
                                const std::string& replacement) {
    std::string result;
    std::size_t from = 0;
    for (std::size_t hit; (hit = text.find(pattern, from)) != std::string::npos;
         from = hit + pattern.size()) {
        result.append(text, from, hit - from);
        result += replacement;
    }
    result.append(text, from, std::string::npos);
    return result;
}

inline std::string PlainRule(std::string_view bytes, const Pairs& pairs) {
    std::string text = PlainLines(bytes);
    for (const auto& [base, replacement] : pairs) {
        // A pair that does not occur leaves a text that is already cut and joined as it is.
        if (!base.empty() && text.find(base) != std::string::npos) {
            text = PlainLines(PlainReplace(text, base, replacement));
        }
    }
    return text;
}

// The word list file holding the pairs, one "find=replacement" line each.
inline std::string WordListBytes(const Pairs& pairs) {
    std::string bytes;
    for (const auto& [base, replacement] : pairs) {
        bytes += base + "=" + replacement + "\r\n";
    }
    return bytes;
}

inline Strings EntriesOf(const std::string& folder) {
    Strings names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Gives path to nobody when running as root, so that a child that becomes nobody owns it.
inline void GiveToNobody(const std::string& path) {
    if (::geteuid() == 0) {
        ASSERT_EQ(::lchown(path.c_str(), nobodyId, nobodyId), 0) << path;
    }
}

// A tmpfs mounted over folder for as long as this lives, where the process may mount one.
class Tmpfs {
public:
    Tmpfs(std::string folder, const std::string& options) : m_folder(std::move(folder)) {
        m_mounted = ::mount("tmpfs", m_folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
        m_error = m_mounted ? 0 : errno;
    }
    ~Tmpfs() {
        if (m_mounted && ::umount2(m_folder.c_str(), 0) != 0) {
            // Still busy: detach it now; the kernel frees it once nothing holds it.
            ::umount2(m_folder.c_str(), MNT_DETACH);
        }
    }
    Tmpfs(const Tmpfs&) = delete;
    Tmpfs& operator=(const Tmpfs&) = delete;

    bool Mounted() const { return m_mounted; }
    std::string Why() const { return std::strerror(m_error); }

private:
    std::string m_folder;
    bool m_mounted = false;
    int m_error = 0;
};

// Fills the file system that will hold path with that one file, then gives back room bytes of it.
inline void FillDisk(const std::string& path, off_t room) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << path;
    const std::string chunk(4096, 'f');
    off_t size = 0;
    int error = 0;
    for (;;) {
        const ssize_t written = ::write(fd, chunk.data(), chunk.size());
        if (written > 0) {
            size += written;
        } else if (written < 0 && errno != EINTR) {
            error = errno;
            break;
        }
    }
    EXPECT_EQ(error, ENOSPC);
    ASSERT_GE(size, room);
    EXPECT_EQ(::ftruncate(fd, size - room), 0);
    ::close(fd);
}

// Runs body in a child process, as nobody when asked, and hands back what it wrote to the pipe it
// is given; status 77 when the user could not be switched.
template <typename Body> std::pair<int, std::string> InChild(bool asNobody, Body body) {
    int ends[2];
    if (::pipe(ends) != 0) {
        return {-1, "no pipe"};
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ends[0]);
        if (asNobody && ::geteuid() == 0 && !BecomeNobody()) {
            ::_exit(77);
        }
        int status = 1;
        try {
            const std::string message = body();
            const char* p = message.data();
            std::size_t left = message.size();
            while (left > 0) {
                const ssize_t written = ::write(ends[1], p, left);
                if (written <= 0) {
                    break;
                }
                p += written;
                left -= static_cast<std::size_t>(written);
            }
            status = 0;
        } catch (...) {
            status = 2;
        }
        ::_exit(status);
    }
    ::close(ends[1]);
    std::string message;
    char buffer[4096];
    for (ssize_t got; (got = ::read(ends[0], buffer, sizeof buffer)) != 0;) {
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        message.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(ends[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return {-1, message};
    }
    return {WEXITSTATUS(status), message};
}

} // namespace morvella::faults
