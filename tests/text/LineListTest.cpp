/*
 * Tests a line list that splits text at CR LF, lone CR and lone LF, joins its lines back with CR
 * LF after each line, hands lines out by a signed index and cuts fields at a delimiter, along with
 * loading it from and saving it to files. The table suites name each case through their last
 * lambda, so a failure names its input. The split cases check setText, text() and the free
 * normaliseLineBreaks against the same expected bytes, so the list and the function must agree.
 * The disk and failure cases write raw bytes into a temporary folder, and every error case also
 * checks that the list's former lines survive.
 */
#include "files/LineListFile.h"
#include "text/LineList.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/text/TestFiles.h"
#include "text/Errors.h"

namespace morvella {
namespace {

using testfiles::Hex;

// Reads every line back through at(), so each split check also exercises indexed access. The cast
// matches the signed index that the error tests pass, such as -1.
std::vector<std::string> LinesOf(const LineList& list) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < list.size(); ++i) {
        lines.push_back(list.at(static_cast<long long>(i)));
    }
    return lines;
}

// name becomes the test's name, text is the raw input and lines are the lines the split must give.
struct SplitCase {
    const char* name;
    std::string text;
    std::vector<std::string> lines;
};

class SplitLines : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitLines, SetTextGivesTheLines) {
    LineList list;
    list.setText(GetParam().text);
    EXPECT_EQ(LinesOf(list), GetParam().lines);
}

// The expected text is every line followed by one CR LF, so "61 0D 0A 62" and "61 0D 0A 62 0D 0A"
// both give "a\r\nb\r\n", and the empty case gives "" because it has no lines.
TEST_P(SplitLines, TextReadBackIsEveryLineWithCrLf) {
    std::string expected;
    for (const std::string& line : GetParam().lines) {
        expected += line + "\r\n";
    }
    LineList list;
    list.setText(GetParam().text);
    EXPECT_EQ(list.text(), expected);
    EXPECT_EQ(normaliseLineBreaks(GetParam().text), expected);
    // Moving the text in must give the same lines as copying it.
    LineList moved;
    moved.setText(std::string(GetParam().text));
    EXPECT_EQ(moved.text(), expected);
    EXPECT_EQ(LinesOf(moved), GetParam().lines);
    // Once normal, splitting again changes nothing.
    list.setText(list.text());
    EXPECT_EQ(list.text(), expected);
}

// A final break of any kind adds no empty line ("EndsInLoneCr" gives only "a"). In "LfCr" the LF
// ends "a" and the lone CR then ends an empty line. In "CrCrLf" the first CR stands alone and the
// CR LF after it is a single break. NUL and byte order mark bytes stay inside their line.
INSTANTIATE_TEST_SUITE_P(
    Table, SplitLines,
    ::testing::Values(SplitCase{"Empty", "", {}}, SplitCase{"OneLineNoBreak", Hex("61"), {"a"}},
                      SplitCase{"CrLfNoFinalBreak", Hex("61 0D 0A 62"), {"a", "b"}},
                      SplitCase{"CrLfFinalBreak", Hex("61 0D 0A 62 0D 0A"), {"a", "b"}},
                      SplitCase{"LfOnly", Hex("61 0A 62 0A"), {"a", "b"}},
                      SplitCase{"LoneCr", Hex("61 0D 62"), {"a", "b"}},
                      SplitCase{"EndsInLoneCr", Hex("61 0D"), {"a"}}, SplitCase{"OnlyCr", Hex("0D"), {""}},
                      SplitCase{"OnlyCrLf", Hex("0D 0A"), {""}}, SplitCase{"TwoLf", Hex("0A 0A"), {"", ""}},
                      SplitCase{"CrLfCrLf", Hex("61 0D 0A 0D 0A"), {"a", ""}},
                      SplitCase{"LfCr", Hex("61 0A 0D 62"), {"a", "", "b"}},
                      SplitCase{"CrCrLf", Hex("61 0D 0D 0A 62"), {"a", "", "b"}},
                      SplitCase{"NulInsideLine", Hex("61 00 62 0D 0A"), {Hex("61 00 62")}},
                      SplitCase{"ByteOrderMarkKept", Hex("EF BB BF 61 0D 0A"), {Hex("EF BB BF 61")}}),
    [](const auto& info) { return std::string(info.param.name); });

