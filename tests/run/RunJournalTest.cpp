#include "run/RunJournal.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "run/JournalStore.h"
#include "run/ReplaceRun.h"
#include "run/UndoRun.h"
#include "tests/run/TempFiles.h"

namespace morvella {
namespace {

using tempfiles::ReadBytes;
using tempfiles::TempFolder;
using tempfiles::WriteBytes;
using Strings = std::vector<std::string>;

// The run's surroundings: a fixed list of files and one pair.
class JournalHost : public RunHost {
public:
    JournalHost(Strings paths, WordPair pair) : m_paths(std::move(paths)) { m_words.append(std::move(pair)); }

    std::size_t fileCount() override { return m_paths.size(); }
    std::string filePath(std::size_t index) override { return m_paths.at(index); }
    std::optional<std::string> upcomingFilePath(std::size_t index) override {
        return index < m_paths.size() ? std::optional(m_paths[index]) : std::nullopt;
    }
    const WordList& wordList() override { return m_words; }
    bool stopRequested() override { return ++m_saved == stopAfter; }

    std::size_t stopAfter = 0; // files saved before the run is asked to stop; 0: never

private:
    Strings m_paths;
    WordList m_words;
    std::size_t m_saved = 0;
};

struct FileState {
    std::string bytes;
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
    std::string attribute; // user.note, empty where there is none

    friend bool operator==(const FileState&, const FileState&) = default;
};

FileState StateOf(const std::string& path) {
    FileState state;
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    state.bytes = ReadBytes(path);
    state.mode = info.st_mode;
    state.owner = info.st_uid;
    state.group = info.st_gid;
    char value[256];
    const ssize_t size = ::getxattr(path.c_str(), "user.note", value, sizeof value);
    state.attribute = size > 0 ? std::string(value, static_cast<std::size_t>(size)) : std::string();
    return state;
}

struct stat StatOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info;
}

class Journal : public ::testing::Test {
protected:
    void SetUp() override { settings.folder = m_state / "runs"; }

    std::string File(const std::string& name, const std::string& bytes) {
        const std::string path = m_files / name;
        WriteBytes(path, bytes);
        return path;
    }

    // Runs pair over paths with a journal; returns the run's id.
    std::string Run(const Strings& paths, std::size_t stopAfter = 0, WordPair pair = {"cat", "dog"}) {
        JournalHost host(paths, std::move(pair));
        host.stopAfter = stopAfter;
        RunJournal journal(settings, JournalHeader{std::chrono::system_clock::now(), "list.words", 1});
        RunOptions options;
        options.journal = &journal;
        runReplacement(host, options);
        return journal.id();
    }

    std::string FormerOf(const std::string& id, const std::string& path) {
        const std::string records = ReadBytes(settings.folder + "/" + id + "/records");
        for (const JournalRecord& record : parseRecords(records)) {
            if (record.path == path) {
                return settings.folder + "/" + id + "/" + record.former;
            }
        }
        ADD_FAILURE() << path << " has no record";
        return {};
    }

