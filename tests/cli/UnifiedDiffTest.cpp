#include "cli/LineDiff.h"
#include "cli/UnifiedDiff.h"

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cli/BatchProcess.h"
#include "tests/run/TempFiles.h"

namespace {

using morvella::diffLines;
using morvella::unifiedDiff;
using morvella::batchprocess::DiffU;
using morvella::tempfiles::TempFolder;
using Lines = std::vector<std::string_view>;

Lines RandomLines(std::mt19937& random, const Lines& alphabet, std::size_t maxCount) {
    std::uniform_int_distribution<std::size_t> count(0, maxCount), pick(0, alphabet.size() - 1);
    Lines lines(count(random));
    for (std::string_view& line : lines) {
        line = alphabet[pick(random)];
    }
    return lines;
}

// The lines of text that an edit keeps, in order.
Lines Kept(const Lines& text, const std::vector<char>& changed) {
    Lines kept;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (changed[i] == 0) {
            kept.push_back(text[i]);
        }
    }
    return kept;
}

// The most lines any edit from a to b can keep.
std::size_t LongestCommon(const Lines& a, const Lines& b) {
    std::vector<std::vector<std::size_t>> table(a.size() + 1, std::vector<std::size_t>(b.size() + 1, 0));
    for (std::size_t i = a.size(); i-- > 0;) {
        for (std::size_t j = b.size(); j-- > 0;) {
            table[i][j] = a[i] == b[j] ? table[i + 1][j + 1] + 1 : std::max(table[i + 1][j], table[i][j + 1]);
        }
    }
    return table[0][0];
}

// Small alphabets repeat lines often, which gives many shortest edits to choose from and many
// splits; lines that one text lacks are set aside before the comparison.
TEST(LineDiff, KeepsAsManyLinesAsAnyEditCould) {
    std::mt19937 random(7);
    const std::vector<Lines> alphabets = {
        {"a\n", "b\n"}, {"a\n", "b\n", "c\n", "d\n"}, {"a\n", "b\n", "c\n", "d\n", "e\n", "f\n", "g\n", "a"}};
    for (int trial = 0; trial < 3000; ++trial) {
        const Lines& alphabet = alphabets[trial % alphabets.size()];
        const std::size_t most = trial % 10 == 0 ? 120 : 24;
        const Lines before = RandomLines(random, alphabet, most);
        Lines after = RandomLines(random, alphabet, most);
        if (trial % 3 == 0) { // a few edits of before, the common case
            after = before;
            for (int edits = trial % 5; edits > 0 && !after.empty(); --edits) {
                after.erase(after.begin() + static_cast<long>(random() % after.size()));
                after.insert(after.begin() + static_cast<long>(random() % (after.size() + 1)),
                             alphabet[random() % alphabet.size()]);
            }
        }
        std::vector<char> removed, added;
        diffLines(before, after, removed, added);
        ASSERT_EQ(removed.size(), before.size());
        ASSERT_EQ(added.size(), after.size());
        const Lines kept = Kept(before, removed);
        ASSERT_EQ(kept, Kept(after, added)) << "trial " << trial;
        ASSERT_EQ(kept.size(), LongestCommon(before, after)) << "trial " << trial;
    }
}

// Texts too unlike for the fewest changes to be worth their time still get an edit that is right.
TEST(LineDiff, TextsThatDifferThroughoutStillGetARightEdit) {
    std::mt19937 random(11);
    const Lines alphabet = {"a\n", "b\n", "c\n", "d\n", "e\n", "f\n", "g\n", "h\n"};
    const Lines before = RandomLines(random, alphabet, 40000);
    const Lines after = RandomLines(random, alphabet, 40000);
    std::vector<char> removed, added;
    diffLines(before, after, removed, added);
    const Lines kept = Kept(before, removed);
    EXPECT_EQ(kept, Kept(after, added));
    EXPECT_GT(kept.size(), std::min(before.size(), after.size()) / 2);
}

// Numbered lines of which some go, some change and some come, at the ends too, with or without a
// final line break: every line that stays is the only one of its kind, so there is one right diff,
// and its hunks, ranges and notes are those of diff -u.
TEST(UnifiedDiff, HunksAreThoseOfDiffU) {
    TempFolder folder;
    std::mt19937 random(3);
    for (int trial = 0; trial < 150; ++trial) {
        const int count = static_cast<int>(random() % 60);
        std::string before, after;
        for (int i = 1; i <= count; ++i) {
            const std::string line = "line " + std::to_string(i) + "\n";
            before += line;
            switch (random() % 12) {
            case 0:
                break; // goes
            case 1:
                after += "new " + std::to_string(i) + "\n" + line;
                break;
            case 2:
                after += "changed " + std::to_string(i) + "\n";
                break;
            default:
                after += line;
            }
        }
        if (random() % 4 == 0) {
            after += "added at the end\n";
        }
        if (random() % 4 == 0 && !before.empty()) {
            before.pop_back();
        }
        if (random() % 4 == 0 && !after.empty()) {
            after.pop_back();
        }
        const std::string expected = before == after ? "" : DiffU(folder, before, after, "f.txt");
        ASSERT_EQ(unifiedDiff(before, after, "f.txt", false), expected) << "before:\n"
                                                                        << before << "\nafter:\n"
                                                                        << after;
    }
}

} // namespace
