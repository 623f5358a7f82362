#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/PairScanner.h"
#include "engine/PairStage.h"
#include "engine/StreamStage.h"
#include "engine/TextRewriter.h"

namespace morvella {

// Several pairs without line breaks. Few pairs go through a chain of one-pair stages, which is
// exact for every text. More pairs are applied by one scanner to a segment at a time: a segment
// ends at a quiet place, one far enough from every occurrence of every pattern that the segments are
// rewritten exactly as the whole text would be, unless some pair's replacements reach across it.
// That is checked on both sides of every cut, so a segment is given out only once the segment after
// it is rewritten too. Where the check fails, or dense text has no quiet place within two segments,
// the rest of the text, from the start of the segment not yet given out, goes through the chain.
// Only when replacements then reach back across that segment into bytes given out (a chain of pairs
// creeping across a whole segment) must the text start over pair by pair.
class SegmentStage final : public StreamStage {
public:
    // counts[first + k] gains the occurrences of pairs[k]. The words of pairs must outlive the stage.
    SegmentStage(std::span<const WordPairView> pairs, std::vector<std::uint64_t>& counts, std::size_t first,
                 const StreamLimits& limits);

    void reset() override;
    void push(std::string& buf) override;
    void pushCarrying(std::string& buf, std::string& carry) override;
    void finish(std::string& buf) override;

private:
    // A segment rewritten and kept back: its bytes before and after, its counts, and whether its
    // replacements came near its end.
    struct Segment {
        std::string in; // where the pairs changed nothing, stale: in is out
        std::string out;
        bool changed = false;
        std::vector<std::uint64_t> counts;
        bool touchesBack = false;
        bool atTextStart = false;
    };

    void append(std::string& buf);
    bool takeSegment(std::string& buf);
    void give(Segment& segment, std::string& buf);
    void makeChain();
    void startChain();
    void toChain(std::string& buf);
    void pushChain(std::string& buf);

    std::vector<std::uint64_t>& m_counts;
    std::size_t m_first;
    bool m_chainOnly;
    std::vector<WordPairView> m_pairs; // the words stay where the caller keeps them
    std::optional<PairScanner> m_scanner;
    std::vector<std::unique_ptr<PairStage>> m_chain; // made when first needed
    std::size_t m_longest = 1;
    std::size_t m_segment = 0;
    bool m_chained = false;
    std::string m_held; // bytes in, after the segment kept back
    std::string m_rest;
    Segment m_pending; // the last segment rewritten, not yet given out
    Segment m_next;    // the one being rewritten; their buffers are kept from segment to segment
    bool m_hasPending = false;
};

} // namespace morvella
