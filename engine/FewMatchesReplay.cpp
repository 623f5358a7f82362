/*
 * Collects every match of the distinct patterns, sorts the matches by start and groups them into
 * clusters; simulate plays the pairs on each cluster's window, and apply keeps each finished
 * cluster's new bytes and counts in an arena and a log, merging back into earlier clusters when a
 * window grows into them. simulate reads the sorted m_matches and leaves its result in m_window
 * and m_clusterCounts, which apply copies before the next call.
 */
#include "engine/FewMatchesReplay.h"

#include <algorithm>

#include "engine/InPlaceEdit.h"

namespace morvella::scan {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// replaceAll on a short text into out; reports where the first occurrence starts and the last
// one ends in the text.
std::uint64_t replaceShort(const std::string& text, std::string_view pattern, std::string_view replacement,
                           std::string& out, std::size_t& first, std::size_t& lastEnd) {
    const std::string_view view(text);
    // Leftmost, non-overlapping occurrences; with none, out, first and lastEnd are left as they
    // were. Example: text abab, pattern ab and replacement x give out xx, first 0, lastEnd 4 and
    // count 2.
    std::size_t pos = view.find(pattern);
    if (pos == npos) {
        return 0;
    }
    out.clear();
    first = pos;
    std::uint64_t count = 0;
    std::size_t read = 0;
    while (pos != npos) {
        out.append(view.substr(read, pos - read));
        out.append(replacement);
        read = pos + pattern.size();
        ++count;
        pos = read < view.size() ? view.find(pattern, read) : npos;
    }
    lastEnd = read;
    out.append(view.substr(read));
    return count;
}

} // namespace

bool FewMatchesReplay::apply(std::string& text, std::vector<std::uint64_t>& occurrences, EdgeTouch* touch,
                             std::string& spare, std::string* before, bool* kept) {
    const std::vector<std::string_view>& distinct = m_index.distinct;
    // Beyond this many matches the scan stops and apply gives up; a 1 MiB text allows 5120.
    const std::size_t limit = 4096 + text.size() / 1024;
    m_matches.clear();
    auto collect = [&](unsigned id, std::size_t end) {
        if (m_matches.size() >= limit) {
            return false;
        }
        // The scan reports where a match ends, so its start is that end less the pattern's length.
        m_matches.push_back({end - distinct[id].size(), id});
        return true;
    };
    if (!m_index.scan(text, collect)) {
        return false;
    }
    if (m_matches.empty()) {
        return true;
    }
    // Ties on start go by pattern id, so a cluster's matches come in a fixed order.
    std::sort(m_matches.begin(), m_matches.end(), [](const Match& a, const Match& b) {
        return a.start != b.start ? a.start < b.start : a.pattern < b.pattern;
    });

    struct Done {
        std::size_t start, end;         // the stretch of the text replaced
        std::size_t bytesAt, byteCount; // its new bytes in arena
        std::size_t countsAt;           // its counts in countLog from here to the next one's
        std::size_t firstMatch;         // its matches: from here to the next one's
    };
    BigVector<Done> done;
    std::string arena;
    BigVector<std::pair<std::uint32_t, std::uint64_t>> countLog;
    const std::size_t m = m_index.margin();
    const std::string_view view(text);

    std::size_t next = 0;
    while (next < m_matches.size()) {
        std::size_t first = next;
        std::size_t start = m_matches[next].start;
        std::size_t end = start;
        auto takeRight = [&]() {
            while (next < m_matches.size() && m_matches[next].start < end + m) {
                end = std::max(end, m_matches[next].start + distinct[m_matches[next].pattern].size());
                ++next;
            }
        };
        end = start + distinct[m_matches[next].pattern].size();
        ++next;
        takeRight();
        // simulate widens start and end when an edit reached its border. The wider cluster then
        // takes in matches to its right and any finished cluster ending within m of its new start.
        // That cluster's bytes and counts are cut off the ends of arena and countLog, which works
        // because clusters are appended in order.
        while (!simulate(view, start, end, first, next)) {
            takeRight();
            while (!done.empty() && done.back().end + m > start) {
                const Done& left = done.back();
                start = std::min(start, left.start);
                first = left.firstMatch;
                arena.resize(left.bytesAt);
                countLog.resize(left.countsAt);
                done.pop_back();
            }
        }
        // The border bytes are unchanged in m_window, so only the middle is kept and the edit
        // replaces exactly text[start, end); near an edge the border is shorter, e.g. start 3 with
        // m 5 gives left 3.
        const std::size_t left = std::min(m, start);
        const std::size_t right = std::min(m, text.size() - end);
        done.push_back({start, end, arena.size(), m_window.size() - left - right, countLog.size(), first});
        arena.append(m_window, left, m_window.size() - left - right);
        countLog.insert(countLog.end(), m_clusterCounts.begin(), m_clusterCounts.end());
    }
    // Counts are added only now, because a merged cluster's counts are dropped from countLog.
    for (const auto& [pair, count] : countLog) {
        occurrences[pair] += count;
    }
    if (touch) {
        // Every edit lies inside its cluster.
        touch->front = touch->front || done.front().start < m;
        touch->back = touch->back || done.back().end + m > text.size();
    }
    // Edits point into arena, so they are built only once arena has stopped growing.
    BigVector<Edit> edits;
    edits.reserve(done.size());
    for (const Done& d : done) {
        edits.push_back({d.start, d.end, arena.data() + d.bytesAt, d.byteCount});
    }
    if (before != nullptr) {
        applyEdits(text, edits, *before, true);
        *kept = true;
    } else {
        applyEdits(text, edits, spare);
    }
    return true;
}

