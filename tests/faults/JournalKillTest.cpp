/*
 * Runs the command traced through its system calls and sends SIGKILL on entry to its n-th link or
 * linkat call, then checks what the undo journal kept under XDG_STATE_HOME. Files before the kill
 * must be rewritten and the rest untouched. With none finished, --undo must report no run to undo.
 * Otherwise --runs must list the run with its file count and not as under way, a cut-short line is
 * added to its records, and --undo must still put back every finished file.
 */
#include <csignal>
#include <string>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>

#include <gtest/gtest.h>

#include "tests/faults/FaultSupport.h"

namespace morvella::faults {
namespace {

struct JournalKillCase {
    const char* name;
    int link; // the run is killed as it makes the n-th hard link to a former file, from 1
};

void PrintTo(const JournalKillCase& row, std::ostream* out) {
    *out << row.name;
}

class KilledJournal : public ::testing::TestWithParam<JournalKillCase> {};

// SIGKILL lands as the run keeps the former bytes of a file: every file before it was saved and
// recorded, and an undo puts each of them back, even with a record cut short after them.
TEST_P(KilledJournal, UndoPutsBackEveryFileTheRunFinished) {
#if !defined(__x86_64__)
    GTEST_SKIP() << "system calls are told apart here only on x86-64";
#else
    constexpr int files = 60;
    const JournalKillCase& row = GetParam();
    TempFolder folder;
    WriteBytes(folder / "list.words", "cat=dog\n");
    Strings paths;
    Strings before;
    for (int i = 0; i < files; ++i) {
        paths.push_back(folder / ("notes-" + std::to_string(i) + ".txt"));
        std::string text = "file " + std::to_string(i) + ": the cat\n";
        while (text.size() < (64 << 10)) {
            text += "a line of text\n";
        }
        before.push_back(std::move(text));
        WriteBytes(paths.back(), before.back());
    }
    // The run, --runs and --undo all get this one state folder, so they share one journal.
    const std::pair<std::string, std::optional<std::string>> state{"XDG_STATE_HOME", folder / "state"};
    Launch launch{{"-q", "-w", folder / "list.words"}};
    launch.args.insert(launch.args.end(), paths.begin(), paths.end());
    launch.env = {state};
    Capture capture;
    const pid_t child = StartTracedBatch(launch, capture);
    if (child == 0) {
        GTEST_SKIP() << "this process may not trace its child: the kill cannot be placed";
    }
    ASSERT_GT(child, 0);
    SyscallTrace trace(child);
    int links = 0;
    bool killed = false;
    while (!killed && trace.next()) {
        user_regs_struct regs{};
        ASSERT_EQ(::ptrace(PTRACE_GETREGS, trace.thread(), nullptr, &regs), 0);
        // Links are counted only on entry, so the kill lands before the n-th link is made.
        killed = trace.entering() && (regs.orig_rax == SYS_link || regs.orig_rax == SYS_linkat) &&
                 ++links == row.link;
    }
    ASSERT_TRUE(killed) << "the run ended before it reached the link";
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    ASSERT_EQ(trace.waitForEnd(), 128 + SIGKILL);

    // Link n comes while file n is being kept, so n minus 1 files were finished: row 31 leaves 30,
    // row 1 leaves none.
    const int done = row.link - 1;
    for (int i = 0; i < files; ++i) {
        // A file counts as finished when its bytes differ from before, so files 0 to done minus 1
        // must differ and the rest must match.
        EXPECT_EQ(ReadBytes(paths[i]) == before[i], i >= done) << paths[i];
    }
    Launch undo{{"--undo"}};
    undo.env = {state};
    if (done == 0) {
        const Result nothing = RunBatch(undo);
        EXPECT_EQ(nothing.status, 1) << nothing.err;
        EXPECT_NE(nothing.err.find("no run to undo"), std::string::npos) << nothing.err;
        return;
    }
    Launch list{{"--runs"}};
    list.env = {state};
    const Result listed = RunBatch(list);
    // The run's line is expected to carry its finished count between two-space gaps.
    EXPECT_NE(listed.out.find("  " + std::to_string(done) + " files  "), std::string::npos) << listed.out;
    EXPECT_EQ(listed.out.find("under way"), std::string::npos) << listed.out;
    // What a kill in the middle of writing a record would leave.
    const std::string id = listed.out.substr(0, listed.out.find(' '));
    const std::string records = folder / ("state/morvella/runs/" + id + "/records");
    // The added line has no final line break, so undo has to get past a partial last record.
    WriteBytes(records, ReadBytes(records) + "000099\t65550\t2049\t1");

    const Result undone = RunBatch(undo);
    EXPECT_EQ(undone.status, 0) << undone.err;
    EXPECT_EQ(undone.err, "");
    // Every finished file is put back and none is skipped, despite the partial record.
    EXPECT_NE(undone.out.find("files put back: " + std::to_string(done) + ", left as they are: 0"),
              std::string::npos)
        << undone.out;
    for (int i = 0; i < files; ++i) {
        ASSERT_TRUE(ReadBytes(paths[i]) == before[i]) << paths[i];
    }
#endif
}

INSTANTIATE_TEST_SUITE_P(Table, KilledJournal,
                         ::testing::Values(JournalKillCase{"BeforeTheFirstFileIsKept", 1},
                                           JournalKillCase{"AsTheThirtyFirstFileIsKept", 31}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace morvella::faults
