#include "files/PlainTextFile.h"

#include <string>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "tests/text/TestFiles.h"

namespace morvella {
namespace {

using testfiles::Hex;

std::string Letters(std::size_t count) {
    return std::string(count, 'x');
}

std::string Utf16Le(std::string_view ascii) {
    std::string bytes;
    for (char c : ascii) {
        bytes += c;
        bytes += '\0';
    }
    return bytes;
}

struct PlainCase {
    const char* name;
    std::string bytes;
    bool plain;
};

class PlainTextTable : public ::testing::TestWithParam<PlainCase> {};

TEST_P(PlainTextTable, DecidesFromTheFirst1024Bytes) {
    testfiles::TempFolder folder;
    const std::string path = folder / "candidate";
    testfiles::WriteBytes(path, GetParam().bytes);
    EXPECT_EQ(isPlainTextFile(path), GetParam().plain);
    EXPECT_EQ(testfiles::ReadBytes(path), GetParam().bytes);
}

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
        PlainCase{"Utf16LeWithMark", Hex("FF FE") + Utf16Le("line one\r\nline two\r\n"), true},
        PlainCase{"Utf16LeWithoutMark", Utf16Le("line one\r\nline two\r\n"), false},
        PlainCase{"Utf16BeWithMark", Hex("FE FF 00 61 00 0D 00 0A"), true},
        PlainCase{"Utf16WithControlByte", Hex("FF FE 61 00 01 01 0D 00 0A 00"), false},
        PlainCase{"Utf16WithEscapeByte", Hex("FF FE 1B 20 0A 00"), false},
        PlainCase{"Utf8MarkThenNul", Hex("EF BB BF 61 00 0A"), false},
        PlainCase{"TabFormFeedEndOfFile", Hex("61 09 62 0C 63 1A 0A"), true},
        PlainCase{"Escape", Hex("61 1B 5B 6D 0A"), false}, PlainCase{"VerticalTab", Hex("61 0B 62"), false},
        PlainCase{"Control01", Hex("01"), false}, PlainCase{"Control1F", Hex("1F"), false},
        PlainCase{"DeleteByteAccepted", Hex("61 7F 0A"), true},
        PlainCase{"EightBitAndInvalidUtf8", Hex("C4 E4 80 FF C3 28 0A"), true},
        PlainCase{"RejectingByteAfter1024", Letters(1000) + "\n" + Letters(100) + Hex("1B 00"), true},
        PlainCase{"IncompleteMarkIsText", Hex("EF BB"), true}),
    [](const auto& info) { return std::string(info.param.name); });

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
