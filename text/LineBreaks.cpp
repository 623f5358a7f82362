#include "text/LineBreaks.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "text/CpuFeatures.h"
#include "text/TextBuffer.h"

namespace morvella {

namespace {

bool isBreak(char c) {
    return c == '\r' || c == '\n';
}

#if defined(__SSE2__)
// The bytes equal to c among the 64 at in, as bits.
inline std::uint64_t maskOf(__m128i a, __m128i b, __m128i c, __m128i d, char byte) {
    const __m128i wanted = _mm_set1_epi8(byte);
    const auto bits = [&](__m128i part) {
        return static_cast<std::uint64_t>(
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(part, wanted))));
    };
    return bits(a) | bits(b) << 16 | bits(c) << 32 | bits(d) << 48;
}

// The 64 bytes at p, already stored at o, again with a CR put before every lone LF and an LF after
// every lone CR, given the block's CRs and LFs as bits. crCarry says whether the byte before the
// block was a CR and becomes whether its last byte is one. Returns the bytes put in; where there
// are any, the block's bytes after the first of them are stored again further on, so that up to
// 64 bytes past the block's new end may be written too.
[[gnu::always_inline]] inline std::size_t insertInBlock(const char* p, char* o, std::uint64_t cr,
                                                        std::uint64_t lf, std::uint64_t& crCarry) {
    const std::uint64_t loneLf = lf & ~(cr << 1 | crCarry);
    const std::uint64_t loneCr = cr & ~(lf >> 1 | (p[64] == '\n' ? std::uint64_t(1) << 63 : 0));
    crCarry = cr >> 63;
    // Where a byte goes in: before a lone LF, after a lone CR (which may be the block's last).
    std::uint64_t before = loneLf | loneCr << 1;
    const std::uint64_t afterLast = loneCr >> 63;
    if ((before | afterLast) == 0) {
        return 0;
    }
    std::size_t shift = 0;
    for (; before != 0; before &= before - 1) {
        const auto at = static_cast<std::size_t>(__builtin_ctzll(before));
        // The rest of the block, one byte further on: one vector copy or four.
        std::memcpy(o + shift + at + 1, p + at, 64);
        o[shift + at] = (loneLf >> at) & 1 ? '\r' : '\n';
        ++shift;
    }
    if (afterLast != 0) {
        o[shift + 64] = '\n';
        ++shift;
    }
    return shift;
}

// Copies in to out with a CR put before every lone LF and an LF after every lone CR, 64 bytes at a
// time, while 128 bytes remain; returns where it stopped. Whole blocks are stored before they are
// looked at, so bytes past the copy may be written too.
std::size_t insertBlocks(const char* in, std::size_t n, bool crBefore, char*& out, bool& inserted) {
    char* o = out;
    std::size_t i = 0;
    std::uint64_t crCarry = crBefore ? 1 : 0;
    for (; i + 128 <= n; i += 64) {
        const char* p = in + i;
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), a);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16), b);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 32), c);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 48), d);
        const std::size_t shift =
            insertInBlock(p, o, maskOf(a, b, c, d, '\r'), maskOf(a, b, c, d, '\n'), crCarry);
        inserted = inserted || shift != 0;
        o += 64 + shift;
    }
    out = o;
    return i;
}

#if defined(__x86_64__)
// insertBlocks with one AVX-512 register a block.
__attribute__((target("avx512f,avx512bw"))) std::size_t
insertBlocksAvx512(const char* in, std::size_t n, bool crBefore, char*& out, bool& inserted) {
    const __m512i cr = _mm512_set1_epi8('\r');
    const __m512i lf = _mm512_set1_epi8('\n');
    char* o = out;
    std::size_t i = 0;
    std::uint64_t crCarry = crBefore ? 1 : 0;
    for (; i + 128 <= n; i += 64) {
        const char* p = in + i;
        const __m512i block = _mm512_loadu_si512(p);
        _mm512_storeu_si512(o, block);
        const std::size_t shift = insertInBlock(p, o, _mm512_cmpeq_epi8_mask(block, cr),
                                                _mm512_cmpeq_epi8_mask(block, lf), crCarry);
        inserted = inserted || shift != 0;
        o += 64 + shift;
    }
    out = o;
    return i;
}
#endif
#endif

// Where the bytes in[0, n) stop pairing their line breaks: the first p with in[p] a CR and in[p + 1]
// not an LF, or in[p + 1] an LF and in[p] not a CR, looking at n - 1 places; n - 1 where none does.
// Vectors compare the CRs of a block with the LFs of the block one byte on: a text in CR LF
// throughout passes at the speed of two loads a block.
std::size_t firstUnpaired(const char* in, std::size_t n) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    for (; i + 17 <= n; i += 16) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 1));
        if (_mm_movemask_epi8(_mm_xor_si128(_mm_cmpeq_epi8(here, cr), _mm_cmpeq_epi8(next, lf))) != 0) {
            break;
        }
    }