    JournalSettings settings;
    TempFolder m_state;
    TempFolder m_files;
};

// Each way a save can go: a new file renamed over it, written where it lies (a second hard link),
// through a symbolic link; with a mode, an extended attribute and, as root, another owner.
TEST_F(Journal, UndoPutsBackEveryFileAsItWas) {
    const std::string renamed = File("renamed.txt", "the cat\n");
    const std::string linked = File("linked.txt", "a cat and a cat\r\n");
    ASSERT_EQ(::link(linked.c_str(), (m_files / "other-name.txt").c_str()), 0);
    const std::string target = File("target.txt", "cat");
    const std::string symlink = m_files / "symlink.txt";
    ASSERT_EQ(::symlink(target.c_str(), symlink.c_str()), 0);
    ASSERT_EQ(::chmod(renamed.c_str(), 0640), 0);
    ASSERT_EQ(::chmod(linked.c_str(), 0604), 0);
    for (const std::string& path : {renamed, linked}) {
        ASSERT_EQ(::setxattr(path.c_str(), "user.note", "kept", 4, 0), 0) << "user attributes on " << path;
    }
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(renamed.c_str(), 4321, 4322), 0);
        ASSERT_EQ(::chown(linked.c_str(), 4323, 4324), 0);
    }
    const Strings paths{renamed, linked, symlink};
    std::vector<FileState> before;
    for (const std::string& path : paths) {
        before.push_back(StateOf(path));
    }

    const std::string id = Run(paths);
    ASSERT_FALSE(id.empty());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        ASSERT_NE(ReadBytes(paths[i]), before[i].bytes) << paths[i];
    }
    EXPECT_EQ(StatOf(settings.folder + "/" + id).st_mode & 07777, 0700u);
    EXPECT_EQ(StatOf(settings.folder + "/" + id + "/records").st_mode & 07777, 0600u);

    Strings told;
    const UndoSummary summary = undoRun(settings, id, [&](const UndoneFile& file) {
        EXPECT_EQ(file.verdict, UndoneFile::Verdict::PutBack) << file.path << ": " << file.reason;
        told.push_back(file.path);
    });
    EXPECT_EQ(summary.putBack, 3u);
    EXPECT_TRUE(summary.complete);
    EXPECT_EQ(told, (Strings{renamed, linked, target}));
    for (std::size_t i = 0; i < paths.size(); ++i) {
        EXPECT_EQ(StateOf(paths[i]), before[i]) << paths[i];
    }
    EXPECT_EQ(StatOf(m_files / "other-name.txt").st_ino, StatOf(linked).st_ino) << "the hard link was cut";
    EXPECT_TRUE(S_ISLNK(StatOf(symlink).st_mode));
    EXPECT_TRUE(findRun(settings, id)->undone);
    EXPECT_THROW(undoRun(settings, id), JournalError) << "undone twice";
}

// A file another program changed, replaced or removed after the run is left as it is and named;
// the others are put back all the same.
TEST_F(Journal, FileChangedSinceTheRunIsLeftAsItIs) {
    const Strings paths{File("a.txt", "cat a\n"), File("b.txt", "cat b\n"), File("c.txt", "cat c\n"),
                        File("d.txt", "cat d\n")};
    const std::string id = Run(paths);
    WriteBytes(paths[1], "edited after the run\n");
    ASSERT_EQ(::unlink(paths[2].c_str()), 0);
    // Same size and modification time as the run left it: only the change time tells.
    const struct stat left = StatOf(paths[3]);
    WriteBytes(paths[3], "dog D\r\n");
    const timespec times[2] = {left.st_atim, left.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, paths[3].c_str(), times, 0), 0);

    std::vector<std::pair<std::string, UndoneFile::Verdict>> told;
    const UndoSummary summary =
        undoRun(settings, id, [&](const UndoneFile& file) { told.emplace_back(file.path, file.verdict); });
    using V = UndoneFile::Verdict;
    EXPECT_EQ(told, (std::vector<std::pair<std::string, V>>{{paths[0], V::PutBack},
                                                            {paths[1], V::ChangedSince},
                                                            {paths[2], V::ChangedSince},
                                                            {paths[3], V::ChangedSince}}));
    EXPECT_EQ(summary.changedSince, 3u);
    EXPECT_EQ(ReadBytes(paths[0]), "cat a\n");
    EXPECT_EQ(ReadBytes(paths[1]), "edited after the run\n");
    EXPECT_FALSE(std::filesystem::exists(paths[2]));
    EXPECT_EQ(ReadBytes(paths[3]), "dog D\r\n");
    EXPECT_TRUE(summary.complete);
}

