#include <algorithm>
#include <fcntl.h>
#include <ostream>
#include <set>
#include <string>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/faults/FaultSupport.h"

namespace morvella::faults {
namespace {

struct SyncCase {
    const char* name;
    bool sync;
    bool hardLinked; // the first file has a second name, so it is written where it lies
    Strings calls;   // what a power cut depends on, in order
};

void PrintTo(const SyncCase& row, std::ostream* out) {
    *out << row.name;
}

class Durability : public ::testing::TestWithParam<SyncCase> {};

// Traces the command and notes, in order, each flush of a file it opened for writing ("sync
// file"), each flush of a folder ("sync folder") and each rename: with --sync every new file is
// on disk before it takes its file's place, and the folder after.
TEST_P(Durability, FlushesComeBeforeAndAfterEachRename) {
#if !defined(__x86_64__)
    GTEST_SKIP() << "system calls are told apart here only on x86-64";
#else
    const SyncCase& row = GetParam();
    TempFolder folder;
    WriteBytes(folder / "list.words", "cat=dog\r\n");
    const Strings files{folder / "one.txt", folder / "two.txt"};
    WriteBytes(files[0], "one cat\n");
    WriteBytes(files[1], "two cats\n");
    if (row.hardLinked) {
        ASSERT_EQ(::link(files[0].c_str(), (folder / "second-name.txt").c_str()), 0);
    }
    // The journal's own files are not the saves this is about.
    Launch launch{{"-q", "--no-undo", "-w", folder / "list.words", files[0], files[1]}};
    if (row.sync) {
        launch.args.insert(launch.args.begin(), "--sync");
    }
    Capture capture;
    const pid_t child = StartTracedBatch(launch, capture);
    if (child == 0) {
        GTEST_SKIP() << "this process may not trace its child: its calls cannot be seen";
    }
    ASSERT_GT(child, 0);
    Strings calls;
    std::set<unsigned long long> fileFds;
    std::set<unsigned long long> folderFds;
    SyscallTrace trace(child);
    while (trace.next()) {
        user_regs_struct regs{};
        ASSERT_EQ(::ptrace(PTRACE_GETREGS, trace.thread(), nullptr, &regs), 0);
        const bool inCall = trace.entering();
        const auto call = regs.orig_rax;
        if (!inCall && call == SYS_openat && static_cast<long long>(regs.rax) >= 0) {
            // O_TMPFILE holds the bits of O_DIRECTORY.
            if ((regs.rdx & O_TMPFILE) != O_TMPFILE && (regs.rdx & O_DIRECTORY) != 0) {
                folderFds.insert(regs.rax);
            } else if ((regs.rdx & O_ACCMODE) != O_RDONLY) {
                fileFds.insert(regs.rax);
            }
        } else if (inCall && call == SYS_close) {
            fileFds.erase(regs.rdi);
            folderFds.erase(regs.rdi);
        } else if (inCall && (call == SYS_fsync || call == SYS_fdatasync)) {
            calls.push_back(fileFds.count(regs.rdi)     ? "sync file"
                            : folderFds.count(regs.rdi) ? "sync folder"
                                                        : "sync other");
        } else if (inCall && (call == SYS_rename || call == SYS_renameat || call == SYS_renameat2)) {
            calls.push_back("rename");
        }
    }
    const int status = trace.status();
    ASSERT_TRUE(WIFEXITED(status)) << "the command did not end by itself";
    const Result result = capture.Collect(WEXITSTATUS(status));

    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(calls, row.calls);
    EXPECT_EQ(ReadBytes(files[0]), "one dog\r\n");
    EXPECT_EQ(ReadBytes(files[1]), "two dogs\r\n");
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Table, Durability,
    ::testing::Values(SyncCase{"ByDefaultNothingIsFlushed", false, false, {"rename", "rename"}},
                      SyncCase{"SyncFlushesEachNewFileThenItsFolder",
                               true,
                               false,
                               {"sync file", "rename", "sync folder", "sync file", "rename", "sync folder"}},
                      SyncCase{"SyncFlushesAFileWrittenWhereItLies",
                               true,
                               true,
                               {"sync file", "sync file", "rename", "sync folder"}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace morvella::faults
