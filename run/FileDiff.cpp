/*
 * Counts a hunk's lines on each side and the changed lines a file's diff counted but left out of
 * its hunks; a line alike is held once, as its before, yet counts on both sides.
 */
#include "run/FileDiff.h"

#include <algorithm>

namespace morvella {

namespace {

// side picks before or after; an entry counts where it has that side, or is a line alike.
std::uint64_t count(const DiffHunk& hunk, std::optional<DiffLine> DiffEntry::*side) {
    return static_cast<std::uint64_t>(
        std::count_if(hunk.entries.begin(), hunk.entries.end(), [side](const DiffEntry& entry) {
            // A line alike is held as its before only.
            return (entry.*side).has_value() || (!entry.changed && entry.before.has_value());
        }));
}

} // namespace

std::uint64_t DiffHunk::beforeCount() const {
    return count(*this, &DiffEntry::before);
}

std::uint64_t DiffHunk::afterCount() const {
    return count(*this, &DiffEntry::after);
}

std::uint64_t FileDiff::changesNotKept() const {
    std::uint64_t kept = 0;
    for (const DiffHunk& hunk : hunks) {
        kept += static_cast<std::uint64_t>(std::count_if(
            hunk.entries.begin(), hunk.entries.end(), [](const DiffEntry& entry) { return entry.changed; }));
    }
    // changedLines counts every change, kept only those in hunks: 10 changed with 7 kept gives 3.
    return changedLines - kept;
}

} // namespace morvella
