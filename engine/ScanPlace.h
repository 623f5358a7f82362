#pragma once

#include <cassert>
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

// The places of a text's last bytes, too few for the vector loop: copied into a zeroed block that
// places(block, size, at, out) passes over whole, as it would a text of size bytes from at, the
// places past the end then dropped. A byte past the end reads as zero, which lets through at most
// places that the comparison with the patterns turns down. The loop takes vector places at a time
// and reads reach bytes past the last; fewer than vector + reach bytes may be left, and out must have
// room for twice vector places. Returns how many places it stored and moves i to the end.
template <typename Places>
std::size_t paddedTail(const unsigned char* t, std::size_t n, std::size_t& i, std::size_t vector,
                       std::size_t reach, ScanCandidate* out, Places&& places) {
    alignas(64) unsigned char block[2 * 64 + 8] = {};
    const std::size_t left = n - i;
    assert(left < vector + reach && 2 * vector + reach <= sizeof block);
    std::memcpy(block, t + i, left);
    std::size_t at = 0;
    const std::size_t found = places(block, (left + vector - 1) / vector * vector + reach, at, out);
    std::size_t kept = 0;
    for (std::size_t c = 0; c < found; ++c) {
        if (out[c].at < left) {
            out[kept++] = {i + out[c].at, out[c].buckets};
        }
    }
    i = n;
    return kept;
}

// The eight bytes from at, fewer where the text ends first (the rest zero), as a little-endian word.
inline std::uint64_t headAt(const unsigned char* t, std::size_t n, std::size_t at) {
    std::uint64_t word = 0;
    std::memcpy(&word, t + at, n - at >= 8 ? 8 : n - at);
    return word;
}

} // namespace morvella::scan
