/*
 * Tests runReplacement by having it rewrite real files in a temporary folder through a scripted
 * host, then comparing the bytes on disk, the outcomes handed to the host and the log of host
 * calls. TestHost records every callback as a string in events, so whole call sequences can be
 * asserted, and its onPump hook receives a running pump count, letting a test change files, the
 * word list, the file list or the stop flag at a chosen point of the run. Parameterised tables
 * cover rewriting rules, outcome flags, UTF-16 files, stop requests, word-list changes and
 * failures. A randomised test checks the run against PlainRule, a join-and-resplit reference. In
 * the expected bytes, rewritten text ends each line with CR LF, including a last line that had
 * none.
 */
#include "run/ReplaceRun.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/run/TempFiles.h"
#include "text/Errors.h"
#include "text/LineList.h"
#include "text/TextOps.h"

namespace morvella {
namespace {

using tempfiles::ReadBytes;
using tempfiles::TempFolder;
using tempfiles::WriteBytes;

using Pairs = std::vector<std::pair<std::string, std::string>>;
using Strings = std::vector<std::string>;

// Clears first, so a call made from onPump in the middle of a run swaps the whole list instead of
// adding to it; pairs keep their order, which matters because later pairs see the output of
// earlier ones.
void SetPairs(WordList& list, const Pairs& pairs) {
    list.clear();
    for (const auto& [base, replacement] : pairs) {
        list.append({base, replacement});
    }
}

// The window or the command as the run sees them, with a log of every call.
class TestHost : public RunHost {
public:
    // Read by filePath and upcomingFilePath on every call, so a test that reassigns or resizes it
    // from onPump changes what the run sees at its next index.
    Strings files;
    // Returned by reference from wordList, so pairs reset in onPump reach the run whenever it next
    // reads the list.
    WordList words;
    // One string per host call, in call order, in the formats compared by CallsTheHostInOrder.
    Strings events;
    // Every FileOutcome given to fileSaved, dry runs included, in call order; a test that runs
    // twice on one host gets both runs' outcomes here.
    std::vector<FileOutcome> outcomes;
    // Called with the number of the pump, counted from 0 over the whole run (two per file).
    std::function<void(int)> onPump;
    // Read by stopRequested; tests set it from onPump to stop the run at a chosen pump.
    bool stop = false;

    std::size_t fileCount() override {
        events.push_back("fileCount");
        return files.size();
    }
    std::string filePath(std::size_t index) override {
        // Throws instead of returning, so a list shortened under the run surfaces as the "Out of
        // bounds." error expected by the Failure table.
        if (index >= files.size()) {
            throw Exception("Out of bounds.");
        }
        return files[index];
    }
    // Every file but the first is prepared ahead of its turn where the machine allows.
    std::optional<std::string> upcomingFilePath(std::size_t index) override {
        // Past the end this returns nullopt rather than throwing, so looking ahead beyond the last
        // file is no error.
        if (index >= files.size()) {
            return std::nullopt;
        }
        return files[index];
    }
    const WordList& wordList() override { return words; }
    // Logs before calling the hook and counts after it, so the first pump is 0; with two pumps per
    // file, pump 2k comes before file k's pairs and pump 2k+1 after its save, as
    // CallsTheHostInOrder shows.
    void pump() override {
        events.push_back("pump");
        if (onPump) {
            onPump(m_pumps);
        }
        ++m_pumps;
    }
    bool stopRequested() override {
        events.push_back("stopRequested");
        return stop;
    }
    void runStarted(std::size_t files) override { events.push_back("runStarted " + std::to_string(files)); }
    void fileStarted(std::size_t index, const std::string& path) override {
        // Only the name part is logged, so the expected events read "f0.txt" whatever the
        // temporary folder's path is.
        events.push_back("fileStarted " + std::to_string(index) + " " + fileNamePart(path));
    }
    // pair counts from 0 and pairs is the list length, giving entries such as "pairApplied 0 1/2".
    void pairApplied(std::size_t index, int pair, int pairs) override {
        events.push_back("pairApplied " + std::to_string(index) + " " + std::to_string(pair) + "/" +
                         std::to_string(pairs));
    }
    void fileSaved(const FileOutcome& outcome) override {
        events.push_back("fileSaved " + std::to_string(outcome.index));
        outcomes.push_back(outcome);
    }
    void fileFinished(std::size_t index) override {
        events.push_back("fileFinished " + std::to_string(index));
    }
    void runCompleted(const RunSummary& summary) override {
        // E.g. "runCompleted 2 2 stopped": files done, total occurrences, and the suffix only when
        // the run was stopped.
        events.push_back("runCompleted " + std::to_string(summary.filesDone) + " " +
                         std::to_string(summary.occurrences) + (summary.stopped ? " stopped" : ""));
    }
    void runEnded() override { events.push_back("runEnded"); }

