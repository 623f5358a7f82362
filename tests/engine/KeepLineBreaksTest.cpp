#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "engine/TextRewriter.h"
#include "engine/Utf16Rewriter.h"
#include "tests/engine/PairByPair.h"
#include "text/Utf16Text.h"

// The streamed rewrites with the line breaks kept: the result is each pair's replaceAll applied in
// order to the bytes as they are, with no line break brought to CR LF before, between or after.
namespace morvella {
namespace {

using pairrule::Pair;
using pairrule::views;

std::size_t nextSize(std::size_t pieceSize, std::mt19937& random) {
    return pieceSize != 0 ? pieceSize : std::uniform_int_distribution<std::size_t>(1, 40)(random);
}

std::string randomWord(std::mt19937& random, std::string_view alphabet, std::size_t longest) {
    std::string word(std::uniform_int_distribution<std::size_t>(0, longest)(random), ' ');
    for (char& c : word) {
        c = alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(random)];
    }
    return word;
}

// What a rewriter, begun, makes of text fed in pieces of pieceSize bytes (0: random sizes).
template <typename Rewriter>
std::string fedInPieces(Rewriter& rewriter, std::string_view text, std::size_t pieceSize,
                        std::mt19937& random) {
    std::string result;
    std::string piece;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t size = std::min(text.size() - at, nextSize(pieceSize, random));
        piece.assign(text.substr(at, size));
        at += size;
        rewriter.feed(piece);
        result += piece;
    }
    piece.clear();
    rewriter.finish(piece);
    return result + piece;
}

// The raw bytes fed piece by piece; pieceSize 0 takes random sizes.
std::string streamed(TextRewriter& rewriter, std::string_view text, std::size_t pieceSize,
                     std::mt19937& random) {
    PairByPair mode = PairByPair::No;
    for (;;) {
        try {
            rewriter.begin(mode, LineBreakMode::Keep);
            return fedInPieces(rewriter, text, pieceSize, random);
        } catch (const StartOverPairByPair&) {
            if (mode == PairByPair::Yes) {
                ADD_FAILURE() << "pair by pair never starts over";
                return std::string();
            }
            mode = PairByPair::Yes;
        }
    }
}

// LF, CR and mixed texts, lists with and without CR or LF in their words, through the segments and
// the one-pair chain alike.
TEST(KeepLineBreaks, StreamedBytesAreEachPairOnTheRawText) {
    struct Texts {
        const char* name;
        std::string_view alphabet;
    };
    const Texts table[] = {{"LF", "aabbc\n"}, {"CR", "aabbc\r"}, {"mixed", "abc\r\n\n\r"}};
    std::mt19937 random(240009);
    for (const StreamLimits limits : {StreamLimits{.segment = 8, .scanFrom = 2}, StreamLimits{}}) {
        for (const Texts& texts : table) {
            int lfKept = 0;
            std::uint64_t replaced = 0;
            for (int round = 0; round < 400; ++round) {
                std::vector<Pair> pairs(std::uniform_int_distribution<std::size_t>(1, 6)(random));
                for (Pair& pair : pairs) {
                    pair.pattern = randomWord(random, round % 2 ? "ab\r\nc" : "aabbc", 3);
                    pair.replacement = randomWord(random, "ab\r\nc", 3);
                }
                const std::string text = randomWord(random, texts.alphabet, 300);
                std::vector<std::uint64_t> counts;
                const std::string expected = pairrule::pairByPair(text, pairs, counts);
                lfKept += expected.find("a\n") != std::string::npos ? 1 : 0;
                for (const std::uint64_t count : counts) {
                    replaced += count;
                }
                TextRewriter rewriter(limits);
                rewriter.setPairs(views(pairs));
                for (const std::size_t pieceSize : {1, 7, 0}) {
                    const std::string where = std::string(texts.name) + ", round " + std::to_string(round) +
                                              ", pieces of " + std::to_string(pieceSize);
                    ASSERT_EQ(streamed(rewriter, text, pieceSize, random), expected) << where;
                    ASSERT_EQ(rewriter.counts(), counts) << where;
                }
            }
            EXPECT_GT(replaced, 1000u) << texts.name;
            if (texts.name == std::string_view("LF")) {
                EXPECT_GT(lfKept, 100) << "lone LFs stay";
            }
        }
    }
}

// The units after the mark, line breaks as they are, each pair applied by replaceAll16 in order.
std::string unitsPairByPair(std::string text, const std::vector<Pair>& pairs, bool bigEndian,
                            std::vector<std::uint64_t>& counts) {
    counts.clear();
    for (const Pair& pair : pairs) {
        std::uint64_t count = 0;
        text = replaceAll16(text, *encodeUtf16(pair.pattern, bigEndian),
                            *encodeUtf16(pair.replacement, bigEndian), count);
        counts.push_back(count);
    }
    return text;
}

// UTF-16 texts with LF, CR, CR LF and units that merely hold a 0D or 0A byte, in both byte orders,
// some ending in an odd byte.
TEST(KeepLineBreaks, StreamedUnitsAreEachPairOnTheRawUnits) {
    std::mt19937 random(240016);
    Utf16Rewriter rewriter;
    std::uint64_t replaced = 0;
    for (int round = 0; round < 600; ++round) {
        std::vector<Pair> pairs(std::uniform_int_distribution<std::size_t>(1, 5)(random));
        for (Pair& pair : pairs) {
            pair.pattern = randomWord(random, "ab\r\n", 3);
            pair.replacement = randomWord(random, "ab\r\n", 3) + (random() % 4 == 0 ? "\xC3\xA9" : "");
        }
        // U+0D0A and U+0A0D as UTF-8, among lone CRs and LFs.
        const std::string words = randomWord(random, "aab\r\n\n", 120) + "\xE0\xB4\x8A\xE0\xA8\x8D" +
                                  randomWord(random, "ab\r\n\r", 60);
        for (const bool bigEndian : {false, true}) {
            std::string text = *encodeUtf16(words, bigEndian);
            if (round % 3 == 0) {
                text += '\r';
            }
            std::vector<std::uint64_t> counts;
            const std::string expected = unitsPairByPair(text, pairs, bigEndian, counts);
            for (const std::uint64_t count : counts) {
                replaced += count;
            }
            rewriter.setPairs(views(pairs), bigEndian, true);
            for (const std::size_t pieceSize : {1, 7, 0}) {
                rewriter.begin();
                const std::string result = fedInPieces(rewriter, text, pieceSize, random);
                const std::string where = "round " + std::to_string(round) +
                                          (bigEndian ? ", big-endian" : ", little-endian") + ", pieces of " +
                                          std::to_string(pieceSize);
                ASSERT_EQ(result, expected) << where;
                ASSERT_EQ(rewriter.counts(), counts) << where;
                ASSERT_FALSE(rewriter.lineBreaksChanged()) << where;
            }
        }
    }
    EXPECT_GT(replaced, 1000u);
}

} // namespace
} // namespace morvella
