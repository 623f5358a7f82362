#include "engine/ReplaceWhole.h"

#include <algorithm>
#include <cstring>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "engine/ByteSearch.h"
#include "engine/InPlaceEdit.h"
#include "engine/ReplaceGrowing.h"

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
        // Stored whether or not it changed: in dense text a branch on it would be guessed wrong
        // at every other block.
        _mm256_storeu_si256(at, _mm256_blendv_epi8(bytes, toBytes, hit));
        count += static_cast<std::uint64_t>(__builtin_popcount(mask));
        for (; landed.size() < cap && mask != 0; mask &= mask - 1) {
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
// replaceByteAvx2 with 64 bytes a step and no branch on what they hold: the replacement is stored
// into the bytes that match through a mask, so dense text, where nearly every block has one, does
// not pay for a guess gone wrong at every block.
__attribute__((target("avx512f,avx512bw"))) std::uint64_t replaceByteAvx512(char* data, std::size_t size,
                                                                            char from, char to,
                                                                            BigVector<std::size_t>& landed,
                                                                            std::size_t cap) {
    const __m512i fromBytes = _mm512_set1_epi8(from);
    const __m512i toBytes = _mm512_set1_epi8(to);
    std::uint64_t count = 0;
    std::size_t pos = 0;
    for (; pos + 64 <= size; pos += 64) {
        std::uint64_t mask = _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(data + pos), fromBytes);
        _mm512_mask_storeu_epi8(data + pos, mask, toBytes);
        count += static_cast<std::uint64_t>(__builtin_popcountll(mask));
        for (; landed.size() < cap && mask != 0; mask &= mask - 1) {
            landed.push_back(pos + static_cast<std::size_t>(__builtin_ctzll(mask)));
        }
    }
    const std::uint64_t tail = size - pos == 0 ? 0 : ~std::uint64_t(0) >> (64 - (size - pos));
    std::uint64_t mask =
        _mm512_mask_cmpeq_epi8_mask(tail, _mm512_maskz_loadu_epi8(tail, data + pos), fromBytes);
    _mm512_mask_storeu_epi8(data + pos, mask, toBytes);
    count += static_cast<std::uint64_t>(__builtin_popcountll(mask));
    for (; landed.size() < cap && mask != 0; mask &= mask - 1) {
        landed.push_back(pos + static_cast<std::size_t>(__builtin_ctzll(mask)));
    }
    return count;
}
#endif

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
        count = haveAvx512
                    ? replaceByteAvx512(text.data(), text.size(), pattern[0], replacement[0], landed, cap)
                    : replaceByteAvx2(text.data(), text.size(), pattern[0], replacement[0], landed, cap);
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
