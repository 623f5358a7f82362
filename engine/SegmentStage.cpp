#include "engine/SegmentStage.h"

#include <algorithm>
#include <utility>

namespace morvella {

SegmentStage::SegmentStage(std::span<const WordPairView> pairs, std::vector<std::uint64_t>& counts,
                           std::size_t first, const StreamLimits& limits)
    : m_counts(counts), m_first(first), m_chainOnly(pairs.size() < limits.scanFrom),
      m_pairs(pairs.begin(), pairs.end()) {
    std::size_t longest = 1;
    for (const WordPairView& pair : pairs) {
        longest = std::max(longest, pair.pattern.size());
    }
    m_longest = longest;
    if (m_chainOnly) {
        makeChain();
    } else {
        m_scanner.emplace(pairs);
    }
    // A segment long enough that replacements creeping from one end rarely cross it whole.
    m_segment = std::max(limits.segment, 2 * pairs.size() * longest);
}

// The pairs' own stages, made the first time the text goes through them: most texts never do.
void SegmentStage::makeChain() {
    if (!m_chain.empty()) {
        return;
    }
    for (std::size_t k = 0; k < m_pairs.size(); ++k) {
        m_chain.push_back(
            std::make_unique<PairStage>(m_pairs[k].pattern, m_pairs[k].replacement, m_counts, m_first + k));
    }
}

void SegmentStage::reset() {
    m_held.clear();
    m_hasPending = false;
    m_chained = m_chainOnly;
    for (const auto& stage : m_chain) {
        stage->reset(0);
    }
}

void SegmentStage::push(std::string& buf) {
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

void SegmentStage::pushCarrying(std::string& buf, std::string& carry) {
    if (m_chained) {
        m_chain.front()->pushCarrying(buf, carry);
        for (std::size_t k = 1; k < m_chain.size() && !buf.empty(); ++k) {
            m_chain[k]->push(buf);
        }
        return;
    }
    push(buf);
    if (m_chained) {
        carry.clear();
        return;
    }
    // The bytes in after the last segment, as they came: the reader puts them back.
    carry.swap(m_held);
    m_held.clear();
}

void SegmentStage::finish(std::string& buf) {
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

void SegmentStage::append(std::string& buf) {
    if (m_held.empty()) {
        m_held.swap(buf);
    } else {
        m_held.append(buf);
    }
    buf.clear();
}

// Rewrites m_held as the next segment and keeps it back, giving out the one kept before it into
// buf. False, with m_held as it was, when the cut between the two may not hold.
bool SegmentStage::takeSegment(std::string& buf) {
    Segment& next = m_next;
    next.atTextStart = !m_hasPending;
    EdgeTouch touch;
    // The bytes in are kept only where they changed, and then without a copy of their own where
    // matches are few.
    next.changed = applyPairs(*m_scanner, m_held, next.counts, &touch, &next.in);
    if (m_hasPending && (m_pending.touchesBack || touch.front)) {
        if (next.changed) {
            m_held.swap(next.in);
        }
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

void SegmentStage::give(Segment& segment, std::string& buf) {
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
void SegmentStage::startChain() {
    makeChain();
    const bool checkFront = m_hasPending && !m_pending.atTextStart;
    for (const auto& stage : m_chain) {
        stage->reset(checkFront ? m_longest : 0);
    }
    if (m_hasPending) {
        std::string& in = m_pending.changed ? m_pending.in : m_pending.out;
        in.append(m_held);
        m_held.swap(in);
    }
    m_hasPending = false;
    m_chained = true;
}

void SegmentStage::toChain(std::string& buf) {
    startChain();
    buf.swap(m_held);
    m_held.clear();
    pushChain(buf);
}

void SegmentStage::pushChain(std::string& buf) {
    for (const auto& stage : m_chain) {
        if (buf.empty()) {
            return;
        }
        stage->push(buf);
    }
}

} // namespace morvella
