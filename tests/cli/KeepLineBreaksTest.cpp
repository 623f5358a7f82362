/*
 * Rewrites files with --keep-line-breaks and checks that LF, CR, CR LF and UTF-16 of either byte
 * order come through byte for byte while cat becomes dog. Two more tests check that a file with no
 * occurrence is not written at all, and that --diff then shows the replacements without any
 * line-break note.
 */
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <sys/time.h>

#include <gtest/gtest.h>

#include "tests/cli/BatchProcess.h"
#include "tests/run/TempFiles.h"

// The real command with --keep-line-breaks: only the replacements change a file.
namespace {

using morvella::batchprocess::Result;
using morvella::batchprocess::RunBatch;
using morvella::tempfiles::ReadBytes;
using morvella::tempfiles::TempFolder;
using morvella::tempfiles::WriteBytes;

struct KeepCase {
    const char* name;
    std::string before;
    std::string after;
};

void PrintTo(const KeepCase& row, std::ostream* out) {
    *out << row.name;
}

class KeepLineBreaks : public ::testing::TestWithParam<KeepCase> {};

TEST_P(KeepLineBreaks, OnlyTheOccurrencesChange) {
    const KeepCase& row = GetParam();
    TempFolder folder;
    // The list's own line ends in CR LF, yet only dog is written into the files.
    WriteBytes(folder / "list.words", "cat=dog\r\n");
    WriteBytes(folder / "text.txt", row.before);
    const Result result =
        RunBatch({{"--keep-line-breaks", "-w", folder / "list.words", folder / "text.txt"}});
    EXPECT_EQ(result.status, 0) << result.err;
    // Every row holds cat twice, hence 2 occurrences in the one file.
    EXPECT_EQ(result.out, "Files rewritten: 1, unchanged: 0, occurrences replaced: 2\n");
    EXPECT_EQ(ReadBytes(folder / "text.txt"), row.after);
}

// The UTF-16 rows give an explicit length of 16, the byte order mark plus seven two-byte code
// units, because the zero bytes would otherwise end the literal early. The big-endian row has no
// final line break.
INSTANTIATE_TEST_SUITE_P(Table, KeepLineBreaks,
                         ::testing::Values(KeepCase{"Lf", "a cat\nthe cat\nend", "a dog\nthe dog\nend"},
                                           KeepCase{"LfAtTheEnd", "cat\ncat\n", "dog\ndog\n"},
                                           KeepCase{"Cr", "cat\rcat\r\r", "dog\rdog\r\r"},
                                           KeepCase{"Mixed", "cat\r\n\ncat\r\rx", "dog\r\n\ndog\r\rx"},
                                           KeepCase{"Utf16LittleEndian",
                                                    std::string("\xFF\xFE"
                                                                "c\0a\0t\0\n\0c\0a\0t\0",
                                                                16),
                                                    std::string("\xFF\xFE"
                                                                "d\0o\0g\0\n\0d\0o\0g\0",
                                                                16)},
                                           KeepCase{"Utf16BigEndian",
                                                    std::string("\xFE\xFF\0c\0a\0t\0\r\0c\0a\0t", 16),
                                                    std::string("\xFE\xFF\0d\0o\0g\0\r\0d\0o\0g", 16)}),
                         [](const auto& info) { return std::string(info.param.name); });

// A file without an occurrence would get CR LF without the option; with it, it is not written at
// all: same inode, same modification time.
TEST(KeepLineBreaksFile, WithoutAnOccurrenceIsLeftUnwritten) {
    TempFolder folder;
    WriteBytes(folder / "list.words", "cat=dog\r\n");
    const std::string text = folder / "text.txt";
    WriteBytes(text, "no pets\nhere");
    // Both times are set to a fixed value far in the past, so any rewrite would move the
    // modification time even within the second of the write above.
    const timeval old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimes(text.c_str(), old), 0);
    struct stat before {};
    ASSERT_EQ(::stat(text.c_str(), &before), 0);

    const Result result = RunBatch({{"--keep-line-breaks", "-w", folder / "list.words", text}});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "Files rewritten: 0, unchanged: 1, occurrences replaced: 0\n");
    struct stat after {};
    ASSERT_EQ(::stat(text.c_str(), &after), 0);
    EXPECT_EQ(ReadBytes(text), "no pets\nhere");
    // An unchanged inode shows the file was not replaced by a new one.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
}

// The diff shows the replacements only, with no note on line breaks.
TEST(KeepLineBreaksFile, DiffShowsOnlyTheReplacements) {
    TempFolder folder;
    WriteBytes(folder / "list.words", "cat=dog\r\n");
    WriteBytes(folder / "lf.txt", "one\ncat\nthree");
    // 10 bytes: the byte order mark and four code units, cat and LF.
    WriteBytes(folder / "utf16.txt", std::string("\xFF\xFE"
                                                 "c\0a\0t\0\n\0",
                                                 10));
    const Result result = RunBatch({{"--keep-line-breaks", "--diff", "--color=never", "-w",
                                     folder / "list.words", folder / "lf.txt", folder / "utf16.txt"}});
    EXPECT_EQ(result.status, 0) << result.err;
    // The output is searched rather than compared whole, so the checks hold whichever file's hunk
    // carries the change.
    EXPECT_EQ(result.out.find("line breaks"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("-cat"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("+dog"), std::string::npos) << result.out;
    // --diff is a dry run, so lf.txt keeps its LF line breaks and its cat.
    EXPECT_EQ(ReadBytes(folder / "lf.txt"), "one\ncat\nthree");
}

} // namespace
