#include <algorithm>
#include <cctype>
#include <csignal>
#include <fcntl.h>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <sys/stat.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/faults/FaultSupport.h"

namespace morvella::faults {
namespace {

constexpr int fileCount = 200;
constexpr std::size_t fileSize = 256 * 1024;

// 200 files of 256 KiB, every one changed by the pairs, and what the plain rule makes of each.
struct Batch {
    Pairs pairs;
    Strings before;
    Strings expected;
};

const Batch& TheBatch() {
    static const Batch batch = [] {
        Batch made;
        made.pairs = {{"cat", "dog"}, {"dog", "wolf"}, {"the", "THE THE"}, {"fox", "f"}, {"hen", "chicken"}};
        for (int i = 0; i < 40; ++i) {
            made.pairs.emplace_back("never" + std::to_string(i), "x");
        }
        static const Strings words{"the", "cat", "sat", "on", "a", "mat", "dog", "fox", "hen", "ran"};
        static const Strings breaks{"\n", "\r\n", "\r"};
        // Eight bodies under a first line of each file's own. No word holds a line break, so the
        // rule works on each line alone and the body's result serves every file that has it.
        Strings bodies;
        Strings bodiesAfter;
        for (unsigned seed = 0; seed < 8; ++seed) {
            std::mt19937 random(seed);
            std::string body;
            while (body.size() < fileSize) {
                body += words[random() % words.size()];
                body += random() % 8 == 0 ? breaks[random() % breaks.size()] : " ";
            }
            body.resize(fileSize - 16);
            bodiesAfter.push_back(PlainRule(body, made.pairs));
            bodies.push_back(std::move(body));
        }
        for (int i = 0; i < fileCount; ++i) {
            const std::string first = "file " + std::to_string(i) + " the cat\n";
            made.before.push_back(first + bodies[i % 8]);
            made.expected.push_back(PlainRule(first, made.pairs) + bodiesAfter[i % 8]);
        }
        return made;
    }();
    return batch;
}

// The system calls a save is made of; the command makes no other writes when it runs with -q.
enum class Call { OpenForWriting, Write, Rename };

struct KillCase {
    const char* name;
    Call call;
    int occurrence; // the n-th such call of the run, from 1; for writes, the first write of the n-th save
    bool atExit;    // once the call has done its work, not before
    // Files wholly rewritten by then: the next file is prepared while the one before it is put in
    // its place, so a call of the next file's save may come before or after that.
    int doneAtLeast;
    int doneAtMost;
    int inHand; // the file whose temporary file is on disk by then, or -1
};

void PrintTo(const KillCase& row, std::ostream* out) {
    *out << row.name;
}

#if defined(__x86_64__)
bool OpensForWriting(const user_regs_struct& regs) {
    const auto writing = [](unsigned long long flags) { return (flags & O_ACCMODE) != O_RDONLY; };
    return (regs.orig_rax == SYS_openat && writing(regs.rdx)) ||
           (regs.orig_rax == SYS_open && writing(regs.rsi)) || regs.orig_rax == SYS_creat;
}

// Writes count only into a file a save opened: the sanitizers' runtime writes to pipes of its own.
bool IsCall(Call call, const user_regs_struct& regs, const std::set<unsigned long long>& saveFds) {
    switch (call) {
    case Call::OpenForWriting:
        return OpensForWriting(regs);
    case Call::Write:
        return (regs.orig_rax == SYS_write || regs.orig_rax == SYS_pwrite64 || regs.orig_rax == SYS_writev) &&
               saveFds.count(regs.rdi) != 0;
    case Call::Rename:
        return regs.orig_rax == SYS_rename || regs.orig_rax == SYS_renameat || regs.orig_rax == SYS_renameat2;
    }
    return false;
}
#endif

class Killed : public ::testing::TestWithParam<KillCase> {
protected:
    void SetUp() override {
        const Batch& batch = TheBatch();
        for (const char* sub : {"/even", "/odd"}) {
            m_folders.push_back(m_root.Path() + sub);
            ASSERT_EQ(::mkdir(m_folders.back().c_str(), 0755), 0);
        }
        WriteBytes(m_root / "list.words", WordListBytes(batch.pairs));
        for (int i = 0; i < fileCount; ++i) {
            m_files.push_back(m_folders[i % 2] + "/notes-" + std::to_string(i) + ".txt");
            WriteBytes(m_files.back(), batch.before[i]);
        }
    }

