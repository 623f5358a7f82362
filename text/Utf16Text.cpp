#include "text/Utf16Text.h"

#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

#include "text/LineBreaks.h"
#include "text/Utf8.h"

namespace morvella {

namespace {

constexpr std::size_t markLength = 2;
constexpr std::size_t npos = std::string_view::npos;

// The length of the part of a 16-bit text that is whole units.
std::size_t unitBytes(std::string_view text) {
    return text.size() & ~std::size_t{1};
}

// Units are compared as their two bytes taken together: equal units have equal bytes in either order.
std::uint16_t rawUnit(const char* p) {
    std::uint16_t unit;
    std::memcpy(&unit, p, sizeof unit);
    return unit;
}

void putUnit(std::string& out, std::uint32_t unit, bool bigEndian) {
    const char high = static_cast<char>(unit >> 8);
    const char low = static_cast<char>(unit & 0xFF);
    out.push_back(bigEndian ? high : low);
    out.push_back(bigEndian ? low : high);
}

// Copies bytes to out and moves out past them; empty views may carry no pointer at all.
void append(char*& out, std::string_view bytes) {
    if (!bytes.empty()) {
        std::memcpy(out, bytes.data(), bytes.size());
        out += bytes.size();
    }
}

// The units CR and LF of a 16-bit text. A break unit has its low byte 0D or 0A at offset 0 of the
// unit in little-endian order and at offset 1 in big-endian order, and 00 in its other byte.
class BreakUnits {
public:
    BreakUnits(std::string_view text, bool bigEndian)
        : m_base(text.data()), m_end(unitBytes(text)), m_low(bigEndian ? 1 : 0) {}

    std::size_t end() const { return m_end; }

    // Whether the unit at offset at (even, before the end) is the unit with low byte c.
    bool is(std::size_t at, char c) const {
        return m_base[at + m_low] == c && m_base[at + 1 - m_low] == '\0';
    }

    // Offset of the first unit with low byte c at or after the unit offset from, or the end.
    std::size_t find(char c, std::size_t from) const {
        std::size_t at = from + m_low;
        while (at < m_end) {
            const void* hit = std::memchr(m_base + at, c, m_end - at);
            if (hit == nullptr) {
                break;
            }
            const auto found = static_cast<std::size_t>(static_cast<const char*>(hit) - m_base);
            const std::size_t unit = found - m_low;
            if (unit % 2 == 0 && m_base[unit + 1 - m_low] == '\0') {
                return unit;
            }
            at = found + 1;
        }
        return m_end;
    }

private:
    const char* m_base;
    std::size_t m_end;
    std::size_t m_low;
};

// Remembers the next CR unit and the next LF unit, so that every byte is searched at most once per kind.
class BreakFinder {
public:
    explicit BreakFinder(const BreakUnits& units)
        : m_units(units), m_cr(units.find('\r', 0)), m_lf(units.find('\n', 0)) {}

    // The first CR or LF unit at or after the unit offset p, or the end.
    std::size_t next(std::size_t p) {
        if (m_cr < p) {
            m_cr = m_units.find('\r', p);
        }
        if (m_lf < p) {
            m_lf = m_units.find('\n', p);
        }
        return m_cr < m_lf ? m_cr : m_lf;
    }

private:
    const BreakUnits& m_units;
    std::size_t m_cr;
    std::size_t m_lf;
};

// The breaks that are not CR LF (each gains one unit) and whether a final CR LF is missing.
struct BreakCount {
    std::size_t lone = 0;
    bool needsFinal = false;

    bool changes() const { return lone > 0 || needsFinal; }
};

BreakCount countBreaks(std::string_view text, bool bigEndian) {
    BreakCount count;
    const BreakUnits units(text, bigEndian);
    const std::size_t end = units.end();
    BreakFinder finder(units);
    std::size_t at = finder.next(0);
    while (at < end) {
        if (units.is(at, '\r') && at + 2 < end && units.is(at + 2, '\n')) {
            at += 4;
        } else {
            ++count.lone;
            at += 2;
        }
        at = finder.next(at);
    }
    // After an odd byte a unit CR LF would stand at odd offsets.
    count.needsFinal = end > 0 && end == text.size() && !units.is(end - 2, '\r') && !units.is(end - 2, '\n');
    return count;
}

// prefix, then the text form of text, in one allocation of the exact length.
std::string normalise(std::string_view prefix, std::string_view text, bool bigEndian,
                      const BreakCount& count) {
    std::string result(prefix.size() + text.size() + 2 * count.lone + (count.needsFinal ? 4 : 0), '\0');
    std::string crLf;
    putUnit(crLf, '\r', bigEndian);
    putUnit(crLf, '\n', bigEndian);
    char* out = result.data();
    append(out, prefix);
    const BreakUnits units(text, bigEndian);
    const std::size_t end = units.end();
    const bool oddByte = end < text.size();
    BreakFinder finder(units);
    std::size_t at = 0;
    while (at < end) {
        const std::size_t stop = finder.next(at);
        append(out, text.substr(at, stop - at));
        if (stop == end && oddByte) {
            break;
        }
        append(out, crLf);
        at = stop;
        if (at < end && units.is(at, '\r')) {
            at += 2;
        }
        if (at < end && units.is(at, '\n')) {
            at += 2;
        }
    }
    if (oddByte) {
        *out = text.back();
    }
    return result;
}

// Finds a pattern of whole units at even offsets. memmem finds candidates fast; after a candidate at
// an odd offset the search goes on unit by unit (Knuth-Morris-Pratt), which stays linear however
// densely the pattern occurs at odd offsets.
class UnitSearcher {
public:
    UnitSearcher(std::string_view text, std::string_view pattern)
        : m_base(text.data()), m_end(unitBytes(text)), m_pattern(pattern) {}