// An empty list joins to "" while a single empty line joins to "\r\n", so the two stay distinct.
// append returns the new line's index, 0 here.
TEST(LineListJoin, EmptyListAndOneEmptyLine) {
    LineList list;
    EXPECT_EQ(list.text(), "");
    EXPECT_EQ(list.size(), 0u);
    EXPECT_EQ(list.append(""), 0u);
    EXPECT_EQ(list.text(), "\r\n");
}

// append stores a line as given, inner CR LF and a trailing CR included, so text() is no longer in
// split form. Splitting it again turns "x\r\ny" into "x" and "y", and turns "00 0D 0D 0A" into a
// NUL line ended by the lone CR plus an empty line ended by the CR LF, which makes six lines.
TEST(LineListJoin, AddKeepsCrLfInsideOneLineAndSplittingAgainGivesMore) {
    LineList list;
    list.setText("first\nlast");
    EXPECT_EQ(list.append("x\r\ny"), 2u);
    EXPECT_EQ(list.append(Hex("00 0D")), 3u);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list.at(1), "last");
    EXPECT_EQ(list.at(2), "x\r\ny");
    EXPECT_EQ(list.at(3), Hex("00 0D"));
    EXPECT_EQ(list.text(), "first\r\nlast\r\nx\r\ny\r\n" + Hex("00 0D 0D 0A"));

    LineList again;
    again.setText(list.text());
    EXPECT_EQ(LinesOf(again), (std::vector<std::string>{"first", "last", "x", "y", Hex("00"), ""}));
}

// at() must hand out its own string, because the test expects it to keep "one" after the list is
// cleared and refilled.
TEST(LineListJoin, LineHandedOutIsACopy) {
    LineList list;
    list.append("one");
    std::string line = list.at(0);
    list.clear();
    list.append("two");
    EXPECT_EQ(line, "one");
}

// takeText must leave the list empty. An rvalue passed to setText that is already in joined form
// must be kept as the same buffer, which the test checks by comparing data() pointers.
TEST(LineListJoin, TakeTextEmptiesTheListAndMovedTextIsAdopted) {
    LineList list;
    list.setText("a\r\nb\r\n");
    std::string text = list.takeText();
    EXPECT_EQ(text, "a\r\nb\r\n");
    EXPECT_EQ(list.size(), 0u);
    EXPECT_EQ(list.text(), "");

    std::string big(1 << 16, 'x');
    big += "\r\n";
    const char* buffer = big.data();
    list.setText(std::move(big));
    EXPECT_EQ(list.takeText().data(), buffer);
}

