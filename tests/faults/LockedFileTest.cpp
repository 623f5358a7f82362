/*
 * Checks that a batch run meets a file locked by an inode attribute, set as chattr would, as the
 * second of three files. Each case writes three files and a word list, may give the second file a
 * hard link, locks it, and runs the command once. It expects status 1, two error lines naming the
 * file, the first file rewritten and the others unchanged, and the locked file's inode, link
 * count, attribute and folder entries as before. Where the attribute cannot be set, the case is
 * skipped rather than failed.
 */
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <ostream>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/faults/FaultSupport.h"

namespace morvella::faults {
namespace {

// Sets or clears one inode attribute, as chattr does; false, with errno, where it cannot.
bool SetAttribute(const std::string& path, int attribute, bool on) {
    // Opened read-only, since an immutable or append-only file refuses an open for writing, and
    // the flag ioctls need only a descriptor.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        // SETFLAGS replaces the whole set, so the other bits go back as read and only the one
        // asked for changes.
        flags = on ? flags | attribute : flags & ~attribute;
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    // close may overwrite errno; it is kept so that the caller's strerror reports why open or the
    // ioctl failed.
    const int error = errno;
    ::close(fd);
    errno = error;
    return done;
}

bool HasAttribute(const std::string& path, int attribute) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    int flags = 0;
    // A failed open leaves got false, so the answer is false; close then only fails on the
    // negative descriptor.
    const bool got = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    ::close(fd);
    return got && (flags & attribute) != 0;
}

// Takes the attribute off again however the test ends, so that the folder can be removed.
class Unlock {
public:
    Unlock(std::string path, int attribute) : m_path(std::move(path)), m_attribute(attribute) {}
    ~Unlock() { SetAttribute(m_path, m_attribute, false); }
    Unlock(const Unlock&) = delete;
    Unlock& operator=(const Unlock&) = delete;

private:
    std::string m_path;
    int m_attribute;
};

struct LockCase {
    const char* name;
    int attribute;
    bool secondName; // a hard link sends the save down the in-place path
};

void PrintTo(const LockCase& row, std::ostream* out) {
    *out << row.name;
}

class LockedFile : public ::testing::TestWithParam<LockCase> {};

// A file locked against writing, second of three: the run stops there with its error, the first
// file rewritten, the third untouched, the locked one as it was.
TEST_P(LockedFile, RunStopsThereAndLeavesItAlone) {
    const LockCase& row = GetParam();
    TempFolder folder;
    const Pairs pairs{{"cat", "dog"}, {"o", "oo"}};
    WriteBytes(folder / "list.words", WordListBytes(pairs));
    const Strings before{"one cat\n", "two cats\r\nno break", "three cat\r\n"};
    const Strings files{folder / "one.txt", folder / "two.txt", folder / "three.txt"};
    for (std::size_t i = 0; i < files.size(); ++i) {
        WriteBytes(files[i], before[i]);
    }
    if (row.secondName) {
        ASSERT_EQ(::link(files[1].c_str(), (folder / "second-name.txt").c_str()), 0);
    }
    // The inode number and link count are taken before the run, so that a file replaced by a new
    // one under the same name shows at the end.
    struct stat locked {};
    ASSERT_EQ(::stat(files[1].c_str(), &locked), 0);

    if (!SetAttribute(files[1], row.attribute, true)) {
        GTEST_SKIP() << "cannot set the attribute on files under " << ::testing::TempDir() << " ("
                     << std::strerror(errno) << "): files locked against writing are not tried";
    }
    // Declared after folder, so it is destroyed first and clears the attribute before the folder
    // is removed.
    const Unlock unlock(files[1], row.attribute);
    // Taken after the link and the lock, so that only files the run leaves behind would differ.
    const Strings entries = EntriesOf(folder.Path());

    const Result result = RunBatch({{"-w", folder / "list.words", files[0], files[1], files[2]}});

    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "morvella-batch: " + files[1] + ": Operation not permitted\n" +
                              "morvella-batch: stopped at file 2 of 3: " + files[1] + "\n");
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(ReadBytes(files[0]), PlainRule(before[0], pairs));
    EXPECT_EQ(ReadBytes(files[1]), before[1]);
    EXPECT_EQ(ReadBytes(files[2]), before[2]);
    struct stat after {};
    ASSERT_EQ(::stat(files[1].c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, locked.st_ino);
    EXPECT_EQ(after.st_nlink, locked.st_nlink);
    EXPECT_TRUE(HasAttribute(files[1], row.attribute));
    EXPECT_EQ(EntriesOf(folder.Path()), entries) << "no temporary file is left";
}

INSTANTIATE_TEST_SUITE_P(Table, LockedFile,
                         ::testing::Values(LockCase{"Immutable", FS_IMMUTABLE_FL, false},
                                           LockCase{"AppendOnly", FS_APPEND_FL, false},
                                           LockCase{"AppendOnlyWithASecondName", FS_APPEND_FL, true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace morvella::faults
