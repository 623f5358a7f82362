#include "run/PairScanner.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>

#include <immintrin.h>

#include "text/HugePages.h"
#include "text/TextBuffer.h"

namespace morvella {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// How common a byte is in text files, higher is more common; the search tests the two rarest
// bytes of a pattern first.
constexpr std::array<std::uint8_t, 256> makeByteRank() {
    std::array<std::uint8_t, 256> rank{};
    const char common[] =
        " etaoinsrhldcumfpgwybv,.\r\nkTSAIx-CM0ED1P2BWRHNFLOj\"'(q)z_:/3=G94|5*86U7VK;Y>J<X!?Q["
        "]Z{}#@$%&+^`~\\\t";
    constexpr std::size_t count = sizeof common - 1;
    for (std::size_t i = 0; i < count; ++i) {
        rank[static_cast<unsigned char>(common[i])] = static_cast<std::uint8_t>(255 - i);
    }
    return rank;
}
constexpr std::array<std::uint8_t, 256> byteRank = makeByteRank();

const bool haveAvx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();

bool sameBytes(const char* a, const char* b, std::size_t n) {
    if (n > 16) {
        return std::memcmp(a, b, n) == 0;
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) {
            return false;
        }
    }
    return true;
}

// Where a search goes on from: the next block and the first start allowed (past the last
// occurrence found).
struct SearchState {
    std::size_t pos = 0;
    std::size_t next = 0;
};

// Room a batch needs beyond what was asked for: a block is always finished.
constexpr std::size_t batchSlack = 32;

// Compares the bytes at two chosen offsets of the pattern over 32 positions at once and checks
// the whole pattern only where both agree; stays fast where the first byte is common. Stores
// the starts of the next occurrences (leftmost first, never overlapping) until about want of
// them are found; returns how many.
__attribute__((target("avx2"))) std::size_t findSomeAvx2(const char* hay, std::size_t size,
                                                         std::string_view needle, std::size_t i1,
                                                         std::size_t i2, SearchState& state, std::size_t* out,
                                                         std::size_t want) {
    const std::size_t n = needle.size();
    const __m256i b1 = _mm256_set1_epi8(needle[i1]);
    const __m256i b2 = _mm256_set1_epi8(needle[i2]);
    std::size_t next = state.next;
    std::size_t pos = std::max(state.pos, next);
    std::size_t found = 0;
    if (n == 1) {
        // Every byte that compares equal is an occurrence, and none can overlap another.
        for (; found < want && pos + 32 <= size; pos += 32) {
            auto mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(
                _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(hay + pos)), b1)));
            for (; mask != 0; mask &= mask - 1) {
                out[found++] = pos + static_cast<std::size_t>(__builtin_ctz(mask));
            }
        }
        next = found != 0 ? out[found - 1] + 1 : next;
    }
    while (found < want && pos + 31 + n <= size) {
        const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(hay + pos + i1));
        const __m256i v2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(hay + pos + i2));
        auto mask = static_cast<std::uint32_t>(
            _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(v1, b1), _mm256_cmpeq_epi8(v2, b2))));
        while (mask != 0) {
            const std::size_t candidate = pos + static_cast<std::size_t>(__builtin_ctz(mask));
            mask &= mask - 1;
            if (candidate >= next && sameBytes(hay + candidate, needle.data(), n)) {
                out[found++] = candidate;
                next = candidate + n;
            }
        }
        pos = std::max(pos + 32, next);
    }
    if (found < want) {
        std::size_t candidate = std::max(pos, next);
        for (; candidate + n <= size && found < want;) {
            if (sameBytes(hay + candidate, needle.data(), n)) {
                out[found++] = candidate;
                candidate += n;
                next = candidate;
            } else {
                ++candidate;
            }
        }
        pos = candidate;
    }
    state.pos = pos;
    state.next = next;
    return found;
}

// Finds one pattern, leftmost first.
class Finder {
public:
    explicit Finder(std::string_view needle) : m_needle(needle) {
        if (needle.size() < 2) {
            return;
        }
        for (std::size_t i = 1; i < needle.size(); ++i) {
            if (rankAt(i) < rankAt(m_rare1)) {
                m_rare1 = i;
            }
        }
        m_rare2 = m_rare1 == 0 ? 1 : 0;
        for (std::size_t i = 0; i < needle.size(); ++i) {
            if (i == m_rare1) {
                continue;
            }
            // A second byte equal to the first tells little, so a different one wins a tie.
            const bool sameAsBest = needle[m_rare2] == needle[m_rare1];
            const bool same = needle[i] == needle[m_rare1];
            if ((same == sameAsBest && rankAt(i) < rankAt(m_rare2)) || (sameAsBest && !same)) {
                m_rare2 = i;
            }
        }
    }

