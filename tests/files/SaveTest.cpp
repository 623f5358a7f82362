/*
 * Tests of saving a file, through the whole-content calls saveBytes and saveLineList and through
 * SaveStream, which takes the new content in pieces and puts it at the path only at commit. Each
 * test builds real files, folders, links, permissions, ACLs or attributes in a TempFolder, saves,
 * then checks the bytes, mode, owner, inode, link count and that Leftovers finds nothing else in
 * the folder. Cases that depend on permissions run in a child through RunElsewhere, which sends
 * back the error text over a pipe. Stream cases repeat over a new, a replaced and a hard-linked
 * target.
 */
#include "files/LineListFile.h"
#include "text/LineList.h"
#include "files/SafeSave.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <future>
#include <linux/fs.h>
#include <linux/magic.h>
#include <optional>
#include <sys/ioctl.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <vector>

#include <gtest/gtest.h>

#include "tests/text/TestFiles.h"
#include "files/FileCloser.h"
#include "files/SaveFacts.h"
#include "text/Errors.h"

namespace morvella {
namespace {

// Uses lstat, so a symbolic link is described itself and not its target, which the link tests rely
// on; on failure the expectation is recorded and a zeroed struct comes back.
struct stat StatOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info;
}

// Runs save in a child process (as nobody when running as root) and answers with the error
// message, or "" when it succeeded; "skip" when the user cannot be switched.
std::string RunElsewhere(const std::function<void()>& save, gid_t extraGroup = 0) {
    // The child's memory is not shared with the parent, so its error text comes back through this
    // pipe; "no pipe" matches no expected message, so the test fails.
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) {
        return "no pipe";
    }
    // The save runs in the child, which closes its copy of the read end.
    const int status = testfiles::RunInChild(
        [&] {
            ::close(pipeEnds[0]);
            std::string message;
            try {
                save();
            } catch (const std::exception& error) {
                message = error.what();
            }
            // An empty message writes nothing, so the parent reads "" and takes it for success.
            [[maybe_unused]] const ssize_t written = ::write(pipeEnds[1], message.data(), message.size());
            // The outcome lives in the message; the status only tells whether the child got this
            // far, so a thrown error still returns 0.
            return 0;
        },
        testfiles::IsRoot(), extraGroup);
    ::close(pipeEnds[1]);
    std::string message;
    char buffer[512];
    ssize_t got;
    // Reads until end of file, so messages longer than the 512-byte buffer arrive whole.
    while ((got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0) {
        message.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipeEnds[0]);
    // Checked only after the pipe is drained: 77 is the child's status when the user could not be
    // switched.
    if (status == 77) {
        return "skip";
    }
    // Any other nonzero status, or a crash, comes back as "child failed", which no test expects.
    return status == 0 ? message : "child failed";
}

// The extra group goes to RunInChild with the switch of user; the lambda captures path and bytes
// by reference, which is fine because RunElsewhere waits for the child.
std::string SaveElsewhere(const std::string& path, const std::string& bytes, gid_t extraGroup = 0) {
    return RunElsewhere([&] { saveBytes(path, bytes); }, extraGroup);
}

TEST(Save, ReplacesTheWholeFileAndKeepsItsPermissionBits) {
    testfiles::TempFolder folder;
    // 02750 carries the set-group-ID bit, so the check on all 12 mode bits also covers the special
    // bits.
    for (mode_t mode : {0600, 0640, 0604, 0755, 02750}) {
        const std::string path = folder / ("mode" + std::to_string(mode));
        // The former content is longer than the new one, so a save that only overwrote the start
        // would leave a tail and fail the byte check.
        testfiles::WriteBytes(path, "a much longer former content\n");
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        LineList list;
        list.append("new");
        saveLineList(list, path);
        // A LineList holding "new" is saved with a CR LF line end.
        EXPECT_EQ(testfiles::ReadBytes(path), "new\r\n");
        EXPECT_EQ(StatOf(path).st_mode & 07777, mode) << std::oct << mode;
    }
    EXPECT_TRUE(testfiles::Leftovers(folder.Path()).empty());
}

TEST(Save, NewFileGetsTheUsualModeLessTheUmask) {
    testfiles::TempFolder folder;
    for (mode_t mask : {022, 077, 002}) {
        // umask returns the mask it replaces, restored at once after the save so later tests see
        // the usual mask.
        const mode_t former = ::umask(mask);
        const std::string path = folder / ("new" + std::to_string(mask));
        saveBytes(path, "x");
        ::umask(former);
        EXPECT_EQ(testfiles::ReadBytes(path), "x");
        // For example mask 022 gives 0644, 077 gives 0600 and 002 gives 0664.
        EXPECT_EQ(StatOf(path).st_mode & 07777, 0666 & ~mask) << std::oct << mask;
    }
}

TEST(Save, EmptyListLeavesAnEmptyFile) {
    testfiles::TempFolder folder;
    const std::string path = folder / "file.txt";
    testfiles::WriteBytes(path, "something\r\n");
    saveLineList(LineList(), path);
    // An empty list writes no line end at all: the size is 0.
    EXPECT_EQ(StatOf(path).st_size, 0);
}

TEST(Save, KeepsOwnerAndGroupWhereAllowed) {
    if (!testfiles::IsRoot()) {
        GTEST_SKIP() << "only root may give a file to another owner";
    }
    testfiles::TempFolder folder;
    const std::string path = folder / "owned.txt";
    testfiles::WriteBytes(path, "old\n");
    // Only root may hand the file to nobody; the save runs as root here and must give the new
    // content that owner, that group and mode 0640 again.
    ASSERT_EQ(::chown(path.c_str(), testfiles::nobodyId, testfiles::nobodyId), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    saveBytes(path, "new\r\n");
    const struct stat info = StatOf(path);
    EXPECT_EQ(info.st_uid, testfiles::nobodyId);
    EXPECT_EQ(info.st_gid, testfiles::nobodyId);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(testfiles::ReadBytes(path), "new\r\n");
}

TEST(Save, GroupIsKeptWhenTheOwnerCannotBe) {
    if (!testfiles::IsRoot()) {
        GTEST_SKIP() << "needs a file of another user, which only root can set up";
    }
    // The child saving as nobody is given group 100 as an extra group, and the test expects the
    // file to keep that group and mode 0664.
    constexpr gid_t sharedGroup = 100;
    testfiles::TempFolder folder;
    const std::string shared = folder / "shared";
    // mkdir's mode is cut by the umask, so chmod sets 0777 exactly, letting nobody make files in
    // the folder.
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

TEST(Save, SymbolicLinkStaysALinkAndItsFileIsReplaced) {
    testfiles::TempFolder folder;
    ASSERT_EQ(::mkdir((folder / "real").c_str(), 0755), 0);
    const std::string target = folder / "real/target.txt";
    testfiles::WriteBytes(target, "old\n");
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    // link.txt points relatively into real, and chain.txt points absolutely at link.txt, so the
    // first save resolves two links.
    ASSERT_EQ(::symlink("real/target.txt", (folder / "link.txt").c_str()), 0);
    ASSERT_EQ(::symlink((folder / "link.txt").c_str(), (folder / "chain.txt").c_str()), 0);

    saveBytes(folder / "chain.txt", "via chain\r\n");
    // The save through link.txt comes last, so its bytes are the ones the target must hold.
    saveBytes(folder / "link.txt", "via link\r\n");

    for (const char* name : {"link.txt", "chain.txt"}) {
        EXPECT_TRUE(S_ISLNK(StatOf(folder / name).st_mode)) << name;
    }
    EXPECT_EQ(testfiles::ReadBytes(target), "via link\r\n");
    EXPECT_EQ(StatOf(target).st_mode & 07777, 0640u);
    // Both the folder of the links and the folder of the target must be free of temporary files.
    EXPECT_TRUE(testfiles::Leftovers(folder.Path()).empty());
    EXPECT_TRUE(testfiles::Leftovers(folder / "real").empty());
}

TEST(Save, DanglingLinkGetsItsFileCreated) {
    testfiles::TempFolder folder;
    ASSERT_EQ(::symlink("created.txt", (folder / "link.txt").c_str()), 0);
    // The link points at a missing file: the save creates created.txt beside it and keeps the link
    // as it is.
    saveBytes(folder / "link.txt", "made\r\n");
    EXPECT_TRUE(S_ISLNK(StatOf(folder / "link.txt").st_mode));
    EXPECT_EQ(testfiles::ReadBytes(folder / "created.txt"), "made\r\n");
}

TEST(Save, FileWithHardLinksIsWrittenInPlace) {
    testfiles::TempFolder folder;
    const std::string first = folder / "first.txt";
    const std::string second = folder / "second.txt";
    testfiles::WriteBytes(first, "old old old\n");
    ASSERT_EQ(::link(first.c_str(), second.c_str()), 0);
    // The inode is kept to show that no new file took the name: a rename would leave second.txt on
    // the old bytes.
    const ino_t inode = StatOf(first).st_ino;

    saveBytes(first, "new\r\n");

    EXPECT_EQ(testfiles::ReadBytes(first), "new\r\n");
    EXPECT_EQ(testfiles::ReadBytes(second), "new\r\n");
    EXPECT_EQ(StatOf(first).st_ino, inode);
    EXPECT_EQ(StatOf(second).st_nlink, 2u);
}

TEST(Save, WritableFileInAFolderThatMayNotBeWrittenIsWrittenInPlace) {
    testfiles::TempFolder folder;
    const std::string locked = folder / "locked";
    ASSERT_EQ(::mkdir(locked.c_str(), 0755), 0);
    const std::string path = locked + "/file.txt";
    testfiles::WriteBytes(path, "old\n");
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    // The folder is locked only after the file is written, since WriteBytes needs to make it
    // there; 0555 lets no new file be made, so only a write where the file lies can work.
    ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);

    const std::string message = SaveElsewhere(path, "new\r\n");
    if (message == "skip") {
        GTEST_SKIP() << "running as root and cannot switch to the user nobody";
    }
    EXPECT_EQ(message, "");
    EXPECT_EQ(testfiles::ReadBytes(path), "new\r\n");
}

TEST(Save, FileThatMayNotBeWrittenIsLeftAlone) {
    testfiles::TempFolder folder;
    const std::string locked = folder / "locked";
    ASSERT_EQ(::mkdir(locked.c_str(), 0755), 0);
    const std::string path = locked + "/file.txt";
    testfiles::WriteBytes(path, "old\n");
    // Neither way is open: the file refuses writes and the folder refuses new files, so the save
    // must fail and keep "old\n".
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);

    const std::string message = SaveElsewhere(path, "new\r\n");
    if (message == "skip") {
        GTEST_SKIP() << "running as root and cannot switch to the user nobody";
    }
    EXPECT_EQ(message, "Unable to create file \"" + path + "\"");
    EXPECT_EQ(testfiles::ReadBytes(path), "old\n");
    // A file that does not exist yet cannot be made in the locked folder either.
    EXPECT_EQ(SaveElsewhere(locked + "/new.txt", "x"), "Unable to create file \"" + locked + "/new.txt\"");
}

TEST(Save, ReadOnlyFileInAWritableFolderIsLeftAlone) {
    testfiles::TempFolder folder;
    const std::string open = folder / "open";
    ASSERT_EQ(::mkdir(open.c_str(), 0755), 0);
    // mkdir's mode is cut by the umask, so chmod sets 0777 exactly; nobody could put a new file
    // here.
    ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
    const std::string path = open + "/file.txt";
    testfiles::WriteBytes(path, "old\n");
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);

