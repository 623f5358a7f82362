#include "engine/TextRewriter.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "engine/ReplaceWhole.h"
#include "engine/StreamStage.h"
#include "text/HugePages.h"
#include "text/LineBreaks.h"

namespace morvella {

namespace {

using Stage = StreamStage;

// One pair. Holds back the bytes at the end that may begin its pattern: at most the pattern's
// length less one, and only those after the last occurrence replaced. Where its text follows text
// already given out (see ScanStage), it refuses one whose first frontLimit bytes hold its pattern:
// replacing that occurrence could change bytes that are gone.
class PairStage final : public Stage {
public:
    PairStage(std::string_view pattern, std::string_view replacement, std::vector<std::uint64_t>& counts,
              std::size_t index)
        : m_pattern(pattern), m_replacement(replacement), m_counts(counts), m_index(index) {}

    void reset() override { reset(0); }
    void reset(std::size_t frontLimit) {
        m_tail.clear();
        m_frontLimit = frontLimit;
        m_inPos = 0;
    }

    void push(std::string& buf) override { apply(buf, false); }
    void finish(std::string& buf) override { apply(buf, true); }

private:
    void apply(std::string& buf, bool last) {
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
        m_inPos += before - hold;
    }

    std::string m_pattern;
    std::string m_replacement;
    std::vector<std::uint64_t>& m_counts;
    std::size_t m_index;
    std::string m_tail;
    std::string m_work;
    std::string m_spare;
    BigVector<std::size_t> m_landed;
    std::size_t m_frontLimit = 0; // input bytes at the front that must not hold an occurrence
    std::size_t m_inPos = 0;      // input bytes taken and given out so far
};

// Brings the line breaks back to CR LF after a pair with CR or LF in its words. The text before
// that pair was a text form already, so where the pair replaced nothing this changes nothing.
class BreakStage final : public Stage {
public:
    void reset() override { m_normaliser = LineBreakNormaliser(); }

    void push(std::string& buf) override {
        // A part at a time through a small buffer, rather than clearing room for twice the piece.
        m_out.clear();
        m_out.reserve(2 * buf.size() + 2);
        for (std::size_t at = 0; at < buf.size(); at += part) {
            const std::size_t n = std::min(part, buf.size() - at);
            m_out.append(m_part, m_normaliser.feed(buf.data() + at, n, m_part));
        }
        buf.swap(m_out);
    }

    void finish(std::string& buf) override {
        push(buf);
        buf.append(m_part, m_normaliser.finish(m_part));
    }

private:
    static constexpr std::size_t part = 4096;
    LineBreakNormaliser m_normaliser;
    std::string m_out;
    char m_part[2 * part + 64];
};

// Several pairs without line breaks. Few pairs go through a chain of one-pair stages, which is
// exact for every text. More pairs are applied by one scanner to a segment at a time: a segment
// ends at a quiet place, one far enough from every occurrence of every pattern that the segments are
// rewritten exactly as the whole text would be, unless some pair's replacements reach across it.
// That is checked on both sides of every cut, so a segment is given out only once the segment after
// it is rewritten too. Where the check fails, or dense text has no quiet place within two segments,
// the rest of the text, from the start of the segment not yet given out, goes through the chain.
// Only when replacements then reach back across that segment into bytes given out (a chain of pairs
// creeping across a whole segment) must the text start over pair by pair.
class ScanStage final : public Stage {
public:
    ScanStage(std::span<const WordPairView> pairs, std::vector<std::uint64_t>& counts, std::size_t first,
              const StreamLimits& limits)
        : m_counts(counts), m_first(first), m_chainOnly(pairs.size() < limits.scanFrom) {
        std::size_t longest = 1;
        for (std::size_t k = 0; k < pairs.size(); ++k) {
            m_chain.push_back(
                std::make_unique<PairStage>(pairs[k].pattern, pairs[k].replacement, counts, first + k));
            longest = std::max(longest, pairs[k].pattern.size());
        }
        m_longest = longest;
        if (!m_chainOnly) {
            m_scanner.emplace(pairs);
        }
        // A segment long enough that replacements creeping from one end rarely cross it whole.
        m_segment = std::max(limits.segment, 2 * pairs.size() * longest);
    }