    // The starts of the next occurrences after state, leftmost first, never overlapping (the
    // needle is not empty): about want of them, at most want + batchSlack; none at the end.
    // The text before the end of an occurrence returned may be rewritten between calls.
    std::size_t findSome(const char* hay, std::size_t size, SearchState& state, std::size_t* out,
                         std::size_t want) const {
        const std::size_t n = m_needle.size();
        if (haveAvx2) {
            return findSomeAvx2(hay, size, m_needle, m_rare1, m_rare2, state, out, want);
        }
        std::size_t found = 0;
        while (found < want && state.next < size && size - state.next >= n) {
            const char* from = hay + state.next;
            const void* hit =
                n == 1 ? std::memchr(from, static_cast<unsigned char>(m_needle[0]), size - state.next)
                       : memmem(from, size - state.next, m_needle.data(), n);
            if (hit == nullptr) {
                state.next = size;
                break;
            }
            out[found] = static_cast<std::size_t>(static_cast<const char*>(hit) - hay);
            state.next = out[found++] + n;
        }
        return found;
    }

    // Calls onMatch with the start of each occurrence, leftmost first, never overlapping.
    template <typename OnMatch> void forEach(const char* hay, std::size_t size, OnMatch&& onMatch) const {
        SearchState state;
        std::size_t batch[256 + batchSlack];
        while (const std::size_t found = findSome(hay, size, state, batch, 256)) {
            for (std::size_t i = 0; i < found; ++i) {
                onMatch(batch[i]);
            }
        }
    }

private:
    std::uint8_t rankAt(std::size_t i) const { return byteRank[static_cast<unsigned char>(m_needle[i])]; }

    std::string_view m_needle;
    std::size_t m_rare1 = 0;
    std::size_t m_rare2 = 0;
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

// Writes text[begin, end) into out with the occurrences at[0, count) (sorted, inside, each n
// bytes) replaced by replacement (r bytes followed by 32 readable ones). out needs room for the
// result and 32 bytes more. Returns the result's length.
std::size_t rewriteStretch(const char* text, const char* textLimit, std::size_t begin, std::size_t end,
                           const std::size_t* at, std::size_t count, std::size_t n, const char* replacement,
                           std::size_t r, char* out) {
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

__attribute__((target("avx2"))) std::uint64_t countByteAvx2(const char* data, std::size_t size, char byte) {
    const __m256i wanted = _mm256_set1_epi8(byte);
    std::uint64_t count = 0;
    std::size_t pos = 0;
    for (; pos + 32 <= size; pos += 32) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + pos));
        count += static_cast<std::uint64_t>(__builtin_popcount(
            static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, wanted)))));
    }
    for (; pos < size; ++pos) {
        count += data[pos] == byte ? 1 : 0;
    }
    return count;
}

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

// One stretch of the text [start, end) to be replaced by length bytes at bytes.
struct Edit {
    std::size_t start;
    std::size_t end;
    const char* bytes;
    std::size_t length;
};

// spare made size bytes long, for a text that outgrows its own buffer. Its buffer is kept from
// file to file, as the text buffers are; what it held before does not matter.
char* spareOf(std::string& spare, std::size_t size) {
    if (spare.capacity() < size) {
        spare.clear();
        reserveTextBuffer(spare, size + size / 8);
    }
    spare.resize(size);
    return spare.data();
}

// Applies edits (sorted, not overlapping) in place unless the text outgrows its buffer.
// Stretches that move left are moved first, from the left; those that move right then, from
// the right; so no stretch is overwritten before it has moved.
void applyEdits(std::string& text, const BigVector<Edit>& edits, std::string& spare) {
    if (edits.empty()) {
        return;
    }
    const std::size_t oldSize = text.size();
    std::size_t newSize = oldSize;
    for (const Edit& e : edits) {
        newSize = newSize - (e.end - e.start) + e.length;
    }
    if (newSize > text.capacity()) {
        // Growing in place would reallocate (at twice the size) and copy anyway.
        char* out = spareOf(spare, newSize);
        std::size_t read = 0;
        for (const Edit& e : edits) {
            std::memcpy(out, text.data() + read, e.start - read);
            out += e.start - read;
            if (e.length != 0) {
                std::memcpy(out, e.bytes, e.length);
            }
            out += e.length;
            read = e.end;
        }
        std::memcpy(out, text.data() + read, oldSize - read);
        text.swap(spare);
        return;
    }
    if (newSize > oldSize) {
        text.resize(newSize);
    }
    char* data = text.data();
    // The stretch before edit i (i == edits.size() for the tail) and its shift.
    auto moveStretch = [&](std::size_t i, std::ptrdiff_t shift) {
        const std::size_t from = i == 0 ? 0 : edits[i - 1].end;
        const std::size_t to = i == edits.size() ? oldSize : edits[i].start;
        if (to > from) {
            std::memmove(data + static_cast<std::ptrdiff_t>(from) + shift, data + from, to - from);
        }
    };
    BigVector<std::ptrdiff_t> shifts(edits.size() + 1);
    std::ptrdiff_t shift = 0;
    for (std::size_t i = 0; i <= edits.size(); ++i) {
        shifts[i] = shift;
        if (i < edits.size()) {
            shift += static_cast<std::ptrdiff_t>(edits[i].length) -
                     static_cast<std::ptrdiff_t>(edits[i].end - edits[i].start);
        }
    }
    for (std::size_t i = 0; i <= edits.size(); ++i) {
        if (shifts[i] < 0) {
            moveStretch(i, shifts[i]);
        }
    }
    for (std::size_t i = edits.size() + 1; i-- > 0;) {
        if (shifts[i] > 0) {
            moveStretch(i, shifts[i]);
        }
    }
    for (std::size_t i = 0; i < edits.size(); ++i) {
        if (edits[i].length != 0) {
            std::memcpy(data + static_cast<std::ptrdiff_t>(edits[i].start) + shifts[i], edits[i].bytes,
                        edits[i].length);
        }
    }
    if (newSize < oldSize) {
        text.resize(newSize);
    }
}

