/*
 * Runs the real command with --diff and with --backup. The Preview tests hold the printed diff to
 * exact bytes: hunks as diff -u makes them, colour chosen by --color, NO_COLOR and a terminal,
 * line-break changes as notes on the error stream, escaped bytes and decoded UTF-16. The Backup
 * tests check that a backup keeps the former bytes, mode and owner, sits beside a link's target,
 * and is made only for files that change. They also check that a backup that cannot be written
 * stops the run before its file is touched.
 */
#include <algorithm>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cli/BatchProcess.h"
#include "tests/run/TempFiles.h"

namespace {

using morvella::batchprocess::DiffU;
using morvella::batchprocess::Launch;
using morvella::batchprocess::Result;
using morvella::batchprocess::RunBatch;
using morvella::batchprocess::RunOnTerminal;
using morvella::tempfiles::ReadBytes;
using morvella::tempfiles::TempFolder;
using morvella::tempfiles::WriteBytes;
using morvella::testfiles::Leftovers;
using Strings = std::vector<std::string>;

// Lines "line 1" to "line n", each followed by ending.
std::string NumberedLines(int n, const std::string& ending) {
    std::string text;
    for (int i = 1; i <= n; ++i) {
        text += "line " + std::to_string(i) + ending;
    }
    return text;
}

class Preview : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return m_folder / name; }
    Result Run(Strings args, bool onTerminal = false,
               std::vector<std::pair<std::string, std::string>> env = {}) const {
        // Every run reads the fixture's list.words, placed before the test's own arguments.
        args.insert(args.begin(), {"-w", Path("list.words")});
        Launch launch{args};
        // Each pair becomes a name with a value, so this helper only ever sets variables; an empty
        // value still sets the name.
        launch.env.assign(env.begin(), env.end());
        return onTerminal ? RunOnTerminal(launch) : RunBatch(launch);
    }

    TempFolder m_folder;
};

TEST_F(Preview, SmallCaseExactly) {
    WriteBytes(Path("list.words"), "cat=dog\r\n");
    WriteBytes(Path("a.txt"), "one\r\ntwo\r\nthree\r\nfour\r\na cat\r\nsix\r\nseven\r\neight\r\nnine\r\n");
    WriteBytes(Path("same.txt"), "no match\r\n");
    const std::string before = ReadBytes(Path("a.txt"));

    const Result result = Run({"--diff", "--color=never", Path("a.txt"), Path("same.txt")});
    EXPECT_EQ(result.status, 0) << result.err;
    // The totals go to the error stream: the standard output is the diff alone.
    EXPECT_EQ(
        result.err,
        "Dry run: files that would be rewritten: 1, unchanged: 1, occurrences that would be replaced: 1\n");
    EXPECT_EQ(result.out, "--- a/" + Path("a.txt") + "\n+++ b/" + Path("a.txt") +
                              "\n"
                              "@@ -2,7 +2,7 @@\n"
                              " two\n"
                              " three\n"
                              " four\n"
                              "-a cat\n"
                              "+a dog\n"
                              " six\n"
                              " seven\n"
                              " eight\n");
    EXPECT_EQ(ReadBytes(Path("a.txt")), before) << "--diff changes nothing";
    EXPECT_TRUE(Leftovers(m_folder.Path()).empty());
}

// Several hunks, hunks that merge, changes at the first and the last line and a line that becomes
// empty: every hunk as diff -u makes it.
TEST_F(Preview, HunksAsDiffUMakesThem) {
    WriteBytes(Path("list.words"), "line 1.=first\r\nline 9.=nine\r\nline 15.=fifteen\r\nline 30.=\r\n"
                                   "line 40.=forty\r\nline 50.=last\r\n");
    const std::string text = NumberedLines(50, ".\r\n");
    WriteBytes(Path("f.txt"), text);

    const Result result = Run({"--diff", "-q", Path("f.txt")});
    ASSERT_EQ(result.status, 0) << result.err;
    ASSERT_EQ(ReadBytes(Path("f.txt")), text);

    // The same run for real gives the text after; diff -u compares both without their CR.
    ASSERT_EQ(Run({"-q", Path("f.txt")}).status, 0);
    auto withoutCr = [](std::string s) {
        std::erase(s, '\r');
        return s;
    };
    const std::string expected =
        DiffU(m_folder, withoutCr(text), withoutCr(ReadBytes(Path("f.txt"))), Path("f.txt"));
    EXPECT_EQ(std::count(expected.begin(), expected.end(), '@'), 5 * 4) << "five hunks:\n" << expected;
    EXPECT_EQ(result.out, expected);
}