// Where a new file takes the old one's place on the journal's file system, the journal holds the
// old file itself by a second name: no byte is copied. A file written where it lies is copied.
TEST_F(Journal, KeepsTheReplacedFileByAHardLinkAndCopiesOneWrittenInPlace) {
    const std::string renamed = File("renamed.txt", std::string(100000, 'x') + " cat\n");
    const std::string inPlace = File("in-place.txt", "cat\n");
    ASSERT_EQ(::link(inPlace.c_str(), (m_files / "second-name.txt").c_str()), 0);
    const struct stat old = StatOf(renamed);
    const struct stat oldInPlace = StatOf(inPlace);

    const std::string id = Run({renamed, inPlace});
    const struct stat kept = StatOf(FormerOf(id, renamed));
    EXPECT_EQ(kept.st_ino, old.st_ino);
    EXPECT_EQ(kept.st_dev, old.st_dev);
    EXPECT_EQ(kept.st_nlink, 1u) << "the journal is the last name of the former file";
    EXPECT_NE(StatOf(renamed).st_ino, old.st_ino);

    const struct stat copy = StatOf(FormerOf(id, inPlace));
    EXPECT_NE(copy.st_ino, oldInPlace.st_ino);
    EXPECT_EQ(StatOf(inPlace).st_ino, oldInPlace.st_ino);
    EXPECT_EQ(ReadBytes(FormerOf(id, inPlace)), "cat\n");
}

// Files on another file system than the journal's: their former bytes are copied, and put back.
TEST_F(Journal, CopiesFilesOfAnotherFileSystem) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "mounting a file system for the files needs root";
    }
    TempFolder mount;
    if (::mount("morvella-test", mount.Path().c_str(), "tmpfs", 0, "size=8m") != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    }
    const std::string path = mount / "elsewhere.txt";
    WriteBytes(path, "the cat elsewhere\n");
    const struct stat old = StatOf(path);
    const std::string id = Run({path});
    const std::string former = FormerOf(id, path);
    const struct stat kept = StatOf(former);
    const std::string keptBytes = ReadBytes(former);
    const UndoSummary summary = undoRun(settings, id);
    const std::string restored = ReadBytes(path);
    ASSERT_EQ(::umount(mount.Path().c_str()), 0);
    EXPECT_NE(kept.st_dev, old.st_dev);
    EXPECT_EQ(keptBytes, "the cat elsewhere\n");
    EXPECT_EQ(summary.putBack, 1u);
    EXPECT_EQ(restored, "the cat elsewhere\n");
}

// A run stopped part way, and one rewriting a file twice, are undone for every file they finished,
// each back to the bytes it had before the run.
TEST_F(Journal, UndoesAStoppedRunAndAFileRewrittenTwice) {
    const Strings paths{File("a.txt", "cat\n"), File("b.txt", "cat\n"), File("c.txt", "cat\n")};
    const std::string stopped = Run(paths, 2);
    EXPECT_EQ(ReadBytes(paths[2]), "cat\n");
    EXPECT_EQ(undoRun(settings, stopped).putBack, 2u);

    const std::string twice = File("twice.txt", "cat\n");
    const std::string id = Run({twice, paths[0], twice}, 0, {"cat", "the cat"});
    ASSERT_EQ(ReadBytes(twice), "the the cat\r\n");
    EXPECT_EQ(undoRun(settings, id).putBack, 2u);
    for (const std::string& path : {twice, paths[0], paths[1], paths[2]}) {
        EXPECT_EQ(ReadBytes(path), "cat\n") << path;
    }
}

