#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/PairScanner.h"

namespace morvella {

class StreamStage;

// The sizes a streamed rewrite works with. Tests make them tiny, so that every seam between pieces
// is crossed.
struct StreamLimits {
    // Several pairs without line breaks are applied to segments of at least this many bytes...
    std::size_t segment = std::size_t(256) << 10;
    // ...by one scanner when they are at least this many; fewer go through a chain of one-pair
    // stages (see SegmentStage).
    std::size_t scanFrom = 5;
};

// Thrown by TextRewriter::feed and finish when the text must be rewritten again from its start
// with begin(PairByPair::Yes): its output so far is void. Only a list whose replacements creep
// pair after pair across a whole segment of text, shrunk by other pairs, can need it.
struct StartOverPairByPair {};

enum class PairByPair { No, Yes };

// Whether a pair with CR or LF in its words is followed by bringing the line breaks back to CR LF
// (the default), or every byte the pairs do not replace stays as it was.
enum class LineBreakMode { CrLf, Keep };

// A word list prepared to rewrite a text form (line breaks already CR LF) as it streams by, piece
// after piece, holding back only what a later piece may still change: for each pair the bytes that
// may begin its pattern, and for a stretch of many pairs without line breaks, the bytes after the
// last quiet place in the text, where no pattern occurs nearby, and one segment before it. Time is
// linear in the text and memory bounded, however dense the occurrences. The result is byte for byte
// what applying each pair to the whole text in list order gives, a pair with CR or LF in its words
// followed by bringing the line breaks back to CR LF. Kept from file to file while the words stay
// the same. Not for two threads at once.
class TextRewriter {
public:
    explicit TextRewriter(StreamLimits limits = {});
    ~TextRewriter();
    TextRewriter(const TextRewriter&) = delete;
    TextRewriter& operator=(const TextRewriter&) = delete;

    // Takes the list, preparing it again only when its words changed.
    void setPairs(std::span<const WordPairView> pairs);
    std::size_t pairCount() const;

    // Starts a text. PairByPair::Yes applies every pair on its own pass, which never needs to start
    // over; otherwise stretches of pairs share one scan. With LineBreakMode::Keep the text may hold
    // any line breaks, and the result is each pair applied to it in order, nothing else.
    void begin(PairByPair mode = PairByPair::No, LineBreakMode breaks = LineBreakMode::CrLf);
    // piece holds the next bytes of the text; it is replaced by the rewritten bytes that are final
    // so far, which may be none. StartOverPairByPair as described there.
    void feed(std::string& piece);
    // As feed, for a reader that puts the bytes in carry back at the start of the next piece (or
    // of the last, for finish): the text bytes the rewrite keeps back are moved there rather than
    // kept and each piece copied behind them. Not to be mixed with feed within one text.
    void feed(std::string& piece, std::string& carry);
    // piece holds the last bytes of the text, if any; it is replaced by the rest of the result.
    void finish(std::string& piece);

    // Occurrences replaced so far, one entry per pair, list order.
    const std::vector<std::uint64_t>& counts() const { return m_counts; }

private:
    struct Stretch;

    StreamLimits m_limits;
    std::vector<Stretch> m_stretches;
    std::vector<StreamStage*> m_chain; // the stages of this text, in order
    std::vector<std::uint64_t> m_counts;
    std::size_t m_pairCount = 0;
};

} // namespace morvella
