/*
 * Checks how files are judged for a run. Each table row writes its bytes under a file name in a
 * temporary folder, then compares examineFile's refusal kind and reason text, checks
 * isAcceptedFile against it, and checks that the file's bytes are unchanged. A second test walks
 * paths that cannot be read, expecting the system's message; the write-only case runs in a child
 * and is skipped on status 77. A seeded random test checks that plainTextRefusal gives a reason
 * exactly when isPlainTextSample refuses the sample.
 */
#include "run/AcceptedFiles.h"

#include <filesystem>
#include <random>
#include <ostream>
#include <string>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "tests/run/TempFiles.h"
#include "text/PlainText.h"
#include "text/PlainTextReason.h"

namespace morvella {
namespace {

using tempfiles::Hex;
using tempfiles::ReadBytes;
using tempfiles::TempFolder;
using tempfiles::WriteBytes;

// One table row: the test name, a file name whose extension can mark a word list in any letter
// case, the bytes, and the expected refusal and reason, which is empty for accepted files and word
// list files.
struct VerdictCase {
    const char* name;
    std::string fileName;
    std::string bytes;
    FileRefusal refusal;
    std::string reason;
};

// Prints only the row's name, so a failing row is named rather than shown as raw bytes.
void PrintTo(const VerdictCase& row, std::ostream* out) {
    *out << row.name;
}

class Verdicts : public ::testing::TestWithParam<VerdictCase> {};

// Whether a file joins a run, and why not: what the command tells the user.
TEST_P(Verdicts, SayWhyAFileIsLeftOut) {
    const VerdictCase& row = GetParam();
    TempFolder folder;
    const std::string path = folder / row.fileName;
    WriteBytes(path, row.bytes);
    const FileVerdict verdict = examineFile(path);
    EXPECT_EQ(verdict.refusal, row.refusal);
    EXPECT_EQ(verdict.reason, row.reason);
    // A file is accepted exactly when examineFile refuses nothing.
    EXPECT_EQ(isAcceptedFile(path), row.refusal == FileRefusal::None);
    EXPECT_EQ(ReadBytes(path), row.bytes);
}

// Offsets count bytes from the file's start, byte-order mark included. For example, "line one\n"
// is 9 bytes and "line" adds 4, so 0x01 sits at 13, and in FF FE 41 04 0A 00 02 00 the unit 02 00
// begins at byte 6.
INSTANTIATE_TEST_SUITE_P(
    Table, Verdicts,
    ::testing::Values(VerdictCase{"PlainText", "a.txt", "a\r\nb", FileRefusal::None, ""},
                      VerdictCase{"Empty", "a.txt", "", FileRefusal::None, ""},
                      VerdictCase{"ControlByteAtItsOffset", "a.txt", "line one\nline\x01",
                                  FileRefusal::NotPlainText, "control byte 0x01 at offset 13"},
                      VerdictCase{"NulByte", "a.txt", std::string("n\0a\n", 4), FileRefusal::NotPlainText,
                                  "control byte 0x00 at offset 1"},
                      VerdictCase{"ControlAfterUtf8Mark", "a.txt", Hex("EF BB BF 61 1B 0A"),
                                  FileRefusal::NotPlainText, "control byte 0x1B at offset 4"},
                      VerdictCase{"ControlUnitAfterUtf16Mark", "a.txt", Hex("FF FE 41 04 0A 00 02 00"),
                                  FileRefusal::NotPlainText, "control character U+0002 at offset 6"},
                      VerdictCase{"ControlUnitBigEndian", "a.txt", Hex("FE FF 00 07 04 41"),
                                  FileRefusal::NotPlainText, "control character U+0007 at offset 2"},
                      VerdictCase{"NoLineBreakInTheSample", "a.txt", std::string(1024, 'x') + "\n",
                                  FileRefusal::NotPlainText, "no line break in the first 1,024 bytes"},
                      VerdictCase{"WordListFile", "list.WoRdS", "a=b\r\n", FileRefusal::WordListFile, ""},
                      // The plain-text test comes first: a word list that is not text says so.
                      VerdictCase{"WordListFileNotText", "list.words", "\x02", FileRefusal::NotPlainText,
                                  "control byte 0x02 at offset 0"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Verdicts, FilesThatCannotBeReadCarryTheSystemsReason) {
    TempFolder folder;
    const std::string fifo = folder / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A link whose target is missing reports the same as a missing file.
    std::filesystem::create_symlink(folder / "gone", folder / "dangling");
    const std::pair<std::string, std::string> rows[] = {
        {folder / "missing", "No such file or directory"},
        {folder / "dangling", "No such file or directory"},
        {folder.Path(), "Is a directory"},
        {fifo, "not a regular file"},
        {"/dev/null", "not a regular file"},
        {folder / "missing/below", "No such file or directory"},
    };
    for (const auto& [path, reason] : rows) {
        const FileVerdict verdict = examineFile(path);
        EXPECT_EQ(verdict.refusal, FileRefusal::Unreadable) << path;
        EXPECT_EQ(verdict.reason, reason) << path;
    }

    const std::string locked = folder / "locked.txt";
    WriteBytes(locked, "a\n");
    ::chmod(locked.c_str(), 0200);
    const int status = testfiles::RunInChild(
        [&] {
            const FileVerdict verdict = examineFile(locked);
            return verdict.refusal == FileRefusal::Unreadable && verdict.reason == "Permission denied" ? 0
                                                                                                       : 1;
        },
        testfiles::IsRoot());
    if (status == 77) {
        GTEST_SKIP() << "cannot run as an unprivileged user here";
    }
    EXPECT_EQ(status, 0);
}

// The reason is given by a second reading of the rule: it must refuse exactly what the rule refuses.
TEST(PlainTextReason, RefusesExactlyWhatTheRuleRefuses) {
    // A fixed seed keeps every round the same from run to run.
    std::mt19937 random(24);
    // The length is given so the embedded 00 byte stays in the alphabet.
    const std::string alphabet("ab\t\n\r\x0c\x1a\x01\x00\x1f\xff\xfe\xef\xbb\xbf", 15);
    const std::string starts[] = {"", Hex("FF FE"), Hex("FE FF"), Hex("EF BB BF")};
    for (int round = 0; round < 20000; ++round) {
        // Rounds cycle through no mark, UTF-16 LE, UTF-16 BE and UTF-8 marks.
        std::string sample = starts[round % 4];
        // Every fifth round makes about 1,100 bytes with one inserted newline, 04 or space at a
        // random place, so the line break falls inside or past the first 1,024 bytes.
        if (round % 5 == 0) {
            // Long enough for the line-break rule, with at most one line break or control byte.
            sample += testfiles::RandomText(random, "xyz", 1100);
            const std::size_t at = std::uniform_int_distribution<std::size_t>(0, sample.size())(random);
            sample.insert(at, std::string(1, "\n\x04 "[round % 3]));
        } else {
            sample += testfiles::RandomText(random, alphabet, 12);
        }
        const std::string reason = plainTextRefusal(sample);
        ASSERT_EQ(reason.empty(), isPlainTextSample(sample))
            << testing::PrintToString(sample) << ": " << reason;
    }
}

} // namespace
} // namespace morvella
