/*
 * Applies the pairs in list order with replaceWhole, skipping any pair whose distinct pattern is
 * not marked in present. Later scans skip marked patterns, and a pair that replaces nothing clears
 * its mark. After a replacement, and only while a later pair's pattern is still unmarked, the text
 * is scanned again, either in windows around m_landed or whole.
 */
#include "engine/ManyMatchesSweep.h"

#include <algorithm>
#include <string_view>

#include "engine/ReplaceWhole.h"

namespace morvella::scan {

void ManyMatchesSweep::apply(std::string& text, std::vector<std::uint64_t>& occurrences, EdgeTouch* touch,
                             std::string& spare) {
    constexpr std::size_t npos = std::string_view::npos;
    const std::vector<std::string>& patterns = m_index.patterns;
    const std::vector<std::string>& replacements = m_index.replacements;
    const std::vector<int>& patternOf = m_index.patternOf;
    const std::size_t distinctCount = m_index.distinct.size();
    std::vector<std::uint8_t> present(distinctCount, 0);
    std::size_t found = 0;
    // Returns false once every distinct pattern is marked, which ends the scan early. The end
    // position is not needed.
    auto mark = [&](unsigned p, std::size_t) {
        if (!present[p]) {
            present[p] = 1;
            ++found;
        }
        return found < distinctCount;
    };
    // Patterns already seen are not looked for again.
    auto findPresent = [&](std::string_view part) { m_index.table->find(part, present.data(), mark); };
    findPresent(text);

    const std::size_t m = m_index.margin();
    for (std::size_t j = 0; j < patterns.size(); ++j) {
        const int p = patternOf[j];
        if (p < 0 || !present[static_cast<std::size_t>(p)]) {
            continue;
        }
        if (touch) {
            // Any occurrence near an end, whether or not the pair takes it, counts as a touch.
            const std::string_view view(text);
            const std::size_t reach = m + patterns[j].size();
            touch->front = touch->front || view.substr(0, reach).find(patterns[j]) != npos;
            touch->back = touch->back ||
                          view.substr(view.size() - std::min(reach, view.size())).find(patterns[j]) != npos;
        }
        const std::size_t cap = 1024 + text.size() / 256;
        const std::uint64_t count = replaceWhole(text, patterns[j], replacements[j], m_landed, cap, spare);
        occurrences[j] = count;
        // The mark can be stale, because an earlier pair may have rewritten the occurrence away.
        // Clearing it lets a later scan find the pattern again.
        if (count == 0) {
            present[static_cast<std::size_t>(p)] = 0;
            --found;
            continue;
        }
        bool laterMissing = false;
        for (std::size_t k = j + 1; k < patterns.size() && !laterMissing; ++k) {
            laterMissing = patternOf[k] >= 0 && !present[static_cast<std::size_t>(patternOf[k])];
        }
        // Rescanning only adds marks, so when every later pattern is already marked it cannot
        // change what follows.
        if (!laterMissing) {
            continue;
        }
        const std::size_t r = replacements[j].size();
        const std::string_view view(text);
        // Windows are used only when every replacement is listed and they are sparse. With m = 9,
        // r = 4 and 100 replacements, the text must exceed 100 × 278 = 27,800 bytes.
        if (m_landed.size() == count && count * (2 * m + r + 256) < text.size()) {
            std::size_t i = 0;
            while (i < m_landed.size()) {
                // A new occurrence must overlap the replacement, so it lies within m bytes on
                // either side. Windows that meet are merged and scanned once.
                const std::size_t from = m_landed[i] - std::min(m, m_landed[i]);
                std::size_t to = std::min(text.size(), m_landed[i] + r + m);
                while (++i < m_landed.size() && m_landed[i] - std::min(m, m_landed[i]) <= to) {
                    to = std::min(text.size(), m_landed[i] + r + m);
                }
                findPresent(view.substr(from, to - from));
            }
        } else {
            findPresent(view);
        }
    }
}

} // namespace morvella::scan