    void reset() override {
        m_held.clear();
        m_hasPending = false;
        m_chained = m_chainOnly;
        for (const auto& stage : m_chain) {
            stage->reset(0);
        }
    }

    void push(std::string& buf) override {
        if (m_chained) {
            pushChain(buf);
            return;
        }
        append(buf);
        if (m_held.size() < m_segment) {
            return;
        }
        const std::size_t cut = quietCut(*m_scanner, m_held);
        if (cut == 0 || cut < m_segment / 2) {
            if (m_held.size() >= 2 * m_segment) {
                toChain(buf);
            }
            return;
        }
        m_rest.assign(m_held, cut);
        m_held.resize(cut);
        if (!takeSegment(buf)) {
            m_held.append(m_rest);
            toChain(buf);
            return;
        }
        m_held.swap(m_rest);
    }

    void finish(std::string& buf) override {
        if (!m_chained) {
            append(buf);
            if (m_held.empty() || takeSegment(buf)) {
                if (m_hasPending) {
                    give(m_pending, buf);
                    m_hasPending = false;
                }
                return;
            }
            startChain();
            buf.swap(m_held);
            m_held.clear();
        }
        for (const auto& stage : m_chain) {
            stage->finish(buf);
        }
    }

private:
    // A segment rewritten and kept back: its bytes before and after, its counts, and whether its
    // replacements came near its end.
    struct Segment {
        std::string in;
        std::string out;
        std::vector<std::uint64_t> counts;
        bool touchesBack = false;
        bool atTextStart = false;
    };

    void append(std::string& buf) {
        if (m_held.empty()) {
            m_held.swap(buf);
        } else {
            m_held.append(buf);
        }
        buf.clear();
    }

    // Rewrites m_held as the next segment and keeps it back, giving out the one kept before it into
    // buf. False, with m_held as it was, when the cut between the two may not hold.
    bool takeSegment(std::string& buf) {
        Segment& next = m_next;
        next.in.assign(m_held);
        next.atTextStart = !m_hasPending;
        EdgeTouch touch;
        applyPairs(*m_scanner, m_held, next.counts, &touch);
        if (m_hasPending && (m_pending.touchesBack || touch.front)) {
            m_held.swap(next.in);
            return false;
        }
        next.out.swap(m_held);
        m_held.clear();
        next.touchesBack = touch.back;
        if (m_hasPending) {
            give(m_pending, buf);
        }
        std::swap(m_pending, m_next);
        m_hasPending = true;
        return true;
    }

    void give(Segment& segment, std::string& buf) {
        if (buf.empty()) {
            buf.swap(segment.out);
        } else {
            buf.append(segment.out);
        }
        for (std::size_t k = 0; k < segment.counts.size(); ++k) {
            m_counts[m_first + k] += segment.counts[k];
        }
    }

    // From here on every byte goes through the chain, from the start of the segment kept back: the
    // bytes given out end at a cut whose left side was checked, and the chain checks its right side.
    // Leaves in m_held the bytes for the chain.
    void startChain() {
        const bool checkFront = m_hasPending && !m_pending.atTextStart;
        for (const auto& stage : m_chain) {
            stage->reset(checkFront ? m_longest : 0);
        }
        if (m_hasPending) {
            m_pending.in.append(m_held);
            m_held.swap(m_pending.in);
        }
        m_hasPending = false;
        m_chained = true;
    }

    void toChain(std::string& buf) {
        startChain();
        buf.swap(m_held);
        m_held.clear();
        pushChain(buf);
    }

    void pushChain(std::string& buf) {
        for (const auto& stage : m_chain) {
            if (buf.empty()) {
                return;
            }
            stage->push(buf);
        }
    }

