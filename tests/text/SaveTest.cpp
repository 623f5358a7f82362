/*
 * Tests saving a line list or raw bytes over a path. The new bytes must replace the old ones while
 * keeping permission bits, owner and group where allowed, symbolic and hard links, and no
 * temporary files may be left. Where the folder may not be written, a file that may be written is
 * written in place. Where neither the file nor its folder may be written, the former bytes stay
 * and a FileCreateError names the path. Tests that need another user save in a child through
 * SaveElsewhere and skip when the child cannot switch user. Failed writes must raise WriteError
 * and leave the old content.
 */
#include "text/LineList.h"

#include <csignal>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "tests/text/TestFiles.h"
#include "text/Errors.h"

namespace morvella {
namespace {

// lstat reports a link as a link rather than its target, which the link tests rely on. On failure
// the test is marked failed and a zeroed struct is returned.
struct stat StatOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info;
}

// Saves in a child process (as nobody when running as root) and answers with the error message, or
// "" when the save succeeded; nullopt-like "skip" when the user cannot be switched.
std::string SaveElsewhere(const std::string& path, const std::string& bytes, gid_t extraGroup = 0) {
    // The pipe carries the error text back, because an exception cannot cross from the child
    // process to this one.
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) {
        return "no pipe";
    }
    const int status = testfiles::RunInChild(
        [&] {
            ::close(pipeEnds[0]);
            std::string message;
            try {
                saveBytes(path, bytes);
            } catch (const std::exception& error) {
                message = error.what();
            }
            // An empty message means the save succeeded.
            [[maybe_unused]] const ssize_t written = ::write(pipeEnds[1], message.data(), message.size());
            return 0;
        },
        testfiles::IsRoot(), extraGroup);
    ::close(pipeEnds[1]);
    // The parent closed its copy of the write end just above, so this loop ends at end of file
    // once the child has exited. With that end still open the read would wait forever.
    std::string message;
    char buffer[512];
    ssize_t got;
    while ((got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0) {
        message.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipeEnds[0]);
    // The pipe is drained before the status is judged. Any failed child becomes "child failed",
    // which no expected message matches.
    if (status == 77) {
        return "skip";
    }
    return status == 0 ? message : "child failed";
}

// The former content is longer than the new one, so any tail left behind would show. The 07777
// mask keeps the setgid bit of 02750 in the comparison.
TEST(Save, ReplacesTheWholeFileAndKeepsItsPermissionBits) {
    testfiles::TempFolder folder;
    for (mode_t mode : {0600, 0640, 0604, 0755, 02750}) {
        const std::string path = folder / ("mode" + std::to_string(mode));
        testfiles::WriteBytes(path, "a much longer former content\n");
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        LineList list;
        list.append("new");
        list.save(path);
        EXPECT_EQ(testfiles::ReadBytes(path), "new\r\n");
        EXPECT_EQ(StatOf(path).st_mode & 07777, mode) << std::oct << mode;
    }
    EXPECT_TRUE(testfiles::Leftovers(folder.Path()).empty());
}

// A new file must get 0666 less the umask, e.g. 022 gives 0644. The umask is restored at once so
// later steps run under the former mask.
TEST(Save, NewFileGetsTheUsualModeLessTheUmask) {
    testfiles::TempFolder folder;
    for (mode_t mask : {022, 077, 002}) {
        const mode_t former = ::umask(mask);
        const std::string path = folder / ("new" + std::to_string(mask));
        saveBytes(path, "x");
        ::umask(former);
        EXPECT_EQ(testfiles::ReadBytes(path), "x");
        EXPECT_EQ(StatOf(path).st_mode & 07777, 0666 & ~mask) << std::oct << mask;
    }
}

// An empty list must truncate the file to size 0, not write a lone CR LF.
TEST(Save, EmptyListLeavesAnEmptyFile) {
    testfiles::TempFolder folder;
    const std::string path = folder / "file.txt";
    testfiles::WriteBytes(path, "something\r\n");
    LineList().save(path);
    EXPECT_EQ(StatOf(path).st_size, 0);
}

// Only root may chown to nobody, and a save by root must keep that owner, the group and mode 0640.
TEST(Save, KeepsOwnerAndGroupWhereAllowed) {
    if (!testfiles::IsRoot()) {
        GTEST_SKIP() << "only root may give a file to another owner";
    }
    testfiles::TempFolder folder;
    const std::string path = folder / "owned.txt";
    testfiles::WriteBytes(path, "old\n");
    ASSERT_EQ(::chown(path.c_str(), testfiles::nobodyId, testfiles::nobodyId), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    saveBytes(path, "new\r\n");
    const struct stat info = StatOf(path);
    EXPECT_EQ(info.st_uid, testfiles::nobodyId);
    EXPECT_EQ(info.st_gid, testfiles::nobodyId);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(testfiles::ReadBytes(path), "new\r\n");
}

// The folder is open to everyone so the child may work in it. The file is root's with the shared
// group, which the child is also given; nobody cannot keep root as owner, but the group and mode
// must survive.
TEST(Save, GroupIsKeptWhenTheOwnerCannotBe) {
    if (!testfiles::IsRoot()) {
        GTEST_SKIP() << "needs a file of another user, which only root can set up";
    }
    constexpr gid_t sharedGroup = 100;
    testfiles::TempFolder folder;
    const std::string shared = folder / "shared";
    ASSERT_EQ(::mkdir(shared.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 0777), 0);
    const std::string path = shared + "/file.txt";
    testfiles::WriteBytes(path, "old\n");
    ASSERT_EQ(::chown(path.c_str(), 0, sharedGroup), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0664), 0);

    const std::string message = SaveElsewhere(path, "new\r\n", sharedGroup);
    if (message == "skip") {
        GTEST_SKIP() << "cannot switch to the user nobody";
    }
    EXPECT_EQ(message, "");
    EXPECT_EQ(testfiles::ReadBytes(path), "new\r\n");
    const struct stat info = StatOf(path);
    EXPECT_EQ(info.st_gid, sharedGroup);
    EXPECT_EQ(info.st_mode & 07777, 0664u);
}

// chain.txt points to link.txt, which points relatively to real/target.txt. Both saves must reach
// the target, the last one winning, and both names must stay links. Neither folder may keep
// temporary files.
TEST(Save, SymbolicLinkStaysALinkAndItsFileIsReplaced) {
    testfiles::TempFolder folder;
    ASSERT_EQ(::mkdir((folder / "real").c_str(), 0755), 0);
    const std::string target = folder / "real/target.txt";
    testfiles::WriteBytes(target, "old\n");
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    ASSERT_EQ(::symlink("real/target.txt", (folder / "link.txt").c_str()), 0);
    ASSERT_EQ(::symlink((folder / "link.txt").c_str(), (folder / "chain.txt").c_str()), 0);

    saveBytes(folder / "chain.txt", "via chain\r\n");
    saveBytes(folder / "link.txt", "via link\r\n");

    for (const char* name : {"link.txt", "chain.txt"}) {
        EXPECT_TRUE(S_ISLNK(StatOf(folder / name).st_mode)) << name;
    }
    EXPECT_EQ(testfiles::ReadBytes(target), "via link\r\n");
    EXPECT_EQ(StatOf(target).st_mode & 07777, 0640u);
    EXPECT_TRUE(testfiles::Leftovers(folder.Path()).empty());
    EXPECT_TRUE(testfiles::Leftovers(folder / "real").empty());
}

// Saving through a link whose target is missing creates the target under the link's name for it
// and keeps the link.
TEST(Save, DanglingLinkGetsItsFileCreated) {
    testfiles::TempFolder folder;
    ASSERT_EQ(::symlink("created.txt", (folder / "link.txt").c_str()), 0);
    saveBytes(folder / "link.txt", "made\r\n");
    EXPECT_TRUE(S_ISLNK(StatOf(folder / "link.txt").st_mode));
    EXPECT_EQ(testfiles::ReadBytes(folder / "created.txt"), "made\r\n");
}

// An unchanged inode and a link count of 2 show the bytes went into the same file, so the second
// name sees them too.
TEST(Save, FileWithHardLinksIsWrittenInPlace) {
    testfiles::TempFolder folder;
    const std::string first = folder / "first.txt";
    const std::string second = folder / "second.txt";
    testfiles::WriteBytes(first, "old old old\n");
    ASSERT_EQ(::link(first.c_str(), second.c_str()), 0);
    const ino_t inode = StatOf(first).st_ino;

    saveBytes(first, "new\r\n");

    EXPECT_EQ(testfiles::ReadBytes(first), "new\r\n");
    EXPECT_EQ(testfiles::ReadBytes(second), "new\r\n");
    EXPECT_EQ(StatOf(first).st_ino, inode);
    EXPECT_EQ(StatOf(second).st_nlink, 2u);
}

// Folder 0555 forbids new entries, but the file is 0666, so nobody must still save by writing it
// in place.
TEST(Save, WritableFileInAFolderThatMayNotBeWrittenIsWrittenInPlace) {
    testfiles::TempFolder folder;
    const std::string locked = folder / "locked";
    ASSERT_EQ(::mkdir(locked.c_str(), 0755), 0);
    const std::string path = locked + "/file.txt";
    testfiles::WriteBytes(path, "old\n");
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);

