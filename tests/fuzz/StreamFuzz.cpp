// The streamed rewrite (TextRewriter) against the whole-text rule written here: the text form,
// then each pair in list order on what the pairs before it left, the line breaks brought back to
// CR LF after a pair with CR or LF in its words that replaced something. Bytes and counts must
// match, whatever the sizes of the pieces and however small the segments, so that quiet cuts,
// replacements that touch a cut, the hand-over to the chain of one-pair stages and starting over
// pair by pair are all reached.
//
// Input: three bytes, the segment size less one, a byte whose low bit has even short lists go
// through the chain only (otherwise every list of two pairs or more is scanned in segments) and a
// control byte, then fields
// (see FieldReader): the piece sizes (each byte a raw piece of 1 to 256 bytes, used in turn and
// over again; none means the whole text in one piece), the text, then pattern and replacement of
// each pair. A control byte from F0 up repeats the list (2 to 17 times in all), so that chains of
// the same pairs, whose replacements creep along the text, are reached too. An odd control byte
// has the rewriter stream the text with other words first (only then: preparing a list costs
// more than streaming a text).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/TextRewriter.h"
#include "tests/fuzz/FuzzSupport.h"
#include "text/LineBreaks.h"

using namespace morvella;
using namespace morvella::fuzz;

namespace {

constexpr std::size_t maxPairs = 32;
constexpr std::size_t maxRepeatedPairs = 64;
constexpr std::size_t maxText = 64 * 1024;

bool holdsLineBreak(const Pair& pair) {
    return (pair.pattern + pair.replacement).find_first_of("\r\n") != std::string::npos;
}

std::string textForm(std::string_view text) {
    return referenceJoin(referenceLines(text));
}

// Nothing when the text outgrows maxText on the way: a repeated list of pairs that lengthen it
// grows it without bound, which tests nothing more.
std::optional<std::string> wholeText(std::string_view raw, const std::vector<Pair>& pairs,
                                     std::vector<std::uint64_t>& counts) {
    std::string text = textForm(raw);
    counts.clear();
    for (const Pair& pair : pairs) {
        std::uint64_t count = 0;
        text = referenceReplace(text, pair.pattern, pair.replacement, count);
        counts.push_back(count);
        if (count != 0 && holdsLineBreak(pair)) {
            text = textForm(text);
        }
        if (text.size() > maxText) {
            return std::nullopt;
        }
    }
    return text;
}

// The sizes of the raw pieces, from the input's bytes, starting at a given one.
class PieceSizes {
public:
    PieceSizes(std::string_view sizes, std::size_t first) : m_sizes(sizes), m_next(first) {}