// replaceAll of one pair over the whole text, in place where the result fits. Notes where each
// replacement landed in the new text while there are at most cap of them.
std::uint64_t replaceWhole(std::string& text, std::string_view pattern, std::string_view replacement,
                           BigVector<std::size_t>& landed, std::size_t cap, std::string& spare) {
    landed.clear();
    if (pattern.empty() || text.empty()) {
        return 0;
    }
    const Finder finder(pattern);
    const std::size_t n = pattern.size();
    const std::size_t r = replacement.size();
    std::uint64_t count = 0;
    auto note = [&](std::size_t at) {
        if (count < cap) {
            landed.push_back(at);
        }
        ++count;
    };
    char* data = text.data();
    const std::size_t size = text.size();
    if (n == 1 && r == 1 && haveAvx2) {
        return replaceByteAvx2(data, size, pattern[0], replacement[0], landed, cap);
    }
    // Batches of occurrences, so the loops below keep their state in registers although they
    // write bytes.
    auto noteAll = [&](const std::size_t* at, std::size_t found, std::size_t shrink) {
        for (std::size_t i = 0; i < found && landed.size() < cap; ++i) {
            landed.push_back(at[i] - (count + i) * shrink);
        }
        count += found;
    };
    SearchState state;
    std::size_t batch[256 + batchSlack];
    if (r == n) {
        while (const std::size_t found = finder.findSome(data, size, state, batch, 256)) {
            for (std::size_t i = 0; i < found; ++i) {
                moveBytes(data + batch[i], replacement.data(), r);
            }
            noteAll(batch, found, 0);
        }
        return count;
    }
    // Dense occurrences are rewritten a stretch at a time into a small buffer with copies of a
    // fixed size, which costs far less per occurrence than a call to memmove.
    constexpr std::size_t bounceSize = std::size_t(1) << 16;
    std::string padded(replacement);
    padded.append(32, '\0');
    std::vector<char> bounce;
    if (r < n) {
        const std::size_t shrink = n - r;
        std::size_t read = 0;
        std::size_t write = 0;
        while (const std::size_t found = finder.findSome(data, size, state, batch, 256)) {
            const std::size_t stretchEnd = batch[found - 1] + n;
            if (stretchEnd - read <= bounceSize) {
                bounce.resize(bounceSize + 64);
                const std::size_t length = rewriteStretch(data, data + size, read, stretchEnd, batch, found,
                                                          n, padded.data(), r, bounce.data());
                std::memcpy(data + write, bounce.data(), length);
                write += length;
                read = stretchEnd;
                noteAll(batch, found, shrink);
                continue;
            }
            for (std::size_t i = 0; i < found; ++i) {
                const std::size_t at = batch[i];
                if (write != read) {
                    moveBytes(data + write, data + read, at - read);
                }
                write += at - read;
                moveBytes(data + write, replacement.data(), r);
                write += r;
                read = at + n;
            }
            noteAll(batch, found, shrink);
        }
        if (count != 0) {
            std::memmove(data + write, data + read, size - read);
            text.resize(write + size - read);
        }
        return count;
    }
    // Growing: count first, keeping the places while there are few, and for each chunk of the
    // text where its search starts (past an occurrence reaching into it) and how many
    // occurrences come before it. The text then grows in place, chunk after chunk from the end.
    constexpr std::size_t chunk = std::size_t(1) << 16;
    const std::size_t chunks = size / chunk + 1;
    std::vector<std::size_t> from(chunks + 1);
    std::vector<std::uint64_t> before(chunks + 1);
    std::size_t filled = 0;
    std::size_t lastEnd = 0;
    if (n == 1 && haveAvx2) {
        // Counting a byte needs no search; the places are only wanted when few.
        for (std::size_t c = 0; c < chunks; ++c) {
            from[c] = std::min(size, c * chunk);
            before[c] = count;
            count += countByteAvx2(data + from[c], std::min(size, (c + 1) * chunk) - from[c], pattern[0]);
        }
        from[chunks] = size;
        before[chunks] = count;
        filled = chunks + 1;
        if (count != 0 && count <= cap) {
            finder.forEach(data, size, [&](std::size_t at) { landed.push_back(at); });
        }
    } else {
        finder.forEach(data, size, [&](std::size_t at) {
            for (; filled <= at / chunk; ++filled) {
                from[filled] = std::max(filled * chunk, lastEnd);
                before[filled] = count;
            }
            lastEnd = at + n;
            note(at);
        });
    }
    if (count == 0) {
        return 0;
    }
    for (; filled <= chunks; ++filled) {
        from[filled] = std::min(size, std::max(filled * chunk, lastEnd));
        before[filled] = count;
    }
    if (count <= cap) {
        BigVector<Edit> edits;
        edits.reserve(landed.size());
        for (std::size_t at : landed) {
            edits.push_back({at, at + n, replacement.data(), r});
        }
        applyEdits(text, edits, spare);
        for (std::size_t i = 0; i < landed.size(); ++i) {
            landed[i] += i * (r - n);
        }
        return count;
    }
    landed.clear();
    const std::size_t growth = r - n;
    const std::size_t newSize = size + static_cast<std::size_t>(count) * growth;
    std::vector<std::size_t> places;
    if (newSize > text.capacity()) {
        // Growing in place would reallocate (at twice the size) and copy anyway.
        char* out = spareOf(spare, newSize + 32);
        for (std::size_t c = 0; c < chunks; ++c) {
            if (from[c] >= from[c + 1]) {
                continue;
            }
            places.clear();
            finder.forEach(data + from[c], from[c + 1] - from[c],
                           [&](std::size_t at) { places.push_back(from[c] + at); });
            rewriteStretch(data, data + size, from[c], from[c + 1], places.data(), places.size(), n,
                           padded.data(), r, out + from[c] + static_cast<std::size_t>(before[c]) * growth);
        }
        spare.resize(newSize);
        text.swap(spare);
        return count;
    }
    text.resize(newSize);
    data = text.data();
    for (std::size_t c = chunks; c-- > 0;) {
        const std::size_t begin = from[c];
        const std::size_t end = from[c + 1];
        if (begin >= end) {
            continue;
        }
        places.clear();
        finder.forEach(data + begin, end - begin, [&](std::size_t at) { places.push_back(begin + at); });
        if (places.empty()) {
            if (before[c] != 0) {
                std::memmove(data + begin + static_cast<std::size_t>(before[c]) * growth, data + begin,
                             end - begin);
            }
            continue;
        }
        const std::size_t length = end - begin + places.size() * growth;
        if (length <= 4 * bounceSize) {
            bounce.resize(std::max(bounce.size(), length + 64));
            rewriteStretch(data, data + text.size(), begin, end, places.data(), places.size(), n,
                           padded.data(), r, bounce.data());
            std::memcpy(data + begin + static_cast<std::size_t>(before[c]) * growth, bounce.data(), length);
            continue;
        }
        std::size_t write = end + static_cast<std::size_t>(before[c + 1]) * growth;
        std::size_t read = end;
        for (std::size_t i = places.size(); i-- > 0;) {
            const std::size_t tail = read - (places[i] + n);
            write -= tail;
            moveBytes(data + write, data + places[i] + n, tail);
            write -= r;
            moveBytes(data + write, replacement.data(), r);
            read = places[i];
        }
        write -= read - begin;
        std::memmove(data + write, data + begin, read - begin);
    }
    return count;
}

