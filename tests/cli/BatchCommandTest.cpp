/*
 * End-to-end tests of the morvella-batch command, run as a child process through the batchprocess
 * helpers. Each test builds files in a temporary folder, runs the binary with chosen arguments and
 * environment, then compares the exit status, both output streams byte for byte, and the bytes
 * left in the files. The help is checked for its usage line, its option descriptions and its exit
 * status table, and each option it lists is run alone to show the command takes it. The BatchFiles
 * fixture supplies word lists and text files, and the Messages table pairs argument lists, whose
 * "{}" stands for the fixture folder, with their expected status and messages. The remaining tests
 * cover the default list lookup, a file that cannot be written, SIGINT mid-run and the progress
 * line on a terminal.
 */
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <ostream>
#include <pty.h>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cli/BatchProcess.h"
#include "tests/run/TempFiles.h"

namespace {

using morvella::batchprocess::Capture;
using morvella::batchprocess::Launch;
using morvella::batchprocess::Result;
using morvella::batchprocess::RunBatch;
using morvella::batchprocess::StartBatch;
using morvella::batchprocess::WaitBatch;
using morvella::tempfiles::ReadBytes;
using morvella::tempfiles::TempFolder;
using morvella::tempfiles::WriteBytes;
using morvella::testfiles::nobodyId;
using Strings = std::vector<std::string>;

// The help as --help prints it.
const std::string& Help() {
    // The help is run once and kept in a function-local static, so every test that reads it shares
    // that one run.
    static const std::string help = RunBatch({{"--help"}}).out;
    return help;
}

// getline drops each '\n', and a trailing newline gives no empty last line. A CR before the '\n'
// stays in the line.
Strings Lines(const std::string& text) {
    Strings lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Only spaces are trimmed, not tabs. An empty or all-space line gives an empty string.
std::string TrimmedLeft(const std::string& text) {
    const std::size_t start = text.find_first_not_of(' ');
    return start == std::string::npos ? std::string() : text.substr(start);
}

// What the help must say, however it is worded: how to call the command, and each of its options
// with words that describe it.
TEST(BatchHelp, ShowsTheUsageLineAndDescribesEveryOption) {
    const Result help = RunBatch({{"--help"}});
    ASSERT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    const Strings lines = Lines(help.out);
    ASSERT_FALSE(lines.empty());
    // The pattern needs at least one bracketed group, optionally with an uppercase argument name,
    // before "FILE...". Both "[OPTION] FILE..." and "[-w LIST] FILE..." match.
    EXPECT_TRUE(
        std::regex_match(lines[0], std::regex(R"(Usage: morvella-batch (\[[^ ]+( [A-Z]+)?\] )+FILE\.\.\.)")))
        << lines[0];

    // Each as the help shows it: the option and its argument at the start of an indented line, its
    // description after it and on the lines below, indented further.
    const Strings options{"-w, --words LIST",  "-n, --dry-run", "--diff", "--color[=WHEN]",
                          "--backup[=SUFFIX]", "-q, --quiet",   "--sync", "--keep-line-breaks",
                          "-h, --help",        "--version",     "--"};
    for (const std::string& option : options) {
        std::string description;
        bool listed = false;
        for (std::size_t i = 1; i < lines.size() && !listed; ++i) {
            const std::string entry = TrimmedLeft(lines[i]);
            const std::size_t indent = lines[i].size() - entry.size();
            // rest is what follows the option text on the line. The min keeps substr in range when
            // the entry is shorter than the option.
            const std::string rest = entry.substr(std::min(option.size(), entry.size()));
            // The option must start an indented line and be followed by the end of the line or by
            // two spaces. So "--" does not match "--diff", and "--color" would not match
            // "--color[=WHEN]".
            if (indent == 0 || entry.compare(0, option.size(), option) != 0 ||
                (!rest.empty() && rest.compare(0, 2, "  ") != 0)) {
                continue; // not an option, or another that begins alike
            }
            listed = true;
            description = TrimmedLeft(rest);
            // The description runs on over the following lines while they are indented deeper than
            // the option's line and do not start with '-'. A blank line or the next option ends
            // it.
            for (std::size_t k = i + 1; k < lines.size(); ++k) {
                const std::string more = TrimmedLeft(lines[k]);
                if (more.empty() || more[0] == '-' || lines[k].size() - more.size() <= indent) {
                    break;
                }
                description += " " + more;
            }
        }
        EXPECT_TRUE(listed) << option;
        // Two or more spaces in the joined text mean at least three words, so a one- or two-word
        // description fails.
        EXPECT_GE(std::count(description.begin(), description.end(), ' '), 2)
            << option << ": " << description;
        if (option == "--color[=WHEN]") {
            for (const char* when : {"auto", "always", "never"}) {
                EXPECT_NE(description.find(when), std::string::npos) << when;
            }
        }
    }
}

// What a run does that a user cannot see from the options: the help says it, and lists every exit
// status the command gives (the Messages table shows each one given).
TEST(BatchHelp, SaysWhatARunDoesAndListsTheExitStatuses) {
    // Each phrase is looked for verbatim, anywhere in the help.
    for (const char* said : {"CR LF", "FIND=REPLACEMENT", "plain text", "1,024", "not written"}) {
        EXPECT_NE(Help().find(said), std::string::npos) << said;
    }
    // Only lines from "Exit status:" on are scanned. A status line is two spaces, a number, more
    // spaces and then text.
    const std::size_t table = Help().find("Exit status:\n");
    ASSERT_NE(table, std::string::npos);
    std::set<int> listed;
    for (const std::string& line : Lines(Help().substr(table))) {
        std::smatch match;
        if (std::regex_match(line, match, std::regex(R"(  (\d+) +\S.*)"))) {
            listed.insert(std::stoi(match[1]));
        }
    }
    // The set must equal these four exactly, so a status that is missing or an extra one both
    // fail.
    EXPECT_EQ(listed, (std::set<int>{0, 1, 2, 130}));
}

// An option the help lists and the command does not take would send a user to a usage error.
TEST(BatchHelp, EveryOptionItListsIsTaken) {
    // The pattern takes an option at the start of an entry or after ", ", keeping only dashes and
    // lowercase letters. So "--color[=WHEN]" gives "--color", and "-w, --words LIST" gives "-w"
    // and "--words".
    const std::regex option(R"((^|, )(--?[a-z-]*))");
    std::set<std::string> listed;
    for (const std::string& line : Lines(Help())) {
        const std::string entry = TrimmedLeft(line);
        // Unindented lines, blank lines and continuation lines that do not start with '-' are
        // skipped.
        if (entry.size() == line.size() || entry.empty() || entry[0] != '-') {
            continue;
        }
        for (std::sregex_iterator it(entry.begin(), entry.end(), option), end; it != end; ++it) {
            listed.insert((*it)[2]);
        }
    }
    // Ten or more names guard against a scan that finds nothing and lets the loop below pass
    // without running anything.
    EXPECT_GE(listed.size(), 10u);
    // Alone, an option that runs leaves standard input to be filtered, which stops at the default
    // list, missing from an empty configuration folder (1).
    const TempFolder config;
    // Each option runs with nothing else. Status 0, 1 or 2 counts as taken, as long as no "unknown
    // option" message appears.
    for (const std::string& name : listed) {
        Launch launch({name});
        launch.env = {{"XDG_CONFIG_HOME", config.Path()}};
        const Result result = RunBatch(launch);
        EXPECT_EQ(result.err.find("unknown option"), std::string::npos) << name << ": " << result.err;
        EXPECT_TRUE(result.status == 0 || result.status == 1 || result.status == 2) << name;
    }
}

// Replaces every {} by the folder's path.
std::string At(const std::string& text, const TempFolder& folder) {
    // Every "{}" is replaced, not only the first, so "-w{}/list.words" becomes "-w" followed by
    // the folder path and "/list.words".
    return std::regex_replace(text, std::regex(R"(\{\})"), folder.Path());
}

// A folder with a word list, text files and files that are never accepted.
class BatchFiles : public ::testing::Test {
protected:
    // list.words separates its lines with CR LF, LF and a lone CR, and holds a pair with an empty
    // replacement and a line with an empty find. The progress test counts five pairs in it.
    void SetUp() override {
        WriteBytes(m_folder / "list.words", "cat=dog\r\na=b\nb=c\rx=\r\n=ignored\r\n");
        // Lines that give no pair; the empty one is skipped without a word.
        WriteBytes(m_folder / "mixed.words", "bad line\r\ncat=dog\r\n\r\np=q=r\nlast");
        WriteBytes(m_folder / "empty.words", "");
        // nopairs.words gives exactly the two skip messages of the ListWithoutPairs row and no
        // pair.
        WriteBytes(m_folder / "nopairs.words", "a\r\nb=c=d\r\n\r\n");
        WriteBytes(m_folder / "one.txt", "a cat\nsat\r\nlast");
        // two.txt starts with a UTF-8 byte order mark, which the expected output keeps. It ends in
        // a lone CR, so all three kinds of line break appear in it.
        WriteBytes(m_folder / "two.txt", "\xEF\xBB\xBFxax\r\n\r\n\n\r");
        WriteBytes(m_folder / "zero.txt", "");
        WriteBytes(m_folder / "crlf.txt", "q\r\n");
        // The explicit length of 4 keeps the NUL at offset 1 that makes the file refused.
        WriteBytes(m_folder / "nul.txt", std::string("n\0a\n", 4));
        // Given as a FILE, upper.WORDS is refused as a word list file despite its uppercase
        // extension.
        WriteBytes(m_folder / "upper.WORDS", "a=z\r\n");
    }

    // The full path of a file in the fixture folder.
    std::string Path(const std::string& name) const { return m_folder / name; }
    Strings Args(std::initializer_list<std::string> args) const {
        Strings result;
        for (const std::string& arg : args) {
            result.push_back(At(arg, m_folder));
        }
        return result;
    }

    TempFolder m_folder;
};

// The pairs act in the list's order over the whole text: "cat" becomes "dog", then each 'a'
// becomes 'b' and then 'c'. That is 1 + 3 + 3 = 7 occurrences, and every line ends in CR LF, the
// last one included. For two.txt, "xax" gives 1 for a=b, 1 for b=c and 2 for x=, so 4 in all, and
// 7 + 4 = 11.
const char* const oneAfter = "c dog\r\nsct\r\nlcst\r\n";
const char* const twoAfter = "\xEF\xBB\xBF"
                             "c\r\n\r\n\r\n\r\n";

// nul.txt is skipped and the run still ends 0. one.txt is named twice, and the second one counts
// among the 3 unchanged files, adding no occurrences.
TEST_F(BatchFiles, RewritesEveryAcceptedFileByteForByte) {
    const Result result = RunBatch({Args({"-w", "{}/list.words", "{}/one.txt", "{}/nul.txt", "{}/two.txt",
                                          "{}/zero.txt", "{}/crlf.txt", "{}/one.txt"})});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(
        result.err,
        At("morvella-batch: skipped {}/nul.txt: not a plain text file (control byte 0x00 at offset 1)\n",
           m_folder));
    EXPECT_EQ(result.out, "Files rewritten: 2, unchanged: 3, occurrences replaced: 11\n");
    EXPECT_EQ(ReadBytes(Path("one.txt")), oneAfter);
    EXPECT_EQ(ReadBytes(Path("two.txt")), twoAfter);
    EXPECT_EQ(ReadBytes(Path("zero.txt")), "");
    EXPECT_EQ(ReadBytes(Path("crlf.txt")), "q\r\n");
    EXPECT_EQ(ReadBytes(Path("nul.txt")), std::string("n\0a\n", 4));
}

TEST_F(BatchFiles, RewritesUtf16TextInItsOwnUnits) {
    // "a cat\nsat" after a little-endian mark: the words are found in 16-bit units, the line
    // breaks become the units CR LF.
    const std::string before("\xFF\xFE"
                             "a\0 \0c\0a\0t\0\n\0s\0a\0t\0",
                             20);
    WriteBytes(Path("utf16.txt"), before);
    // The list is UTF-8, yet its two-byte ö is written as the one 16-bit unit F6 00. The file
    // grows from 20 to 26 bytes: +2 for the LF that becomes CR LF and +4 for the CR LF added at
    // the end.
    WriteBytes(Path("utf16.words"), "cat=d\xC3\xB6g\r\n");
    const Result result = RunBatch({Args({"-w", "{}/utf16.words", "{}/utf16.txt"})});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, "Files rewritten: 1, unchanged: 0, occurrences replaced: 1\n");
    EXPECT_EQ(ReadBytes(Path("utf16.txt")), std::string("\xFF\xFE"
                                                        "a\0 \0d\0\xF6\0g\0\r\0\n\0s\0a\0t\0\r\0\n\0",
                                                        26));
}

// -q hides the totals, but a skipped file is still reported on the error stream and the run ends
// 0.
TEST_F(BatchFiles, QuietPrintsNothingButSkippedFiles) {
    const Result result = RunBatch({Args({"-q", "--words={}/list.words", "{}/one.txt", "{}/upper.WORDS"})});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, At("morvella-batch: skipped {}/upper.WORDS: word list file\n", m_folder));
    EXPECT_EQ(ReadBytes(Path("one.txt")), oneAfter);
}

