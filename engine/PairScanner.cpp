#include "engine/PairScanner.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <utility>

#include "engine/InPlaceEdit.h"
#include "engine/PatternTable.h"
#include "engine/ReplaceWhole.h"
#include "text/HugePages.h"

namespace morvella {

using scan::applyEdits;
using scan::Edit;
using scan::PatternTable;
using scan::replaceWhole;

namespace {

constexpr std::size_t npos = std::string_view::npos;

// replaceAll on a short text into out; reports where the first occurrence starts and the last
// one ends in the text.
std::uint64_t replaceShort(const std::string& text, std::string_view pattern, std::string_view replacement,
                           std::string& out, std::size_t& first, std::size_t& lastEnd) {
    const std::string_view view(text);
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

struct Match {
    std::size_t start;
    std::uint32_t pattern;
};

} // namespace

struct PairScanner::Impl {
    std::vector<std::string> patterns;     // per pair
    std::vector<std::string> replacements; // per pair
    std::vector<int> patternOf;            // per pair: its distinct pattern, -1 when empty
    std::vector<std::string_view> distinct;
    std::vector<std::uint32_t>
        pairsFrom; // pairs of distinct pattern p: pairs[pairsFrom[p] .. pairsFrom[p+1])
    std::vector<std::uint32_t> pairs;
    std::size_t maxLength = 0;
    bool lineBreak = false;
    std::optional<PatternTable> table; // over distinct

    // Working memory kept between files.
    BigVector<Match> matches;
    std::vector<std::uint32_t> seen;
    std::uint32_t epoch = 0;
    std::vector<std::uint32_t> candidates;
    std::vector<std::pair<std::uint32_t, std::uint64_t>> clusterCounts;
    std::string window;
    std::string windowOut;
    std::string spare; // a buffer for texts that grow, kept between files
    BigVector<std::size_t> landed;