    // Exact match against any entry of the log.
    bool saw(const std::string& event) const {
        return std::find(events.begin(), events.end(), event) != events.end();
    }
    bool sawStartingWith(const std::string& prefix) const {
        // rfind with start 0 can only match at position 0, which makes this a starts-with test.
        return std::any_of(events.begin(), events.end(),
                           [&](const std::string& event) { return event.rfind(prefix, 0) == 0; });
    }

private:
    // Counts across the whole run and is never reset per file, which is what the pump numbers in
    // the tests rely on.
    int m_pumps = 0;
};

// Writes the texts as files f0, f1, ... and lists their paths in the host.
void MakeFiles(const TempFolder& folder, TestHost& host, const Strings& texts) {
    // Files are named f0.txt, f1.txt, ... by position in texts and appended to host.files, so
    // paths already listed stay.
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::string path = folder / ("f" + std::to_string(i) + ".txt");
        WriteBytes(path, texts[i]);
        host.files.push_back(path);
    }
}

// Reads back the bytes of each path, in the order given.
Strings Contents(const Strings& paths) {
    Strings contents;
    for (const std::string& path : paths) {
        contents.push_back(ReadBytes(path));
    }
    return contents;
}

// The rewrite in its plainest form: the whole text joined and split again after every pair.
std::string PlainRule(const std::string& bytes, const Pairs& pairs, std::vector<std::uint64_t>& counts) {
    LineList lines;
    lines.setText(std::string_view(bytes));
    for (const auto& [base, replacement] : pairs) {
        std::uint64_t count = 0;
        const std::string replaced = replaceAll(lines.text(), base, replacement, count);
        counts.push_back(count);
        lines.setText(std::string_view(replaced));
    }
    return lines.text();
}

TEST(ReplaceRun, CallsTheHostInOrder) {
    TempFolder folder;
    TestHost host;
    MakeFiles(folder, host, {"a\n", "b\n"});
    SetPairs(host.words, {{"a", "x"}, {"b", "y"}});

    // Two files, two pairs: "a\n" becomes "x\r\n" with counts {1, 0} and "b\n" becomes "y\r\n"
    // with counts {0, 1}, so the summary holds 2 occurrences.
    const RunSummary summary = runReplacement(host);

    // Per file: start, a pump, one pairApplied per pair, the save, a second pump, the finish, and
    // then a stop check before the next file.
    EXPECT_EQ(host.events, (Strings{"fileCount", "runStarted 2",
                                    // first file
                                    "fileStarted 0 f0.txt", "pump", "pairApplied 0 0/2", "pairApplied 0 1/2",
                                    "fileSaved 0", "pump", "fileFinished 0", "stopRequested",
                                    // second file
                                    "fileStarted 1 f1.txt", "pump", "pairApplied 1 0/2", "pairApplied 1 1/2",
                                    "fileSaved 1", "pump", "fileFinished 1", "stopRequested",
                                    // end
                                    "runCompleted 2 2", "runEnded"}));
    EXPECT_EQ(summary.filesDone, 2u);
    EXPECT_EQ(summary.occurrences, 2u);
    EXPECT_FALSE(summary.stopped);
    EXPECT_EQ(Contents(host.files), (Strings{"x\r\n", "y\r\n"}));
    ASSERT_EQ(host.outcomes.size(), 2u);
    EXPECT_EQ(host.outcomes[1].path, host.files[1]);
    // The second file "b\n" holds no "a" and one "b", hence {0, 1}.
    EXPECT_EQ(host.outcomes[1].occurrencesPerPair, (std::vector<std::uint64_t>{0, 1}));
}

// before and after are the whole file's bytes; name becomes the test name.
struct RewriteCase {
    const char* name;
    Pairs pairs;
    std::string before;
    std::string after;
};

// Makes gtest print a row as its name alone when a test fails, instead of a byte dump of the
// struct.
void PrintTo(const RewriteCase& row, std::ostream* out) {
    *out << row.name;
}

class Rewrite : public ::testing::TestWithParam<RewriteCase> {};

TEST_P(Rewrite, FileHoldsTheResult) {
    TempFolder folder;
    TestHost host;
    MakeFiles(folder, host, {GetParam().before});
    SetPairs(host.words, GetParam().pairs);
    runReplacement(host);
    EXPECT_EQ(ReadBytes(host.files[0]), GetParam().after);
}

// Worked rows: "aaa" with a to aa becomes six a's, since inserted text is not searched again;
// "category" becomes "dogegory", so matches are not limited to whole words; LF then CR counts as
// two breaks; an empty base word changes nothing; "ab" does not match "a\nb"; a break a
// replacement inserts, or a lone CR a pair leaves, is split like any other break.
INSTANTIATE_TEST_SUITE_P(
    Table, Rewrite,
    ::testing::Values(
        RewriteCase{"PairsChain", {{"a", "b"}, {"b", "c"}}, "a b c\r\n", "c c c\r\n"},
        RewriteCase{"ChainInOtherOrder", {{"b", "c"}, {"a", "b"}}, "a b c\r\n", "b c c\r\n"},
        RewriteCase{"NoRescanOfReplacement", {{"a", "aa"}}, "aaa\r\n", "aaaaaa\r\n"},
        RewriteCase{"CaseSensitive", {{"cat", "dog"}}, "Cat cat category\r\n", "Cat dog dogegory\r\n"},
        RewriteCase{"NoMatchStillNormalises", {{"zzz", "y"}}, "a\nb\rc\r\nd", "a\r\nb\r\nc\r\nd\r\n"},
        RewriteCase{"LfCrIsTwoBreaks", {{"zzz", "y"}}, "a\n\rb", "a\r\n\r\nb\r\n"},
        RewriteCase{"EmptyFileStaysEmpty", {{"a", "b"}}, "", ""},
        RewriteCase{"EmptyBaseWordChangesNothing", {{"", "x"}}, "abc\r\n", "abc\r\n"},
        RewriteCase{"NulAndHighBytesAreBytes",
                    {{std::string("\0", 1), "0"}},
                    std::string("a\0\xE9\r\n", 5),
                    "a0\xE9\r\n"},
        RewriteCase{"WordNeverMatchesAcrossBreak", {{"ab", "x"}}, "a\nb\n", "a\r\nb\r\n"},
        RewriteCase{"BreakInReplacementIsSplitAgain", {{"b", "\n"}}, "abc", "a\r\nc\r\n"},
        RewriteCase{"BreakInBaseWordJoinsLines", {{"\r\n", ""}}, "a\nb\n", "ab\r\n"},
        RewriteCase{"LaterPairSeesSplitText", {{"b", "\r"}, {"\r\n", "-"}}, "abc", "a-c-\r\n"},
        RewriteCase{"LoneCrLeftByPairBecomesBreak", {{"\n", ""}}, "a\r\nb", "a\r\nb\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Skipping the split after pairs without CR or LF must not change a single byte.
TEST(ReplaceRun, SameBytesAsSplittingAfterEveryPair) {
    // A fixed seed makes a failing round number reproducible.
    std::mt19937 random(20261213);
    // The explicit length 6 keeps the NUL; without it the string would end at the "\0". CR and LF
    // are in the alphabet so pairs and texts often contain breaks.
    const std::string alphabet("ab\r\n\0=", 6);
    auto randomText = [&](std::size_t maxLength) {
        // The length is drawn from 0 to maxLength inclusive, so empty texts occur too.
        std::string text(std::uniform_int_distribution<std::size_t>(0, maxLength)(random), ' ');
        for (char& c : text) {
            c = alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(random)];
        }
        return text;
    };

    TempFolder folder;
    for (int round = 0; round < 1500; ++round) {
        // Some texts are long enough for the block-wise line break pass.
        const std::string original = randomText(round % 8 == 0 ? 600 : 40);
        Pairs pairs;
        const int pairCount = std::uniform_int_distribution<int>(1, 6)(random);
        for (int j = 0; j < pairCount; ++j) {
            // Words of up to three bytes drawn from the same alphabet, so empty words and words
            // holding CR or LF are tested as well.
            pairs.emplace_back(randomText(3), randomText(3));
        }
        std::vector<std::uint64_t> counts;
        const std::string expected = PlainRule(original, pairs, counts);

        TestHost host;
        // Each round has its own file in one shared folder.
        const std::string path = folder / ("round" + std::to_string(round));
        WriteBytes(path, original);
        host.files = {path};
        SetPairs(host.words, pairs);

        // The dry run comes first, so the real run still starts from the original bytes; each run
        // reports an outcome, and both must agree with the reference.
        runReplacement(host, RunOptions{.dryRun = true});
        ASSERT_EQ(ReadBytes(path), original) << "a dry run writes nothing, round " << round;
        runReplacement(host);
        ASSERT_EQ(ReadBytes(path), expected) << "round " << round;

        ASSERT_EQ(host.outcomes.size(), 2u);
        for (const FileOutcome& outcome : host.outcomes) {
            EXPECT_EQ(outcome.occurrencesPerPair, counts) << "round " << round;
            // lineBreaksChanged depends only on whether normalising the original's line breaks
            // alters it, not on the pairs.
            EXPECT_EQ(outcome.lineBreaksChanged, normaliseLineBreaks(original) != original)
                << "round " << round;
            // changed compares the final bytes with the original, so pairs that undo one another
            // report no change.
            EXPECT_EQ(outcome.changed, expected != original) << "round " << round;
        }
    }
}

struct OutcomeCase {
    const char* name;
    Pairs pairs;
    std::string before;
    // Total over all pairs, counted even where the file ends up unchanged.
    std::uint64_t occurrences;
    bool lineBreaksChanged;
    bool changed;
};

void PrintTo(const OutcomeCase& row, std::ostream* out) {
    *out << row.name;
}

class Outcome : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(Outcome, TellsWhatChanged) {
    const OutcomeCase& row = GetParam();
    // Both modes must report the same outcome for the same file.
    for (const bool dryRun : {true, false}) {
        TempFolder folder;
        TestHost host;
        MakeFiles(folder, host, {row.before});
        SetPairs(host.words, row.pairs);
        runReplacement(host, RunOptions{.dryRun = dryRun});
        ASSERT_EQ(host.outcomes.size(), 1u);
        EXPECT_EQ(host.outcomes[0].occurrences, row.occurrences) << "dry run " << dryRun;
        EXPECT_EQ(host.outcomes[0].lineBreaksChanged, row.lineBreaksChanged) << "dry run " << dryRun;
        EXPECT_EQ(host.outcomes[0].changed, row.changed) << "dry run " << dryRun;
    }
}

// SameWordBack counts 1 occurrence yet reports no change; OnlyLineBreaks and MissingFinalBreak
// count none yet change through the breaks alone; in BreakPairUndoneBySplit, "\r\n" to "\n" counts
// 1 but the split restores CR LF; the UTF-16 row undoes its own pairs, so neither flag is set.
INSTANTIATE_TEST_SUITE_P(
    Table, Outcome,
    ::testing::Values(OutcomeCase{"SameWordBack", {{"a", "a"}}, "a\r\n", 1, false, false},
                      OutcomeCase{"OnlyLineBreaks", {{"x", "y"}}, "a\n", 0, true, true},
                      OutcomeCase{"MissingFinalBreak", {{"x", "y"}}, "a", 0, true, true},
                      OutcomeCase{"OneReplacement", {{"a", "x"}}, "ab\r\n", 1, false, true},
                      OutcomeCase{"UndoneByLaterPair", {{"a", "x"}, {"x", "a"}}, "ab\r\n", 2, false, false},
                      OutcomeCase{
                          "TwoReplacementsSameLength", {{"a", "x"}, {"b", "y"}}, "ab\r\n", 2, false, true},
                      OutcomeCase{"BreakPairUndoneBySplit", {{"\r\n", "\n"}}, "a\r\n", 1, false, false},
                      OutcomeCase{"EmptyFile", {{"a", "b"}}, "", 0, false, false},
                      OutcomeCase{"Utf16UndoneByLaterPair",
                                  {{"a", "x"}, {"x", "a"}},
                                  std::string("\xFF\xFE"
                                              "a\0b\0\r\0\n\0",
                                              10),
                                  2,
                                  false,
                                  false}),
    [](const auto& info) { return std::string(info.param.name); });

// The bytes of text in UTF-16, after a mark in the same byte order unless withoutMark.
std::string Utf16(std::u16string_view text, bool bigEndian, bool withoutMark = false) {
    // With withoutMark the bytes hold the units alone.
    std::string bytes;
    if (!withoutMark) {
        bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    }
    // Works on char16_t units, so a character outside the 16-bit range becomes a surrogate pair of
    // four bytes.
    for (const char16_t unit : text) {
        // unit >> 8 is the high byte and unit & 0xFF the low one; 'a' (0x0061) becomes 61 00
        // little-endian and 00 61 big-endian.
        const char high = static_cast<char>(unit >> 8);
        const char low = static_cast<char>(unit & 0xFF);
        bytes += bigEndian ? std::string{high, low} : std::string{low, high};
    }
    return bytes;
}

struct Utf16Case {
    const char* name;
    Pairs pairs;
    std::string before;
    std::string after;
    // One count per pair, in pair order.
    std::vector<std::uint64_t> counts;
};

void PrintTo(const Utf16Case& row, std::ostream* out) {
    *out << row.name;
}

class Utf16File : public ::testing::TestWithParam<Utf16Case> {};

// Pairs are written as UTF-8 bytes while the files are UTF-16; the expected bytes keep the file's
// own byte order and mark, and changed is expected exactly where the bytes differ.
TEST_P(Utf16File, IsRewrittenInItsOwnUnits) {
    const Utf16Case& row = GetParam();
    TempFolder folder;
    TestHost host;
    MakeFiles(folder, host, {row.before});
    SetPairs(host.words, row.pairs);
    runReplacement(host);
    EXPECT_EQ(ReadBytes(host.files[0]), row.after);
    ASSERT_EQ(host.outcomes.size(), 1u);
    EXPECT_EQ(host.outcomes[0].occurrencesPerPair, row.counts);
    EXPECT_EQ(host.outcomes[0].changed, row.after != row.before);
}

// MarkOnly keeps a file that holds just the mark; OddLastByteKept carries a trailing odd byte
// after the final CR LF; words that are no valid UTF-8 count 0; in PairWithLineBreak, "a\n" never
// matches since the text is split at breaks, while "b" to "\r" adds a break that is split again.
INSTANTIATE_TEST_SUITE_P(
    Table, Utf16File,
    ::testing::Values(
        Utf16Case{"LittleEndian",
                  {{"b", "xy"}, {"\xC3\xA9", "e"}},
                  Utf16(u"a\r\nb\rc\nd\u00E9", false),
                  Utf16(u"a\r\nxy\r\nc\r\nde\r\n", false),
                  {1, 1}},
        Utf16Case{"BigEndian",
                  {{"b", "xy"}, {"\xF0\x9F\x98\x80", "!"}},
                  Utf16(u"a\r\nb\rc\nd\U0001F600", true),
                  Utf16(u"a\r\nxy\r\nc\r\nd!\r\n", true),
                  {1, 1}},
        Utf16Case{
            "LoneCrBreaksOnly", {{"zz", "y"}}, Utf16(u"a\rb\r", false), Utf16(u"a\r\nb\r\n", false), {0}},
        // A unit whose bytes are 0D or 0A but which is no CR or LF stays as it is.
        Utf16Case{"BreakBytesInsideUnits",
                  {{"\xE0\xB4\x8A", "x"}},
                  Utf16(u"\u0D0A\u0A0D\r\n", false),
                  Utf16(u"x\u0A0D\r\n", false),
                  {1}},
        Utf16Case{"MarkOnly", {{"a", "b"}}, Utf16(u"", true), Utf16(u"", true), {0}},
        Utf16Case{"OddLastByteKept",
                  {{"a", "b"}},
                  Utf16(u"ab\n", false) + "\x41",
                  Utf16(u"bb\r\n", false) + "\x41",
                  {1}},
        Utf16Case{"InvalidUtf8WordMatchesNothing",
                  {{"\xFF", "x"}, {"\xC3", "x"}, {"a", "b"}},
                  Utf16(u"a\xFF\r\n", false),
                  Utf16(u"b\xFF\r\n", false),
                  {0, 0, 1}},
        Utf16Case{"PairWithLineBreak",
                  {{"a\n", "-"}, {"b", "\r"}},
                  Utf16(u"a\nb", false),
                  Utf16(u"a\r\n\r\n\r\n", false),
                  {0, 1}},
        // Taken as UTF-16 or as bytes, its line breaks would be cut apart: it is left as it is.
        Utf16Case{"Utf32LeftAsItIs",
                  {{"a", "b"}},
                  std::string("\xFF\xFE\0\0a\0\0\0\n\0\0\0", 12),
                  std::string("\xFF\xFE\0\0a\0\0\0\n\0\0\0", 12),
                  {0}}),
    [](const auto& info) { return std::string(info.param.name); });

// Occurrences: "a\nb" gives 1 + 1, "a\r\n" gives 1 and "ab\r\n" gives 1 + 1, 5 in all; nothing is
// written, yet the outcomes tell what a real run would do.
TEST(ReplaceRun, DryRunTellsWhatAUtf16FileWouldBecome) {
    TempFolder folder;
    TestHost host;
    const Strings before{Utf16(u"a\nb", false), Utf16(u"a\r\n", true), Utf16(u"ab\r\n", false)};
    MakeFiles(folder, host, before);
    SetPairs(host.words, {{"a", "a"}, {"b", "c"}});
    const RunSummary summary = runReplacement(host, RunOptions{.dryRun = true});
    EXPECT_EQ(Contents(host.files), before);
    EXPECT_EQ(summary.occurrences, 5u);
    ASSERT_EQ(host.outcomes.size(), 3u);
    EXPECT_TRUE(host.outcomes[0].lineBreaksChanged);
    EXPECT_TRUE(host.outcomes[0].changed);
    EXPECT_FALSE(host.outcomes[1].lineBreaksChanged);
    EXPECT_FALSE(host.outcomes[1].changed) << "a pair that puts back its own word changes nothing";
    EXPECT_FALSE(host.outcomes[2].lineBreaksChanged);
    EXPECT_TRUE(host.outcomes[2].changed);
}

// A file the run would leave byte for byte as it is is not written at all: build tools, backups
// and sync tools see it unchanged. Large files take the path where the new file is made early.
TEST(ReplaceRun, FileWhoseBytesWouldNotChangeIsNotWritten) {
    TempFolder folder;
    TestHost host;
    // Lines that differ, so that bytes compared out of step differ too.
    std::string large;
    // A little over 3 MiB; the running number keeps every line different.
    for (int i = 0; large.size() < (std::size_t(3) << 20); ++i) {
        large += "line " + std::to_string(i) + " of text\r\n";
    }
    const Strings before{"a\r\nb\r\n", // no occurrence, line breaks as written
                         "b a b\r\n",  // a pair that puts back its own word
                         "",
                         Utf16(u"a\r\nb\r\n", true),
                         large + "\r\n" + large + "\r\na\r\n", // streamed to a new file that is dropped
                         "a\n"};                               // changed: the control
    MakeFiles(folder, host, before);
    // The long word keeps the end of each piece back for the next, so that the bytes given out lag
    // those read.
    SetPairs(host.words, {{"a", "c"}, {"c", "a"}, {"zz", "y"}, {"line 1 of text\r\nline 3", "y"}});
    // An hour back, so that a write shows in the modification time whatever its precision.
    const auto past = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    // Taken after the modification time was set back, so an untouched file must still show the
    // past time afterwards.
    std::vector<struct stat> was(before.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        std::filesystem::last_write_time(host.files[i], past);
        ASSERT_EQ(::stat(host.files[i].c_str(), &was[i]), 0);
    }

    const RunSummary summary = runReplacement(host);
    EXPECT_EQ(summary.filesDone, before.size());
    EXPECT_EQ(summary.filesChanged, 1u);
    ASSERT_EQ(host.outcomes.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        struct stat now {};
        ASSERT_EQ(::stat(host.files[i].c_str(), &now), 0);
        // Only the last file, "a\n", must change, into "a\r\n".
        const bool changed = i + 1 == before.size();
        EXPECT_EQ(host.outcomes[i].changed, changed) << i;
        // An untouched file keeps both its inode and its modification seconds; the written one
        // changes both.
        EXPECT_EQ(now.st_ino != was[i].st_ino, changed) << i;
        EXPECT_EQ(now.st_mtim.tv_sec != was[i].st_mtim.tv_sec, changed) << i;
        EXPECT_EQ(ReadBytes(host.files[i]), changed ? std::string("a\r\n") : before[i]) << i;
    }
    // The folder must hold no leftover files, including from the large file whose new file was
    // dropped.
    EXPECT_TRUE(testfiles::Leftovers(folder.Path()).empty());
}

// A large file's new file is made only once a byte differs: the bytes before it, which stayed as
// read, are read back from the file into it. The first change at the first byte, megabytes in
// (through one pair and through a list scanned as one), and a line break that alone changes late,
// the one a last line without it gets included.
TEST(ReplaceRun, LargeFileFirstChangedLateIsWrittenWhole) {
    std::string lines;
    // 5 << 19 bytes is 2.5 MiB of distinct numbered lines.
    for (int i = 0; lines.size() < (std::size_t(5) << 19); ++i) {
        lines += "line " + std::to_string(i) + " of text\r\n";
    }
    // Eight words that never occur come before "cat", so the change has to come through a list
    // longer than one pair.
    Pairs many;
    for (int k = 0; k < 8; ++k) {
        many.push_back({"absent" + std::to_string(k), "x"});
    }
    many.push_back({"cat", "dog"});
    const struct {
        const char* name;
        Pairs pairs;
        std::string before;
        std::string after;
    } rows[] = {
        {"at the first byte", {{"cat", "dog"}}, "cat\r\n" + lines, "dog\r\n" + lines},
        {"at the end", {{"cat", "dog"}}, lines + "a cat\r\n", lines + "a dog\r\n"},
        {"in the middle, many pairs", many, lines + "cat\r\n" + lines, lines + "dog\r\n" + lines},
        {"a line break", {{"cat", "dog"}}, lines + lines + "a\nb\r\n", lines + lines + "a\r\nb\r\n"},
        {"the last line's break", {{"cat", "dog"}}, lines + "end", lines + "end\r\n"},
    };
    // SCOPED_TRACE adds the row name to any failure inside the loop.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempFolder folder;
        TestHost host;
        MakeFiles(folder, host, {row.before});
        SetPairs(host.words, row.pairs);
        const RunSummary summary = runReplacement(host);
        EXPECT_EQ(summary.filesChanged, 1u);
        // EXPECT_TRUE on == reports a failure without printing both multi-megabyte strings, as
        // EXPECT_EQ would.
        EXPECT_TRUE(ReadBytes(host.files[0]) == row.after);
        EXPECT_TRUE(testfiles::Leftovers(folder.Path()).empty());
    }
}

// The second run reads what the first wrote: "a" becomes "aa\r\n" with 1 occurrence, then
// "aaaa\r\n" with 2, which is 3 in all.
TEST(ReplaceRun, PathListedTwiceIsRewrittenTwice) {
    TempFolder folder;
    TestHost host;
    MakeFiles(folder, host, {"a"});
    host.files.push_back(host.files[0]);
    SetPairs(host.words, {{"a", "aa"}});
    const RunSummary summary = runReplacement(host);
    EXPECT_EQ(ReadBytes(host.files[0]), "aaaa\r\n");
    EXPECT_EQ(summary.filesDone, 2u);
    EXPECT_EQ(summary.occurrences, 3u);
}

// The row name becomes the test name.
struct StopCase {
    const char* name;
    int pump; // the pump during which the stop is requested
};

void PrintTo(const StopCase& row, std::ostream* out) {
    *out << row.name;
}

class StopRequest : public ::testing::TestWithParam<StopCase> {};

// Pumps 2 and 3 belong to the second file: a stop requested in either lets it finish.
TEST_P(StopRequest, FinishesTheCurrentFileAndTouchesNoOther) {
    TempFolder folder;
    TestHost host;
    const Strings before{"a\n", "a\n", "a\n", "a\n", "a\n"};
    MakeFiles(folder, host, before);
    SetPairs(host.words, {{"a", "b"}});
    // The flag is only set here; stopRequested is asked after fileFinished, so a stop in pump 2 or
    // 3 still lets file 1 finish, and files 2 to 4 keep "a\n".
    host.onPump = [&](int pump) {
        if (pump == GetParam().pump) {
            host.stop = true;
        }
    };

    const RunSummary summary = runReplacement(host);

    EXPECT_EQ(Contents(host.files), (Strings{"b\r\n", "b\r\n", "a\n", "a\n", "a\n"}));
    EXPECT_TRUE(summary.stopped);
    EXPECT_EQ(summary.filesDone, 2u);
    EXPECT_EQ(host.events.back(), "runEnded");
    EXPECT_TRUE(host.saw("runCompleted 2 2 stopped"));
    EXPECT_FALSE(host.saw("fileStarted 2 f2.txt"));
    // The third file may have been prepared ahead; its new file is gone with the run.
    Strings names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    // Only the five files written by MakeFiles remain.
    EXPECT_EQ(names, (Strings{"f0.txt", "f1.txt", "f2.txt", "f3.txt", "f4.txt"}));
}

// The next file is read ahead while the one before is saved; one that another program rewrites
// before its turn is taken as it is then, and one that another program replaces by a new file too.
TEST(ReplaceRun, FileChangedBeforeItsTurnIsTakenAsItIsThen) {
    TempFolder folder;
    TestHost host;
    MakeFiles(folder, host, {"a\n", "a\n", "a a\n"});
    SetPairs(host.words, {{"a", "b"}});
    host.onPump = [&](int pump) {
        if (pump == 1) { // after the first file's save
            // The second file then holds three "a", the third after the rename one; with the first
            // file's one, the run counts 5.
            WriteBytes(host.files[1], "a a a\n");
        }
        if (pump == 3) { // after the second file's save
            const std::string other = host.files[2] + ".new";
            WriteBytes(other, "x a\n");
            ASSERT_EQ(std::rename(other.c_str(), host.files[2].c_str()), 0);
        }
    };
    const RunSummary summary = runReplacement(host);
    EXPECT_EQ(Contents(host.files), (Strings{"b\r\n", "b b b\r\n", "x b\r\n"}));
    EXPECT_EQ(summary.occurrences, 5u);
}

// More files than are prepared ahead at once: each is saved and told in its order, with its own
// outcome, also where another program changes files that are waiting, prepared, for their turn.
TEST(ReplaceRun, ManyFilesKeepTheirOrderAndEachItsOutcome) {
    TempFolder folder;
    TestHost host;
    Strings texts;
    // File i holds i copies of "a " and a LF, so its expected occurrence count is i.
    for (int i = 0; i < 40; ++i) {
        std::string text;
        for (int k = 0; k < i; ++k) {
            text += "a ";
        }
        texts.push_back(text + "\n");
    }
    MakeFiles(folder, host, texts);
    SetPairs(host.words, {{"a", "b"}});
    host.onPump = [&](int pump) {
        // File 5 becomes "a\n", 1 occurrence, and file 9 is replaced by "x\n", none.
        if (pump == 1) { // after the first file's save
            WriteBytes(host.files[5], "a\n");
            const std::string other = host.files[9] + ".new";
            WriteBytes(other, "x\n");
            ASSERT_EQ(std::rename(other.c_str(), host.files[9].c_str()), 0);
        }
    };

    const RunSummary summary = runReplacement(host);

    ASSERT_EQ(host.outcomes.size(), texts.size());
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::uint64_t expected = i == 5 ? 1 : i == 9 ? 0 : i;
        EXPECT_EQ(host.outcomes[i].index, i);
        EXPECT_EQ(host.outcomes[i].path, host.files[i]);
        EXPECT_EQ(host.outcomes[i].occurrences, expected) << "file " << i;
        total += expected;
        std::string after = i == 5 ? "b" : i == 9 ? "x" : std::string();
        for (std::size_t k = 0; i != 5 && i != 9 && k < i; ++k) {
            after += "b ";
        }
        EXPECT_EQ(ReadBytes(host.files[i]), after + "\r\n") << "file " << i;
    }
    EXPECT_EQ(summary.occurrences, total);
    // The fileSaved index of each save event, in log order; sorted means saves came in file order.
    std::vector<std::size_t> order;
    for (const std::string& event : host.events) {
        if (event.rfind("fileSaved ", 0) == 0) {
            order.push_back(std::stoul(event.substr(10)));
        }
    }
    ASSERT_EQ(order.size(), texts.size());
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
}

// A file prepared ahead is looked at as its turn starts; one that another program writes after
// that, during the turn's own pump, is never written over with the bytes read before: its save
// finds the file changed and leaves it as the other program left it. Read at its turn instead (no
// second core), the file is rewritten from the other program's bytes.
TEST(ReplaceRun, FileChangedDuringItsTurnKeepsTheOtherProgramsBytes) {
    TempFolder folder;
    TestHost host;
    MakeFiles(folder, host, {"a\n", "a\n"});
    SetPairs(host.words, {{"a", "b"}});
    host.onPump = [&](int pump) {
        if (pump == 2) { // the second file's first pump
            WriteBytes(host.files[1], "a a\n");
        }
    };
    // Either run result is accepted: the file rewritten from the other program's bytes, or
    // ChangedFileError with the file left as that program wrote it; the first file is saved in
    // both cases.
    try {
        runReplacement(host);
        EXPECT_EQ(ReadBytes(host.files[1]), "b b\r\n");
    } catch (const ChangedFileError&) {
        EXPECT_EQ(ReadBytes(host.files[1]), "a a\n");
    }
    EXPECT_EQ(ReadBytes(host.files[0]), "b\r\n");
}

// Pump 2 is the second file's first pump and pump 3 comes after its save.
INSTANTIATE_TEST_SUITE_P(Table, StopRequest,
                         ::testing::Values(StopCase{"BeforeThePairs", 2}, StopCase{"AfterTheSave", 3}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ListChangeCase {
    const char* name;
    // The pump number counts as in TestHost::pump.
    int pump; // the pump during which the word list changes
    Pairs newPairs;
    Strings after;
};

void PrintTo(const ListChangeCase& row, std::ostream* out) {
    *out << row.name;
}

class WordListChange : public ::testing::TestWithParam<ListChangeCase> {};

// The first file always uses the initial pair a to x; a change in pump 1 or 2 reaches the second
// file's pairs, one in pump 3 only the third file.
TEST_P(WordListChange, IsTakenUpAtTheNextPairLoop) {
    TempFolder folder;
    TestHost host;
    MakeFiles(folder, host, {"a b\n", "a b\n", "a b\n"});
    SetPairs(host.words, {{"a", "x"}});
    host.onPump = [&](int pump) {
        if (pump == GetParam().pump) {
            SetPairs(host.words, GetParam().newPairs);
        }
    };
    runReplacement(host);
    EXPECT_EQ(Contents(host.files), GetParam().after);
}

// AfterSecondSave leaves "a" in the third file because the new list holds only b to y;
// ClearedStillNormalises runs later files with no pairs, so only their breaks change.
INSTANTIATE_TEST_SUITE_P(
    Table, WordListChange,
    ::testing::Values(
        ListChangeCase{"AfterFirstSave", 1, {{"b", "y"}, {"a", "z"}}, {"x b\r\n", "z y\r\n", "z y\r\n"}},
        ListChangeCase{
            "BeforeSecondFilesPairs", 2, {{"b", "y"}, {"a", "z"}}, {"x b\r\n", "z y\r\n", "z y\r\n"}},
        ListChangeCase{"AfterSecondSave", 3, {{"b", "y"}}, {"x b\r\n", "x b\r\n", "a y\r\n"}},
        ListChangeCase{"ClearedStillNormalises", 1, {}, {"x b\r\n", "a b\r\n", "a b\r\n"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The list is swapped after the first save; the run goes on at index 1 of the new list, so x is
// skipped, y and z are rewritten and f1.txt and f2.txt stay "a" without a final break.
TEST(ReplaceRun, NewFileListIsTakenUpAtTheNextIndex) {
    TempFolder folder;
    TestHost host;
    MakeFiles(folder, host, {"a", "a", "a"});
    const std::string x = folder / "x", y = folder / "y", z = folder / "z";
    for (const std::string& path : {x, y, z}) {
        WriteBytes(path, "a");
    }
    host.onPump = [&](int pump) {
        if (pump == 1) {
            host.files = {x, y, z};
        }
    };
    SetPairs(host.words, {{"a", "b"}});
    const RunSummary summary = runReplacement(host);
    EXPECT_EQ(summary.filesDone, 3u);
    EXPECT_EQ(Contents({folder / "f0.txt", folder / "f1.txt", x, y, z}),
              (Strings{"b\r\n", "a", "a", "b\r\n", "b\r\n"}));
}

struct FailureCase {
    const char* name;
    // Breaks the run; returns the message of the error expected.
    std::function<std::string(TestHost&, const TempFolder&)> arrange;
    // The first files, in order, expected to hold "b\r\n" afterwards.
    std::size_t filesRewritten; // of three files
};

void PrintTo(const FailureCase& row, std::ostream* out) {
    *out << row.name;
}

class Failure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(Failure, PassesThroughAndEndsTheRun) {
    TempFolder folder;
    TestHost host;
    const Strings before{"a\n", "a\n", "a\n"};
    MakeFiles(folder, host, before);
    SetPairs(host.words, {{"a", "b"}});
    // paths is copied after arrange, so it holds any path arrange substituted.
    const std::string message = GetParam().arrange(host, folder);
    const Strings paths = host.files;

    try {
        runReplacement(host);
        FAIL() << "no error";
    } catch (const Exception& error) {
        EXPECT_EQ(error.what(), message);
    }
    // A failed run still ends with exactly one runEnded and no runCompleted.
    EXPECT_EQ(host.events.back(), "runEnded");
    EXPECT_EQ(std::count(host.events.begin(), host.events.end(), "runEnded"), 1);
    EXPECT_FALSE(host.sawStartingWith("runCompleted")) << "no completion after a failure";
    const std::size_t done = GetParam().filesRewritten;
    for (std::size_t i = 0; i < 3; ++i) {
        // A file that no longer exists is checked only when it should have been rewritten; the
        // others must hold "a\n".
        if (fileExistsPlain(paths[i]) || i < done) {
            EXPECT_EQ(ReadBytes(paths[i]), i < done ? "b\r\n" : "a\n") << "file " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Failure,
                         ::testing::Values(FailureCase{"FileRemovedBeforeItsLoad",
                                                       [](TestHost& host, const TempFolder&) {
                                                           // Removed before the run, so loading the second file
                                                           // fails and only the first is rewritten.
                                                           std::remove(host.files[1].c_str());
                                                           return "Unable to open file \"" + host.files[1] +
                                                                  "\"";
                                                       },
                                                       1},
                                           FailureCase{"FolderGoneBeforeTheSave",
                                                       [](TestHost& host, const TempFolder& folder) {
                                                           // The second file lives in its own folder, which
                                                           // vanishes while it is in memory.
                                                           const std::string sub = folder / "sub";
                                                           ::mkdir(sub.c_str(), 0755);
                                                           // The second file is moved into the subfolder before
                                                           // paths is taken.
                                                           host.files[1] = sub + "/f1.txt";
                                                           WriteBytes(host.files[1], "a\n");
                                                           host.onPump = [sub](int pump) {
                                                               if (pump == 2) {
                                                                   // Pump 2 comes before the second file's pairs, after
                                                                   // it was read, so its save finds no folder.
                                                                   std::filesystem::remove_all(sub);
                                                               }
                                                           };
                                                           return "Unable to create file \"" + host.files[1] +
                                                                  "\"";
                                                       },
                                                       1},
                                           FailureCase{"FileListShortenedUnderTheRun",
                                                       [](TestHost& host, const TempFolder&) {
                                                           host.onPump = [&host](int pump) {
                                                               if (pump == 1) {
                                                                   // Cut in pump 1, after the first save, so asking for
                                                                   // index 1 throws from filePath.
                                                                   host.files.resize(1);
                                                               }
                                                           };
                                                           return std::string("Out of bounds.");
                                                       },
                                                       1},
                                           FailureCase{"HostFailsInACallback",
                                                       [](TestHost& host, const TempFolder&) {
                                                           host.onPump = [](int pump) {
                                                               // Pump 3 comes after the second file's save, so two
                                                               // files are already rewritten when the error passes
                                                               // through.
                                                               if (pump == 3) {
                                                                   throw Exception("host failed");
                                                               }
                                                           };
                                                           return std::string("host failed");
                                                       },
                                                       2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReplaceRun, DryRunWritesNothing) {
    TempFolder folder;
    TestHost host;
    const Strings before{"a\nb", "ab\r\n", ""};
    MakeFiles(folder, host, before);
    SetPairs(host.words, {{"a", "x"}, {"b", "yy"}});
    // Occurrences: "a\nb" 1 + 1, "ab\r\n" 1 + 1, the empty file none, 4 in all.
    const RunSummary summary = runReplacement(host, RunOptions{.dryRun = true});
    EXPECT_EQ(Contents(host.files), before);
    EXPECT_EQ(summary.filesDone, 3u);
    EXPECT_EQ(summary.occurrences, 4u);
    ASSERT_EQ(host.outcomes.size(), 3u);
    EXPECT_TRUE(host.outcomes[0].lineBreaksChanged);
    EXPECT_FALSE(host.outcomes[1].lineBreaksChanged);
    EXPECT_TRUE(host.outcomes[1].changed);
    EXPECT_FALSE(host.outcomes[2].changed);
    // Only the three files: no temporary file left behind either.
    const auto entries = std::distance(std::filesystem::directory_iterator(folder.Path()),
                                       std::filesystem::directory_iterator());
    EXPECT_EQ(entries, 3);
}

// With no files, no file event, pump or stop check is logged between the start and the completion.
TEST(ReplaceRun, EmptyFileListCompletesAtOnce) {
    TestHost host;
    SetPairs(host.words, {{"a", "b"}});
    const RunSummary summary = runReplacement(host);
    EXPECT_EQ(summary.filesDone, 0u);
    EXPECT_EQ(host.events, (Strings{"fileCount", "runStarted 0", "runCompleted 0 0", "runEnded"}));
}

} // namespace
} // namespace morvella