// one.txt counts as changing its line breaks because of its LF and its missing final break.
// crlf.txt already ends in CR LF and has nothing to replace, so it is unchanged. The dry run must
// create no file, temporary ones included.
TEST_F(BatchFiles, DryRunReportsAndWritesNothing) {
    const Strings names{"one.txt", "two.txt", "crlf.txt", "zero.txt"};
    Strings before;
    for (const std::string& name : names) {
        before.push_back(ReadBytes(Path(name)));
    }
    const Result result = RunBatch({Args(
        {"--dry-run", "-w", "{}/list.words", "{}/one.txt", "{}/two.txt", "{}/crlf.txt", "{}/zero.txt"})});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, At("{}/one.txt: 7 occurrences would be replaced, line breaks would change\n"
                             "{}/two.txt: 4 occurrences would be replaced, line breaks would change\n"
                             "{}/crlf.txt: unchanged\n"
                             "{}/zero.txt: unchanged\n"
                             "Dry run: files that would be rewritten: 2, unchanged: 2, occurrences that "
                             "would be replaced: 11\n",
                             m_folder));
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(ReadBytes(Path(names[i])), before[i]) << names[i];
    }
    EXPECT_TRUE(morvella::testfiles::Leftovers(m_folder.Path()).empty()) << "no temporary file left";

    // "-nq" joins two short flags and "-w{}/list.words" joins the list to -w. With dry run and
    // quiet together, neither stream gets anything.
    const Result quiet = RunBatch({Args({"-nq", "-w{}/list.words", "{}/one.txt"})});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.out + quiet.err, "");
    EXPECT_EQ(ReadBytes(Path("one.txt")), before[0]);
}

