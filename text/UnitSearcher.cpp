/*
 * Holds UnitSearcher's slow path, used after memmem hits an odd offset: findByUnits walks the text
 * unit by unit with a Knuth-Morris-Pratt failure table, and whenever no prefix is matched it jumps
 * with memchr to the next even offset that holds the first unit. buildTable runs once per
 * searcher, so repeated find calls on one searcher share its arrays.
 */
#include "text/UnitSearcher.h"

namespace morvella {

std::size_t UnitSearcher::findByUnits(std::size_t from) {
    buildTable();
    const std::size_t length = m_units.size();
    std::size_t matched = 0;
    std::size_t at = from;
    while (at < m_end) {
        if (matched == 0) {
            at = nextFirstUnit(at);
            if (at == m_end) {
                return std::string_view::npos;
            }
        }
        const std::uint16_t unit = rawUnit(m_base + at);
        // On a mismatch the failure table shortens the match to its longest border without moving
        // at, so no unit is read twice.
        while (matched > 0 && unit != m_units[matched]) {
            matched = m_fail[matched - 1];
        }
        if (unit == m_units[matched]) {
            ++matched;
        }
        at += 2;
        // at is the byte offset after the last unit: a 4-byte pattern matched by the units at 6
        // and 8 ends at 10 and gives 6.
        if (matched == length) {
            return at - m_pattern.size();
        }
    }
    return std::string_view::npos;
}

std::size_t UnitSearcher::nextFirstUnit(std::size_t from) const {
    std::size_t at = from;
    while (at < m_end) {
        const void* hit = std::memchr(m_base + at, m_pattern[0], m_end - at);
        if (hit == nullptr) {
            break;
        }
        const auto found = static_cast<std::size_t>(static_cast<const char*>(hit) - m_base);
        // An odd hit straddles two units; the second byte of an even hit lies before m_end, as
        // m_end is even.
        if (found % 2 == 0 && m_base[found + 1] == m_pattern[1]) {
            return found;
        }
        at = found + 1;
    }
    return m_end;
}

void UnitSearcher::buildTable() {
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

std::size_t find16(std::string_view text, std::string_view pattern16, std::size_t from) {
    UnitSearcher searcher(text, pattern16);
    return searcher.find(from);
}

} // namespace morvella
