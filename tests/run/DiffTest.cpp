#include "run/RunDiff.h"

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "run/ReplaceRun.h"
#include "run/SequenceDiff.h"
#include "run/UnifiedDiff.h"
#include "tests/run/TempFiles.h"

namespace {

using namespace morvella;
using tempfiles::ReadBytes;
using tempfiles::TempFolder;
using tempfiles::WriteBytes;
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

// Small alphabets repeat items often, which gives many shortest edits to choose from and many
// splits; lines that one text lacks are set aside before the comparison.
TEST(SequenceDiff, KeepsAsManyLinesAsAnyEditCould) {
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
        diffSequences(before, after, removed, added);
        ASSERT_EQ(removed.size(), before.size());
        ASSERT_EQ(added.size(), after.size());
        const Lines kept = Kept(before, removed);
        ASSERT_EQ(kept, Kept(after, added)) << "trial " << trial;
        ASSERT_EQ(kept.size(), LongestCommon(before, after)) << "trial " << trial;
    }
}

// Sequences too unlike for the fewest changes to be worth their time still get an edit that is right.
TEST(SequenceDiff, TextsThatDifferThroughoutStillGetARightEdit) {
    std::mt19937 random(11);
    const Lines alphabet = {"a\n", "b\n", "c\n", "d\n", "e\n", "f\n", "g\n", "h\n"};
    const Lines before = RandomLines(random, alphabet, 40000);
    const Lines after = RandomLines(random, alphabet, 40000);
    std::vector<char> removed, added;
    diffSequences(before, after, removed, added);
    const Lines kept = Kept(before, removed);
    EXPECT_EQ(kept, Kept(after, added));
    EXPECT_GT(kept.size(), std::min(before.size(), after.size()) / 2);
}

// The diff of two texts given whole, or in pieces: sizes[k] is the length of the k-th piece, taken
// in turn from before and from after, until both have ended.
FileDiff Diff(std::string_view before, std::string_view after, const DiffLimits& limits = {},
              TextEncoding encoding = TextEncoding::Bytes, bool textForm = false,
              const std::vector<std::size_t>& sizes = {}) {
    RunDiff diff(limits);
    diff.begin(encoding, textForm);
    if (sizes.empty()) {
        diff.before(before);
        diff.after(after);
        return diff.finish();
    }
    std::size_t a = 0, b = 0;
    for (std::size_t k = 0; a < before.size() || b < after.size(); ++k) {
        const std::size_t size = sizes[k % sizes.size()];
        // Before runs ahead of after, as in a run, though not always.
        if ((k % 3 != 2 && a < before.size()) || b == after.size()) {
            diff.before(before.substr(a, size));
            a = std::min(before.size(), a + size);
        } else {
            diff.after(after.substr(b, size));
            b = std::min(after.size(), b + size);
        }
    }
    return diff.finish();
}

std::string Shown(const FileDiff& diff) {
    return unifiedDiff(diff, "f", false);
}

std::string Numbered(int count, const std::vector<int>& changed, const std::string& ending) {
    std::string text;
    for (int i = 1; i <= count; ++i) {
        const bool change = std::find(changed.begin(), changed.end(), i) != changed.end();
        text += (change ? "new " : "line ") + std::to_string(i) + ending;
    }
    return text;
}

// Changes with up to two contexts of lines alike between them share a hunk; one line more parts
// them. Ranges count lines from 1; CR LF and LF are line breaks, a lone CR is not.
TEST(RunDiff, HunksWithContext) {
    const std::string before = Numbered(20, {}, "\r\n");
    struct Row {
        const char* name;
        std::vector<int> changed;
        std::vector<std::string> headers;
    };
    const std::vector<Row> rows{
        {"first line", {1}, {"@@ -1,4 +1,4 @@"}},
        {"last line", {20}, {"@@ -17,4 +17,4 @@"}},
        {"six alike between: one hunk", {5, 12}, {"@@ -2,14 +2,14 @@"}},
        {"seven alike between: two", {5, 13}, {"@@ -2,7 +2,7 @@", "@@ -10,7 +10,7 @@"}},
        {"side by side", {9, 10, 11}, {"@@ -6,9 +6,9 @@"}},
    };
    for (const Row& row : rows) {
        const FileDiff diff = Diff(before, Numbered(20, row.changed, "\r\n"));
        ASSERT_EQ(diff.hunks.size(), row.headers.size()) << row.name;
        EXPECT_EQ(diff.changedLines, row.changed.size()) << row.name;
        const std::string shown = Shown(diff);
        for (const std::string& header : row.headers) {
            EXPECT_NE(shown.find("\n" + header + "\n"), std::string::npos) << row.name << "\n" << shown;
        }
    }
    // Lines next to each other: all of them before, then all after, as diff -u has them.
    EXPECT_EQ(Shown(Diff("a\nb\nc\n", "a\nB\nC\n")),
              "--- a/f\n+++ b/f\n@@ -1,3 +1,3 @@\n a\n-b\n-c\n+B\n+C\n");
    EXPECT_EQ(Shown(Diff("x\r\ny\rz", "x\r\ny\rZ")),
              "--- a/f\n+++ b/f\n@@ -1,2 +1,2 @@\n x\n-y\\rz\n\\ No newline at end of file\n+y\\rZ\n"
              "\\ No newline at end of file\n");
    EXPECT_TRUE(Diff("same\r\n", "same\r\n").hunks.empty());
}