// Enough files for their examination to be shared out: every verdict, every report and every run
// of a file still comes in the order the files were given, refused files in either half included.
TEST_F(BatchFiles, ManyFilesAreGatheredAndReportedInTheirOrder) {
    Strings args{"--dry-run", "-w", Path("list.words")};
    std::string out;
    std::string err;
    int changed = 0;
    for (int i = 0; i < 150; ++i) {
        const std::string path = Path("many" + std::to_string(i) + ".txt");
        args.push_back(path);
        // i % 37 == 3 picks i = 3, 40, 77 and 114 as refused files. Together with the missing file
        // at i == 120, that makes the 5 files with no verdict subtracted below.
        if (i % 37 == 3) {
            WriteBytes(path, std::string("n\0a\n", 4));
            err += "morvella-batch: skipped " + path +
                   ": not a plain text file (control byte 0x00 at offset 1)\n";
        } else if (i == 120) {
            // No file is written for i == 120, so the command finds none.
            err += "morvella-batch: " + path + ": No such file or directory\n";
        } else if (i % 2 == 0) {
            WriteBytes(path, "q\r\n");
            out += path + ": unchanged\n";
        } else {
            WriteBytes(path, "x\r\n");
            // "x\r\n" loses its x through the pair "x=" and keeps its CR LF: one occurrence, and
            // its line breaks stay.
            out += path + ": 1 occurrence would be replaced, line breaks would stay\n";
            ++changed;
        }
    }
    const Result result = RunBatch({args});
    // The missing file gives status 2. The refused files alone would not give an error status.
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, err);
    EXPECT_EQ(result.out, out + "Dry run: files that would be rewritten: " + std::to_string(changed) +
                              ", unchanged: " + std::to_string(150 - 5 - changed) +
                              ", occurrences that would be replaced: " + std::to_string(changed) + "\n");
}

