/*
 * Checks WordList with GoogleTest: loading from bytes written into a temporary folder, saving and
 * reading the bytes back, index errors, lookup by find word, the line text of a pair, and where
 * the default list file is found. Parameterized suites take tables of rows, each printed by name
 * through PrintTo so a failure names its row. LoadBytes writes bytes, loads them into a fresh list
 * and returns the pairs, so one row can be checked once per line ending. ScopedEnv sets HOME and
 * XDG_CONFIG_HOME only for the default-path test and restores them when it ends.
 */
#include "wordlist/WordList.h"

#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <sys/stat.h>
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

// Copies each pair in index order as plain strings, so whole lists compare with EXPECT_EQ and
// print on failure.
Pairs PairsOf(const WordList& list) {
    Pairs pairs;
    for (int i = 0; i < list.size(); ++i) {
        pairs.emplace_back(list.at(i).findWord, list.at(i).replacement);
    }
    return pairs;
}

void AddPair(WordList& list, const std::string& base, const std::string& replacement) {
    list.append({base, replacement});
}

// Each call overwrites the same file in the folder, so one TempFolder serves several calls.
Pairs LoadBytes(const TempFolder& folder, const std::string& bytes) {
    WriteBytes(folder / "list.words", bytes);
    WordList list;
    list.loadFromFile(folder / "list.words");
    return PairsOf(list);
}

// One row of the line-reading table; name also becomes the test name.
struct LineCase {
    const char* name;
    std::string line;
    Pairs pairs; // what the line loads as: one pair or none
};

// GoogleTest finds this overload by argument lookup, so a failing row is shown by its name instead
// of its bytes.
void PrintTo(const LineCase& row, std::ostream* out) {
    *out << row.name;
}

class WordPairLineRead : public ::testing::TestWithParam<LineCase> {};

// Each line is loaded four times, alone and with each of the three line endings, and must give the
// same pairs: a trailing line break never changes what a line yields.
TEST_P(WordPairLineRead, LoadsAsOnePairOrNone) {
    const LineCase& row = GetParam();
    TempFolder folder;
    EXPECT_EQ(LoadBytes(folder, row.line), row.pairs) << "without a line break";
    EXPECT_EQ(LoadBytes(folder, row.line + "\r\n"), row.pairs) << "with CR LF";
    EXPECT_EQ(LoadBytes(folder, row.line + "\n"), row.pairs) << "with LF";
    EXPECT_EQ(LoadBytes(folder, row.line + "\r"), row.pairs) << "with CR";
}

// A NUL byte splits like "=", a line with no separator or more than one yields nothing, an empty
// side gives an empty word, and bytes are kept as they are, a leading byte order mark included.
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

// Each pair is written as find word, "=", replacement and CR LF, an empty replacement included;
// saving leaves the list as it was and the file reads back to the same pairs.
TEST(WordListFile, SavesTheTenByteFile) {
    TempFolder folder;
    WordList list;
    AddPair(list, "a", "b");
    AddPair(list, "cd", "");
    list.saveToFile(folder / "list.words");
    EXPECT_EQ(ReadBytes(folder / "list.words"), Hex("61 3D 62 0D 0A 63 64 3D 0D 0A"));
    EXPECT_EQ(PairsOf(list), (Pairs{{"a", "b"}, {"cd", ""}})) << "saving leaves the list as it was";

    WordList readBack;
    readBack.loadFromFile(folder / "list.words");
    EXPECT_EQ(PairsOf(readBack), PairsOf(list));
}

// Empty lines and lines that give no pair are skipped, and the pairs keep file order.
TEST(WordListFile, SixLineFileLoadsThreePairsInFileOrder) {
    const std::string bytes = Hex("61 3D 31 0A 0A 79 0D 0A 3D 7A 0D 70 3D 71 3D 72 0D 0A 77 00 76");
    TempFolder folder;
    EXPECT_EQ(LoadBytes(folder, bytes), (Pairs{{"a", "1"}, {"", "z"}, {"w", "v"}}));
}

