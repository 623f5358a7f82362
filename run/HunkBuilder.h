#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

#include "run/FileDiff.h"

namespace morvella {

// Gathers the line pairs of two texts, in order, into hunks as diff -u makes them: each change with
// up to `context` lines alike before and after it, and changes with no more than twice that many
// lines alike between them in one hunk. Holds the hunk under way and the last lines alike only.
class HunkBuilder {
public:
    explicit HunkBuilder(const DiffLimits& limits) : m_limits(limits) {}

    // Starts a new pair of texts.
    void begin();
    // The next line, alike on both sides.
    void same(DiffLine line);
    // The next count lines alike, which no hunk shows: only when wantedSame() is 0, and the next
    // `context` lines alike are given one by one after them.
    void skipSame(std::uint64_t count);
    // How many of the lines alike that come next must be given one by one before any are skipped.
    std::size_t wantedSame() const;
    // The next line pair, which differs; a side is missing where that text has no more lines.
    void changed(std::optional<DiffLine> before, std::optional<DiffLine> after);
    // The hunks; the builder is empty again.
    FileDiff finish();

private:
    void closeHunk();

    const DiffLimits& m_limits;
    FileDiff m_diff;
    std::uint64_t m_beforeLine = 0; // the index of the next line of either text
    std::uint64_t m_afterLine = 0;
    std::deque<DiffLine> m_recent;  // the last lines alike outside a hunk, up to `context`
    std::optional<DiffHunk> m_hunk; // the hunk under way
    std::size_t m_trailing = 0;     // lines alike at its end
    std::size_t m_held = 0;         // bytes of line text it holds
};

} // namespace morvella