// The latest runs are kept within the count and the bytes, the oldest dropped first (four small
// ones to make room for a large one); a file whose
// former bytes alone pass the budget goes without them, as the forecast before the run says.
TEST_F(Journal, KeepsTheLatestRunsWithinTheBudget) {
    settings.maxRuns = 3;
    settings.maxBytes = 2500;
    const std::string file = File("f.txt", "");
    Strings ids;
    for (int i = 0; i < 5; ++i) {
        WriteBytes(file, "cat " + std::to_string(i) + "\n");
        ids.push_back(Run({file}));
    }
    Strings listed;
    for (const JournalRun& run : listRuns(settings)) {
        listed.push_back(run.id);
        EXPECT_EQ(run.files, 1u);
        EXPECT_EQ(run.pairs, 1);
        EXPECT_EQ(run.wordList, "list.words");
    }
    EXPECT_EQ(listed, (Strings{ids[2], ids[3], ids[4]}));

    // 1,000 bytes a run: the third keeps room for the fourth only by dropping the oldest ones.
    settings.maxRuns = 10;
    Strings big;
    for (int i = 0; i < 3; ++i) {
        big.push_back(File("big" + std::to_string(i) + ".txt", "cat" + std::string(996, '.') + "\n"));
        ids.push_back(Run({big.back()}));
    }
    listed.clear();
    std::uint64_t held = 0;
    for (const JournalRun& run : listRuns(settings)) {
        listed.push_back(run.id);
        held += run.bytesHeld;
    }
    EXPECT_EQ(listed, (Strings{ids[6], ids[7]}));
    EXPECT_LE(held, settings.maxBytes);

    const std::string huge = File("huge.txt", "cat" + std::string(3000, '.') + "\n");
    const std::string fresh = File("fresh.txt", "cat" + std::string(996, '.') + "\n");
    const UndoForecast forecast = forecastWithoutUndo(settings, {fresh, huge});
    EXPECT_TRUE(forecast.journalled);
    EXPECT_EQ(forecast.files, 1u);
    EXPECT_EQ(forecast.bytes, 3004u);
    const std::string id = Run({huge, fresh});
    const UndoSummary summary = undoRun(settings, id);
    EXPECT_EQ(summary.notKept, 1u);
    EXPECT_EQ(summary.putBack, 1u);
    EXPECT_NE(ReadBytes(huge).find("dog"), std::string::npos);
}

// A dropped run's folder, hidden while its files go: a sweep leaves it to the removal that holds its
// lock, and removes it once nobody does, as a removal killed part way leaves it.
TEST_F(Journal, SweepLeavesADropUnderWayToItsRemoval) {
    const std::string id = Run({File("f.txt", "cat\n")});
    const std::optional<JournalRun> run = findRun(settings, id);
    ASSERT_TRUE(run);
    const std::optional<std::string> gone = hideRun(*run);
    ASSERT_TRUE(gone);
    EXPECT_TRUE(listRuns(settings).empty());
    const int lock = lockRun(*gone);
    ASSERT_GE(lock, 0);
    sweepJournal(settings);
    EXPECT_TRUE(std::filesystem::exists(*gone + "/records"));
    ::close(lock);
    sweepJournal(settings);
    EXPECT_FALSE(std::filesystem::exists(*gone));
}

// A killed run may leave its last record cut short: it is no record, and the ones before it stand.
// Paths hold any byte.
TEST(JournalRecords, RoundTripAndIgnoreATornLastRecord) {
    const JournalRecord odd{"/a\tb\nc\\d\x01\xff e", "000007", 42, FileStamp{7, 98, 11, {1, 0}, {2, 5}},
                            FileStamp{7, 99, 12, {1, 2}, {3, 999999999}}};
    const JournalRecord plain{"/plain.txt", "", 5, {}, {}};
    const std::string both = encodeRecord(odd) + encodeRecord(plain);
    for (const std::string& bytes : {both, both + encodeRecord(odd).substr(0, 20), both + "x\ty\n"}) {
        const std::vector<JournalRecord> records = parseRecords(bytes);
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[0].path, odd.path);
        EXPECT_EQ(records[0].former, "000007");
        EXPECT_EQ(records[0].formerSize, 42u);
        EXPECT_TRUE(records[0].found == odd.found);
        EXPECT_TRUE(records[0].left == odd.left);
        EXPECT_EQ(records[1].path, "/plain.txt");
        EXPECT_EQ(records[1].former, "");
    }
}

} // namespace
} // namespace morvella