    const std::string message = SaveElsewhere(path, "new\r\n");
    if (message == "skip") {
        GTEST_SKIP() << "running as root and cannot switch to the user nobody";
    }
    // Though the folder would let a new file replace it, a file that refuses writes is not
    // replaced.
    EXPECT_EQ(message, "Unable to create file \"" + path + "\"");
    EXPECT_EQ(testfiles::ReadBytes(path), "old\n");
    EXPECT_TRUE(testfiles::Leftovers(open).empty());
}

TEST(Save, OtherUsersFileInAStickyFolderIsWrittenInPlace) {
    if (!testfiles::IsRoot()) {
        GTEST_SKIP() << "needs a file of another user, which only root can set up";
    }
    testfiles::TempFolder folder;
    const std::string shared = folder / "shared";
    ASSERT_EQ(::mkdir(shared.c_str(), 0755), 0);
    // 01777 sets the sticky bit: nobody may make files here but may not rename over root's entry,
    // so the 0666 file has to be written in place.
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
    // Writing in place keeps root as the owner; a new file would belong to nobody.
    EXPECT_EQ(StatOf(path).st_uid, 0u);
    EXPECT_TRUE(testfiles::Leftovers(shared).empty());
}

TEST(Save, PathThatCannotBeAFileFailsWithItsName) {
    testfiles::TempFolder folder;
    testfiles::WriteBytes(folder / "plain", "x");
    // A path under a missing folder, a folder, a path under a plain file, and a path holding a NUL
    // byte (the 4-character literal keeps it).
    const std::string paths[] = {folder / "missing/file.txt", folder.Path(), folder / "plain/below.txt",
                                 folder.Path() + std::string("/a\0b", 4)};
    for (const std::string& path : paths) {
        try {
            saveLineList(LineList(), path);
            ADD_FAILURE() << "no error for " << path;
        } catch (const FileCreateError& error) {
            // Both strings are compared as C strings, so for the path holding a NUL only the part
            // before it is checked.
            EXPECT_STREQ(error.what(), ("Unable to create file \"" + path + "\"").c_str());
        }
    }
    EXPECT_EQ(testfiles::ReadBytes(folder / "plain"), "x");
    // The failed saves leave the plain file and the folder as they were.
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
            // 4096 bytes of limit against a 100000-byte content: the write cannot finish.
            const rlimit limit{4096, 4096};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
                // Status 5 means the limit could not be set, 3 a wrong message, 4 no error at all;
                // only 0 passes.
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
    // Every write to /dev/full fails with ENOSPC, and a device cannot be replaced by a new file,
    // so the error has to come from writing in place.
    if (::access("/dev/full", W_OK) != 0) {
        GTEST_SKIP() << "/dev/full is not writable here";
    }
    EXPECT_THROW(
        {
            try {
                saveBytes("/dev/full", "bytes");
            } catch (const WriteError& error) {
                EXPECT_STREQ(error.what(), "Stream write error");
                // The message is checked here, then the error is thrown again so EXPECT_THROW sees
                // its type.
                throw;
            }
        },
        WriteError);
}