// Lines that one text lacks (a word held a line break) still give a right diff.
TEST(RunDiff, LinesOnOneSideOnly) {
    EXPECT_EQ(Shown(Diff("a\nb\n", "a\nb\nc\nd\n")), "--- a/f\n+++ b/f\n@@ -1,2 +1,4 @@\n a\n b\n+c\n+d\n");
    EXPECT_EQ(Shown(Diff("a\nb\n", "")), "--- a/f\n+++ b/f\n@@ -1,2 +0,0 @@\n-a\n-b\n");
}

// Random texts whose lines change in place, with every kind of line break, cut into pieces of one
// byte and of random sizes, give the diff of the whole texts.
TEST(RunDiff, PiecesCutAnywhere) {
    std::mt19937 random(5);
    const std::vector<std::string> words{"cat", "dog", "a", "", "long line of words", "\xC3\xA9t\xC3\xA9"};
    const std::vector<std::string> breaks{"\r\n", "\n", "\r"};
    DiffLimits small;
    small.lineShown = 7; // lines cut too
    for (int trial = 0; trial < 300; ++trial) {
        std::string before, after;
        const int lines = static_cast<int>(random() % 80);
        const unsigned rarity = trial % 2 == 0 ? 5 : 30; // lines alike long enough to be skipped
        for (int i = 0; i < lines; ++i) {
            const std::string& word = words[random() % words.size()];
            const std::string& ending = i + 1 == lines && random() % 3 == 0 ? "" : breaks[random() % 3];
            before += word + ending;
            after += (random() % rarity == 0 ? words[random() % words.size()] : word) + ending;
        }
        for (const DiffLimits& limits : {DiffLimits{}, small}) {
            const std::string whole = Shown(Diff(before, after, limits));
            ASSERT_EQ(Shown(Diff(before, after, limits, TextEncoding::Bytes, false, {1})), whole) << trial;
            std::vector<std::size_t> sizes;
            for (int k = 0; k < 7; ++k) {
                sizes.push_back(1 + random() % 9);
            }
            ASSERT_EQ(Shown(Diff(before, after, limits, TextEncoding::Bytes, false, sizes)), whole) << trial;
        }
    }
}

std::string Utf16(std::u16string_view text, bool bigEndian) {
    std::string bytes;
    for (const char16_t unit : text) {
        const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
    }
    return bytes;
}

// UTF-16 texts are shown as UTF-8, their line breaks brought to CR LF before as the rewriter brings
// them after; a unit and a surrogate pair cut between pieces still decode.
TEST(RunDiff, Utf16Decoded) {
    for (const bool bigEndian : {false, true}) {
        const std::string before = Utf16(u"caf\u00e9 cat\n\U0001F600 cat\rend", bigEndian);
        const std::string after = Utf16(u"caf\u00e9 dog\r\n\U0001F600 cat\r\nend\r\n", bigEndian);
        const TextEncoding encoding = bigEndian ? TextEncoding::Utf16BE : TextEncoding::Utf16LE;
        const std::string expected = "--- a/f\n+++ b/f\n@@ -1,3 +1,3 @@\n-caf\xC3\xA9 cat\n+caf\xC3\xA9 dog\n"
                                     " \xF0\x9F\x98\x80 cat\n end\n";
        EXPECT_EQ(Shown(Diff(before, after, {}, encoding, true)), expected) << bigEndian;
        EXPECT_EQ(Shown(Diff(before, after, {}, encoding, true, {1})), expected) << bigEndian;
        EXPECT_EQ(Shown(Diff(before, after, {}, encoding, true, {3, 5})), expected) << bigEndian;
    }
}

