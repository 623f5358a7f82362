// The scanner's fast paths against the plain rule (replaceAll with each pair in list order), on
// texts built to take each of them: one pair, a few pairs, lists long enough to change how the
// pattern table keys its patterns, the few-matches and the many-matches ways (the latter
// re-checking windows around the edits or the whole text), and each way of rewriting a pair. The
// sizes below mirror the constants in run/ that choose between them.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "run/ApplyPairsOnce.h"
#include "run/ByteSearch.h"
#include "run/PairScanner.h"
#include "text/TextOps.h"

namespace morvella {
namespace {

// run/ByteSearch.h: sameBytes compares up to this many bytes one by one, longer ones at once.
constexpr std::size_t compareBlock = 16;
// run/ByteSearch.h: the SIMD search tests this many places at once.
constexpr std::size_t searchBlock = 32;
// run/PairScanner.cpp, applyFew: beyond 4096 + size / 1024 matches the many-matches way is taken.
std::size_t fewMatchesLimit(std::size_t textSize) {
    return 4096 + textSize / 1024;
}
// run/PatternTable.cpp: from this many patterns of four bytes or more the byte table keeps
// fingerprints, and from the second count on it is dropped for the bits alone.
constexpr std::size_t patternsForFingerprints = 32;
constexpr std::size_t patternsWithoutByteTable = 1024;
// run/PairScanner.cpp, applyMany: the windows re-checked around each edit reach the longest
// pattern less one byte (the margin) past the replacement on each side; when count * (2 * margin
// + replacement + 256) reaches the text's size the whole text is searched again instead.
constexpr std::size_t windowSlack = 256;

struct Pair {
    std::string pattern;
    std::string replacement;
};

std::vector<WordPairView> views(const std::vector<Pair>& pairs) {
    std::vector<WordPairView> result;
    for (const Pair& p : pairs) {
        result.push_back({p.pattern, p.replacement});
    }
    return result;
}

std::string pairByPair(std::string text, const std::vector<Pair>& pairs, std::vector<std::uint64_t>& counts) {
    counts.clear();
    for (const Pair& p : pairs) {
        std::uint64_t count = 0;
        text = replaceAll(text, p.pattern, p.replacement, count);
        counts.push_back(count);
    }
    return text;
}

// Where two results part.
std::string firstDifference(const std::string& got, const std::string& expected) {
    std::size_t at = 0;
    while (at < got.size() && at < expected.size() && got[at] == expected[at]) {
        ++at;
    }
    return "results part at byte " + std::to_string(at) + " (got " + std::to_string(got.size()) +
           " bytes, expected " + std::to_string(expected.size()) + ")";
}

// applyPairs, through a scanner built once, against the plain rule; counts included.
void expectPairByPair(const std::string& original, const std::vector<Pair>& pairs) {
    std::vector<std::uint64_t> expectedCounts;
    const std::string expected = pairByPair(original, pairs, expectedCounts);
    std::string text = original;
    std::vector<std::uint64_t> counts;
    PairScanner scanner(views(pairs));
    applyPairs(scanner, text, counts);
    EXPECT_TRUE(text == expected) << firstDifference(text, expected);
    EXPECT_EQ(counts, expectedCounts);
}

std::string randomWord(std::mt19937& random, std::size_t length, std::string_view alphabet) {
    std::string word(length, ' ');
    for (char& c : word) {
        c = alphabet[random() % alphabet.size()];
    }
    return word;
}

// MORVELLA_NO_SIMD=1 sends every search to the portable path; without it, AVX2 is used where the
// processor has it. Runs in both settings (see CMakeLists.txt).
TEST(SimdSwitch, ChoosesTheFinderInUse) {
    const char* off = std::getenv("MORVELLA_NO_SIMD");
    bool avx2 = false;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    avx2 = __builtin_cpu_supports("avx2") != 0;
#endif
    const bool switchedOff = off != nullptr && std::strcmp(off, "1") == 0;
    EXPECT_EQ(std::string(scan::finderInUse()), switchedOff || !avx2 ? "portable" : "avx2");
}

// Words longer than the compare's block, against texts full of near misses: copies that agree
// at the two bytes the search tests first (the rarest of the word, here placed at its start, in
// its middle or at its end) and everywhere else but one byte, for every byte of the word. A
// compare that stops early or short takes them for occurrences.
enum class RarePlace { Start, Middle, End };
enum class ListKind { OnePair, FewPairs, FortyPairs, OverAThousandPairs };

struct NearMissCase {
    std::size_t length;
    RarePlace rare;
    ListKind list;
    bool manyMatches;
};

std::string longWord(std::mt19937& random, std::size_t n, RarePlace rare) {
    // Common bytes of text around two bytes that no text holds often, which the search picks.
    std::string word = randomWord(random, n, "etaoinshr");
    const std::size_t at = rare == RarePlace::Start ? 0 : rare == RarePlace::Middle ? n / 2 - 1 : n - 2;
    word[at] = '\x01';
    word[at + 1] = '\x02';
    return word;
}

// Every near miss of word, each after a gap of its own length so that they fall at every place
// of a search block; an occurrence now and then, and one at the very end.
std::string nearMissText(std::mt19937& random, const std::string& word, bool manyMatches) {
    std::string text;
    if (manyMatches) {
        for (std::size_t i = 0; i < fewMatchesLimit(0) + 1000; ++i) {
            text += "~ ";
        }
    }
    for (std::size_t k = 0; k < word.size(); ++k) {
        text.append(1 + (k * 7) % (searchBlock + 5), ' ');
        std::string miss = word;
        miss[k] = miss[k] == 'Z' ? 'Y' : 'Z';
        text += miss;
        if (k % 5 == 0) {
            text += randomWord(random, k % 3, " e") + word;
        }
    }
    std::string lastMiss = word;
    lastMiss.back() = 'Z';
    return text + lastMiss + word;
}

TEST(LongWords, NearMissesAtEveryByteAreNotOccurrences) {
    std::mt19937 random(515);
    std::vector<NearMissCase> cases;
    for (const std::size_t n :
         {compareBlock + 1, compareBlock + 8, searchBlock - 1, searchBlock, searchBlock + 1, 3 * compareBlock,
          2 * searchBlock - 1, 2 * searchBlock, 2 * searchBlock + 1}) {
        for (const RarePlace rare : {RarePlace::Start, RarePlace::Middle, RarePlace::End}) {
            for (const ListKind list : {ListKind::OnePair, ListKind::FewPairs, ListKind::FortyPairs}) {
                for (const bool many : {false, true}) {
                    cases.push_back({n, rare, list, many});
                }
            }
        }
        if (n % 2 == 1) {
            cases.push_back({n, RarePlace::Start, ListKind::OverAThousandPairs, true});
            cases.push_back({n, RarePlace::End, ListKind::OverAThousandPairs, false});
        }
    }
    for (const NearMissCase& c : cases) {
        SCOPED_TRACE("word of " + std::to_string(c.length) + " bytes, rare bytes " +
                     std::to_string(int(c.rare)) + ", list " + std::to_string(int(c.list)) +
                     (c.manyMatches ? ", many matches" : ", few matches"));
        const std::string word = longWord(random, c.length, c.rare);
        const std::string text = nearMissText(random, word, c.manyMatches);
        // Shorter, as long and longer replacements take the three ways of rewriting.
        const std::string replacement = randomWord(random, (c.length + cases.size()) % (2 * c.length), "XY");
        std::vector<Pair> pairs{{word, replacement}};
        if (c.list != ListKind::OnePair) {
            pairs.push_back({"~", "+"});
            pairs.push_back({word.substr(0, c.length / 2) + "Z", "<" + word.substr(c.length / 2) + ">"});
        }
        const std::size_t absent = c.list == ListKind::FortyPairs           ? patternsForFingerprints + 8
                                   : c.list == ListKind::OverAThousandPairs ? patternsWithoutByteTable + 60
                                                                            : 0;
        for (std::size_t i = 0; i < absent; ++i) {
            pairs.push_back({randomWord(random, 4 + i % c.length, "QWJK"), "q"});
        }
        if (c.manyMatches && c.list != ListKind::OnePair) {
            ASSERT_GT(text.size() / 2, fewMatchesLimit(text.size()));
        }
        expectPairByPair(text, pairs);
        if (c.list == ListKind::OnePair) {
            std::string inPlace = text;
            std::uint64_t expectedCount = 0;
            const std::string expected = replaceAll(text, word, replacement, expectedCount);
            EXPECT_EQ(replaceAllInPlace(inPlace, word, replacement), expectedCount);
            EXPECT_TRUE(inPlace == expected) << firstDifference(inPlace, expected);
        }
    }
}

} // namespace
} // namespace morvella
