#include <algorithm>
#include <cstdio>
#include <functional>
#include <ostream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "run/ReplaceRun.h"
#include "tests/faults/FaultSupport.h"
#include "text/Errors.h"

namespace morvella::faults {
namespace {

enum class Moment { BeforeLoad, BeforeSave };

// Hands the run its files and damages one of them at the chosen moment: when the run asks for its
// path (files are gathered long before), or at the pump between reading and writing it.
class DamagingHost : public RunHost {
public:
    Strings files;
    WordList words;
    std::size_t victim = 1;
    Moment moment = Moment::BeforeLoad;
    std::function<void(const std::string&)> damage;

    std::size_t fileCount() override { return files.size(); }
    std::string filePath(std::size_t index) override {
        if (index == victim && moment == Moment::BeforeLoad) {
            damage(files[index]);
        }
        return files.at(index);
    }
    const WordList& wordList() override { return words; }
    void pump() override {
        if (m_pumps++ == 2 * victim && moment == Moment::BeforeSave) {
            damage(files[victim]);
        }
    }

private:
    std::size_t m_pumps = 0;
};

// What stands at path now, in words, so that a failure shows it.
std::string WhatIsAt(const std::string& path, const std::string& former) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return "nothing";
    }
    if (S_ISDIR(info.st_mode)) {
        std::string text = "a folder";
        for (const std::string& name : EntriesOf(path)) {
            text += " " + name;
        }
        return text == "a folder" ? "an empty folder" : text;
    }
    if (S_ISFIFO(info.st_mode)) {
        return "a pipe";
    }
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    return std::string("a file of mode ") + mode +
           (ReadBytes(path) == former ? " with its former bytes" : " with other bytes");
}

struct DamageCase {
    const char* name;
    Moment moment;
    bool asNobody; // permission bits do not stop root
    std::function<void(const std::string&)> damage;
    Strings messages;  // the error must be one of these; %s: the path
    const char* after; // what stands at the path once the run has failed
};

void PrintTo(const DamageCase& row, std::ostream* out) {
    *out << row.name;
}

class DamagedBetweenGatheringAndRun : public ::testing::TestWithParam<DamageCase> {};

// The run stops at the damaged file with its error: the file before it rewritten, the one after it
// untouched, and the damage left as it is, with no temporary file beside it.
TEST_P(DamagedBetweenGatheringAndRun, RunStopsThereWithTheError) {
    const DamageCase& row = GetParam();
    TempFolder folder;
    const Pairs pairs{{"cat", "dog"}, {"dog", "wolf"}};
    const Strings before{"a cat\nand a dog", "cat\r\n", "dog cat\r"};
    const std::string first = PlainRule(before[0], pairs);
    GiveToNobody(folder.Path());
    Strings files;
    for (std::size_t i = 0; i < before.size(); ++i) {
        files.push_back(folder / ("file" + std::to_string(i) + ".txt"));
        WriteBytes(files.back(), before[i]);
        GiveToNobody(files.back());
    }

    const auto [status, message] = InChild(row.asNobody, [&] {
        // A run that blocks for good is a fault of its own: end it rather than the whole suite.
        ::alarm(10);
        DamagingHost host;
        host.files = files;
        host.moment = row.moment;
        host.damage = row.damage;
        for (const auto& [base, replacement] : pairs) {
            host.words.append({base, replacement});
        }
        try {
            runReplacement(host);
        } catch (const Exception& error) {
            return std::string(error.what());
        }
        return std::string("no error");
    });
    if (status == 77) {
        GTEST_SKIP() << "cannot switch to the user nobody: as root the permission bits would not bite";
    }
    ASSERT_EQ(status, 0) << "the run did not come back: it crashed, or blocked for 10 s";

    Strings expected;
    for (std::string text : row.messages) {
        expected.push_back(text.replace(text.find("%s"), 2, files[1]));
    }
    EXPECT_NE(std::find(expected.begin(), expected.end(), message), expected.end())
        << "the error: " << message;
    EXPECT_EQ(ReadBytes(files[0]), first);
    EXPECT_EQ(WhatIsAt(files[1], before[1]), row.after);
    EXPECT_EQ(ReadBytes(files[2]), before[2]);
    EXPECT_EQ(Leftovers(folder.Path()), Strings{});
}

void Remove(const std::string& path) {
    ASSERT_EQ(::unlink(path.c_str()), 0);
}

void MakeFolder(const std::string& path) {
    Remove(path);
    ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
}

void MakePipe(const std::string& path) {
    Remove(path);
    ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
}

auto Mode(mode_t mode) {
    return [mode](const std::string& path) { ASSERT_EQ(::chmod(path.c_str(), mode), 0); };
}

const Strings openError{"Unable to open file \"%s\""};
const Strings createError{"Unable to create file \"%s\""};

INSTANTIATE_TEST_SUITE_P(
    Table, DamagedBetweenGatheringAndRun,
    ::testing::Values(
        DamageCase{"Vanishes", Moment::BeforeLoad, false, Remove, openError, "nothing"},
        DamageCase{"BecomesAFolder", Moment::BeforeLoad, false, MakeFolder, openError, "an empty folder"},
        DamageCase{"LosesReadPermission", Moment::BeforeLoad, true, Mode(0200), openError,
                   "a file of mode 0200 with its former bytes"},
        // A pipe was refused when the files were gathered. Opening one waits for a writer or a
        // reader that never comes: it must fail, at the read or at the write.
        DamageCase{
            "BecomesAPipe", Moment::BeforeLoad, false, MakePipe, {openError[0], createError[0]}, "a pipe"},
        DamageCase{"BecomesAFolderAfterItWasRead", Moment::BeforeSave, false, MakeFolder, createError,
                   "an empty folder"},
        DamageCase{"LosesWritePermissionAfterItWasRead", Moment::BeforeSave, true, Mode(0444), createError,
                   "a file of mode 0444 with its former bytes"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace morvella::faults
