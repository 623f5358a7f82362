/*
 * Runs the real command in filter mode and holds it to file mode. Each table row gives the same
 * bytes to a file rewritten in place and to a run that reads standard input. The filtered output
 * must equal the rewritten file, and both totals lines must report the same occurrence count. Two
 * more tests pin down filter mode's refusal of input that is not plain text and its silence under
 * -q.
 */
#include <filesystem>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cli/BatchProcess.h"
#include "tests/run/TempFiles.h"

namespace {

using morvella::batchprocess::Launch;
using morvella::batchprocess::Result;
using morvella::batchprocess::RunBatch;
using morvella::tempfiles::ReadBytes;
using morvella::tempfiles::TempFolder;
using morvella::tempfiles::WriteBytes;
using Strings = std::vector<std::string>;

// Enough pairs for a file's rewrite to share one scan between them, each feeding the next, so that
// the filter, which applies them pair by pair, is held to the same bytes by a different path.
const char* const chainList = "cat=dog\ndog sat=x\nsat=cat\nlog=LOG\nta=at\nx=yy\n";

// The number in the totals line of either mode; -1 where there is none.
long long Occurrences(const std::string& text) {
    // The pattern leaves out the first letter, so it matches the totals line whether or not that
    // word is capitalised; std::stoll throws on a count beyond long long.
    std::smatch match;
    if (!std::regex_search(text, match, std::regex(R"(ccurrences replaced: (\d+))"))) {
        return -1;
    }
    return std::stoll(match[1]);
}

// 1 MiB of words whose 12-byte period puts a word across every 256 KiB seam.
std::string Words(std::size_t size) {
    // Whole 12-byte periods are appended until the size is reached, so the result is the next
    // multiple of 12. For example, Words(2048) gives 171 periods, 2052 bytes.
    std::string text;
    while (text.size() < size) {
        text += "catalog sat\n";
    }
    return text;
}

std::string Utf16Le(const std::string& ascii) {
    // After the little-endian byte order mark, each input byte is followed by a zero byte, so "ab"
    // becomes FF FE 61 00 62 00.
    std::string bytes = "\xFF\xFE";
    for (const char c : ascii) {
        bytes += c;
        bytes += '\0';
    }
    return bytes;
}

struct FilterCase {
    const char* name;
    std::string input;
    bool dash; // name standard input as "-"
};

void PrintTo(const FilterCase& row, std::ostream* out) {
    *out << row.name;
}

class FilterMode : public ::testing::TestWithParam<FilterCase> {};

TEST_P(FilterMode, WritesTheBytesTheFileModeWrites) {
    const FilterCase& row = GetParam();
    TempFolder folder;
    const std::string list = folder / "chain.words";
    const std::string input = folder / "input.txt";
    const std::string file = folder / "file.txt";
    WriteBytes(list, chainList);
    WriteBytes(input, row.input);
    WriteBytes(file, row.input);

    // Both forms take their input from input.txt through the child's standard input; the dash rows
    // also name it as "-".
    Launch filter(row.dash ? Strings{"-w", list, "-"} : Strings{"-w", list});
    filter.input = input;
    const Result filtered = RunBatch(filter);
    // file.txt holds the same bytes and is rewritten in place, so its bytes afterwards are what
    // the filter must have printed.
    const Result inPlace = RunBatch({{"-w", list, file}});

    ASSERT_EQ(inPlace.status, 0) << inPlace.err;
    EXPECT_EQ(filtered.status, 0) << filtered.err;
    EXPECT_EQ(filtered.out, ReadBytes(file));
    // Filter mode prints its totals on the error stream and file mode on standard output, so the
    // counts come from different streams.
    EXPECT_EQ(Occurrences(filtered.err), Occurrences(inPlace.out)) << filtered.err;
    EXPECT_EQ(ReadBytes(input), row.input) << "the input is only read";
}

// NulPastTheSample puts the zero byte after 2052 bytes of words, where the refusal test below puts
// it at offset 3; here both runs must still exit 0 and agree.
INSTANTIATE_TEST_SUITE_P(
    Table, FilterMode,
    ::testing::Values(FilterCase{"LineFeeds", "a cat sat\non the log\nta", false},
                      FilterCase{"CrLf", "catalog sat\r\ndog sat\r\n", true},
                      FilterCase{"WordsAcrossPieces", Words(std::size_t(1) << 20), false},
                      FilterCase{"Empty", "", true},
                      FilterCase{"NulPastTheSample", Words(2048) + std::string("cat\0sat\n", 8), false},
                      FilterCase{"Utf16", Utf16Le("a cat sat\ncatalog\r"), true}),
    [](const ::testing::TestParamInfo<FilterCase>& info) { return std::string(info.param.name); });

TEST(FilterModeRefusal, NotPlainTextWritesNothing) {
    TempFolder folder;
    WriteBytes(folder / "list.words", "cat=dog\n");
    // The zero byte sits at offset 3, ahead of 4104 bytes of words; exit status 2 must come with
    // nothing at all on standard output.
    WriteBytes(folder / "input.bin", std::string("cat\0sat\n", 8) + Words(4096));
    Launch launch({"-w", folder / "list.words", "-"});
    launch.input = folder / "input.bin";
    const Result result = RunBatch(launch);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(
        result.err,
        "morvella-batch: standard input: not plain text (control byte 0x00 at offset 3); nothing written\n");
}

TEST(FilterModeRefusal, QuietLeavesTheErrorStreamEmpty) {
    TempFolder folder;
    WriteBytes(folder / "list.words", "cat=dog\n");
    WriteBytes(folder / "input.txt", "cat\n");
    Launch launch({"-q", "-w", folder / "list.words"});
    launch.input = folder / "input.txt";
    const Result result = RunBatch(launch);
    EXPECT_EQ(result.status, 0);
    // The input's LF comes out as CR LF, and -q keeps the totals line off the error stream.
    EXPECT_EQ(result.out, "dog\r\n");
    EXPECT_EQ(result.err, "");
}

} // namespace
