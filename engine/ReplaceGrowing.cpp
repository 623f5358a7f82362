#include "engine/ReplaceGrowing.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/InPlaceEdit.h"

namespace morvella::scan {

namespace {

// Growing works on the text in chunks of this size.
constexpr std::size_t chunkSize = std::size_t(1) << 16;

// What growing learns from counting: for each chunk of the text where its search starts (past
// an occurrence reaching into it) and how many occurrences come before it; entry chunkCount
// holds the end of the text and all the occurrences.
struct Chunks {
    std::size_t chunkCount = 0;
    std::vector<std::size_t> searchFrom;
    std::vector<std::uint64_t> before;
};

// Counts the occurrences and fills chunks, noting where they are while they are at most cap.
std::uint64_t countForGrowing(const char* data, std::size_t size, const Finder& finder,
                              std::string_view pattern, Chunks& chunks, BigVector<std::size_t>& landed,
                              std::size_t cap, std::size_t& lastEnd) {
    const std::size_t patternLength = pattern.size();
    chunks.chunkCount = size / chunkSize + 1;
    chunks.searchFrom.assign(chunks.chunkCount + 1, 0);
    chunks.before.assign(chunks.chunkCount + 1, 0);
    std::uint64_t count = 0;
    std::size_t filled = 0;
#if defined(__x86_64__) || defined(__i386__)
    if (patternLength == 1 && haveAvx2) {
        // Counting a byte needs no search; the places are only wanted when few.
        for (std::size_t chunk = 0; chunk < chunks.chunkCount; ++chunk) {
            chunks.searchFrom[chunk] = std::min(size, chunk * chunkSize);
            chunks.before[chunk] = count;
            count +=
                countByteAvx2(data + chunks.searchFrom[chunk],
                              std::min(size, (chunk + 1) * chunkSize) - chunks.searchFrom[chunk], pattern[0]);
        }
        chunks.searchFrom[chunks.chunkCount] = size;
        chunks.before[chunks.chunkCount] = count;
        filled = chunks.chunkCount + 1;
        if (count != 0 && count <= cap) {
            finder.forEach(data, size, [&](std::size_t at) { landed.push_back(at); });
        }
        if (count != 0) {
            // One byte: the last occurrence is the last such byte.
            lastEnd =
                static_cast<std::size_t>(
                    static_cast<const char*>(memrchr(data, static_cast<unsigned char>(pattern[0]), size)) -
                    data) +
                1;
        }
    } else
#endif
    {
        finder.forEach(data, size, [&](std::size_t at) {
            for (; filled <= at / chunkSize; ++filled) {
                chunks.searchFrom[filled] = std::max(filled * chunkSize, lastEnd);
                chunks.before[filled] = count;
            }
            lastEnd = at + patternLength;
            if (count < cap) {
                landed.push_back(at);
            }
            ++count;
        });
    }
    if (count == 0) {
        return 0;
    }
    for (; filled <= chunks.chunkCount; ++filled) {
        chunks.searchFrom[filled] = std::min(size, std::max(filled * chunkSize, lastEnd));
        chunks.before[filled] = count;
    }
    return count;
}

// Few occurrences, all in landed: one edit each.
void growByEdits(std::string& text, std::size_t patternLength, std::string_view replacement,
                 BigVector<std::size_t>& landed, std::string& spare) {
    const std::size_t replacementLength = replacement.size();
    BigVector<Edit> edits;
    edits.reserve(landed.size());
    for (std::size_t at : landed) {
        edits.push_back({at, at + patternLength, replacement.data(), replacementLength});
    }
    applyEdits(text, edits, spare);
    for (std::size_t i = 0; i < landed.size(); ++i) {
        landed[i] += i * (replacementLength - patternLength);
    }
}

// The text outgrows its buffer: each chunk is rewritten into spare, which then becomes the text.
void growIntoSpare(std::string& text, std::size_t newSize, const Finder& finder, std::size_t patternLength,
                   std::string_view replacement, const Chunks& chunks, std::string& spare) {
    const char* data = text.data();
    const std::size_t size = text.size();
    const std::size_t growth = replacement.size() - patternLength;
    const std::string paddedReplacement = padded(replacement);
    std::vector<std::size_t> places;
    char* out = spareOf(spare, newSize + 32);
    for (std::size_t chunk = 0; chunk < chunks.chunkCount; ++chunk) {
        const std::size_t begin = chunks.searchFrom[chunk];
        const std::size_t end = chunks.searchFrom[chunk + 1];
        if (begin >= end) {
            continue;
        }
        places.clear();
        finder.forEach(data + begin, end - begin, [&](std::size_t at) { places.push_back(begin + at); });
        rewriteStretch(data, data + size, begin, end, places.data(), places.size(), patternLength,
                       paddedReplacement.data(), replacement.size(),
                       out + begin + static_cast<std::size_t>(chunks.before[chunk]) * growth);
    }
    spare.resize(newSize);
    text.swap(spare);
}

// The text grows in its own buffer, chunk after chunk from the end, each moving right by the
// growth of the occurrences before it.
void growInPlace(std::string& text, std::size_t newSize, const Finder& finder, std::size_t patternLength,
                 std::string_view replacement, const Chunks& chunks) {
    const std::size_t replacementLength = replacement.size();
    const std::size_t growth = replacementLength - patternLength;
    const std::string paddedReplacement = padded(replacement);
    std::vector<char> bounce;
    std::vector<std::size_t> places;
    text.resize(newSize);
    char* data = text.data();
    for (std::size_t chunk = chunks.chunkCount; chunk-- > 0;) {
        const std::size_t begin = chunks.searchFrom[chunk];
        const std::size_t end = chunks.searchFrom[chunk + 1];
        if (begin >= end) {
            continue;
        }
        const std::size_t shift = static_cast<std::size_t>(chunks.before[chunk]) * growth;
        places.clear();
        finder.forEach(data + begin, end - begin, [&](std::size_t at) { places.push_back(begin + at); });
        if (places.empty()) {
            if (chunks.before[chunk] != 0) {
                std::memmove(data + begin + shift, data + begin, end - begin);
            }
            continue;
        }
        const std::size_t length = end - begin + places.size() * growth;
        if (length <= 4 * bounceSize) {
            bounce.resize(std::max(bounce.size(), length + 64));
            rewriteStretch(data, data + text.size(), begin, end, places.data(), places.size(), patternLength,
                           paddedReplacement.data(), replacementLength, bounce.data());
            std::memcpy(data + begin + shift, bounce.data(), length);
            continue;
        }
        // From the chunk's last occurrence back to its first, each with the bytes after it.
        std::size_t write = end + static_cast<std::size_t>(chunks.before[chunk + 1]) * growth;
        std::size_t read = end;
        for (std::size_t i = places.size(); i-- > 0;) {
            const std::size_t tail = read - (places[i] + patternLength);
            write -= tail;
            moveBytes(data + write, data + places[i] + patternLength, tail);
            write -= replacementLength;
            moveBytes(data + write, replacement.data(), replacementLength);
            read = places[i];
        }
        write -= read - begin;
        std::memmove(data + write, data + begin, read - begin);
    }
}

} // namespace

std::uint64_t replaceGrowing(std::string& text, const Finder& finder, std::string_view pattern,
                             std::string_view replacement, BigVector<std::size_t>& landed, std::size_t cap,
                             std::string& spare, std::size_t& lastEnd) {
    Chunks chunks;
    const std::uint64_t count =
        countForGrowing(text.data(), text.size(), finder, pattern, chunks, landed, cap, lastEnd);
    if (count == 0) {
        return 0;
    }
    if (count <= cap) {
        growByEdits(text, pattern.size(), replacement, landed, spare);
        return count;
    }
    landed.clear();
    const std::size_t growth = replacement.size() - pattern.size();
    const std::size_t newSize = text.size() + static_cast<std::size_t>(count) * growth;
    if (newSize > text.capacity()) {
        // Growing in place would reallocate (at twice the size) and copy anyway.
        growIntoSpare(text, newSize, finder, pattern.size(), replacement, chunks, spare);
    } else {
        growInPlace(text, newSize, finder, pattern.size(), replacement, chunks);
    }
    return count;
}

} // namespace morvella::scan