    std::vector<std::uint64_t>& m_counts;
    std::size_t m_first;
    bool m_chainOnly;
    std::optional<PairScanner> m_scanner;
    std::vector<std::unique_ptr<PairStage>> m_chain;
    std::size_t m_longest = 1;
    std::size_t m_segment = 0;
    bool m_chained = false;
    std::string m_held; // bytes in, after the segment kept back
    std::string m_rest;
    Segment m_pending; // the last segment rewritten, not yet given out
    Segment m_next;    // the one being rewritten; their buffers are kept from segment to segment
    bool m_hasPending = false;
};

} // namespace

// Pairs next to each other in the list that are applied together: one pair, or several without
// line breaks.
struct TextRewriter::Stretch {
    std::size_t first = 0;
    std::vector<std::string> words; // pattern, replacement, pattern, ...
    bool lineBreak = false;
    std::unique_ptr<ScanStage> scan;                // several pairs
    std::vector<std::unique_ptr<PairStage>> single; // each pair on its own, made when needed
    std::unique_ptr<BreakStage> breaks;             // after a pair with a line break

    std::size_t size() const { return words.size() / 2; }
    std::vector<WordPairView> views() const {
        std::vector<WordPairView> result;
        for (std::size_t k = 0; k < size(); ++k) {
            result.push_back({words[2 * k], words[2 * k + 1]});
        }
        return result;
    }
};

TextRewriter::TextRewriter(StreamLimits limits) : m_limits(limits) {}
TextRewriter::~TextRewriter() = default;

std::size_t TextRewriter::pairCount() const {
    return m_pairCount;
}

void TextRewriter::setPairs(std::span<const WordPairView> pairs) {
    if (pairs.size() == m_pairCount) {
        bool same = true;
        for (const Stretch& stretch : m_stretches) {
            for (std::size_t k = 0; k < stretch.size() && same; ++k) {
                const WordPairView& pair = pairs[stretch.first + k];
                same = pair.pattern == stretch.words[2 * k] && pair.replacement == stretch.words[2 * k + 1];
            }
        }
        if (same) {
            return;
        }
    }
    m_chain.clear();
    m_stretches.clear();
    m_pairCount = 0;
    std::size_t j = 0;
    while (j < pairs.size()) {
        Stretch stretch;
        stretch.first = j;
        stretch.lineBreak = holdsLineBreak(pairs[j]);
        std::size_t end = j + 1;
        if (!stretch.lineBreak) {
            while (end < pairs.size() && !holdsLineBreak(pairs[end])) {
                ++end;
            }
        }
        for (std::size_t k = j; k < end; ++k) {
            stretch.words.emplace_back(pairs[k].pattern);
            stretch.words.emplace_back(pairs[k].replacement);
        }
        if (stretch.lineBreak) {
            stretch.breaks = std::make_unique<BreakStage>();
        }
        if (end - j > 1) {
            const std::vector<WordPairView> views = stretch.views();
            stretch.scan = std::make_unique<ScanStage>(views, m_counts, j, m_limits);
        }
        m_stretches.push_back(std::move(stretch));
        j = end;
    }
    m_pairCount = pairs.size();
}

void TextRewriter::begin(PairByPair mode) {
    m_counts.assign(m_pairCount, 0);
    m_chain.clear();
    for (Stretch& stretch : m_stretches) {
        if (stretch.scan && mode == PairByPair::No) {
            m_chain.push_back(stretch.scan.get());
        } else {
            if (stretch.single.empty()) {
                for (std::size_t k = 0; k < stretch.size(); ++k) {
                    stretch.single.push_back(std::make_unique<PairStage>(
                        stretch.words[2 * k], stretch.words[2 * k + 1], m_counts, stretch.first + k));
                }
            }
            for (const auto& stage : stretch.single) {
                m_chain.push_back(stage.get());
            }
        }
        if (stretch.breaks) {
            m_chain.push_back(stretch.breaks.get());
        }
    }
    for (Stage* stage : m_chain) {
        stage->reset();
    }
}

void TextRewriter::feed(std::string& piece) {
    for (Stage* stage : m_chain) {
        if (piece.empty()) {
            return;
        }
        stage->push(piece);
    }
}

void TextRewriter::finish(std::string& piece) {
    for (Stage* stage : m_chain) {
        stage->finish(piece);
    }
}

} // namespace morvella
