// The floor for rewriting many small files safely: for each file named, one after the other, copy it
// to a new name beside it through a 256 KiB buffer and rename the copy over it. That is what cp and
// mv do for each file, without starting two processes per file.
// Usage: morvella-copy-floor FILE...
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t kBufferSize = 256 * 1024;

bool fail(const std::string& what, const std::string& path) {
    std::fprintf(stderr, "morvella-copy-floor: cannot %s %s: %s\n", what.c_str(), path.c_str(),
                 std::strerror(errno));
    return false;
}

bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Copies path to path + ".floor-new" with the same permission bits, then renames the copy over
// path. On any error the copy is removed and the file stays as it was.
bool copyAndRename(const std::string& path, std::vector<char>& buffer) {
    const int in = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        return fail("open", path);
    }
    struct stat info {};
    if (fstat(in, &info) != 0) {
        fail("read the mode of", path);
        close(in);
        return false;
    }
    const std::string copy = path + ".floor-new";
    const int out = open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, info.st_mode & 07777);
    if (out < 0) {
        fail("create", copy);
        close(in);
        return false;
    }
    bool ok = true;
    for (;;) {
        const ssize_t n = read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            ok = fail("read", path);
            break;
        }
        if (n == 0) {
            break;
        }
        if (!writeAll(out, buffer.data(), static_cast<size_t>(n))) {
            ok = fail("write", copy);
            break;
        }
    }
    close(in);
    if (close(out) != 0 && ok) {
        ok = fail("write", copy);
    }
    if (ok && rename(copy.c_str(), path.c_str()) != 0) {
        ok = fail("rename over", path);
    }
    if (!ok) {
        unlink(copy.c_str());
    }
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: morvella-copy-floor FILE...\n");
        return 2;
    }
    std::vector<char> buffer(kBufferSize);
    for (int i = 1; i < argc; ++i) {
        if (!copyAndRename(argv[i], buffer)) {
            return 1;
        }
    }
    return 0;
}
