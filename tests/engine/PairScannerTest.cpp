#include "engine/PairScanner.h"

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tests/engine/ApplyPairsOnce.h"
#include "text/TextOps.h"
#include "tests/engine/PairByPair.h"

namespace morvella {
namespace {

using namespace std::string_literals;

using pairrule::Pair;
using pairrule::pairByPair;
using pairrule::views;

std::string shown(std::string_view bytes) {
    std::string out = "\"";
    for (char c : bytes) {
        if (c == '\0') {
            out += "\\0";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string shownCase(const std::string& text, const std::vector<Pair>& pairs) {
    std::string out =
        "text " + (text.size() <= 200 ? shown(text) : "of " + std::to_string(text.size()) + " bytes");
    for (const Pair& p : pairs) {
        out += "\n  " + shown(p.pattern) + " -> " + shown(p.replacement);
    }
    return out;
}

// Where two results part, with a little of each from there.
std::string difference(std::string_view got, std::string_view expected) {
    std::size_t at = 0;
    while (at < got.size() && at < expected.size() && got[at] == expected[at]) {
        ++at;
    }
    const std::size_t from = at < 20 ? 0 : at - 20;
    return "got " + std::to_string(got.size()) + " bytes, expected " + std::to_string(expected.size()) +
           "; from byte " + std::to_string(from) + ": got " + shown(got.substr(from, 60)) + " expected " +
           shown(expected.substr(std::min(from, expected.size()), 60));
}

struct Example {
    const char* name;
    std::string text;
    std::vector<Pair> pairs;
    std::string expected;
    std::vector<std::uint64_t> counts;
};

void PrintTo(const Example& row, std::ostream* out) {
    *out << row.name;
}

class ApplyPairsExample : public testing::TestWithParam<Example> {};

TEST_P(ApplyPairsExample, GivesThePairByPairResultAndCounts) {
    const Example& e = GetParam();
    std::string text = e.text;
    std::vector<std::uint64_t> counts;
    applyPairs(views(e.pairs), text, counts);
    EXPECT_EQ(text, e.expected);
    EXPECT_EQ(counts, e.counts);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ApplyPairsExample,
    testing::Values(
        Example{
            "ReplacementCreatesALaterPatternAcrossItsStart", "abc", {{"bc", "Y"}, {"ab", "X"}}, "aY", {1, 0}},
        Example{"ReplacementCreatesALaterPattern", "xbc", {{"bc", "Y"}, {"xY", "Z"}}, "Z", {1, 1}},
        Example{"DeletionJoinsItsNeighbours", "abc", {{"b", ""}, {"ac", "Z"}}, "Z", {1, 1}},
        Example{"EarlierPairDestroysALaterOccurrence", "abc", {{"ab", "X"}, {"bc", "Y"}}, "Xc", {1, 0}},
        Example{"PairsChain", "a b a", {{"a", "b"}, {"b", "c"}}, "c c c", {2, 3}},
        Example{"ChainInTheOtherOrderStops", "a b a", {{"b", "c"}, {"a", "b"}}, "b c b", {1, 2}},
        Example{"OccurrencesTakenFromTheLeftWithoutOverlap", "aaa", {{"aa", "b"}}, "ba", {1}},
        Example{"InsertedTextIsNotSearchedAgain", "aaa", {{"a", "aa"}}, "aaaaaa", {3}},
        Example{"EmptyPatternChangesNothing", "abc", {{"", "x"}, {"b", "B"}}, "aBc", {0, 1}},
        Example{
            "SamePatternTwiceSeesOnlyWhatTheFirstLeft", "abab", {{"ab", "ab"}, {"ab", "c"}}, "cc", {2, 2}},
        Example{"ZeroBytesAreOrdinary", "a\0b\0c"s, {{"\0b"s, "B"}, {"aB\0"s, "\0"s}}, "\0c"s, {1, 1}},
        Example{
            "WordsSpanningLineBreaksOfTheTextForm", "one\r\ntwo\r\n", {{"e\r\nt", "-"}}, "on-wo\r\n", {1}},
        Example{"EmptyText", "", {{"a", "b"}}, "", {0}},
        Example{"ShortPatternNearTheEndOfALongText",
                std::string(100, 'a') + "c",
                {{"cx", "1"}, {"c", "2"}},
                std::string(100, 'a') + "2",
                {0, 1}},
        Example{"GrowingAndShrinkingMixed",
                "xaybxaybx",
                {{"a", "AAA"}, {"b", ""}, {"x", "_"}},
                "_AAAy_AAAy_",
                {2, 2, 3}}),
    [](const testing::TestParamInfo<Example>& info) { return std::string(info.param.name); });

// Random lists on small alphabets, where one pair's replacement creates or destroys a later
// pair's occurrences all the time. Short texts keep to the few-matches way; long ones make the
// matches too many for it and take the pair-by-pair way. Words drawn from a wider alphabet than
// the text hold patterns that only replacements can bring in.
struct RandomRun {
    const char* name;
    std::size_t maxTextLength;
    std::string textBytes;
    std::string wordBytes;
    int cases;
    std::string rareTextBytes = {}; // one text byte in a thousand
    std::size_t maxWordLength = 4;
    // Texts pieced together from the list's words, whole and cut, with a byte changed now and
    // then: long words occur, nearly occur and are created by replacements.
    bool textFromWords = false;
};

void PrintTo(const RandomRun& row, std::ostream* out) {
    *out << row.name;
}

class RandomLists : public testing::TestWithParam<RandomRun> {};

TEST_P(RandomLists, MatchPairByPair) {
    const RandomRun& run = GetParam();
    std::mt19937 random(20240613u + static_cast<unsigned>(run.maxTextLength + run.wordBytes.size()));
    auto draw = [&](const std::string& bytes, std::size_t maxLength, const std::string& rare = {}) {
        std::string w(random() % (maxLength + 1), 'a');
        for (char& c : w) {
            if (!rare.empty() && random() % 1000 == 0) {
                c = rare[random() % rare.size()];
            } else {
                c = random() % 23 == 0 ? '\0' : bytes[random() % bytes.size()];
            }
        }
        return w;
    };
    for (int n = 0; n < run.cases; ++n) {
        std::vector<Pair> pairs(1 + random() % 8);
        for (Pair& p : pairs) {
            p.pattern = draw(run.wordBytes, run.maxWordLength);
            p.replacement = draw(run.wordBytes, run.maxWordLength);
        }
        auto pieced = [&]() {
            std::string text;
            const std::size_t length = random() % (run.maxTextLength + 1);
            while (text.size() < length) {
                const Pair& p = pairs[random() % pairs.size()];
                const std::string& word = random() % 2 == 0 ? p.pattern : p.replacement;
                std::string piece = random() % 4 == 0 ? draw(run.textBytes, 8)
                                                      : word.substr(random() % (word.size() + 1) / 2);
                if (!piece.empty() && random() % 3 == 0) {
                    piece[random() % piece.size()] = run.textBytes[random() % run.textBytes.size()];
                }
                text += piece;
            }
            return text;
        };
        PairScanner scanner(views(pairs));
        // One scanner serves several texts, as it does for the files of a run.
        for (int t = 0; t < 3; ++t) {
            const std::string original =
                run.textFromWords ? pieced() : draw(run.textBytes, run.maxTextLength, run.rareTextBytes);
            std::vector<std::uint64_t> expectedCounts;
            const std::string expected = pairByPair(original, pairs, expectedCounts);
            std::string text = original;
            std::vector<std::uint64_t> counts;
            applyPairs(scanner, text, counts);
            ASSERT_TRUE(text == expected && counts == expectedCounts)
                << "case " << n << ": " << shownCase(original, pairs) << "\n"
                << difference(text, expected);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Alphabets, RandomLists,
    testing::Values(RandomRun{"ShortTexts", 12, "abc", "abc", 4000},
                    RandomRun{"LongerTexts", 60, "abc", "abc", 4000},
                    RandomRun{"ShortTextsNewLetters", 30, "ab", "abcd", 4000},
                    RandomRun{"ManyMatches", 30000, "abc", "abc", 150},
                    RandomRun{"ManyMatchesNewLetters", 30000, "ab", "abcd", 300},
                    RandomRun{"ManyMatchesFewOfSome", 30000, "ab", "abcd", 300, "cd"},
                    RandomRun{"LongWords", 400, "abc", "abc", 1500, {}, 70, true},
                    RandomRun{"LongWordsManyMatches", 30000, "ab", "abcd", 100, {}, 70, true}),
    [](const testing::TestParamInfo<RandomRun>& info) { return std::string(info.param.name); });

// English-like words on a long text: few matches, far apart, many absent pairs.
TEST(applyPairs, ManyAbsentPairsLeaveTheRealOnesExact) {
    std::string original;
    for (int i = 0; i < 2000; ++i) {
        original += "the quick brown fox jumps over the lazy dog " + std::to_string(i) + "\r\n";
    }
    std::vector<Pair> pairs;
    for (int i = 0; i < 1000; ++i) {
        pairs.push_back({"absent" + std::to_string(i), "x"});
    }
    pairs.insert(pairs.begin() + 300, {"fox", "cat"});
    pairs.insert(pairs.begin() + 700, {"lazy dog 1999", "sleepy hound"});
    pairs.push_back({"cat jumps", "cat leaps"}); // only there once fox became cat
    std::vector<std::uint64_t> expectedCounts;
    const std::string expected = pairByPair(original, pairs, expectedCounts);

    std::string text = original;
    std::vector<std::uint64_t> counts;
    PairScanner scanner(views(pairs));
    applyPairs(scanner, text, counts);
    EXPECT_EQ(text, expected);
    EXPECT_EQ(counts, expectedCounts);
    EXPECT_EQ(counts[300], 2000u);
    EXPECT_EQ(counts[700], 1u);
    EXPECT_EQ(counts.back(), 2000u);
}

// Lists of thousands of pairs keep their patterns of four bytes or more under a hash with more keys
// than short lists do, so that few places of a text need a closer look; many patterns share a key.
TEST(applyPairs, LongListsMatchPairByPair) {
    std::mt19937 random(99);
    auto draw = [&](std::size_t length) {
        std::string w(length, 'a');
        for (char& c : w) {
            c = "abcdefgh"[random() % 8];
        }
        return w;
    };
    for (const std::size_t count : {500, 3000}) {
        std::vector<Pair> pairs;
        for (std::size_t i = 0; i < count; ++i) {
            // No replacement longer than its pattern, so that the text cannot grow pair after pair.
            const std::size_t length = 4 + random() % 4;
            pairs.push_back({draw(length), draw(random() % (length + 1))});
        }
        const std::string original = draw(20000);
        std::vector<std::uint64_t> expectedCounts;
        const std::string expected = pairByPair(original, pairs, expectedCounts);
        std::string text = original;
        std::vector<std::uint64_t> counts;
        applyPairs(views(pairs), text, counts);
        EXPECT_TRUE(text == expected) << count << " pairs: " << difference(text, expected);
        EXPECT_EQ(counts, expectedCounts) << count << " pairs";
        EXPECT_GT(std::count_if(counts.begin(), counts.end(), [](std::uint64_t c) { return c != 0; }), 100)
            << count << " pairs";
    }
}

// A dense pair later in the list makes the matches too many to track one by one; the pair
// that runs first still creates an occurrence just after its last, adjacent replacement.
TEST(applyPairs, CreationAfterAdjacentReplacementsAmongManyMatches) {
    std::string original;
    for (int i = 0; i < 20000; ++i) {
        original += "ab";
    }
    original += "xyxyz";
    const std::vector<Pair> pairs{{"xy", "W"}, {"Wz", "!"}, {"b", "c"}};
    std::vector<std::uint64_t> expectedCounts;
    const std::string expected = pairByPair(original, pairs, expectedCounts);
    ASSERT_EQ(expected.substr(expected.size() - 3), "cW!");

    std::string text = original;
    std::vector<std::uint64_t> counts;
    applyPairs(views(pairs), text, counts);
    EXPECT_EQ(text, expected);
    EXPECT_EQ(counts, expectedCounts);
}

TEST(PairScanner, KnowsItsWordsAndLineBreaks) {
    const std::vector<Pair> plain{{"a", "b"}, {"", "c"}};
    const PairScanner scanner(views(plain));
    EXPECT_EQ(scanner.pairCount(), 2u);
    EXPECT_TRUE(scanner.sameWords(views(plain)));
    EXPECT_FALSE(scanner.sameWords(views({{"a", "b"}, {"", "d"}})));
    EXPECT_FALSE(scanner.sameWords(views({{"a", "b"}})));
    EXPECT_FALSE(scanner.holdsLineBreak());
    EXPECT_TRUE(PairScanner(views({{"a", "b\n"}})).holdsLineBreak());
    EXPECT_TRUE(PairScanner(views({{"\r", "b"}})).holdsLineBreak());
}

// The single-pattern search works in blocks of 32 bytes with a slower tail; patterns of every
// length, at block edges, and of every kind of replacement length. Long texts with many
// occurrences grow in place in chunks of 64 KiB, occurrences straddling their edges.
class ReplaceAllInPlaceRandom : public testing::TestWithParam<std::pair<std::size_t, int>> {};

TEST_P(ReplaceAllInPlaceRandom, MatchesReplaceAll) {
    const auto [maxTextLength, cases] = GetParam();
    std::mt19937 random(7 + static_cast<unsigned>(maxTextLength));
    for (int n = 0; n < cases; ++n) {
        std::string text(random() % maxTextLength, 'a');
        for (char& c : text) {
            c = static_cast<char>("ab e\0"[random() % 5]);
        }
        std::string pattern(1 + random() % (maxTextLength > 1000 ? 4 : 70), 'a');
        for (char& c : pattern) {
            c = static_cast<char>("ab e\0"[random() % 5 % (random() % 2 + 2)]);
        }
        if (random() % 2 == 0 && text.size() >= pattern.size()) {
            text.replace(random() % (text.size() - pattern.size() + 1), pattern.size(), pattern);
        }
        const std::string replacement(random() % 4 == 0 ? random() % 200 : random() % (pattern.size() + 3),
                                      'R');
        std::uint64_t expectedCount = 0;
        const std::string expected = replaceAll(text, pattern, replacement, expectedCount);
        std::string actual = text;
        if (random() % 2 == 0) {
            actual.reserve(3 * text.size()); // room to grow in place; without it the text moves
        }
        const std::uint64_t count = replaceAllInPlace(actual, pattern, replacement);
        ASSERT_TRUE(actual == expected && count == expectedCount)
            << "case " << n << ": " << shownCase(text, {{pattern, replacement}});
    }
}

INSTANTIATE_TEST_SUITE_P(TextLengths, ReplaceAllInPlaceRandom,
                         testing::Values(std::pair<std::size_t, int>{300, 3000},
                                         std::pair<std::size_t, int>{300000, 60}));

} // namespace
} // namespace morvella
