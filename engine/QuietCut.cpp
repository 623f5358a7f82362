#include "engine/QuietCut.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace morvella::scan {

std::size_t quietCut(const PairIndex& index, std::string_view text) {
    const std::size_t m = std::max<std::size_t>(index.maxLength, 1);
    const std::size_t gap = 2 * m;
    if (index.distinct.empty()) {
        return text.size();
    }
    std::vector<std::pair<std::size_t, std::size_t>> spans; // occurrences: start, end
    std::vector<std::size_t> reach;                         // reach[i]: the furthest end of spans[0, i)
    // Looks in the last `look` bytes first, and further back only when they hold no such place.
    for (std::size_t look = 4096 + 8 * m;; look *= 4) {
        const std::size_t from = text.size() - std::min(look, text.size());
        spans.clear();
        auto note = [&](unsigned p, std::size_t end) {
            spans.emplace_back(from + end - index.distinct[p].size(), from + end);
            return true;
        };
        index.table->find(text.substr(from), nullptr, note);
        // An occurrence that begins before from ends before from + m; one that begins in the last m
        // bytes may still be completed.
        if (from != 0) {
            spans.emplace_back(from, from + m);
        }
        spans.emplace_back(text.size() - std::min(text.size(), m), text.size());
        std::sort(spans.begin(), spans.end());
        reach.assign(spans.size() + 1, from);
        for (std::size_t i = 0; i < spans.size(); ++i) {
            reach[i + 1] = std::max(reach[i], spans[i].second);
        }
        // The free stretch before each span, from the last one back: spans are sorted by start, so
        // the stretch begins where the furthest-reaching span before it ends.
        for (std::size_t i = spans.size(); i-- > 0;) {
            const std::size_t right = spans[i].first;
            if (right >= reach[i] + 2 * gap) {
                return right - gap;
            }
        }
        if (from == 0) {
            return 0;
        }
    }
}

} // namespace morvella::scan
