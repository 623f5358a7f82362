#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace morvella {

// What a file's diff keeps. A run never adds or removes a line, so line i before pairs with line i
// after and the diff streams with the run: it holds the hunk under way and the hunks made, no text.
struct DiffLimits {
    std::size_t context = 3;                       // lines alike shown around a change
    std::size_t lineShown = std::size_t(64) << 10; // bytes of a line kept; a longer one is shown cut
    std::size_t hunkHeld = std::size_t(4) << 20;   // bytes of line text a hunk holds before it ends
    std::uint64_t changesKept = std::numeric_limits<std::uint64_t>::max(); // changed lines kept in hunks
};

// Bytes [begin, end) of a line's text.
struct ByteRange {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool operator==(const ByteRange&) const = default;
};

// One line as the diff shows it: without its line break (LF, or CR LF), at most DiffLimits::lineShown
// bytes of it. Text from a UTF-16 file is UTF-8.
struct DiffLine {
    std::string text;
    std::uint64_t length = 0; // of the whole line without its break; more than text.size() when cut
    bool broken = true;       // a line break ends it (the last line of a text may have none)

    bool cut() const { return length > text.size(); }
};

// A line alike on both sides, or a line that changed: before and after are the same line of either
// text, and one may be missing where a word held a line break and the texts have different numbers
// of lines. The words of a changed line that differ are marked in both.
struct DiffEntry {
    bool changed = false;
    std::optional<DiffLine> before; // the line alike, for one that did not change
    std::optional<DiffLine> after;
    std::vector<ByteRange> beforeWords; // the replaced words, in before->text
    std::vector<ByteRange> afterWords;  // what came in their place, in after->text
};

// A stretch of lines with changes and the lines alike around them.
struct DiffHunk {
    std::uint64_t beforeStart = 0; // the index of its first line before, from 0
    std::uint64_t afterStart = 0;
    std::vector<DiffEntry> entries;

    std::uint64_t beforeCount() const;
    std::uint64_t afterCount() const;
};

// The lines of a hunk in the order a unified diff shows them: a line alike as ' ', and each run of
// changed lines as all its lines before ('-'), then all its lines after ('+'). visit(mark, line,
// words) gets each line with the replaced words marked in it (none for a line alike).
template <typename Visit> void forEachShownLine(const DiffHunk& hunk, Visit&& visit) {
    const std::vector<DiffEntry>& entries = hunk.entries;
    for (std::size_t i = 0; i < entries.size();) {
        if (!entries[i].changed) {
            visit(' ', *entries[i].before, std::vector<ByteRange>{});
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < entries.size() && entries[end].changed) {
            ++end;
        }
        for (std::size_t k = i; k < end; ++k) {
            if (entries[k].before) {
                visit('-', *entries[k].before, entries[k].beforeWords);
            }
        }
        for (std::size_t k = i; k < end; ++k) {
            if (entries[k].after) {
                visit('+', *entries[k].after, entries[k].afterWords);
            }
        }
        i = end;
    }
}

struct FileDiff {
    std::vector<DiffHunk> hunks;
    std::uint64_t changedLines = 0; // every line that changed, also those past DiffLimits::changesKept
    bool lineBreaksOnly = false;    // the file changes, and only in its line breaks (set by the run)

    // Changed lines left out of the hunks.
    std::uint64_t changesNotKept() const;
};

} // namespace morvella
