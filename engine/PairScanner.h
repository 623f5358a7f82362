#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "text/LineBreaks.h"

namespace morvella {

// One pair as a run applies it: every occurrence of pattern becomes replacement.
struct WordPairView {
    std::string_view pattern;
    std::string_view replacement;
};

// Whether applying pairs to a text may have rewritten bytes near either end of it: closer to
// the start, or to the end, than the longest pattern less one byte, at any pair's turn. Where
// neither end was touched, no occurrence can have spanned the text and what follows it.
struct EdgeTouch {
    bool front = false;
    bool back = false;
};

// Whether the pair's words hold CR or LF: a run brings the line breaks back to CR LF after it.
inline bool holdsLineBreak(const WordPairView& pair) {
    return holdsLineBreak(pair.pattern) || holdsLineBreak(pair.replacement);
}

// The pairs of one word list, prepared for applyPairs: a table that finds all patterns in one
// pass, built once and reused for every file while the list stays the same. Keeps its own copy of
// the words. Not for use from two threads at once (it owns the scan's working memory).
class PairScanner {
public:
    explicit PairScanner(std::span<const WordPairView> pairs);
    ~PairScanner();
    PairScanner(PairScanner&&) noexcept;
    PairScanner& operator=(PairScanner&&) noexcept;
    PairScanner(const PairScanner&) = delete;
    PairScanner& operator=(const PairScanner&) = delete;

    std::size_t pairCount() const;
    // True when pairs holds the same words, in the same order, as this scanner was built from.
    bool sameWords(std::span<const WordPairView> pairs) const;
    // True when a pattern or replacement holds CR or LF. applyPairs does not bring line breaks
    // back to CR LF between pairs, so a run must apply such a list pair by pair instead.
    bool holdsLineBreak() const;

private:
    struct Impl;

    friend bool applyPairs(PairScanner& scanner, std::string& text, std::vector<std::uint64_t>& occurrences,
                           EdgeTouch* touch, std::string* before);
    friend std::size_t quietCut(const PairScanner& scanner, std::string_view text);

    std::unique_ptr<Impl> m_impl;
};

// Rewrites text in place exactly as applying replaceAll(text, pattern, replacement) with each
// pair in list order would, and sets occurrences to one count per pair (the occurrences that
// pair replaced). A pair whose pattern cannot occur at its turn costs nothing beyond the one
// shared scan. Line breaks are not touched between pairs; see holdsLineBreak().
// With before, the text as it was is kept there where the pairs may have changed it (where matches
// are few, the rewrite itself is written there and the two swap, so nothing is copied apart) and true
// is returned; false, before untouched, where no pattern occurred and the text is as it was.
bool applyPairs(PairScanner& scanner, std::string& text, std::vector<std::uint64_t>& occurrences,
                EdgeTouch* touch = nullptr, std::string* before = nullptr);

// A place to cut text into two parts to be rewritten one after the other: the last place, looked
// for near the end, that lies at least twice the longest pattern away from every occurrence of any
// pattern and from the end (where an occurrence may begin that only more text completes). 0 when
// there is none.
std::size_t quietCut(const PairScanner& scanner, std::string_view text);

} // namespace morvella