TEST(Save, LongNameAndRelativePathWork) {
    testfiles::TempFolder folder;
    // A name of 255 bytes, the usual limit for one path component.
    const std::string longName = folder / std::string(255, 'n');
    testfiles::WriteBytes(longName, "old\n");
    saveBytes(longName, "long\r\n");
    EXPECT_EQ(testfiles::ReadBytes(longName), "long\r\n");

    // chdir runs in a child so the working folder of the test process stays unchanged.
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

// Pieces of a new content as a run hands them over: empty ones among them, and one larger than
// the buffer that copies staged bytes.
const std::vector<std::string>& Pieces() {
    // Built once on first use and shared by the stream tests.
    static const std::vector<std::string> pieces = [] {
        // 3 MiB and 7 bytes; the letters cycle through 23 values, so a piece moved or dropped
        // changes the content.
        std::string large(3 * 1024 * 1024 + 7, '\0');
        for (std::size_t i = 0; i < large.size(); ++i) {
            large[i] = static_cast<char>('a' + i % 23);
        }
        // Empty pieces stand first, between and last, so a write of nothing must not break the
        // stream.
        return std::vector<std::string>{"", "first line\r\n", "", large, "\r\n", ""};
    }();
    return pieces;
}

std::string Joined(const std::vector<std::string>& pieces) {
    std::string joined;
    for (const std::string& piece : pieces) {
        joined += piece;
    }
    return joined;
}

// The files a stream can be opened on: a new one takes the place of the file, a hard-linked one
// is staged and written where it lies.
struct StreamTarget {
    // Used as the SCOPED_TRACE label.
    const char* name;
    // False leaves the path empty, so the stream makes a new file.
    bool exists;
    // True adds second.txt as another name of the same inode.
    bool hardLinked;
};

// A hard-linked row must also exist, since link needs the file.
constexpr StreamTarget streamTargets[] = {
    {"NewFile", false, false}, {"ReplacedFile", true, false}, {"HardLinkedFile", true, true}};

const std::string former = "former content\n";

// Puts the target of row in folder and answers with its path.
std::string MakeTarget(const testfiles::TempFolder& folder, const StreamTarget& row) {
    const std::string path = folder / "file.txt";
    if (row.exists) {
        testfiles::WriteBytes(path, former);
    }
    if (row.hardLinked) {
        // Only the hard-linked row makes second.txt; the other rows leave the folder with one file
        // at most.
        EXPECT_EQ(::link(path.c_str(), (folder / "second.txt").c_str()), 0);
    }
    return path;
}

TEST(SaveStream, PiecesReachTheFileAtCommitAndNotBefore) {
    for (const StreamTarget& row : streamTargets) {
        SCOPED_TRACE(row.name);
        testfiles::TempFolder folder;
        const std::string path = MakeTarget(folder, row);
        // 0 for a new file, where the inode is never checked.
        const ino_t inode = row.exists ? StatOf(path).st_ino : 0;

        SaveStream stream(path);
        for (const std::string& piece : Pieces()) {
            stream.write(piece);
        }
        // bytesWritten counts every byte handed over, empty pieces adding nothing.
        EXPECT_EQ(stream.bytesWritten(), Joined(Pieces()).size());
        // Before commit a new file does not exist yet and an existing one still holds its former
        // bytes.
        EXPECT_EQ(::access(path.c_str(), F_OK) == 0, row.exists);
        EXPECT_EQ(testfiles::ReadBytes(path), row.exists ? former : "");
        // The run may hand the stream to another thread between pieces.
        SaveStream moved = std::move(stream);
        // get waits for the thread, so the commit is done before the checks, and an exception
        // thrown there comes back here.
        std::async(std::launch::async, [&] {
            moved.write("last");
            moved.commit();
        }).get();

        const std::string expected = Joined(Pieces()) + "last";
        // EXPECT_TRUE on == keeps a failure from printing both 3 MiB contents.
        EXPECT_TRUE(testfiles::ReadBytes(path) == expected);
        if (row.hardLinked) {
            // The hard-linked target is written where it lies: same inode, both names, same new
            // bytes.
            EXPECT_EQ(StatOf(path).st_ino, inode);
            EXPECT_EQ(StatOf(path).st_nlink, 2u);
            EXPECT_TRUE(testfiles::ReadBytes(folder / "second.txt") == expected);
        }
        EXPECT_TRUE(testfiles::Leftovers(folder.Path()).empty());
        // A second commit on the same stream is refused with logic_error.
        EXPECT_THROW(moved.commit(), std::logic_error);
    }
}

TEST(SaveStream, UncommittedStreamLeavesNoTrace) {
    for (const StreamTarget& row : streamTargets) {
        SCOPED_TRACE(row.name);
        testfiles::TempFolder folder;
        const std::string path = MakeTarget(folder, row);
        struct stat before {};
        if (row.exists) {
            before = StatOf(path);
        }
        {
            SaveStream stream(path);
            stream.write("new bytes");
            SaveStream moved = std::move(stream);
            moved.write(Pieces()[3]);
        }
        EXPECT_TRUE(testfiles::Leftovers(folder.Path()).empty());
        if (!row.exists) {
            // A new file that was never committed must not exist.
            EXPECT_NE(::access(path.c_str(), F_OK), 0);
            continue;
        }
        const struct stat after = StatOf(path);
        EXPECT_EQ(testfiles::ReadBytes(path), former);
        // FileStamp compares the file as it was before and after, so even a rewrite of the same
        // bytes would show.
        EXPECT_TRUE(FileStamp::of(after) == FileStamp::of(before));
        EXPECT_EQ(after.st_nlink, before.st_nlink);
    }
}

// With no room to make a new file, the bytes are staged beside the target, else in the temporary
// folder (here on another disk too), else in memory; at commit they go over the file.
TEST(SaveStream, WritableFileInAFolderThatMayNotBeWrittenGetsTheStreamedBytes) {
    testfiles::TempFolder folder;
    const std::string locked = folder / "locked";
    ASSERT_EQ(::mkdir(locked.c_str(), 0755), 0);
    const struct {
        const char* name;
        // A folder put into TMPDIR in the child before the stream opens.
        std::string temporaryFolder; // "" keeps the one that is set
    } rows[] = {
        {"StagedInTheTemporaryFolder", ""}, {"StagedOnAnotherDisk", "/dev/shm"}, {"StagedInMemory", locked}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = locked + "/" + row.name;
        // Unlocked for each row so WriteBytes can make the file, then locked again before the
        // save.
        ASSERT_EQ(::chmod(locked.c_str(), 0755), 0);
        testfiles::WriteBytes(path, former);
        ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
        ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);
        const ino_t inode = StatOf(path).st_ino;

        const std::string message = RunElsewhere([&] {
            // setenv runs in the child only, so TMPDIR in the test process is untouched.
            if (!row.temporaryFolder.empty()) {
                ::setenv("TMPDIR", row.temporaryFolder.c_str(), 1);
            }
            SaveStream stream(path);
            for (const std::string& piece : Pieces()) {
                stream.write(piece);
            }
            if (testfiles::ReadBytes(path) != former) {
                // Throws from the child, so the text comes back as the message and fails the test.
                throw std::runtime_error("written before commit");
            }
            stream.commit();
        });
        if (message == "skip") {
            GTEST_SKIP() << "running as root and cannot switch to the user nobody";
        }
        EXPECT_EQ(message, "");
        EXPECT_TRUE(testfiles::ReadBytes(path) == Joined(Pieces()));
        // Same inode: the staged bytes went over the file where it lies.
        EXPECT_EQ(StatOf(path).st_ino, inode);
    }
    EXPECT_TRUE(testfiles::Leftovers(locked).empty());
}