// The message must carry the index exactly as passed, including -9000000000, which does not fit in
// 32 bits. A failed at() must leave both lines in place.
TEST(LineListErrors, LineOutOfBoundsNamesTheIndex) {
    LineList list;
    list.setText("a\nb");
    const struct {
        long long index;
        const char* message;
    } cases[] = {{-1, "List index (-1) out of bounds"},
                 {2, "List index (2) out of bounds"},
                 {-9000000000LL, "List index (-9000000000) out of bounds"}};
    for (const auto& c : cases) {
        try {
            list.at(c.index);
            ADD_FAILURE() << "no error for " << c.index;
        } catch (const LineIndexError& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
    EXPECT_EQ(LinesOf(list), (std::vector<std::string>{"a", "b"}));
}

// Open, create and read errors must all be StreamError, a write error a FilerError, and both index
// errors an Exception. The path is quoted as it is, with no escaping of the quotes inside it.
TEST(LineListErrors, KindsFormOneFamily) {
    EXPECT_THROW(throw FileOpenError("x"), StreamError);
    EXPECT_THROW(throw FileCreateError("x"), StreamError);
    EXPECT_THROW(throw WriteError(), FilerError);
    EXPECT_THROW(throw ReadError(), StreamError);
    EXPECT_THROW(throw LineIndexError(0), Exception);
    EXPECT_THROW(throw ListIndexError(0), Exception);
    EXPECT_STREQ(FileOpenError("/a b/\"c\"").what(), "Unable to open file \"/a b/\"c\"\"");
    EXPECT_STREQ(FileCreateError("f.txt").what(), "Unable to create file \"f.txt\"");
    EXPECT_STREQ(WriteError().what(), "Stream write error");
    EXPECT_STREQ(ReadError().what(), "Stream read error");
    EXPECT_STREQ(ListIndexError(-1).what(), "List index (-1) out of bounds");
}

struct FieldCase {
    const char* name;
    std::string text;
    std::vector<std::string> fields;
};

// The list first holds "left over", so splitStrict must replace the old lines, not add to them.
// Each delimiter or NUL adds a field, so n cuts give n+1 fields, e.g. "==" gives three empty
// fields. Empty text gives none.
class SplitStrictFields : public ::testing::TestWithParam<FieldCase> {};

TEST_P(SplitStrictFields, CutsAtEqualsAndNul) {
    LineList list;
    list.setText("left over\n");
    list.setDelimiter('=');
    list.splitStrict(GetParam().text);
    EXPECT_EQ(LinesOf(list), GetParam().fields);
    EXPECT_EQ(list.size(), GetParam().fields.size());
}

INSTANTIATE_TEST_SUITE_P(
    Table, SplitStrictFields,
    ::testing::Values(FieldCase{"TwoWords", "a=b", {"a", "b"}}, FieldCase{"EmptySecond", "a=", {"a", ""}},
                      FieldCase{"EmptyFirst", "=b", {"", "b"}}, FieldCase{"OnlyDelimiter", "=", {"", ""}},
                      FieldCase{"ThreeWords", "a=b=c", {"a", "b", "c"}},
                      FieldCase{"NoDelimiter", "ab", {"ab"}}, FieldCase{"EmptyText", "", {}},
                      FieldCase{"TwoDelimiters", "==", {"", "", ""}},
                      FieldCase{"BlanksStay", " a = b ", {" a ", " b "}},
                      FieldCase{"NulCuts", Hex("61 00 62"), {"a", "b"}},
                      FieldCase{"NulAndDelimiter", Hex("61 00 62 3D 63"), {"a", "b", "c"}},
                      FieldCase{"LineBreaksStayInField", "a\r\n=b\n", {"a\r\n", "b\n"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A new list cuts at commas, so '=' is kept inside a field.
TEST(SplitStrict, NewListCutsAtComma) {
    LineList list;
    EXPECT_EQ(list.delimiter(), ',');
    list.splitStrict("a,b=c");
    EXPECT_EQ(LinesOf(list), (std::vector<std::string>{"a", "b=c"}));
}

// before is the bytes put on disk, lines is what loading must give, and after is the bytes saving
// must write back.
struct DiskCase {
    const char* name;
    std::string before;
    std::vector<std::string> lines;
    std::string after;
};

class LoadAndSave : public ::testing::TestWithParam<DiskCase> {};

// The list is loaded from and saved over the same path. This shows that saving writes each line
// followed by CR LF whatever the file held before.
TEST_P(LoadAndSave, RewritesTheFileWithCrLf) {
    testfiles::TempFolder folder;
    const std::string path = folder / "file.txt";
    testfiles::WriteBytes(path, GetParam().before);
    LineList list;
    loadLineList(list, path);
    EXPECT_EQ(LinesOf(list), GetParam().lines);
    saveLineList(list, path);
    EXPECT_EQ(testfiles::ReadBytes(path), GetParam().after);
}

// Every kind of break comes back as CR LF. An empty file stays empty, a final empty line
// ("EndsInTwoCrLf") survives, and NUL and mark bytes pass through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Table, LoadAndSave,
    ::testing::Values(DiskCase{"CrLfNoFinalBreak", Hex("61 0D 0A 62"), {"a", "b"}, Hex("61 0D 0A 62 0D 0A")},
                      DiskCase{"LfNoFinalBreak", Hex("61 0A 62"), {"a", "b"}, Hex("61 0D 0A 62 0D 0A")},
                      DiskCase{"LfOnly", Hex("61 0A 62 0A"), {"a", "b"}, Hex("61 0D 0A 62 0D 0A")},
                      DiskCase{"LoneCr", Hex("61 0D 62"), {"a", "b"}, Hex("61 0D 0A 62 0D 0A")},
                      DiskCase{"EndsInLoneCr", Hex("61 0D"), {"a"}, Hex("61 0D 0A")},
                      DiskCase{"Empty", "", {}, ""},
                      DiskCase{"EndsInTwoCrLf", Hex("61 0D 0A 0D 0A"), {"a", ""}, Hex("61 0D 0A 0D 0A")},
                      DiskCase{"LfCr", Hex("61 0A 0D 62"), {"a", "", "b"}, Hex("61 0D 0A 0D 0A 62 0D 0A")},
                      DiskCase{"NulAndByteOrderMarkSurvive",
                               Hex("EF BB BF 61 00 62 0A"),
                               {Hex("EF BB BF 61 00 62")},
                               Hex("EF BB BF 61 00 62 0D 0A")}),
    [](const auto& info) { return std::string(info.param.name); });

// Breaks cycle LF, CR, CR LF by i % 3, so every kind occurs about 33333 times. The test checks the
// first line, a line past index 65536 and the last one, and checks that the whole text matches
// normaliseLineBreaks.
TEST(LineListLoad, LargeFileIsReadWholeAndIndexed) {
    testfiles::TempFolder folder;
    const std::string path = folder / "big.txt";
    std::string bytes;
    for (int i = 0; i < 100000; ++i) {
        bytes += "line " + std::to_string(i) + (i % 3 == 0 ? "\n" : i % 3 == 1 ? "\r" : "\r\n");
    }
    testfiles::WriteBytes(path, bytes);
    LineList list;
    loadLineList(list, path);
    ASSERT_EQ(list.size(), 100000u);
    EXPECT_EQ(list.at(0), "line 0");
    EXPECT_EQ(list.at(65537), "line 65537");
    EXPECT_EQ(list.at(99999), "line 99999");
    EXPECT_EQ(list.text(), normaliseLineBreaks(bytes));
}

// The three paths are a missing file, a folder and a path with a NUL inside, built with an
// explicit length so the NUL is kept. For that last path EXPECT_STREQ compares both strings only
// up to the NUL.
TEST(LineListLoad, FailureNamesThePathAndKeepsTheLines) {
    testfiles::TempFolder folder;
    const std::string missing = folder / "missing.txt";
    const std::string withNul = folder.Path() + std::string("/a\0b", 4);
    for (const std::string& path : {missing, folder.Path(), withNul}) {
        LineList list;
        list.setText("kept\n");
        try {
            loadLineList(list, path);
            ADD_FAILURE() << "no error for " << path;
        } catch (const FileOpenError& error) {
            EXPECT_STREQ(error.what(), ("Unable to open file \"" + path + "\"").c_str());
        }
        EXPECT_EQ(list.text(), "kept\r\n");
    }
}

// The file is made write-only (0200). The child returns 0 only when the error names the path and
// the list still holds its one line, 3 for a wrong message or lost line and 4 when no error came.
// The skip message shows that 77 means the child could not switch user.
TEST(LineListLoad, FileThatMayNotBeReadFailsToOpen) {
    testfiles::TempFolder folder;
    const std::string path = folder / "secret.txt";
    testfiles::WriteBytes(path, "secret\n");
    ::chmod(path.c_str(), 0200);
    const int status = testfiles::RunInChild(
        [&] {
            LineList list;
            list.append("kept");
            try {
                loadLineList(list, path);
            } catch (const FileOpenError& error) {
                return std::string(error.what()) == "Unable to open file \"" + path + "\"" && list.size() == 1
                           ? 0
                           : 3;
            }
            return 4;
        },
        testfiles::IsRoot());
    if (status == 77) {
        GTEST_SKIP() << "running as root and cannot switch to the user nobody";
    }
    EXPECT_EQ(status, 0);
}

TEST(LineListLoad, FailingReadIsAnErrorNotAShortFile) {
    // Reading this process's memory from address 0 opens fine and then fails with EIO.
    const std::string path = "/proc/self/mem";
    LineList list;
    list.append("kept");
    try {
        loadLineList(list, path);
        // Whether this read fails depends on the platform, so both other outcomes skip instead of
        // failing.
        GTEST_SKIP() << path << " did not fail to read here";
    } catch (const ReadError& error) {
        EXPECT_STREQ(error.what(), "Stream read error");
    } catch (const FileOpenError&) {
        GTEST_SKIP() << path << " cannot be opened here";
    }
    EXPECT_EQ(list.text(), "kept\r\n");
}

} // namespace
} // namespace morvella