struct MessageCase {
    const char* name;
    Strings args; // {} stands for the folder of BatchFiles
    int status;
    std::string out;
    std::string err; // a trailing "<try>" stands for the pointer to --help a usage error ends with
};

// gtest prints a parameter through PrintTo in its messages; here only the row's name is printed.
void PrintTo(const MessageCase& row, std::ostream* out) {
    *out << row.name;
}

// Each row runs in a fresh BatchFiles folder.
class Messages : public BatchFiles, public ::testing::WithParamInterface<MessageCase> {};

TEST_P(Messages, ExitStatusAndOutput) {
    const MessageCase& row = GetParam();
    Strings args;
    for (const std::string& arg : row.args) {
        args.push_back(At(arg, m_folder));
    }
    const Result result = RunBatch({args});
    EXPECT_EQ(result.status, row.status);
    std::string err = At(row.err, m_folder);
    // A usage error is one line and a pointer to the help, as GNU tools print it, not the whole help.
    const std::string tryMark = "<try>";
    // Only a "<try>" at the very end is replaced, by the hint line with its own newline.
    if (err.size() >= tryMark.size() &&
        err.compare(err.size() - tryMark.size(), tryMark.size(), tryMark) == 0) {
        err.replace(err.size() - tryMark.size(), tryMark.size(),
                    "Try 'morvella-batch --help' for more information.\n");
    }
    EXPECT_EQ(result.err, err);
    // "<usage>" stands for the whole help text as --help prints it.
    EXPECT_EQ(result.out, row.out == "<usage>" ? Help() : row.out);
    // Every row leaves one.txt as SetUp wrote it, including rows that name it.
    EXPECT_EQ(ReadBytes(Path("one.txt")), "a cat\nsat\r\nlast") << "no file touched";
}

