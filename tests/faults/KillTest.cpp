#include <algorithm>
#include <cctype>
#include <csignal>
#include <ostream>
#include <random>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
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

enum class Moment {
    FirstFileRewritten,   // as soon as the first file holds its new bytes
    HalfwayRewritten,     // as soon as file 101 does
    TemporaryFileWritten, // while a save has its temporary file on disk
};

struct KillCase {
    const char* name;
    Moment moment;
};

void PrintTo(const KillCase& row, std::ostream* out) {
    *out << row.name;
}

off_t SizeOf(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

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

    bool Rewritten(int i) const {
        return SizeOf(m_files[i]) == static_cast<off_t>(TheBatch().expected[i].size());
    }

    bool TemporaryFileThere() const {
        for (const std::string& folder : m_folders) {
            if (!Leftovers(folder).empty()) {
                return true;
            }
        }
        return false;
    }

    TempFolder m_root;
    Strings m_folders;
    Strings m_files;
};

// SIGKILL lands wherever the run is: every file is either its former bytes or wholly rewritten,
// the rewritten ones are the first ones, and a temporary file left behind is the one of the file in
// hand, beside it, hidden, named after it and this program.
TEST_P(Killed, EveryFileIsWholeAndALeftoverSaysWhoseItIs) {
    const Batch& batch = TheBatch();
    Strings args{"-q", "-w", m_root / "list.words"};
    args.insert(args.end(), m_files.begin(), m_files.end());
    Capture capture;
    const pid_t child = StartBatch({args}, capture);
    ASSERT_GT(child, 0);

    bool killed = false;
    for (;;) {
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) != 0) {
            break; // ended by itself
        }
        bool now = false;
        switch (GetParam().moment) {
        case Moment::FirstFileRewritten:
            now = Rewritten(0);
            break;
        case Moment::HalfwayRewritten:
            now = Rewritten(fileCount / 2);
            break;
        case Moment::TemporaryFileWritten:
            // Hold the command still and look again, so that the kill finds the file there.
            if (TemporaryFileThere()) {
                ASSERT_EQ(::kill(child, SIGSTOP), 0);
                ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);
                if (!WIFSTOPPED(status)) {
                    break;
                }
                now = TemporaryFileThere();
                if (!now) {
                    ::kill(child, SIGCONT);
                }
            }
            break;
        }
        if (now) {
            ASSERT_EQ(::kill(child, SIGKILL), 0);
            killed = WaitBatch(child) == 128 + SIGKILL;
            break;
        }
        std::this_thread::yield();
    }
    ASSERT_TRUE(killed) << "the run ended before it could be killed";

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
    if (GetParam().moment == Moment::FirstFileRewritten) {
        EXPECT_GE(done, 1);
    }
    if (GetParam().moment == Moment::HalfwayRewritten) {
        EXPECT_GT(done, fileCount / 2);
    }

    Strings leftovers;
    for (const std::string& folder : {m_root.Path(), m_folders[0], m_folders[1]}) {
        for (const std::string& name : Leftovers(folder)) {
            leftovers.push_back(folder + "/" + name);
        }
    }
    if (GetParam().moment == Moment::TemporaryFileWritten) {
        EXPECT_EQ(leftovers.size(), 1u) << "the save in hand left its temporary file";
    }
    EXPECT_LE(leftovers.size(), 1u);
    for (const std::string& leftover : leftovers) {
        ASSERT_LT(done, fileCount);
        const std::string& inHand = m_files[done];
        const std::string folder = inHand.substr(0, inHand.rfind('/'));
        const std::string name = inHand.substr(inHand.rfind('/') + 1);
        const std::string prefix = folder + "/." + name + ".morvella-";
        const std::string suffix = leftover.substr(std::min(prefix.size(), leftover.size()));
        EXPECT_TRUE(leftover.compare(0, prefix.size(), prefix) == 0 && suffix.size() == 6 &&
                    std::all_of(suffix.begin(), suffix.end(), [](char c) { return std::isalnum(c) != 0; }))
            << leftover << " does not sit beside " << inHand << ", hidden, with its name and the program's";
        const std::string part = ReadBytes(leftover);
        EXPECT_TRUE(batch.expected[done].compare(0, part.size(), part) == 0)
            << leftover << " holds something else than the start of the new text";
    }

    // A later run takes up the files left over and is not put off by what the killed one left.
    Strings rest{"-q", "-w", m_root / "list.words"};
    rest.insert(rest.end(), m_files.begin() + done, m_files.end());
    const Result again = RunBatch({rest});
    EXPECT_EQ(again.status, 0) << again.err;
    for (int i = 0; i < fileCount; ++i) {
        ASSERT_TRUE(ReadBytes(m_files[i]) == batch.expected[i]) << m_files[i];
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Killed,
    ::testing::Values(KillCase{"AfterTheFirstFileIsRewritten", Moment::FirstFileRewritten},
                      KillCase{"Halfway", Moment::HalfwayRewritten},
                      KillCase{"WhileATemporaryFileIsWritten", Moment::TemporaryFileWritten}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace morvella::faults