    std::size_t next() {
        if (m_sizes.empty()) {
            return SIZE_MAX;
        }
        return 1 + static_cast<unsigned char>(m_sizes[m_next++ % m_sizes.size()]);
    }

private:
    std::string_view m_sizes;
    std::size_t m_next;
};

struct Streamed {
    std::string text;
    std::vector<std::uint64_t> counts;
};

enum class LastPiece { Fed, WithFinish };
// Feeding::Carrying puts the bytes the rewrite keeps back in front of the next piece, as a run's
// reader does.
enum class Feeding { Plain, Carrying };

// As a run streams a file: the raw bytes to the text form a piece at a time, each piece through
// the rewriter, and on StartOverPairByPair everything again from the first byte, pair by pair.
// LastPiece::WithFinish hands the last piece to finish rather than to feed.
Streamed streamed(TextRewriter& rewriter, std::string_view raw, PieceSizes sizes, LastPiece lastPiece,
                  PairByPair mode, Feeding feeding) {
    const bool carrying = feeding == Feeding::Carrying;
    for (;;) {
        Streamed result;
        try {
            rewriter.begin(mode);
            LineBreakNormaliser normaliser;
            std::string piece;
            std::string carry;
            PieceSizes pieceSizes = sizes;
            std::string spare;
            std::size_t at = 0;
            bool ended = false;
            while (at < raw.size()) {
                const std::size_t n = std::min(pieceSizes.next(), raw.size() - at);
                const bool last = at + n == raw.size() && lastPiece == LastPiece::WithFinish;
                if (carrying) {
                    // As a run's reader: the bytes kept back, then the bytes read behind them, brought
                    // to the text form where they lie.
                    piece.assign(carry);
                    piece.append(raw.data() + at, n);
                    normaliser.feedInPlace(piece, spare, last, carry.size());
                    ended = last;
                } else {
                    piece.resize(2 * n + 64);
                    piece.resize(normaliser.feed(raw.data() + at, n, piece.data()));
                }
                at += n;
                if (last) {
                    break;
                }
                if (carrying) {
                    rewriter.feed(piece, carry);
                } else {
                    rewriter.feed(piece);
                }
                result.text += piece;
                piece.clear();
            }
            if (carrying && !ended) {
                piece.assign(carry);
                normaliser.feedInPlace(piece, spare, true, carry.size());
            } else if (!carrying) {
                char end[2];
                piece.append(end, normaliser.finish(end));
            }
            rewriter.finish(piece);
            result.text += piece;
            result.counts = rewriter.counts();
            return result;
        } catch (const StartOverPairByPair&) {
            FUZZ_CHECK(mode == PairByPair::No);
            mode = PairByPair::Yes;
        }
    }
}

void checkStreamed(TextRewriter& rewriter, std::string_view raw, PieceSizes sizes, LastPiece lastPiece,
                   PairByPair mode, Feeding feeding, const std::string& expected,
                   const std::vector<std::uint64_t>& expectedCounts) {
    const Streamed got = streamed(rewriter, raw, sizes, lastPiece, mode, feeding);
    FUZZ_CHECK(got.text == expected);
    FUZZ_CHECK(got.counts == expectedCounts);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) {
        return 0;
    }
    const StreamLimits limits{.segment = std::size_t(1) + data[0], .scanFrom = data[1] & 1 ? 1000u : 2u};
    const std::uint8_t control = data[2];
    FieldReader fields(bytesOf(data + 3, size - 3));
    const std::string sizes = fields.next();
    const std::string raw = fields.next();
    std::vector<Pair> pairs = readPairs(fields, maxPairs);
    if (control >= 0xF0 && !pairs.empty()) {
        const std::size_t times =
            std::min<std::size_t>(2 + (control & 0x0F), maxRepeatedPairs / pairs.size());
        const std::vector<Pair> once = pairs;
        for (std::size_t i = 1; i < times; ++i) {
            pairs.insert(pairs.end(), once.begin(), once.end());
        }
    }

    std::vector<std::uint64_t> counts;
    const std::optional<std::string> result = wholeText(raw, pairs, counts);
    if (!result) {
        return 0;
    }
    const std::string& expected = *result;
    TextRewriter rewriter(limits);

    // A rewriter kept from file to file prepares itself again when the words change, and forgets
    // the text before.
    if (control % 2 != 0 && !pairs.empty()) {
        std::vector<Pair> changed = pairs;
        changed.back().replacement += 'x';
        std::vector<std::uint64_t> changedCounts;
        const std::optional<std::string> changedResult = wholeText(raw, changed, changedCounts);
        if (changedResult) {
            rewriter.setPairs(views(changed));
            checkStreamed(rewriter, raw, PieceSizes(sizes, 1), LastPiece::Fed, PairByPair::No, Feeding::Plain,
                          *changedResult, changedCounts);
        }
    }
    // It keeps its own copy of the words: the ones it was given are gone before the text comes.
    std::vector<Pair> words = pairs;
    rewriter.setPairs(views(words));
    words.clear();
    words.shrink_to_fit();
    FUZZ_CHECK(rewriter.pairCount() == pairs.size());
    const Feeding feeding = control & 2 ? Feeding::Carrying : Feeding::Plain;
    const Feeding other = control & 2 ? Feeding::Plain : Feeding::Carrying;
    checkStreamed(rewriter, raw, PieceSizes(sizes, 0), LastPiece::Fed, PairByPair::No, feeding, expected,
                  counts);
    rewriter.setPairs(views(pairs));
    checkStreamed(rewriter, raw, PieceSizes(sizes, 1), LastPiece::WithFinish, PairByPair::No, other, expected,
                  counts);
    // Pair by pair from the start, as a run does after starting over.
    checkStreamed(rewriter, raw, PieceSizes(sizes, 0), LastPiece::Fed, PairByPair::Yes,
                  control & 4 ? Feeding::Carrying : Feeding::Plain, expected, counts);
    return 0;
}