// replaceAll on a short text into out; reports where the first occurrence starts and the last
// one ends in the text.
std::uint64_t replaceShort(const std::string& text, std::string_view pattern, std::string_view replacement,
                           std::string& out, std::size_t& first, std::size_t& lastEnd) {
    const std::string_view view(text);
    std::size_t pos = view.find(pattern);
    if (pos == npos) {
        return 0;
    }
    out.clear();
    first = pos;
    std::uint64_t count = 0;
    std::size_t read = 0;
    while (pos != npos) {
        out.append(view.substr(read, pos - read));
        out.append(replacement);
        read = pos + pattern.size();
        ++count;
        pos = read < view.size() ? view.find(pattern, read) : npos;
    }
    lastEnd = read;
    out.append(view.substr(read));
    return count;
}

struct Match {
    std::size_t start;
    std::uint32_t pattern;
};

// Finds every occurrence of many patterns in one pass. Patterns are kept by their first byte
// (those of one byte), their first two bytes (two or three bytes long) or a hash of their first
// four bytes (the rest); each group has a bit per key, so that most places of a text are passed
// over after one test, and the patterns under a key are compared only where its bit is set.
class PatternTable {
public:
    explicit PatternTable(const std::vector<std::string_view>& patterns) : m_patterns(patterns) {
        std::array<std::size_t, 3> counts{};
        for (std::string_view p : patterns) {
            ++counts[groupOf(p)];
        }
        // About one key in 32 is taken, so that few places of a text need a closer look.
        m_hashShift = 32 - std::clamp<unsigned>(std::bit_width(counts[2] * 32), 12, 20);
        const std::array<std::size_t, 3> keys = {256, 65536, std::size_t(1) << (32 - m_hashShift)};
        for (std::size_t g = 0; g < 3; ++g) {
            Group& group = m_groups[g];
            if (counts[g] == 0) {
                continue;
            }
            group.bits.assign((keys[g] + 63) / 64, 0);
            group.from.assign(keys[g] + 1, 0);
        }
        for (std::string_view p : patterns) {
            ++m_groups[groupOf(p)].from[keyOf(p, groupOf(p)) + 1];
        }
        for (Group& group : m_groups) {
            for (std::size_t k = 0; k + 1 < group.from.size(); ++k) {
                group.from[k + 1] += group.from[k];
            }
            group.patterns.resize(group.from.empty() ? 0 : group.from.back());
        }
        std::array<std::vector<std::uint32_t>, 3> fill;
        for (std::size_t g = 0; g < 3; ++g) {
            if (!m_groups[g].from.empty()) {
                fill[g].assign(m_groups[g].from.begin(), m_groups[g].from.end() - 1);
            }
        }
        for (std::size_t i = 0; i < patterns.size(); ++i) {
            const std::size_t g = groupOf(patterns[i]);
            const std::uint32_t key = keyOf(patterns[i], g);
            m_groups[g].patterns[fill[g][key]++] = static_cast<std::uint32_t>(i);
            m_groups[g].bits[key >> 6] |= std::uint64_t(1) << (key & 63);
        }
        // The hashed keys again, a byte each, where that still fits the first-level cache. With more
        // than a few patterns, a byte holds a bit for each value of three further bits of the hash
        // that its patterns have, which passes over most places whose key is taken at a small cost.
        if (keys[2] <= (std::size_t(1) << 15) && counts[2] != 0) {
            m_fingerprints = counts[2] >= 32;
            m_hashTaken.assign(keys[2], 0);
            for (std::string_view p : patterns) {
                if (groupOf(p) == 2) {
                    std::uint32_t four;
                    std::memcpy(&four, p.data(), 4);
                    const std::uint32_t product = four * 0x9E3779B1u;
                    const unsigned bit = m_fingerprints ? (product >> (m_hashShift - 3)) & 7 : 0;
                    m_hashTaken[product >> m_hashShift] |= static_cast<std::uint8_t>(1u << bit);
                }
            }
        }
    }

