/*
 * Binds the public scanner to one PairIndex and the two strategies that read it. applyPairs tries
 * the few-matches replay first and falls back to the sweep. quietCut and the queries only read the
 * index.
 */
#include "engine/PairScanner.h"

#include <string>

#include "engine/FewMatchesReplay.h"
#include "engine/ManyMatchesSweep.h"
#include "engine/PairIndex.h"
#include "engine/QuietCut.h"

namespace morvella {

struct PairScanner::Impl {
    // index is declared first and so built first, because few and many keep references to it.
    // Moving a PairScanner moves only the pointer, so those references stay valid.
    explicit Impl(std::span<const WordPairView> list) : index(list), few(index), many(index) {}

    scan::PairIndex index;
    scan::FewMatchesReplay few;
    scan::ManyMatchesSweep many;
    std::string spare; // a buffer for texts that grow, kept between files
};

PairScanner::PairScanner(std::span<const WordPairView> pairs) : m_impl(std::make_unique<Impl>(pairs)) {}
PairScanner::~PairScanner() = default;
PairScanner::PairScanner(PairScanner&&) noexcept = default;
PairScanner& PairScanner::operator=(PairScanner&&) noexcept = default;

std::size_t PairScanner::pairCount() const {
    return m_impl->index.patterns.size();
}

bool PairScanner::sameWords(std::span<const WordPairView> pairs) const {
    const scan::PairIndex& index = m_impl->index;
    if (pairs.size() != index.patterns.size()) {
        return false;
    }
    for (std::size_t j = 0; j < pairs.size(); ++j) {
        if (pairs[j].pattern != index.patterns[j] || pairs[j].replacement != index.replacements[j]) {
            return false;
        }
    }
    return true;
}

bool PairScanner::holdsLineBreak() const {
    return m_impl->index.lineBreak;
}

bool applyPairs(PairScanner& scanner, std::string& text, std::vector<std::uint64_t>& occurrences,
                EdgeTouch* touch, std::string* before) {
    PairScanner::Impl& impl = *scanner.m_impl;
    occurrences.assign(impl.index.patterns.size(), 0);
    // With no distinct patterns or no text, the counts stay zero and text and before are
    // untouched.
    if (impl.index.distinct.empty() || text.empty()) {
        return false;
    }
    bool kept = false;
    // True means the replay handled the text, and kept then says whether before holds the old
    // text.
    if (impl.few.apply(text, occurrences, touch, impl.spare, before, &kept)) {
        return kept;
    }
    // The sweep rewrites in place, so the copy must be made first. True is then returned whenever
    // before was given.
    if (before != nullptr) {
        before->assign(text);
    }
    impl.many.apply(text, occurrences, touch, impl.spare);
    return before != nullptr;
}

std::size_t quietCut(const PairScanner& scanner, std::string_view text) {
    return scan::quietCut(scanner.m_impl->index, text);
}

} // namespace morvella
