#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "text/HugePages.h"

namespace morvella::scan {

// One stretch of the text [start, end) to be replaced by length bytes at bytes.
struct Edit {
    std::size_t start;
    std::size_t end;
    const char* bytes;
    std::size_t length;
};

// memmove for the short stretches between dense occurrences, without a call: every load
// comes before every store, so the two may overlap either way.
inline void moveBytes(char* to, const char* from, std::size_t length) {
    if (length > 32) {
        std::memmove(to, from, length);
    } else if (length > 16) {
        char head[16];
        char tail[16];
        std::memcpy(head, from, 16);
        std::memcpy(tail, from + length - 16, 16);
        std::memcpy(to, head, 16);
        std::memcpy(to + length - 16, tail, 16);
    } else if (length >= 8) {
        std::uint64_t head;
        std::uint64_t tail;
        std::memcpy(&head, from, 8);
        std::memcpy(&tail, from + length - 8, 8);
        std::memcpy(to, &head, 8);
        std::memcpy(to + length - 8, &tail, 8);
    } else if (length >= 4) {
        std::uint32_t head;
        std::uint32_t tail;
        std::memcpy(&head, from, 4);
        std::memcpy(&tail, from + length - 4, 4);
        std::memcpy(to, &head, 4);
        std::memcpy(to + length - 4, &tail, 4);
    } else if (length > 0) {
        const char first = from[0];
        const char middle = from[length / 2];
        const char last = from[length - 1];
        to[0] = first;
        to[length / 2] = middle;
        to[length - 1] = last;
    }
}

// Copies length bytes in blocks of 32, so writing up to 31 bytes past to + length and reading
// as far past from + length, which must stay below fromLimit; otherwise a plain copy.
inline void copyPiece(char* to, const char* from, std::size_t length, const char* fromLimit) {
    if (fromLimit - from >= static_cast<std::ptrdiff_t>(length + 32)) {
        std::size_t i = 0;
        do {
            std::memcpy(to + i, from + i, 32);
            i += 32;
        } while (i < length);
    } else {
        std::memcpy(to, from, length);
    }
}

// Dense occurrences are rewritten a stretch at a time into a small buffer with copies of a
// fixed size, which costs far less per occurrence than a call to memmove.
constexpr std::size_t bounceSize = std::size_t(1) << 16;

// The replacement followed by 32 readable bytes, for rewriteStretch.
inline std::string padded(std::string_view replacement) {
    std::string bytes(replacement);
    bytes.append(32, '\0');
    return bytes;
}

// Writes text[begin, end) into out with the occurrences at[0, count) (sorted, inside, each n
// bytes) replaced by replacement (r bytes followed by 32 readable ones). out needs room for the
// result and 32 bytes more. Returns the result's length.
inline std::size_t rewriteStretch(const char* text, const char* textLimit, std::size_t begin, std::size_t end,
                                  const std::size_t* at, std::size_t count, std::size_t n,
                                  const char* replacement, std::size_t r, char* out) {
    char* o = out;
    std::size_t read = begin;
    for (std::size_t i = 0; i < count; ++i) {
        copyPiece(o, text + read, at[i] - read, textLimit);
        o += at[i] - read;
        copyPiece(o, replacement, r, replacement + r + 32);
        o += r;
        read = at[i] + n;
    }
    copyPiece(o, text + read, end - read, textLimit);
    o += end - read;
    return static_cast<std::size_t>(o - out);
}

// spare made size bytes long, for a text that outgrows its own buffer. Its buffer is kept from
// file to file, as the text buffers are; what it held before does not matter.
char* spareOf(std::string& spare, std::size_t size);

// Applies edits (sorted, not overlapping) in place unless the text outgrows its buffer, or keepText
// is set; then the result is written into spare, which swaps with text, and so holds the text as it
// was.
void applyEdits(std::string& text, const BigVector<Edit>& edits, std::string& spare, bool keepText = false);

} // namespace morvella::scan