// Another program's save between open and commit stays; the stream's bytes are dropped.
TEST(SaveStream, FileChangedSinceItWasReadIsLeftAsTheOtherProgramLeftIt) {
    const std::string theirs = "their save\n";
    const struct {
        const char* name;
        bool hardLinked;
        std::function<void(const std::string&)> change;
        // "" for the removed file, where no bytes remain.
        const char* left; // what the path holds afterwards; nullptr: a folder
    } rows[] = {
        {"ReplacedByANewFile", false,
         [&](const std::string& path) {
             testfiles::WriteBytes(path + ".new", theirs);
             // The other program's new file takes the name by rename, as a replacing save does.
             ASSERT_EQ(::rename((path + ".new").c_str(), path.c_str()), 0);
         },
         theirs.c_str()},
        {"HardLinkedAndWrittenWhereItLies", true,
         [&](const std::string& path) { testfiles::WriteBytes(path, theirs); }, theirs.c_str()},
        {"Removed", false, [](const std::string& path) { ASSERT_EQ(::unlink(path.c_str()), 0); }, ""},
        {"BecameAFolder", false,
         [](const std::string& path) {
             ASSERT_EQ(::unlink(path.c_str()), 0);
             ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
         },
         nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        testfiles::TempFolder folder;
        // Every row starts from an existing file, hard-linked only in the second row.
        const std::string path = MakeTarget(folder, {row.name, true, row.hardLinked});
        std::optional<SaveStream> stream;
        {
            // The stream keeps its own copy of the stamp.
            const FileStamp read = FileStamp::of(StatOf(path));
            stream.emplace(path, SaveOptions{.expected = &read});
        }
        stream->write("the run's bytes\r\n");
        row.change(path);
        // Commit compares the file with the stamp and refuses with ChangedFileError, leaving the
        // other program's state untouched.
        EXPECT_THROW(stream->commit(), ChangedFileError);
        if (row.left) {
            EXPECT_EQ(testfiles::ReadBytes(path), row.left);
        } else {
            EXPECT_TRUE(S_ISDIR(StatOf(path).st_mode));
        }
        // The dropped stream leaves no staged file behind.
        EXPECT_TRUE(testfiles::Leftovers(folder.Path()).empty());
    }
}

// A file size limit makes a write fail part way, as a full disk does: the stream is dropped at
// once, with the system's reason, and the file keeps its bytes.
TEST(SaveStream, FullDiskDuringAWriteLeavesTheFileWhole) {
    for (const StreamTarget& row : streamTargets) {
        // A new file has no former bytes to keep.
        if (!row.exists) {
            continue;
        }
        SCOPED_TRACE(row.name);
        testfiles::TempFolder folder;
        const std::string path = MakeTarget(folder, row);
        const int status = testfiles::RunInChild(
            [&] {
                ::signal(SIGXFSZ, SIG_IGN);
                // 65536 bytes of limit: the 1000-byte write fits, the 100000-byte one cannot.
                const rlimit limit{65536, 65536};
                if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
                    return 5;
                }
                SaveStream stream(path);
                stream.write(std::string(1000, 'x'));
                try {
                    stream.write(std::string(100000, 'y'));
                } catch (const WriteError& error) {
                    // The error carries EFBIG from the system; 3 marks a wrong reason or message.
                    if (error.systemError() != EFBIG || std::string(error.what()) != "Stream write error") {
                        return 3;
                    }
                    // Checked before commit: the stream's temporary file must already be gone
                    // after the failed write; 6 marks one left.
                    if (!testfiles::Leftovers(folder.Path()).empty()) {
                        return 6;
                    }
                    try {
                        // The failed stream refuses commit with logic_error; 7 marks a commit that
                        // passed.
                        stream.commit();
                    } catch (const std::logic_error&) {
                        return 0;
                    }
                    return 7;
                }
                // 4 marks a write that did not fail.
                return 4;
            },
            false);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(testfiles::ReadBytes(path), former);
        if (row.hardLinked) {
            EXPECT_EQ(testfiles::ReadBytes(folder / "second.txt"), former);
        }
        EXPECT_TRUE(testfiles::Leftovers(folder.Path()).empty());
    }
}