// The command names the lines that give no pair; an empty line is no mistake and is not named. Lines
// are counted as the file is split, at CR LF, lone CR and lone LF alike.
TEST(WordListFile, SkippedLinesAreToldByNumberAndReason) {
    TempFolder folder;
    WriteBytes(folder / "list.words",
               Hex("61 3D 31 0A 0A 79 0D 0A 3D 7A 0D 70 3D 71 3D 72 0D 0A 77 00 76 0D 3D 3D"));
    WordList list;
    // Exactly three entries are asserted below, so the earlier entry must be replaced, not
    // appended to.
    std::vector<SkippedLine> skipped{{99, SkippedLine::Reason::NoSeparator}}; // left from an earlier load
    list.loadFromFile(folder / "list.words", &skipped);
    EXPECT_EQ(PairsOf(list), (Pairs{{"a", "1"}, {"", "z"}, {"w", "v"}}));
    ASSERT_EQ(skipped.size(), 3u);
    EXPECT_EQ(skipped[0].line, 3u);
    EXPECT_EQ(skipped[0].reason, SkippedLine::Reason::NoSeparator);
    EXPECT_EQ(skipped[1].line, 5u);
    EXPECT_EQ(skipped[1].reason, SkippedLine::Reason::ManySeparators);
    EXPECT_EQ(skipped[2].line, 7u);
    EXPECT_EQ(skipped[2].reason, SkippedLine::Reason::ManySeparators);
}

// Saving an empty list writes an empty file, and loading an empty file empties a list that had a
// pair.
TEST(WordListFile, EmptyListAndEmptyFile) {
    TempFolder folder;
    WordList list;
    list.saveToFile(folder / "empty.words");
    EXPECT_EQ(ReadBytes(folder / "empty.words"), "");
    AddPair(list, "x", "y");
    list.loadFromFile(folder / "empty.words");
    EXPECT_EQ(list.size(), 0);
}

// Load replaces the five pairs rather than merging, and two lines with the same find word both
// load.
TEST(WordListFile, LoadingReplacesTheListAndKeepsDuplicates) {
    WordList list;
    for (const char* word : {"1", "2", "3", "4", "5"}) {
        AddPair(list, word, word);
    }
    TempFolder folder;
    WriteBytes(folder / "two.words", "a=x\r\na=y\r\n");
    list.loadFromFile(folder / "two.words");
    EXPECT_EQ(PairsOf(list), (Pairs{{"a", "x"}, {"a", "y"}}));
}

TEST(WordListFile, MixedLineBreaksLoadTheSamePairs) {
    TempFolder folder;
    EXPECT_EQ(LoadBytes(folder, "a=b\nc=d\re=f\r\ng=h"),
              (Pairs{{"a", "b"}, {"c", "d"}, {"e", "f"}, {"g", "h"}}));
}

// Save writes a find word holding "=" as it is, giving a line with two separators that a reload
// skips, so only the d pair comes back.
TEST(WordListFile, PairWithEqualsIsSavedButDroppedOnReload) {
    TempFolder folder;
    WordList list;
    AddPair(list, "a=b", "c");
    AddPair(list, "d", "e");
    list.saveToFile(folder / "list.words");
    EXPECT_EQ(ReadBytes(folder / "list.words"), "a=b=c\r\nd=e\r\n");
    list.loadFromFile(folder / "list.words");
    EXPECT_EQ(PairsOf(list), (Pairs{{"d", "e"}}));
}

// An open failure throws FileOpenError naming the path in quotes, yet the list is still emptied; a
// folder path fails the same way.
TEST(WordListFile, FileThatCannotBeOpenedLeavesTheListEmpty) {
    TempFolder folder;
    WordList list;
    AddPair(list, "a", "b");
    const std::string missing = folder / "missing.words";
    try {
        list.loadFromFile(missing);
        FAIL() << "no error";
    } catch (const FileOpenError& error) {
        EXPECT_STREQ(error.what(), ("Unable to open file \"" + missing + "\"").c_str());
    }
    EXPECT_EQ(list.size(), 0);

    AddPair(list, "a", "b");
    EXPECT_THROW(list.loadFromFile(folder.Path()), FileOpenError) << "a folder is no word list file";
    EXPECT_EQ(list.size(), 0);
}

