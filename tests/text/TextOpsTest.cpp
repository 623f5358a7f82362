/*
 * Checks the byte-level text helpers under test: replaceAll with its occurrence count, line-break
 * normalisation, ASCII-only case-insensitive search, blank trimming, lowering, path splitting,
 * plain-file existence and decimal formatting. Most cases are parameterised tables, and each row's
 * name becomes the test-name suffix. Two randomised tests run thousands of short texts built from
 * a, b, CR and LF. They compare replaceAll and normaliseLineBreaks with NaiveReplaceAll and
 * PlainTextForm. They also check that LineList gives the same bytes whether a replaced text is
 * split again or kept as it is.
 */
#include "text/TextOps.h"

#include <climits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/text/TestFiles.h"
#include "text/LineList.h"

namespace morvella {
namespace {

using testfiles::Hex;

// One table row. The name becomes the test-name suffix, so it must be a valid identifier and
// unique in the table. The result and occurrences fields are the expected output for the given
// text, pattern and replacement.
struct ReplaceCase {
    const char* name;
    std::string text;
    std::string pattern;
    std::string replacement;
    std::string result;
    std::uint64_t occurrences;
};

class ReplaceAllTable : public ::testing::TestWithParam<ReplaceCase> {};

TEST_P(ReplaceAllTable, ReplacesLeftmostWithoutOverlap) {
    const ReplaceCase& c = GetParam();
    EXPECT_EQ(replaceAll(c.text, c.pattern, c.replacement), c.result);
    // It starts at 99, so the check proves the counting overload overwrites the count, including
    // with 0 for rows that match nothing.
    std::uint64_t occurrences = 99;
    EXPECT_EQ(replaceAll(c.text, c.pattern, c.replacement, occurrences), c.result);
    EXPECT_EQ(occurrences, c.occurrences);
}

// NoOverlapOdd turns aaa into ba: the match at 0 takes bytes 0 and 1, and the lone a at 2 is
// copied as it is. ReplacementHoldsPattern shows that inserted text is never searched again.
// EmptyPattern returns the text unchanged with a count of 0. SingleByteWithNul shows that NUL is
// an ordinary byte.
INSTANTIATE_TEST_SUITE_P(
    Table, ReplaceAllTable,
    ::testing::Values(ReplaceCase{"Word", "the cat sat", "cat", "dog", "the dog sat", 1},
                      ReplaceCase{"InsideLongerWord", "cat category", "cat", "dog", "dog dogegory", 2},
                      ReplaceCase{"CaseSensitive", "Cat cat", "cat", "dog", "Cat dog", 1},
                      ReplaceCase{"NoOverlapOdd", "aaa", "aa", "b", "ba", 1},
                      ReplaceCase{"NoOverlapEven", "aaaa", "aa", "b", "bb", 2},
                      ReplaceCase{"ReplacementHoldsPattern", "abab", "ab", "abab", "abababab", 2},
                      ReplaceCase{"EmptyPattern", "abc", "", "x", "abc", 0},
                      ReplaceCase{"EmptyText", "", "a", "b", "", 0},
                      ReplaceCase{"PatternLongerThanText", "ab", "abc", "x", "ab", 0},
                      ReplaceCase{"EmptyReplacement", "a cat", "cat", "", "a ", 1},
                      ReplaceCase{"SingleByteWithNul", Hex("61 00 62 00"), Hex("00"), "--", "a--b--", 2},
                      ReplaceCase{"LineBreakInPattern", "a\r\nb\r\n", "\r\nb", "", "a\r\n", 1},
                      ReplaceCase{"HighBytes", Hex("C4 80 C4"), Hex("C4"), Hex("E4"), Hex("E4 80 E4"), 2}),
    [](const auto& info) { return std::string(info.param.name); });

// The plain rule, one position at a time.
std::string NaiveReplaceAll(const std::string& text, const std::string& pattern,
                            const std::string& replacement, std::uint64_t& occurrences) {
    occurrences = 0;
    // An empty pattern would match at every position without moving on, so the rule treats it as
    // no match and leaves the count at 0.
    if (pattern.empty()) {
        return text;
    }
    std::string result;
    std::size_t i = 0;
    while (i < text.size()) {
        // compare clamps the length to what is left of the text, so a shorter tail never equals
        // the pattern. For example, with text aaa, pattern aa and i=2, only a is compared and the
        // test fails.
        if (text.compare(i, pattern.size(), pattern) == 0) {
            result += replacement;
            // Jumping past the whole match gives leftmost non-overlapping matches: aaaa with aa
            // matches at 0 and 2, never at 1.
            i += pattern.size();
            ++occurrences;
        } else {
            result += text[i++];
        }
    }
    return result;
}

using testfiles::PlainTextForm;
using testfiles::RandomText;

// The fixed seed keeps failures repeatable. Text lengths run from 0 to 40, and pattern and
// replacement lengths from 0 to 4, so empty patterns occur. The four-letter alphabet yields CR LF,
// lone CR, lone LF and LF CR for the normalisation check.
TEST(RandomisedText, ReplaceAllAndNormaliseMatchTheirPlainRules) {
    std::mt19937 random(20240601);
    for (int round = 0; round < 20000; ++round) {
        const std::string text = RandomText(random, "ab\r\n", 40);
        const std::string pattern = RandomText(random, "ab\r\n", 4);
        const std::string replacement = RandomText(random, "ab\r\n", 4);
        std::uint64_t expectedCount = 0;
        std::uint64_t count = 0;
        const std::string expected = NaiveReplaceAll(text, pattern, replacement, expectedCount);
        // The text and pattern are printed so that a failing round can be rebuilt by hand.
        ASSERT_EQ(replaceAll(text, pattern, replacement, count), expected)
            << ::testing::PrintToString(text) << " " << ::testing::PrintToString(pattern);
        ASSERT_EQ(count, expectedCount);
        // This holds only if every line ends in CR LF, the last one included.
        ASSERT_EQ(normaliseLineBreaks(text), PlainTextForm(text)) << ::testing::PrintToString(text);
    }
}

// Words without CR and LF cannot move a line start, so a run may keep the replaced text form as it
// is instead of splitting and joining it again: both must give the same bytes.
TEST(RandomisedText, SkippingTheSplitForWordsWithoutLineBreaksGivesTheSameBytes) {
    std::mt19937 random(7);
    int checked = 0;
    for (int round = 0; round < 20000; ++round) {
        // A fresh list each round keeps the rounds independent.
        LineList list;
        list.setText(RandomText(random, "ab\r\n", 40));
        // The replacement runs on the text form that LineList itself produces, not on the raw
        // random text.
        const std::string normal = list.text();
        const std::string pattern = RandomText(random, "ab\r\n", 3);
        const std::string replacement = RandomText(random, "ab\r\n", 3);

        const std::string replaced = replaceAll(normal, pattern, replacement);
        LineList plain;
        plain.setText(replaced);
        // An empty pattern counts as break-free here too, and it leaves the text unchanged.
        const bool noBreaks = pattern.find_first_of("\r\n") == std::string::npos &&
                              replacement.find_first_of("\r\n") == std::string::npos;
        if (noBreaks) {
            // Splitting and joining again must give back the replaced bytes exactly; otherwise
            // keeping them without a split would differ.
            ASSERT_EQ(plain.text(), replaced)
                << ::testing::PrintToString(normal) << " " << ::testing::PrintToString(pattern) << " -> "
                << ::testing::PrintToString(replacement);
            // The replaced text is also already in normal form, so normalising changes nothing.
            ASSERT_EQ(normaliseLineBreaks(replaced), replaced);
            ++checked;
        }
        LineList moved;
        // Passing a temporary must give the same bytes and the same line count as passing a named
        // string.
        moved.setText(std::string(replaced));
        ASSERT_EQ(moved.text(), plain.text());
        ASSERT_EQ(moved.size(), plain.size());
    }
    // More than 1000 of the 20000 rounds must reach the break-free branch, so that the check means
    // something.
    EXPECT_GT(checked, 1000);
}

struct ContainsCase {
    const char* name;
    std::string haystack;
    std::string needle;
    bool answer;
};

class ContainsIgnoringCaseTable : public ::testing::TestWithParam<ContainsCase> {};

// Only A-Z and a-z are folded, and every other byte must match exactly.
TEST_P(ContainsIgnoringCaseTable, MapsOnlyAsciiLetters) {
    EXPECT_EQ(containsIgnoringCase(GetParam().haystack, GetParam().needle), GetParam().answer);
}

// EmptyNeedle expects false, unlike a plain substring search. PartialThenFull needs the search to
// start again after aX fails at the second X. In NonLettersExact, [ and { differ by the same 0x20
// as a letter pair, yet they are not folded. HighBytesUnmapped shows that bytes above 0x7F compare
// as they stand.
INSTANTIATE_TEST_SUITE_P(
    Table, ContainsIgnoringCaseTable,
    ::testing::Values(ContainsCase{"LowerNeedle", "Hello=World", "world", true},
                      ContainsCase{"AcrossEquals", "Hello=World", "O=W", true},
                      ContainsCase{"EmptyNeedle", "Hello=World", "", false},
                      ContainsCase{"EmptyHaystack", "", "a", false},
                      ContainsCase{"NeedleLonger", "abc", "abcd", false},
                      ContainsCase{"AtTheEnd", "xxAB", "ab", true},
                      ContainsCase{"PartialThenFull", "aXaXb", "AXB", true},
                      ContainsCase{"NonLettersExact", "[x]", "{X}", false},
                      ContainsCase{"HighBytesUnmapped", "\xC3\xA4", "\xC3\x84", false},
                      ContainsCase{"HighBytesEqual", "gr\xC3\xBC\xC3\x9F", "R\xC3\xBC", true},
                      ContainsCase{"NulIsOrdinary", Hex("61 00 62"), Hex("00 42"), true}),
    [](const auto& info) { return std::string(info.param.name); });

// Any byte up to 0x20, including NUL, tab, CR, LF and 0x1F, counts as blank at either end. An
// inner tab stays, and 0xA0 is not blank.
TEST(TrimBlanks, DropsBytesUpToBlankAtBothEndsOnly) {
    EXPECT_EQ(trimBlanks(" \t\r\n"), "");
    EXPECT_EQ(trimBlanks(Hex("00 01 20 61 09 62 1F 20")), "a\tb");
    EXPECT_EQ(trimBlanks(Hex("A0 61 A0")), Hex("A0 61 A0"));
    EXPECT_EQ(trimBlanks("word"), "word");
    EXPECT_EQ(trimBlanks(""), "");
}

// Only 0x41 to 0x5A change. The neighbours @, [, ` and {, high bytes and NUL stay the same.
TEST(AsciiLower, ChangesOnlyAToZ) {
    EXPECT_EQ(asciiLower(".WORDS"), ".words");
    EXPECT_EQ(asciiLower("@AZ[`az{"), "@az[`az{");
    EXPECT_EQ(asciiLower(Hex("C4 D6 00 41")), Hex("C4 D6 00 61"));
}

struct PathCase {
    const char* name;
    std::string path;
    std::string extension;
    std::string namePart;
    std::string withWords;
};

class PathOperations : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathOperations, ExtensionNameAndReplacement) {
    EXPECT_EQ(fileExtension(GetParam().path), GetParam().extension);
    EXPECT_EQ(fileNamePart(GetParam().path), GetParam().namePart);
    EXPECT_EQ(withExtension(GetParam().path, ".words"), GetParam().withWords);
}

// Backslash and slash both separate folders, and a drive colon ends the folder part. The extension
// starts at the last dot of the name part. So a dot in a folder name does not count, a name made
// only of .words is all extension, and a trailing dot is an extension of its own. withExtension
// drops that extension and appends the new one.
INSTANTIATE_TEST_SUITE_P(
    Table, PathOperations,
    ::testing::Values(
        PathCase{"Exe", "C:\\Tools\\app.exe", ".exe", "app.exe", "C:\\Tools\\app.words"},
        PathCase{"NoExtension", "C:\\Tools\\app", "", "app", "C:\\Tools\\app.words"},
        PathCase{"DotInFolder", "C:\\my.dir\\notes", "", "notes", "C:\\my.dir\\notes.words"},
        PathCase{"UpperExtension", "C:\\Texts\\list.WORDS", ".WORDS", "list.WORDS", "C:\\Texts\\list.words"},
        PathCase{"TwoDots", "C:\\Texts\\a.b.words", ".words", "a.b.words", "C:\\Texts\\a.b.words"},
        PathCase{"OnlyExtension", "C:\\Texts\\.words", ".words", ".words", "C:\\Texts\\.words"},
        PathCase{"TrailingDot", "C:\\Texts\\notes.", ".", "notes.", "C:\\Texts\\notes.words"},
        PathCase{"DriveColon", "C:notes.txt", ".txt", "notes.txt", "C:notes.words"},
        PathCase{"Slashes", "/home/u/notes.txt", ".txt", "notes.txt", "/home/u/notes.words"},
        PathCase{"EndsWithSeparator", "C:\\Texts\\", "", "", "C:\\Texts\\.words"},
        PathCase{"Empty", "", "", "", ".words"}),
    [](const auto& info) { return std::string(info.param.name); });

// The new extension is appended exactly as given, with no dot added. So bak yields bbak, and an
// empty extension just strips .txt.
TEST(PathOperations, ExtensionIsAppendedUnchanged) {
    EXPECT_EQ(withExtension("/a/b.txt", "bak"), "/a/bbak");
    EXPECT_EQ(withExtension("/a/b.txt", ""), "/a/b");
}

// Symlinks are followed. A link to a file counts, but a link to a folder or a dangling link does
// not. /dev/null counts because only folders are excluded. A path through a file, an empty path
// and a path with an embedded NUL all give false.
TEST(fileExistsPlain, OnlyEntriesThatAreNotFolders) {
    testfiles::TempFolder folder;
    const std::string file = folder / "file.txt";
    testfiles::WriteBytes(file, "x");
    ASSERT_EQ(::symlink("file.txt", (folder / "link").c_str()), 0);
    ASSERT_EQ(::symlink(".", (folder / "folderLink").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", (folder / "dangling").c_str()), 0);

    EXPECT_TRUE(fileExistsPlain(file));
    EXPECT_TRUE(fileExistsPlain(folder / "link"));
    EXPECT_TRUE(fileExistsPlain("/dev/null"));
    EXPECT_FALSE(fileExistsPlain(folder.Path()));
    EXPECT_FALSE(fileExistsPlain(folder / "folderLink"));
    EXPECT_FALSE(fileExistsPlain(folder / "dangling"));
    EXPECT_FALSE(fileExistsPlain(folder / "missing"));
    EXPECT_FALSE(fileExistsPlain(file + "/below"));
    EXPECT_FALSE(fileExistsPlain(""));
    EXPECT_FALSE(fileExistsPlain(file + std::string("\0x", 2)));
}

TEST(decimalText, DigitsWithMinusSignOnly) {
    EXPECT_EQ(decimalText(7), "7");
    EXPECT_EQ(decimalText(0), "0");
    EXPECT_EQ(decimalText(-15), "-15");
    EXPECT_EQ(decimalText(2147483647), "2147483647");
    // The most negative value has a magnitude that does not fit in long long, yet it must still
    // come out in full.
    EXPECT_EQ(decimalText(LLONG_MIN), "-9223372036854775808");
}

} // namespace
} // namespace morvella
