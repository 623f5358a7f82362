#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <iostream>
#include <random>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/faults/FaultSupport.h"

namespace morvella::faults {
namespace {

constexpr std::size_t MiB = 1024 * 1024;

// Runs the command on one file with the pairs; expects it to end well and the file to hold the
// bytes of the plain rule.
void ExpectRewritten(const std::string& before, const Pairs& pairs) {
    TempFolder folder;
    // Large files come and go much faster on a tmpfs than on a disk that discards freed blocks.
    const Tmpfs memory(folder.Path(), "size=512m,mode=0755");
    WriteBytes(folder / "list.words", WordListBytes(pairs));
    WriteBytes(folder / "big.txt", before);
    const std::string expected = PlainRule(before, pairs);

    const Result result = RunBatch({{"-q", "-w", folder / "list.words", folder / "big.txt"}});

    EXPECT_EQ(result.status, 0) << result.err;
    const std::string after = ReadBytes(folder / "big.txt");
    EXPECT_TRUE(after == expected) << "the file holds " << after.size() << " bytes, other than the "
                                   << expected.size() << " of the plain rule";
    EXPECT_EQ(Leftovers(folder.Path()), Strings{});
}

TEST(BigInput, SingleLineOf64MiB) {
    std::string line;
    line.reserve(64 * MiB);
    while (line.size() < 64 * MiB) {
        line += "alpha beta gamma cat ";
    }
    line.resize(64 * MiB);
    // The short first line lets the file pass the plain-text test.
    ExpectRewritten(
        "title\n" + line,
        {{"beta", "BETA-LONGER"}, {"gamma", "g"}, {"alpha", "beta"}, {"cat", "dog"}, {"dog", "wolf"}});
}

TEST(BigInput, MillionShortLines) {
    static const char* const breaks[] = {"\n", "\r\n", "\r"};
    std::string text;
    for (int i = 0; i < 1000000; ++i) {
        text += "line ";
        text += std::to_string(i);
        text += breaks[i % 3];
    }
    text += "no final break";
    ExpectRewritten(text, {{"line", "row"}, {"7", "seven"}, {"row 1", "first"}});
}

TEST(BigInput, HundredThousandPairsOverASmallFile) {
    std::mt19937 random(7);
    std::string text;
    while (text.size() < 4096) {
        text += std::string("t") + std::to_string(random() % 100000);
        text += random() % 10 == 0 ? "\n" : " ";
    }
    Pairs pairs;
    for (int k = 0; k < 100000; ++k) {
        pairs.emplace_back(std::string("t") + std::to_string(k),
                           std::string("u") + std::to_string(k * 7 % 100000));
    }
    // Chained at the end: what the first pairs brought in is taken up again.
    pairs.emplace_back("u1", "w");
    pairs.emplace_back("w", "x y");
    ExpectRewritten(text, pairs);
}

TEST(BigInput, TenThousandFilesInOneRun) {
    constexpr int count = 10000;
    TempFolder folder;
    // Removing 10,000 files is slow on a disk that discards freed blocks; on a tmpfs it is not.
    const Tmpfs memory(folder.Path(), "size=256m,mode=0755");
    const Pairs pairs{{"cat", "dog"}, {"dog", "wolf"}};
    WriteBytes(folder / "list.words", WordListBytes(pairs));
    Strings args{"-w", "list.words"};
    Strings before;
    for (int i = 0; i < count; ++i) {
        args.push_back(std::string("f") + std::to_string(i) + ".txt");
        before.push_back(std::string("file ") + std::to_string(i) + " cat\nthe dog");
        WriteBytes(folder / args.back(), before.back());
    }
    Launch launch{args};
    launch.cwd = folder.Path();

    const Result result = RunBatch(launch);

    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "Files rewritten: 10000, unchanged: 0, occurrences replaced: 30000\n");
    int wrong = 0;
    for (int i = 0; i < count; ++i) {
        if (ReadBytes(folder / args[2 + i]) != PlainRule(before[i], pairs) && ++wrong <= 3) {
            ADD_FAILURE() << args[2 + i] << " holds other bytes";
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(EntriesOf(folder.Path()).size(), count + 1u) << "no temporary file is left";
}

// Files far larger than the others: only `make test-huge` runs these.

// A file of head, then block count times: huge, yet made and checked a block at a time.
struct Repeated {
    std::string head;
    std::string block;
    std::size_t count = 0;
    std::string tail;

    std::size_t Size() const { return head.size() + block.size() * count + tail.size(); }
};

void Write(const std::string& path, const Repeated& file) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::write(fd, file.head.data(), file.head.size()), static_cast<ssize_t>(file.head.size()));
    for (std::size_t i = 0; i < file.count; ++i) {
        ASSERT_EQ(::write(fd, file.block.data(), file.block.size()), static_cast<ssize_t>(file.block.size()));
    }
    ASSERT_EQ(::write(fd, file.tail.data(), file.tail.size()), static_cast<ssize_t>(file.tail.size()));
    ASSERT_EQ(::close(fd), 0);
}

bool Holds(const std::string& path, const Repeated& file) {
    std::FILE* stream = std::fopen(path.c_str(), "rb");
    if (!stream) {
        return false;
    }
    auto next = [&](const std::string& expected) {
        std::string piece(expected.size(), '\0');
        return std::fread(piece.data(), 1, piece.size(), stream) == piece.size() && piece == expected;
    };
    bool same = next(file.head);
    for (std::size_t i = 0; same && i < file.count; ++i) {
        same = next(file.block);
    }
    same = same && next(file.tail) && std::fgetc(stream) == EOF;
    std::fclose(stream);
    return same;
}

// Rewrites a huge file; every pair stays inside a block, so the plain rule's result is the result
// of each piece. Reports the command's peak memory against the goal of at most 2.1 times the
// larger of input and output, plus 8 MiB.
void ExpectHugeRewritten(const Repeated& before, const Repeated& after, const Pairs& pairs) {
    // Kept out of every other run of the suite, the sanitized one included.
    if (std::getenv("MORVELLA_HUGE") == nullptr) {
        GTEST_SKIP() << "a file of " << before.Size() / MiB << " MiB: run it with make test-huge";
    }
    TempFolder folder;
    WriteBytes(folder / "list.words", WordListBytes(pairs));
    const std::string path = folder / "huge.txt";
    Write(path, before);

    const Result result = RunBatch({{"-q", "-w", folder / "list.words", path}});

    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(Holds(path, after)) << "the file holds other bytes than the plain rule's";
    EXPECT_EQ(Leftovers(folder.Path()), Strings{});
    const double in = static_cast<double>(before.Size()) / MiB;
    const double out = static_cast<double>(after.Size()) / MiB;
    const double peak = static_cast<double>(result.peakKiB) / 1024;
    const double goal = 2.1 * std::max(in, out) + 8;
    std::cout << "peak memory " << peak << " MiB for " << in << " MiB in and " << out
              << " MiB out; goal at most " << goal << " MiB (" << peak / std::max(in, out)
              << " times the larger)\n";
    ::testing::Test::RecordProperty("peak_memory_mib", std::to_string(peak));
    ::testing::Test::RecordProperty("memory_goal_mib", std::to_string(goal));
}

TEST(HugeInput, FileOfFourAndAHalfGiB) {
    // Lines with every kind of break; the block ends in a plain LF, so blocks do not join breaks.
    static const char* const breaks[] = {"\n", "\r\n", "\r"};
    std::string block;
    for (int i = 0; block.size() < MiB - 64; ++i) {
        block += "the cat sat on line " + std::to_string(i) + breaks[i % 3];
    }
    block += "last\n";
    const Pairs pairs{{"cat", "dog"}, {"dog", "wolf"}, {"sat", "sits"}, {"never", "x"}};
    ExpectHugeRewritten({"", block, 4608, ""}, {"", PlainRule(block, pairs), 4608, ""}, pairs);
}

TEST(HugeInput, SingleLineOfOneGiB) {
    // 32 bytes that end in a blank, which no word holds: no match reaches into the next copy.
    const std::string unit = "alpha beta gamma cat dog hen x  ";
    ASSERT_EQ(unit.size(), 32u);
    std::string block;
    while (block.size() < MiB) {
        block += unit;
    }
    const Pairs pairs{
        {"beta", "BETA-LONGER"}, {"gamma", "g"}, {"alpha", "beta"}, {"cat", "dog"}, {"dog", "wolf"}};
    std::string blockAfter = PlainRule(block, pairs);
    blockAfter.resize(blockAfter.size() - 2); // one line: its CR LF comes once, at the very end
    // The short first line lets the file pass the plain-text test.
    ExpectHugeRewritten({"title\n", block, 1024, ""}, {"title\r\n", blockAfter, 1024, "\r\n"}, pairs);
}

} // namespace
} // namespace morvella::faults