// A line longer than the bound is shown cut and says so; it is still compared whole.
TEST(RunDiff, LongLineShownCut) {
    DiffLimits limits;
    limits.lineShown = 16;
    const std::string line(100, 'x');
    const FileDiff diff =
        Diff("a\n" + line + "1\r\n", "a\n" + line + "2\r\n", limits, TextEncoding::Bytes, false, {10});
    ASSERT_EQ(diff.hunks.size(), 1u);
    const DiffEntry& entry = diff.hunks[0].entries.at(1);
    ASSERT_TRUE(entry.changed);
    EXPECT_EQ(entry.before->text, std::string(16, 'x'));
    EXPECT_EQ(entry.before->length, 101u);
    EXPECT_TRUE(entry.after->cut());
    EXPECT_NE(Shown(diff).find("\\ Line cut: 16 of its 101 bytes shown\n"), std::string::npos) << Shown(diff);
}

// The words that differ, by byte range in either line, neighbours joined.
TEST(RunDiff, ReplacedWords) {
    struct Row {
        std::string before, after;
        std::vector<ByteRange> beforeWords, afterWords;
    };
    const std::vector<Row> rows{
        {"the cat sat on the cat mat", "the dog sat on the dog mat", {{4, 7}, {19, 22}}, {{4, 7}, {19, 22}}},
        {"colours!", "colors!", {{0, 7}}, {{0, 6}}},
        {"a cat.", "a big dog.", {{2, 5}}, {{2, 9}}},
        {"x = old_name;", "x = ;", {{4, 12}}, {}},
    };
    for (const Row& row : rows) {
        const FileDiff diff = Diff(row.before + "\n", row.after + "\n");
        ASSERT_EQ(diff.hunks.size(), 1u) << row.before;
        const DiffEntry& entry = diff.hunks[0].entries.at(0);
        EXPECT_EQ(entry.beforeWords, row.beforeWords) << row.before;
        EXPECT_EQ(entry.afterWords, row.afterWords) << row.after;
    }
}

// Past the changed lines kept, the rest are counted only; a hunk that holds too much ends early.
TEST(RunDiff, Limits) {
    DiffLimits limits;
    limits.changesKept = 2;
    const FileDiff kept = Diff(Numbered(40, {}, "\n"), Numbered(40, {3, 20, 30, 35, 40}, "\n"), limits);
    EXPECT_EQ(kept.changedLines, 5u);
    EXPECT_EQ(kept.changesNotKept(), 3u);
    EXPECT_EQ(kept.hunks.size(), 2u);

    limits = DiffLimits();
    limits.hunkHeld = 20;
    const FileDiff parted = Diff(Numbered(10, {}, "\n"), Numbered(10, {4, 5, 6, 7}, "\n"), limits);
    EXPECT_GT(parted.hunks.size(), 1u);
    EXPECT_EQ(parted.changesNotKept(), 0u);
}

class DiffHost : public RunHost {
public:
    std::vector<std::string> files;
    WordList words;
    std::vector<std::pair<FileOutcome, FileDiff>> diffs;

    std::size_t fileCount() override { return files.size(); }
    std::string filePath(std::size_t index) override { return files.at(index); }
    const WordList& wordList() override { return words; }
    void fileDiffed(const FileOutcome& outcome, const FileDiff& diff) override {
        diffs.emplace_back(outcome, diff);
    }
};

// Through the run: each file's diff, whether only its line breaks change, and nothing written.
TEST(RunDiff, OfARun) {
    TempFolder folder;
    DiffHost host;
    host.words.append({"cat", "dog"});
    const std::vector<std::string> texts{"a\ncat\n", "a\nb", "a\r\nb\r\n",
                                         "\xFF\xFE" + Utf16(u"one cat\n", false)};
    for (std::size_t i = 0; i < texts.size(); ++i) {
        host.files.push_back(folder / ("f" + std::to_string(i)));
        WriteBytes(host.files.back(), texts[i]);
    }
    RunOptions options;
    options.dryRun = true;
    options.diff = true;
    runReplacement(host, options);
    ASSERT_EQ(host.diffs.size(), texts.size());
    EXPECT_EQ(Shown(host.diffs[0].second), "--- a/f\n+++ b/f\n@@ -1,2 +1,2 @@\n a\n-cat\n+dog\n");
    EXPECT_FALSE(host.diffs[0].second.lineBreaksOnly);
    EXPECT_TRUE(host.diffs[1].second.lineBreaksOnly);
    EXPECT_TRUE(host.diffs[1].second.hunks.empty());
    EXPECT_FALSE(host.diffs[2].second.lineBreaksOnly) << "unchanged";
    EXPECT_EQ(Shown(host.diffs[3].second), "--- a/f\n+++ b/f\n@@ -1 +1 @@\n-one cat\n+one dog\n");
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(ReadBytes(host.files[i]), texts[i]);
    }

    // Abandoned before it starts, the run stops at its first file.
    std::atomic<bool> abandon{true};
    options.abandon = &abandon;
    host.diffs.clear();
    EXPECT_TRUE(runReplacement(host, options).stopped);
    EXPECT_TRUE(host.diffs.empty());
}

} // namespace
