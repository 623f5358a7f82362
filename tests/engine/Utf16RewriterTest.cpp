#include "engine/Utf16Rewriter.h"

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tests/engine/PairByPair.h"
#include "text/Utf16LineBreaks.h"
#include "text/Utf16Text.h"
#include "text/Utf8.h"

namespace morvella {
namespace {

using pairrule::Pair;
using pairrule::views;

struct Result {
    std::string text; // after the mark
    std::vector<std::uint64_t> counts;
    bool lineBreaksChanged = false;
};

// The whole text rewritten at once, as a run rewrote a UTF-16 file before it streamed them.
Result wholeText(std::string_view text, const std::vector<Pair>& pairs, bool bigEndian) {
    Utf16Text whole((bigEndian ? "\xFE\xFF" : "\xFF\xFE") + std::string(text));
    Result result;
    result.lineBreaksChanged = whole.bytes().size() != text.size() + 2;
    for (const Pair& pair : pairs) {
        result.counts.push_back(whole.replaceAll(pair.pattern, pair.replacement));
    }
    result.text = whole.bytes().substr(2);
    return result;
}

// The text fed piece by piece; pieceSize 0 takes random sizes.
Result streamed(Utf16Rewriter& rewriter, std::string_view text, std::size_t pieceSize, std::mt19937& random) {
    Result result;
    rewriter.begin();
    std::string piece;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t size =
            std::min(text.size() - at,
                     pieceSize != 0 ? pieceSize : std::uniform_int_distribution<std::size_t>(1, 40)(random));
        piece.assign(text.substr(at, size));
        at += size;
        rewriter.feed(piece);
        result.text += piece;
    }
    piece.clear();
    rewriter.finish(piece);
    result.text += piece;
    result.counts = rewriter.counts();
    result.lineBreaksChanged = rewriter.lineBreaksChanged();
    return result;
}

std::string utf8(char32_t c) {
    std::string out;
    appendUtf8(c, out);
    return out;
}

// Line breaks, units that merely hold a 0D or 0A byte, units whose bytes side by side make a unit
// at an odd offset (0D61 then 0A00 holds 61 0D 00 0A, or 0D 61 0A 00), and a surrogate pair.
constexpr char32_t kAlphabet[] = {U'a',   U'b',   U'\r',  U'\n',  0x0D0A, 0x0A0D, 0x0D00,
                                  0x0A00, 0x610D, 0x0D61, 0x6100, 0x0061, 0x1F600};

std::string randomUtf8(std::mt19937& random, std::size_t longest) {
    std::string word;
    const std::size_t length = std::uniform_int_distribution<std::size_t>(0, longest)(random);
    for (std::size_t k = 0; k < length; ++k) {
        word +=
            utf8(kAlphabet[std::uniform_int_distribution<std::size_t>(0, std::size(kAlphabet) - 1)(random)]);
    }
    return word;
}

// Random texts and lists over a few units, where occurrences sit at odd offsets, overlap, chain,
// make and break CR LF and cross every seam, in both byte orders, against the whole text for pieces
// of 1, 2, 3, 7 and random sizes. One rewriter for all, so the words are prepared again for the
// other byte order.
TEST(StreamedRewrite16, MatchesTheWholeTextForEveryPieceSize) {
    std::mt19937 random(20261214);
    Utf16Rewriter rewriter;
    std::uint64_t replaced = 0;
    int breaksChanged = 0;
    for (int round = 0; round < 1200; ++round) {
        std::vector<Pair> pairs(std::uniform_int_distribution<std::size_t>(1, 5)(random));
        for (Pair& pair : pairs) {
            pair.pattern = randomUtf8(random, 3);
            pair.replacement = randomUtf8(random, 3);
            if (random() % 16 == 0) {
                // No 16-bit form: a lone lead byte or a surrogate.
                (random() % 2 ? pair.pattern : pair.replacement) += random() % 2 ? "\xC3" : "\xED\xA0\x80";
            }
        }
        const std::string text = randomUtf8(random, 120);
        const char oddByte = "\x0D\x0A\x00\x61"[random() % 4];
        for (const bool bigEndian : {false, true}) {
            std::string bytes = *encodeUtf16(text, bigEndian);
            if (round % 4 >= 2) {
                // A text form already, whose line breaks stay as they are.
                bytes = normaliseLineBreaks16(bytes, bigEndian);
            }
            if (round % 2 == 1) {
                bytes += oddByte;
            }
            const Result expected = wholeText(bytes, pairs, bigEndian);
            for (const std::uint64_t count : expected.counts) {
                replaced += count;
            }
            breaksChanged += expected.lineBreaksChanged ? 1 : 0;

            rewriter.setPairs(views(pairs), bigEndian);
            for (std::size_t pieceSize : {1, 2, 3, 7, 0}) {
                const Result got = streamed(rewriter, bytes, pieceSize, random);
                const std::string where = "round " + std::to_string(round) +
                                          (bigEndian ? ", big-endian" : ", little-endian") + ", pieces of " +
                                          std::to_string(pieceSize);
                ASSERT_EQ(got.text, expected.text) << where;
                ASSERT_EQ(got.counts, expected.counts) << where;
                ASSERT_EQ(got.lineBreaksChanged, expected.lineBreaksChanged) << where;
            }
        }
    }
    // The cases drawn do replace words and do change line breaks, though not always.
    EXPECT_GT(replaced, 1000u);
    EXPECT_GT(breaksChanged, 600);
    EXPECT_LT(breaksChanged, 1800);
}

// A long text keeps only a few bytes back between pieces of odd sizes, with a pair that takes its
// line breaks apart and the normalising after it putting them back.
TEST(StreamedRewrite16, HoldsBackOnlyWhatMayBeginAMatch) {
    std::mt19937 random(5);
    std::string utf8Text;
    while (utf8Text.size() < (std::size_t(1) << 20)) {
        utf8Text += random() % 2 ? "ab c " : "d e ";
        utf8Text += random() % 20 == 0 ? "\r\n" : "";
    }
    utf8Text += "\r\n";
    // Equal lengths in and out, so that bytes in less bytes out is what the stages hold.
    const std::vector<Pair> pairs = {{"ab", "ba"}, {"ba c", "c ab"}, {"\r\n", "\n"}, {"absent", "x"}};
    for (const bool bigEndian : {false, true}) {
        const std::string text = *encodeUtf16(utf8Text, bigEndian);
        const Result expected = wholeText(text, pairs, bigEndian);
        ASSERT_EQ(expected.text.size(), text.size());
        ASSERT_GT(expected.counts[1], 1000u);

        Utf16Rewriter rewriter;
        rewriter.setPairs(views(pairs), bigEndian);
        rewriter.begin();
        std::string result;
        std::string piece;
        std::size_t largestLag = 0;
        for (std::size_t at = 0; at < text.size(); at += 4097) {
            piece.assign(text.substr(at, 4097));
            rewriter.feed(piece);
            result += piece;
            largestLag = std::max(largestLag, std::min(at + 4097, text.size()) - result.size());
        }
        piece.clear();
        rewriter.finish(piece);
        result += piece;
        EXPECT_EQ(result, expected.text);
        EXPECT_EQ(rewriter.counts(), expected.counts);
        EXPECT_LT(largestLag, 32u);
    }
}

} // namespace
} // namespace morvella