    // Offset of the first occurrence at an even offset at or after from, or npos.
    std::size_t find(std::size_t from) {
        from += from % 2;
        if (m_pattern.empty() || m_pattern.size() % 2 != 0 || from > m_end ||
            m_end - from < m_pattern.size()) {
            return npos;
        }
        const void* hit = memmem(m_base + from, m_end - from, m_pattern.data(), m_pattern.size());
        if (hit == nullptr) {
            return npos;
        }
        const auto found = static_cast<std::size_t>(static_cast<const char*>(hit) - m_base);
        return found % 2 == 0 ? found : findByUnits(found + 1);
    }

private:
    std::size_t findByUnits(std::size_t from) {
        buildTable();
        const std::size_t length = m_units.size();
        std::size_t matched = 0;
        std::size_t at = from;
        while (at < m_end) {
            if (matched == 0) {
                at = nextFirstUnit(at);
                if (at == m_end) {
                    return npos;
                }
            }
            const std::uint16_t unit = rawUnit(m_base + at);
            while (matched > 0 && unit != m_units[matched]) {
                matched = m_fail[matched - 1];
            }
            if (unit == m_units[matched]) {
                ++matched;
            }
            at += 2;
            if (matched == length) {
                return at - m_pattern.size();
            }
        }
        return npos;
    }

    // The first even offset at or after from that holds the pattern's first unit, or the end.
    std::size_t nextFirstUnit(std::size_t from) const {
        std::size_t at = from;
        while (at < m_end) {
            const void* hit = std::memchr(m_base + at, m_pattern[0], m_end - at);
            if (hit == nullptr) {
                break;
            }
            const auto found = static_cast<std::size_t>(static_cast<const char*>(hit) - m_base);
            if (found % 2 == 0 && m_base[found + 1] == m_pattern[1]) {
                return found;
            }
            at = found + 1;
        }
        return m_end;
    }

    void buildTable() {
        if (!m_units.empty()) {
            return;
        }
        const std::size_t length = m_pattern.size() / 2;
        m_units.resize(length);
        for (std::size_t i = 0; i < length; ++i) {
            m_units[i] = rawUnit(m_pattern.data() + 2 * i);
        }
        m_fail.assign(length, 0);
        std::size_t matched = 0;
        for (std::size_t i = 1; i < length; ++i) {
            while (matched > 0 && m_units[i] != m_units[matched]) {
                matched = m_fail[matched - 1];
            }
            if (m_units[i] == m_units[matched]) {
                ++matched;
            }
            m_fail[i] = matched;
        }
    }