    const std::string message = SaveElsewhere(path, "new\r\n");
    if (message == "skip") {
        GTEST_SKIP() << "running as root and cannot switch to the user nobody";
    }
    EXPECT_EQ(message, "");
    EXPECT_EQ(testfiles::ReadBytes(path), "new\r\n");
}

// Neither the file (0444) nor the folder (0555) may be written. The save must fail naming the path
// and keep "old\n", and creating a new file there must fail the same way.
TEST(Save, FileThatMayNotBeWrittenIsLeftAlone) {
    testfiles::TempFolder folder;
    const std::string locked = folder / "locked";
    ASSERT_EQ(::mkdir(locked.c_str(), 0755), 0);
    const std::string path = locked + "/file.txt";
    testfiles::WriteBytes(path, "old\n");
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);

    const std::string message = SaveElsewhere(path, "new\r\n");
    if (message == "skip") {
        GTEST_SKIP() << "running as root and cannot switch to the user nobody";
    }
    EXPECT_EQ(message, "Unable to create file \"" + path + "\"");
    EXPECT_EQ(testfiles::ReadBytes(path), "old\n");
    EXPECT_EQ(SaveElsewhere(locked + "/new.txt", "x"), "Unable to create file \"" + locked + "/new.txt\"");
}

// The folder is writable, but the file is read-only. The save must still refuse, keep the old
// bytes and leave no temporary file.
TEST(Save, ReadOnlyFileInAWritableFolderIsLeftAlone) {
    testfiles::TempFolder folder;
    const std::string open = folder / "open";
    ASSERT_EQ(::mkdir(open.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
    const std::string path = open + "/file.txt";
    testfiles::WriteBytes(path, "old\n");
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);

    const std::string message = SaveElsewhere(path, "new\r\n");
    if (message == "skip") {
        GTEST_SKIP() << "running as root and cannot switch to the user nobody";
    }
    EXPECT_EQ(message, "Unable to create file \"" + path + "\"");
    EXPECT_EQ(testfiles::ReadBytes(path), "old\n");
    EXPECT_TRUE(testfiles::Leftovers(open).empty());
}

// In a sticky folder nobody may not replace root's entry, but may write the 0666 file. The file
// must stay root's (uid 0) and no temporary file may remain.
TEST(Save, OtherUsersFileInAStickyFolderIsWrittenInPlace) {
    if (!testfiles::IsRoot()) {
        GTEST_SKIP() << "needs a file of another user, which only root can set up";
    }
    testfiles::TempFolder folder;
    const std::string shared = folder / "shared";
    ASSERT_EQ(::mkdir(shared.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const std::string path = shared + "/file.txt";
    testfiles::WriteBytes(path, "old\n");
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);

    const std::string message = SaveElsewhere(path, "new\r\n");
    if (message == "skip") {
        GTEST_SKIP() << "cannot switch to the user nobody";
    }
    EXPECT_EQ(message, "");
    EXPECT_EQ(testfiles::ReadBytes(path), "new\r\n");
    EXPECT_EQ(StatOf(path).st_uid, 0u);
    EXPECT_TRUE(testfiles::Leftovers(shared).empty());
}

// The paths are a missing parent, the folder itself, a path below a plain file and a path with an
// inner NUL. Each must fail naming the path, and "plain" must stay intact.
TEST(Save, PathThatCannotBeAFileFailsWithItsName) {
    testfiles::TempFolder folder;
    testfiles::WriteBytes(folder / "plain", "x");
    const std::string paths[] = {folder / "missing/file.txt", folder.Path(), folder / "plain/below.txt",
                                 folder.Path() + std::string("/a\0b", 4)};
    for (const std::string& path : paths) {
        try {
            LineList().save(path);
            ADD_FAILURE() << "no error for " << path;
        } catch (const FileCreateError& error) {
            EXPECT_STREQ(error.what(), ("Unable to create file \"" + path + "\"").c_str());
        }
    }
    EXPECT_EQ(testfiles::ReadBytes(folder / "plain"), "x");
    EXPECT_TRUE(testfiles::Leftovers(folder.Path()).empty());
}

TEST(Save, ShortWriteKeepsTheFormerBytesAndRemovesTheTemporaryFile) {
    testfiles::TempFolder folder;
    const std::string path = folder / "file.txt";
    testfiles::WriteBytes(path, "former\n");
    // A file size limit makes the write store fewer bytes than asked, like a full disk does.
    const int status = testfiles::RunInChild(
        [&] {
            ::signal(SIGXFSZ, SIG_IGN);
            // A 4096-byte limit against 100000 bytes. Return codes: 5 limit not set, 3 wrong
            // message, 4 no error.
            const rlimit limit{4096, 4096};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
                return 5;
            }
            try {
                saveBytes(path, std::string(100000, 'y'));
            } catch (const WriteError& error) {
                return std::string(error.what()) == "Stream write error" ? 0 : 3;
            }
            return 4;
        },
        false);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(testfiles::ReadBytes(path), "former\n");
    EXPECT_TRUE(testfiles::Leftovers(folder.Path()).empty());
}

TEST(Save, FullDeviceWrittenInPlaceFailsWithWriteError) {
    // /dev/full is a device, so it is written in place, and every write to it fails.
    if (::access("/dev/full", W_OK) != 0) {
        GTEST_SKIP() << "/dev/full is not writable here";
    }
    EXPECT_THROW(
        {
            try {
                // The inner catch checks the message and rethrows so EXPECT_THROW still sees the
                // WriteError.
                saveBytes("/dev/full", "bytes");
            } catch (const WriteError& error) {
                EXPECT_STREQ(error.what(), "Stream write error");
                throw;
            }
        },
        WriteError);
}

TEST(Save, LongNameAndRelativePathWork) {
    testfiles::TempFolder folder;
    // A name of 255 bytes, the usual length limit for one path component, must still save.
    const std::string longName = folder / std::string(255, 'n');
    testfiles::WriteBytes(longName, "old\n");
    saveBytes(longName, "long\r\n");
    EXPECT_EQ(testfiles::ReadBytes(longName), "long\r\n");

    // chdir runs in the child so the test process keeps its own working folder.
    const int status = testfiles::RunInChild(
        [&] {
            if (::chdir(folder.Path().c_str()) != 0) {
                return 5;
            }
            saveBytes("relative.txt", "here\r\n");
            return 0;
        },
        false);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(testfiles::ReadBytes(folder / "relative.txt"), "here\r\n");
    EXPECT_TRUE(testfiles::Leftovers(folder.Path()).empty());
}

} // namespace
} // namespace morvella