// A failed create throws FileCreateError naming the path in quotes and keeps the pairs as they
// were.
TEST(WordListFile, SaveToMissingFolderFailsAndKeepsTheList) {
    TempFolder folder;
    WordList list;
    AddPair(list, "a", "b");
    const std::string path = folder / "no/such/folder/list.words";
    try {
        list.saveToFile(path);
        FAIL() << "no error";
    } catch (const FileCreateError& error) {
        EXPECT_STREQ(error.what(), ("Unable to create file \"" + path + "\"").c_str());
    }
    EXPECT_EQ(PairsOf(list), (Pairs{{"a", "b"}}));
}

// call runs one indexed operation on a five-pair list; message is the expected what() text.
struct IndexCase {
    const char* name;
    std::function<void(WordList&)> call;
    const char* message;
};

void PrintTo(const IndexCase& row, std::ostream* out) {
    *out << row.name;
}

class OutOfBounds : public ::testing::TestWithParam<IndexCase> {};

// The list has indexes 0 to 4, so 5 and any negative index throw ListIndexError with that index in
// the text, and the pairs are the same after the throw.
TEST_P(OutOfBounds, NamesTheIndexAndChangesNothing) {
    WordList list;
    for (const char* word : {"a", "b", "c", "d", "e"}) {
        AddPair(list, word, "x");
    }
    const Pairs before = PairsOf(list);
    try {
        GetParam().call(list);
        FAIL() << "no error";
    } catch (const ListIndexError& error) {
        EXPECT_STREQ(error.what(), GetParam().message);
    }
    EXPECT_EQ(PairsOf(list), before);
}

INSTANTIATE_TEST_SUITE_P(
    Table, OutOfBounds,
    ::testing::Values(
        IndexCase{"ItemAtCount", [](auto& list) { list.at(5); }, "List index (5) out of bounds"},
        IndexCase{"ItemBelowZero", [](auto& list) { list.at(-1); }, "List index (-1) out of bounds"},
        IndexCase{"DeleteAtCount", [](auto& list) { list.removeAt(5); }, "List index (5) out of bounds"},
        IndexCase{"DeleteBelowZero", [](auto& list) { list.removeAt(-3); }, "List index (-3) out of bounds"}),
    [](const auto& info) { return std::string(info.param.name); });

// removeAt(0) moves later pairs down, clear on an empty list is harmless, and append returns the
// new pair's index, 0 here.
TEST(WordList, DeleteMovesLaterPairsDownAndClearEmpties) {
    WordList list;
    AddPair(list, "a", "1");
    AddPair(list, "b", "2");
    EXPECT_EQ(list.size(), 2);
    AddPair(list, "c", "3");
    list.removeAt(0);
    EXPECT_EQ(PairsOf(list), (Pairs{{"b", "2"}, {"c", "3"}}));
    list.clear();
    EXPECT_EQ(list.size(), 0);
    list.clear();
    EXPECT_EQ(list.size(), 0);
    EXPECT_EQ(list.append({}), 0);
    EXPECT_EQ(PairsOf(list), (Pairs{{"", ""}})) << "a new pair has both words empty";
}

// find returns a pointer into the list, so writing through it changes the stored pair; with
// duplicates it gives the first, and on an empty list it gives nullptr.
TEST(WordList, FindByBaseWordIsExactAndFindsTheFirst) {
    WordList list;
    EXPECT_EQ(list.find("a"), nullptr);
    EXPECT_EQ(list.find(""), nullptr);

    AddPair(list, "Cat", "1");
    AddPair(list, "a", "x");
    AddPair(list, "a", "y");
    AddPair(list, "cat ", "2");
    AddPair(list, "", "3");

    WordPair* found = list.find("a");
    ASSERT_EQ(found, &list.at(1));
    found->replacement = "z";
    EXPECT_EQ(list.at(1).replacement, "z");
    EXPECT_EQ(list.at(2).replacement, "y");

    // Whole strings are compared with case and blanks, so "cat" matches neither "Cat" nor "cat ".
    EXPECT_EQ(list.find("cat"), nullptr) << "case and trailing blanks count";
    EXPECT_EQ(list.find("Cat"), &list.at(0));
    EXPECT_EQ(list.find("cat "), &list.at(3));
    EXPECT_EQ(list.find(""), &list.at(4));
    // Two bytes, "a" and NUL, differ from "a" by length, so nothing matches.
    EXPECT_EQ(list.find(std::string("a\0", 2)), nullptr) << "lengths count";
}

