#include <fcntl.h>
#include <functional>
#include <ostream>
#include <string>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>

#include <gtest/gtest.h>

#include "run/ReplaceRun.h"
#include "tests/faults/FaultSupport.h"
#include "text/Errors.h"

namespace morvella::faults {
namespace {

const std::string theirs = "their own save, which the run must not undo\n";

// Another program's saves, made for real while the run holds the file's text.
void SaveInPlace(const std::string& path) {
    WriteBytes(path, theirs);
}

// As most editors save: a new file renamed over the former one.
void SaveByRename(const std::string& path) {
    WriteBytes(path + ".new", theirs);
    ASSERT_EQ(::rename((path + ".new").c_str(), path.c_str()), 0);
}

// A change of as many bytes that puts the modification time back: only the change time shows it.
void SaveSameSizeWithTheFormerTimes(const std::string& path) {
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    std::string bytes = ReadBytes(path);
    bytes[0] = bytes[0] == 'X' ? 'Y' : 'X';
    WriteBytes(path, bytes);
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

void Remove(const std::string& path) {
    ASSERT_EQ(::unlink(path.c_str()), 0);
}

struct ChangeCase {
    const char* name;
    std::function<void(const std::string&)> change;
    bool removes = false;
};

void PrintTo(const ChangeCase& row, std::ostream* out) {
    *out << row.name;
}

// Changes the second file at the pump between its read and its save.
class ChangingHost : public RunHost {
public:
    Strings files;
    WordList words;
    std::function<void(const std::string&)> change;

    std::size_t fileCount() override { return files.size(); }
    std::string filePath(std::size_t index) override { return files.at(index); }
    const WordList& wordList() override { return words; }
    void pump() override {
        if (m_pumps++ == 2) {
            change(files[1]);
        }
    }

private:
    std::size_t m_pumps = 0;
};

class ChangedDuringTheRun : public ::testing::TestWithParam<std::tuple<ChangeCase, bool>> {};

// The other program's file is left exactly as it left it, and the run stops there with an error
// that names it; the file before is rewritten, the one after untouched, and no temporary file stays.
TEST_P(ChangedDuringTheRun, RunLeavesTheOtherProgramsFileAndStops) {
    // Named apart rather than bound: the lambda below captures row.
    const auto& row = std::get<0>(GetParam());
    const bool hardLinked = std::get<1>(GetParam());
    TempFolder folder;
    const Pairs pairs{{"cat", "dog"}};
    const Strings before{"one cat\n", "two cats\nand more cats\n", "three cats\n"};
    ChangingHost host;
    for (std::size_t i = 0; i < before.size(); ++i) {
        host.files.push_back(folder / ("file" + std::to_string(i) + ".txt"));
        WriteBytes(host.files.back(), before[i]);
    }
    const std::string secondName = folder / "second-name.txt";
    if (hardLinked) {
        ASSERT_EQ(::link(host.files[1].c_str(), secondName.c_str()), 0);
    }
    host.words.append({"cat", "dog"});
    std::string left;
    host.change = [&](const std::string& path) {
        row.change(path);
        left = ReadBytes(path);
    };

    try {
        runReplacement(host);
        ADD_FAILURE() << "the run did not fail";
    } catch (const ChangedFileError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "File \"" + host.files[1] +
                      "\" was changed by another program during the run; left as it is");
        EXPECT_EQ(error.path(), host.files[1]);
    }

    EXPECT_EQ(ReadBytes(host.files[0]), PlainRule(before[0], pairs));
    struct stat info {};
    if (row.removes) {
        EXPECT_NE(::stat(host.files[1].c_str(), &info), 0) << "a removed file is not made anew";
    } else {
        EXPECT_EQ(ReadBytes(host.files[1]), left);
    }
    if (hardLinked) {
        EXPECT_NE(ReadBytes(secondName), PlainRule(before[1], pairs)) << "written through its second name";
    }
    EXPECT_EQ(ReadBytes(host.files[2]), before[2]);
    EXPECT_EQ(Leftovers(folder.Path()), Strings{});
}

INSTANTIATE_TEST_SUITE_P(Table, ChangedDuringTheRun,
                         ::testing::Combine(::testing::Values(ChangeCase{"SavedInPlace", SaveInPlace},
                                                              ChangeCase{"SavedByRename", SaveByRename},
                                                              ChangeCase{"SameSizeWithTheFormerTimes",
                                                                         SaveSameSizeWithTheFormerTimes},
                                                              ChangeCase{"Removed", Remove, true}),
                                            ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "WrittenInPlace" : "ReplacedByANewFile");
                         });

#if defined(__x86_64__)
bool OpensForWriting(const user_regs_struct& regs) {
    const auto writing = [](unsigned long long flags) { return (flags & O_ACCMODE) != O_RDONLY; };
    return (regs.orig_rax == SYS_openat && writing(regs.rdx)) ||
           (regs.orig_rax == SYS_open && writing(regs.rsi)) || regs.orig_rax == SYS_creat;
}
#endif

// The command, traced; another process saves the first file once the command has read it and opens
// its new file. The command says so in its own words and stops there.
TEST(ChangedDuringTheCommand, PrintsWhyAndLeavesTheFile) {
#if !defined(__x86_64__)
    GTEST_SKIP() << "system calls are told apart here only on x86-64";
#else
    TempFolder folder;
    WriteBytes(folder / "list.words", "cat=dog\r\n");
    const Strings files{folder / "one.txt", folder / "two.txt"};
    WriteBytes(files[0], "one cat\n");
    WriteBytes(files[1], "two cats\n");
    Launch launch{{"-w", folder / "list.words", files[0], files[1]}};
    Capture capture;
    const pid_t child = StartTracedBatch(launch, capture);
    if (child == 0) {
        GTEST_SKIP() << "this process may not trace its child: the change cannot be placed";
    }
    ASSERT_GT(child, 0);
    bool changed = false;
    SyscallTrace trace(child);
    // Every thread is traced to the end; the change comes at the first stop at an open for writing.
    while (trace.next()) {
        user_regs_struct regs{};
        ASSERT_EQ(::ptrace(PTRACE_GETREGS, trace.thread(), nullptr, &regs), 0);
        if (!changed && OpensForWriting(regs)) {
            SaveByRename(files[0]);
            changed = true;
        }
    }
    ASSERT_TRUE(changed) << "the command ended before it saved";
    const int status = trace.status();
    const Result result = capture.Collect(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));

    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "morvella-batch: " + files[0] +
                              ": changed by another program during the run; left as it is\n"
                              "morvella-batch: stopped at file 1 of 2: " +
                              files[0] + "\n");
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(ReadBytes(files[0]), theirs);
    EXPECT_EQ(ReadBytes(files[1]), "two cats\n");
    EXPECT_EQ(Leftovers(folder.Path()), Strings{});
#endif
}

} // namespace
} // namespace morvella::faults
