#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "text/Utf16Units.h"

namespace morvella {

// Finds a pattern of whole units at even offsets of a 16-bit text (see text/Utf16Text.h). memmem
// finds candidates fast; after a candidate at an odd offset the search goes on unit by unit
// (Knuth-Morris-Pratt), which stays linear however densely the pattern occurs at odd offsets.
// Keeps views of the text and the pattern.
class UnitSearcher {
public:
    UnitSearcher(std::string_view text, std::string_view pattern)
        : m_base(text.data()), m_end(unitBytes(text)), m_pattern(pattern) {}

    // Offset of the first occurrence at an even offset at or after from, or npos. A pattern that is
    // empty or not whole units occurs nowhere.
    std::size_t find(std::size_t from) {
        from += from % 2;
        if (m_pattern.empty() || m_pattern.size() % 2 != 0 || from > m_end ||
            m_end - from < m_pattern.size()) {
            return std::string_view::npos;
        }
        const void* hit = memmem(m_base + from, m_end - from, m_pattern.data(), m_pattern.size());
        if (hit == nullptr) {
            return std::string_view::npos;
        }
        const auto found = static_cast<std::size_t>(static_cast<const char*>(hit) - m_base);
        return found % 2 == 0 ? found : findByUnits(found + 1);
    }

private:
    std::size_t findByUnits(std::size_t from);
    // The first even offset at or after from that holds the pattern's first unit, or the end.
    std::size_t nextFirstUnit(std::size_t from) const;
    void buildTable();

    const char* m_base;
    std::size_t m_end;
    std::string_view m_pattern;
    std::vector<std::uint16_t> m_units; // built on the first candidate at an odd offset
    std::vector<std::size_t> m_fail;
};

// Offset of the first occurrence of pattern16 at an even offset at or after from, or npos. A pattern
// that is empty or not whole units occurs nowhere.
std::size_t find16(std::string_view text, std::string_view pattern16, std::size_t from = 0);

} // namespace morvella
