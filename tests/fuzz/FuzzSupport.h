#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <string_view>
#include <unistd.h>
#include <utility>
#include <vector>

#include "engine/PairScanner.h"

// Shared by the fuzz targets. Each target is built twice: for libFuzzer (clang) and as a plain
// program that replays the committed corpus (ReplayMain.cpp), so nothing here depends on either.
namespace morvella::fuzz {

// A mismatch ends the process in every build type: libFuzzer keeps the input as a crash, the
// replay test fails.
[[noreturn]] inline void checkFailed(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, condition);
    std::fflush(stderr);
    std::abort();
}

#define FUZZ_CHECK(condition)                                                                                \
    ((condition) ? static_cast<void>(0) : ::morvella::fuzz::checkFailed(#condition, __FILE__, __LINE__))

inline std::string_view bytesOf(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Cuts an input into byte strings: a backslash followed by any byte but a backslash ends a field,
// two backslashes stand for one. Every byte value can occur in a field, and mutations that insert
// or drop bytes keep most fields intact.
class FieldReader {
public:
    explicit FieldReader(std::string_view input) : m_input(input) {}

    bool atEnd() const { return m_pos >= m_input.size(); }

    std::string next() {
        std::string field;
        while (m_pos < m_input.size()) {
            const char c = m_input[m_pos++];
            if (c != '\\') {
                field.push_back(c);
                continue;
            }
            if (m_pos < m_input.size() && m_input[m_pos] == '\\') {
                field.push_back('\\');
                ++m_pos;
                continue;
            }
            ++m_pos;
            break;
        }
        return field;
    }

private:
    std::string_view m_input;
    std::size_t m_pos = 0;
};

// A word pair as an input gives it.
struct Pair {
    std::string pattern;
    std::string replacement;
};

// The fields left, two a pair, up to most pairs.
inline std::vector<Pair> readPairs(FieldReader& fields, std::size_t most) {
    std::vector<Pair> pairs;
    while (!fields.atEnd() && pairs.size() < most) {
        Pair pair;
        pair.pattern = fields.next();
        pair.replacement = fields.next();
        pairs.push_back(std::move(pair));
    }
    return pairs;
}

inline std::vector<WordPairView> views(const std::vector<Pair>& pairs) {
    std::vector<WordPairView> result;
    for (const Pair& pair : pairs) {
        result.push_back({pair.pattern, pair.replacement});
    }
    return result;
}

// Each occurrence of pattern, left to right and not overlapping, replaced: walks the text one
// position at a time and compares the pattern there.
template <typename String>
String referenceReplace(const String& text, const String& pattern, const String& replacement,
                        std::uint64_t& count) {
    count = 0;
    if (pattern.empty()) {
        return text;
    }
    String result;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text.compare(i, pattern.size(), pattern) == 0) {
            result += replacement;
            i += pattern.size();
            ++count;
        } else {
            result += text[i];
            ++i;
        }
    }
    return result;
}

// Lines of a text, written from the rule alone: CR LF, a lone CR and a lone LF each end a line;
// bytes after the last break form a line; a break at the very end starts none.
inline std::vector<std::string> referenceLines(std::string_view text) {
    std::vector<std::string> lines;
    std::string line;
    bool open = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(line);
            line.clear();
            open = false;
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
        } else {
            line.push_back(c);
            open = true;
        }
    }
    if (open) {
        lines.push_back(line);
    }
    return lines;
}

// Every line followed by CR LF.
inline std::string referenceJoin(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += "\r\n";
    }
    return text;
}

// A folder of this process's own under the temporary folder, removed when the process ends.
class ScratchFolder {
public:
    static const std::string& path() {
        static ScratchFolder folder;
        return folder.m_path;
    }

private:
    ScratchFolder() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/morvella-fuzz-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("morvella fuzz: cannot create a temporary folder");
            std::abort();
        }
        m_path = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }

    std::string m_path;
};

inline std::string scratchFile(std::string_view name) {
    return ScratchFolder::path() + "/" + std::string(name);
}

inline void writeFile(const std::string& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    FUZZ_CHECK(fd >= 0);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        FUZZ_CHECK(written > 0);
        done += static_cast<std::size_t>(written);
    }
    FUZZ_CHECK(::close(fd) == 0);
}

inline std::string readFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    FUZZ_CHECK(fd >= 0);
    std::string bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        FUZZ_CHECK(got >= 0);
        if (got == 0) {
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return bytes;
}

} // namespace morvella::fuzz
