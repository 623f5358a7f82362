#include "engine/TextRewriter.h"

#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tests/engine/PairByPair.h"
#include "text/LineBreaks.h"
#include "text/TextOps.h"

namespace morvella {
namespace {

using pairrule::Pair;
using pairrule::views;

// The whole-text rule: the text form, then each pair in list order on what the pairs before it
// left, the line breaks brought back to CR LF after a pair with CR or LF that replaced something.
std::string wholeText(std::string text, const std::vector<Pair>& pairs, std::vector<std::uint64_t>& counts) {
    normaliseLineBreaksInPlace(text);
    counts.clear();
    for (const Pair& pair : pairs) {
        std::uint64_t count = 0;
        text = replaceAll(text, pair.pattern, pair.replacement, count);
        counts.push_back(count);
        if (count != 0 && (pair.pattern + pair.replacement).find_first_of("\r\n") != std::string::npos) {
            normaliseLineBreaksInPlace(text);
        }
    }
    return text;
}

struct Streamed {
    std::string text;
    std::vector<std::uint64_t> counts;
    int startsOver = 0;
};

// The text form fed piece by piece, as a run reads a file; pieceSize 0 takes random sizes. Half
// the texts, at random, as a run's reader feeds them: the bytes kept back carried in front of the
// next piece.
Streamed streamed(TextRewriter& rewriter, std::string_view text, std::size_t pieceSize,
                  std::mt19937& random) {
    Streamed result;
    PairByPair mode = PairByPair::No;
    const bool carrying = random() % 2 == 0;
    for (;;) {
        result.text.clear();
        try {
            rewriter.begin(mode);
            LineBreakNormaliser normaliser;
            std::string out;
            std::string carry;
            std::size_t at = 0;
            while (at < text.size()) {
                const std::size_t size = std::min(
                    text.size() - at,
                    pieceSize != 0 ? pieceSize : std::uniform_int_distribution<std::size_t>(1, 40)(random));
                out.resize(2 * size + 64);
                out.resize(normaliser.feed(text.data() + at, size, out.data()));
                at += size;
                if (carrying) {
                    out.insert(0, carry);
                    rewriter.feed(out, carry);
                } else {
                    rewriter.feed(out);
                }
                result.text += out;
            }
            char end[2];
            out.assign(end, normaliser.finish(end));
            out.insert(0, carry);
            rewriter.finish(out);
            result.text += out;
            result.counts = rewriter.counts();
            return result;
        } catch (const StartOverPairByPair&) {
            EXPECT_EQ(mode, PairByPair::No) << "pair by pair never starts over";
            if (mode == PairByPair::Yes) {
                return result;
            }
            mode = PairByPair::Yes;
            ++result.startsOver;
        }
    }
}

std::string randomWord(std::mt19937& random, std::string_view alphabet, std::size_t longest) {
    std::string word(std::uniform_int_distribution<std::size_t>(0, longest)(random), ' ');
    for (char& c : word) {
        c = alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(random)];
    }
    return word;
}

struct Limits {
    const char* name;
    StreamLimits limits;
};

void PrintTo(const Limits& row, std::ostream* out) {
    *out << row.name;
}

class StreamedRewrite : public ::testing::TestWithParam<Limits> {};

// Random lists over a small alphabet, where occurrences overlap, chain and cross every seam,
// against the whole-text rule for pieces of 1, 2, 3, 7 and random sizes.
TEST_P(StreamedRewrite, MatchesTheWholeTextForEveryPieceSize) {
    std::mt19937 random(20261213);
    int startedOver = 0;
    for (int round = 0; round < 1500; ++round) {
        const bool breaks = round % 3 == 0;
        const std::string_view alphabet = breaks ? "ab\r\nc" : "aabbc";
        std::vector<Pair> pairs(std::uniform_int_distribution<std::size_t>(1, 6)(random));
        for (Pair& pair : pairs) {
            pair.pattern = randomWord(random, alphabet, 4);
            pair.replacement = randomWord(random, alphabet, 4);
        }
        const std::string text = randomWord(random, round % 2 ? "abcd\r\n" : "aaabbcxyz\n", 400);
        std::vector<std::uint64_t> counts;
        const std::string expected = wholeText(text, pairs, counts);

        TextRewriter rewriter(GetParam().limits);
        rewriter.setPairs(views(pairs));
        for (std::size_t pieceSize : {1, 2, 3, 7, 0}) {
            const Streamed got = streamed(rewriter, text, pieceSize, random);
            startedOver += got.startsOver;
            ASSERT_EQ(got.text, expected) << "round " << round << ", pieces of " << pieceSize;
            ASSERT_EQ(got.counts, counts) << "round " << round << ", pieces of " << pieceSize;
        }
    }
    RecordProperty("startedOver", startedOver);
}

// Lists of forty pairs: one-byte words, words of two or three bytes, longer ones and words of 64
// bytes and more cut from the text, so that the scan takes the short words one way and the rest
// another, with every kind of word crossing the seams between pieces and segments.
TEST_P(StreamedRewrite, LongListsOfShortAndLongWordsMatchTheWholeText) {
    std::mt19937 random(20261214);
    for (int round = 0; round < 40; ++round) {
        const std::string longWord = randomWord(random, "ab", 90) +
                                     "abcabcabcabcabcabcabcabcabcabcabcabcabcabcabcabcabcabcabcabcabcab";
        std::vector<Pair> pairs;
        for (std::size_t k = 0; k < 40; ++k) {
            std::string pattern;
            switch (k % 5) {
            case 0:
                pattern = std::string(1, "abc"[random() % 3]);
                break;
            case 1:
                pattern = randomWord(random, "abc ", 3);
                break;
            case 4:
                pattern = longWord.substr(random() % 20, 64 + k % 20);
                break;
            default:
                pattern = randomWord(random, "abc", 9);
                break;
            }
            pairs.push_back({pattern, randomWord(random, "abcX", k % 7 == 0 ? 5 : 2)});
        }
        // Words whole and cut between stretches of bytes no word holds, so that quiet places come.
        std::string text;
        while (text.size() < 3000) {
            text += randomWord(random, "xyz \r\n", 60);
            const std::string& word = random() % 3 == 0 ? longWord : pairs[random() % pairs.size()].pattern;
            text += word.substr(0, word.size() - random() % 2 * (word.size() / 2));
        }
        std::vector<std::uint64_t> counts;
        const std::string expected = wholeText(text, pairs, counts);
        TextRewriter rewriter(GetParam().limits);
        rewriter.setPairs(views(pairs));
        for (std::size_t pieceSize : {1, 3, 7, 0}) {
            const Streamed got = streamed(rewriter, text, pieceSize, random);
            ASSERT_EQ(got.text, expected) << "round " << round << ", pieces of " << pieceSize;
            ASSERT_EQ(got.counts, counts) << "round " << round << ", pieces of " << pieceSize;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, StreamedRewrite,
                         ::testing::Values(Limits{"tinySegments", {.segment = 1, .scanFrom = 2}},
                                           Limits{"smallSegments", {.segment = 8, .scanFrom = 2}},
                                           Limits{"chainOnly", {.scanFrom = 1000}}, Limits{"usual", {}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Each pair takes one more byte to the left of the X: replacements reach far from every place
// where a pattern first occurred, across any quiet place a segment could end at. The chain takes
// over from the segment kept back, without starting over.
TEST(StreamedRewrite, ReplacementsThatReachAcrossASegmentEndGoOnThroughTheChain) {
    struct Case {
        std::string text;
        Pair pair;
        std::string expected;
    };
    // Creeping left into the segment before; creeping right out of a segment into one that holds
    // no occurrence at all, and so is not kept as it was apart from its rewrite.
    const std::vector<Case> cases = {
        {"b" + std::string(300, 'a') + "X" + std::string(300, 'c') + "\r\n",
         {"aX", "X"},
         "b" + std::string(280, 'a') + "X" + std::string(300, 'c') + "\r\n"},
        {"b" + std::string(300, 'c') + "X" + std::string(300, 'a') + "\r\n",
         {"Xa", "X"},
         "b" + std::string(300, 'c') + "X" + std::string(280, 'a') + "\r\n"},
    };
    for (const Case& c : cases) {
        const std::vector<Pair> pairs(20, c.pair);
        std::vector<std::uint64_t> counts;
        const std::string expected = wholeText(c.text, pairs, counts);
        ASSERT_EQ(expected, c.expected);

        TextRewriter rewriter({.segment = 1, .scanFrom = 2});
        rewriter.setPairs(views(pairs));
        std::mt19937 random(1);
        for (std::size_t pieceSize : {1, 3, 7, 0}) {
            const Streamed got = streamed(rewriter, c.text, pieceSize, random);
            EXPECT_EQ(got.text, expected) << c.pair.pattern << ", pieces of " << pieceSize;
            EXPECT_EQ(got.counts, counts) << c.pair.pattern << ", pieces of " << pieceSize;
            EXPECT_EQ(got.startsOver, 0) << c.pair.pattern << ", pieces of " << pieceSize;
        }
    }
}

// The one input that still starts over: a pair deletes a long run inside a segment, and a chain of
// pairs then creeps from the next segment across what is left of it, into bytes given out.
TEST(StreamedRewrite, ACreepAcrossAWholeShrunkSegmentStartsOverAndStaysExact) {
    std::vector<Pair> pairs = {{"z", ""}};
    for (int k = 0; k < 30; ++k) {
        pairs.push_back({"aX", "X"});
    }
    const std::string text = std::string(200, 'q') + std::string(12, 'a') + std::string(150, 'z') +
                             std::string(12, 'a') + "X" + std::string(300, 'c');
    std::vector<std::uint64_t> counts;
    const std::string expected = wholeText(text, pairs, counts);

    TextRewriter rewriter({.segment = 1, .scanFrom = 2});
    rewriter.setPairs(views(pairs));
    std::mt19937 random(1);
    for (std::size_t pieceSize : {1, 64}) {
        const Streamed got = streamed(rewriter, text, pieceSize, random);
        EXPECT_EQ(got.text, expected) << "pieces of " << pieceSize;
        EXPECT_EQ(got.counts, counts) << "pieces of " << pieceSize;
        EXPECT_EQ(got.startsOver, 1) << "pieces of " << pieceSize;
    }
}

// Dense data, where an occurrence comes every few bytes and no quiet place exists, over texts much
// longer than a segment: exact, never starting over, whether few pairs go through the chain from
// the start or many begin in segments and hand over to it.
TEST(StreamedRewrite, DenseTextStreamsWithoutStartingOver) {
    std::mt19937 random(20261214);
    for (int round = 0; round < 300; ++round) {
        std::vector<Pair> pairs(std::uniform_int_distribution<std::size_t>(2, 8)(random));
        for (Pair& pair : pairs) {
            pair.pattern = randomWord(random, "ab,", 3);
            pair.replacement = randomWord(random, "ab,", 5);
        }
        std::string text;
        while (text.size() < 3000) {
            text += randomWord(random, "ab, ", 4);
            text += random() % 20 == 0 ? "\r\n" : ", ";
        }
        std::vector<std::uint64_t> counts;
        const std::string expected = wholeText(text, pairs, counts);
        for (std::size_t scanFrom : {2, 1000}) {
            TextRewriter rewriter({.segment = 64, .scanFrom = scanFrom});
            rewriter.setPairs(views(pairs));
            for (std::size_t pieceSize : {1, 5, 0}) {
                const Streamed got = streamed(rewriter, text, pieceSize, random);
                ASSERT_EQ(got.text, expected) << "round " << round << ", pieces of " << pieceSize;
                ASSERT_EQ(got.counts, counts) << "round " << round << ", pieces of " << pieceSize;
                ASSERT_EQ(got.startsOver, 0) << "round " << round << ", pieces of " << pieceSize;
            }
        }
    }
}

// A long text with words spread through it keeps few bytes back between pieces and never needs to
// start over: several pairs stream in segments.
TEST(StreamedRewrite, LongTextStreamsInSegments) {
    std::string text;
    std::mt19937 random(7);
    while (text.size() < (std::size_t(3) << 20)) {
        text += randomWord(random, "abcdefghij klmnop", 12);
        text += random() % 50 == 0 ? " alpha beta " : " ";
        text += random() % 80 == 0 ? "\n" : "";
    }
    const std::vector<Pair> pairs = {
        {"alpha", "beta"}, {"beta", "gamma delta"}, {"absent", "x"}, {"ab", "ba"}};
    std::vector<std::uint64_t> counts;
    const std::string expected = wholeText(text, pairs, counts);

    TextRewriter rewriter({.segment = 64 << 10, .scanFrom = 2});
    rewriter.setPairs(views(pairs));
    rewriter.begin();
    LineBreakNormaliser normaliser;
    std::string result;
    std::string out;
    std::size_t largestLag = 0; // bytes in but not yet out
    std::size_t in = 0;
    for (std::size_t at = 0; at < text.size(); at += 32 << 10) {
        const std::size_t size = std::min<std::size_t>(32 << 10, text.size() - at);
        out.resize(2 * size + 64);
        out.resize(normaliser.feed(text.data() + at, size, out.data()));
        in += out.size();
        ASSERT_NO_THROW(rewriter.feed(out));
        result += out;
        largestLag = std::max(largestLag, in - std::min(in, result.size()));
    }
    char end[2];
    out.assign(end, normaliser.finish(end));
    rewriter.finish(out);
    result += out;
    EXPECT_EQ(result, expected);
    EXPECT_EQ(rewriter.counts(), counts);
    EXPECT_LT(largestLag, std::size_t(512) << 10);
}

} // namespace
} // namespace morvella