// The lambda names each case after its row, so a failure reads as
// Table/Messages.ExitStatusAndOutput/DashAmongFiles.
INSTANTIATE_TEST_SUITE_P(
    Table, Messages,
    ::testing::Values(
        MessageCase{"Version", {"--version"}, 0, "morvella-batch " MORVELLA_VERSION "\n", ""},
        MessageCase{"HelpShortBeforeFiles", {"-h", "{}/one.txt"}, 0, "<usage>", ""},
        // With no FILE, standard input (here empty) is the text, and only the totals go to the error stream.
        MessageCase{
            "NoFileFiltersStandardInput", {"-w", "{}/list.words"}, 0, "", "Occurrences replaced: 0\n"},
        MessageCase{"DashAmongFiles",
                    {"-w", "{}/list.words", "{}/one.txt", "-"},
                    2,
                    "",
                    "morvella-batch: '-' (standard input) must be the only FILE\n<try>"},
        MessageCase{
            "DryRunOnStandardInput",
            {"-n", "-w", "{}/list.words"},
            2,
            "",
            "morvella-batch: option '--dry-run' needs a FILE; it cannot be used with standard input\n<try>"},
        MessageCase{
            "DiffOnStandardInput",
            {"--diff", "-w", "{}/list.words", "-"},
            2,
            "",
            "morvella-batch: option '--diff' needs a FILE; it cannot be used with standard input\n<try>"},
        MessageCase{
            "BackupOnStandardInput",
            {"--backup", "-w", "{}/list.words", "-"},
            2,
            "",
            "morvella-batch: option '--backup' needs a FILE; it cannot be used with standard input\n<try>"},
        MessageCase{
            "SyncOnStandardInput",
            {"--sync", "-w", "{}/list.words"},
            2,
            "",
            "morvella-batch: option '--sync' needs a FILE; it cannot be used with standard input\n<try>"},
        MessageCase{
            "UnknownShortOption", {"-x", "{}/one.txt"}, 2, "", "morvella-batch: unknown option '-x'\n<try>"},
        MessageCase{"UnknownLongOption",
                    {"--words-file", "{}/list.words", "{}/one.txt"},
                    2,
                    "",
                    "morvella-batch: unknown option '--words-file'\n<try>"},
        MessageCase{"WordsWithoutList",
                    {"{}/one.txt", "-w"},
                    2,
                    "",
                    "morvella-batch: option '-w' needs a word list file\n<try>"},
        MessageCase{"LongWordsWithoutList",
                    {"{}/one.txt", "--words"},
                    2,
                    "",
                    "morvella-batch: option '--words' needs a word list file\n<try>"},
        MessageCase{"ValueOnFlag",
                    {"--quiet=yes", "{}/one.txt"},
                    2,
                    "",
                    "morvella-batch: option '--quiet' takes no value\n<try>"},
        MessageCase{"ColourWhenUnknown",
                    {"--diff", "--color=sometimes", "{}/one.txt"},
                    2,
                    "",
                    "morvella-batch: option '--color' takes auto, always or never, not 'sometimes'\n<try>"},
        MessageCase{"BackupSuffixEmpty",
                    {"--backup=", "{}/one.txt"},
                    2,
                    "",
                    "morvella-batch: option '--backup' needs a suffix without '/'\n<try>"},
        MessageCase{"BackupSuffixWithSlash",
                    {"--backup=/x", "{}/one.txt"},
                    2,
                    "",
                    "morvella-batch: option '--backup' needs a suffix without '/'\n<try>"},
        MessageCase{"ValueOnSync",
                    {"--sync=yes", "{}/one.txt"},
                    2,
                    "",
                    "morvella-batch: option '--sync' takes no value\n<try>"},
        MessageCase{"ListCannotBeOpened",
                    {"-w", "{}/missing.words", "{}/one.txt"},
                    1,
                    "",
                    "morvella-batch: {}/missing.words: No such file or directory\n"},
        MessageCase{
            "ListIsAFolder", {"-w", "{}", "{}/one.txt"}, 1, "", "morvella-batch: {}: Is a directory\n"},
        MessageCase{
            "ListWithoutPairs",
            {"-w", "{}/nopairs.words", "{}/one.txt"},
            1,
            "",
            "morvella-batch: {}/nopairs.words:1: skipped: no '=' in the line\n"
            "morvella-batch: {}/nopairs.words:2: skipped: more than one '=' in the line\n"
            "morvella-batch: {}/nopairs.words: no word pairs; add a line FIND=REPLACEMENT for each pair\n"},
        MessageCase{
            "EmptyList",
            {"-w", "{}/empty.words", "{}/one.txt"},
            1,
            "",
            "morvella-batch: {}/empty.words: no word pairs; add a line FIND=REPLACEMENT for each pair\n"},
        MessageCase{"SkippedListLinesNamedOnceEach",
                    {"-q", "-w", "{}/mixed.words", "{}/crlf.txt", "{}/two.txt"},
                    0,
                    "",
                    "morvella-batch: {}/mixed.words:1: skipped: no '=' in the line\n"
                    "morvella-batch: {}/mixed.words:4: skipped: more than one '=' in the line\n"
                    "morvella-batch: {}/mixed.words:5: skipped: no '=' in the line\n"},
        MessageCase{
            "NoFileAccepted",
            {"-w", "{}/list.words", "{}/nul.txt", "{}/upper.WORDS"},
            1,
            "",
            "morvella-batch: skipped {}/nul.txt: not a plain text file (control byte 0x00 at offset 1)\n"
            "morvella-batch: skipped {}/upper.WORDS: word list file\n"
            "morvella-batch: No plain text files loaded\n"},
        MessageCase{"UnreadableFileIsAnErrorTheOthersAreDone",
                    {"-w", "{}/list.words", "{}/missing.txt", "{}/two.txt", "{}", "{}/zero.txt"},
                    2,
                    "Files rewritten: 1, unchanged: 1, occurrences replaced: 4\n",
                    "morvella-batch: {}/missing.txt: No such file or directory\n"
                    "morvella-batch: {}: Is a directory\n"},
        MessageCase{"OnlyFileUnreadable",
                    {"-w", "{}/list.words", "{}/missing.txt"},
                    2,
                    "",
                    "morvella-batch: {}/missing.txt: No such file or directory\n"
                    "morvella-batch: No plain text files loaded\n"},
        MessageCase{
            "FilesAreCheckedBeforeWords",
            {"-w", "{}/empty.words", "{}/nul.txt"},
            1,
            "",
            "morvella-batch: skipped {}/nul.txt: not a plain text file (control byte 0x00 at offset 1)\n"
            "morvella-batch: No plain text files loaded\n"},
        MessageCase{"LeadingDashIsAnOptionWithoutDoubleDash",
                    {"-w", "{}/list.words", "-one.txt"},
                    2,
                    "",
                    "morvella-batch: unknown option '-o'\n<try>"}),
    [](const auto& info) { return std::string(info.param.name); });

