#include "run/StreamRewrite.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "run/ReplaceWhole.h"
#include "run/StreamStage.h"
#include "text/HugePages.h"
#include "text/LineBreaks.h"

namespace morvella {

namespace {

using Stage = StreamStage;

// One pair. Holds back the bytes at the end that may begin its pattern: at most the pattern's
// length less one, and only those after the last occurrence replaced.
class PairStage final : public Stage {
public:
    PairStage(std::string_view pattern, std::string_view replacement, std::vector<std::uint64_t>& counts,
              std::size_t index)
        : m_pattern(pattern), m_replacement(replacement), m_counts(counts), m_index(index) {}

    void reset() override { m_tail.clear(); }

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
        std::size_t lastEnd = 0;
        const std::size_t before = buf.size();
        m_counts[m_index] += scan::replaceWhole(buf, m_pattern, m_replacement, m_landed, 0, m_spare,
                                                m > 1 && !last ? &lastEnd : nullptr);
        if (last || m == 1) {
            return;
        }
        // The bytes after the last occurrence are as they came, at the end of buf too.
        const std::size_t untouched = before - lastEnd;
        std::size_t hold = std::min(untouched, m - 1);
        const char* end = buf.data() + buf.size();
        while (hold > 0 && std::memcmp(end - hold, m_pattern.data(), hold) != 0) {
            --hold;
        }
        if (hold > 0) {
            m_tail.assign(end - hold, hold);
            buf.resize(buf.size() - hold);
        }
    }

    std::string m_pattern;
    std::string m_replacement;
    std::vector<std::uint64_t>& m_counts;
    std::size_t m_index;
    std::string m_tail;
    std::string m_work;
    std::string m_spare;
    BigVector<std::size_t> m_landed;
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

// Several pairs without line breaks, applied by one scanner to a segment at a time. A segment ends
// at a quiet place: one far enough from every occurrence of every pattern that the segments are
// rewritten exactly as the whole text would be, unless some pair's replacements reach across it.
// That is checked on both sides of every cut; where it happens, or where no quiet place turns up
// within the cap, the text starts over pair by pair.
class ScanStage final : public Stage {
public:
    ScanStage(std::span<const WordPairView> pairs, std::vector<std::uint64_t>& counts, std::size_t first,
              const StreamLimits& limits)
        : m_scanner(pairs), m_counts(counts), m_first(first), m_limits(limits) {}

    PairScanner& scanner() { return m_scanner; }

    void reset() override {
        m_held.clear();
        m_firstSegment = true;
    }

    void push(std::string& buf) override {
        if (m_held.empty()) {
            m_held.swap(buf);
        } else {
            m_held.append(buf);
        }
        buf.clear();
        if (m_held.size() < m_limits.segment) {
            return;
        }
        const std::size_t cut = quietCut(m_scanner, m_held);
        if (cut == 0) {
            if (m_held.size() > m_limits.segmentCap) {
                throw StartOverPairByPair{};
            }
            return;
        }
        m_rest.assign(m_held, cut);
        m_held.resize(cut);
        applySegment(m_held, false);
        buf.swap(m_held);
        m_held.swap(m_rest);
    }

    void finish(std::string& buf) override {
        m_held.append(buf);
        applySegment(m_held, true);
        buf.swap(m_held);
        m_held.clear();
    }

private:
    void applySegment(std::string& text, bool last) {
        EdgeTouch touch;
        applyPairs(m_scanner, text, m_segmentCounts, &touch);
        if ((touch.front && !m_firstSegment) || (touch.back && !last)) {
            throw StartOverPairByPair{};
        }
        m_firstSegment = false;
        for (std::size_t k = 0; k < m_segmentCounts.size(); ++k) {
            m_counts[m_first + k] += m_segmentCounts[k];
        }
    }

    PairScanner m_scanner;
    std::vector<std::uint64_t>& m_counts;
    std::size_t m_first;
    const StreamLimits& m_limits;
    std::string m_held;
    std::string m_rest;
    std::vector<std::uint64_t> m_segmentCounts;
    bool m_firstSegment = true;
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
