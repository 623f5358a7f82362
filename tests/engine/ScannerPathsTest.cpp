// The scanner's fast paths against the plain rule (replaceAll with each pair in list order), on
// texts built to take each of them: one pair, a few pairs, lists long enough to change how the
// pattern table keys its patterns, the few-matches and the many-matches ways (the latter
// re-checking windows around the edits or the whole text), and each way of rewriting a pair. The
// sizes below mirror the constants in engine/ that choose between them.
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tests/engine/ApplyPairsOnce.h"
#include "engine/ByteSearch.h"
#include "engine/PairScanner.h"
#include "text/TextOps.h"
#include "tests/engine/PairByPair.h"

namespace morvella {
namespace {

// engine/ByteSearch.h: sameBytes compares up to this many bytes one by one, longer ones at once.
constexpr std::size_t compareBlock = 16;
// engine/ByteSearch.h: the SIMD search tests this many places at once.
constexpr std::size_t searchBlock = 32;
// engine/FewMatchesReplay.cpp: beyond 4096 + size / 1024 matches the many-matches way is taken.
std::size_t fewMatchesLimit(std::size_t textSize) {
    return 4096 + textSize / 1024;
}
// engine/PatternTable.cpp: from this many patterns of four bytes or more the byte table keeps
// fingerprints, and from the second count on it is dropped for the bits alone.
constexpr std::size_t patternsForFingerprints = 32;
constexpr std::size_t patternsWithoutByteTable = 1024;
// engine/ManyMatchesSweep.cpp: the windows re-checked around each edit reach the longest
// pattern less one byte (the margin) past the replacement on each side; when count * (2 * margin
// + replacement + 256) reaches the text's size the whole text is searched again instead.
constexpr std::size_t windowSlack = 256;

using pairrule::Pair;
using pairrule::pairByPair;
using pairrule::views;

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

// MORVELLA_NO_SIMD=1 or avx2 sends every single-pattern search to the portable path, avx512 to the
// AVX2 one; without it, the widest the processor has is used. Runs in every setting (see
// CMakeLists.txt).
TEST(SimdSwitch, ChoosesTheFinderInUse) {
    const char* off = std::getenv("MORVELLA_NO_SIMD");
    bool avx2 = false;
    bool avx512 = false;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    avx2 = __builtin_cpu_supports("avx2") != 0;
    avx512 = avx2 && __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0;
#endif
    const bool switchedOff = off != nullptr && (std::strcmp(off, "1") == 0 || std::strcmp(off, "avx2") == 0);
    const bool wideOff = switchedOff || (off != nullptr && std::strcmp(off, "avx512") == 0);
    const char* expected = switchedOff || !avx2 ? "portable" : wideOff || !avx512 ? "avx2" : "avx512";
    EXPECT_EQ(std::string(scan::finderInUse()), expected);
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
            pairs.push_back(
                {word.substr(0, c.length / 2) + "Z", std::string("<") + word.substr(c.length / 2) + ">"});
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

// A pair's replacements create a later pair's pattern: across the replacement's start (with all
// but one byte of the pattern before it), inside it, or across its end (all but one byte after
// it). Each place of an edit has its own bytes around it, so that only a search of that place
// finds what the edit created there. The patterns' longest sets the margin; replacements are
// shorter and longer than it, and edits lie close enough for their windows to meet. With a dense
// pair last in the list the matches are too many for the few-matches way, and the text around
// each edit is searched again, or all of it when the edits are dense too.
enum class Way { FewMatches, ManyMatchesSparseEdits, ManyMatchesDenseEdits };

struct CreationCase {
    std::size_t patternLength;
    std::size_t longest;
    std::size_t replacementLength;
    Way way;
};

TEST(LaterPatternsCreatedByEdits, AreFoundAroundEachEdit) {
    std::mt19937 random(1515);
    constexpr std::size_t textSize = 128 * 1024;
    constexpr std::size_t denseEvery = 16; // a '~' this often makes the matches many
    std::vector<CreationCase> cases;
    for (const std::size_t longest : {8, 40}) {
        const std::size_t margin = longest - 1;
        for (const std::size_t r : {std::size_t(0), std::size_t(1), margin - 1, margin, margin + 1,
                                    2 * margin + 5, std::size_t(300)}) {
            for (const std::size_t p : {1, 6}) {
                for (const Way way : {Way::FewMatches, Way::ManyMatchesSparseEdits}) {
                    cases.push_back({p, longest, r, way});
                }
            }
            if (r == 1 || r == 2 * margin + 5) {
                cases.push_back({6, longest, r, Way::ManyMatchesDenseEdits});
            }
        }
    }
    for (const CreationCase& c : cases) {
        const std::size_t m = c.longest - 1;
        const std::size_t r = c.replacementLength;
        SCOPED_TRACE("pattern of " + std::to_string(c.patternLength) + ", longest " +
                     std::to_string(c.longest) + ", replacement of " + std::to_string(r) + ", way " +
                     std::to_string(int(c.way)));
        const std::string pattern = std::string("402517").substr(0, c.patternLength);
        const std::string replacement = randomWord(random, r, "ABCDEFGH");
        const std::size_t perEdit = 2 * m + r + windowSlack;
        const std::size_t edits = c.way == Way::ManyMatchesDenseEdits ? textSize / perEdit + 8 : 24;
        const std::size_t gap = (textSize - edits * (2 * m + c.patternLength)) / edits;
        auto filler = [&](std::size_t length) {
            std::string bytes = randomWord(random, length, "abcdefgh");
            for (std::size_t i = denseEvery / 2; c.way != Way::FewMatches && i < length; i += denseEvery) {
                bytes[i] = '~';
            }
            return bytes;
        };

        std::string text;
        std::vector<Pair> later;
        for (std::size_t i = 0; i < edits; ++i) {
            // The first edit opens the text and the last one closes it; a pair and a triple of
            // edits lie so close that the windows around them meet exactly.
            const bool first = i == 0;
            const bool last = i + 1 == edits;
            const bool adjoining = i == 3 || i == 6 || i == 7;
            const std::string before = first ? "" : randomWord(random, m, "stuvwxyz");
            const std::string after = last ? "" : randomWord(random, m, "stuvwxyz");
            if (!first && !adjoining) {
                text += filler(gap / 2 + random() % gap);
            }
            text += before + pattern + after;
            if (c.way == Way::ManyMatchesDenseEdits && i % 29 != 0 && !last) {
                continue;
            }
            // All but the edit's first byte before it; all but its last byte after it.
            const std::string joined = before + replacement + after;
            if (!first && joined.size() >= m + 1) {
                later.push_back({joined.substr(0, m + 1), joined.substr(0, m + 1)});
            }
            if (!last && before.size() + r >= 1) {
                later.push_back({joined.substr(before.size() + r - 1), joined.substr(before.size() + r - 1)});
            }
        }
        if (r >= 2) {
            const std::size_t length = std::min(c.longest, r);
            for (const std::size_t at : {std::size_t(0), (r - length) / 2, r - length}) {
                later.push_back(
                    {replacement.substr(at, length), std::string("<") + std::to_string(at) + ">"});
            }
        }
        std::vector<Pair> pairs{{pattern, replacement}};
        pairs.insert(pairs.end(), later.begin(), later.end());
        pairs.push_back({"~", "-"});

        const auto dense = static_cast<std::size_t>(std::count(text.begin(), text.end(), '~'));
        if (c.way == Way::FewMatches) {
            ASSERT_LT(edits * 3, fewMatchesLimit(text.size()));
        } else {
            ASSERT_GT(dense, fewMatchesLimit(text.size()));
        }
        if (c.way == Way::ManyMatchesSparseEdits) {
            ASSERT_LT(edits * perEdit, text.size());
        } else if (c.way == Way::ManyMatchesDenseEdits) {
            ASSERT_GE(edits * perEdit, text.size());
        }
        expectPairByPair(text, pairs);
    }
}

} // namespace
} // namespace morvella