    // Calls onMatch(p, end) for each occurrence of a pattern p, overlapping ones included, end
    // being one past its last byte, until it returns false; returns false when it did. Patterns
    // marked in skip (when given) are not looked for. The groups are searched one after another,
    // so occurrences do not come in the order of the text.
    template <typename OnMatch>
    bool find(std::string_view text, const std::uint8_t* skip, OnMatch& onMatch) const {
        const auto* t = reinterpret_cast<const unsigned char*>(text.data());
        const std::size_t n = text.size();
        auto check = [&](const Group& group, std::uint32_t key, std::size_t i) {
            for (std::uint32_t k = group.from[key]; k < group.from[key + 1]; ++k) {
                const std::uint32_t p = group.patterns[k];
                const std::string_view pattern = m_patterns[p];
                if ((skip == nullptr || skip[p] == 0) && pattern.size() <= n - i &&
                    sameBytes(text.data() + i, pattern.data(), pattern.size()) &&
                    !onMatch(p, i + pattern.size())) {
                    return false;
                }
            }
            return true;
        };
        if (const Group& group = m_groups[0]; !group.bits.empty()) {
            for (std::size_t i = 0; i < n; ++i) {
                const std::uint32_t key = t[i];
                if ((group.bits[key >> 6] >> (key & 63) & 1) != 0 && !check(group, key, i)) {
                    return false;
                }
            }
        }
        if (const Group& group = m_groups[1]; !group.bits.empty() && n >= 2) {
            for (std::size_t i = 0; i + 1 < n; ++i) {
                std::uint16_t two;
                std::memcpy(&two, t + i, 2);
                if ((group.bits[two >> 6] >> (two & 63) & 1) != 0 && !check(group, two, i)) {
                    return false;
                }
            }
        }
        if (const Group& group = m_groups[2]; !group.bits.empty() && n >= 4) {
            const unsigned shift = m_hashShift;
            auto keyAt = [shift](std::uint64_t bytes) {
                return static_cast<std::uint32_t>((static_cast<std::uint32_t>(bytes) * 0x9E3779B1u) >> shift);
            };
            std::size_t i = 0;
            // Four places from one load of eight bytes, one test for the four in the common case.
            auto fourAtATime = [&](auto hit) {
                for (; i + 8 <= n; i += 4) {
                    std::uint64_t eight;
                    std::memcpy(&eight, t + i, 8);
                    const unsigned h0 = hit(eight);
                    const unsigned h1 = hit(eight >> 8);
                    const unsigned h2 = hit(eight >> 16);
                    const unsigned h3 = hit(eight >> 24);
                    if ((h0 | h1 | h2 | h3) == 0) {
                        continue;
                    }
                    if ((h0 != 0 && !check(group, keyAt(eight), i)) ||
                        (h1 != 0 && !check(group, keyAt(eight >> 8), i + 1)) ||
                        (h2 != 0 && !check(group, keyAt(eight >> 16), i + 2)) ||
                        (h3 != 0 && !check(group, keyAt(eight >> 24), i + 3))) {
                        return false;
                    }
                }
                return true;
            };
            const std::uint8_t* taken = m_hashTaken.data();
            if (m_hashTaken.empty()) {
                // Too many keys for a byte each; the bits below do it all.
            } else if (!m_fingerprints) {
                if (!fourAtATime([taken, shift](std::uint64_t bytes) {
                        return unsigned(taken[(static_cast<std::uint32_t>(bytes) * 0x9E3779B1u) >> shift]);
                    })) {
                    return false;
                }
            } else if (!fourAtATime([taken, shift](std::uint64_t bytes) {
                           const std::uint32_t product = static_cast<std::uint32_t>(bytes) * 0x9E3779B1u;
                           return (taken[product >> shift] >> ((product >> (shift - 3)) & 7)) & 1u;
                       })) {
                return false;
            }
            for (; i + 3 < n; ++i) {
                std::uint32_t four;
                std::memcpy(&four, t + i, 4);
                const std::uint32_t key = keyAt(four);
                if ((group.bits[key >> 6] >> (key & 63) & 1) != 0 && !check(group, key, i)) {
                    return false;
                }
            }
        }
        return true;
    }

private:
    struct Group {
        std::vector<std::uint64_t> bits;
        std::vector<std::uint32_t> from; // the patterns of key k: patterns[from[k] .. from[k + 1])
        std::vector<std::uint32_t> patterns;
    };