#endif
    for (; i + 1 < n; ++i) {
        if ((in[i] == '\r') != (in[i + 1] == '\n')) {
            return i;
        }
    }
    return n == 0 ? 0 : n - 1;
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) std::size_t firstUnpairedAvx2(const char* in, std::size_t n) {
    const __m256i cr = _mm256_set1_epi8('\r');
    const __m256i lf = _mm256_set1_epi8('\n');
    std::size_t i = 0;
    for (; i + 65 <= n; i += 64) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i + 1));
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i + 32));
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i + 33));
        const __m256i odd =
            _mm256_or_si256(_mm256_xor_si256(_mm256_cmpeq_epi8(a, cr), _mm256_cmpeq_epi8(b, lf)),
                            _mm256_xor_si256(_mm256_cmpeq_epi8(c, cr), _mm256_cmpeq_epi8(d, lf)));
        if (!_mm256_testz_si256(odd, odd)) {
            break;
        }
    }
    return i + firstUnpaired(in + i, n - i);
}

__attribute__((target("avx512f,avx512bw"))) std::size_t firstUnpairedAvx512(const char* in, std::size_t n) {
    const __m512i cr = _mm512_set1_epi8('\r');
    const __m512i lf = _mm512_set1_epi8('\n');
    std::size_t i = 0;
    for (; i + 129 <= n; i += 128) {
        const std::uint64_t odd = (_mm512_cmpeq_epi8_mask(_mm512_loadu_si512(in + i), cr) ^
                                   _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(in + i + 1), lf)) |
                                  (_mm512_cmpeq_epi8_mask(_mm512_loadu_si512(in + i + 64), cr) ^
                                   _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(in + i + 65), lf));
        if (odd != 0) {
            break;
        }
    }
    return i + firstUnpaired(in + i, n - i);
}
#endif

// The line breaks that are not CR LF (each becomes one byte longer), and whether a final CR LF is
// missing.
struct BreakCount {
    std::size_t lone = 0;
    bool needsFinal = false;
};

BreakCount countBreaks(const std::string& text) {
    BreakCount count;
    if (text.empty()) {
        return count;
    }
    const char* begin = text.data();
    const char* end = begin + text.size();
    std::size_t crs = 0;
    std::size_t lfs = 0;
    std::size_t pairs = 0;
    for (const char* p = begin; (p = static_cast<const char*>(std::memchr(p, '\r', end - p))) != nullptr;
         ++p) {
        ++crs;
    }
    for (const char* p = begin; (p = static_cast<const char*>(std::memchr(p, '\n', end - p))) != nullptr;
         ++p) {
        ++lfs;
        if (p != begin && p[-1] == '\r') {
            ++pairs;
        }
    }
    count.lone = crs + lfs - 2 * pairs;
    count.needsFinal = !isBreak(end[-1]);
    return count;
}

// Finds CR and LF going back from the end, each byte searched at most once per kind.
class BackwardBreakFinder {
public:
    BackwardBreakFinder(const char* data, std::size_t size)
        : m_data(data), m_cr(find('\r', size)), m_lf(find('\n', size)) {}

    // Offset of the last CR or LF before end; there must be one.
    std::size_t previous(std::size_t end) {
        if (m_cr + 1 > end) {
            m_cr = find('\r', end);
        }
        if (m_lf + 1 > end) {
            m_lf = find('\n', end);
        }
        // An offset of -1 (none) wraps to the largest value, so the other one wins.
        return m_cr + 1 > m_lf + 1 ? m_cr : m_lf;
    }

private:
    std::size_t find(char c, std::size_t end) const {
        const void* hit = ::memrchr(m_data, c, end);
        return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - m_data) : std::size_t(-1);
    }

    const char* m_data;
    std::size_t m_cr;
    std::size_t m_lf;
};

} // namespace

std::size_t LineBreakNormaliser::feed(const char* in, std::size_t n, char* out) {
    if (n == 0) {
        return 0;
    }
    char* o = out;
    std::size_t i = 0;
    if (m_afterCr && in[0] != '\n') {
        // The CR that ended the bytes before was a lone one.
        *o++ = '\n';
        m_changed = true;
    }
    const bool crBefore = m_afterCr;
#if defined(__x86_64__)
    i = cpuHasAvx512() ? insertBlocksAvx512(in, n, crBefore, o, m_changed)
                       : insertBlocks(in, n, crBefore, o, m_changed);
#elif defined(__SSE2__)
    i = insertBlocks(in, n, crBefore, o, m_changed);
#endif
    for (; i < n; ++i) {
        const char c = in[i];
        *o++ = c;
        if (c == '\n') {
            const bool paired = i > 0 ? in[i - 1] == '\r' : crBefore;
            if (!paired) {
                o[-1] = '\r';
                *o++ = '\n';
                m_changed = true;
            }
        } else if (c == '\r' && i + 1 < n && in[i + 1] != '\n') {
            *o++ = '\n';
            m_changed = true;
        }
    }
    m_afterCr = in[n - 1] == '\r';
    m_endsInBreak = isBreak(in[n - 1]);
    return static_cast<std::size_t>(o - out);
}