    explicit Impl(std::span<const WordPairView> list);
    // Calls onMatch(p, end) for every occurrence of every distinct pattern p until it returns false.
    template <typename OnMatch> bool scan(std::string_view text, OnMatch& onMatch) const {
        return table->find(text, nullptr, onMatch);
    }
    std::size_t margin() const { return maxLength - 1; }
    // The first pair after pair `after` (or from the start for -1) with distinct pattern p, or -1.
    long nextPairWith(std::uint32_t p, long after) const {
        const auto begin = pairs.begin() + pairsFrom[p];
        const auto end = pairs.begin() + pairsFrom[p + 1];
        const auto it =
            std::upper_bound(begin, end, after, [](long a, std::uint32_t b) { return a < long(b); });
        return it == end ? -1 : long(*it);
    }
    void startEpoch() {
        if (++epoch == 0) {
            std::fill(seen.begin(), seen.end(), 0);
            epoch = 1;
        }
    }
    bool applyFew(std::string& text, std::vector<std::uint64_t>& occurrences, EdgeTouch* touch);
    bool simulate(std::string_view text, std::size_t& start, std::size_t& end, std::size_t firstMatch,
                  std::size_t lastMatch);
    void applyMany(std::string& text, std::vector<std::uint64_t>& occurrences, EdgeTouch* touch);
};

PairScanner::Impl::Impl(std::span<const WordPairView> list) {
    patterns.reserve(list.size());
    replacements.reserve(list.size());
    for (const WordPairView& pair : list) {
        patterns.emplace_back(pair.pattern);
        replacements.emplace_back(pair.replacement);
        for (std::string_view word : {pair.pattern, pair.replacement}) {
            if (word.find_first_of("\r\n") != npos) {
                lineBreak = true;
            }
        }
    }
    std::unordered_map<std::string_view, int> index;
    patternOf.assign(list.size(), -1);
    std::vector<std::uint32_t> countOf;
    for (std::size_t j = 0; j < patterns.size(); ++j) {
        const std::string_view pattern(patterns[j]);
        if (pattern.empty()) {
            continue;
        }
        const auto [it, added] = index.emplace(pattern, static_cast<int>(distinct.size()));
        if (added) {
            distinct.push_back(pattern);
            countOf.push_back(0);
            maxLength = std::max(maxLength, pattern.size());
        }
        patternOf[j] = it->second;
        ++countOf[static_cast<std::size_t>(it->second)];
    }
    pairsFrom.assign(distinct.size() + 1, 0);
    for (std::size_t p = 0; p < distinct.size(); ++p) {
        pairsFrom[p + 1] = pairsFrom[p] + countOf[p];
    }
    pairs.resize(pairsFrom.back());
    std::vector<std::uint32_t> fill(pairsFrom.begin(), pairsFrom.end() - 1);
    for (std::size_t j = 0; j < patternOf.size(); ++j) {
        if (patternOf[j] >= 0) {
            pairs[fill[static_cast<std::size_t>(patternOf[j])]++] = static_cast<std::uint32_t>(j);
        }
    }
    seen.assign(distinct.size(), 0);
    table.emplace(distinct);
}

// Few matches: every match of every pattern is known, so the pairs are played out only where the
// matches lie. Matches closer than the longest pattern form one cluster; a cluster's pairs are
// applied in list order to a copy of its bytes with the longest pattern less one byte of
// untouched text on each side, which holds every occurrence an edit there can create. When an
// edit would reach into that border, the cluster grows (taking in its neighbours) and is played
// again. Returns false, with text untouched, when the matches are too many for this.
bool PairScanner::Impl::applyFew(std::string& text, std::vector<std::uint64_t>& occurrences,
                                 EdgeTouch* touch) {
    const std::size_t limit = 4096 + text.size() / 1024;
    matches.clear();
    auto collect = [&](unsigned id, std::size_t end) {
        if (matches.size() >= limit) {
            return false;
        }
        matches.push_back({end - distinct[id].size(), id});
        return true;
    };
    if (!scan(text, collect)) {
        return false;
    }
    if (matches.empty()) {
        return true;
    }
    std::sort(matches.begin(), matches.end(), [](const Match& a, const Match& b) {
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
    const std::size_t m = margin();
    const std::string_view view(text);

    std::size_t next = 0;
    while (next < matches.size()) {
        std::size_t first = next;
        std::size_t start = matches[next].start;
        std::size_t end = start;
        auto takeRight = [&]() {
            while (next < matches.size() && matches[next].start < end + m) {
                end = std::max(end, matches[next].start + distinct[matches[next].pattern].size());
                ++next;
            }
        };
        end = start + distinct[matches[next].pattern].size();
        ++next;
        takeRight();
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
        const std::size_t left = std::min(m, start);
        const std::size_t right = std::min(m, text.size() - end);
        done.push_back({start, end, arena.size(), window.size() - left - right, countLog.size(), first});
        arena.append(window, left, window.size() - left - right);
        countLog.insert(countLog.end(), clusterCounts.begin(), clusterCounts.end());
    }
    for (const auto& [pair, count] : countLog) {
        occurrences[pair] += count;
    }
    if (touch) {
        // Every edit lies inside its cluster.
        touch->front = touch->front || done.front().start < m;
        touch->back = touch->back || done.back().end + m > text.size();
    }
    BigVector<Edit> edits;
    edits.reserve(done.size());
    for (const Done& d : done) {
        edits.push_back({d.start, d.end, arena.data() + d.bytesAt, d.byteCount});
    }
    applyEdits(text, edits, spare);
    return true;
}

// Plays the pairs out on text[start, end), whose matches are matches[firstMatch, lastMatch), with
// the border around it. On success the result is in window (border included) and the counts in
// clusterCounts. Returns false, with start and end widened, when an edit reached the border.
bool PairScanner::Impl::simulate(std::string_view text, std::size_t& start, std::size_t& end,
                                 std::size_t firstMatch, std::size_t lastMatch) {
    const std::size_t m = margin();
    const std::size_t windowStart = start - std::min(m, start);
    const std::size_t windowEnd = std::min(text.size(), end + m);
    const std::size_t leftBorder = start - windowStart;
    const std::size_t rightBorder = windowEnd - end;
    window.assign(text.substr(windowStart, windowEnd - windowStart));
    clusterCounts.clear();

    candidates.clear();
    startEpoch();
    for (std::size_t i = firstMatch; i < lastMatch; ++i) {
        const std::uint32_t p = matches[i].pattern;
        if (seen[p] != epoch) {
            seen[p] = epoch;
            candidates.push_back(static_cast<std::uint32_t>(nextPairWith(p, -1)));
        }
    }
    auto rescan = [&](long after) {
        candidates.clear();
        startEpoch();
        auto onMatch = [&](unsigned p, std::size_t) {
            if (seen[p] != epoch) {
                seen[p] = epoch;
                const long pair = nextPairWith(p, after);
                if (pair >= 0) {
                    candidates.push_back(static_cast<std::uint32_t>(pair));
                }
            }
            return true;
        };
        scan(window, onMatch);
    };

    while (!candidates.empty()) {
        const auto lowest = std::min_element(candidates.begin(), candidates.end());
        const std::uint32_t pair = *lowest;
        *lowest = candidates.back();
        candidates.pop_back();
        std::size_t firstAt = 0;
        std::size_t lastEnd = 0;
        const std::uint64_t count =
            replaceShort(window, patterns[pair], replacements[pair], windowOut, firstAt, lastEnd);
        if (count == 0) {
            continue;
        }
        const std::size_t rightStart = window.size() - rightBorder;
        if (firstAt < leftBorder || lastEnd > rightStart) {
            if (firstAt < leftBorder) {
                start = windowStart + firstAt;
            }
            if (lastEnd > rightStart) {
                end += lastEnd - rightStart;
            }
            return false;
        }
        window.swap(windowOut);
        clusterCounts.emplace_back(pair, count);
        if (pair + 1 < patterns.size()) {
            rescan(long(pair));
        }
    }
    return true;
}

// Many matches: the pairs are applied one by one to the whole text, skipping every pair whose
// pattern is absent. After a pair has replaced something, the text around each replacement (or
// all of it, when replacements are many) is searched again for the patterns still to come.
void PairScanner::Impl::applyMany(std::string& text, std::vector<std::uint64_t>& occurrences,
                                  EdgeTouch* touch) {
    std::vector<std::uint8_t> present(distinct.size(), 0);
    std::size_t found = 0;
    auto mark = [&](unsigned p, std::size_t) {
        if (!present[p]) {
            present[p] = 1;
            ++found;
        }
        return found < distinct.size();
    };
    // Patterns already seen are not looked for again.
    auto findPresent = [&](std::string_view part) { table->find(part, present.data(), mark); };
    findPresent(text);

    const std::size_t m = margin();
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
        const std::uint64_t count = replaceWhole(text, patterns[j], replacements[j], landed, cap, spare);
        occurrences[j] = count;
        if (count == 0) {
            present[static_cast<std::size_t>(p)] = 0;
            --found;
            continue;
        }
        bool laterMissing = false;
        for (std::size_t k = j + 1; k < patterns.size() && !laterMissing; ++k) {
            laterMissing = patternOf[k] >= 0 && !present[static_cast<std::size_t>(patternOf[k])];
        }
        if (!laterMissing) {
            continue;
        }
        const std::size_t r = replacements[j].size();
        const std::string_view view(text);
        if (landed.size() == count && count * (2 * m + r + 256) < text.size()) {
            std::size_t i = 0;
            while (i < landed.size()) {
                const std::size_t from = landed[i] - std::min(m, landed[i]);
                std::size_t to = std::min(text.size(), landed[i] + r + m);
                while (++i < landed.size() && landed[i] - std::min(m, landed[i]) <= to) {
                    to = std::min(text.size(), landed[i] + r + m);
                }
                findPresent(view.substr(from, to - from));
            }
        } else {
            findPresent(view);
        }
    }
}

PairScanner::PairScanner(std::span<const WordPairView> pairs) : m_impl(std::make_unique<Impl>(pairs)) {}
PairScanner::~PairScanner() = default;
PairScanner::PairScanner(PairScanner&&) noexcept = default;
PairScanner& PairScanner::operator=(PairScanner&&) noexcept = default;

std::size_t PairScanner::pairCount() const {
    return m_impl->patterns.size();
}

bool PairScanner::sameWords(std::span<const WordPairView> pairs) const {
    if (pairs.size() != m_impl->patterns.size()) {
        return false;
    }
    for (std::size_t j = 0; j < pairs.size(); ++j) {
        if (pairs[j].pattern != m_impl->patterns[j] || pairs[j].replacement != m_impl->replacements[j]) {
            return false;
        }
    }
    return true;
}

bool PairScanner::holdsLineBreak() const {
    return m_impl->lineBreak;
}

void applyPairs(PairScanner& scanner, std::string& text, std::vector<std::uint64_t>& occurrences,
                EdgeTouch* touch) {
    PairScanner::Impl& impl = *scanner.m_impl;
    occurrences.assign(impl.patterns.size(), 0);
    if (impl.distinct.empty() || text.empty()) {
        return;
    }
    if (!impl.applyFew(text, occurrences, touch)) {
        impl.applyMany(text, occurrences, touch);
    }
}

std::size_t quietCut(const PairScanner& scanner, std::string_view text) {
    const PairScanner::Impl& impl = *scanner.m_impl;
    const std::size_t m = std::max<std::size_t>(impl.maxLength, 1);
    const std::size_t gap = 2 * m;
    if (impl.distinct.empty()) {
        return text.size();
    }
    std::vector<std::pair<std::size_t, std::size_t>> spans; // occurrences: start, end
    std::vector<std::size_t> reach;                         // reach[i]: the furthest end of spans[0, i)
    // Looks in the last `look` bytes first, and further back only when they hold no such place.
    for (std::size_t look = 4096 + 8 * m;; look *= 4) {
        const std::size_t from = text.size() - std::min(look, text.size());
        spans.clear();
        auto note = [&](unsigned p, std::size_t end) {
            spans.emplace_back(from + end - impl.distinct[p].size(), from + end);
            return true;
        };
        impl.table->find(text.substr(from), nullptr, note);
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

} // namespace morvella