    static std::size_t groupOf(std::string_view p) { return p.size() == 1 ? 0 : p.size() < 4 ? 1 : 2; }
    // The key of the bytes at the start of p, which holds at least the group's bytes.
    std::uint32_t keyOf(std::string_view p, std::size_t group) const {
        const auto* bytes = reinterpret_cast<const unsigned char*>(p.data());
        if (group == 0) {
            return bytes[0];
        }
        if (group == 1) {
            std::uint16_t two;
            std::memcpy(&two, bytes, 2);
            return two;
        }
        std::uint32_t four;
        std::memcpy(&four, bytes, 4);
        return (four * 0x9E3779B1u) >> m_hashShift;
    }

    const std::vector<std::string_view>& m_patterns;
    std::array<Group, 3> m_groups;
    unsigned m_hashShift = 16;
    std::vector<std::uint8_t> m_hashTaken; // see the constructor
    bool m_fingerprints = false;
};

} // namespace

struct PairScanner::Impl {
    std::vector<std::string> patterns;     // per pair
    std::vector<std::string> replacements; // per pair
    std::vector<int> patternOf;            // per pair: its distinct pattern, -1 when empty
    std::vector<std::string_view> distinct;
    std::vector<std::uint32_t>
        pairsFrom; // pairs of distinct pattern p: pairs[pairsFrom[p] .. pairsFrom[p+1])
    std::vector<std::uint32_t> pairs;
    std::size_t maxLength = 0;
    bool lineBreak = false;
    std::optional<PatternTable> table; // over distinct

    // Working memory kept between files.
    BigVector<Match> matches;
    std::vector<std::uint32_t> seen;
    std::uint32_t epoch = 0;
    std::vector<std::uint32_t> candidates;
    std::vector<std::pair<std::uint32_t, std::uint64_t>> clusterCounts;
    std::string window;
    std::string windowOut;
    std::string spare; // a buffer for texts that grow, kept between files
    BigVector<std::size_t> landed;

    explicit Impl(std::span<const WordPairView> list);
    // Calls onMatch(p, end) for every occurrence of every distinct pattern p until it returns false.
    template <typename OnMatch> bool scan(std::string_view text, OnMatch& onMatch) const {
        return table->find(text, nullptr, onMatch);
    }
    std::size_t margin() const { return maxLength - 1; }
    // The first pair after pair `after` (or from the start for -1) with distinct pattern p, or -1.
    long nextPairWith(std::uint32_t p, long after) const {
        const auto begin = pairs.begin() + pairsFrom[p];
        const auto end = pairs.begin() + pairsFrom[p + 1];
        const auto it =
            std::upper_bound(begin, end, after, [](long a, std::uint32_t b) { return a < long(b); });
        return it == end ? -1 : long(*it);
    }
    void startEpoch() {
        if (++epoch == 0) {
            std::fill(seen.begin(), seen.end(), 0);
            epoch = 1;
        }
    }
    bool applyFew(std::string& text, std::vector<std::uint64_t>& occurrences);
    bool simulate(std::string_view text, std::size_t& start, std::size_t& end, std::size_t firstMatch,
                  std::size_t lastMatch);
    void applyMany(std::string& text, std::vector<std::uint64_t>& occurrences);
};

PairScanner::Impl::Impl(std::span<const WordPairView> list) {
    patterns.reserve(list.size());
    replacements.reserve(list.size());
    for (const WordPairView& pair : list) {
        patterns.emplace_back(pair.pattern);
        replacements.emplace_back(pair.replacement);
        for (std::string_view word : {pair.pattern, pair.replacement}) {
            if (word.find_first_of("\r\n") != npos) {
                lineBreak = true;
            }
        }
    }
    std::unordered_map<std::string_view, int> index;
    patternOf.assign(list.size(), -1);
    std::vector<std::uint32_t> countOf;
    for (std::size_t j = 0; j < patterns.size(); ++j) {
        const std::string_view pattern(patterns[j]);
        if (pattern.empty()) {
            continue;
        }
        const auto [it, added] = index.emplace(pattern, static_cast<int>(distinct.size()));
        if (added) {
            distinct.push_back(pattern);
            countOf.push_back(0);
            maxLength = std::max(maxLength, pattern.size());
        }
        patternOf[j] = it->second;
        ++countOf[static_cast<std::size_t>(it->second)];
    }
    pairsFrom.assign(distinct.size() + 1, 0);
    for (std::size_t p = 0; p < distinct.size(); ++p) {
        pairsFrom[p + 1] = pairsFrom[p] + countOf[p];
    }
    pairs.resize(pairsFrom.back());
    std::vector<std::uint32_t> fill(pairsFrom.begin(), pairsFrom.end() - 1);
    for (std::size_t j = 0; j < patternOf.size(); ++j) {
        if (patternOf[j] >= 0) {
            pairs[fill[static_cast<std::size_t>(patternOf[j])]++] = static_cast<std::uint32_t>(j);
        }
    }
    seen.assign(distinct.size(), 0);
    table.emplace(distinct);
}

