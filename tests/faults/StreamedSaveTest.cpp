#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "engine/TextRewriter.h"
#include "run/ReplaceRun.h"
#include "tests/faults/FaultSupport.h"
#include "text/Errors.h"

// Faults that strike a large file once its new file is already being written: the run reads,
// rewrites and writes a piece of 256 KiB at a time, so they come after several MiB went out.
namespace morvella::faults {
namespace {

constexpr std::size_t piece = std::size_t(256) << 10;
constexpr std::size_t MiB = std::size_t(1) << 20;

// The window or the command as the run sees them, noting what it is told of each file.
class NotingHost : public RunHost {
public:
    Strings files;
    WordList words;
    Strings events;
    std::vector<FileOutcome> saved;

    std::size_t fileCount() override { return files.size(); }
    std::string filePath(std::size_t index) override { return files.at(index); }
    // The next file is rewritten ahead, on a second thread where the machine has one.
    std::optional<std::string> upcomingFilePath(std::size_t index) override { return files.at(index); }
    const WordList& wordList() override { return words; }
    void pairApplied(std::size_t index, int pair, int pairs) override {
        events.push_back("pairApplied " + std::to_string(index) + " " + std::to_string(pair) + "/" +
                         std::to_string(pairs));
    }
    void fileSaved(const FileOutcome& outcome) override {
        events.push_back("fileSaved " + std::to_string(outcome.index));
        saved.push_back(outcome);
    }
    void runCompleted(const RunSummary&) override { events.push_back("runCompleted"); }
    void runEnded() override { events.push_back("runEnded"); }
};

// Lines of 64 bytes, already CR LF, up to size bytes.
std::string Lines(std::size_t size) {
    std::string text;
    text.reserve(size);
    while (text.size() < size) {
        text += std::string(62, 'q') + "\r\n";
    }
    return text;
}

// The disk fills after some MiB of a file's new bytes: the file keeps its bytes, the run stops
// there with the system's reason, told once that file's pairs were applied, and no new file stays.
TEST(StreamedSave, DiskThatFillsPartWayThroughAFileLeavesItAsItWasAndStopsTheRun) {
    TempFolder folder;
    const std::string disk = folder / "disk";
    ASSERT_EQ(::mkdir(disk.c_str(), 0755), 0);
    const Tmpfs tmpfs(disk, "size=16m,mode=0755");
    if (!tmpfs.Mounted()) {
        GTEST_SKIP() << "cannot mount a tmpfs of 16 MiB here (" << tmpfs.Why()
                     << "): a disk that fills is not tried";
    }
    std::string large;
    while (large.size() < 6 * MiB) {
        large += "one cat and another cat\r\n";
    }
    NotingHost host;
    host.words.append({"cat", "dog"});
    const Strings before{"a cat\n", large, "cat\n"};
    for (const char* name : {"first.txt", "large.txt", "last.txt"}) {
        host.files.push_back(disk + "/" + name);
        WriteBytes(host.files.back(), before[host.files.size() - 1]);
    }
    // Room for half the new bytes: the new file is being written when the disk fills.
    ASSERT_NO_FATAL_FAILURE(FillDisk(disk + "/filler", 3 * MiB));
    const Strings entries = EntriesOf(disk);

    try {
        runReplacement(host);
        ADD_FAILURE() << "the run did not fail";
    } catch (const StreamError& error) {
        EXPECT_EQ(error.path(), host.files[1]);
        EXPECT_EQ(error.systemError(), ENOSPC) << error.reason();
    }

    EXPECT_EQ(ReadBytes(host.files[0]), "a dog\r\n");
    const std::string now = ReadBytes(host.files[1]);
    EXPECT_TRUE(now == large) << "the file holds " << now.size() << " other bytes, not its " << large.size();
    EXPECT_EQ(ReadBytes(host.files[2]), before[2]);
    EXPECT_EQ(host.events, (Strings{"pairApplied 0 0/1", "fileSaved 0", "pairApplied 1 0/1", "runEnded"}));
    EXPECT_EQ(EntriesOf(disk), entries) << "the disk holds no file but the ones put there";
}

// The bytes a streamed rewrite of text gives out, fed in the run's pieces, before it must start
// over pair by pair; nothing when it need not.
std::optional<std::size_t> GivenOutBeforeStartingOver(const std::string& text,
                                                      const std::vector<WordPairView>& pairs) {
    TextRewriter rewriter;
    rewriter.setPairs(pairs);
    rewriter.begin();
    std::size_t given = 0;
    try {
        for (std::size_t at = 0; at < text.size(); at += piece) {
            std::string bytes = text.substr(at, piece);
            rewriter.feed(bytes);
            given += bytes.size();
        }
        std::string rest;
        rewriter.finish(rest);
    } catch (const StartOverPairByPair&) {
        return given;
    }
    return std::nullopt;
}

// The one list that makes a rewrite start again from the first byte: the first pair deletes a run
// of 'z' longer than half a segment, and the next ones creep, one 'a' each, from the segment after
// it across what is left of it, into bytes given out. Once the new file holds several MiB, the
// rewrite starts over; the file must get the second attempt alone, and the counts of it.
TEST(StreamedSave, RewriteThatStartsOverPairByPairWritesTheFileOnceWhole) {
    // Pieces and segments are 256 KiB; the run's cuts land 6 bytes before each piece's end. The
    // segment before the run of 'z' ends 4 bytes before it, the next one 4 bytes past it, and the
    // piece after that brings the 'X' the pairs creep from.
    const std::size_t k = 20;
    const std::string head = Lines(k * piece + piece / 2);
    const std::size_t zFrom = head.size() + 12;
    const std::size_t zTo = (k + 2) * piece - 10;
    const std::string tail = "\r\n" + Lines(2 * piece + piece / 2);
    const std::string text =
        head + std::string(12, 'a') + std::string(zTo - zFrom, 'z') + std::string(12, 'a') + "X" + tail;
    Pairs pairs{{"z", ""}};
    for (int j = 0; j < 30; ++j) {
        pairs.push_back({"aX", "X"});
    }
    std::vector<WordPairView> views;
    for (const auto& [pattern, replacement] : pairs) {
        views.push_back({pattern, replacement});
    }
    const std::optional<std::size_t> given = GivenOutBeforeStartingOver(text, views);
    ASSERT_TRUE(given.has_value()) << "the text no longer starts over: this test needs another one";
    ASSERT_GE(*given, 4 * MiB) << "it starts over too early for a new file to be written yet";

    TempFolder folder;
    NotingHost host;
    for (const auto& [pattern, replacement] : pairs) {
        host.words.append({pattern, replacement});
    }
    host.files.push_back(folder / "large.txt");
    WriteBytes(host.files[0], text);

    runReplacement(host);

    const std::string expected = head + "X" + tail;
    const std::string now = ReadBytes(host.files[0]);
    EXPECT_TRUE(now == expected) << "the file holds " << now.size() << " bytes, not the " << expected.size()
                                 << " expected";
    std::vector<std::uint64_t> counts(pairs.size(), 0);
    counts[0] = zTo - zFrom;
    std::fill(counts.begin() + 1, counts.begin() + 25, 1);
    ASSERT_EQ(host.saved.size(), 1u);
    EXPECT_EQ(host.saved[0].occurrencesPerPair, counts);
    EXPECT_TRUE(host.saved[0].changed);
    EXPECT_EQ(Leftovers(folder.Path()), Strings{});
}

} // namespace
} // namespace morvella::faults