// Starting the run inside the folder makes "-dash.txt" and "--x.txt" relative names, and they are
// read as files only because "--" comes before them. "a\n" and "b\n" both end as "c\r\n" through
// a=b and b=c.
TEST_F(BatchFiles, DoubleDashEndsTheOptions) {
    WriteBytes(Path("-dash.txt"), "a\n");
    WriteBytes(Path("--x.txt"), "b\n");
    Launch launch{Args({"-w", "{}/list.words", "--", "-dash.txt", "--x.txt"})};
    launch.cwd = m_folder.Path();
    const Result result = RunBatch(launch);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(ReadBytes(Path("-dash.txt")), "c\r\n");
    EXPECT_EQ(ReadBytes(Path("--x.txt")), "c\r\n");

    // Options may follow FILEs until "--".
    const Result mixed = RunBatch({Args({"{}/one.txt", "-q", "-w", "{}/list.words"})});
    // Options after a FILE still apply: -q silences the totals and the list named last is used.
    EXPECT_EQ(mixed.status, 0) << mixed.err;
    EXPECT_EQ(mixed.out, "");
    EXPECT_EQ(ReadBytes(Path("one.txt")), oneAfter);
}

TEST_F(BatchFiles, PathsAreBytes) {
    const std::string name = "caf\xE9 \xC3\xA9\x01.txt"; // Latin-1, UTF-8 and a control byte
    WriteBytes(Path(name), "a\n");
    // "-n" after the list works like --dry-run. The name appears in the output byte for byte,
    // control byte included, and "a\n" counts 2 occurrences through a=b and then b=c.
    const Result result = RunBatch({Args({"-w", "{}/list.words", "-n", "{}/" + name})});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out.substr(0, result.out.find('\n')),
              Path(name) + ": 2 occurrences would be replaced, line breaks would change");
    EXPECT_EQ(RunBatch({Args({"-q", "-w", "{}/list.words", "{}/" + name})}).status, 0);
    EXPECT_EQ(ReadBytes(Path(name)), "c\r\n");
}