// Few matches: every match of every pattern is known, so the pairs are played out only where the
// matches lie. Matches closer than the longest pattern form one cluster; a cluster's pairs are
// applied in list order to a copy of its bytes with the longest pattern less one byte of
// untouched text on each side, which holds every occurrence an edit there can create. When an
// edit would reach into that border, the cluster grows (taking in its neighbours) and is played
// again. Returns false, with text untouched, when the matches are too many for this.
bool PairScanner::Impl::applyFew(std::string& text, std::vector<std::uint64_t>& occurrences) {
    const std::size_t limit = 4096 + text.size() / 1024;
    matches.clear();
    auto collect = [&](unsigned id, std::size_t end) {
        if (matches.size() >= limit) {
            return false;
        }
        matches.push_back({end - distinct[id].size(), id});
        return true;
    };
    if (!scan(text, collect)) {
        return false;
    }
    if (matches.empty()) {
        return true;
    }
    std::sort(matches.begin(), matches.end(), [](const Match& a, const Match& b) {
        return a.start != b.start ? a.start < b.start : a.pattern < b.pattern;
    });

    struct Done {
        std::size_t start, end;         // the stretch of the text replaced
        std::size_t bytesAt, byteCount; // its new bytes in arena
        std::size_t countsAt;           // its counts in countLog from here to the next one's
        std::size_t firstMatch;         // its matches: from here to the next one's
    };
    BigVector<Done> done;
    std::string arena;
    BigVector<std::pair<std::uint32_t, std::uint64_t>> countLog;
    const std::size_t m = margin();
    const std::string_view view(text);

    std::size_t next = 0;
    while (next < matches.size()) {
        std::size_t first = next;
        std::size_t start = matches[next].start;
        std::size_t end = start;
        auto takeRight = [&]() {
            while (next < matches.size() && matches[next].start < end + m) {
                end = std::max(end, matches[next].start + distinct[matches[next].pattern].size());
                ++next;
            }
        };
        end = start + distinct[matches[next].pattern].size();
        ++next;
        takeRight();
        while (!simulate(view, start, end, first, next)) {
            takeRight();
            while (!done.empty() && done.back().end + m > start) {
                const Done& left = done.back();
                start = std::min(start, left.start);
                first = left.firstMatch;
                arena.resize(left.bytesAt);
                countLog.resize(left.countsAt);
                done.pop_back();
            }
        }
        const std::size_t left = std::min(m, start);
        const std::size_t right = std::min(m, text.size() - end);
        done.push_back({start, end, arena.size(), window.size() - left - right, countLog.size(), first});
        arena.append(window, left, window.size() - left - right);
        countLog.insert(countLog.end(), clusterCounts.begin(), clusterCounts.end());
    }
    for (const auto& [pair, count] : countLog) {
        occurrences[pair] += count;
    }
    BigVector<Edit> edits;
    edits.reserve(done.size());
    for (const Done& d : done) {
        edits.push_back({d.start, d.end, arena.data() + d.bytesAt, d.byteCount});
    }
    applyEdits(text, edits, spare);
    return true;
}

// Plays the pairs out on text[start, end), whose matches are matches[firstMatch, lastMatch), with
// the border around it. On success the result is in window (border included) and the counts in
// clusterCounts. Returns false, with start and end widened, when an edit reached the border.
bool PairScanner::Impl::simulate(std::string_view text, std::size_t& start, std::size_t& end,
                                 std::size_t firstMatch, std::size_t lastMatch) {
    const std::size_t m = margin();
    const std::size_t windowStart = start - std::min(m, start);
    const std::size_t windowEnd = std::min(text.size(), end + m);
    const std::size_t leftBorder = start - windowStart;
    const std::size_t rightBorder = windowEnd - end;
    window.assign(text.substr(windowStart, windowEnd - windowStart));
    clusterCounts.clear();

    candidates.clear();
    startEpoch();
    for (std::size_t i = firstMatch; i < lastMatch; ++i) {
        const std::uint32_t p = matches[i].pattern;
        if (seen[p] != epoch) {
            seen[p] = epoch;
            candidates.push_back(static_cast<std::uint32_t>(nextPairWith(p, -1)));
        }
    }
    auto rescan = [&](long after) {
        candidates.clear();
        startEpoch();
        auto onMatch = [&](unsigned p, std::size_t) {
            if (seen[p] != epoch) {
                seen[p] = epoch;
                const long pair = nextPairWith(p, after);
                if (pair >= 0) {
                    candidates.push_back(static_cast<std::uint32_t>(pair));
                }
            }
            return true;
        };
        scan(window, onMatch);
    };

    while (!candidates.empty()) {
        const auto lowest = std::min_element(candidates.begin(), candidates.end());
        const std::uint32_t pair = *lowest;
        *lowest = candidates.back();
        candidates.pop_back();
        std::size_t firstAt = 0;
        std::size_t lastEnd = 0;
        const std::uint64_t count =
            replaceShort(window, patterns[pair], replacements[pair], windowOut, firstAt, lastEnd);
        if (count == 0) {
            continue;
        }
        const std::size_t rightStart = window.size() - rightBorder;
        if (firstAt < leftBorder || lastEnd > rightStart) {
            if (firstAt < leftBorder) {
                start = windowStart + firstAt;
            }
            if (lastEnd > rightStart) {
                end += lastEnd - rightStart;
            }
            return false;
        }
        window.swap(windowOut);
        clusterCounts.emplace_back(pair, count);
        if (pair + 1 < patterns.size()) {
            rescan(long(pair));
        }
    }
    return true;
}

