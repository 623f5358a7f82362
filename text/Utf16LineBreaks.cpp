#include "text/Utf16LineBreaks.h"

#include <cstring>

#include "text/Utf16Units.h"

namespace morvella {

namespace {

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

} // namespace

BreakCount16 countBreaks16(std::string_view text, bool bigEndian) {
    BreakCount16 count;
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

std::string normaliseAfter16(std::string_view prefix, std::string_view text, bool bigEndian,
                             const BreakCount16& count) {
    std::string result(prefix.size() + text.size() + 2 * count.lone + (count.needsFinal ? 4 : 0), '\0');
    std::string crLf;
    putUnit(crLf, '\r', bigEndian);
    putUnit(crLf, '\n', bigEndian);
    char* out = result.data();
    appendBytes(out, prefix);
    const BreakUnits units(text, bigEndian);
    const std::size_t end = units.end();
    const bool oddByte = end < text.size();
    BreakFinder finder(units);
    std::size_t at = 0;
    while (at < end) {
        const std::size_t stop = finder.next(at);
        appendBytes(out, text.substr(at, stop - at));
        if (stop == end && oddByte) {
            break;
        }
        appendBytes(out, crLf);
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

std::string normaliseLineBreaks16(std::string_view text, bool bigEndian) {
    const BreakCount16 count = countBreaks16(text, bigEndian);
    if (!count.changes()) {
        return std::string(text);
    }
    return normaliseAfter16({}, text, bigEndian, count);
}

} // namespace morvella