TEST_F(Preview, Colour) {
    WriteBytes(Path("list.words"), "b=B\r\n");
    WriteBytes(Path("f.txt"), "a\r\nb\r\n");
    const std::string path = Path("f.txt");
    // The escapes wrap both file headers, the hunk header and each removed and added line; the
    // context line stays plain.
    const std::string coloured = "\033[1m--- a/" + path + "\033[m\n\033[1m+++ b/" + path +
                                 "\033[m\n"
                                 "\033[36m@@ -1,2 +1,2 @@\033[m\n"
                                 " a\n"
                                 "\033[31m-b\033[m\n"
                                 "\033[32m+B\033[m\n";
    const std::string plain = "--- a/" + path + "\n+++ b/" + path + "\n@@ -1,2 +1,2 @@\n a\n-b\n+B\n";
    auto onTerminal = [](std::string text) {
        // A terminal sends every line break as CR LF.
        std::string result;
        for (char c : text) {
            result += c == '\n' ? std::string("\r\n") : std::string(1, c);
        }
        return result;
    };
    struct Row {
        const char* name;
        Strings args;
        bool onTerminal;
        std::vector<std::pair<std::string, std::string>> env;
        std::string diff;
    };
    // The only row whose result depends on NO_COLOR's presence, auto on a terminal, sets it to an
    // empty value. That keeps any NO_COLOR in the test's own environment from reaching the
    // command, and the output must still be coloured.
    const std::vector<Row> rows{
        {"always, not a terminal", {"--color=always"}, false, {}, coloured},
        {"always overrides NO_COLOR", {"--color=always"}, false, {{"NO_COLOR", "1"}}, coloured},
        {"auto, not a terminal", {"--color=auto"}, false, {}, plain},
        {"auto, NO_COLOR, not a terminal", {"--color=auto"}, false, {{"NO_COLOR", "1"}}, plain},
        {"auto on a terminal", {}, true, {{"NO_COLOR", ""}}, onTerminal(coloured)},
        {"auto on a terminal, NO_COLOR", {}, true, {{"NO_COLOR", "1"}}, onTerminal(plain)},
        {"never on a terminal", {"--color=never"}, true, {}, onTerminal(plain)},
        // WHEN as the next word, as the completion offers it.
        {"always as the next word", {"--color", "always"}, false, {}, coloured},
        {"never as the next word, on a terminal", {"--color", "never"}, true, {}, onTerminal(plain)},
        {"auto as the next word", {"--color", "auto"}, false, {}, plain},
        // Bare, it means always, and a FILE after it stays a FILE.
        {"bare before an option", {"--color", "-q"}, false, {}, coloured},
        {"bare before the FILE", {"--color"}, false, {}, coloured},
    };
    for (const Row& row : rows) {
        // Each row's arguments come between --diff -q and the path, so in the last row a bare
        // --color is followed by the path and must not take it as WHEN.
        Strings args{"--diff", "-q"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        args.push_back(path);
        const Result result = Run(args, row.onTerminal, row.env);
        EXPECT_EQ(result.status, 0) << row.name;
        EXPECT_EQ(result.out, row.diff) << row.name;
    }
}

TEST_F(Preview, LineBreaksAreOneNote) {
    WriteBytes(Path("list.words"), "cat=dog\r\n");
    WriteBytes(Path("breaks.txt"), "a\nb\rc");                   // only its line breaks change
    WriteBytes(Path("both.txt"), "x\na cat\n");                  // line breaks and a word
    WriteBytes(Path("final.txt"), "x\r\nlast line without one"); // only a final CR LF is added

    // The notes go to the error stream, so that a patch program takes the standard output as it is.
    const Result result = Run({"--diff", Path("breaks.txt"), Path("both.txt"), Path("final.txt")});
    EXPECT_EQ(result.status, 0) << result.err;
    // Only both.txt has a hunk; a file whose only change is its line breaks gets a note and no
    // diff.
    EXPECT_EQ(result.out, "--- a/" + Path("both.txt") + "\n+++ b/" + Path("both.txt") +
                              "\n"
                              "@@ -1,2 +1,2 @@\n"
                              " x\n"
                              "-a cat\n"
                              "+a dog\n");
    // One note per file in argument order, all ahead of the totals line, which counts all three
    // files as rewritten.
    EXPECT_EQ(result.err, Path("breaks.txt") + ": line breaks become CR LF\n" + Path("both.txt") +
                              ": line breaks become CR LF\n" + Path("final.txt") +
                              ": line breaks become CR LF\n"
                              "Dry run: files that would be rewritten: 3, unchanged: 0, occurrences that "
                              "would be replaced: 1\n");

    const Result quiet = Run({"--diff", "-q", Path("breaks.txt"), Path("both.txt"), Path("final.txt")});
    EXPECT_EQ(quiet.out, result.out);
    // -q silences the notes and the totals but leaves the diff byte for byte the same.
    EXPECT_EQ(quiet.err, "");
}

// Bytes that are not UTF-8 and control bytes reach the terminal only as escapes; UTF-8 stays.
TEST_F(Preview, UnsafeBytesEscaped) {
    WriteBytes(Path("list.words"), "cat=\x1b[2J\x7f\r\n");
    // One line mixes well-formed UTF-8 sequences, malformed ones, control bytes and a tab before
    // cat, which the list replaces by control bytes.
    WriteBytes(Path("f.txt"),
               "caf\xE9 \xC3\xA9 \xC2\x9B \xF0\x9F\x98\x80 \xED\xA0\x80 \xC0\xAF\f\x1A\tcat\r\n");
    WriteBytes(Path("bad\x1b[1m.txt"), "cat\r\n");

    const Result result = Run({"--diff", "-q", Path("f.txt"), Path("bad\x1b[1m.txt")});
    EXPECT_EQ(result.status, 0) << result.err;
    const std::string named = m_folder / "bad\\x1b[1m.txt";
    // Malformed and control bytes other than the tab come out as \x with two lowercase hex digits,
    // well-formed UTF-8 is copied as it is, and the file's CR is dropped.
    EXPECT_EQ(result.out,
              "--- a/" + Path("f.txt") + "\n+++ b/" + Path("f.txt") +
                  "\n"
                  "@@ -1 +1 @@\n"
                  "-caf\\xe9 \xC3\xA9 \\xc2\\x9b \xF0\x9F\x98\x80 \\xed\\xa0\\x80 \\xc0\\xaf\\x0c\\x1a\tcat\n"
                  "+caf\\xe9 \xC3\xA9 \\xc2\\x9b \xF0\x9F\x98\x80 \\xed\\xa0\\x80 \\xc0\\xaf\\x0c\\x1a\t"
                  "\\x1b[2J\\x7f\n"
                  "--- a/" +
                  named + "\n+++ b/" + named + "\n@@ -1 +1 @@\n-cat\n+\\x1b[2J\\x7f\n");
}

// A UTF-16 file is shown decoded, its lines as the text has them.
TEST_F(Preview, Utf16Decoded) {
    WriteBytes(Path("list.words"), "cat=dog\r\n");
    // Big-endian UTF-16 of two lines, the second ending without a line break in a non-ASCII code
    // unit, which the diff shows as its two UTF-8 bytes.
    WriteBytes(Path("f.txt"), std::string("\xFE\xFF\0a\0\n\0c\0a\0t\0\xE9", 14));
    const Result result = Run({"--diff", "-q", Path("f.txt")});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "--- a/" + Path("f.txt") + "\n+++ b/" + Path("f.txt") +
                              "\n@@ -1,2 +1,2 @@\n a\n-cat\xC3\xA9\n+dog\xC3\xA9\n");
}

