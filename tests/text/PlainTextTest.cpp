/*
 * Tests a check that judges a file plain text from its first 1024 bytes: the sample must hold a
 * line break unless the file is shorter than 1024 bytes, and it must hold none of the refused
 * control bytes. After a UTF-16 mark both rules apply to two-byte units, not to single bytes. Each
 * case writes raw bytes to a temporary file, asks the check and then confirms the file is
 * unchanged. Missing files, folders, pipes, devices and unreadable files must all be answered
 * false.
 */
#include "files/PlainTextFile.h"

#include <string>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "tests/text/TestFiles.h"

namespace morvella {
namespace {

using testfiles::Hex;

// Runs of 'x' place a byte at an exact offset, e.g. Letters(1023) + "\n" makes LF the 1024th byte.
std::string Letters(std::size_t count) {
    return std::string(count, 'x');
}

// The units of text in the given byte order, without a mark.
std::string Utf16(std::u16string_view text, bool bigEndian = false) {
    std::string bytes;
    for (const char16_t unit : text) {
        const char high = static_cast<char>(unit >> 8);
        const char low = static_cast<char>(unit & 0xFF);
        bytes += bigEndian ? std::string{high, low} : std::string{low, high};
    }
    return bytes;
}

// The marks are added separately because Utf16 writes none.
const std::string markLe = Hex("FF FE");
const std::string markBe = Hex("FE FF");
// Characters whose units hold bytes below 0x20 (Cyrillic 04xx, Greek 03xx), with a line break.
constexpr std::u16string_view russian = u"\u041F\u0440\u0438\u0432\u0435\u0442, \u043C\u0438\u0440\r\n";
constexpr std::u16string_view greek = u"\u039A\u03B1\u03BB\u03B7\u03BC\u03AD\u03C1\u03B1\n";

// bytes is the whole file content and plain is the answer the check must give.
struct PlainCase {
    const char* name;
    std::string bytes;
    bool plain;
};

class PlainTextTable : public ::testing::TestWithParam<PlainCase> {};

// Reading the file back checks that the check only reads it.
TEST_P(PlainTextTable, DecidesFromTheFirst1024Bytes) {
    testfiles::TempFolder folder;
    const std::string path = folder / "candidate";
    testfiles::WriteBytes(path, GetParam().bytes);
    EXPECT_EQ(isPlainTextFile(path), GetParam().plain);
    EXPECT_EQ(testfiles::ReadBytes(path), GetParam().bytes);
}

// Mark bytes count towards the sample, so 3 + 1021 bytes with no break fail. After a big-endian
// mark, 510 units plus LF end exactly at byte 1024, while 511 units push the LF past the sample.
// In the break-bytes case, 2 + 510 + 512 bytes fill the sample with no LF unit. An ESC at byte
// 1101 lies outside the sample and is never seen. Tab, form feed, 1A, 7F and high bytes are
// accepted.
INSTANTIATE_TEST_SUITE_P(
    Table, PlainTextTable,
    ::testing::Values(
        PlainCase{"Empty", "", true}, PlainCase{"OnlyUtf8Mark", Hex("EF BB BF"), true},
        PlainCase{"OnlyUtf16Mark", Hex("FF FE"), true}, PlainCase{"Letters1023", Letters(1023), true},
        PlainCase{"Letters1024", Letters(1024), false},
        PlainCase{"Letters1024ThenLf", Letters(1024) + "\n", false},
        PlainCase{"LfAsByte1024", Letters(1023) + "\n" + Letters(500), true},
        PlainCase{"CrFirstOfLongFile", Hex("0D") + Letters(3000), true},
        PlainCase{"MarkBytesCountTowards1024", Hex("EF BB BF") + Letters(1021), false},
        PlainCase{"NulLast", std::string("letters") + '\0', false},
        PlainCase{"Utf16LeWithMark", markLe + Utf16(u"line one\r\nline two\r\n"), true},
        PlainCase{"Utf16LeWithoutMark", Utf16(u"line one\r\nline two\r\n"), false},
        PlainCase{"Utf16BeWithMark", Hex("FE FF 00 61 00 0D 00 0A"), true},
        PlainCase{"Utf16LeRussian", markLe + Utf16(russian), true},
        PlainCase{"Utf16BeRussian", markBe + Utf16(russian, true), true},
        PlainCase{"Utf16LeGreek", markLe + Utf16(greek), true},
        PlainCase{"Utf16BeGreek", markBe + Utf16(greek, true), true},
        // Units whose bytes are control bytes, in the other byte order too: U+0101, U+201B, U+1B20.
        PlainCase{"Utf16UnitsHoldingControlBytes", Hex("FF FE 01 01 1B 20 20 1B 0A 00"), true},
        PlainCase{"Utf16LeControlUnit", markLe + Utf16(u"a\u0001b\r\n"), false},
        PlainCase{"Utf16BeEscapeUnit", markBe + Utf16(u"\u001B[m\n", true), false},
        PlainCase{"Utf16NulUnit", markLe + Utf16(std::u16string(u"a\0b\n", 4)), false},
        PlainCase{"Utf32IsNotUtf16", Hex("FF FE 00 00 61 00 00 00 0A 00 00 00"), false},
        PlainCase{"Utf16BeBackspaceAfterRussian", markBe + Utf16(russian, true) + Hex("04 1F 00 08"), false},
        // A line break is a unit: 0A and 0D bytes inside other units (U+0A0D, U+010A) are none.
        PlainCase{"Utf16BreakBytesAreNoLineBreak",
                  markLe + Utf16(std::u16string(255, u'\u0A0D')) + Utf16(std::u16string(256, u'\u010A')),
                  false},
        PlainCase{"Utf16LfAsLastUnitOfSample", markBe + Utf16(std::u16string(510, u'\u0430') + u"\n", true),
                  true},
        PlainCase{"Utf16LfAfterSample", markBe + Utf16(std::u16string(511, u'\u0430') + u"\n", true), false},
        // A file cut inside its last unit: the odd byte is no unit and is kept by a run as it is.
        PlainCase{"Utf16OddLastByte", markLe + Utf16(greek) + Hex("01"), true},
        PlainCase{"Utf16OddLastByteAfterControlUnit", markLe + Utf16(u"a\u0001") + Hex("61"), false},
        PlainCase{"Utf8MarkThenNul", Hex("EF BB BF 61 00 0A"), false},
        PlainCase{"TabFormFeedEndOfFile", Hex("61 09 62 0C 63 1A 0A"), true},
        PlainCase{"Escape", Hex("61 1B 5B 6D 0A"), false}, PlainCase{"VerticalTab", Hex("61 0B 62"), false},
        PlainCase{"Control01", Hex("01"), false}, PlainCase{"Control1F", Hex("1F"), false},
        PlainCase{"DeleteByteAccepted", Hex("61 7F 0A"), true},
        PlainCase{"EightBitAndInvalidUtf8", Hex("C4 E4 80 FF C3 28 0A"), true},
        PlainCase{"RejectingByteAfter1024", Letters(1000) + "\n" + Letters(100) + Hex("1B 00"), true},
        PlainCase{"IncompleteMarkIsText", Hex("EF BB"), true}),
    [](const auto& info) { return std::string(info.param.name); });

// The path with "\0x" after a real file's name must be refused, not cut at the NUL and read as
// "text". The symbolic link is followed to its text file, which passes.
TEST(PlainTextFile, WhatCannotBeOpenedOrIsNotAFileIsNotText) {
    testfiles::TempFolder folder;
    const std::string fifo = folder / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    // A pipe without a writer must be refused at once, not waited on.
    EXPECT_FALSE(isPlainTextFile(fifo));
    EXPECT_FALSE(isPlainTextFile(folder / "missing"));
    EXPECT_FALSE(isPlainTextFile(folder.Path()));
    EXPECT_FALSE(isPlainTextFile("/dev/null"));
    EXPECT_FALSE(isPlainTextFile(""));

    const std::string file = folder / "text";
    testfiles::WriteBytes(file, "text\n");
    ASSERT_EQ(::symlink("text", (folder / "link").c_str()), 0);
    EXPECT_TRUE(isPlainTextFile(folder / "link"));
    EXPECT_FALSE(isPlainTextFile(file + std::string("\0x", 2)));
}

// The file is write-only (0200); the child returns 3 if the check says true and 0 otherwise, and
// 77 means it could not switch user.
TEST(PlainTextFile, FileThatMayNotBeReadIsNotText) {
    testfiles::TempFolder folder;
    const std::string path = folder / "secret.txt";
    testfiles::WriteBytes(path, "text\n");
    ::chmod(path.c_str(), 0200);
    const int status =
        testfiles::RunInChild([&] { return isPlainTextFile(path) ? 3 : 0; }, testfiles::IsRoot());
    if (status == 77) {
        GTEST_SKIP() << "running as root and cannot switch to the user nobody";
    }
    EXPECT_EQ(status, 0);
}

} // namespace
} // namespace morvella
