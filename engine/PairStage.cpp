/*
 * Streams one pair through buffers. Each buffer gets the held tail put back in front, its front is
 * checked against frontLimit, and every occurrence is replaced. A possible start of the pattern at
 * the end is held back for the next buffer.
 */
#include "engine/PairStage.h"

#include <algorithm>
#include <cstring>

#include "engine/ReplaceWhole.h"
#include "engine/TextRewriter.h"

namespace morvella {

void PairStage::reset(std::size_t frontLimit) {
    m_tail.clear();
    m_frontLimit = frontLimit;
    m_inPos = 0;
}

void PairStage::apply(std::string& buf, bool last) {
    if (m_pattern.empty()) {
        return;
    }
    if (!m_tail.empty()) {
        m_work.assign(m_tail);
        m_work.append(buf);
        buf.swap(m_work);
        m_tail.clear();
    }
    const std::size_t m = m_pattern.size();
    if (m_inPos < m_frontLimit) {
        // Covers occurrences that start in the remaining front bytes. frontLimit 10, m_inPos 4 and
        // a 3-byte pattern give 6 + 2 = 8 bytes.
        const std::size_t window = std::min(buf.size(), m_frontLimit - m_inPos + m - 1);
        if (std::string_view(buf).substr(0, window).find(m_pattern) != std::string_view::npos) {
            throw StartOverPairByPair{};
        }
    }
    std::size_t lastEnd = 0;
    const std::size_t before = buf.size();
    m_counts[m_index] += scan::replaceWhole(buf, m_pattern, m_replacement, m_landed, 0, m_spare,
                                            m > 1 && !last ? &lastEnd : nullptr);
    if (last) {
        return;
    }
    std::size_t hold = 0;
    if (m > 1) {
        // The bytes after the last occurrence are as they came, at the end of buf too.
        hold = std::min(before - lastEnd, m - 1);
        const char* end = buf.data() + buf.size();
        while (hold > 0 && std::memcmp(end - hold, m_pattern.data(), hold) != 0) {
            --hold;
        }
        if (hold > 0) {
            m_tail.assign(end - hold, hold);
            buf.resize(buf.size() - hold);
        }
    }
    // Counts input bytes, the same units as frontLimit.
    m_inPos += before - hold;
}

} // namespace morvella
