/*
 * Runs morvella-batch as a child process through RunBatch and checks its undo journal. A rewriting
 * run records the files' former bytes, --runs lists the kept runs, and --undo or --undo=RUN puts
 * files back. The tool exits 0 when every file went back, 2 when some were left or usage was
 * wrong, and 1 when the run asked for can't be undone. The fixture gives each test its own folder
 * holding two one-pair word lists and a config folder, and points both XDG folders into it, so
 * each test starts with an empty journal. Runs within a test are made in order, and the later
 * checks depend on which run is the latest.
 */
#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <thread>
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

// Each test has a journal and a configuration folder of its own.
class Undo : public ::testing::Test {
protected:
    // mkdir makes one level, so config is made before config/morvella, where later tests put
    // journal.conf. ASSERT_EQ stops the test if either folder can't be made.
    void SetUp() override {
        WriteBytes(Path("cats.words"), "cat=dog\n");
        WriteBytes(Path("dogs.words"), "dog=wolf\n");
        ASSERT_EQ(::mkdir(Path("config").c_str(), 0700), 0);
        ASSERT_EQ(::mkdir(Path("config/morvella").c_str(), 0700), 0);
    }

    std::string Path(const std::string& name) const { return m_folder / name; }
    std::string Runs() const { return Path("state/morvella/runs"); }

    Result Run(const Strings& args) const {
        Launch launch{args};
        // Both XDG variables point into this test's folder, so the journal lives under
        // state/morvella/runs (see Runs) and journal.conf under config/morvella. Only the runs of
        // one test share them.
        launch.env = {{"XDG_STATE_HOME", Path("state")}, {"XDG_CONFIG_HOME", Path("config")}};
        return RunBatch(launch);
    }

    // The error_code form of directory_iterator yields no entries when the folder is missing, so a
    // journal that was never made counts as 0.
    std::size_t RunsKept() const {
        std::error_code error;
        std::size_t runs = 0;
        for (const auto& entry : std::filesystem::directory_iterator(Runs(), error)) {
            // Names that start with a dot are not counted as runs: a folder holding one run and an
            // entry named .x gives 1.
            runs += entry.path().filename().string()[0] != '.';
        }
        return runs;
    }

    TempFolder m_folder;
};

// Two runs, listed and undone latest first, each file back to what it was before that run.
TEST_F(Undo, ListsTheRunsAndUndoesTheLatestFirst) {
    WriteBytes(Path("a.txt"), "a cat\n");
    WriteBytes(Path("b.txt"), "a cat\n");
    ASSERT_EQ(Run({"-q", "-w", Path("cats.words"), Path("a.txt"), Path("b.txt")}).status, 0);
    ASSERT_EQ(Run({"-q", "-w", Path("dogs.words"), Path("a.txt")}).status, 0);
    // a.txt went from cat to dog in the first run and from dog to wolf in the second, and the
    // rewrite ended its line with \r\n. A plain \n comes back only once both runs are undone.
    EXPECT_EQ(ReadBytes(Path("a.txt")), "a wolf\r\n");

    const Result listed = Run({"--runs"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    // Group 1 is the run id, a date and time with an optional -N suffix. Group 3 is the file
    // count, group 4 the word list, and group 5 the undone mark; group 2, the suffix alone, is not
    // read.
    const std::regex line(
        R"((\d{8}-\d{6}(-\d+)?)  \d{4}-\d\d-\d\d \d\d:\d\d:\d\d  (\d) files?  (\S+) \(1 pair\)(  undone)?)");
    std::smatch parts;
    std::string text = listed.out;
    Strings ids;
    Strings described;
    // Each match is cut off the front of text through suffix(), so every listed line is taken
    // once, in the order printed.
    while (std::regex_search(text, parts, line)) {
        ids.push_back(parts[1]);
        described.push_back(parts[3].str() + " " + parts[4].str() + parts[5].str());
        text = parts.suffix();
    }
    // The listing is oldest first: ids[0] names the cats run over two files, and ids[1] the dogs
    // run over a.txt alone.
    EXPECT_EQ(described, (Strings{"2 " + Path("cats.words"), "1 " + Path("dogs.words")})) << listed.out;
    ASSERT_EQ(ids.size(), 2u);

    // With no value, --undo takes the latest run not yet undone, here ids[1]. It prints one line
    // per file, then the counts of files put back and left.
    const Result latest = Run({"--undo"});
    EXPECT_EQ(latest.status, 0) << latest.err;
    EXPECT_EQ(latest.out, Path("a.txt") + ": put back\nRun " + ids[1] +
                              " undone: files put back: 1, left as they are: 0\n");
    // a.txt is back at its bytes from between the two runs, not at its first ones.
    EXPECT_EQ(ReadBytes(Path("a.txt")), "a dog\r\n");
    // The undone run stays listed, now with the undone mark at the end of its line.
    EXPECT_NE(Run({"--runs"}).out.find(ids[1] + "  "), std::string::npos);
    EXPECT_NE(Run({"--runs"}).out.find("  undone\n"), std::string::npos);

    // -q leaves stdout empty, and naming the older run by its id puts both of its files back to
    // their first bytes.
    const Result first = Run({"-q", "--undo=" + ids[0]});
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, "");
    EXPECT_EQ(ReadBytes(Path("a.txt")), "a cat\n");
    EXPECT_EQ(ReadBytes(Path("b.txt")), "a cat\n");

    // With both runs undone, --undo finds nothing and exits 1 with a message naming the runs
    // folder. Naming an undone run again also exits 1.
    const Result none = Run({"--undo"});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err, "morvella-batch: no run to undo in " + Runs() + "\n");
    const Result again = Run({"--undo=" + ids[0]});
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.err, "morvella-batch: " + ids[0] + ": this run was undone already\n");
}