class Backup : public ::testing::Test {
protected:
    void SetUp() override { WriteBytes(Path("list.words"), "cat=dog\r\n"); }
    std::string Path(const std::string& name) const { return m_folder / name; }
    Result Run(const Strings& args) const {
        Strings all{"-q", "-w", Path("list.words")};
        all.insert(all.end(), args.begin(), args.end());
        return RunBatch({all});
    }
    static mode_t Mode(const std::string& path) {
        struct stat info {};
        EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
        // lstat reports a link itself rather than its target; the mask keeps only the permission
        // and special bits.
        return info.st_mode & 07777;
    }

    TempFolder m_folder;
};

TEST_F(Backup, KeepsTheFormerBytesAndMode) {
    WriteBytes(Path("f.txt"), "a cat\nend");
    WriteBytes(Path("g.txt"), "a cat\n");
    WriteBytes(Path("g.txt.orig"), "an older backup\n");
    WriteBytes(Path("same.txt"), "dog\r\n");
    ASSERT_EQ(::chmod(Path("f.txt").c_str(), 0640), 0);
    ASSERT_EQ(::chmod(Path("g.txt").c_str(), 0604), 0);

    ASSERT_EQ(Run({"--backup", Path("f.txt"), Path("same.txt")}).status, 0);
    // The missing final line break is added and LF becomes CR LF, while the backup holds the
    // former bytes with the 0640 mode.
    EXPECT_EQ(ReadBytes(Path("f.txt")), "a dog\r\nend\r\n");
    EXPECT_EQ(ReadBytes(Path("f.txt~")), "a cat\nend");
    EXPECT_EQ(Mode(Path("f.txt~")), 0640u);
    EXPECT_FALSE(std::filesystem::exists(Path("same.txt~"))) << "a file that stays as it is needs none";

    // With a suffix given, the backup is the file's name plus that suffix, and it replaces a
    // backup of that name.
    ASSERT_EQ(Run({"--backup=.orig", Path("g.txt")}).status, 0);
    EXPECT_EQ(ReadBytes(Path("g.txt.orig")), "a cat\n") << "the older backup is replaced";
    EXPECT_EQ(Mode(Path("g.txt.orig")), 0604u);
    EXPECT_EQ(ReadBytes(Path("g.txt")), "a dog\r\n");

    // Run again: the backup is of the bytes just before this run.
    ASSERT_EQ(Run({"--backup", Path("f.txt")}).status, 0);
    // f.txt already held dog, so nothing changed and the backup from the first run stayed as it
    // was.
    EXPECT_EQ(ReadBytes(Path("f.txt~")), "a cat\nend");
    WriteBytes(Path("f.txt"), "cat again\r\n");
    // This time cat is replaced, so the backup is taken anew from the bytes written just above.
    ASSERT_EQ(Run({"--backup", Path("f.txt")}).status, 0);
    EXPECT_EQ(ReadBytes(Path("f.txt~")), "cat again\r\n");

    EXPECT_EQ(Run({"--dry-run", "--backup", Path("g.txt")}).status, 0);
    EXPECT_EQ(ReadBytes(Path("g.txt.orig")), "a cat\n") << "a dry run keeps no backup";
    EXPECT_TRUE(Leftovers(m_folder.Path()).empty());
}