// The line is find word, "=", replacement, blanks kept; an empty pair gives just "=".
TEST(WordList, PairLine) {
    WordPair pair;
    pair.findWord = "a b";
    pair.replacement = " c";
    EXPECT_EQ(wordPairLine(pair), "a b= c");
    EXPECT_EQ(wordPairLine(WordPair{}), "=");
}

// Sets an environment variable (or unsets it) for one scope.
class ScopedEnv {
public:
    // Saves the old value, if any, before changing it; a null value unsets the variable.
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) {
            m_old = old;
        }
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    // Puts the old value back, or unsets the variable if it had none.
    ~ScopedEnv() { m_old ? ::setenv(m_name, m_old->c_str(), 1) : ::unsetenv(m_name); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    // Only the pointer is kept, so the name string must outlive this object; the literals used
    // here do.
    const char* m_name;
    std::optional<std::string> m_old;
};

// The list beside the executable when it exists there (its extension replaced), else the one in
// the configuration folder, whose folders the first save creates.
TEST(WordList, DefaultListFile) {
    // HOME points into the temporary folder, so the fallback path is known in advance.
    TempFolder folder;
    const std::string home = folder / "home";
    const ScopedEnv homeEnv("HOME", home.c_str());
    struct Row {
        const char* xdg; // nullptr: unset
        std::string expected;
    };
    const std::string xdg = folder / "xdg";
    // An absolute XDG_CONFIG_HOME is used as the configuration folder; unset, relative or empty
    // falls back to HOME/.config.
    const Row rows[] = {
        {xdg.c_str(), xdg + "/morvella/morvella.words"},
        {nullptr, home + "/.config/morvella/morvella.words"},
        {"relative/xdg", home + "/.config/morvella/morvella.words"},
        {"", home + "/.config/morvella/morvella.words"},
    };
    const std::string bin = folder / "bin";
    // bin holds no list file yet, so every row of the first loop takes the configuration path.
    ASSERT_EQ(::mkdir(bin.c_str(), 0755), 0);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.xdg ? row.xdg : "unset");
        const ScopedEnv xdgEnv("XDG_CONFIG_HOME", row.xdg);
        EXPECT_EQ(defaultListFileFor(bin + "/morvella"), row.expected);
        // The folder must then exist with mode 0700, read back through stat.
        createFoldersFor(row.expected);
        struct stat info {};
        const std::string listFolder = row.expected.substr(0, row.expected.rfind('/'));
        ASSERT_EQ(::stat(listFolder.c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0700u);
    }
    // A portable copy beside the executable wins; its name is the executable's with ".words".
    for (const char* name : {"morvella", "tool.bin"}) {
        const std::string beside =
            bin + "/" + std::string(name).substr(0, std::string(name).find('.')) + ".words";
        std::ofstream(beside) << "a=b\r\n";
        EXPECT_EQ(defaultListFileFor(bin + "/" + name), beside);
    }
    // A folder of that name is no list.
    ASSERT_EQ(::mkdir((bin + "/other.words").c_str(), 0755), 0);
    // other.words is a folder, so the configuration path is used.
    EXPECT_EQ(defaultListFileFor(bin + "/other"), home + "/.config/morvella/morvella.words");
    // A folder that cannot be made is reported for the list's path.
    EXPECT_THROW(createFoldersFor(bin + "/morvella.words/sub/list.words"), FileCreateError);
}

} // namespace
} // namespace morvella