// An extended attribute's value, or "<none>".
std::string AttributeOf(const std::string& path, const std::string& name) {
    // 65536 bytes is the Linux limit for one attribute value, so any value fits.
    std::string value(65536, '\0');
    const ssize_t size = ::getxattr(path.c_str(), name.c_str(), value.data(), value.size());
    if (size < 0) {
        return "<none>";
    }
    value.resize(static_cast<std::size_t>(size));
    return value;
}

bool SetAttribute(const std::string& path, const std::string& name, const std::string& value) {
    // Flags 0 creates the attribute or replaces its value.
    return ::setxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0) == 0;
}

// Runs a command line of the acl tools; true when it succeeded.
bool RunTool(const std::string& line) {
    // std::system returns 0 only when the shell ran and the command ended with status 0; its error
    // output is discarded.
    return std::system((line + " 2>/dev/null").c_str()) == 0;
}

// The file keeps what it carries when a new file takes its place: its ACL, its user and security
// attributes (an empty one too) and its mode.
TEST(SaveAttributes, AclAndExtendedAttributesGoWithTheNewFile) {
    testfiles::TempFolder folder;
    const std::string path = folder / "file.txt";
    testfiles::WriteBytes(path, "old\n");
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    // Without ACL support the test is skipped rather than failed.
    if (!RunTool("setfacl -m u:nobody:rw-,g:users:r-- '" + path + "'")) {
        GTEST_SKIP() << "setfacl is missing or the file system under " << folder.Path() << " refuses ACLs";
    }
    // user.empty checks that an attribute with an empty value is carried too.
    if (!SetAttribute(path, "user.origin", "notes") || !SetAttribute(path, "user.empty", "")) {
        GTEST_SKIP() << "the file system under " << folder.Path()
                     << " refuses user attributes: " << std::strerror(errno);
    }
    std::vector<std::string> names{"system.posix_acl_access", "user.origin", "user.empty"};
    // Setting security attributes takes root's rights.
    if (SetAttribute(path, "security.morvella", "label")) {
        names.push_back("security.morvella");
    }
    std::vector<std::string> before;
    for (const std::string& name : names) {
        before.push_back(AttributeOf(path, name));
        // Each attribute must be readable before the save for the comparison to mean anything.
        ASSERT_NE(before.back(), "<none>") << name;
    }
    const struct stat former = StatOf(path);

    saveBytes(path, "new\r\n");

    EXPECT_EQ(testfiles::ReadBytes(path), "new\r\n");
    // The inode must change, so these checks are about a new file, not one written in place.
    EXPECT_NE(StatOf(path).st_ino, former.st_ino) << "a new file was meant to take its place";
    // The whole st_mode is compared, type bits included.
    EXPECT_EQ(StatOf(path).st_mode, former.st_mode);
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(AttributeOf(path, names[i]), before[i]) << names[i];
    }
    EXPECT_TRUE(testfiles::Leftovers(folder.Path()).empty());
}