TEST_F(Backup, OwnerIsKept) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can give a file to another owner";
    }
    WriteBytes(Path("f.txt"), "cat\n");
    // The file goes to nobody's user and group, which the backup made by root must carry too.
    ASSERT_EQ(::chown(Path("f.txt").c_str(), morvella::testfiles::nobodyId, morvella::testfiles::nobodyId),
              0);
    ASSERT_EQ(Run({"--backup", Path("f.txt")}).status, 0);
    struct stat info {};
    ASSERT_EQ(::stat(Path("f.txt~").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, morvella::testfiles::nobodyId);
    EXPECT_EQ(info.st_gid, morvella::testfiles::nobodyId);
}

// The backup is of the file a link names: beside the target for a symbolic link, and a copy of
// the shared bytes for a hard link, whose links all see the new bytes.
TEST_F(Backup, LinkedFiles) {
    std::filesystem::create_directory(Path("real"));
    WriteBytes(Path("real/target.txt"), "cat\n");
    // The link's target is relative, so it resolves to real/target.txt inside the test folder.
    std::filesystem::create_symlink("real/target.txt", Path("link.txt"));
    WriteBytes(Path("hard.txt"), "cat\n");
    std::filesystem::create_hard_link(Path("hard.txt"), Path("other.txt"));

    ASSERT_EQ(Run({"--backup", Path("link.txt"), Path("hard.txt")}).status, 0);
    EXPECT_TRUE(std::filesystem::is_symlink(Path("link.txt")));
    EXPECT_EQ(ReadBytes(Path("real/target.txt")), "dog\r\n");
    EXPECT_EQ(ReadBytes(Path("real/target.txt~")), "cat\n");
    EXPECT_FALSE(std::filesystem::exists(Path("link.txt~")));

    EXPECT_EQ(ReadBytes(Path("other.txt")), "dog\r\n");
    // Two links still share the rewritten file, so it was written in place rather than replaced;
    // the backup is a separate file with one link.
    EXPECT_EQ(std::filesystem::hard_link_count(Path("hard.txt")), 2u);
    EXPECT_EQ(ReadBytes(Path("hard.txt~")), "cat\n");
    EXPECT_EQ(std::filesystem::hard_link_count(Path("hard.txt~")), 1u);
}