// Plays the pairs out on text[start, end), whose matches are m_matches[firstMatch, lastMatch), with
// the border around it. On success the result is in m_window (border included) and the counts in
// m_clusterCounts. Returns false, with start and end widened, when an edit reached the border.
bool FewMatchesReplay::simulate(std::string_view text, std::size_t& start, std::size_t& end,
                                std::size_t firstMatch, std::size_t lastMatch) {
    const std::size_t m = m_index.margin();
    const std::size_t windowStart = start - std::min(m, start);
    const std::size_t windowEnd = std::min(text.size(), end + m);
    const std::size_t leftBorder = start - windowStart;
    const std::size_t rightBorder = windowEnd - end;
    // The window is the cluster with up to m bytes of text on each side, fewer at the text's ends.
    m_window.assign(text.substr(windowStart, windowEnd - windowStart));
    m_clusterCounts.clear();

    m_candidates.clear();
    // A new epoch marks every pattern unseen without clearing m_seen, so each distinct pattern
    // seeds just one pair.
    startEpoch();
    for (std::size_t i = firstMatch; i < lastMatch; ++i) {
        const std::uint32_t p = m_matches[i].pattern;
        if (m_seen[p] != m_epoch) {
            m_seen[p] = m_epoch;
            m_candidates.push_back(static_cast<std::uint32_t>(m_index.nextPairWith(p, -1)));
        }
    }
    // After pair after has run, the window is scanned again and each pattern still present offers
    // its next pair after that one, because the earlier pairs are already done.
    auto rescan = [&](long after) {
        m_candidates.clear();
        startEpoch();
        auto onMatch = [&](unsigned p, std::size_t) {
            if (m_seen[p] != m_epoch) {
                m_seen[p] = m_epoch;
                const long pair = m_index.nextPairWith(p, after);
                if (pair >= 0) {
                    m_candidates.push_back(static_cast<std::uint32_t>(pair));
                }
            }
            return true;
        };
        m_index.scan(m_window, onMatch);
    };

    const std::vector<std::string>& patterns = m_index.patterns;
    while (!m_candidates.empty()) {
        // Taking the lowest pair number each time plays the pairs in list order; the last entry is
        // moved into the pick's slot to remove it.
        const auto lowest = std::min_element(m_candidates.begin(), m_candidates.end());
        const std::uint32_t pair = *lowest;
        *lowest = m_candidates.back();
        m_candidates.pop_back();
        std::size_t firstAt = 0;
        std::size_t lastEnd = 0;
        const std::uint64_t count =
            replaceShort(m_window, patterns[pair], m_index.replacements[pair], m_windowOut, firstAt, lastEnd);
        // An earlier edit can have removed every occurrence of this pair's pattern.
        if (count == 0) {
            continue;
        }
        const std::size_t rightStart = m_window.size() - rightBorder;
        // The borders are unchanged, so window offsets map back to text: a firstAt below
        // leftBorder moves start to windowStart + firstAt, and with rightStart 16 a lastEnd of 18
        // moves end 2 bytes right.
        if (firstAt < leftBorder || lastEnd > rightStart) {
            if (firstAt < leftBorder) {
                start = windowStart + firstAt;
            }
            if (lastEnd > rightStart) {
                end += lastEnd - rightStart;
            }
            return false;
        }
        m_window.swap(m_windowOut);
        m_clusterCounts.emplace_back(pair, count);
        if (pair + 1 < patterns.size()) {
            rescan(long(pair));
        }
    }
    return true;
}

} // namespace morvella::scan
