#include "run/HunkBuilder.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "run/WordRanges.h"

namespace morvella {

namespace {

DiffEntry alike(DiffLine line) {
    DiffEntry entry;
    entry.before = std::move(line);
    return entry;
}

} // namespace

void HunkBuilder::begin() {
    m_diff = FileDiff();
    m_beforeLine = 0;
    m_afterLine = 0;
    m_recent.clear();
    m_hunk.reset();
    m_trailing = 0;
    m_held = 0;
}

void HunkBuilder::same(DiffLine line) {
    ++m_beforeLine;
    ++m_afterLine;
    if (!m_hunk) {
        m_recent.push_back(std::move(line));
        if (m_recent.size() > m_limits.context) {
            m_recent.pop_front();
        }
        return;
    }
    m_held += line.text.size();
    m_hunk->entries.push_back(alike(std::move(line)));
    // One more line alike than two contexts can bridge: the next change starts a hunk of its own.
    if (++m_trailing > 2 * m_limits.context) {
        closeHunk();
    }
}

void HunkBuilder::skipSame(std::uint64_t count) {
    m_recent.clear();
    m_beforeLine += count;
    m_afterLine += count;
}

std::size_t HunkBuilder::wantedSame() const {
    return m_hunk ? 2 * m_limits.context + 1 - m_trailing : 0;
}

void HunkBuilder::changed(std::optional<DiffLine> before, std::optional<DiffLine> after) {
    const std::uint64_t beforeLine = m_beforeLine, afterLine = m_afterLine;
    m_beforeLine += before ? 1 : 0;
    m_afterLine += after ? 1 : 0;
    if (++m_diff.changedLines > m_limits.changesKept) {
        // Counted only; the hunk under way ends with the lines alike it has.
        if (m_hunk) {
            closeHunk();
        }
        m_recent.clear();
        return;
    }
    if (!m_hunk) {
        m_hunk.emplace();
        m_hunk->beforeStart = beforeLine - m_recent.size();
        m_hunk->afterStart = afterLine - m_recent.size();
        for (DiffLine& line : m_recent) {
            m_held += line.text.size();
            m_hunk->entries.push_back(alike(std::move(line)));
        }
        m_recent.clear();
    }
    DiffEntry entry;
    entry.changed = true;
    entry.before = std::move(before);
    entry.after = std::move(after);
    if (entry.before && entry.after) {
        replacedWords(entry.before->text, entry.after->text, entry.beforeWords, entry.afterWords);
    }
    m_held += (entry.before ? entry.before->text.size() : 0) + (entry.after ? entry.after->text.size() : 0);
    m_hunk->entries.push_back(std::move(entry));
    m_trailing = 0;
    // A hunk that holds too much ends here, without lines alike after it; the next begins without
    // lines alike before it. Both are still right.
    if (m_held > m_limits.hunkHeld) {
        closeHunk();
    }
}

// The hunk ends with up to `context` of its lines alike; the rest of them are the recent lines the
// next hunk may begin with.
void HunkBuilder::closeHunk() {
    const std::size_t kept = std::min(m_trailing, m_limits.context);
    std::vector<DiffEntry>& entries = m_hunk->entries;
    const auto firstDropped = entries.end() - static_cast<std::ptrdiff_t>(m_trailing - kept);
    const auto firstRecent =
        entries.end() - static_cast<std::ptrdiff_t>(std::min(m_trailing - kept, m_limits.context));
    m_recent.clear();
    for (auto it = firstRecent; it != entries.end(); ++it) {
        m_recent.push_back(std::move(*it->before));
    }
    entries.erase(firstDropped, entries.end());
    m_diff.hunks.push_back(std::move(*m_hunk));
    m_hunk.reset();
    m_trailing = 0;
    m_held = 0;
}

FileDiff HunkBuilder::finish() {
    if (m_hunk) {
        closeHunk();
    }
    FileDiff diff = std::move(m_diff);
    begin();
    return diff;
}

} // namespace morvella