// A backup that cannot be written stops the run before its file is touched.
TEST_F(Backup, FailureLeavesTheFileUntouched) {
    WriteBytes(Path("one.txt"), "cat\n");
    WriteBytes(Path("two.txt"), "cat\n");
    WriteBytes(Path("three.txt"), "cat\n");
    std::filesystem::create_directory(Path("two.txt~")); // in the way of the backup
    WriteBytes(Path("two.txt~/keep"), "");

    const Result result = Run({"--backup", Path("one.txt"), Path("two.txt"), Path("three.txt")});
    // Exit status 1 with two messages: the backup's error with its system reason, then the
    // position of the file the run stopped at, 2 of 3.
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "morvella-batch: " + Path("two.txt~") +
                              ": cannot write the backup: Is a directory\n" +
                              "morvella-batch: stopped at file 2 of 3: " + Path("two.txt") + "\n");
    // The file before the failing one is finished along with its backup; the failing file and the
    // one after it keep their bytes.
    EXPECT_EQ(ReadBytes(Path("one.txt")), "dog\r\n");
    EXPECT_EQ(ReadBytes(Path("one.txt~")), "cat\n");
    EXPECT_EQ(ReadBytes(Path("two.txt")), "cat\n");
    EXPECT_EQ(ReadBytes(Path("three.txt")), "cat\n");
    EXPECT_TRUE(Leftovers(m_folder.Path()).empty());
}

// Where the folder lets no new file be made, the file itself could still be written in place, but
// not without its backup.
TEST_F(Backup, FolderWithoutRoomForTheBackup) {
    const std::string folder = Path("locked");
    std::filesystem::create_directory(folder);
    WriteBytes(folder + "/f.txt", "cat\n");
    ASSERT_EQ(::chmod((folder + "/f.txt").c_str(), 0666), 0);
    // 0555 lets no one but root create a file in locked, while f.txt itself stays writable by all;
    // the list and the outer folder are opened so the unprivileged command can reach and read
    // them.
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    ASSERT_EQ(::chmod(Path("list.words").c_str(), 0644), 0);
    ASSERT_EQ(::chmod(m_folder.Path().c_str(), 0755), 0);

    Launch launch{{"-q", "-w", Path("list.words"), "--backup", folder + "/f.txt"}};
    // Root ignores permission bits, so the command drops to nobody. When the tests do not run as
    // root, StartBatch keeps the current user, whom 0555 blocks as well.
    launch.asNobody = true;
    const Result result = RunBatch(launch);
    ::chmod(folder.c_str(), 0755);
    // The folder's mode was restored before any skip or check, so a skipped or failing test does
    // not leave it locked.
    if (result.status == 125) {
        GTEST_SKIP() << "cannot run as an unprivileged user here";
    }
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "morvella-batch: " + folder +
                              "/f.txt~: cannot write the backup: Permission denied\n" +
                              "morvella-batch: stopped at file 1 of 1: " + folder + "/f.txt\n");
    EXPECT_EQ(ReadBytes(folder + "/f.txt"), "cat\n");
    EXPECT_FALSE(std::filesystem::exists(folder + "/f.txt~"));

    // Without --backup the same file is written in place.
    launch.args = {"-q", "-w", Path("list.words"), folder + "/f.txt"};
    ::chmod(folder.c_str(), 0555);
    EXPECT_EQ(RunBatch(launch).status, 0);
    ::chmod(folder.c_str(), 0755);
    // Writing in place needs only the file's own write bit, so the rewrite succeeds inside the
    // locked folder.
    EXPECT_EQ(ReadBytes(folder + "/f.txt"), "dog\r\n");
}

} // namespace