// A file changed after the run is named and left; the others are put back, and the status says
// that some were left.
TEST_F(Undo, NamesAFileChangedSinceTheRunAndPutsBackTheOthers) {
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
        WriteBytes(Path(name), "the cat\n");
    }
    ASSERT_EQ(Run({"-q", "-w", Path("cats.words"), Path("a.txt"), Path("b.txt"), Path("c.txt")}).status, 0);
    // b.txt changes between the run and the undo, so its bytes no longer match what the run wrote.
    WriteBytes(Path("b.txt"), "my own edit\n");
    const Result undo = Run({"--undo"});
    // Status 2 means the undo went through but left at least one file; a.txt and c.txt still go
    // back.
    EXPECT_EQ(undo.status, 2);
    EXPECT_EQ(undo.err, "morvella-batch: " + Path("b.txt") + ": changed since the run; left as it is\n");
    EXPECT_EQ(ReadBytes(Path("a.txt")), "the cat\n");
    EXPECT_EQ(ReadBytes(Path("b.txt")), "my own edit\n");
    EXPECT_EQ(ReadBytes(Path("c.txt")), "the cat\n");
    EXPECT_NE(undo.out.find("left as they are: 1\n"), std::string::npos) << undo.out;
}

// Runs that change no file keep no journal: --no-undo, a dry run, --diff.
TEST_F(Undo, RunsThatAskForNoneKeepNoJournal) {
    WriteBytes(Path("a.txt"), "cat\n");
    // Each set of options runs alone over a.txt, and the journal is checked empty after each one.
    for (const Strings& args : {Strings{"--no-undo"}, Strings{"-n"}, Strings{"--diff"}}) {
        Strings all = args;
        all.insert(all.end(), {"-q", "-w", Path("cats.words"), Path("a.txt")});
        ASSERT_EQ(Run(all).status, 0) << args[0];
        EXPECT_EQ(RunsKept(), 0u) << args[0];
    }
    // The rewritten bytes show that the --no-undo run did change a.txt, so its empty journal is
    // not for want of a change.
    EXPECT_EQ(ReadBytes(Path("a.txt")), "dog\r\n");
    EXPECT_EQ(Run({"--runs"}).out, "");
}

