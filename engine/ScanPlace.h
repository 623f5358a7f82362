#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace morvella::scan {

// What the bucket scans share: a place their tables let through, the words a bucket checks there,
// and the bytes of the place those words are compared with first.

// A place of the text and the buckets that may hold a word starting there.
struct ScanCandidate {
    std::size_t at;
    std::uint32_t buckets;
};

// A word as a bucket checks it.
struct ScanEntry {
    std::uint64_t head; // the word's first bytes, up to eight, as a little-endian word
    std::uint64_t mask; // the bytes of head that the word has
    std::uint32_t pattern;
    std::uint32_t size;
};

// The eight bytes from at, fewer where the text ends first (the rest zero), as a little-endian word.
inline std::uint64_t headAt(const unsigned char* t, std::size_t n, std::size_t at) {
    std::uint64_t word = 0;
    std::memcpy(&word, t + at, n - at >= 8 ? 8 : n - at);
    return word;
}

} // namespace morvella::scan
