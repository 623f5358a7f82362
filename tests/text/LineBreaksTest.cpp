#include "text/LineBreaks.h"

#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tests/text/TestFiles.h"
#include "text/Errors.h"
#include "text/LineList.h"
#include "files/SafeSave.h"
#include "files/TextFileReader.h"

namespace morvella {
namespace {

using testfiles::PlainTextForm;
using testfiles::RandomText;

// Alphabets for texts with line breaks of every kind, some of them dense.
const std::vector<std::string_view> alphabets{"ab\r\n", "abcdefghijklmnopqrstuvwxyz\n",
                                              "abcdefghijklmnopqrstuvwxyz\r\n", "x\r", "\r\n"};

// Feeds text in pieces of random sizes, each into an output buffer of exactly the room promised.
std::string FeedInPieces(std::mt19937& random, std::string_view text, bool& changed) {
    LineBreakNormaliser normaliser;
    std::string result;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t piece =
            std::min(text.size() - at, std::uniform_int_distribution<std::size_t>(1, 300)(random));
        std::vector<char> out(2 * piece + 64);
        const std::size_t written = normaliser.feed(text.data() + at, piece, out.data());
        result.append(out.data(), written);
        at += piece;
    }
    char end[2];
    result.append(end, normaliser.finish(end));
    changed = normaliser.changed();
    return result;
}

TEST(LineBreaks, FedInPiecesGivesThePlainTextForm) {
    std::mt19937 random(20261213);
    for (int round = 0; round < 3000; ++round) {
        const std::string text = RandomText(random, alphabets[round % alphabets.size()], 700);
        bool changed = false;
        const std::string expected = PlainTextForm(text);
        ASSERT_EQ(FeedInPieces(random, text, changed), expected) << ::testing::PrintToString(text);
        ASSERT_EQ(changed, expected != text) << ::testing::PrintToString(text);
    }
}

// Texts in CR LF throughout with a few flaws (a lone CR or LF, a CR LF turned round, at any place,
// pieces' ends among them), fed where they lie in pieces of random sizes: the bytes that are their
// own text form pass as they are, the rest through the copy, and the whole must be the text form.
TEST(LineBreaks, FedWhereTheyLieGivesThePlainTextForm) {
    std::mt19937 random(20261214);
    for (int round = 0; round < 4000; ++round) {
        std::string text = PlainTextForm(RandomText(random, alphabets[round % alphabets.size()], 3000));
        const int flaws = std::uniform_int_distribution<int>(0, 2)(random);
        for (int k = 0; k < flaws && !text.empty(); ++k) {
            const std::size_t at = std::uniform_int_distribution<std::size_t>(0, text.size() - 1)(random);
            const std::string_view flaw[] = {"\r", "\n", "\n\r", "x"};
            text.replace(at, round % 3 == 0 ? 0 : 1, flaw[std::uniform_int_distribution<int>(0, 3)(random)]);
        }
        LineBreakNormaliser normaliser;
        std::string result;
        std::string piece;
        std::string spare;
        std::size_t at = 0;
        const std::size_t most = round % 2 == 0 ? 40 : 700;
        for (bool end = false; !end;) {
            const std::size_t size =
                std::min(text.size() - at, std::uniform_int_distribution<std::size_t>(0, most)(random));
            piece.assign(text, at, size);
            at += size;
            end = at == text.size() && round % 5 != 0;
            normaliser.feedInPlace(piece, spare, end);
            result += piece;
            if (at == text.size() && !end) {
                // A last piece with no bytes: only the end of the text.
                piece.clear();
                normaliser.feedInPlace(piece, spare, true);
                result += piece;
                end = true;
            }
        }
        const std::string expected = PlainTextForm(text);
        ASSERT_EQ(result, expected) << ::testing::PrintToString(text);
        ASSERT_EQ(normaliser.changed(), expected != text) << ::testing::PrintToString(text);
    }
}

TEST(LineBreaks, InPlaceGivesThePlainTextForm) {
    std::mt19937 random(7);
    for (int round = 0; round < 3000; ++round) {
        const std::string text = RandomText(random, alphabets[round % alphabets.size()], 700);
        std::string normal = text;
        const bool changed = normaliseLineBreaksInPlace(normal);
        ASSERT_EQ(normal, PlainTextForm(text)) << ::testing::PrintToString(text);
        ASSERT_EQ(changed, normal != text);
    }
}

// Pieces of the file meet at a CR LF, after a lone CR and before a lone LF.
TEST(TextFileReader, ReadsFileAfterFileIntoOneBuffer) {
    testfiles::TempFolder folder;
    std::mt19937 random(3);
    std::string big = RandomText(random, "abcdefghijklmnopqrstuvwxyz\r\n", 300000);
    big.resize(300000, 'x');
    for (std::size_t boundary : {65536u, 131072u, 196608u}) {
        big[boundary - 1] = '\r';
    }
    big[65536] = '\n';
    big[131072] = 'y';
    big[196607] = 'z';
    big[196608] = '\n';
    const std::string bigPath = folder / "big.txt";
    const std::string smallPath = folder / "small.txt";
    testfiles::WriteBytes(bigPath, big);
    testfiles::WriteBytes(smallPath, "a\r\nb\r\n");

    TextFileReader reader;
    std::string text;
    TextRead read = reader.read(bigPath, text);
    EXPECT_EQ(text, PlainTextForm(big));
    EXPECT_EQ(read.bytesRead, big.size());
    EXPECT_TRUE(read.lineBreaksChanged);
    EXPECT_FALSE(read.utf16);

    read = reader.read(smallPath, text);
    EXPECT_EQ(text, "a\r\nb\r\n");
    EXPECT_EQ(read.bytesRead, 6u);
    EXPECT_FALSE(read.lineBreaksChanged);
}

TEST(TextFileReader, KeepsUtf16TextAsItIsWhenAsked) {
    testfiles::TempFolder folder;
    const std::string path = folder / "utf16.txt";
    const std::string bytes = testfiles::Hex("FF FE 61 00 0A 00 62 00");
    testfiles::WriteBytes(path, bytes);
    TextFileReader reader;
    std::string text;
    const TextRead kept = reader.read(path, text, {.keepUtf16 = true});
    EXPECT_EQ(text, bytes);
    EXPECT_TRUE(kept.utf16);
    EXPECT_FALSE(kept.lineBreaksChanged);
    const TextRead asBytes = reader.read(path, text);
    EXPECT_EQ(text, PlainTextForm(bytes));
    EXPECT_FALSE(asBytes.utf16);
    EXPECT_TRUE(asBytes.lineBreaksChanged);
}

// A pipe with no writer must not hold a run or a list load up for ever.
TEST(TextFileReader, PipeIsNeverWaitedFor) {
    testfiles::TempFolder folder;
    const std::string path = folder / "pipe";
    ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
    ::alarm(20);
    TextFileReader reader;
    std::string text = "left over";
    EXPECT_THROW(reader.read(path, text, {.regularOnly = true}), FileOpenError);
    reader.read(path, text);
    EXPECT_EQ(text, "");
    EXPECT_THROW(saveBytes(path, "bytes\r\n"), FileCreateError);
    ::alarm(0);
}

} // namespace
} // namespace morvella