// The list beside the executable wins; without one the list lives in the configuration folder,
// never in a build folder that `make clean` removes.
TEST(BatchDefaultList, BesideTheExecutableElseTheConfigurationFolder) {
    struct Row {
        const char* name;
        std::optional<std::string> xdg; // relative to the test folder unless it begins with '/'
        std::string expected;           // where the list is looked for, relative to the test folder
    };
    const Row rows[] = {
        {"XdgConfigHome", "/xdg", "xdg/morvella/morvella.words"},
        {"XdgUnsetFallsBackToHome", std::nullopt, "home/.config/morvella/morvella.words"},
        {"XdgRelativeIsIgnored", "relative", "home/.config/morvella/morvella.words"},
        {"XdgEmptyIsIgnored", "", "home/.config/morvella/morvella.words"},
    };
    // Each row gets its own folder and its own copy of the binary in bin, so a list put beside one
    // copy never reaches the next row.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempFolder folder;
        const std::string bin = folder / "bin";
        std::filesystem::create_directory(bin);
        std::filesystem::copy_file(MORVELLA_BATCH, bin + "/morvella-batch");
        WriteBytes(folder / "notes.txt", "a\n");

        Launch launch{{folder / "notes.txt"}};
        launch.binary = bin + "/morvella-batch";
        launch.env = {{"HOME", folder / "home"}};
        // The unset row passes XDG_CONFIG_HOME as nullopt. A value starting with '/' is put under
        // the test folder to make it absolute, and any other value, relative or empty, is passed
        // as it is.
        if (!row.xdg) {
            launch.env.emplace_back("XDG_CONFIG_HOME", std::nullopt);
        } else if (!row.xdg->empty() && row.xdg->front() == '/') {
            launch.env.emplace_back("XDG_CONFIG_HOME", folder.Path() + *row.xdg);
        } else {
            launch.env.emplace_back("XDG_CONFIG_HOME", *row.xdg);
        }
        const std::string expected = folder / row.expected;
        // With no list anywhere the run ends 1 and names the exact path it looked for.
        const Result missing = RunBatch(launch);
        EXPECT_EQ(missing.status, 1);
        EXPECT_EQ(missing.err,
                  "morvella-batch: " + expected +
                      ": No such file or directory\n"
                      "morvella-batch: that is the default word list, and there is none yet: name "
                      "a list with -w LIST, or make this one with Save List in the window (morvella)\n");

        // The list is then made at exactly that path, and "a=c" turns "a\n" into "c\r\n".
        std::filesystem::create_directories(std::filesystem::path(expected).parent_path());
        WriteBytes(expected, "a=c\r\n");
        const Result configured = RunBatch(launch);
        EXPECT_EQ(configured.status, 0) << configured.err;
        EXPECT_EQ(ReadBytes(folder / "notes.txt"), "c\r\n");

        // A portable copy: the list beside the executable wins over the configured one.
        WriteBytes(bin + "/morvella.words", "c=z\r\n");
        // morvella-batch.words beside the binary is not picked up: the result "z" comes from the
        // pair c=z in morvella.words.
        WriteBytes(bin + "/morvella-batch.words", "c=wrong\r\n");
        const Result portable = RunBatch(launch);
        EXPECT_EQ(portable.status, 0) << portable.err;
        EXPECT_EQ(ReadBytes(folder / "notes.txt"), "z\r\n");
    }
}

// A file that cannot be written, second of three: the first is rewritten, the others untouched.
TEST(BatchFailure, StopsAtTheFileThatCannotBeWritten) {
    TempFolder folder;
    const std::string rw = folder / "rw", ro = folder / "ro";
    std::filesystem::create_directory(rw);
    std::filesystem::create_directory(ro);
    WriteBytes(rw + "/list.words", "a=b\r\n");
    WriteBytes(rw + "/one.txt", "a\n");
    WriteBytes(ro + "/two.txt", "a\n");
    WriteBytes(rw + "/three.txt", "a\n");
    // As root, the folders and files are handed to nobodyId so that the unprivileged run can read
    // and write them.
    if (::geteuid() == 0) {
        for (const std::string& path :
             {rw, ro, rw + "/list.words", rw + "/one.txt", ro + "/two.txt", rw + "/three.txt"}) {
            ASSERT_EQ(::chown(path.c_str(), nobodyId, nobodyId), 0);
        }
    }
    ::chmod((ro + "/two.txt").c_str(), 0444);
    ::chmod(ro.c_str(), 0555);

    Launch launch{{"-w", rw + "/list.words", rw + "/one.txt", ro + "/two.txt", rw + "/three.txt"}};
    launch.asNobody = true;
    const Result result = RunBatch(launch);
    // A status of 125 is taken to mean the run could not be started as an unprivileged user, and
    // the test is skipped.
    if (result.status == 125) {
        GTEST_SKIP() << "cannot run as an unprivileged user here";
    }
    // Both ro and two.txt are read-only, so the second file cannot be written. The run ends 1 with
    // no totals, and three.txt stays as it was although it could have been written.
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "morvella-batch: " + ro + "/two.txt: Permission denied\n" +
                              "morvella-batch: stopped at file 2 of 3: " + ro + "/two.txt\n");
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(ReadBytes(rw + "/one.txt"), "b\r\n");
    EXPECT_EQ(ReadBytes(ro + "/two.txt"), "a\n");
    EXPECT_EQ(ReadBytes(rw + "/three.txt"), "a\n");
}