    TempFolder m_root;
    Strings m_folders;
    Strings m_files;
};

// SIGKILL lands at a chosen system call of a save, found by tracing the command: every file is then
// either its former bytes or wholly rewritten, the rewritten ones are the first ones, and a
// temporary file left behind belongs to the file in hand, sits beside it, hidden, named after it
// and after this program.
TEST_P(Killed, EveryFileIsWholeAndALeftoverSaysWhoseItIs) {
#if !defined(__x86_64__)
    GTEST_SKIP() << "system calls are told apart here only on x86-64";
#else
    const KillCase& row = GetParam();
    const Batch& batch = TheBatch();
    // The journal's own files would count among the calls: this is about the saves alone.
    Launch launch{{"-q", "--no-undo", "-w", m_root / "list.words"}};
    launch.args.insert(launch.args.end(), m_files.begin(), m_files.end());
    Capture capture;
    const pid_t child = StartTracedBatch(launch, capture);
    if (child == 0) {
        GTEST_SKIP() << "this process may not trace its child: the kill cannot be placed";
    }
    ASSERT_GT(child, 0);
    // Stops at the entry and at the exit of every system call of every thread.
    SyscallTrace trace(child);
    bool killed = false;
    pid_t killAtExitOf = 0;
    int seen = 0;
    std::set<unsigned long long> saveFds;
    std::set<unsigned long long> written; // a save may write its file in several pieces; the first counts
    while (!killed && trace.next()) {
        user_regs_struct regs{};
        ASSERT_EQ(::ptrace(PTRACE_GETREGS, trace.thread(), nullptr, &regs), 0);
        if (!trace.entering() && OpensForWriting(regs) && static_cast<long long>(regs.rax) >= 0) {
            saveFds.insert(regs.rax);
            written.erase(regs.rax);
        } else if (trace.entering() && regs.orig_rax == SYS_close) {
            saveFds.erase(regs.rdi);
        }
        bool counted = trace.entering() && IsCall(row.call, regs, saveFds);
        if (counted && row.call == Call::Write) {
            counted = written.insert(regs.rdi).second;
        }
        if (counted && ++seen == row.occurrence) {
            if (row.atExit) {
                killAtExitOf = trace.thread();
            } else {
                killed = true;
            }
        } else if (!trace.entering() && killAtExitOf == trace.thread()) {
            ASSERT_GE(static_cast<long long>(regs.rax), 0) << "the call failed";
            killed = true;
        }
    }
    ASSERT_TRUE(killed) << "the run ended before it reached the call";
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    ASSERT_EQ(trace.waitForEnd(), 128 + SIGKILL);

    int done = 0;
    for (int i = 0; i < fileCount; ++i) {
        const std::string now = ReadBytes(m_files[i]);
        if (now == batch.expected[i]) {
            EXPECT_EQ(done, i) << m_files[i] << " was rewritten after a file before it was left alone";
            done = i + 1;
        } else {
            ASSERT_TRUE(now == batch.before[i])
                << m_files[i] << " is neither its former bytes nor wholly rewritten (" << now.size()
                << " bytes)";
        }
    }
    EXPECT_GE(done, row.doneAtLeast);
    EXPECT_LE(done, row.doneAtMost);

    // Each temporary file left belongs to the file in hand or to the one prepared after it: it sits
    // beside that file, hidden, named after it and after this program, and holds the start of its
    // new text.
    Strings leftovers;
    for (const std::string& folder : {m_root.Path(), m_folders[0], m_folders[1]}) {
        for (const std::string& name : Leftovers(folder)) {
            leftovers.push_back(folder + "/" + name);
        }
    }
    EXPECT_LE(leftovers.size(), 2u);
    bool inHandLeft = false;
    for (const std::string& leftover : leftovers) {
        int owner = -1;
        for (int i = done; i < std::min(done + 2, fileCount) && owner < 0; ++i) {
            const std::string& file = m_files[i];
            const std::string prefix =
                file.substr(0, file.rfind('/')) + "/." + file.substr(file.rfind('/') + 1) + ".morvella-";
            const std::string suffix = leftover.substr(std::min(prefix.size(), leftover.size()));
            if (leftover.compare(0, prefix.size(), prefix) == 0 && suffix.size() == 6 &&
                std::all_of(suffix.begin(), suffix.end(), [](char c) { return std::isalnum(c) != 0; })) {
                owner = i;
            }
        }
        ASSERT_GE(owner, 0) << leftover << " does not sit beside the file in hand or the next, hidden, "
                            << "with its name and the program's";
        inHandLeft = inHandLeft || owner == row.inHand;
        const std::string part = ReadBytes(leftover);
        EXPECT_TRUE(batch.expected[owner].compare(0, part.size(), part) == 0)
            << leftover << " holds something else than the start of the new text";
    }
    EXPECT_EQ(inHandLeft, row.inHand >= 0) << "the temporary file of file " << row.inHand;

    // A later run takes up the files left over and is not put off by what the killed one left.
    Launch rest{{"-q", "-w", m_root / "list.words"}};
    rest.args.insert(rest.args.end(), m_files.begin() + done, m_files.end());
    const Result again = RunBatch(rest);
    EXPECT_EQ(again.status, 0) << again.err;
    for (int i = 0; i < fileCount; ++i) {
        ASSERT_TRUE(ReadBytes(m_files[i]) == batch.expected[i]) << m_files[i];
    }
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Table, Killed,
    ::testing::Values(KillCase{"WhenTheFirstSaveHasOpenedItsFile", Call::OpenForWriting, 1, true, 0, 0, 0},
                      KillCase{"WhenTheFirstSaveHasWrittenItsBytes", Call::Write, 1, true, 0, 0, 0},
                      KillCase{"BeforeTheFirstSaveTakesThePlaceOfItsFile", Call::Rename, 1, false, 0, 0, 0},
                      KillCase{"RightAfterTheFirstFileWasReplaced", Call::Rename, 1, true, 1, 1, -1},
                      KillCase{"WhenFile101HasBeenWritten", Call::Write, 101, true, 99, 100, 100}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace morvella::faults