    const char* m_base;
    std::size_t m_end;
    std::string_view m_pattern;
    std::vector<std::uint16_t> m_units; // built on the first candidate at an odd offset
    std::vector<std::size_t> m_fail;
};

bool replaceable(std::string_view pattern, std::string_view replacement) {
    return !pattern.empty() && pattern.size() % 2 == 0 && replacement.size() % 2 == 0;
}

std::uint64_t countOccurrences(UnitSearcher& searcher, std::size_t patternSize) {
    std::uint64_t occurrences = 0;
    for (std::size_t at = searcher.find(0); at != npos; at = searcher.find(at + patternSize)) {
        ++occurrences;
    }
    return occurrences;
}

// prefix, then text with its occurrences replaced, in one allocation of the exact length.
std::string replaceUnits(std::string_view prefix, std::string_view text, std::string_view pattern,
                         std::string_view replacement, UnitSearcher& searcher, std::uint64_t occurrences) {
    std::string result(
        prefix.size() + text.size() - occurrences * pattern.size() + occurrences * replacement.size(), '\0');
    char* out = result.data();
    append(out, prefix);
    std::size_t current = 0;
    for (std::size_t at = searcher.find(0); at != npos; at = searcher.find(current)) {
        append(out, text.substr(current, at - current));
        append(out, replacement);
        current = at + pattern.size();
    }
    append(out, text.substr(current));
    return result;
}

} // namespace

TextEncoding detectEncoding(std::string_view fileBytes) {
    if (fileBytes.size() >= markLength) {
        const auto first = static_cast<unsigned char>(fileBytes[0]);
        const auto second = static_cast<unsigned char>(fileBytes[1]);
        if (first == 0xFF && second == 0xFE) {
            return TextEncoding::Utf16LE;
        }
        if (first == 0xFE && second == 0xFF) {
            return TextEncoding::Utf16BE;
        }
    }
    return TextEncoding::Bytes;
}

std::optional<std::string> encodeUtf16(std::string_view utf8, bool bigEndian) {
    std::string units;
    // Never more than two bytes of output for each byte of input.
    units.reserve(2 * utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        const std::optional<Utf8Sequence> sequence = decodeUtf8(utf8.substr(i));
        if (!sequence) {
            return std::nullopt;
        }
        std::uint32_t codePoint = sequence->codePoint;
        const std::size_t length = sequence->length;
        if (codePoint < 0x10000) {
            putUnit(units, codePoint, bigEndian);
        } else {
            codePoint -= 0x10000;
            putUnit(units, 0xD800 + (codePoint >> 10), bigEndian);
            putUnit(units, 0xDC00 + (codePoint & 0x3FFu), bigEndian);
        }
        i += length;
    }
    return units;
}

std::string normaliseLineBreaks16(std::string_view text, bool bigEndian) {
    const BreakCount count = countBreaks(text, bigEndian);
    if (!count.changes()) {
        return std::string(text);
    }
    return normalise({}, text, bigEndian, count);
}

std::size_t find16(std::string_view text, std::string_view pattern16, std::size_t from) {
    UnitSearcher searcher(text, pattern16);
    return searcher.find(from);
}

std::string replaceAll16(std::string_view text, std::string_view pattern16, std::string_view replacement16,
                         std::uint64_t& occurrences) {
    occurrences = 0;
    if (!replaceable(pattern16, replacement16)) {
        return std::string(text);
    }
    UnitSearcher searcher(text, pattern16);
    occurrences = countOccurrences(searcher, pattern16.size());
    if (occurrences == 0) {
        return std::string(text);
    }
    return replaceUnits({}, text, pattern16, replacement16, searcher, occurrences);
}

Utf16Text::Utf16Text(std::string fileBytes) : m_bytes(std::move(fileBytes)) {
    const TextEncoding encoding = detectEncoding(m_bytes);
    if (encoding == TextEncoding::Bytes) {
        throw std::invalid_argument("text without a UTF-16 mark");
    }
    m_bigEndian = encoding == TextEncoding::Utf16BE;
    const std::string_view bytes = m_bytes;
    const BreakCount count = countBreaks(bytes.substr(markLength), m_bigEndian);
    if (count.changes()) {
        m_bytes = normalise(bytes.substr(0, markLength), bytes.substr(markLength), m_bigEndian, count);
    }
}

std::uint64_t Utf16Text::replaceAll(std::string_view baseWord, std::string_view replacementWord) {
    if (m_bytes.size() <= markLength) {
        return 0;
    }
    const std::optional<std::string> pattern = encodeUtf16(baseWord, m_bigEndian);
    if (!pattern || pattern->empty()) {
        return 0;
    }
    const std::optional<std::string> replacement = encodeUtf16(replacementWord, m_bigEndian);
    if (!replacement) {
        return 0;
    }
    const std::string_view bytes = m_bytes;
    const std::string_view mark = bytes.substr(0, markLength);
    const std::string_view text = bytes.substr(markLength);
    UnitSearcher searcher(text, *pattern);
    const std::uint64_t occurrences = countOccurrences(searcher, pattern->size());
    if (occurrences == 0) {
        return 0;
    }
    m_bytes = replaceUnits(mark, text, *pattern, *replacement, searcher, occurrences);
    if (holdsLineBreak(baseWord) || holdsLineBreak(replacementWord)) {
        const std::string_view replaced = m_bytes;
        const BreakCount count = countBreaks(replaced.substr(markLength), m_bigEndian);
        if (count.changes()) {
            m_bytes =
                normalise(replaced.substr(0, markLength), replaced.substr(markLength), m_bigEndian, count);
        }
    }
    return occurrences;
}

std::string Utf16Text::takeBytes() {
    std::string bytes = std::move(m_bytes);
    m_bytes.clear();
    return bytes;
}

} // namespace morvella