// Many matches: the pairs are applied one by one to the whole text, skipping every pair whose
// pattern is absent. After a pair has replaced something, the text around each replacement (or
// all of it, when replacements are many) is searched again for the patterns still to come.
void PairScanner::Impl::applyMany(std::string& text, std::vector<std::uint64_t>& occurrences) {
    std::vector<std::uint8_t> present(distinct.size(), 0);
    std::size_t found = 0;
    auto mark = [&](unsigned p, std::size_t) {
        if (!present[p]) {
            present[p] = 1;
            ++found;
        }
        return found < distinct.size();
    };
    // Patterns already seen are not looked for again.
    auto findPresent = [&](std::string_view part) { table->find(part, present.data(), mark); };
    findPresent(text);

    const std::size_t m = margin();
    for (std::size_t j = 0; j < patterns.size(); ++j) {
        const int p = patternOf[j];
        if (p < 0 || !present[static_cast<std::size_t>(p)]) {
            continue;
        }
        const std::size_t cap = 1024 + text.size() / 256;
        const std::uint64_t count = replaceWhole(text, patterns[j], replacements[j], landed, cap, spare);
        occurrences[j] = count;
        if (count == 0) {
            present[static_cast<std::size_t>(p)] = 0;
            --found;
            continue;
        }
        bool laterMissing = false;
        for (std::size_t k = j + 1; k < patterns.size() && !laterMissing; ++k) {
            laterMissing = patternOf[k] >= 0 && !present[static_cast<std::size_t>(patternOf[k])];
        }
        if (!laterMissing) {
            continue;
        }
        const std::size_t r = replacements[j].size();
        const std::string_view view(text);
        if (landed.size() == count && count * (2 * m + r + 256) < text.size()) {
            std::size_t i = 0;
            while (i < landed.size()) {
                const std::size_t from = landed[i] - std::min(m, landed[i]);
                std::size_t to = std::min(text.size(), landed[i] + r + m);
                while (++i < landed.size() && landed[i] - std::min(m, landed[i]) <= to) {
                    to = std::min(text.size(), landed[i] + r + m);
                }
                findPresent(view.substr(from, to - from));
            }
        } else {
            findPresent(view);
        }
    }
}

PairScanner::PairScanner(std::span<const WordPairView> pairs) : m_impl(std::make_unique<Impl>(pairs)) {}
PairScanner::~PairScanner() = default;
PairScanner::PairScanner(PairScanner&&) noexcept = default;
PairScanner& PairScanner::operator=(PairScanner&&) noexcept = default;

std::size_t PairScanner::pairCount() const {
    return m_impl->patterns.size();
}

bool PairScanner::sameWords(std::span<const WordPairView> pairs) const {
    if (pairs.size() != m_impl->patterns.size()) {
        return false;
    }
    for (std::size_t j = 0; j < pairs.size(); ++j) {
        if (pairs[j].pattern != m_impl->patterns[j] || pairs[j].replacement != m_impl->replacements[j]) {
            return false;
        }
    }
    return true;
}

bool PairScanner::holdsLineBreak() const {
    return m_impl->lineBreak;
}

void applyPairs(PairScanner& scanner, std::string& text, std::vector<std::uint64_t>& occurrences) {
    PairScanner::Impl& impl = *scanner.m_impl;
    occurrences.assign(impl.patterns.size(), 0);
    if (impl.distinct.empty() || text.empty()) {
        return;
    }
    if (!impl.applyFew(text, occurrences)) {
        impl.applyMany(text, occurrences);
    }
}

void applyPairs(std::span<const WordPairView> pairs, std::string& text,
                std::vector<std::uint64_t>& occurrences) {
    PairScanner scanner(pairs);
    applyPairs(scanner, text, occurrences);
}

std::uint64_t replaceAllInPlace(std::string& text, std::string_view pattern, std::string_view replacement) {
    BigVector<std::size_t> landed;
    std::string spare;
    return replaceWhole(text, pattern, replacement, landed, 0, spare);
}

} // namespace morvella
