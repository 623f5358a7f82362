#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/PairIndex.h"
#include "engine/PairScanner.h"
#include "text/HugePages.h"

namespace morvella::scan {

// applyPairs where matches are few: every match of every pattern is known, so the pairs are played
// out only where the matches lie. Matches closer than the longest pattern form one cluster; a
// cluster's pairs are applied in list order to a copy of its bytes with the longest pattern less
// one byte of untouched text on each side, which holds every occurrence an edit there can create.
// When an edit would reach into that border, the cluster grows (taking in its neighbours) and is
// played again. Keeps its working memory from text to text.
class FewMatchesReplay {
public:
    explicit FewMatchesReplay(const PairIndex& index) : m_index(index), m_seen(index.distinct.size(), 0) {}

    // As applyPairs, adding to occurrences; spare as for applyEdits. Returns false, with text
    // untouched, when the matches are too many for this. With before, a text the pairs rewrite is
    // rewritten into *before, which then swaps with it, and kept is set.
    bool apply(std::string& text, std::vector<std::uint64_t>& occurrences, EdgeTouch* touch,
               std::string& spare, std::string* before = nullptr, bool* kept = nullptr);

private:
    struct Match {
        std::size_t start;
        std::uint32_t pattern;
    };

    bool simulate(std::string_view text, std::size_t& start, std::size_t& end, std::size_t firstMatch,
                  std::size_t lastMatch);
    void startEpoch() {
        if (++m_epoch == 0) {
            std::fill(m_seen.begin(), m_seen.end(), 0);
            m_epoch = 1;
        }
    }

    const PairIndex& m_index;
    BigVector<Match> m_matches;
    std::vector<std::uint32_t> m_seen; // per distinct pattern: the epoch it was last seen in
    std::uint32_t m_epoch = 0;
    std::vector<std::uint32_t> m_candidates;
    std::vector<std::pair<std::uint32_t, std::uint64_t>> m_clusterCounts;
    std::string m_window;
    std::string m_windowOut;
};

} // namespace morvella::scan