// journal.conf sets the budget: a file past it is announced before the run, rewritten, and left by
// an undo, which says why.
TEST_F(Undo, WarnsOfAFileThatDoesNotFitTheBudget) {
    // size=1K sets a 1 KiB budget. speed=fast on the fourth line is reported with its line number
    // and skipped, while the comment line and the keys with spaces around = still hold.
    WriteBytes(Path("config/morvella/journal.conf"), "# small\nruns = 4\nsize=1K\nspeed=fast\n");
    WriteBytes(Path("small.txt"), "cat\n");
    std::string large = "cat\n";
    while (large.size() < 2048) {
        large += "a line of text\n";
    }
    // large.txt is exactly 2048 bytes (2 KiB) and starts with a cat line, so the run does rewrite
    // it.
    large.resize(2048);
    WriteBytes(Path("large.txt"), large);
    const Result run = Run({"-q", "-w", Path("cats.words"), Path("small.txt"), Path("large.txt")});
    EXPECT_EQ(run.status, 0);
    const std::string conf = Path("config/morvella/journal.conf");
    // The run still ends with status 0. The budget warning comes before the rewrite, and the large
    // file is rewritten anyway.
    EXPECT_EQ(run.err, "morvella-batch: " + conf +
                           ":4: skipped: expected runs=COUNT or size=SIZE (such as 2G)\n" +
                           "morvella-batch: warning: 1 file (2 KiB) would not fit the undo journal's 1 KiB: "
                           "rewritten without a way back\n");
    // small.txt fit the budget and goes back. large.txt was never recorded, so the undo leaves it
    // and ends with status 2.
    const Result undo = Run({"-q", "--undo"});
    EXPECT_EQ(undo.status, 2);
    EXPECT_NE(
        undo.err.find(Path("large.txt") + ": its former bytes did not fit the journal; left as it is\n"),
        std::string::npos)
        << undo.err;
    EXPECT_EQ(ReadBytes(Path("small.txt")), "cat\n");
}

// A run past the journal's count drops the oldest: the command returns without waiting for its
// files, which a process of their own removes, holding no lock of the run left to undo.
TEST_F(Undo, DroppedRunsGoAfterTheCommandEnds) {
    // runs = 1 keeps a single run, so the second run below drops the first. Twenty files give the
    // drop something to remove.
    WriteBytes(Path("config/morvella/journal.conf"), "runs = 1\n");
    for (int k = 0; k < 20; ++k) {
        WriteBytes(Path("f" + std::to_string(k) + ".txt"), "a cat\n");
    }
    Strings first = {"-q", "-w", Path("cats.words")};
    for (int k = 0; k < 20; ++k) {
        first.push_back(Path("f" + std::to_string(k) + ".txt"));
    }
    ASSERT_EQ(Run(first).status, 0);
    ASSERT_EQ(Run({"-q", "-w", Path("dogs.words"), Path("f0.txt")}).status, 0);
    // At once, while the dropped run's files may still be going.
    EXPECT_EQ(Run({"-q", "--undo"}).status, 0);
    EXPECT_EQ(ReadBytes(Path("f0.txt")), "a dog\r\n");
    // Counts every entry of the runs folder, dot names included, unlike RunsKept; a missing folder
    // gives 0.
    auto entries = [&] {
        std::error_code error;
        return std::distance(std::filesystem::directory_iterator(Runs(), error),
                             std::filesystem::directory_iterator());
    };
    // Polls up to 500 times at 10 ms, some 5 seconds, for the dropped run's entries to go. One
    // entry, the undone latest run, is what stays.
    for (int wait = 0; wait < 500 && entries() != 1; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(entries(), 1);
}

// Usage errors end with status 2 and the --help hint, and an empty --undo= counts as one. A
// well-formed id that the journal lacks ends with status 1 and no hint.
TEST_F(Undo, RefusesWhatDoesNotGoWithIt) {
    const struct {
        Strings args;
        std::string error;
    } rows[] = {
        {{"--undo", Path("a.txt")}, "option '--undo' takes no FILE"},
        {{"--runs", "-n"}, "option '--runs' cannot be used with '--dry-run'"},
        {{"--undo", "--runs"}, "option '--undo' cannot be used with '--runs'"},
        {{"--undo="}, "option '--undo=' needs a RUN (see --runs)"},
        {{"--runs=3"}, "option '--runs' takes no value"},
    };
    for (const auto& row : rows) {
        const Result result = Run(row.args);
        EXPECT_EQ(result.status, 2) << row.error;
        EXPECT_EQ(result.err,
                  "morvella-batch: " + row.error + "\nTry 'morvella-batch --help' for more information.\n");
    }
    const Result unknown = Run({"--undo=20200101-000000"});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_EQ(unknown.err,
              "morvella-batch: 20200101-000000: no such run in the undo journal (" + Runs() + ")\n");
}

} // namespace
