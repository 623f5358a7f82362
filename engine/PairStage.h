#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/StreamStage.h"
#include "text/HugePages.h"

namespace morvella {

// One pair. Holds back the bytes at the end that may begin its pattern: at most the pattern's
// length less one, and only those after the last occurrence replaced. Where its text follows text
// already given out (see SegmentStage), it refuses one whose first frontLimit bytes hold its
// pattern, throwing StartOverPairByPair (engine/TextRewriter.h): replacing that occurrence could
// change bytes that are gone.
class PairStage final : public StreamStage {
public:
    // counts[index] gains the occurrences this stage replaces.
    PairStage(std::string_view pattern, std::string_view replacement, std::vector<std::uint64_t>& counts,
              std::size_t index)
        : m_pattern(pattern), m_replacement(replacement), m_counts(counts), m_index(index) {}

    void reset() override { reset(0); }
    void reset(std::size_t frontLimit);

    void push(std::string& buf) override { apply(buf, false); }
    void pushCarrying(std::string& buf, std::string& carry) override {
        apply(buf, false);
        carry.swap(m_tail);
        m_tail.clear();
    }
    void finish(std::string& buf) override { apply(buf, true); }

private:
    void apply(std::string& buf, bool last);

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

} // namespace morvella
