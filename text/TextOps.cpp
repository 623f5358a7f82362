/*
 * Byte-string helpers for replacing, case-blind searching, trimming, lowering and taking paths
 * apart. Paths split at '/', '\\' or ':', and the last dot starts an extension. replaceAll finds
 * matches with findFrom in two passes: one counts them to size the result, the other copies.
 * Letters are only ASCII a-z and A-Z, and other bytes pass unchanged.
 */
#include "text/TextOps.h"

#include <charconv>
#include <cstring>
#include <sys/stat.h>

namespace morvella {

namespace {

// Position of the next occurrence of pattern at or after from, or npos.
std::size_t findFrom(std::string_view text, std::string_view pattern, std::size_t from) {
    // A start at or past the end, or too little text left for the pattern, finds nothing without
    // searching.
    if (from >= text.size() || text.size() - from < pattern.size()) {
        return std::string_view::npos;
    }
    const char* base = text.data();
    const void* hit;
    if (pattern.size() == 1) {
        hit = std::memchr(base + from, static_cast<unsigned char>(pattern[0]), text.size() - from);
    } else {
        hit = memmem(base + from, text.size() - from, pattern.data(), pattern.size());
    }
    // The hit is returned as an offset from the start of text, not from `from`.
    return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - base) : std::string_view::npos;
}

constexpr unsigned char upper(unsigned char c) {
    return (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c;
}

bool isPathSeparator(char c) {
    return c == '/' || c == '\\' || c == ':';
}

// Index of the nearest dot or separator going back from the end, or npos.
std::size_t lastDotOrSeparator(std::string_view path) {
    for (std::size_t i = path.size(); i > 0; --i) {
        const char c = path[i - 1];
        // Stopping at a separator keeps a dot in a folder name from counting: in "a.d/f" the scan
        // stops at '/', so there is no extension.
        if (c == '.' || isPathSeparator(c)) {
            return i - 1;
        }
    }
    return std::string_view::npos;
}

} // namespace

std::string replaceAll(std::string_view text, std::string_view pattern, std::string_view replacement,
                       std::uint64_t& occurrences) {
    occurrences = 0;
    if (pattern.empty() || text.empty()) {
        return std::string(text);
    }
    // Count first so the result is allocated once at its exact length.
    for (std::size_t pos = findFrom(text, pattern, 0); pos != std::string_view::npos;
         pos = findFrom(text, pattern, pos + pattern.size())) {
        ++occurrences;
    }
    if (occurrences == 0) {
        return std::string(text);
    }
    // For "a-b-c" with "-" made "--": 5 - 2 + 4 = 7 bytes.
    const std::size_t length = text.size() - occurrences * pattern.size() + occurrences * replacement.size();
    std::string result(length, '\0');
    char* out = result.data();
    std::size_t current = 0;
    for (std::size_t pos = findFrom(text, pattern, 0); pos != std::string_view::npos;
         pos = findFrom(text, pattern, current)) {
        std::memcpy(out, text.data() + current, pos - current);
        out += pos - current;
        // memcpy is not called for an empty replacement, whose data pointer may be null.
        if (!replacement.empty()) {
            std::memcpy(out, replacement.data(), replacement.size());
        }
        out += replacement.size();
        current = pos + pattern.size();
    }
    std::memcpy(out, text.data() + current, text.size() - current);
    return result;
}

std::string replaceAll(std::string_view text, std::string_view pattern, std::string_view replacement) {
    std::uint64_t occurrences = 0;
    return replaceAll(text, pattern, replacement, occurrences);
}

bool containsIgnoringCase(std::string_view haystack, std::string_view needle) {
    if (needle.empty() || needle.size() > haystack.size()) {
        return false;
    }
    const auto* h = reinterpret_cast<const unsigned char*>(haystack.data());
    const auto* n = reinterpret_cast<const unsigned char*>(needle.data());
    const unsigned char first = upper(n[0]);
    // last is the final start where needle still fits, so h[i + k] stays inside haystack.
    const std::size_t last = haystack.size() - needle.size();
    for (std::size_t i = 0; i <= last; ++i) {
        if (upper(h[i]) != first) {
            continue;
        }
        std::size_t k = 1;
        while (k < needle.size() && upper(h[i + k]) == upper(n[k])) {
            ++k;
        }
        if (k == needle.size()) {
            return true;
        }
    }
    return false;
}

std::string trimBlanks(std::string_view text) {
    // Trimming the end first means an all-blank text leaves begin equal to end, giving an empty
    // string.
    std::size_t end = text.size();
    while (end > 0 && static_cast<unsigned char>(text[end - 1]) <= 0x20) {
        --end;
    }
    std::size_t begin = 0;
    while (begin < end && static_cast<unsigned char>(text[begin]) <= 0x20) {
        ++begin;
    }
    return std::string(text.substr(begin, end - begin));
}

std::string asciiLower(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c + ('a' - 'A'));
        }
    }
    return result;
}

std::string fileExtension(std::string_view path) {
    const std::size_t at = lastDotOrSeparator(path);
    if (at == std::string_view::npos || path[at] != '.') {
        return std::string();
    }
    // The extension keeps its dot: "a/b.txt" gives ".txt", and "file." gives ".".
    return std::string(path.substr(at));
}

std::string fileNamePart(std::string_view path) {
    for (std::size_t i = path.size(); i > 0; --i) {
        if (isPathSeparator(path[i - 1])) {
            // A path ending in a separator has an empty name.
            return std::string(path.substr(i));
        }
    }
    return std::string(path);
}

std::string withExtension(std::string_view path, std::string_view extension) {
    const std::size_t at = lastDotOrSeparator(path);
    // An existing extension is replaced, not kept: "a/b.txt" with ".md" gives "a/b.md".
    std::string result(at != std::string_view::npos && path[at] == '.' ? path.substr(0, at) : path);
    result.append(extension);
    return result;
}

bool fileExistsPlain(const std::string& path) {
    struct stat info {};
    // A path holding 00 cannot name anything: the file system would see only its first part.
    if (path.find('\0') != std::string::npos || ::stat(path.c_str(), &info) != 0) {
        return false;
    }
    // stat follows symbolic links, so a link to a file counts and a link to a folder does not.
    return !S_ISDIR(info.st_mode);
}

std::string decimalText(long long value) {
    // 24 bytes hold any 64-bit value with its sign, so result.ptr always ends the digits.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

} // namespace morvella