// A folder's default ACL would give the new file an ACL that the file never had.
TEST(SaveAttributes, NewFileTakesNoAclFromItsFolder) {
    testfiles::TempFolder folder;
    const std::string path = folder / "file.txt";
    testfiles::WriteBytes(path, "old\n");
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    // -d sets the folder's default ACL, which a file newly made there would inherit.
    if (!RunTool("setfacl -d -m u:nobody:rwx '" + folder.Path() + "'")) {
        GTEST_SKIP() << "setfacl is missing or the file system under " << folder.Path() << " refuses ACLs";
    }
    saveBytes(path, "new\r\n");
    EXPECT_EQ(testfiles::ReadBytes(path), "new\r\n");
    // No access ACL remains and the mode stays exactly 0600.
    EXPECT_EQ(AttributeOf(path, "system.posix_acl_access"), "<none>");
    EXPECT_EQ(StatOf(path).st_mode & 07777, 0600u);
}

// The saves of a run share what they learn of each folder: one that found no attribute on its new
// file in a plain folder says nothing of the next folder, whose default ACL every new file there
// gets and loses again, also after a file that has an ACL of its own, set over the one it got.
TEST(SaveAttributes, SavesOfARunTakeEachFolderAsItIs) {
    testfiles::TempFolder folder;
    const std::string plain = folder / "plain";
    const std::string shared = folder / "shared";
    const std::vector<std::string> names = {"a.txt", "b.txt", "c.txt"};
    for (const std::string& sub : {plain, shared}) {
        ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
        for (const std::string& name : names) {
            testfiles::WriteBytes(sub + "/" + name, "old\n");
            ASSERT_EQ(::chmod((sub + "/" + name).c_str(), 0640), 0);
        }
    }
    // The first file of the shared folder gets an ACL of its own before the folder's default ACL
    // is set.
    const std::string own = shared + "/" + names[0];
    if (!RunTool("setfacl -m u:nobody:r '" + own + "'") ||
        !RunTool("setfacl -d -m u:nobody:rwx '" + shared + "'")) {
        GTEST_SKIP() << "setfacl is missing or the file system under " << folder.Path() << " refuses ACLs";
    }
    const std::string ownAcl = AttributeOf(own, "system.posix_acl_access");
    // Read after setfacl, since an ACL and the group bits of the mode are tied together.
    const mode_t ownMode = StatOf(own).st_mode & 07777;
    // One SaveFacts is passed to all six saves, so what a save learns of a folder is shared.
    SaveFacts facts;
    for (const std::string& name : names) {
        // For each name plain comes first, so what the plain folder showed is known when the
        // shared folder is saved.
        for (const std::string& sub : {plain, shared}) {
            const std::string path = sub + "/" + name;
            saveBytes(path, "new\r\n", SaveOptions{.facts = &facts});
            EXPECT_EQ(testfiles::ReadBytes(path), "new\r\n");
            // Only the file with its own ACL keeps it; the others lose the ACL inherited from the
            // folder.
            EXPECT_EQ(AttributeOf(path, "system.posix_acl_access"), path == own ? ownAcl : "<none>") << path;
            EXPECT_EQ(StatOf(path).st_mode & 07777, path == own ? ownMode : 0640u) << path;
        }
    }
}

