#include "engine/ReplaceWhole.h"

#include <algorithm>
#include <cstring>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "engine/ByteSearch.h"
#include "engine/InPlaceEdit.h"

namespace morvella::scan {

namespace {

#if defined(__x86_64__) || defined(__i386__)
// One byte for another: no search, a blend over every 32 bytes.
__attribute__((target("avx2"))) std::uint64_t replaceByteAvx2(char* data, std::size_t size, char from,
                                                              char to, BigVector<std::size_t>& landed,
                                                              std::size_t cap) {
    const __m256i fromBytes = _mm256_set1_epi8(from);
    const __m256i toBytes = _mm256_set1_epi8(to);
    std::uint64_t count = 0;
    std::size_t pos = 0;
    for (; pos + 32 <= size; pos += 32) {
        auto* at = reinterpret_cast<__m256i*>(data + pos);
        const __m256i bytes = _mm256_loadu_si256(at);
        const __m256i hit = _mm256_cmpeq_epi8(bytes, fromBytes);
        auto mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(hit));
        if (mask == 0) {
            continue;
        }
        _mm256_storeu_si256(at, _mm256_blendv_epi8(bytes, toBytes, hit));
        count += static_cast<std::uint64_t>(__builtin_popcount(mask));
        for (; mask != 0 && landed.size() < cap; mask &= mask - 1) {
            landed.push_back(pos + static_cast<std::size_t>(__builtin_ctz(mask)));
        }
    }
    for (; pos < size; ++pos) {
        if (data[pos] == from) {
            data[pos] = to;
            if (landed.size() < cap) {
                landed.push_back(pos);
            }
            ++count;
        }
    }
    return count;
}
#endif

// Dense occurrences are rewritten a stretch at a time into a small buffer with copies of a
// fixed size, which costs far less per occurrence than a call to memmove.
constexpr std::size_t bounceSize = std::size_t(1) << 16;
// Growing works on the text in chunks of this size.
constexpr std::size_t chunkSize = std::size_t(1) << 16;

// The replacement followed by 32 readable bytes, for rewriteStretch.
std::string padded(std::string_view replacement) {
    std::string bytes(replacement);
    bytes.append(32, '\0');
    return bytes;
}

// Notes where a batch of found occurrences lands, while landed holds fewer than cap, in a text
// that each replacement before it has made shrink bytes shorter; count occurrences came before.
void noteBatch(BigVector<std::size_t>& landed, std::size_t cap, const std::size_t* at, std::size_t found,
               std::uint64_t count, std::size_t shrink) {
    for (std::size_t i = 0; i < found && landed.size() < cap; ++i) {
        landed.push_back(at[i] - (count + i) * shrink);
    }
}

// Each replacement written over its occurrence. Here and below occurrences come in batches, so
// the loops keep their state in registers although they write bytes.
std::uint64_t replaceSameLength(char* data, std::size_t size, const Finder& finder,
                                std::string_view replacement, BigVector<std::size_t>& landed, std::size_t cap,
                                std::size_t& lastEnd) {
    std::uint64_t count = 0;
    SearchState state;
    std::size_t batch[256 + batchSlack];
    while (const std::size_t found = finder.findSome(data, size, state, batch, 256)) {
        for (std::size_t i = 0; i < found; ++i) {
            moveBytes(data + batch[i], replacement.data(), replacement.size());
        }
        noteBatch(landed, cap, batch, found, count, 0);
        count += found;
        lastEnd = batch[found - 1] + replacement.size();
    }
    return count;
}

// Rewrites the text from the left: each occurrence's replacement and the bytes up to the next
// one are written where the text read so far ends after replacing.
std::uint64_t replaceShrinking(std::string& text, const Finder& finder, std::size_t patternLength,
                               std::string_view replacement, BigVector<std::size_t>& landed, std::size_t cap,
                               std::size_t& lastEnd) {
    char* data = text.data();
    const std::size_t size = text.size();
    const std::size_t replacementLength = replacement.size();
    const std::size_t shrink = patternLength - replacementLength;
    const std::string paddedReplacement = padded(replacement);
    std::vector<char> bounce;
    std::uint64_t count = 0;
    std::size_t read = 0;
    std::size_t write = 0;
    SearchState state;
    std::size_t batch[256 + batchSlack];
    while (const std::size_t found = finder.findSome(data, size, state, batch, 256)) {
        const std::size_t stretchEnd = batch[found - 1] + patternLength;
        lastEnd = stretchEnd;
        if (stretchEnd - read <= bounceSize) {
            bounce.resize(bounceSize + 64);
            const std::size_t length =
                rewriteStretch(data, data + size, read, stretchEnd, batch, found, patternLength,
                               paddedReplacement.data(), replacementLength, bounce.data());
            std::memcpy(data + write, bounce.data(), length);
            write += length;
            read = stretchEnd;
            noteBatch(landed, cap, batch, found, count, shrink);
            count += found;
            continue;
        }
        for (std::size_t i = 0; i < found; ++i) {
            const std::size_t at = batch[i];
            if (write != read) {
                moveBytes(data + write, data + read, at - read);
            }
            write += at - read;
            moveBytes(data + write, replacement.data(), replacementLength);
            write += replacementLength;
            read = at + patternLength;
        }
        noteBatch(landed, cap, batch, found, count, shrink);
        count += found;
    }
    if (count != 0) {
        std::memmove(data + write, data + read, size - read);
        text.resize(write + size - read);
    }
    return count;
}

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

// Counts first, keeping the places while there are few, then grows the text.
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

} // namespace

std::uint64_t replaceWhole(std::string& text, std::string_view pattern, std::string_view replacement,
                           BigVector<std::size_t>& landed, std::size_t cap, std::string& spare,
                           std::size_t* lastEnd) {
    landed.clear();
    std::size_t end = 0;
    if (lastEnd) {
        *lastEnd = 0;
    }
    if (pattern.empty() || text.empty()) {
        return 0;
    }
    const Finder finder(pattern);
    std::uint64_t count = 0;
#if defined(__x86_64__) || defined(__i386__)
    if (pattern.size() == 1 && replacement.size() == 1 && haveAvx2) {
        count = replaceByteAvx2(text.data(), text.size(), pattern[0], replacement[0], landed, cap);
        if (count != 0 && lastEnd) {
            end = static_cast<std::size_t>(
                      static_cast<const char*>(
                          memrchr(text.data(), static_cast<unsigned char>(replacement[0]), text.size())) -
                      text.data()) +
                  1;
        }
    } else
#endif
        if (replacement.size() == pattern.size()) {
        count = replaceSameLength(text.data(), text.size(), finder, replacement, landed, cap, end);
    } else if (replacement.size() < pattern.size()) {
        count = replaceShrinking(text, finder, pattern.size(), replacement, landed, cap, end);
    } else {
        count = replaceGrowing(text, finder, pattern, replacement, landed, cap, spare, end);
    }
    if (lastEnd) {
        *lastEnd = end;
    }
    return count;
}

} // namespace morvella::scan