// Ctrl-C stops after the file in hand: every file is either as it was or wholly rewritten, and the
// rewritten ones are exactly the first ones.
TEST(BatchInterrupt, StopsAfterTheCurrentFile) {
    TempFolder folder;
    constexpr int fileCount = 300;
    std::string original;
    std::string rewritten;
    // Each line holds one 'a', so a rewritten file counts 1000 occurrences. That is where done *
    // 1000 below comes from.
    for (int line = 0; line < 1000; ++line) {
        original += "a quick line of text\n";
        rewritten += "b quick line of text\r\n";
    }
    Strings args{"-w", folder / "list.words"};
    for (int i = 0; i < fileCount; ++i) {
        args.push_back(folder / (std::string("f") + std::to_string(1000 + i) + ".txt"));
        WriteBytes(args.back(), original);
    }
    // A long list that keeps each file busy for a while, and one pair that shows it was done.
    std::string list;
    // None of the 3000 "zq" words occur in the text, but each is still searched over every file,
    // which keeps a file busy long enough to be interrupted midway.
    for (int i = 0; i < 3000; ++i) {
        list += std::string("zq") + std::to_string(i) + "=never\r\n";
    }
    list += "a=b\r\n";
    WriteBytes(folder / "list.words", list);

    Capture capture;
    const pid_t child = StartBatch({args}, capture);
    ASSERT_GT(child, 0);
    // Wait until the run is under way: the first file has been replaced.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // The loop polls until the first file reads as rewritten, the child has ended or 120 seconds
    // pass. waitpid with WNOHANG reaps a child that has already ended, so the kill below then
    // fails and the assertion reports it.
    while (ReadBytes(args[2]) != rewritten && ::waitpid(child, nullptr, WNOHANG) == 0 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(::kill(child, SIGINT), 0) << "the run ended before it could be interrupted";
    const Result result = capture.Collect(WaitBatch(child));

    // 130 is 128 plus SIGINT's number 2, as the help's status table lists.
    EXPECT_EQ(result.status, 130);
    std::smatch match;
    ASSERT_TRUE(std::regex_match(result.err, match,
                                 std::regex("morvella-batch: stopped after (\\d+) of 300 files\n")))
        << result.err;
    const int done = std::stoi(match[1]);
    EXPECT_GE(done, 1);
    EXPECT_LT(done, fileCount);
    EXPECT_EQ(result.out, "Files rewritten: " + std::to_string(done) +
                              ", unchanged: 0, occurrences replaced: " + std::to_string(done * 1000) + "\n");
    for (int i = 0; i < fileCount; ++i) {
        // The files were given in order, so the first done of them are wholly rewritten and the
        // rest keep their original bytes, with none half written.
        ASSERT_EQ(ReadBytes(args[2 + i]), i < done ? rewritten : original) << "file " << i;
    }
    // Only the 300 files and list.words remain.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()),
                            std::filesystem::directory_iterator()),
              fileCount + 1)
        << "no temporary file left";
}

// On a terminal, standard error carries a progress line that is redrawn in place and cleared.
TEST_F(BatchFiles, ProgressLineOnlyOnATerminal) {
    // On a pseudo-terminal both streams end up in the screen text returned as out.
    auto runOnTerminal = [&](const Strings& args) {
        const Result result = RunOnTerminal(Launch{args});
        EXPECT_EQ(result.status, 0);
        return result.out;
    };

    const std::string screen = runOnTerminal(Args({"-w", "{}/list.words", "{}/one.txt", "{}/two.txt"}));
    // Each redraw starts with CR and the erase-to-end-of-line sequence. "pairs 0/5" counts the
    // five pairs of list.words.
    EXPECT_NE(screen.find("\r\033[Kfiles 0/2  one.txt  pairs 0/5"), std::string::npos) << screen;
    EXPECT_NE(screen.find("\r\033[Kfiles 1/2  two.txt  pairs 0/5"), std::string::npos) << screen;
    const std::size_t last = screen.rfind("files 2/2  two.txt  pairs 5/5");
    ASSERT_NE(last, std::string::npos) << screen;
    // The last progress line is erased before the totals are printed, and the terminal turns the
    // totals' \n into \r\n.
    EXPECT_EQ(screen.substr(last), "files 2/2  two.txt  pairs 5/5\r\033[KFiles rewritten: 2, unchanged: 0, "
                                   "occurrences replaced: 11\r\n");

    // With -q there is no progress line either.
    const std::string quiet = runOnTerminal(Args({"-q", "-w", "{}/list.words", "{}/one.txt"}));
    EXPECT_EQ(quiet, "");

    // Through a pipe, a run that skips nothing leaves standard error empty.
    const Result piped = RunBatch({Args({"-w", "{}/list.words", "{}/crlf.txt"})});
    EXPECT_EQ(piped.err, "") << "no progress without a terminal";
}

} // namespace