// Closing a file reports a failed write only on file systems that flush at close (NFS, FUSE): a
// save closes a copy of its descriptor there and not on a local one, asking once a device.
TEST(SaveFactsTest, CloseReportsOnlyWhereTheFileSystemFlushesAtClose) {
    testfiles::TempFolder folder;
    const std::string path = folder / "file.txt";
    testfiles::WriteBytes(path, "text\n");
    struct statfs local {};
    ASSERT_EQ(::statfs(path.c_str(), &local), 0);
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const int proc = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    // The closers are made before the ASSERTs, so an open that worked is closed even when the
    // other failed.
    FileCloser closeFile(file);
    FileCloser closeProc(proc);
    ASSERT_GE(file, 0);
    ASSERT_GE(proc, 0);
    SaveFacts facts;
    const dev_t device = StatOf(path).st_dev;
    // The local file systems under test: on them closing reports nothing, on any other one it may.
    const bool knownLocal = local.f_type == EXT4_SUPER_MAGIC || local.f_type == TMPFS_MAGIC ||
                            local.f_type == XFS_SUPER_MAGIC || local.f_type == BTRFS_SUPER_MAGIC ||
                            local.f_type == F2FS_SUPER_MAGIC;
    // For example a test folder on tmpfs gives false here, and one on NFS gives true.
    EXPECT_EQ(facts.closeMayReport(device, file), !knownLocal);
    // /proc is none of those: a device of its own, which is asked about on its own.
    EXPECT_TRUE(facts.closeMayReport(StatOf("/proc/self/status").st_dev, proc));
    // Asked once: the answer stays with the device, whatever the descriptor.
    EXPECT_EQ(facts.closeMayReport(device, proc), !knownLocal);
}

