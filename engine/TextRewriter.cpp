/*
 * Groups a list of pattern and replacement pairs into stretches and streams text through a chain
 * of stages built from them, in the list's order. setPairs builds the stretches and keeps them
 * when the pairs are unchanged. begin must come before feed and finish: it zeroes the counts and
 * picks, for each stretch, its SegmentStage or one PairStage per pair, with a BreakStage after a
 * line-break pair in CrLf mode. feed passes each piece down the chain, and finish empties every
 * stage in turn.
 */
#include "engine/TextRewriter.h"

#include <utility>

#include "engine/BreakStage.h"
#include "engine/PairStage.h"
#include "engine/SegmentStage.h"
#include "text/LineBreaks.h"

namespace morvella {

// Pairs next to each other in the list that are applied together: one pair, or several without
// line breaks.
struct TextRewriter::Stretch {
    // Index in the whole list of the stretch's first pair; its pairs' counts start at this index
    // in m_counts.
    std::size_t first = 0;
    std::vector<std::string> words; // pattern, replacement, pattern, ...
    bool lineBreak = false;
    std::unique_ptr<SegmentStage> segments;         // several pairs
    std::vector<std::unique_ptr<PairStage>> single; // each pair on its own, made when needed
    std::unique_ptr<BreakStage> breaks;             // after a pair with a line break

    std::size_t size() const { return words.size() / 2; }
    std::vector<WordPairView> views() const {
        std::vector<WordPairView> result;
        result.reserve(size());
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
    // With the same count and equal words, the stretches are kept, so stages already made,
    // including pair-by-pair ones, are reused.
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
        // A pair holding a line break is always a stretch on its own; any other stretch runs up to
        // the next such pair. For example, pairs a, b, "x\n", c give the stretches {a, b}, {"x\n"}
        // and {c}.
        stretch.lineBreak = holdsLineBreak(pairs[j]);
        std::size_t end = j + 1;
        if (!stretch.lineBreak) {
            while (end < pairs.size() && !holdsLineBreak(pairs[end])) {
                ++end;
            }
        }
        stretch.words.reserve(2 * (end - j));
        for (std::size_t k = j; k < end; ++k) {
            stretch.words.emplace_back(pairs[k].pattern);
            stretch.words.emplace_back(pairs[k].replacement);
        }
        if (stretch.lineBreak) {
            stretch.breaks = std::make_unique<BreakStage>();
        }
        if (end - j > 1) {
            const std::vector<WordPairView> views = stretch.views();
            // The stage's views point into words; moving the Stretch moves that vector's buffer
            // whole, so the views stay valid.
            stretch.segments = std::make_unique<SegmentStage>(views, m_counts, j, m_limits);
        }
        m_stretches.push_back(std::move(stretch));
        j = end;
    }
    m_pairCount = pairs.size();
}

void TextRewriter::begin(PairByPair mode, LineBreakMode breaks) {
    // assign keeps the same vector, so stages holding a reference to m_counts keep adding into it.
    m_counts.assign(m_pairCount, 0);
    m_chain.clear();
    for (Stretch& stretch : m_stretches) {
        if (stretch.segments && mode == PairByPair::No) {
            m_chain.push_back(stretch.segments.get());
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
        if (stretch.breaks && breaks == LineBreakMode::CrLf) {
            m_chain.push_back(stretch.breaks.get());
        }
    }
    for (StreamStage* stage : m_chain) {
        stage->reset();
    }
}

void TextRewriter::feed(std::string& piece) {
    for (StreamStage* stage : m_chain) {
        // Once a stage gives out nothing, the later stages get nothing on this pass.
        if (piece.empty()) {
            return;
        }
        stage->push(piece);
    }
}

void TextRewriter::feed(std::string& piece, std::string& carry) {
    carry.clear();
    if (m_chain.empty() || piece.empty()) {
        return;
    }
    // Only the first stage sees the text as read, so only it may hand bytes back in carry.
    m_chain.front()->pushCarrying(piece, carry);
    for (std::size_t k = 1; k < m_chain.size() && !piece.empty(); ++k) {
        m_chain[k]->push(piece);
    }
}

void TextRewriter::finish(std::string& piece) {
    // Every stage finishes, even on an empty piece, because each may hold bytes back; what one
    // gives out goes on to the next.
    for (StreamStage* stage : m_chain) {
        stage->finish(piece);
    }
}

} // namespace morvella
