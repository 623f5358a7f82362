// The pattern table's scan for all occurrences of many patterns against a plain search, on lists
// built to trouble the bucket and super character scans: words sharing a bucket and its first bytes,
// words that are prefixes of each other, one-byte words (bytes at the edges of the nibble tables
// among them), words of 64 bytes and more, and lists of 2 to some 1,500 patterns: short lists go to
// the bucket scans, longer ones to the wide bucket scan, the longest to the super character scan
// (how long depends on the level of SIMD). Texts of every length up to a few vectors put occurrences
// at every place of a vector and at the end. Runs at every level of SIMD (see CMakeLists.txt).
#include <cstdint>
#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/PatternTable.h"

namespace morvella {
namespace {

using Occurrences = std::set<std::pair<unsigned, std::size_t>>; // pattern, end

Occurrences plainSearch(std::string_view text, const std::vector<std::string_view>& patterns) {
    Occurrences found;
    for (unsigned p = 0; p < patterns.size(); ++p) {
        for (std::size_t at = text.find(patterns[p]); at != std::string_view::npos;
             at = text.find(patterns[p], at + 1)) {
            found.insert({p, at + patterns[p].size()});
        }
    }
    return found;
}

std::string randomBytes(std::mt19937& random, std::size_t length, std::string_view alphabet) {
    std::string s(length, ' ');
    for (char& c : s) {
        c = alphabet[random() % alphabet.size()];
    }
    return s;
}

struct ListCase {
    const char* name;
    std::vector<std::string> (*words)(std::mt19937&);
};

void PrintTo(const ListCase& row, std::ostream* out) {
    *out << row.name;
}

std::vector<std::string> sharedFirstBytes(std::mt19937& random) {
    std::vector<std::string> words;
    for (int i = 0; i < 40; ++i) {
        words.push_back("abc" + randomBytes(random, random() % 6, "abcxyz"));
    }
    return words;
}

std::vector<std::string> prefixesOfEachOther(std::mt19937& random) {
    const std::string longest = randomBytes(random, 90, "ab");
    std::vector<std::string> words;
    for (std::size_t n : {1, 2, 3, 4, 7, 8, 9, 15, 16, 17, 63, 64, 65, 90}) {
        words.push_back(longest.substr(0, n));
    }
    // Every other list long enough for the wide bucket scan.
    for (int i = random() % 2 * 30; i > 0; --i) {
        words.push_back(longest.substr(random() % 4, 1 + random() % 80));
    }
    return words;
}

std::vector<std::string> oneByteWords(std::mt19937& random) {
    std::vector<std::string> words = {std::string(1, '\0'), "\xff", "\x0f", "\xf0", "a", "\x80"};
    for (int i = 0; i < 6; ++i) {
        words.push_back(randomBytes(random, 2 + random() % 6, "ab\xff"));
    }
    return words;
}

std::vector<std::string> longWords(std::mt19937& random) {
    const std::string stem = randomBytes(random, 63, "ab");
    std::vector<std::string> words;
    for (int i = 0; i < 12; ++i) {
        // The same 63 bytes, told apart only from byte 64 on.
        words.push_back(stem + randomBytes(random, 1 + random() % 40, "ab"));
    }
    return words;
}

std::vector<std::string> mixedLengths(std::mt19937& random) {
    std::vector<std::string> words;
    const std::size_t count = 2 + random() % 200;
    for (std::size_t i = 0; i < count; ++i) {
        words.push_back(randomBytes(random, 1 + random() % (i % 7 == 0 ? 70 : 6), "abcd\r\n\xe9"));
    }
    return words;
}

std::vector<std::string> overTheBucketLimit(std::mt19937& random) {
    std::vector<std::string> words;
    // Some 400 distinct words of one to three bytes: more than the bucket scans take.
    for (int i = 0; i < 800; ++i) {
        words.push_back(randomBytes(random, 1 + random() % 4, "abcdefgh"));
    }
    return words;
}

std::vector<std::string> aQuarterShortWords(std::mt19937& random) {
    std::vector<std::string> words;
    for (int i = 0; i < 80; ++i) {
        words.push_back(randomBytes(random, i % 4 == 0 ? 1 + random() % 3 : 4 + random() % 6, "abcdef"));
    }
    return words;
}

// Thousands of words over three letters: every bucket of the super character scan holds hundreds,
// most sharing their first bytes with others, and its lookup table's slots hold several each.
std::vector<std::string> thousandsSharingBuckets(std::mt19937& random) {
    std::vector<std::string> words;
    for (int i = 0; i < 1500; ++i) {
        words.push_back(randomBytes(random, 4 + random() % 9, "abc"));
    }
    return words;
}

// Every length from one byte to a hundred in one long list: more short lengths than buckets to give
// them, words of 64 bytes and more, each of the first hundred a prefix of the next.
std::vector<std::string> everyLength(std::mt19937& random) {
    const std::string longest = randomBytes(random, 100, "ab");
    std::vector<std::string> words;
    for (std::size_t n = 1; n <= longest.size(); ++n) {
        words.push_back(longest.substr(0, n));
    }
    for (int i = 0; i < 100; ++i) {
        words.push_back(randomBytes(random, 1 + random() % 100, "ab\n"));
    }
    return words;
}

// Every byte a word, beside longer words: each place of a text is a candidate, so batches fill up.
std::vector<std::string> everyByte(std::mt19937& random) {
    std::vector<std::string> words;
    for (int b = 0; b < 256; ++b) {
        words.push_back(std::string(1, static_cast<char>(b)));
    }
    for (int i = 0; i < 40; ++i) {
        words.push_back(randomBytes(random, 2 + random() % 70, "abc\xff"));
    }
    return words;
}

// Bytes the wide bucket scan's permutes cannot tell apart (they see seven bits of bytes 1 to 3, all
// eight of byte 0), in a hundred-odd words of every short length and some longer than a vector.
std::vector<std::string> topBitsAlike(std::mt19937& random) {
    std::vector<std::string> words;
    const std::size_t count = 25 + random() % 103;
    for (std::size_t i = 0; i < count; ++i) {
        words.push_back(
            randomBytes(random, i % 9 == 0 ? 60 + random() % 20 : 1 + random() % 6, "a\xe1\x01\x81"));
    }
    return words;
}

class BucketLists : public testing::TestWithParam<ListCase> {};

TEST_P(BucketLists, FindEveryOccurrenceAndSkipWhatIsMarked) {
    std::mt19937 random(7);
    for (int round = 0; round < 30; ++round) {
        const std::vector<std::string> words = GetParam().words(random);
        std::vector<std::string_view> patterns;
        for (const std::string& w : words) {
            if (std::find(patterns.begin(), patterns.end(), w) == patterns.end()) {
                patterns.push_back(w);
            }
        }
        const scan::PatternTable table(patterns);
        for (std::size_t length = 0; length < 300; length += 1 + round % 3) {
            // Words whole, cut and changed, between random bytes.
            std::string text;
            while (text.size() < length) {
                const std::string& w = words[random() % words.size()];
                std::string piece = random() % 3 == 0 ? randomBytes(random, random() % 9, "abcxyz\xff")
                                                      : w.substr(0, w.size() - random() % 2 * (w.size() / 2));
                if (!piece.empty() && random() % 4 == 0) {
                    piece[random() % piece.size()] = 'q';
                }
                text += piece;
            }
            text.resize(length);
            const Occurrences expected = plainSearch(text, patterns);

            Occurrences all;
            auto note = [&](unsigned p, std::size_t end) { return all.insert({p, end}), true; };
            EXPECT_TRUE(table.find(text, nullptr, note));
            ASSERT_EQ(all, expected) << GetParam().name << ", round " << round << ", length " << length;

            // As the presence scan uses it: each pattern marked once found, and no more looked for.
            std::vector<std::uint8_t> present(patterns.size(), 0);
            for (std::size_t p = 0; p < patterns.size(); ++p) {
                present[p] = random() % 4 == 0 ? 2 : 0; // 2: marked before the scan, so never reported
            }
            std::set<unsigned> reported;
            auto mark = [&](unsigned p, std::size_t) {
                EXPECT_EQ(present[p], 0) << "pattern " << p << " reported though marked";
                present[p] = 1;
                reported.insert(p);
                return true;
            };
            table.find(text, present.data(), mark);
            std::set<unsigned> expectedPresent;
            for (const auto& [p, end] : expected) {
                if (present[p] != 2) {
                    expectedPresent.insert(p);
                }
            }
            ASSERT_EQ(reported, expectedPresent)
                << GetParam().name << ", round " << round << ", length " << length;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lists, BucketLists,
    testing::Values(
        ListCase{"SharedFirstBytes", sharedFirstBytes}, ListCase{"PrefixesOfEachOther", prefixesOfEachOther},
        ListCase{"OneByteWords", oneByteWords}, ListCase{"WordsOf64BytesAndMore", longWords},
        ListCase{"MixedLengths", mixedLengths}, ListCase{"AQuarterShortWords", aQuarterShortWords},
        ListCase{"OverTheBucketLimit", overTheBucketLimit},
        ListCase{"ThousandsSharingBuckets", thousandsSharingBuckets}, ListCase{"EveryLength", everyLength},
        ListCase{"EveryByte", everyByte}, ListCase{"TopBitsAlike", topBitsAlike}),
    [](const testing::TestParamInfo<ListCase>& info) { return std::string(info.param.name); });

// Stopping: find returns false as soon as onMatch does, having reported nothing after it; in a short
// list, one for the wide bucket scan, and one long enough for the super character scan at every level
// of SIMD.
TEST(BucketScan, StopsWhenAskedTo) {
    std::vector<std::string> filler;
    for (int i = 0; i < 200; ++i) {
        filler.push_back("fill" + std::to_string(i));
    }
    std::vector<std::string_view> patterns = {"ab", "b", "zz"};
    const std::string text = std::string(200, 'x') + "ab" + std::string(200, 'b');
    for (const std::size_t fillers : {0, 50, 200}) {
        patterns.insert(patterns.end(), filler.begin() + static_cast<std::ptrdiff_t>(patterns.size() - 3),
                        filler.begin() + static_cast<std::ptrdiff_t>(fillers));
        const scan::PatternTable table(patterns);
        std::size_t calls = 0;
        auto stop = [&](unsigned, std::size_t) { return ++calls < 3; };
        EXPECT_FALSE(table.find(text, nullptr, stop)) << patterns.size() << " patterns";
        EXPECT_EQ(calls, 3u) << patterns.size() << " patterns";
    }
}

} // namespace
} // namespace morvella