// A security attribute that only root may set: a user's save cannot give it to a new file, so it
// writes the file where it lies instead of stripping it.
TEST(SaveAttributes, AttributeThatANewFileCannotGetIsKeptByWritingInPlace) {
    if (!testfiles::IsRoot()) {
        GTEST_SKIP() << "needs a security attribute, which only root can set";
    }
    // Runs as root, which can set the security attribute, then saves as nobody, which cannot give
    // it to a new file.
    testfiles::TempFolder folder;
    const std::string shared = folder / "shared";
    ASSERT_EQ(::mkdir(shared.c_str(), 0755), 0);
    const std::string path = shared + "/file.txt";
    testfiles::WriteBytes(path, "old\n");
    for (const std::string& owned : {shared, path}) {
        // Folder and file belong to nobody, so nobody could make a new file in the folder; only
        // the attribute stands in the way.
        ASSERT_EQ(::chown(owned.c_str(), testfiles::nobodyId, testfiles::nobodyId), 0);
    }
    if (!SetAttribute(path, "security.morvella", "label")) {
        GTEST_SKIP() << "the file system under " << folder.Path()
                     << " refuses security attributes: " << std::strerror(errno);
    }
    const ino_t inode = StatOf(path).st_ino;

    const std::string message = SaveElsewhere(path, "new\r\n");
    if (message == "skip") {
        GTEST_SKIP() << "cannot switch to the user nobody";
    }
    EXPECT_EQ(message, "");
    EXPECT_EQ(testfiles::ReadBytes(path), "new\r\n");
    // Same inode and the attribute kept: the file was written where it lies.
    EXPECT_EQ(StatOf(path).st_ino, inode);
    EXPECT_EQ(AttributeOf(path, "security.morvella"), "label");
    EXPECT_TRUE(testfiles::Leftovers(shared).empty());
}

int FlagsOf(const std::string& path) {
    // Returns the inode flags, or -1 when the file cannot be opened or its flags read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    int flags = -1;
    if (fd < 0 || ::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
        flags = -1;
    }
    ::close(fd);
    return flags;
}

// Whether the flags are read from the file by its name or from the descriptor it was read through.
TEST(SaveAttributes, InodeFlagsGoWithTheNewFile) {
    for (const bool fromReader : {false, true}) {
        SCOPED_TRACE(fromReader ? "flags from the reader's descriptor" : "flags from the file's name");
        testfiles::TempFolder folder;
        const std::string path = folder / "file.txt";
        testfiles::WriteBytes(path, "old\n");
        // Neither flag stops a write or a rename, so the save itself is not hindered.
        constexpr int carried = FS_NODUMP_FL | FS_NOATIME_FL;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const FileCloser closer(fd);
        int flags = 0;
        // The comma expression adds the two flags only after reading worked, then sets them;
        // either failure skips the test.
        if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0 ||
            (flags |= carried, ::ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0)) {
            GTEST_SKIP() << "the file system under " << folder.Path()
                         << " refuses inode flags: " << std::strerror(errno);
        }
        const struct stat before = StatOf(path);

        if (fromReader) {
            // With the stamp and the reader's descriptor, the stream takes the flags through
            // source.
            const FileStamp stamp = FileStamp::of(before);
            SaveStream save(path, SaveOptions{.expected = &stamp, .source = fd});
            save.write("new\r\n");
            save.commit();
        } else {
            saveBytes(path, "new\r\n");
        }

        EXPECT_EQ(testfiles::ReadBytes(path), "new\r\n");
        // A new inode, so the flags must have been set on the new file.
        EXPECT_NE(StatOf(path).st_ino, before.st_ino);
        EXPECT_EQ(FlagsOf(path) & carried, carried);
    }
}

} // namespace
} // namespace morvella
