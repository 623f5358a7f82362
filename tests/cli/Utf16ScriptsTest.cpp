/*
 * Writes UTF-16 files with a byte order mark in either order, runs morvella-batch over each with a
 * one-pair UTF-8 word list, and checks the file's bytes afterwards. Utf16 builds both the input
 * and the expected bytes, so each check also requires the rewrite to keep the mark and the byte
 * order. Each ScriptCase row is one test. A row whose after equals its before expects the file to
 * be refused as not plain text, rather than a clean status.
 */
#include <ostream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "tests/cli/BatchProcess.h"
#include "tests/run/TempFiles.h"

namespace {

using morvella::batchprocess::Result;
using morvella::batchprocess::RunBatch;
using morvella::tempfiles::ReadBytes;
using morvella::tempfiles::TempFolder;
using morvella::tempfiles::WriteBytes;

// The mark and the units of text in the given byte order.
std::string Utf16(std::u16string_view text, bool bigEndian) {
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    // Each 16-bit unit becomes two bytes: unit 0x1234 gives \x12\x34 big-endian and \x34\x12
    // little-endian. Units are written one by one, so a character outside the basic plane goes out
    // as its two surrogates.
    for (const char16_t unit : text) {
        const char high = static_cast<char>(unit >> 8);
        const char low = static_cast<char>(unit & 0xFF);
        bytes += bigEndian ? std::string{high, low} : std::string{low, high};
    }
    return bytes;
}

struct ScriptCase {
    const char* name;
    bool bigEndian;
    std::string words; // the word list, UTF-8
    std::u16string before;
    std::u16string after; // the same as before: the file is not plain text and stays as it is
};

// gtest prints a row by its name alone in failure messages and test names, not by its bytes.
void PrintTo(const ScriptCase& row, std::ostream* out) {
    *out << row.name;
}

class Utf16Script : public ::testing::TestWithParam<ScriptCase> {};

// Text whose units hold bytes below 0x20 is taken as plain text and rewritten unit by unit.
TEST_P(Utf16Script, IsTakenAndRewrittenInItsOwnUnits) {
    const ScriptCase& row = GetParam();
    TempFolder folder;
    WriteBytes(folder / "list.words", row.words);
    WriteBytes(folder / "text.txt", Utf16(row.before, row.bigEndian));
    const Result result = RunBatch({{"-w", folder / "list.words", folder / "text.txt"}});
    EXPECT_EQ(ReadBytes(folder / "text.txt"), Utf16(row.after, row.bigEndian)) << result.err;
    // An equal before and after marks the refused case. There the file is checked unchanged and
    // the message looked for, and the status is not checked.
    if (row.after == row.before) {
        EXPECT_NE(result.err.find("not a plain text file"), std::string::npos) << result.err;
    } else {
        EXPECT_EQ(result.status, 0) << result.err;
    }
}

// "Привет, мир" / "Здравствуй, мир", "Καλημέρα κόσμε" / "Καλημέρα φίλε".
const char* const russianWords =
    "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82="
    "\xD0\x97\xD0\xB4\xD1\x80\xD0\xB0\xD0\xB2\xD1\x81\xD1\x82\xD0\xB2\xD1\x83\xD0\xB9\n";
// The expected text turns each \n into \r\n and ends its last line with \r\n, though this input
// has no final line break.
const char16_t* const russianBefore =
    u"\u041F\u0440\u0438\u0432\u0435\u0442, \u043C\u0438\u0440\n\u043C\u0438\u0440";
const char16_t* const russianAfter = u"\u0417\u0434\u0440\u0430\u0432\u0441\u0442\u0432\u0443\u0439, "
                                     u"\u043C\u0438\u0440\r\n\u043C\u0438\u0440\r\n";
const char* const greekWords = "\xCE\xBA\xCF\x8C\xCF\x83\xCE\xBC\xCE\xB5=\xCF\x86\xCE\xAF\xCE\xBB\xCE\xB5\n";
const char16_t* const greekBefore =
    u"\u039A\u03B1\u03BB\u03B7\u03BC\u03AD\u03C1\u03B1 \u03BA\u03CC\u03C3\u03BC\u03B5\r\n";
const char16_t* const greekAfter =
    u"\u039A\u03B1\u03BB\u03B7\u03BC\u03AD\u03C1\u03B1 \u03C6\u03AF\u03BB\u03B5\r\n";

INSTANTIATE_TEST_SUITE_P(
    Table, Utf16Script,
    ::testing::Values(ScriptCase{"RussianLittleEndian", false, russianWords, russianBefore, russianAfter},
                      ScriptCase{"RussianBigEndian", true, russianWords, russianBefore, russianAfter},
                      ScriptCase{"GreekLittleEndian", false, greekWords, greekBefore, greekAfter},
                      ScriptCase{"GreekBigEndian", true, greekWords, greekBefore, greekAfter},
                      ScriptCase{"ControlUnitIsNotText", false, greekWords,
                                 u"\u03BA\u03CC\u03C3\u03BC\u03B5\u0007\n",
                                 u"\u03BA\u03CC\u03C3\u03BC\u03B5\u0007\n"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
