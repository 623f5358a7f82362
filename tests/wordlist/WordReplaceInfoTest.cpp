/*
 * Checks the word replacement list against its file format and its in-memory operations: how
 * loading splits lines into pairs, how saving writes them, and how indexing, deletion and lookup
 * behave. Loads go through bytes written to a temporary folder and come back as plain string
 * pairs, so every expectation compares contents, not list objects. Error cases check the exact
 * message and what the list holds afterwards.
 */
#include "wordlist/WordReplaceInfo.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/run/TempFiles.h"
#include "text/Errors.h"

namespace morvella {
namespace {

using tempfiles::Hex;
using tempfiles::ReadBytes;
using tempfiles::TempFolder;
using tempfiles::WriteBytes;

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Copies each pair's two words out by index, so lists compare with EXPECT_EQ and a snapshot taken
// before a call is not changed by it.
Pairs PairsOf(const TWordReplaceInfoList& list) {
    Pairs pairs;
    for (int i = 0; i < list.Count(); ++i) {
        pairs.emplace_back(list.Item(i).BaseWord, list.Item(i).ReplacementWord);
    }
    return pairs;
}

// The list takes ownership of the new pair through Add; a fresh pair starts with both words empty.
void AddPair(TWordReplaceInfoList& list, const std::string& base, const std::string& replacement) {
    auto pair = std::make_unique<TWordReplaceInfo>();
    pair->BaseWord = base;
    pair->ReplacementWord = replacement;
    list.Add(std::move(pair));
}

// Always writes the same file name, so repeated calls in one folder overwrite the earlier bytes
// and the four loads of one case can share a folder.
Pairs LoadBytes(const TempFolder& folder, const std::string& bytes) {
    WriteBytes(folder / "list.words", bytes);
    TWordReplaceInfoList list;
    list.LoadFromFile(folder / "list.words");
    return PairsOf(list);
}

struct LineCase {
    const char* name;
    std::string line;
    Pairs pairs; // what the line loads as: one pair or none
};

class WordPairLineRead : public ::testing::TestWithParam<LineCase> {};

// Each trailing break style, or none, must give the same result, so a final line break never adds
// or changes a pair.
TEST_P(WordPairLineRead, LoadsAsOnePairOrNone) {
    const LineCase& row = GetParam();
    TempFolder folder;
    EXPECT_EQ(LoadBytes(folder, row.line), row.pairs) << "without a line break";
    EXPECT_EQ(LoadBytes(folder, row.line + "\r\n"), row.pairs) << "with CR LF";
    EXPECT_EQ(LoadBytes(folder, row.line + "\n"), row.pairs) << "with LF";
    EXPECT_EQ(LoadBytes(folder, row.line + "\r"), row.pairs) << "with CR";
}

// A line gives a pair only when it splits into exactly two fields at one separator, an equals sign
// or a NUL byte; more or fewer fields, or an empty line, give none. Nothing else is touched:
// blanks around the separator, a leading byte order mark and high bytes all stay in the words.
INSTANTIATE_TEST_SUITE_P(ByteExamples, WordPairLineRead,
                         ::testing::Values(LineCase{"Plain", Hex("61 3D 62"), {{"a", "b"}}},
                                           LineCase{"BlanksKept", Hex("61 20 3D 20 62"), {{"a ", " b"}}},
                                           LineCase{"EmptyReplacement", Hex("61 3D"), {{"a", ""}}},
                                           LineCase{"EmptyBaseWord", Hex("3D 62"), {{"", "b"}}},
                                           LineCase{"BothEmpty", Hex("3D"), {{"", ""}}},
                                           LineCase{"NulSplitsLikeEquals", Hex("61 00 62"), {{"a", "b"}}},
                                           LineCase{"ThreeFieldsSkipped", Hex("61 3D 3D 62"), {}},
                                           LineCase{"OneFieldSkipped", Hex("61 62"), {}},
                                           LineCase{"EmptyLineSkipped", "", {}},
                                           LineCase{"NulAndEqualsSkipped", Hex("61 00 62 3D 63"), {}},
                                           LineCase{"ByteOrderMarkStaysInBaseWord",
                                                    Hex("EF BB BF 61 3D 62"),
                                                    {{"\xEF\xBB\xBF"
                                                      "a",
                                                      "b"}}},
                                           LineCase{"HighBytesKept", Hex("C4 3D E9"), {{"\xC4", "\xE9"}}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Each pair is saved as base word, separator and replacement, then CR LF, the last line included;
// an empty replacement still gets its separator, and the saved file loads back as the same pairs.
TEST(WordListFile, SavesTheTenByteFile) {
    TempFolder folder;
    TWordReplaceInfoList list;
    AddPair(list, "a", "b");
    AddPair(list, "cd", "");
    list.SaveToFile(folder / "list.words");
    EXPECT_EQ(ReadBytes(folder / "list.words"), Hex("61 3D 62 0D 0A 63 64 3D 0D 0A"));
    EXPECT_EQ(PairsOf(list), (Pairs{{"a", "b"}, {"cd", ""}})) << "saving leaves the list as it was";

    TWordReplaceInfoList readBack;
    readBack.LoadFromFile(folder / "list.words");
    EXPECT_EQ(PairsOf(readBack), PairsOf(list));
}

// Lines that do not split into exactly two fields drop out without disturbing the order of the
// others; the last line needs no break.
TEST(WordListFile, SixLineFileLoadsThreePairsInFileOrder) {
    const std::string bytes = Hex("61 3D 31 0A 0A 79 0D 0A 3D 7A 0D 70 3D 71 3D 72 0D 0A 77 00 76");
    TempFolder folder;
    EXPECT_EQ(LoadBytes(folder, bytes), (Pairs{{"a", "1"}, {"", "z"}, {"w", "v"}}));
}

// An empty list saves as an empty file, and loading that file clears the pair added in between, so
// loading never appends.
TEST(WordListFile, EmptyListAndEmptyFile) {
    TempFolder folder;
    TWordReplaceInfoList list;
    list.SaveToFile(folder / "empty.words");
    EXPECT_EQ(ReadBytes(folder / "empty.words"), "");
    AddPair(list, "x", "y");
    list.LoadFromFile(folder / "empty.words");
    EXPECT_EQ(list.Count(), 0);
}

// Loading discards the five pairs already held; two pairs with the same base word are both kept,
// in file order.
TEST(WordListFile, LoadingReplacesTheListAndKeepsDuplicates) {
    TWordReplaceInfoList list;
    for (const char* word : {"1", "2", "3", "4", "5"}) {
        AddPair(list, word, word);
    }
    TempFolder folder;
    WriteBytes(folder / "two.words", "a=x\r\na=y\r\n");
    list.LoadFromFile(folder / "two.words");
    EXPECT_EQ(PairsOf(list), (Pairs{{"a", "x"}, {"a", "y"}}));
}

TEST(WordListFile, MixedLineBreaksLoadTheSamePairs) {
    TempFolder folder;
    EXPECT_EQ(LoadBytes(folder, "a=b\nc=d\re=f\r\ng=h"),
              (Pairs{{"a", "b"}, {"c", "d"}, {"e", "f"}, {"g", "h"}}));
}

// A base word holding the separator is written without escaping, so its line has three fields and
// is skipped on reload: such a pair is lost across a save and load, while the other survives.
TEST(WordListFile, PairWithEqualsIsSavedButDroppedOnReload) {
    TempFolder folder;
    TWordReplaceInfoList list;
    AddPair(list, "a=b", "c");
    AddPair(list, "d", "e");
    list.SaveToFile(folder / "list.words");
    EXPECT_EQ(ReadBytes(folder / "list.words"), "a=b=c\r\nd=e\r\n");
    list.LoadFromFile(folder / "list.words");
    EXPECT_EQ(PairsOf(list), (Pairs{{"d", "e"}}));
}

// The list is emptied even when the file cannot be opened, and the message quotes the path as
// given; a folder passed as the file fails the same way.
TEST(WordListFile, FileThatCannotBeOpenedLeavesTheListEmpty) {
    TempFolder folder;
    TWordReplaceInfoList list;
    AddPair(list, "a", "b");
    const std::string missing = folder / "missing.words";
    try {
        list.LoadFromFile(missing);
        FAIL() << "no error";
    } catch (const EFOpenError& error) {
        EXPECT_STREQ(error.what(), ("Unable to open file \"" + missing + "\"").c_str());
    }
    EXPECT_EQ(list.Count(), 0);

    AddPair(list, "a", "b");
    EXPECT_THROW(list.LoadFromFile(folder.Path()), EFOpenError) << "a folder is no word list file";
    EXPECT_EQ(list.Count(), 0);
}

// Unlike a failed load, a failed save leaves the pairs untouched.
TEST(WordListFile, SaveToMissingFolderFailsAndKeepsTheList) {
    TempFolder folder;
    TWordReplaceInfoList list;
    AddPair(list, "a", "b");
    const std::string path = folder / "no/such/folder/list.words";
    try {
        list.SaveToFile(path);
        FAIL() << "no error";
    } catch (const EFCreateError& error) {
        EXPECT_STREQ(error.what(), ("Unable to create file \"" + path + "\"").c_str());
    }
    EXPECT_EQ(PairsOf(list), (Pairs{{"a", "b"}}));
}

// One call that must fail on a five-pair list, and the exact message it must raise.
struct IndexCase {
    const char* name;
    std::function<void(TWordReplaceInfoList&)> call;
    const char* message;
};

class ListIndexError : public ::testing::TestWithParam<IndexCase> {};

// With five pairs the valid indices are 0 to 4, so 5 is the first past the end; the message must
// name the index as passed, negative ones included, and no pair may change.
TEST_P(ListIndexError, NamesTheIndexAndChangesNothing) {
    TWordReplaceInfoList list;
    for (const char* word : {"a", "b", "c", "d", "e"}) {
        AddPair(list, word, "x");
    }
    const Pairs before = PairsOf(list);
    try {
        GetParam().call(list);
        FAIL() << "no error";
    } catch (const EListError& error) {
        EXPECT_STREQ(error.what(), GetParam().message);
    }
    EXPECT_EQ(PairsOf(list), before);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ListIndexError,
    ::testing::Values(
        IndexCase{"ItemAtCount", [](auto& list) { list.Item(5); }, "List index (5) out of bounds"},
        IndexCase{"ItemBelowZero", [](auto& list) { list.Item(-1); }, "List index (-1) out of bounds"},
        IndexCase{"DeleteAtCount", [](auto& list) { list.Delete(5); }, "List index (5) out of bounds"},
        IndexCase{"DeleteBelowZero", [](auto& list) { list.Delete(-3); }, "List index (-3) out of bounds"}),
    [](const auto& info) { return std::string(info.param.name); });

// Deleting index 0 moves the later pairs down one place, Clear on an empty list is allowed, and
// Add returns the new pair's index, 0 on an empty list.
TEST(WordList, DeleteMovesLaterPairsDownAndClearEmpties) {
    TWordReplaceInfoList list;
    AddPair(list, "a", "1");
    AddPair(list, "b", "2");
    EXPECT_EQ(list.Count(), 2);
    AddPair(list, "c", "3");
    list.Delete(0);
    EXPECT_EQ(PairsOf(list), (Pairs{{"b", "2"}, {"c", "3"}}));
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Add(std::make_unique<TWordReplaceInfo>()), 0);
    EXPECT_EQ(PairsOf(list), (Pairs{{"", ""}})) << "a new pair has both words empty";
}

// Lookup compares the whole base word byte for byte, case, blanks and length included, and returns
// the first match as a pointer into the list, so a change made through it changes the stored pair;
// an empty list gives nullptr even for the empty word.
TEST(WordList, FindByBaseWordIsExactAndFindsTheFirst) {
    TWordReplaceInfoList list;
    EXPECT_EQ(list.FindByBaseWord("a"), nullptr);
    EXPECT_EQ(list.FindByBaseWord(""), nullptr);

    AddPair(list, "Cat", "1");
    AddPair(list, "a", "x");
    AddPair(list, "a", "y");
    AddPair(list, "cat ", "2");
    AddPair(list, "", "3");

    TWordReplaceInfo* found = list.FindByBaseWord("a");
    ASSERT_EQ(found, &list.Item(1));
    found->ReplacementWord = "z";
    EXPECT_EQ(list.Item(1).ReplacementWord, "z");
    EXPECT_EQ(list.Item(2).ReplacementWord, "y");

    EXPECT_EQ(list.FindByBaseWord("cat"), nullptr) << "case and trailing blanks count";
    EXPECT_EQ(list.FindByBaseWord("Cat"), &list.Item(0));
    EXPECT_EQ(list.FindByBaseWord("cat "), &list.Item(3));
    EXPECT_EQ(list.FindByBaseWord(""), &list.Item(4));
    EXPECT_EQ(list.FindByBaseWord(std::string("a\0", 2)), nullptr) << "lengths count";
}

// WordPairLine joins the two words with the separator, blanks kept. DefaultListFileFor swaps the
// file name's extension for .words, or appends .words where there is none; a dot in a folder name
// does not count.
TEST(WordList, PairLineAndDefaultListFile) {
    TWordReplaceInfo pair;
    pair.BaseWord = "a b";
    pair.ReplacementWord = " c";
    EXPECT_EQ(WordPairLine(pair), "a b= c");
    EXPECT_EQ(WordPairLine(TWordReplaceInfo{}), "=");

    EXPECT_EQ(DefaultListFileFor("/usr/local/bin/morvella"), "/usr/local/bin/morvella.words");
    EXPECT_EQ(DefaultListFileFor("/opt/tool.bin"), "/opt/tool.words");
    EXPECT_EQ(DefaultListFileFor("/home/u/my.dir/morvella"), "/home/u/my.dir/morvella.words");
}

} // namespace
} // namespace morvella