std::size_t LineBreakNormaliser::roomFor(const char* in, std::size_t n) {
    std::size_t breaks = 0;
    std::size_t i = 0;
#if defined(__SSE2__)
    // Each of 16 lanes counts its own hits, up to 255, before they are summed.
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    while (i + 16 <= n) {
        __m128i lanes = _mm_setzero_si128();
        for (int round = 0; round < 255 && i + 16 <= n; ++round, i += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
            lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(bytes, cr));
            lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(bytes, lf));
        }
        const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
        breaks += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
                  static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    }
#endif
    for (; i < n; ++i) {
        breaks += static_cast<std::size_t>(in[i] == '\r') + static_cast<std::size_t>(in[i] == '\n');
    }
    // One more for an LF after a CR that ended the bytes before, and the 64-byte blocks of the copy,
    // stored whole before they are looked at, may reach 65 bytes past the end.
    return n + breaks + 1 + 80;
}

bool LineBreakNormaliser::takeAsTheyAre(const char* in, std::size_t n) {
    if (n == 0) {
        return true;
    }
    // An LF first belongs to a CR that ended the bytes before; without one it is lone.
    if ((in[0] == '\n') != m_afterCr) {
        return false;
    }
#if defined(__x86_64__)
    const std::size_t stop = cpuHasAvx512() ? firstUnpairedAvx512(in, n)
                             : cpuHasAvx2() ? firstUnpairedAvx2(in, n)
                                            : firstUnpaired(in, n);
#else
    const std::size_t stop = firstUnpaired(in, n);
#endif
    // A CR last may yet be paired by the bytes after.
    if (stop != n - 1) {
        return false;
    }
    m_afterCr = in[n - 1] == '\r';
    m_endsInBreak = isBreak(in[n - 1]);
    return true;
}

void LineBreakNormaliser::feedInPlace(std::string& text, std::string& spare, bool end, std::size_t from) {
    const char* in = text.data() + from;
    const std::size_t n = text.size() - from;
    if (!takeAsTheyAre(in, n)) {
        spare.resize(from + roomFor(in, n) + 2);
        std::memcpy(spare.data(), text.data(), from);
        spare.resize(from + feed(in, n, spare.data() + from));
        text.swap(spare);
    }
    if (end) {
        char last[2];
        text.append(last, finish(last));
    }
}

std::size_t LineBreakNormaliser::finish(char* out) {
    std::size_t written = 0;
    if (m_afterCr) {
        // A CR at the very end is a lone one.
        m_afterCr = false;
        m_changed = true;
        out[written++] = '\n';
    } else if (!m_endsInBreak) {
        m_changed = true;
        out[written++] = '\r';
        out[written++] = '\n';
    }
    m_endsInBreak = true;
    return written;
}

bool normaliseLineBreaksInPlace(std::string& text) {
    const BreakCount count = countBreaks(text);
    if (count.lone == 0 && !count.needsFinal) {
        return false;
    }
    const std::size_t oldSize = text.size();
    const std::size_t newSize = oldSize + count.lone + (count.needsFinal ? 2 : 0);
    reserveTextBuffer(text, newSize);
    text.resize(newSize);
    char* data = text.data();
    // From the end backwards: the text form of text[0, r) is w bytes long and w >= r, so writing
    // at w and above never touches a byte not yet read. Once w == r the rest is already in place.
    std::size_t r = oldSize;
    std::size_t w = newSize;
    if (count.needsFinal) {
        data[--w] = '\n';
        data[--w] = '\r';
    }
    BackwardBreakFinder finder(data, oldSize);
    while (w != r) {
        const std::size_t b = finder.previous(r);
        const std::size_t length = r - b - 1;
        w -= length;
        std::memmove(data + w, data + b + 1, length);
        // A CR found here is lone: a CR before an LF is taken together with that LF.
        const bool pair = data[b] == '\n' && b > 0 && data[b - 1] == '\r';
        r = pair ? b - 1 : b;
        w -= 2;
        data[w] = '\r';
        data[w + 1] = '\n';
    }
    return true;
}

} // namespace morvella
